// The copy tile's fold and its two ways onto the paste board, the paste dialog of the add
// sheet, and the node context menu's items over the real node commands.

#include "features/mindmap_editor/widgets/editing_tile_widgets/add_configure.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/copy_tile.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_edit_tiles.h"
#include "support/button_presses.h"
#include "tile_session.h"
#include "widgets/commands/context_menu/node_context_menu.h"

#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using namespace tiles_test;
using mindmap_editor::AddConfigureView;
using mindmap_editor::CopyTile;
using test_support::drainEvents;
using test_support::press;

// The tree is R1 with A and S, R2 with S, and A with B. S therefore has two parents, while B is
// reached only through R1 and A. The paste tests build on this shape: A can go below R2, but A
// below B would close a cycle.
std::shared_ptr<protocol::EditSpectrum> copyPasteSpectrum() {
    return makeEditSpectrum({makeNode("R1", {"A", "S"}), makeNode("R2", {"S"}),
                             makeNode("A", {"B"}), makeNode("B"), makeNode("S")},
                            idsOf({"R1", "R2"}));
}

// Reads the stored flag instead of asking the tile, so a test can tell the flag apart from whether
// the panel exists.
bool expanded(TileSession &session) {
    return session.container()->read(mindmap_editor::copyTileExpandedProvider);
}

TEST(CopyTile, UnfoldsAtOnceAndFoldsAfterTheBackwardRun) {
    // Declared before the session so that it outlives it. With animations frozen, a run advances
    // only where the test calls setCurrentTime, so each stage can be checked without waiting.
    test_support::FrozenAnimations frozen;
    TileSession session(copyPasteSpectrum());
    auto *tile = session.add(new CopyTile(session.node("B")));
    EXPECT_EQ(tile->panel(), nullptr);
    EXPECT_EQ(tile->header()->trailing(), mindmap_editor::TileTrailing::chevronDown);
    EXPECT_EQ(tile->animation()->duration(), 300);

    press(tile->header());
    EXPECT_TRUE(expanded(session)) << "set at once, so the panel opens over the run";
    ASSERT_NE(tile->panel(), nullptr);
    EXPECT_EQ(tile->header()->trailing(), mindmap_editor::TileTrailing::chevronUp);
    EXPECT_EQ(tile->animation()->state(), QAbstractAnimation::Running);
    // 150 of 300 ms is half of the run. The wide bounds of 0.3 and 0.7 leave room for an easing
    // curve that is not exactly at one half there.
    tile->animation()->setCurrentTime(150);
    EXPECT_GT(tile->panel()->visibleFraction(), 0.3);
    EXPECT_LT(tile->panel()->visibleFraction(), 0.7);
    tile->animation()->setCurrentTime(300);
    drainEvents();
    EXPECT_DOUBLE_EQ(tile->panel()->visibleFraction(), 1.0);
    EXPECT_TRUE(expanded(session));

    press(tile->header());
    EXPECT_TRUE(expanded(session)) << "still unfolded while it folds";
    EXPECT_EQ(tile->animation()->direction(), QAbstractAnimation::Backward);
    // A backward run counts down from 300, so time 0 is its end. Only then is the flag cleared and
    // the panel removed, and after that panel() is null and must not be dereferenced.
    tile->animation()->setCurrentTime(0);
    drainEvents();
    EXPECT_FALSE(expanded(session));
    EXPECT_EQ(tile->panel(), nullptr);
}

TEST(CopyTile, ASecondQuickPressFoldsItAgainAfterTheBackwardRun) {
    test_support::FrozenAnimations frozen;
    TileSession session(copyPasteSpectrum());
    auto *tile = session.add(new CopyTile(session.node("B")));
    press(tile->header());
    // The unfolding has done only 100 of its 300 ms when the second press comes. The same
    // animation has to turn round from there, and the flag stays set until it is back at 0.
    tile->animation()->setCurrentTime(100);
    press(tile->header());
    EXPECT_EQ(tile->animation()->direction(), QAbstractAnimation::Backward);
    EXPECT_TRUE(expanded(session));
    tile->animation()->setCurrentTime(0);
    drainEvents();
    EXPECT_FALSE(expanded(session));
    EXPECT_EQ(tile->panel(), nullptr);
}

TEST(ExpandablePasteTile, TheReferenceGoesOnTheBoardOnce) {
    TileSession session(copyPasteSpectrum());
    auto *tile = session.add(new CopyTile(session.node("B")));
    press(tile->header());
    press(tile->panel()->referenceTile());
    EXPECT_EQ(session.boardNames(), QStringList{"B"});
    // The board already holds B, so the same press now has to leave the board alone and report a
    // failure.
    press(tile->panel()->referenceTile());
    EXPECT_EQ(session.boardNames(), QStringList{"B"});
    // The whole toast list is compared, so the order counts and an extra toast would fail the test
    // as well.
    EXPECT_EQ(session.toasts(),
              (QList<Toast>{{"复制成功", QStringLiteral("已将节点添加到暂存库")},
                            {"复制失败", QStringLiteral("暂存库里已存在该节点")}}));
    EXPECT_EQ(session.childNames("A"), QStringList{"B"}) << "the map stays as it is";
}

