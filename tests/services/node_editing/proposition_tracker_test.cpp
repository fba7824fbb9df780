// The proposition a reader follows: its uses collected from a flow, stepping through them,
// which calls notify, the scope a presentation gives, and the end with the owning view.

#include "flow_fixture.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"

#include <gtest/gtest.h>

namespace {

using namespace node_editing;
using namespace flow_fixture;
using Source = OccurrenceSource;

// The proposition value is itself JSON held in a JSON string, so its quotes need a backslash of
// their own. The raw string literal keeps those backslashes, and for the id ab the embed decodes
// to {"id":"ab"}.
QString trackerEmbed(const QString &id) {
    return QStringLiteral(R"([{"insert":{"proposition":"{\"id\":\"%1\"}"}},{"insert":"\n"}])")
        .arg(id);
}

// Without braces, as in the embeds, so that one text serves both as the id to follow and as the id
// inside a delta.
QString trackerId(const char *name) {
    return idOf(name).toString(QUuid::WithoutBraces);
}

// A claim reaches its propositions through stages and their evidences, so one object of each kind
// is the smallest claim that can cite one.
std::shared_ptr<protocol::SolutionMatchClaim> trackerCitingClaim(const char *proposition) {
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->propositionId = idOf(proposition);
    auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
    stage->evidences = {item};
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->stages = {stage};
    return claim;
}

