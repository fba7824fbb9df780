// The learner home on the fake server: the notice, one wide card placed by the width, the grid
// in the server's order with its column rule, an error under a header that still works, the
// search button, a card's tap and a reload after an invalidation.

#include "learning_fixture.h"
#include "services/learner/viewer_client_state.h"

#include <QScrollArea>

namespace {

using namespace learning_test;

// Both helpers go through home(). waitSettled() allows for it being null, while cardTitles()
// dereferences it at once, so a test has to wait before it reads titles.
class ViewerClientTest : public LearningFixture {
protected:
    bool waitSettled() {
        return test_support::waitUntil([&] { return home() && home()->settled(); });
    }
    // The titles come in the order of the object tree, which is the order the cards were parented
    // in as long as none is raised or lowered. Where the cards stand on screen has to be checked
    // separately.
    QStringList cardTitles() const {
        QStringList titles;
        for (auto *card : home()->findChildren<cards::SpectrumCard *>())
            titles << card->title()->text();
        return titles;
    }
};

TEST_F(ViewerClientTest, NoCopiesShowTheNoticeAndTheSearchButtonOnly) {
    scriptCopies({});
    showWindow();
    ASSERT_TRUE(waitSettled());
    auto *notice = home()->findChild<ui::Alert *>(QStringLiteral("viewer-client-empty"));
    // An ASSERT, because the next lines dereference the notice and a missing one has to end the
    // test here.
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(),
              QStringLiteral("您目前还没有任何题谱，请点击搜索题谱按钮添加题谱学习"));
    EXPECT_EQ(notice->tone(), ui::AlertTone::primary);
    EXPECT_TRUE(home()->findChildren<cards::SpectrumCard *>().isEmpty());
    EXPECT_EQ(home()->searchButton()->text(), QStringLiteral("搜索题谱"));
    EXPECT_EQ(home()->searchButton()->iconKind(), ui::IconKind::search);
    EXPECT_EQ(home()->findChild<QLabel *>(QStringLiteral("viewerClientTitle"))->text(),
              QStringLiteral("我的题谱"));

    QTest::mouseClick(home()->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return searchPage() != nullptr; }));
    EXPECT_EQ(location(), QStringLiteral("/search"));
}

TEST_F(ViewerClientTest, OneCopyIsOneWideCardPlacedByTheWidth) {
    struct Row {
        int width;
        int margin;
        int card;
    };
    // Under the margins the card is 0 wide; from 768 it stops at 960.
    for (const Row &row : {Row{30, 16, 0}, Row{600, 16, 568}, Row{800, 16, 768}, Row{1100, 32, 960},
                           Row{1024, 32, 960}, Row{767, 16, 735}}) {
        SCOPED_TRACE(row.width);
        // The card is the width less twice the margin, held between 0 and 960: 30 - 32 is negative
        // and gives 0, 600 - 32 = 568, 1100 - 64 = 1036 is cut to 960, and 1024 - 64 meets 960
        // exactly. The margin is still 16 at 800 and is 32 at 1024.
        EXPECT_EQ(learning::singleSpectrumPlacement(row.width),
                  (learning::SingleSpectrumPlacement{row.margin, row.card}));
    }

    scriptCopies({learningCopy(12, 3, QStringLiteral("函数"))});
    // At 800 the card fills the width between its margins; at 1100 it reaches the limit of 960 and
    // is centred in what is left.
    for (const int width : {800, 1100}) {
        SCOPED_TRACE(width);
        showWindow(ui::Brightness::light, {width, 640});
        ASSERT_TRUE(waitSettled());
        auto *card = home()->findChild<cards::SpectrumCard *>(
            QStringLiteral("viewer-client-single-spectrum"));
        ASSERT_NE(card, nullptr);
        // Laid out at the window's width (less a scroll bar at most).
        ASSERT_TRUE(test_support::waitUntil([&] {
            // The expected card width is worked out from the parent's present width, since a
            // scroll bar may take part of the window. The lower bound of width - 40 keeps an
            // early, narrower layout from passing.
            const int at = card->parentWidget()->width();
            return at > width - 40 &&
                   card->width() == learning::singleSpectrumPlacement(at).cardWidth;
        }));
        EXPECT_EQ(home()->findChild<QWidget *>(QStringLiteral("viewer-client-spectrum-grid")),
                  nullptr);
        const int shown = card->parentWidget()->width();
        const learning::SingleSpectrumPlacement placement =
            learning::singleSpectrumPlacement(shown);
        EXPECT_EQ(card->width(), placement.cardWidth);
        // With the full 1100 shown, x is (1100 - 960) / 2 = 70, more than the margin of 32; with
        // the full 800 it is (800 - 768) / 2 = 16, the margin itself.
        EXPECT_EQ(card->x(), (shown - placement.cardWidth) / 2);
        EXPECT_EQ(card->y(), learning::SingleSpectrumPlacement::verticalMargin);
        EXPECT_EQ(cardTitles(), QStringList{QStringLiteral("题谱 函数")});

        // A tap opens the copy's learning page.
        QTest::mouseClick(card->tapArea(), Qt::LeftButton);
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return topPage()->objectName() == QStringLiteral("learningPage"); }));
        EXPECT_EQ(location(), QStringLiteral("/learning/12"));
        // The next round calls showWindow() again, so this round's router and window are released
        // first and the queued events are run before it.
        router.reset();
        window.reset();
        test_support::drainEvents();
    }
}

