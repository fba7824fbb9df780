// The near-view list under the wrapped lines and the flow editor's ledger, in a scrolling box:
// rows taller than estimated stand where a column of all the rows stands them once made, only
// the rows near the view are made, a row holding the focus stays made far from it, a reset
// keeps the rows it is told to keep, and a box scrolled to its end stays there while the rows
// near the end take their heights.

#include "lib/ui/near_view_list.h"
#include "lib/ui/wrapped_lines.h"
#include "support/drain_events.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A row as tall as its hint, whatever its width.
class NearViewTestRow final : public QWidget {
public:
    NearViewTestRow(int height, QWidget *parent)
        : QWidget(parent)
        , height_(height) {
        // Not in the tab chain: a window shown gives it no focus of its own.
        setFocusPolicy(Qt::ClickFocus);
    }
    QSize sizeHint() const override { return {40, height_}; }

private:
    int height_;
};

// Rows estimated 20 high; made, every third one is 44 high.
class NearViewTestList final : public ui::NearViewList {
public:
    static constexpr int estimate = 20;
    static constexpr int spacing = 4;
    static constexpr int margin = 5;

    explicit NearViewTestList(size_t count)
        : ui::NearViewList(
              {.spacing = spacing, .margins = QMargins(margin, margin, margin, margin)}) {
        resetRows(count);
    }

    static int realHeight(size_t index) { return index % 3 == 0 ? 44 : estimate; }
    void reset(size_t count, std::span<const KeptRow> kept) { resetRows(count, kept); }
    QSize sizeHint() const override { return {200, columnHeight()}; }
    QSize minimumSizeHint() const override { return {0, columnHeight()}; }

    int made = 0;

protected:
    QWidget *makeRow(size_t index) override {
        ++made;
        auto *row = new NearViewTestRow(realHeight(index), this);
        row->setObjectName(QString::number(index));
        return row;
    }
    int estimatedHeight(size_t, int) const override { return estimate; }
};

struct NearViewScene {
    std::unique_ptr<QScrollArea> area = std::make_unique<QScrollArea>();
    NearViewTestList *list;

    explicit NearViewScene(size_t count)
        : list(new NearViewTestList(count)) {
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(list);
        ui::keepScrolledToEnd(area->verticalScrollBar());
        area->resize(240, 200);
        area->show();
        test_support::drainEvents();
    }
    QScrollBar *bar() const { return area->verticalScrollBar(); }
    void scrollTo(int value) const {
        bar()->setValue(value);
        test_support::drainEvents();
    }
    static size_t indexOf(const QWidget *row) { return row->objectName().toULong(); }
};

TEST(NearViewList, MakesOnlyTheRowsNearTheViewWhereAColumnOfThemAllWouldStand) {
    constexpr size_t count = 3000;
    NearViewScene scene(count);
    NearViewTestList *list = scene.list;
    // The view, one view above and one below: 600 pixels of rows at least 24 apart.
    constexpr qsizetype bound = 600 / 24 + 4;

    const auto checkMadeRows = [&](const char *where) {
        SCOPED_TRACE(where);
        const QList<QWidget *> made = list->madeRows();
        ASSERT_FALSE(made.isEmpty());
        EXPECT_LE(made.size(), bound);
        for (qsizetype i = 0; i < made.size(); ++i) {
            const size_t index = NearViewScene::indexOf(made[i]);
            EXPECT_EQ(made[i]->geometry(), list->rowRect(index));
            EXPECT_EQ(made[i]->height(), NearViewTestList::realHeight(index)) << index;
            EXPECT_EQ(made[i]->x(), NearViewTestList::margin);
            EXPECT_EQ(made[i]->width(), list->width() - 2 * NearViewTestList::margin);
            if (i > 0) {
                EXPECT_EQ(index, NearViewScene::indexOf(made[i - 1]) + 1) << "no gap";
                EXPECT_EQ(made[i]->y(),
                          made[i - 1]->geometry().bottom() + 1 + NearViewTestList::spacing);
            }
        }
        // What is seen is made.
        const int viewTop = scene.bar()->value();
        if (NearViewScene::indexOf(made.first()) > 0)
            EXPECT_LE(made.first()->y(), viewTop);
        if (NearViewScene::indexOf(made.last()) + 1 < list->rowCount())
            EXPECT_GE(made.last()->geometry().bottom(), viewTop + scene.area->viewport()->height());
    };
    checkMadeRows("at the top");
    EXPECT_EQ(list->madeRows().first()->y(), NearViewTestList::margin);

    scene.scrollTo(scene.bar()->maximum() / 2);
    checkMadeRows("in the middle");

    // Dragged to the end: the rows there turn out taller than estimated, and the view stays at
    // the end of the longer column, the last row in view above the margin.
    scene.scrollTo(scene.bar()->maximum());
    EXPECT_EQ(scene.bar()->value(), scene.bar()->maximum());
    checkMadeRows("at the end");
    QWidget *last = list->madeRows().last();
    EXPECT_EQ(NearViewScene::indexOf(last), count - 1);
    EXPECT_EQ(last->geometry().bottom() + 1 + NearViewTestList::margin, list->columnHeight());
    EXPECT_EQ(list->height(), list->columnHeight());
    EXPECT_LT(list->made, 4 * bound) << "the rows passed over are never made";
}

