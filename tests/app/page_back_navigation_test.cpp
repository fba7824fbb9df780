// The ways back from a pushed page, in the application window as the program builds it: the
// header's back control, Escape, Alt+Left and the mouse's back button, each leaving one page;
// what keeps them (a text editor with focus, an open overlay, the home); a page alone on the
// stack, which they lead home; and a page whose own back control asks before leaving.

#include "app/app.h"
#include "app/page_back_navigation.h"
#include "features/spectrum_management/statistics/author_spectrum_data_detail_page.h"
#include "fixed_data_products.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/config/app_routes.h"
#include "services/core/app_theme_settings.h"
#include "services/core/core_providers.h"
#include "services/session/auth_session_manager.h"
#include "services/session/crash_reporter.h"
#include "services/session/providers/auth_gate_provider.h"
#include "support/await_task.h"
#include "support/crash_file_checks.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/qt_printers.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"
#include "widgets/shared/app_controls.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using test_support::awaitTask;
using test_support::crashFiles;
using test_support::FakeServer;
using test_support::waitUntil;

// Runs what is queued, deferred deletions included: what has not happened by then will not.
void drain() {
    // More than one round, because a handler or destructor run in one round may queue work for the
    // next. Deferred deletions are sent explicitly since processEvents called outside an event
    // loop need not carry them out.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Sends a key as the window system would: to the focus widget, else to the window.
void pressKey(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Focus held by a widget of another window is ignored, and the key then goes to the given
    // window itself.
    QWidget *target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == window ? target : window, key, modifiers);
}

// The application window, signed in with a bound phone, on "/settings" with "/feedback" and
// "/friend-requests" pushed over it.
class PageBackNavigationTest : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Every question about the bound phone gets yes, which the wait on the gate further down
        // depends on.
        server.replyAlways("phoneBind", "isPhoneBound", {.body = "true"});
        // The client's credentials come from the session, as the initializer of the window
        // requires.
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
        auto record = std::make_shared<protocol::SignInRecord>();
        record->authStrategy = QStringLiteral("jwt");
        record->token = QStringLiteral("token");
        record->authUserId = QUuid::createUuid();
        // The record is stored before the window is built, so the window finds a signed-in session
        // from the start.
        awaitTask(session.manager->storeSignInRecord(record));
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::appConfigProvider.overrideWithValue(app::AppConfig{}),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(session.manager)),
            spectrum_management::authorDataProductsProvider.overrideWith([] {
                // The id matches the 5 in the path that the late header test pushes.
                auto product = std::make_shared<protocol::SpectrumProduct>();
                product->id = 5;
                return std::make_shared<app_test::FixedDataProducts>(
                    spectrum_management::SpectrumProductList{product});
            }),
        });
        window = std::make_unique<app::AppWindow>(root);
        window->resize(900, 640);
        window->show();
        // Focus and key events need an active window; hasFocus stays false in one that is not.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // A gate that learns the phone later would send a refresh through the redirect.
        ASSERT_TRUE(waitUntil(
            [&] { return window->scope()->read(app::authGateProvider)->phoneBound == true; }));
        // go replaces the stack and push adds to it, so the tests start three pages deep with
        // "/friend-requests" on top.
        router()->go(QStringLiteral("/settings"));
        router()->push(QStringLiteral("/feedback"));
        router()->push(QStringLiteral("/friend-requests"));
        drain();
    }
    void TearDown() override {
        // Checked while the window still exists, so it covers what happened during the test and
        // not the teardown.
        EXPECT_EQ(crashFiles(), 0) << "something escaped an event handler";
        // The window was built on the container, so it goes first and the container is disposed
        // after it.
        window.reset();
        root->dispose();
        TempDirTest::TearDown();
    }

    router::PageStack *stack() const { return window->app()->pageStack(); }
    router::Router *router() const { return stack()->router(); }
    QString topPath() const { return router()->top().path; }
    // Looked up anew on each call, because the top page changes with every step back; a test that
    // needs one particular page keeps its own QPointer.
    QWidget *topPage() const { return stack()->topPage(); }
    ui::Header *topHeader() const { return topPage()->findChild<ui::Header *>(); }
    // Counts the controls at any depth below the page, so a second one added by mistake would
    // show.
    QList<app::FBackButton *> backControls(QWidget *page) const {
        return page->findChildren<app::FBackButton *>();
    }

    FakeServer server;
    // Declared after the server, whose address its initializer reads; members are initialized in
    // the order of declaration.
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    test_support::FakeClock clock;
    app::AuthSession session;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<app::AppWindow> window;
};

