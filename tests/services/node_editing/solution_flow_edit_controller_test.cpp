/*
 * Runs the edit controller through whole sessions, with a recording presenter in place of the
 * page. A test builds a flow from named segments, passes it in through the inputs and calls the
 * controller as a page would. Where the controller asks something, the presenter stores the
 * callback, and the test calls it later, so that the state before the answer can be checked and
 * the page can be closed in between. An edit replaces the shared flow and its records instead of
 * altering them, so equal pointers mean that nothing changed. The last test compares an edited
 * controller with a freshly opened one.
 */
#include "lib/rich_text/title_delta.h"
#include "services/node_editing/flow_fixture.h"
#include "services/node_editing/solution_flow/flow_lifecycle.h"
#include "services/node_editing/solution_flow/flow_metrics.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"
#include "services/node_editing/stem_analysis.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace node_editing;
using namespace flow_fixture;

namespace {

// Records what the controller shows and holds each dialog open until the test answers it.
class RecordingPresenter : public SolutionFlowEditPresenter {
public:
    // Both texts go into one string, so a single list comparison checks title, description and the
    // order of the toasts.
    void showToast(const QString &title, const QString &description) override {
        toasts.append(title + QLatin1Char('|') + description);
    }
    // The answer is kept and not called, which leaves the controller waiting as with a real
    // dialog. A second prompt replaces the stored callback, so answer the first one before asking
    // again.
    void confirmSegmentRemoval(const SegmentRemovalPrompt &shown,
                               std::function<void(bool)> answer) override {
        prompts.append(shown);
        pendingRemoval = std::move(answer);
    }
    // An answer of std::nullopt stands for a dialog that ended without content.
    void editPropositionContent(const PropositionPtr &proposition,
                                std::function<void(std::optional<delta::Delta>)> done) override {
        edited.append(proposition);
        pendingEdit = std::move(done);
    }
    // A refusal has no callback: there is nothing to answer, and saving is not offered.
    void showSaveRefused(const SaveDialogPrompt &prompt) override { refusals.append(prompt); }
    void confirmSaveWithWarnings(const SaveDialogPrompt &prompt,
                                 std::function<void(bool)> answer) override {
        saveQuestions.append(prompt);
        pendingSave = std::move(answer);
    }
    // The one sign that a save went through. The tests count the entries and look at the flow that
    // was handed over, which is not the one the controller goes on holding.
    void closeWithFlow(const ConstFlowPtr &flow) override { closedWith.append(flow); }

    QList<SaveDialogPrompt> refusals;
    QList<SaveDialogPrompt> saveQuestions;
    // Empty until a save question has been shown. Calling an empty std::function throws
    // std::bad_function_call, so check first that the question was asked.
    std::function<void(bool)> pendingSave;
    QList<ConstFlowPtr> closedWith;
    QStringList toasts;
    QList<SegmentRemovalPrompt> prompts;
    std::function<void(bool)> pendingRemoval;
    QList<PropositionPtr> edited;
    std::function<void(std::optional<delta::Delta>)> pendingEdit;
};

// A null flow is allowed and makes the controller start a new one. The scope is a problem, which
// is the kind that calls for a stem analysis at the head; sectionInputs gives the other kind.
SolutionFlowEditInputs inputsFor(ConstFlowPtr flow, std::optional<QUuid> segment = {}) {
    SolutionFlowEditInputs inputs;
    inputs.flow = std::move(flow);
    inputs.scopeKind = protocol::SolutionFlowScopeKind::problem;
    inputs.scopeRefId = QStringLiteral("content-1");
    inputs.initialSegmentId = segment;
    return inputs;
}

// The id is derived from the name, so evidences and embeds made with idOf of the same name refer
// to this record.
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
    // P is linked to the segment that gets removed and Q is not, so one record has to be replaced
    // and the other has to stay the same object.
    chained->propositionLedger =
        PropositionLedger{controllerProposition("P", {idOf("A"), idOf("X")}),
                          controllerProposition("Q", {idOf("B")})};
    return chained;
}

// No segment is selected while a step summary is, hence the fallback text.
QString selectedName(const SolutionFlowEditController &controller) {
    return controller.selectedSegmentId() ? nameOf(*controller.selectedSegmentId())
                                          : QStringLiteral("<none>");
}

}  // namespace

// Both controllers report to one presenter, so the toast list shows the two refusals in order. The
// second flow has two segments, which keeps the rule about the last one out of play and lets the
// stem rule decide.
TEST(SolutionFlowEditController, RefusesToRemoveTheLastOrTheStemSegment) {
    RecordingPresenter presenter;
    SolutionFlowEditController single(inputsFor(flow({logical("A")})), &presenter);
    single.removeSegment(idOf("A"));

    const auto stemKey = createStemAnalysisStepKey();
    SolutionFlowEditController headed(
        inputsFor(flow({logical("H", stemKey), logical("B")}, chain({"H>B"}))), &presenter);
    headed.removeSegment(idOf("H"));
    // An id that is not in the flow is passed over without a toast or a prompt, which the exact
    // toast list below confirms.
    headed.removeSegment(idOf("nobody"));

    EXPECT_EQ(presenter.toasts, (QStringList{"无法删除|至少保留一个解题步骤",
                                             "无法删除|题干命题解析是固定起点，不可删除。"}));
    EXPECT_TRUE(presenter.prompts.isEmpty());
    EXPECT_EQ(headed.flow()->segments.size(), 2);
}

