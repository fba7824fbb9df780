#pragma once

// A read-only document as a painted item, for canvases that paint under a transform and
// hit-test their own items: the controller's document laid out to a width (the QTextDocument
// and painted embeds that DocumentMirror makes), as high as that width needs, painted under any
// painter transform. Pointer and keys come in item coordinates from the host. A selectable item
// selects with the mouse and copies as editors do (plain text out, the Delta kept in process);
// an item that takes no pointer lets every press through to whatever lies under it.
//
// Live embeds (players) cannot be painted: the host shows their widgets over the transformed
// rectangles with placeLiveEmbeds.

#include "lib/rich_text/editor/editor_config.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <memory>
#include <optional>

namespace delta {
class Delta;
}

class QKeyEvent;
class QPainter;
class QTextDocument;
class QWidget;

namespace rich_text {

class Controller;
class DocumentMirror;
class EmbedNode;
struct TextSelection;

struct DocumentItemOptions {
    // Builders, the unknown-embed builder and the shortcuts (copy, cut, select all are answered;
    // a read-only item has nothing to paste).
    EditorConfig config;
    // Mouse selection and the copy shortcuts.
    bool selectable = false;
    // False: the item answers no pointer at all, embeds included.
    bool acceptsPointer = true;
    // Every run at this pixel size, whatever its attributes say.
    std::optional<qreal> uniformPixelSize;
};

class DocumentItem : public QObject {
    Q_OBJECT

public:
    DocumentItem(Controller *controller, DocumentItemOptions options, QObject *parent = nullptr);
    ~DocumentItem() override;

    Controller *controller() const { return controller_; }
    const DocumentItemOptions &options() const { return options_; }
    // The layout's QTextDocument (for measuring text and tests); owned by the item.
    QTextDocument *textDocument() const;
    const DocumentMirror &mirror() const;

    // Lays out at `width` and returns the height; cheap when the width did not change.
    qreal heightForWidth(qreal width);
    QSizeF size() const;
    // The colour of text without a colour of its own; embeds are built again when it changes.
    void setTextColor(const QColor &color);
    void setSelectionColor(const QColor &color) { selectionColor_ = color; }

    // Paints with the item's top left at `topLeft` in the painter's coordinates.
    void paint(QPainter &painter, const QPointF &topLeft = {}) const;

    // ---- Pointer and keys, in item coordinates
    bool acceptsPointer() const { return options_.acceptsPointer; }
    Qt::CursorShape cursorAt(const QPointF &point) const;
    // The embed under the point; null for none.
    const EmbedNode *embedAt(const QPointF &point) const;
    QRectF embedRect(const EmbedNode *node) const;
    // Each returns whether the item took the event.
    bool mousePress(const QPointF &point, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool mouseMove(const QPointF &point);
    bool mouseRelease(const QPointF &point);
    bool mouseDoubleClick(const QPointF &point);
    bool keyPress(QKeyEvent *event);

    TextSelection selection() const;
    QString selectedText() const;
    void selectAll();
    void clearSelection();
    void copy();

    // Shows the live embeds' widgets as children of `host` over their rectangles mapped by
    // `itemToHost`; hides them when `visible` is false.
    void placeLiveEmbeds(QWidget *host, const QTransform &itemToHost, bool visible = true);
    bool hasLiveEmbeds() const;

signals:
    // The size changed (an embed's content arrived and took other room).
    void changed();
    // Something inside needs painting again: the selection, a picture.
    void repaintNeeded();

private:
    void forceUniformSize();
    qsizetype positionAt(const QPointF &point) const;

    Controller *controller_;
    DocumentItemOptions options_;
    struct Impl;
    std::unique_ptr<Impl> d;
    QColor selectionColor_ = QColor(0, 120, 215, 90);
};

// Measures documents as an item with these options lays them out, without an item per
// document: one hidden item (its text edit, mirror and controller) lays out every document in
// turn. A canvas of thousands of texts measures them all and makes items only for those it
// paints. Items with the same layout-relevant options share one measurer.
class DocumentItemMeasurer {
public:
    explicit DocumentItemMeasurer(DocumentItemOptions options);
    ~DocumentItemMeasurer();

    // A measurer for these options, shared while anyone holds it.
    static std::shared_ptr<DocumentItemMeasurer> shared(const DocumentItemOptions &options);
    // Whether an item with `options` lays documents out as this measurer does.
    bool measuresAs(const DocumentItemOptions &options) const;

    // The height an item over `document` has at `width` (DocumentItem::heightForWidth).
    qreal heightForWidth(const delta::Delta &document, qreal width);
    // The same, remembered by `key` (the document's text, one key per document) and width: the
    // texts a flow repeats are laid out once.
    qreal heightForWidth(const QString &key, const delta::Delta &document, qreal width);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace rich_text
