/*
 * Tests the helpers that open dialogs, sheets, loading dialogs and toasts from a widget, along
 * with the back button, help button, avatar, error view and display names. The shared fixture
 * attaches a root state container to a window and passes a child widget as the context. Opening an
 * overlay yields a task: a test finds the overlay among the window's open ones, acts on it, then
 * awaits the task for its result. The focus scope in the container has to follow each opening and
 * closing. The back-button fixture adds a router whose settings page reads the options when it is
 * built, so they are set first.
 */
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/features/user/user.h"
#include "services/core/errors/error_handler.h"
#include "services/core/user_display_name.h"
#include "services/workspace/active_scope.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/error_display.h"

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using test_support::awaitTask;
using test_support::waitUntil;

namespace {

// Gives each test its own window and container, so scopes and overlays do not carry over. The
// finders below look only at this window's overlays.
class DialogHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = state::Container::root();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        // Attached to the window, the container is reached from the widgets inside it: a dialog
        // opened through context changes the scope that scope() reads from root.
        state::Container::attach(window.get(), root);
        new ui::ThemeHost(window.get());
        layout = new QVBoxLayout(window.get());
        context = new QWidget();
        layout->addWidget(context);
        window->show();
        window->activateWindow();
        // The window must be active, not just visible: some tests send keys to
        // QApplication::focusWidget(), which is null while no window of the application is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        // The widgets go first, while the container they were attached to is still usable; only
        // then is it disposed.
        window.reset();
        root->dispose();
    }

    tools::AppFocusScope scope() { return root->read(tools::activeScopeProvider).scope; }
    QList<ui::Overlay *> overlays() { return ui::Overlay::openOverlays(window.get()); }
    // Takes the last overlay in the list, the one opened latest. The result is null when nothing
    // is open or when that overlay is a sheet.
    ui::Dialog *topDialog() {
        const auto list = overlays();
        return list.isEmpty() ? nullptr : qobject_cast<ui::Dialog *>(list.last());
    }
    // Finds a button by its visible text, and gives null when no action of the dialog bears it.
    ui::Button *action(ui::Dialog *dialog, const QString &text) {
        for (ui::Button *button : dialog->actions())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    QVBoxLayout *layout = nullptr;
    QWidget *context = nullptr;
};

// The button's last argument is the result it closes with, so a task that yields the title shows
// that "确定" was pressed. The dialog has no body.
ui::Overlay *simpleDialog(QWidget *window, const QString &title) {
    auto *dialog = new ui::Dialog(window, title, nullptr);
    dialog->addAction(QStringLiteral("确定"), ui::ButtonVariant::primary, title);
    return dialog;
}

// ---- showAppDialog and showAppSheet ------------------------------------------------------

TEST_F(DialogHelpersTest, DialogsKeepTheFocusScopeInStepAndNest) {
    // Watched, as the node editor's overlay host does; unwatched, the scope is released.
    auto watch = root->listen(tools::activeScopeProvider, [](const auto *, const auto &) {});
    // Starting from mindmap rather than none lets the last check tell a restored scope from one
    // merely cleared.
    root->notifier(tools::activeScopeProvider).setScope(tools::AppFocusScope::mindmap);
    auto outer = app::showAppDialog(
        context, [](QWidget *w) { return simpleDialog(w, QStringLiteral("outer")); });
    EXPECT_EQ(scope(), tools::AppFocusScope::dialog);
    auto inner = app::showAppDialog(
        context, [](QWidget *w) { return simpleDialog(w, QStringLiteral("inner")); });
    EXPECT_EQ(overlays().size(), 2);
    // One saved scope per open dialog: mindmap under the outer one, dialog under the inner one.
    EXPECT_EQ(root->notifier(tools::activeScopeProvider).savedCount(), 2);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // closes the inner one only
    // Dismissing gives an invalid QVariant, which sets it apart from a button's result.
    EXPECT_FALSE(awaitTask(std::move(inner)).isValid());
    // Closing the inner dialog restores what it had saved, and that is dialog again because the
    // outer one is still open.
    EXPECT_EQ(scope(), tools::AppFocusScope::dialog);
    action(topDialog(), QStringLiteral("确定"))->click();
    EXPECT_EQ(awaitTask(std::move(outer)), QVariant(QStringLiteral("outer")));
    EXPECT_EQ(scope(), tools::AppFocusScope::mindmap);
}

