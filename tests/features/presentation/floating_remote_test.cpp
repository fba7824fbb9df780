// The floating remote: the step controls and counter, the quick toggle and the hide toggle with
// the last shown mode, dragging within the body, and the position kept in the preferences.

#include "features/presentation/blackboard/remote_blackboard_tools.h"
#include "lib/ui/buttons.h"
#include "remote_fixture.h"
#include "services/core/preferences.h"

#include <QVariantAnimation>

namespace {

using namespace presentation_view_test;

// Puts the floating remote into a body of known size, feeds it presentation states and checks its
// labels, enabled buttons, panel and place. State flows both ways: setState() pushes one in, while
// clicks come back as the next and previous counts or as a new blackboard mode in the current
// state. The position is a pair of fractions of the free travel, (0, 0) at the bottom right and
// (1, 1) at the top left, so it can be stored as text and used again in a body of another size.
bool enabled(presentation::detail::RemoteIconButton *button) {
    return button->button()->isEnabled();
}

// With nothing to step through, the counter still shows a full text and both steps are off rather
// than missing.
TEST_F(RemoteFixture, BeforeANodeTheCounterIsZeroOfZeroAndNeitherStepWorks) {
    showRemote({800, 600}, PresentationState::initial(5).copyWith({.isLoading = false}));
    EXPECT_EQ(remote->counter()->text(), QStringLiteral("0 / 0"));
    EXPECT_FALSE(enabled(remote->previousButton()));
    EXPECT_FALSE(enabled(remote->nextButton()));
    EXPECT_EQ(remote->previousButton()->label(), QStringLiteral("上一步"));
    EXPECT_EQ(remote->nextButton()->label(), QStringLiteral("下一步"));
    EXPECT_EQ(remote->width(), 316);
}

// Previous needs at least one revealed segment and next at least one still to come. A count of 7
// out of 2 is shown as 2 and treated as the end.
TEST_F(RemoteFixture, TheStepsFollowTheRevealAndTheCounterIsClamped) {
    showRemote({800, 600}, teaching(2, 0, BlackboardMode::preserveScroll));
    struct Row {
        int revealed;
        QString counter;
        bool previousOn, nextOn;
    };
    for (const Row &row :
         {Row{0, QStringLiteral("0 / 2"), false, true}, Row{1, QStringLiteral("1 / 2"), true, true},
          Row{2, QStringLiteral("2 / 2"), true, false},
          Row{7, QStringLiteral("2 / 2"), true, false}}) {
        setState(current.copyWith({.revealedSegmentCount = row.revealed}));
        EXPECT_EQ(remote->counter()->text(), row.counter);
        EXPECT_EQ(enabled(remote->previousButton()), row.previousOn) << row.revealed;
        EXPECT_EQ(enabled(remote->nextButton()), row.nextOn) << row.revealed;
    }
    // One of two revealed, so both steps are enabled; a disabled button would ignore the click.
    setState(current.copyWith({.revealedSegmentCount = 1}));
    QTest::mouseClick(remote->nextButton()->button(), Qt::LeftButton);
    QTest::mouseClick(remote->previousButton()->button(), Qt::LeftButton);
    QTest::mouseClick(remote->previousButton()->button(), Qt::LeftButton);
    // The counts differ on purpose, so that swapped callbacks would be noticed.
    EXPECT_EQ(next, 1);
    EXPECT_EQ(previous, 2);
}

// One button with two jobs: while the blackboard is hidden it brings back the last shown mode,
// otherwise it opens or closes the panel. Label, icon and accent have to tell which job is next.
TEST_F(RemoteFixture, TheQuickToggleOpensThePanelOrUnhidesToTheModeLastShown) {
    showRemote({800, 600}, teaching(1, 0, BlackboardMode::preserveScroll));
    const ui::Theme &theme = ui::themeOf(remote);
    auto *quick = remote->quickToggle();
    EXPECT_EQ(quick->label(), QStringLiteral("展开面板"));
    EXPECT_EQ(quick->icon(), ui::IconKind::brush);
    EXPECT_EQ(quick->accent(), QColor::fromRgba(0xFFFFC107));

    // Kept to show at the end that closing the panel gives back exactly this height.
    const int closedHeight = remote->height();
    clickQuickToggle();
    ASSERT_NE(remote->toolsPanel(), nullptr);
    EXPECT_EQ(quick->label(), QStringLiteral("收起面板"));
    EXPECT_EQ(quick->icon(), ui::IconKind::doubleArrowUp);
    EXPECT_GT(remote->height(), closedHeight + 100);
    EXPECT_EQ(remote->sizeAnimation()->duration(), 180);
    EXPECT_EQ(remote->sizeAnimation()->easingCurve().type(), QEasingCurve::OutCubic);

    // "画笔" draws; hiding from the panel, then the quick toggle, comes back to drawing.
    QTest::mouseClick(remote->toolsPanel()->toolButtons()[1], Qt::LeftButton);
    EXPECT_EQ(current.blackboardMode(), BlackboardMode::drawing);
    EXPECT_EQ(quick->accent(), theme.primary);
    QTest::mouseClick(remote->toolsPanel()->visibilityButton(), Qt::LeftButton);
    EXPECT_EQ(current.blackboardMode(), BlackboardMode::hidden);
    EXPECT_EQ(quick->label(), QStringLiteral("取消隐藏"));
    EXPECT_EQ(quick->icon(), ui::IconKind::eyeOff);
    EXPECT_EQ(quick->accent(), theme.border);
    // The mode is hidden here, so the click unhides and does not close the open panel.
    clickQuickToggle();
    EXPECT_EQ(current.blackboardMode(), BlackboardMode::drawing);
    EXPECT_NE(remote->toolsPanel(), nullptr) << "unhiding leaves the panel as it was";

    // Hidden from outside (the page's key), the last mode shown still comes back.
    setState(current.copyWith({.blackboardMode = BlackboardMode::preserveScroll}));
    // Neither change comes from a click on the remote, so it has to pick up the last shown mode
    // from the states it is given.
    setState(current.copyWith({.blackboardMode = BlackboardMode::hidden}));
    EXPECT_EQ(remote->lastShownMode(), BlackboardMode::preserveScroll);
    clickQuickToggle();
    EXPECT_EQ(current.blackboardMode(), BlackboardMode::preserveScroll);
    // The panel's own toggle unhides too.
    remote->toggleHiddenFromPanel();
    // The first call hides, since the mode was a shown one; the second returns to that same mode.
    EXPECT_EQ(current.blackboardMode(), BlackboardMode::hidden);
    remote->toggleHiddenFromPanel();
    EXPECT_EQ(current.blackboardMode(), BlackboardMode::preserveScroll);

    // The blackboard is visible again, so the same button now closes the panel.
    clickQuickToggle();
    EXPECT_EQ(remote->toolsPanel(), nullptr);
    EXPECT_EQ(remote->height(), closedHeight);
}

// Drags change fractions of the travel: moving left or up raises them, and both are held between 0
// and 1.
TEST_F(RemoteFixture, DraggingIsClampedToTheBodyAndStaysPutWithoutTravel) {
    showRemote({800, 600}, teaching(1, 0, BlackboardMode::preserveScroll));
    const QSize size = remote->size();
    // The margin is 12 on each side. The extra 1 is there because QRect counts its bottom right
    // corner as the last pixel inside.
    EXPECT_EQ(remote->geometry().bottomRight(), QPoint(800 - 12 - 1, 600 - 12 - 1));
    EXPECT_EQ(remote->maxTravelX(), 800 - size.width() - 24);

    struct Row {
        QPointF delta;
        QPointF position;
    };
    const double travelX = remote->maxTravelX();
    const double travelY = remote->maxTravelY();
    // The rows build on each other. Half the travel to the left gives 0.5, the huge drag stops at
    // (1, 1), a quarter back to the right gives 0.75 with y back at 0, and the last returns to the
    // corner.
    for (const Row &row : {Row{{-travelX / 2, 0}, {0.5, 0}}, Row{{-10'000, -10'000}, {1, 1}},
                           Row{{travelX / 4, travelY}, {0.75, 0}}, Row{{10'000, 0}, {0, 0}}}) {
        remote->updateByDragDelta(row.delta, travelX, travelY);
        EXPECT_NEAR(remote->position().x(), row.position.x(), 1e-9);
        EXPECT_NEAR(remote->position().y(), row.position.y(), 1e-9);
    }
    remote->updateByDragDelta({-10'000, -10'000}, travelX, travelY);
    EXPECT_EQ(remote->geometry().topLeft(), QPoint(12, 12)) << "the handle never leaves the body";

    // A body hardly larger than the remote: no travel, so no move.
    window->resize(size.width() + 20, size.height() + 10);
    // Only 20 wider than the remote, less than the two margins of 12, so the travel would be -4
    // and is held at 0.
    EXPECT_EQ(remote->maxTravelX(), 0);
    EXPECT_EQ(remote->maxTravelY(), 0);
    remote->updateByDragDelta({-50, -50}, remote->maxTravelX(), remote->maxTravelY());
    // With no travel to take a fraction of, the position reads (0, 0), although the drag before
    // the resize had left it at the far corner.
    EXPECT_EQ(remote->position(), QPointF(0, 0));
}

TEST(RemotePositionTextTest, ReadsTwoFiniteFractionsAndWritesTheShortestDecimals) {
    struct Row {
        const char *text;
        std::optional<QPointF> position;
    };
    // Finite numbers out of range are clamped, so 2 becomes 1 and -1 becomes 0. Text that is not a
    // number, is not finite or does not have exactly two parts gives no position.
    const Row rows[] = {
        {"0.5,2", QPointF(0.5, 1)},    {"0.25,0.75", QPointF(0.25, 0.75)},
        {"-1,0.5", QPointF(0, 0.5)},   {"0.3", std::nullopt},
        {"a,b", std::nullopt},         {"nan,0.5", std::nullopt},
        {"0.5,inf", std::nullopt},     {"", std::nullopt},
        {"0.1,0.2,0.3", std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(PresentationFloatingRemote::parsePosition(QString::fromLatin1(row.text)),
                  row.position)
            << row.text;

    // Whole numbers keep one decimal, and a third is written with as many digits as it takes to
    // read back the same double.
    EXPECT_EQ(PresentationFloatingRemote::formatPosition({0, 0}), QStringLiteral("0.0,0.0"));
    EXPECT_EQ(PresentationFloatingRemote::formatPosition({0.5, 1}), QStringLiteral("0.5,1.0"));
    EXPECT_EQ(PresentationFloatingRemote::formatPosition({1.0 / 3, 0.1}),
              QStringLiteral("0.3333333333333333,0.1"));
}

TEST_F(RemoteFixture, ADragOfTheHandleIsKeptAndRestoredAtAnotherWindowSize) {
    showRemote({800, 600}, teaching(1, 0, BlackboardMode::preserveScroll));
    const QPoint handle = at(remote->dragHandle(), {16, 16});
    const double travelX = remote->maxTravelX();
    press(handle);
    // The mouse moves by whole pixels, so half the travel is cut to an integer. The fraction
    // expected below uses that same integer: a travel of 461 gives 230 / 461, not 0.5.
    moveTo(handle - QPoint(int(travelX / 2), 0));
    release(handle - QPoint(int(travelX / 2), 0));
    EXPECT_NEAR(remote->position().x(), int(travelX / 2) / travelX, 1e-9);
    // Read back from the preferences after the release, to see that the drag was stored and not
    // just kept in the widget.
    const QString stored =
        app::openPreferences()->value(PresentationFloatingRemote::positionKey).toString();
    EXPECT_EQ(stored, PresentationFloatingRemote::formatPosition(remote->position()));

    // Another visit in a smaller window: the same fractions of a shorter travel.
    app::openPreferences()->setValue(PresentationFloatingRemote::positionKey,
                                     QStringLiteral("0.5,1"));
    // Takes down the first window before the next is built, so the new remote can get its position
    // only from the preferences.
    window.reset();
    showRemote({600, 500}, teaching(1, 0, BlackboardMode::preserveScroll));
    EXPECT_EQ(remote->position(), QPointF(0.5, 1));
    // A fraction of 1 is the top of the travel, which leaves just the margin of 12.
    EXPECT_EQ(remote->y(), 12);
    EXPECT_EQ(remote->x(), qRound(600 - 12 - remote->width() - 0.5 * remote->maxTravelX()));

    // Text that cannot be read must not stop the remote from showing: it falls back to the bottom
    // right corner, as with fractions of 0.
    for (const char *text : {"nan,0.5", "0.3", "a,b", ""}) {
        app::openPreferences()->setValue(PresentationFloatingRemote::positionKey,
                                         QString::fromLatin1(text));
        window.reset();
        showRemote({600, 500}, teaching(1, 0, BlackboardMode::preserveScroll));
        EXPECT_EQ(remote->position(), QPointF(0, 0)) << text;
        EXPECT_EQ(remote->geometry().bottomRight(), QPoint(600 - 13, 500 - 13)) << text;
    }
}

}  // namespace
