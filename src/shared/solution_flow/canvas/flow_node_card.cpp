/*
 * Lays out and paints one card of the flow canvas, handles the mouse on it, and draws the box of
 * zoom buttons. New inputs only mark the card's layout as stale when something that shapes it
 * changed; layout then places the header and either the narrative body or the stem's propositions,
 * and painting and hit tests read those stored places. So layout must run after a change of inputs
 * or font and before the next paint. Points arrive in canvas coordinates and are turned into card
 * ones, then shifted by the header's height for the body. A press records which part took it, and
 * that part gets the moves and the release.
 */
#include "shared/solution_flow/canvas/flow_node_card.h"

#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/solution_flow/proposition_content_renderer.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <tuple>

namespace solution_flow {

namespace {

constexpr double shadowBlur = 10;
// The shadow is drawn this much lower than its box, so it shows more below the card than above.
constexpr double shadowOffsetY = 4;
// Three box passes of this radius come close to the blur a radius of 10 asks for.
constexpr int shadowBoxRadius = 6;
// Three passes of radius 6 spread a pixel by up to 18 on each side; with 6 to spare the image has
// 24 around the box, so the blur does not reach its border.
constexpr int shadowRoom = 3 * shadowBoxRadius + 6;
constexpr int headerTextPixels = 13;

// Scales the alpha the colour already has, so a translucent theme colour becomes fainter still.
QColor cardAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// One box pass along rows (horizontal) or columns over premultiplied pixels.
void boxBlurPass(QImage &image, int radius, bool horizontal) {
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    // Running sums of the four channels, interleaved, with a first group that stays zero. The sum
    // over pixels from..to-1 is then one subtraction, whatever the radius.
    std::vector<int> sums(std::size_t(length + 1) * 4);
    auto *bits = reinterpret_cast<QRgb *>(image.bits());
    const int stride = image.bytesPerLine() / 4;
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> QRgb & {
            return horizontal ? bits[line * stride + i] : bits[i * stride + line];
        };
        // The whole line is summed before any of it is written, and the second loop reads only the
        // sums. That is what lets the blur work in place.
        for (int i = 0; i < length; ++i) {
            const QRgb p = at(i);
            const std::size_t k = std::size_t(i + 1) * 4;
            sums[k] = sums[k - 4] + qAlpha(p);
            sums[k + 1] = sums[k - 3] + qRed(p);
            sums[k + 2] = sums[k - 2] + qGreen(p);
            sums[k + 3] = sums[k - 1] + qBlue(p);
        }
        for (int i = 0; i < length; ++i) {
            const int from = std::max(0, i - radius);
            const int to = std::min(length, i + radius + 1);
            // The divisor stays 2 * radius + 1 even where the window is cut off at the border, so
            // what lies outside counts as transparent. With radius 6, the first pixel of an opaque
            // line sums 7 pixels and gets 7 * 255 / 13 = 137.
            const int count = 2 * radius + 1;
            auto channel = [&](int c) {
                return (sums[std::size_t(to) * 4 + c] - sums[std::size_t(from) * 4 + c]) / count;
            };
            // The channels are stored alpha first but qRgba takes alpha last. All four go through
            // the same sums and the same division, so no colour can exceed its alpha, as the
            // premultiplied format requires.
            at(i) = qRgba(channel(1), channel(2), channel(3), channel(0));
        }
    }
}

// The size is rounded up and the room added on both sides: a box of 200.5 by 80 gives an image of
// 249 by 128.
QImage renderShadow(const QSizeF &size, double cornerRadius, const QColor &color) {
    QImage image(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))) +
                     QSize(2 * shadowRoom, 2 * shadowRoom),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the blur reads and writes the pixels directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(QPointF(shadowRoom, shadowRoom), size), cornerRadius,
                                cornerRadius);
    }
    // Repeated box blurs approach a soft bell-shaped falloff, and blurring rows and columns apart
    // costs far less than a square window.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(image, shadowBoxRadius, true);
        boxBlurPass(image, shadowBoxRadius, false);
    }
    return image;
}

// Undoes the room that renderShadow put around the shape: for a box at (0, 0) the image goes to
// (-24, -20), which is 24 to the left and 24 - 4 up.
void paintShadowImage(QPainter &painter, const QRectF &box, const QImage &shadow) {
    painter.drawImage(QPointF(box.left() - shadowRoom, box.top() + shadowOffsetY - shadowRoom),
                      shadow);
}

