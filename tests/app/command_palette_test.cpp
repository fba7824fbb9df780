// The command palette and the menu bar as the application runs them, through the real root
// view under a signed-in session against the fake server: the palette's order over the real
// registry, Ctrl+K over the home page, typing, moving, running and closing, the shortcut host
// held off while it is open, and the home's menu bar with its entries as the real commands
// answer with no spectrum open; and their gallery.

#include "app/app.h"
#include "app/app_commands.h"
#include "app/app_shortcuts_host.h"
#include "app/home/first_use_manifesto.h"
#include "app/home/signed_home_page.h"
#include "app_fakes.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/user/user.h"
#include "services/contacts/event_stream.h"
#include "services/core/app_theme_settings.h"
#include "services/core/core_providers.h"
#include "services/core/preferences.h"
#include "services/session/auth_session_manager.h"
#include "services/session/crash_reporter.h"
#include "services/session/providers/auth_gate_provider.h"
#include "services/session/providers/session_providers.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/node_editing_seam.h"
#include "support/await_task.h"
#include "support/crash_file_checks.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/qt_printers.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"
#include "widgets/commands/menu/app_menu_host.h"
#include "widgets/commands/palette/command_palette.h"
#include "widgets/commands/palette/palette_list.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using commands::AppCommand;
using commands::CommandContext;
using commands::CommandMap;
using commands::PaletteAction;
using test_support::crashFiles;
using test_support::drainEvents;
using test_support::FakeServer;
using test_support::waitUntil;

// One id serves as the signed-in account, as both ids of the user the server returns and as the
// key of the manifesto preference. `start` needs the three to agree.
const QUuid authorUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000002a1"));

// Chinese comes in through the input method: its commit replaces the field's text.
void typeInto(QLineEdit *field, const QString &text) {
    // With the whole text selected the commit overwrites the earlier query. Without this a second
    // call would add to it, so "节点" followed by "bc" would no longer search for "bc" alone.
    field->selectAll();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    // The event goes straight to the field whether or not it has the focus. The drain afterwards
    // lets queued updates run before the caller reads the list.
    QApplication::sendEvent(field, &commit);
    drainEvents();
}

// ---- Tables over the real registry -----------------------------------------------------------

TEST(CommandPaletteActions, SortByLabelCodeUnitsWithTiesInRegistryOrder) {
    // A container with nothing but the command groups is enough here: the registry is built
    // without a window, a session or a server.
    auto root = state::Container::root({app::appCommandGroupsOverride()});
    // The null context and the runner that drops its task will do because the test reads the
    // actions' fields and runs none of them.
    const std::vector<PaletteAction> actions =
        commands::buildPaletteActions(root, nullptr, [](QCoro::Task<>) {});
    QList<std::pair<QString, QString>> shown;
    for (const PaletteAction &action : actions)
        shown.append({action.label, action.id});
    // The order is by UTF-16 code unit, not by pinyin or stroke: 保 is U+4FDD, 切 U+5207, 删 U+5220
    // and 重 U+91CD. A label that is a prefix comes first, so "保存" precedes "保存节点". The two "撤销"
    // and the two "重做" tie, and there the mindmap entry stands before the global one.
    const QList<std::pair<QString, QString>> expected{
        {"保存", "mindmap.save"},
        {"保存节点", "node.save"},
        {"切换布局", "global.toggleLayout"},
        {"删除节点", "node.delete"},
        {"同步", "mindmap.sync"},
        {"增加子级", "node.addChild"},
        {"增加父级", "node.addParent"},
        {"复制到暂存库", "node.copyToClipboard"},
        {"打开命令面板", "global.openCommandPalette"},
        {"插入公式", "editor.insertMath"},
        {"插入图片", "editor.insertImage"},
        {"插入视频", "editor.insertVideo"},
        {"搜索", "global.search"},
        {"撤销", "mindmap.undo"},
        {"撤销", "global.undo"},
        {"新增根节点", "mindmap.addRootNode"},
        {"显示排序", "mindmap.toggleShowIndex"},
        {"编辑节点", "node.edit"},
        {"重做", "mindmap.redo"},
        {"重做", "global.redo"},
    };
    EXPECT_EQ(shown, expected);

    const CommandMap &registry = root->read(commands::commandRegistryProvider);
    // Icon and description are compared with the registry's own command instead of literals, so a
    // changed icon or shortcut text needs no edit here, while an action that loses its command
    // fails at once.
    for (const PaletteAction &action : actions) {
        const AppCommand *command = registry.find(action.id);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(action.icon, command->icon) << action.id.toStdString();
        EXPECT_EQ(action.description, command->shortcutLabel) << action.id.toStdString();
    }
    // The positions refer to the sorted list above: 4 is "同步", 2 is "切换布局" and 3 is "删除节点". A new
    // command that sorts before them shifts these numbers.
    EXPECT_EQ(actions[4].shortcutKeys, (QStringList{"Ctrl", "Shift", "S"}));
    EXPECT_EQ(actions[2].shortcutKeys, (QStringList{"Ctrl", "\\"}));
    // A command without a shortcut has no key list at all, which is different from an empty one.
    EXPECT_EQ(actions[3].shortcutKeys, std::nullopt);
    EXPECT_EQ(PaletteAction::iconSize, 18);
}

