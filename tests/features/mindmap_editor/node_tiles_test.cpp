// The node tiles over a loaded session in a window, through their real sheets and dialogs with
// a scripted node editor: where new nodes go, the steps a save makes, the reorder field, the
// delete options and their facts, the paste dialog, the copy tile's fold and its save-as paths.

#include "features/mindmap_editor/widgets/clipboard/recycle_bin/node_ref_conflict_dialog.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/add_configure.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/copy_tile.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/delete_tile.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_edit_tiles.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/tile_actions.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/select.h"
#include "lib/ui/toggles.h"
#include "protocol/features/spectrum/development/development.h"
#include "support/await_task.h"
#include "support/button_presses.h"
#include "tile_session.h"
#include "widgets/shared/app_dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using namespace tiles_test;
using mindmap_editor::AddConfigureView;
using mindmap_editor::NodeActionTile;
using test_support::drainEvents;
using test_support::press;

// R1 → A, S; R2 → S; A → B, C; C → D. X is a node outside the tree and the root order.
std::shared_ptr<protocol::EditSpectrum> tilesSpectrum() {
    // R1 must stay the first node listed, because the conflict tests below replace it through
    // nodes[0] before the session loads. S has two parents and D is an only child; the reorder and
    // delete rows rely on both.
    return makeEditSpectrum({makeNode("R1", {"A", "S"}), makeNode("R2", {"S"}),
                             makeNode("A", {"B", "C"}), makeNode("B"), makeNode("C", {"D"}),
                             makeNode("D"), makeNode("S"), makeNode("X")},
                            idsOf({"R1", "R2"}));
}

