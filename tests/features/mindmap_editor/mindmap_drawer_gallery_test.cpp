// The drawer and what it opens, rendered into the component gallery, light and dark: the rail
// beside the map, the sheet in the editable mode with the seat-fee summary and in the errata
// mode, the AI dialog idle, running and failed, and the learning order empty and full.

#include "editing_page_fixture.h"
#include "editor_dialog_fixture.h"
#include "features/mindmap_editor/widgets/drawer/ai_generation_dialog.h"
#include "features/mindmap_editor/widgets/drawer/learning_path_dialog.h"
#include "features/mindmap_editor/widgets/drawer/mindmap_drawer_panel.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "gallery_image.h"
#include "lib/ui/text_field.h"
#include "protocol/features/ai/ai.h"
#include "protocol/features/spectrum/production/production.h"

#include <gtest/gtest.h>

namespace {

using editing_page_test::Fixture;
using test_support::drainEvents;

using mindmap_editor_gallery::modeName;
using mindmap_editor_gallery::save;

// Six nodes under two roots, with three problems: two on one node and one on another. One node
// hangs under both roots, so the full learning order also shows a shared node coming once.
edit_mindmap_test::EditSpectrumPtr drawerGallerySpectrum() {
    using edit_mindmap_test::idOf;
    using edit_mindmap_test::makeNode;
    using edit_mindmap_test::problemWith;
    return edit_mindmap_test::makeEditSpectrum(
        {makeNode("函数的概念", {"定义域", "值域"}),
         makeNode("定义域", {"例题 1"}, {problemWith(idOf("c1")), problemWith(idOf("c2"))}),
         makeNode("值域", {}, {problemWith(idOf("c3"))}), makeNode("例题 1"),
         makeNode("单调性", {"例题 2", "值域"}), makeNode("例题 2")},
        edit_mindmap_test::idsOf({"函数的概念", "单调性"}));
}

// The counts are written by hand and have to match the map above: 6 nodes and 3 problems. Both a
// local estimate and a server quote are set; the summary shows the quote when there is one, so the
// picture has 36 and not 28.
authoring::SeatFeeEstimateState drawerGalleryEstimate() {
    authoring::SeatFeeEstimateState estimate;
    estimate.available = true;
    estimate.nodeCount = 6;
    estimate.problemCount = 3;
    estimate.localEstimatePoints = 28;
    auto quote = std::make_shared<protocol::SeatFeeQuoteResult>();
    quote->seatFeePoints = 36;
    estimate.serverQuote = quote;
    return estimate;
}

// Each pairing of brightness and mode gets its own fixture, since all four settings are fixed when
// it is built. The sheet is opened by a click on the rail, as a user would open it.
TEST(MindmapDrawerGallery, TheRailAndTheSheetInBothModes) {
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = modeName(brightness);
        for (const bool errata : {false, true}) {
            Fixture fixture({.editSpectrum = drawerGallerySpectrum(),
                             .errata = errata,
                             .estimate = drawerGalleryEstimate(),
                             .brightness = brightness,
                             .size = {720, 520}});
            auto *body = fixture.show(new mindmap_editor::MindmapOverlayBody(
                fixture.state(), fixture.root->read(authoring::rollbackProvider), {}, nullptr,
                nullptr, fixture.host));
            // The rail's image name does not contain the mode, so saving it in the errata round as
            // well would use the same name twice.
            if (!errata)
                save(fixture.window, "zinc-" + mode + "-mindmap-drawer-rail");
            auto *panel = body->findChild<mindmap_editor::MindmapDrawerPanel *>();
            ASSERT_NE(panel, nullptr);
            panel->rail()->click();
            drainEvents();
            // Runs the opening animation to its end, so that the picture shows the sheet at rest
            // and not partway in.
            test_support::finishAnimations(&fixture.window);
            save(fixture.window,
                 "zinc-" + mode +
                     (errata ? "-mindmap-drawer-sheet-errata" : "-mindmap-drawer-sheet-editable"));
        }
    }
}

// Opens the dialog by calling its function directly. The drawer's own entry is greyed for an empty
// map, so the empty picture could not be reached through it.
TEST(MindmapDrawerGallery, TheLearningOrderEmptyAndFull) {
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = modeName(brightness);
        for (const bool empty : {true, false}) {
            Fixture fixture({.editSpectrum = drawerGallerySpectrum(),
                             .brightness = brightness,
                             .size = {640, 640}});
            auto *host = fixture.show(new QWidget(fixture.host));
            // A default-made index has no nodes and no roots, hence no steps.
            mindmap_editor::showLearningPathDialog(host, empty ? mindmap::MindmapIndex()
                                                               : fixture.state().index());
            drainEvents();
            save(fixture.window, "zinc-" + mode + "-learning-path-" +
                                     (empty ? QStringLiteral("empty") : QStringLiteral("full")));
        }
    }
}

class AiDialogGalleryTest : public editor_dialog_test::EditorDialogFixture {};

// One loaded session serves both brightnesses. Each round opens the dialog, saves it idle, holds
// the server's reply to save it running, then lets the failure through and closes it.
TEST_F(AiDialogGalleryTest, IdleRunningAndFailed) {
    start({.given = drawerGallerySpectrum()});
    ASSERT_TRUE(waitLoaded());
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = modeName(brightness);
        showWindow(brightness, {860, 620});
        // The task is started without being waited for, so that the test can go on while the
        // dialog is open.
        QCoro::connect(mindmap_editor::showAiGenerationDialog(view), view, [] {});
        drainEvents();
        auto *dialog = qobject_cast<mindmap_editor::AiGenerationDialog *>(topDialog());
        ASSERT_NE(dialog, nullptr);
        save(*window, "zinc-" + mode + "-ai-generation-dialog-idle");

        protocol::AiGenerationResponse reply;
        reply.success = false;
        reply.status = protocol::AiGenerationTaskStatus::failed;
        reply.errorCode = protocol::AiGenerationErrorCode::moderationRejected;
        // A held reply stays back until releaseHeld(), which keeps the dialog in its running state
        // for as long as the picture needs.
        server.replyAlways("aiSpectrum", "generateDraft",
                           {.body = app_test::jsonText(reply.toJson()), .held = true});
        dialog->field()->setText(
            QStringLiteral("围绕一元二次方程：定义、判别式、根的情况，每部分配两道典型例题。"));
        // Requests of the first round are still in the server's list in the second, so the wait is
        // for one more than before and not for a fixed number.
        const auto before = server.requests().size();
        dialog->generateButton()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return server.requests().size() > before; }));
        drainEvents();
        save(*window, "zinc-" + mode + "-ai-generation-dialog-running");

        server.releaseHeld();
        // The message label is hidden while a generation runs, so its appearing marks the end of
        // the failed one.
        ASSERT_TRUE(test_support::waitUntil([&] { return !dialog->messageLabel()->isHidden(); }));
        drainEvents();
        save(*window, "zinc-" + mode + "-ai-generation-dialog-failed");
        // Closes the dialog, so that topDialog() finds the new one in the next round.
        dialog->done();
        drainEvents();
    }
}

}  // namespace
