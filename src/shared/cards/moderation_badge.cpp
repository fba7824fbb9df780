/*
 * Turns a status into a text and a ground colour once, in the constructor; measuring and painting
 * then use only these two. An empty text means there is nothing to show: the size hint is zero and
 * painting stops before it starts.
 */
#include "shared/cards/moderation_badge.h"

#include "lib/ui/paint_helpers.h"

#include <QPainter>

namespace cards {

namespace {

constexpr int padX = 8;
constexpr int padY = 4;

QFont badgeFont(QFont font) {
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

ModerationBadge::ModerationBadge(protocol::ModerationStatus status, QWidget *parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    switch (status) {
    // Both passing statuses leave the text empty.
    case protocol::ModerationStatus::passed:
    case protocol::ModerationStatus::suspiciousPass:
        break;
    case protocol::ModerationStatus::pending:
        text_ = QStringLiteral("审核中");
        ground_ = QColor(0xf9, 0x73, 0x16);
        break;
    case protocol::ModerationStatus::rejected:
        text_ = QStringLiteral("未通过");
        ground_ = QColor(0xdc, 0x26, 0x26);
        break;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ModerationBadge::sizeHint() const {
    if (text_.isEmpty())
        return {0, 0};
    // Measured in the same font that paintEvent draws with, or the text would not fit its ground.
    // A text 33 wide and 15 high asks for 49 by 23.
    const QFontMetrics metrics(badgeFont(font()));
    return {metrics.horizontalAdvance(text_) + 2 * padX, metrics.height() + 2 * padY};
}

void ModerationBadge::paintEvent(QPaintEvent *) {
    if (text_.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground_);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    painter.setFont(badgeFont(font()));
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace cards
