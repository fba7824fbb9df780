// The entries into a problem's solution flow, against a fake flow editor: the toolbar's
// "逻辑脉络" (which adds a flow block to the stem, even before the stem has a selection), the
// "详细解析" card, a flow in the mind map, a pending flow focus, a problem without any id, and
// closing without a flow. Then the gallery of the final answer and the flow section.

#include "features/node_editor/editor/problem/final_answer_editor.h"
#include "features/node_editor/editor/problem/problem_flow_entry.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/embed_envelope.h"
#include "lib/ui/buttons.h"
#include "problem_tabs_fixture.h"
#include "services/node_editing/solution_flow_edit_page_hook.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/sync/problem_id_mapping.h"
#include "shared/formulas/math_embed.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "widgets/shared/app_controls.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

namespace node_edit_page_test {
namespace {

using node_editing::SolutionFlowEditPageArgs;
using node_editing::SolutionFlowPtr;
using node_editor::PendingNodeProblemAndFlowFocus;
using node_editor::ProblemEditorTabsView;

// Saves the flow it was given (a new one of the scope without), or closes without one; while a
// gate is set it stays open until the gate finishes.
struct FakeFlowEditor {
    // Each opening is appended before the gate is awaited, so a test can inspect the arguments
    // while the editor is still open. Openings that close without a flow count too, which shifts
    // the indices of later ones.
    QList<SolutionFlowEditPageArgs> calls;
    // Read only after the gate has finished, so it decides how an opening ends, not how it starts.
    bool saves = true;
    std::shared_ptr<QPromise<void>> gate;
    // Goes up when an opening starts and down once it is past the gate, so it is above zero only
    // while some opening is waiting.
    int open = 0;

    // Openings that start between this and release() wait on the same promise. Call it before the
    // step that opens the editor, which may be the mount itself.
    void hold() {
        gate = std::make_shared<QPromise<void>>();
        gate->start();
    }
    // Needs a hold() before it. The member is cleared before the promise finishes, so an opening
    // started by whatever resumes here runs straight through, and the local keeps the promise
    // alive until finish() has returned.
    void release() {
        const auto held = std::exchange(gate, nullptr);
        held->finish();
    }
};

// Runs the real tabs, toolbar and card, with only the flow page replaced. An entry calls the
// provider, the fake records the arguments and returns a flow or null, and the result is then
// looked for in the transaction's drafts, in `drafted`, in the stem and on the card.
class FlowEntryTest : public ProblemTabsTest {
protected:
    // The override has to be in the list before the base SetUp runs, so it is appended first.
    void SetUp() override {
        extraOverrides.push_back(node_editing::showSolutionFlowEditPageProvider.overrideWithValue(
            node_editing::ShowSolutionFlowEditPage(
                [fake = fake](QPointer<QWidget>,
                              SolutionFlowEditPageArgs given) -> QCoro::Task<SolutionFlowPtr> {
                    // Captures live in the lambda object, not in the coroutine frame. This local
                    // copy keeps the fake alive across the co_await, whatever happens to the
                    // lambda meanwhile.
                    const std::shared_ptr<FakeFlowEditor> editor = fake;
                    editor->calls.push_back(given);
                    ++editor->open;
                    if (editor->gate) {
                        // The future is taken into a local because release() empties `gate` before
                        // it finishes the promise. After the co_await the member may be null.
                        QFuture<void> closing = editor->gate->future();
                        co_await closing;
                    }
                    --editor->open;
                    if (!editor->saves)
                        co_return SolutionFlowPtr();
                    // A given flow is copied, so the result keeps its id, which tests compare
                    // between openings, and the object that was passed in stays as it was.
                    auto flow = given.flow ? std::make_shared<protocol::SolutionFlow>(*given.flow)
                                           : std::make_shared<protocol::SolutionFlow>();
                    // A new flow holds a segment, as the real editor's starts with the stem's.
                    if (flow->segments.isEmpty())
                        flow->segments.append(std::make_shared<protocol::SolutionSegment>());
                    // The scope comes from the arguments for a copied flow as well as a new one,
                    // so the returned flow belongs to the scope the entry asked for.
                    flow->scopeKind = given.scopeKind;
                    flow->scopeRefId = given.scopeRefId;
                    co_return flow;
                })));
        ProblemTabsTest::SetUp();
    }