TEST(AppMenuTree, TheFourMenusWithTheirEntriesSeparatorsAndTheRegistrysShortcuts) {
    // The tree too is made from the registry alone, so its labels, order and shortcut texts are
    // checked without a window; whether entries are enabled is left to the window test further
    // down.
    auto root = state::Container::root({app::appCommandGroupsOverride()});
    const std::vector<commands::AppMenuNode> tree =
        commands::buildAppMenuTree(root->read(commands::commandRegistryProvider));
    // label → id, "---" a separator, and the shortcut text after a tab.
    const auto describe = [](const commands::AppMenuNode &menu) {
        // Each menu is flattened to a list of strings, so a single comparison covers the order,
        // ids, separators and shortcuts, and a failure prints the whole menu.
        QStringList entries;
        for (const commands::AppMenuNode &node : menu.children) {
            // Entries have no children of their own: the menus are one level deep, and the
            // flattening would miss anything nested below that.
            EXPECT_TRUE(node.children.empty());
            if (node.isSeparator) {
                EXPECT_TRUE(node.label.isEmpty());
                entries.append(QStringLiteral("---"));
                continue;
            }
            EXPECT_TRUE(node.icon.has_value()) << node.label.toStdString();
            // "保存" with its id and shortcut becomes "保存 → mindmap.save\tCtrl+S". An entry with no
            // id shows "?" and fails the comparison with a readable text; one with no shortcut
            // gets no tab.
            entries.append(node.label + QStringLiteral(" → ") + node.commandId.value_or("?") +
                           (node.shortcutLabel ? u'\t' + *node.shortcutLabel : QString()));
        }
        return entries;
    };
    // This must stop the test on a mismatch, because the loop below uses the tree's index on the
    // table of four.
    ASSERT_EQ(tree.size(), 4u);
    // "切换布局" stands in two menus under the same id. "打开命令面板" carries no shortcut text, although
    // Ctrl+K opens the palette. The labels for adding a child or a parent begin with "新增" here and
    // with "增加" in the palette, so the two tables can't share their strings.
    const struct {
        const char *label;
        QStringList entries;
    } menus[] = {
        {"文件",
         {"保存 → mindmap.save\tCtrl+S", "同步 → mindmap.sync\tCtrl+Shift+S", "---",
          "切换布局 → global.toggleLayout\tCtrl+\\"}},
        {"编辑",
         {"撤销 → global.undo\tCtrl+Z", "重做 → global.redo\tCtrl+Shift+Z", "---",
          "打开命令面板 → global.openCommandPalette"}},
        {"节点",
         {"新增根节点 → mindmap.addRootNode", "新增子级 → node.addChild",
          "新增父级 → node.addParent", "编辑节点 → node.edit", "---",
          "复制到暂存库 → node.copyToClipboard", "删除节点 → node.delete"}},
        {"视图", {"显示排序 → mindmap.toggleShowIndex", "切换布局 → global.toggleLayout\tCtrl+\\"}},
    };
    for (std::size_t i = 0; i < tree.size(); ++i) {
        EXPECT_EQ(tree[i].label, QString::fromUtf8(menus[i].label));
        // A top-level node only opens its menu and therefore names no command.
        EXPECT_FALSE(tree[i].commandId);
        EXPECT_EQ(describe(tree[i]), menus[i].entries) << menus[i].label;
    }
}

// ---- Through the application's root view ------------------------------------------------------

