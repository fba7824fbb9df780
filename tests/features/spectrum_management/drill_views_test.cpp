// The drill-down views: a node's label, the pair list's rows, strips and texts, its taps by
// mouse and keys, and the rows it builds when 100,000 pairs scroll by.

#include "features/spectrum_management/statistics/drill_views.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/general/general.h"
#include "support/drain_events.h"
#include "support/painted_text.h"
#include "support/widget_rendering.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace spectrum_management;
using protocol::ServerNodeKind;

// The id depends on the key alone, so a pair can be tied to its nodes by id whatever their titles
// are, and two nodes made with one key would collide in a lookup.
std::shared_ptr<protocol::ServerNode> drillNode(const QString &key, const QString &title,
                                                ServerNodeKind kind = ServerNodeKind::problem) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = QUuid::createUuidV5(QUuid(), key);
    node->title = title;
    node->kind = kind;
    return node;
}

// The pair holds ids and no nodes, so either end may name a node that is in no spectrum; the tests
// use this for missing sources and targets.
std::shared_ptr<protocol::DrillDownEdgeCount> edge(const QUuid &from, const QUuid &to,
                                                   std::int64_t count) {
    auto made = std::make_shared<protocol::DrillDownEdgeCount>();
    made->parentNodeId = from;
    made->childNodeId = to;
    made->count = count;
    return made;
}

std::shared_ptr<protocol::Spectrum>
spectrumOf(const QList<std::shared_ptr<protocol::ServerNode>> &nodes) {
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = 12;
    spectrum->spectrumName = QStringLiteral("函数");
    spectrum->nodes = nodes;
    return spectrum;
}

std::shared_ptr<protocol::DrillDownStats> statsOf(const DrillEdges &edges) {
    auto stats = std::make_shared<protocol::DrillDownStats>();
    stats->edges = edges;
    return stats;
}

TEST(DrillLabelTest, LabelsFollowTheKindAndTheTrimmedPlainTitle) {
    // The rules the rows cover: the title is trimmed, a section adds its suffix in brackets, a
    // section without a title is the suffix alone, and a problem without a title, or a null node,
    // gives an empty label.
    const struct {
        std::shared_ptr<protocol::ServerNode> node;
        QString label;
    } rows[] = {
        {nullptr, QString()},
        {drillNode("a", QStringLiteral("  函数  ")), QStringLiteral("函数")},
        {drillNode("b", QStringLiteral(" "), ServerNodeKind::problem), QString()},
        {drillNode("c", QString(), ServerNodeKind::section), QStringLiteral("精讲")},
        {drillNode("d", QStringLiteral("数列"), ServerNodeKind::section),
         QStringLiteral("数列（精讲）")},
        // A title delta reads as its plain text, not as its JSON.
        {drillNode("e", rich_text::plainTextToTitleDelta(QStringLiteral("<b>极限</b>")),
                   ServerNodeKind::section),
         QStringLiteral("<b>极限</b>（精讲）")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(drillChartNodeLabel(row.node), row.label);
}

TEST(DrillLabelTest, IntensitiesAreCountsOverTheLargest) {
    const auto a = drillNode("a", "A"), b = drillNode("b", "B");
    const DrillEdges edges{edge(a->id, b->id, 3), edge(b->id, a->id, 6), edge(a->id, a->id, 1)};
    EXPECT_EQ(drillLargestCount(edges), 6);
    // Without edges the largest count is 1 and not 0, which keeps it usable as a divisor; an
    // intensity whose own largest is 0 is still defined, as 0.
    EXPECT_EQ(drillLargestCount({}), 1);
    EXPECT_DOUBLE_EQ(drillIntensity(0, 0), 0);
    const auto rows = drillPairRows(edges, drillNodeLookup(spectrumOf({a, b})));
    ASSERT_EQ(rows.size(), 3u);
    // The largest count is 6, so the counts 3, 6 and 1 become 3/6, 6/6 and 1/6.
    EXPECT_DOUBLE_EQ(rows[0].intensity, 0.5);
    EXPECT_DOUBLE_EQ(rows[1].intensity, 1.0);
    EXPECT_NEAR(rows[2].intensity, 1.0 / 6, 1e-9);

    const ui::Theme &theme = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light);
    EXPECT_EQ(drillStripColor(theme, 1.0), theme.primary);
    QColor faint = theme.muted;
    // The strip fades from the muted colour at 0.3 opacity to the full primary colour. Halfway the
    // opacity is (0.3 + 1) / 2 = 0.65.
    faint.setAlphaF(0.3f);
    // The colours are compared as rgba(), in 8 bits a channel, because QColor's own comparison
    // works on 16-bit channels and would tell apart values that paint the same.
    EXPECT_EQ(drillStripColor(theme, 0.0).rgba(), faint.rgba());
    const QColor half = drillStripColor(theme, 0.5);
    EXPECT_NEAR(half.alphaF(), 0.65, 0.01);
}

TEST(DrillLabelTest, RowsAreOnlyForFoundTargetsInTheServersOrder) {
    const auto a = drillNode("a", "A"), b = drillNode("b", "B"), c = drillNode("c", "C");
    const QUuid gone = QUuid::createUuidV5(QUuid(), QStringLiteral("gone"));
    // Five entries cover the cases: a target that is not found and a null edge give no row, while
    // a source that is not found keeps its row with a null source. Three rows remain, in the order
    // of the edges.
    const DrillEdges edges{edge(a->id, c->id, 1), edge(a->id, gone, 9), nullptr,
                           edge(gone, b->id, 2), edge(c->id, a->id, 4)};
    const auto rows = drillPairRows(edges, drillNodeLookup(spectrumOf({a, b, c})));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].target, c);
    EXPECT_EQ(rows[0].source, a);
    EXPECT_EQ(rows[1].target, b);
    EXPECT_EQ(rows[1].source, nullptr);
    EXPECT_EQ(rows[2].target, a);
    // The missing target's count is still the largest: intensities are over every edge.
    EXPECT_NEAR(rows[2].intensity, 4.0 / 9, 1e-9);
    // Missing stats and a missing spectrum act as empty ones, so the list can be built before
    // either has arrived.
    EXPECT_TRUE(drillPairRows(drillEdgesOf(nullptr), drillNodeLookup(nullptr)).empty());
}