// Cancelling and dismissing both arrive as false. A confirmation that arrives after close must
// have no more effect than a refusal.
TEST(SolutionFlowEditController, RemovalWaitsForTheAnswerToItsDialog) {
    const struct {
        const char *answer;
        bool confirmed;
        // Closes the controller between the prompt and the answer, as when the page goes away
        // under an open dialog.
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
        // Holding the pointer also keeps the old flow alive, so a later comparison cannot be
        // fooled by a new flow at the same address.
        const auto before = controller.flow();
        int changes = 0;
        QObject::connect(&controller, &SolutionFlowEditController::changed, [&] { ++changes; });

        controller.removeSegment(idOf("X"));
        ASSERT_EQ(presenter.prompts.size(), 1);
        const auto &prompt = presenter.prompts.first();
        EXPECT_EQ(prompt.title, "确认删除环节");
        // X has A before it and B after it, which gives the two counts of 1.
        EXPECT_EQ(prompt.summaryLine, "删除后将自动重连 1 个上游与 1 个下游。");
        EXPECT_EQ(prompt.upstreamHeading, "上游环节：");
        // The prompt names segments by their displayed titles, not by the names used to build
        // them.
        EXPECT_EQ(prompt.upstreamNames, QStringList{controller.titles().value(idOf("A"))});
        EXPECT_EQ(prompt.downstreamHeading, "下游环节：");
        EXPECT_EQ(prompt.downstreamNames, QStringList{controller.titles().value(idOf("B"))});
        // QHash and QMap return an empty string for a key they lack, so the comparison above could
        // hold between two empty texts. This rules that out.
        EXPECT_FALSE(prompt.upstreamNames.first().isEmpty());
        EXPECT_EQ(prompt.warning, "可能影响本步骤结论汇总，请删除后复核。");
        EXPECT_EQ(prompt.cancelLabel, "取消");
        EXPECT_EQ(prompt.confirmLabel, "删除");
        EXPECT_EQ(controller.flow(), before) << "nothing changes while the dialog is open";

        if (row.closeFirst)
            controller.close();
        presenter.pendingRemoval(row.confirmed);

        // Pointer equality covers the whole flow here: segments, edges, summaries and ledger.
        if (!row.removed) {
            EXPECT_EQ(controller.flow(), before);
            EXPECT_EQ(changes, 0);
            continue;
        }
        const auto &after = *controller.flow();
        EXPECT_EQ(segmentNames(after.segments), (QStringList{"A", "B"}));
        // A>X and X>B are gone, and one edge from A to B takes their place, so the chain stays
        // connected.
        EXPECT_EQ(edgeNames(after.edges), QStringList{"A->B:next"});
        // X was the last segment of its step, so the step's summary went with it.
        EXPECT_EQ(summaryNames(controller.flow()), QStringList{"A=s"});
        ASSERT_TRUE(after.propositionLedger);
        // P's link to X is taken out in a new record. The original still lists both segments, as
        // the check on its size shows, while Q's record is carried over as the same object.
        EXPECT_EQ((*after.propositionLedger)[0]->linkedSegmentIds, QList<QUuid>{idOf("A")});
        EXPECT_EQ((*after.propositionLedger)[1], (*original->propositionLedger)[1]);
        EXPECT_EQ((*original->propositionLedger)[0]->linkedSegmentIds.size(), 2);
        // The selection moves on to X's successor and not back to A, although A is the first
        // segment.
        EXPECT_EQ(selectedName(controller), "B");
        EXPECT_EQ(controller.validEdges().size(), 1) << "derived values rebuilt";
        // Segments, edges, summaries, ledger and selection all change, yet listeners hear of it
        // once and so do not see a half-done removal.
        EXPECT_EQ(changes, 1);
    }
}

// Whether a summary survives depends on the step and not on the removed segment: k still has T, so
// its summary and the selection on it stay, whereas step B is left with nobody.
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
    // S has A before it and nothing after it. There is nothing to reconnect, so the prompt uses
    // its other sentence and leaves the downstream part empty.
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
    // Removing the last summary in this way leaves no list at all. Toggling the last summary off
    // leaves an empty list instead, so the two cases must not be mixed up.
    EXPECT_EQ(summaryNames(last.flow()), QStringList{"absent"});
    EXPECT_EQ(last.selectedSummaryStepKey(), std::nullopt);
    EXPECT_EQ(selectedName(last), "A") << "the selection falls back on the first segment";
}

// Conditions hold a copy of the proposition's text, in the evidence and again in the rendered
// delta. An edit therefore has to reach both in every segment that cites the proposition, and
// leave the others alone.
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
    // A value that no rendering would give, so it can be seen whether the delta was built anew.
    citing->currentConditionsDelta = QStringLiteral("stale");
    auto bystander = logical("D");
    // D cites nothing, so this text must come through the edit as it is.
    bystander->currentConditionsDelta = QStringLiteral("kept");
    auto edited = flow({citing, bystander}, chain({"C>D"}));
    edited->propositionLedger = PropositionLedger{controllerProposition("P", {idOf("C")})};

    RecordingPresenter presenter;
    SolutionFlowEditController controller(inputsFor(edited), &presenter);
    const auto proposition = edited->propositionLedger->first();

    controller.editProposition(proposition);
    // The dialog gets the very record held by the ledger, not a copy.
    ASSERT_EQ(presenter.edited, QList<PropositionPtr>{proposition});
    const auto before = controller.flow();
    presenter.pendingEdit(std::nullopt);
    EXPECT_EQ(controller.flow(), before) << "a dialog yielding nothing changes nothing";

    // The same proposition is opened a second time, since the first callback has been used up.
    // This time content does arrive, but after the close.
    controller.editProposition(proposition);
    controller.close();
    presenter.pendingEdit(rich_text::titleToDocument(QStringLiteral("closed")));
    EXPECT_EQ(controller.flow(), before) << "the page was closed meanwhile";

    // A closed controller takes no more answers, so the real edit needs a new one. The flow given
    // to the first can be used again because it was not altered.
    SolutionFlowEditController open(inputsFor(edited), &presenter);
    open.editProposition(proposition);
    presenter.pendingEdit(rich_text::titleToDocument(QStringLiteral(" a < b ")));
    const auto &after = *open.flow();
    // The plain text is trimmed, from " a < b " to "a < b", while the content delta below keeps
    // the outer spaces and ends with a newline.
    EXPECT_EQ(after.propositionLedger->first()->text, "a < b");
    EXPECT_EQ(after.propositionLedger->first()->contentDelta,
              QStringLiteral(R"([{"insert":" a < b \n"}])"));
    const auto &refreshed = *after.segments[0];
    // The evidence takes the trimmed text, and the rendered conditions are rebuilt from it: a
    // heading for the first compound condition, then a line for its one premise.
    EXPECT_EQ(refreshed.matchClaims[0]->stages[0]->evidences[0]->premiseText, "a < b");
    EXPECT_EQ(rich_text::titleDeltaToPlainText(refreshed.currentConditionsDelta.value_or("")),
              "复合条件 1（满足所有）\n  - a < b");
    // D comes back as the same object, so an edit does not copy segments it has no reason to
    // change.
    EXPECT_EQ(after.segments[1], bystander);
    // The evidence in the given flow keeps its old text, which shows that the new text went into
    // copies down to the innermost record.
    EXPECT_EQ(item->premiseText, "old");
}

// Creating a proposition on the stem writes two links that have to agree: the proposition lists
// the segment, and the segment lists the proposition.
TEST(SolutionFlowEditController, StemPropositionsJoinTheLedgerAndTheStemSegment) {
    RecordingPresenter presenter;
    SolutionFlowEditController controller(inputsFor(nullptr), &presenter);
    // Keeps the record from before the edits, so that the test can check at the end that it still
    // has no propositions.
    const auto stem = controller.flow()->segments.first();
    EXPECT_EQ(controller.selectedSegmentId(), stem->id) << "the new flow's head is selected";
    EXPECT_TRUE(hasStemAnalysisHead(*controller.flow()));

    const auto before = controller.flow();
    // Only a space and a line break: blank content makes no proposition and leaves the flow as it
    // was.
    controller.createStemProposition(rich_text::titleToDocument(QStringLiteral(" \n")));
    EXPECT_EQ(controller.flow(), before);

    controller.createStemProposition(rich_text::titleToDocument(QStringLiteral("given x")));
    const auto &after = *controller.flow();
    ASSERT_TRUE(after.propositionLedger);
    ASSERT_EQ(after.propositionLedger->size(), 1);
    const auto &added = *after.propositionLedger->first();
    EXPECT_EQ(added.text, "given x");
    // The ledger's side of the link comes first, the segment's side next. The segment is read from
    // the new flow, as the older record does not have it.
    EXPECT_EQ(added.linkedSegmentIds, QList<QUuid>{stem->id});
    EXPECT_EQ(after.segments.first()->propositionIds, QList<QUuid>{added.id});
    EXPECT_EQ(stem->propositionIds, std::nullopt);

    // Another segment selected: not the stem segment, nothing is added.
    controller.addSuccessor(stem->id, {});
    const auto withSuccessor = controller.flow();
    controller.createStemProposition(rich_text::titleToDocument(QStringLiteral("more")));
    EXPECT_EQ(controller.flow(), withSuccessor);
}