    // Mounts the tabs with a recording draft callback. Without `givenArgs` the fixture builds the
    // content arguments from the node.
    void mountWithDrafts(std::shared_ptr<protocol::ServerNode> node,
                         std::function<void(ProblemEditorTabsView::Inputs &)> adjust = {},
                         std::optional<node_editing::ContentInitArgsPtr> givenArgs = {}) {
        mount(
            std::move(node),
            [this, adjust](ProblemEditorTabsView::Inputs &inputs) {
                inputs.onFlowDraft = [this](const QString &scope, SolutionFlowPtr flow) {
                    drafted.push_back({scope, std::move(flow)});
                };
                // Runs after the recorder is installed, so a test may put its own onFlowDraft in
                // its place. Such a test has to fill `drafted` itself.
                if (adjust)
                    adjust(inputs);
            },
            std::move(givenArgs));
        // Forgets what was marked up to here, so recorded() speaks only of what happens after the
        // mount.
        mindmapNotifier().userEditedNodeIds.clear();
    }

    // Dereferences the resolved reference unchecked, so it is only for problems that have an id.
    // The test of a problem without one must not call it.
    QString scope() const {
        return *node_editing::resolveProblemFlowScopeRef(*view->editor()->inputs().problem);
    }
    // Clicks the real toolbar control and then drains the event queue, so without a gate the
    // opening and its result are done on return. The ASSERT leaves only this helper, and the
    // calling test goes on after a failure.
    void pressFlowButton() {
        auto *button = qobject_cast<QAbstractButton *>(
            view->editor()->toolbar()->control(QStringLiteral("solutionFlow")));
        ASSERT_NE(button, nullptr);
        button->click();
        test_support::drainEvents();
    }
    // Found by its label, as the section may hold other buttons. Null means the section offers no
    // way into the editor, as for a problem without an id. Look it up anew after a save, since the
    // section is rebuilt.
    ui::Button *cardButton() const {
        for (ui::Button *button : view->editor()->flowSection()->findChildren<ui::Button *>())
            if (button->text() == QStringLiteral("进入逻辑脉络编辑器"))
                return button;
        return nullptr;
    }
    bool cardSaysEmpty() const {
        return view->editor()->flowSection()->findChild<QLabel *>(QStringLiteral("flowEmptyText"));
    }
    // The scope payloads of the stem's flow blocks, in order.
    QStringList stemBlocks() const {
        // Reads the document itself rather than the drawn editor. Text and embeds of other types
        // are skipped, and a solution flow embed carries its scope as a JSON string, which is
        // returned undecoded so that tests can compare it whole.
        QStringList blocks;
        for (const delta::Op &op : stem()->document().ops()) {
            if (!op.isEmbed())
                continue;
            const rich_text::EmbedValue value = rich_text::openEmbed(op.embed.get());
            if (value.type == "solution_flow")
                blocks.push_back(QString::fromStdString(value.data.get<std::string>()));
        }
        return blocks;
    }
    // Whether the mounted node counts as edited by the user on the map, since mountWithDrafts
    // cleared the set.
    bool recorded() {
        return mindmapNotifier().userEditedNodeIds.contains(contentState().node->id);
    }

