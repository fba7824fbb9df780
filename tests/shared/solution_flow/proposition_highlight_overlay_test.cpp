// The highlight overlay over a read-only flow: its button, its panel, how rows and arrows drive
// the tracker, and how the active row is brought into view.

#include "flow_card_fixture.h"
#include "lib/ui/buttons.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/solution_flow/reader/proposition_highlight_overlay.h"
#include "support/drain_events.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using node_editing::PropositionTracker;
using solution_flow::PropositionHighlightOverlay;

// The proposition's value is JSON inside a JSON string. The raw literal keeps the backslashes for
// the parser to undo, and %1 takes the id without braces, the form that rows are matched by.
QString overlayEmbed(const QUuid &id) {
    return QStringLiteral(R"([{"insert":{"proposition":"{\"id\":\"%1\"}"}},{"insert":"\n"}])")
        .arg(id.toString(QUuid::WithoutBraces));
}

// A ledger of `count` propositions; the first is used by three segments, the second by none.
struct OverlayFlow {
    node_editing::PropositionLedger ledger;
    std::shared_ptr<protocol::SolutionFlow> flow = std::make_shared<protocol::SolutionFlow>();

    // With a count of 0 the three segments still exist but cite nothing, which also keeps
    // ledger[0] from being read on an empty list.
    explicit OverlayFlow(int count = 3) {
        for (int i = 0; i < count; ++i)
            ledger.append(flow_cards::proposition(QStringLiteral("命题 %1").arg(i + 1)));
        for (int i = 0; i < 3; ++i) {
            auto segment = flow_cards::logicalSegment(
                ledger.isEmpty() ? QString() : overlayEmbed(ledger[0]->id));
            segment->stepKey = QStringLiteral("s%1").arg(i);
            flow->segments.append(segment);
        }
        flow->propositionLedger = ledger;
    }
    // A scope that admits one of the three segments using the first proposition, so one use should
    // remain of three.
    QSet<QUuid> firstSegment() const { return {flow->segments[0]->id}; }
};

// Shows an overlay on a canvas together with the data and tracker it reads. The canvas owns the
// overlay as its child, and members are destroyed in reverse order, so the canvas takes the
// overlay down while the tracker it listens to still lives. Keep tracker declared before canvas.
struct OverlayView {
    OverlayFlow data;
    PropositionTracker tracker;
    QWidget canvas;
    PropositionHighlightOverlay *overlay;

    explicit OverlayView(int count = 3, bool compact = false,
                         std::optional<QSet<QUuid>> scope = std::nullopt)
        : data(count) {
        canvas.resize(600, 700);
        overlay = new PropositionHighlightOverlay(
            {&tracker, data.ledger, data.flow, compact, std::move(scope)}, &canvas);
        canvas.show();
        test_support::drainEvents();
    }
    // Clicks the centre of a visible widget and drains the events, so the next check sees the
    // result. A failed ASSERT returns from this helper only; the calling test goes on.
    void click(QWidget *widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        test_support::drainEvents();
    }
};

