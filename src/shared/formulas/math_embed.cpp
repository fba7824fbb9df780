/*
 * Writes formulas into an editor's document as embeds, finds them again and draws them. The
 * insert, replace and find functions address the controller's document by offset, and an embed
 * takes up one character there, so a replacement covers length 1 and the caret lands one past it.
 * Drawing goes through the builders: each build makes a view that decodes and measures its content
 * in the constructor and afterwards only paints. A tap runs the other way: the view looks up its
 * formula's present offset, packs it with the formula into a MathEmbedSelection and starts the
 * callback as a coroutine.
 */
#include "shared/formulas/math_embed.h"

#include "lib/tex/tex.h"
#include "lib/ui/theme.h"
#include "services/core/app_log.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <limits>
#include <utility>

namespace formulas {

using delta::Delta;
using rich_text::Controller;
using rich_text::TextSelection;

namespace {

constexpr double defaultFormulaSize = 18;

// With a template id asked for, the LaTeX is ignored, which tells two formulas of equal LaTeX
// apart. A formula that has no id never matches an id that is asked for, since an empty optional
// differs from a filled one.
bool matches(const rich_text::MathEmbedData &formula, const QString &latex,
             const std::optional<QString> &templateId) {
    return templateId ? formula.templateId == templateId : formula.latex == latex;
}

// Gives nothing for an offset without a leaf, for text, and for an embed that does not decode as a
// formula.
std::optional<rich_text::MathEmbedData> formulaAt(const Delta &document, qsizetype offset) {
    const Delta::Leaf leaf = document.leafAt(offset);
    if (!leaf.op || !leaf.op->isEmbed())
        return std::nullopt;
    return rich_text::decodeMathInsert(leaf.op->embed.get());
}

// The braces fill the struct by position, so this order has to follow the fields of
// MathEmbedSelection.
MathEmbedSelection selectionOf(qsizetype offset, const rich_text::MathEmbedData &formula) {
    return {offset, formula.latex, formula.fontSize, formula.visual, formula.templateId};
}

const ui::Theme &themeFor(const QWidget *widget) {
    return ui::themeOf(widget);
}

// Sets the alpha outright rather than scaling the colour's own; the colour is taken by value, so
// the caller's stays as it was.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// The pixel size of the text a formula stands in.
double textPixelSize(const QFont &font) {
    // QFont reports -1 for whichever of the two sizes it was not set with, so both are tried.
    // Points become pixels at 96 per inch: 12 pt gives 16.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    if (font.pointSizeF() > 0)
        return font.pointSizeF() * 96.0 / 72.0;
    return defaultFormulaSize;
}

// Runs a tap's callback on its own; its failure is logged, the editor goes on.
void runTap(const MathTap &onTap, QWidget *context, Controller *controller,
            MathEmbedSelection selection) {
    // The lambda captures nothing and takes everything by value: parameters are kept in the
    // coroutine's frame, whereas captures would sit in `run`, which is gone once runTap returns,
    // possibly while the tap is still suspended.
    auto run = [](MathTap tap, QPointer<QWidget> widget, QPointer<Controller> target,
                  MathEmbedSelection found) -> QCoro::Task<void> {
        try {
            co_await tap(widget.data(), target.data(), std::move(found));
        } catch (const std::exception &error) {
            app::logLine(QStringLiteral("[math_embed] tap failed: ") +
                         QString::fromUtf8(error.what()));
        }
    };
    // The object that bounds the continuation's life: the editor widget when there is one, else
    // the controller. The cast gives both branches of the conditional a common type.
    QObject *owner = context ? static_cast<QObject *>(context) : controller;
    QCoro::connect(run(onTap, QPointer<QWidget>(context), QPointer<Controller>(controller),
                       std::move(selection)),
                   owner, [] {});
}

// A formula laid out once, when its embed is built: typing beside it lays nothing out again.
class MathEmbedView : public rich_text::EmbedView {
public:
    // Both error exits go through showError, which sets the box, origin and descent itself, so
    // every path leaves the view measurable.
    MathEmbedView(const rich_text::EmbedContext &context, MathTap onTap)
        : context_(context)
        , onTap_(std::move(onTap)) {
        const ui::Theme &theme = themeFor(context.editor);
        destructive_ = theme.destructive;
        primary_ = theme.primary;
        color_ = context.color.isValid() ? context.color : theme.foreground;
        formula_ = rich_text::decodeMathFromEmbeddable(context.node->value().type,
                                                       context.node->value().data);
        if (!formula_) {
            showError(QStringLiteral("公式渲染错误: 未识别的公式类型"));
            return;
        }
        // A size stored in the formula wins over that of the surrounding text.
        pixelSize_ = formula_->fontSize.value_or(textPixelSize(context.font));
        tappable_ = !context.readOnly && bool(onTap_);
        // Only a placeholder that can be tapped gets a frame; in a read-only editor it is drawn
        // bare.
        framed_ = tappable_ && isPlaceholderFormula(formula_->latex);
        try {
            layout_ = tex::layout(formula_->latex, pixelSize_, tex::Style::display);
        } catch (const tex::TexError &) {
            showError(QStringLiteral("公式渲染错误: ") + formula_->latex);
            return;
        }
        const double width = layout_->width();
        const double height = layout_->ascent() + layout_->descent();
        if (framed_) {
            // The frame pads the formula and keeps a minimum size for nearly empty ones. At pixel
            // size 20, a formula 10 wide and 15 high (ascent 11) gets a box of max(18, 30) by
            // max(19, 24), so 30 by 24, and its origin is centred at (10, 4.5 + 11 = 15.5).
            box_ = QSizeF(std::max(width + 8, 1.5 * pixelSize_),
                          std::max(height + 4, 1.2 * pixelSize_));
            origin_ = QPointF((box_.width() - width) / 2,
                              (box_.height() - height) / 2 + layout_->ascent());
        } else {
            box_ = QSizeF(width, height);
            origin_ = QPointF(0, layout_->ascent());
        }
        // Measured from the formula's baseline to the bottom of the box, frame padding included:
        // 24 - 15.5 = 8.5 in the example above.
        descent_ = box_.height() - origin_.y();
    }