// The application window over a root scope wired as start-up wires it, signed in as an author
// whose home is on screen. With `recordSave` the map's "保存" (Ctrl+S) only counts its runs.
class CommandPaletteAppTest : public test_support::TempDirTest {
protected:
    // Brings the application to the signed-in home with its shortcuts bound. The session, the
    // preference and the server's replies are all in place before the window is built, since the
    // window begins to use them as it starts. With `recordSave` false the real commands are kept,
    // which the menu test needs for its enabled states.
    void start(bool recordSave) {
        // The client's credentials come from the session, as the window's initializer needs.
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
        auto record = std::make_shared<protocol::SignInRecord>();
        record->authStrategy = QStringLiteral("jwt");
        record->token = QStringLiteral("token");
        record->authUserId = authorUserId;
        // Waiting here means that the sign-in is stored before the window asks who is signed in.
        test_support::awaitTask(session.manager->storeSignInRecord(record));
        // The author has met the first-use manifesto on this device: it stays out of the way.
        app::openPreferences()->setValue(
            app::firstUseManifestoShownKey(authorUserId.toString(QUuid::WithoutBraces)), true);
        protocol::User user;
        user.id = authorUserId;
        user.authUserId = authorUserId;
        user.authorId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a002"));
        // These are standing replies, so it doesn't matter when or how often the application asks
        // during a test.
        server.replyAlways("user", "findSelf", {.body = app_test::jsonText(user.toJson())});
        server.replyAlways("notification", "getUnreadCount", {.body = "0"});
        // This answer is what lets the wait for `phoneBound` below succeed.
        server.replyAlways("phoneBind", "isPhoneBound", {.body = "true"});
        commands::CommandGroups groups = app::appCommandGroups();
        // The capture takes the real factory before the assignment replaces it, so the new one
        // calls the old one and not itself. The map it returns differs in a single command.
        if (recordSave)
            groups.mindmap = [this, real = groups.mindmap] {
                CommandMap map = real();
                AppCommand save = *map.find(QStringLiteral("mindmap.save"));
                // With no spectrum open the real "保存" is disabled, as the menu test shows.
                // Clearing the condition lets it run on the bare home page.
                save.canExecute = {};
                save.execute = [this](CommandContext) -> QCoro::Task<> {
                    ++saves;
                    co_return;
                };
                // Inserting under the same id replaces the command instead of adding a second one:
                // the palette still lists 20 actions and one plain "保存".
                map.insert(save);
                return map;
            };
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::appConfigProvider.overrideWithValue(app::AppConfig{}),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(session.manager)),
            commands::commandGroupsProvider.overrideWithValue(groups),
            authoring::mindmapEditingSeamOverride(),
            app::userStateProvider.overrideWith([] {
                return std::make_shared<app::UserState>(
                    std::vector<const state::ProviderBase *>{&contacts::eventStreamProvider});
            }),
        });
        // The window gets the prepared root but reads through a scope of its own, hence
        // `window->scope()` in the wait below.
        window = std::make_unique<app::AppWindow>(root);
        window->resize(1000, 720);
        window->show();
        window->activateWindow();
        // Key presses are sent to the focus widget, and Qt reports none for the application until
        // one of its windows is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(waitUntil(
            [&] { return window->scope()->read(app::authGateProvider)->phoneBound == true; }));
        // The home is requested only after the gate has its phone answer, so the route is not
        // decided on a session that is still loading.
        window->app()->pageStack()->router()->go(QStringLiteral("/"));
        // The page, its navigation bar and the menu bar need not appear in the same turn, so all
        // of them are awaited before a test touches any.
        ASSERT_TRUE(waitUntil([&] {
            auto *home = qobject_cast<app::SignedHomePage *>(window->app()->pageStack()->topPage());
            return home && home->navigationBar() && home->navigationBar()->isVisible() &&
                   menuHost() && menuHost()->menuBar();
        }));
        host = window->findChild<app::AppShortcutsHost *>();
        ASSERT_NE(host, nullptr);
        // The host fills its bindings after it is created. A key pressed before all seven are
        // there could do nothing, and the test would fail for the wrong reason. Binding another
        // shortcut means changing this number.
        ASSERT_TRUE(waitUntil([&] { return host->shortcuts().size() == 7; }));
        drainEvents();
    }
    void TearDown() override {
        // Crash files are counted first, while the test's temporary directory still exists; the
        // base class's tear-down comes last.
        EXPECT_EQ(crashFiles(), 0) << "something escaped an event handler";
        // The window goes before the root is disposed, because its widgets read from that root.
        // The root is null if `start` stopped before making it.
        window.reset();
        if (root)
            root->dispose();
        TempDirTest::TearDown();
    }

    // Looked up on each call and null until the home has built its menu, which is why `start` can
    // poll it.
    commands::AppMenuHost *menuHost() const { return window->findChild<commands::AppMenuHost *>(); }
    // Searches the overlays open over this window and returns null when no palette is among them.
    // Asking again each time avoids holding a pointer to a palette that has closed.
    commands::CommandPaletteModal *palette() const {
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            if (auto *found = qobject_cast<commands::CommandPaletteModal *>(overlay))
                return found;
        return nullptr;
    }
    // Counts instead of stopping at the first, so that a second palette opened over the first
    // would be noticed.
    int palettes() const {
        int count = 0;
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            count += qobject_cast<commands::CommandPaletteModal *>(overlay) != nullptr;
        return count;
    }
    // Needs an open palette: the result of `palette()` is used without a check.
    QStringList shownLabels() const {
        QStringList result;
        for (const PaletteAction &action : palette()->shownActions())
            result.append(action.label);
        return result;
    }
    // Keys go where a user's would: to the widget with the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // With no focus widget the key goes to the window itself. The drain then lets whatever the
        // key queued finish before the next check.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), key, modifiers);
        drainEvents();
    }
    // Ends with the opening transition finished, so callers can click rows or take a picture at
    // once. A test that examines the transition itself has to press Ctrl+K directly.
    void openPalette() {
        press(Qt::Key_K, Qt::ControlModifier);
        ASSERT_NE(palette(), nullptr);
        test_support::finishAnimations(palette());
    }
    void saveShot(const QString &name, QMenu *menu = nullptr) {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
        // Twice the window's size at a pixel ratio of 2: a window of 1000 by 720 gives 2000 by
        // 1440 pixels, while the painting below stays in the window's own coordinates.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // image is saved.
            QPainter painter(&image);
            window->render(&painter);
            // An open menu is a window of its own: drawn where it stands over the window.
            if (menu)
                menu->render(&painter, menu->pos() - window->mapToGlobal(QPoint()));
        }
        // The name follows the theme the page really shows, so the light and dark pictures of one
        // subject don't overwrite each other.
        const bool dark = ui::themeOf(window->app()->pageStack()).dark;
        const QString file =
            QStringLiteral(GALLERY_DIR "/zinc-%1-%2.png").arg(dark ? "dark" : "light", name);
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }

    // The order of the members matters: the client is built from the server's url, so the server
    // must be declared first, and it is also destroyed after the client.
    FakeServer server;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    test_support::FakeClock clock;
    app::AuthSession session;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<app::AppWindow> window;
    // Belongs to the window and is valid only between `start` and the tear-down.
    app::AppShortcutsHost *host = nullptr;
    // Moves only when `start` was given true; otherwise the real "保存" is in place.
    int saves = 0;
};

