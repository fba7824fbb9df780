/*
 * Checks, mostly through tables of small hand-made cases, how a flow's edges are counted, typed
 * and turned into title tags, how propositions and evidence become rich titles, narratives and
 * previews, and how citations of propositions are found. The helpers build records whose ids come
 * from short names, so a ledger entry and the item citing it meet by using the same name. Rich
 * results are mostly compared as plain text, with formulas shown as markers. The citation scanner
 * is compared with a second reading through the JSON tree, row by row. The last test walks very
 * deep stage chains on a thread with a small stack, and takes the chains apart by hand at the end.
 */
#include "lib/rich_text/title_delta.h"
#include "services/node_editing/flow_fixture.h"
#include "services/node_editing/solution_flow/condition_narrative_generator.h"
#include "services/node_editing/solution_flow/flow_metrics.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "services/node_editing/solution_flow/proposition_ref_scanner.h"
#include "services/node_editing/solution_flow/proposition_resolution.h"
#include "services/node_editing/solution_flow/proposition_text.h"
#include "support/qt_printers.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace node_editing;
using namespace flow_fixture;

namespace {

using StagePtr = std::shared_ptr<protocol::SolutionEvidenceStage>;
using Relation = protocol::SolutionEvidenceRelation;

// The name gives the id, so two propositions made with the same name share one id, which the
// ledger lookup test relies on. Without content the record has its text alone.
PropositionPtr modelProposition(const QString &name, const QString &text,
                                std::optional<QString> content = {}) {
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->id = idOf(name);
    proposition->text = text;
    proposition->contentDelta = std::move(content);
    return proposition;
}

EvidenceItemPtr premiseItem(const QString &text, std::optional<QString> delta = {}) {
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->premiseText = text;
    item->premiseDelta = std::move(delta);
    return item;
}

// The premise is the item's own stored text. It shows when the ledger lacks the cited proposition,
// and is ignored when the proposition is found, even one without text.
EvidenceItemPtr citingItem(const QString &proposition, std::optional<QString> qualifier = {},
                           const QString &premise = {}) {
    auto item = premiseItem(premise);
    item->propositionId = idOf(proposition);
    item->qualifierText = std::move(qualifier);
    return item;
}

// Absent children and an empty list of children are different values here. Calls that pass
// children use double braces, the outer pair for the optional and the inner one for the list.
StagePtr modelStage(Relation relation, QList<EvidenceItemPtr> items,
                    std::optional<QList<StagePtr>> children = std::nullopt) {
    auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
    stage->relation = relation;
    stage->evidences = std::move(items);
    stage->childStages = std::move(children);
    return stage;
}

MatchClaimPtr modelClaim(QList<StagePtr> stages) {
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->stages = std::move(stages);
    return claim;
}

QString plainOf(const std::optional<QString> &title) {
    return title ? rich_text::titleDeltaToPlainText(*title) : QStringLiteral("<none>");
}

// Joins the lines with a bar so that a table row can state the expected lines in one string, as in
// "a|b" for two lines.
QString plainLines(const QList<QString> &lines) {
    QStringList plain;
    for (const auto &line : lines)
        plain.append(rich_text::titleDeltaToPlainText(line));
    return plain.join(QLatin1Char('|'));
}

QString deltaOf(const QString &plain) {
    return rich_text::plainTextToTitleDelta(plain);
}

// The marker holds its formula percent-encoded: %5E is the caret, so the formula drawn from it is
// x^2.
const QString formulaMarker = QStringLiteral("[[math:x%5E2]]");

// Going through a document turns the marker into a formula operation, so the JSON returned is rich
// content and not the marker as ordinary text.
QString formulaDelta() {
    return QString::fromStdString(rich_text::titleToDocument(formulaMarker).toJsonText());
}

}  // namespace

TEST(FlowMetrics, EffectiveStepKeyIsTheTrimmedKeyElseTheId) {
    // An absent key, an empty one and one of blanks alike give way to the id. The id is written
    // without the braces that QUuid puts around it by default.
    const std::pair<std::optional<QString>, QString> rows[] = {
        {QStringLiteral("  s1 \t"), QStringLiteral("s1")},
        {std::nullopt, idOf("A").toString(QUuid::WithoutBraces)},
        {QString(), idOf("A").toString(QUuid::WithoutBraces)},
        {QStringLiteral(" \n "), idOf("A").toString(QUuid::WithoutBraces)},
    };
    for (const auto &[stored, expected] : rows) {
        auto segment = logical("A");
        segment->stepKey = stored;
        EXPECT_EQ(effectiveStepKey(*segment), expected)
            << stored.value_or("<absent>").toStdString();
    }
}

