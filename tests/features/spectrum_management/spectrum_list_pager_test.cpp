// The pager in a window against the fake server: its pages and buttons for 0, 1 and 5
// spectrums, the page number, the pages that exist, the index kept after a delete, the card's
// actions, and the editor opened under the edit lock by a tap or Enter.

#include "lib/ui/icons.h"
#include "services/config/route_providers.h"
#include "shared/cards/spectrum_card.h"
#include "spectrum_list_fixture.h"
#include "widgets/shared/app_controls.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>

namespace spectrum_list_test {
namespace {

using spectrum_management::spectrumListPageIndexProvider;
using spectrum_management::spectrumListProvider;
using spectrum_management::SpectrumsEditPageview;

// Ids run from 1, so page index i shows the spectrum with id i + 1: page 3 holds id 4. A count of
// 0 gives an empty list.
QList<EditSpectrumPtr> spectrums(int count) {
    QList<EditSpectrumPtr> items;
    for (int i = 1; i <= count; ++i)
        items.push_back(editRecord(i, QStringLiteral("题谱%1").arg(i)));
    return items;
}

// shown() takes a snapshot and press() clicks and then settles. A test that has to look at the
// pager in the middle of a slide clicks directly instead of using press().
class SpectrumListPagerTest : public SpectrumListFixture {
protected:
    // What a user can tell about the pager at one moment, compared field by field in a single
    // check.
    struct Shown {
        int page;
        bool previous;
        bool next;
        QString indicator;  // empty: hidden
        bool createCard;
        friend bool operator==(const Shown &, const Shown &) = default;
        // GoogleTest finds this function by its argument's type and uses it to print both sides of
        // a failed comparison in readable form.
        friend void PrintTo(const Shown &shown, std::ostream *out) {
            *out << "{page " << shown.page << ", prev " << shown.previous << ", next " << shown.next
                 << ", '" << shown.indicator.toStdString() << "', create " << shown.createCard
                 << '}';
        }
    };
    Shown shown() {
        SpectrumsEditPageview *view = pager();
        const int page = view->shownPage();
        // The page can be null, so the search for the create card below is guarded and gives false
        // then.
        QWidget *current = view->page(page);
        return {page, view->previousButton()->isEnabled(), view->nextButton()->isEnabled(),
                view->indicatorShown() ? view->indicatorText() : QString(),
                current && current->findChild<spectrum_management::NewBankCard *>() != nullptr};
    }
    void press(QAbstractButton *button) {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
};

// Each row is walked from the first page to the last with the next button, comparing the whole
// snapshot on each page. With one spectrum the indicator stays hidden although there are two
// pages.
TEST_F(SpectrumListPagerTest, PagesAndButtonsFor0_1And5Spectrums) {
    const struct Row {
        int count;
        // What shows on each page in turn, pressing "next" between them.
        std::vector<Shown> pages;
    } rows[] = {
        {0, {{0, false, false, "", true}}},
        {1, {{0, false, true, "", false}, {1, true, false, "", true}}},
        // The indicator's total counts the create card, which ▶ reaches last.
        {5,
         {{0, false, true, "1/6", false},
          {1, true, true, "2/6", false},
          {2, true, true, "3/6", false},
          {3, true, true, "4/6", false},
          {4, true, true, "5/6", false},
          {5, true, false, "", true}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.count);
        start(spectrums(row.count));
        showWindow();
        ASSERT_TRUE(waitForPages());
        // The create card is a page of its own, so even an empty list has one page.
        EXPECT_EQ(pager()->pageCount(), row.count + 1);
        for (std::size_t i = 0; i < row.pages.size(); ++i) {
            const Shown now = shown();
            EXPECT_EQ(now, row.pages[i]);
            // The indicator and ▶ agree: where ▶ goes on, the page is not the indicator's last.
            if (!now.indicator.isEmpty()) {
                const QStringList parts = now.indicator.split(QLatin1Char('/'));
                // Both parts are read by index below, so the split must have given exactly two.
                ASSERT_EQ(parts.size(), 2);
                // For "5/6" the next button must be enabled, as 5 < 6. The create card is not
                // checked here because its indicator is hidden.
                EXPECT_EQ(now.next, parts[0].toInt() < parts[1].toInt());
                EXPECT_EQ(parts[1].toInt(), pager()->pageCount());
            }
            EXPECT_EQ(root->read(spectrumListPageIndexProvider), int(i));
            // Only the page shown and its neighbours exist.
            QList<int> expected;
            // Neighbours outside the range are dropped: with 5 spectrums, page 0 expects {0, 1},
            // page 2 expects {1, 2, 3} and page 5 expects {4, 5}.
            for (int page = int(i) - 1; page <= int(i) + 1; ++page)
                if (page >= 0 && page <= row.count)
                    expected.push_back(page);
            EXPECT_EQ(pager()->builtPages(), expected);
            if (i + 1 < row.pages.size())
                press(pager()->nextButton());
        }
        // A disabled button does nothing; the previous one walks back one page at a time.
        press(pager()->nextButton());
        // The walk ended on the create card, whose index equals the number of spectrums, and the
        // extra press must leave it there.
        EXPECT_EQ(pager()->shownPage(), row.count);
        // An empty list has no page to go back to. Otherwise one step back must look just as that
        // page did on the way forward.
        if (row.count > 0) {
            press(pager()->previousButton());
            EXPECT_EQ(shown(), row.pages[row.count - 1]);
        }
        // The window is dropped before the root, and both are reset so the next row starts with a
        // new list and index.
        window.reset();
        root->dispose();
        root.reset();
    }
}

// Uses plain clicks and drainEvents() because press() would settle, and the slide would be over
// before it could be checked.
TEST_F(SpectrumListPagerTest, APageSlidesOnePageAtATime) {
    start(spectrums(3));
    showWindow();
    ASSERT_TRUE(waitForPages());
    QTest::mouseClick(pager()->nextButton(), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_TRUE(pager()->isSliding());
    // The stored index changes when the slide starts, not when it ends.
    EXPECT_EQ(root->read(spectrumListPageIndexProvider), 1);
    // A second press during the slide goes one further, from where the pager heads.
    QTest::mouseClick(pager()->nextButton(), Qt::LeftButton);
    test_support::drainEvents();
    // The second press counts from the target 1, not from the page the slide left, so it leads to
    // 2.
    EXPECT_EQ(root->read(spectrumListPageIndexProvider), 2);
    settle();
    EXPECT_FALSE(pager()->isSliding());
    // After the slide the target page lies at the left edge of its parent.
    EXPECT_EQ(pager()->page(2)->geometry().x(), 0);
    // Three spectrums make pages 0 to 3, and page 2 has a neighbour on both sides.
    EXPECT_EQ(pager()->builtPages(), (QList<int>{1, 2, 3}));
}

// Three deletes run one after the other on the same pager, so each part starts from the list and
// index the one before left behind.
TEST_F(SpectrumListPagerTest, AfterADeleteThePagerKeepsItsIndex) {
    server.replyAlways("spectrum", "deleteSpectrum", {.body = "true"});
    start(spectrums(4));
    showWindow();
    ASSERT_TRUE(waitForPages());
    for (int i = 0; i < 3; ++i)
        press(pager()->nextButton());
    // Four spectrums and the create card make five pages, and three presses lead to index 3, the
    // spectrum with id 4.
    ASSERT_EQ(shown().indicator, "4/5");

    // The shown spectrum goes: the same index now shows the create card.
    awaitTask(root->notifier(spectrumListProvider).deleteSpectrum(4));
    settle();
    // Ids 1 to 3 remain, which makes four pages. Index 3 is now the last one, so next is disabled
    // and the indicator is hidden.
    EXPECT_EQ(shown(), (Shown{3, true, false, "", true}));
    EXPECT_EQ(root->read(spectrumListPageIndexProvider), 3);

    // One before it goes: the index stays, showing what now lies there.
    press(pager()->previousButton());
    // One step back is index 2 of four pages, the spectrum with id 3.
    ASSERT_EQ(shown().indicator, "3/4");
    awaitTask(root->notifier(spectrumListProvider).deleteSpectrum(1));
    settle();
    // Ids 2 and 3 remain on pages 0 and 1, so index 2 has become the create card.
    EXPECT_EQ(shown(), (Shown{2, true, false, "", true}));

    // Beyond the pages: the last page shows, and the stored index is left as it was.
    root->notifier(spectrumListPageIndexProvider).setState(2);
    awaitTask(root->notifier(spectrumListProvider).deleteSpectrum(2));
    settle();
    // Only id 3 remains, which makes two pages. The stored 2 lies beyond them, so page 1 is shown
    // while the provider still reads 2.
    EXPECT_EQ(shown(), (Shown{1, true, false, "", true}));
    EXPECT_EQ(root->read(spectrumListPageIndexProvider), 2);
}

TEST_F(SpectrumListPagerTest, WhileLoadingASpinnerAndAFailedFetchTheErrorView) {
    // The reply is held back so that the loading state lasts until the test has seen it.
    server.reply("spectrum", "findSpectrums", {.status = 500, .body = "down", .held = true});
    start(std::nullopt);
    showWindow();
    ASSERT_TRUE(waitUntil([&] { return pager() && pager()->isLoading(); }));
    // The request must have reached the server before the held reply is released, or there would
    // be nothing to release.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return pager()->errorView() != nullptr; }));
    EXPECT_TRUE(pager()->errorView()->isVisible());
    // After a failed fetch not even the create card counts as a page.
    EXPECT_EQ(pager()->pageCount(), 0);

    // The user's message, not the server's text, and "重试" fetches the list again.
    auto *error = qobject_cast<app::OnErrorWidget *>(pager()->errorView());
    // The cast gives null if the view is of another type, which has to stop the test before its
    // text is read.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), QStringLiteral("请求失败，请稍后重试"));
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
    // The good reply is set before the click, because the click sends the new request.
    server.replyAlways("spectrum", "findSpectrums", {.body = listJson(spectrums(2))});
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForPages());
    EXPECT_EQ(pager()->pageCount(), 3) << "two spectrums and the create card";
    EXPECT_EQ(pager()->errorView(), nullptr);
}

TEST_F(SpectrumListPagerTest, ACardHasItsTwoActionsAndTheMoreMenuItsThreeChoices) {
    start(spectrums(2));
    showWindow();
    ASSERT_TRUE(waitForPages());
    cards::SpectrumCard *card = pager()->cardAt(0);
    ASSERT_NE(card, nullptr);
    // The buttons are checked by position, so publish must come before the more button among the
    // card's children.
    QList<ui::IconButton *> actions = card->findChildren<ui::IconButton *>();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->accessibleName(), "发布题谱");
    EXPECT_EQ(actions[0]->iconKind(), ui::IconKind::publish);
    EXPECT_EQ(actions[0]->variant(), ui::ButtonVariant::ghost);
    EXPECT_EQ(actions[1]->accessibleName(), "更多操作");
    EXPECT_EQ(actions[1]->iconKind(), ui::IconKind::moreHorizontal);
    // The title is a fixed word followed by the name, and the name in this test starts with the
    // same word.
    EXPECT_EQ(card->title()->text(), "题谱 题谱1");

    press(actions[1]);
    auto *menu = topOverlay<ui::Popover>();
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    for (ui::Button *choice : menu->findChildren<ui::Button *>())
        labels.push_back(choice->text());
    EXPECT_EQ(labels, (QStringList{"删除题谱", "编辑基本信息", "拷贝题谱"}));
    // A second press closes it.
    QTest::mouseClick(menu, Qt::LeftButton, {}, actions[1]->mapTo(window.get(), QPoint(5, 5)));
    // The press above is sent to the menu itself, at the more button's place in window
    // coordinates. A test click takes its position relative to the widget it is sent to, so the
    // popover's origin has to match the window's for the spot to be right.
    settle();
    EXPECT_EQ(topOverlay<ui::Popover>(), nullptr);

    // "发布题谱" opens the publish dialog for this spectrum.
    press(actions[0]);
    // The dialog is recognised by its object name, and the list is checked for being empty before
    // its last entry is read.
    ASSERT_TRUE(waitUntil([&] {
        return !overlays().isEmpty() && overlays().last()->objectName() == "PublishSpectrumDialog";
    }));
}

// Both ways in must do the same: take the lock once, then open the editor with the session id the
// lock was taken for.
TEST_F(SpectrumListPagerTest, ATapOrEnterOpensTheEditorUnderTheEditLock) {
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Enter" : "tap");
        start(spectrums(2));
        showWindow();
        ASSERT_TRUE(waitForPages());
        press(pager()->nextButton());
        cards::SpectrumCard *card = pager()->cardAt(1);
        ASSERT_NE(card, nullptr);
        // Calls made in the first round may still be recorded in the second, so the test compares
        // with a count taken just before the card is used.
        const int locksBefore = calls("touchEditSpectrumLock").size();
        if (byKey) {
            card->tapArea()->setFocus();
            QTest::keyClick(card->tapArea(), Qt::Key_Return);
        } else {
            QTest::mouseClick(card->tapArea(), Qt::LeftButton);
        }
        // Page 1 holds the spectrum with id 2, which is the id expected in the path and in the
        // lock request.
        ASSERT_TRUE(waitUntil([&] { return router->top().path == "/mindmap/2"; }));
        ASSERT_EQ(calls("touchEditSpectrumLock").size(), locksBefore + 1);
        const QJsonObject lock =
            QJsonDocument::fromJson(calls("touchEditSpectrumLock").last().body).object();
        EXPECT_EQ(lock.value("spectrumId").toInt(), 2);
        // The cast throws if the route was given an extra of another type, which fails the test as
        // well.
        const auto extra = std::any_cast<app::MindmapEditRouteExtra>(editorExtras.last());
        // The editor must carry the session id sent with the lock, or the two would belong to
        // different sessions.
        EXPECT_EQ(extra.editorSessionId, lock.value("editorSessionId").toString());
        EXPECT_EQ(extra.mode, app::MindmapEditorMode::editable);
        window.reset();
        root->dispose();
        root.reset();
        // The list is emptied so that the second round cannot read the extra left by the first.
        editorExtras.clear();
    }
}

}  // namespace
}  // namespace spectrum_list_test

