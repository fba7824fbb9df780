/*
 * Supplies a rich-text controller with its clipboard hooks and the helpers they use. The paste
 * hook handles plain text with formula markers; the unprocessed-paste hook tries that too, then a
 * clipboard image, then the images named in the HTML. A hook answers true when it has dealt with
 * the paste and false when it has not. Clipboard reads are asynchronous, so hooks hold the
 * controller weakly and test it again before using it. Insertions replace the selection without
 * notifying and then set the cursor, in that order.
 */
#include "shared/rich_content/clipboard_paste.h"

#include "lib/rich_text/clipboard_text.h"
#include "lib/rich_text/editor/clipboard.h"
#include "lib/rich_text/title_delta.h"
#include "widgets/platform/mime_signature.h"

#include <QPointer>
#include <QVariant>

#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace rich_content {

using delta::Delta;
using rich_text::Controller;

namespace {

// Names the dynamic property that carries a controller's number. It is written in
// debugControllerId and read there and in activeClipboardPasteCalls.
constexpr char controllerIdProperty[] = "rich_content.controllerId";

// Paste calls in progress, keyed by the controller's number instead of its address: a call that
// ends after its controller is destroyed can still take its count back. An id without running
// calls has no entry. The map has no lock, so the hooks of all controllers must run on one thread.
std::unordered_map<quint64, int> &activePasteCalls() {
    static std::unordered_map<quint64, int> calls;
    return calls;
}

// The returned count includes this call, so 1 means that no other is running. A missing entry
// starts at 0.
int beginClipboardPasteCall(quint64 id) {
    return ++activePasteCalls()[id];
}

void endClipboardPasteCall(quint64 id) {
    auto &calls = activePasteCalls();
    // Erasing at zero keeps the map from growing with each controller that ever pasted. An unknown
    // id is ignored.
    if (const auto found = calls.find(id); found != calls.end() && --found->second <= 0)
        calls.erase(found);
}

// Ends the call on every way out of the hook, a thrown failure included.
class PasteCall {
public:
    // Only remembers the id; the count is raised separately by beginClipboardPasteCall, and each
    // guard must be matched by one such call.
    explicit PasteCall(quint64 id)
        : id_(id) {}
    ~PasteCall() { endClipboardPasteCall(id_); }
    // A copy would lower the count a second time for the same call.
    PasteCall(const PasteCall &) = delete;
    PasteCall &operator=(const PasteCall &) = delete;

private:
    quint64 id_;
};

// A clipboard read that fails counts as nothing there: the paste goes on with the rest.
template <class T>
QCoro::Task<std::optional<T>> orNone(QCoro::Task<std::optional<T>> read) {
    // The await has to be inside the try, as that is where the read's exception comes out.
    // Exceptions not derived from std::exception still pass through.
    try {
        co_return co_await std::move(read);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> readPlainText() {
    std::optional<QString> text = co_await orNone(rich_text::clipboard().readText());
    // Empty text becomes no text, so callers have a single case to test.
    if (text && text->isEmpty())
        text.reset();
    co_return text;
}

// Pasted text whose formula markers become formulas; false when it inserts nothing.
bool insertMarkedText(Controller &controller, const QString &normalizedText) {
    return detail::insertDeltaAtSelection(
        controller, rich_text::cleanExternalDelta(Delta().insert(normalizedText)));
}

// Whether pasted plain text may fit what one paste may add to the controller. One that cannot
// is no hook's to insert (the editor refuses it whole and says why), and normalising megabytes
// only to find that out held the window; the counts stop at the bounds.
bool plainPasteMayFit(const Controller &controller, const QString &text) {
    // Both limits must hold, the text length against the room left and the formula count against
    // the embed maximum. With room for 100, text that needs at least 101 fails. Passing is no
    // guarantee that the controller accepts the insertion; a refusal is thrown by
    // replaceTextWithoutNotifying.
    const qsizetype room = controller.pasteRoom();
    return rich_text::leastPastedTextLength(text, room) <= room &&
           rich_text::pastedFormulaCount(text, rich_text::maxPastedEmbeds) <=
               rich_text::maxPastedEmbeds;
}

QCoro::Task<bool> defaultPasteHook(std::function<Controller *()> controllerOf) {
    // Becomes null when the controller is destroyed during a wait, which is why it is tested again
    // after each one before use.
    QPointer<Controller> controller(controllerOf());
    if (!controller)
        co_return false;
    const quint64 id = detail::debugControllerId(*controller);
    // Placed before the count is raised, so the early return below is covered as well: a second
    // paste raises the count to 2, returns false and leaves it at 1 for the first.
    const PasteCall call(id);
    // An earlier paste of this controller still waits for the clipboard: the editor's own
    // paste handles this one.
    if (beginClipboardPasteCall(id) >= 2)
        co_return false;
    const std::optional<QString> plain = co_await readPlainText();
    if (!plain || !controller || !plainPasteMayFit(*controller, *plain))
        co_return false;
    const QString text = rich_text::normalizeClipboardPlainText(*plain);
    // The HTML matters only beside a marker: read for nothing, a copied page of megabytes would
    // cross from the program that holds it once more.
    if (!rich_text::detail::holdsPlainMathMarker(text))
        co_return false;
    const std::optional<QString> html = co_await getClipboardHtmlText();
    if (!controller)
        co_return false;
    // The insertion must stay second: it changes the document and may run only once the HTML and
    // the text together call for it.
    co_return rich_text::detail::shouldHandlePlainMathMarker(html, text) &&
        insertMarkedText(*controller, text);
}

QCoro::Task<bool> defaultUnprocessedPasteHook(std::function<Controller *()> controllerOf) {
    QPointer<Controller> controller(controllerOf());
    if (!controller)
        co_return false;
    const std::optional<QString> plain = co_await readPlainText();
    // Read even without a formula marker, unlike in defaultPasteHook, because the image sources
    // further down come from it.
    const std::optional<QString> html = co_await getClipboardHtmlText();
    const QStringList sources = html ? rich_text::extractImageSrcs(*html) : QStringList();
    if (!controller)
        co_return false;
    // Text that does not fit or has no marker is no reason to stop here: the clipboard may still
    // hold an image.
    if (plain && plainPasteMayFit(*controller, *plain)) {
        const QString text = rich_text::normalizeClipboardPlainText(*plain);
        if (rich_text::detail::shouldHandlePlainMathMarker(html, text) &&
            insertMarkedText(*controller, text))
            co_return true;
    }
    const std::optional<QByteArray> bytes = co_await getClipboardImageBytes();
    if (bytes && !bytes->isEmpty()) {
        // The clipboard's image goes first and the HTML's remaining ones follow. For three HTML
        // sources the list is the clipboard image, then the second and third, as far as those can
        // be resolved.
        QStringList images;
        if (const std::optional<QString> source = co_await clipboardImageBytesToDataUrl(*bytes))
            images.append(*source);
        // The clipboard's image is the first of the HTML's images, in a form the HTML lacks.
        if (sources.size() >= 2)
            images.append(co_await resolveClipboardHtmlImageSources(sources.mid(1)));
        if (controller)
            insertImagesAtSelection(*controller, images);
        co_return true;
    }
    // Reached only without image bytes, so the first source is resolved along with the others.
    // When none is usable the answer is false and nothing has been inserted.
    if (!sources.isEmpty()) {
        const QStringList images = co_await resolveClipboardHtmlImageSources(sources);
        if (!images.isEmpty() && controller) {
            insertImagesAtSelection(*controller, images);
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<QString> defaultPlainTextHook(QString text) {
    co_return rich_text::normalizeClipboardPlainText(text);
}

QCoro::Task<std::optional<Delta>> defaultRichDeltaHook(Delta converted, bool fromOutside) {
    // Content from inside gets no replacement delta; only content from outside is cleaned.
    if (!fromOutside)
        co_return std::nullopt;
    co_return rich_text::cleanExternalDelta(converted);
}

QCoro::Task<std::optional<QString>> imageHook(QByteArray bytes) {
    return clipboardImageBytesToDataUrl(std::move(bytes));
}

}  // namespace

// The caller owns the controller. The hooks stored in it reach it through a weak pointer, and both
// paste hooks return false when that is null.
std::unique_ptr<Controller> createClipboardAwareController(Delta document,
                                                           rich_text::TextSelection selection) {
    auto controller = std::make_unique<Controller>(std::move(document), selection);
    // The hooks run only on a paste, when the controller exists; they never keep it alive.
    QPointer<Controller> self(controller.get());
    controller->setClipboardHooks(
        buildDefaultFirstClipboardControllerConfig([self] { return self.data(); }));
    return controller;
}

rich_text::ClipboardHooks
buildDefaultFirstClipboardControllerConfig(std::function<Controller *()> controller) {
    rich_text::ClipboardHooks hooks;
    // The lambda is not itself a coroutine: it passes its getter by value into one, whose frame
    // then has a copy of its own. A paste that is still waiting therefore does not depend on this
    // lambda staying alive.
    hooks.paste = [controller] { return defaultPasteHook(controller); };
    hooks.image = imageHook;
    hooks.richDelta = defaultRichDeltaHook;
    hooks.plainText = defaultPlainTextHook;
    hooks.unprocessedPaste = [controller] { return defaultUnprocessedPasteHook(controller); };
    return hooks;
}

// The image hook is the one part the caller cannot choose; the other four are stored as given.
rich_text::ClipboardHooks buildExperimentalClipboardControllerConfig(
    std::function<QCoro::Task<bool>()> paste,
    std::function<QCoro::Task<QString>(QString)> plainText,
    std::function<QCoro::Task<std::optional<Delta>>(Delta, bool)> richDelta,
    std::function<QCoro::Task<bool>()> unprocessedPaste) {
    rich_text::ClipboardHooks hooks;
    hooks.paste = std::move(paste);
    hooks.image = imageHook;
    hooks.richDelta = std::move(richDelta);
    hooks.plainText = std::move(plainText);
    hooks.unprocessedPaste = std::move(unprocessedPaste);
    return hooks;
}

QCoro::Task<std::optional<QString>> clipboardImageBytesToDataUrl(QByteArray bytes,
                                                                 std::optional<QString> mimeHint) {
    if (bytes.isEmpty())
        co_return std::nullopt;
    // The type found in the bytes wins over the hint, and `image/png` is the last resort. PNG
    // bytes with the hint `image/jpeg` are thus labelled `image/png`. Base64 makes four characters
    // of every three bytes, so 3000 bytes become 4000 characters after the prefix.
    QString mimeType =
        app::mimeTypeBySignature(bytes).value_or(mimeHint.value_or(QStringLiteral("image/png")));
    co_return QStringLiteral("data:") + mimeType + QStringLiteral(";base64,") +
        QString::fromLatin1(bytes.toBase64());
}

// Keeps the order of the sources but may return fewer. Data URLs are decoded and encoded again,
// which corrects a declared type that contradicts the bytes; those that cannot be parsed or are
// empty are skipped. Sources starting with `http`, `https` included, pass unchanged and are not
// downloaded. Anything else, such as a local file path, is dropped.
QCoro::Task<QStringList> resolveClipboardHtmlImageSources(QStringList sources) {
    QStringList resolved;
    for (const QString &source : sources) {
        if (source.startsWith(QLatin1String("data:"))) {
            const std::optional<rich_text::ParsedDataUrl> parsed = rich_text::parseDataUrl(source);
            if (!parsed)
                continue;
            if (std::optional<QString> url =
                    co_await clipboardImageBytesToDataUrl(parsed->bytes, parsed->mimeType))
                resolved.append(*url);
        } else if (source.startsWith(QLatin1String("http"))) {
            resolved.append(source);
        }
    }
    co_return resolved;
}

bool insertImagesAtSelection(Controller &controller, const QStringList &sources) {
    if (sources.isEmpty())
        return false;
    Delta images;
    for (const QString &source : sources)
        images.insertEmbed(delta::Json{{"image", source.toStdString()}})
            .insert(QStringLiteral("\n"));
    // Taken before the replacement, since both the replaced range and the new cursor position are
    // reckoned from the old selection.
    const rich_text::TextSelection selection = controller.selection();
    replaceTextWithoutNotifying(controller, images, selection.start(),
                                selection.end() - selection.start());
    // Each image takes two positions, one for the embed and one for its line break. Two images
    // inserted at 10 put the cursor at 14.
    controller.updateSelection(
        rich_text::TextSelection::collapsed(selection.start() + 2 * sources.size()));
    return true;
}

// Leaves the selection to the caller, which must update it afterwards. A refusal is thrown, not
// returned, so a caller cannot go on to move the cursor past content that was never inserted.
void replaceTextWithoutNotifying(Controller &controller, const Delta &delta, qsizetype index,
                                 qsizetype length) {
    if (!controller.replace(index, length, delta, std::nullopt, rich_text::ChangeOrigin::user,
                            /*notify=*/false))
        throw std::runtime_error("the editor refused the pasted content");
}

// A clipboard that cannot give HTML and a read that fails both come back as no value, so callers
// need no error handling for either.
QCoro::Task<std::optional<QString>> getClipboardHtmlText() {
    rich_text::Clipboard &clipboard = rich_text::clipboard();
    if (!clipboard.canReadHtml())
        co_return std::nullopt;
    co_return co_await orNone(clipboard.readHtml());
}

QCoro::Task<std::optional<QByteArray>> getClipboardImageBytes() {
    rich_text::Clipboard &clipboard = rich_text::clipboard();
    if (!clipboard.canReadImage())
        co_return std::nullopt;
    co_return co_await orNone(clipboard.readImage());
}

// Does nothing when copying images is unsupported; isImageCopyToClipboardSupported tells that
// beforehand. Unlike in the reads above, an exception from the copy itself reaches the caller.
QCoro::Task<void> copyImageToClipboard(QByteArray bytes) {
    rich_text::Clipboard &clipboard = rich_text::clipboard();
    if (clipboard.canCopyImage())
        co_await clipboard.copyImage(std::move(bytes));
}

QCoro::Task<bool> isImageCopyToClipboardSupported() {
    co_return rich_text::clipboard().canCopyImage();
}

namespace detail {

bool insertDeltaAtSelection(Controller &controller, const Delta &delta) {
    // Measured on the delta before its embeds are normalised, so normalising must not change the
    // length or the cursor would land in the wrong place. An empty insertion returns before the
    // selected text is touched.
    const qsizetype inserted = rich_text::insertedLengthOfDelta(delta);
    if (inserted < 1)
        return false;
    const rich_text::TextSelection selection = controller.selection();
    replaceTextWithoutNotifying(controller, rich_text::normalizeDeltaEmbedData(delta),
                                selection.start(), selection.end() - selection.start());
    // With 4 to 7 selected and a delta of length 5, three positions are replaced and the cursor
    // goes to 9.
    controller.updateSelection(rich_text::TextSelection::collapsed(selection.start() + inserted));
    return true;
}

// Only looks: a controller that has no number yet is not given one, and the answer is 0, as it is
// when no paste is running.
int activeClipboardPasteCalls(const QObject &controller) {
    const QVariant id = controller.property(controllerIdProperty);
    if (!id.isValid())
        return 0;
    const auto found = activePasteCalls().find(id.toULongLong());
    return found == activePasteCalls().end() ? 0 : found->second;
}

// Numbers a controller the first time it is asked for and returns the same number from then on.
// Counting starts at 1, and numbers are not handed out again after a controller is gone, so a late
// paste call cannot lower the count of a newer controller.
quint64 debugControllerId(const QObject &controller) {
    static quint64 next = 0;
    const QVariant id = controller.property(controllerIdProperty);
    if (id.isValid())
        return id.toULongLong();
    // A dynamic property goes with the controller, so the number never outlives it.
    const_cast<QObject &>(controller).setProperty(controllerIdProperty, ++next);
    return next;
}

}  // namespace detail

}  // namespace rich_content
