#include "lib/rich_text/title_delta.h"
#include "services/node_editing/flow_fixture.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"
#include "services/node_editing/stem_analysis.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace node_editing;
using namespace flow_fixture;

namespace {

// Records what the controller shows and holds each dialog open until the test answers it.
class RecordingPresenter : public SolutionFlowEditPresenter {
public:
    void showToast(const QString &title, const QString &description) override {
        toasts.append(title + QLatin1Char('|') + description);
    }
    void confirmSegmentRemoval(const SegmentRemovalPrompt &shown,
                               std::function<void(bool)> answer) override {
        prompts.append(shown);
        pendingRemoval = std::move(answer);
    }
    void editPropositionContent(const PropositionPtr &proposition,
                                std::function<void(std::optional<delta::Delta>)> done) override {
        edited.append(proposition);
        pendingEdit = std::move(done);
    }

    QStringList toasts;
    QList<SegmentRemovalPrompt> prompts;
    std::function<void(bool)> pendingRemoval;
    QList<PropositionPtr> edited;
    std::function<void(std::optional<delta::Delta>)> pendingEdit;
};

SolutionFlowEditInputs inputsFor(ConstFlowPtr flow, std::optional<QUuid> segment = {}) {
    SolutionFlowEditInputs inputs;
    inputs.flow = std::move(flow);
    inputs.scopeKind = protocol::SolutionFlowScopeKind::problem;
    inputs.scopeRefId = QStringLiteral("content-1");
    inputs.initialSegmentId = segment;
    return inputs;
}

PropositionPtr controllerProposition(const QString &name, QList<QUuid> linked) {
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->id = idOf(name);
    proposition->text = name;
    proposition->linkedSegmentIds = std::move(linked);
    return proposition;
}

// A → X → B, X selected, a summary on each of A and X, a proposition linked to A and X.
FlowPtr chainWithSummaries() {
    auto chained = flow({logical("A"), logical("X"), logical("B")}, chain({"A>X", "X>B"}),
                        QList<SummaryPtr>{summary("A"), summary("X")});
    chained->propositionLedger =
        PropositionLedger{controllerProposition("P", {idOf("A"), idOf("X")}),
                          controllerProposition("Q", {idOf("B")})};
    return chained;
}

QString selectedName(const SolutionFlowEditController &controller) {
    return controller.selectedSegmentId() ? nameOf(*controller.selectedSegmentId())
                                          : QStringLiteral("<none>");
}

}  // namespace

TEST(SolutionFlowEditController, RefusesToRemoveTheLastOrTheStemSegment) {
    RecordingPresenter presenter;
    SolutionFlowEditController single(inputsFor(flow({logical("A")})), &presenter);
    single.removeSegment(idOf("A"));

    const auto stemKey = createStemAnalysisStepKey();
    SolutionFlowEditController headed(
        inputsFor(flow({logical("H", stemKey), logical("B")}, chain({"H>B"}))), &presenter);
    headed.removeSegment(idOf("H"));
    headed.removeSegment(idOf("nobody"));

    EXPECT_EQ(presenter.toasts, (QStringList{"无法删除|至少保留一个解题步骤",
                                             "无法删除|题干命题解析是固定起点，不可删除。"}));
    EXPECT_TRUE(presenter.prompts.isEmpty());
    EXPECT_EQ(headed.flow()->segments.size(), 2);
}