TEST_F(DialogHelpersTest, AFailingBuilderRestoresTheScopeAndPassesTheFailureOn) {
    // The lambda names its return type because it only throws; it would otherwise be deduced as
    // void and not fit a builder of overlays. The failure comes out when the task is awaited, not
    // from the call itself.
    auto task = app::showAppDialog(
        context, [](QWidget *) -> ui::Overlay * { throw std::runtime_error("builder failed"); });
    EXPECT_THROW(awaitTask(std::move(task)), std::runtime_error);
    EXPECT_EQ(scope(), tools::AppFocusScope::none);
}

TEST_F(DialogHelpersTest, AScopeTornDownWhileTheDialogIsOpenIsNotAnError) {
    auto child = root->child();
    auto *inner = new QWidget(context);
    // The inner widget gets a container of its own, so the dialog's scope is saved and set in the
    // child rather than in root.
    state::Container::attach(inner, child);
    auto task =
        app::showAppDialog(inner, [](QWidget *w) { return simpleDialog(w, QStringLiteral("x")); });
    EXPECT_EQ(child->read(tools::activeScopeProvider).scope, tools::AppFocusScope::dialog);
    // The container goes while the dialog is open, so there is no scope left to restore on
    // closing. The task still has to deliver the button's result.
    child->dispose();
    action(topDialog(), QStringLiteral("确定"))->click();
    EXPECT_EQ(awaitTask(std::move(task)), QVariant(QStringLiteral("x")));
}

TEST_F(DialogHelpersTest, SheetsTakeTheirSizeFromTheWindowAndGiveTheirResult) {
    // The side panels are 420 wide in windows of 500 and 1000, 280 in one of 300, and fill a
    // window of 250 completely. The bottom sheet keeps the full width and takes 720 of the 900 in
    // height, four fifths.
    const struct {
        ui::SheetSide side;
        QSize window;
        QSize panel;
    } rows[] = {{ui::SheetSide::right, {500, 600}, {420, 600}},
                {ui::SheetSide::right, {300, 600}, {280, 600}},
                {ui::SheetSide::left, {250, 600}, {250, 600}},
                {ui::SheetSide::right, {1000, 600}, {420, 600}},
                {ui::SheetSide::bottom, {800, 900}, {800, 720}}};
    for (const auto &row : rows) {
        window->resize(row.window);
        // Lets the resize take effect before the sheet measures the window.
        QApplication::processEvents();
        QWidget *content = nullptr;
        auto task = app::showAppSheet(
            [&] {
                content = new QWidget();
                // Taller than any window in the table, so the panel's height has to come from the
                // window and not from the content.
                content->setMinimumHeight(1200);
                return content;
            },
            context, row.side);
        EXPECT_EQ(scope(), tools::AppFocusScope::dialog);
        auto *sheet = qobject_cast<ui::Sheet *>(overlays().value(0));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->panelGeometry().size(), row.panel);
        // Closes the sheet from its content, as a widget inside it would: enclosing() finds the
        // overlay around that widget, and 42 travels through the task.
        ui::Overlay::enclosing(content)->done(42);
        EXPECT_EQ(awaitTask(std::move(task)), QVariant(42));
        // Each row leaves the scope at none, so the next one starts from the same state.
        EXPECT_EQ(scope(), tools::AppFocusScope::none);
    }
}

