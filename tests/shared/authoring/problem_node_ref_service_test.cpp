// Node references extracted from problem contents, replaced per owner and renamed after a sync.

#include "edit_mindmap_session.h"

#include <gtest/gtest.h>

namespace edit_mindmap_test {
namespace {

const ProblemNodeRefService refService;

// Keeps order and duplicates, so the tests can tell two references to one node from a single
// reference.
QList<QUuid> targetsOf(const QList<NodeRefPtr> &refs) {
    QList<QUuid> targets;
    for (const auto &ref : refs)
        targets.push_back(ref->refedNodeId);
    return targets;
}

// Each call makes a new id, so two references with the same owner and target are still distinct
// objects with distinct ids.
NodeRefPtr ref(const char *owner, const char *target, bool dirty = false) {
    return std::make_shared<protocol::ProblemContentNodeRef>(
        protocol::ProblemContentNodeRef{.id = protocol::newUuidV4(),
                                        .refParentId = idOf(owner),
                                        .refedNodeId = idOf(target),
                                        .dirty = dirty});
}

// Changes the given problem in place and hands back the same pointer, which lets it wrap
// problemWith inside a table row. The problem's content must not be null.
std::shared_ptr<protocol::Problem> withAnswer(std::shared_ptr<protocol::Problem> problem,
                                              const QString &answer) {
    problem->content->answer = answer;
    return problem;
}

TEST(ProblemNodeRefs, ExtractionFromStemsAndLegacyAnswers) {
    // Upper-cased on purpose: the expected owner is the parsed idOf("temp"), so the letter case of
    // a temporary id must not change who owns the references.
    const QString tempId = idOf("temp").toString(QUuid::WithoutBraces).toUpper();
    const struct Row {
        const char *name;
        std::shared_ptr<protocol::Problem> problem;
        QList<QUuid> targets;
        QUuid owner;
    } rows[] = {
        {"two embeds of one node give two references",
         problemWith(idOf("c"), stemReferring({"X", "X"})), idsOf({"X", "X"}), idOf("c")},
        {"a temporary id, lower-cased, owns them",
         problemWith(std::nullopt, stemReferring({"Y"}), tempId), idsOf({"Y"}), idOf("temp")},
        {"no content id and no temporary id: none",
         problemWith(std::nullopt, stemReferring({"Y"})),
         {},
         {}},
        {"a plain-text stem: none", problemWith(idOf("c"), QStringLiteral("see node X")), {}, {}},
        {"an element without insert spoils the whole list",
         problemWith(idOf("c"), stemReferring({"X"}).replace(QStringLiteral("{\"insert\":\"\\n\"}"),
                                                             QStringLiteral("{\"retain\":1}"))),
         {},
         {}},
        {"a legacy answer with a node embed counts",
         withAnswer(problemWith(idOf("c"), QStringLiteral("[{\"insert\":\"x\\n\"}]")),
                    stemReferring({"Z"})),
         idsOf({"Z"}), idOf("c")},
        {"a valid answer without embeds gives none",
         withAnswer(problemWith(idOf("c"), stemReferring({"X"})),
                    QStringLiteral("[{\"insert\":\"42\\n\"}]")),
         idsOf({"X"}), idOf("c")},
        {"custom values that are no node embeds are skipped",
         problemWith(idOf("c"), QStringLiteral(R"([{"insert":{"custom":"{\"nodes\":5}"}},)"
                                               R"({"insert":{"custom":"not json"}},)"
                                               R"({"insert":{"custom":{"nodes":"{\"id\":7}"}}},)"
                                               R"({"insert":{"image":"a.png"}},{"insert":"\n"}])")),
         {},
         {}},
    };
    // Every row puts its problem into a node of its own, so references cannot leak from one case
    // into the next.
    for (const auto &row : rows) {
        const auto node = makeNode("N", {}, {row.problem});
        const auto refs = refService.extractNodeRefsFromNode(*node);
        EXPECT_EQ(targetsOf(refs), row.targets) << row.name;
        // A set drops repeated ids, so its size equals the list's only if no two references share
        // one. The row with X embedded twice depends on this: same owner, same target, two ids.
        QSet<QUuid> ids;
        for (const auto &each : refs) {
            EXPECT_EQ(each->refParentId, row.owner) << row.name;
            EXPECT_FALSE(each->dirty) << row.name;
            ids.insert(each->id);
        }
        EXPECT_EQ(ids.size(), refs.size()) << row.name << ": every reference has its own id";
    }
}

TEST(ProblemNodeRefs, ADecodedCustomMapIsReadAsWell) {
    // Here custom is a JSON object rather than a string holding JSON, while the nodes value inside
    // it is still encoded text. The id is upper case, so the target must also be matched
    // regardless of case.
    const QString stem = QStringLiteral(R"([{"insert":{"custom":{"nodes":"{\"id\":\"%1\"}"}}}])")
                             .arg(idOf("X").toString(QUuid::WithoutBraces).toUpper());
    const auto refs =
        refService.extractNodeRefsFromNode(*makeNode("N", {}, {problemWith(idOf("c"), stem)}));
    EXPECT_EQ(targetsOf(refs), idsOf({"X"}));
}