// A new segment takes over the selection and asks the canvas to show it, both within the one call.
TEST(SolutionFlowEditController, InsertionsSelectAndFocusTheNewSegment) {
    RecordingPresenter presenter;
    SolutionFlowEditController controller(
        inputsFor(flow({logical("A"), logical("B")}, chain({"A>B"}))), &presenter);
    // Starts from a selected summary, so that the insertion has something to clear: a summary and
    // a segment are not selected together.
    controller.selectSummary(QStringLiteral("A"));

    controller.addSuccessor(idOf("A"), {});
    // A new segment is appended to the list, whatever its place in the graph, so last() finds it.
    const auto created = controller.flow()->segments.last()->id;
    EXPECT_EQ(controller.selectedSegmentId(), created);
    EXPECT_EQ(controller.selectedSummaryStepKey(), std::nullopt);
    EXPECT_EQ(controller.canvasFocusSegmentId(), created);
    EXPECT_EQ(controller.validEdges().size(), 2);
    // Clearing takes back the canvas request, which is kept apart from the selection.
    controller.clearCanvasFocus();
    EXPECT_EQ(controller.canvasFocusSegmentId(), std::nullopt);

    // As a branch the new segment stands beside B and shares its step key, where a plain successor
    // would start a step of its own.
    controller.addSuccessor(idOf("B"), {.asBranch = true, .type = NewSegmentType::narrative});
    const auto &parallel = *controller.flow()->segments.last();
    EXPECT_EQ(parallel.type, protocol::SolutionSegmentType::narrative);
    EXPECT_EQ(effectiveStepKey(parallel), effectiveStepKey(*controller.flow()->segments[1]));

    const auto before = controller.flow();
    // An unknown anchor gives no segment at all, not one without edges.
    controller.addSuccessor(idOf("nobody"), {});
    EXPECT_EQ(controller.flow(), before);
}

namespace {

// One insert operation without the array around it, so that callers can put it between brackets
// together with other operations.
QString pagePropositionEmbed(const QString &name) {
    return QStringLiteral(R"({"insert":{"proposition":"{\"id\":\"%1\"}"}})")
        .arg(idOf(name).toString(QUuid::WithoutBraces));
}

// A logical segment that the segment checks find nothing to say about, its claim aimed at the
// node "kid".
SegmentPtr filledSegment(const QString &name, std::optional<QString> stepKey = {}) {
    auto segment = logical(name, stepKey);
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->premiseText = QStringLiteral("已知 a>0");
    auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
    stage->evidences = {item};
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    // The target is checked against the owner's children only if the inputs name them. A test that
    // does so has to include "kid" for this segment to stay without warnings.
    claim->targetSubtypeNodeId = idOf("kid");
    claim->stages = {stage};
    segment->matchClaims = {claim};
    segment->derivationDelta = QStringLiteral(R"([{"insert":"推导\n"}])");
    segment->outputDelta = QStringLiteral(R"([{"insert":"结论\n"}])");
    return segment;
}

// A section calls for no stem analysis at its head, so flows without one open here without the
// stem banner.
SolutionFlowEditInputs sectionInputs(ConstFlowPtr given) {
    auto inputs = inputsFor(std::move(given));
    inputs.scopeKind = protocol::SolutionFlowScopeKind::section;
    return inputs;
}

}  // namespace

