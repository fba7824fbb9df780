// The commands of the author workspace as the application wires them: the registry's order
// and shortcut map, the shortcut host under the real navigator shell driven by real key
// events, undo and redo by focus scope, and the split workspace with its divider kept across
// runs in a real preferences file.

#include "app/app_commands.h"
#include "app/app_shortcuts_host.h"
#include "app/author_workspace.h"
#include "app_fakes.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "services/session/crash_reporter.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/math_input/math_input_dialog.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/qt_printers.h"
#include "support/temp_dir_fixture.h"
#include "widgets/shared/app_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QSplitterHandle>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using commands::AppCommand;
using commands::CommandContext;
using commands::CommandMap;
using test_support::drainEvents;
using test_support::waitUntil;
using tools::AppFocusScope;

// ---- Registry ------------------------------------------------------------------------------

TEST(AppCommandRegistry, TheFourGroupsMergeInOrderAndEachHasALabelAndIcon) {
    // The merge happens when the registry provider is read, so the one override is all the
    // container needs. The ids are compared as a whole list: a command added, dropped or moved
    // fails here. Order carries meaning, because the earlier of two commands sharing a key is the
    // one that keeps it.
    auto root = state::Container::root({app::appCommandGroupsOverride()});
    const CommandMap &registry = root->read(commands::commandRegistryProvider);
    EXPECT_EQ(registry.ids(), (QStringList{"mindmap.undo",
                                           "mindmap.redo",
                                           "mindmap.sync",
                                           "mindmap.save",
                                           "mindmap.toggleShowIndex",
                                           "mindmap.addRootNode",
                                           "node.edit",
                                           "node.addChild",
                                           "node.addParent",
                                           "node.delete",
                                           "node.copyToClipboard",
                                           "editor.insertMath",
                                           "editor.insertImage",
                                           "editor.insertVideo",
                                           "node.save",
                                           "global.openCommandPalette",
                                           "global.toggleLayout",
                                           "global.search",
                                           "global.undo",
                                           "global.redo"}));
    // Each row gives the label and the shortcut text a user would see. nullopt means the command
    // has no shortcut text at all: both undo commands are labelled 撤销, but only global.undo shows
    // Ctrl+Z.
    const struct {
        const char *id;
        const char *label;
        std::optional<QString> shortcut;
    } rows[] = {
        {"mindmap.sync", "同步", "Ctrl+Shift+S"},
        {"mindmap.save", "保存", "Ctrl+S"},
        {"mindmap.undo", "撤销", std::nullopt},
        {"node.copyToClipboard", "复制到暂存库", std::nullopt},
        {"editor.insertMath", "插入公式", "Ctrl+M"},
        // The key's own name, in the language Qt's translations give it ("回车").
        {"node.save", "保存节点", "Ctrl+" + QCoreApplication::translate("QShortcut", "Return")},
        {"global.toggleLayout", "切换布局", "Ctrl+\\"},
        {"global.undo", "撤销", "Ctrl+Z"},
        {"global.redo", "重做", "Ctrl+Shift+Z"}};
    // ASSERT_NE stops the test before a missing command is dereferenced, while the EXPECT lines
    // let the remaining rows run. The streamed id tells which row failed.
    for (const auto &row : rows) {
        const AppCommand *command = registry.find(QString::fromLatin1(row.id));
        ASSERT_NE(command, nullptr) << row.id;
        EXPECT_EQ(command->label, QString::fromUtf8(row.label)) << row.id;
        EXPECT_EQ(command->shortcutLabel, row.shortcut) << row.id;
    }
}