    // Shared with the provider override, whose lambda holds its own reference.
    std::shared_ptr<FakeFlowEditor> fake = std::make_shared<FakeFlowEditor>();
    // One pair for each onFlowDraft call: the scope reference and the flow as handed over. Two
    // saves of one scope give two entries here but a single draft in the transaction.
    QList<std::pair<QString, SolutionFlowPtr>> drafted;
};

std::shared_ptr<protocol::ServerNode> oneProblem(const QString &name = QStringLiteral("甲")) {
    return nodeNamed(QStringLiteral("一题") + name, protocol::ServerNodeKind::problem,
                     {problemNamed(name)});
}

// Presses the button three times: once closing without a flow, once saving a new one and once
// saving that one again. The fake's calls 0, 1 and 2 are these presses.
TEST_F(FlowEntryTest, ClosingWithoutAFlowChangesNothingAndTwoSavesLeaveOneBlockAndOneDraft) {
    mountWithDrafts(oneProblem());
    const delta::Delta before = stem()->document();
    // No selection, as before the stem is first focused: the toolbar works all the same.
    stem()->updateSelection(rich_text::TextSelection::none());

    // The first press closes without a flow, so the document, the drafts, the map's record and the
    // dirty mark must all be untouched.
    fake->saves = false;
    pressFlowButton();
    ASSERT_EQ(fake->calls.size(), 1);
    EXPECT_EQ(stem()->document(), before);
    EXPECT_TRUE(transaction->solutionFlowDrafts().isEmpty());
    EXPECT_TRUE(drafted.isEmpty());
    EXPECT_FALSE(recorded());
    EXPECT_FALSE(view->editor()->dirtyMarked());

    fake->saves = true;
    pressFlowButton();
    // Document and selection are kept after the first save, so that the third press can be shown
    // to change neither.
    const delta::Delta withBlock = stem()->document();
    const rich_text::TextSelection afterBlock = stem()->selection();
    pressFlowButton();
    ASSERT_EQ(fake->calls.size(), 3);
    // Index 1 is the first saving press, as index 0 closed without a flow. The reference is taken
    // after the last press because appending to the list may move its elements.
    const SolutionFlowEditPageArgs &first = fake->calls[1];
    EXPECT_EQ(first.flow, nullptr) << "a new flow";
    EXPECT_EQ(first.scopeKind, protocol::SolutionFlowScopeKind::problem);
    EXPECT_EQ(first.scopeRefId, scope());
    EXPECT_EQ(first.nodeId, contentState().node->id);
    // The arguments hold the statement without the block, which shows that the block goes in only
    // after the editor has returned a flow.
    EXPECT_EQ(first.problemContentDelta, QString::fromStdString(before.toJsonText()));
    EXPECT_FALSE(first.initialStepKey.has_value());
    ASSERT_EQ(drafted.size(), 2);
    ASSERT_NE(fake->calls[2].flow, nullptr) << "the saved flow is found again";
    EXPECT_EQ(fake->calls[2].flow->id, drafted[0].second->id) << "with its id";

    const auto drafts = transaction->solutionFlowDrafts();
    ASSERT_EQ(drafts.size(), 1) << "one draft for the scope";
    EXPECT_EQ(drafts[0]->id, drafted[0].second->id);
    EXPECT_EQ(drafted[1].first, scope());
    // The payload a block of this problem carries, compared as text, so the order of its keys and
    // the lack of spaces matter too.
    const QString payload =
        QStringLiteral(R"({"scopeKind":"problem","scopeRefId":"%1"})").arg(scope());
    EXPECT_EQ(stemBlocks(), QStringList{payload}) << "the second press only opened the flow";
    // Without a selection the block went before the final line break, on a line of its own.
    EXPECT_EQ(stem()->document().plainText([](const delta::Json &) { return QStringLiteral("#"); }),
              QStringLiteral("甲\n#\n"));
    EXPECT_EQ(stem()->document(), withBlock);
    EXPECT_EQ(stem()->selection(), afterBlock);
    EXPECT_TRUE(recorded());
    EXPECT_TRUE(view->editor()->dirtyMarked());
    // Two of the three presses saved, and the one that closed without a flow refreshed nothing.
    EXPECT_EQ(view->editor()->flowEntry()->flowRefreshCount(), 2);
    EXPECT_FALSE(cardSaysEmpty()) << "the card shows the draft";
}

// Only a block of this problem's own flow stands for it, under its content id or under the
// temporary id a sync replaced by it: one of another problem's flow, or a section's flow under
// the same reference, does not.
TEST_F(FlowEntryTest, TheToolbarInsertsABlockOnlyWhereTheStatementHoldsNoneOfThisFlow) {
    // Written without braces, the form in which a scope reference names a problem's id.
    const QString own = idOf(QStringLiteral("甲")).toString(QUuid::WithoutBraces);
    const QString beforeSync = QStringLiteral("temp-of-甲");
    // Held to the end of the test, so the id mapping stays listened to while the rows mount and
    // delete their tabs.
    const state::Subscription mapping =
        root->listen(authoring::problemIdMappingProvider, [](auto *, auto &) {});
    // Maps each temporary id to the id that replaced it. A block under \"temp-of-甲\" thus counts
    // as one of 甲, while \"temp-of-乙\" resolves to another problem and must not stop the
    // insertion.
    root->notifier(authoring::problemIdMappingProvider)
        .replace({{beforeSync, idOf(QStringLiteral("甲"))},
                  {QStringLiteral("temp-of-乙"), idOf(QStringLiteral("乙"))}});
    const struct Row {
        const char *name;
        std::optional<std::pair<protocol::SolutionFlowScopeKind, QString>> held;
        // Counts the block held at the start as well. No block gives 0 + 1 = 1, an own block stays
        // at 1, and a foreign one gives 1 + 1 = 2.
        int blocksAfter;
    } rows[] = {
        {"no block", std::nullopt, 1},
        {"this flow's block", std::pair(protocol::SolutionFlowScopeKind::problem, own), 1},
        {"this flow's block from before the sync",
         std::pair(protocol::SolutionFlowScopeKind::problem, beforeSync), 1},
        {"another problem's block",
         std::pair(protocol::SolutionFlowScopeKind::problem, QStringLiteral("other")), 2},
        {"another problem's block from before the sync",
         std::pair(protocol::SolutionFlowScopeKind::problem, QStringLiteral("temp-of-乙")), 2},
        {"a section's block of the same reference",
         std::pair(protocol::SolutionFlowScopeKind::section, own), 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Deleting the view resets the QPointer, so only one set of tabs is on the page at a time
        // and the first row skips this.
        if (view)
            delete view.data();
        fake->calls.clear();
        auto problem = problemNamed(QStringLiteral("甲"));
        delta::Json ops = delta::Json::array({{{"insert", "甲\n"}}});
        if (row.held) {
            ops.push_back({{"insert", solution_flow::SolutionFlowBlockEmbed::fromScope(
                                          row.held->first, row.held->second)}});
            // A delta document ends with a line break, so the embed is followed by one of its own.
            ops.push_back({{"insert", "\n"}});
        }
        problem->content->content = QString::fromStdString(ops.dump());
        mountWithDrafts(
            nodeNamed(QStringLiteral("一题甲"), protocol::ServerNodeKind::problem, {problem}));
        // Checks that loading kept the held block. If it were dropped, the counts after the press
        // would say nothing about the row.
        ASSERT_EQ(stemBlocks().size(), row.held ? 1 : 0);
        pressFlowButton();
        ASSERT_EQ(fake->calls.size(), 1);
        EXPECT_EQ(stemBlocks().size(), row.blocksAfter);
        // One in each row, as every mount starts a new transaction. Finding a block in the stem
        // spares the insertion, not the draft.
        EXPECT_EQ(transaction->solutionFlowDrafts().size(), 1);
    }
}

// The section rebuilt for the saved flow shows in the same turn: the page coming back from the
// flow page is never painted without it while a layout waits to show it.
TEST_F(FlowEntryTest, TheRebuiltFlowSectionShowsInTheTurnThatBuildsIt) {
    // Stays empty if the callback is never called, which is thus told apart from a section that
    // was built but hidden.
    std::optional<bool> shownWhenDrafted;
    mountWithDrafts(oneProblem(), [&](ProblemEditorTabsView::Inputs &inputs) {
        // Takes the place of the recorder of mountWithDrafts. It looks at the section from inside
        // the callback, because by the time pressFlowButton returns the queue has been drained and
        // a late show would go unnoticed.
        inputs.onFlowDraft = [this, &shownWhenDrafted](const QString &scope, SolutionFlowPtr flow) {
            const QWidget *body = view->editor()->flowSection()->findChild<QWidget *>(
                QStringLiteral("flowSectionBody"), Qt::FindDirectChildrenOnly);
            shownWhenDrafted = body && body->isVisible();
            drafted.push_back({scope, std::move(flow)});
        };
    });
    // isVisible() on a child is true only if its ancestors are visible too, so the section has to
    // be on screen before its body can tell anything.
    ASSERT_TRUE(view->editor()->flowSection()->isVisible());
    pressFlowButton();
    ASSERT_EQ(drafted.size(), 1);
    ASSERT_TRUE(shownWhenDrafted.has_value());
    EXPECT_TRUE(*shownWhenDrafted) << "the new section waited for the next turn to show";
}

// The map holds a flow for the problem "乙".
class FlowInTheMapTest : public FlowEntryTest {
protected:
    // The flow and the hook that puts it in the map are prepared before the base SetUp, which
    // builds the session from them.
    void SetUp() override {
        saved->scopeKind = protocol::SolutionFlowScopeKind::problem;
        saved->scopeRefId = idOf(QStringLiteral("乙")).toString(QUuid::WithoutBraces);
        // The card shows a flow with a segment as content.
        auto segment = std::make_shared<protocol::SolutionSegment>();
        // The warning test needs this id, since it expects the warning's place to name a segment.
        segment->id = QUuid::createUuid();
        saved->segments.append(segment);
        // The hook captures the pointer, so the map is given the same flow object that the tests
        // compare with.
        spectrumSetup = [flow = saved](protocol::EditSpectrum &edit) {
            edit.spectrum->solutionFlows = QList<std::shared_ptr<protocol::SolutionFlow>>{flow};
        };
        FlowEntryTest::SetUp();
    }

    std::shared_ptr<protocol::SolutionFlow> saved = std::make_shared<protocol::SolutionFlow>();
};

TEST_F(FlowInTheMapTest, TheCardEditsWithoutInsertingAndFindsTheMapsFlowWithItsId) {
    struct Case {
        const char *name;
        QString problem;
        bool inMap;
    };
    // The map's flow belongs to 乙 only, so 甲 starts with the empty text and opens without a flow,
    // while 乙 starts with content and opens with the saved id.
    const Case cases[] = {{"a problem without a flow", QStringLiteral("甲"), false},
                          {"one whose flow the map holds", QStringLiteral("乙"), true}};
    for (const Case &row : cases) {
        if (view)
            delete view.data();
        fake->calls.clear();
        mountWithDrafts(oneProblem(row.problem));
        const delta::Delta before = stem()->document();
        EXPECT_EQ(cardSaysEmpty(), !row.inMap) << row.name;
        ASSERT_NE(cardButton(), nullptr) << row.name;
        QTest::mouseClick(cardButton(), Qt::LeftButton);
        test_support::drainEvents();
        ASSERT_EQ(fake->calls.size(), 1) << row.name;
        // Both sides are optionals, so a missing flow fails the comparison instead of being
        // dereferenced.
        EXPECT_EQ(fake->calls[0].flow ? std::optional(fake->calls[0].flow->id) : std::nullopt,
                  row.inMap ? std::optional(saved->id) : std::nullopt)
            << row.name;
        EXPECT_EQ(stem()->document(), before) << row.name << ": an edit inserts no block";
        // The map's flow is not counted as a draft: the one draft is what the fake has just
        // returned, for a flow from the map as for a new one.
        ASSERT_EQ(transaction->solutionFlowDrafts().size(), 1) << row.name;
        EXPECT_FALSE(cardSaysEmpty()) << row.name;
        EXPECT_TRUE(view->editor()->dirtyMarked()) << row.name;
    }
}

// A warning line of the card opens the flow editor at the warning's field, segment and step.
TEST_F(FlowInTheMapTest, AWarningLineOpensTheFlowEditorAtItsPlace) {
    mountWithDrafts(oneProblem(QStringLiteral("乙")));
    auto *card = view->editor()->flowSection()->findChild<solution_flow::SolutionFlowPreview *>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->resolved().validation);
    ASSERT_FALSE(card->warningLines().isEmpty());
    // Copied before the click, because the fake saves and the section with this card is then
    // rebuilt. From the click on, the card is not touched again.
    const app::IssueLocation place = card->resolved().validation->warnings.front().location;
    ASSERT_TRUE(place.segmentId);
    QTest::mouseClick(card->warningLines().front(), Qt::LeftButton);
    test_support::drainEvents();
    ASSERT_EQ(fake->calls.size(), 1);
    EXPECT_EQ(fake->calls[0].initialSegmentId, place.segmentId);
    EXPECT_EQ(fake->calls[0].initialStepKey, place.stepKey);
    EXPECT_EQ(fake->calls[0].initialField, place.field);
    EXPECT_EQ(fake->calls[0].flow ? std::optional(fake->calls[0].flow->id) : std::nullopt,
              std::optional(saved->id));
}

// The problem "甲" of a node of the map over a child "子甲", the editor opened with the map's own
// content arguments, as the map opens it.
class FlowNodePreviewTest : public FlowEntryTest {
protected:
    // Links the child through the parent's id list and puts only the parent in the root order.
    // Both nodes must exist before the base SetUp, where the hook hands them to the map.
    void SetUp() override {
        parent = oneProblem();
        child = nodeNamed(QStringLiteral("子题"), protocol::ServerNodeKind::problem,
                          {problemNamed(QStringLiteral("子甲"))});
        parent->childrenIds = {child->id};
        spectrumSetup = [this](protocol::EditSpectrum &edit) {
            edit.spectrum->nodes = {parent, child};
            edit.spectrum->rootNodeOrder = {parent->id};
        };
        FlowEntryTest::SetUp();
    }