// Each row opens a flow and compares the titles, the two banners and the selection. The first
// segment is selected in every row, and opening does not count as a change, not even where the
// controller had to create that segment.
TEST(SolutionFlowEditController, WhatThePageShowsWhenItOpens) {
    const auto stemKey = createStemAnalysisStepKey();
    // Has a summary and a ledger but no segments, to show that the controller adds the missing
    // segment and keeps the rest.
    auto emptyGiven = flow({}, {}, QList<SummaryPtr>{summary("x")});
    emptyGiven->propositionLedger = PropositionLedger{controllerProposition("P", {})};
    // A stem step key is not enough to make a stem head. With H>B and A>B both H and A are starts,
    // so H is numbered like any other step and the banner shows. With H>A alone, H is the single
    // root and gets the stem title, and the numbering starts at A.
    const struct {
        const char *what;
        SolutionFlowEditInputs inputs;
        QStringList segments;  // titles in segment order
        bool stemBanner;
        // On where several segments have no edge between them. A single segment without edges is
        // complete as it is and does not set it.
        bool legacyBanner;
        bool stemSelected;
    } rows[] = {
        {"a new problem flow", inputsFor(nullptr), {"题干命题解析"}, false, false, true},
        {"a new section flow", sectionInputs(nullptr), {"第1步"}, false, false, false},
        {"two roots: no unique root, so no stem head either",
         inputsFor(
             flow({logical("H", stemKey), logical("A"), logical("B")}, chain({"H>B", "A>B"}))),
         {"第1步", "第2步", "第3步"},
         true,
         false,
         false},
        {"a unique root that is not the stem analysis",
         inputsFor(flow({logical("A"), logical("B")}, chain({"A>B"}))),
         {"第1步", "第2步"},
         true,
         false,
         false},
        {"the stem analysis at the head",
         inputsFor(flow({logical("H", stemKey), logical("A")}, chain({"H>A"}))),
         {"题干命题解析", "第1步"},
         false,
         false,
         true},
        {"a section's flow never has a stem head",
         sectionInputs(flow({logical("A"), logical("B")}, chain({"A>B"}))),
         {"第1步", "第2步"},
         false,
         false,
         false},
        {"the legacy shape: steps without edges",
         inputsFor(flow({logical("H", stemKey), logical("A")})),
         {"第1步", "第2步"},
         true,
         true,
         false},
        {"a flow without segments gets the new flow's segment",
         inputsFor(emptyGiven),
         {"题干命题解析"},
         false,
         false,
         true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        RecordingPresenter presenter;
        SolutionFlowEditController controller(row.inputs, &presenter);
        QStringList titles;
        // Titles are kept by segment id, so they are read in the order of the segments to compare
        // them as a list.
        for (const auto &segment : controller.flow()->segments)
            titles.append(controller.titles().value(segment->id));
        EXPECT_EQ(titles, row.segments);
        EXPECT_EQ(controller.showStemHeadBanner(), row.stemBanner);
        EXPECT_EQ(controller.needsLegacyMigration(), row.legacyBanner);
        ASSERT_TRUE(controller.selectedSegment());
        EXPECT_EQ(controller.selectedSegmentId(), controller.flow()->segments.first()->id);
        EXPECT_EQ(controller.selectedIsStemAnalysis(), row.stemSelected);
        EXPECT_EQ(controller.selectedSummaryStepKey(), std::nullopt);
        EXPECT_FALSE(controller.hasChanged()) << "nothing was edited yet";
    }

    RecordingPresenter presenter;
    // The row above has already opened this flow. Opening it again works because a controller does
    // not write into the flow it is given.
    SolutionFlowEditController seeded(inputsFor(emptyGiven), &presenter);
    EXPECT_EQ(seeded.flow()->id, emptyGiven->id) << "the given flow's other fields stay";
    EXPECT_EQ(summaryNames(seeded.flow()), QStringList{"x=s"});
    EXPECT_EQ(seeded.flow()->propositionLedger->size(), 1);
    EXPECT_TRUE(hasStemAnalysisHead(*seeded.flow()));
    // hasChanged stayed false after the opening, so it is this added step that turns it on.
    seeded.addSuccessor(seeded.flow()->segments.first()->id, {});
    EXPECT_EQ(seeded.flow()->segments.size(), 2) << "the toolbar has a target: a step is added";
    EXPECT_TRUE(seeded.hasChanged());
}

// Three segments without edges become a flow with two, which is enough to join them in one line.
// The migration counts as an edit, so the page has something to save.
TEST(SolutionFlowEditController, TheLegacyMigrationAddsEdgesAndTheBannerGoes) {
    RecordingPresenter presenter;
    SolutionFlowEditController controller(
        inputsFor(flow({logical("A"), logical("B"), logical("C")})), &presenter);
    ASSERT_TRUE(controller.needsLegacyMigration());
    controller.migrateLegacyFlow();
    EXPECT_FALSE(controller.needsLegacyMigration());
    EXPECT_EQ(edgeNames(controller.flow()->edges).size(), 2);
    EXPECT_TRUE(controller.hasChanged());
}

// A step key in the inputs selects the summary and not a segment, and the canvas is asked to show
// the step.
TEST(SolutionFlowEditController, OpeningAtAStepSummary) {
    RecordingPresenter presenter;
    auto given =
        flow({logical("A"), logical("B")}, chain({"A>B"}), QList<SummaryPtr>{summary("B")});
    auto inputs = inputsFor(given);
    inputs.initialStepKey = QStringLiteral("B");
    SolutionFlowEditController controller(inputs, &presenter);
    EXPECT_EQ(controller.selectedSummaryStepKey(), QStringLiteral("B"));
    EXPECT_EQ(controller.selectedSegmentId(), std::nullopt);
    ASSERT_TRUE(controller.selectedSummary());
    EXPECT_EQ(controller.selectedSummary()->stepKey, "B");
    EXPECT_EQ(controller.canvasFocusStepKey(), QStringLiteral("B"));
    EXPECT_EQ(controller.canvasFocusSegmentId(), std::nullopt);

    // A segment id wins over the step key.
    inputs.initialSegmentId = idOf("A");
    SolutionFlowEditController atSegment(inputs, &presenter);
    EXPECT_EQ(selectedName(atSegment), "A");
    EXPECT_EQ(atSegment.selectedSummaryStepKey(), std::nullopt);
    EXPECT_EQ(atSegment.canvasFocusStepKey(), std::nullopt);

    // A step without a stored summary: the key stays selected, with nothing to edit.
    inputs.initialSegmentId.reset();
    inputs.initialStepKey = QStringLiteral("A");
    SolutionFlowEditController removed(inputs, &presenter);
    EXPECT_EQ(removed.selectedSummaryStepKey(), QStringLiteral("A"));
    EXPECT_EQ(removed.selectedSummary(), nullptr);
    EXPECT_EQ(removed.selectedSegmentId(), std::nullopt) << "a step key is never corrected";
}

// The same field can belong to different editors. With a segment selected, propositionIds goes to
// the segment's editor; with a step selected, it goes to the ledger. A path such as
// matchClaims.stages is cut to its first part, and edges has no editor on either side.
TEST(SolutionFlowEditController, FocusFieldsGoToTheSideThatHasTheSelection) {
    const struct {
        const char *field;
        bool atSegment;
        std::optional<QString> segmentEditor;  // what the segment side gets
        std::optional<QString> summaryEditor;  // the summary editor, "summary" only
        std::optional<QString> ledger;         // the ledger, "propositions" only
    } rows[] = {
        {"stepSummaries.summaryDelta", false, std::nullopt, "summary", std::nullopt},
        {"stepSummaries", false, std::nullopt, "summary", std::nullopt},
        {"propositionIds", true, "propositions", std::nullopt, std::nullopt},
        {"propositionIds", false, std::nullopt, std::nullopt, "propositions"},
        {"derivationDelta", true, "derivation", std::nullopt, std::nullopt},
        {"matchClaims.stages", true, "matchClaims", std::nullopt, std::nullopt},
        {"edges", true, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.field) + (row.atSegment ? " at a segment" : " at a step"));
        RecordingPresenter presenter;
        auto inputs = inputsFor(
            flow({logical("A"), logical("B")}, chain({"A>B"}), QList<SummaryPtr>{summary("B")}));
        inputs.initialFocusField = QString::fromLatin1(row.field);
        if (row.atSegment)
            inputs.initialSegmentId = idOf("B");
        else
            inputs.initialStepKey = QStringLiteral("B");
        SolutionFlowEditController controller(inputs, &presenter);
        EXPECT_EQ(controller.segmentFocus().pending, row.segmentEditor);
        // only() narrows the request to one name, so the summary editor and the ledger can share
        // one source without taking each other's focus.
        EXPECT_EQ(controller.summaryFocus().only(QStringLiteral("summary")).pending,
                  row.summaryEditor);
        EXPECT_EQ(controller.summaryFocus().only(QStringLiteral("propositions")).pending,
                  row.ledger);
    }
}

// A requested field is first pending, until an editor takes it, then active, until the highlight
// runs out. The time starts at the taking, so a slow opening does not use it up.
TEST(SolutionFlowEditController, AFocusedFieldIsHighlightedForTheDurationOnly) {
    test_support::FakeClock clock;
    RecordingPresenter presenter;
    auto inputs = inputsFor(flow({logical("A")}), idOf("A"));
    inputs.initialFocusField = QStringLiteral("derivationDelta");
    // The controller holds a plain pointer to the clock, so the clock is declared first and
    // outlives both controllers.
    inputs.clock = &clock;
    inputs.focusHighlightDuration = std::chrono::milliseconds(2000);
    SolutionFlowEditController controller(inputs, &presenter);
    int changes = 0;
    QObject::connect(&controller, &SolutionFlowEditController::changed, [&] { ++changes; });
    EXPECT_EQ(clock.pendingAlarms(), 0) << "nothing runs before an editor takes the field";

    // Stands for the editor that has taken the focus. The field moves from pending to active in
    // one step, with one notification.
    controller.consumePendingFieldFocus();
    EXPECT_EQ(controller.pendingFocusField(), std::nullopt);
    EXPECT_EQ(controller.activeFocusField(), QStringLiteral("derivation"));
    EXPECT_EQ(controller.segmentFocus(), (FocusFields{std::nullopt, QStringLiteral("derivation")}));
    EXPECT_EQ(changes, 1);
    // A second editor that calls this must not start another timer, which the single pending alarm
    // below confirms.
    controller.consumePendingFieldFocus();
    EXPECT_EQ(changes, 1) << "a second call finds nothing pending";
    EXPECT_EQ(clock.pendingAlarms(), 1);

    // One millisecond short of the 2000 the highlight is still there, and the next one ends it, so
    // the limit itself already counts as over.
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(controller.activeFocusField(), QStringLiteral("derivation"));
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(controller.activeFocusField(), std::nullopt);
    EXPECT_EQ(changes, 2);

    // Closing the page drops the running timer.
    SolutionFlowEditController closing(inputs, &presenter);
    closing.consumePendingFieldFocus();
    // The first controller's alarm has gone off by now, so the one alarm counted here belongs to
    // the second.
    ASSERT_EQ(clock.pendingAlarms(), 1);
    closing.close();
    EXPECT_EQ(clock.pendingAlarms(), 0);
    // The field stays active because the close stops the timer and does not run what the timer
    // would have done.
    EXPECT_EQ(closing.activeFocusField(), QStringLiteral("derivation"));
}