TEST(FlowMetrics, CountsOnlyValidEdgesOncePerPairInSegmentOrder) {
    // C before A in the list; A repeated; edges dangling, repeated with another type, a self-loop.
    const QList<SegmentPtr> segments{logical("C"), logical("A"), logical("B"), logical("A")};
    // Three of the six edges survive. A->X and Y->C have an end outside the list, and the second
    // A->B goes although its type differs, so the first one's type stands. The self-loop B->B
    // counts as a valid edge.
    const QList<EdgePtr> edges{edge("A", "B"), edge("A", "X"), edge("A", "B", EdgeType::merge),
                               edge("B", "B"), edge("Y", "C"), edge("A", "C")};

    const auto metrics = buildGraphMetrics(segments, edges);

    EXPECT_EQ(edgeNames(metrics.edges), (QStringList{"A->B:next", "B->B:next", "A->C:next"}));
    // Entries follow the first appearance of an id in the segment list, giving C, A, B; the second
    // A adds no entry.
    EXPECT_EQ(metrics.inDegree.keys(), (QList<QUuid>{idOf("C"), idOf("A"), idOf("B")}));
    EXPECT_EQ(metrics.outgoing.keys(), metrics.inDegree.keys());
    // B has in-degree 2, from A and from its own loop, and that loop is also its one outgoing
    // edge. X has no entry, so its lookups give zeros and empty lists.
    const struct {
        const char *name;
        int in, out;
        QStringList outgoing, incoming;
    } rows[] = {
        {"A", 0, 2, {"A->B:next", "A->C:next"}, {}},
        {"B", 2, 1, {"B->B:next"}, {"A->B:next", "B->B:next"}},
        {"C", 1, 0, {}, {"A->C:next"}},
        {"X", 0, 0, {}, {}},
    };
    int inSum = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(metrics.inDegree.value(idOf(row.name)), row.in);
        EXPECT_EQ(metrics.outDegree[idOf(row.name)], row.out);
        EXPECT_EQ(edgeNames(metrics.outgoing.value(idOf(row.name))), row.outgoing);
        EXPECT_EQ(edgeNames(metrics.incoming.value(idOf(row.name))), row.incoming);
        inSum += row.in;
    }
    // The rows add up to 0 + 2 + 1 + 0 = 3, one for each edge kept.
    EXPECT_EQ(inSum, metrics.edges.size());
    EXPECT_FALSE(metrics.inDegree.contains(idOf("X")));

    // Without edges the segments still have their entries, with zero degrees and empty lists.
    const auto bare = buildGraphMetrics(segments, {});
    EXPECT_TRUE(bare.edges.isEmpty());
    for (qsizetype i = 0; i < bare.inDegree.size(); ++i) {
        EXPECT_EQ(bare.inDegree.valueAt(i), 0);
        EXPECT_EQ(bare.outDegree.valueAt(i), 0);
        EXPECT_TRUE(bare.outgoing.valueAt(i).isEmpty());
        EXPECT_TRUE(bare.incoming.valueAt(i).isEmpty());
    }
}

TEST(FlowMetrics, EdgeTypesFollowTheDegreesMergeFirst) {
    // In the third row P has two outgoing edges and M two incoming ones, so P->M fits both types
    // and merge wins. The last row stores merge on a plain chain and expects next, which shows
    // that the stored type has no say.
    const struct {
        const char *shape;
        QList<const char *> segments;
        QList<EdgePtr> edges;
        QStringList typed;
    } rows[] = {
        {"two into one", {"A", "B", "M"}, chain({"A>M", "B>M"}), {"A->M:merge", "B->M:merge"}},
        {"one into two", {"P", "S", "T"}, chain({"P>S", "P>T"}), {"P->S:branch", "P->T:branch"}},
        {"branch into a merge",
         {"P", "S", "O", "M"},
         chain({"P>S", "P>M", "O>M"}),
         {"P->S:branch", "P->M:merge", "O->M:merge"}},
        {"a chain", {"A", "B"}, {edge("A", "B", EdgeType::merge)}, {"A->B:next"}},
    };
    for (const auto &row : rows) {
        QList<SegmentPtr> segments;
        for (const auto *name : row.segments)
            segments.append(logical(name));
        const auto metrics = buildGraphMetrics(segments, row.edges);
        QList<EdgePtr> typed;
        // The edges in the metrics are retyped as copies, because edgeNames prints the type an
        // edge carries and the resolved type is only returned.
        for (const auto &e : metrics.edges)
            typed.append(e->copyWith({.edgeType = resolveEdgeType(*e, metrics)}));
        EXPECT_EQ(edgeNames(typed), row.typed) << row.shape;
    }
}

TEST(FlowMetrics, DisplayTitlesCarryTheTopologyTagsInOrder) {
    const QList<SegmentPtr> segments{logical("A"), logical("B"), logical("C"),
                                     logical("D"), logical("E"), logical("L")};
    // B has in-degree 2 and out-degree 2.
    const auto metrics = buildGraphMetrics(segments, chain({"A>B", "E>B", "B>C", "B>D", "C>D"}));
    const std::pair<const char *, QString> rows[] = {
        {"A", "T [初始环节]"},
        {"B", "T [包含分支 / 包含合流]"},
        {"C", "T"},
        {"D", "T [最终结论 / 包含合流]"},
        {"L", "T [初始环节 / 最终结论]"},
        {"X", "T [初始环节 / 最终结论]"},
    };
    for (const auto &[name, expected] : rows)
        EXPECT_EQ(displayTitleForSegment(QStringLiteral("T"), metrics, *logical(name)), expected)
            << name;
}

