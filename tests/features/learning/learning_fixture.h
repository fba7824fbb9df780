/*
 * Puts the learner's real pages on top of faked services: the container gets a client aimed at the
 * fake server, a fake session manager, a fake clock and a ready user. SetUp builds that container
 * but no widgets, so a test first scripts the server's replies and then calls showWindow, which
 * makes the window, toast area, router and page stack. The page, row and dialog helpers look into
 * that stack and window, so they need showWindow to have run. Input goes in through real widget
 * events, and results come back as row texts, toasts or the requests the server recorded. TearDown
 * closes the event subscription, then the window, then the container.
 */
#pragma once

// The learner's pages against the fake server, in a themed window with a toast area and a page
// stack: the home on "/", the product search on "/search" and the learning page (or a stand-in,
// for tests of what the page's operations show); a signed-in learner, the fake clock for the
// access refresh's second pass and the dwell times.

#include "app_fakes.h"
#include "features/learning/learning_page.h"
#include "features/learning/search_spectrum_product_page.h"
#include "features/learning/viewer_client.h"
#include "learning_records.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/progress.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "protocol/features/user/user.h"
#include "services/contacts/event_stream.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "services/session/session_manager.h"
#include "shared/cards/spectrum_card.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "widget_test_helpers.h"
#include "widgets/shared/app_controls.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace learning_test {

using namespace learning_records;
using protocol::AccessRequestStatus;

