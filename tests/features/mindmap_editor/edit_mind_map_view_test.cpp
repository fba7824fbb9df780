// The editable map: which nodes it shows, what each chip carries in and out of rollback mode,
// what a tap and a right-click do at each window width, the node sheet per editor mode, the
// private remark, and in rollback mode the diff page with its inherit and restore actions.

#include "app_fakes.h"
#include "editing_page_fixture.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/copy_tile.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/delete_tile.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_action_tile.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_edit_tiles.h"
#include "features/mindmap_editor/widgets/node_sheet.h"
#include "features/mindmap_editor/widgets/preview_edit_button.h"
#include "features/mindmap_editor/widgets/rollback/snapshot_actions.h"
#include "features/mindmap_editor/widgets/rollback/snapshot_diff_page.h"
#include "features/mindmap_editor/widgets/spectrum_guide_card.h"
#include "lib/ui/buttons.h"
#include "lib/ui/tabs.h"
#include "lib/ui/text_field.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/session/session_manager.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/editing/recycle_bin_operations.h"
#include "shared/authoring/lock_test_support.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/workflow/remark_input_field.h"
#include "shared/authoring/workflow/workflow_mark_controls.h"
#include "shared/authoring/workflow/workflow_marks.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/node_button_widget.h"
#include "shared/node_content/embeds/node_preview_chip.h"
#include "shared/node_content/preview/preview_content.h"
#include "support/await_task.h"
#include "support/fake_server.h"
#include "support/shown_error_view.h"
#include "support/temp_dir_fixture.h"
#include "tile_session.h"
#include "widgets/commands/command_registry.h"
#include "widgets/commands/context_menu/node_context_menu.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace editing_page_test;
using mindmap_editor::EditMindMapChips;
using mindmap_editor::EditMindMapInputs;
using mindmap_editor::EditMindMapNodeSets;
using mindmap_editor::EditMindMapView;
using test_support::drainEvents;
using test_support::waitUntil;

const QUuid kUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000d4"));

// R1 holds A and B; R2 stands alone; D is detached; X is in the recycle bin.
EditSpectrumPtr mapSpectrum() {
    // D is named neither as a root nor as a child of another node, and that alone makes it
    // detached; nothing marks it as such.
    auto spectrum = makeEditSpectrum({makeNode("R1", {"A", "B"}), makeNode("A"), makeNode("B"),
                                      makeNode("R2"), makeNode("D"), makeNode("X")},
                                     idsOf({"R1", "R2"}));
    // X stays in the node list as well, because the bin holds only ids. Tests can therefore still
    // look X up with nodeById while it is in the bin.
    spectrum->removedNodes = idsOf({"X"});
    return spectrum;
}

// Turns ids into the names used by the fixtures and keeps the order of the ids, so a comparison
// with the result also checks their order. An id outside the seven known names adds nothing to the
// result.
QStringList sortedNames(Session *, const QList<QUuid> &ids) {
    QStringList names;
    for (const QUuid &id : ids)
        for (const char *name : {"R1", "R2", "A", "B", "D", "X", "G"})
            if (id == idOf(QString::fromLatin1(name)))
                names.push_back(QString::fromLatin1(name));
    return names;
}

// Runs the real view against a fake server and a fake signed-in session. A test calls start() with
// its spectrum, acts through the helpers, and may call start() again for another setup. Events are
// drained after each helper's action, so a check can follow directly.
class EditMindMapViewTest : public test_support::TempDirTest {
protected:
    void start(FixtureOptions options) {
        // A test may start several times in a loop. The former window and its subscriptions have
        // to go before the client and sessions they were using are replaced.
        stop();
        client = clientOn(server.url());
        sessions = std::make_shared<app_test::FakeSessionManager>();
        sessions->signIn(kUserId);
        // These are added after whatever overrides the test passed in, and before the options are
        // handed to the fixture, which builds the container.
        options.overrides.push_back(app::clientProvider.overrideWithValue(client));
        options.overrides.push_back(app::sessionManagerProvider.overrideWithValue(
            std::shared_ptr<app::SessionManager>(sessions)));
        // Copied out because the options are moved from in the next statement and should not be
        // read after that.
        const bool errata = options.errata;
        fixture = std::make_unique<Fixture>(std::move(options));
        if (errata) {
            // The errata route's product, without which errata contents cannot be read.
            keep.push_back(
                fixture->root->listen(app::routeSpectrumProductIdProvider, [](auto, auto &) {}));
            fixture->root->notifier(app::routeSpectrumProductIdProvider).set(5);
        }
        // The empty listener keeps the layout provider in use from here until stop(), so a layout
        // set by a test does not depend on some widget listening to it.
        keep.push_back(fixture->root->listen(tools::workspaceLayoutProvider, [](auto, auto &) {}));
        view = fixture->show(new EditMindMapView(fixture->host));
        drainEvents();
    }
    void stop() {
        // Makes a second call harmless: the first start() has nothing to stop, and TearDown() may
        // follow a test that stopped by itself.
        if (!fixture)
            return;
        // The order matters. Overlays are ended while their window still exists, and the drain
        // lets what waits on them finish. Then the subscriptions are dropped, and the fixture with
        // its container goes last.
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(&fixture->window))
            overlay->done();
        drainEvents();
        keep.clear();
        fixture.reset();
    }
    // The page is taken down first, so nothing of it is still running when the base class cleans
    // up the temporary directory.
    void TearDown() override {
        stop();
        test_support::TempDirTest::TearDown();
    }

    mindmap::MindmapView *map() { return view->mapView(); }
    // Gives the point in the map's view coordinates, as mouseClick needs it. A node that the map
    // does not show has a negative row, which fails the test here under the node's name.
    QPoint centreOf(const QString &name) {
        const int row = map()->rowOf(idOf(name));
        EXPECT_GE(row, 0) << name.toStdString();
        return map()->chipRectInView(row).center().toPoint();
    }
    // The click is sent to the map at the chip's position and not to a chip object, so the map's
    // own hit testing is part of what is tested.
    void click(const QString &name, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(map(), button, {}, centreOf(name));
        drainEvents();
    }
    QList<ui::Overlay *> overlays() { return ui::Overlay::openOverlays(&fixture->window); }
    // Looks only at the last opened overlay and returns null if none is open. findChild searches
    // below the overlay and never matches the overlay itself, which is why diff pages and dialogs
    // are fetched with qobject_cast on overlays() instead.
    template <class W>
    W *inTop() {
        const auto open = overlays();
        return open.isEmpty() ? nullptr : open.last()->findChild<W *>();
    }
    void setLayout(tools::WorkspaceLayout layout) {
        fixture->root->notifier(tools::workspaceLayoutProvider).setLayout(layout);
        drainEvents();
    }
    // Flips the mode, so a second call within the same fixture leaves rollback again.
    void toggleRollback() {
        fixture->root->notifier(authoring::rollbackProvider).toggleRollbackMode();
        drainEvents();
    }
    std::optional<tools::WorkspaceSelectedNodeState> selected() {
        return fixture->root->read(tools::workspaceSelectedNodeProvider);
    }

    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app_test::FakeSessionManager> sessions;
    std::unique_ptr<Fixture> fixture;
    // Subscriptions that last as long as the fixture. Declared after it, they are also destroyed
    // before it, the same order that stop() keeps.
    std::vector<state::Subscription> keep;
    // Replaced by each start(), so a pointer taken from it before a restart must not be used
    // afterwards.
    EditMindMapView *view = nullptr;
};

