// The match claim editor with its node picker, and the condition stages under it, driven through
// their buttons as the author drives them, each report fed back as the page feeds it back: what a
// pick, a cancelled pick, a rebind and a clear report, the history kept in place, the toasts
// instead of the picker, and the edits of stages and items by position.

#include "features/flow_editor/proposition_pickers.h"
#include "features/flow_editor/segment/solution_evidence_stage_editor.h"
#include "features/flow_editor/segment/solution_match_claim_editor.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/select.h"
#include "segment_fixture.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "shared/mindmap/views/node_button.h"
#include "shared/mindmap/views/node_button_widget.h"
#include "shared/mindmap/views/node_label.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

namespace flow_editor_test {
namespace {

using flow_editor::EvidenceStageList;
using flow_editor::MatchClaimList;
using flow_editor::MatchClaimPtr;
using flow_editor::detail::_ItemCard;
using flow_editor::detail::_LegacyItemView;
using flow_editor::detail::_PropositionPickerEmpty;
using flow_editor::detail::_PropositionRefView;
using flow_editor::detail::_StageCard;

// Builds a claim from just its target and stages; every other field keeps the default of the type.
// Passing std::nullopt gives a claim with no target at all, which differs from one whose id is
// simply not on the map.
MatchClaimPtr claimTo(const std::optional<QUuid> &target, EvidenceStageList stages = {}) {
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->targetSubtypeNodeId = target;
    claim->stages = std::move(stages);
    return claim;
}

// Starts from the editor's own factory, so relation and the other fields hold what a freshly added
// stage holds. childStages is assigned even when the argument is left out, so it ends up as an
// empty list rather than no value, and the tests may dereference it without asking.
flow_editor::EvidenceStagePtr stageOf(QList<flow_editor::EvidenceItemPtr> items,
                                      EvidenceStageList children = {}) {
    auto stage = flow_editor::newEvidenceStage();
    stage->evidences = std::move(items);
    stage->childStages = std::move(children);
    return stage;
}

// ---- The claim editor -------------------------------------------------------------------------

class ClaimEditorTest : public SegmentWindow {
protected:
    // Sets current before it builds the editor, because inputs() copies the list from there. A
    // test that needs another owner, map, ledger or brightness has to set it before this call,
    // since all of them are read during it.
    void mount(MatchClaimList claims) {
        QVBoxLayout *column = showView(brightness);
        current = std::move(claims);
        editor = new flow_editor::SolutionMatchClaimEditorList(inputs());
        column->addWidget(editor);
        column->addStretch();
        test_support::drainEvents();
    }
    // Built afresh on each call from the members as they are then. The report handler stores the
    // new claims in current before it calls inputs() again; in the other order the editor would be
    // handed back the list it had just replaced. The handler also goes through the editor member,
    // so it counts on the editor having been assigned before any report arrives.
    flow_editor::MatchClaimEditorInputs inputs() {
        return {.claims = current,
                .onChanged =
                    [this](const MatchClaimList &claims) {
                        reports.push_back(claims);
                        current = claims;
                        // As the page does: the new segment comes back down.
                        editor->setInputs(inputs());
                    },
                .onPreviewNode = [this](const flow_editor::PickedNode &node) { previewed = node; },
                .nodeId = owner->id,
                .propositions = {.segmentPropositions = ledger, .stepPropositions = ledger}};
    }
    // Requires a visible button, so a test cannot press something the author could not reach. A
    // failed ASSERT leaves only this helper, and the calling test runs on with the click not made.
    void click(QAbstractButton *button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        test_support::drainEvents();
    }
    // The picker's children in order, by title.
    QStringList pickerTitles(ui::Dialog *dialog) const {
        // The titles come in the order in which the object tree holds the labels, with no sorting
        // by title or screen position, so the expected lists in the tests are sensitive to order.
        QStringList titles;
        for (mindmap::NodeLabel *label : dialog->findChildren<mindmap::NodeLabel *>())
            titles.push_back(label->chip()->button().node->title);
        return titles;
    }
    // Looks for an exact title in the topmost dialog and clicks the middle of its chip. It returns
    // right after the first match: the click may close the dialog, and the other label pointers
    // gathered before it could then be dangling.
    void pick(const QString &title) {
        ui::Dialog *dialog = topDialog();
        ASSERT_NE(dialog, nullptr);
        for (mindmap::NodeLabel *label : dialog->findChildren<mindmap::NodeLabel *>())
            if (label->chip()->button().node->title == title) {
                QTest::mouseClick(label->chip(), Qt::LeftButton, {},
                                  label->chip()->rect().center());
                test_support::drainEvents();
                return;
            }
        ADD_FAILURE() << "no child " << title.toStdString();
    }

