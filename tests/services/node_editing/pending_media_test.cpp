// The pending-media store: order and replacement, single-upload changes, what is ready, and how
// a finished sync hands out ids; the stem-analysis head of a solution flow.

#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/storage/storage.h"
#include "services/node_editing/pending_media.h"
#include "services/node_editing/pending_media_storage.h"
#include "services/node_editing/stem_analysis.h"
#include "support/qt_printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace node_editing;
using protocol::DeltaType;

// Version 5 ids are computed from the name, so the same name gives the same id in each call. A
// test can therefore expect uuidOf("P") without passing the id around.
QUuid uuidOf(const QString &name) {
    return QUuid::createUuidV5(QUuid(), name);
}

// Builds an entry keyed by its embed id and belonging to node N unless another is named. Only
// media outside the introduction gets a temporary id, "t-" plus the embed id, so upload("p",
// problemContent) carries "t-p" while an introBody upload carries none.
PendingMediaUpload upload(const QString &embedId, DeltaType type,
                          PendingMediaStatus status = PendingMediaStatus::awaitingSync,
                          std::optional<QUuid> contentId = {}, const QString &node = "N") {
    PendingMediaUpload item;
    item.embedId = embedId;
    item.nodeId = uuidOf(node);
    item.spectrumId = 7;
    item.deltaType = type;
    item.problemContentId = contentId;
    item.problemTempId =
        type == DeltaType::introBody ? std::nullopt : std::optional<QString>("t-" + embedId);
    item.mimeType = "image/png";
    item.bytes = "png";
    item.status = status;
    return item;
}

// Members are set up in the order they are declared, so the container has to come before the
// subscription and the store reference, which are both taken from it. On the way out the
// subscription goes before this handle to the container.
class PendingMediaTest : public ::testing::Test {
protected:
    // In memory: the files are pending_media_storage_test's.
    std::shared_ptr<state::Container> container =
        state::Container::root({pendingMediaStorageProvider.overrideWithValue(nullptr)});
    // Counts the changes the provider tells its listeners about. The tests use the count to tell a
    // call that changed the list from one that left it alone.
    state::Subscription subscription = container->listen(
        pendingMediaProvider, [this](const auto *, const auto &) { ++publishes; });
    PendingMedia &store = container->notifier(pendingMediaProvider);
    int publishes = 0;

    QStringList keys() { return container->read(pendingMediaProvider).keys(); }
    // The result of find is dereferenced unchecked, so ask only for a key that is registered at
    // that moment. The tests call this again after each change instead of holding on to an earlier
    // entry.
    const PendingMediaUpload &item(const QString &key) {
        return *container->read(pendingMediaProvider).find(key);
    }
};

// Registering a key a second time replaces the entry where it stands. "a" comes back with another
// delta type and still precedes "b".
TEST_F(PendingMediaTest, RegisterKeepsPlacesAndRemoveKeepsTheRest) {
    store.registerUpload(upload("a", DeltaType::introBody));
    store.registerUpload(upload("b", DeltaType::introBody));
    auto again = upload("a", DeltaType::problemContent);
    store.registerUpload(again);
    EXPECT_EQ(keys(), (QStringList{"a", "b"}));
    EXPECT_EQ(item("a").deltaType, DeltaType::problemContent);
    store.remove("a");
    EXPECT_EQ(keys(), QStringList{"b"});
    // Three registrations, the replacement among them, and one removal make four publishes.
    EXPECT_EQ(publishes, 4);
}

// All four calls name "x", which was never registered. They must neither create an entry nor wake
// the listeners.
TEST_F(PendingMediaTest, ChangesOfAnAbsentKeyPublishNothing) {
    store.registerUpload(upload("a", DeltaType::introBody));
    const int before = publishes;
    store.markReady("x");
    store.markUploading("x");
    store.markFailed("x", "boom");
    store.remove("x");
    EXPECT_EQ(publishes, before);
}

