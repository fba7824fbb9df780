#pragma once

// The system's side of every editor's paste: the hooks its controllers carry. Formula markers
// in pasted text or HTML become formulas, pasted text is normalised, and clipboard images and
// the images of pasted HTML become image embeds. Also the thin clipboard access the image
// actions use.

#include "lib/delta/delta.h"
#include "lib/rich_text/controller.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace rich_content {

// A controller whose paste runs the system's hooks (buildDefaultFirstClipboardControllerConfig).
std::unique_ptr<rich_text::Controller> createClipboardAwareController(
    delta::Delta document,
    rich_text::TextSelection selection = rich_text::TextSelection::collapsed(0));

// The five hooks; the paste and unprocessed-paste hooks find their controller through `controller`
// when a paste runs.
rich_text::ClipboardHooks
buildDefaultFirstClipboardControllerConfig(std::function<rich_text::Controller *()> controller);
// Hooks of the caller's choosing; the image hook is always clipboardImageBytesToDataUrl.
rich_text::ClipboardHooks buildExperimentalClipboardControllerConfig(
    std::function<QCoro::Task<bool>()> paste,
    std::function<QCoro::Task<QString>(QString)> plainText,
    std::function<QCoro::Task<std::optional<delta::Delta>>(delta::Delta, bool)> richDelta,
    std::function<QCoro::Task<bool>()> unprocessedPaste);

// "data:<type>;base64,<bytes>", the type read from the bytes' signature, else the hint, else
// image/png. None for no bytes.
QCoro::Task<std::optional<QString>>
clipboardImageBytesToDataUrl(QByteArray bytes, std::optional<QString> mimeHint = std::nullopt);

// The sources worth inserting, in order: data URLs stored again as Base64 with a type read from
// their bytes, web addresses as they are; file paths, content ids and relative addresses dropped.
QCoro::Task<QStringList> resolveClipboardHtmlImageSources(QStringList sources);

// Replaces the selection with one image embed and a line feed per source and puts the caret after
// them. False for no sources.
bool insertImagesAtSelection(rich_text::Controller &controller, const QStringList &sources);

// Replaces a range without telling the controller's listeners. Throws when the controller refuses.
void replaceTextWithoutNotifying(rich_text::Controller &controller, const delta::Delta &delta,
                                 qsizetype index, qsizetype length);

// The clipboard access of the image actions. Reads return none where the platform offers no such
// read, and where it fails.
QCoro::Task<std::optional<QString>> getClipboardHtmlText();
QCoro::Task<std::optional<QByteArray>> getClipboardImageBytes();
QCoro::Task<void> copyImageToClipboard(QByteArray bytes);
QCoro::Task<bool> isImageCopyToClipboardSupported();

namespace detail {

// Replaces the selection with the delta and puts the caret after what it inserted. False, and
// nothing changed, when it inserts nothing.
bool insertDeltaAtSelection(rich_text::Controller &controller, const delta::Delta &delta);

// Paste hook calls of the controller that have started and not yet ended; the count lives
// beside the controller without keeping it alive.
int activeClipboardPasteCalls(const QObject &controller);
// The number that identifies the controller while it lives, given on first use.
quint64 debugControllerId(const QObject &controller);

}  // namespace detail

}  // namespace rich_content