// Whether the card's layout reads the same inputs: its position and handlers do not count.
bool sameCardShape(const FlowNodeCardInputs &a, const FlowNodeCardInputs &b) {
    // The second index is read only once both are known to be present. The index is matched by
    // shared data and not entry by entry, which keeps this check cheap on every setInputs.
    const bool sameIndex = a.index.has_value() == b.index.has_value() &&
                           (!a.index || a.index->sharesDataWith(*b.index));
    // Only the node's width is compared, because the height is a result of the layout. For
    // onDelete only its presence counts, since that decides whether the header leaves room for the
    // glyph.
    return a.segment == b.segment && a.title == b.title && sameIndex &&
           a.waitingNodes == b.waitingNodes &&
           a.layoutNode.size.width() == b.layoutNode.size.width() && a.isSelected == b.isSelected &&
           a.inDegree == b.inDegree && a.outDegree == b.outDegree &&
           bool(a.onDelete) == bool(b.onDelete) && a.readOnly == b.readOnly &&
           a.showMatchedNode == b.showMatchedNode && a.embedBuilders == b.embedBuilders &&
           a.isStemAnalysis == b.isStemAnalysis && a.stemPropositions == b.stemPropositions &&
           a.propositionLedger == b.propositionLedger;
}

}  // namespace

// The last two badges exclude each other, so a title gets two at most. A node with no way in and
// three ways out reads "title [初始环节 / 包含分支]"; one with no links at all is both first and last.
QString flowCardHeaderText(const QString &title, int inDegree, int outDegree) {
    QStringList badges;
    if (inDegree == 0)
        badges.append(QStringLiteral("初始环节"));
    if (outDegree == 0)
        badges.append(QStringLiteral("最终结论"));
    if (outDegree > 1)
        badges.append(QStringLiteral("包含分支"));
    if (badges.isEmpty())
        return title;
    return title + QStringLiteral(" [") + badges.join(QStringLiteral(" / ")) + QLatin1Char(']');
}

// Without a host the card falls back to the light zinc theme and the application's font. Theme and
// font are set before setInputs runs, because a body made there takes both. The size callback is
// read from the parameter before it is moved away.
FlowNodeCard::FlowNodeCard(FlowNodeCardInputs inputs, QWidget *host, QObject *parent)
    : QObject(parent)
    , host_(host)
    , theme_(host ? ui::themeOf(host) : ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light))
    , baseFont_(host ? host->font() : QApplication::font())
    , measure_(MeasureSize{inputs.onSizeChanged}.createRenderObject()) {
    setInputs(std::move(inputs));
}

FlowNodeCard::~FlowNodeCard() = default;

void FlowNodeCard::setInputs(FlowNodeCardInputs inputs) {
    // The comparison has to come before the move, while inputs_ still holds the old values.
    // Nothing is laid out or repainted here; that is left to the caller.
    if (!sameCardShape(inputs, inputs_))
        laidOut_ = false;
    inputs_ = std::move(inputs);
    MeasureSize{inputs_.onSizeChanged}.updateRenderObject(measure_);
    if (inputs_.isStemAnalysis) {
        // A stem card has no body, and the other methods take a missing body_ as the sign of that,
        // so it must go when a card turns into a stem card.
        body_.reset();
    } else {
        NarrativeCardInputs body{inputs_.segment,       inputs_.index,
                                 inputs_.waitingNodes,  inputs_.showMatchedNode,
                                 inputs_.readOnly,      inputs_.onPreviewNode,
                                 inputs_.embedBuilders, inputs_.propositionLedger};
        // An existing body is kept and only given the new inputs. It has had its theme and font
        // from setTheme and setBaseFont; a new one gets them, and its connections, below.
        if (body_) {
            body_->setInputs(std::move(body));
        } else {
            body_ = std::make_unique<SolutionSegmentNarrativeCard>(std::move(body));
            body_->setTheme(theme_);
            body_->setBaseFont(baseFont_);
            connect(body_.get(), &SolutionSegmentNarrativeCard::repaintNeeded, this,
                    &FlowNodeCard::repaintNeeded);
            // Content that takes other room (a picture arrived) measures the card again.
            connect(body_.get(), &SolutionSegmentNarrativeCard::changed, this, [this] {
                laidOut_ = false;
                layout();
                emit repaintNeeded();
            });
        }
    }
}