// Reads the items by index, so a combo with nothing chosen still gives its full list and its
// placeholder is not among them.
QStringList comboItems(QComboBox *combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// The argument counts the places on offer, one more than the children already there: a parent with
// two children passes 3 and gets "1", "2" and the end.
TEST(AddSheet, PositionLabelsEndInTheEnd) {
    EXPECT_EQ(mindmap_editor::addPositionLabels(1), QStringList{"末尾"});
    EXPECT_EQ(mindmap_editor::addPositionLabels(3), (QStringList{"1", "2", "末尾"}));
}

// Each row presses the tile, perhaps picks a place in the sheet, then presses the problem tile,
// which opens the scripted editor. The save has to land at the picked place as a single undo step,
// with the sheets closed afterwards.
TEST(AddChildTile, PlacesTheNewNodeWhereTheSheetSays) {
    const struct {
        const char *name;
        QString node;
        // This is a combo index, not a position: index 0 carries the label "1", and index 2 is the
        // end when A already has two children.
        int choice;  // index picked in the order field; -1: none
        QStringList picker;
        QStringList children;
    } rows[] = {
        {"no children: only the end", "B", -1, {"末尾"}, {"N"}},
        {"nothing chosen appends", "A", -1, {"1", "2", "末尾"}, {"B", "C", "N"}},
        {"\"1\" inserts first", "A", 0, {"1", "2", "末尾"}, {"N", "B", "C"}},
        {"the end chosen", "A", 2, {"1", "2", "末尾"}, {"B", "C", "N"}},
    };
    for (const auto &row : rows) {
        // A session per row keeps the children, the history length and the recorded openings of
        // one row out of the next.
        TileSession session(tilesSpectrum());
        // The editor is scripted before any press, since it opens and answers within the press on
        // the problem tile. The node it saves is the N in the expected lists.
        saveAs(session.editor());
        auto *tile = session.add(new mindmap_editor::AddChildTile(session.node(row.node)));
        ASSERT_TRUE(tile->isVisible()) << row.name;
        // Taken before the sheet opens, so opening it and picking a place are also shown to add no
        // step.
        const int steps = session.state().historyLength();
        press(tile);
        auto *sheet = session.inTop<AddConfigureView>();
        ASSERT_NE(sheet, nullptr) << row.name;
        ASSERT_NE(sheet->orderPicker(), nullptr) << row.name;
        QComboBox *combo = sheet->orderPicker()->comboBox();
        EXPECT_EQ(comboItems(combo), row.picker) << row.name;
        // Index -1 means that nothing is chosen, which is what lets the placeholder show. The row
        // that leaves it so still appends: A goes from B, C to B, C, N.
        EXPECT_EQ(combo->currentIndex(), -1) << row.name;
        EXPECT_EQ(combo->placeholderText(), QStringLiteral("请选择排序，默认为末尾"));
        // Rows with -1 leave the combo alone, so they test the default and not an explicit choice
        // of the end.
        if (row.choice >= 0)
            combo->setCurrentIndex(row.choice);
        ASSERT_NE(sheet->group()->pasteTile(), nullptr) << row.name << ": a child may be pasted";
        press(sheet->group()->problemTile());
        // Exactly one opening is required here, because the checks that follow index openings[0].
        ASSERT_EQ(session.editor().openings.size(), 1u) << row.name;
        EXPECT_EQ(session.editor().openings[0].args->node, nullptr) << row.name << ": a new node";
        EXPECT_EQ(session.editor().openings[0].args->spectrumId, 7);
        EXPECT_FALSE(session.editor().openings[0].sheetShown)
            << row.name << ": the sheets step aside for the editor";
        EXPECT_EQ(session.childNames(row.node), row.children) << row.name;
        EXPECT_EQ(session.state().historyLength(), steps + 1) << row.name << ": one step";
        EXPECT_TRUE(session.overlays().isEmpty()) << row.name << ": back on the page";
        EXPECT_TRUE(session.state().localSaved()) << row.name << ": saved locally, silently";
        EXPECT_TRUE(session.toasts().isEmpty()) << row.name;
    }
}

// A section node is built before the editor opens, unlike a problem node, whose opening carries a
// null node. The test therefore checks that this ready-made node stays out of the session until
// the editor saves it.
TEST(AddNodeTileGroup, ASectionNodeStartsEmptyAndLeavingTheEditorUnsavedMakesNothing) {
    TileSession session(tilesSpectrum());
    auto *tile = session.add(new mindmap_editor::AddChildTile(session.node("B")));
    const int steps = session.state().historyLength();
    // The node total is compared as well as B's children: a node added without being linked
    // anywhere would leave the child list unchanged.
    const auto nodeCount = session.history().nodes.size();
    press(tile);
    press(session.inTop<AddConfigureView>()->group()->sectionTile());
    ASSERT_EQ(session.editor().openings.size(), 1u);
    const auto &opened = session.editor().openings[0].args->node;
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->kind, protocol::ServerNodeKind::section);
    EXPECT_EQ(opened->title, QString());
    EXPECT_TRUE(opened->childrenIds.isEmpty());
    EXPECT_TRUE(opened->problems.isEmpty());
    // The empty intro is a JSON list with one newline insert, not an empty string, so the check
    // compares the exact text.
    EXPECT_EQ(opened->introBody, QStringLiteral(R"([{"insert":"\n"}])"));
    EXPECT_FALSE(opened->tags.has_value());
    // The id is random and already set when the editor opens. The second half of the test uses
    // that id to find the saved node in the session.
    EXPECT_EQ(opened->id.version(), QUuid::Random);
    // The new id is unknown to the session and the counts are as before, so the unsaved section
    // exists only in the editor's arguments.
    EXPECT_EQ(session.state().nodeById(opened->id), nullptr);
    EXPECT_EQ(session.history().nodes.size(), nodeCount);
    EXPECT_EQ(session.childNames("B"), QStringList{});
    EXPECT_EQ(session.state().historyLength(), steps);
    EXPECT_TRUE(session.overlays().isEmpty()) << "the sheets close after the editor anyway";

    // Saved this time: the section goes under B as it left the editor.
    saveAs(session.editor(), QStringLiteral("SEC"));
    // The tile is used a second time, which shows that an unsaved round leaves it working. The
    // first opening stays recorded, so this one is openings[1].
    press(tile);
    press(session.inTop<AddConfigureView>()->group()->sectionTile());
    EXPECT_EQ(session.childNames("B"), QStringList{"SEC"});
    EXPECT_EQ(session.state().nodeById(session.editor().openings[1].args->node->id)->kind,
              protocol::ServerNodeKind::section);
}

