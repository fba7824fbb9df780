#pragma once

// Keeps a QTextDocument in step with a controller's Delta: the whole document once, then each
// change in place (a key press touches a few characters, never the whole document). Offsets
// agree: a Delta offset is a QTextDocument position (a line feed is a block boundary, an embed
// an object character).
//
// Attributes become formats: "bold", "italic", "underline", "strike", "code", "script" ("sub",
// "super"), "small", "color", "background", "link", "size" (pixels, "0" for body text, or a named
// size), "font" (through the style builder) on characters; "header" (1 to 6), "align",
// "line-height", "list" ("ordered", "bullet", "checked", "unchecked"), "indent", "blockquote" and
// "code-block" on lines. "style" belongs to the embed alone. Other attributes change nothing here
// and stay in the Delta. Text characters that a QTextDocument would take for line breaks
// (carriage returns, paragraph separators) show as spaces, one for one.

#include "lib/rich_text/editor/editor_config.h"

#include <QObject>
#include <QPoint>
#include <QRectF>
#include <QTextCharFormat>

#include <memory>

class QTextEdit;

namespace rich_text {

class Controller;

class DocumentMirror : public QObject {
    Q_OBJECT

public:
    // The mirror fills the text edit's document and places live embed widgets on its viewport.
    DocumentMirror(QTextEdit *view, const EditorConfig *config, Controller *controller);
    ~DocumentMirror() override;

    // Rebuilds the QTextDocument from a whole document (the start, or a new document).
    void reset(const delta::Delta &document);
    // Applies a change whose base is the document mirrored now.
    void apply(const delta::Delta &change);

    // The node of the embed at `offset`; null where there is no embed. A node stays readable
    // after its embed is removed (offset -1, no view) until the mirror is destroyed.
    const EmbedNode *embedAt(qsizetype offset) const;
    // The view of an embed and where the layout put it, in viewport coordinates (null and an
    // empty rectangle while it is not laid out). A live view's widget is deleted with the view
    // unless the view deletes it itself.
    EmbedView *viewOf(const EmbedNode *node) const;
    QRectF rectOf(const EmbedNode *node) const;
    // Whether any embed shows a live widget: most documents have none, and callers can skip a
    // walk over every fragment.
    bool hasLiveViews() const;
    // The embed under a viewport point; null for none.
    const EmbedNode *embedAtPoint(QPoint viewportPoint) const;

    // The plain text of a slice of the document, embeds as their builders write them.
    QString plainText(qsizetype start, qsizetype end) const;

    // The character format text gets from inline attributes, for the preedit and for typing.
    // Line attributes among `attributes` count too (a header's size and weight).
    QTextCharFormat charFormat(const delta::Json &attributes) const;
    // The format of text with inline `attributes` on a line with `lineAttributes`.
    QTextCharFormat charFormat(const delta::Json &attributes,
                               const delta::Json &lineAttributes) const;

    // Rebuilds every embed view (the read-only flag or the palette changed), and sets again the
    // formats that take colours from the palette.
    void rebuildEmbeds();
    // Lays an embed out again: its view's size changed.
    void relayoutEmbed(const EmbedNode *node);
    // Draws a painted embed again: its picture changed, its size did not.
    void repaintEmbed(const EmbedNode *node);

signals:
    // A painted embed asked to be drawn again; its rectangle in document coordinates. Views
    // that paint the document themselves (DocumentItem) repaint on it.
    void embedRepaintRequested(const QRectF &documentRect);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace rich_text