// The request is cleared through the event loop and not in the call that makes it, so the canvas
// has time to read it. Draining the events stands for the end of that frame.
TEST(SolutionFlowEditController, TheCanvasSeesAFocusRequestForOneFrame) {
    RecordingPresenter presenter;
    SolutionFlowEditController controller(
        inputsFor(flow({logical("A"), logical("B")}, chain({"A>B"})), idOf("B")), &presenter);
    EXPECT_EQ(controller.canvasFocusSegmentId(), idOf("B"));
    test_support::drainEvents();
    EXPECT_EQ(controller.canvasFocusSegmentId(), std::nullopt);

    controller.addSuccessor(idOf("B"), {});
    ASSERT_TRUE(controller.canvasFocusSegmentId());
    test_support::drainEvents();
    EXPECT_EQ(controller.canvasFocusSegmentId(), std::nullopt);

    // The insertion sets the request at once and leaves its clearing for later. The close comes in
    // between, so the clearing finds a closed controller.
    controller.addSuccessor(idOf("A"), {});
    controller.close();
    test_support::drainEvents();
    EXPECT_TRUE(controller.canvasFocusSegmentId()) << "a closed page changes nothing";
}

// Only a toggle adds or removes a summary. An update replaces one that is stored and otherwise
// does nothing, so an editor that reports late cannot bring back a summary that was toggled off.
TEST(SolutionFlowEditController, StepSummariesAreToggledAndUpdatedButNeverAddedByAnUpdate) {
    RecordingPresenter presenter;
    SolutionFlowEditController controller(
        inputsFor(flow({logical("A"), logical("B")}, chain({"A>B"}),
                       QList<SummaryPtr>{summary("A"), summary("B")})),
        &presenter);
    // Selects the summary that is about to go, so that the toggle also has to correct the
    // selection.
    controller.selectSummary(QStringLiteral("B"));

    controller.onToggleStepSummary(QStringLiteral("B"));
    EXPECT_EQ(summaryNames(controller.flow()), QStringList{"A=s"});
    EXPECT_EQ(controller.selectedSummaryStepKey(), std::nullopt);
    EXPECT_EQ(selectedName(controller), "A") << "the first segment by the correction";

    controller.onToggleStepSummary(QStringLiteral("B"));
    // The summary comes back at the end of the list and without content: what it held before the
    // toggle is not restored.
    ASSERT_EQ(controller.flow()->stepSummaries->size(), 2);
    EXPECT_EQ(controller.flow()->stepSummaries->last()->stepKey, "B");
    EXPECT_EQ(controller.flow()->stepSummaries->last()->summaryDelta, std::nullopt);
    EXPECT_EQ(selectedName(controller), "A") << "toggling on does not select";

    controller.onToggleStepSummary(QStringLiteral("A"));
    controller.onToggleStepSummary(QStringLiteral("B"));
    ASSERT_TRUE(controller.flow()->stepSummaries) << "an empty list stays a list";
    EXPECT_TRUE(controller.flow()->stepSummaries->isEmpty());

    // Step A has a stored summary again and B has none. B is thus a known step without summary,
    // which is a different case from a step that does not exist.
    controller.onToggleStepSummary(QStringLiteral("A"));
    const auto before = controller.flow();
    auto unknown = summary("nowhere", "u");
    controller.onSummaryUpdated(unknown);
    auto unstored = summary("B", "u");
    controller.onSummaryUpdated(unstored);
    EXPECT_EQ(controller.flow(), before) << "an unknown step and a step without summary";

    controller.onSummaryUpdated(summary("A", "edited"));
    EXPECT_EQ(summaryNames(controller.flow()), QStringList{"A=edited"});
}

// The call hands over the whole new ledger, and what is missing from it counts as removed.
// Summaries that embed a removed proposition lose the embed and keep their other text.
TEST(SolutionFlowEditController, ARemovedPropositionLeavesTheSummariesThatEmbedIt) {
    RecordingPresenter presenter;
    // An embed followed by plain text, so that something is left when the embed is taken out.
    const QString citing = "[" + pagePropositionEmbed("P") + R"(,{"insert":"x\n"}])";
    const QString plain = QStringLiteral(R"([{"insert":"y\n"}])");
    auto given = flow({logical("A"), logical("B")}, chain({"A>B"}),
                      QList<SummaryPtr>{summary("A", citing), summary("B", plain)});
    given->propositionLedger = PropositionLedger{controllerProposition("P", {idOf("A")}),
                                                 controllerProposition("Q", {idOf("B")})};
    SolutionFlowEditController controller(inputsFor(given), &presenter);

    // Q is left out and P stays. No summary embeds Q, so the list compares equal to the old one.
    controller.onLedgerChanged({given->propositionLedger->at(0)});
    EXPECT_EQ(controller.flow()->stepSummaries, given->stepSummaries)
        << "removing Q leaves both summaries as they were";
    EXPECT_EQ(controller.flow()->propositionLedger->size(), 1);

    controller.onLedgerChanged({});
    const auto &summaries = *controller.flow()->stepSummaries;
    // P's embed is gone and the x after it remains.
    EXPECT_EQ(rich_text::titleDeltaToPlainText(summaries[0]->summaryDelta.value_or("")), "x");
    EXPECT_EQ(summaries[1], given->stepSummaries->at(1)) << "an untouched summary is kept";
    EXPECT_EQ(given->stepSummaries->at(0)->summaryDelta, citing) << "no record is changed";

    auto bare = flow({logical("A")});
    bare->propositionLedger = PropositionLedger{controllerProposition("P", {})};
    SolutionFlowEditController withoutSummaries(inputsFor(bare), &presenter);
    withoutSummaries.onLedgerChanged({});
    // The field is an optional list, and std::nullopt does not compare equal to an empty list. The
    // check therefore asks for a list that is there and has no entries.
    EXPECT_EQ(withoutSummaries.flow()->stepSummaries, QList<SummaryPtr>{});
}