TEST(FlowRichText, NormalisersReadPlainTextDeltasAndBlanks) {
    // In a raw string \n stays a backslash and an n, which JSON decodes to a line break. The
    // "blank text" row below is an ordinary literal and holds a real line break.
    const QString abc = QStringLiteral(R"([{"insert":"abc\n"}])");
    // Plain text and its delta come out as the same stored form, so normalising twice changes
    // nothing. Text that has the form of a delta but does not decode gives no title; it is not
    // kept as if it were plain text.
    const struct {
        const char *what;
        std::optional<QString> input;
        std::optional<QString> expected;
    } rows[] = {
        {"plain text", QStringLiteral("abc"), abc},
        {"a delta", abc, abc},
        {"a lone line break", QStringLiteral(R"([{"insert":"\n"}])"), std::nullopt},
        {"blank text", QStringLiteral("  \n "), std::nullopt},
        {"absent", std::nullopt, std::nullopt},
        {"a delta that does not decode", QStringLiteral(R"([{"insert":7}])"), std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(normalizeOptionalTitleDelta(row.input), row.expected) << row.what;

    // Surrounding blanks are trimmed before the conversion, and text that is blank throughout
    // gives no delta at all, as does a document of blanks and line breaks.
    EXPECT_EQ(plainTextToOptionalDelta(QStringLiteral("  abc \n")), abc);
    EXPECT_EQ(plainTextToOptionalDelta(QStringLiteral(" \n")), std::nullopt);
    EXPECT_EQ(documentToOptionalTitleDelta(rich_text::titleToDocument(QString())), std::nullopt);
    EXPECT_EQ(documentToOptionalTitleDelta(delta::Delta().insert(QStringLiteral(" \n\n"))),
              std::nullopt);
    EXPECT_EQ(documentToOptionalTitleDelta(rich_text::titleToDocument(QStringLiteral("abc"))), abc);
}

TEST(FlowRichText, PropositionsReadRichContentThenTheirText) {
    const auto content = formulaDelta();
    // The text "ignored" must not show up anywhere below, since readable content goes before the
    // text.
    const auto formula = modelProposition("F", QStringLiteral("ignored"), content);
    EXPECT_EQ(propositionToPlainText(*formula), formulaMarker);
    const auto title = propositionToRenderableTitle(*formula);
    ASSERT_TRUE(title);
    // The renderable title carries the decoded formula, x^2, where the plain text above keeps the
    // encoded marker.
    EXPECT_TRUE(title->contains(QStringLiteral("x^2"))) << title->toStdString();
    EXPECT_EQ(propositionToDocument(*formula), rich_text::titleToDocument(content));

    // Rich content that reads as nothing, or does not decode, falls back on the text.
    for (const auto &unreadable :
         {QStringLiteral(R"([{"insert":"\n"}])"),
          QStringLiteral(R"([{"insert":{"proposition":1}},{"insert":1}])")}) {
        const auto fallback = modelProposition("P", QStringLiteral("  a > b "), unreadable);
        EXPECT_EQ(propositionToPlainText(*fallback), "a > b");
        // In the fallback the title is the trimmed text itself and not a delta; its blanks are
        // gone in all three readings.
        EXPECT_EQ(propositionToRenderableTitle(*fallback), QStringLiteral("a > b"));
        EXPECT_EQ(propositionToDocument(*fallback), rich_text::titleToDocument("a > b"));
    }
    // With neither content nor text there is no title, yet a document still comes back, the one an
    // empty title gives. A caller that wants to edit it needs no special case.
    const auto empty = modelProposition("E", QStringLiteral("  "));
    EXPECT_EQ(propositionToRenderableTitle(*empty), std::nullopt);
    EXPECT_EQ(propositionToDocument(*empty), rich_text::titleToDocument(QString()));
}

// A formula marker in a plain proposition text, or in a plain premise, draws as a formula in
// the narrative as it does in the proposition's own document.
TEST(FlowRichText, PlainTextFormulaMarkersDrawAsFormulasInNarratives) {
    const QString plain = formulaMarker + QStringLiteral(" > 0");
    const PropositionLedger ledger{modelProposition("M", plain)};
    // Writes each run of a title as a string, with formulas labelled, so that a formula drawn as a
    // formula can be told from a marker left in the text.
    const auto describe = [](const QString &title) {
        QStringList runs;
        for (const rich_text::TitleRun &run : rich_text::titleRuns(title))
            runs.append(run.kind == rich_text::TitleRun::Kind::formula
                            ? QStringLiteral("formula ") + run.latex
                            : run.text);
        return runs;
    };
    const QStringList drawn{QStringLiteral("formula x^2"), QStringLiteral(" > 0")};
    EXPECT_EQ(describe(QString::fromStdString(propositionToDocument(*ledger.first()).toJsonText())),
              drawn);

    // The qualifier joins the text run after the formula, giving " > 0 (q)" as one run, and leaves
    // the formula run as it was.
    const struct {
        const char *what;
        EvidenceItemPtr item;
        QStringList runs;
    } rows[] = {
        {"a cited proposition", citingItem("M"), drawn},
        {"with a qualifier",
         citingItem("M", QStringLiteral("q")),
         {QStringLiteral("formula x^2"), QStringLiteral(" > 0 (q)")}},
        {"a plain premise", premiseItem(plain), drawn},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const auto title = resolveEvidenceDisplayDelta(*row.item, ledger);
        ASSERT_TRUE(title);
        EXPECT_EQ(describe(*title), row.runs);
        const auto narrative = ConditionNarrativeGenerator::generateFromStages(
            {modelStage(Relation::all, {row.item})}, ledger);
        // One item in one stage makes one line. The assertion stops the test before first() could
        // be called on an empty list.
        ASSERT_EQ(narrative.lines.size(), 1);
        EXPECT_EQ(describe(narrative.lines.first()), row.runs);
    }
}

TEST(FlowRichText, EditedDocumentsBecomeContentAndText) {
    // The record starts with content, text and a link, so the checks below can tell the fields
    // that a sync rewrites from those it must carry over.
    auto original = modelProposition("P", QStringLiteral("old"), deltaOf("old"));
    original->linkedSegmentIds = {idOf("S")};

    // An empty document removes the content altogether and empties the text, while the id and the
    // links stay, so citations by id still find the proposition.
    const auto cleared = syncPropositionContent(*original, rich_text::titleToDocument(QString()));
    EXPECT_EQ(cleared->contentDelta, std::nullopt);
    EXPECT_EQ(cleared->text, "");
    EXPECT_EQ(cleared->id, original->id);
    EXPECT_EQ(cleared->linkedSegmentIds, original->linkedSegmentIds);
    EXPECT_EQ(original->text, "old") << "a copy, the record given unchanged";

    const auto edited =
        syncPropositionContent(*original, rich_text::titleToDocument(QStringLiteral(" new ")));
    // The two fields treat blanks differently: the content keeps " new " as it was typed, and the
    // text holds the trimmed "new".
    EXPECT_EQ(edited->contentDelta, QStringLiteral(R"([{"insert":" new \n"}])"));
    EXPECT_EQ(edited->text, "new");

    const auto built = buildPropositionFromDocument(rich_text::titleToDocument(QStringLiteral("q")),
                                                    {idOf("S"), idOf("T")});
    // A new proposition gets a random id, so two built from equal input still differ.
    EXPECT_EQ(built->id.version(), QUuid::Random);
    EXPECT_NE(built->id, buildPropositionFromDocument({}, {})->id);
    EXPECT_EQ(built->text, "q");
    EXPECT_EQ(built->linkedSegmentIds, (QList<QUuid>{idOf("S"), idOf("T")}));

    const PropositionLedger ledger{modelProposition("A", "first"), modelProposition("A", "second")};
    // When an id occurs twice the first entry wins, and the pointer returned is the ledger's own
    // record. No id, or one not in the ledger, gives a null pointer.
    EXPECT_EQ(findPropositionInLedger(ledger, idOf("A")), ledger[0]);
    EXPECT_EQ(findPropositionInLedger(ledger, std::nullopt), nullptr);
    EXPECT_EQ(findPropositionInLedger(ledger, idOf("B")), nullptr);

    // The premise delta does not decode, so the document is made from the trimmed premise text.
    // The sync after it returns a changed copy and leaves the item as it was.
    const auto item = premiseItem(QStringLiteral(" plain "), QStringLiteral(R"([{"insert":7}])"));
    EXPECT_EQ(evidencePremiseToDocument(*item), rich_text::titleToDocument("plain"));
    const auto synced = syncEvidencePremiseFields(*item, rich_text::titleToDocument(QString()));
    EXPECT_EQ(synced->premiseDelta, std::nullopt);
    EXPECT_EQ(synced->premiseText, "");
    EXPECT_EQ(item->premiseText, " plain ");
}

TEST(FlowRichText, EvidenceCitingAPropositionReadsAsIt) {
    const auto cited = modelProposition("P", QStringLiteral("a = b"));
    // The qualifier is trimmed and put in brackets after the proposition's text. A qualifier of
    // blanks adds no brackets but is stored as an empty string, whereas an absent one stays
    // absent.
    const struct {
        const char *what;
        std::optional<QString> qualifier;
        QString premise;
        std::optional<QString> stored;
    } rows[] = {
        {"a qualifier", QStringLiteral(" when x "), "a = b (when x)", QStringLiteral("when x")},
        {"a blank qualifier", QStringLiteral("  "), "a = b", QString()},
        {"no qualifier", std::nullopt, "a = b", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const auto item = buildPropositionRefEvidence(*cited, row.qualifier);
        // The item also stores the proposition's wording as its own premise, in plain and rich
        // form, which is what is left to show if the ledger later lacks the proposition.
        EXPECT_EQ(item->premiseSource, protocol::SolutionEvidencePremiseSource::currentConditions);
        EXPECT_EQ(item->premiseText, row.premise);
        EXPECT_EQ(item->premiseDelta, deltaOf(row.premise));
        EXPECT_EQ(item->ruleOrActionText, "");
        EXPECT_EQ(item->intermediateConclusionText, "");
        EXPECT_EQ(item->propositionId, idOf("P"));
        EXPECT_EQ(item->qualifierText, row.stored);
    }

    // E is in the ledger without any text. Citing it shows nothing, and the item's old premise is
    // not used; citing Z, which the ledger does not have, does show the old premise.
    const PropositionLedger ledger{cited, modelProposition("E", QString())};
    const struct {
        const char *what;
        EvidenceItemPtr item;
        QString text;
        QString delta;
    } display[] = {
        {"found, qualified", citingItem("P", QStringLiteral(" q ")), "a = b (q)", "a = b (q)"},
        {"missing from the ledger", citingItem("Z", {}, QStringLiteral("old premise")),
         "old premise", "old premise"},
        {"found without any text", citingItem("E", {}, QStringLiteral("old premise")), "",
         "<none>"},
        {"a rich premise", premiseItem("plain", deltaOf("rich")), "rich", "rich"},
        {"a plain premise", premiseItem(" plain "), "plain", "plain"},
        {"a blank premise", premiseItem("  "), "", "<none>"},
    };
    for (const auto &row : display) {
        EXPECT_EQ(resolveEvidenceDisplayText(*row.item, ledger), row.text) << row.what;
        EXPECT_EQ(plainOf(resolveEvidenceDisplayDelta(*row.item, ledger)), row.delta) << row.what;
    }
    // A formula proposition keeps its formula in the narrative's delta.
    const PropositionLedger formulas{modelProposition("F", "", formulaDelta())};
    EXPECT_EQ(plainOf(resolveEvidenceDisplayDelta(*citingItem("F", QStringLiteral("q")), formulas)),
              formulaMarker + " (q)");
}

TEST(FlowRichText, ConditionsPreviewNumbersNestedStages) {
    const PropositionLedger ledger{modelProposition("P", QStringLiteral("p holds"))};
    // A stage whose items are all blank still gets its heading and one placeholder line. The blank
    // item in the parent stage below is just left out, as that stage has another item to show.
    const auto child = modelStage(Relation::any, {premiseItem("  ")});
    const auto fourLines =
        modelClaim({modelStage(Relation::any, {citingItem("P"), premiseItem("")}, {{child}})});
    // The claim without stages adds no lines. Each level of nesting indents by two spaces, and
    // items stand two further in than their heading, so the child's heading has two spaces and its
    // placeholder four.
    EXPECT_EQ(plainOf(composeConditionsDeltaFromClaims({fourLines, modelClaim({})}, ledger)),
              "复合条件 1（满足任意）\n"
              "  - p holds\n"
              "  复合条件 1.1（满足任意）\n"
              "    - （空命中条件）");

    // Numbers grow by one part per level: the second stage is 2, its child 2.1 and the grandchild
    // 2.1.1. The stages between have no items of their own but keep their headings, each with a
    // placeholder.
    const auto deep =
        modelClaim({modelStage(Relation::all, {premiseItem("a")}),
                    modelStage(Relation::all, {},
                               {{modelStage(Relation::all, {},
                                            {{modelStage(Relation::all, {premiseItem("z")})}})}})});
    EXPECT_EQ(detail::conditionsPreviewText(*deep, ledger),
              "复合条件 1（满足所有）\n  - a\n"
              "复合条件 2（满足所有）\n  - （空命中条件）\n"
              "  复合条件 2.1（满足所有）\n    - （空命中条件）\n"
              "    复合条件 2.1.1（满足所有）\n      - z");

    // Without a claim, or with claims that have no stages, there is no preview at all; the
    // placeholder line belongs to a stage.
    EXPECT_EQ(composeConditionsDeltaFromClaims({}, ledger), std::nullopt);
    EXPECT_EQ(composeConditionsDeltaFromClaims({modelClaim({})}, ledger), std::nullopt);
}

TEST(FlowRichText, JoinedTitlesKeepFormattingAndEndInOneLineBreak) {
    // This title ends in two line breaks, so the join has to drop both and put a single one after
    // the suffix.
    const QString bold = QStringLiteral(R"([{"insert":"x","attributes":{"bold":true}},)"
                                        R"({"insert":"\n\n"}])");
    // Separators stand between titles even when one is empty, so "" and "b" joined by "|" give
    // "|b". Plain neighbours merge into one operation, as in "a+", and the bold run keeps an
    // operation to itself. With no titles the prefix and suffix meet, giving "ps".
    const struct {
        const char *what;
        QList<QString> titles;
        QString prefix, separator, suffix;
        QString expected;
    } rows[] = {
        {"one title", {deltaOf("a")}, "（", " 和 ", "）", R"([{"insert":"（a）\n"}])"},
        {"a bold title after plain text",
         {QStringLiteral("a"), bold},
         "",
         "+",
         "",
         R"([{"insert":"a+"},{"insert":"x","attributes":{"bold":true}},{"insert":"\n"}])"},
        {"no titles", {}, "p", "+", "s", R"([{"insert":"ps\n"}])"},
        {"an empty title", {QString(), deltaOf("b")}, "", "|", "", R"([{"insert":"|b\n"}])"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(joinTitleDeltas(row.titles, row.prefix, row.separator, row.suffix), row.expected)
            << row.what;

    const auto withFormula = joinTitleDeltas({formulaDelta(), deltaOf("b")}, "", " 和 ", "");
    EXPECT_EQ(rich_text::titleDeltaToPlainText(withFormula), formulaMarker + " 和 b");
}

TEST(ConditionNarrative, StagesReadAsAHeaderAndLines) {
    const PropositionLedger ledger{modelProposition("P", "p"), modelProposition("E", "")};
    // With one top-level stage its items are the lines and the header follows its relation. With
    // several filled ones each becomes a line, in which two or more items are joined by the
    // wording of the relation: b1 and p of an any stage read as one sentence. A child stage is
    // folded into a line in the same way, and one with a single item reads as that item, without
    // brackets. Stages with nothing in them are skipped.
    const struct {
        const char *what;
        QList<StagePtr> stages;
        QString header;
        QString lines;
    } rows[] = {
        {"no stages", {}, "没有特定前置条件", ""},
        {"blank items only",
         {modelStage(Relation::all, {premiseItem(" ")}, {{modelStage(Relation::any, {})}})},
         "没有特定前置条件",
         ""},
        {"one all stage",
         {modelStage(Relation::all, {premiseItem("a"), premiseItem("b")})},
         "基于以下已知条件：",
         "a|b"},
        {"any stage with an all child",
         {modelStage(Relation::any, {premiseItem("a")},
                     {{modelStage(Relation::all, {premiseItem("c1"), premiseItem("c2")})}})},
         "当出现以下任意一种情况时：",
         "a|（同时具备 c1 和 c2）"},
        {"two top-level stages",
         {modelStage(Relation::all, {premiseItem("a")}),
          modelStage(Relation::any, {premiseItem("b1"), citingItem("P")})},
         "基于以下已知条件：",
         "a|满足 b1 或 p 之一"},
        {"a cited proposition without text",
         {modelStage(Relation::any, {citingItem("E", {}, QStringLiteral("stale"))})},
         "当出现以下任意一种情况时：",
         ""},
        {"a citation missing from the ledger",
         {modelStage(Relation::all, {citingItem("Z", {}, QStringLiteral("own premise"))})},
         "基于以下已知条件：",
         "own premise"},
        {"a child whose only item cites a proposition without text",
         {modelStage(Relation::any, {premiseItem("a")},
                     {{modelStage(Relation::all, {citingItem("E")})}})},
         "当出现以下任意一种情况时：",
         "a"},
        {"such a child beside two items",
         {modelStage(Relation::all, {premiseItem("x")}),
          modelStage(Relation::all, {premiseItem("a"), premiseItem("b")},
                     {{modelStage(Relation::any, {citingItem("E")})}})},
         "基于以下已知条件：",
         "x|（同时具备 a 和 b）"},
        {"an empty stage between filled ones",
         {modelStage(Relation::all, {premiseItem("a")}), modelStage(Relation::any, {}),
          modelStage(Relation::all, {}, {{modelStage(Relation::any, {premiseItem("d")})}})},
         "基于以下已知条件：",
         "a|d"},
    };
    for (const auto &row : rows) {
        const auto result = ConditionNarrativeGenerator::generateFromStages(row.stages, ledger);
        EXPECT_EQ(result.header, row.header) << row.what;
        EXPECT_EQ(plainLines(result.lines), row.lines) << row.what;
        // Emptiness follows the lines and not the header. The citation of a proposition without
        // text has the header of an any stage but no lines, and so counts as empty.
        EXPECT_EQ(result.isEmpty(), row.lines.isEmpty()) << row.what;
    }
}

TEST(PropositionRefs, SummariesWithoutSegmentsComeFirstAndIdsReadInLowerCase) {
    const auto upper = idOf("P").toString(QUuid::WithoutBraces).toUpper();
    // The payload is JSON written as text inside JSON, so its quotes are escaped once. The arg
    // call puts the id, in capitals, into the joined literal.
    const auto embed = QStringLiteral(R"([{"insert":{"proposition":"{\"id\":\"%1\"}"}},)"
                                      R"({"insert":"\n"}])")
                           .arg(upper);
    auto segment = logical("A");
    segment->propositionIds = QList<QUuid>{idOf("P")};
    segment->outputDelta = embed;
    // The summary's step key belongs to no segment, so its reference has no segment to stand with
    // and comes before those of the segments.
    const auto scanned = flow({segment}, {}, QList<SummaryPtr>{summary("lonely", embed)});

    const auto refs = PropositionRefScanner::scanFlow(*scanned);
    // One reference comes from the summary, one from the segment's list of linked ids and one from
    // the embed in its output. The same proposition is reported for each place and not merged.
    ASSERT_EQ(refs.size(), 3);
    EXPECT_EQ(refs[0].stepKey, "lonely");
    EXPECT_EQ(refs[0].source, PropositionRefSourceType::summaryEmbedRef);
    EXPECT_EQ(refs[0].segmentId, std::nullopt);
    EXPECT_EQ(refs[1].field, PropositionRefFieldKind::linkMeta);
    EXPECT_EQ(refs[2].field, PropositionRefFieldKind::output);
    for (const auto &ref : refs)
        EXPECT_EQ(ref.propositionId, idOf("P")) << "written in capitals, read in lower case";

    // Scanning for one proposition gives the same references in the same order, since all three
    // name P.
    EXPECT_EQ(PropositionRefScanner::scanFlowForProposition(*scanned, idOf("P")), refs);
    EXPECT_TRUE(PropositionRefScanner::scanFlowForProposition(*scanned, idOf("Q")).isEmpty());
}

// The ids of a text's embeds read with the scanner against the ids read through the JSON tree:
// every shape a citation is stored in, repeated keys, escapes, and the texts the scanner leaves
// to the tree (malformed, reals, non-text ids, deep nesting).
TEST(PropositionRefs, EmbedIdsReadFromTheTextAsTheTreeReadsThem) {
    using Json = nlohmann::ordered_json;
    const std::string p = idOf("P").toString(QUuid::WithoutBraces).toStdString();
    const std::string q = idOf("Q").toString(QUuid::WithoutBraces).toStdString();
    const auto text = [](const Json &value) { return value.dump(); };
    // One insert operation holding a proposition. The entry is passed through as it is, so a row
    // can cite with text, an object, a number or null.
    const auto cite = [&](const Json &entry) { return Json{{"insert", {{"proposition", entry}}}}; };
    const auto payload = [&](const std::string &id) { return text(Json{{"id", id}}); };
    // The JSON library turns a braced list into an object when each element is a pair starting
    // with a string. The operations here are objects, numbers or the like, so the list stays an
    // array.
    const auto list = [&](std::initializer_list<Json> ops) { return text(Json(ops)); };
    // Quotes, a backslash, Chinese text and an emoji are repeated so that the wording is long and
    // needs escaping again at each level where JSON is stored as text.
    std::string longText;
    for (int sentence = 0; sentence < 300; ++sentence)
        longText += "由函数 f(x) 单调递增可知 \"最小值\" 😀 \\ ";
    const Json large = {{"id", p},
                        {"plainText", longText},
                        {"text", longText},
                        {"contentDelta", text(Json::array({{{"insert", longText}}}))}};
    const std::string escapedId = "\\u00" + QByteArray(1, p[0]).toHex().toStdString() + p.substr(1);
    // 600 opening brackets and as many closing ones make valid JSON, so a row holding this tests
    // depth and not a syntax error.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // Rows 0, 7, 8, 11 and 17 are read by index after the loop. A new row belongs after those, or
    // the indices must be moved with it.
    const std::vector<std::string> rows = {
        // A payload as text, as an object, as the text of a text; the custom envelope.
        list({cite(payload(p)), {{"insert", "\n"}}}),
        list({cite(Json{{"id", p}})}),
        list({cite(text(payload(p)))}),
        list({{{"insert", {{"custom", text(Json{{"proposition", payload(p)}})}}}}}),
        list({{{"insert", {{"custom", Json{{"proposition", Json{{"id", q}}}}}}}}}),
        list({{{"insert", {{"custom", "not json"}}}}}),
        list({{{"insert", {{"custom", text(Json{{"proposition", 5}})}}}}}),
        // The direct entry wins over the envelope, even when it names nothing.
        list({{{"insert", {{"custom", Json{{"proposition", payload(p)}}}, {"proposition", "x"}}}}}),
        // Wordings carried whole, in order, repeats kept.
        list({cite(text(large)), {{"insert", "由"}}, cite(payload(q)), cite(text(large))}),
        list({cite(text(text(large)))}),
        // The object shape and its last "ops"; repeated "insert", "proposition" and "id".
        text(Json{{"ops", Json::array({cite(payload(p))})}}),
        R"({"ops":[{"insert":{"proposition":{"id":")" + p +
            R"("}}}],"ops":[{"insert":{"proposition":{"id":")" + q + R"("}}}]})",
        R"({"ops":[{"insert":{"proposition":{"id":")" + p + R"("}}}],"ops":5})",
        R"([{"insert":{"proposition":{"id":")" + p + R"("}},"insert":"a"}])",
        R"([{"insert":"a","insert":{"proposition":{"id":")" + q + R"("}}}])",
        R"([{"insert":{"proposition":{"id":")" + p + R"("},"proposition":{"id":")" + q + R"("}}}])",
        R"([{"insert":{"proposition":{"id":")" + p + R"(","id":")" + q + R"("}}}])",
        // Keys and ids spelled with escapes; capitals, braces and blanks; U+FEFF first.
        R"([{"\u0069nsert":{"pr\u006fposition":"{\"\\u0069d\":\")" + p + R"(\"}"}}])",
        R"([{"insert":{"proposition":{"id":")" + escapedId + R"("}}}])",
        list({cite(payload(" {" + QString::fromStdString(q).toUpper().toStdString() + "} "))}),
        list({cite(payload("\xEF\xBB\xBF" + p))}),
        R"([{"insert":{"proposition":"{\"id\":\"\\ufeff)" + p + R"(\"}"}}])",
        // Surrogate pairs and escapes in the members passed over.
        R"([{"insert":{"proposition":"{\"text\":\"\\ud83d\\ude00\\n\",\"id\":\")" + p +
            R"(\"}"}}])",
        // Ids that name nothing, entries of other kinds, ops that are not objects.
        list({cite(payload("not-a-uuid")), cite(payload("")), cite(""), cite(5), cite(nullptr),
              cite(Json::array({p}))}),
        list({cite(Json{{"id", 5}}), cite(payload(p))}),
        list({5, "x", Json::array(), {{"insert", 5}}, cite(payload(p))}),
        // Reals and huge numbers, in the text and in a payload.
        list({{{"retain", 2.5}}, cite(payload(p))}),
        R"([{"insert":"a","x":1e400},{"insert":{"proposition":{"id":")" + p + R"("}}}])",
        R"([{"insert":"a","x":184467440737095516160},{"insert":{"proposition":{"id":")" + p +
            R"("}}}])",
        list({cite(text(Json{{"id", p}, {"n", 2.5}}))}),
        R"([{"insert":{"proposition":"{\"n\":1e400,\"id\":\")" + p + R"(\"}"}}])",
        // Deep nesting in the text and in a payload.
        R"([{"insert":"a","x":)" + deep + R"(},{"insert":{"proposition":{"id":")" + p + R"("}}}])",
        list({cite("{\"x\":" + deep + ",\"id\":\"" + p + "\"}")}),
        // Malformed texts and payloads.
        list({cite(payload(p))}) + " x",
        list({cite(payload(p))}).substr(0, 40),
        R"([{"insert":{"proposition":"{\"id\":\")" + p + R"(\""}}])",
        R"([{"insert":{"proposition":"{\"id\":\")" + p + R"(\"}"},"x":"\q"}])",
        R"([{"insert":{"proposition":"{\"id\":\")" + p + R"(\",\"t\":\"\\u0000\"}"}}])",
        R"([{"insert":{"proposition":"{\"id\":\")" + p + R"(\",\"t\":\"\\ud83d\"}"}}])",
        // No list of operations.
        R"("proposition")",
        "5",
        "{}",
        "[]",
        R"({"proposition":{"id":")" + p + R"("}})",
    };
    // Two readers that both return nothing would agree as well, so the rows where the tree finds
    // an id are counted and must reach a minimum.
    int found = 0;
    for (const std::string &row : rows) {
        SCOPED_TRACE(row.substr(0, 120));
        const QString given = QString::fromStdString(row);
        const QList<QUuid> tree = detail::propositionIdsThroughTree(given);
        // The two lists are compared with order and repeats included, so the scanner has to report
        // a proposition as often as it is cited.
        EXPECT_EQ(PropositionRefScanner::extractPropositionIdsFromDeltaJson(given), tree);
        found += tree.isEmpty() ? 0 : 1;
    }
    EXPECT_GE(found, 20) << "rows that cite something";

    // A few answers spelled out.
    EXPECT_EQ(
        PropositionRefScanner::extractPropositionIdsFromDeltaJson(QString::fromStdString(rows[8])),
        (QList<QUuid>{idOf("P"), idOf("Q"), idOf("P")}));
    // The object has "ops" twice, citing P and then Q, and the later one counts.
    EXPECT_EQ(
        PropositionRefScanner::extractPropositionIdsFromDeltaJson(QString::fromStdString(rows[11])),
        QList<QUuid>{idOf("Q")});
    EXPECT_EQ(
        PropositionRefScanner::extractPropositionIdsFromDeltaJson(QString::fromStdString(rows[17])),
        QList<QUuid>{idOf("P")});
    // The direct entry "x" names no id, and the valid citation of P in the envelope beside it is
    // not used in its place.
    EXPECT_TRUE(
        PropositionRefScanner::extractPropositionIdsFromDeltaJson(QString::fromStdString(rows[7]))
            .isEmpty());
    // A raw NUL and a lone surrogate in the text itself.
    for (const QString &spoiled : {QString::fromStdString(rows[0]).insert(3, QChar(0)),
                                   QString::fromStdString(rows[0]).insert(3, QChar(0xD800))}) {
        // Index 3 lies just inside the quoted "insert" key, so the stray character breaks the text
        // itself and not a payload. What is required is that both readers give the same answer.
        EXPECT_EQ(PropositionRefScanner::extractPropositionIdsFromDeltaJson(spoiled),
                  detail::propositionIdsThroughTree(spoiled));
    }
}