    // Reads the provider at each call, so after an edit of the map the next call gives the new
    // state. Don't keep the reference across an edit.
    const authoring::EditMindmapState &mapState() {
        return *root->read(authoring::editMindmapProvider).value();
    }
    // Looks only at the topmost overlay. Null means that none is open or that something other than
    // a preview lies on top.
    node_content::PreviewNodePage *previewPage() const {
        const auto open = ui::Overlay::openOverlays(window.get());
        return open.isEmpty() ? nullptr
                              : qobject_cast<node_content::PreviewNodePage *>(open.last());
    }
    // The statement the preview shows, once it shows one.
    QString previewedStatement(node_content::PreviewNodePage *page) const {
        // The page creates its editor some time after it opens, so this waits for it. On a timeout
        // it returns a text no row expects, and the failure shows as a wrong statement.
        node_content::ProblemQuillView *problem = nullptr;
        if (!test_support::waitUntil([&] {
                problem = page->findChild<node_content::ProblemQuillView *>();
                return problem && problem->editor();
            }))
            return QStringLiteral("(none)");
        return problem->editor()->controller()->document().plainText();
    }

    std::shared_ptr<protocol::ServerNode> parent;
    std::shared_ptr<protocol::ServerNode> child;
};

// A node shown on a flow card, or named in the flow editor, is previewed as the session holds it
// now, not as the card drew it; a node of the map with the flow editor of its preview's card.
TEST_F(FlowNodePreviewTest, ANodeOfTheFlowIsPreviewedAsTheSessionHoldsIt) {
    mountWithDrafts(
        parent, {},
        authoring::buildMindmapContentInitArgs(*root, authoring::sharedIndexOf(mapState()), 7,
                                               {.nodeIn = mapState().nodeById(parent->id)}));
    // As the card drew it, then saved into the map with another statement.
    const node_editing::ConstNodePtr drawn = mapState().nodeById(child->id);
    // The copied node still shares its problem objects with `drawn`. The list is therefore
    // replaced before the statement is changed, or the node as drawn would change along with the
    // saved one.
    auto saved = std::make_shared<protocol::ServerNode>(*drawn);
    saved->problems = {problemNamed(QStringLiteral("子甲"))};
    saved->problems[0]->content->content = QStringLiteral(R"([{"insert":"子甲（已改）\n"}])");
    mindmapNotifier().editContent(saved);
    // A child added in this editor, not on the map yet.
    auto waiting = nodeNamed(QStringLiteral("新子"), protocol::ServerNodeKind::problem,
                             {problemNamed(QStringLiteral("新子甲"))});
    // Only the transaction knows this child, so a preview has to find it there. Not being on the
    // map, it is expected without a flow editor button.
    transaction->addChildLink(mapState().nodeById(parent->id), waiting, 2);

    ASSERT_NE(cardButton(), nullptr);
    // Opens the flow editor once to obtain the previewNode callback it is given, which the first
    // way calls later, after the fake has closed.
    QTest::mouseClick(cardButton(), Qt::LeftButton);
    test_support::drainEvents();
    ASSERT_EQ(fake->calls.size(), 1);
    // Looked up after the save, as the section was rebuilt for it and an earlier pointer could
    // dangle.
    auto *card = view->editor()->flowSection()->findChild<solution_flow::SolutionFlowPreview *>();
    ASSERT_NE(card, nullptr);

    using Open = std::function<void(node_editing::ConstNodePtr)>;
    const struct Way {
        const char *name;
        Open open;
    } ways[] = {
        {"from the flow editor",
         [&](node_editing::ConstNodePtr node) { fake->calls[0].previewNode(node); }},
        {"from a chip on the card",
         [&](node_editing::ConstNodePtr node) {
             // Takes the path of a chip: the card's own option is called with the node it drew,
             // which for the map's child is the outdated one.
             card->options().previewNode(card, args->copyWith(node), nullptr, node);
         }},
    };
    const struct Row {
        const char *name;
        node_editing::ConstNodePtr pressed;
        QString statement;
        // Whether the card inside the preview offers its editor button, which it does only for the
        // node that is on the map.
        bool flowEditor;
    } rows[] = {
        {"a child of the map saved since the card was drawn", drawn,
         QStringLiteral("子甲（已改）\n"), true},
        {"a child waiting in this editor", waiting, QStringLiteral("新子甲\n"), false},
    };
    for (const Way &way : ways)
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(way.name) + ", " + row.name);
            way.open(row.pressed);
            node_content::PreviewNodePage *page = nullptr;
            ASSERT_TRUE(test_support::waitUntil([&] { return (page = previewPage()) != nullptr; }));
            const node_editing::ContentInitArgsPtr &shown = page->contentView()->args();
            // A reader of the latest index and the spectrum id 7 given at the mount both have to
            // reach the preview's arguments.
            EXPECT_TRUE(shown->latestIndexReader) << "the preview follows the map";
            EXPECT_EQ(shown->spectrumId, 7);
            EXPECT_EQ(shown->initialProblemIndex, 0);
            EXPECT_EQ(previewedStatement(page).toStdString(), row.statement.toStdString());
            solution_flow::SolutionFlowPreview *flow = nullptr;
            ASSERT_TRUE(test_support::waitUntil([&] {
                return (flow = page->findChild<solution_flow::SolutionFlowPreview *>()) != nullptr;
            }));
            EXPECT_EQ(flow->editorButton() != nullptr, row.flowEditor);
            // Each preview must be gone before the next is opened. previewPage() would otherwise
            // return the old page at once, and the next row would be checked against it.
            page->done();
            ASSERT_TRUE(test_support::waitUntil([&] { return previewPage() == nullptr; }));
        }
}

