/*
 * Checks the warnings raised for a solution flow, the stricter check of proposition references,
 * the scanner that finds those references, and the memo that repeats only part of the validation.
 * Helpers build segments that raise no warning, and a row can then spoil one thing, so the
 * expected list holds just what that change brings. Warnings are turned into text lines and
 * compared in order. The memo test runs a chain of edits and compares each answer with the full
 * check.
 */
#include "services/node_editing/flow_fixture.h"
#include "services/node_editing/solution_flow/proposition_ledger_edits.h"
#include "services/node_editing/solution_flow/proposition_ref_scanner.h"
#include "services/node_editing/solution_flow/solution_flow_validation.h"
#include "services/node_editing/stem_analysis.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace node_editing;
using namespace flow_fixture;

namespace {

using StagePtr = std::shared_ptr<protocol::SolutionEvidenceStage>;
using ItemPtr = std::shared_ptr<protocol::SolutionEvidenceItem>;
using ClaimPtr = std::shared_ptr<protocol::SolutionMatchClaim>;

ItemPtr premise(const QString &text) {
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->premiseText = text;
    return item;
}

ItemPtr cites(const QString &proposition) {
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->propositionId = idOf(proposition);
    return item;
}

StagePtr stage(QList<ItemPtr> items, std::optional<QList<StagePtr>> children = std::nullopt) {
    auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
    stage->evidences = std::move(items);
    stage->childStages = std::move(children);
    return stage;
}

// The default target matches the default childIds of ValidationCase, so a claim passes the child
// check unless a row picks another target; nullopt leaves the target unset.
ClaimPtr claim(QList<StagePtr> stages, std::optional<QString> target = QStringLiteral("child")) {
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    if (target)
        claim->targetSubtypeNodeId = idOf(*target);
    claim->stages = std::move(stages);
    return claim;
}

QString lineDeltaOf(const QString &text) {
    // The text goes in unescaped, so it must hold no quote or backslash. An empty text gives a
    // body with only a line break, which counts as blank; the memo test uses that to empty a
    // derivation.
    return QStringLiteral(R"([{"insert":"%1\n"}])").arg(text);
}

// A logical segment without a gap.
SegmentPtr complete(const QString &name, std::optional<QString> stepKey = {}) {
    auto segment = logical(name, stepKey);
    // A bare logical segment is warned about its claim, derivation and output, so all three are
    // filled here.
    segment->matchClaims = {claim({stage({premise(QStringLiteral("已知 a>0"))})})};
    segment->derivationDelta = lineDeltaOf(QStringLiteral("推导"));
    segment->outputDelta = lineDeltaOf(QStringLiteral("结论"));
    return segment;
}

template <class F>
SegmentPtr completeWith(const QString &name, F change) {
    auto segment = complete(name);
    change(*segment);
    return segment;
}

// Sets the ledger on the flow it is given and returns that same flow, so a caller that must keep
// the earlier flow copies it first. No names means an empty ledger, not an unset one.
FlowPtr withLedger(FlowPtr flow, std::initializer_list<const char *> propositions) {
    QList<std::shared_ptr<protocol::SolutionProposition>> ledger;
    for (const auto *name : propositions) {
        auto proposition = std::make_shared<protocol::SolutionProposition>();
        proposition->id = idOf(name);
        proposition->text = QString::fromUtf8(name);
        ledger.append(proposition);
    }
    flow->propositionLedger = ledger;
    return flow;
}

// Gives one operation, not a whole body, so callers add the brackets and commas. The proposition's
// value is itself JSON held in a string, hence the escaped quotes.
QString propositionEmbed(const QString &name) {
    return QStringLiteral(R"({"insert":{"proposition":"{\"id\":\"%1\"}"}})")
        .arg(idOf(name).toString(QUuid::WithoutBraces));
}

// "message | field | segment | step key", with "-" for none.
QStringList describe(const QList<app::ValidationIssue> &issues, const FlowPtr &flow) {
    QStringList lines;
    for (const auto &issue : issues) {
        EXPECT_EQ(issue.source, app::IssueSource::solutionFlow);
        EXPECT_EQ(issue.severity, app::IssueSeverity::warning);
        EXPECT_EQ(issue.location.scopeKind, flow->scopeKind);
        EXPECT_EQ(issue.location.scopeRefId, flow->scopeRefId);
        EXPECT_FALSE(issue.location.nodeId);
        EXPECT_FALSE(issue.location.problemContentId);
        lines.append(issue.message + " | " + issue.location.field.value_or("-") + " | " +
                     (issue.location.segmentId ? nameOf(*issue.location.segmentId) : "-") + " | " +
                     issue.location.stepKey.value_or("-"));
    }
    return lines;
}