// A save with everything in it makes three steps: the node through onSave, then the child links,
// then the solution flows. The after-save callback runs last, and undo takes the steps back in
// reverse.
TEST(SaveNewNodeFromEditor, OnSaveThenLinksThenFlowsEachAStepThenTheAfterSave) {
    TileSession session(tilesSpectrum());
    auto node = makeNode("N");
    node_editing::NodeEditTransaction transaction;
    // The link is only noted in the transaction here. D appears under N once the save applies the
    // transaction, after N itself has been added.
    transaction.addChildLink(node, session.node("D"), 1);
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::section;
    // The flow names its node by the id as text without braces, so the scope points at N before N
    // is in the session.
    flow->scopeRefId = idOf("N").toString(QUuid::WithoutBraces);
    transaction.setSolutionFlowDrafts({flow});

    QStringList order;
    // The caller's onSave decides where the node goes; the save only hands it the node and the
    // position. Position 1 puts N before S under R2, so positions count from one.
    const mindmap_editor::AddNodeSaveAction onSave = [&](ConstNodePtr saved, int position) {
        order.append(QStringLiteral("onSave %1").arg(position));
        session.notifier().addChildContent(position, saved, session.node("R2"));
    };
    const int steps = session.state().historyLength();
    // Recording the step count inside the callback shows when it runs: "after 3" is possible only
    // if the node, the links and the flows are all in the history by then.
    std::function<QCoro::Task<>()> afterSave = [&]() -> QCoro::Task<> {
        order.append(QStringLiteral("after %1").arg(session.state().historyLength() - steps));
        co_return;
    };
    // The task is awaited to its end, so the recorded order and the session can be read directly
    // afterwards.
    test_support::awaitTask(mindmap_editor::saveNewNodeFromEditor(session.notifier(), node, 1,
                                                                  onSave, afterSave, transaction));
    EXPECT_EQ(order, (QStringList{"onSave 1", "after 3"}));
    EXPECT_EQ(session.childNames("R2"), (QStringList{"N", "S"}));
    EXPECT_EQ(session.childNames("N"), QStringList{"D"});
    ASSERT_EQ(session.history().solutionFlows.size(), 1);

    // Each undo removes one layer and the checks between them show that the layers below still
    // stand: first the flows go, then N's link to D, then N under R2.
    session.notifier().undo();
    EXPECT_EQ(session.history().solutionFlows.size(), 0) << "the flows were the last step";
    EXPECT_EQ(session.childNames("N"), QStringList{"D"});
    session.notifier().undo();
    EXPECT_EQ(session.childNames("N"), QStringList{}) << "then the links";
    session.notifier().undo();
    EXPECT_EQ(session.childNames("R2"), QStringList{"S"}) << "then the node";

    // Without links or flows only onSave makes a step.
    TileSession plain(tilesSpectrum());
    // The baseline belongs to the second session; the first one's history has already been changed
    // and undone.
    const int plainSteps = plain.state().historyLength();
    const mindmap_editor::AddNodeSaveAction addRoot = [&](ConstNodePtr saved, int position) {
        plain.notifier().addNode(saved, position);
    };
    // An empty after-save function and an empty transaction are both accepted. Position 3 follows
    // R1 and R2, so M becomes the last root, and the history grows by one step only.
    test_support::awaitTask(mindmap_editor::saveNewNodeFromEditor(
        plain.notifier(), makeNode("M"), 3, addRoot, {}, node_editing::NodeEditTransaction()));
    EXPECT_EQ(plain.rootNames(), (QStringList{"R1", "R2", "M"}));
    EXPECT_EQ(plain.state().historyLength(), plainSteps + 1);
}