// ---- node sets and chips --------------------------------------------------------------------

TEST(EditMindMapNodeSetsTest, HiddenAndGoneNodesAndWhetherATreeShows) {
    struct Row {
        const char *name;
        EditSpectrumPtr spectrum;
        QStringList hidden;
        bool anyShown;
    };
    // R1 stays in the root order although it is in the bin. A root entry alone must not count as a
    // visible tree.
    auto allRecycled = makeEditSpectrum({makeNode("R1", {"A"}), makeNode("A")}, idsOf({"R1"}));
    allRecycled->removedNodes = idsOf({"R1", "A"});
    // Here the bin is empty, but there is no root either. A node exists and still no tree shows.
    auto onlyDetached = makeEditSpectrum({makeNode("D")}, {});
    // The expected order is the bin first and the detached nodes after it, so the sample gives X
    // and then D. An empty spectrum hides nothing and shows nothing.
    const std::vector<Row> rows{
        {"sample", mapSpectrum(), {"X", "D"}, true},
        {"all recycled", allRecycled, {"R1", "A"}, false},
        {"only detached", onlyDetached, {"D"}, false},
        {"empty", makeEditSpectrum({}, {}), {}, false},
    };
    for (const Row &row : rows) {
        Session session(row.spectrum);
        const EditMindMapNodeSets sets = EditMindMapNodeSets::of(session.state());
        EXPECT_EQ(sortedNames(&session, sets.hiddenIds), row.hidden) << row.name;
        EXPECT_EQ(sets.goneIds, sets.hiddenIds) << row.name;
        EXPECT_EQ(sets.anyShown, row.anyShown) << row.name;
    }
}

TEST(EditMindMapChipsTest, ChipInputsOutsideAndInsideRollbackMode) {
    auto spectrum = mapSpectrum();
    // G exists only in the previous snapshot, where it was a root. The session's own nodes do not
    // include it, so it can appear only once rollback mode brings those older nodes in.
    spectrum->previousNodes = QList<std::shared_ptr<ServerNode>>{makeNode("G")};
    spectrum->previousRootOrder = idsOf({"G"});
    auto diff = std::make_shared<protocol::SyncDiffSummary>();
    diff->removedNodeIds = idsOf({"G"});
    diff->editedNodeIds = idsOf({"A"});
    spectrum->syncDiff = diff;
    Session session(spectrum);
    // The node is copied before its title changes, since the state shares its nodes by pointer and
    // an edit in place would bypass the notifier.
    auto renamed = std::make_shared<ServerNode>(*session.state().nodeById(idOf("A")));
    // The title is a list of rich-text inserts. The chip's tooltip has to show it as plain text
    // without the closing line break, so these two inserts come out as just 甲.
    renamed->title = QStringLiteral(R"([{"insert":"甲"},{"insert":"\n"}])");
    session.notifier().editContent(renamed);

    EditMindMapChips chips;
    EditMindMapInputs inputs;
    // The inputs own a constant copy of the state, so what the chips were given does not change
    // behind them until the next update().
    inputs.state = std::make_shared<const EditMindmapState>(session.state());
    // A, B and the rest get different marks on purpose: A is edited, flagged and remarked, while B
    // has an open draft and the selection. A mark that strayed to the wrong chip would be noticed.
    inputs.pendingDraftIds = {idOf("B")};
    inputs.selected = tools::WorkspaceSelectedNodeState{session.state().nodeById(idOf("B")), {}};
    inputs.layout = tools::WorkspaceLayout::dual;
    // Flags and remarks are keyed by the id's text without braces. The default form of
    // QUuid::toString() has braces and would not match.
    inputs.flags = {idOf("A").toString(QUuid::WithoutBraces)};
    inputs.remarks = {{idOf("A").toString(QUuid::WithoutBraces), QStringLiteral("再看看")}};
    chips.update(inputs);

    const auto a = chips.stateOf(session.state().nodeById(idOf("A")));
    // The edit above is kept in the session but has not been sent, which gives both the dirty mark
    // and the state of a saved but unsynchronised node.
    EXPECT_TRUE(a.dirty);
    EXPECT_EQ(a.syncState, mindmap::NodeSyncVisualState::savedNotSynced);
    EXPECT_EQ(a.tooltip, QStringLiteral("甲"));
    EXPECT_EQ(a.remark, QStringLiteral("再看看"));
    EXPECT_TRUE(a.flagged);
    EXPECT_FALSE(a.selected);
    // The spectrum already carries a diff that names A as edited. Outside rollback mode the chip
    // must not show it.
    EXPECT_EQ(a.diffStatus, std::nullopt);
    // Every problem-free node is without findings; B has an open draft and is selected.
    const auto b = chips.stateOf(session.state().nodeById(idOf("B")));
    EXPECT_EQ(b.syncState, mindmap::NodeSyncVisualState::unsavedDraft);
    EXPECT_TRUE(b.selected);
    EXPECT_TRUE(b.issues.isEmpty());
    // The single layout shows no selection.
    inputs.layout = tools::WorkspaceLayout::single;
    chips.update(inputs);
    EXPECT_FALSE(chips.stateOf(session.state().nodeById(idOf("B"))).selected);

    // Rollback: no dirt, synced, the diff colours, and ghosts for what has gone.
    inputs.layout = tools::WorkspaceLayout::dual;
    // The rest of the inputs stays as it was, with A's edit, the flag and B's draft still in
    // place. What disappears from the chips below is therefore hidden by the mode and not missing
    // from the data.
    inputs.rollback.isActive = true;
    inputs.rollback.previousNodes = spectrum->previousNodes;
    inputs.rollback.previousRootOrder = spectrum->previousRootOrder;
    inputs.rollback.syncDiff = diff;
    inputs.rollback.nodeDiffMap = {{idOf("A"), mindmap::NodeDiffStatus::editedBright}};
    // The previous snapshot's nodes join the map, so the update has to report that the index
    // changed and not just the look of some chips.
    const auto changes = chips.update(inputs);
    EXPECT_TRUE(changes.index);
    // There are two ways to become a ghost: G was there in the previous snapshot and has been
    // deleted since, and X lies in the recycle bin.
    EXPECT_TRUE(chips.ghostIds().contains(idOf("G")));
    EXPECT_TRUE(chips.ghostIds().contains(idOf("X")));
    EXPECT_TRUE(chips.index().nodeMap().contains(idOf("G")));
    const auto inRollback = chips.stateOf(session.state().nodeById(idOf("A")));
    EXPECT_FALSE(inRollback.dirty);
    EXPECT_EQ(inRollback.syncState, mindmap::NodeSyncVisualState::synced);
    EXPECT_EQ(inRollback.diffStatus, mindmap::NodeDiffStatus::editedBright);
    EXPECT_FALSE(inRollback.selected);
    // R2 has no entry in the diff map. In rollback mode that reads as unchanged, whereas outside
    // it there is no diff status at all.
    const auto r2 = chips.stateOf(session.state().nodeById(idOf("R2")));
    EXPECT_EQ(r2.diffStatus, mindmap::NodeDiffStatus::unchanged);
    EXPECT_FALSE(r2.ghost);
    // The session state has no node G, so the node has to come from the chips' own index, which in
    // rollback mode includes the older nodes.
    const mindmap::NodeButton ghost = chips.chipFor(chips.index().nodeMap().value(idOf("G")));
    EXPECT_TRUE(ghost.dimmed);
    EXPECT_EQ(ghost.syncState, mindmap::NodeSyncVisualState::synced);
}