// "A:P" introduces P; "A>P" embeds P in the derivation; "A>>P" in derivation and output;
// "A?P" cites P in its claim.
struct OccurrenceRow {
    const char *name;
    // A function, so that the flow is built when the row's test runs and not while the parameters
    // are being set up.
    std::function<FlowPtr()> flow;
    // Compared as a list, so the order of the uses counts as well as their content.
    QList<PropositionOccurrence> expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OccurrenceRow. Failures then show the row's name.
void PrintTo(const OccurrenceRow &row, std::ostream *out) {
    *out << row.name;
}

class TrackerOccurrences : public testing::TestWithParam<OccurrenceRow> {};

// The index is 0 both at the first use and when there is no use at all. That is why the current
// occurrence is checked too: it alone tells the two cases apart.
TEST_P(TrackerOccurrences, AreCollectedOncePerSegmentStepAndSource) {
    const auto &row = GetParam();
    PropositionTracker tracker;
    tracker.activate(trackerId("P"), *row.flow());
    EXPECT_EQ(tracker.occurrences(), row.expected);
    EXPECT_EQ(tracker.currentIndex(), 0);
    if (row.expected.isEmpty()) {
        EXPECT_FALSE(tracker.currentOccurrence());
    } else {
        EXPECT_EQ(tracker.currentOccurrence(), row.expected.front());
    }
}

// One text gives both the segment id and the second field. This fits segments built without a step
// key of their own, which count under their own name.
PropositionOccurrence trackerUse(const char *segment, Source source) {
    return PropositionOccurrence{idOf(segment), QString::fromUtf8(segment), source};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TrackerOccurrences,
    testing::Values(
        OccurrenceRow{"introduceOnly",
                      [] {
                          auto a = logical("A");
                          a->propositionIds = QList<QUuid>{idOf("P")};
                          return flow({a});
                      },
                      {trackerUse("A", Source::segment)}},
        OccurrenceRow{"introduceAndEmbed",
                      [] {
                          // Introduced and embedded in the same segment, P still counts once, and
                          // the embed is the source that is reported.
                          auto a = logical("A");
                          a->propositionIds = QList<QUuid>{idOf("P")};
                          a->derivationDelta = trackerEmbed(trackerId("P"));
                          return flow({a});
                      },
                      {trackerUse("A", Source::segmentEmbed)}},
        OccurrenceRow{"twoEmbedsInOneSegment",
                      [] {
                          // Derivation and output give the same segment, step and source, so the
                          // two embeds fall together into one use.
                          auto a = logical("A");
                          a->derivationDelta = trackerEmbed(trackerId("P"));
                          a->outputDelta = trackerEmbed(trackerId("P"));
                          return flow({a});
                      },
                      {trackerUse("A", Source::segmentEmbed)}},
        OccurrenceRow{"conditionAndOtherSegment",
                      [] {
                          // The uses come in flow order, A before B, each with the source that
                          // fits the way it refers to P.
                          auto a = logical("A");
                          a->matchClaims = {trackerCitingClaim("P")};
                          auto b = logical("B");
                          b->propositionIds = QList<QUuid>{idOf("P")};
                          return flow({a, b}, chain({"A>B"}));
                      },
                      {trackerUse("A", Source::condition), trackerUse("B", Source::segment)}},
        OccurrenceRow{"summary",
                      [] {
                          // A summary belongs to a step and not to one segment, hence the use
                          // without a segment id.
                          return flow(
                              {logical("A")}, {},
                              QList<SummaryPtr>{summary("A", trackerEmbed(trackerId("P")))});
                      },
                      {PropositionOccurrence{std::nullopt, QStringLiteral("A"), Source::summary}}},
        OccurrenceRow{"unused", [] { return flow({logical("A")}); }, {}}),
    [](const auto &row) { return std::string(row.param.name); });

// Each segment refers to P in a different way, which gives three uses with the indexes 0 to 2.
FlowPtr trackerThreeUses() {
    auto a = logical("A");
    a->propositionIds = QList<QUuid>{idOf("P")};
    auto b = logical("B");
    b->derivationDelta = trackerEmbed(trackerId("P"));
    auto c = logical("C");
    c->matchClaims = {trackerCitingClaim("P")};
    return flow({a, b, c}, chain({"A>B", "B>C"}));
}

// The notification counts are running totals. From index 0 previous wraps to 2, and next wraps
// from 2 to 0. Activating with an empty id leaves the proposition followed, as the deactivate
// after it still notifies (6 to 7). Once nothing is followed, stepping is silent.
TEST(PropositionTracker, StepsRoundBothWaysAndNotifiesOnlyRealChanges) {
    PropositionTracker tracker;
    int notified = 0;
    tracker.addListener([&] { ++notified; });
    const auto uses = trackerThreeUses();

    struct Step {
        const char *call;
        int index;
        int notifications;
    } steps[] = {
        {"activate", 0, 1}, {"previous", 2, 2}, {"next", 0, 3},          {"next", 1, 4},
        {"next", 2, 5},     {"next", 0, 6},     {"activateEmpty", 0, 6}, {"deactivate", 0, 7},
        {"next", 0, 7},     {"previous", 0, 7}, {"toggle", 0, 8},
    };
    // The last else takes every other text as a toggle, so a new kind of call needs a branch of
    // its own.
    for (const auto &step : steps) {
        const std::string call = step.call;
        if (call == "activate")
            tracker.activate(trackerId("P"), *uses);
        else if (call == "activateEmpty")
            tracker.activate(QString(), *uses);
        else if (call == "next")
            tracker.next();
        else if (call == "previous")
            tracker.previous();
        else if (call == "deactivate")
            tracker.deactivate();
        else
            tracker.toggleExpanded();
        EXPECT_EQ(tracker.currentIndex(), step.index) << call;
        EXPECT_EQ(notified, step.notifications) << call;
    }
    EXPECT_FALSE(tracker.activePropositionId());
    EXPECT_TRUE(tracker.isExpanded()) << "expansion survives the end of highlighting";
}

// The flow holds the id in lower case, so finding all three uses shows that letter case plays no
// part in the match, while the id is handed back in capitals.
TEST(PropositionTracker, AnIdInCapitalsFindsLowerCaseUsesAndIsKeptAsGiven) {
    PropositionTracker tracker;
    const QString upper = trackerId("P").toUpper();
    tracker.activate(upper, *trackerThreeUses());
    EXPECT_EQ(tracker.activePropositionId(), upper);
    EXPECT_EQ(tracker.occurrences().size(), 3);

    // Text that is no UUID is followed, and has no use.
    tracker.activate(QStringLiteral("not-an-id"), *trackerThreeUses());
    EXPECT_EQ(tracker.activePropositionId(), QStringLiteral("not-an-id"));
    EXPECT_TRUE(tracker.occurrences().isEmpty());
}

// With A1 and A2 in scope there are two uses, A1's embed and the summary of s. With A1 alone the
// summary drops out, as A2 of the same step is missing. The summary of "empty" has no segment in
// its step and counts in no row.
TEST(PropositionTracker, AScopedSummaryNeedsItsWholeStep) {
    auto a1 = logical("A1", QStringLiteral("s"));
    auto a2 = logical("A2", QStringLiteral("s"));
    a1->derivationDelta = trackerEmbed(trackerId("P"));
    const auto scoped = flow({a1, a2}, {},
                             QList<SummaryPtr>{summary("s", trackerEmbed(trackerId("P"))),
                                               summary("empty", trackerEmbed(trackerId("P")))});
    struct Row {
        const char *name;
        QSet<QUuid> scope;
        int uses;
        bool summary;
    } rows[] = {
        {"wholeStep", {idOf("A1"), idOf("A2")}, 2, true},
        {"partOfStep", {idOf("A1")}, 1, false},
        {"none", {}, 0, false},
    };
    for (const auto &row : rows) {
        PropositionTracker tracker;
        tracker.activateScoped(trackerId("P"), *scoped, row.scope);
        EXPECT_EQ(tracker.occurrences().size(), row.uses) << row.name;
        bool summaryKept = false;
        for (const auto &occurrence : tracker.occurrences())
            summaryKept |= occurrence.source == Source::summary;
        EXPECT_EQ(summaryKept, row.summary) << row.name;
    }
}

// The first toggle proves that the listener works before dispose. Afterwards the same kind of call
// must leave both counters alone, including the one for a listener added too late.
TEST(PropositionTracker, DisposeDropsListenersAndLaterChangesNotifyNoOne) {
    PropositionTracker tracker;
    int early = 0;
    int late = 0;
    tracker.addListener([&] { ++early; });
    tracker.toggleExpanded();
    ASSERT_EQ(early, 1);
    tracker.dispose();
    EXPECT_TRUE(tracker.isDisposed());
    tracker.addListener([&] { ++late; });
    tracker.activate(trackerId("P"), *trackerThreeUses());
    tracker.next();
    tracker.toggleExpanded();
    tracker.deactivate();
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 0);
}

}  // namespace