TEST_F(FlowEntryTest, APendingFlowFocusOpensOnceAcrossRebuildsAndIsConsumedAfterClosing) {
    // Set before the mount, because the pending focus opens the editor without any click.
    fake->hold();
    // Calls with different sequences ask for the same problem and step, so only the number tells
    // two requests apart.
    const auto focusAt = [](int sequence) {
        return PendingNodeProblemAndFlowFocus{
            .sequence = sequence,
            .problemIndex = 0,
            .flowFocus = node_editing::SolutionFlowFocusContext{.stepKey = QStringLiteral("s1")}};
    };
    mountWithDrafts(oneProblem(), [&](ProblemEditorTabsView::Inputs &inputs) {
        inputs.pendingFocus = focusAt(7);
    });
    ASSERT_TRUE(test_support::waitUntil([&] { return fake->open == 1; }));
    ASSERT_EQ(fake->calls.size(), 1);
    EXPECT_EQ(fake->calls[0].initialStepKey, QStringLiteral("s1"));
    EXPECT_FALSE(fake->calls[0].initialSegmentId.has_value());
    EXPECT_TRUE(consumed.isEmpty()) << "not while the flow editor is open";

    // The editor rebuilds: new inputs, a new content state.
    view->setInputs(view->inputs());
    // The same inputs, still with sequence 7, and then a renamed problem both make the tabs update
    // while the editor is open. Neither may open it again.
    content().updateProblemName(0, QStringLiteral("改名"));
    test_support::drainEvents();
    EXPECT_EQ(fake->calls.size(), 1) << "once per sequence";

    fake->release();
    ASSERT_TRUE(test_support::waitUntil([&] { return !consumed.isEmpty(); }));
    // Drained once more so that a second report of the same sequence would have arrived before the
    // list is compared.
    test_support::drainEvents();
    EXPECT_EQ(consumed, QList<int>{7});
    EXPECT_EQ(fake->calls.size(), 1);
    EXPECT_EQ(stemBlocks(), QStringList()) << "a focus edits, it inserts nothing";

    auto next = view->inputs();
    // Same place, new number: 8 has not been handled yet, so it opens again. The gate is gone, and
    // this opening runs to its end by itself.
    next.pendingFocus = focusAt(8);
    view->setInputs(next);
    ASSERT_TRUE(test_support::waitUntil([&] { return consumed.size() == 2; }));
    EXPECT_EQ(consumed, (QList<int>{7, 8}));
    ASSERT_EQ(fake->calls.size(), 2);
    EXPECT_NE(fake->calls[1].flow, nullptr) << "the draft of the first opening";
}