const QString t1 = "结构断链：多个步骤之间缺少连接。 | edges | - | -";
const QString t2 = "结构异常：缺少初始步骤。 | edges | - | -";
const QString t3 = "结构异常：存在多个起点，请保持唯一起点。 | edges | - | -";
const QString t4 = "结构异常：缺少最终结论步骤。 | edges | - | -";
const QString t5 = "结构异常：存在多个终点，请通过主干收束为唯一终点。 | edges | - | -";
const QString t6 = "结构异常：存在环路，步骤必须是有向无环图。 | edges | - | -";
const QString t7 = "结构断链：存在从起点不可达的步骤。 | edges | - | -";
const QString t8 = "结构断链：存在无法抵达最终结论的步骤。 | edges | - | -";

// With childIds set, a claim's target must be among them; nullopt turns that check off.
struct ValidationCase {
    const char *what;
    FlowPtr flow;
    QStringList expected;
    std::optional<QSet<QUuid>> childIds = QSet<QUuid>{idOf("child")};
};

void check(const ValidationCase &row) {
    // The flow is passed by pointer, so validation could change it unseen; its JSON is taken
    // before the call and compared after it.
    const auto before = row.flow->toJson();
    const auto result = validateSolutionFlowWithContext(row.flow, row.childIds);
    EXPECT_EQ(describe(result.warnings, row.flow), row.expected) << row.what;
    EXPECT_EQ(row.flow->toJson(), before) << row.what << ": the flow is not changed";
}

}  // namespace

// A start is a segment no edge enters, an end one that no edge leaves. In A>B, B>A, C>A the only
// start is C, but all three have an outgoing edge, so the end is missing and the cycle is
// reported. A self-loop counts as outgoing too: B>B leaves A>B without an end. With no usable edge
// between two segments, the broken-chain message comes alone, without those for two starts and two
// ends.
TEST(SolutionFlowValidation, TopologyMessages) {
    // An edge naming a missing segment is dropped, so A>X leaves A and B unconnected. Merges are
    // collapsed, so A>M, M>B joins A to B, and a flow of merges alone ends up empty and gets no
    // message, not even for its repeated summary x. With the id B used twice, both entries are
    // ends but only one is reached from A; with A used twice, both are starts and one cannot reach
    // the end.
    const ValidationCase rows[] = {
        {"a complete chain", flow({complete("A"), complete("B")}, chain({"A>B"})), {}},
        {"merges only: empty after collapsing",
         withLedger(flow({merge("M1"), merge("M2")}, chain({"M1>M2"}),
                         QList<SummaryPtr>{summary("M1"), summary("x"), summary("x")}),
                    {"P"}),
         {}},
        {"one logical segment", flow({complete("A")}), {}},
        {"two unconnected segments", flow({complete("A"), complete("B")}), {t1}},
        {"an edge to a missing segment is no connection",
         flow({complete("A"), complete("B")}, chain({"A>X"})),
         {t1}},
        {"no start, no end, a cycle",
         flow({complete("A"), complete("B")}, chain({"A>B", "B>A"})),
         {t2, t4, t6}},
        {"C starts a cycle without end",
         flow({complete("A"), complete("B"), complete("C")}, chain({"A>B", "B>A", "C>A"})),
         {t4, t6}},
        {"a self-loop on the only end",
         flow({complete("A"), complete("B")}, chain({"A>B", "B>B"})),
         {t4, t6}},
        {"two starts",
         flow({complete("A"), complete("B"), complete("C")}, chain({"A>C", "B>C"})),
         {t3}},
        {"two ends",
         flow({complete("A"), complete("B"), complete("C")}, chain({"A>B", "A>C"})),
         {t5}},
        {"repeated edges count once",
         flow({complete("A"), complete("B")},
              {edge("A", "B"), edge("A", "B", EdgeType::branch), edge("A", "X")}),
         {}},
        {"a repeated segment id is not reached from the start",
         flow({complete("A"), complete("B"), complete("B")}, chain({"A>B"})),
         {t5, t7}},
        {"a repeated segment id does not reach the end",
         flow({complete("A"), complete("A"), complete("B")}, chain({"A>B"})),
         {t3, t8}},
        {"a topology-only merge between two steps joins them",
         flow({complete("A"), merge("M"), complete("B")}, chain({"A>M", "M>B"})),
         {}},
    };
    for (const auto &row : rows)
        check(row);
}