TEST(SaveAsSheet, DirectCopyGetsTheSuffixAndEditedCopyOnlyWhenSaved) {
    TileSession session(copyPasteSpectrum());
    auto *tile = session.add(new CopyTile(session.node("B")));
    press(tile->header());
    press(tile->panel()->saveAsTile());
    auto *sheet = session.inTop<mindmap_editor::SaveAsView>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->directTile()->text(), QStringLiteral("直接另存"));
    press(sheet->directTile());
    // The size is asserted first because the next statement indexes the list at 0.
    ASSERT_EQ(session.container()->read(pasteBoardProvider).nodeIds.size(), 1);
    const auto direct =
        session.state().nodeById(session.container()->read(pasteBoardProvider).nodeIds[0]);
    ASSERT_NE(direct, nullptr);
    // Unlike the reference tile, which puts B itself on the board, saving as a copy makes a second
    // node with an id of its own.
    EXPECT_NE(direct->id, idOf("B"));
    EXPECT_TRUE(direct->title.contains(QStringLiteral("(另存)")));
    // The direct copy closes its sheet, so the part below has to press the save-as tile again and
    // fetch the new sheet; the earlier pointer belongs to the closed one.
    EXPECT_TRUE(session.overlays().isEmpty());

    // Edited: the editor left without saving makes nothing and the sheet stays.
    press(tile->panel()->saveAsTile());
    sheet = session.inTop<mindmap_editor::SaveAsView>();
    press(sheet->editTile());
    ASSERT_EQ(session.editor().openings.size(), 1u);
    // The editor receives B itself, not a copy made in advance, which is why leaving it without
    // saving can have no effect on the board.
    const auto &args = *session.editor().openings[0].args;
    EXPECT_EQ(args.node->id, idOf("B"));
    EXPECT_EQ(args.initialProblemIndex, 0);
    EXPECT_TRUE(args.contentSource.has_value());
    EXPECT_FALSE(args.flowSource.has_value());
    EXPECT_FALSE(args.latestIndexReader);
    EXPECT_FALSE(session.editor().openings[0].sheetShown);
    // The one entry is the direct copy from above. The abandoned edit has added nothing.
    EXPECT_EQ(session.boardNames().size(), 1);
    ASSERT_EQ(session.inTop<mindmap_editor::SaveAsView>(), sheet) << "the sheet is still open";
    EXPECT_TRUE(session.topOverlay()->isVisible()) << "and shown again";

    // Prepares the fake editor's result, so it has to come before the press that opens the editor.
    // The next opening then ends with a saved node of this title.
    saveAs(session.editor(), QStringLiteral("B 改"));
    press(sheet->editTile());
    const auto ids = session.container()->read(pasteBoardProvider).nodeIds;
    // The direct copy is still at index 0 and the edited one is appended after it, hence two
    // entries and ids[1] below.
    ASSERT_EQ(ids.size(), 2);
    const auto edited = session.state().nodeById(ids[1]);
    EXPECT_EQ(edited->title, QStringLiteral("B 改"));
    EXPECT_NE(edited->id, idOf("B"));
    EXPECT_EQ(session.node("B")->title, QStringLiteral("B")) << "the map's node is unchanged";
    EXPECT_TRUE(session.overlays().isEmpty());
    EXPECT_TRUE(session.state().localSaved());
}

TEST(PasteTile, ListsTheBoardInOrderWithoutMissingNodesAndLinksThePick) {
    TileSession session(copyPasteSpectrum());
    // The board gets B, a random id that no node has, and A. The picker has to skip the id it
    // cannot resolve and keep the order of the others, which gives B, A.
    session.container()
        ->notifier(pasteBoardProvider)
        .overwritePasteBoard({idOf("B"), QUuid::createUuid(), idOf("A")});
    drainEvents();
    // The tile belongs to R2, so R2 is the parent that receives the picked node.
    auto *tile = session.add(new mindmap_editor::AddChildTile(session.node("R2")));
    press(tile);
    press(session.inTop<AddConfigureView>()->group()->pasteTile());
    auto *list = session.inTop<mindmap_editor::PasteBoardPickerList>();
    ASSERT_NE(list, nullptr);
    QStringList shown;
    for (const auto &node : list->shownNodes())
        shown.append(node->title);
    EXPECT_EQ(shown, (QStringList{"B", "A"}));

    // The list follows the board while open.
    session.container()->notifier(pasteBoardProvider).copyNode(*session.node("R1"));
    drainEvents();
    // The board now has four ids but only three can be shown, since the random one still has no
    // node.
    EXPECT_EQ(list->shownNodes().size(), 3);

    // Emits the list's own signal in place of a click on a row, so the test does not depend on how
    // the rows are laid out.
    emit list->picked(idOf("A"));
    drainEvents();
    // The pick is added after the S that R2 already holds, and both the picker and the add sheet
    // close.
    EXPECT_EQ(session.childNames("R2"), (QStringList{"S", "A"}));
    EXPECT_TRUE(session.overlays().isEmpty());
}