// A way back takes the window as an argument and holds no state, so the same values serve the
// parameterized test and the loops of the other tests. PrintTo makes gtest show the name in place
// of raw bytes.
struct WayBack {
    const char *name;
    std::function<void(app::AppWindow &window)> take;
    friend void PrintTo(const WayBack &way, std::ostream *out) { *out << way.name; }
};

QWidget *topPageOf(app::AppWindow &window) {
    return window.app()->pageStack()->topPage();
}

// The control is looked up when the way is taken, so a second use presses the one on the page then
// on top. A failed ASSERT leaves only the lambda, and the caller's own checks still run.
const WayBack headerControl{"HeaderBackControl", [](app::AppWindow &window) {
                                auto *back =
                                    app::PageBackNavigation::backControlOf(topPageOf(window));
                                ASSERT_NE(back, nullptr);
                                QTest::mouseClick(back->button(), Qt::LeftButton);
                            }};
const WayBack escape{"Escape", [](app::AppWindow &window) { pressKey(&window, Qt::Key_Escape); }};
const WayBack altLeft{
    "AltLeft", [](app::AppWindow &window) { pressKey(&window, Qt::Key_Left, Qt::AltModifier); }};
// Over the page's body, where no control is.
const WayBack mouseBack{"MouseBackButton", [](app::AppWindow &window) {
                            // The click is delivered to the scaffold's body itself, so it does not
                            // depend on what lies at some point of the window.
                            auto *scaffold = topPageOf(window)->findChild<ui::Scaffold *>();
                            ASSERT_NE(scaffold, nullptr);
                            QTest::mouseClick(scaffold->body(), Qt::BackButton);
                        }};

class WayBackTest : public PageBackNavigationTest, public ::testing::WithParamInterface<WayBack> {};

TEST_P(WayBackTest, LeavesThePushedPageForTheOneBelow) {
    // Becomes null when the page is destroyed, which tells a page that was removed from one that
    // is merely covered.
    QPointer<QWidget> requests = topPage();
    ASSERT_EQ(topPath(), "/friend-requests");
    // The stand-in shows exactly one back control, first in its header.
    ASSERT_EQ(backControls(requests).size(), 1);
    EXPECT_TRUE(backControls(requests).first()->isVisible());
    // The two widgets may have different parents, so both positions are mapped into the header
    // before their x values are compared.
    EXPECT_LT(backControls(requests).first()->mapTo(topHeader(), QPoint()).x(),
              topHeader()->titleLabel()->mapTo(topHeader(), QPoint()).x());

    GetParam().take(*window);
    drain();
    EXPECT_EQ(topPath(), "/feedback") << "one page, not more";
    // Three pages less one; a way that was handled twice would leave 1.
    EXPECT_EQ(stack()->pageCount(), 2);
    EXPECT_TRUE(requests.isNull());
    EXPECT_EQ(backControls(topPage()).size(), 1) << "the page below has its way back too";

    // Taken again on the uncovered page, which shows that the way still works after a page has
    // been removed above it.
    GetParam().take(*window);
    drain();
    EXPECT_EQ(topPath(), "/settings");
}

INSTANTIATE_TEST_SUITE_P(Ways, WayBackTest,
                         ::testing::Values(headerControl, escape, altLeft, mouseBack),
                         [](const ::testing::TestParamInfo<WayBack> &row) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so the names of the ways have no spaces. The names in the other
                             // tables appear only in messages and may have them.
                             return std::string(row.param.name);
                         });

// A page that replaced the stack has nothing under it: it gets a back control all the same, and
// every way back leads to the home. The home, alone at the bottom, has none, and the ways back
// do nothing there.
TEST_F(PageBackNavigationTest, APageAloneOnTheStackLeadsHomeAndTheHomeStays) {
    for (const WayBack &way : {headerControl, escape, altLeft, mouseBack}) {
        // The previous way ended on the home, so each round puts "/settings" back as the only
        // page.
        router()->go(QStringLiteral("/settings"));
        drain();
        QPointer<QWidget> settings = topPage();
        ASSERT_EQ(stack()->pageCount(), 1);
        ASSERT_EQ(backControls(settings).size(), 1) << way.name;
        way.take(*window);
        drain();
        // The page must be gone, not left under the home; the page count of 1 says the same of the
        // stack.
        EXPECT_TRUE(settings.isNull()) << way.name;
        EXPECT_EQ(topPath(), "/") << way.name;
        EXPECT_EQ(stack()->pageCount(), 1) << way.name;
    }
    // The last round of the loop ended here, so the home is on top and alone.
    QPointer<QWidget> home = topPage();
    EXPECT_TRUE(backControls(home).isEmpty());
    // Only the keys are tried: the header's way needs a control to press, and the home has none.
    for (const WayBack &way : {escape, altLeft}) {
        way.take(*window);
        drain();
        // Compares the widget as well as the path, so a home that was closed and built again would
        // fail.
        EXPECT_EQ(home.data(), topPage()) << way.name;
        EXPECT_EQ(topPath(), "/") << way.name;
    }
}

