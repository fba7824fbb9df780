/*
 * Turns a tap on an image into its menu and ties each entry to a coordinator made for that one
 * opening. The callbacks share the coordinator and a constant copy of the target through shared
 * pointers, so both last as long as the menu or a running action needs them. The asynchronous
 * actions go through runAction; removal is a plain call.
 */
#include "shared/rich_content/image_embed_actions.h"

#include "services/core/app_log.h"
#include "shared/rich_content/image_action_dialogs.h"

#include <exception>
#include <memory>
#include <utility>

namespace rich_content {

namespace {

using Coordinator = std::shared_ptr<ImageEmbedActionCoordinator>;

// Runs an action to its end with its coordinator alive; a failure is logged, the editor goes on.
QCoro::Task<void> runAction(Coordinator keep, QCoro::Task<void> action) {
    // keep lives in the coroutine's frame, so the coordinator outlasts the task, whose code
    // reaches it through a bare this.
    try {
        co_await std::move(action);
    } catch (const std::exception &error) {
        app::logLine(QStringLiteral("[image_actions] action failed: ") +
                     QString::fromUtf8(error.what()));
    }
    keep.reset();
}

}  // namespace

void openImageEmbedActions(ImageActionTarget target, ImageActionServices services) {
    QWidget *context = target.view ? target.view.data() : target.context.editor;
    if (!context)
        return;
    const bool readOnly = target.context.readOnly;
    // The target is copied here because the next statement moves it away.
    const auto coordinator = std::make_shared<ImageEmbedActionCoordinator>(
        target.view, target.context, readOnly, target.onRemoved, target.removedFeedback,
        std::move(services));
    const auto shared = std::make_shared<const ImageActionTarget>(std::move(target));

    auto onResize = [coordinator, shared] {
        runAction(coordinator, coordinator->resize(shared->currentWidth, shared->currentHeight));
    };
    auto onCopy = [coordinator, shared] {
        runAction(coordinator,
                  coordinator->copyImageBytes(shared->loadBytes, shared->copiedImageUrl,
                                              shared->onUnavailableCopyText));
    };
    auto onRemove = [coordinator] { coordinator->removeEmbed(); };
    auto onSave = [coordinator, shared] {
        // Named when the entry is chosen, so an IMG_ name carries the time of the save.
        const QString name =
            suggestedImageFileName(shared->suggestedFileNameFrom, *coordinator->services().clock);
        runAction(coordinator, coordinator->saveImageBytes(shared->loadBytes, name));
    };
    auto onZoom = [coordinator, shared] {
        if (shared->zoomSource.kind == ImageSource::Kind::memory &&
            shared->zoomSource.bytes.isEmpty())
            return;
        runAction(coordinator, coordinator->zoomWithImageProvider(shared->zoomSource));
    };
    // Dropping the returned task does not cancel it: a QCoro task starts at once and runs on
    // detached.
    showQuillImageOptionsMenu(context, std::move(onCopy), std::move(onRemove), std::move(onResize),
                              std::move(onSave), std::move(onZoom), readOnly);
}

}  // namespace rich_content