TEST_F(DialogHelpersTest, PopUntilEditPageClosesEverySheetAndDialogTopFirst) {
    QWidget *inner = nullptr;
    auto sheet = app::showAppSheet(
        [&] {
            inner = new QWidget();
            return inner;
        },
        context, ui::SheetSide::bottom);
    // Opened from a widget inside the sheet, so the dialog lies above it and the two are nested as
    // in use.
    auto dialog = app::showAppDialog(inner, [](QWidget *w) { return simpleDialog(w, "上层"); });
    ASSERT_EQ(overlays().size(), 2);
    QList<QString> closed;
    // Records the class names in the order the overlays finish. Each overlay is also the receiver
    // of its own connection, so the connection ends with it.
    for (ui::Overlay *overlay : overlays())
        QObject::connect(overlay, &ui::Overlay::finished, overlay, [&closed, overlay] {
            closed.append(QString::fromLatin1(overlay->metaObject()->className()));
        });

    // Called from inside the sheet, as a tile does after its operation.
    app::popUntilEditPage(inner);
    EXPECT_EQ(closed, (QList<QString>{"ui::Dialog", "ui::Sheet"}));
    // Both tasks have to end as well, each with the invalid result of a dismissal; otherwise their
    // callers would wait on overlays that are gone.
    EXPECT_FALSE(awaitTask(std::move(dialog)).isValid());
    EXPECT_FALSE(awaitTask(std::move(sheet)).isValid());
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_EQ(scope(), tools::AppFocusScope::none);
    // Neither a widget without overlays nor a null pointer is an error, so callers need not check
    // first.
    app::popUntilEditPage(context);  // nothing open: nothing happens
    app::popUntilEditPage(nullptr);
}

// ---- Ready-made dialogs ------------------------------------------------------------------

TEST_F(DialogHelpersTest, ErrorDialogShowsTheMessageAsPlainText) {
    // The message contains markup on purpose. A QLabel left on its automatic text format would
    // treat it as rich text, so the format is checked along with the text.
    auto task = app::showErrorDialog(context, QStringLiteral("<img src=x>服务器错误"));
    ui::Dialog *dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("提示"));
    auto *body = qobject_cast<QLabel *>(dialog->body());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->textFormat(), Qt::PlainText);
    EXPECT_EQ(body->text(), QStringLiteral("<img src=x>服务器错误"));
    ASSERT_EQ(dialog->actions().size(), 1);
    // Return on the only button has to close the dialog, which is what lets the task end.
    QTest::keyClick(dialog->actions().first(), Qt::Key_Return);
    awaitTask(std::move(task));
    EXPECT_TRUE(overlays().isEmpty());
}

TEST_F(DialogHelpersTest, LoadingDialogClosesAfterSuccessAndFailure) {
    bool sawLoading = false;
    // A lambda coroutine reaches its captures through the lambda object, not its own frame. Kept
    // in a named std::function, that object outlives the awaited task; a temporary might not.
    std::function<QCoro::Task<int>()> succeed = [&]() -> QCoro::Task<int> {
        const auto list = overlays();
        // Looked up from inside the action: the loading dialog must already be open when the
        // action runs, and the user must not be able to dismiss it.
        sawLoading = list.size() == 1 && !list.first()->dismissible();
        co_return 5;
    };
    EXPECT_EQ(awaitTask(app::runWithLoading<int>(context, succeed)), 5);
    EXPECT_TRUE(sawLoading);
    // This action never suspends, unlike the failing one below, so pending events are processed
    // before the check that the dialog has gone.
    QApplication::processEvents();
    EXPECT_TRUE(overlays().isEmpty());

    std::function<QCoro::Task<void>()> fail = [&]() -> QCoro::Task<void> {
        // The pause makes the failure arrive from the event loop, after a suspension, instead of
        // during the first call.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("network");
    };
    EXPECT_THROW(awaitTask(app::runWithLoading<void>(context, fail)), std::runtime_error);
    EXPECT_TRUE(overlays().isEmpty());
}

TEST_F(DialogHelpersTest, LoadingClosesItsOwnDialogNotOneTheActionOpened) {
    std::function<QCoro::Task<void>()> action = [&]() -> QCoro::Task<void> {
        // The returned task is dropped, so nobody waits for this dialog and it stays until
        // dismissed. It opens above the loading dialog, so closing whatever is topmost would take
        // away the error and leave the loading dialog up.
        app::showErrorDialog(context, QStringLiteral("上传失败"));
        co_return;
    };
    awaitTask(app::runWithLoading<void>(context, action));
    const auto list = overlays();
    ASSERT_EQ(list.size(), 1);
    EXPECT_NE(qobject_cast<ui::Dialog *>(list.first()), nullptr);  // the error dialog stays up
    // Nothing else closes the error dialog, so the test does it before the window is torn down.
    list.first()->dismiss();
}