TEST_F(PageBackNavigationTest, AHeldEscapeLeavesOnlyOnePage) {
    pressKey(window.get(), Qt::Key_Escape);
    // The last argument marks the press as an auto-repeat, which is what a held key produces. Were
    // it taken as a new press, "/settings" would be on top at the end.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    // Sent before anything is drained, so the repeat arrives while work queued by the first press
    // may still be waiting.
    QApplication::sendEvent(window.get(), &repeated);
    drain();
    EXPECT_EQ(topPath(), "/feedback");
}

// A text editor with focus, added to the pushed page.
struct FocusedEditor {
    const char *name;
    std::function<QWidget *()> make;           // the widget to place in the page
    std::function<QWidget *(QWidget *)> edit;  // where the keys go
};

TEST_F(PageBackNavigationTest, EscapeAndBackspaceInAFocusedEditorStayWithTheEditor) {
    // Declared outside the loop so that it outlives the editor, which is given a pointer to it.
    rich_text::Controller controller;
    const FocusedEditor editors[] = {
        {"text field", [] { return new ui::TextField(QStringLiteral("名称")); },
         [](QWidget *field) -> QWidget * {
             return static_cast<ui::TextField *>(field)->lineEdit();
         }},
        {"rich-text editor", [&] { return new rich_text::Editor(&controller, {}); },
         [](QWidget *editor) -> QWidget * {
             return static_cast<rich_text::Editor *>(editor)->textEdit();
         }},
    };
    // The page is never left in this test, so each round finds the same scaffold and swaps its
    // footer.
    for (const FocusedEditor &editor : editors) {
        auto *scaffold = topPage()->findChild<ui::Scaffold *>();
        ASSERT_NE(scaffold, nullptr);
        QWidget *widget = editor.make();
        scaffold->setFooter(widget);
        drain();
        QWidget *input = editor.edit(widget);
        input->setFocus();
        // Without focus the keys would go to the window, and the test would no longer be about an
        // editor.
        ASSERT_TRUE(waitUntil([&] { return input->hasFocus(); })) << editor.name;
        // Two letters and one Backspace must leave "a": "ab" would mean that the key never reached
        // the editor, and an empty text that it was handled twice.
        QTest::keyClicks(input, QStringLiteral("ab"));

        pressKey(window.get(), Qt::Key_Escape);
        pressKey(window.get(), Qt::Key_Backspace);
        drain();
        EXPECT_EQ(topPath(), "/friend-requests") << editor.name;
        EXPECT_TRUE(input->hasFocus()) << editor.name;
        // Assumes that edit returned either a line edit or a text edit; a new kind of editor in
        // the table needs its own branch here.
        const QString text = qobject_cast<QLineEdit *>(input)
                                 ? qobject_cast<QLineEdit *>(input)->text()
                                 : qobject_cast<QTextEdit *>(input)->toPlainText();
        EXPECT_EQ(text, QStringLiteral("a")) << editor.name << ": Backspace edited";
        // Takes the editor out, so that the next one does not share the page with it.
        scaffold->setFooter(nullptr);
        drain();
    }
}

TEST_F(PageBackNavigationTest, AltLeftLeavesEvenFromAFocusedTextField) {
    auto *field = new ui::TextField(QStringLiteral("名称"));
    topPage()->findChild<ui::Scaffold *>()->setFooter(field);
    drain();
    field->lineEdit()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->lineEdit()->hasFocus(); }));
    // Goes to the line edit, which has the focus, and still leaves the page, unlike Escape and
    // Backspace in the test above.
    pressKey(window.get(), Qt::Key_Left, Qt::AltModifier);
    drain();
    EXPECT_EQ(topPath(), "/feedback");
}

// An overlay open over the pushed page.
struct OpenOverlay {
    const char *name;
    // Builds the overlay but does not open it, despite the name; the test calls open itself.
    std::function<ui::Overlay *(QWidget *page)> open;
    // Also the expected result for the mouse's back button, not only for Escape.
    bool closesOnEscape;
};