TEST_F(EditMindMapViewTest, AMapOfRecycledNodesShowsTheGuideCard) {
    auto spectrum =
        makeEditSpectrum({makeNode("R1", {"A"}), makeNode("A"), makeNode("D")}, idsOf({"R1"}));
    // D is left out of the bin, so the spectrum still has a live node. Being detached, it does not
    // keep the guide card away.
    spectrum->removedNodes = idsOf({"R1", "A"});
    start({.editSpectrum = spectrum});
    EXPECT_TRUE(view->showsGuideCard());
    EXPECT_TRUE(view->guideCard()->isVisible());

    // Restoring a branch brings the tree back.
    fixture->notifier().restoreBranchFromSnapshot(fixture->state().history().nodes.toList(),
                                                  idsOf({"R1"}),
                                                  fixture->state().nodeById(idOf("R1")));
    drainEvents();
    EXPECT_FALSE(view->showsGuideCard());
    // Only R1 was named as the branch to restore, and its child A came back with it. D was no part
    // of that branch and still has no row.
    EXPECT_GE(map()->rowOf(idOf("A")), 0);
    EXPECT_LT(map()->rowOf(idOf("D")), 0);
}

// ---- taps -----------------------------------------------------------------------------------

TEST_F(EditMindMapViewTest, ATapInAWideWindowSelectsTheNodeForTheDualWorkspace) {
    // 1100 is the narrowest width that counts as wide; the next test but one pixel narrower opens
    // a sheet instead.
    start({.editSpectrum = mapSpectrum(), .size = QSize(1100, 700)});
    // Layout and right pane start in the states the tap should leave. Otherwise the checks for the
    // dual layout and the edit pane could pass without the tap having done anything.
    setLayout(tools::WorkspaceLayout::single);
    fixture->root->notifier(tools::workspaceRightPaneModeProvider).setPreview();

    click("A");

    EXPECT_EQ(fixture->root->read(tools::workspaceLayoutProvider).layout,
              tools::WorkspaceLayout::dual);
    // Asserted before the fields are read, since the selection is an optional and is empty until a
    // node has been chosen. The parent is the one the node was tapped under.
    ASSERT_TRUE(selected());
    EXPECT_EQ(selected()->node->id, idOf("A"));
    EXPECT_EQ(selected()->parentNode->id, idOf("R1"));
    const auto target = fixture->root->read(commands::contextMenuTargetNodeProvider);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->node->id, idOf("A"));
    EXPECT_EQ(fixture->root->read(tools::workspaceRightPaneModeProvider),
              tools::WorkspaceRightPaneMode::edit);
    EXPECT_TRUE(overlays().isEmpty());
    // The chip now shows the highlight; a root is selected without a parent.
    EXPECT_TRUE(view->chipOf(idOf("A"))->selected);
    click("R2");
    // The earlier tap had stored R1 as the parent. A root has to overwrite that with null, or the
    // selection would pair R2 with a parent it does not have.
    EXPECT_EQ(selected()->parentNode, nullptr);
    EXPECT_FALSE(view->chipOf(idOf("A"))->selected);
}

TEST_F(EditMindMapViewTest, ATapInANarrowerWindowOpensTheNodeSheet) {
    // One pixel below the limit of 1100, so the same tap takes the other path.
    start({.editSpectrum = mapSpectrum(), .size = QSize(1099, 700)});
    click("A");
    ASSERT_EQ(overlays().size(), 1);
    EXPECT_EQ(overlays().first()->objectName(), mindmap_editor::nodeSheetRouteName);
    auto *sheet = inTop<mindmap_editor::NodeSheetContent>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->shownNode()->id, idOf("A"));
    EXPECT_EQ(sheet->syncLabel()->text(), QStringLiteral("已同步节点: "));
    // The sheet replaces the selection in a narrower window; a tap opens it without also marking a
    // node for the dual workspace.
    EXPECT_FALSE(selected());
}

TEST_F(EditMindMapViewTest, TheHighlightShowsInTheDualLayoutOnlyAndNeverInRollback) {
    start({.editSpectrum = mapSpectrum(), .size = QSize(1200, 700)});
    // The node is selected through the provider and not by a tap, because a tap in a window this
    // wide would also switch the layout, which is what this test varies.
    fixture->root->notifier(tools::workspaceSelectedNodeProvider)
        .set(fixture->state().nodeById(idOf("B")));
    drainEvents();
    EXPECT_TRUE(view->chipOf(idOf("B"))->selected);
    setLayout(tools::WorkspaceLayout::single);
    EXPECT_FALSE(view->chipOf(idOf("B"))->selected);
    // Back to the layout that does show the highlight, so that its absence after the toggle can
    // only come from rollback mode.
    setLayout(tools::WorkspaceLayout::dual);
    toggleRollback();
    EXPECT_FALSE(view->chipOf(idOf("B"))->selected);
}