// Only the first repeated key and the first key without a step are reported: of a, a, x, y, b, b
// the warnings name a and x, not b or y.
TEST(SolutionFlowValidation, SummaryMessages) {
    // A summary's key is compared with its spaces, so " a " matches no step although the segment's
    // key is spelled the same way, and the warning shows it untrimmed. A lone stem head gets no
    // warnings for its bare content, yet its key still counts as a step for summaries, so only the
    // repeat is reported.
    const ValidationCase rows[] = {
        {"a repeated key, then a key of no step",
         flow({complete("A", QStringLiteral("a")), complete("B", QStringLiteral("b"))},
              chain({"A>B"}),
              QList<SummaryPtr>{summary("a"), summary("a"), summary("x"), summary("y"),
                                summary("b"), summary("b")}),
         {"结论汇总异常：存在重复的步骤汇总，请删除重复项后再保存。 | stepSummaries | - | a",
          "结论汇总异常：存在找不到所属步骤的汇总卡，请删除后重新创建。 | stepSummaries | - | x"}},
        {"keys compare as stored",
         flow({complete("A", QStringLiteral(" a "))}, {}, QList<SummaryPtr>{summary(" a ")}),
         {"结论汇总异常：存在找不到所属步骤的汇总卡，请删除后重新创建。 | stepSummaries | - |  "
          "a "}},
        {"the stem head alone: no topology or segment message, summaries still checked",
         flow({logical("S", QStringLiteral("stem-analysis:1"))}, {},
              QList<SummaryPtr>{summary("stem-analysis:1"), summary("stem-analysis:1")}),
         {"结论汇总异常：存在重复的步骤汇总，请删除重复项后再保存。 | stepSummaries | - | "
          "stem-analysis:1"}},
    };
    for (const auto &row : rows)
        check(row);
}