// An error belongs to the failed status alone. Leaving that status in either direction, to
// uploading or to ready, has to clear the text, or an old message would stay beside a running
// upload.
TEST_F(PendingMediaTest, StatusChangesSetAndClearTheError) {
    store.registerUpload(upload("a", DeltaType::introBody));
    store.markFailed("a", "boom");
    EXPECT_EQ(item("a").status, PendingMediaStatus::failed);
    EXPECT_EQ(item("a").error, QString("boom"));
    store.markUploading("a");
    EXPECT_EQ(item("a").status, PendingMediaStatus::uploading);
    EXPECT_EQ(item("a").error, std::nullopt);
    // Failing once more gives markReady an error to clear, since markUploading has already removed
    // the first one.
    store.markFailed("a", "again");
    store.markReady("a");
    EXPECT_EQ(item("a").status, PendingMediaStatus::readyToUpload);
    EXPECT_EQ(item("a").error, std::nullopt);
}

// Two conditions are crossed here. "problem" has the ready status but no content id, "waiting"
// needs no id but is not ready, "section" is introduction media and needs no id, and "answer" has
// both. The last two come out, in the order they were registered.
TEST_F(PendingMediaTest, ReadyForUploadNeedsAContentIdForProblemMedia) {
    store.registerUpload(
        upload("problem", DeltaType::problemContent, PendingMediaStatus::readyToUpload));
    store.registerUpload(
        upload("section", DeltaType::introBody, PendingMediaStatus::readyToUpload));
    store.registerUpload(
        upload("answer", DeltaType::problemAnswer, PendingMediaStatus::readyToUpload, uuidOf("P")));
    store.registerUpload(upload("waiting", DeltaType::introBody));
    QStringList ready;
    for (const auto &each : store.readyForUpload())
        ready.append(each.embedId);
    EXPECT_EQ(ready, (QStringList{"section", "answer"}));
}

// One row of the sync table: an entry, what the server reported about it, and the state expected
// afterwards.
struct SyncCase {
    const char *name;
    PendingMediaUpload before;
    // Whether the map handed out by the sync holds the entry's embed id. When it does, the id
    // given is that of "P".
    bool listedByServer;
    // Whether the entry's node is in the set of synced nodes.
    bool nodeSynced;
    PendingMediaStatus after;
    std::optional<QUuid> contentIdAfter;
};

class MarkSyncCompletedTest : public PendingMediaTest,
                              public ::testing::WithParamInterface<SyncCase> {};

// Runs one sync over a single entry and checks its status, content id and error together with the
// number of publishes.
TEST_P(MarkSyncCompletedTest, HandsOutIdsAndReleasesSectionMedia) {
    const SyncCase &row = GetParam();
    auto before = row.before;
    // An old error is planted so that the end of the test can tell a changed entry, whose error is
    // cleared, from one the sync left alone, which still says "old".
    before.error = "old";
    store.registerUpload(before);
    // The map holds an unrelated embed in each row, so a row with listedByServer false tests a
    // missing key and not an empty map.
    QHash<QString, QUuid> embedMap{{"other", uuidOf("O")}};
    if (row.listedByServer)
        embedMap.insert(before.embedId, uuidOf("P"));
    QSet<QUuid> synced;
    if (row.nodeSynced)
        synced.insert(before.nodeId);
    // Taken after the registration, which publishes too, so that only the sync is counted.
    const int published = publishes;
    store.markSyncCompleted(embedMap, synced);
    EXPECT_EQ(item(before.embedId).status, row.after);
    EXPECT_EQ(item(before.embedId).problemContentId, row.contentIdAfter);
    // A differing status can stand for any change because no row expects a new id or a cleared
    // error with the status left as it was. An unchanged entry must cause no publish.
    const bool changed = row.after != before.status;
    EXPECT_EQ(publishes, published + (changed ? 1 : 0));
    EXPECT_EQ(item(before.embedId).error, changed ? std::nullopt : std::optional<QString>("old"));
}