TEST_F(DialogHelpersTest, LoadingClosesEvenWhenTheViewIsGone) {
    auto *view = new QWidget(context);
    std::function<QCoro::Task<void>()> action = [&]() -> QCoro::Task<void> {
        // The widget passed to runWithLoading() is destroyed while its action runs, and the pause
        // puts the end of the action later still. Closing the dialog therefore cannot depend on
        // that widget.
        delete view;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    };
    awaitTask(app::runWithLoading<void>(view, action));
    EXPECT_TRUE(overlays().isEmpty());
}

// ---- Back and help buttons ---------------------------------------------------------------

class BackButtonTest : public DialogHelpersTest {
protected:
    // The base comes first because it creates the window and the layout that the page stack is
    // added to.
    void SetUp() override {
        DialogHelpersTest::SetUp();
        router = std::make_unique<router::Router>(
            QList<router::Route>{{QStringLiteral("/"), QStringLiteral("home"),
                                  [](const router::RouteMatch &) { return new QWidget(); }},
                                 {QStringLiteral("/settings"), QStringLiteral("settings"),
                                  [this](const router::RouteMatch &) {
                                      auto *page = new QWidget();
                                      auto *row = new QVBoxLayout(page);
                                      // Reads the options as they stand when the page is built, so
                                      // a test sets them before openSettings(). The member then
                                      // refers to the button of the page built last.
                                      back = new app::FBackButton(options);
                                      row->addWidget(back);
                                      return page;
                                  }}},
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        // The layout makes the stack a child of the window, which TearDown deletes. The router is
        // a member of the fixture and goes later, so the stack never outlasts it.
        layout->addWidget(stack);
    }
    void openSettings() {
        router->push(QStringLiteral("/settings"));
        // Gives the page stack the chance to build the page; the back button is looked at only
        // after that.
        QApplication::processEvents();
        ASSERT_NE(back, nullptr);
    }
    bool pressAndWait() {
        // The spy is in place before the click, so a press handled within the click itself is
        // counted too. The result is false when the signal does not come in time.
        QSignalSpy handled(back, &app::FBackButton::pressHandled);
        back->button()->click();
        return waitUntil([&] { return !handled.isEmpty(); });
    }

    std::unique_ptr<router::Router> router;
    router::PageStack *stack = nullptr;
    // A QPointer turns null when the button is deleted with its page or by a test, so it cannot be
    // left dangling.
    QPointer<app::FBackButton> back;
    // Left at its defaults, it asks for no confirmation and has no action of its own, and a press
    // simply leaves the page.
    app::FBackButton::Options options;
};

TEST_F(BackButtonTest, LeavesThePageWithoutAConfirmation) {
    openSettings();
    EXPECT_EQ(back->tooltip()->text(), QStringLiteral("返回"));
    back->button()->click();
    // The stack falls from two pages to one, though not necessarily within the click, hence the
    // wait.
    EXPECT_TRUE(waitUntil([&] { return router->stack().size() == 1; }));
}

// A page that replaced the whole stack (go, as the editor opened after a withdrawal) has
// nothing under it: back leads to the home. Where back would land on the page itself (the
// home, the sign-in pages, the phone binding) it leads nowhere and leaves the page alone.
TEST_F(BackButtonTest, APageAloneOnTheStackLeadsHome) {
    // The path doubles as the route's name, and the mind map is registered under the literal path
    // with its number, as the table uses it.
    QList<router::Route> routes;
    for (const char *path : {"/", "/settings", "/mindmap/7", "/auth", "/phone-login",
                             "/phone-password-login", "/phone-password-setup", "/bind-phone"})
        routes.push_back({QString::fromLatin1(path), QString::fromLatin1(path),
                          [this](const router::RouteMatch &) {
                              auto *page = new QWidget();
                              back = new app::FBackButton(options);
                              (new QVBoxLayout(page))->addWidget(back);
                              return page;
                          }});
    const struct {
        const char *path;
        bool leadsHome;
    } rows[] = {{"/settings", true},
                {"/mindmap/7", true},
                {"/", false},
                {"/auth", false},
                {"/phone-login", false},
                {"/phone-password-login", false},
                {"/phone-password-setup", false},
                {"/bind-phone", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        // A router for each row, starting at "/", keeps one row's navigation out of the next.
        router::Router alone(routes, QStringLiteral("/"));
        auto *pages = new router::PageStack(&alone);
        layout->addWidget(pages);
        // Unlike push(), go() replaces the stack, so the page stands alone: size 1 and nothing to
        // pop.
        alone.go(QString::fromLatin1(row.path));
        QApplication::processEvents();
        ASSERT_EQ(alone.stack().size(), 1);
        EXPECT_FALSE(alone.canPop());
        EXPECT_EQ(app::canLeaveTopPage(alone), row.leadsHome);

        // The back arrow of the page, the way every page's back control leaves.
        const QPointer<app::FBackButton> arrow = back;
        ASSERT_NE(arrow, nullptr);
        QSignalSpy handled(arrow, &app::FBackButton::pressHandled);
        arrow->button()->click();
        // Leading home may delete the page together with its arrow, so a null pointer counts as
        // handled just like the signal.
        EXPECT_TRUE(waitUntil([&] { return arrow.isNull() || !handled.isEmpty(); }));
        EXPECT_EQ(alone.top().path,
                  row.leadsHome ? QStringLiteral("/") : QString::fromLatin1(row.path));
        EXPECT_EQ(alone.stack().size(), 1);
        // True for both kinds of row: one that led home now stands on "/", and the others have not
        // moved.
        EXPECT_EQ(app::leaveTopPage(alone), false) << "where it stands now back leads nowhere";
        // The stack refers to the router, which ends with this pass of the loop, so the stack has
        // to go first.
        delete pages;
    }
}

// With a page under it, leaving is a pop, wherever the page stands.
TEST_F(BackButtonTest, APageOverAnotherLeavesToIt) {
    openSettings();
    ASSERT_TRUE(app::canLeaveTopPage(*router));
    // The helper pops without any button pressed. Afterwards only "/" is left, and from there the
    // answer turns to false.
    EXPECT_TRUE(app::leaveTopPage(*router));
    EXPECT_EQ(router->stack().size(), 1);
    EXPECT_EQ(router->top().path, QStringLiteral("/"));
    EXPECT_FALSE(app::canLeaveTopPage(*router));
}

TEST_F(BackButtonTest, AsksFirstAndStaysUnlessConfirmed) {
    // Setting a content builder is what makes a press ask first; the widget it returns explains
    // why.
    options.confirmContentBuilder = [] { return ui::plainLabel(QStringLiteral("修改尚未保存")); };
    openSettings();
    back->button()->click();
    ui::Dialog *dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("确认返回"));
    // Each of the first two answers leaves both pages on the stack, so the same button can be
    // pressed again for the next one.
    action(dialog, QStringLiteral("取消"))->click();
    QApplication::processEvents();
    EXPECT_EQ(router->stack().size(), 2);

    back->button()->click();
    ASSERT_NE(topDialog(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // dismissing stays too
    QApplication::processEvents();
    EXPECT_EQ(router->stack().size(), 2);

    back->button()->click();
    action(topDialog(), QStringLiteral("确定"))->click();
    EXPECT_TRUE(waitUntil([&] { return router->stack().size() == 1; }));
}

// A page may rebuild its way back while "确认返回" is up (the mind map's two layouts replace
// each other as the window crosses their width). The answer goes to the control the page shows
// by then, when the one that asked was the page's way back: "确定" runs the new control's
// action, never the one that went with the old control; "取消" runs none.
TEST_F(BackButtonTest, AnAnswerAfterThePageReplacedItsBackControlGoesToTheNewOne) {
    // The last column is how often the new control's action runs. It is 1 only when the control is
    // the page's way back and the answer is "确定".
    const struct {
        const char *name;
        bool pageBackControl;
        bool confirmed;
        int newPresses;
    } rows[] = {
        {"the page's way back, 确定", true, true, 1},
        {"the page's way back, 取消", true, false, 0},
        {"a control of its own, 确定", false, true, 0},
    };
    int oldPresses = 0;
    options.confirmContentBuilder = [] { return ui::plainLabel(QStringLiteral("修改尚未保存")); };
    // All three rows build their first control from these options, so the counter covers the whole
    // loop and has to stay at 0 to the end.
    options.onPress = [&] { ++oldPresses; };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        openSettings();
        back->setPageBackControl(row.pageBackControl);
        // Taken before the button is deleted, since the page is reached through it.
        QWidget *page = back->parentWidget();
        back->button()->click();
        ui::Dialog *dialog = topDialog();
        ASSERT_NE(dialog, nullptr);

        // The dialog outlives the button that opened it and still waits for an answer, which is
        // the situation under test.
        delete back.data();
        int newPresses = 0;
        app::FBackButton::Options next;
        next.confirmContentBuilder = options.confirmContentBuilder;
        next.onPress = [&] { ++newPresses; };
        auto *replacement = new app::FBackButton(next);
        replacement->setPageBackControl(row.pageBackControl);
        page->layout()->addWidget(replacement);
        // The replacement is added to the page and its events are processed before the answer
        // comes, so it is what the page shows by then.
        QApplication::processEvents();
        QSignalSpy handled(replacement, &app::FBackButton::pressHandled);

        action(dialog, row.confirmed ? QStringLiteral("确定") : QStringLiteral("取消"))->click();
        // A way back signals that the press was handled even after "取消", so the first two rows can
        // wait for it. The third expects no signal, so it only drains the events before looking at
        // the counters.
        if (row.pageBackControl)
            ASSERT_TRUE(waitUntil([&] { return !handled.isEmpty(); }));
        else
            test_support::drainEvents();
        EXPECT_EQ(newPresses, row.newPresses);
        EXPECT_EQ(oldPresses, 0) << "the action of the control that went";
        EXPECT_TRUE(overlays().isEmpty());
        // Both pages remain even after "确定", because the control has a press action and that runs
        // in place of leaving.
        EXPECT_EQ(router->stack().size(), 2);
        // Removes the settings page, so the next row's openSettings() builds a new one with a new
        // button.
        router->pop();
        QApplication::processEvents();
    }
}

TEST_F(BackButtonTest, APredicateThatSaysNoLeavesWithoutAsking) {
    options.confirmContentBuilder = [] { return ui::plainLabel(QStringLiteral("x")); };
    // The predicate overrules the content builder set above: an answer of false means there is
    // nothing to confirm, so no dialog opens and the page is left at once.
    options.confirmPredicate = [] { return std::optional<bool>(false); };
    openSettings();
    back->button()->click();
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return router->stack().size() == 1; }));
}