// Checks the bindings built from the real registry first, then the rule for two commands that
// claim one key, using a small registry made by hand.
TEST(AppCommandRegistry, TheShortcutMapHoldsSevenKeysAndTheFirstCommandKeepsAKey) {
    auto root = state::Container::root({app::appCommandGroupsOverride()});
    // The bindings are reduced to pairs of key and command id, so one list comparison covers both
    // the content and the order.
    QList<std::pair<QKeyCombination, QString>> map;
    for (const auto &binding :
         commands::buildAppShortcuts(root->read(commands::commandRegistryProvider)))
        map.append({binding.activator, binding.intent.id});
    const auto ctrl = [](Qt::Key key) { return QKeyCombination(Qt::ControlModifier, key); };
    const auto ctrlShift = [](Qt::Key key) {
        return QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, key);
    };
    // The order follows the registry: the mindmap keys first, then editor.insertMath and
    // node.save, then the global ones. Commands without an activator, such as mindmap.undo, yield
    // no entry.
    EXPECT_EQ(map, (QList<std::pair<QKeyCombination, QString>>{
                       {ctrlShift(Qt::Key_S), "mindmap.sync"},
                       {ctrl(Qt::Key_S), "mindmap.save"},
                       {ctrl(Qt::Key_M), "editor.insertMath"},
                       {ctrl(Qt::Key_Return), "node.save"},
                       {ctrl(Qt::Key_Backslash), "global.toggleLayout"},
                       {ctrl(Qt::Key_Z), "global.undo"},
                       {ctrlShift(Qt::Key_Z), "global.redo"}}));

    // Both commands claim Ctrl+S and a.first is inserted first. One binding comes out, carrying
    // a.first; b.second stays in the map but gets no key.
    CommandMap twice;
    AppCommand first{.id = "a.first", .activator = ctrl(Qt::Key_S)};
    AppCommand second{.id = "b.second", .activator = ctrl(Qt::Key_S)};
    twice.insert(first);
    twice.insert(second);
    const auto bindings = commands::buildAppShortcuts(twice);
    // Fatal on purpose: the next line indexes the list, which must not be empty.
    ASSERT_EQ(bindings.size(), 1);
    EXPECT_EQ(bindings[0].intent.id, QStringLiteral("a.first"));
}