TEST_F(EditMindMapViewTest, ARightClickOpensTheNodeMenuOutsideRollbackOnly) {
    start({.editSpectrum = mapSpectrum(), .size = QSize(900, 700)});
    const auto chip = view->chipOf(idOf("A"));
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->onLongPress);
    EXPECT_TRUE(chip->tooltipLines().contains(QStringLiteral("右键或长按可查看更多操作")));
    click("A", Qt::RightButton);
    ASSERT_EQ(overlays().size(), 1);
    EXPECT_NE(qobject_cast<commands::NodeContextMenu *>(overlays().first()), nullptr);
    // The menu is closed before rollback begins, since the last check expects no overlay at all.
    overlays().first()->done();
    drainEvents();

    toggleRollback();
    const auto rollbackChip = view->chipOf(idOf("A"));
    // In rollback mode the chip carries no handlers for the menu at all. The real right-click
    // below confirms that nothing else opens it either.
    EXPECT_FALSE(rollbackChip->onSecondaryTapDown);
    EXPECT_FALSE(rollbackChip->onLongPress);
    EXPECT_FALSE(rollbackChip->isDirty);
    click("A", Qt::RightButton);
    EXPECT_TRUE(overlays().isEmpty());
}

// ---- the node sheet -------------------------------------------------------------------------

TEST_F(EditMindMapViewTest, TheSheetOffersTheTilesTheModeAllowsAndAddParentForRootsOnly) {
    struct Row {
        const char *name;
        bool errata;
        QString node;
        bool root;
    };
    // The errata row uses a root on purpose. The same node gets an add-parent tile when editable,
    // so its absence there comes from the mode and not from the node.
    for (const Row &row :
         {Row{"editable child", false, "A", false}, Row{"editable root", false, "R1", true},
          Row{"errata", true, "R1", true}}) {
        // start() ends the previous row's fixture, so its open sheet cannot be mistaken for this
        // row's.
        start({.editSpectrum = mapSpectrum(), .errata = row.errata, .size = QSize(900, 700)});
        click(row.node);
        auto *sheet = inTop<mindmap_editor::NodeSheetContent>();
        ASSERT_NE(sheet, nullptr) << row.name;
        // Reduces each tile to its bare class name, so mindmap_editor::EditTile becomes EditTile.
        // Comparing the lists then checks both which tiles there are and their order.
        QStringList kinds;
        for (QWidget *tile : sheet->tiles())
            kinds.push_back(QString::fromLatin1(tile->metaObject()->className())
                                .section(QStringLiteral("::"), -1));
        if (row.errata) {
            EXPECT_EQ(kinds, QStringList{"EditTile"}) << row.name;
            EXPECT_EQ(sheet->flagButton(), nullptr);
            EXPECT_EQ(sheet->remarkField(), nullptr);
            EXPECT_EQ(sheet->indexTile(), nullptr);
        } else {
            // The add-parent tile goes between adding a child and deleting, so it is inserted
            // before the last entry and not appended at the end.
            QStringList expected{"EditTile", "CopyTile", "AddChildTile"};
            if (row.root)
                expected.push_back("AddParentTile");
            expected.push_back("DeleteTile");
            EXPECT_EQ(kinds, expected) << row.name;
            EXPECT_NE(sheet->flagButton(), nullptr);
            EXPECT_NE(sheet->remarkField(), nullptr);
            EXPECT_NE(sheet->indexTile(), nullptr);
        }
        // The preview is the part of the sheet that both modes share.
        EXPECT_NE(sheet->previewChip(), nullptr);
    }
}

TEST_F(EditMindMapViewTest, EachRemarkKeystrokeIsStoredAndClearingRemovesIt) {
    start({.editSpectrum = mapSpectrum(), .size = QSize(900, 700)});
    keep.push_back(
        fixture->root->listen(authoring::workflowRemarksProvider(7), [](auto, auto &) {}));
    click("A");
    auto *sheet = inTop<mindmap_editor::NodeSheetContent>();
    ASSERT_NE(sheet, nullptr);
    QLineEdit *edit = sheet->remarkField()->input()->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    const QString key = idOf("A").toString(QUuid::WithoutBraces);
    // Empty both while the remarks have not loaded and when the node has no entry. An entry
    // holding an empty string would still count as stored, so the last wait asks for the entry to
    // be removed and not just blanked.
    const auto stored = [&]() -> std::optional<QString> {
        const auto &value = fixture->root->read(authoring::workflowRemarksProvider(7));
        if (!value.hasValue() || !value.value()->contains(key))
            return std::nullopt;
        return value.value()->value(key);
    };
    edit->setFocus();
    // Only the last character is typed each time: o, and then k to make ok. Waiting for the stored
    // value after each key shows that storing does not need the field to lose focus.
    for (const QString &expected : {QStringLiteral("o"), QStringLiteral("ok")}) {
        QTest::keyClicks(edit, expected.right(1));
        ASSERT_TRUE(waitUntil([&] { return stored() == expected; })) << expected.toStdString();
    }
    // The chip shows the remark under its title.
    ASSERT_TRUE(waitUntil([&] { return view->chipOf(idOf("A"))->subtitle == "ok"; }));
    // The first Backspace leaves o, which must be stored like any other text. Only the second one
    // empties the field and removes the entry.
    QTest::keyClick(edit, Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return stored() == QStringLiteral("o"); }));
    QTest::keyClick(edit, Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return !stored(); }));
    ASSERT_TRUE(waitUntil([&] { return view->chipOf(idOf("A"))->subtitle.isEmpty(); }));
}

TEST_F(EditMindMapViewTest, ANodeGoneFromTheSessionKeepsItsTappedVersionInTheSheet) {
    start({.editSpectrum = mapSpectrum(), .size = QSize(900, 700)});
    const auto gone = makeNode("gone");
    // The sheet is built directly, since a node outside the session has no chip to tap. The null
    // parent stands for a node reached without one.
    auto *sheet = new mindmap_editor::NodeSheetContent(gone, nullptr);
    fixture->host->layout()->addWidget(sheet);
    sheet->refreshNow();
    // Both sides are shared pointers, so this asks for the very node that was passed in and not
    // for an equal copy.
    EXPECT_EQ(sheet->shownNode(), gone);
    // Not among the spectrum's nodes: not synchronised.
    EXPECT_EQ(sheet->syncLabel()->text(), QStringLiteral("未同步节点: "));
    EXPECT_EQ(sheet->previewChip()->args()->node, gone);
}