    node_editing::PropositionLedger ledger;
    ui::Brightness brightness = ui::Brightness::light;
    MatchClaimList current;
    // Grows with each report and is not reset by mount(), so tests that mount several times in a
    // loop clear it themselves before they count.
    std::vector<MatchClaimList> reports;
    flow_editor::PickedNode previewed;
    flow_editor::SolutionMatchClaimEditorList *editor = nullptr;
};

TEST_F(ClaimEditorTest, WithoutClaimsAPickStartsOneOrderedClaimAndACancelChangesNothing) {
    mount({});
    EXPECT_TRUE(editor->promptLabel()->isVisible());
    // With no claim the editor has a prompt and a bind button but no card, so primaryCard() is
    // null until the first pick has been reported and fed back.
    EXPECT_EQ(editor->bindButton()->text(), QStringLiteral("关联子节点"));
    EXPECT_FALSE(editor->warningLabel()->isVisible());
    EXPECT_EQ(editor->primaryCard(), nullptr);

    // Cancelled: nothing reported.
    click(editor->bindButton());
    ui::Dialog *dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("选择子节点"));
    EXPECT_EQ(pickerTitles(dialog), (QStringList{QStringLiteral("子一"), QStringLiteral("子二"),
                                                 QStringLiteral("子三")}));
    answer(dialog, QStringLiteral("取消"));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(topDialog(), nullptr);

    // Picked: one claim to that child, "ordered", no stages.
    click(editor->bindButton());
    pick(QStringLiteral("子二"));
    // A count of one covers both halves of the test: the cancelled picker added nothing, and the
    // pick was reported once, not twice.
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].size(), 1);
    EXPECT_EQ(reports[0][0]->targetSubtypeNodeId, children[1]->id);
    EXPECT_EQ(reports[0][0]->flowRelation, QStringLiteral("ordered"));
    EXPECT_TRUE(reports[0][0]->stages.isEmpty());
    // The card now shows the node, whose tap previews it.
    ASSERT_NE(editor->primaryCard(), nullptr);
    ASSERT_NE(editor->primaryCard()->nodeLabel(), nullptr);
    EXPECT_FALSE(editor->promptLabel()->isVisible());
    QTest::mouseClick(editor->primaryCard()->nodeLabel()->chip(), Qt::LeftButton, {},
                      editor->primaryCard()->nodeLabel()->chip()->rect().center());
    EXPECT_EQ(previewed, children[1]);
}

TEST_F(ClaimEditorTest, TheHistoryIsWarnedAboutAndKeptInPlaceThroughEveryEdit) {
    // The two later claims are kept as pointers so that the reports can be compared with these
    // very objects. The third has no target, so the history is shown to survive even where a claim
    // points nowhere.
    const MatchClaimPtr second = claimTo(children[1]->id, {stageOf({})});
    const MatchClaimPtr third = claimTo(std::nullopt);
    const auto staged = stageOf({freeTextItem(QStringLiteral("a=1"))});
    mount({claimTo(children[0]->id, {staged}), second, third});
    EXPECT_TRUE(editor->warningLabel()->isVisible());
    EXPECT_EQ(editor->warningLabel()->text(), flow_editor::claimHistoryWarning);
    ASSERT_NE(editor->primaryCard(), nullptr);

    // A new stage in the first claim.
    click(editor->primaryCard()->stageEditor()->addStageButton());
    // "更换" keeps the stages and changes only the node.
    click(editor->primaryCard()->rebindButton());
    pick(QStringLiteral("子三"));
    // The second report builds on the first, because the first was fed back into the editor. That
    // is why the rebound claim is expected to hold two stages: the one it was mounted with and the
    // one added just before.
    ASSERT_EQ(reports.size(), 2u);
    for (const MatchClaimList &report : reports) {
        ASSERT_EQ(report.size(), 3);
        // These compare shared pointers, so the historical claims must be passed on as the same
        // objects at the same positions; equal copies would fail.
        EXPECT_EQ(report[1], second);
        EXPECT_EQ(report[2], third);
    }
    EXPECT_EQ(reports[0][0]->stages.size(), 2);
    EXPECT_EQ(reports[0][0]->stages[0], staged);
    EXPECT_EQ(reports[1][0]->targetSubtypeNodeId, children[2]->id);
    ASSERT_EQ(reports[1][0]->stages.size(), 2);
    // Here the content is compared through JSON rather than by pointer, so a rebind may copy the
    // stages as long as nothing in them changes.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(reports[1][0]->stages[i]->toJson(), reports[0][0]->stages[i]->toJson());
}

TEST_F(ClaimEditorTest, ClearingAsksThenPromotesTheFirstHistoricalClaim) {
    const MatchClaimPtr second = claimTo(children[1]->id);
    mount({claimTo(children[0]->id, {stageOf({})}), second});
    EXPECT_TRUE(editor->warningLabel()->isVisible());

    click(editor->primaryCard()->clearButton());
    ui::Dialog *dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("确认取消关联"));
    answer(dialog, QStringLiteral("取消"));
    EXPECT_TRUE(reports.empty());

    // The cancelled dialog left the claim in place, so the same button is pressed again, this time
    // to confirm. The list of two then shrinks to the second claim alone, which becomes the
    // primary card, and with no history left the warning goes.
    click(editor->primaryCard()->clearButton());
    answer(topDialog(), QStringLiteral("确认"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], MatchClaimList{second});
    EXPECT_FALSE(editor->warningLabel()->isVisible());
    ASSERT_NE(editor->primaryCard()->nodeLabel(), nullptr);
    EXPECT_EQ(editor->primaryCard()->nodeLabel()->chip()->button().node, children[1]);
}