TEST_F(CommandPaletteAppTest, CtrlKOpensThePaletteTypingFiltersArrowsMoveEnterRunsEscapeCloses) {
    start(true);
    // Pressed directly, because `openPalette` would finish the transition before its duration and
    // curve can be read.
    press(Qt::Key_K, Qt::ControlModifier);
    commands::CommandPaletteModal *modal = palette();
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->transition()->duration(), 150);
    EXPECT_EQ(modal->transition()->easingCurve().type(), QEasingCurve::Linear);
    test_support::finishAnimations(modal);
    // The host learns that it is covered some time after the palette appears, so the state is
    // awaited here and wherever else it is checked.
    EXPECT_TRUE(waitUntil([&] { return host->isCovered(); })) << "a modal over the page";
    EXPECT_EQ(QApplication::focusWidget(), modal->queryField());
    EXPECT_EQ(modal->queryField()->placeholderText(), QStringLiteral("输入命令..."));
    EXPECT_EQ(modal->shownActions().size(), 20u);
    EXPECT_EQ(shownLabels().first(), QStringLiteral("保存"));
    press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(palettes(), 1) << "Ctrl+K again opens no second palette";

    // "新增根节点" precedes "编辑节点" in the sorted list yet comes last here. "节点" starts at index 3 in it
    // and at index 2 in the other three, so the label order decides only between matches that are
    // otherwise equal.
    typeInto(modal->queryField(), QStringLiteral("节点"));
    // Equal matches keep the sorted order.
    EXPECT_EQ(shownLabels(), (QStringList{"保存节点", "删除节点", "编辑节点", "新增根节点"}));
    EXPECT_EQ(modal->currentIndex(), 0);
    press(Qt::Key_Up);
    EXPECT_EQ(modal->currentIndex(), 0) << "stays at the first";
    // Four presses on four rows go 0, 1, 2, 3 and then stay at 3; the last press is the one that
    // tests the end.
    for (int i = 0; i < 4; ++i)
        press(Qt::Key_Down);
    EXPECT_EQ(modal->currentIndex(), 3) << "stops at the last";
    press(Qt::Key_Up);
    EXPECT_EQ(modal->currentIndex(), 2);

    typeInto(modal->queryField(), QStringLiteral("bc"));
    EXPECT_TRUE(modal->shownActions().empty());
    press(Qt::Key_Return);
    EXPECT_EQ(palettes(), 1) << "Enter with nothing shown does nothing";

    typeInto(modal->queryField(), QStringLiteral("保存"));
    EXPECT_EQ(shownLabels(), (QStringList{"保存", "保存节点"}));
    // The new query puts the selection on its first row, the plain "保存", which is the counting
    // command; "保存节点" below it would leave the count at 0.
    press(Qt::Key_Return);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(palettes(), 0) << "Enter closes it";

    openPalette();
    EXPECT_TRUE(palette()->queryField()->text().isEmpty()) << "each opening starts afresh";
    press(Qt::Key_Escape);
    EXPECT_EQ(palettes(), 0);
    ASSERT_TRUE(waitUntil([&] { return !host->isCovered(); }));
    EXPECT_EQ(saves, 1);

    // A click on a row runs it too: "切换布局" flips the stored workspace layout.
    auto keepLayout =
        root->listen(tools::workspaceLayoutProvider, [](const auto *, const auto &) {});
    drainEvents();
    // The listener above stays in place over both reads, so the layout is compared within one live
    // state.
    const tools::WorkspaceLayout before = root->read(tools::workspaceLayoutProvider).layout;
    openPalette();
    commands::PaletteList *list = palette()->list();
    // Row 2 is "切换布局" only in the full sorted list, which holds because a fresh palette starts
    // with an empty query.
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(2).center());
    drainEvents();
    EXPECT_EQ(palettes(), 0);
    // Only a change is checked, so the test doesn't depend on which layout is the default.
    EXPECT_NE(root->read(tools::workspaceLayoutProvider).layout, before);
}

