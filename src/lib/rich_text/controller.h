#pragma once

// The state of one rich-text editor: a Delta document ending in a line feed (the source of
// truth; the editor view only mirrors it), a selection, the undo history and the clipboard hooks
// of its paste. Every change goes through here, so views, toolbars and services all see the same
// document.
//
// Two channels report changes. documentChanged carries every change to the document, with the
// document before it: views mirror it. changed tells listeners (toolbars, notifiers) that the
// document or the selection moved; the "without notifying" forms of the mutators skip it, so a
// caller that makes several steps can notify once at the end.

#include "lib/delta/delta.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace rich_text {

using Json = delta::Json;

// Offsets into the document; a negative one means there is no selection.
struct TextSelection {
    qsizetype base = 0;
    qsizetype extent = 0;

    static TextSelection collapsed(qsizetype offset) { return {offset, offset}; }
    static TextSelection none() { return {-1, -1}; }
    bool isValid() const { return base >= 0 && extent >= 0; }
    bool isCollapsed() const { return base == extent; }
    qsizetype start() const { return std::min(base, extent); }
    qsizetype end() const { return std::max(base, extent); }
    friend bool operator==(const TextSelection &, const TextSelection &) = default;
};

// Who made a change: it decides how the change enters the history.
enum class ChangeOrigin : std::uint8_t {
    program,  // a call of the application: its own undo step
    typing,   // keys typed one after another: merged until a pause or a caret jump
    user,     // one user action (an input-method commit, a paste, a cut): its own undo step
    history,  // an undo or a redo: not recorded again
    silent,   // not recorded: the history cannot take it back, and forgets its older steps
};

// An image copied from an editor of this program: its source and its "style" attribute, so
// that the editor's paste inserts it again at the same size.
struct CopiedImage {
    QString url;
    QString style;  // empty: no size
};

// What one paste may add to any editor, whatever room its document has: showing more holds the
// window for a second or more, or takes tens of megabytes (bench/README.md, paste_key_bench:
// every line shown costs about 15 µs and 1.2 KB, every formula or picture a quarter of a
// millisecond and more as they grow in number). A paste past either is refused whole and says
// why.
inline constexpr qsizetype maxPastedLength = 30'000;
// Formulas and pictures alike.
inline constexpr qsizetype maxPastedEmbeds = 500;

// The hooks the paste calls, in its fixed order (see paste.h). An absent hook is skipped.
// In a controller with a maximum length, a paste that cannot fit is refused before any hook is
// asked: the hooks may normalise the plain text and turn its formula markers into formulas
// (leastPastedTextLength), and turn the formula markers of converted HTML into formulas
// (leastPastedHtmlLength), and shorten neither further.
struct ClipboardHooks {
    // First on every paste; true: handled, nothing else happens.
    std::function<QCoro::Task<bool>()> paste;
    // Image bytes on the clipboard; the source of the image to insert, or none.
    std::function<QCoro::Task<std::optional<QString>>(QByteArray bytes)> image;
    // HTML or Markdown converted to a Delta; a replacement, or none to keep it.
    std::function<QCoro::Task<std::optional<delta::Delta>>(delta::Delta converted,
                                                           bool fromOutside)>
        richDelta;
    // The clipboard's plain text; the text to paste.
    std::function<QCoro::Task<QString>(QString text)> plainText;
    // When the clipboard has no plain text at all; true: handled.
    std::function<QCoro::Task<bool>()> unprocessedPaste;
};

class Controller : public QObject {
    Q_OBJECT

public:
    // A document that does not end in a line feed gets one.
    explicit Controller(delta::Delta document = delta::Delta::emptyDocument(),
                        TextSelection selection = TextSelection::collapsed(0),
                        QObject *parent = nullptr);
    ~Controller() override;

    const delta::Delta &document() const { return document_; }
    // The document's length, its final line feed included.
    qsizetype length() const { return document_.length(); }
    const TextSelection &selection() const { return selection_; }

    // Moves the selection, clamped into the document (a negative offset stays: no selection).
    // A move that the last typed change did not make ends the typing's undo step.
    void updateSelection(TextSelection selection, bool notify = true);

    // Replaces `length` characters at `index` with `with` (inserts only; the attributes of the
    // inserts are kept) and moves the selection when one is given. The range is clamped into
    // the document, before its final line feed for insertions. False when refused: read-only,
    // or nothing would change.
    bool replace(qsizetype index, qsizetype length, const delta::Delta &with,
                 std::optional<TextSelection> selection,
                 ChangeOrigin origin = ChangeOrigin::program, bool notify = true);
    bool replaceText(qsizetype index, qsizetype length, const QString &text,
                     std::optional<TextSelection> selection,
                     ChangeOrigin origin = ChangeOrigin::program, bool notify = true);
    // Sets attributes on a range; a null value removes its key. On an empty range at the
    // caret the attributes wait for the next typed text (toggledAttributes).
    bool format(qsizetype index, qsizetype length, const Json &attributes,
                ChangeOrigin origin = ChangeOrigin::program, bool notify = true);
    // Applies a change whose base is the whole document; the other mutators end here.
    bool compose(const delta::Delta &change, std::optional<TextSelection> selection,
                 ChangeOrigin origin = ChangeOrigin::program, bool notify = true);
    // Replaces the whole document and forgets the history. Each call counts as a new document:
    // documentGeneration() tells a replaced document from one changed in place.
    std::uint64_t documentGeneration() const { return documentGeneration_; }
    void setDocument(delta::Delta document, TextSelection selection = TextSelection::collapsed(0));

