/*
 * Builds the dashboard's labels and cards and paints its rows, chips and legend dots by hand. The
 * painted widgets keep only their texts, icons and colours; they look up the theme and measure the
 * font while painting, so a change of either needs a repaint but no stored colour to renew.
 * StatRow's setters record state and ask for a repaint, and its paintEvent then divides the width
 * from both ends, leaving the middle to the title and subtitle. The factory functions return
 * widgets without a parent, which the caller has to put in a layout or delete.
 */
#include "features/spectrum_management/dashboard/dashboard_parts.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace spectrum_management::detail {

namespace {

constexpr int rowHeight = 56;
constexpr int rowPadding = 12;
constexpr int leadingSide = 28;

// Works on its own copy, so the widget's font stays as it was. The font needs a size in points: Qt
// reports -1 for one set in pixels, and scaling that gives no usable size.
QFont scaled(QFont font, double factor, bool bold) {
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

}  // namespace

CardFrame::CardFrame(QWidget *parent)
    : QWidget(parent) {}

void CardFrame::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    ui::paintCard(painter, rect(), ui::themeOf(this), ui::metrics::radius);
}

CardFrame *metricsCard(const QList<QPair<QString, QString>> &metrics) {
    auto *card = new CardFrame();
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::lg);
    row->setSpacing(ui::space::lg);
    for (const auto &[label, value] : metrics) {
        auto *item = new QWidget();
        // The label names the item and "value" names its figure, so one metric can be found with
        // findChild; two metrics with the same label would share a name.
        item->setObjectName(label);
        auto *column = new QVBoxLayout(item);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(ui::space::xxs);
        auto *caption = new ui::ToneLabel(label, ui::LabelTone::muted);
        caption->setFont(scaled(caption->font(), 0.85, false));
        auto *figure = new ui::ToneLabel(value, ui::LabelTone::foreground);
        figure->setObjectName(QStringLiteral("value"));
        figure->setFont(scaled(figure->font(), 1.5, true));
        column->addWidget(caption);
        column->addWidget(figure);
        // The equal stretch factor shares the width evenly. As the layout is installed on the
        // card, adding the item also makes the card its parent.
        row->addWidget(item, 1);
    }
    return card;
}

QLabel *heading(const QString &text) {
    auto *label = new ui::ToneLabel(text, ui::LabelTone::foreground);
    label->setFont(scaled(label->font(), 1.1, true));
    return label;
}

QLabel *mutedLine(const QString &text) {
    return new ui::ToneLabel(text, ui::LabelTone::muted);
}

StatRow::StatRow(const QString &title, const QString &subtitle, QWidget *parent)
    : Pressable(parent)
    , title_(title)
    , subtitle_(subtitle) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(title);
    // A row starts inert; the caller turns tapping on after connecting to it or before, as the two
    // are independent.
    setTappable(false);
}

void StatRow::setLeadingIcon(ui::IconKind icon) {
    icon_ = icon;
    update();
}

void StatRow::setRank(int rank) {
    rank_ = rank;
    update();
}

void StatRow::setTrailing(const QString &text, Trailing style, Tone tone) {
    trailing_ = text;
    trailingStyle_ = style;
    trailingTone_ = tone;
    update();
}

// The tone decides first. Only a plain tone leaves the switch and lets the style choose between
// foreground and muted foreground, so a destructive text is the same colour in bold and muted
// rows.
QColor StatRow::trailingColour() const {
    const ui::Theme &theme = ui::themeOf(this);
    switch (trailingTone_) {
    case Tone::destructive:
        return theme.destructive;
    case Tone::positive:
        return QColor::fromRgba(positiveGreen);
    case Tone::plain:
        break;
    }
    return trailingStyle_ == Trailing::bold ? theme.foreground : theme.mutedForeground;
}

