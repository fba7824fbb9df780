// Node validation: moderation markers, tag warnings, broken node references and solution flows,
// the problem keys behind them (temporary ids of any form), the texts shown per problem, and the
// memo that keeps findings per node record.

#include "edit_mindmap_session.h"
#include "protocol/features/moderation/moderation.h"
#include "shared/authoring/node_validation.h"

#include <gtest/gtest.h>

namespace edit_mindmap_test {
namespace {

using app::IssueSeverity;
using app::IssueSource;
using protocol::SolutionFlowScopeKind;

// The field is fixed to "content", so a test can tell that an issue's location took its field from
// the marker. Node and problem content ids are separate optionals because either one alone can tie
// a marker to a node.
std::shared_ptr<protocol::ViolationMarker> validationMarker(std::optional<QUuid> nodeId,
                                                            std::optional<QUuid> contentId,
                                                            std::optional<QString> label = {},
                                                            std::optional<QString> subLabel = {}) {
    auto made = std::make_shared<protocol::ViolationMarker>();
    made->nodeId = nodeId;
    made->problemContentId = contentId;
    made->field = QStringLiteral("content");
    made->label = label;
    made->subLabel = subLabel;
    return made;
}

// The parent id is what validation compares with the keys of a node's problems. Each reference
// gets a fresh id, so two made for the same parent are still two separate records.
NodeRefPtr dirtyRef(const QUuid &parent, bool dirty = true) {
    auto ref = std::make_shared<protocol::ProblemContentNodeRef>();
    ref->id = QUuid::createUuid();
    ref->refParentId = parent;
    ref->refedNodeId = idOf("child");
    ref->dirty = dirty;
    return ref;
}

// A flow of the scope; with `broken` two steps without an edge between them, with `dirty` a
// node reference marked dirty.
FlowPtr flow(SolutionFlowScopeKind kind, const QString &scope, bool broken = false,
             bool dirty = false) {
    // With both switches off the flow has no steps and no references, and it yields no finding.
    // Tests pass such a flow to keep the missing-flow warning out of their expected lists.
    auto made = std::make_shared<protocol::SolutionFlow>();
    made->scopeKind = kind;
    made->scopeRefId = scope;
    if (broken)
        for (int i = 0; i < 2; ++i) {
            // Two steps are the smallest flow in which an edge can be absent; only the segments
            // are filled here and the edges are left as constructed.
            auto segment = std::make_shared<protocol::SolutionSegment>();
            segment->role = protocol::SolutionSegmentRole::main;
            segment->derivationDelta = QStringLiteral(R"([{"insert":"步骤\n"}])");
            made->segments.push_back(segment);
        }
    if (dirty) {
        // This is a reference held by the flow, not by a problem's content as in dirtyRef, and it
        // is reported with a different text and under the field "refs".
        auto ref = std::make_shared<protocol::SolutionFlowNodeRef>();
        ref->dirty = true;
        made->refs.push_back(ref);
    }
    return made;
}

// Flow scopes are matched as strings, so the form matters: QUuid writes this one in lower case
// without braces, and a location's scopeRefId is expected in the same form.
QString text(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

std::shared_ptr<ServerNode> problemNode(QList<std::shared_ptr<protocol::Problem>> problems) {
    return makeNode("N", {}, std::move(problems));
}

// An empty problem node and an empty section give the baseline: a missing flow is reported per
// problem, so a node without problems has nothing to report.
TEST(NodeValidation, ANodeWithoutFindingsIsValid) {
    const auto empty = problemNode({});
    auto section = makeNode("S");
    section->kind = protocol::ServerNodeKind::section;
    for (const auto &node : {empty, section}) {
        const NodeValidationStatus status = validateNodeWithContext(*node, {}, {}, {});
        EXPECT_TRUE(status.isValid());
        EXPECT_TRUE(status.issues().isEmpty());
        EXPECT_TRUE(status.messages().isEmpty());
    }
}

// The expected texts number problems from 1 by their position in the node. With one problem the
// text stands bare; with three, each message starts with "题目 1：" to "题目 3：", and the problem
// without a key still takes its number, 2.
TEST(NodeValidation, MissingFlowsArePrefixedOnlyWhenTheNodeHasSeveralProblems) {
    const auto one = problemNode({problemWith(idOf("c1"))});
    EXPECT_EQ(validateNodeWithContext(*one, {}, {}, {}).messages(),
              QStringList{QStringLiteral("未添加逻辑脉络")});

    const auto three =
        problemNode({problemWith(idOf("c1")), problemWith(std::nullopt), problemWith(idOf("c3"))});
    const NodeValidationStatus status = validateNodeWithContext(*three, {}, {}, {});
    EXPECT_EQ(status.messages(), (QStringList{QStringLiteral("题目 1：未添加逻辑脉络"),
                                              QStringLiteral("题目 2：未添加逻辑脉络"),
                                              QStringLiteral("题目 3：未添加逻辑脉络")}));
    ASSERT_EQ(status.issues().size(), 3);
    EXPECT_FALSE(status.isValid());
    // Issues carry no prefix; the problem without a key has none in its location.
    EXPECT_EQ(status.issues()[0].message, QStringLiteral("未添加逻辑脉络"));
    EXPECT_EQ(status.issues()[0].location.problemContentId, idOf("c1"));
    EXPECT_EQ(status.issues()[0].location.scopeRefId, text(idOf("c1")));
    EXPECT_EQ(status.issues()[0].location.field, QStringLiteral("solutionFlow"));
    // The problem without a key is still reported, but with no content id or scope to point at.
    // Code that follows a location has to cope with both being empty.
    EXPECT_EQ(status.issues()[1].location.problemContentId, std::nullopt);
    EXPECT_EQ(status.issues()[1].location.scopeRefId, std::nullopt);

    // A section without a flow is not asked for one.
    auto section = makeNode("S", {}, {problemWith(idOf("c1"))});
    // Only the kind is changed here; the problem stays in the node. That shows the demand for a
    // flow per problem depends on the kind and not on whether problems are present.
    section->kind = protocol::ServerNodeKind::section;
    EXPECT_TRUE(validateNodeWithContext(*section, {}, {}, {}).issues().isEmpty());
}

// A marker counts if its node id is this node's or its content id is the key of one of the node's
// problems. Its text is "label - subLabel" when both are given, the one that is given otherwise,
// and a general text when both are absent or empty strings.
TEST(NodeValidation, MarkersConcernTheNodeByIdOrByOneOfItsProblemKeys) {
    const auto node = problemNode({problemWith(idOf("c1"))});
    // The problem has its flow, so no missing-flow warning is added and each row can compare the
    // complete message list with the marker's text alone.
    const QList<FlowPtr> flows{flow(SolutionFlowScopeKind::problem, text(idOf("c1")))};
    struct Row {
        std::shared_ptr<protocol::ViolationMarker> marker;
        QStringList messages;
    };
    const std::vector<Row> rows{
        {validationMarker(node->id, {}), {QStringLiteral("内容存在违规")}},
        {validationMarker(node->id, {}, QStringLiteral("涉政"), QStringLiteral("图片")),
         {QStringLiteral("涉政 - 图片")}},
        {validationMarker(node->id, {}, {}, QStringLiteral("图片")), {QStringLiteral("图片")}},
        {validationMarker(node->id, {}, QStringLiteral(""), QStringLiteral("")),
         {QStringLiteral("内容存在违规")}},
        // Another node's marker counts through this node's problem.
        {validationMarker(idOf("other"), idOf("c1"), QStringLiteral("广告")),
         {QStringLiteral("广告")}},
        {validationMarker(idOf("other"), idOf("c9"), QStringLiteral("广告")), {}},
        {validationMarker(idOf("other"), {}, QStringLiteral("广告")), {}},
    };
    for (const Row &row : rows) {
        // Each row is validated with its marker alone, so an empty expected list means that this
        // very marker was passed over.
        const NodeValidationStatus status =
            validateNodeWithContext(*node, {}, flows, ViolationMarkers{row.marker});
        EXPECT_EQ(status.messages(), row.messages) << row.messages.join(',').toStdString();
    }
    // The location is the marker's: its node (else this one), content and field.
    const auto status = validateNodeWithContext(
        *node, {}, flows,
        ViolationMarkers{validationMarker(std::nullopt, idOf("c1"), QStringLiteral("x"))});
    // This marker has no node id and is matched through c1, so the node id in the location can
    // only come from the validated node.
    ASSERT_EQ(status.issues().size(), 1);
    EXPECT_EQ(status.issues()[0].source, IssueSource::serverModeration);
    EXPECT_EQ(status.issues()[0].location.nodeId, node->id);
    EXPECT_EQ(status.issues()[0].location.problemContentId, idOf("c1"));
    EXPECT_EQ(status.issues()[0].location.field, QStringLiteral("content"));
}

// However many references are dirty, the node gets one finding. Its location names a problem only
// when the dirty references share it: c1 and c1 give c1, while c1 and c2 give no problem id.
TEST(NodeValidation, DirtyReferencesMakeOneFindingPointingAtTheirProblemWhenThereIsOne) {
    const auto node = problemNode({problemWith(idOf("c1")), problemWith(idOf("c2"))});
    // Both problems have flows, so the single issue asserted below is the reference finding and
    // nothing else.
    const QList<FlowPtr> flows{flow(SolutionFlowScopeKind::problem, text(idOf("c1"))),
                               flow(SolutionFlowScopeKind::problem, text(idOf("c2")))};
    struct Row {
        const char *name;
        QList<NodeRefPtr> refs;
        bool found;
        std::optional<QUuid> problem;
    };
    const std::vector<Row> rows{
        {"two under one problem", {dirtyRef(idOf("c1")), dirtyRef(idOf("c1"))}, true, idOf("c1")},
        {"two under two problems", {dirtyRef(idOf("c1")), dirtyRef(idOf("c2"))}, true, {}},
        {"clean ones do not count", {dirtyRef(idOf("c1"), false)}, false, {}},
        {"another node's", {dirtyRef(idOf("c9"))}, false, {}},
    };
    for (const Row &row : rows) {
        const NodeValidationStatus status = validateNodeWithContext(*node, row.refs, flows, {});
        if (!row.found) {
            EXPECT_TRUE(status.issues().isEmpty()) << row.name;
            continue;
        }
        ASSERT_EQ(status.issues().size(), 1) << row.name;
        const app::ValidationIssue &issue = status.issues()[0];
        EXPECT_EQ(issue.message, QStringLiteral("存在失效的节点引用，请重新绑定")) << row.name;
        EXPECT_EQ(issue.source, IssueSource::dirtyRef);
        EXPECT_EQ(issue.location.field, QStringLiteral("problemContentNodeRef"));
        EXPECT_EQ(issue.location.problemContentId, row.problem) << row.name;
        // The node has two problems, yet this text carries no "题目" number, even when the location
        // names one of them: the finding is made for the node as a whole.
        EXPECT_EQ(status.messages(), QStringList{issue.message}) << row.name;
    }
}

// A temporary id is used in two ways. Flows are found by the trimmed text, case included; markers
// and references are matched by the key, which is the id parsed as a UUID. Text that is no UUID
// gives no key but can still find its flow.
TEST(NodeValidation, TemporaryIdsMatchFlowsAsWrittenAndKeysLowerCasedNeverThrowing) {
    // The surrounding spaces and the upper-case letters are both deliberate: the flow below is
    // stored trimmed but in upper case, so lower-casing the id before the flow lookup would miss
    // it.
    const QString mixed = QStringLiteral("  6F9619FF-8B86-D011-B42D-00CF4FC964FF ");
    const QUuid key = QUuid::fromString(mixed.trimmed().toLower());
    // Neither problem has a content id, so everything here rests on the temporary ids. The second
    // one cannot be parsed as a UUID and is matched through its flow only.
    const auto node = problemNode(
        {problemWith(std::nullopt, QStringLiteral("x"), mixed),
         problemWith(std::nullopt, QStringLiteral("y"), QStringLiteral("tmp-not-a-uuid"))});
    const QList<FlowPtr> flows{
        flow(SolutionFlowScopeKind::problem, mixed.trimmed()),
        flow(SolutionFlowScopeKind::problem, QStringLiteral("tmp-not-a-uuid"))};
    const NodeValidationStatus status = validateNodeWithContext(
        *node, {dirtyRef(key)}, flows,
        ViolationMarkers{validationMarker(idOf("other"), key, QStringLiteral("违规"))});
    // Both flows found; the marker and the reference reach the first problem by its key.
    EXPECT_EQ(status.messages(), (QStringList{QStringLiteral("违规"),
                                              QStringLiteral("存在失效的节点引用，请重新绑定")}));
    // Index 1 is the reference finding, as marker findings come before reference findings.
    EXPECT_EQ(status.issues()[1].location.problemContentId, key);

    // A flow keyed in lower case is not the mixed-case problem's flow.
    const NodeValidationStatus lower = validateNodeWithContext(
        *node, {}, {flow(SolutionFlowScopeKind::problem, mixed.trimmed().toLower())}, {});
    // Both problems are reported: the first because the letter case differs, the second because
    // the list no longer holds a flow for its id.
    EXPECT_EQ(lower.messages(), (QStringList{QStringLiteral("题目 1：未添加逻辑脉络"),
                                             QStringLiteral("题目 2：未添加逻辑脉络")}));

    // The same rules are checked on problemContentKey directly. Text that is no UUID, blank text
    // and an absent id each give no key, and the form with braces gives the same key as the bare
    // one.
    struct Row {
        std::optional<QString> tempId;
        std::optional<QUuid> key;
    };
    const std::vector<Row> rows{
        {QStringLiteral("tmp-1"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {std::nullopt, std::nullopt},
        {QStringLiteral("{6F9619FF-8B86-D011-B42D-00CF4FC964FF}"), key},
    };
    for (const Row &row : rows)
        EXPECT_EQ(problemContentKey(*problemWith(std::nullopt, QStringLiteral("s"), row.tempId)),
                  row.key);
}

// The first problem's flow is broken and the second's holds a dirty reference. Findings come in
// the order of the problems, so the first issue belongs to c1 and the last to c2.
TEST(NodeValidation, FlowFindingsMoveToTheNodeAndOnlyWarningsAreShown) {
    const auto node = problemNode({problemWith(idOf("c1")), problemWith(idOf("c2"))});
    const QList<FlowPtr> flows{flow(SolutionFlowScopeKind::problem, text(idOf("c1")), true, false),
                               flow(SolutionFlowScopeKind::problem, text(idOf("c2")), false, true)};
    const NodeValidationStatus status = validateNodeWithContext(*node, {}, flows, {});
    // Only a lower bound is asserted, since the broken flow may yield more than one finding; the
    // checks below therefore look at the first and last issue and not at fixed positions.
    ASSERT_GE(status.issues().size(), 2);
    const app::ValidationIssue &first = status.issues().first();
    EXPECT_EQ(first.source, IssueSource::solutionFlow);
    EXPECT_EQ(first.location.nodeId, node->id);
    EXPECT_EQ(first.location.problemContentId, idOf("c1"));
    EXPECT_TRUE(status.messages().first().startsWith(QStringLiteral("题目 1：")));
    // The "题目 1：" prefix belongs to the shown messages only. The issue keeps the bare text, and
    // its location says which problem is meant.
    EXPECT_FALSE(first.message.startsWith(QStringLiteral("题目")));
    const app::ValidationIssue &last = status.issues().last();
    EXPECT_EQ(last.message, QStringLiteral("存在失效的子题型引用，请重新绑定"));
    EXPECT_EQ(last.location.field, QStringLiteral("refs"));
    EXPECT_EQ(last.location.problemContentId, idOf("c2"));
    EXPECT_EQ(last.location.scopeRefId, text(idOf("c2")));
    EXPECT_EQ(status.messages().last(), QStringLiteral("题目 2：存在失效的子题型引用，请重新绑定"));

    // A section's flow by the node's id.
    auto section = makeNode("S");
    // For a section the flow is looked up by the node's own id under the section scope, so there
    // is no problem to number and the message stays bare.
    section->kind = protocol::ServerNodeKind::section;
    const NodeValidationStatus sectionStatus = validateNodeWithContext(
        *section, {}, {flow(SolutionFlowScopeKind::section, text(section->id), false, true)}, {});
    ASSERT_EQ(sectionStatus.issues().size(), 1);
    EXPECT_EQ(sectionStatus.issues()[0].location.scopeKind, SolutionFlowScopeKind::section);
    EXPECT_EQ(sectionStatus.messages(),
              QStringList{QStringLiteral("存在失效的子题型引用，请重新绑定")});
}

TEST(NodeValidation, HintsAreFindingsThatLeaveTheNodeValid) {
    app::ValidationIssue hint;
    hint.message = QStringLiteral("提示");
    hint.severity = IssueSeverity::hint;
    EXPECT_TRUE(NodeValidationStatus({hint}, {}).isValid());
    // The warning is a copy of the hint with another severity, so the severity alone decides
    // validity. The message list is empty in both cases and plays no part in it.
    app::ValidationIssue warning = hint;
    warning.severity = IssueSeverity::warning;
    EXPECT_FALSE(NodeValidationStatus({hint, warning}, {}).isValid());
}

// Of the three tags, "模块:函数" passes, "来源:课本" is reported for its dimension "来源", and the one
// without a colon is skipped, which leaves exactly one issue.
TEST(NodeValidation, TagsOutsideTheRecommendedDimensionsWarnMalformedOnesAreNotReported) {
    auto node = problemNode({});
    node->tags = QStringList{QStringLiteral("模块:函数"), QStringLiteral("来源:课本"),
                             QStringLiteral("没有冒号")};
    const NodeValidationStatus status = validateNodeWithContext(*node, {}, {}, {});
    ASSERT_EQ(status.issues().size(), 1);
    EXPECT_EQ(status.issues()[0].source, IssueSource::nodeTag);
    EXPECT_EQ(status.issues()[0].location.field, QStringLiteral("tags"));
    EXPECT_TRUE(status.messages()[0].contains(QStringLiteral("来源")));
}

// The memo's validation counter is the measure here. It goes from 20 for the first pass to 21
// after one node is edited, then to 41 once a new flow makes all 20 nodes due again.
TEST(NodeValidation, TheMemoRevalidatesOnlyTheRecordAnEditReplaced) {
    QList<std::shared_ptr<ServerNode>> nodes;
    QStringList names;
    for (int i = 0; i < 20; ++i) {
        names.push_back(QStringLiteral("n%1").arg(i));
        // Each node has one problem and no flow, so each gives exactly one message and the total
        // equals the number of nodes still lacking a flow. Content ids come from the node's name
        // plus "c", as in "n5c" below.
        nodes.push_back(makeNode(names.back(), {}, {problemWith(idOf(names.back() + "c"))}));
    }
    Session session(makeEditSpectrum(nodes, idsOf(names)));
    NodeValidationMemo memo;
    const auto validateAll = [&] {
        // The memo gets the session's current state before any node is asked for, so a change in
        // what the nodes are judged against is noticed before kept findings are handed out.
        memo.update(session.state());
        int messages = 0;
        for (const auto &node : session.history().nodes)
            messages += int(memo.validate(node).messages().size());
        return messages;
    };
    EXPECT_EQ(validateAll(), 20);
    EXPECT_EQ(memo.validations(), 20);

    // The edit goes in as a new record copied from the old one; the other 19 records stay as they
    // were and their findings are reused. A new title changes no finding, so the message total
    // stays 20.
    auto renamed = std::make_shared<ServerNode>(*session.state().nodeById(idOf("n3")));
    renamed->title = QStringLiteral("新标题");
    session.notifier().editContent(renamed);
    EXPECT_EQ(validateAll(), 20);
    EXPECT_EQ(memo.validations(), 21);

    // A flow added changes what every node may find.
    session.notifier().upsertSolutionFlowsForNode(
        {flow(SolutionFlowScopeKind::problem, text(idOf("n5c")))}, idOf("n5"));
    // Only n5 gains a flow, which takes the total to 19, yet all 20 nodes are validated again: 21
    // + 20 = 41.
    EXPECT_EQ(validateAll(), 19);
    EXPECT_EQ(memo.validations(), 41);
    // The extension judges as the memo does.
    EXPECT_TRUE(NodeValidationExtension::validateNode(session.state(),
                                                      *session.state().nodeById(idOf("n5")))
                    .isValid());
}

}  // namespace
}  // namespace edit_mindmap_test
