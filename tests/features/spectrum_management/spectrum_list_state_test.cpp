// The list's state against the fake server: the fetch, additions and replacements in place, the
// delete by the server's answer, the misuse that throws, and a new fetch from page 0 once the
// list was let go.

#include "spectrum_list_fixture.h"

#include <stdexcept>

namespace spectrum_list_test {
namespace {

using spectrum_management::spectrumListPageIndexProvider;
using spectrum_management::spectrumListProvider;

// Tests the list provider inside a root container whose fetches go to scripted replies. A test
// passes the server's list to start(), calls hold() so that a subscription keeps the provider
// alive, and then waits with waitLoaded() for the asynchronous fetch. Only after that may ids() be
// called or the notifier change the list, because loaded() is null until data arrives. The
// subscriptions collect in the fixture's holds, and clearing them is how a test lets the list go.
class SpectrumListStateTest : public SpectrumListFixture {
protected:
    // Null whenever the provider's value carries no data. Callers read it again after each change
    // instead of keeping the pointer.
    const spectrum_management::SpectrumEditList *loaded() {
        const auto &value = root->read(spectrumListProvider);
        return value.hasData() ? &*value.value() : nullptr;
    }
    bool waitLoaded() {
        return waitUntil([&] { return loaded() != nullptr; });
    }
    void hold() {
        holds.push_back(root->listen(spectrumListProvider, [](auto, auto &) {}));
    }
    // Dereferences loaded() unchecked, so the list must be loaded first. A spectrum without an id
    // shows up as -1.
    QList<std::int64_t> ids() {
        QList<std::int64_t> found;
        for (const EditSpectrumPtr &item : loaded()->spectrums())
            found.push_back(item->spectrum->id.value_or(-1));
        return found;
    }
};

TEST_F(SpectrumListStateTest, TheListKeepsTheServersOrderAndGrowsAtItsEnd) {
    start(QList<EditSpectrumPtr>{editRecord(3, "C"), editRecord(1, "A"), editRecord(2, "B")});
    hold();
    ASSERT_TRUE(waitLoaded());
    // 3, 1, 2 is sorted neither by id nor by name (C, A, B), so any sorting on the way would fail
    // here.
    EXPECT_EQ(ids(), (QList<std::int64_t>{3, 1, 2}));
    ASSERT_EQ(calls("findSpectrums").size(), 1);
    EXPECT_EQ(calls("findSpectrums").first().body, R"({"method":"findSpectrums"})");

    auto &list = root->notifier(spectrumListProvider);
    // Taken before the change, so that items can be compared by pointer later. The addition goes
    // to the end, so indexes 0 to 2 still match.
    const QList<EditSpectrumPtr> before = loaded()->spectrums();
    list.addSpectrum(editRecord(9, "Z"));
    EXPECT_EQ(ids(), (QList<std::int64_t>{3, 1, 2, 9}));

    // A replaced spectrum makes a new item at the same place; the others stay the same items.
    const SpectrumPtr renamed = spectrumRecord(1, "A2");
    // The first argument is a position, not an id; position 1 just happens to hold the spectrum
    // with id 1.
    list.updateSpectrum(1, renamed);
    const QList<EditSpectrumPtr> after = loaded()->spectrums();
    EXPECT_EQ(after[1]->spectrum, renamed);
    EXPECT_NE(after[1], before[1]);
    EXPECT_EQ(after[1]->id, before[1]->id);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    // Four items are in the list by now, so 4 is the first position past the end.
    EXPECT_THROW(list.updateSpectrum(4, renamed), std::out_of_range);
    EXPECT_THROW(list.updateSpectrum(-1, renamed), std::out_of_range);
}

TEST_F(SpectrumListStateTest, ADeleteFollowsTheServersAnswer) {
    const struct Row {
        const char *answer;
        bool deleted;
        QList<std::int64_t> left;
    } rows[] = {
        {"true", true, {1, 3}},
        {"false", false, {1, 2, 3}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.answer);
        server.replyAlways("spectrum", "deleteSpectrum", {.body = row.answer});
        // The same spectrum twice: every item of that spectrum goes.
        start(QList<EditSpectrumPtr>{editRecord(1, "A"), editRecord(2, "B"), editRecord(3, "C"),
                                     editRecord(2, "B again")});
        hold();
        ASSERT_TRUE(waitLoaded());
        const bool answer = awaitTask(root->notifier(spectrumListProvider).deleteSpectrum(2));
        EXPECT_EQ(answer, row.deleted);
        QList<std::int64_t> expected = row.left;
        // The rows leave out the second copy of spectrum 2: after a refusal the list must read 1,
        // 2, 3, 2.
        if (!row.deleted)
            expected.push_back(2);
        EXPECT_EQ(ids(), expected);
        // last() picks this row's request even when the previous row's is still recorded.
        EXPECT_EQ(calls("deleteSpectrum").last().body,
                  R"({"spectrumId":2,"method":"deleteSpectrum"})");
        // Each row starts with a container of its own; the subscriptions go before the container
        // they listen to.
        holds.clear();
        root->dispose();
        root.reset();
    }
}

TEST_F(SpectrumListStateTest, ChangesNeedALoadedListAndAFailedFetchIsTheError) {
    server.reply("spectrum", "findSpectrums", {.status = 500, .body = "boom"});
    start(std::nullopt);
    hold();
    ASSERT_TRUE(waitUntil([&] { return root->read(spectrumListProvider).hasError(); }));
    auto &list = root->notifier(spectrumListProvider);
    // Without data both changes raise a StateError, even for position 0, and not the out_of_range
    // of a loaded list.
    EXPECT_THROW(list.addSpectrum(editRecord(1, "A")), state::StateError);
    EXPECT_THROW(list.updateSpectrum(0, spectrumRecord(1, "A")), state::StateError);
    // Nothing retries by itself; an invalidation fetches again.
    test_support::drainEvents();
    EXPECT_EQ(calls("findSpectrums").size(), 1);
    server.replyAlways("spectrum", "findSpectrums", {.body = listJson({editRecord(1, "A")})});
    root->invalidate(spectrumListProvider);
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(ids(), QList<std::int64_t>{1});
}

TEST_F(SpectrumListStateTest, ALetGoListIsFetchedAgainFromPageZero) {
    start(QList<EditSpectrumPtr>{editRecord(1, "A"), editRecord(2, "B")});
    hold();
    holds.push_back(root->listen(spectrumListPageIndexProvider, [](auto, auto &) {}));
    ASSERT_TRUE(waitLoaded());
    // Moved off 0, so that the 0 read further down can only come from a state built anew.
    root->notifier(spectrumListPageIndexProvider).setState(1);
    holds.clear();
    test_support::drainEvents();
    EXPECT_FALSE(root->holds(spectrumListProvider));
    EXPECT_FALSE(root->holds(spectrumListPageIndexProvider));

    hold();
    EXPECT_EQ(root->read(spectrumListPageIndexProvider), 0);
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(calls("findSpectrums").size(), 2);
}

}  // namespace
}  // namespace spectrum_list_test