void StatRow::setTappable(bool tappable) {
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    // A row that cannot be tapped lets pointer events through to the widget beneath it. This has
    // to change together with the focus policy, which paintEvent reads as the sign of a tappable
    // row.
    setAttribute(Qt::WA_TransparentForMouseEvents, !tappable);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize StatRow::sizeHint() const {
    return {320, rowHeight};
}

QSize StatRow::minimumSizeHint() const {
    return {120, rowHeight};
}

void StatRow::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The highlight fills the whole row, so it has to come before the ring, the badge and the
    // texts or it would cover them.
    if (isHighlighted() && focusPolicy() != Qt::NoFocus)
        painter.fillRect(rect(), theme.accent);
    if (ui::showsFocusRing(this)) {
        painter.setPen(QPen(theme.ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset of 1 keeps the 1.5 wide stroke inside the widget, where its outer half would
        // otherwise be clipped.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    int x = rowPadding;
    const QRectF lead(x, (height() - leadingSide) / 2.0, leadingSide, leadingSide);
    // A rank wins over an icon when both are set. Either one moves the text start from 12 to 12 +
    // 28 + 12 = 52; with neither, the text begins at the padding.
    if (rank_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.secondary);
        painter.drawEllipse(lead);
        painter.setPen(theme.secondaryForeground);
        painter.setFont(scaled(font(), 0.9, true));
        painter.drawText(lead, Qt::AlignCenter, QString::number(*rank_));
        x += leadingSide + rowPadding;
    } else if (icon_) {
        ui::paintIcon(painter, *icon_, lead.adjusted(4, 4, -4, -4), theme.mutedForeground);
        x += leadingSide + rowPadding;
    }

    int right = width() - rowPadding;
    // The trailing text is measured first and gets its full width; the title takes what remains.
    // In a row 320 wide with a trailing text of 60, right goes from 308 to 236, which leaves 236 -
    // 52 = 184 for a title beside a badge.
    if (!trailing_.isEmpty()) {
        const QFont trailingFont = trailingStyle_ == Trailing::bold ? scaled(font(), 1.0, true)
                                                                    : scaled(font(), 0.85, false);
        const int trailingWidth = QFontMetrics(trailingFont).horizontalAdvance(trailing_);
        painter.setFont(trailingFont);
        painter.setPen(trailingColour());
        painter.drawText(QRect(right - trailingWidth, 0, trailingWidth, height()),
                         Qt::AlignVCenter | Qt::AlignRight, trailing_);
        right -= trailingWidth + rowPadding;
    }

    // A long trailing text in a narrow row can push right below x, so the width stops at zero.
    const int textWidth = std::max(right - x, 0);
    const QFont titleFont = font();
    const QFont subtitleFont = scaled(font(), 0.85, false);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int textHeight =
        titleMetrics.height() + (subtitle_.isEmpty() ? 0 : 2 + subtitleMetrics.height());
    // The title and subtitle are centred as one block with a gap of 2 between them; without a
    // subtitle the title alone is centred.
    int y = (height() - textHeight) / 2;
    painter.setFont(titleFont);
    painter.setPen(theme.foreground);
    painter.drawText(QRect(x, y, textWidth, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     ui::elidedLine(titleMetrics, title_, textWidth));
    if (!subtitle_.isEmpty()) {
        y += titleMetrics.height() + 2;
        painter.setFont(subtitleFont);
        painter.setPen(theme.mutedForeground);
        painter.drawText(QRect(x, y, textWidth, subtitleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         ui::elidedLine(subtitleMetrics, subtitle_, textWidth));
    }
}

MetricChip::MetricChip(ui::IconKind icon, const QString &text, QWidget *parent)
    : QWidget(parent)
    , icon_(icon)
    , text_(text) {
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MetricChip::sizeHint() const {
    // The text's width plus 40: paintEvent starts the text at 30, after the icon, so 10 remain on
    // its right. Change these numbers together with those in paintEvent.
    return {QFontMetrics(font()).horizontalAdvance(text_) + 16 + 18 + 6, 32};
}

void MetricChip::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(theme.secondary);
    // The half pixel inset puts the 1 wide border on whole pixels. At a height of 32 the pill is
    // 31 high, and the radius of 15.5 makes its ends half circles.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    ui::paintIcon(painter, icon_, QRectF(8, (height() - 16) / 2.0, 16, 16), theme.primary);
    painter.setPen(theme.secondaryForeground);
    painter.drawText(QRect(8 + 18 + 4, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text_);
}

LegendItem::LegendItem(const QColor &colour, const QString &text, QWidget *parent)
    : QWidget(parent)
    , colour_(colour)
    , text_(text) {
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LegendItem::sizeHint() const {
    // The text starts at 16 in paintEvent, after the dot of 10 and a gap of 6, so 18 leaves 2
    // spare.
    return {QFontMetrics(font()).horizontalAdvance(text_) + 18, 20};
}

void LegendItem::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(0, (height() - 10) / 2.0, 10, 10));
    painter.setPen(ui::themeOf(this).foreground);
    painter.drawText(QRect(16, 0, width() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace spectrum_management::detail