TEST_F(ClaimEditorTest, ATargetOutsideTheMapShowsUnboundAndKeepsItsId) {
    // A random id that belongs to no node of the map. The card can find no node for it, yet an
    // edit elsewhere in the claim, here an added stage, has to carry the id through unchanged
    // instead of dropping it as unbound.
    const QUuid gone = QUuid::createUuid();
    mount({claimTo(gone)});
    EXPECT_EQ(editor->primaryCard()->nodeLabel(), nullptr);
    ASSERT_NE(editor->primaryCard()->unboundLabel(), nullptr);
    EXPECT_EQ(editor->primaryCard()->unboundLabel()->text(), QStringLiteral("未绑定节点"));
    click(editor->primaryCard()->stageEditor()->addStageButton());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][0]->targetSubtypeNodeId, gone);
}

TEST_F(ClaimEditorTest, WhereThePickerCannotOpenAToastOrNothingAndTheClaimsStay) {
    // Each row is one reason why the picker cannot open. An empty toast list means that the press
    // must stay silent; otherwise both strings must appear in a single toast.
    const struct {
        const char *name;
        bool state;
        bool ownerPresent;
        bool ownerHasChildren;
        QStringList toast;  // title, description; empty for none
    } rows[] = {
        {"no mind map state", false, false, false, {}},
        {"owner gone",
         true,
         false,
         false,
         {QStringLiteral("无法选择子题型"),
          QStringLiteral("当前编辑节点已失效，请关闭后重新进入编辑页")}},
        {"owner without children",
         true,
         true,
         false,
         {QStringLiteral("暂无可选子题型"),
          QStringLiteral("当前节点还没有子节点，请先在思维导图中添加子节点")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        reports.clear();
        auto lone = mindmapNode(QStringLiteral("题型"));
        // Three maps for three rows: no state at all; a map holding only the first child, where
        // the fixture's owner cannot be found; and a map holding only a node without children.
        if (!row.state)
            useMindmap(std::nullopt);
        else if (!row.ownerPresent)
            useMindmap(mindmapStateOf({children[0]}));
        else
            useMindmap(mindmapStateOf({lone}));
        // For the last row the edited node becomes the lone one on the map, so it is found but has
        // nothing to offer. This must come before mount(), which takes the node's id from owner.
        if (row.ownerHasChildren || row.ownerPresent)
            owner = lone;
        mount({});
        click(editor->bindButton());
        EXPECT_EQ(topDialog(), nullptr);
        EXPECT_TRUE(reports.empty());
        const QStringList toasts = toastTexts();
        if (row.toast.isEmpty()) {
            EXPECT_TRUE(toasts.isEmpty());
        } else {
            ASSERT_EQ(toasts.size(), 1);
            // The title and the description are looked for separately within the one toast text,
            // so the test does not depend on how the two are joined.
            for (const QString &part : row.toast)
                EXPECT_TRUE(toasts[0].contains(part)) << toasts[0].toStdString();
        }
    }
}

// The node being edited as its edit session holds it: a new node, not yet on the map, with a
// child added in its editor; or a node of the map with a child added there beside its own. The
// picker lists the map's children first, then those of the session, and the card shows the
// child picked.
TEST_F(ClaimEditorTest, ThePickerFindsTheChildrenOfTheNodeInItsEditSession) {
    // The first row keeps the fixture's map and expects its three children followed by the added
    // one. The second expects the added child alone, although the map is not empty.
    const struct {
        const char *name;
        bool ownerOnTheMap;
        QStringList listed;
    } rows[] = {
        {"a node of the map",
         true,
         {QStringLiteral("子一"), QStringLiteral("子二"), QStringLiteral("子三"),
          QStringLiteral("新子")}},
        {"a new node", false, {QStringLiteral("新子")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        reports.clear();
        // The owner is swapped for a node that is on no map, and the map is reduced to an
        // unrelated node. Both must happen before the link is recorded and the editor mounted, as
        // both use owner.
        if (!row.ownerOnTheMap) {
            owner = mindmapNode(QStringLiteral("新题型"));
            useMindmap(mindmapStateOf({children[0]}));
        }
        const auto added = mindmapNode(QStringLiteral("新子"));
        // The new child exists only as a link in this transaction and is not put on the map, so
        // the picker can learn of it only through the session pushed below.
        auto transaction = std::make_shared<node_editing::NodeEditTransaction>();
        transaction->addChildLink(owner, added, 1);
        auto session = std::make_shared<node_editing::NodeEditSessionContext>();
        session->transaction = transaction;
        session->node = owner;
        // The listener ignores the values. The subscription is held in a local so that it spans
        // the push, the pick and the checks of this row and ends with the row.
        const state::Subscription stack =
            container->listen(node_editing::nodeEditSessionStackProvider, [](auto, auto &) {});
        container->notifier(node_editing::nodeEditSessionStackProvider).push(session);

        mount({});
        click(editor->bindButton());
        EXPECT_TRUE(toastTexts().isEmpty());
        ui::Dialog *dialog = topDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(pickerTitles(dialog), row.listed);
        pick(QStringLiteral("新子"));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0][0]->targetSubtypeNodeId, added->id);
        ASSERT_NE(editor->primaryCard(), nullptr);
        // This checks a second lookup: after the pick the claim carries only an id, and the card
        // has to resolve it through the session because the map does not know the node.
        ASSERT_NE(editor->primaryCard()->nodeLabel(), nullptr) << "not shown as unbound";
        EXPECT_EQ(editor->primaryCard()->nodeLabel()->chip()->button().node->id, added->id);
        // The editor is destroyed while this row's session and subscription still exist, and the
        // pointer is cleared so that nothing can reach the dead editor before the next mount sets
        // it again.
        delete editor;
        editor = nullptr;
    }
}

TEST_F(ClaimEditorTest, APickArrivingAfterTheViewWentReportsNothing) {
    mount({});
    click(editor->bindButton());
    ui::Dialog *dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    // The picker dialog has to outlive the editor, for the pick below is made in it. A report at
    // that point would be recorded in reports and would then reach for the editor through a null
    // pointer, so silence is the only outcome the test can pass with.
    delete editor;
    editor = nullptr;
    test_support::drainEvents();
    pick(QStringLiteral("子一"));
    EXPECT_TRUE(reports.empty());
}

// ---- The condition stages ---------------------------------------------------------------------

class StageEditorTest : public SegmentWindow {
protected:
    void mount(EvidenceStageList stages) {
        QVBoxLayout *column = showView(ui::Brightness::light, {620, 900});
        current = std::move(stages);
        list =
            new flow_editor::SolutionEvidenceStageEditorList(current, onChanged(), propositions());
        column->addWidget(list);
        column->addStretch();
        test_support::drainEvents();
    }
    // Stores the report, makes it current and hands it back to the list with a new handler, as the
    // claim fixture does. An edit can thus change or replace the cards before the click returns,
    // and tests fetch cards and item bodies again after each edit instead of keeping old pointers.
    flow_editor::SolutionEvidenceStageEditorList::StagesChanged onChanged() {
        return [this](const EvidenceStageList &stages) {
            reports.push_back(stages);
            current = stages;
            list->setInputs(current, onChanged(), propositions());
        };
    }
    // The two lists come from separate members, so a test can empty what the segment offers while
    // the step's propositions stay. They are read when this is called, so changes belong before
    // mount().
    flow_editor::EvidencePropositions propositions() const {
        return {.segmentPropositions = offered, .stepPropositions = ledger};
    }
    void click(QAbstractButton *button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        test_support::drainEvents();
    }
    // Gives null for a position past the end instead of indexing out of range. Only top-level
    // stages are reached here; nested ones are found through childCards().
    _StageCard *stageCard(int position = 0) const {
        const auto cards = list->stageCards();
        return position < cards.size() ? cards[position] : nullptr;
    }
    // Reads the data last fed back, not the widgets. Edits arrive as new lists, so a reference
    // taken before an edit goes on showing the old stage; take it after the edit it is meant to
    // check.
    const protocol::SolutionEvidenceStage &stage(int position = 0) const {
        return *current[position];
    }
    // Types key by key as a person would, so the target may report several times for one text, and
    // the result checked is that of the last report.
    void typeInto(QWidget *target, const QString &text) {
        target->setFocus();
        QTest::keyClicks(target, text);
        test_support::drainEvents();
    }
    // "更换命题" of the first item's reference pressed and the second of its two offers chosen.
    void replaceFirstReferenceWithSecondOffer() {
        // Works only while the first item of the first stage is a reference; with another kind of
        // body the cast gives null and the helper stops. Callers wrap it in
        // ASSERT_NO_FATAL_FAILURE because a failed ASSERT in here would not end their test.
        auto *reference = qobject_cast<_PropositionRefView *>(stageCard()->itemCards()[0]->body());
        ASSERT_NE(reference, nullptr);
        auto *picker = reference->findChild<flow_editor::detail::_PropositionPickerButton *>();
        ASSERT_NE(picker, nullptr);
        click(picker->button());
        ASSERT_NE(picker->menu(), nullptr);
        const auto rows =
            picker->menu()->findChildren<flow_editor::detail::PropositionPickerRow *>();
        ASSERT_EQ(rows.size(), 2);
        click(rows[1]);
    }

    // The two propositions must be declared before the lists below, as members are initialised in
    // order of declaration and both lists copy these pointers. Their order also matters: row 1 of
    // a picker is b.
    std::shared_ptr<protocol::SolutionProposition> a = ledgerProposition(QStringLiteral("a=1"));
    std::shared_ptr<protocol::SolutionProposition> b = ledgerProposition(QStringLiteral("b=2"));
    node_editing::PropositionLedger ledger{a, b};
    node_editing::PropositionLedger offered{a, b};
    EvidenceStageList current;
    std::vector<EvidenceStageList> reports;
    flow_editor::SolutionEvidenceStageEditorList *list = nullptr;
};

TEST_F(StageEditorTest, AnAddedItemOffersThePropositionsAndAPickMakesAReference) {
    mount({});
    EXPECT_TRUE(list->emptyText()->isVisible());
    click(list->addStageButton());
    ASSERT_EQ(current.size(), 1);
    EXPECT_EQ(stage().relation, protocol::SolutionEvidenceRelation::all);
    EXPECT_TRUE(stage().evidences.isEmpty());
    // A new stage carries an empty list of child stages, not a missing one.
    ASSERT_TRUE(stage().childStages.has_value());
    EXPECT_TRUE(stage().childStages->isEmpty());
    EXPECT_FALSE(list->emptyText()->isVisible());
    EXPECT_TRUE(stageCard()->emptyText()->isVisible());

    click(stageCard()->addItemButton());
    ASSERT_EQ(stage().evidences.size(), 1);
    _ItemCard *item = stageCard()->itemCards().value(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kindLabel()->text(), QStringLiteral("命中条件"));
    // The kind of body tells the state of the item. With neither text nor proposition it shows the
    // choice of propositions and no rich text editor; after the pick the body is a reference view,
    // so the card is fetched again below.
    auto *choice = qobject_cast<_PropositionPickerEmpty *>(item->body());
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(item->findChild<flow_editor::SolutionFlowDeltaEditor *>(), nullptr);
    ASSERT_EQ(choice->dropdown()->rows().size(), 2);
    click(choice->dropdown()->rows()[1]);

    const protocol::SolutionEvidenceItem &made = *stage().evidences[0];
    EXPECT_EQ(made.propositionId, b->id);
    // The item keeps the text of the proposition beside its id. Without a qualifier that text
    // stands alone, with no brackets after it.
    EXPECT_EQ(made.premiseText, QStringLiteral("b=2"));
    EXPECT_FALSE(made.qualifierText.has_value());
    item = stageCard()->itemCards().value(0);
    EXPECT_EQ(item->kindLabel()->text(), QStringLiteral("命题条件"));
    EXPECT_NE(qobject_cast<_PropositionRefView *>(item->body()), nullptr);
}

TEST_F(StageEditorTest, TheQualifierIsStoredTrimmedOrNoneAndAReplacementKeepsIt) {
    mount({stageOf({node_editing::buildPropositionRefEvidence(*a)})});
    auto *reference = qobject_cast<_PropositionRefView *>(stageCard()->itemCards()[0]->body());
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->qualifierField()->placeholderText(),
              QStringLiteral("限定语/补充说明（可选）"));
    // The spaces at both ends test the trimming: the field receives seven characters and the item
    // stores the three of x>0. The premise is rebuilt from both parts as text, space and bracketed
    // qualifier, and the delta is made from that same string.
    typeInto(reference->qualifierField(), QStringLiteral("  x>0  "));
    EXPECT_EQ(stage().evidences[0]->qualifierText, QStringLiteral("x>0"));
    EXPECT_EQ(stage().evidences[0]->premiseText, QStringLiteral("a=1 (x>0)"));
    EXPECT_EQ(stage().evidences[0]->premiseDelta,
              node_editing::plainTextToOptionalDelta(QStringLiteral("a=1 (x>0)")));

    // Replaced through "更换命题": the new proposition, the same qualifier.
    ASSERT_NO_FATAL_FAILURE(replaceFirstReferenceWithSecondOffer());
    EXPECT_EQ(stage().evidences[0]->propositionId, b->id);
    EXPECT_EQ(stage().evidences[0]->qualifierText, QStringLiteral("x>0"));
    EXPECT_EQ(stage().evidences[0]->premiseText, QStringLiteral("b=2 (x>0)"));

    // Cleared: no qualifier, the proposition's text alone.
    reference = qobject_cast<_PropositionRefView *>(stageCard()->itemCards()[0]->body());
    ASSERT_NE(reference, nullptr);
    reference->qualifierField()->selectAll();
    QTest::keyClick(reference->qualifierField(), Qt::Key_Backspace);
    test_support::drainEvents();
    EXPECT_FALSE(stage().evidences[0]->qualifierText.has_value());
    EXPECT_EQ(stage().evidences[0]->premiseText, QStringLiteral("b=2"));
}

// A qualifier of 100,000 characters from the stored flow: the field holds a bounded start, and
// the item keeps it whole, also when its proposition is replaced.
TEST_F(StageEditorTest, ALongQualifierShowsItsStartAndTheItemKeepsItWhole) {
    // Eleven characters repeated 10,000 times give 110,000, far more than the field is meant to
    // show.
    const QString qualifier = QStringLiteral("对任意 x>0 成立，").repeated(10'000);
    mount({stageOf(
        {node_editing::buildPropositionRefEvidence(*a)->copyWith({.qualifierText = qualifier})})});
    auto *reference = qobject_cast<_PropositionRefView *>(stageCard()->itemCards()[0]->body());
    ASSERT_NE(reference, nullptr);
    // One character beyond the label length is allowed, and the last one is chopped before the
    // comparison, since it need not come from the qualifier. What remains must be its exact
    // beginning.
    EXPECT_LE(reference->qualifierField()->text().size(), ui::labelTextLength + 1);
    EXPECT_TRUE(qualifier.startsWith(reference->qualifierField()->text().chopped(1)));

    ASSERT_NO_FATAL_FAILURE(replaceFirstReferenceWithSecondOffer());
    EXPECT_EQ(stage().evidences[0]->propositionId, b->id);
    // A replacement must take the qualifier from the item; taken from the field it would be cut
    // short. The comparison sits inside EXPECT_TRUE because EXPECT_EQ would print both long
    // strings on a failure.
    EXPECT_TRUE(stage().evidences[0]->qualifierText == qualifier) << "kept whole";
    reference = qobject_cast<_PropositionRefView *>(stageCard()->itemCards()[0]->body());
    ASSERT_NE(reference, nullptr);
    EXPECT_LE(reference->qualifierField()->text().size(), ui::labelTextLength + 1);
}

TEST_F(StageEditorTest,
       AMissingPropositionShowsAsLapsedAndFreeTextOffersNoReplaceWithoutPropositions) {
    // This proposition is built on the spot and put in neither list, so the reference points to an
    // id that cannot be found. The view then has no content widget and shows the label for a
    // lapsed one instead.
    auto lapsed =
        node_editing::buildPropositionRefEvidence(*ledgerProposition(QStringLiteral("旧")));
    // Emptied before mount() so that the segment offers nothing, while the step's list still holds
    // a and b. The free text item must then have no replace button.
    offered.clear();
    mount({stageOf({lapsed, freeTextItem(QStringLiteral("a=1"))})});
    auto *reference = qobject_cast<_PropositionRefView *>(stageCard()->itemCards()[0]->body());
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->content(), nullptr);
    ASSERT_NE(reference->missingLabel(), nullptr);
    EXPECT_EQ(reference->missingLabel()->text(), QStringLiteral("（命题已失效）"));
    auto *legacy = qobject_cast<_LegacyItemView *>(stageCard()->itemCards()[1]->body());
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->replaceButton(), nullptr);
    // The controller's document ends with a newline of its own, which the stored premise text does
    // not have; the other checks of plainText() expect it as well.
    EXPECT_EQ(legacy->controller()->document().plainText(), QStringLiteral("a=1\n"));
}