TEST_F(ViewerClientTest, MoreCopiesShowTheGridInTheServersOrder) {
    // The second copy has no id and the third is given no name, which is why its title reads
    // "未命名题谱".
    scriptCopies({learningCopy(5, 50, QStringLiteral("数列")),
                  learningCopy(std::nullopt, 60, QStringLiteral("几何")), learningCopy(7, 70)});
    showWindow();
    ASSERT_TRUE(waitSettled());
    auto *grid = home()->findChild<QWidget *>(QStringLiteral("viewer-client-spectrum-grid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(cardTitles(), (QStringList{QStringLiteral("题谱 数列"), QStringLiteral("题谱 几何"),
                                         QStringLiteral("题谱 未命名题谱")}));
    const auto cards = grid->findChildren<cards::SpectrumCard *>();
    // Has to stop the test on a mismatch, as the cards are indexed from 0 to 2 below.
    ASSERT_EQ(cards.size(), 3);
    // Laid out at the window's width.
    ASSERT_TRUE(test_support::waitUntil([&] { return grid->width() >= 640 && cards[1]->x() > 0; }));
    // In rows of the column count, left to right.
    const int columns = learning::viewerClientGridColumns(grid->width());
    // Two columns stand for a grid from 640 to 959 wide. Cards 0 and 1 then share the first row
    // and card 2 starts the second, which the next checks read off the positions.
    EXPECT_EQ(columns, 2);
    EXPECT_LT(cards[0]->x(), cards[1]->x());
    EXPECT_EQ(cards[0]->y(), cards[1]->y());
    EXPECT_GT(cards[2]->y(), cards[0]->y());
    // A row is as tall as its cards, no taller, and the next one stands the spacing below it.
    for (const cards::SpectrumCard *card : cards)
        EXPECT_EQ(card->tapArea()->height(), card->contentHeightFor(card->width()));
    EXPECT_EQ(cards[0]->height(), cards[1]->height());
    // The gap runs from the bottom of card 0's tap area to the top of card 2's, the card below it
    // in the first column. Both are mapped into the grid, because a tap area's own position is
    // relative to its parent.
    EXPECT_EQ(
        cards[2]->tapArea()->mapTo(grid, QPoint(0, 0)).y() -
            (cards[0]->tapArea()->mapTo(grid, QPoint(0, 0)).y() + cards[0]->tapArea()->height()),
        16);

    // A copy without an id is not opened.
    QTest::mouseClick(cards[1]->tapArea(), Qt::LeftButton);
    // No change is expected, so there is nothing to wait for. Running the pending events gives a
    // wrongly started navigation the chance to show in the location.
    test_support::drainEvents();
    EXPECT_EQ(location(), QStringLiteral("/"));
    // The same tap on a card with an id does navigate, so the unchanged location above comes from
    // the missing id and not from a dead tap area.
    QTest::mouseClick(cards[2]->tapArea(), Qt::LeftButton);
    ASSERT_TRUE(
        test_support::waitUntil([&] { return location() == QStringLiteral("/learning/7"); }));
}

TEST_F(ViewerClientTest, TheGridColumnsFollowTheWidth) {
    // The pairs stand on both sides of a step: 639 to 640 goes from one column to two, 959 to 960
    // from two to three. At 2000 there are still the four columns of 1280, and a width of 0 still
    // gives one.
    const std::pair<int, int> rows[] = {{639, 1},  {640, 2},  {959, 2}, {960, 3},
                                        {1280, 4}, {2000, 4}, {0, 1}};
    for (const auto &[width, columns] : rows)
        EXPECT_EQ(learning::viewerClientGridColumns(width), columns) << width;
}