TEST_F(EditMindMapViewTest, TheQuickActionsSheetListsTheNodeCommandsAndClearsTheTargetOnClose) {
    start({.editSpectrum = mapSpectrum(), .size = QSize(900, 700)});
    auto shown = mindmap_editor::showQuickActionsSheet(view, fixture->state().nodeById(idOf("A")),
                                                       fixture->state().nodeById(idOf("R1")));
    // The task ends only when the sheet closes. Waiting for it here would hang, because the sheet
    // is dismissed further down, so it is left to run with an empty continuation.
    QCoro::connect(std::move(shown), view, [] {});
    drainEvents();
    const auto target = fixture->root->read(commands::contextMenuTargetNodeProvider);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->node->id, idOf("A"));
    ASSERT_EQ(overlays().size(), 1);
    // Disabled tiles stay in the list and get a suffix, so one comparison covers the texts, their
    // order and which of them can be used.
    QStringList tiles;
    for (auto *tile : overlays().first()->findChildren<mindmap_editor::NodeActionTile *>())
        tiles.push_back(tile->text() + (tile->isEnabled() ? "" : " (off)"));
    // A child gets no parent added.
    EXPECT_EQ(tiles,
              (QStringList{"编辑节点", "增加子级", "增加父级 (off)", "复制到暂存库", "删除节点"}));
    overlays().first()->dismiss();
    drainEvents();
    // The target is shared with the context menu. If it outlived the sheet, a later command could
    // still act on A.
    EXPECT_FALSE(fixture->root->read(commands::contextMenuTargetNodeProvider));
}

// ---- rollback: the diff page, inherit and restore -------------------------------------------

EditSpectrumPtr rollbackSample() {
    auto spectrum = mapSpectrum();
    // G was deleted since the previous snapshot; R2 stood there with another title.
    auto previousR2 = makeNode("R2");
    previousR2->title = QStringLiteral("旧 R2");
    // R2 has the same id as the current R2 and differs only in its title, while G has no current
    // counterpart. One sample thus offers both a node that can be compared and a ghost.
    spectrum->previousNodes = QList<std::shared_ptr<ServerNode>>{makeNode("G"), previousR2};
    spectrum->previousRootOrder = idsOf({"G", "R2"});
    auto diff = std::make_shared<protocol::SyncDiffSummary>();
    diff->removedNodeIds = idsOf({"G"});
    spectrum->syncDiff = diff;
    return spectrum;
}

TEST_F(EditMindMapViewTest, ARollbackTapOpensTheDiffPageWithRestoreForGhostsOnly) {
    start({.editSpectrum = rollbackSample(), .size = QSize(1200, 700)});
    toggleRollback();
    EXPECT_TRUE(view->chipOf(idOf("G"))->dimmed);
    // The window is wide enough for a tap to select the node, but in rollback mode the diff page
    // opens instead.
    click("R2");
    // value(0) gives a null pointer when no overlay is open, so the assertion below reports the
    // failure instead of an index running out of range.
    auto *page = qobject_cast<mindmap_editor::SnapshotDiffPage *>(overlays().value(0));
    ASSERT_NE(page, nullptr);
    // The tabs do not exist until the versions have loaded, so the page has to be waited for
    // before anything on it is read.
    ASSERT_TRUE(waitUntil([&] { return page->tabs() != nullptr; }));
    // R2 still exists in the edit state, so there is nothing to bring back.
    EXPECT_EQ(page->restoreButton(), nullptr);
    EXPECT_EQ(page->tabs()->tabText(0), QStringLiteral("回溯快照"));
    EXPECT_EQ(page->tabs()->tabText(2), QStringLiteral("当前编辑"));
    // No selection in rollback mode.
    EXPECT_FALSE(selected());
    page->done();
    drainEvents();

    click("G");
    page = qobject_cast<mindmap_editor::SnapshotDiffPage *>(overlays().value(0));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->restoreButton() != nullptr; }));

    // Cancelling the question leaves everything as it was.
    const int length = fixture->state().historyLength();
    page->restoreButton()->click();
    drainEvents();
    auto *dialog = qobject_cast<ui::Dialog *>(overlays().last());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("确认恢复此节点？"));
    // The dialog's first action cancels and its last one confirms; the second round below uses the
    // last.
    dialog->actions().first()->click();
    drainEvents();
    EXPECT_EQ(fixture->state().historyLength(), length);
    // Cancelling closes only the question. The diff page beneath it stays, so its restore button
    // can be pressed again.
    ASSERT_EQ(overlays().size(), 1);

    page->restoreButton()->click();
    drainEvents();
    qobject_cast<ui::Dialog *>(overlays().last())->actions().last()->click();
    // Confirming closes the question and the diff page as well.
    ASSERT_TRUE(waitUntil([&] { return overlays().isEmpty(); }));
    EXPECT_TRUE(fixture->state().history().nodes.contains(idOf("G")));
    // G was a root in the previous snapshot, so it must return to the root order too. With its
    // node alone it would be back but detached.
    EXPECT_TRUE(fixture->state().history().rootOrder.contains(idOf("G")));
    EXPECT_TRUE(fixture->toastTitles().contains(QStringLiteral("已恢复该节点分支")));
}

TEST_F(EditMindMapViewTest, RestoringPrefersThePreviousSnapshotThenTheSpectrumsOwnNodes) {
    // X and Y are in the recycle bin; the previous snapshot knows X with a child P.
    auto spectrum = mapSpectrum();
    // Y is added to the spectrum's nodes only and is left out of the previous snapshot, so
    // restoring it has to use the second source.
    spectrum->spectrum->nodes.push_back(makeNode("Y"));
    spectrum->removedNodes = idsOf({"X", "Y"});
    // The current X has no children, while this older one holds P. The child therefore shows which
    // of the two versions was restored.
    spectrum->previousNodes =
        QList<std::shared_ptr<ServerNode>>{makeNode("X", {"P"}), makeNode("P")};
    spectrum->previousRootOrder = idsOf({"X"});
    start({.editSpectrum = spectrum, .size = QSize(1200, 700)});
    keep.push_back(fixture->root->listen(authoring::rollbackProvider, [](auto, auto &) {}));

    mindmap_editor::restoreSnapshotBranch(*fixture->root, view,
                                          fixture->state().nodeById(idOf("X")));
    EXPECT_TRUE(fixture->state().history().nodes.contains(idOf("P")));
    // Had the spectrum's own X been taken, this list would be empty and P would not exist.
    EXPECT_EQ(fixture->state().nodeById(idOf("X"))->childrenIds, idsOf({"P"}));
    // Y is only among the spectrum's own nodes.
    mindmap_editor::restoreSnapshotBranch(*fixture->root, view,
                                          fixture->state().nodeById(idOf("Y")));
    const QList<QUuid> bin = fixture->state().history().removedNodeIds.to<QList<QUuid>>();
    EXPECT_FALSE(bin.contains(idOf("X")));
    EXPECT_FALSE(bin.contains(idOf("Y")));
    // A node neither holds.
    mindmap_editor::restoreSnapshotBranch(*fixture->root, view, makeNode("nowhere"));
    drainEvents();
    // Three calls and two successes: X and Y. The unknown node gives only the message that no
    // snapshot data was found.
    EXPECT_EQ(fixture->toastTitles().count(QStringLiteral("已恢复该节点分支")), 2);
    EXPECT_TRUE(fixture->toastTitles().contains(QStringLiteral("未找到该节点的快照数据")));
}