TEST_F(StageEditorTest, ClearingAFreeTextMakesTheItemEmptyAndOffersThePropositions) {
    mount({stageOf({freeTextItem(QStringLiteral("ab"))})});
    auto *legacy = qobject_cast<_LegacyItemView *>(stageCard()->itemCards()[0]->body());
    ASSERT_NE(legacy, nullptr);
    ASSERT_NE(legacy->replaceButton(), nullptr);
    QTextEdit *edit = legacy->field()->editor()->textEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    test_support::drainEvents();
    const protocol::SolutionEvidenceItem &item = *stage().evidences[0];
    // QString treats null and empty as equal, so either passes here. The delta is stricter: it
    // must be absent, not a delta with empty text.
    EXPECT_EQ(item.premiseText, QString());
    EXPECT_FALSE(item.premiseDelta.has_value());
    EXPECT_EQ(item.premiseSource, protocol::SolutionEvidencePremiseSource::currentConditions);
    EXPECT_NE(qobject_cast<_PropositionPickerEmpty *>(stageCard()->itemCards()[0]->body()),
              nullptr);
}

TEST_F(StageEditorTest, AStageAsksBeforeRemovalOnlyWhenItHoldsItems) {
    // Only the items a stage holds itself count. The second row has an item inside its child stage
    // and is still removed at once, together with that child.
    const struct {
        const char *name;
        flow_editor::EvidenceStagePtr stage;
        bool asks;
    } rows[] = {
        {"items", stageOf({freeTextItem(QStringLiteral("a"))}), true},
        {"only child stages", stageOf({}, {stageOf({freeTextItem(QStringLiteral("b"))})}), false},
        {"empty", stageOf({}), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A neighbour that has to remain, compared by pointer below, so the removal must take out
        // the right stage and pass the other on untouched.
        const auto kept = stageOf({});
        reports.clear();
        mount({row.stage, kept});
        click(stageCard(0)->removeButton());
        if (row.asks) {
            ui::Dialog *dialog = topDialog();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("确认删除复合条件"));
            answer(dialog, QStringLiteral("取消"));
            EXPECT_TRUE(reports.empty());
            click(stageCard(0)->removeButton());
            answer(topDialog(), QStringLiteral("删除"));
        }
        EXPECT_EQ(topDialog(), nullptr);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], EvidenceStageList{kept});
    }
}