// Goes through three loads. The first fails with no list to show, so the error widget appears; the
// retry succeeds; the invalidated reload fails with a card to keep, so the failure is a strip.
TEST_F(ViewerClientTest, AFailureShowsTheUsersMessageAndRetryUnderAWorkingHeader) {
    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}"});
    showWindow();
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return home() && home()->findChild<app::OnErrorWidget *>(); }));
    // Exactly one call: the failure was not followed by another request before the user asked for
    // one.
    EXPECT_EQ(calls("getAccesses"), 1);
    auto *error = home()->findChild<app::OnErrorWidget *>();
    EXPECT_EQ(error->errorText(), QStringLiteral("请求失败，请稍后重试"));
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));

    // "重试" loads the list again.
    scriptCopies({learningCopy(12, 3, QStringLiteral("函数"))});
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] {
        return home()->findChild<cards::SpectrumCard *>(
                   QStringLiteral("viewer-client-single-spectrum")) != nullptr;
    }));
    EXPECT_EQ(calls("getAccesses"), 2);
    EXPECT_EQ(home()->findChild<app::OnErrorWidget *>(), nullptr);

    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}"});
    root->invalidate(learner::viewerClientProvider);
    // An invalidation reloads as well; its failure shows over the card it keeps.
    ASSERT_TRUE(test_support::waitUntil([&] {
        // The count can reach 3 when the request arrives, before its failure is on screen, so the
        // strip is awaited as well.
        return calls("getAccesses") == 3 &&
               home()->findChild<QWidget *>(QStringLiteral("loadFailureStrip")) != nullptr;
    }));
    QTest::mouseClick(home()->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return location() == QStringLiteral("/search"); }));
}

// A reload of a list on screen (the approval of a request starts one) keeps its cards while it
// runs and when it fails, under the user's message and "重试"; "重试" brings the fresh list.
TEST_F(ViewerClientTest, AFailedReloadKeepsTheCardsUnderTheFailureAndRetryBringsFreshOnes) {
    scriptCopies({learningCopy(12, 3, QStringLiteral("函数"))});
    showWindow();
    ASSERT_TRUE(waitSettled());
    // A QPointer turns null when its widget is deleted, so the later checks tell this very card
    // being kept from an equal one built in its place.
    QPointer<cards::SpectrumCard> card =
        home()->findChild<cards::SpectrumCard *>(QStringLiteral("viewer-client-single-spectrum"));
    ASSERT_NE(card, nullptr);
    const QPointer<QWidget> list = home()->body();
    // Looked up afresh on each use, because the strip is absent at first, appears with the failure
    // and goes away after the successful retry.
    const auto strip = [&] {
        return home()->findChild<QWidget *>(QStringLiteral("loadFailureStrip"));
    };

    // The held reply stops the reload halfway: the request has reached the server, but no answer
    // leaves until releaseHeld(), so the checks in between see the list while it is loading.
    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}", .held = true});
    root->invalidate(learner::viewerClientProvider);
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    EXPECT_TRUE(card && card->isVisible()) << "the card stays while the list reloads";
    EXPECT_EQ(home()->body(), list) << "no spinner in its place";

    server.releaseHeld();
    ASSERT_TRUE(test_support::waitUntil([&] { return strip() && strip()->isVisible(); }));
    EXPECT_TRUE(card && card->isVisible()) << "the card stays under the failure";
    EXPECT_EQ(home()->findChild<app::OnErrorWidget *>(), nullptr);
    EXPECT_EQ(strip()->findChild<QLabel *>(QStringLiteral("loadFailureText"))->text(),
              QStringLiteral("请求失败，请稍后重试"));
    // Between the header and the cards.
    EXPECT_LT(strip()->mapTo(home(), QPoint(0, 0)).y(), card->mapTo(home(), QPoint(0, 0)).y());
    EXPECT_GT(strip()->mapTo(home(), QPoint(0, 0)).y(),
              home()->searchButton()->mapTo(home(), QPoint(0, 0)).y());
    // settled() holds after a failed reload too, so a wait built on it ends in this state as well.
    EXPECT_TRUE(home()->settled());

    // "重试" failing again keeps both; the server back, it brings the fresh list.
    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}"});
    // The strip of the earlier failure may still be up and would satisfy the wait by itself; only
    // the count, one higher than before the click, shows that the retry sent a request.
    const int asked = calls("getAccesses");
    QTest::mouseClick(strip()->findChild<ui::Button *>(QStringLiteral("loadFailureRetry")),
                      Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return calls("getAccesses") == asked + 1 && strip() && strip()->isVisible(); }));
    test_support::drainEvents();
    EXPECT_TRUE(card && card->isVisible());
    EXPECT_EQ(home()->findChild<app::OnErrorWidget *>(), nullptr);

    // The second copy turns the single card into a grid, so the grid's appearance proves that the
    // fresh list is on screen.
    scriptCopies(
        {learningCopy(12, 3, QStringLiteral("函数")), learningCopy(14, 4, QStringLiteral("几何"))});
    ASSERT_TRUE(test_support::waitUntil([&] { return strip() && strip()->isVisible(); }));
    QTest::mouseClick(strip()->findChild<ui::Button *>(QStringLiteral("loadFailureRetry")),
                      Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] {
        return home()->findChild<QWidget *>(QStringLiteral("viewer-client-spectrum-grid")) !=
               nullptr;
    }));
    // A wait of its own, so the strip need not vanish at the same moment as the grid appears.
    ASSERT_TRUE(test_support::waitUntil([&] { return strip() == nullptr; }));
    EXPECT_EQ(cardTitles(),
              (QStringList{QStringLiteral("题谱 函数"), QStringLiteral("题谱 几何")}));
}

}  // namespace
