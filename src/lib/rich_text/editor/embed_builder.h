#pragma once

// How an editor shows embeds. The editor asks its builders, in order, for the first whose key
// equals the embed's type (the inner type of a custom envelope); when none claims it, the
// unknown-embed builder. A builder makes one view per embed: painted by the text layout, or a
// live widget that the editor keeps over the rectangle the layout reserves for it.

#include "lib/rich_text/embed_envelope.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QWidget;

namespace rich_text {

class Controller;

// One embed of an editor's document. The node lives while its embed stays in the document:
// actions on an embed find it by identity, and its offset follows edits around it.
class EmbedNode {
public:
    virtual ~EmbedNode() = default;
    // The insert's value as the document holds it (the envelope included), and opened.
    virtual const delta::Json &insertValue() const = 0;
    virtual const EmbedValue &value() const = 0;
    // The insert's attributes ("style" and the like); null for none.
    virtual const delta::Json &attributes() const = 0;
    // Where it stands in the document now; -1 once removed (its value then reads empty).
    virtual qsizetype offset() const = 0;
};

struct EmbedContext {
    Controller *controller = nullptr;
    const EmbedNode *node = nullptr;
    bool readOnly = false;
    // The text style around the embed.
    QFont font;
    QColor color;
    // The editor widget: the parent of dialogs a view opens.
    QWidget *editor = nullptr;
    // For views whose content arrives later (a fetched picture): draw the view again, or lay it
    // out again when its size changed. Callable while the view lives.
    std::function<void()> repaint;
    std::function<void()> relayout;
};

class EmbedView {
public:
    virtual ~EmbedView() = default;
    // The room the embed takes. An inline embed stands on the text baseline (the bottom of the
    // rectangle): Qt gives inline objects no descent. A block embed gets the line's width.
    virtual QSizeF size(qreal lineWidth) = 0;
    // How far an inline embed reaches below the text baseline (a formula's denominator); the
    // bottom of its rectangle then lies that far below the baseline.
    virtual qreal descent() const { return 0; }
    // Draws a painted embed into its rectangle.
    virtual void paint(QPainter &painter, const QRectF &rect) {
        (void)painter;
        (void)rect;
    }
    // A live embed's widget, which the editor parents, places and shows; null when painted.
    virtual QWidget *widget() { return nullptr; }
    // A press released on it; `point` is relative to its rectangle.
    virtual bool isTappable() const { return false; }
    virtual void tap(const QPointF &point) { (void)point; }
    virtual Qt::CursorShape cursor() const {
        return isTappable() ? Qt::PointingHandCursor : Qt::IBeamCursor;
    }
    virtual QString toolTip() const { return {}; }
    // The pointer moved onto or off it, or pressed or released it: a painted view may draw a
    // highlight, and the editor repaints it.
    virtual void setHovered(bool hovered) { (void)hovered; }
    virtual void setPressed(bool pressed) { (void)pressed; }
};

class EmbedBuilder {
public:
    virtual ~EmbedBuilder() = default;
    virtual std::string key() const = 0;
    // A block embed stands on a line of its own, across the editor's width.
    virtual bool isBlock(const EmbedValue &value) const {
        (void)value;
        return false;
    }
    // What the embed reads as in plain text (copying, search).
    virtual QString toPlainText(const EmbedValue &value) const {
        (void)value;
        return QString(QChar(u'\uFFFC'));
    }
    virtual std::unique_ptr<EmbedView> build(const EmbedContext &context) const = 0;
};

using EmbedBuilders = std::vector<std::shared_ptr<const EmbedBuilder>>;

// The builder an embed is shown with: the first of `builders` whose key is the embed's type,
// else `unknown`.
const EmbedBuilder *findEmbedBuilder(const EmbedBuilders &builders, const EmbedBuilder *unknown,
                                     const EmbedValue &value);

}  // namespace rich_text