TEST(PropositionRefs, TextFormsAndHashesFollowTheFields) {
    const std::pair<PropositionRefFieldKind, const char *> fields[] = {
        {PropositionRefFieldKind::linkMeta, "PropositionRefFieldKind.linkMeta"},
        {PropositionRefFieldKind::matchClaim, "PropositionRefFieldKind.matchClaim"},
        {PropositionRefFieldKind::derivation, "PropositionRefFieldKind.derivation"},
        {PropositionRefFieldKind::output, "PropositionRefFieldKind.output"},
        {PropositionRefFieldKind::narrative, "PropositionRefFieldKind.narrative"},
        {PropositionRefFieldKind::summary, "PropositionRefFieldKind.summary"},
    };
    for (const auto &[field, text] : fields)
        EXPECT_EQ(toString(field), text);
    const std::pair<PropositionRefSourceType, const char *> sources[] = {
        {PropositionRefSourceType::linkMeta, "PropositionRefSourceType.linkMeta"},
        {PropositionRefSourceType::conditionRef, "PropositionRefSourceType.conditionRef"},
        {PropositionRefSourceType::segmentEmbedRef, "PropositionRefSourceType.segmentEmbedRef"},
        {PropositionRefSourceType::summaryEmbedRef, "PropositionRefSourceType.summaryEmbedRef"},
    };
    for (const auto &[source, text] : sources)
        EXPECT_EQ(toString(source), text);

    PropositionRef ref;
    ref.propositionId = QUuid::fromString(u"0f0e0d0c-0b0a-4908-8706-050403020100");
    ref.stepKey = QStringLiteral("s1");
    ref.field = PropositionRefFieldKind::summary;
    ref.source = PropositionRefSourceType::summaryEmbedRef;
    // An absent segment id is written as null, and the proposition id stands without braces.
    EXPECT_EQ(toString(ref), "PropositionRef(propId=0f0e0d0c-0b0a-4908-8706-050403020100, "
                             "stepKey=s1, segId=null, field=PropositionRefFieldKind.summary, "
                             "source=PropositionRefSourceType.summaryEmbedRef)");
    auto cited = ref;
    cited.segmentId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    cited.stagePath = QList<int>{0, 1};
    cited.evidenceIndex = 2;
    EXPECT_TRUE(toString(cited).contains(", segId=11111111-2222-4333-8444-555555555555, "));

    auto same = cited;
    // Equal references must hash alike, with a seed as well as without, or a QSet could hold the
    // same reference twice.
    EXPECT_EQ(qHash(same), qHash(cited));
    EXPECT_EQ(qHash(same, 7), qHash(cited, 7));
    QSet<PropositionRef> set{ref, cited, same};
    // The set keeps two entries: cited has a segment, a stage path and an evidence index that ref
    // lacks, and same is equal to cited.
    EXPECT_EQ(set.size(), 2);
    // Each field tells references apart.
    auto otherPath = cited;
    // The path holds the same numbers in another order, so equality has to respect their order.
    otherPath.stagePath = QList<int>{1, 0};
    auto noPath = cited;
    noPath.stagePath.reset();
    auto otherIndex = cited;
    otherIndex.evidenceIndex = 3;
    for (const auto &other : {otherPath, noPath, otherIndex}) {
        EXPECT_NE(other, cited);
        set.insert(other);
    }
    // The two entries from before and the three variants make five, so none was taken for an equal
    // of another.
    EXPECT_EQ(set.size(), 5);
}