TEST_F(BackButtonTest, APressActionReplacesLeaving) {
    int pressed = 0;
    // With an action and no confirmation, the press runs the action once and both pages stay.
    options.onPress = [&] { ++pressed; };
    openSettings();
    ASSERT_TRUE(pressAndWait());
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(router->stack().size(), 2);
}

TEST_F(DialogHelpersTest, AdaptivePopClosesTheSheetItSitsInOrAnswersFalse) {
    // The context is in no sheet, so there is nothing to close and the answer is false.
    EXPECT_FALSE(awaitTask(app::popWithAdaptiveNavigator(context)));
    QWidget *content = nullptr;
    auto task =
        app::showAppSheet([&] { return content = new QWidget(); }, context, ui::SheetSide::left);
    // From inside a sheet the answer is true, and the sheet's own task ends with the invalid
    // result of a dismissal.
    EXPECT_TRUE(awaitTask(app::popWithAdaptiveNavigator(content)));
    EXPECT_FALSE(awaitTask(std::move(task)).isValid());
}

TEST_F(DialogHelpersTest, HelpButtonExplainsInADialog) {
    // The last argument is the button's side in pixels, which the size hint below repeats.
    auto *help = new app::QuestionHelpButton(QStringLiteral("什么是积分"),
                                             QStringLiteral("积分用于<b>制作</b>题谱"), 18);
    layout->addWidget(help);
    EXPECT_EQ(help->sizeHint(), QSize(18, 18));
    QTest::mouseClick(help, Qt::LeftButton);
    ui::Dialog *dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(scope(), tools::AppFocusScope::dialog);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("什么是积分"));
    // The explanation contains a bold tag, which has to appear as written rather than as
    // formatting.
    EXPECT_EQ(qobject_cast<QLabel *>(dialog->body())->textFormat(), Qt::PlainText);
    action(dialog, QStringLiteral("我知道了"))->click();
    // The scope goes back when the helper's task ends, which may come after the click, so the test
    // waits for it.
    EXPECT_TRUE(waitUntil([&] { return scope() == tools::AppFocusScope::none; }));
}

