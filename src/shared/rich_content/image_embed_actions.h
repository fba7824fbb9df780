#pragma once

// What an image embed's view calls when it is tapped: the image's menu, each entry wired to one
// action of a fresh ImageEmbedActionCoordinator.

#include "lib/rich_text/editor/embed_builder.h"
#include "shared/rich_content/image_embed_action_coordinator.h"
#include "shared/rich_content/image_source.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace rich_content {

struct ImageActionTarget {
    // The context the builder was given for the embed.
    rich_text::EmbedContext context;
    // The embed's view: dialogs open over its window, and nothing is reported once it is gone.
    QPointer<QWidget> view;
    // Called when the last image equal to this one leaves the document; optional.
    std::function<void()> onRemoved;
    // The bytes saved and copied.
    std::function<QCoro::Task<std::optional<QByteArray>>()> loadBytes;
    // Remembered on the controller when copying, so that the editor's own paste inserts the
    // same image at the same size.
    std::optional<QString> copiedImageUrl;
    // Put on the clipboard instead when the image cannot be.
    std::optional<QString> onUnavailableCopyText;
    // An in-memory source without bytes has nothing to zoom: zoom then does nothing.
    ImageSource zoomSource;
    // The source text or URL the suggested file name is made from.
    QString suggestedFileNameFrom;
    // The size the view shows now, where the document gives one: the resize dialog starts there.
    std::optional<double> currentWidth, currentHeight;
    QString removedFeedback = QStringLiteral("已移除图片");
};

// Opens the image's menu over the view (or, without one, the editor). Returns at once; the menu
// and the chosen action run on their own.
void openImageEmbedActions(ImageActionTarget target, ImageActionServices services = {});

}  // namespace rich_content