// A new parent has no place to pick: it takes over the root's place in the root order, or goes
// first when the root is not in that order.
TEST(AddParentTile, TheNewParentTakesTheRootsPlaceElseTheFirst) {
    const struct {
        const char *name;
        QString root;
        // The one-based place worked out for the root: R2 is second and gives 2, while X is not
        // among the roots and gives 1.
        int order;
        QStringList roots;
    } rows[] = {
        {"a root in the order", "R2", 2, {"R1", "P"}},
        {"a root outside the order", "X", 1, {"P", "R1", "R2"}},
    };
    for (const auto &row : rows) {
        TileSession session(tilesSpectrum());
        EXPECT_EQ(mindmap_editor::rootRelationOf(session.state(), *session.node(row.root)).order,
                  row.order)
            << row.name;
        // Saving under the title P lets the root and child lists below tell the new parent from
        // the nodes that were there.
        saveAs(session.editor(), QStringLiteral("P"));
        auto *tile = session.add(new mindmap_editor::AddParentTile(session.node(row.root)));
        press(tile);
        auto *sheet = session.inTop<AddConfigureView>();
        ASSERT_NE(sheet, nullptr) << row.name;
        EXPECT_EQ(sheet->objectName(), QStringLiteral("AddParentNodeBottomSheet"));
        // The sheet is the same view as for a child, but without the order field, since the place
        // follows from the root, and without the paste tile.
        EXPECT_EQ(sheet->orderPicker(), nullptr) << row.name;
        EXPECT_EQ(sheet->group()->pasteTile(), nullptr) << row.name;
        press(sheet->group()->problemTile());
        ASSERT_EQ(session.editor().openings.size(), 1u);
        const auto &request = session.editor().openings[0].request;
        // The root travels to the editor as an initial child, so the new parent is already linked
        // to it when the save comes back.
        ASSERT_TRUE(request && request->initialChildNodes) << row.name;
        ASSERT_EQ(request->initialChildNodes->size(), 1);
        EXPECT_EQ(request->initialChildNodes->first()->id, idOf(row.root));
        // In the first row P stands where R2 stood and R2 leaves the root order, being now under
        // P. In the second, X was not in the order, so R1 and R2 both stay and P comes before
        // them.
        EXPECT_EQ(session.rootNames(), row.roots) << row.name;
        EXPECT_EQ(session.childNames("P"), QStringList{row.root}) << row.name;
        EXPECT_TRUE(session.overlays().isEmpty()) << row.name;
    }
}

TEST(EditTile, SavesTheEditedNodeAsOneStepAndClosesTheSheets) {
    TileSession session(tilesSpectrum());
    saveAs(session.editor(), QStringLiteral("B2"));
    // The node sheet the tile sits in.
    QPointer<mindmap_editor::EditTile> tile;
    // The builder makes the tile inside the sheet, because closing that sheet is part of what the
    // save must do. The tile is held by a QPointer, which turns null when the tile is destroyed
    // with its sheet.
    const auto sheet = app::showAppSheet(
        [&]() -> QWidget * { return tile = new mindmap_editor::EditTile(session.node("B")); },
        &session.window, ui::SheetSide::bottom);
    drainEvents();
    press(tile);
    ASSERT_EQ(session.editor().openings.size(), 1u);
    EXPECT_EQ(session.editor().openings[0].args->node->id, idOf("B"));
    EXPECT_FALSE(session.editor().openings[0].sheetShown);
    // The edited node keeps its id and its place, so only the title at the front of A's list
    // changes from B to B2.
    EXPECT_EQ(session.childNames("A"), (QStringList{"B2", "C"}));
    EXPECT_TRUE(session.overlays().isEmpty());
    EXPECT_TRUE(session.state().localSaved());
    // A single undo brings the old title back, which shows that the whole edit was one step.
    session.notifier().undo();
    EXPECT_EQ(session.childNames("A"), (QStringList{"B", "C"}));
}

