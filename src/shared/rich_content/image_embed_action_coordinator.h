#pragma once

// The actions on one image embed of one editor: zoom, save, copy, remove and resize. A
// coordinator is made each time an image's menu opens; it finds where its embed stands in the
// document, changes the document through the editor's controller and reports each outcome as a
// toast, unless the embed's view has gone meanwhile.

#include "lib/async/clock.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "shared/rich_content/image_source.h"
#include "widgets/platform/app_file_saver.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace rich_text {
class DocumentMirror;
}

namespace rich_content {

// Yields the image's bytes, or none.
using ImageBytesLoader = std::function<QCoro::Task<std::optional<QByteArray>>()>;

// What the actions reach outside the editor; tests give their own.
struct ImageActionServices {
    // The time of "IMG_<milliseconds>" names.
    async::Clock *clock = &async::Clock::system();
    // Saving asks through its file dialog.
    app::AppFileSaver fileSaver;
    // The screen the resize dialog's sliders reach across; none: the view's screen.
    std::optional<QSize> screenSize;
};

// Removing and resizing find the embed by its node first (the very node at the offset it
// reports), else the one insert of the document equal to it: same type, same data, the custom
// envelope of a one-entry map counting as the direct form. Several equal inserts and none of
// them its node: it acts on none and says so.
//
// The coordinator must outlive the tasks of its actions (openImageEmbedActions keeps it with
// them).
class ImageEmbedActionCoordinator {
public:
    ImageEmbedActionCoordinator(QPointer<QWidget> view, rich_text::EmbedContext context,
                                bool readOnly, std::function<void()> onRemoved,
                                QString removedFeedback, ImageActionServices services = {});

    // Shows the image full-window; completes when that page is closed.
    QCoro::Task<void> zoomWithImageProvider(ImageSource source);
    // Asks where to save the bytes, suggesting a name made from `suggestedFileName`.
    QCoro::Task<void> saveImageBytes(ImageBytesLoader loadBytes, QString suggestedFileName);
    // Puts the image on the clipboard; with `copiedImageUrl` the editor's own paste inserts the
    // same image at the same size. `onUnavailableCopyText` goes on the clipboard instead when
    // the image cannot.
    QCoro::Task<void> copyImageBytes(ImageBytesLoader loadBytes,
                                     std::optional<QString> copiedImageUrl = std::nullopt,
                                     std::optional<QString> onUnavailableCopyText = std::nullopt);
    void removeEmbed();
    // Whether some insert of the document is equivalent to this embed now.
    bool hasRemainingEquivalentEmbed() const;
    // Opens the resize dialog; completes when it closes.
    QCoro::Task<void> resize(std::optional<double> currentWidth,
                             std::optional<double> currentHeight);
    // False, and nothing changed, in a read-only editor or when the embed cannot be found.
    bool tryApplySize(double width, double height);
    void applySize(double width, double height) { tryApplySize(width, height); }
    bool tryResetAdaptiveSize();
    void resetAdaptiveSize() { tryResetAdaptiveSize(); }

    const ImageActionServices &services() const { return services_; }

private:
    // The embed's node while its editor lives; none after.
    const rich_text::EmbedNode *liveNode() const;
    std::optional<qsizetype> resolveEmbedOffset() const;
    bool opMatchesTargetEmbed(const delta::Json &insert) const;
    // Shows the text where the view sits, when the view is still there.
    void showFeedback(const QString &text);
    // Where feedback goes, taken before a change of the document: the editor rebuilds the views
    // of the embeds that change, ours among them.
    QPointer<QWidget> feedbackAnchor() const;
    void showFeedbackAt(const QPointer<QWidget> &anchor, const QString &text);
    // Takes the view the editor built anew for our embed after our own change.
    void followRebuiltView();

    QPointer<QWidget> view_;
    rich_text::EmbedContext context_;
    QPointer<rich_text::Controller> controller_;
    QPointer<QWidget> editor_;
    QPointer<const rich_text::DocumentMirror> mirror_;
    std::string targetType_;
    std::string targetData_;
    QString style_;
    bool readOnly_;
    std::function<void()> onRemoved_;
    QString removedFeedback_;
    ImageActionServices services_;
};

// The file-name helpers of saving. The name without its extension: the trimmed name up to its
// last "." when that stands after the first character; none for a blank name.
std::optional<QString> extractFileNameWithoutExtension(const QString &name);
// The text after the last "." when that stands after the first and before the last character.
std::optional<QString> extractFileExtension(const QString &name);
// The name to suggest for an image from its source or URL: the last path segment, else
// "IMG_" and the milliseconds since the epoch.
QString suggestedImageFileName(const QString &source, const async::Clock &clock);

}  // namespace rich_content