namespace spectrum_list_test {
namespace {

// The index counts from 0 and the text from 1, so index 1 of 5 reads "2/5". An index past the end
// reads as the last page, as 9 of 5 gives "5/5", and a negative one as the first. A count of 0 is
// shown as one page, "1/1".
TEST(SpectrumPageIndicator, ReadsTheClampedPageOfAtLeastOne) {
    using spectrum_management::detail::_SpectrumPageIndicator;
    const struct Row {
        int index;
        int count;
        const char *text;
    } rows[] = {
        {1, 5, "2/5"},  {4, 5, "5/5"}, {5, 5, "5/5"}, {9, 5, "5/5"},
        {-3, 5, "1/5"}, {0, 0, "1/1"}, {2, 0, "1/1"}, {0, 1, "1/1"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(_SpectrumPageIndicator::text(row.index, row.count), row.text)
            << row.index << " of " << row.count;
}

// The shorter side decides: 399 by 900 and 900 by 399 both get the small margins. The limits
// belong to the larger step, so 400 by 400 is already the middle one and 600 by 600 the largest.
TEST(SpectrumPageIndicator, ItsMarginsGrowFrom400And600Pixels) {
    using spectrum_management::SpectrumsEditPageview;
    const struct Row {
        QSize available;
        int step;  // 0 small, 1 from 400, 2 from 600
    } rows[] = {
        {{399, 900}, 0}, {{900, 399}, 0}, {{400, 400}, 1},   {{599, 900}, 1},
        {{900, 599}, 1}, {{600, 600}, 2}, {{1600, 1000}, 2},
    };
    // One size from well inside each step gives the margins to compare with, stored so that the
    // position equals the row's step number.
    QList<QMargins> steps;
    for (const QSize size : {QSize(300, 300), QSize(500, 500), QSize(700, 700)})
        steps.push_back(SpectrumsEditPageview::indicatorMargins(size));
    // The steps must differ, or the comparisons below would pass whichever one was chosen.
    EXPECT_LT(steps[0].top(), steps[1].top());
    EXPECT_LT(steps[1].top(), steps[2].top());
    EXPECT_LT(steps[0].left(), steps[1].left());
    EXPECT_LT(steps[1].left(), steps[2].left());
    for (const Row &row : rows)
        EXPECT_EQ(SpectrumsEditPageview::indicatorMargins(row.available), steps[row.step])
            << row.available.width() << "x" << row.available.height();
}

// With no spectrums the create card is the first page, so it can be reached without paging.
TEST_F(SpectrumListPagerTest, TheCreateCardIsHighlightedUnderThePointerAndOpensOnEnter) {
    start(spectrums(0));
    showWindow();
    ASSERT_TRUE(waitForPages());
    spectrum_management::NewBankCard *card = pager()->createCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->size(), QSize(200, 200));
    EXPECT_FALSE(card->isHighlighted());
    QTest::mouseMove(card, QPoint(100, 100));
    // The hover state comes with the events after the move, so it is awaited. The highlight is
    // checked before the card gets the focus, which leaves the pointer as its cause.
    ASSERT_TRUE(waitUntil([&] { return card->isHovered(); }));
    EXPECT_TRUE(card->isHighlighted());
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);
    ASSERT_NE(waitForForm(), nullptr);
    EXPECT_EQ(formDialog()->title(), "配置题谱");
}

}  // namespace
}  // namespace spectrum_list_test