TEST_F(PageBackNavigationTest, AnOpenOverlayTakesTheWaysBackAndClosesOnEscapeFirst) {
    const OpenOverlay overlays[] = {
        {"dialog",
         [](QWidget *page) -> ui::Overlay * {
             return new ui::Dialog(page, QStringLiteral("提示"),
                                   new QLabel(QStringLiteral("内容")));
         },
         true},
        {"dialog that is not dismissible",
         [](QWidget *page) -> ui::Overlay * {
             // The last argument is what makes this dialog refuse to be dismissed; the first row
             // leaves it at its default.
             return new ui::Dialog(page, QStringLiteral("提示"), new QLabel(QStringLiteral("内容")),
                                   false);
         },
         false},
        {"popover",
         [](QWidget *page) -> ui::Overlay * {
             // Attached to the header's title, a widget inside the page, where the dialogs are
             // given the page itself.
             return new ui::Popover(page->findChild<ui::Header *>()->titleLabel(),
                                    new QLabel(QStringLiteral("菜单")));
         },
         true},
    };
    for (const OpenOverlay &row : overlays) {
        // An overlay that closes is also deleted, so a null pointer after drain is how the test
        // sees the closing.
        QPointer<ui::Overlay> overlay = row.open(topPage());
        overlay->open();
        drain();
        // Alt+Left neither leaves the page nor closes the overlay, whatever its kind; the same
        // overlay must still be there for the Escape below.
        pressKey(window.get(), Qt::Key_Left, Qt::AltModifier);
        drain();
        EXPECT_EQ(topPath(), "/friend-requests") << row.name;
        ASSERT_FALSE(overlay.isNull()) << row.name;

        pressKey(window.get(), Qt::Key_Escape);
        drain();
        EXPECT_EQ(topPath(), "/friend-requests") << row.name;
        // A row with true expects a null pointer, and the dialog that is not dismissible expects a
        // live one.
        EXPECT_EQ(overlay.isNull(), row.closesOnEscape) << row.name;

        // The mouse's back button is the overlay's too: a press beside its content, which
        // closes it when it may be closed.
        if (!overlay) {
            // Escape closed this one, so a fresh overlay is needed for the mouse; the dialog that
            // stayed open is used again as it is.
            overlay = row.open(topPage());
            overlay->open();
            drain();
        }
        QTest::mouseClick(overlay->content(), Qt::BackButton);
        drain();
        EXPECT_EQ(topPath(), "/friend-requests") << row.name;
        EXPECT_EQ(overlay.isNull(), row.closesOnEscape) << row.name;
        if (overlay) {
            // Closes the dialog that refused both ways; left open, it would take the keys of the
            // rows after it and the last Escape.
            overlay->done();
            drain();
        }
    }
    // Closed, the page leaves on the next Escape.
    pressKey(window.get(), Qt::Key_Escape);
    drain();
    EXPECT_EQ(topPath(), "/feedback");
}

// A page late to build its header, as the data wrappers are: the header gets its control when
// it shows.
TEST_F(PageBackNavigationTest, AHeaderBuiltAfterThePageGetsItsBackControl) {
    // Pushed as a fourth page, so "/friend-requests" is what lies under it.
    router()->push(app::AppRoutes::authorDataDetailPath(5));
    // The detail page is not there right after the push, so the test waits for it to appear inside
    // the top page.
    ASSERT_TRUE(waitUntil([&] {
        return topPage()->findChild<spectrum_management::AuthorSpectrumDataDetailPage *>() !=
               nullptr;
    }));
    // Gives the header the chance to show, which is when its control is added.
    drain();
    auto *page = topPage()->findChild<spectrum_management::AuthorSpectrumDataDetailPage *>();
    // Counted inside the detail page and not in the whole top page, so the control must be in the
    // late header.
    EXPECT_EQ(backControls(page).size(), 1);
    pressKey(window.get(), Qt::Key_Escape);
    drain();
    EXPECT_EQ(topPath(), "/friend-requests");
}

// ---- A page whose back control asks first ------------------------------------------------