namespace {

// A chain of stages `depth` deep whose only filled item, at the bottom, cites P.
StagePtr deepChain(int depth) {
    auto root = modelStage(Relation::all, {});
    auto at = root;
    // The root is the first level, so the loop adds depth - 1 stages; a depth of 1 leaves the root
    // itself holding the item.
    for (int i = 1; i < depth; ++i) {
        auto next = modelStage(Relation::any, {});
        at->childStages = QList<StagePtr>{next};
        at = next;
    }
    // The premise "deep" is out of date on purpose: the proposition's text is "p", so a walk that
    // reaches the bottom and refreshes it leaves a visible change.
    at->evidences = {citingItem("P", {}, QStringLiteral("deep"))};
    return root;
}

// Takes a chain apart from the top, so that no destructor recurses down it.
void dismantle(StagePtr stage) {
    // The child must be held before the parent's list is dropped, as that list may be its last
    // owner. Moving on then lets go of a parent without children, so nothing is freed in a
    // cascade. The stage comes in by value, and the caller's pointer still holds the top one, now
    // childless.
    while (stage && stage->childStages && !stage->childStages->isEmpty()) {
        auto next = stage->childStages->first();
        stage->childStages.reset();
        stage = std::move(next);
    }
}

// Runs `work` on a thread whose stack a recursive walk of the chains below would overflow.
void onSmallStack(const std::function<void()> &work) {
    std::unique_ptr<QThread> thread(QThread::create(work));
    // The stack size takes effect only if it is set before the thread starts.
    thread->setStackSize(256 * 1024);
    thread->start();
    // The wait has to finish before the function returns: the work writes to the caller's
    // variables, and a QThread object must not be destroyed while its thread runs.
    thread->wait();
}

}  // namespace