// A new theme needs a new layout even though no size depends on a colour: the laid-out header and
// hint carry their colours with them.
void FlowNodeCard::setTheme(const ui::Theme &theme) {
    theme_ = theme;
    if (body_)
        body_->setTheme(theme);
    laidOut_ = false;
    layout();
    emit repaintNeeded();
}

// Only marks the layout as stale. Unlike setTheme it neither lays out nor asks for a repaint, so
// the caller must do both.
void FlowNodeCard::setBaseFont(const QFont &font) {
    baseFont_ = font;
    laidOut_ = false;
    if (body_)
        body_->setBaseFont(font);
}

bool FlowNodeCard::isNarrative() const {
    return !inputs_.isStemAnalysis && inputs_.segment &&
           inputs_.segment->type == protocol::SolutionSegmentType::narrative;
}

bool FlowNodeCard::hasShadow() const {
    return !isNarrative();
}

QString FlowNodeCard::headerText() const {
    return inputs_.isStemAnalysis
               ? stemAnalysisTitle
               : flowCardHeaderText(inputs_.title, inputs_.inDegree, inputs_.outDegree);
}

// In canvas coordinates, from the last layout; none when that layout left the header out.
std::optional<QRectF> FlowNodeCard::headerRect() const {
    if (!header_)
        return std::nullopt;
    return header_->band.translated(offset());
}

std::optional<QRectF> FlowNodeCard::deleteGlyphRect() const {
    if (!header_ || !header_->glyph)
        return std::nullopt;
    return header_->glyph->translated(offset());
}

QRectF FlowNodeCard::bodyRect() const {
    return QRectF(offset() + QPointF(0, bodyTop_),
                  QSizeF(size_.width(), size_.height() - bodyTop_));
}