class DrillTreeOverviewTest : public ::testing::Test {
protected:
    // The window takes the scroll area and the list with it, so the scroll pointer must not be
    // used after this; the events are drained once the widgets are gone.
    void TearDown() override {
        window.reset();
        test_support::drainEvents();
    }

    // A window whose scroll area holds a heading, the list and a footer, as a page would.
    DrillTreeOverview *show(DrillTreeOverview *list, QSize size = {480, 360},
                            ui::Brightness brightness = ui::Brightness::light) {
        // A second call in one test destroys the earlier window and its list here, and scroll is
        // pointed at the new area below.
        window = std::make_unique<QWidget>();
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea();
        // Lets the content follow the viewport's width, so the rows are laid out at the window's
        // width and scroll up and down.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *content = new QWidget();
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(new QWidget());
        column->addWidget(list);
        column->addStretch(1);
        // The content gets its layout before it is handed over, as QScrollArea asks; from then on
        // the scroll area owns it, and the list with it.
        scroll->setWidget(content);
        outer->addWidget(scroll);
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        test_support::drainEvents();
        return list;
    }

    // The rows that intersect the viewport now.
    std::pair<int, int> rowsInView(DrillTreeOverview *list) const {
        // The viewport's corner is mapped into the list's own coordinates, the ones rowRect()
        // uses. Scrolled 1000 pixels down, with the list starting 20 pixels into the content, the
        // visible part begins at 980.
        const QRect view(list->mapFrom(scroll->viewport(), QPoint(0, 0)),
                         scroll->viewport()->size());
        int first = -1, last = -1;
        // Goes through the rows by their geometry alone and does not ask the list which tiles it
        // has built, so the result can be held against builtRows(). If no row is in view both
        // numbers stay -1.
        for (int row = 0; row < list->rowCount(); ++row) {
            if (!list->rowRect(row).intersects(view))
                continue;
            if (first < 0)
                first = row;
            last = row;
        }
        return {first, last};
    }

