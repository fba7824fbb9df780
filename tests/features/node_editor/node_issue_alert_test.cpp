// The alert of a node's open issues with thousands of them (the checks of a long flow): its
// count, the first rows in a box a few rows high, the rest a scroll of the box away, each row
// still leading to its place; and its gallery PNGs, light and dark.

#include "features/node_editor/panels/node_editor_panel_widgets.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/wrapped_lines.h"
#include "support/drain_events.h"
#include "support/widget_rendering.h"

#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace node_issue_alert_test {
namespace {

using node_editor::NodeIssueAlert;
using node_editor::NodeIssueRowData;

struct AlertWindow {
    QWidget window;
    NodeIssueAlert *alert = nullptr;
    QWidget *below = nullptr;
    QStringList jumps;

    AlertWindow(int issues, ui::Brightness brightness) {
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(12, 8, 12, 8);
        QList<NodeIssueRowData> rows;
        for (int i = 0; i < issues; ++i) {
            NodeIssueRowData row{QStringLiteral("题目 1：第%1步：缺少“本步解析”。").arg(i + 1), {}};
            // Every other row leads somewhere.
            if (i % 2 == 0)
                row.onJump = [this, i] { jumps << QString::number(i + 1); };
            rows.append(row);
        }
        alert = new NodeIssueAlert(rows);
        column->addWidget(alert);
        below = ui::plainLabel(QStringLiteral("节点内容"));
        column->addWidget(below);
        column->addStretch(1);
        window.resize(560, 480);
        window.show();
        for (int round = 0; round < 4; ++round)
            test_support::drainEvents();
    }
};

TEST(NodeIssueAlert, ThousandsOfIssuesShowACountTheFirstRowsAndTheRestOnAScroll) {
    AlertWindow shown(2000, ui::Brightness::light);
    NodeIssueAlert *alert = shown.alert;
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("此节点有 2000 项待处理问题"));
    // The alert is a few rows high: what follows it stays in view.
    EXPECT_LE(alert->rowsBox()->height(), NodeIssueAlert::rowsMaxHeight);
    EXPECT_LT(shown.below->geometry().bottom(), shown.window.height());
    const auto first = alert->rows();
    ASSERT_GE(first.size(), 3);
    EXPECT_LE(first.size(), 40) << "of 2000";
    EXPECT_EQ(first.front()->messageLabel()->text(),
              QStringLiteral("题目 1：第1步：缺少“本步解析”。"));
    EXPECT_TRUE(first.front()->isJump());
    EXPECT_FALSE(first.at(1)->isJump());

    // The last ones a scroll away, made as they come near, and still leading to their place.
    QScrollBar *bar = alert->rowsBox()->verticalScrollBar();
    for (int round = 0; round < 4; ++round) {
        bar->setValue(bar->maximum());
        test_support::drainEvents();
    }
    const auto last = alert->rows();
    ASSERT_FALSE(last.isEmpty());
    EXPECT_LE(last.size(), 40);
    EXPECT_EQ(last.back()->messageLabel()->text(),
              QStringLiteral("题目 1：第2000步：缺少“本步解析”。"));
    node_editor::NodeIssueRow *jump = nullptr;
    for (auto *row : last)
        if (row->isJump() && row->visibleRegion().boundingRect().height() == row->height())
            jump = row;
    ASSERT_NE(jump, nullptr);
    const QString label = jump->messageLabel()->text();
    QTest::mouseClick(jump, Qt::LeftButton);
    test_support::drainEvents();
    ASSERT_EQ(shown.jumps.size(), 1);
    EXPECT_TRUE(label.contains(QStringLiteral("第%1步").arg(shown.jumps.front())));
}

// A few issues take their own height, every row made.
TEST(NodeIssueAlert, AFewIssuesShowAllTheirRowsWithoutScrolling) {
    AlertWindow shown(3, ui::Brightness::light);
    EXPECT_EQ(shown.alert->rows().size(), 3);
    EXPECT_EQ(shown.alert->rowsBox()->verticalScrollBar()->maximum(), 0);
}

TEST(NodeIssueAlert, Gallery) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        AlertWindow shown(2000, brightness);
        const QImage image = test_support::renderWidget(&shown.window);
        const QString file = QStringLiteral(GALLERY_DIR "/node-issue-alert-many-%1.png")
                                 .arg(brightness == ui::Brightness::dark ? "dark" : "light");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
}

}  // namespace
}  // namespace node_issue_alert_test