TEST(NearViewList, ARowHoldingTheFocusStaysMadeFarAwayAndAResetKeepsTheRowsItIsTold) {
    NearViewScene scene(400);
    NearViewTestList *list = scene.list;
    QApplication::setActiveWindow(scene.area.get());
    QPointer<QWidget> focused = list->madeRow(2);
    ASSERT_NE(focused, nullptr);
    focused->setFocus();
    test_support::drainEvents();
    ASSERT_TRUE(focused->hasFocus());

    // Far from the focused row: it stays, at its place, with the focus.
    scene.scrollTo(scene.bar()->maximum());
    ASSERT_FALSE(focused.isNull());
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_EQ(list->madeRow(2), focused.data());
    EXPECT_EQ(focused->geometry(), list->rowRect(2));
    EXPECT_EQ(list->madeRow(3), nullptr) << "its neighbours went";

    // Let go of, it goes with the next scroll.
    focused->clearFocus();
    scene.scrollTo(scene.bar()->maximum() - 10);
    EXPECT_TRUE(focused.isNull());

    // Back at the top, the rows move: row 0 stays row 0, row 1 becomes row 5; the other rows
    // made go, and those in view are made anew.
    scene.scrollTo(0);
    QList<QPointer<QWidget>> before;
    for (size_t index = 0; index < 6; ++index)
        before.append(list->madeRow(index));
    ASSERT_FALSE(before.contains(nullptr));
    const NearViewTestList::KeptRow kept[] = {{.index = 0, .from = 0}, {.index = 5, .from = 1}};
    list->reset(400, kept);
    test_support::drainEvents();
    EXPECT_EQ(list->madeRow(0), before[0].data());
    EXPECT_EQ(list->madeRow(5), before[1].data());
    EXPECT_EQ(before[1]->geometry(), list->rowRect(5));
    for (size_t index : {2, 3, 4, 5}) {
        EXPECT_TRUE(before[qsizetype(index)].isNull()) << index;
        EXPECT_NE(list->madeRow(index - 1), nullptr) << index - 1;
    }
}

// Lines whose rows are taller than their estimate (a margin the style does not count): once
// scrolled to the end, the box stays at the end while those near it are made and measured.
TEST(WrappedLinesBoxEnd, AScrollToTheEndStaysThereAsTheLastRowsTakeTheirHeight) {
    QStringList lines;
    for (int index = 0; index < 2000; ++index)
        lines.append(QStringLiteral("第%1条：条件组为空，请补充至少一条命中条件。").arg(index));
    auto *column = new ui::WrappedLines(
        lines,
        {.linePixelSize = 12,
         .spacing = 4,
         .makeRow = [](qsizetype, const QString &text, QWidget *parent) -> QWidget * {
             auto *label = new QLabel(text, parent);
             label->setContentsMargins(0, 8, 0, 8);
             return label;
         }},
        120);
    ui::WrappedLinesBox box(column, 120);
    box.resize(300, 120);
    box.show();
    test_support::drainEvents();
    QScrollBar *bar = box.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    bar->setValue(bar->maximum());
    test_support::drainEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    const QList<QLabel *> made = column->madeLabels();
    ASSERT_FALSE(made.isEmpty());
    QLabel *last = made.last();
    EXPECT_EQ(last->text(), lines.last());
    const QRect inView(last->mapTo(box.viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(box.viewport()->rect().contains(inView)) << "the last line is in view";
}

}  // namespace