    std::unique_ptr<QWidget> window;
    QScrollArea *scroll = nullptr;
};

TEST_F(DrillTreeOverviewTest, RowsPaintTheirPartsAndAnswerPressesAndKeys) {
    const auto a = drillNode("a", QStringLiteral("集合"));
    const auto s = drillNode("s", QStringLiteral("函数"), ServerNodeKind::section);
    const auto plain = drillNode("p", QStringLiteral("<i>不是标记</i>"));
    const QUuid gone = QUuid::createUuidV5(QUuid(), QStringLiteral("gone"));
    QList<std::shared_ptr<protocol::ServerNode>> tapped;
    auto *list = show(new DrillTreeOverview(
        spectrumOf({a, s, plain}),
        statsOf({edge(a->id, s->id, 6), edge(gone, plain->id, 3), edge(s->id, gone, 2)}),
        [&](const auto &node) { tapped.push_back(node); }));
    // Three pairs give two rows, since the target of the last one is not found.
    ASSERT_EQ(list->rowCount(), 2);
    ASSERT_EQ(list->builtRows(), (QList<int>{0, 1}));

    // Text items split at script changes: the texts are read joined, in paint order.
    const QString first = test_support::paintedTexts(list->tileForRow(0)).join(QString());
    EXPECT_EQ(first, QStringLiteral("6 次来源集合目标精讲函数"));
    // Without a source only the target's part shows; the title stays as written.
    const QString second = test_support::paintedTexts(list->tileForRow(1)).join(QString());
    EXPECT_EQ(second, QStringLiteral("3 次目标<i>不是标记</i>"));
    // The first row has a source part as well as a target part, so it is taller; row heights
    // differ and a position cannot be found by multiplying.
    EXPECT_GT(list->rowRect(0).height(), list->rowRect(1).height());

    // A press and the Return key both report the row's target and never its source: row 1 gives
    // the plain node and row 0 the section.
    QTest::mouseClick(list->tileForRow(1), Qt::LeftButton);
    list->tileForRow(0)->setFocus();
    QTest::keyClick(list->tileForRow(0), Qt::Key_Return);
    // The taps need not arrive within the click itself, so both are waited for before their order
    // is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tapped.size() == 2; }));
    EXPECT_EQ(tapped[0], plain);
    EXPECT_EQ(tapped[1], s);

    QTest::keyClick(list->tileForRow(0), Qt::Key_Down);
    EXPECT_TRUE(list->tileForRow(1)->hasFocus());
    QTest::keyClick(list->tileForRow(1), Qt::Key_Down);  // the last row keeps focus
    EXPECT_TRUE(list->tileForRow(1)->hasFocus());

    QTest::mouseMove(list->tileForRow(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->tileForRow(0)->isHovered(); }));
}