// ---- Avatar, error view, toasts, display names -------------------------------------------

TEST(Avator, LoadsOnlyHttpAddressesWithAHost) {
    const struct {
        std::optional<QString> url;
        bool loads;
    } rows[] = {{std::nullopt, false},
                {QStringLiteral("   "), false},
                {QStringLiteral("ftp://a.example/p.png"), false},
                {QStringLiteral("https:///p.png"), false},
                {QStringLiteral("javascript:alert(1)"), false},
                {QStringLiteral(" https://a.example/p.png "), true},
                {QStringLiteral("HTTP://a.example/p.png"), true}};
    for (const auto &row : rows)
        EXPECT_EQ(app::Avator::isLoadableUrl(row.url), row.loads)
            << row.url.value_or("none").toStdString();
    // An address that cannot be loaded starts no request: the avatar is neither loading nor
    // showing a picture, but keeps the size asked for.
    app::Avator fallback(QStringLiteral("ftp://a.example/p.png"), 40);
    EXPECT_FALSE(fallback.loading());
    EXPECT_FALSE(fallback.showsImage());
    EXPECT_EQ(fallback.size(), QSize(40, 40));
}

TEST(Avator, ShowsTheLoadedPictureAndFallsBackOnErrors) {
    test_support::FakeServer server;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    // The picture is encoded into memory, so the server can serve a real PNG without a file on
    // disk.
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    server.reply(QStringLiteral("me.png"), QString(), {200, png});
    // Answers with status 200 but with bytes that do not decode, so the failure lies in the
    // picture and not in the request.
    server.reply(QStringLiteral("broken.png"), QString(), {200, "not a picture"});

    app::Avator good(server.url() + QStringLiteral("me.png"), 32);
    // The answer needs the event loop, which does not run between these two lines, so the spy
    // cannot miss it.
    QSignalSpy goodDone(&good, &app::Avator::loadFinished);
    ASSERT_TRUE(waitUntil([&] { return !goodDone.isEmpty(); }));
    EXPECT_TRUE(good.showsImage());

    // One answer cannot be decoded, and the other name has no reply registered. In both cases
    // loadFinished still comes, so waiting for it does not depend on success.
    for (const QString &name : {QStringLiteral("broken.png"), QStringLiteral("missing.png")}) {
        app::Avator bad(server.url() + name, 32);
        QSignalSpy done(&bad, &app::Avator::loadFinished);
        ASSERT_TRUE(waitUntil([&] { return !done.isEmpty(); }));
        EXPECT_FALSE(bad.showsImage());
    }
}