// The text ends up both in gallery file names and in the names of parameterised tests, so it has
// to stay plain letters and differ between the modes.
inline QString modeName(ui::Brightness brightness) {
    return brightness == ui::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// A signed-in learner, known at once.
class LearnerUser : public app::UserState {
protected:
    // Returns finished data without a request, so no page waits for the user to load. The id is
    // the one SetUp signs in with; change both together.
    app::UserValue build(state::Ref &) override {
        auto user = std::make_shared<protocol::User>();
        user->id = QUuid(QStringLiteral("{00000000-0000-4000-8000-000000000007}"));
        return app::UserValue::data(user);
    }
};

class LearningFixture : public ::testing::Test {
protected:
    // The sign-in comes before the container exists, so whatever first reads the session already
    // finds the learner there.
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        sessions = std::make_shared<app_test::FakeSessionManager>();
        sessions->signIn(QUuid(QStringLiteral("{00000000-0000-4000-8000-000000000007}")));
        std::vector<state::Override> overrides{
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
            app::clockProvider.overrideWithValue(&clock),
            app::userStateProvider.overrideWith([] { return std::make_shared<LearnerUser>(); }),
        };
        // Called from SetUp rather than from a constructor, so a derived fixture's override of
        // extraOverrides is the one that runs.
        for (state::Override &extra : extraOverrides())
            overrides.push_back(std::move(extra));
        root = state::Container::root(std::move(overrides));
        // Nobody reviews here: the request list is the learner's own.
        server.replyAlways("spectrumAccess", "getPendingAccessRequests",
                           {.status = 403, .body = "{}"});
        server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]"});
        // The contact events reach the requests through the stream, which the home holds.
        contactStream = root->listen(contacts::eventStreamProvider, [](auto *, auto &) {});
    }
    // Further providers of a test's own.
    virtual std::vector<state::Override> extraOverrides() { return {}; }

    // Works from the outside in while the container is still alive: widgets and subscriptions hang
    // on it, so it is disposed last. The drains between the steps let events queued by one step
    // run before the next takes more away.
    void TearDown() override {
        contactStream.close();
        // The router is null when a test never showed a window or has already reset it.
        if (router)
            router->go(QStringLiteral("/"));
        test_support::drainEvents();
        window.reset();
        test_support::drainEvents();
        root->dispose();
        test_support::drainEvents();
    }

    // Can run more than once in a test, each time with a new window and router on the same
    // container and server. Its assertion ends just this function, so a caller that must not go on
    // without a window wraps the call in ASSERT_NO_FATAL_FAILURE.
    void showWindow(ui::Brightness brightness = ui::Brightness::light, QSize size = {900, 640}) {
        window = std::make_unique<QWidget>();
        // Attached before any page is built: the route builders pass no container to the pages
        // they create.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        // Long enough that a toast is still up when a test reads it; a test that wants none in its
        // picture clears them itself.
        area->setDefaultDuration(600'000);
        layout->addWidget(area);
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {QStringLiteral("/"), QStringLiteral("home"),
                 [](const router::RouteMatch &) { return new learning::ViewerClient(); }},
                {QStringLiteral("/search"), QStringLiteral("searchSpectrumProduct"),
                 [](const router::RouteMatch &) {
                     return new learning::SearchSpectrumProductPage();
                 }},
                {QStringLiteral("/learning/:accessId"), QStringLiteral("learning"),
                 [this](const router::RouteMatch &) -> QWidget * {
                     // Read when the route is built, not when the window is shown, so a test can
                     // set the flag at any time before it goes to the page.
                     if (realLearningPage)
                         return new learning::LearningPage();
                     auto *page = new QWidget();
                     page->setObjectName(QStringLiteral("learningPage"));
                     return page;
                 }},
            },
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    QWidget *topPage() const { return stack->topPage(); }
    QString location() const { return router->stack().last().location; }
    // The page may be the stack's top widget itself or sit inside a wrapper, so both are tried.
    // Gives null while another page is on top, which lets a wait poll it; the stack must hold at
    // least one page.
    learning::ViewerClient *home() const {
        auto *page = qobject_cast<learning::ViewerClient *>(stack->topPage());
        return page ? page : stack->topPage()->findChild<learning::ViewerClient *>();
    }
    learning::SearchSpectrumProductPage *searchPage() const {
        auto *page = qobject_cast<learning::SearchSpectrumProductPage *>(stack->topPage());
        return page ? page : stack->topPage()->findChild<learning::SearchSpectrumProductPage *>();
    }

    void scriptCopies(const QList<std::shared_ptr<protocol::LearningSpectrum>> &copies) {
        server.replyAlways("viewerAccess", "getAccesses",
                           {.body = listJson<protocol::LearningSpectrum>(copies)});
    }
    void scriptRequests(const QList<std::shared_ptr<protocol::SpectrumAccessRequest>> &list) {
        server.replyAlways("spectrumAccess", "getMyAccessRequests",
                           {.body = listJson<protocol::SpectrumAccessRequest>(list)});
    }
    void scriptResults(const QList<std::shared_ptr<protocol::SpectrumProductSearchResult>> &list) {
        server.replyAlways("spectrumProduct", "searchSpectrumProducts",
                           {.body = listJson<protocol::SpectrumProductSearchResult>(list)});
    }

    // Counts from the start of the test and by method name alone, whatever the service, so loads
    // made while a page opens are included.
    int calls(const char *method) const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == QLatin1String(method) ? 1 : 0;
        return count;
    }
    QList<QByteArray> bodies(const char *method) const {
        QList<QByteArray> result;
        for (const auto &request : server.requests())
            if (request.method == QLatin1String(method))
                result << request.body;
        return result;
    }

    // Text as an input method commits it (key clicks carry only ASCII).
    static void commitText(QWidget *edit, const QString &text) {
        // Sent straight to the widget with no preedit text, so the text is in place when this
        // returns. The widget must be the one that edits, not a control wrapped around it.
        edit->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit, &commit);
    }
    // Replaces the search field's text as a user does.
    void retypeQuery(const QString &query) {
        QLineEdit *edit = searchPage()->searchField()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        // The old text goes in a key press of its own, so the field is empty for a moment before
        // the new query arrives.
        QTest::keyClick(edit, Qt::Key_Backspace);
        commitText(edit, query);
    }
    // Types the query and presses Enter in the search field.
    void typeAndSearch(const QString &query) {
        retypeQuery(query);
        // Returns without waiting for the reply; the caller waits for the rows.
        QTest::keyClick(searchPage()->searchField()->lineEdit(), Qt::Key_Return);
    }
    // The rows' names and access texts: "name|control".
    QStringList rowTexts() const {
        QStringList result;
        for (QWidget *row : searchPage()->rows()) {
            const auto *name = row->findChild<QLabel *>(QStringLiteral("productName"));
            const QWidget *control = row->findChild<QWidget *>(QStringLiteral("accessControl"));
            // A label gives its text and a button its text in brackets: a button "Ask" reads
            // "name|[Ask]" when enabled and "name|[Ask off]" when disabled. A missing control, or
            // one of another kind, leaves nothing after the bar.
            QString text;
            if (const auto *label = qobject_cast<const QLabel *>(control))
                text = label->text();
            else if (const auto *button = qobject_cast<const ui::Button *>(control))
                text = QStringLiteral("[%1%2]").arg(
                    button->text(), button->isEnabled() ? QString() : QStringLiteral(" off"));
            result << (name ? name->text() : QString()) + u'|' + text;
        }
        return result;
    }
    QWidget *rowNamed(const QString &name) const {
        for (QWidget *row : searchPage()->rows())
            if (auto *label = row->findChild<QLabel *>(QStringLiteral("productName"));
                label && label->text() == name)
                return row;
        return nullptr;
    }
    // Null both when no row has the name and when the row shows a label in place of a button.
    ui::Button *rowButton(const QString &name) const {
        QWidget *row = rowNamed(name);
        return row ? qobject_cast<ui::Button *>(
                         row->findChild<QWidget *>(QStringLiteral("accessControl")))
                   : nullptr;
    }
    // Null once the dialog has left the window's open overlays, so the same call serves to wait
    // for opening and for closing.
    ui::Dialog *requestDialog() const {
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            if (overlay->objectName() == QStringLiteral("AccessRequestDialog"))
                return qobject_cast<ui::Dialog *>(overlay);
        return nullptr;
    }
    static ui::Button *actionNamed(ui::Dialog *dialog, const QString &text) {
        for (ui::Button *button : dialog->actions())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    QStringList toasts() const { return app_test::toastTitles(area); }
    QString noticeText() const {
        auto *label = topPage()->findChild<QLabel *>(QStringLiteral("searchNotice"));
        // A hidden label keeps its text, so visibility is checked too; a label under a hidden
        // parent also counts as no notice.
        return label && label->isVisible() ? label->text() : QString();
    }

    // Writes the window to the gallery as "<name>-light.png" or "<name>-dark.png".
    void renderGallery(const QString &name, ui::Brightness brightness) const {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
        // Two image pixels for each window unit: a 900 by 640 window gives a file of 1800 by 1280.
        // With the ratio set to 2 the painter still works in window units.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // A new QImage holds undefined pixels until it is filled.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        window->render(&painter);
        painter.end();
        const QString file =
            QStringLiteral(GALLERY_DIR "/%1-%2.png").arg(name, modeName(brightness));
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }

    // Whether "/learning/:accessId" shows the learning page rather than a bare stand-in.
    bool realLearningPage = false;
    test_support::FakeServer server;
    // The container keeps a pointer to this clock, so the clock is declared before root and
    // outlives it.
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app_test::FakeSessionManager> sessions;
    std::shared_ptr<state::Container> root;
    state::Subscription contactStream;
    std::unique_ptr<QWidget> window;
    // Belongs to the window through its layout, so the pointer is good from showWindow until the
    // window is reset.
    ui::ToastArea *area = nullptr;
    std::unique_ptr<router::Router> router;
    router::PageStack *stack = nullptr;
};

}  // namespace learning_test