TEST(ProblemNodeRefs, UpdateReplacesOnlyTheNodesOwners) {
    // One reference belongs to owner c and one to another owner. The rows show which owners an
    // update touches: with embeds X and Y for c, "old" goes, K keeps its place and the new ones
    // follow it, giving K, X, Y.
    const NodeRefList current =
        NodeRefList::fromRange(QList<NodeRefPtr>{ref("c", "old"), ref("other", "K")});
    const struct Row {
        const char *name;
        std::shared_ptr<ServerNode> node;
        QList<QUuid> targets;
    } rows[] = {
        {"a stem that lost its embed drops the owner's references",
         makeNode("N", {}, {problemWith(idOf("c"), QStringLiteral("[{\"insert\":\"x\\n\"}]"))}),
         idsOf({"K"})},
        {"new embeds replace the owner's references after the others",
         makeNode("N", {}, {problemWith(idOf("c"), stemReferring({"X", "Y"}))}),
         idsOf({"K", "X", "Y"})},
        {"a node without problems keeps every reference", makeNode("N"), idsOf({"old", "K"})},
        {"a problem without an owner keeps the old ones",
         makeNode("N", {}, {problemWith(std::nullopt, stemReferring({"X"}))}), idsOf({"old", "K"})},
    };
    // Each row starts from the same current list, so the results also depend on updateNodeRefs
    // leaving its input unchanged.
    for (const auto &row : rows)
        EXPECT_EQ(targetsOf(refService.updateNodeRefs(current, *row.node).to<QList<NodeRefPtr>>()),
                  row.targets)
            << row.name;
}

TEST(ProblemNodeRefs, RefsFromParentToChildAreLiveRefsOfTheParentsOwners) {
    // Four references of which one qualifies: the second is dirty, the third belongs to an owner
    // outside the parent and the fourth points at Y instead of the child X.
    const NodeRefList current = NodeRefList::fromRange(
        QList<NodeRefPtr>{ref("c", "X"), ref("c", "X", true), ref("other", "X"), ref("c", "Y")});
    const auto parent = makeNode("P", {}, {problemWith(idOf("c"))});
    const auto child = makeNode("X");
    const auto found = refService.getRefsFromParentToChild(*child, parent.get(), current);
    ASSERT_EQ(found.size(), 1);
    // Compares pointers, so the service must return the stored reference itself and not an equal
    // copy.
    EXPECT_EQ(found[0], current[0]);
    // Without a parent there are no owners to match, so the result is empty. The same holds below
    // for a parent whose problem has no content id.
    EXPECT_TRUE(refService.getRefsFromParentToChild(*child, nullptr, current).isEmpty());
    EXPECT_TRUE(
        refService
            .getRefsFromParentToChild(*child, makeNode("Q", {}, {problemWith({})}).get(), current)
            .isEmpty());
}

TEST(ProblemNodeRefs, MappingsAfterASync) {
    const auto byTemp = ref("temp", "X");
    const auto byVersion = ref("v1", "Y", true);
    const auto untouched = ref("kept", "Z");
    const NodeRefList refs =
        NodeRefList::fromRange(QList<NodeRefPtr>{byTemp, byVersion, untouched});
    // With nothing to map, the result must still count as the same list as the input.
    EXPECT_TRUE(refService.applyRefParentIdMappings(refs, {}, {}).sameAs(refs));
    // The first map is keyed by the temporary id as text without braces, the second by QUuid.
    // "temp" appears in both, so the test can show which map takes precedence: the owner becomes
    // "server", not "never".
    const QHash<QString, QUuid> problems{
        {idOf("temp").toString(QUuid::WithoutBraces), idOf("server")}};
    const QHash<QUuid, QUuid> versions{{idOf("v1"), idOf("v2")}, {idOf("temp"), idOf("never")}};
    const auto mapped = refService.applyRefParentIdMappings(refs, problems, versions);
    ASSERT_EQ(mapped.size(), 3);
    EXPECT_EQ(mapped[0]->refParentId, idOf("server")) << "the temporary id map wins";
    EXPECT_EQ(mapped[0]->id, byTemp->id);
    // Renaming changes just the owner; the dirty flag and the target of the reference carry over.
    EXPECT_EQ(mapped[1]->refParentId, idOf("v2"));
    EXPECT_TRUE(mapped[1]->dirty);
    EXPECT_EQ(mapped[1]->refedNodeId, idOf("Y"));
    // A reference whose owner is in neither map is passed on as the same object.
    EXPECT_EQ(mapped[2], untouched);
    EXPECT_EQ(byTemp->refParentId, idOf("temp")) << "the input is not changed";
}

}  // namespace
}  // namespace edit_mindmap_test