// The rows cover how the tile settles on a parent: the one given if it still holds the node, else
// the node's only parent, else the root order. With no clear parent, or with a single place, it
// shows nothing.
TEST(IndexManipulateTile, OffersTheSiblingPlacesOfTheNodesEffectiveParent) {
    const struct {
        const char *name;
        // An empty parent is passed to the tile as a null pointer, meaning that the node was
        // reached without one.
        QString node, parent;
        QString hint;  // empty: nothing shown
        QStringList items;
    } rows[] = {
        {"an only child", "D", "C", {}, {}},
        {"a node outside the tree: index -1", "X", {}, {}, {}},
        {"under its parent", "S", "R1", "更改排序（当前 2）", {"1", "2 (当前)"}},
        {"a parent no longer holding it: its only parent",
         "B",
         "R2",
         "更改排序（当前 1）",
         {"1 (当前)", "2"}},
        {"several parents, no root place", "S", {}, {}, {}},
        {"a root", "R2", {}, "更改排序（当前 2）", {"1", "2 (当前)"}},
    };
    for (const auto &row : rows) {
        TileSession session(tilesSpectrum());
        // For B given R2, the tile finds that R2 does not hold B and falls back to A, where B is
        // first of two. S without a parent has both R1 and R2 to choose from and is no root, so no
        // field is offered.
        auto *tile = session.add(new mindmap_editor::IndexManipulateTile(
            session.node(row.node), row.parent.isEmpty() ? nullptr : session.node(row.parent)));
        // For these rows the field must not exist at all and the tile itself must be hidden, so an
        // empty tile takes no room in the list.
        if (row.hint.isEmpty()) {
            EXPECT_EQ(tile->select(), nullptr) << row.name;
            EXPECT_FALSE(tile->isVisible()) << row.name;
            continue;
        }
        ASSERT_NE(tile->select(), nullptr) << row.name;
        QComboBox *combo = tile->select()->comboBox();
        EXPECT_EQ(combo->placeholderText(), row.hint) << row.name;
        EXPECT_EQ(comboItems(combo), row.items) << row.name;
        // Boldness is compared with the label on each item, so the check fails both when the
        // current place is not bold and when another place is.
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_EQ(combo->itemData(i, Qt::FontRole).value<QFont>().bold(),
                      combo->itemText(i).contains(QStringLiteral("当前")))
                << row.name;
    }
}

// S is second under R1, so index 1 is where it already stands and index 0 is a real move.
TEST(IndexManipulateTile, MovesTheNodeAndFollowsTheNewPlaceButNotForTheSamePlace) {
    TileSession session(tilesSpectrum());
    auto *tile =
        session.add(new mindmap_editor::IndexManipulateTile(session.node("S"), session.node("R1")));
    QComboBox *combo = tile->select()->comboBox();
    const int steps = session.state().historyLength();
    // Choosing the present place must not put an empty step into the history, which the user would
    // otherwise have to undo for no visible effect.
    combo->setCurrentIndex(1);  // its own place
    drainEvents();
    EXPECT_EQ(session.state().historyLength(), steps);
    EXPECT_EQ(session.childNames("R1"), (QStringList{"A", "S"}));

    // Index 0 means place 1: A, S becomes S, A in one step.
    combo->setCurrentIndex(0);
    drainEvents();
    EXPECT_EQ(session.childNames("R1"), (QStringList{"S", "A"}));
    EXPECT_EQ(session.state().historyLength(), steps + 1);
    // The combo is fetched from the tile again, because the move changes the hint and the labels
    // and the tile may have built a new field for them.
    combo = tile->select()->comboBox();
    EXPECT_EQ(combo->placeholderText(), QStringLiteral("更改排序（当前 1）"));
    EXPECT_EQ(comboItems(combo), (QStringList{"1 (当前)", "2"}));
}

// The state holds paste first and bin second, and starts as paste on, bin off. Turning one on
// turns the other off, while turning one off leaves the other as it is, so both may end up off.
TEST(BranchDelete, TheOptionsExcludeEachOtherAndMayBothBeOff) {
    using mindmap_editor::BranchDelete;
    using mindmap_editor::BranchDeleteState;
    const struct {
        const char *name;
        std::function<void(BranchDelete &)> steps;
        BranchDeleteState expected;
    } rows[] = {
        {"initial", [](BranchDelete &) {}, {true, false}},
        {"bin on: paste off", [](BranchDelete &d) { d.updateAddToBin(true); }, {false, true}},
        {"paste on again: bin off",
         [](BranchDelete &d) {
             d.updateAddToBin(true);
             d.updateAddToPaste(true);
         },
         {true, false}},
        {"paste off leaves bin",
         [](BranchDelete &d) { d.updateAddToPaste(false); },
         {false, false}},
        {"bin off leaves paste",
         [](BranchDelete &d) {
             d.updateAddToBin(true);
             d.updateAddToBin(false);
         },
         {false, false}},
    };
    for (const auto &row : rows) {
        auto container = state::Container::root();
        // The listener is held from the steps to the read, so the provider is in use all that time
        // and its state is not dropped in between.
        auto keep = container->listen(mindmap_editor::branchDeleteProvider, [](auto, auto &) {});
        row.steps(container->notifier(mindmap_editor::branchDeleteProvider));
        EXPECT_EQ(container->read(mindmap_editor::branchDeleteProvider), row.expected) << row.name;
    }
    // A missing value in copyWith keeps the old field, here paste. The copy itself does not
    // enforce the exclusion, so both can be true; that rule lives in the two update methods.
    EXPECT_EQ((BranchDeleteState{true, false}.copyWith(std::nullopt, true)),
              (BranchDeleteState{true, true}));
}

