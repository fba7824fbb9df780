// Copy, cut and paste: plain text on the system clipboard, the Delta kept in process; a paste
// reads HTML, Markdown files, images or plain text, through the controller's hooks.

#include "lib/rich_text/attributes.h"
#include "lib/rich_text/clipboard_text.h"
#include "lib/rich_text/editor/clipboard.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor_internal.h"
#include "lib/rich_text/html_to_delta.h"
#include "lib/rich_text/markdown_to_delta.h"
#include "lib/ui/toasts.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QFutureWatcher>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace rich_text {

using delta::Delta;

namespace {

// Files copied in a file manager are read only up to this size; bigger ones paste as text.
constexpr qint64 maxPastedFileBytes = 10 * 1024 * 1024;

EditorCopy &lastCopyStore() {
    static EditorCopy copy;
    return copy;
}

// The path of the first copied local file with this suffix; empty without one.
QString copiedFile(const QMimeData *mime, const QString &suffix) {
    if (!mime->hasUrls())
        return {};
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile() && url.toLocalFile().endsWith(suffix, Qt::CaseInsensitive))
            return url.toLocalFile();
    return {};
}

std::optional<QString> fileText(const QString &path) {
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (file.size() > maxPastedFileBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// The fewest characters a paste of the clipboard's plain text can insert: the hooks may
// normalise it and turn its formula markers into formulas (leastPastedTextLength). The count
// stops past the room, which is all a refusal needs, unless the editor's own copy may paste
// instead: that copy pastes as its content, which may be shorter than its text, so the count
// goes on as far as the copy's text to tell whether the pasted text can turn out to be it.
qsizetype leastPlainPaste(const QString &text, qsizetype room) {
    const EditorCopy &last = lastEditorCopy();
    const bool mayBeTheCopy = !last.content.empty() && last.plainText.size() <= text.size();
    qsizetype least =
        leastPastedTextLength(text, mayBeTheCopy ? std::max(room, last.plainText.size()) : room);
    if (mayBeTheCopy && last.plainText.size() >= least)
        least = std::min(least, last.content.insertedLength());
    return least;
}

// What the clipboard holds for one paste, each part read once, before the paste's first wait:
// the clipboard may change meanwhile, and a page copied in another program crosses the display
// server and is decoded again on every read.
struct PastedClipboard {
    // Whether there was a clipboard to read at all.
    bool held = false;
    // None where the platform reads no HTML.
    std::optional<QString> html;
    std::optional<QString> text;
    // The first copied local file of each kind.
    QString htmlFile;
    QString markdownFile;
    // Empty where the platform reads no images.
    ClipboardImage image;

    static PastedClipboard read() {
        PastedClipboard pasted;
        const QMimeData *mime = clipboard().mimeData();
        if (!mime)
            return pasted;
        pasted.held = true;
        if (mime->hasHtml() && clipboard().canReadHtml())
            pasted.html = mime->html();
        if (mime->hasText())
            pasted.text = mime->text();
        pasted.htmlFile = copiedFile(mime, QStringLiteral(".html"));
        pasted.markdownFile = copiedFile(mime, QStringLiteral(".md"));
        if (clipboard().canReadImage())
            pasted.image = ClipboardImage::of(*mime);
        return pasted;
    }
};

// The least a paste of this clipboard inserts, told before any hook runs: characters counted
// no further than past the paste's room (Controller::pasteRoom), formulas no further than past
// maxPastedEmbeds; nothing where it cannot be told.
//
// What the paste inserts is the clipboard's HTML converted, else (the conversion refused for
// its limits, or empty) its plain text; and the paste hook may insert the plain text first. So
// the least of the two character counts, each stopping at the room. HTML alone whose count
// passes the room is refused even where its conversion would be refused for the parser's limits
// (20 MB, nesting): the unprocessed-paste hook would then insert only its pictures, and the
// page's text would go missing without a word. The paste hook takes plain text for its formula
// markers where no HTML beside it carries content of its own: its formulas count then. A
// copied file or a clipboard image may turn into anything: those go their usual way.
// Converting or normalising megabytes before the paste was refused held the window for
// seconds, and so did copying a page to UTF-8 only to scan it.
struct PasteSize {
    qsizetype characters = 0;
    qsizetype embeds = 0;
};

PasteSize leastPasted(const Controller &controller, const ClipboardHooks &hooks,
                      const PastedClipboard &pasted) {
    if (controller.copiedImage() || !pasted.htmlFile.isEmpty() || !pasted.markdownFile.isEmpty())
        return {};
    if (hooks.image && (!pasted.image.bytes.isEmpty() || !pasted.image.image.isNull()))
        return {};
    const qsizetype room = controller.pasteRoom();
    PasteSize least;
    if (pasted.text) {
        least.characters = leastPlainPaste(*pasted.text, room);
        if (least.characters <= room) {
            if (hooks.paste) {
                const qsizetype formulas = pastedFormulaCount(*pasted.text, maxPastedEmbeds);
                if (formulas > maxPastedEmbeds && !detail::hasRichHtmlPayload(pasted.html))
                    return {0, formulas};
            }
            return {};
        }
    }
    if (pasted.html) {
        const qsizetype fromHtml = leastPastedHtmlLength(*pasted.html, room);
        least.characters = pasted.text ? std::min(least.characters, fromHtml) : fromHtml;
    }
    return least;
}

// The formulas and pictures a pasted document adds.
qsizetype embedsIn(const Delta &content) {
    return std::count_if(content.ops().begin(), content.ops().end(),
                         [](const delta::Op &op) { return op.isEmbed(); });
}

// The toast area of the editor's page, else of its window: a dialog or a sheet floats over the
// window, outside the area that wraps the pages.
ui::ToastArea *toastAreaOf(const QWidget *editor) {
    if (ui::ToastArea *area = ui::ToastArea::of(editor))
        return area;
    return editor->window()->findChild<ui::ToastArea *>();
}

}  // namespace

// The markup a paste may convert: HTML on the clipboard or in a copied file, else a copied
// Markdown file. Plain values, so a worker thread can read and convert them.
struct Editor::Markup {
    std::optional<QString> html;
    QString htmlFile;
    QString markdownFile;
    // What the paste may insert: a copied page surely past it is not converted.
    qsizetype room = maxPastedLength;

    bool isEmpty() const { return !html && htmlFile.isEmpty() && markdownFile.isEmpty(); }

    // The converted document. A converted document makes the Markdown file unnecessary, so it
    // is not read then.
    Converted convert() const;
};

struct Editor::Converted {
    // None when nothing converts to content.
    std::optional<Delta> rich;
    // HTML was there and the converter refused it (past its limits) with nothing in its place.
    bool refused = false;
    // The least a copied page surely past the room inserts; it was not converted.
    std::optional<qsizetype> pastTheRoom;
};

Editor::Converted Editor::Markup::convert() const {
    Converted converted;
    if (const std::optional<QString> text = html ? html : fileText(htmlFile)) {
        // A copied page is counted here, as the clipboard's page was before the paste began:
        // parsing megabytes only to refuse them took a second and 80 MB.
        if (!html) {
            const qsizetype least = leastPastedHtmlLength(*text, room);
            if (least > room) {
                converted.pastTheRoom = least;
                return converted;
            }
        }
        converted.rich = htmlToDelta(*text);
        converted.refused = !converted.rich;
    }
    if (!converted.rich)
        if (const std::optional<QString> markdown = fileText(markdownFile)) {
            converted.rich = markdownToDelta(*markdown);
            converted.refused = converted.refused && !converted.rich;
        }
    // Markup with nothing in it (an empty body) pastes the plain text.
    if (converted.rich && converted.rich->insertedLength() == 0)
        converted.rich.reset();
    return converted;
}

const QString Editor::pasteRefusedTitle = QStringLiteral("无法粘贴该网页内容");
const QString Editor::pasteRefusedDescription =
    QStringLiteral("剪贴板中的网页过大或嵌套过深，本次粘贴未添加");

const QString Editor::pasteTooLongTitle = QStringLiteral("粘贴内容过长");

QString Editor::pasteTooLongDescription() {
    return QStringLiteral("单次粘贴最多 %1 个字符，本次粘贴未添加").arg(maxPastedLength);
}

QString Editor::pasteTooManyEmbedsDescription() {
    return QStringLiteral("单次粘贴最多 %1 个公式或图片，本次粘贴未添加").arg(maxPastedEmbeds);
}

void Editor::refusePaste(const QString &title, const QString &description) {
    if (ui::ToastArea *area = toastAreaOf(this))
        area->showToast({.title = title, .description = description});
    emit pasteRefused();
}

bool Editor::refusesPaste(qsizetype inserted, qsizetype embeds) {
    const TextSelection selection = controller_->selection();
    if (controller_->refusesLength(selection.end() - selection.start(), inserted))
        return true;
    if (inserted > maxPastedLength)
        refusePaste(pasteTooLongTitle, pasteTooLongDescription());
    else if (embeds > maxPastedEmbeds)
        refusePaste(pasteTooLongTitle, pasteTooManyEmbedsDescription());
    else
        return false;
    return true;
}

void Editor::insertPasted(const Delta &content) {
    if (!refusesPaste(content.insertedLength(), embedsIn(content)))
        replaceSelectionWith(content, ChangeOrigin::user);
}

bool Editor::isPasting() const {
    return d->converting > 0;
}

// Runs the conversion on a worker thread while the editor shows it is busy. None when the
// editor changed meanwhile (the selection or the document) or went away: the paste is dropped.
QCoro::Task<std::optional<Editor::Converted>> Editor::convertAside(Markup markup) {
    QPointer<Editor> self(this);
    QPointer<Controller> controller(controller_);
    auto changed = std::make_shared<bool>(false);
    const auto mark = [changed] { *changed = true; };
    const QMetaObject::Connection edited =
        connect(controller_, &Controller::documentChanged, this, mark);
    const QMetaObject::Connection moved =
        connect(controller_, &Controller::selectionMoved, this, mark);
    if (d->converting++ == 0) {
        d->edit->viewport()->setCursor(Qt::BusyCursor);
        emit pastingChanged(true);
    }
    // The watcher reports even an instant result through the event loop, so whatever the user
    // does first always counts as done meanwhile.
    QFutureWatcher<Converted> watcher;
    watcher.setFuture(QtConcurrent::run([markup = std::move(markup)] { return markup.convert(); }));
    co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    if (!self)
        co_return std::nullopt;
    Converted converted = watcher.result();
    disconnect(edited);
    disconnect(moved);
    if (--d->converting == 0) {
        d->edit->viewport()->setCursor(Qt::IBeamCursor);
        emit pastingChanged(false);
    }
    if (*changed || !controller || controller->isReadOnly())
        co_return std::nullopt;
    co_return std::optional<Converted>(std::move(converted));
}

QString Editor::selectedPlainText() const {
    const TextSelection selection = controller_->selection();
    if (!selection.isValid() || selection.isCollapsed())
        return {};
    return d->mirror->plainText(selection.start(), selection.end());
}

void Editor::copy() {
    const TextSelection selection = controller_->selection();
    if (!selection.isValid() || selection.isCollapsed())
        return;
    EditorCopy copied{selectedPlainText(),
                      controller_->document().slice(selection.start(), selection.end())};
    clipboard().setText(copied.plainText);
    setLastEditorCopy(std::move(copied));
}

void Editor::cut() {
    const TextSelection selection = controller_->selection();
    if (controller_->isReadOnly() || !selection.isValid() || selection.isCollapsed())
        return;
    copy();
    controller_->replace(selection.start(), selection.end() - selection.start(), Delta(),
                         TextSelection::collapsed(selection.start()), ChangeOrigin::user);
}

void Editor::selectAll() {
    controller_->updateSelection({0, std::max<qsizetype>(0, controller_->length() - 1)});
}

void Editor::pasteLater() {
    // Errors end the paste; nothing has changed by then but what the hooks did themselves.
    auto run = [](QPointer<Editor> self) -> QCoro::Task<void> {
        try {
            co_await self->paste();
        } catch (const std::exception &error) {
            std::fprintf(stderr, "[rich_text] paste failed: %s\n", error.what());
        }
    };
    QCoro::connect(run(QPointer<Editor>(this)), this, [] {});
}

bool Editor::replaceSelectionWith(const Delta &content, ChangeOrigin origin) {
    const TextSelection selection = controller_->selection();
    if (!selection.isValid())
        return false;
    const qsizetype inserted = content.insertedLength();
    return controller_->replace(selection.start(), selection.end() - selection.start(), content,
                                TextSelection::collapsed(selection.start() + inserted), origin);
}

QCoro::Task<void> Editor::paste() {
    QPointer<Editor> self(this);
    QPointer<Controller> controller(controller_);
    auto alive = [&] { return self && controller; };
    if (controller->isReadOnly() || !controller->selection().isValid())
        co_return;
    const ClipboardHooks hooks = controller->clipboardHooks();
    const PastedClipboard pasted = PastedClipboard::read();
    const PasteSize least = leastPasted(*controller, hooks, pasted);
    if (self->refusesPaste(least.characters, least.embeds))
        co_return;

    if (hooks.paste) {
        const bool handled = co_await hooks.paste();
        if (handled || !alive() || controller->isReadOnly())
            co_return;
    }

    if (std::optional<CopiedImage> image = controller->copiedImage()) {
        Json attributes =
            image->style.isEmpty() ? Json() : Json{{"style", image->style.toStdString()}};
        controller->setCopiedImage(std::nullopt);
        replaceSelectionWith(
            Delta().insertEmbed(Json{{"image", image->url.toStdString()}}, std::move(attributes)),
            ChangeOrigin::user);
        clipboard().setText(QString());
        co_return;
    }

    if (!pasted.held)
        co_return;
    Markup markup;
    markup.html = pasted.html;
    if (!markup.html)
        markup.htmlFile = pasted.htmlFile;
    markup.markdownFile = pasted.markdownFile;
    markup.room = controller->pasteRoom();
    const ClipboardImage &image = pasted.image;
    const std::optional<QString> &plain = pasted.text;
    std::optional<Delta> rich;
    bool markupRefused = false;
    if (!markup.isEmpty()) {
        std::optional<Converted> converted = co_await convertAside(std::move(markup));
        if (!converted)
            co_return;
        if (converted->pastTheRoom) {
            self->refusesPaste(*converted->pastTheRoom, 0);
            co_return;
        }
        rich = std::move(converted->rich);
        markupRefused = converted->refused;
    }
    const QByteArray imageBytes = rich ? QByteArray() : image.encoded();
    if (rich) {
        Delta content = std::move(*rich);
        if (hooks.richDelta) {
            std::optional<Delta> replacement = co_await hooks.richDelta(content, true);
            if (!alive())
                co_return;
            if (replacement)
                content = std::move(*replacement);
        }
        self->insertPasted(content);
        co_return;
    }

    if (!imageBytes.isEmpty() && hooks.image) {
        const std::optional<QString> source = co_await hooks.image(imageBytes);
        if (!alive())
            co_return;
        if (source) {
            const qsizetype at = controller->selection().end();
            controller->replace(at, 0, Delta().insertEmbed(Json{{"image", source->toStdString()}}),
                                TextSelection::collapsed(at + 1), ChangeOrigin::user);
            co_return;
        }
    }

    if (!plain) {
        // Markup the converter refused is all there was: rather than the pictures of a page
        // whose text goes missing without a word, nothing, and the reason.
        if (markupRefused) {
            self->refusePaste(pasteRefusedTitle, pasteRefusedDescription);
            co_return;
        }
        if (hooks.unprocessedPaste)
            co_await hooks.unprocessedPaste();
        co_return;
    }
    QString text = *plain;
    // Nothing converted: the plain text is all there is, and the plain-text hook would
    // normalise all of it before the paste could be refused.
    if (self->refusesPaste(leastPlainPaste(text, controller->pasteRoom()), 0))
        co_return;
    if (hooks.plainText) {
        text = co_await hooks.plainText(text);
        if (!alive())
            co_return;
    }
    const EditorCopy &last = lastEditorCopy();
    if (text == last.plainText && !last.content.empty()) {
        self->insertPasted(last.content);
        co_return;
    }
    if (text.isEmpty())
        co_return;
    const TextSelection selection = controller->selection();
    const Json attributes = typingAttributes(controller->document(), selection.start(), Json());
    self->insertPasted(Delta().insert(text, attributes));
}

const EditorCopy &lastEditorCopy() {
    return lastCopyStore();
}

void setLastEditorCopy(EditorCopy copy) {
    lastCopyStore() = std::move(copy);
}

}  // namespace rich_text