// Selecting and unfolding are matters of the page and leave hasChanged off. Only the flow itself
// counts, so looking around does not lead to an unsaved edit.
TEST(SolutionFlowEditController, EditsChangeTheFlowAndSelectionsDoNot) {
    RecordingPresenter presenter;
    SolutionFlowEditController controller(
        inputsFor(flow({logical("A"), logical("B"), logical("C")}, chain({"A>B", "A>C"}))),
        &presenter);
    controller.selectSegment(idOf("C"));
    controller.selectSummary(QStringLiteral("B"));
    controller.selectSegment(idOf("B"));
    controller.setQuestionExpanded(true);
    EXPECT_FALSE(controller.hasChanged());

    // Records are shared between flows, so an edit starts from a copy. Writing into the record
    // itself would also change every flow that holds it.
    auto edited = std::make_shared<protocol::SolutionSegment>(*controller.flow()->segments[1]);
    edited->derivationDelta = QStringLiteral(R"([{"insert":"typed\n"}])");
    controller.updateSegment(edited);
    EXPECT_EQ(segmentNames(controller.flow()->segments), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(controller.flow()->segments[1], edited);
    // The selection is kept by id, so it leads to the new record as soon as that is in the flow.
    EXPECT_EQ(controller.selectedSegment(), edited);
    EXPECT_TRUE(controller.hasChanged());

    const auto before = controller.flow();
    // An update does not insert: a record whose id is unknown is dropped and the flow stays the
    // same object.
    controller.updateSegment(logical("stranger"));
    EXPECT_EQ(controller.flow(), before) << "a segment not in the flow";

    // Titles fall back on the position and carry the degree tags.
    const auto &segments = controller.flow()->segments;
    // A has two edges going out, so its degrees differ from those of the leaves B and C when the
    // tags are put on.
    EXPECT_EQ(controller.titleForSegment(*segments[0], 0),
              displayTitleForSegment(controller.titles().value(idOf("A")), controller.metrics(),
                                     *segments[0]));
    // A segment without a stored title is numbered by the position passed in, which counts from 0:
    // position 6 gives step 7.
    EXPECT_TRUE(controller.titleForSegment(*logical("loose"), 6).startsWith("第7步"));

    // A selected segment that leaves the flow gives way to the first.
    controller.onSegmentsChanged({segments[0], segments[2]});
    EXPECT_EQ(selectedName(controller), "A");
}

// Of the four edges one is a repeat and two touch X, which is no segment, so a single A>B is left.
// The checks use that cleaned set, and the stray edges cause no warning.
TEST(SolutionFlowEditController, WarningsAreOverTheValidEdgesWithTheOwnersChildren) {
    auto given = flow({filledSegment("A"), filledSegment("B")},
                      {edge("A", "B"), edge("A", "B"), edge("A", "X"), edge("X", "B")});
    RecordingPresenter presenter;
    auto inputs = inputsFor(given);
    inputs.ownerChildIds = QSet<QUuid>{idOf("kid")};
    SolutionFlowEditController clean(inputs, &presenter);
    EXPECT_TRUE(clean.warnings().messages.isEmpty())
        << clean.warnings().messages.join("\n").toStdString();
    EXPECT_EQ(clean.validEdges().size(), 1);

    // Both segments aim their claim at "kid", which is not in this set, so each gives the same
    // warning under its own title.
    inputs.ownerChildIds = QSet<QUuid>{idOf("somebody else")};
    SolutionFlowEditController foreign(inputs, &presenter);
    EXPECT_EQ(foreign.warnings().messages,
              (QStringList{"第1步：命中子题型必须是当前节点的直接子节点。",
                           "第2步：命中子题型必须是当前节点的直接子节点。"}));

    inputs.ownerChildIds.reset();
    SolutionFlowEditController unknownOwner(inputs, &presenter);
    EXPECT_TRUE(unknownOwner.warnings().messages.isEmpty()) << "no child set, no child check";
}

// A violation ends the save at once and its dialog offers no way round. Warnings lead to a
// question, and the flow is handed over only after a yes. With nothing to report the page closes
// without asking.
TEST(SolutionFlowEditController, SavingRefusesViolationsAndAsksAboutWarnings) {
    // B cites P in its body without having introduced it.
    auto violating = flow({filledSegment("A"), filledSegment("B")}, chain({"A>B"}));
    // P is introduced in A, and B only mentions it. Coming after A is not enough: the segment that
    // cites a proposition has to introduce it as well.
    violating->propositionLedger = PropositionLedger{controllerProposition("P", {idOf("A")})};
    violating->segments[0]->propositionIds = QList<QUuid>{idOf("P")};
    violating->segments[1]->derivationDelta =
        "[" + pagePropositionEmbed("P") + R"(,{"insert":"\n"}])";
    // Two starts: a structure warning.
    auto warned =
        flow({filledSegment("A"), filledSegment("B"), filledSegment("C")}, chain({"A>C", "B>C"}));
    const auto clean = flow({filledSegment("A"), filledSegment("B")}, chain({"A>B"}));

    // keepEditing and dismissed both reach the controller as false, and save and saveAfterClose
    // both as true. What tells the last two apart is the close before the answer; none marks the
    // rows without a question.
    enum class Answer { none, keepEditing, dismissed, save, saveAfterClose };
    const struct {
        const char *what;
        FlowPtr given;
        Answer answer;
        bool refused;
        bool asked;
        bool saved;
    } rows[] = {
        {"a strict violation", violating, Answer::none, true, false, false},
        {"warnings, 继续编辑", warned, Answer::keepEditing, false, true, false},
        {"warnings, dismissed", warned, Answer::dismissed, false, true, false},
        {"warnings, 保存草稿并返回", warned, Answer::save, false, true, true},
        {"warnings, answered after the page closed", warned, Answer::saveAfterClose, false, true,
         false},
        {"nothing to say", clean, Answer::none, false, false, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        RecordingPresenter presenter;
        auto inputs = inputsFor(row.given);
        // Contains the target of every filled segment, so each row reports just the problem that
        // it was built for.
        inputs.ownerChildIds = QSet<QUuid>{idOf("kid")};
        // In a section a missing stem head is no issue. As a problem flow the clean row could not
        // serve as the case without warnings.
        inputs.scopeKind = protocol::SolutionFlowScopeKind::section;
        SolutionFlowEditController controller(inputs, &presenter);
        const auto before = controller.flow();
        controller.save();

        ASSERT_EQ(presenter.refusals.size(), row.refused ? 1 : 0);
        if (row.refused) {
            const auto &refusal = presenter.refusals.first();
            EXPECT_EQ(refusal.title, "无法保存");
            EXPECT_EQ(refusal.intro, "检测到以下命题引用违规，必须修复后才能保存：");
            // The message shortens the proposition id to its first eight characters and adds an
            // ellipsis.
            EXPECT_EQ(refusal.lines, QStringList{"• 第2步：正文引用了未引入此环节的命题 (" +
                                                 idOf("P").toString(QUuid::WithoutBraces).left(8) +
                                                 "…)，请先引入该命题或移除引用。"});
            EXPECT_EQ(refusal.cancelLabel, "返回修复");
            // Without a confirm label there is just the way back to the editor.
            EXPECT_TRUE(refusal.confirmLabel.isEmpty());
        }
        ASSERT_EQ(presenter.saveQuestions.size(), row.asked ? 1 : 0);
        if (row.asked) {
            const auto &question = presenter.saveQuestions.first();
            EXPECT_EQ(question.title, "存在未修复提示");
            EXPECT_EQ(question.intro, "当前逻辑脉络存在以下问题，确定保存草稿并返回吗？");
            EXPECT_EQ(question.lines, QStringList{"• 结构异常：存在多个起点，请保持唯一起点。"});
            EXPECT_EQ(question.cancelLabel, "继续编辑");
            EXPECT_EQ(question.confirmLabel, "保存草稿并返回");
            EXPECT_TRUE(presenter.closedWith.isEmpty()) << "nothing before the answer";
            if (row.answer == Answer::saveAfterClose)
                controller.close();
            // True for both saving answers. After the close even a true must not hand over a flow.
            presenter.pendingSave(row.answer == Answer::save ||
                                  row.answer == Answer::saveAfterClose);
        }
        // Normalising works on a copy, so whoever goes on editing sees the flow as it was before
        // the save.
        EXPECT_EQ(controller.flow(), before) << "the page's flow is left as it was";
        ASSERT_EQ(presenter.closedWith.size(), row.saved ? 1 : 0);
        if (row.saved) {
            const auto &saved = *presenter.closedWith.first();
            // The inputs were set to a section above, but the scope expected here is the one that
            // the given flow carries. Saving does not overwrite it with the scope from the inputs.
            EXPECT_EQ(saved.scopeKind, row.given->scopeKind);
            EXPECT_EQ(saved.scopeRefId, row.given->scopeRefId);
            // The saved flow is a different object, so the two are compared by content through
            // their JSON.
            EXPECT_EQ(saved.toJson(), detail::_normalizeFlowBeforeSave(before)->toJson())
                << "normalised";
            EXPECT_EQ(saved.segments.first()->role, protocol::SolutionSegmentRole::main);
        }
    }
}

// No shape may keep the user from opening, editing and saving a flow. The result has to equal the
// normalised form of what the controller holds, with the edit in it.
TEST(SolutionFlowEditController, BadShapesOpenEditAndSaveNormalised) {
    const struct {
        const char *what;
        FlowPtr given;
    } rows[] = {
        {"stray and repeated edges", flow({filledSegment("A"), filledSegment("B")},
                                          {edge("A", "B"), edge("A", "B", EdgeType::branch),
                                           edge("A", "gone"), edge("gone", "B")})},
        {"a cycle", flow({filledSegment("A"), filledSegment("B")}, chain({"A>B", "B>A"}))},
        {"a topology-only merge",
         flow({filledSegment("A"), merge("M"), filledSegment("B")}, chain({"A>M", "M>B"}))},
        {"the legacy shape", flow({filledSegment("A"), filledSegment("B")})},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        RecordingPresenter presenter;
        auto inputs = sectionInputs(row.given);
        SolutionFlowEditController controller(inputs, &presenter);
        EXPECT_FALSE(segmentNames(controller.flow()->segments).contains("M"))
            << "merges are collapsed on opening";
        // The first segment is taken from the opened flow and not from the given one, as opening
        // may already have changed the list.
        auto edited = std::make_shared<protocol::SolutionSegment>(*controller.flow()->segments[0]);
        edited->outputDelta = QStringLiteral(R"([{"insert":"edited\n"}])");
        controller.updateSegment(edited);
        controller.save();
        // Some shapes raise warnings and some may not. Either way is accepted, as long as a yes
        // leads to the save.
        if (!presenter.saveQuestions.isEmpty())
            presenter.pendingSave(true);
        ASSERT_EQ(presenter.closedWith.size(), 1);
        const auto &saved = *presenter.closedWith.first();
        EXPECT_EQ(saved.toJson(), detail::_normalizeFlowBeforeSave(controller.flow())->toJson());
        EXPECT_FALSE(segmentNames(saved.segments).contains("M"));
        QSet<QUuid> ids;
        for (const auto &segment : saved.segments)
            ids.insert(segment->id);
        // Holds the pairs of ends without the type. A>B as next and A>B as branch fall together
        // here, so the size test below would fail if both were saved.
        QSet<QString> ends;
        for (const auto &savedEdge : saved.edges) {
            EXPECT_TRUE(ids.contains(savedEdge->fromSegmentId) &&
                        ids.contains(savedEdge->toSegmentId))
                << "no stray edge is saved";
            ends.insert(nameOf(savedEdge->fromSegmentId) + ">" + nameOf(savedEdge->toSegmentId));
        }
        EXPECT_EQ(ends.size(), saved.edges.size()) << "no repeated edge is saved";
        // The edit must survive the normalising, which rebuilds the flow around it.
        EXPECT_EQ(rich_text::titleDeltaToPlainText(saved.segments[0]->outputDelta.value_or("")),
                  "edited");
        EXPECT_TRUE(presenter.toasts.isEmpty());
    }
}

namespace {

// What a rebuild derives from the flow, written out so that two controllers compare as text:
// the warnings with their locations, each segment's title with its tags and whether the id map
// holds that very record, the valid edges, the banners and the selection.
QStringList derivedValues(const SolutionFlowEditController &controller) {
    QStringList lines;
    // Absent parts are written as empty text between the separators, so a missing field cannot be
    // mistaken for a missing step key.
    for (const auto &issue : controller.warnings().issues)
        lines.append(QStringLiteral("warning ") + issue.message + QLatin1Char('|') +
                     issue.location.field.value_or(QString()) + QLatin1Char('|') +
                     (issue.location.segmentId ? nameOf(*issue.location.segmentId) : QString()) +
                     QLatin1Char('|') + issue.location.stepKey.value_or(QString()));
    lines.append(QStringLiteral("messages ") + controller.warnings().messages.join(u'/'));
    const auto &segments = controller.flow()->segments;
    // The map must hold the same object as the list, not just the same id. A map that missed an
    // update would show as stale here even when the titles agree.
    for (qsizetype i = 0; i < segments.size(); ++i)
        lines.append(QStringLiteral("segment ") + nameOf(segments[i]->id) + QLatin1Char(' ') +
                     controller.titleForSegment(*segments[i], int(i)) +
                     (controller.segmentsById().value(segments[i]->id) == segments[i]
                          ? QStringLiteral(" mapped")
                          : QStringLiteral(" stale")));
    // The loop above looks up just the segments that are in the flow. The size also gives away an
    // entry left over from a removed one.
    lines.append(QStringLiteral("ids ") + QString::number(controller.segmentsById().size()));
    lines.append(QStringLiteral("edges ") + edgeNames(controller.validEdges()).join(u' '));
    lines.append(QStringLiteral("legacy %1 stem banner %2 stem selected %3")
                     .arg(controller.needsLegacyMigration())
                     .arg(controller.showStemHeadBanner())
                     .arg(controller.selectedIsStemAnalysis()));
    // The selected segment is compared with the map by identity, which shows a selection that
    // still points to a record from before an edit.
    lines.append(QStringLiteral("selected ") + selectedName(controller) +
                 (controller.selectedSegment() &&
                          controller.selectedSegment() ==
                              controller.segmentsById().value(*controller.selectedSegmentId())
                      ? QStringLiteral(" mapped")
                      : QString()));
    return lines;
}

// The copy is shallow: claims, stages and evidences are shared with the original. A change may
// replace such a pointer freely, but writing through it also reaches the original.
SegmentPtr withChange(const SegmentPtr &segment,
                      const std::function<void(protocol::SolutionSegment &)> &change) {
    auto changed = std::make_shared<protocol::SolutionSegment>(*segment);
    change(*changed);
    return changed;
}

// Gives a null pointer for an unknown name. withChange reads through its argument, so the segment
// has to be in the flow at that moment.
SegmentPtr segmentNamed(const SolutionFlowEditController &controller, const QString &name) {
    return controller.segmentsById().value(idOf(name));
}

// The text goes into the JSON as it is, so it must not contain quotes or backslashes.
QString lineDelta(const QString &text) {
    return QStringLiteral(R"([{"insert":"%1\n"}])").arg(text);
}

}  // namespace

// The controller keeps what depends on the flow's structure while edits keep it, and each
// segment's warnings while its record stays: after every edit of a session, all it derived must
// be what a controller opened on the same flow derives from scratch.
TEST(SolutionFlowEditController, DerivedValuesAfterEachEditAreThoseOfAFreshController) {
    const auto stemKey = createStemAnalysisStepKey();
    // Has text of its own, since a merge that only joins would be collapsed on opening and the
    // session would start without M.
    auto joint = withChange(merge("M"), [](protocol::SolutionSegment &segment) {
        segment.derivationDelta = lineDelta(QStringLiteral("合流"));
    });
    auto cited = withChange(filledSegment("B"), [](protocol::SolutionSegment &segment) {
        auto item = std::make_shared<protocol::SolutionEvidenceItem>();
        item->propositionId = idOf("P");
        // Writes through the shared claim, which is harmless here because the segment was made for
        // this call and nothing else holds it.
        segment.matchClaims.front()->stages.front()->evidences.append(item);
    });
    auto given =
        flow({filledSegment("H", stemKey), filledSegment("A"), cited, filledSegment("C"), joint,
              filledSegment("D")},
             chain({"H>A", "A>B", "A>C", "B>M", "C>M", "M>D"}), QList<SummaryPtr>{summary("A")});
    const auto proposition = controllerProposition("P", {idOf("B")});
    given->propositionLedger = PropositionLedger{proposition};

    RecordingPresenter presenter;
    // B is cited, introduced nowhere and lies on one of two parallel branches, so edits to the
    // selected segment touch claims, ledger and structure alike.
    auto inputs = inputsFor(given, idOf("B"));
    inputs.ownerChildIds = QSet<QUuid>{idOf("kid")};
    SolutionFlowEditController controller(inputs, &presenter);

    // Returns an edit to be run later. Name and delta are captured by value, because the returned
    // function outlives this call.
    const auto typeInto = [](const QString &name, std::optional<QString> delta) {
        return [name, delta](SolutionFlowEditController &edited) {
            edited.updateSegment(
                withChange(segmentNamed(edited, name), [&](protocol::SolutionSegment &segment) {
                    segment.derivationDelta = delta;
                }));
        };
    };
    // The rows run in this order on one controller, each on the result of the one before. Moving
    // or dropping a row changes what the later ones start from, for instance those that use the
    // added step.
    const struct {
        const char *edit;
        std::function<void(SolutionFlowEditController &)> apply;
    } rows[] = {
        {"a key in B's derivation", typeInto("B", lineDelta(QStringLiteral("推导a")))},
        {"B's derivation emptied", typeInto("B", QStringLiteral(R"([{"insert":"\n"}])"))},
        {"B's derivation refilled", typeInto("B", lineDelta(QStringLiteral("推导ab")))},
        {"C's output emptied",
         [](SolutionFlowEditController &edited) {
             edited.updateSegment(
                 withChange(segmentNamed(edited, "C"), [](protocol::SolutionSegment &segment) {
                     segment.outputDelta.reset();
                 }));
         }},
        {"C made narrative",
         [](SolutionFlowEditController &edited) {
             edited.updateSegment(
                 withChange(segmentNamed(edited, "C"), [](protocol::SolutionSegment &segment) {
                     segment.type = protocol::SolutionSegmentType::narrative;
                 }));
         }},
        {"M emptied, so that it only joins", typeInto("M", std::nullopt)},
        {"a step added after D",
         [](SolutionFlowEditController &edited) { edited.addSuccessor(idOf("D"), {}); }},
        {"a key in the added step",
         [](SolutionFlowEditController &edited) {
             // The insertion in the row before selected the new step, so the selection finds it
             // without knowing its generated id.
             edited.updateSegment(
                 withChange(edited.selectedSegment(), [](protocol::SolutionSegment &segment) {
                     segment.derivationDelta = lineDelta(QStringLiteral("新"));
                 }));
         }},
        {"the added step removed",
         [&presenter](SolutionFlowEditController &edited) {
             // Asks and answers in one go, so the removal is done by the time the values are
             // compared.
             edited.removeSegment(*edited.selectedSegmentId());
             presenter.pendingRemoval(true);
         }},
        {"P left the ledger",
         [](SolutionFlowEditController &edited) { edited.onLedgerChanged({}); }},
        {"P back in the ledger",
         [proposition](SolutionFlowEditController &edited) {
             // Puts back the same record that was dropped one row earlier. Warnings that depend on
             // the ledger have to follow in both directions, although no segment was edited.
             edited.onLedgerChanged({proposition});
         }},
        {"a summary on B toggled on",
         [](SolutionFlowEditController &edited) { edited.onToggleStepSummary("B"); }},
        {"the summary on A toggled off",
         [](SolutionFlowEditController &edited) { edited.onToggleStepSummary("A"); }},
        {"the stem head selected",
         [](SolutionFlowEditController &edited) { edited.selectSegment(idOf("H")); }},
        {"a key in the stem head", typeInto("H", lineDelta(QStringLiteral("题干")))},
        {"the stem head's step key changed",
         [](SolutionFlowEditController &edited) {
             edited.updateSegment(
                 withChange(segmentNamed(edited, "H"), [](protocol::SolutionSegment &segment) {
                     // Takes away the key that makes H a stem head. The edges stay as they are, so
                     // this tests whether a change of step key alone renews the titles, the banner
                     // and the selection's stem flag.
                     segment.stepKey = QStringLiteral("H");
                 }));
         }},
        {"a key in A", typeInto("A", lineDelta(QStringLiteral("推导x")))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.edit);
        const auto flowBefore = controller.flow();
        const auto selectedBefore = controller.selectedSegmentId();
        row.apply(controller);
        // Without this a row that does nothing would pass, as both controllers would then still
        // agree on the old flow. The row that only selects is covered by the second half.
        ASSERT_TRUE(controller.flow() != flowBefore ||
                    controller.selectedSegmentId() != selectedBefore)
            << "the edit was not taken";
        // The selection has to be passed along. Left to itself the fresh controller would select
        // the first segment, and the comparison would fail for a reason that has nothing to do
        // with derived values.
        auto freshInputs = inputsFor(controller.flow(), controller.selectedSegmentId());
        freshInputs.ownerChildIds = inputs.ownerChildIds;
        RecordingPresenter quiet;
        SolutionFlowEditController fresh(freshInputs, &quiet);
        // Joined into one text with a value on each line, so that a failure shows the lines that
        // differ and not two long lists.
        EXPECT_EQ(derivedValues(controller).join(u'\n').toStdString(),
                  derivedValues(fresh).join(u'\n').toStdString());
    }
}