TEST(SolutionFlowValidation, SegmentMessages) {
    // The label is the stage's path counted from 1, so 1.1 is the first child of the first stage.
    const auto stale = [](const QString &label) {
        return "第1步：条件组 " + label +
               " 引用了已失效的命题，请重新选择。 | matchClaims.stages.evidences.propositionId | A "
               "| A";
    };
    // A stage is empty when it has neither usable evidence nor a child stage. A citation of a
    // deleted proposition is not usable, so a stage with nothing else gets the stale message first
    // and then this one.
    const auto empty = [](const QString &label) {
        return "第1步：条件组 " + label +
               " 为空，请补充至少一条命中条件或复合子条件。 | matchClaims.stages | A | A";
    };
    // The stem head takes no number, and segments with the same step key share one number as
    // branches. In the last row B1 and B2 both have the key b, so B2 is named 第1步 (分支2), and
    // complete B1 adds no line.
    const ValidationCase rows[] = {
        {"a narrative without text",
         flow({narrative("N")}),
         {"补充叙述：缺少“叙述内容”。 | narrativeDelta | N | N"}},
        {"a narrative with text and nothing else",
         flow({completeWith("N",
                            [](auto &s) {
                                // A narrative segment is judged by its narrative text and needs no
                                // claim.
                                s.type = protocol::SolutionSegmentType::narrative;
                                s.narrativeDelta = lineDeltaOf("旁白");
                                s.matchClaims.clear();
                            })}),
         {}},
        {"a bare logical segment",
         flow({logical("A")}),
         {"第1步：缺少“命中子题型”。 | matchClaims | A | A",
          "第1步：缺少“本步解析”。 | derivationDelta | A | A",
          "第1步：缺少“本步结论”。 | outputDelta | A | A"}},
        {"blank rich text counts as missing",
         flow({completeWith("A",
                            [](auto &s) {
                                // Two forms of blank are tried: a valid body whose only text is a
                                // line break, and a string of spaces that is no JSON at all.
                                s.derivationDelta = QStringLiteral(R"([{"insert":"\n"}])");
                                s.outputDelta = QStringLiteral("  ");
                            })}),
         {"第1步：缺少“本步解析”。 | derivationDelta | A | A",
          "第1步：缺少“本步结论”。 | outputDelta | A | A"}},
        {"two claims: only the first is checked",
         flow({completeWith("A", [](auto &s) { s.matchClaims.append(claim({}, std::nullopt)); })}),
         {"第1步：仅允许一个“命中子题型”。 | matchClaims | A | A"}},
        {"no target, no stage",
         flow({completeWith("A", [](auto &s) { s.matchClaims = {claim({}, std::nullopt)}; })}),
         {"第1步：未选择“命中子题型”。 | matchClaims.targetSubtypeNodeId | A | A",
          "第1步：缺少“条件组”。 | matchClaims.stages | A | A"}},
        {"a target that is no child",
         flow({completeWith(
             "A", [](auto &s) { s.matchClaims[0]->targetSubtypeNodeId = idOf("other"); })}),
         {"第1步：命中子题型必须是当前节点的直接子节点。 | matchClaims.targetSubtypeNodeId | A | "
          "A"}},
        {"a target that is no child, without child ids",
         flow({completeWith(
             "A", [](auto &s) { s.matchClaims[0]->targetSubtypeNodeId = idOf("other"); })}),
         {},
         std::nullopt},
        {"a stage citing only a deleted proposition",
         withLedger(flow({completeWith(
                        "A", [](auto &s) { s.matchClaims = {claim({stage({cites("gone")})})}; })}),
                    {"P"}),
         {stale("1"), empty("1")}},
        {"a stage citing a ledger proposition",
         withLedger(flow({completeWith(
                        "A", [](auto &s) { s.matchClaims = {claim({stage({cites("P")})})}; })}),
                    {"P"}),
         {}},
        {"nested stages report depth first",
         flow({completeWith("A",
                            [](auto &s) {
                                // Stage 1 cites only a deleted proposition but has children, so it
                                // is stale and not empty; the same holds for 1.1. Its child 1.1.1
                                // has nothing and is empty. 1.2 has a real premise and gives no
                                // message, and stage 2 holds only spaces. Parents come before
                                // children, and everything under 1 before 2.
                                s.matchClaims = {claim({
                                    stage({cites("gone")},
                                          QList<StagePtr>{
                                              stage({cites("gone")}, QList<StagePtr>{stage({})}),
                                              stage({premise("ok")})}),
                                    stage({premise("  ")}),
                                })};
                            })}),
         {stale("1"), stale("1.1"), empty("1.1.1"), empty("2")}},
        {"no stage has any evidence",
         flow({completeWith("A",
                            [](auto &s) {
                                // A blank premise and an empty child are all there is, so a
                                // warning for the claim as a whole follows the one for 1.1. Stage
                                // 1 itself is not called empty, because it has a child.
                                s.matchClaims = {
                                    claim({stage({premise(" ")}, QList<StagePtr>{stage({})})})};
                            })}),
         {empty("1.1"), "第1步：条件组缺少有效命中条件。 | matchClaims.stages | A | A"}},
        {"a premise delta with visible text is evidence",
         flow({completeWith("A",
                            [](auto &s) {
                                // The plain premise text is empty, so only the rich text can make
                                // this item count.
                                auto item = premise("");
                                item->premiseDelta = lineDeltaOf("由题意");
                                s.matchClaims = {claim({stage({item})})};
                            })}),
         {}},
        {"introducing a proposition missing from the ledger is no gap",
         flow({completeWith("A", [](auto &s) { s.propositionIds = QList<QUuid>{idOf("gone")}; })}),
         {}},
        {"names follow the titles; the stem head is not checked",
         flow({logical("S", QStringLiteral("stem-analysis:1")), complete("B1", QStringLiteral("b")),
               logical("B2", QStringLiteral("b")), complete("C")},
              chain({"S>B1", "S>B2", "B1>C", "B2>C"})),
         {"第1步 (分支2)：缺少“命中子题型”。 | matchClaims | B2 | b",
          "第1步 (分支2)：缺少“本步解析”。 | derivationDelta | B2 | b",
          "第1步 (分支2)：缺少“本步结论”。 | outputDelta | B2 | b"}},
    };
    for (const auto &row : rows)
        check(row);
}