TEST_F(DrillTreeOverviewTest, AHundredThousandPairsBuildOnlyTheRowsInView) {
    QList<std::shared_ptr<protocol::ServerNode>> nodes;
    for (int i = 0; i < 500; ++i)
        nodes.push_back(drillNode(QString::number(i), QStringLiteral("节点 %1").arg(i),
                                  i % 7 ? ServerNodeKind::problem : ServerNodeKind::section));
    DrillEdges edges;
    edges.reserve(100000);
    // The target's index is (i * 13 + 1) % 500, and as 13 shares no factor with 500, neighbouring
    // rows have different targets. A tap that lands on the wrong row therefore reports the wrong
    // node.
    for (int i = 0; i < 100000; ++i)
        edges.push_back(edge(nodes[(i * 7) % 500]->id, nodes[(i * 13 + 1) % 500]->id, i % 97 + 1));
    std::int64_t tapped = -1;
    auto *list =
        show(new DrillTreeOverview(drillNodeLookup(spectrumOf(nodes)), edges,
                                   [&](const auto &node) { tapped = nodes.indexOf(node); }));
    ASSERT_EQ(list->rowCount(), 100000);
    // QRect::bottom() is the last pixel inside the rectangle, so 1 is added to reach the edge; the
    // other 4 pixels are the space below the last row.
    EXPECT_EQ(list->height(), list->rowRect(99999).bottom() + 1 + 4);

    QScrollBar *bar = scroll->verticalScrollBar();
    // The stops are the top, a jump to a third of the way, a step of 37 pixels that leaves part of
    // the same rows in view, and the end, so tiles are reused after long and short moves alike.
    for (const int value : {0, bar->maximum() / 3, bar->maximum() / 3 + 37, bar->maximum()}) {
        bar->setValue(value);
        const auto [first, last] = rowsInView(list);
        const QList<int> built = list->builtRows();
        // Stops the test here, because first() and last() may not be called on an empty list.
        ASSERT_FALSE(built.isEmpty()) << value;
        EXPECT_LE(built.first(), first) << value;
        EXPECT_GE(built.last(), last) << value;
        // The built rows must cover those in view and may exceed them by four at most, however
        // many pairs there are.
        EXPECT_LE(built.size(), last - first + 1 + 4) << value;
        for (const int row : built)
            EXPECT_EQ(list->tileForRow(row)->geometry(), list->rowRect(row)) << value;
    }
    // Tiles are reused: no more exist than a screenful ever needed.
    EXPECT_LE(list->findChildren<DrillPairTile *>().size(), 20);

    // The bar is at its end, so the last built row is 99999 and row 99997 is clicked. Its target
    // is node (99997 * 13 + 1) % 500 = 462.
    const int last = list->builtRows().last() - 2;
    QTest::mouseClick(list->tileForRow(last), Qt::LeftButton);
    EXPECT_EQ(tapped, (last * 13 + 1) % 500);

    // Tab follows the rows even when their tiles were reused out of order.
    {
        const QList<int> built = list->builtRows();
        // Reuse leaves the tiles' creation order unrelated to their rows, and Qt's tab chain
        // follows creation unless it is set. Focus must still go from the second built row to the
        // third.
        DrillPairTile *from = list->tileForRow(built[1]);
        from->setFocus(Qt::TabFocusReason);
        QTest::keyClick(from, Qt::Key_Tab);
        auto *next = qobject_cast<DrillPairTile *>(QApplication::focusWidget());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->row(), built[2]);
    }

    // Moving down by keys scrolls the rows in, one at a time.
    bar->setValue(0);
    list->focusRow(0);
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    auto *focused = qobject_cast<DrillPairTile *>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->row(), 30);
    const auto [first, lastInView] = rowsInView(list);
    EXPECT_LE(first, 30);
    EXPECT_GE(lastInView, 30);
}

TEST_F(DrillTreeOverviewTest, Gallery) {
    const auto a = drillNode("a", QStringLiteral("集合与常用逻辑用语"));
    const auto s = drillNode("s", QStringLiteral("函数的单调性"), ServerNodeKind::section);
    const auto f = drillNode("f", QStringLiteral("求 [[math:x^2+1]] 的最小值"));
    const auto blank = drillNode("b", QString(), ServerNodeKind::section);
    const auto longer = drillNode("l", QStringLiteral("一个很长很长很长很长很长很长很长很长很长"
                                                      "很长很长很长很长的题目标题"));
    const QUuid gone = QUuid::createUuidV5(QUuid(), QStringLiteral("gone"));
    const auto spectrum = spectrumOf({a, s, f, blank, longer});
    // The five targets are all found, so row numbers match the pairs. The third has no source, and
    // the last has a count of 0, which gives the faintest strip.
    const auto stats =
        statsOf({edge(a->id, s->id, 12), edge(s->id, f->id, 6), edge(gone, blank->id, 3),
                 edge(f->id, longer->id, 1), edge(a->id, f->id, 0)});
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        auto *list = show(new DrillTreeOverview(spectrum, stats, {}), {420, 520}, brightness);
        // One picture shows two states: the focus on row 1 and the pointer over row 3, the row
        // with the long title.
        list->focusRow(1);
        QTest::mouseMove(list->tileForRow(3));
        test_support::drainEvents();
        EXPECT_TRUE(test_support::saveRendering(
            window.get(), QStringLiteral(GALLERY_DIR),
            QStringLiteral("drill-tree-overview-%1")
                .arg(brightness == ui::Brightness::dark ? "dark" : "light")));
    }
}

}  // namespace