// Introduction media is released by its node being synced, problem media by its embed being
// listed. So ProblemNotListedStays keeps waiting although its node was synced. Failure is treated
// differently too: a failed section entry stays failed, while a failed problem entry that is
// listed becomes ready again, and its earlier id Q gives way to P.
INSTANTIATE_TEST_SUITE_P(
    Rows, MarkSyncCompletedTest,
    ::testing::Values(
        SyncCase{"SectionOfSyncedNode", upload("s", DeltaType::introBody), false, true,
                 PendingMediaStatus::readyToUpload, std::nullopt},
        SyncCase{"SectionWaitingForId",
                 upload("s", DeltaType::introBody, PendingMediaStatus::waitingForProblemId), false,
                 true, PendingMediaStatus::readyToUpload, std::nullopt},
        SyncCase{"SectionOfOtherNode", upload("s", DeltaType::introBody), false, false,
                 PendingMediaStatus::awaitingSync, std::nullopt},
        SyncCase{"FailedSectionStaysFailed",
                 upload("s", DeltaType::introBody, PendingMediaStatus::failed), false, true,
                 PendingMediaStatus::failed, std::nullopt},
        SyncCase{"ProblemListedGetsItsId", upload("p", DeltaType::problemContent), true, false,
                 PendingMediaStatus::readyToUpload, uuidOf("P")},
        SyncCase{"FailedProblemListedIsRetried",
                 upload("p", DeltaType::problemAnswer, PendingMediaStatus::failed, uuidOf("Q")),
                 true, false, PendingMediaStatus::readyToUpload, uuidOf("P")},
        SyncCase{"ProblemNotListedStays", upload("p", DeltaType::problemContent), false, true,
                 PendingMediaStatus::awaitingSync, std::nullopt}),
    [](const auto &row) { return std::string(row.param.name); });