TEST(SolutionFlowValidation, StrictPropositionViolations) {
    const auto shortId = [](const char *name) {
        return idOf(name).toString(QUuid::WithoutBraces).left(8);
    };
    // A introduces P and so may cite it in its body without a violation.
    auto a = complete("A");
    a->propositionIds = QList<QUuid>{idOf("P")};
    a->outputDelta = "[" + propositionEmbed("P") + "]";
    auto b = complete("B");
    // B introduces nothing. Citing P in a condition is reported, but gone is not in the ledger and
    // is left out of this check, here and in the narrative below.
    b->matchClaims = {claim({stage({cites("P"), cites("gone")})})};
    // P is cited twice more in the body, yet the condition's message stays the only one for P in
    // B.
    b->derivationDelta = "[" + propositionEmbed("P") + "," + propositionEmbed("P") + "]";
    // The custom envelope, the id in capitals.
    b->outputDelta =
        QStringLiteral(R"({"ops":[{"insert":{"custom":{"proposition":{"id":"%1"}}}}]})")
            .arg(idOf("Q").toString(QUuid::WithoutBraces).toUpper());
    b->narrativeDelta = "[" + propositionEmbed("gone") + "]";
    const auto given =
        withLedger(flow({a, b}, chain({"A>B"}),
                        QList<SummaryPtr>{summary("B", "[" + propositionEmbed("P") + "]")}),
                   {"P", "Q"});

    // Q is recognised despite its capitals and shown in lower case. The summary of B cites P
    // without adding a message.
    EXPECT_EQ(collectStrictPropositionViolations(given),
              (QStringList{"第2步：条件引用了未引入此环节的命题 (" + shortId("P") +
                               "…)，请先引入该命题或移除引用。",
                           "第2步：正文引用了未引入此环节的命题 (" + shortId("Q") +
                               "…)，请先引入该命题或移除引用。"}));
    EXPECT_TRUE(collectStrictPropositionViolations(flow({complete("A")})).isEmpty());
}

TEST(PropositionRefScanner, ScansSummaryStepsFirstThenSegmentsInStepOrder) {
    auto a = logical("A", QStringLiteral(" a "));
    a->propositionIds = QList<QUuid>{idOf("P")};
    a->outputDelta = "[" + propositionEmbed("P") + "]";
    // Q is the second item of the second child of the first stage, so the scan gives stage path 0,
    // 1 and evidence index 1. These count from 0, unlike the labels in the warnings, where this
    // stage would be 1.2. The premise x cites nothing but still takes up an index.
    a->matchClaims = {
        claim({stage({}, QList<StagePtr>{stage({}), stage({premise("x"), cites("Q")})})})};
    const auto given = flow({a}, {},
                            QList<SummaryPtr>{summary("s", "[" + propositionEmbed("R") + "]"),
                                              summary("s", "[" + propositionEmbed("Q") + "]")});

    const auto refs = PropositionRefScanner::scanFlow(*given);

    // The four are R from the summary, the link to P, Q in the claim and P in the output; the
    // second summary for s adds nothing. The test stops here if the count differs, since the lines
    // below index up to 3.
    ASSERT_EQ(refs.size(), 4);
    EXPECT_EQ(refs[0].propositionId, idOf("R")) << "the summary's step first, its first summary";
    EXPECT_EQ(refs[0].source, PropositionRefSourceType::summaryEmbedRef);
    EXPECT_FALSE(refs[0].segmentId);
    EXPECT_EQ(refs[0].stepKey, "s");
    EXPECT_EQ(refs[1].source, PropositionRefSourceType::linkMeta);
    EXPECT_EQ(refs[1].stepKey, "a");
    EXPECT_EQ(refs[2].propositionId, idOf("Q"));
    EXPECT_EQ(refs[2].field, PropositionRefFieldKind::matchClaim);
    EXPECT_EQ(refs[2].stagePath, (QList<int>{0, 1}));
    EXPECT_EQ(refs[2].evidenceIndex, 1);
    EXPECT_EQ(refs[3].field, PropositionRefFieldKind::output);
    EXPECT_EQ(refs[3].segmentId, idOf("A"));

    // Text that is no JSON, or JSON of another shape such as ops holding a map, must give an empty
    // list and not an exception.
    for (const auto *text : {"[]", "{}", "not json", R"({"ops":{}})", R"([{"insert":"x"}])"})
        EXPECT_TRUE(
            PropositionRefScanner::extractPropositionIdsFromDeltaJson(QString(text)).isEmpty())
            << text;
    // The value is a JSON string that holds another JSON string, so after the body is read it must
    // be parsed twice more to reach the map, with the id.
    const auto doubly =
        QStringLiteral(R"([{"insert":{"proposition":"\"{\\\"id\\\":\\\"%1\\\"}\""}}])")
            .arg(idOf("P").toString(QUuid::WithoutBraces));
    EXPECT_EQ(PropositionRefScanner::extractPropositionIdsFromDeltaJson(doubly),
              (QList<QUuid>{idOf("P")}));
}