    // The argument is ignored: the formula keeps its natural width and is neither wrapped nor
    // shrunk.
    QSizeF size(qreal) override { return box_; }
    qreal descent() const override { return descent_; }

    void paint(QPainter &painter, const QRectF &rect) override {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = framed_ ? 4 : 0;
        if (framed_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(primary_, 0.08));
            painter.drawRoundedRect(rect, radius, radius);
            painter.setPen(QPen(withAlpha(primary_, 0.30), 1));
            painter.setBrush(Qt::NoBrush);
            // A pen 1 wide is centred on the outline, so the half-pixel inset keeps the border
            // inside the rectangle.
            painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        }
        // Drawn over the frame's own fill, so the two tints add up on a placeholder; a press takes
        // precedence over a hover.
        if (tappable_ && (hovered_ || pressed_)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(primary_, pressed_ ? 0.12 : 0.08));
            painter.drawRoundedRect(rect, radius, radius);
        }
        if (layout_) {
            layout_->paint(painter, rect.topLeft() + origin_, color_);
        } else {
            // No layout means showError has run, and origin_ then holds the baseline of the
            // message.
            painter.setPen(destructive_);
            painter.setFont(context_.font);
            painter.drawText(rect.topLeft() + origin_, error_);
        }
        painter.restore();
    }