class AskingPageTest : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {"/", "home", [](const router::RouteMatch &) { return new QWidget(); }},
                {"/draft", "draft",
                 [](const router::RouteMatch &) -> QWidget * {
                     auto *scaffold = new ui::Scaffold();
                     auto *header = new ui::Header(QStringLiteral("草稿"));
                     app::FBackButton::Options options;
                     // The builder gives the content of the question; the test sets nothing else,
                     // so the title and the actions it meets are the control's own.
                     options.confirmContentBuilder = [] {
                         return new QLabel(QStringLiteral("草稿尚未保存"));
                     };
                     header->addLeading(new app::FBackButton(options));
                     scaffold->setHeader(header);
                     scaffold->setBody(new QWidget());
                     return scaffold;
                 }},
            },
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        // No pointer is kept: the tests notice it only through what keys and clicks do to the
        // stack.
        new app::PageBackNavigation(stack);
        auto *layout = new QVBoxLayout(&window);
        // The layout makes the window the parent of the stack, which is then deleted with it.
        layout->addWidget(stack);
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        router->push(QStringLiteral("/draft"));
        drain();
    }
    // Gives the first open dialog, or null when none is open; overlays of other kinds are passed
    // over.
    ui::Dialog *asking() const {
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(&window))
            if (auto *dialog = qobject_cast<ui::Dialog *>(overlay))
                return dialog;
        return nullptr;
    }

    // Declared before the window so that it is destroyed after it, because the stack inside the
    // window was built on this router.
    std::unique_ptr<router::Router> router;
    QWidget window;
    router::PageStack *stack = nullptr;
};

TEST_F(AskingPageTest, TheKeysAskAsTheBackControlDoesAndLeaveOnlyOnConfirming) {
    EXPECT_EQ(stack->topPage()->findChildren<app::FBackButton *>().size(), 1)
        << "the page's own control stands; none is added";
    // Each round ends with the question dismissed and the draft still on top, so the second key
    // starts from the same state as the first.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Left}) {
        pressKey(&window, key, key == Qt::Key_Left ? Qt::AltModifier : Qt::NoModifier);
        drain();
        ui::Dialog *dialog = asking();
        ASSERT_NE(dialog, nullptr) << key;
        // This is the control's own question, which shows that the key goes through the control
        // and does not pop the page directly.
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("确认返回"));
        EXPECT_EQ(router->top().path, "/draft");
        // Escape now dismisses the question, not the page.
        pressKey(&window, Qt::Key_Escape);
        drain();
        EXPECT_EQ(asking(), nullptr);
        EXPECT_EQ(router->top().path, "/draft");
    }
    // The mouse asks as the keys do; this time the question is confirmed.
    QTest::mouseClick(stack->topPage(), Qt::BackButton);
    drain();
    ASSERT_NE(asking(), nullptr);
    QTest::mouseClick(asking()->actions().last(), Qt::LeftButton);  // "确定"
    // Waits for the path to change, as leaving follows from the dialog's answer and need not be
    // done when the click returns.
    EXPECT_TRUE(waitUntil([&] { return router->top().path == "/"; }));
}

// ---- Gallery -----------------------------------------------------------------------------

// A pushed stand-in, and the same page alone on the stack, each with its back control.
TEST_F(PageBackNavigationTest, GalleryRendersAPushedStandInWithItsBackControl) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    ui::ThemeHost *host = ui::ThemeHost::of(topPage());
    ASSERT_NE(host, nullptr);
    // A switch is then drawn at full strength; with an animation a shot could catch colours
    // between the two themes.
    host->setAnimationDuration(0);
    auto &theme = root->notifier(app::appThemeSettingsProvider);
    for (const char *shot : {"later-page-back", "alone-page-back"}) {
        // Compared as QByteArray so that the text is matched, not the addresses of two literals.
        // The first shot uses the three pages from SetUp, the second a stack of one.
        if (QByteArray(shot) == "alone-page-back") {
            router()->go(QStringLiteral("/friend-requests"));
            drain();
            ASSERT_EQ(backControls(topPage()).size(), 1);
        }
        for (auto mode : {app::AppThemeModeOption::light, app::AppThemeModeOption::dark}) {
            awaitTask(theme.setMode(mode));
            const bool dark = mode == app::AppThemeModeOption::dark;
            // The setting and the theme on screen are separate, so the render waits for the host
            // to have the new one.
            ASSERT_TRUE(waitUntil([&] { return host->current().dark == dark; }));
            drain();
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            // Doubles the detail and keeps the layout: the 900 by 640 window gives 1800 by 1280
            // pixels.
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            window->render(&image);
            // Two shots in two modes give four files, such as zinc-dark-alone-page-back.png.
            const QString file =
                QStringLiteral("%1/zinc-%2-%3.png")
                    .arg(folder, dark ? "dark" : "light", QString::fromLatin1(shot));
            ASSERT_TRUE(image.save(file)) << file.toStdString();
        }
    }
}

}  // namespace