// A proposition embed is found wherever the editors may have stored it: as the insert's own
// entry (text or map), or inside the custom envelope, as a map or as the JSON text of one; and
// a body that cites it that way keeps the proposition bound to its segment.
TEST(PropositionRefScanner, ReadsTheCustomEnvelopeAsAMapAndAsText) {
    const QString id = idOf("P").toString(QUuid::WithoutBraces);
    const QString payload = QStringLiteral(R"({"id":"%1"})").arg(id);
    const auto quoted = [](const QString &text) {
        return QString::fromStdString(nlohmann::json(text.toStdString()).dump());
    };
    // Two layers of text: the payload is quoted as the entry's value, and the envelope around it
    // is quoted again.
    const QString envelopeText =
        quoted(QStringLiteral(R"({"proposition":%1})").arg(quoted(payload)));
    const struct {
        const char *form;
        QString insert;
        bool found;
    } rows[] = {
        {"the entry as text", QStringLiteral(R"({"proposition":%1})").arg(quoted(payload)), true},
        {"the entry as a map", QStringLiteral(R"({"proposition":%1})").arg(payload), true},
        {"the envelope as a map", QStringLiteral(R"({"custom":{"proposition":%1}})").arg(payload),
         true},
        {"the envelope as text", QStringLiteral(R"({"custom":%1})").arg(envelopeText), true},
        {"the key spelled with escapes",
         QStringLiteral(R"({"\u0070ropositio\u006e":%1})").arg(payload), true},
        {"the envelope's key spelled with escapes",
         QStringLiteral(R"({"custom":{"propo\u0073ition":%1}})").arg(payload), true},
        {"an envelope text that is no JSON", QStringLiteral(R"({"custom":"{proposition"})"), false},
        {"an envelope text of another embed",
         QStringLiteral(R"({"custom":%1})").arg(quoted(QStringLiteral(R"({"math":"x"})"))), false},
        {"an envelope text of a list", QStringLiteral(R"({"custom":"[1]"})"), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.form);
        const QString text = QStringLiteral(R"([{"insert":%1},{"insert":"\n"}])").arg(row.insert);
        EXPECT_EQ(PropositionRefScanner::extractPropositionIdsFromDeltaJson(text),
                  row.found ? QList<QUuid>{idOf("P")} : QList<QUuid>{});

        auto segment = logical("A");
        segment->propositionIds = QList<QUuid>{idOf("P")};
        segment->derivationDelta = text;
        // P is linked in every row, so the link alone is no reason to refuse; a citation in the
        // body is. A form that went unread would let P be unbound while the text still cites it.
        const auto usage = detail::_SegmentPropUsage::fromSegment(segment.get());
        EXPECT_EQ(usage.disabledReason(idOf("P")),
                  row.found ? std::optional<QString>(QStringLiteral(
                                  "该命题仍被当前环节的正文引用，请先移除正文引用后再解绑"))
                            : std::nullopt);
        const auto refs = PropositionRefScanner::scanFlow(*flow({segment}));
        EXPECT_EQ(refs.size(), row.found ? 2 : 1) << "the link, and the body's citation";
    }
}

namespace {

// A copy of the flow whose segment `name` is replaced by a changed copy of it.
FlowPtr withSegmentChanged(const FlowPtr &given, const QString &name,
                           const std::function<void(protocol::SolutionSegment &)> &change) {
    auto next = std::make_shared<protocol::SolutionFlow>(*given);
    for (auto &segment : next->segments)
        if (segment->id == idOf(name)) {
            // The record is still shared with the earlier flow, so it is copied before the change;
            // editing it in place would alter both flows.
            auto changed = std::make_shared<protocol::SolutionSegment>(*segment);
            change(*changed);
            segment = changed;
        }
    return next;
}

}  // namespace

// Through an editing session the memo answers each flow as the full check does, and checks again
// only the segments whose record, name or stem role changed, or all of them when the ledger's ids
// or the scope did.
TEST(SolutionFlowValidation, TheMemoAnswersAsTheFullCheckAndChecksOnlyWhatChanged) {
    const auto stemKey = createStemAnalysisStepKey();
    // B keeps its premise and also cites P, so it still has usable evidence but turns stale once P
    // leaves the ledger.
    const auto citing = completeWith("B", [](auto &segment) {
        segment.matchClaims.front()->stages.front()->evidences.append(cites("P"));
    });
    FlowPtr current =
        withLedger(flow({complete("H", stemKey), complete("A"), citing, complete("C")},
                        chain({"H>A", "A>B", "B>C"}), QList<SummaryPtr>{summary("A")}),
                   {"P"});
    const std::optional<QSet<QUuid>> childIds = QSet<QUuid>{idOf("child")};
    SolutionFlowValidationMemo memo(childIds);

    using Edit = std::function<FlowPtr(const FlowPtr &)>;
    // The name and text are captured by value because the edit runs after keyIn has returned; the
    // inner lambda is called at once and can use references.
    const auto keyIn = [](const QString &name, const QString &text) -> Edit {
        return [name, text](const FlowPtr &given) {
            return withSegmentChanged(given, name, [&](protocol::SolutionSegment &segment) {
                segment.derivationDelta = lineDeltaOf(text);
            });
        };
    };
    // The number is how many segments the memo had to check for that edit. Rows build on each
    // other, so their order matters: D and the new step key of H are still there in the later
    // rows.
    const struct {
        const char *edit;
        Edit apply;
        int checked;
    } rows[] = {
        {"opened", [](const FlowPtr &given) { return given; }, 4},
        {"the same flow again",
         [](const FlowPtr &given) { return std::make_shared<protocol::SolutionFlow>(*given); }, 0},
        {"a key in B", keyIn("B", "推导a"), 1},
        {"B's derivation emptied", keyIn("B", ""), 1},
        {"the ledger's record replaced, its ids kept",
         [](const FlowPtr &given) {
             // withLedger writes to the flow it gets, so a copy goes in. The proposition record is
             // new but has the same id, and no segment is checked.
             return withLedger(std::make_shared<protocol::SolutionFlow>(*given), {"P"});
         },
         0},
        {"P left the ledger",
         [](const FlowPtr &given) {
             // Only B cites P, yet all four segments are checked, since the memo does not narrow a
             // ledger change to those that cite it.
             return withLedger(std::make_shared<protocol::SolutionFlow>(*given), {});
         },
         4},
        {"C made narrative: its name changes",
         [](const FlowPtr &given) {
             return withSegmentChanged(given, "C", [](protocol::SolutionSegment &segment) {
                 segment.type = protocol::SolutionSegmentType::narrative;
             });
         },
         1},
        {"D inserted between B and C",
         [](const FlowPtr &given) {
             auto next = std::make_shared<protocol::SolutionFlow>(*given);
             // Index 3 is C's place, after H, A and B. C is narrative by now and has no step
             // number, so a step in front of it does not change its name, and only D is checked.
             next->segments.insert(3, complete("D"));
             next->edges = chain({"H>A", "A>B", "B>D", "D>C"});
             return next;
         },
         1},
        {"the head's step key changed: it is no stem and every step is renumbered",
         [](const FlowPtr &given) {
             return withSegmentChanged(given, "H", [](protocol::SolutionSegment &segment) {
                 // H becomes step 1 and pushes A, B and D to 2, 3 and 4, so these four are
                 // checked. C has no number and is the one of five left alone.
                 segment.stepKey = QStringLiteral("H");
             });
         },
         4},
        {"the summary removed",
         [](const FlowPtr &given) {
             auto next = std::make_shared<protocol::SolutionFlow>(*given);
             next->stepSummaries.reset();
             return next;
         },
         0},
        {"another scope",
         [](const FlowPtr &given) {
             auto next = std::make_shared<protocol::SolutionFlow>(*given);
             // Each warning carries the scope's reference id, so stored ones would point to the
             // old scope; all five segments are checked.
             next->scopeRefId = QStringLiteral("content-2");
             return next;
         },
         5},
        {"a key in D", keyIn("D", "推导d"), 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.edit);
        current = row.apply(current);
        // describe also compares each warning's scope with the current flow, so an answer kept
        // from an earlier scope would fail here.
        EXPECT_EQ(describe(memo.validate(current).warnings, current),
                  describe(validateSolutionFlowWithContext(current, childIds).warnings, current));
        EXPECT_EQ(memo.lastCheckedSegments(), row.checked);
    }
}
