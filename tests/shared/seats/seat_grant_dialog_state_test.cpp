// The seat grant dialog's key and state: one state per distinct key, living while watched, and
// operations that never clear a field.

#include "shared/seats/seat_grant_dialog_state.h"
#include "support/drain_events.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using seats::SeatGrantDialogArgs;
using seats::SeatGrantDialogState;

// The two ids differ in their last digit alone, so a comparison or hash that skipped part of the
// id would mix them up.
const QUuid learnerA{QStringLiteral("{00000000-0000-4000-8000-00000000000a}")};
const QUuid learnerB{QStringLiteral("{00000000-0000-4000-8000-00000000000b}")};

// Compares all 36 ordered pairs of six keys. Equality and the provider's address must both agree
// with i == j, so equal keys share one state and different keys do not.
TEST(SeatGrantDialogArgs, EqualByValueAndOneFamilyMemberPerValue) {
    const SeatGrantDialogArgs product{4, std::nullopt};
    const SeatGrantDialogArgs contact{std::nullopt, learnerA};
    const SeatGrantDialogArgs neither{};
    // The key with both fields shares its product with the first entry and its learner with the
    // second. An equality that looked at one field only would fail on these pairs.
    const QList<SeatGrantDialogArgs> distinct{product,
                                              contact,
                                              neither,
                                              SeatGrantDialogArgs{5, std::nullopt},
                                              SeatGrantDialogArgs{std::nullopt, learnerB},
                                              SeatGrantDialogArgs{4, learnerA}};
    for (qsizetype i = 0; i < distinct.size(); ++i)
        for (qsizetype j = 0; j < distinct.size(); ++j) {
            // A copy is compared, not the element itself, so a match on the diagonal comes from
            // the values and not from the object's address.
            const SeatGrantDialogArgs copy = distinct.at(j);
            EXPECT_EQ(distinct.at(i) == copy, i == j) << i << " vs " << j;
            // The providers are compared by address: asking twice with equal keys must give back
            // the very same family member.
            EXPECT_EQ(&seats::seatGrantDialogControllerProvider(distinct.at(i)) ==
                          &seats::seatGrantDialogControllerProvider(copy),
                      i == j)
                << i << " vs " << j;
        }
    // The set starts with six keys. Inserting a new key equal to the first must leave it at six; a
    // hash that differed for equal keys could make it seven.
    QSet<SeatGrantDialogArgs> hashed(distinct.begin(), distinct.end());
    hashed.insert(SeatGrantDialogArgs{4, std::nullopt});
    EXPECT_EQ(hashed.size(), distinct.size()) << "an equal key hashes alike";
    EXPECT_EQ(seats::seatGrantDialogControllerProvider(product).name(),
              "seatGrantDialogControllerProvider(SeatGrantDialogArgs(spectrumProductId: 4, "
              "viewerId: null))");
}

// An absent field in the changes means keep, so copyWith has no way to empty a single selection.
TEST(SeatGrantDialogState, CopyWithNeverClearsAField) {
    SeatGrantDialogState full = SeatGrantDialogState(SeatGrantDialogArgs{4, learnerA})
                                    .copyWith({.submitting = true,
                                               .refreshSeed = 3,
                                               .selectedViewerIds = QList<QUuid>{learnerB},
                                               .selectedBankIds = QList<std::int64_t>{7}});
    EXPECT_EQ(full.copyWith({}), full);
    // The product and learner were not among the changes given, so these values come from the key
    // the state was built with.
    EXPECT_EQ(full.selectedBankId(), 4);
    EXPECT_EQ(full.selectedViewerId(), learnerA);
    // Only the product moves, from 4 to 9. The learner, the ticked learners, the flag and the seed
    // must come through unchanged.
    const SeatGrantDialogState moved = full.copyWith({.selectedBankId = 9});
    EXPECT_EQ(moved.selectedBankId(), 9);
    EXPECT_EQ(moved.selectedViewerId(), learnerA);
    EXPECT_EQ(moved.selectedViewerIds(), QList<QUuid>{learnerB});
    EXPECT_TRUE(moved.submitting());
    EXPECT_EQ(moved.refreshSeed(), 3);
}