// Each row removes one node through the options sheet and then compares all five places it could
// have touched: the root order, both roots' children, the board and the bin.
TEST(DeleteTile, OffersTheOptionsTheNodeAllowsAndRemovesAsChosen) {
    const struct {
        const char *name;
        QString node, parent;
        // Whether the bin option exists for the node. S is still held by R2 when it is cut from
        // R1, so the bin is not offered for it.
        bool binOffered;
        bool tickBin;
        QStringList roots, childrenOfR1, childrenOfR2, board, bin;
    } rows[] = {
        {"two parents: option 1 only, cut from this parent",
         "S",
         "R1",
         false,
         false,
         {"R1", "R2"},
         {"A"},
         {"S"},
         {"S"},
         {}},
        {"a root into the bin", "R2", {}, true, true, {"R1"}, {"A", "S"}, {"S"}, {}, {"R2"}},
        {"a root onto the board", "R2", {}, true, false, {"R1"}, {"A", "S"}, {"S"}, {"R2"}, {}},
    };
    for (const auto &row : rows) {
        TileSession session(tilesSpectrum());
        auto *tile = session.add(new mindmap_editor::DeleteTile(
            session.node(row.node), row.parent.isEmpty() ? nullptr : session.node(row.parent)));
        // The facts are checked on the tile before the sheet opens, and then against the sheet, so
        // a mismatch between the two shows up on its own line.
        EXPECT_EQ(tile->facts().mayBin(), row.binOffered) << row.name;
        press(tile);
        auto *options = session.inTop<mindmap_editor::DeleteOptionsView>();
        ASSERT_NE(options, nullptr) << row.name;
        EXPECT_TRUE(options->pasteOption()->isChecked()) << row.name;
        ASSERT_EQ(options->binOption() != nullptr, row.binOffered) << row.name;
        // An option that is not offered is a null pointer, so its state may be read only when the
        // row expects it.
        if (row.binOffered) {
            EXPECT_FALSE(options->binOption()->isChecked()) << row.name;
        }
        // Ticking the bin must untick paste by itself. R2 then goes to the bin and the board stays
        // empty, although paste was on when the sheet opened.
        if (row.tickBin) {
            press(options->binOption());
            EXPECT_FALSE(options->pasteOption()->isChecked()) << row.name << ": unticked";
            EXPECT_TRUE(options->binOption()->isChecked()) << row.name;
        } else if (row.binOffered) {
            // Ticked and unticked again: paste stays off until ticked itself.
            press(options->binOption());
            press(options->binOption());
            EXPECT_FALSE(options->pasteOption()->isChecked()) << row.name;
            press(options->pasteOption());
        }
        // After removal R2 still lists S as its child, in the bin as on the board: the branch is
        // moved whole and only its place among the roots is given up.
        press(options->removeButton());
        EXPECT_EQ(session.rootNames(), row.roots) << row.name;
        EXPECT_EQ(session.childNames("R1"), row.childrenOfR1) << row.name;
        EXPECT_EQ(session.childNames("R2"), row.childrenOfR2) << row.name;
        EXPECT_EQ(session.boardNames(), row.board) << row.name;
        EXPECT_EQ(session.binNames(), row.bin) << row.name;
        EXPECT_TRUE(session.overlays().isEmpty()) << row.name;
    }
}