    bool isTappable() const override { return tappable_; }
    void tap(const QPointF &) override {
        if (!tappable_ || !formula_ || !context_.controller)
            return;
        // The node's own offset serves as the hint, raised to 0 should it be negative.
        const qsizetype hint = std::max<qsizetype>(0, context_.node->offset());
        // The search confirms the hint or finds the nearest match; if nothing matches, the hint
        // itself is passed on. Only the offset is looked up anew: the rest of the selection is the
        // formula as decoded when the view was built.
        const qsizetype offset =
            findMathEmbedOffset(*context_.controller, formula_->latex, hint, formula_->templateId)
                .value_or(hint);
        runTap(onTap_, context_.editor, context_.controller, selectionOf(offset, *formula_));
    }
    void setHovered(bool hovered) override { hovered_ = hovered; }
    void setPressed(bool pressed) override { pressed_ = pressed; }

private:
    // Turns the view into one line of text. It has to come after tappable_ and framed_ are worked
    // out, because it clears them: a formula that cannot be laid out is neither framed nor
    // tappable.
    void showError(const QString &text) {
        error_ = text;
        layout_.reset();
        tappable_ = false;
        framed_ = false;
        const QFontMetricsF metrics(context_.font);
        box_ = QSizeF(metrics.horizontalAdvance(error_), metrics.ascent() + metrics.descent());
        origin_ = QPointF(0, metrics.ascent());
        descent_ = metrics.descent();
    }

    rich_text::EmbedContext context_;
    MathTap onTap_;
    std::optional<rich_text::MathEmbedData> formula_;
    // Empty exactly when error_ is what gets painted.
    std::optional<tex::Formula> layout_;
    QString error_;
    double pixelSize_ = defaultFormulaSize;
    QColor color_;
    QColor destructive_;
    QColor primary_;
    bool tappable_ = false;
    bool framed_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    QSizeF box_;
    QPointF origin_;  // the formula's baseline origin inside the box
    qreal descent_ = 0;
};

// "[embed]" in the line's font and the muted colour.
class UnknownEmbedView : public rich_text::EmbedView {
public:
    explicit UnknownEmbedView(const rich_text::EmbedContext &context)
        : font_(context.font)
        , color_(themeFor(context.editor).mutedForeground) {
        // Measured once here; the ascent is kept because drawText at a point expects the baseline,
        // not the top.
        const QFontMetricsF metrics(font_);
        size_ = QSizeF(metrics.horizontalAdvance(text()), metrics.ascent() + metrics.descent());
        ascent_ = metrics.ascent();
    }
    QSizeF size(qreal) override { return size_; }
    qreal descent() const override { return size_.height() - ascent_; }
    void paint(QPainter &painter, const QRectF &rect) override {
        painter.save();
        painter.setPen(color_);
        painter.setFont(font_);
        painter.drawText(QPointF(rect.left(), rect.top() + ascent_), text());
        painter.restore();
    }

private:
    static QString text() { return QStringLiteral("[embed]"); }
    QFont font_;
    QColor color_;
    QSizeF size_;
    qreal ascent_ = 0;
};

// Shared by both builders, so a formula handled by the unknown-embed builder still yields its
// LaTeX marker.
QString plainTextOf(const rich_text::EmbedValue &value) {
    if (const auto formula = rich_text::decodeMathFromEmbeddable(value.type, value.data))
        return rich_text::encodeMathPlainText(formula->latex);
    return QString(QChar(u'\uFFFC'));
}

}  // namespace

void insertMathToEditor(Controller &controller, const QString &latex, std::optional<Json> visual,
                        std::optional<double> fontSize, std::optional<QString> templateId) {
    const Delta embed = Delta().insertEmbed(
        rich_text::buildMathBlockEmbed(latex, fontSize, std::move(visual), std::move(templateId)));
    const TextSelection selection = controller.selection();
    if (!selection.isValid()) {
        // The document's last character stays behind the formula: with length 6 it goes in at 5
        // and the caret to 6. An empty document gives 0 instead of -1.
        const qsizetype at = std::max<qsizetype>(0, controller.length() - 1);
        controller.replace(at, 0, embed, TextSelection::collapsed(at + 1));
        return;
    }
    // A collapsed selection removes nothing. One from 7 back to 3 removes the four characters from
    // 3 on, and the caret ends at 4.
    controller.replace(selection.start(), selection.end() - selection.start(), embed,
                       TextSelection::collapsed(selection.start() + 1));
}