TEST(SolutionFlowEditController, RemovalWaitsForTheAnswerToItsDialog) {
    const struct {
        const char *answer;
        bool confirmed;
        bool closeFirst;
        bool removed;
    } rows[] = {
        {"删除", true, false, true},
        {"取消", false, false, false},
        {"dismissed", false, false, false},
        {"删除 after the page closed", true, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.answer);
        RecordingPresenter presenter;
        const auto original = chainWithSummaries();
        SolutionFlowEditController controller(inputsFor(original, idOf("X")), &presenter);
        const auto before = controller.flow();
        int changes = 0;
        QObject::connect(&controller, &SolutionFlowEditController::changed, [&] { ++changes; });

        controller.removeSegment(idOf("X"));
        ASSERT_EQ(presenter.prompts.size(), 1);
        const auto &prompt = presenter.prompts.first();
        EXPECT_EQ(prompt.title, "确认删除环节");
        EXPECT_EQ(prompt.summaryLine, "删除后将自动重连 1 个上游与 1 个下游。");
        EXPECT_EQ(prompt.upstreamHeading, "上游环节：");
        EXPECT_EQ(prompt.upstreamNames, QStringList{controller.titles().value(idOf("A"))});
        EXPECT_EQ(prompt.downstreamHeading, "下游环节：");
        EXPECT_EQ(prompt.downstreamNames, QStringList{controller.titles().value(idOf("B"))});
        EXPECT_FALSE(prompt.upstreamNames.first().isEmpty());
        EXPECT_EQ(prompt.warning, "可能影响本步骤结论汇总，请删除后复核。");
        EXPECT_EQ(prompt.cancelLabel, "取消");
        EXPECT_EQ(prompt.confirmLabel, "删除");
        EXPECT_EQ(controller.flow(), before) << "nothing changes while the dialog is open";

        if (row.closeFirst)
            controller.close();
        presenter.pendingRemoval(row.confirmed);

        if (!row.removed) {
            EXPECT_EQ(controller.flow(), before);
            EXPECT_EQ(changes, 0);
            continue;
        }
        const auto &after = *controller.flow();
        EXPECT_EQ(segmentNames(after.segments), (QStringList{"A", "B"}));
        EXPECT_EQ(edgeNames(after.edges), QStringList{"A->B:next"});
        EXPECT_EQ(summaryNames(controller.flow()), QStringList{"A=s"});
        ASSERT_TRUE(after.propositionLedger);
        EXPECT_EQ((*after.propositionLedger)[0]->linkedSegmentIds, QList<QUuid>{idOf("A")});
        EXPECT_EQ((*after.propositionLedger)[1], (*original->propositionLedger)[1]);
        EXPECT_EQ((*original->propositionLedger)[0]->linkedSegmentIds.size(), 2);
        EXPECT_EQ(selectedName(controller), "B");
        EXPECT_EQ(controller.validEdges().size(), 1) << "derived values rebuilt";
        EXPECT_EQ(changes, 1);
    }
}

TEST(SolutionFlowEditController, RemovingASiblingOrTheLastSummarisedStep) {
    RecordingPresenter presenter;
    SolutionFlowEditController siblings(
        inputsFor(flow(
            {logical("A"), logical("S", QStringLiteral("k")), logical("T", QStringLiteral("k"))},
            chain({"A>S", "A>T"}), QList<SummaryPtr>{summary("k")})),
        &presenter);
    siblings.selectSummary(QStringLiteral("k"));
    siblings.removeSegment(idOf("S"));
    ASSERT_EQ(presenter.prompts.size(), 1);
    EXPECT_EQ(presenter.prompts[0].summaryLine, "将移除当前环节及关联连接。");
    EXPECT_TRUE(presenter.prompts[0].downstreamHeading.isEmpty());
    EXPECT_TRUE(presenter.prompts[0].downstreamNames.isEmpty());
    presenter.pendingRemoval(true);
    EXPECT_EQ(edgeNames(siblings.flow()->edges), QStringList{"A->T:next"});
    EXPECT_EQ(summaryNames(siblings.flow()), QStringList{"k=s"});
    EXPECT_EQ(siblings.selectedSummaryStepKey(), QStringLiteral("k"));

    SolutionFlowEditController last(inputsFor(flow({logical("A"), logical("B")}, chain({"A>B"}),
                                                   QList<SummaryPtr>{summary("B")})),
                                    &presenter);
    last.selectSummary(QStringLiteral("B"));
    last.removeSegment(idOf("B"));
    presenter.pendingRemoval(true);
    EXPECT_EQ(summaryNames(last.flow()), QStringList{"absent"});
    EXPECT_EQ(last.selectedSummaryStepKey(), std::nullopt);
    EXPECT_EQ(selectedName(last), "A") << "the selection falls back on the first segment";
}