TEST_F(DialogHelpersTest, ErrorViewAndToastsShowOutsideTextsAsPlainText) {
    app::OnErrorWidget error(QStringLiteral("<a href='x'>Bad state</a>"),
                             QStringLiteral("#0 main"));
    auto *label = error.findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<a href='x'>Bad state</a>"));

    // A plain toast needs a ToastLayer in the window. Without one the helper answers false; with
    // one, the same call succeeds.
    EXPECT_FALSE(app::showPlainToast(context, QStringLiteral("已复制")));
    new ui::ToastLayer(window.get());
    EXPECT_TRUE(app::showPlainToast(context, QStringLiteral("已复制")));

    // A themed toast needs a ToastArea around the widget it is shown from. The context has none,
    // while the widget placed inside the area below does.
    EXPECT_FALSE(app::showThemedToast(context, QStringLiteral("审核通过")));
    auto *area = new ui::ToastArea();
    layout->addWidget(area);
    auto *inside = new QWidget();
    area->setChild(inside);
    EXPECT_TRUE(app::showThemedToast(inside, QStringLiteral("审核未通过"),
                                     QStringLiteral("题谱「<b>A</b>」内容审核未通过")));
    ASSERT_EQ(area->toasts().size(), 1);
    // Covers every label of the toast, so the title and the message with its tag are both checked.
    for (QLabel *text : area->toasts().first()->findChildren<QLabel *>())
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
}

