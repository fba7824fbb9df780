// The settings centre: the notice, the palette groups and the mode rows over the stored theme
// choice, and the way to the account page.

#include "account_fixture.h"

namespace account_test {
namespace {

using SettingsCenterTest = AccountFixture;
using app::AppThemeModeOption;
using app::AppThemePalette;

// Counts the chosen rows over all palette groups together; the mode rows have marks of their own
// and are not included. Exactly one palette can be in use, so the tests expect 1 even after the
// choice moves to another group.
int filledMarks(const account::SettingsCenterPage *page) {
    int filled = 0;
    for (const account::detail::ThemePaletteGroup *group : page->paletteGroups())
        for (const account::detail::SelectionIcon *mark : group->marks())
            filled += mark->selected();
    return filled;
}

// Each row is compared as its name and description joined by a bar, so one list shows texts, order
// and number of rows at once.
TEST_F(SettingsCenterTest, GroupsShowEveryPaletteWithItsNameAndDescription) {
    signIn();
    auto *page = open<account::SettingsCenterPage>(QStringLiteral("/settings"));
    ASSERT_NE(page, nullptr);
    const struct {
        const char *label;
        QStringList rows;
    } groups[] = {
        {"中性色", {"Zinc|中性灰，简洁克制", "Slate|中性偏蓝灰，冷静稳重"}},
        {"暖色系",
         {"Red|高对比暖红，强调明显", "Rose|柔和玫红，视觉活跃", "Orange|暖橙色调，亲和明快",
          "Yellow|亮黄点缀，活力突出"}},
        {"自然系", {"Green|自然绿，轻盈清晰"}},
        {"蓝紫系（暗色背景变化更明显）", {"Blue|标准蓝，信息感强", "Violet|紫色基调，辨识度高"}},
    };
    // The loop below indexes both lists up to 3, so the test stops here if the page has another
    // number of groups.
    ASSERT_EQ(page->paletteGroups().size(), 4);
    for (int i = 0; i < 4; ++i) {
        const account::detail::ThemePaletteGroup *group = page->paletteGroups()[i];
        // This takes the first label found in the group, so it relies on the heading coming before
        // any label of the rows.
        EXPECT_EQ(group->findChild<QLabel *>()->text(), QString::fromUtf8(groups[i].label));
        QStringList rows;
        for (const ui::Tile *row : group->rows())
            rows.push_back(row->text() + u'|' + row->subtitle());
        EXPECT_EQ(rows, groups[i].rows);
    }
    QStringList modes;
    for (const ui::Tile *row : page->modeRows())
        modes.push_back(row->text() + u'|' + row->subtitle());
    EXPECT_EQ(modes, (QStringList{"跟随系统|根据设备当前亮度自动切换", "浅色|始终使用浅色样式",
                                  "深色|始终使用深色样式"}));
    EXPECT_EQ(page->accountRow()->text(), QStringLiteral("用户信息编辑"));
    EXPECT_EQ(page->accountRow()->subtitle(), QStringLiteral("头像、用户名、密码与销毁账户"));
}

TEST_F(SettingsCenterTest, AChoiceShowsAtOnceIsStoredAndMarksOneRow) {
    signIn();
    showWindow();
    // Puts the mode into a known state before the page is opened, so the notice and the marks
    // below have a fixed starting point.
    test_support::awaitTask(
        root->notifier(app::appThemeSettingsProvider).setMode(AppThemeModeOption::system));
    auto *page = open<account::SettingsCenterPage>(QStringLiteral("/settings"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->notice()->title(), QStringLiteral("主题风格"));
    EXPECT_EQ(page->noticeText(), QStringLiteral("当前：Zinc · 跟随系统"));
    EXPECT_EQ(filledMarks(page), 1);
    EXPECT_TRUE(page->paletteGroups()[0]->marks()[0]->selected());
    EXPECT_TRUE(page->modeMarks()[0]->selected());

    // Row 2 is the dark mode, after system and light.
    QTest::mouseClick(page->modeRows()[2], Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(page->noticeText(), QStringLiteral("当前：Zinc · 深色"));
    EXPECT_TRUE(page->modeMarks()[2]->selected());
    EXPECT_FALSE(page->modeMarks()[0]->selected());
    // The page changes at once but the choice is written in the background, so the stored value is
    // waited for.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return preferences().value(QLatin1String(app::appThemeModeKey)).toString() == "dark";
    }));

    // Group 3 holds the blue and violet palettes and its row 0 is Blue. The mode chosen before has
    // to stay, so the notice goes from Zinc · 深色 to Blue · 深色.
    QTest::mouseClick(page->paletteGroups()[3]->rows()[0], Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(page->noticeText(), QStringLiteral("当前：Blue · 深色"));
    EXPECT_EQ(filledMarks(page), 1) << "one filled mark across every group";
    EXPECT_TRUE(page->paletteGroups()[3]->marks()[0]->selected());
    ASSERT_TRUE(test_support::waitUntil([&] {
        return preferences().value(QLatin1String(app::appThemePaletteKey)).toString() == "blue";
    }));
}

TEST_F(SettingsCenterTest, AccountAndSecurityOpensTheAccountPage) {
    signIn();
    auto *page = open<account::SettingsCenterPage>(QStringLiteral("/settings"));
    QTest::mouseClick(page->accountRow(), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(router->top().path, QStringLiteral("/account/edit"));
    // The account page is put on top and the settings page stays: one page below it, the settings
    // and the account page make three.
    EXPECT_EQ(router->stack().size(), 3);
}

}  // namespace
}  // namespace account_test