TEST_F(CommandPaletteAppTest, WhileOpenCtrlSDoesNotSaveAndOpeningThePaletteFromItChangesNothing) {
    start(true);
    // Shows first that Ctrl+S works at all; without that, the unchanged count further down would
    // prove nothing.
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1) << "the key is bound";

    openPalette();
    // The key must not be pressed before the host knows it is covered, or the save could still
    // run.
    ASSERT_TRUE(waitUntil([&] { return host->isCovered(); }));
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1) << "not while the palette is open";
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !host->isCovered(); }));
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 2) << "again once it is closed";

    // "打开命令面板" runs with the shortcut host's context, which no palette encloses.
    app_test::LogCapture log;
    openPalette();
    typeInto(palette()->queryField(), QStringLiteral("打开命令面板"));
    ASSERT_EQ(shownLabels(), QStringList{"打开命令面板"});
    press(Qt::Key_Return);
    // The palette that ran the command closes and no other takes its place; the empty log shows
    // that this passes without a complaint.
    EXPECT_EQ(palettes(), 0);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_EQ(saves, 2);
}

TEST_F(CommandPaletteAppTest, TheHomesMenuBarWithNoSpectrumOpenAndItsShortcutTexts) {
    // The real commands are needed: the counting "保存" has no condition and would show as enabled.
    start(false);
    commands::AppMenuHost *menus = menuHost();
    ASSERT_NE(menus, nullptr);
    EXPECT_TRUE(menus->menuBar()->isVisible());
    // The menu host encloses the navigation bar, so the menu bar and the bar beneath it belong to
    // one part of the page.
    EXPECT_TRUE(menus->isAncestorOf(
        qobject_cast<app::SignedHomePage *>(window->app()->pageStack()->topPage())
            ->navigationBar()));

    // Every entry as the real commands answer with no spectrum open.
    const struct {
        const char *menu;
        const char *entry;
        bool enabled;
    } rows[] = {
        {"文件", "保存", false},         {"文件", "同步", false},
        {"文件", "切换布局", true},      {"编辑", "撤销", true},
        {"编辑", "重做", true},          {"编辑", "打开命令面板", true},
        {"节点", "新增根节点", false},   {"节点", "新增子级", false},
        {"节点", "新增父级", false},     {"节点", "编辑节点", false},
        {"节点", "复制到暂存库", false}, {"节点", "删除节点", false},
        {"视图", "显示排序", true},      {"视图", "切换布局", true},
    };
    for (const auto &row : rows) {
        QAction *found = nullptr;
        // The text before the tab is the label, so "保存\tCtrl+S" is compared as "保存". Separators
        // have no text and match no row.
        for (QAction *action : menus->menu(QString::fromUtf8(row.menu))->actions())
            if (action->text().section(u'\t', 0, 0) == QString::fromUtf8(row.entry))
                found = action;
        ASSERT_NE(found, nullptr) << row.entry;
        EXPECT_EQ(found->isEnabled(), row.enabled) << row.menu << ' ' << row.entry;
    }

    // The texts name the keys as the platform does; they are bound by the shortcut host, not
    // by the menu.
    QAction *save = menus->menu(QStringLiteral("文件"))->actions().first();
    EXPECT_EQ(save->text(), QStringLiteral("保存\tCtrl+S"));
    // Were the action to carry Ctrl+S as well, Qt could see the key bound twice and treat it as
    // ambiguous, and neither would run.
    EXPECT_TRUE(save->shortcut().isEmpty());
    EXPECT_EQ(menus->menu(QStringLiteral("文件"))->actions().at(1)->text(),
              QStringLiteral("同步\tCtrl+Shift+S"));
    EXPECT_EQ(menus->menu(QStringLiteral("编辑"))->actions().at(1)->text(),
              QStringLiteral("重做\tCtrl+Shift+Z"));
    // Key and command id have to meet in the same binding; Ctrl+S bound to something else would
    // not count.
    bool ctrlS = false;
    for (const commands::ShortcutBinding &binding : host->shortcuts())
        ctrlS = ctrlS || (binding.activator == QKeyCombination(Qt::ControlModifier, Qt::Key_S) &&
                          binding.intent.id == QStringLiteral("mindmap.save"));
    EXPECT_TRUE(ctrlS);

    // The menu's context lies inside the palette: its "打开命令面板" opens it.
    menus->menu(QStringLiteral("编辑"))->actions().at(3)->trigger();
    ASSERT_TRUE(waitUntil([&] { return palette() != nullptr; }));
    press(Qt::Key_Escape);
    EXPECT_EQ(palettes(), 0);
}