// Returns the stored size until something clears laidOut_. The width is given by the node, or by
// the default when the node has none, and the height follows from the content.
QSizeF FlowNodeCard::layout() {
    if (laidOut_)
        return size_;
    const double width = inputs_.layoutNode.size.width() > 0 ? inputs_.layoutNode.size.width()
                                                             : node_editing::flow_layout::cardWidth;
    // Parts of the former layout are dropped first, since paint draws whatever is set: a hint left
    // over would show under new rows.
    header_.reset();
    stemHint_.reset();
    stemRows_.clear();
    // Readers show an unselected narrative segment as bare text.
    const bool header =
        inputs_.isStemAnalysis || !(isNarrative() && !inputs_.isSelected && inputs_.readOnly);
    double y = 0;
    if (header) {
        Header band;
        const bool glyph = !inputs_.readOnly && bool(inputs_.onDelete);
        const double glyphRoom = glyph ? deleteGlyphSide + 8 : 0;
        const QFont font = flowFont(baseFont_, headerTextPixels, 600);
        // 8 on each side, and the glyph's room if there is one. With a width of 300 and no glyph
        // that leaves 284.
        double textWidth = width - 16 - glyphRoom;
        // The badge is measured first, on one line without a limit, and the title gets what is
        // left: from 284, a badge text 40 wide takes 60 + 6 and leaves 218. The floor of 1 keeps
        // the width positive on a very narrow card.
        if (inputs_.isStemAnalysis) {
            band.badgeText = layoutPlainText(stemAnalysisBadge, flowFont(baseFont_, 12, 600),
                                             std::numeric_limits<double>::infinity(), 1);
            const double badgeWidth = band.badgeText.layout.contentWidth() + 20;
            textWidth -= 6 + badgeWidth;
            band.text = layoutPlainText(stemAnalysisTitle, font, std::max(1.0, textWidth), 1);
            const double titleWidth = band.text.layout.contentWidth();
            // The row is at least as high as the badge, and both are centred in it. A title 18
            // high sits in a row of 22, its top at 6 + 2 = 8, and the header ends at 34.
            const double rowHeight = std::max(band.text.height(), 22.0);
            band.badge = QRectF(8 + titleWidth + 6, 6 + (rowHeight - 22) / 2, badgeWidth, 22);
            band.badgeText.topLeft = QPointF(
                band.badge->left() + 10, band.badge->top() + (22 - band.badgeText.height()) / 2);
            band.badgeText.color = theme_.secondaryForeground;
            band.text.topLeft = QPointF(8, 6 + (rowHeight - band.text.height()) / 2);
            y = 6 + rowHeight + 6;
        } else {
            band.text = layoutPlainText(headerText(), font, std::max(1.0, textWidth), 1);
            const double rowHeight = std::max(band.text.height(), glyph ? deleteGlyphSide : 0.0);
            band.text.topLeft = QPointF(8, 6 + (rowHeight - band.text.height()) / 2);
            y = 6 + rowHeight + 6;
        }
        band.text.color =
            inputs_.isSelected && !inputs_.readOnly ? theme_.primary : theme_.foreground;
        // Centred in the finished band, so this must come after y is known.
        if (glyph)
            band.glyph = QRectF(width - 8 - deleteGlyphSide, (y - deleteGlyphSide) / 2,
                                deleteGlyphSide, deleteGlyphSide);
        band.band = QRectF(0, 0, width, y);
        header_ = std::move(band);
    }
    // Everything below the header hangs on this value: the body is painted, hit and given its
    // embeds relative to it, and it is 0 without a header.
    bodyTop_ = y;
    if (body_) {
        y += body_->heightForWidth(width);
    } else {
        const double margin = 12;
        const double inner = width - 2 * margin;
        y += margin;
        const auto &propositions = inputs_.stemPropositions;
        // The hint stands in for a list that is missing or empty.
        if (!propositions || propositions->isEmpty()) {
            PaintedText hint =
                layoutPlainText(stemAnalysisHint,
                                flowFont(baseFont_, headerTextPixels, QFont::Normal, true), inner);
            hint.topLeft = QPointF(margin, y);
            hint.color = theme_.mutedForeground;
            y += hint.height();
            stemHint_ = std::move(hint);
        } else {
            QFont font;
            font.setPixelSize(headerTextPixels);
            const PropositionContentOptions options{
                {font, theme_.foreground}, 3, QStringLiteral("• "), QStringLiteral("（空命题）")};
            // Null entries take no room. Each row has 2 above and 2 below it, so two rows of 20
            // between the margins make 12 + 24 + 24 + 12 = 72.
            for (const auto &proposition : *propositions) {
                if (!proposition)
                    continue;
                y += 2;
                auto row = std::make_shared<PropositionContentLayout>(
                    layoutPropositionContent(*proposition, options, baseFont_, inner));
                stemRows_.emplace_back(QPointF(margin, y), row);
                y += row->size.height() + 2;
            }
        }
        y += margin;
    }
    size_ = QSizeF(width, y);
    laidOut_ = true;
    // The size is reported last, when size_ and laidOut_ are set, so a handler that asks for the
    // layout gets the stored size and does not start another pass.
    measure_.performLayout(size_, host_);
    return size_;
}

// Two caches: the card keeps its last shadow, and a map shared by the cards keeps one per size and
// colour. The corner radius is not in the key because it is the same for every card.
const QImage &FlowNodeCard::shadowFor(const QSizeF &size) const {
    const QColor color = cardAlpha(theme_.foreground, 0.05);
    if (shadow_.isNull() || shadowSize_ != size || shadowColor_ != color) {
        // Cards of one flow mostly share a few sizes: blur each size once for all of them.
        static std::map<std::tuple<int, int, QRgb>, QImage> shared;
        // Sizes are rounded to quarter pixels, so widths of 200 and 200.1 both give 800 and share
        // an image.
        const auto key =
            std::tuple{qRound(size.width() * 4), qRound(size.height() * 4), color.rgba()};
        auto found = shared.find(key);
        if (found == shared.end()) {
            // The map is emptied as a whole when full. Cards keep their own QImage, which shares
            // the pixels by reference count, so their shadows outlive the clearing.
            if (shared.size() >= 256)
                shared.clear();
            found = shared.emplace(key, renderShadow(size, radius, color)).first;
        }
        shadow_ = found->second;
        shadowSize_ = size;
        shadowColor_ = color;
    }
    return shadow_;
}