    // Text typed at the caret takes the attributes of the text before it, these merged over
    // them; they are forgotten when the caret moves.
    const Json &toggledAttributes() const { return toggled_; }
    // The attributes that text typed at the selection gets, and the line attributes there: what
    // toolbars show as set.
    Json selectionStyle() const;

    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);

    // A change that would make the document longer than this (its final line feed counted) is
    // refused whole and reported by lengthRefused; undo, redo and silent replacements are the
    // program's own and pass. Shortening a document already longer is always allowed.
    std::optional<qsizetype> maximumLength() const { return maximumLength_; }
    void setMaximumLength(std::optional<qsizetype> length) { maximumLength_ = length; }
    // For callers that know before building a change that it removes `removed` characters and
    // inserts at least `inserted`: true, and lengthRefused reported as for the change itself,
    // when no such change could be taken.
    bool refusesLength(qsizetype removed, qsizetype inserted,
                       ChangeOrigin origin = ChangeOrigin::user);
    // The most characters a change of the user's that removes `removed` characters may insert;
    // none without a maximum. Counting what a paste inserts can stop there.
    std::optional<qsizetype> insertionRoom(qsizetype removed) const;
    // The most characters a paste over the selection may insert: the room the maximum leaves,
    // and never more than maxPastedLength.
    qsizetype pasteRoom() const;

    // Ends the controller's use while views may still hold it: it turns read-only for good and
    // lets go of its history and paste hooks. Only the first call does anything.
    void dispose();
    bool isDisposed() const { return disposed_; }

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    bool undo();
    bool redo();
    void clearHistory();
    // The next typed change starts a new undo step.
    void breakTypingStep() { mergeTyping_ = false; }
    // Typing pauses longer than this end an undo step.
    static constexpr std::int64_t typingStepPauseMs = 1000;
    // Monotonic milliseconds; tests replace it.
    void setClock(std::function<std::int64_t()> nowMs);

    const std::optional<CopiedImage> &copiedImage() const { return copiedImage_; }
    void setCopiedImage(std::optional<CopiedImage> image) { copiedImage_ = std::move(image); }

    const ClipboardHooks &clipboardHooks() const { return hooks_; }
    void setClipboardHooks(ClipboardHooks hooks) { hooks_ = std::move(hooks); }

    // Sends `changed` once, for callers that used the forms without notifying.
    void notifyListeners() {
        unnotified_ = false;
        emit changed();
    }

signals:
    // Every change of the document, applied to `before`.
    void documentChanged(const delta::Delta &change, const delta::Delta &before,
                         rich_text::ChangeOrigin origin);
    void selectionMoved(const rich_text::TextSelection &selection);
    // The document or the selection changed (unless a caller asked not to notify).
    void changed();
    void readOnlyChanged(bool readOnly);
    // A change was refused: the document would have reached `length`, past maximumLength().
    // A refusal told before the change was built (refusesLength) gives the least length the
    // change could reach, which a paste counts no further than needed.
    void lengthRefused(qsizetype length);
    void disposed();

private:
    struct Step {
        delta::Delta change;
        delta::Delta inverse;
        TextSelection selectionBefore;
        TextSelection selectionAfter;
    };
    void record(const delta::Delta &change, const delta::Delta &inverse,
                const TextSelection &before, const TextSelection &after, ChangeOrigin origin);
    bool applyStep(const Step &step, bool forward);
    TextSelection clamped(TextSelection selection) const;
    bool exceedsMaximum(qsizetype lengthAfter, ChangeOrigin origin) const;

    delta::Delta document_;
    std::uint64_t documentGeneration_ = 0;
    TextSelection selection_;
    Json toggled_;
    bool readOnly_ = false;
    bool disposed_ = false;
    std::optional<qsizetype> maximumLength_;
    // A change or move was made without notifying: the next notifying call reports it even
    // when it changes nothing itself.
    bool unnotified_ = false;
    std::vector<Step> undo_;
    std::vector<Step> redo_;
    bool mergeTyping_ = false;
    std::int64_t lastTypingMs_ = 0;
    TextSelection typedSelection_ = TextSelection::none();
    std::function<std::int64_t()> nowMs_;
    std::optional<CopiedImage> copiedImage_;
    ClipboardHooks hooks_;
};

}  // namespace rich_text