// The JSON of a document holding the pending embeds of these ids, as the editor writes them.
QString documentWith(const QStringList &embedIds) {
    // Builds a list of insert operations, one custom embed for each id.
    QJsonArray ops;
    for (const QString &id : embedIds) {
        // JSON is nested as text twice. The value under the embed id is itself a string of JSON,
        // and the object around it is serialized again to become the string under "custom". A
        // reader has to parse the inner text to find the id.
        const QByteArray envelope =
            QJsonDocument(QJsonObject{{id, R"({"type":"image"})"}}).toJson(QJsonDocument::Compact);
        ops.append(QJsonObject{{"insert", QJsonObject{{"custom", QString::fromUtf8(envelope)}}}});
    }
    // The closing text operation ends the document with a line feed and is there even when no ids
    // are given.
    ops.append(QJsonObject{{"insert", "text\n"}});
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// Saving a node drops its uploads whose embed none of its documents holds, and only those: a
// document the saved node does not carry (a problem never loaded, no introduction) keeps the
// uploads it may hold, and another node's uploads stay.
TEST(PendingMediaSave, ANodeSavedWithoutAnEmbedDropsItsUpload) {
    // The same string serves as the upload's key and as the embed's key inside the documents, so
    // both sides must use the form without braces.
    const QString sKept = uuidOf("sKept").toString(QUuid::WithoutBraces);
    const QString sGone = uuidOf("sGone").toString(QUuid::WithoutBraces);
    const QString pKept = uuidOf("pKept").toString(QUuid::WithoutBraces);
    const QString pGone = uuidOf("pGone").toString(QUuid::WithoutBraces);
    const QString aKept = uuidOf("aKept").toString(QUuid::WithoutBraces);
    const QString other = uuidOf("other").toString(QUuid::WithoutBraces);
    // change alters the complete node before the check, and kept lists the surviving keys in the
    // order of registration.
    struct Row {
        const char *name;
        std::function<void(protocol::ServerNode &)> change;
        QStringList kept;
    };
    // With every document there, sGone and pGone are dropped. A problem without content might hold
    // pGone, so that one stays while sGone still goes. Without an introduction it is the other way
    // round.
    const std::vector<Row> rows{
        {"EveryDocumentThere", {}, {sKept, pKept, aKept, other}},
        {"AProblemNotLoaded",
         [](protocol::ServerNode &node) {
             node.problems.append(std::make_shared<protocol::Problem>());
         },
         {sKept, pKept, pGone, aKept, other}},
        {"NoIntroduction",
         [](protocol::ServerNode &node) { node.introBody.reset(); },
         {sKept, sGone, pKept, aKept, other}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a container of its own, so no upload dropped or kept by one row
        // reaches the next.
        auto container =
            state::Container::root({pendingMediaStorageProvider.overrideWithValue(nullptr)});
        auto &store = container->notifier(pendingMediaProvider);
        store.registerUpload(upload(sKept, DeltaType::introBody));
        store.registerUpload(upload(sGone, DeltaType::introBody));
        store.registerUpload(upload(pKept, DeltaType::problemContent));
        // This entry is ready and already has a content id, yet neither protects it once no
        // document holds its embed.
        store.registerUpload(upload(pGone, DeltaType::problemContent,
                                    PendingMediaStatus::readyToUpload, uuidOf("C")));
        store.registerUpload(upload(aKept, DeltaType::problemAnswer));
        // Belongs to node M and appears in none of the documents below. It must survive in each
        // row because the saved node is N.
        store.registerUpload(
            upload(other, DeltaType::problemContent, PendingMediaStatus::awaitingSync, {}, "M"));
        protocol::ServerNode node;
        node.id = uuidOf("N");
        node.introBody = documentWith({sKept});
        auto content = std::make_shared<protocol::ProblemContent>();
        content->content = documentWith({pKept});
        content->answer = documentWith({aKept});
        auto problem = std::make_shared<protocol::Problem>();
        problem->content = content;
        // This problem has a content object with its fields left at their defaults. It counts as
        // loaded and holding no embeds, unlike the problem without content that the second row
        // appends.
        auto empty = std::make_shared<protocol::Problem>();
        empty->content = std::make_shared<protocol::ProblemContent>();
        node.problems = {problem, empty};
        // The first row has no change, and calling an empty std::function would throw.
        if (row.change)
            row.change(node);
        store.removeUploadsMissingFrom(node);
        EXPECT_EQ(container->read(pendingMediaProvider).keys(), row.kept);
        container->dispose();
    }
}

// Neither the listed embed nor the synced node has an entry to act on, so listeners hear nothing.
TEST_F(PendingMediaTest, MarkSyncCompletedOnAnEmptyStoreDoesNothing) {
    store.markSyncCompleted({{"a", uuidOf("P")}}, {uuidOf("N")});
    EXPECT_EQ(publishes, 0);
}

// A content that has a server id is judged by that id alone. The temporary id is consulted only
// when the content has no server id.
TEST(PendingMediaUploadTest, MatchesContentByServerIdElseByTemporaryId) {
    auto item =
        upload("p", DeltaType::problemContent, PendingMediaStatus::awaitingSync, uuidOf("P"));
    protocol::ProblemContent content;
    content.id = uuidOf("Other");
    // The temporary ids agree, but the server ids differ (Other against P), and the mismatch wins.
    content.tempId = item.problemTempId;
    EXPECT_FALSE(item.matchesProblemContent(content));
    content.id = uuidOf("P");
    EXPECT_TRUE(item.matchesProblemContent(content));
    // Without a server id on the content the temporary id decides, even though the upload itself
    // already has a content id.
    content.id = std::nullopt;
    EXPECT_TRUE(item.matchesProblemContent(content));
    // With neither id on the content there is nothing to match by, and the answer is no.
    content.tempId = std::nullopt;
    EXPECT_FALSE(item.matchesProblemContent(content));
    // The node is the upload's own, but problem media never counts as its section's media.
    EXPECT_FALSE(item.matchesSectionNode(item.nodeId));
    EXPECT_TRUE(upload("s", DeltaType::introBody).matchesSectionNode(uuidOf("N")));
}

// ---- the stem-analysis head ----

std::shared_ptr<protocol::SolutionSegment>
segment(const QString &name, std::optional<QString> stepKey,
        protocol::SolutionSegmentType type = protocol::SolutionSegmentType::logical) {
    // The id comes from the name, so an edge made with the same name points at this segment
    // without a shared variable.
    auto result = std::make_shared<protocol::SolutionSegment>();
    result->id = uuidOf(name);
    result->stepKey = std::move(stepKey);
    result->type = type;
    return result;
}

// Nothing checks that the named segments exist. One row uses this to make an edge from Z, which is
// in no flow.
std::shared_ptr<protocol::SolutionSegmentEdge> flowEdge(const QString &from, const QString &to) {
    auto result = std::make_shared<protocol::SolutionSegmentEdge>();
    result->fromSegmentId = uuidOf(from);
    result->toSegmentId = uuidOf(to);
    return result;
}

// The expected root and the verdict on the head are separate, because the head is simply the first
// segment of the list and need not be the root.
struct HeadCase {
    const char *name;
    protocol::SolutionFlowScopeKind scope;
    QList<std::shared_ptr<protocol::SolutionSegment>> segments;
    QList<std::shared_ptr<protocol::SolutionSegmentEdge>> edges;
    std::optional<QString> root;  // the unique root's name
    bool headIsStemAnalysis;
};

class StemAnalysisTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(StemAnalysisTest, FindsTheUniqueRootAndJudgesIt) {
    const HeadCase &row = GetParam();
    protocol::SolutionFlow flow;
    flow.scopeKind = row.scope;
    flow.segments = row.segments;
    flow.edges = row.edges;
    const auto root = findUniqueRootSegment(flow);
    // Asserted, not just expected, because the next step reads the row's root name, which is there
    // only if the two agree.
    ASSERT_EQ(root != nullptr, row.root.has_value());
    if (root) {
        EXPECT_EQ(root->id, uuidOf(*row.root));
    }
    // An empty flow has no first segment. The null head then ends the check below before it is
    // dereferenced.
    const auto head = row.segments.isEmpty() ? nullptr : row.segments.first();
    EXPECT_EQ(head && isStemAnalysisSegmentForFlow(flow, *head), row.headIsStemAnalysis);
}

using Scope = protocol::SolutionFlowScopeKind;
const QString kStem = "stem-analysis:1";

// The unique root is the one segment that no other segment of the flow leads to. Two such segments
// or a cycle give none, a doubled edge changes nothing, and an edge from outside the flow does not
// count. The head passes only if it is that root, its step key matches exactly, its type is
// logical and the flow is a problem's. LeadingSpace, NoStepKey, Narrative, SectionFlow and
// StemButNotRoot each break one of these conditions.
INSTANTIATE_TEST_SUITE_P(
    Rows, StemAnalysisTest,
    ::testing::Values(
        HeadCase{"NoSegments", Scope::problem, {}, {}, std::nullopt, false},
        HeadCase{"OneStemSegment", Scope::problem, {segment("A", kStem)}, {}, "A", true},
        HeadCase{"ChainFromStem",
                 Scope::problem,
                 {segment("A", kStem), segment("B", "x")},
                 {flowEdge("A", "B"), flowEdge("A", "B")},
                 "A",
                 true},
        HeadCase{"TwoRoots",
                 Scope::problem,
                 {segment("A", kStem), segment("B", "x")},
                 {},
                 std::nullopt,
                 false},
        HeadCase{"EdgeFromOutsideIgnored",
                 Scope::problem,
                 {segment("A", kStem), segment("B", "x")},
                 {flowEdge("Z", "A"), flowEdge("A", "B")},
                 "A",
                 true},
        HeadCase{"EveryoneHasAnIncomingEdge",
                 Scope::problem,
                 {segment("A", kStem), segment("B", "x")},
                 {flowEdge("A", "B"), flowEdge("B", "A")},
                 std::nullopt,
                 false},
        HeadCase{"LeadingSpace", Scope::problem, {segment("A", " " + kStem)}, {}, "A", false},
        HeadCase{"NoStepKey", Scope::problem, {segment("A", std::nullopt)}, {}, "A", false},
        HeadCase{"Narrative",
                 Scope::problem,
                 {segment("A", kStem, protocol::SolutionSegmentType::narrative)},
                 {},
                 "A",
                 false},
        HeadCase{"SectionFlow", Scope::section, {segment("A", kStem)}, {}, "A", false},
        HeadCase{"StemButNotRoot",
                 Scope::problem,
                 {segment("A", kStem), segment("B", "x")},
                 {flowEdge("B", "A")},
                 "B",
                 false}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