// Works in card coordinates, as paint has already moved the origin to the card's corner. The
// shadow goes first, then the fill, the header band, and last the border over both.
void FlowNodeCard::paintFrame(QPainter &painter) const {
    const QRectF box(QPointF(), size_);
    if (hasShadow())
        paintShadowImage(painter, box, shadowFor(size_));
    painter.setPen(Qt::NoPen);
    painter.setBrush(inputs_.isSelected ? cardAlpha(theme_.primary, 0.08) : theme_.background);
    painter.drawRoundedRect(box, radius, radius);
    if (header_) {
        // Only the upper corners are rounded; the lower edge is square where the band meets the
        // body.
        QPainterPath band;
        const QRectF r = header_->band;
        band.moveTo(r.left(), r.bottom());
        band.lineTo(r.left(), r.top() + headerRadius);
        band.quadTo(r.topLeft(), QPointF(r.left() + headerRadius, r.top()));
        band.lineTo(r.right() - headerRadius, r.top());
        band.quadTo(r.topRight(), QPointF(r.right(), r.top() + headerRadius));
        band.lineTo(r.right(), r.bottom());
        band.closeSubpath();
        painter.setBrush(inputs_.isSelected ? cardAlpha(theme_.primary, 0.1) : theme_.muted);
        painter.drawPath(band);
    }
    painter.setBrush(Qt::NoBrush);
    // A stroke lies half on each side of its path, so the path is moved in by half the pen's
    // width, with the corner radius cut by as much. The border then stays inside the box. An
    // unselected narrative card has none.
    if (inputs_.isSelected) {
        painter.setPen(QPen(theme_.primary, 2));
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    } else if (!isNarrative()) {
        painter.setPen(QPen(theme_.border, 1));
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
}

// Draws from the stored layout and does not refresh it. Save and restore keep the shift to the
// card's corner from reaching whatever is painted next.
void FlowNodeCard::paint(QPainter &painter) const {
    painter.save();
    painter.translate(offset());
    painter.setRenderHint(QPainter::Antialiasing);
    paintFrame(painter);
    if (header_) {
        paintText(painter, header_->text);
        if (header_->badge) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme_.secondary);
            painter.drawRoundedRect(*header_->badge, header_->badge->height() / 2,
                                    header_->badge->height() / 2);
            paintText(painter, header_->badgeText);
        }
        if (header_->glyph)
            ui::paintIcon(painter, ui::IconKind::trash, *header_->glyph, theme_.destructive);
    }
    if (body_)
        body_->paint(painter, QPointF(0, bodyTop_));
    if (stemHint_)
        paintText(painter, *stemHint_);
    for (const auto &[at, row] : stemRows_)
        paintPropositionContent(painter, *row, at, theme_.foreground);
    painter.restore();
}

QStringList FlowNodeCard::stemTexts() const {
    QStringList texts;
    if (stemHint_)
        texts.append(stemHint_->text());
    for (const auto &[at, row] : stemRows_)
        texts.append(propositionContentText(*row));
    return texts;
}

// Asks in the same order as mousePress, so the cursor announces what a press would do. An arrow
// from the body means that it has nothing to say there, and the card's own tap decides.
Qt::CursorShape FlowNodeCard::cursorAt(const QPointF &point) const {
    const QPointF local = toCard(point);
    if (header_ && header_->glyph && header_->glyph->adjusted(-4, -4, 4, 4).contains(local))
        return Qt::PointingHandCursor;
    if (body_ && local.y() >= bodyTop_) {
        const Qt::CursorShape shape = body_->cursorAt(local - QPointF(0, bodyTop_));
        if (shape != Qt::ArrowCursor)
            return shape;
    }
    return inputs_.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor;
}

// The glyph comes first, with 4 pixels of slack around it, then the body, and the card takes what
// the body declines. A press inside the card is thus always accepted.
bool FlowNodeCard::mousePress(const QPointF &point, Qt::KeyboardModifiers modifiers) {
    if (!contains(point))
        return false;
    const QPointF local = toCard(point);
    if (header_ && header_->glyph && header_->glyph->adjusted(-4, -4, 4, 4).contains(local)) {
        press_ = Press::glyph;
        return true;
    }
    if (body_ && local.y() >= bodyTop_ &&
        body_->mousePress(local - QPointF(0, bodyTop_), modifiers)) {
        press_ = Press::body;
        return true;
    }
    press_ = Press::card;
    return true;
}

// Follows the press and not the pointer: the body goes on getting moves outside its area, and a
// press on the glyph or the card claims them without acting.
bool FlowNodeCard::mouseMove(const QPointF &point) {
    if (press_ == Press::body && body_)
        return body_->mouseMove(toCard(point) - QPointF(0, bodyTop_));
    return press_ != Press::none;
}