TEST(SolutionFlowEditController, EditingAPropositionRefreshesTheConditionsCitingIt) {
    auto citing = logical("C");
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->propositionId = idOf("P");
    item->premiseText = QStringLiteral("old");
    auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
    stage->evidences = {item};
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->stages = {stage};
    citing->matchClaims = {claim};
    citing->currentConditionsDelta = QStringLiteral("stale");
    auto bystander = logical("D");
    bystander->currentConditionsDelta = QStringLiteral("kept");
    auto edited = flow({citing, bystander}, chain({"C>D"}));
    edited->propositionLedger = PropositionLedger{controllerProposition("P", {idOf("C")})};

    RecordingPresenter presenter;
    SolutionFlowEditController controller(inputsFor(edited), &presenter);
    const auto proposition = edited->propositionLedger->first();

    controller.editProposition(proposition);
    ASSERT_EQ(presenter.edited, QList<PropositionPtr>{proposition});
    const auto before = controller.flow();
    presenter.pendingEdit(std::nullopt);
    EXPECT_EQ(controller.flow(), before) << "a dialog yielding nothing changes nothing";

    controller.editProposition(proposition);
    controller.close();
    presenter.pendingEdit(rich_text::titleToDocument(QStringLiteral("closed")));
    EXPECT_EQ(controller.flow(), before) << "the page was closed meanwhile";

    SolutionFlowEditController open(inputsFor(edited), &presenter);
    open.editProposition(proposition);
    presenter.pendingEdit(rich_text::titleToDocument(QStringLiteral(" a < b ")));
    const auto &after = *open.flow();
    EXPECT_EQ(after.propositionLedger->first()->text, "a < b");
    EXPECT_EQ(after.propositionLedger->first()->contentDelta,
              QStringLiteral(R"([{"insert":" a < b \n"}])"));
    const auto &refreshed = *after.segments[0];
    EXPECT_EQ(refreshed.matchClaims[0]->stages[0]->evidences[0]->premiseText, "a < b");
    EXPECT_EQ(rich_text::titleDeltaToPlainText(refreshed.currentConditionsDelta.value_or("")),
              "复合条件 1（满足所有）\n  - a < b");
    EXPECT_EQ(after.segments[1], bystander);
    EXPECT_EQ(item->premiseText, "old");
}

TEST(SolutionFlowEditController, StemPropositionsJoinTheLedgerAndTheStemSegment) {
    RecordingPresenter presenter;
    SolutionFlowEditController controller(inputsFor(nullptr), &presenter);
    const auto stem = controller.flow()->segments.first();
    EXPECT_EQ(controller.selectedSegmentId(), stem->id) << "the new flow's head is selected";
    EXPECT_TRUE(hasStemAnalysisHead(*controller.flow()));

    const auto before = controller.flow();
    controller.createStemProposition(rich_text::titleToDocument(QStringLiteral(" \n")));
    EXPECT_EQ(controller.flow(), before);

    controller.createStemProposition(rich_text::titleToDocument(QStringLiteral("given x")));
    const auto &after = *controller.flow();
    ASSERT_TRUE(after.propositionLedger);
    ASSERT_EQ(after.propositionLedger->size(), 1);
    const auto &added = *after.propositionLedger->first();
    EXPECT_EQ(added.text, "given x");
    EXPECT_EQ(added.linkedSegmentIds, QList<QUuid>{stem->id});
    EXPECT_EQ(after.segments.first()->propositionIds, QList<QUuid>{added.id});
    EXPECT_EQ(stem->propositionIds, std::nullopt);

    // Another segment selected: not the stem segment, nothing is added.
    controller.addSuccessor(stem->id, {});
    const auto withSuccessor = controller.flow();
    controller.createStemProposition(rich_text::titleToDocument(QStringLiteral("more")));
    EXPECT_EQ(controller.flow(), withSuccessor);
}

TEST(SolutionFlowEditController, InsertionsSelectAndFocusTheNewSegment) {
    RecordingPresenter presenter;
    SolutionFlowEditController controller(
        inputsFor(flow({logical("A"), logical("B")}, chain({"A>B"}))), &presenter);
    controller.selectSummary(QStringLiteral("A"));

    controller.addSuccessor(idOf("A"), {});
    const auto created = controller.flow()->segments.last()->id;
    EXPECT_EQ(controller.selectedSegmentId(), created);
    EXPECT_EQ(controller.selectedSummaryStepKey(), std::nullopt);
    EXPECT_EQ(controller.canvasFocusSegmentId(), created);
    EXPECT_EQ(controller.validEdges().size(), 2);
    controller.clearCanvasFocus();
    EXPECT_EQ(controller.canvasFocusSegmentId(), std::nullopt);

    controller.addSuccessor(idOf("B"), {.asBranch = true, .type = NewSegmentType::narrative});
    const auto &parallel = *controller.flow()->segments.last();
    EXPECT_EQ(parallel.type, protocol::SolutionSegmentType::narrative);
    EXPECT_EQ(effectiveStepKey(parallel), effectiveStepKey(*controller.flow()->segments[1]));

    const auto before = controller.flow();
    controller.addSuccessor(idOf("nobody"), {});
    EXPECT_EQ(controller.flow(), before);
}