TEST(DisplayName, PrefersTheUserNameThenTheFullName) {
    // Builds a profile with just the two names that matter here; either may be missing.
    const auto profile = [](std::optional<QString> userName, std::optional<QString> fullName) {
        auto p = std::make_shared<protocol::SignInUserProfile>();
        p->userName = std::move(userName);
        p->fullName = std::move(fullName);
        return p;
    };
    EXPECT_EQ(app::resolvePublicProfileDisplayName(nullptr), QStringLiteral("该用户已注销"));
    EXPECT_EQ(app::resolvePublicProfileDisplayName(
                  profile(QStringLiteral(" 小明 "), QStringLiteral("王明"))),
              QStringLiteral("小明"));
    // A user name of spaces counts as missing, so the full name is used, trimmed: "  王明 " becomes
    // "王明". With both blank, the result below is a placeholder.
    EXPECT_EQ(app::resolvePublicProfileDisplayName(
                  profile(QStringLiteral("   "), QStringLiteral("  王明 "))),
              QStringLiteral("王明"));
    EXPECT_EQ(app::resolvePublicProfileDisplayName(profile(std::nullopt, QStringLiteral(" "))),
              QStringLiteral("未命名用户"));

    EXPECT_EQ(app::resolvePublicUserDisplayName(nullptr), QStringLiteral("该用户已注销"));
    auto user = std::make_shared<protocol::User>();
    // A user without a profile is shown just like no user at all.
    EXPECT_EQ(app::resolvePublicUserDisplayName(user), QStringLiteral("该用户已注销"));
    user->userProfile = profile(QStringLiteral("li"), std::nullopt);
    EXPECT_EQ(app::resolvePublicUserDisplayName(user), QStringLiteral("li"));
}

// The error handler shows through a widget: a themed toast inside a toast area, the plain toast
// elsewhere, the "提示" dialog, and nothing once the widget is gone.
TEST_F(DialogHelpersTest, ErrorsShowAsToastsAndDialogsWhileTheViewLives) {
    // One failure serves all the calls below; its text contains markup, as a message from outside
    // might.
    const auto failure = std::make_exception_ptr(std::runtime_error("<b>boom</b>"));
    // Taken from the same classification the handler is given, so the checks hold whatever wording
    // it chooses.
    const QString message = app::ErrorHandler::classify(failure)->userMessage();

    auto *area = new ui::ToastArea();
    layout->addWidget(area);
    auto *inArea = new QWidget();
    area->setChild(inArea);
    // This widget lies inside a toast area, so the error has to appear there as a themed toast.
    app::WidgetErrorDisplay areaDisplay(inArea);
    app::ErrorHandler::handle(failure, std::nullopt, QStringLiteral("Test.toast"), &areaDisplay);
    ASSERT_EQ(area->toasts().size(), 1);
    EXPECT_TRUE(area->toasts().first()->findChildren<QLabel *>().first()->text() == message);

    auto *layer = new ui::ToastLayer(window.get());
    app::WidgetErrorDisplay plainDisplay(context);
    app::ErrorHandler::handle(failure, std::nullopt, QStringLiteral("Test.toast"), &plainDisplay);
    // The context lies outside the area, so its error goes to the window's layer, which holds this
    // toast alone.
    EXPECT_EQ(layer->toasts().size(), 1);

    // The same display and failure, but the mode asks for a dialog in place of a toast.
    app::ErrorHandler::handle(failure, std::nullopt, QStringLiteral("Test.dialog"), &plainDisplay,
                              app::ErrorDisplayMode::dialog);
    ui::Dialog *dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("提示"));
    auto *body = qobject_cast<QLabel *>(dialog->body());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->textFormat(), Qt::PlainText);
    EXPECT_EQ(body->text(), message);
    ASSERT_EQ(dialog->actions().size(), 1);
    EXPECT_EQ(dialog->actions().first()->text(), QStringLiteral("知道了"));
    QTest::mouseClick(dialog->actions().first(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return overlays().isEmpty(); }));

    // The display outlives its widget. It has to notice that the widget is gone and let the next
    // error pass without opening anything.
    delete context;
    EXPECT_FALSE(plainDisplay.mounted());
    app::ErrorHandler::handle(failure, std::nullopt, QStringLiteral("Test.dialog"), &plainDisplay,
                              app::ErrorDisplayMode::dialog);
    EXPECT_TRUE(overlays().isEmpty());
    // The widget was deleted above, so the fixture's pointer to it is cleared.
    context = nullptr;
}

}  // namespace