TEST_F(FlowEntryTest, AProblemWithoutAnyIdShowsTheHintAndEveryEntryRefuses) {
    auto problem = problemNamed(QStringLiteral("新题"));
    // Takes away each id the problem could be named by. The temporary id is set to blanks rather
    // than removed, to show that blanks count as no id.
    problem->contentId.reset();
    problem->content->id.reset();
    problem->content->tempId = QStringLiteral("  ");
    mountWithDrafts(
        nodeNamed(QStringLiteral("新节点"), protocol::ServerNodeKind::problem, {problem}));
    bool hint = false;
    for (const QLabel *label : view->editor()->flowSection()->findChildren<QLabel *>())
        hint |= label->text() ==
                QStringLiteral(
                    "请先点击页面底部\"确定\"保存当前题目，保存后重新进入即可编辑逻辑脉络。");
    EXPECT_TRUE(hint);
    // The card gives a hint in place of the button, whereas the toolbar keeps its control and
    // refuses when pressed.
    EXPECT_EQ(cardButton(), nullptr);

    const delta::Delta before = stem()->document();
    pressFlowButton();
    // The title and the message of the toast, joined by a bar. No other toast may appear.
    EXPECT_EQ(toasts(), QStringList{"无法插入 | 当前题目缺少必要标识，请保存后重试"});
    EXPECT_TRUE(fake->calls.isEmpty());
    EXPECT_EQ(stem()->document(), before);
    EXPECT_FALSE(view->editor()->dirtyMarked());
}

