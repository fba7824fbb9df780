// The palette's shortcut hints and filter as tables, and the menu bar over a registry of its own:
// the entries it builds, enabled as their tests answered when it was built, with the shortcut as
// grey text and no key of its own, dividers 12 high, failures of a test or a command absorbed.

#include "app_fakes.h"
#include "lib/ui/theme.h"
#include "support/drain_events.h"
#include "support/qt_printers.h"
#include "widgets/commands/command_registry.h"
#include "widgets/commands/menu/app_menu_host.h"
#include "widgets/commands/palette/command_palette.h"
#include "widgets/commands/palette/palette_actions.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using commands::AppCommand;
using commands::AppMenuNode;
using commands::CommandContext;
using commands::CommandMap;
using commands::PaletteAction;
using test_support::drainEvents;

// Reduces the actions to their labels in the given order, so a filter result can be compared with
// a plain list.
QStringList labels(const std::vector<PaletteAction> &actions) {
    QStringList result;
    for (const PaletteAction &action : actions)
        result.append(action.label);
    return result;
}

// A null string gives no keys, just as a missing label does, so the palette need not tell the two
// apart. A label without a plus is one key: "Esc" gives a list of one.
TEST(PaletteShortcutHint, SplitsAtEveryPlusAndGivesNothingWithoutALabel) {
    const struct {
        std::optional<QString> label;
        std::optional<QStringList> keys;
    } rows[] = {
        {QStringLiteral("Cmd+Shift+S"), QStringList{"Cmd", "Shift", "S"}},
        {QStringLiteral("Cmd+S"), QStringList{"Cmd", "S"}},
        {QStringLiteral("Cmd+\\"), QStringList{"Cmd", "\\"}},
        {QStringLiteral("Esc"), QStringList{"Esc"}},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(commands::detail::parseShortcutHint(row.label), row.keys)
            << row.label.value_or(QStringLiteral("<none>")).toStdString();
}

// Inserting a command is what fills in its label: the row goes into a map and the label is read
// back from there. A label that was given wins, so "Esc" stays although the activator is Ctrl+S,
// and with neither there is no label.
TEST(CommandShortcutLabel, NamesTheActivatorsKeysAsThePlatformDoesUnlessALabelIsGiven) {
    const struct {
        const char *name;
        std::optional<QKeyCombination> activator;
        std::optional<QString> given;
        std::optional<QString> shown;
    } rows[] = {
        {"ctrl", commands::cmdActivator(Qt::Key_S), std::nullopt, QStringLiteral("Ctrl+S")},
        {"ctrl shift", commands::cmdActivator(Qt::Key_Z, true), std::nullopt,
         QStringLiteral("Ctrl+Shift+Z")},
        {"given", commands::cmdActivator(Qt::Key_S), QStringLiteral("Esc"), QStringLiteral("Esc")},
        {"no key", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        CommandMap map;
        map.insert(AppCommand{.id = "c", .shortcutLabel = row.given, .activator = row.activator});
        EXPECT_EQ(map.find("c")->shortcutLabel, row.shown) << row.name;
    }
}

// A label matches when it holds the query's characters in order, with gaps allowed. For "bc",
// "bcd" comes first (together, at 0), then "abc" and "ABC" (together, at 1, in their given order),
// and "xbyc" last because of its gap. "cba" finds nothing, since no label has those letters in
// that order.
TEST(PaletteFilter, KeepsLabelsHoldingTheQueryInOrderCaseIgnoredContiguousAndEarlierFirst) {
    std::vector<PaletteAction> actions;
    for (const char *label : {"xbyc", "abc", "cb", "ABC", "bcd", "保存节点", "节点保存"})
        actions.push_back(PaletteAction{.label = QString::fromUtf8(label)});
    // The last row shows that order counts for Chinese text as well: in the sixth label the two
    // characters stand at 1 and 3, while in the seventh they come the other way round.
    const struct {
        const char *query;
        QStringList shown;
    } rows[] = {
        {"", {"xbyc", "abc", "cb", "ABC", "bcd", "保存节点", "节点保存"}},
        {"bc", {"bcd", "abc", "ABC", "xbyc"}},
        {"BC", {"bcd", "abc", "ABC", "xbyc"}},
        {"ac", {"abc", "ABC"}},
        {"c", {"cb", "bcd", "abc", "ABC", "xbyc"}},
        {"zz", {}},
        {"cba", {}},
        {"保存", {"保存节点", "节点保存"}},
        {"存点", {"保存节点"}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(labels(commands::filterPaletteActions(actions, QString::fromUtf8(row.query))),
                  row.shown)
            << row.query;
}

// Ctrl+K from a field inside the page wins over the field's own use of it; from outside the
// page it opens nothing.
TEST(CommandPaletteHost, TheOpeningKeyWorksFromAFieldInsideThePageOnly) {
    // The palette wraps the page inside this window, and a second window holds a field the palette
    // must not listen to.
    QWidget window;
    auto *page = new QWidget();
    auto *field = new QLineEdit(QStringLiteral("abc"), page);
    (new QVBoxLayout(page))->addWidget(field);
    auto *palette = new commands::CommandPalette(
        page, {QStringLiteral("输入命令..."), commands::cmdActivator(Qt::Key_K)});
    palette->setActions({PaletteAction{.label = QStringLiteral("保存")}});
    (new QVBoxLayout(&window))->addWidget(palette);
    window.resize(600, 400);
    window.show();
    QWidget outside;
    auto *other = new QLineEdit(QStringLiteral("xyz"), &outside);
    outside.show();

    // Focus is moved to the outside field first, so the key is sent as it would be while the user
    // works in another window.
    other->setFocus();
    other->setCursorPosition(0);
    QTest::keyClick(other, Qt::Key_K, Qt::ControlModifier);
    drainEvents();
    EXPECT_FALSE(palette->isOpen());

    field->setFocus();
    // The cursor stands after the "a" because a line edit may itself take Ctrl+K as "delete to the
    // end of the line". If the field got the key, "abc" would shrink to "a".
    field->setCursorPosition(1);
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    drainEvents();
    ASSERT_TRUE(palette->isOpen());
    EXPECT_EQ(field->text(), QStringLiteral("abc")) << "the field did not take the key";
    EXPECT_EQ(palette->modal()->shownActions().size(), 1u);
    // The search goes from a widget outwards: the field lies inside the palette, whereas the
    // window lies around it and so has none.
    EXPECT_EQ(commands::CommandPalette::enclosing(field), palette);
    EXPECT_EQ(commands::CommandPalette::enclosing(&window), nullptr);
    palette->modal()->dismiss();
    drainEvents();
    EXPECT_FALSE(palette->isOpen());
}

// ---- Menu bar ------------------------------------------------------------------------------

class MenuHostTest : public ::testing::Test {
protected:
    // The registry holds two mindmap commands and two global ones. The menus list more ids than
    // that, so the tests also see entries without a command behind them.
    void SetUp() override {
        commands::CommandGroups groups;
        groups.mindmap = [this] {
            CommandMap map;
            // Both a label and an activator are given, so the menu shows "Cmd+S" and not the
            // "Ctrl+S" the activator would yield.
            AppCommand save{.id = "mindmap.save",
                            .label = "保存",
                            .shortcutLabel = QStringLiteral("Cmd+S"),
                            .activator = commands::cmdActivator(Qt::Key_S)};
            // Reads the fixture's flag at each call, so a change of the flag reaches the menu when
            // the test is asked again.
            save.canExecute = [this](const CommandContext &) { return saveEnabled; };
            map.insert(save);
            AppCommand sync{.id = "mindmap.sync",
                            .label = "同步",
                            .shortcutLabel = QStringLiteral("Cmd+Shift+S")};
            // The return type is written out because a body that only throws would be deduced as
            // void.
            sync.canExecute = [](const CommandContext &) -> bool {
                throw std::runtime_error("test exploded");
            };
            map.insert(sync);
            return map;
        };
        groups.global = [this] {
            CommandMap map;
            AppCommand undo{
                .id = "global.undo", .label = "撤销", .shortcutLabel = QStringLiteral("Cmd+Z")};
            undo.execute = [](CommandContext) -> QCoro::Task<> {
                throw std::runtime_error("undo exploded");
                // Not reached, but needed: without a co_return this would be a plain function that
                // throws at the call instead of a coroutine whose task fails.
                co_return;
            };
            map.insert(undo);
            AppCommand redo{.id = "global.redo", .label = "重做"};
            redo.execute = [this](CommandContext) -> QCoro::Task<> {
                ++redos;
                co_return;
            };
            map.insert(redo);
            return map;
        };
        root = state::Container::root({commands::commandGroupsProvider.overrideWithValue(groups)});
        window = std::make_unique<QWidget>();
        // The container is attached before the menu host is put into the window, so the host finds
        // this registry when it builds its bar.
        state::Container::attach(window.get(), root);
        themeHost = new ui::ThemeHost(window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        host = new commands::AppMenuHost(new QLabel(QStringLiteral("页面")));
        layout->addWidget(host);
        window->resize(640, 400);
        window->show();
        drainEvents();
    }
    void TearDown() override {
        // The window goes first, so the widgets are gone by the time the container they read from
        // is disposed.
        window.reset();
        root->dispose();
    }
    QAction *entry(const QString &menu, int index) const {
        // Dividers count in the index: in the first menu 0 and 1 are commands, 2 is the divider
        // and 3 the layout entry. An index past the end gives null.
        return host->menu(menu)->actions().value(index);
    }

    bool saveEnabled = false;
    int redos = 0;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    ui::ThemeHost *themeHost = nullptr;
    commands::AppMenuHost *host = nullptr;
};

// Entries whose id is not registered still appear with a label of their own, but without shortcut
// text and disabled.
TEST_F(MenuHostTest, TheFourMenusHoldTheirEntriesWithShortcutTextAndNoKeyOfTheirOwn) {
    ASSERT_NE(host->menuBar(), nullptr);
    QStringList bar;
    for (QAction *action : host->menuBar()->actions())
        bar.append(action->text());
    EXPECT_EQ(bar, (QStringList{"文件", "编辑", "节点", "视图"}));
    EXPECT_EQ(host->menuBar()->geometry().top(), 0) << "the bar sits above the page";
    EXPECT_GT(host->scaffold()->geometry().top(), host->menuBar()->geometry().top());

    // Writes a divider as "---", so a whole menu can be compared as one list, dividers included.
    const auto texts = [&](const QString &menu) {
        QStringList result;
        for (QAction *action : host->menu(menu)->actions())
            result.append(action->isSeparator() ? QStringLiteral("---") : action->text());
        return result;
    };
    // Qt draws what follows the tab in the shortcut column; it is text and binds no key.
    EXPECT_EQ(texts("文件"), (QStringList{"保存\tCmd+S", "同步\tCmd+Shift+S", "---", "切换布局"}));
    EXPECT_EQ(texts("编辑"), (QStringList{"撤销\tCmd+Z", "重做", "---", "打开命令面板"}));
    EXPECT_EQ(texts("节点"), (QStringList{"新增根节点", "新增子级", "新增父级", "编辑节点", "---",
                                          "复制到暂存库", "删除节点"}));
    EXPECT_EQ(texts("视图"), (QStringList{"显示排序", "切换布局"}));
    // The save command has an activator and must still leave its action without a shortcut, or the
    // menu would claim the key as well.
    for (QAction *menuAction : host->menuBar()->actions())
        for (QAction *action : menuAction->menu()->actions())
            EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();

    // Enabled: the test that answers true; not: one that answers false or throws, and ids the
    // registry does not hold.
    EXPECT_FALSE(entry("文件", 0)->isEnabled());
    EXPECT_FALSE(entry("文件", 1)->isEnabled()) << "a throwing test counts as false";
    EXPECT_FALSE(entry("文件", 3)->isEnabled()) << "global.toggleLayout is not registered here";
    EXPECT_TRUE(entry("编辑", 0)->isEnabled());
    // Neither undo nor redo has a test, and a registered command without one counts as enabled.
    EXPECT_TRUE(entry("编辑", 1)->isEnabled());

    // Dividers are 12 high; entries one row each.
    QMenu *file = host->menu("文件");
    // The menu has not been shown, so it is sized first to have its rows laid out before they are
    // measured.
    file->adjustSize();
    EXPECT_EQ(file->actionGeometry(entry("文件", 2)).height(), 12);
    EXPECT_EQ(file->actionGeometry(entry("文件", 0)).height(), 32);
}

// The flags are a snapshot: changing what a test would answer does nothing until the bar is built
// again. A resize and an invalidated registry are tried in turn, one switching the entry on and
// the other off.
TEST_F(MenuHostTest, EnabledFlagsAreTakenWhenTheBarIsBuiltAgainOnResizeOrRegistryChange) {
    EXPECT_FALSE(entry("文件", 0)->isEnabled());
    saveEnabled = true;
    drainEvents();
    EXPECT_FALSE(entry("文件", 0)->isEnabled()) << "not refreshed while the bar stays built";
    // The width goes from 640 to 700; setting the same size again would send no resize.
    window->resize(700, 400);
    drainEvents();
    // The entry is looked up again after each step, since rebuilding the bar may replace its
    // actions and an old pointer could dangle.
    EXPECT_TRUE(entry("文件", 0)->isEnabled());

    saveEnabled = false;
    // The window keeps its size here, so the rebuild can come only from the registry.
    root->invalidate(commands::commandRegistryProvider);
    drainEvents();
    EXPECT_FALSE(entry("文件", 0)->isEnabled());
}

TEST_F(MenuHostTest, AFailingCommandIsLoggedAndSwallowedAndTheNextOneRuns) {
    app_test::LogCapture log;
    // An action that is disabled ignores trigger(), so this relies on undo being enabled. The
    // command fails in its task, and drainEvents gives that failure time to be handled.
    entry("编辑", 0)->trigger();
    drainEvents();
    EXPECT_TRUE(std::any_of(log.lines().begin(), log.lines().end(), [](const QString &line) {
        return line.contains(QStringLiteral("global.undo")) &&
               line.contains(QStringLiteral("undo exploded"));
    })) << log.lines().join('\n').toStdString();
    // The count of one below shows that the failure left the menu working.
    entry("编辑", 1)->trigger();
    drainEvents();
    EXPECT_EQ(redos, 1);
}

// The darkest pixel of a region: the colour its text is drawn in.
QColor darkest(const QImage &image, const QRect &region) {
    // Starts from white, so a region without anything darker gives white. Glyph edges are blended
    // with the background, and the darkest pixel is the one nearest to the pure text colour.
    QColor found = Qt::white;
    // The bounds are inclusive because QRect::bottom() is top + height - 1, and right() likewise:
    // a row at 10 with height 32 ends at 41.
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.lightness() < found.lightness())
                found = pixel;
        }
    return found;
}

// The sum of the three channel differences, from 0 for equal colours to 765 between black and
// white. For example (10, 20, 30) and (15, 20, 20) are 5 + 0 + 10 = 15 apart.
int distance(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

TEST_F(MenuHostTest, TheBarTakesTheThemeBackgroundAndShortcutTextsAreGrey) {
    // A light theme is needed here, since the text is found as the darkest pixel and that works
    // only for dark text on a light ground.
    themeHost->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    const ui::Theme &theme = themeHost->current();
    const QImage bar = host->menuBar()->grab().toImage();
    // Sampled near the right edge, past the last menu title, where nothing but background is
    // drawn.
    EXPECT_EQ(bar.pixelColor(bar.width() - 2, 2), theme.background);

    saveEnabled = true;
    // The resize rebuilds the bar so that the save entry becomes enabled; a disabled one might be
    // drawn in another colour.
    window->resize(660, 400);
    drainEvents();
    QMenu *file = host->menu("文件");
    file->adjustSize();
    const QImage menu = file->grab().toImage();
    // The row's rectangle is used directly as pixel coordinates of the grabbed image, which fits
    // only at a device pixel ratio of 1.
    const QRect row = file->actionGeometry(entry("文件", 0));
    const QRect labelPart(row.left(), row.top(), row.width() / 3, row.height());
    // The outer thirds of the row separate the label from the shortcut. With a row at 0 and 210
    // wide, the label part covers 0 to 69 and the shortcut part 139 to 208.
    const QRect shortcutPart(row.right() - row.width() / 3, row.top(), row.width() / 3,
                             row.height());
    // The limit of 40 leaves room for antialiasing: thin strokes may not reach the full text
    // colour.
    EXPECT_LT(distance(darkest(menu, labelPart), theme.foreground), 40);
    EXPECT_LT(distance(darkest(menu, shortcutPart), theme.mutedForeground), 40);
}

}  // namespace