TEST(SnapshotInherit, EachLayerReplacesOnlyTheContentsItHolds) {
    auto current = makeNode("P", {},
                            {problemWith(idOf("c1"), "now 1"), problemWith(idOf("c2"), "now 2"),
                             problemWith(idOf("c3"), "now 3")});
    // These fields of the first problem differ from their defaults so that the checks below can
    // tell whether they survive when its content is replaced.
    current->problems[0]->name = QStringLiteral("第一题");
    current->problems[0]->previousContentId = idOf("p1");
    current->problems[0]->needUpdate = true;
    current->tags = QStringList{QStringLiteral("模块:函数")};
    // The chosen version: content at 1, none at 2, nothing at 3.
    auto chosen = makeNode("P", {}, {problemWith(idOf("p1"), "then 1"), problemWith(idOf("p2"))});
    chosen->title = QStringLiteral("旧标题");
    // Works on copies of the current node: the first problem gets the older text, but keeps its
    // name, its own content id c1, its previous content id p1 and its update mark. The inherited
    // text thus becomes an edit of the current problem and does not swap the problem itself.
    const auto inherited = mindmap_editor::inheritedNode(*current, *chosen);
    ASSERT_EQ(inherited->problems.size(), 3);
    EXPECT_EQ(inherited->problems[0]->content->content, QStringLiteral("then 1"));
    EXPECT_EQ(inherited->problems[0]->name, QStringLiteral("第一题"));
    EXPECT_EQ(inherited->problems[0]->contentId, idOf("c1"));
    EXPECT_EQ(inherited->problems[0]->previousContentId, idOf("p1"));
    EXPECT_TRUE(inherited->problems[0]->needUpdate);
    // The second problem has no content in the chosen version and the third has no counterpart
    // there. Both keep the very same shared object, since these comparisons are between pointers.
    EXPECT_EQ(inherited->problems[1], current->problems[1]);
    EXPECT_EQ(inherited->problems[2], current->problems[2]);
    // For a node with problems the older title is not taken over, although the chosen version has
    // one. Sections behave differently, as shown next.
    EXPECT_EQ(inherited->title, current->title);
    EXPECT_EQ(inherited->tags, current->tags);

    auto section = makeNode("S");
    section->kind = protocol::ServerNodeKind::section;
    section->introBody = QStringLiteral(R"([{"insert":"now\n"}])");
    // A copy keeps the id and the kind, so the two versions of the section differ only in the
    // introduction and the title set below.
    auto then = std::make_shared<ServerNode>(*section);
    then->introBody = QStringLiteral(R"([{"insert":"then\n"}])");
    then->title = QStringLiteral("then");
    // A section has no problems to take contents from; here both the introduction and the title
    // come from the chosen version.
    const auto inheritedSection = mindmap_editor::inheritedNode(*section, *then);
    EXPECT_EQ(inheritedSection->introBody, then->introBody);
    EXPECT_EQ(inheritedSection->title, QStringLiteral("then"));

    EXPECT_EQ(mindmap_editor::snapshotLayerOfTab(0), mindmap_editor::SnapshotLayer::previous);
    EXPECT_EQ(mindmap_editor::snapshotLayerOfTab(1), mindmap_editor::SnapshotLayer::synced);
    // Any index other than the first two stands for the current layer, tested with 7, which is no
    // real tab. The page's third tab, index 2, falls under the same rule.
    EXPECT_EQ(mindmap_editor::snapshotLayerOfTab(7), mindmap_editor::SnapshotLayer::current);
}

TEST_F(EditMindMapViewTest, InheritingTheCurrentTabStillRecordsAStepAndAGoneNodeIsRefused) {
    auto spectrum = rollbackSample();
    auto section = makeNode("S");
    section->kind = protocol::ServerNodeKind::section;
    section->introBody = QStringLiteral(R"([{"insert":"导言\n"}])");
    // The section goes into both the node list and the root order. With the first alone it would
    // be detached, and the map would have no chip to click.
    spectrum->spectrum->nodes.push_back(section);
    spectrum->spectrum->rootNodeOrder.push_back(section->id);
    start({.editSpectrum = spectrum, .size = QSize(1200, 700)});
    toggleRollback();
    click("S");
    auto *page = qobject_cast<mindmap_editor::SnapshotDiffPage *>(overlays().value(0));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->tabs() != nullptr; }));
    // Tab 2 is the current edit, so inheriting from it replaces the content with what is already
    // there.
    page->tabs()->setCurrentIndex(2);
    const int length = fixture->state().historyLength();

    // Cancelled: nothing happens, the page stays.
    page->inheritButton()->click();
    drainEvents();
    auto *dialog = qobject_cast<ui::Dialog *>(overlays().last());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("确认覆盖当前编辑内容？"));
    // Closing the question without choosing an action has to count as a cancel.
    dialog->dismiss();
    drainEvents();
    EXPECT_EQ(fixture->state().historyLength(), length);
    ASSERT_EQ(overlays().size(), 1);

    page->inheritButton()->click();
    drainEvents();
    qobject_cast<ui::Dialog *>(overlays().last())->actions().last()->click();
    ASSERT_TRUE(waitUntil([&] { return overlays().isEmpty(); }));
    // Exactly one step is added although the introduction stays the same, as the next line shows.
    // The confirmed action is recorded without first being compared with the current content.
    EXPECT_EQ(fixture->state().historyLength(), length + 1);
    EXPECT_EQ(fixture->state().nodeById(section->id)->introBody, section->introBody);

    // A node no longer in the edit state.
    auto inherit = mindmap_editor::inheritSnapshot(*fixture->root, view, makeNode("nowhere"), false,
                                                   7, mindmap_editor::SnapshotLayer::previous);
    // The task can be awaited directly because a node missing from the edit state is refused with
    // a toast, without a question that somebody would have to answer.
    test_support::awaitTask(std::move(inherit));
    EXPECT_TRUE(fixture->toastTitles().contains(QStringLiteral("已删除节点暂不支持继承快照")));
}