TEST_F(StageEditorTest, TheMiddleOfThreeItemsGoesAndTheOthersKeepTheirOrder) {
    const auto first = freeTextItem(QStringLiteral("甲"));
    const auto middle = freeTextItem(QStringLiteral("乙"));
    const auto last = freeTextItem(QStringLiteral("丙"));
    mount({stageOf({first, middle, last})});
    // The middle item is chosen because a mistake in the position would remove a neighbour or swap
    // the two that remain. No dialog is expected here.
    click(stageCard()->itemCards()[1]->removeButton());
    EXPECT_EQ(topDialog(), nullptr);
    EXPECT_EQ(stage().evidences, (QList<flow_editor::EvidenceItemPtr>{first, last}));
    const auto cards = stageCard()->itemCards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(
        qobject_cast<_LegacyItemView *>(cards[1]->body())->controller()->document().plainText(),
        QStringLiteral("丙\n"));
}

TEST_F(StageEditorTest, AFocusedFreeTextNeverWritesIntoAnotherItemWhenAnEarlierOneGoes) {
    mount({stageOf({freeTextItem(QStringLiteral("甲")), freeTextItem(QStringLiteral("乙")),
                    freeTextItem(QStringLiteral("丙"))})});
    auto *second = qobject_cast<_LegacyItemView *>(stageCard()->itemCards()[1]->body());
    ASSERT_NE(second, nullptr);
    // The focus is the point of this test. If views are reused by position, a focused editor that
    // held on to its text would show 乙 at the place where 丙 now belongs and write it there with
    // the next key. The assertion below makes sure that the focus was really taken.
    second->field()->editor()->textEdit()->setFocus();
    test_support::drainEvents();
    ASSERT_TRUE(second->hasEditorFocus());

    click(stageCard()->itemCards()[0]->removeButton());
    ASSERT_EQ(stage().evidences.size(), 2);
    // Each view shows the item now at its place, and typing goes to that item only.
    const auto cards = stageCard()->itemCards();
    ASSERT_EQ(cards.size(), 2);
    auto *nowFirst = qobject_cast<_LegacyItemView *>(cards[0]->body());
    auto *nowSecond = qobject_cast<_LegacyItemView *>(cards[1]->body());
    ASSERT_TRUE(nowFirst && nowSecond);
    EXPECT_EQ(nowFirst->controller()->document().plainText(), QStringLiteral("乙\n"));
    EXPECT_EQ(nowSecond->controller()->document().plainText(), QStringLiteral("丙\n"));
    QTextEdit *edit = nowSecond->field()->editor()->textEdit();
    edit->setFocus();
    // The cursor is moved to the end so that the typed character lands after the existing text,
    // giving 丙x. The first item is checked too, since a key that went to the wrong view would show
    // up there.
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, QStringLiteral("x"));
    test_support::drainEvents();
    EXPECT_EQ(stage().evidences[0]->premiseText, QStringLiteral("乙"));
    EXPECT_EQ(stage().evidences[1]->premiseText, QStringLiteral("丙x"));
}