TEST(PasteTile, ACyclicPasteIsRefusedAndStillClosesTheSheets) {
    TileSession session(copyPasteSpectrum());
    // A already holds B, so putting A below B would give the loop A, B, A.
    session.container()->notifier(pasteBoardProvider).copyNode(*session.node("A"));
    drainEvents();
    auto *tile = session.add(new mindmap_editor::AddChildTile(session.node("B")));
    // Taken before the first press, so a refused paste that still recorded an undo step would show
    // up in the comparisons below.
    const int steps = session.state().historyLength();
    press(tile);
    press(session.inTop<AddConfigureView>()->group()->pasteTile());
    auto *list = session.inTop<mindmap_editor::PasteBoardPickerList>();
    ASSERT_NE(list, nullptr);
    emit list->picked(idOf("A"));
    drainEvents();
    EXPECT_EQ(session.toasts(),
              (QList<Toast>{{"非法操作", QStringLiteral("存在循环引用或重复子节点")}}));
    EXPECT_EQ(session.state().historyLength(), steps);
    EXPECT_TRUE(session.overlays().isEmpty());

    // Closing the dialog otherwise does nothing.
    press(tile);
    press(session.inTop<AddConfigureView>()->group()->pasteTile());
    // Dismisses only the topmost overlay, which is the picker. The add sheet lies beneath it and
    // is the one overlay left.
    session.topOverlay()->dismiss();
    drainEvents();
    EXPECT_EQ(session.overlays().size(), 1) << "the add sheet stays";
    EXPECT_EQ(session.state().historyLength(), steps);
}

TEST(NodeContextMenuItems, FollowTheModeAndTheTarget) {
    // Listed in the order in which the builder returns the items. The comparisons below are
    // ordered too, so moving an item in the menu breaks them.
    const QStringList all{"node.edit", "node.addChild", "node.addParent", "node.copyToClipboard",
                          "node.delete"};
    // An empty parent name means the node was reached without one. The two id lists keep two
    // effects apart: a mode or target that forbids an item leaves it in the menu but disabled,
    // while an excluded id is left out altogether.
    const struct {
        const char *name;
        QString node, parent;
        bool errata;
        QSet<QString> excluded;
        QStringList ids, enabled;
    } rows[] = {
        {"a root reached without parent", "R2", {}, false, {}, all, all},
        {"a node under a parent: no new parent",
         "A",
         "R1",
         false,
         {},
         all,
         {"node.edit", "node.addChild", "node.copyToClipboard", "node.delete"}},
        {"errata: only editing", "R2", {}, true, {}, all, {"node.edit"}},
        {"the child list's menu",
         "A",
         "R1",
         false,
         {"node.edit"},
         {"node.addChild", "node.addParent", "node.copyToClipboard", "node.delete"},
         {"node.addChild", "node.copyToClipboard", "node.delete"}},
    };
    for (const auto &row : rows) {
        // Each row gets a new session, so the errata mode or the target set for one row cannot
        // reach the next. The override brings in the node command groups that the items are built
        // from.
        TileSession session(copyPasteSpectrum(), ui::Brightness::light, {nodeCommandGroups()});
        if (row.errata) {
            session.container()
                ->notifier(app::routeMindmapEditorModeProvider)
                .set(app::MindmapEditorMode::errata);
            // Lets the mode change take effect before the items are built from it.
            session.settle();
        }
        // The builder takes no node argument; it works on this target, which must therefore be set
        // first. A missing parent is passed as null and not looked up by its empty name.
        session.container()
            ->notifier(commands::contextMenuTargetNodeProvider)
            .set(session.node(row.node), row.parent.isEmpty() ? nullptr : session.node(row.parent));
        const auto items = commands::buildNodeContextMenuItems(
            commands::CommandContext{session.container(), &session.window}, row.excluded);
        QStringList ids, enabled;
        for (const auto &item : items) {
            ids.append(item.id);
            if (item.enabled)
                enabled.append(item.id);
        }
        EXPECT_EQ(ids, row.ids) << row.name;
        EXPECT_EQ(enabled, row.enabled) << row.name;
    }
}

}  // namespace