// A is cut from R1 with neither option on, so it must turn up in neither the board nor the bin.
TEST(DeleteTile, BothOptionsOffDetachesTheBranchOnlyAndTheOptionsStartAfreshNextTime) {
    TileSession session(tilesSpectrum());
    auto *tile = session.add(new mindmap_editor::DeleteTile(session.node("A"), session.node("R1")));
    press(tile);
    auto *options = session.inTop<mindmap_editor::DeleteOptionsView>();
    press(options->pasteOption());
    EXPECT_FALSE(options->pasteOption()->isChecked());
    EXPECT_FALSE(options->binOption()->isChecked());
    // Dismissing the sheet is not a removal. The events are drained so that the sheet is gone
    // before the tile is pressed again.
    session.topOverlay()->dismiss();
    drainEvents();
    EXPECT_EQ(session.childNames("R1"), (QStringList{"A", "S"})) << "dismissed: nothing removed";

    press(tile);
    // The view is looked up again, since the earlier pointer belongs to the dismissed sheet.
    options = session.inTop<mindmap_editor::DeleteOptionsView>();
    EXPECT_TRUE(options->pasteOption()->isChecked()) << "the options start afresh";
    press(options->pasteOption());
    press(options->removeButton());
    EXPECT_EQ(session.childNames("R1"), QStringList{"S"});
    EXPECT_EQ(session.boardNames(), QStringList{});
    EXPECT_EQ(session.binNames(), QStringList{});
}

// A node that is already on the board cannot get lost by the cut, so the tile skips the options
// and removes it straight away.
TEST(DeleteTile, ANodeOnTheBoardGoesAtOnceAndClosesOnlyItsSheet) {
    TileSession session(tilesSpectrum());
    // The copy comes before the tile is built, so the tile's facts already include it.
    session.container()->notifier(pasteBoardProvider).copyNode(*session.node("C"));
    drainEvents();
    QPointer<mindmap_editor::DeleteTile> tile;
    const auto nodeSheet = app::showAppSheet(
        [&]() -> QWidget * {
            return tile = new mindmap_editor::DeleteTile(session.node("C"), session.node("A"));
        },
        &session.window, ui::SheetSide::bottom);
    drainEvents();
    ASSERT_TRUE(tile);
    // Being on the board also rules out the bin, so there is no choice left to ask about.
    EXPECT_TRUE(tile->facts().onBoard);
    EXPECT_FALSE(tile->facts().mayBin());
    press(tile);
    // Only the link from A goes. The board keeps one entry for C, and not a second one from the
    // removal.
    EXPECT_EQ(session.childNames("A"), QStringList{"B"});
    EXPECT_EQ(session.boardNames(), QStringList{"C"}) << "not added again";
    EXPECT_EQ(session.binNames(), QStringList{});
    EXPECT_TRUE(session.overlays().isEmpty()) << "no options sheet; the node sheet closed";
}