TEST_F(StageEditorTest, StagesNestToAnyDepthEachLevelIndentedAndChangesGoUpAsCopies) {
    const auto sibling = stageOf({freeTextItem(QStringLiteral("旁"))});
    const auto deepest = stageOf({});
    // One top stage with two children: the first holds the deepest stage, the second is the
    // sibling that no edit should touch.
    mount({stageOf({}, {stageOf({}, {deepest}), sibling})});
    _StageCard *top = stageCard();
    ASSERT_EQ(top->childCards().size(), 2);
    _StageCard *middle = top->childCards()[0];
    ASSERT_EQ(middle->childCards().size(), 1);
    _StageCard *bottom = middle->childCards()[0];
    EXPECT_EQ(top->depth(), 0);
    EXPECT_EQ(middle->depth(), 1);
    EXPECT_EQ(bottom->depth(), 2);
    // Positions are mapped to the window so that cards with different parents can be compared. The
    // step must be the same from level to level and at least 10 pixels wide.
    const int topLeft = top->mapTo(window.get(), QPoint()).x();
    const int middleLeft = middle->mapTo(window.get(), QPoint()).x();
    const int bottomLeft = bottom->mapTo(window.get(), QPoint()).x();
    EXPECT_EQ(middleLeft - topLeft, bottomLeft - middleLeft);
    EXPECT_GE(middleLeft - topLeft, 10);

    // "满足任意条件" chosen at the bottom: copies up to the list, the sibling untouched.
    QComboBox *relation = bottom->relationSelect()->comboBox();
    // Setting the index from code does not emit activated, which Qt sends only for a choice by the
    // user, so the signal is emitted by hand. The single report below also shows that the change
    // of index did not count as a second edit.
    relation->setCurrentIndex(1);
    emit relation->activated(1);
    test_support::drainEvents();
    ASSERT_EQ(reports.size(), 1u);
    const auto &children = *stage().childStages;
    // The sibling must be the same object as before, while the stages on the way down to the
    // edited one may be new copies.
    EXPECT_EQ(children[1], sibling);
    EXPECT_EQ((*children[0]->childStages)[0]->relation, protocol::SolutionEvidenceRelation::any);
    // A stage added below the bottom one: a fourth level.
    click(stageCard()->childCards()[0]->childCards()[0]->addChildStageButton());
    EXPECT_EQ(stageCard()->childCards()[0]->childCards()[0]->childCards().value(0)->depth(), 3);
}