// Drives the controller through a bare container, without a dialog. The subscription in keep
// stands for the open dialog that keeps the state alive.
class SeatGrantDialogControllerTest : public ::testing::Test {
protected:
    // The watch ends before the container is disposed, and the events are drained last so that no
    // clean-up reaches into the next test.
    void TearDown() override {
        keep = {};
        root->dispose();
        test_support::drainEvents();
    }
    const state::NotifierProvider<seats::SeatGrantDialogController> &member() {
        return seats::seatGrantDialogControllerProvider(args);
    }
    // Counts the notifications a dialog would get, which is how the tests tell a real change from
    // a call that altered nothing.
    void watch() {
        keep = root->listen(member(), [this](const auto *, const auto &) { ++changes; });
    }
    seats::SeatGrantDialogController &controller() { return root->notifier(member()); }
    const SeatGrantDialogState &current() { return root->read(member()); }

    SeatGrantDialogArgs args{std::nullopt, learnerA};
    std::shared_ptr<state::Container> root = state::Container::root({});
    state::Subscription keep;
    int changes = 0;
};

TEST_F(SeatGrantDialogControllerTest,
       SelectionsKeepTheirOrderAndSubmittingChangesOnlyWhenDifferent) {
    watch();
    EXPECT_EQ(current(), SeatGrantDialogState(args));
    EXPECT_EQ(current().selectedViewerId(), learnerA);
    EXPECT_FALSE(current().selectedBankId());

    // Ticking 7, 3 and 7 again gives 7, 3: a repeated tick neither adds a duplicate nor moves the
    // entry.
    controller().toggleBankSelection(7, true);
    controller().toggleBankSelection(3, true);
    controller().toggleBankSelection(7, true);
    EXPECT_EQ(current().selectedBankIds(), (QList<std::int64_t>{7, 3}));
    // Removing 7 and adding 5 leaves 3, 5. A new tick goes to the end, and that order matters
    // because batches follow it.
    controller().toggleBankSelection(7, false);
    controller().toggleBankSelection(5, true);
    EXPECT_EQ(current().selectedBankIds(), (QList<std::int64_t>{3, 5}));
    // A list given as a whole is freed of duplicates too, keeping the first place: B, A, B becomes
    // B, A.
    controller().setSelectedViewerIds({learnerB, learnerA, learnerB});
    EXPECT_EQ(current().selectedViewerIds(), (QList<QUuid>{learnerB, learnerA}));
    controller().toggleViewerSelection(learnerB, false);
    EXPECT_EQ(current().selectedViewerIds(), QList<QUuid>{learnerA});
    controller().setSelectedBankIds({});
    EXPECT_TRUE(current().selectedBankIds().isEmpty()) << "an empty set given replaces the set";

    controller().setSelectedBankId(4);
    controller().incrementRefreshSeed();
    controller().incrementRefreshSeed();
    EXPECT_EQ(current().selectedBankId(), 4);
    EXPECT_EQ(current().refreshSeed(), 2);

    // The count is taken here since the calls above have notified already; only the difference
    // matters.
    const int before = changes;
    controller().setSubmitting(false);
    EXPECT_EQ(changes, before) << "already not submitting";
    // Setting true twice must notify once. Every notification repaints the watching dialog, so a
    // needless one would cost a repaint.
    controller().setSubmitting(true);
    controller().setSubmitting(true);
    EXPECT_EQ(changes, before + 1);
    EXPECT_TRUE(current().submitting());
}

TEST_F(SeatGrantDialogControllerTest, TheStateLivesWhileADialogWatchesIt) {
    watch();
    controller().incrementRefreshSeed();
    controller().toggleViewerSelection(learnerB, true);
    // Dropping the only subscription leaves the state unwatched, and draining the events lets the
    // container discard it. The same key then yields a new state, without the old seed or ticks.
    keep = {};
    test_support::drainEvents();
    watch();
    EXPECT_EQ(current(), SeatGrantDialogState(args)) << "a dialog opened again starts afresh";
}

}  // namespace
