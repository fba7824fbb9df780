// Copy, cut and paste: plain text on the system clipboard, the Delta kept in process; a paste
// reads HTML, Markdown files, images or plain text, through the controller's hooks.

#include "lib/rich_text/attributes.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor_internal.h"
#include "lib/rich_text/html_to_delta.h"
#include "lib/rich_text/markdown_to_delta.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <cstdio>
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

QByteArray imageBytesOf(const QMimeData *mime) {
    for (const char *format : {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"})
        if (QByteArray bytes = mime->data(QString::fromLatin1(format)); !bytes.isEmpty())
            return bytes;
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The text of the first copied local file with this suffix; none without one.
std::optional<QString> copiedFileText(const QMimeData *mime, const QString &suffix) {
    if (!mime->hasUrls())
        return std::nullopt;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile() || !url.toLocalFile().endsWith(suffix, Qt::CaseInsensitive))
            continue;
        QFile file(url.toLocalFile());
        if (file.size() > maxPastedFileBytes || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    }
    return std::nullopt;
}

}  // namespace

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
    QGuiApplication::clipboard()->setText(copied.plainText);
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
        QGuiApplication::clipboard()->setText(QString());
        co_return;
    }

    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        co_return;
    // Everything the paste may use is read before the first hook runs: the clipboard may change
    // meanwhile. What a converted document makes unnecessary is not read at all.
    const std::optional<QString> html =
        mime->hasHtml() ? std::optional<QString>(mime->html()) : copiedFileText(mime, ".html");
    std::optional<Delta> rich;
    if (html)
        rich = htmlToDelta(*html);
    if (!rich)
        if (const std::optional<QString> markdown = copiedFileText(mime, ".md"))
            rich = markdownToDelta(*markdown);
    // Markup with nothing in it (an empty body) pastes the plain text.
    if (rich && rich->insertedLength() == 0)
        rich.reset();
    const QByteArray imageBytes = !rich && mime->hasImage() ? imageBytesOf(mime) : QByteArray();
    const std::optional<QString> plain =
        mime->hasText() ? std::optional<QString>(mime->text()) : std::nullopt;
    if (rich) {
        Delta content = std::move(*rich);
        if (hooks.richDelta) {
            std::optional<Delta> replacement = co_await hooks.richDelta(content, true);
            if (!alive())
                co_return;
            if (replacement)
                content = std::move(*replacement);
        }
        self->replaceSelectionWith(content, ChangeOrigin::user);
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
        if (hooks.unprocessedPaste)
            co_await hooks.unprocessedPaste();
        co_return;
    }
    QString text = *plain;
    if (hooks.plainText) {
        text = co_await hooks.plainText(text);
        if (!alive())
            co_return;
    }
    const EditorCopy &last = lastEditorCopy();
    if (text == last.plainText && !last.content.empty()) {
        self->replaceSelectionWith(last.content, ChangeOrigin::user);
        co_return;
    }
    if (text.isEmpty())
        co_return;
    const TextSelection selection = controller->selection();
    const Json attributes = typingAttributes(controller->document(), selection.start(), Json());
    self->replaceSelectionWith(Delta().insert(text, attributes), ChangeOrigin::user);
}

const EditorCopy &lastEditorCopy() {
    return lastCopyStore();
}

void setLastEditorCopy(EditorCopy copy) {
    lastCopyStore() = std::move(copy);
}

}  // namespace rich_text
