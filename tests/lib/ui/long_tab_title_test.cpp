// Tabs titled by names from outside: a title of 100,000 characters (Chinese, emoji with skin
// tones, a letter under 100,000 marks) keeps its tab a tab's width and shows its start with an
// ellipsis, marked or not; ordinary titles show whole and the tabs after it stay in reach. The
// bars go to the component gallery, light and dark.

#include "lib/ui/plain_label.h"
#include "lib/ui/tabs.h"
#include "lib/ui/theme.h"
#include "support/drain_events.h"
#include "support/widget_rendering.h"

#include <QScrollArea>
#include <QString>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QChar tabCutMark(0x2026);

class LongTabTitleTest : public ::testing::TestWithParam<ui::Brightness> {};

TEST_P(LongTabTitleTest, ALongTitleShowsItsStartInATabOfBoundedWidth) {
    const struct {
        const char *label;
        QString title;
    } rows[] = {
        {"100,000 Chinese characters", QStringLiteral("题谱名称很长").repeated(100'000 / 6)},
        {"100,000 units of emoji", QStringLiteral("\U0001F44D\U0001F3FD").repeated(25'000)},
        {"one grapheme", QStringLiteral("a") + QString(QChar(0x0301)).repeated(100'000)},
    };
    QWidget window;
    window.resize(640, 80 * int(std::size(rows)));
    auto *host = new ui::ThemeHost(&window);
    host->setTheme(ui::themeFor(ui::PaletteName::zinc, GetParam()), false);
    auto *column = new QVBoxLayout(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        auto *tabs = new ui::Tabs();
        tabs->addTab(QStringLiteral("例题 1"), new QWidget);
        tabs->addTab(row.title, new QWidget);
        tabs->addTab(QStringLiteral("变式"), new QWidget);
        tabs->setTabMarked(1, true);
        tabs->setCurrentIndex(1);
        column->addWidget(tabs);
        test_support::drainEvents();

        EXPECT_EQ(tabs->tabText(1), row.title);
        const QString shown = tabs->shownTabText(1);
        ASSERT_TRUE(shown.endsWith(tabCutMark)) << shown.toStdString();
        EXPECT_TRUE(row.title.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_LE(tabs->tabRect(1).width(),
                  ui::Tabs::maxTitleWidth + 32 + ui::Tabs::markerGap + ui::Tabs::markerDiameter);
        EXPECT_EQ(tabs->shownTabText(0), QStringLiteral("例题 1"));
        EXPECT_EQ(tabs->shownTabText(2), QStringLiteral("变式"));
        // The tab after it is a few scrolls away, not a hundred thousand pixels.
        EXPECT_LE(tabs->bar()->width(), 3 * (ui::Tabs::maxTitleWidth + 48));
        tabs->setCurrentIndex(2);
        const QRect last = tabs->tabRect(2).translated(
            tabs->bar()->mapTo(tabs->barScroller()->viewport(), QPoint()));
        EXPECT_TRUE(tabs->barScroller()->viewport()->rect().contains(last));
    }
    ASSERT_TRUE(test_support::saveRendering(&window, QStringLiteral(GALLERY_DIR),
                                            QStringLiteral("zinc-%1-tabs-100000-characters")
                                                .arg(GetParam() == ui::Brightness::dark
                                                         ? QStringLiteral("dark")
                                                         : QStringLiteral("light"))));
}

INSTANTIATE_TEST_SUITE_P(Brightness, LongTabTitleTest,
                         testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const testing::TestParamInfo<ui::Brightness> &info) {
                             return std::string(info.param == ui::Brightness::dark ? "Dark"
                                                                                   : "Light");
                         });

}  // namespace