// ---- Gallery -------------------------------------------------------------------------------

TEST_F(FlowEntryTest, Gallery) {
    // Renders four pictures: each brightness with a problem that can have a flow and with one that
    // has no id and shows the hint.
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString suffix = brightness == ui::Brightness::dark ? "dark" : "light";
        for (const bool withScope : {true, false}) {
            if (view)
                delete view.data();
            // The window is made anew in each pass, after the view in it was deleted. mount() then
            // uses the one opened here instead of opening its default light one, so brightness and
            // height are kept.
            window.reset();
            showWindow(brightness, {640, 1100});
            auto problem = problemNamed(QStringLiteral("题") + suffix + (withScope ? "1" : "2"));
            problem->content->answer = QStringLiteral(
                R"([{"insert":"面积为 ","attributes":{"bold":true}},{"insert":"平方米\n"}])");
            if (!withScope) {
                problem->contentId.reset();
                problem->content->id.reset();
                problem->content->tempId = QStringLiteral(" ");
            }
            mount(nodeNamed(problem->name.value_or(QString()), protocol::ServerNodeKind::problem,
                            {problem}));
            rich_text::Controller *answer = view->editor()->finalAnswerKeeper()->controller().get();
            answer->updateSelection(rich_text::TextSelection::collapsed(6));
            formulas::insertMathToEditor(*answer, QStringLiteral("\\frac{\\sqrt{3}}{4}a^2"),
                                         std::nullopt);
            // Characters 0 to 3 are 面积为, all inside the bold run, so the toolbar has to show bold
            // as active.
            answer->updateSelection(rich_text::TextSelection{0, 3});
            test_support::drainEvents();
            EXPECT_TRUE(view->editor()->finalAnswer()->toolbar()->isHighlighted("粗体"));
            renderGallery(withScope ? QStringLiteral("problem-final-answer-and-flow")
                                    : QStringLiteral("problem-flow-without-scope"),
                          brightness);
        }
    }
}

}  // namespace
}  // namespace node_edit_page_test