TEST_F(CommandPaletteAppTest, GalleryRendersThePaletteAndEachMenuInLightAndDark) {
    start(false);
    auto &theme = root->notifier(app::appThemeSettingsProvider);
    for (auto mode : {app::AppThemeModeOption::light, app::AppThemeModeOption::dark}) {
        test_support::awaitTask(theme.setMode(mode));
        const bool dark = mode == app::AppThemeModeOption::dark;
        // The stored mode reaches the page's theme a little later. A picture taken before that
        // would show the old colours and be saved under the old name.
        ASSERT_TRUE(
            waitUntil([&] { return ui::themeOf(window->app()->pageStack()).dark == dark; }));
        // Finishes running animations throughout the window, so no picture catches a state halfway
        // between two themes.
        test_support::finishAnimations(window.get());

        openPalette();
        saveShot(QStringLiteral("command-palette"));
        typeInto(palette()->queryField(), QStringLiteral("节点"));
        // Moves the selection to the second match, so the picture shows a filtered list with a row
        // other than the first selected.
        press(Qt::Key_Down);
        saveShot(QStringLiteral("command-palette-filtered"));
        press(Qt::Key_Escape);
        // A palette left open would cover the window in the menu pictures that follow.
        ASSERT_EQ(palettes(), 0);

        const std::pair<const char *, const char *> menus[] = {
            {"文件", "file"}, {"编辑", "edit"}, {"节点", "node"}, {"视图", "view"}};
        for (const auto &[label, name] : menus) {
            QMenuBar *bar = menuHost()->menuBar();
            QMenu *menu = menuHost()->menu(QString::fromUtf8(label));
            // Opens the menu through the bar, so its title is drawn as active and the menu stands
            // in its usual place, which `saveShot` relies on for the offset.
            bar->setActiveAction(menu->menuAction());
            ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); })) << label;
            drainEvents();
            saveShot(QStringLiteral("menu-%1").arg(QLatin1String(name)), menu);
            // Each menu is closed before the next one opens, so that a picture holds a single
            // menu.
            menu->close();
            drainEvents();
        }
    }
}

}  // namespace