TEST_F(StageEditorTest, SixtyLevelsDeepEditedAtTheBottom) {
    // No limit in the views; deeper nestings cost time in layout and painting (about 40 ms a
    // level on two busy cores at 200 levels), not correctness.
    constexpr int levels = 60;
    flow_editor::EvidenceStagePtr chain = stageOf({freeTextItem(QStringLiteral("底"))});
    // Each pass wraps the chain in one more parent. With the innermost stage that is 1 + 59 = 60
    // levels, and the bottom card has depth 59.
    for (int level = 1; level < levels; ++level)
        chain = stageOf({}, {chain});
    mount({chain});
    _StageCard *card = stageCard();
    int depth = 0;
    while (card && !card->childCards().isEmpty()) {
        card = card->childCards()[0];
        ++depth;
    }
    ASSERT_EQ(depth, levels - 1);
    EXPECT_EQ(card->depth(), levels - 1);
    click(card->addItemButton());
    // One click gives one report, however many parents it passes through on its way up.
    ASSERT_EQ(reports.size(), 1u);
    // Walks down the reported data by the same 59 steps, to see that the new item arrived in the
    // innermost stage: the one it was built with plus the added one makes two.
    const protocol::SolutionEvidenceStage *bottom = current[0].get();
    for (int level = 1; level < levels; ++level)
        bottom = (*bottom->childStages)[0].get();
    EXPECT_EQ(bottom->evidences.size(), 2);
}

}  // namespace
}  // namespace flow_editor_test