// The caller vouches for the offset: the one character there is replaced without a check that it
// is a formula. Mind that fontSize comes before visual here, the other way round from
// insertMathToEditor.
void replaceMathInEditor(Controller &controller, qsizetype offset, const QString &latex,
                         std::optional<double> fontSize, std::optional<Json> visual,
                         std::optional<QString> templateId) {
    const Delta embed = Delta().insertEmbed(
        rich_text::buildMathBlockEmbed(latex, fontSize, std::move(visual), std::move(templateId)));
    controller.replace(offset, 1, embed, TextSelection::collapsed(offset + 1));
}

std::optional<MathEmbedSelection> findSelectedMathEmbed(const Controller &controller) {
    const TextSelection selection = controller.selection();
    // The length check also protects the clamp below, whose upper bound would be -1, under its
    // lower one, in an empty document.
    if (!selection.isValid() || controller.length() == 0)
        return std::nullopt;
    const qsizetype offset = std::clamp<qsizetype>(selection.base, 0, controller.length() - 1);
    const auto formula = formulaAt(controller.document(), offset);
    if (!formula)
        return std::nullopt;
    return selectionOf(offset, *formula);
}

std::optional<qsizetype> findMathEmbedOffset(const Controller &controller, const QString &latex,
                                             qsizetype hint,
                                             const std::optional<QString> &templateId) {
    const Delta &document = controller.document();
    if (controller.length() > 0) {
        // Shortcut for the usual case in which the formula has not moved since the hint was taken.
        const qsizetype at = std::clamp<qsizetype>(hint, 0, controller.length() - 1);
        if (const auto formula = formulaAt(document, at);
            formula && matches(*formula, latex, templateId))
            return at;
    }
    std::optional<qsizetype> best;
    qsizetype bestDistance = std::numeric_limits<qsizetype>::max();
    document.eachInsert([&](const delta::Op &op, qsizetype offset) {
        if (!op.isEmbed())
            return true;
        const auto formula = rich_text::decodeMathInsert(op.embed.get());
        if (formula && matches(*formula, latex, templateId)) {
            const qsizetype distance = std::abs(offset - hint);
            // The strict comparison keeps the first of two equally near matches: for hint 10 with
            // matches at 8 and 12, both are 2 away and 8 stays.
            if (distance < bestDistance) {
                best = offset;
                bestDistance = distance;
            }
        }
        return true;
    });
    return best;
}

// Plain substring tests on the LaTeX source, so a formula such as a\;b counts as well.
bool isPlaceholderFormula(const QString &latex) {
    return latex.contains(QStringLiteral("\\;")) || latex.contains(QStringLiteral("\\phantom")) ||
           latex.contains(QStringLiteral("\\square"));
}

MathEmbedBuilder::MathEmbedBuilder(MathTap onTap)
    : onTap_(std::move(onTap)) {}

QString MathEmbedBuilder::toPlainText(const rich_text::EmbedValue &value) const {
    return plainTextOf(value);
}

std::unique_ptr<rich_text::EmbedView>
MathEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    // The view gets its own copy of the callback and does not depend on this builder staying
    // alive.
    return std::make_unique<MathEmbedView>(context, onTap_);
}

QString MathUnknownEmbedBuilder::toPlainText(const rich_text::EmbedValue &value) const {
    return plainTextOf(value);
}

std::unique_ptr<rich_text::EmbedView>
MathUnknownEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    return std::make_unique<UnknownEmbedView>(context);
}

rich_text::EmbedBuilders ensureMathEmbedBuilder(rich_text::EmbedBuilders builders) {
    // Null entries are skipped. A second call adds nothing, since the builder inserted by the
    // first has the key "math".
    for (const auto &builder : builders)
        if (builder && builder->key() == "math")
            return builders;
    builders.insert(builders.begin(), std::make_shared<MathEmbedBuilder>());
    return builders;
}

}  // namespace formulas