// ---- the preview's edit button ----------------------------------------------------------------

TEST(PreviewEditButtonTest, SavesThroughTheSessionAndShowsTheSavedNodeInThePreview) {
    test_support::FakeServer server;
    auto sessions = std::make_shared<app_test::FakeSessionManager>();
    sessions->signIn(kUserId);
    // The button needs no map, so this test uses the lighter tile session and passes in the same
    // client and session overrides that the fixture above adds.
    tiles_test::TileSession session(makeEditSpectrum({makeNode("Y")}, idsOf({"Y"})),
                                    ui::Brightness::light,
                                    {app::clientProvider.overrideWithValue(clientOn(server.url())),
                                     app::sessionManagerProvider.overrideWithValue(
                                         std::shared_ptr<app::SessionManager>(sessions))});
    // The fake editor must know its result before the button is clicked, because the click opens
    // it.
    tiles_test::saveAs(session.editor(), QStringLiteral("新的 Y"));
    const auto args = authoring::buildMindmapContentInitArgs(
        *session.container(), authoring::sharedIndexOf(session.state()), 7,
        {.nodeIn = session.node("Y")});
    const auto &preview = node_content::previewContentProvider(args);
    // Held until the end of the test, so the preview stays in use while it loads and while the
    // saved node replaces the first one.
    state::Subscription keepPreview = session.container()->listen(preview, [](auto, auto &) {});
    ASSERT_TRUE(waitUntil([&] { return !session.container()->read(preview).isLoading(); }));
    // On failure the error's text is printed, which says more than a missing value does.
    ASSERT_TRUE(session.container()->read(preview).hasValue())
        << app::errorText(session.container()->read(preview).error()).toStdString();
    auto *edit = session.add(new mindmap_editor::PreviewEditButton(args));

    edit->button()->click();

    // The preview is read with the same arguments as before the click, so the saved node has to be
    // put into the existing preview; opening a new one would not satisfy this.
    ASSERT_TRUE(waitUntil([&] {
        return session.container()->read(preview).value()->node->title == QStringLiteral("新的 Y");
    }));
    EXPECT_EQ(session.state().nodeById(idOf("Y"))->title, QStringLiteral("新的 Y"));
    EXPECT_EQ(session.dirtyNames(), QStringList{QStringLiteral("新的 Y")});
    ASSERT_EQ(session.editor().openings.size(), 1u);
    EXPECT_EQ(session.editor().openings[0].args->initialProblemIndex, 0);
}

// ---- gallery --------------------------------------------------------------------------------

void saveWindow(QWidget &window, const QString &name, ui::Brightness brightness) {
    // Animations are taken to their end first, so the picture shows the final state and not a
    // chance moment within a transition.
    test_support::finishAnimations(&window);
    drainEvents();
    // Twice the pixels with a device pixel ratio of 2 keeps the layout and doubles the sharpness:
    // a window of 1000 by 560 becomes an image of 2000 by 1120 pixels.
    QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage has undefined contents, so whatever the window does not paint would otherwise
    // hold stray pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    window.render(&painter);
    // The painter has to let go of the image before it is saved.
    painter.end();
    const QString file = QStringLiteral(GALLERY_DIR "/%1-%2.png")
                             .arg(name, brightness == ui::Brightness::dark ? "dark" : "light");
    // An ASSERT leaves only the function it stands in. A picture that cannot be written marks the
    // test as failed, but the caller goes on with the next one.
    ASSERT_TRUE(image.save(file)) << file.toStdString();
}

// 函数 holds 二次函数 (flagged, with a remark), 导数 (without a flow: a warning) and the
// section 数列; 旧题 was deleted since the previous snapshot.
EditSpectrumPtr chipsGallerySpectrum() {
    auto quadratic = makeNode("二次函数", {}, {problemWith(idOf("c1"))});
    auto derivative = makeNode("导数", {}, {problemWith(idOf("c2")), problemWith(idOf("c3"))});
    auto sequence = makeNode("数列");
    sequence->kind = protocol::ServerNodeKind::section;
    sequence->introBody = QStringLiteral(R"([{"insert":"数列的通项与求和。\n"}])");
    // This problem has no content id and carries its text in the node itself, unlike the others,
    // which refer to a content by id.
    auto local = makeNode(
        "指数函数", {},
        {problemWith(std::nullopt, R"([{"insert":"求 2^x 的值域。\n"}])", QStringLiteral("t-1"))});
    QList<std::shared_ptr<protocol::SolutionFlow>> flows;
    // Only c1 gets a flow. The contents c2 and c3 of 导数 stay without one, and that is what makes
    // its chip show a warning.
    for (const char *content : {"c1"}) {
        auto flow = std::make_shared<protocol::SolutionFlow>();
        flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
        flow->scopeRefId = idOf(QString::fromLatin1(content)).toString(QUuid::WithoutBraces);
        flows.push_back(flow);
    }
    auto spectrum = makeEditSpectrum({makeNode("函数", {"二次函数", "导数", "数列", "指数函数"}),
                                      quadratic, derivative, sequence, local},
                                     idsOf({"函数"}), flows);
    // The old node is only in the previous snapshot, so it is invisible until rollback mode shows
    // it as a ghost.
    auto old = makeNode("旧题");
    spectrum->previousNodes = QList<std::shared_ptr<ServerNode>>{old};
    spectrum->previousRootOrder = idsOf({"旧题"});
    auto diff = std::make_shared<protocol::SyncDiffSummary>();
    // One node for each kind of change, removed, edited and added, so that a single rollback
    // picture shows all the diff looks.
    diff->removedNodeIds = idsOf({"旧题"});
    diff->editedNodeIds = idsOf({"二次函数"});
    diff->addedNodeIds = idsOf({"数列"});
    spectrum->syncDiff = diff;
    return spectrum;
}