TEST(ConditionNarrative, StageWalksKeepTheirOwnStack) {
    const PropositionLedger ledger{modelProposition("P", QStringLiteral("p"))};
    // These chains are built with a loop on the test's own thread, and must be dismantled at the
    // end for the same reason that the walks may not recurse.
    const auto chain = deepChain(10000);
    const auto shallower = deepChain(2500);
    ConditionNarrativeResult narrative;
    // Starts at the opposite of the expected result, so the check below fails if the work did not
    // set it.
    bool empty = true;
    std::optional<QList<StagePtr>> refreshed;
    QString preview;
    onSmallStack([&] {
        narrative = ConditionNarrativeGenerator::generateFromStages({chain}, ledger);
        empty = detail::isEvidenceStageEmpty(*chain);
        refreshed = detail::_refreshStagesLegacy({chain}, idOf("P"), ledger.first());
        // The preview's lines grow with the depth (indent and label), so it walks a shallower
        // chain, still far deeper than the small stack allows a recursive walk.
        preview = detail::conditionsPreviewText(*modelClaim({shallower}), ledger);
    });
    EXPECT_EQ(narrative.header, "基于以下已知条件：");
    // The stages in between have no items, so they add no words, and 10000 levels shrink to the
    // one cited text.
    EXPECT_EQ(plainLines(narrative.lines), "p");
    EXPECT_FALSE(empty);
    ASSERT_TRUE(refreshed);
    auto bottom = refreshed->first();
    int depth = 1;
    // The bottom stage was built with absent children, and the refreshed copy must keep them
    // absent, because an empty list would carry the loop on to first() with nothing to return.
    while (bottom->childStages) {
        bottom = bottom->childStages->first();
        ++depth;
    }
    EXPECT_EQ(depth, 10000);
    // The item's old premise "deep" has been replaced by the proposition's text.
    EXPECT_EQ(bottom->evidences.first()->premiseText, "p");
    // Each of the 2500 levels gives a heading and one line below it, a placeholder or, at the
    // bottom, the item. That makes 5000 lines and 4999 breaks between them.
    EXPECT_EQ(preview.count(QLatin1Char('\n')), 2 * 2500 - 1);
    // Items are indented by two spaces per level, so the one at level 2500 stands behind 5000
    // spaces.
    EXPECT_TRUE(preview.endsWith(QString(2 * 2500, QLatin1Char(' ')) + QStringLiteral("- p")));
    // All three chains are taken apart before the shared pointers go out of scope, as releasing a
    // whole chain at once would nest one destructor per level.
    dismantle(refreshed->first());
    dismantle(chain);
    dismantle(shallower);
}