TEST(DeleteTile, AReferenceFromTheParentsProblemsShowsTheConflictAndKeepsTheNode) {
    auto spectrum = tilesSpectrum();
    // R1's first problem is named, its second not; a third citation names a content that is gone.
    auto r1 = makeNode("R1", {"A", "S"}, {problemWith(idOf("C1")), problemWith(idOf("C2"))});
    r1->problems[0]->name = QStringLiteral("例题一");
    // R1 is swapped in before the session loads the spectrum, so the problems and the citations
    // are there from the start.
    spectrum->spectrum->nodes[0] = r1;
    // Each citation points from a problem's content to A. The content is known by its id only, so
    // finding the place means searching the parent's problems for that id.
    const auto cite = [](const QString &content) {
        auto ref = std::make_shared<protocol::ProblemContentNodeRef>();
        ref->id = QUuid::createUuid();
        ref->refParentId = idOf(content);
        ref->refedNodeId = idOf("A");
        ref->dirty = false;
        return ref;
    };
    // The citation without a problem sits between two good ones, so skipping it must not stop the
    // search or shift the places after it.
    spectrum->problemContentNodeRef = {cite("C1"), cite("gone"), cite("C2")};
    TileSession session(std::move(spectrum));
    auto *tile = session.add(new mindmap_editor::DeleteTile(session.node("A"), session.node("R1")));
    const int steps = session.state().historyLength();
    press(tile);
    // The conflict dialog appears in place of the options sheet, so the type of the topmost
    // overlay tells which way the tile went.
    auto *dialog = qobject_cast<mindmap_editor::NodeRefConflictDialog *>(session.topOverlay());
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->findChild<ui::Header *>(), nullptr);
    EXPECT_EQ(dialog->findChild<ui::Header *>()->title(), QStringLiteral("无法删除节点"));
    QStringList texts;
    // Only labels visible within the dialog count, so a hidden one cannot satisfy the text checks.
    for (auto *label : dialog->findChildren<QLabel *>())
        if (label->isVisibleTo(dialog))
            texts.append(label->text());
    EXPECT_TRUE(texts.contains("节点「A」正在被以下位置引用，请先移除引用后再删除："));
    QStringList places;
    // The problem index counts from zero while the text shown counts from one: the unnamed problem
    // at index 1 is listed as number 2.
    for (const auto &place : dialog->places())
        places.append(place.node->title + "/" + QString::number(place.problemIndex));
    EXPECT_EQ(places, (QStringList{"R1/0", "R1/1"})) << "the vanished content adds no place";
    EXPECT_TRUE(texts.contains("例题一"));
    EXPECT_TRUE(texts.contains("题目 2")) << "an unnamed problem by its position";
    ASSERT_NE(dialog->findChild<QScrollArea *>(), nullptr);
    EXPECT_EQ(dialog->findChild<QScrollArea *>()->maximumHeight(),
              mindmap_editor::NodeRefConflictDialog::maxListHeight);
    EXPECT_EQ(session.inTop<mindmap_editor::DeleteOptionsView>(), nullptr);
    // The last action only closes the dialog. The history length and R1's children show that
    // neither opening nor closing it changed anything.
    press(dialog->actions().last());
    EXPECT_EQ(session.state().historyLength(), steps);
    EXPECT_EQ(session.childNames("R1"), (QStringList{"A", "S"}));

    // Reached from its other place, the same node has nothing citing it there.
    auto *root = session.add(new mindmap_editor::DeleteTile(session.node("S"), session.node("R2")));
    press(root);
    EXPECT_NE(session.inTop<mindmap_editor::DeleteOptionsView>(), nullptr);
}

// An edit button closes the dialog and opens the citing node on its problem; the editor's save
// reaches the session after the dialog has gone.
TEST(DeleteTile, TheConflictOpensTheCitingProblemAndSavesItIntoTheSession) {
    auto spectrum = tilesSpectrum();
    auto r1 = makeNode("R1", {"A", "S"}, {problemWith(idOf("C1")), problemWith(idOf("C2"))});
    spectrum->spectrum->nodes[0] = r1;
    auto ref = std::make_shared<protocol::ProblemContentNodeRef>();
    ref->id = QUuid::createUuid();
    // The citation comes from C2, R1's second problem, so the editor is expected to open at index
    // 1 and not at its default first problem.
    ref->refParentId = idOf("C2");
    ref->refedNodeId = idOf("A");
    spectrum->problemContentNodeRef = {ref};
    TileSession session(std::move(spectrum));
    saveAs(session.editor(), "R1 已改");
    auto *tile = session.add(new mindmap_editor::DeleteTile(session.node("A"), session.node("R1")));
    press(tile);
    auto *dialog = qobject_cast<mindmap_editor::NodeRefConflictDialog *>(session.topOverlay());
    ASSERT_NE(dialog, nullptr);
    // There is one edit button for each citing place, and this spectrum holds a single citation.
    ASSERT_EQ(dialog->editButtons().size(), 1);
    const int steps = session.state().historyLength();
    press(dialog->editButtons().first());
    // The save arrives after the press has returned, so the test waits for the new title before it
    // looks at anything else.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return session.state().nodeById(idOf("R1"))->title == "R1 已改"; }));
    ASSERT_EQ(session.editor().openings.size(), 1u);
    const auto &opening = session.editor().openings.front();
    EXPECT_EQ(opening.args->node->id, idOf("R1"));
    EXPECT_EQ(opening.args->initialProblemIndex, 1);
    EXPECT_EQ(opening.args->spectrumId, 7);
    EXPECT_EQ(qobject_cast<mindmap_editor::NodeRefConflictDialog *>(session.topOverlay()), nullptr);
    // The edit replaces R1 in one step and keeps its children, so A is still in place: settling
    // the citation does not delete the node by itself.
    EXPECT_EQ(session.state().historyLength(), steps + 1) << "one step";
    EXPECT_EQ(session.childNames("R1"), (QStringList{"A", "S"}));
}

}  // namespace
