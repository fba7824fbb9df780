// The editing surfaces rendered into the component gallery, light and dark: the page loading,
// loaded, under the sync cover and in rollback mode; the workspace's map panel; the guide card
// and dialog; and the save and sync actions in each state.

#include "editing_page_fixture.h"
#include "features/mindmap_editor/widgets/edit_mindmap_page.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/mindmap_editor/widgets/spectrum_guide_card.h"
#include "gallery_image.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "protocol/features/spectrum/development/development.h"

#include <gtest/gtest.h>

namespace {

using namespace editing_page_test;
using test_support::drainEvents;

using mindmap_editor_gallery::modeName;
using mindmap_editor_gallery::save;

// A small tree with a sync difference, a local estimate and one unsaved edit.
EditSpectrumPtr editingGallerySpectrum() {
    // Node names double as ids here: the child lists, the root list and the diff below all name
    // nodes by the same text, so a renamed node has to be renamed in each place.
    auto editSpectrum = makeEditSpectrum(
        {makeNode("函数的概念", {"定义域", "值域"}), makeNode("定义域", {"例题 1"}),
         makeNode("值域"), makeNode("例题 1"), makeNode("单调性", {"例题 2"}), makeNode("例题 2")},
        idsOf({"函数的概念", "单调性"}));
    // 值域 is marked as added and 例题 1 as edited, so a picture shows both kinds of mark on nodes
    // that are children, not roots.
    auto diff = std::make_shared<protocol::SyncDiffSummary>();
    diff->addedNodeIds = idsOf({"值域"});
    diff->editedNodeIds = idsOf({"例题 1"});
    editSpectrum->syncDiff = diff;
    return editSpectrum;
}

// Points are tenths of a yuan on the chip, so 27 reads as ¥2.7. With no server quote set, the
// price comes from the local estimate.
SeatFeeEstimateState editingGalleryEstimate() {
    SeatFeeEstimateState estimate;
    estimate.available = true;
    estimate.localEstimatePoints = 27;
    return estimate;
}

TEST(MindmapEditingGallery, ThePageLoadingLoadedCoveredAndInRollbackMode) {
    // mkpath also succeeds when the directory is already there, so a second run does not stop
    // here.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = modeName(brightness);
        {
            // The inner block destroys the loading window before the loaded one is built, so the
            // two fixtures never live side by side.
            Fixture fixture({.loaded = false, .brightness = brightness, .size = {760, 520}});
            fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
            save(fixture.window, "zinc-" + mode + "-mindmap-edit-page-loading");
        }
        Fixture fixture({.editSpectrum = editingGallerySpectrum(),
                         .estimate = editingGalleryEstimate(),
                         .brightness = brightness,
                         .size = {760, 520}});
        fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
        // Positions count from 1: the tree has two roots, so 3 appends the new one. This is the
        // unsaved edit of the picture.
        fixture.notifier().addNode(makeNode("奇偶性"), 3);
        // The state must change before the clock moves, because the hint's 500 ms run from the
        // start of checking. Advancing the fake clock by exactly 500 reaches the limit without a
        // real wait.
        fixture.setHeartbeat(MindmapLockHeartbeatState::checking);
        fixture.clock.advance(std::chrono::milliseconds(500));
        drainEvents();
        save(fixture.window, "zinc-" + mode + "-mindmap-edit-page");
        // Leaving the checking state takes the hint away, so the next picture shows the cover
        // without it.
        fixture.setHeartbeat(MindmapLockHeartbeatState::healthy);
        fixture.notifier().setOnloading(true);
        drainEvents();
        save(fixture.window, "zinc-" + mode + "-mindmap-edit-page-syncing");
        // The cover has to go first, or it would lie over the rollback switches in the last
        // picture.
        fixture.notifier().setOnloading(false);
        fixture.root->notifier(rollbackProvider).toggleRollbackMode();
        drainEvents();
        save(fixture.window, "zinc-" + mode + "-mindmap-edit-page-rollback");
    }
}

TEST(MindmapEditingGallery, ThePanelTheGuideAndItsDialog) {
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = modeName(brightness);
        {
            Fixture fixture({.editSpectrum = editingGallerySpectrum(),
                             .estimate = editingGalleryEstimate(),
                             .brightness = brightness,
                             .size = {640, 480}});
            fixture.show(new mindmap_editor::MindmapPanel(fixture.host));
            fixture.notifier().addNode(makeNode("奇偶性"), 3);
            drainEvents();
            save(fixture.window, "zinc-" + mode + "-mindmap-panel");
        }
        Fixture fixture({.editSpectrum = makeEditSpectrum({}, {}),
                         .brightness = brightness,
                         .size = {720, 480}});
        // The side margins take 160 of the 720 pixels, which leaves the card at most 560, and the
        // stretch below keeps it from growing to the window's height.
        auto *box = new QWidget(fixture.host);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(80, 40, 80, 40);
        column->addWidget(new mindmap_editor::SpectrumGuideCard(box));
        column->addStretch();
        fixture.show(box);
        save(fixture.window, "zinc-" + mode + "-spectrum-guide-card");
        // The task ends when the dialog closes, so it is started without waiting for it; the
        // picture is taken while the dialog is still open.
        QCoro::connect(mindmap_editor::showSpectrumGuideDialog(fixture.host), &fixture.window,
                       [] {});
        drainEvents();
        save(fixture.window, "zinc-" + mode + "-spectrum-guide-dialog");
    }
}

TEST(MindmapEditingGallery, TheSaveAndSyncActionsInEachState) {
    // Flags left out keep their defaults, which describe a map that is saved and synced; each row
    // names just what differs from that.
    const struct {
        const char *name;
        mindmap_editor::MindmapSyncInputs inputs;
    } rows[] = {
        {"synced", {}},
        {"saved", {.remoteSynced = false}},
        {"unsaved", {.editorDirty = true, .localSaved = false, .remoteSynced = false}},
        {"drafts", {.pendingDrafts = true}},
        {"rollback",
         {.localSaved = false,
          .remoteSynced = false,
          .rollbackActive = true,
          .hasSyncDifference = true}},
    };
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        // The height allows 64 pixels for each of the five rows, so a new row needs a larger
        // factor.
        Fixture fixture({.brightness = brightness, .size = {360, 64 * 5}});
        for (const auto &row : rows)
            fixture.host->layout()->addWidget(
                new mindmap_editor::MindmapSyncActions(row.inputs, true, fixture.host));
        fixture.window.show();
        drainEvents();
        save(fixture.window, "zinc-" + modeName(brightness) + "-mindmap-sync-actions");
    }
}

}  // namespace