bool FlowNodeCard::mouseRelease(const QPointF &point) {
    // The press is cleared before a handler is called, so a handler that comes back to this card
    // finds no press still open.
    const Press press = std::exchange(press_, Press::none);
    const QPointF local = toCard(point);
    switch (press) {
    case Press::none:
        return false;
    case Press::body:
        return body_ && body_->mouseRelease(local - QPointF(0, bodyTop_));
    case Press::glyph:
        // The release must also be on the glyph, so dragging off it cancels. The handler and
        // readOnly are looked at again because new inputs may have come since the press.
        if (header_ && header_->glyph && header_->glyph->adjusted(-4, -4, 4, 4).contains(local) &&
            inputs_.onDelete && !inputs_.readOnly)
            inputs_.onDelete();
        return true;
    case Press::card:
        // A tap counts only if the release is still inside the card; otherwise the release is
        // consumed without effect.
        if (contains(point) && inputs_.onTap)
            inputs_.onTap();
        return true;
    }
    return false;
}

bool FlowNodeCard::keyPress(QKeyEvent *event) {
    return body_ && body_->keyPress(event);
}

void FlowNodeCard::placeLiveEmbeds(const QTransform &canvasToHost) {
    // Qt applies the left factor first: body to card, card to canvas, canvas to host. With a
    // header of 34 and the card at (100, 50), the body's corner is at (100, 84) on the canvas.
    if (body_ && host_)
        body_->placeLiveEmbeds(host_, QTransform::fromTranslate(0, bodyTop_) *
                                          QTransform::fromTranslate(offset().x(), offset().y()) *
                                          canvasToHost);
}

void FlowNodeCard::releaseItems() {
    // The body keeps the text a press is in.
    if (body_)
        body_->releaseItems();
}

// ---- FlowZoomControls

FlowZoomControls::FlowZoomControls(Actions actions, QWidget *parent)
    : QWidget(parent)
    , actions_(std::move(actions)) {
    // The margins keep the buttons inside boxRect and leave the strip around it for the shadow.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin);
    column->setSpacing(0);
    auto add = [&](QWidget *button, const QString &tip) {
        ui::Tooltip::attach(button, tip);
        column->addWidget(button);
        buttons_.append(button);
    };
    auto iconButton = [&](ui::IconKind icon, const std::function<void()> &action,
                          const QString &tip) {
        auto *button = new ui::IconButton(icon, ui::ButtonVariant::ghost, this);
        // The action is captured by copy, since the reference does not outlive the constructor. An
        // empty action makes the click do nothing.
        connect(button, &ui::Button::clicked, this, [action] {
            if (action)
                action();
        });
        add(button, tip);
    };
    iconButton(ui::IconKind::plus, actions_.onZoomIn, QStringLiteral("放大"));
    iconButton(ui::IconKind::minus, actions_.onZoomOut, QStringLiteral("缩小"));
    auto *reset = new ui::Button(QStringLiteral("1:1"), ui::ButtonVariant::ghost, this);
    QFont font = reset->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Bold);
    reset->setFont(font);
    // Takes the size of the first icon button so that the column stays even, which means an icon
    // button has to be added before this one.
    reset->setFixedSize(buttons_.front()->sizeHint());
    connect(reset, &ui::Button::clicked, this, [this] {
        if (actions_.onResetZoom)
            actions_.onResetZoom();
    });
    add(reset, QStringLiteral("1:1"));
    iconButton(ui::IconKind::centerFocus, actions_.onFitToScreen, QStringLiteral("适应屏幕"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QRect FlowZoomControls::boxRect() const {
    return rect().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void FlowZoomControls::paintEvent(QPaintEvent *) {
    // The theme is looked up at each paint, and the colour check below renews the shadow when it
    // has changed.
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    const QColor shade = cardAlpha(theme.foreground, 0.05);
    // Rendered again only when the rounded size or the colour differs, because blurring at each
    // repaint would be costly.
    if (shadow_.isNull() || shadowSize_ != box.size().toSize() || shadowColor_ != shade) {
        shadow_ = renderShadow(box.size(), 8, shade);
        shadowSize_ = box.size().toSize();
        shadowColor_ = shade;
    }
    paintShadowImage(painter, box, shadow_);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(cardAlpha(theme.background, 0.9));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace solution_flow