// The node's problem contents fail to load: the diff page shows the user's message with "重试",
// which asks the server again; its answer shows the three versions.
TEST_F(EditMindMapViewTest, ADiffPageThatFailsToLoadShowsTheMessageAndRetryLoadsAgain) {
    // Set before the page opens, since opening it is what requests the contents.
    server.replyAlways("problem", "getOwnedProblemContents", {.status = 500, .body = "{}"});
    start({.editSpectrum = chipsGallerySpectrum(), .size = QSize(1000, 560)});
    toggleRollback();
    click("二次函数");
    auto *page = qobject_cast<mindmap_editor::SnapshotDiffPage *>(overlays().value(0));
    ASSERT_NE(page, nullptr);
    // The view is looked for within the page, so an error shown somewhere else in the window would
    // not satisfy the test.
    app::OnErrorWidget *error = test_support::shownErrorView(page);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), QStringLiteral("请求失败，请稍后重试"));
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
    EXPECT_EQ(page->tabs(), nullptr);

    // The reply is changed before the click, so the retry meets a working server. An empty list is
    // a valid answer: the tabs appear even though no contents come back.
    server.replyAlways("problem", "getOwnedProblemContents", {.body = "[]"});
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->tabs() != nullptr; }));
    // The message must make way for the tabs and not stay beside them.
    EXPECT_EQ(page->findChild<app::OnErrorWidget *>(), nullptr);
    page->done();
    drainEvents();
}

TEST_F(EditMindMapViewTest, GalleryChipsRollbackSheetsAndDiffPageLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        // 1000 is below the width of 1100 at which a tap selects, so the clicks further down open
        // the node sheet that is to be pictured.
        start({.editSpectrum = chipsGallerySpectrum(),
               .brightness = brightness,
               .size = QSize(1000, 560)});
        const QString quadratic = idOf("二次函数").toString(QUuid::WithoutBraces);
        auto &flags = fixture->root->notifier(authoring::workflowFlagsProvider(7));
        // The marks stay in the preferences from one pass to the next.
        if (brightness == ui::Brightness::light)
            test_support::awaitTask(flags.toggle(idOf("二次函数")));
        auto &remarks = fixture->root->notifier(authoring::workflowRemarksProvider(7));
        // Setting the same text again in the second pass changes nothing, so it needs no guard.
        // The flag above does, because a second toggle would take it off.
        test_support::awaitTask(remarks.setRemark(idOf("二次函数"), QStringLiteral("讲评时重点")));
        // A changed copy is sent through the notifier, which leaves this node edited in the
        // session, so its chip is drawn as dirty.
        auto renamed = std::make_shared<ServerNode>(*fixture->state().nodeById(idOf("导数")));
        renamed->title = QStringLiteral("导数的几何意义");
        fixture->notifier().editContent(renamed);
        fixture->root->notifier(tools::workspaceSelectedNodeProvider)
            .set(fixture->state().nodeById(idOf("数列")));
        // The stored flag reaches the chip some time after the toggle, so the picture has to wait
        // for it.
        ASSERT_TRUE(waitUntil([&] { return view->chipOf(idOf("二次函数"))->flagged; }));
        saveWindow(fixture->window, QStringLiteral("edit_mind_map_chips"), brightness);

        // Each look on its own: dirty, open draft, flagged with a remark, warned, selected,
        // and in rollback mode a diff colour and a ghost.
        EditMindMapChips chips;
        // Starts from the view's live inputs, so the strip has the real flags, remark and
        // selection, and only the open draft is added. The separate chips object leaves the view's
        // own one untouched.
        EditMindMapInputs inputs = view->chips().inputs();
        inputs.pendingDraftIds = {idOf("指数函数")};
        chips.update(inputs);

        QWidget strip;
        // The strip is a window of its own and inherits nothing from the fixture's window, so it
        // needs its own link to the container and its own theme before any chip is added.
        state::Container::attach(&strip, fixture->root);
        (new ui::ThemeHost(&strip))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        strip.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&strip);
        for (const char *name : {"导数", "指数函数", "二次函数", "数列"})
            column->addWidget(new mindmap::NodeButtonWidget(
                chips.chipFor(fixture->state().nodeById(idOf(QString::fromUtf8(name))))));
        // Rollback is switched on only in this copy of the inputs. The fixture itself stays in the
        // normal mode, which the node sheet further down depends on.
        inputs.rollback = fixture->root->read(authoring::rollbackProvider);
        inputs.rollback.isActive = true;
        inputs.rollback.nodeDiffMap = {{idOf("二次函数"), mindmap::NodeDiffStatus::editedBright},
                                       {idOf("数列"), mindmap::NodeDiffStatus::addedDark}};
        chips.update(inputs);
        // The old node is unknown to the session state, so these chips are looked up in the index,
        // which the update has just extended with the previous snapshot.
        for (const char *name : {"二次函数", "数列", "旧题"})
            column->addWidget(new mindmap::NodeButtonWidget(
                chips.chipFor(chips.index().nodeMap().value(idOf(QString::fromUtf8(name))))));
        strip.resize(360, 420);
        strip.show();
        saveWindow(strip, QStringLiteral("edit_mind_map_chip_states"), brightness);

        // The map is outside rollback, so this opens the node sheet and not the diff page.
        click("导数");
        saveWindow(fixture->window, QStringLiteral("edit_mind_map_node_sheet"), brightness);
        stop();

        // Errata is chosen when a fixture is created, so the picture of the errata sheet needs a
        // new one.
        start({.editSpectrum = chipsGallerySpectrum(),
               .errata = true,
               .brightness = brightness,
               .size = QSize(1000, 560)});
        click("二次函数");
        saveWindow(fixture->window, QStringLiteral("edit_mind_map_node_sheet_errata"), brightness);
        stop();

        start({.editSpectrum = chipsGallerySpectrum(),
               .brightness = brightness,
               .size = QSize(1000, 560)});
        toggleRollback();
        saveWindow(fixture->window, QStringLiteral("edit_mind_map_rollback"), brightness);
        click("指数函数");
        auto *page = qobject_cast<mindmap_editor::SnapshotDiffPage *>(overlays().value(0));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([&] { return page->tabs() != nullptr; }));
        // The three tabs are the previous snapshot, the synchronised version and the current edit.
        for (int tab = 0; tab < 3; ++tab) {
            page->tabs()->setCurrentIndex(tab);
            saveWindow(fixture->window, QStringLiteral("snapshot_diff_page_tab%1").arg(tab),
                       brightness);
        }
        // Closed before the next click, because the page is then fetched as the first open overlay
        // and would otherwise be this one again.
        page->done();
        drainEvents();
        // A ghost opens the same kind of page, this time for a node that is no longer in the edit
        // state.
        click("旧题");
        page = qobject_cast<mindmap_editor::SnapshotDiffPage *>(overlays().value(0));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([&] { return page->tabs() != nullptr; }));
        saveWindow(fixture->window, QStringLiteral("snapshot_diff_page_ghost"), brightness);
        stop();
    }
}

}  // namespace