namespace flow_editor_test {
namespace {

// ---- Gallery ----------------------------------------------------------------------------------

class ClaimEditorGallery : public ClaimEditorTest {};

TEST_F(ClaimEditorGallery, GalleryClaimCardsStagesPickerAndDialogs) {
    auto a = ledgerProposition(QStringLiteral("a=1"));
    auto empty = ledgerProposition(QString());
    // Filled before the first mount. The proposition of the lapsed item below is left out on
    // purpose, so that its reference cannot be resolved.
    ledger = {a, ledgerProposition(QStringLiteral("抛物线开口向上")), empty};
    auto qualified = node_editing::buildPropositionRefEvidence(*a, QStringLiteral("x>0"));
    auto lapsed =
        node_editing::buildPropositionRefEvidence(*ledgerProposition(QStringLiteral("已删")));
    // Shared by both shades. That works because the loop cancels every dialog it opens and makes
    // no edit.
    const EvidenceStageList stages = {
        stageOf({qualified, freeTextItem(QStringLiteral("判别式大于零"))},
                {stageOf({lapsed, flow_editor::newEvidenceItem()}, {stageOf({})})}),
    };
    for (ui::Brightness shade : {ui::Brightness::light, ui::Brightness::dark}) {
        SCOPED_TRACE(shade == ui::Brightness::dark ? "dark" : "light");
        // Must precede each mount() of the pass, as that is where the view takes its brightness
        // from.
        brightness = shade;
        // Bound, with three levels of stages and every kind of item, and history.
        mount({claimTo(children[0]->id, stages), claimTo(children[1]->id)});
        window->resize(620, 1400);
        renderGallery(QStringLiteral("flow-claim-bound-stages"), brightness);
        // Unbound (a target outside the map), with history; and no claim at all.
        mount({claimTo(QUuid::createUuid()), claimTo(children[1]->id)});
        window->resize(620, 420);
        renderGallery(QStringLiteral("flow-claim-unbound-history"), brightness);
        mount({});
        window->resize(620, 420);
        renderGallery(QStringLiteral("flow-claim-none"), brightness);
        // The node picker, then the two confirmations.
        click(editor->bindButton());
        renderGallery(QStringLiteral("flow-claim-node-picker"), brightness);
        // Closes the picker so that the next view is mounted without a dialog on top of it.
        answer(topDialog(), QStringLiteral("取消"));
        mount({claimTo(children[0]->id, {stageOf({qualified})})});
        window->resize(620, 560);
        click(editor->primaryCard()->clearButton());
        renderGallery(QStringLiteral("flow-claim-clear-confirm"), brightness);
        answer(topDialog(), QStringLiteral("取消"));
        // The cancelled clearing left the claim and its stage in place, so the stage card can
        // still be pressed. The stage holds an item, without which it would be removed with no
        // question and there would be no dialog to render.
        click(editor->primaryCard()->stageEditor()->stageCards()[0]->removeButton());
        renderGallery(QStringLiteral("flow-stage-remove-confirm"), brightness);
        answer(topDialog(), QStringLiteral("取消"));
    }
}

}  // namespace
}  // namespace flow_editor_test