TEST(AppCommandRegistry, KeysMatchExactlyWithNumLockIgnored) {
    const QKeyCombination save = commands::cmdActivator(Qt::Key_S);
    // The second argument adds Shift, so this is Ctrl+Shift+Z while the line above is plain
    // Ctrl+S.
    const QKeyCombination redo = commands::cmdActivator(Qt::Key_Z, true);
    EXPECT_TRUE(commands::shortcutMatches(save, Qt::Key_S, Qt::ControlModifier));
    EXPECT_TRUE(
        commands::shortcutMatches(save, Qt::Key_S, Qt::ControlModifier | Qt::KeypadModifier));
    // An extra Shift has to be refused, or Ctrl+Shift+S, the key of mindmap.sync, would match
    // mindmap.save as well.
    EXPECT_FALSE(
        commands::shortcutMatches(save, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(commands::shortcutMatches(save, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(commands::shortcutMatches(save, Qt::Key_S, Qt::NoModifier));
    EXPECT_TRUE(
        commands::shortcutMatches(redo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(commands::shortcutMatches(redo, Qt::Key_Z, Qt::ControlModifier));
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter with the keypad flag. An
    // activator given as Return has to accept both, so that Ctrl+Enter works from either place.
    EXPECT_TRUE(commands::shortcutMatches(commands::cmdActivator(Qt::Key_Return), Qt::Key_Enter,
                                          Qt::ControlModifier | Qt::KeypadModifier));
}

TEST(AppCommandRegistry, ExecuteAsksTheTestAgainAndUnknownIdsDoNothing) {
    int runs = 0;
    // Captured by reference in canExecute below, so the test can switch the command on later
    // without rebuilding the registry.
    bool enabled = false;
    commands::CommandGroups groups;
    groups.global = [&] {
        CommandMap map;
        AppCommand command{.id = "global.probe"};
        command.canExecute = [&](const CommandContext &) { return enabled; };
        // A coroutine lambda reaches its captures through the closure object, not through a copy
        // in its own frame. The closure and the captured locals must therefore outlive the task;
        // each task is awaited before the test goes on.
        command.execute = [&](CommandContext) -> QCoro::Task<> {
            ++runs;
            co_return;
        };
        map.insert(command);
        return map;
    };
    auto root = state::Container::root({commands::commandGroupsProvider.overrideWithValue(groups)});
    const CommandContext ctx{root, nullptr};
    test_support::awaitTask(commands::executeCommand(QStringLiteral("global.probe"), ctx));
    // An id that is not in the registry must end quietly: the awaited task neither throws nor
    // touches the counter.
    test_support::awaitTask(commands::executeCommand(QStringLiteral("global.nothing"), ctx));
    EXPECT_EQ(runs, 0);
    // Same registry, same command, only the flag differs. The count going from 0 to 1 shows that
    // canExecute is asked at each execution and its first answer is not kept.
    enabled = true;
    test_support::awaitTask(commands::executeCommand(QStringLiteral("global.probe"), ctx));
    EXPECT_EQ(runs, 1);
}

// ---- Shortcut host -------------------------------------------------------------------------

class ShortcutHostTest : public test_support::TempDirTest {
protected:
    // Builds the nesting window, navigator shell, host, page, with the plain target and the title
    // editor side by side on the page. The container and the theme are attached to the window
    // before the page is put under it.
    void SetUp() override {
        TempDirTest::SetUp();
        // Starts from the application's own groups and replaces only the mindmap one, so the node,
        // editor and global commands tested below are the real ones.
        commands::CommandGroups groups = app::appCommandGroups();
        // The map's save and sync stand in for the session's, which need a loaded spectrum.
        groups.mindmap = [this] {
            CommandMap map;
            AppCommand sync{.id = "mindmap.sync",
                            .activator = commands::cmdActivator(Qt::Key_S, true)};
            sync.execute = [](CommandContext) -> QCoro::Task<> {
                // The co_return after the throw is never reached, but it makes the lambda a
                // coroutine. The exception therefore travels in the returned task and surfaces
                // when that is awaited; without it the call itself would throw.
                throw std::runtime_error("sync exploded");
                co_return;
            };
            map.insert(sync);
            AppCommand save{.id = "mindmap.save", .activator = commands::cmdActivator(Qt::Key_S)};
            // Captures the fixture, whose counter lets the tests tell one save from two, or from
            // none.
            save.execute = [this](CommandContext) -> QCoro::Task<> {
                ++saves;
                co_return;
            };
            map.insert(save);
            return map;
        };
        root = state::Container::root({commands::commandGroupsProvider.overrideWithValue(groups)});
        // The callback does nothing; what counts is the subscription on the active scope, held for
        // the whole test and closed in TearDown before the container is disposed.
        keepScope = root->listen(tools::activeScopeProvider, [](const auto *, const auto &) {});
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *page = new QWidget();
        auto *column = new QVBoxLayout(page);
        // A bare widget that takes no text, so keys pressed on it show what the host does when no
        // editor is involved. A QWidget refuses focus by default, hence the explicit policy.
        target = new QWidget();
        target->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(target);
        title = new rich_text::Editor(&titleController, {});
        column->addWidget(title);
        host = new app::AppShortcutsHost(page);
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(new app::detail::CommandPaletteNavigatorShell(host));
        window->resize(800, 600);
        window->show();
        window->activateWindow();
        // Qt gives keyboard focus only inside the active window, and several tests rely on
        // QApplication::focusWidget(). A failure here skips the test body, yet TearDown still
        // runs, which is why everything it releases is created earlier.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        drainEvents();
    }
    // The order matters: the widgets go first, since they use the container and the title's
    // controller, then the subscription, then the container, and the temporary directory last.
    void TearDown() override {
        window.reset();
        keepScope.close();
        root->dispose();
        TempDirTest::TearDown();
    }
    // Sends a real press and release to the widget, Ctrl held unless told otherwise, then drains
    // the event loop so that a command started by the key has had its turn before the caller
    // checks anything.
    void press(QWidget *widget, Qt::Key key,
               Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QTest::keyClick(widget, key, modifiers);
        drainEvents();
    }
    // The document's text ends with a line break even when nothing is typed: an empty title reads
    // "\n" and a typed ab reads "ab\n".
    QString titleText() const { return titleController.document().plainText(); }

    std::shared_ptr<state::Container> root;
    state::Subscription keepScope;
    std::unique_ptr<QWidget> window;
    // Members are destroyed in reverse order, so this would go before the window whose editor
    // points to it. TearDown resets the window explicitly to keep the controller alive longer than
    // the editor.
    rich_text::Controller titleController;
    // This and the two pointers below are not owned here: the widgets belong to the window's tree
    // and are gone once TearDown resets it.
    QWidget *target = nullptr;
    rich_text::Editor *title = nullptr;
    app::AppShortcutsHost *host = nullptr;
    int saves = 0;
};

// The expected count runs through the whole test: 1 after the first press, 2 once the plain
// overlay has closed, 3 after the dialog and the sheet, and 4 after the keypad press. A press that
// should be ignored leaves it where it was.
TEST_F(ShortcutHostTest, CtrlSSavesOnceAndNotWhileADialogSheetOrOverlayCoversThePage) {
    press(target, Qt::Key_S);
    EXPECT_EQ(saves, 1);
    press(target, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    press(target, Qt::Key_S, Qt::NoModifier);
    EXPECT_EQ(saves, 1) << "only the exact combination";

    // A covering overlay alone (no focus scope change).
    auto *overlay = new ui::Dialog(window.get(), QStringLiteral("确认"), new QLabel("内容"));
    overlay->open();
    // Coverage may take some turns of the event loop to show, so the test waits for it; pressing
    // too early would test the uncovered page.
    ASSERT_TRUE(waitUntil([&] { return host->isCovered(); }));
    press(target, Qt::Key_S);
    EXPECT_EQ(saves, 1);
    overlay->done();
    ASSERT_TRUE(waitUntil([&] { return !host->isCovered(); }));
    press(target, Qt::Key_S);
    EXPECT_EQ(saves, 2);

    // The application's dialog and sheet: covered, and the scope is "dialog".
    auto dialog = app::showAppDialog(target, [](QWidget *on) {
        return new ui::Dialog(on, QStringLiteral("提示"), new QLabel("x"));
    });
    ASSERT_TRUE(waitUntil([&] { return host->isCovered(); }));
    // Not checked on the spot: the expectation of 2 after the sheet's press covers this one too.
    press(target, Qt::Key_S);
    // One overlay is open at this point, so the last in the list is the dialog just shown. It has
    // to be closed before its task is awaited, because the task waits for the dialog's end.
    ui::Overlay::openOverlays(window.get()).last()->done();
    test_support::awaitTask(std::move(dialog));
    auto sheet =
        app::showAppSheet([] { return new QLabel("sheet"); }, target, ui::SheetSide::bottom);
    ASSERT_TRUE(waitUntil([&] { return host->isCovered(); }));
    press(target, Qt::Key_S);
    EXPECT_EQ(saves, 2);
    ui::Overlay::openOverlays(window.get()).last()->done();
    test_support::awaitTask(std::move(sheet));
    ASSERT_TRUE(waitUntil([&] { return !host->isCovered(); }));
    // Both the dialog and the sheet must have given their scope back. A scope left on "dialog"
    // would keep the next press from saving, even with nothing covering the page.
    EXPECT_EQ(root->read(tools::activeScopeProvider).scope, AppFocusScope::none);
    press(target, Qt::Key_S);
    EXPECT_EQ(saves, 3);

    // The scope alone says "dialog" (a dialog of another window's scope).
    root->notifier(tools::activeScopeProvider).pushDialog();
    press(target, Qt::Key_S);
    EXPECT_EQ(saves, 3);
    // Each push needs its pop: the press that follows is expected to save again.
    root->notifier(tools::activeScopeProvider).popDialog();
    press(target, Qt::Key_S, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(saves, 4) << "Num Lock's keypad flag does not count";
}

TEST_F(ShortcutHostTest, UndoAndRedoInAFocusedTitleStayInTheTitle) {
    title->setFocus();
    // The test names the scope itself and passes the title's controller with it, since that is
    // where undo and redo are to be sent.
    root->notifier(tools::activeScopeProvider)
        .setScope(AppFocusScope::titleEditor, &titleController);
    // The editor may hand its focus to an inner widget, so the keys go to that one if there is one
    // and to the editor otherwise.
    QTest::keyClicks(title->focusWidget() ? title->focusWidget() : title, QStringLiteral("ab"));
    drainEvents();
    ASSERT_EQ(titleText(), QStringLiteral("ab\n"));
    QWidget *typing = QApplication::focusWidget();
    ASSERT_NE(typing, nullptr);

    // Nothing has been undone yet, so a redo has no effect. If the exact match were loosened and
    // this key also ran undo, the typed text would vanish here.
    press(typing, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(titleText(), QStringLiteral("ab\n")) << "Ctrl+Shift+Z is redo, never undo";
    // One undo takes away both letters: the quick typing of a and b forms a single step.
    press(typing, Qt::Key_Z);
    EXPECT_EQ(titleText(), QStringLiteral("\n"));
    press(typing, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(titleText(), QStringLiteral("ab\n"));
    EXPECT_FALSE(root->holds(authoring::editMindmapProvider)) << "the map's history untouched";

    // Ctrl+Enter runs node.save, which is never enabled: no line break, nothing saved.
    press(typing, Qt::Key_Return);
    EXPECT_EQ(titleText(), QStringLiteral("ab\n"));
    EXPECT_EQ(saves, 0);

    // In a dialog's scope undo does nothing.
    root->notifier(tools::activeScopeProvider).pushDialog();
    // The redo above put ab back, so there is a step to undo. The text stays only because the
    // dialog scope holds the command off.
    press(typing, Qt::Key_Z);
    EXPECT_EQ(titleText(), QStringLiteral("ab\n"));
}

TEST_F(ShortcutHostTest, CtrlMOpensTheFormulaDialogOnlyForAFocusedRichTextEditor) {
    // Counts the formula dialogs among the window's open overlays; the cast yields null for other
    // kinds, which add 0.
    const auto formulaDialogs = [&] {
        int count = 0;
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            count += qobject_cast<math_input::MathInputDialog *>(overlay) != nullptr;
        return count;
    };
    press(target, Qt::Key_M);
    EXPECT_EQ(formulaDialogs(), 0) << "no rich-text controller in the focus scope";

    title->setFocus();
    root->notifier(tools::activeScopeProvider)
        .setScope(AppFocusScope::contentEditor, &titleController);
    // The focus is asked for at the time of the press, because it may sit in a widget inside the
    // editor.
    press(QApplication::focusWidget(), Qt::Key_M);
    ASSERT_TRUE(waitUntil([&] { return formulaDialogs() == 1; }));
    EXPECT_EQ(root->read(tools::activeScopeProvider).scope, AppFocusScope::dialog);
    // The focus is looked up anew, as the dialog may have taken it. The key then comes from where
    // the user would be typing.
    press(QApplication::focusWidget(), Qt::Key_M);
    EXPECT_EQ(formulaDialogs(), 1) << "not again under the dialog";
    ui::Overlay::openOverlays(window.get()).last()->dismiss();
    // Waits for the dialog to be gone, so that the fixture does not take the window down while it
    // is still closing.
    ASSERT_TRUE(waitUntil([&] { return formulaDialogs() == 0; }));
}

// The counterpart of the title test: this editor sits in a separate top-level window without a
// host around it, so Ctrl+Z has to be handled by the editor itself.
TEST_F(ShortcutHostTest, AnEditorOutsideTheHostKeepsItsOwnUndo) {
    QWidget outside;
    rich_text::Controller controller;
    auto *editor = new rich_text::Editor(&controller, {}, &outside);
    outside.show();
    editor->setFocus();
    QWidget *typing = editor->focusWidget() ? editor->focusWidget() : editor;
    QTest::keyClicks(typing, QStringLiteral("xy"));
    QTest::keyClick(typing, Qt::Key_Z, Qt::ControlModifier);
    drainEvents();
    // Only the final line break is left: both letters went with one undo, as in the hosted title.
    EXPECT_EQ(controller.document().plainText(), QStringLiteral("\n"));
}

TEST_F(ShortcutHostTest, AThrowingCommandIsLoggedAndTheHostGoesOn) {
    // Must exist before the key is pressed, because it can only collect what is logged while it is
    // alive.
    app_test::LogCapture log;
    // Ctrl+Shift+S is the fixture's mindmap.sync, whose task throws. The exception's text is then
    // looked for in the log.
    press(target, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    const bool logged = std::any_of(log.lines().begin(), log.lines().end(), [](const QString &l) {
        return l.contains(QStringLiteral("sync exploded"));
    });
    EXPECT_TRUE(logged) << log.lines().join('\n').toStdString();
    // The failed command must not leave the host stuck: the very next shortcut still runs its
    // command, once.
    press(target, Qt::Key_S);
    EXPECT_EQ(saves, 1);
}

TEST_F(ShortcutHostTest, CtrlBackslashTogglesTheLayoutFromTheStoredValue) {
    // Keeps the layout provider listened to for the whole test, so both presses act on the same
    // state; the drain then lets pending work settle before the first toggle.
    auto keep = root->listen(tools::workspaceLayoutProvider, [](const auto *, const auto &) {});
    drainEvents();
    press(target, Qt::Key_Backslash);
    // The first toggle gives single, so the starting layout in an empty preferences directory was
    // dual; the second press leads back to it.
    EXPECT_EQ(root->read(tools::workspaceLayoutProvider).layout, tools::WorkspaceLayout::single);
    press(target, Qt::Key_Backslash);
    EXPECT_EQ(root->read(tools::workspaceLayoutProvider).layout, tools::WorkspaceLayout::dual);
}

// ---- Author workspace ----------------------------------------------------------------------

class AuthorWorkspaceTest : public test_support::TempDirTest {
protected:
    // One run of the application. The window is declared after the container, so it is destroyed
    // first and its widgets never outlive the container they read from. The workspace belongs to
    // the window.
    struct Run {
        std::shared_ptr<state::Container> root = state::Container::root();
        std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
        app::AuthorWorkspace *workspace = nullptr;
    };
    // Opens the workspace on whatever the preferences file holds at that moment. Two calls in one
    // test therefore act like two launches of the program, provided the first run is gone by then.
    std::unique_ptr<Run> start(int width, ui::Brightness brightness = ui::Brightness::light) {
        auto run = std::make_unique<Run>();
        state::Container::attach(run->window.get(), run->root);
        (new ui::ThemeHost(run->window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        auto *layout = new QVBoxLayout(run->window.get());
        // Without margins the workspace gets the full window width, so a width of 1200 can be used
        // directly when working out shares.
        layout->setContentsMargins(0, 0, 0, 0);
        run->workspace = new app::AuthorWorkspace();
        layout->addWidget(run->workspace);
        run->window->resize(width, 700);
        run->window->show();
        drainEvents();
        return run;
    }
    // The names of the panes shown, left to right.
    static QStringList panes(const Run &run) {
        QStringList names;
        // The dual layout has a group, and its index order is the order on screen. In the single
        // layout panes() is null, and the panels are searched for by type instead.
        if (ui::ResizablePanes *group = run.workspace->panes()) {
            for (int i = 0; i < group->count(); ++i)
                names.append(nameOf(group->widget(i)));
            return names;
        }
        for (auto *panel : run.workspace->findChildren<mindmap_editor::MindmapPanel *>())
            names.append(nameOf(panel));
        for (auto *panel : run.workspace->findChildren<node_editor::NodeEditorPanel *>())
            names.append(nameOf(panel));
        return names;
    }
    static QString nameOf(QWidget *pane) {
        if (qobject_cast<mindmap_editor::MindmapPanel *>(pane))
            return QStringLiteral("MindmapPanel");
        if (qobject_cast<node_editor::NodeEditorPanel *>(pane))
            return QStringLiteral("NodeEditorPanel");
        // An unknown or missing pane gives an empty name, which still takes a place in the list
        // and so makes a comparison fail.
        return QString();
    }
    // Needs the dual layout, since panes() is null in the single one. Sizes of 504 and 696, for
    // example, give 504 / 1200 = 0.42.
    static double leftShare(const Run &run) {
        const QList<int> sizes = run.workspace->panes()->sizes();
        return double(sizes[0]) / (sizes[0] + sizes[1]);
    }
    // Drags the divider by dx with real mouse events.
    static void drag(const Run &run, int dx) {
        // Handle 1 is the divider between the first and second pane; Qt keeps handle 0 hidden, as
        // nothing lies to its left.
        QSplitterHandle *handle = run.workspace->panes()->handle(1);
        const QPoint from(handle->width() / 2, handle->height() / 2);
        const QPoint to = from + QPoint(dx, 0);
        // sendEvent delivers at once, so press, move and release are each handled before the next
        // is built. The global position is computed afresh for each event, as the handle moves
        // along with the drag.
        const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        drainEvents();
    }
    QString storedRatios() {
        // Opens the user's ini file under the application's own names, so the tests look at what
        // was stored and not at the provider's state. A key never written reads as an empty
        // string.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                           QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
        return settings.value(QString::fromLatin1(tools::workspaceSplitRatiosKey)).toString();
    }
};

TEST_F(AuthorWorkspaceTest, DefaultsThenADragIsStoredAndReadBackByTheNextRun) {
    auto first = start(1200);
    ASSERT_NE(first->workspace->panes(), nullptr);
    EXPECT_EQ(first->workspace->groupKey(), QStringLiteral("author-workspace-dual"));
    // The default gives the mind map 0.42 of the width, about 504 of 1200 pixels. The tolerance
    // leaves room for the divider and for rounding to whole pixels.
    EXPECT_NEAR(leftShare(*first), 0.42, 0.01);
    EXPECT_EQ(panes(*first), (QStringList{"MindmapPanel", "NodeEditorPanel"}));

    drag(*first, 200);
    const double dragged = leftShare(*first);
    // 504 + 200 is 704 pixels, a share of about 0.59. The looser bound of 0.55 shows that the drag
    // took effect without fixing the exact pixel.
    EXPECT_GT(dragged, 0.55);
    ASSERT_FALSE(storedRatios().isEmpty());
    const auto stored = tools::decodeSplitRatios(storedRatios());
    ASSERT_TRUE(stored && stored->size() == 2);
    // The tight tolerance means the stored ratio must come from the same pixel sizes as the
    // measured one, with no rounding on the way through the text form.
    EXPECT_NEAR(stored->at(0), dragged, 1e-9);
    EXPECT_NEAR(stored->at(0) + stored->at(1), 1.0, 1e-9);

    // A drag past the minimum stops at a quarter of the width.
    drag(*first, -2000);
    // A quarter of 1200 is 300; the one pixel less allows for rounding.
    EXPECT_GE(first->workspace->panes()->sizes()[0], 1200 / 4 - 1);

    // Read after the second drag, so it is the share at the minimum, well away from the default
    // 0.42. The next run can only match it by reading the file.
    const double kept = tools::decodeSplitRatios(storedRatios())->at(0);
    // The first window and container are destroyed before the second start, which leaves the
    // preferences file as the only link between the runs.
    first.reset();
    auto next = start(1200);
    EXPECT_NEAR(leftShare(*next), kept, 0.01);
}

TEST_F(AuthorWorkspaceTest, SingleShowsTheMindMapAloneAndDualBuildsTheGroupAfresh) {
    auto run = start(1200);
    // A run without stored preferences starts in dual, so one toggle leads to single.
    run->root->notifier(tools::workspaceLayoutProvider).toggleLayout();
    drainEvents();
    EXPECT_EQ(run->workspace->panes(), nullptr);
    EXPECT_EQ(run->workspace->groupKey(), QStringLiteral("author-workspace-single"));
    EXPECT_NE(run->workspace->findChild<mindmap_editor::MindmapPanel *>(), nullptr);
    // Saved while no group exists. The group built for dual afterwards must take 0.6 from the
    // saved ratios; falling back to the default would give 0.42.
    run->root->notifier(tools::workspaceLayoutProvider).saveSplitRatios({0.6, 0.4});
    run->root->notifier(tools::workspaceLayoutProvider).setLayout(tools::WorkspaceLayout::dual);
    drainEvents();
    ASSERT_NE(run->workspace->panes(), nullptr);
    EXPECT_NEAR(leftShare(*run), 0.6, 0.01);
}

TEST_F(AuthorWorkspaceTest, GalleryRendersDualAndSingleInLightAndDark) {
    // mkpath also succeeds when the directory is already there, so repeated runs pass.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        // The theme is set when a run starts, so each brightness gets a run of its own, while both
        // layouts are shown one after the other in it.
        auto run = start(1200, brightness);
        for (const auto layout : {tools::WorkspaceLayout::dual, tools::WorkspaceLayout::single}) {
            // Set explicitly for dual too, so that the picture does not depend on the layout the
            // run happened to start with.
            run->root->notifier(tools::workspaceLayoutProvider).setLayout(layout);
            drainEvents();
            // Twice the pixels with a device pixel ratio of 2: a 1200 by 700 window becomes a 2400
            // by 1400 image, while the painter still works in window coordinates. The ratio has to
            // be set before the painter is opened.
            QImage image(run->window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            // A new QImage holds uninitialised memory, so it is cleared before anything is
            // painted.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            run->window->render(&painter);
            // The painter must let go of the image before it is saved.
            painter.end();
            const QString file = QStringLiteral(GALLERY_DIR "/zinc-%1-author-workspace-%2.png")
                                     .arg(mode, tools::workspaceLayoutName(layout));
            // Only the writing is checked, not the pixels: the four pictures, light and dark in
            // both layouts, are there to be looked at.
            ASSERT_TRUE(image.save(file)) << file.toStdString();
        }
    }
}

}  // namespace