TEST(PropositionHighlightOverlay, ShowsARoundButtonWithTheCountOrACompactOneWithout) {
    OverlayView normal;
    auto *button = normal.overlay->findChild<QWidget *>("proposition-tracker-collapsed-button");
    ASSERT_EQ(button, normal.overlay->collapsedButton());
    EXPECT_TRUE(button->isVisible());
    auto *badge = normal.overlay->findChild<QLabel *>("proposition-tracker-badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), QStringLiteral("3"));
    EXPECT_EQ(badge->size(), QSize(16, 16));
    EXPECT_FALSE(normal.overlay->panel()->isVisible());
    // 8 from the left and 56 from the bottom of its canvas; the panel grows upwards.
    const auto bottomGap = [&] {
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: on a canvas 700
        // high, an overlay whose bottom is 643 leaves 700 - 643 - 1 = 56.
        return normal.canvas.height() - normal.overlay->geometry().bottom() - 1;
    };
    EXPECT_EQ(normal.overlay->x(), 8);
    EXPECT_EQ(bottomGap(), 56);
    normal.click(button);
    // The height shows that the panel is really open, so the repeated check of 56 is not made on
    // the collapsed button.
    EXPECT_GT(normal.overlay->height(), 100);
    EXPECT_EQ(bottomGap(), 56);

    OverlayView compact(3, true);
    EXPECT_TRUE(compact.overlay->collapsedButton()->isVisible());
    EXPECT_EQ(compact.overlay->findChild<QWidget *>("proposition-tracker-badge"), nullptr);
    EXPECT_LT(compact.overlay->collapsedButton()->width(), button->width());
    EXPECT_EQ(button->width() - compact.overlay->collapsedButton()->width(), 6);
}

TEST(PropositionHighlightOverlay, AnEmptyListShowsNothingWhateverTheTrackerHolds) {
    OverlayView view(0);
    view.tracker.toggleExpanded();
    // The id "x" belongs to no proposition. The tracker is now both expanded and active, and the
    // empty ledger must still keep the overlay hidden.
    view.tracker.activate(QStringLiteral("x"), *view.data.flow);
    test_support::drainEvents();
    EXPECT_FALSE(view.overlay->isVisible());
}

// One long session in which each step starts from the state left by the one before, so the order
// of the clicks matters.
TEST(PropositionHighlightOverlay, TheButtonOpensThePanelAndARowTapFollowsThatProposition) {
    OverlayView view;
    view.click(view.overlay->collapsedButton());
    EXPECT_TRUE(view.tracker.isExpanded());
    EXPECT_TRUE(view.overlay->panel()->isVisible());
    EXPECT_FALSE(view.overlay->collapsedButton()->isVisible());
    EXPECT_LE(view.overlay->panel()->width(), PropositionHighlightOverlay::panelMaxWidth);
    // A row index of -1 means that no row is marked; opening the panel alone starts no highlight.
    EXPECT_EQ(view.overlay->activeRow(), -1);
    EXPECT_FALSE(view.overlay->exitButton()->isVisible());

    view.click(view.overlay->rows()[0]);
    EXPECT_EQ(view.tracker.activePropositionId(),
              view.data.ledger[0]->id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(view.overlay->activeRow(), 0);
    EXPECT_EQ(view.overlay->positionLabel()->text(), QStringLiteral("第 1 / 3 处"));
    EXPECT_FALSE(view.overlay->noUseNote()->isVisible());

    view.click(view.overlay->nextButton());
    EXPECT_EQ(view.overlay->positionLabel()->text(), QStringLiteral("第 2 / 3 处"));
    view.click(view.overlay->previousButton());
    view.click(view.overlay->previousButton());
    // The arrows wrap around: from place 2 the first step back gives 1 and the second goes past
    // the start to 3.
    EXPECT_EQ(view.overlay->positionLabel()->text(), QStringLiteral("第 3 / 3 处"));

    // A proposition without uses.
    view.click(view.overlay->rows()[1]);
    EXPECT_EQ(view.overlay->activeRow(), 1);
    EXPECT_EQ(view.overlay->positionLabel()->text(), QStringLiteral("无出现"));
    // With no uses there is nothing to step through, so both arrows are disabled and the note
    // takes their place as the explanation.
    EXPECT_FALSE(view.overlay->previousButton()->isEnabled());
    EXPECT_FALSE(view.overlay->nextButton()->isEnabled());
    EXPECT_TRUE(view.overlay->noUseNote()->isVisible());
    EXPECT_EQ(view.overlay->noUseNote()->text(), QStringLiteral("该命题尚未在任何环节中使用"));
    EXPECT_TRUE(view.overlay->noUseNote()->font().italic());

    view.click(view.overlay->exitButton());
    // The active id is optional and is cleared here, while the expanded state is separate and
    // stays as it was.
    EXPECT_FALSE(view.tracker.activePropositionId());
    EXPECT_EQ(view.overlay->activeRow(), -1);
    EXPECT_TRUE(view.overlay->panel()->isVisible()) << "ending the highlight keeps the panel";

    view.click(view.overlay->panel()->findChild<QWidget *>("proposition-tracker-collapse"));
    EXPECT_FALSE(view.tracker.isExpanded());
    EXPECT_TRUE(view.overlay->collapsedButton()->isVisible());
}

TEST(PropositionHighlightOverlay, WithAScopeARowTapKeepsOnlyTheScopedUses) {
    OverlayView view;
    // The overlay was built without a scope, so this also checks that inputs replaced on a living
    // overlay reach the next tap.
    view.overlay->setInputs(
        {&view.tracker, view.data.ledger, view.data.flow, true, view.data.firstSegment()});
    view.tracker.toggleExpanded();
    test_support::drainEvents();
    view.click(view.overlay->rows()[0]);
    EXPECT_EQ(view.tracker.occurrences().size(), 1);
    EXPECT_EQ(view.overlay->positionLabel()->text(), QStringLiteral("第 1 / 1 处"));
}

TEST(PropositionHighlightOverlay, OnlyTheExactIdTextMarksARow) {
    OverlayView view;
    view.tracker.toggleExpanded();
    // Upper case changes only the letters of the id. The tracker still finds all three uses, while
    // the overlay compares the text as written and marks no row, so the position is shown without
    // an active row.
    view.tracker.activate(view.data.ledger[0]->id.toString(QUuid::WithoutBraces).toUpper(),
                          *view.data.flow);
    test_support::drainEvents();
    EXPECT_EQ(view.tracker.occurrences().size(), 3);
    EXPECT_EQ(view.overlay->activeRow(), -1);
    EXPECT_EQ(view.overlay->positionLabel()->text(), QStringLiteral("第 1 / 3 处"));
}

TEST(PropositionHighlightOverlay, BringsTheActiveRowIntoViewAfterTheFrame) {
    // Thirty rows are enough to exceed the list's maximum height; without a scroll range the test
    // would prove nothing, hence the ASSERT on the bar below.
    OverlayView view(30);
    view.tracker.toggleExpanded();
    test_support::drainEvents();
    auto *bar = view.overlay->list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list scrolls beyond 240";
    EXPECT_LE(view.overlay->list()->height(), PropositionHighlightOverlay::listMaxHeight);

    view.tracker.activate(view.data.ledger[25]->id.toString(QUuid::WithoutBraces), *view.data.flow);
    // The value is read before any event is processed, which shows that activation itself does not
    // scroll and leaves it to the events drained next.
    EXPECT_EQ(bar->value(), 0) << "not before the frame";
    test_support::drainEvents();
    test_support::finishAnimations(view.overlay);
    auto *row = view.overlay->rows()[25];
    // The row's top is taken in viewport coordinates, so a row above the view would be negative.
    // Together the two checks demand the whole row in view, not just a part of it.
    const int top = row->mapTo(view.overlay->list()->viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LE(top + row->height(), view.overlay->list()->viewport()->height());
}

TEST(PropositionHighlightOverlay, AReplacedTrackerTakesTheListenerWithoutScrolling) {
    OverlayView view(30);
    view.tracker.toggleExpanded();
    test_support::drainEvents();
    // Declared after view and therefore destroyed before it, which is why the test ends by
    // deleting the overlay by hand. The canvas drops a deleted child from its list, so it is not
    // deleted twice.
    PropositionTracker replacement;
    replacement.toggleExpanded();
    // The row is activated before the overlay knows this tracker, so no notification reaches it;
    // the overlay has to read the active row when the inputs are replaced.
    replacement.activate(view.data.ledger[25]->id.toString(QUuid::WithoutBraces), *view.data.flow);
    view.overlay->setInputs({&replacement, view.data.ledger, view.data.flow, false, std::nullopt});
    test_support::drainEvents();
    test_support::finishAnimations(view.overlay);
    EXPECT_EQ(view.overlay->activeRow(), 25);
    // Row 25 is marked but lies far below the top, so a bar still at 0 means that the swap did not
    // scroll to it.
    EXPECT_EQ(view.overlay->list()->verticalScrollBar()->value(), 0);

    // The old tracker is no longer heard; the new one is.
    view.tracker.toggleExpanded();
    test_support::drainEvents();
    // The old tracker was expanded, so its toggle would have closed the panel if the overlay still
    // followed it.
    EXPECT_TRUE(view.overlay->panel()->isVisible());
    replacement.toggleExpanded();
    test_support::drainEvents();
    EXPECT_FALSE(view.overlay->panel()->isVisible());
    // The overlay goes before the tracker it listens to, as with its host.
    delete view.overlay;
}

}  // namespace
