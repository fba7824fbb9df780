/*
 * Draws the pieces of a feedback conversation: badges, round avatars and message bubbles. Labels
 * and hues come from the feedback_labels functions when a widget is built and are stored, so a
 * widget shows one fixed value for its lifetime; theme colours are looked up while painting.
 * FeedbackMessageBubble sorts its message into a kind first, and that kind decides colour, side,
 * header and avatar. Text is measured with the label's current font, so fitWidth has to run after
 * a font is set and runs again when the bubble is shown.
 */
#include "features/account/feedback/feedback_widgets.h"

#include "features/account/feedback/feedback_labels.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/feedback/feedback.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace account {

namespace {

constexpr int badgePaddingX = 8;
constexpr int badgeHeight = 22;
constexpr int bubbleRadius = 12;
constexpr int bubbleMaxWidth = 520;
// These repeat the values of kStatusBlue and kStatusGreen in the label code but are separate
// constants, so changing one set leaves the other as it was.
const QColor kOwnHue(0x25, 0x63, 0xeb);
const QColor kStaffHue(0x16, 0xa3, 0x4a);

// Works on its own copy of the colour, so the shared hue constants and the widgets' stored hues
// keep their full opacity.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

QFont badgeFont(const QFont &base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    font.setWeight(QFont::Medium);
    return font;
}

// Measures with the same badgeFont that paintBadge draws with; if the two differed, the text could
// overrun its padding. A text 50 pixels wide gives a badge of 66 by 22.
QSize badgeSize(const QFont &base, const QString &text) {
    return {QFontMetrics(badgeFont(base)).horizontalAdvance(text) + 2 * badgePaddingX, badgeHeight};
}

void paintBadge(QWidget *widget, const QString &text, QColor textColour, QColor ground,
                QColor border) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(ground);
    // A one-pixel pen is centred on the outline, so the box moves in by half a pixel to keep the
    // border inside the widget. A badge 22 high gets a box of 21 and a radius of 10.5, which makes
    // the ends half circles.
    const QRectF box = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setFont(badgeFont(widget->font()));
    painter.setPen(textColour);
    painter.drawText(widget->rect(), Qt::AlignCenter, text);
}

// The bubble's ground, a tint of the hue (none: the theme's muted text colour, read when
// painting so a theme change shows): every corner rounded but the one given.
class BubbleGround : public QWidget {
public:
    BubbleGround(std::optional<QColor> hue, double alpha, std::optional<Qt::Corner> sharp)
        : hue_(hue)
        , alpha_(alpha)
        , sharp_(sharp) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        QPainterPath path;
        path.addRoundedRect(box, bubbleRadius, bubbleRadius);
        // The sharp corner is made by covering the rounded one with a square as large as the
        // radius. In a bubble of 200 by 60 the square starts at (188, 48) for bottom right and at
        // (0, 48) for bottom left.
        if (sharp_) {
            const QSizeF corner(bubbleRadius, bubbleRadius);
            QPointF at;
            switch (*sharp_) {
            case Qt::BottomRightCorner:
                at = box.bottomRight() - QPointF(bubbleRadius, bubbleRadius);
                break;
            case Qt::BottomLeftCorner:
                at = box.bottomLeft() - QPointF(0, bubbleRadius);
                break;
            default:
                break;
            }
            QPainterPath square;
            square.addRect(QRectF(at, corner));
            // United into one outline, the shape is filled in a single pass; filling the square
            // separately would darken the overlap, because the tint is translucent.
            path = path.united(square);
        }
        painter.fillPath(path, withAlpha(hue_.value_or(ui::themeOf(this).mutedForeground), alpha_));
    }

private:
    std::optional<QColor> hue_;
    double alpha_;
    std::optional<Qt::Corner> sharp_;
};

// A wrapping label settles on a narrow column: a text whose longest line fits the bubble does
// not wrap at all; a longer one wraps at the bubble's limit.
void fitWidth(QLabel *label, const QString &text) {
    // The limit is what the bubble's maximum width leaves for text between its side margins, so it
    // must match the left and right margins set on the bubble's layout.
    const int limit = bubbleMaxWidth - 2 * ui::space::lg;
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    // Both properties are set on each call, so a later call can undo an earlier one: when the text
    // now fits, wrapping goes off and the minimum width returns to 0. Empty text measures 0 and
    // does not wrap.
    label->setWordWrap(widest > limit);
    label->setMinimumWidth(widest > limit ? limit : 0);
}

}  // namespace

FeedbackStatusBadge::FeedbackStatusBadge(protocol::FeedbackCaseStatus status, QWidget *parent)
    : QWidget(parent)
    , text_(feedbackStatusLabel(status))
    , hue_(feedbackStatusColor(status)) {
    setObjectName(QStringLiteral("FeedbackStatusBadge"));
    // The fixed policy holds the badge to its sizeHint, so a layout with spare room does not
    // stretch the pill.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FeedbackStatusBadge::sizeHint() const {
    return badgeSize(font(), text_);
}

void FeedbackStatusBadge::paintEvent(QPaintEvent *) {
    paintBadge(this, text_, hue_, withAlpha(hue_, 0.10), withAlpha(hue_, 0.30));
}

FeedbackTagsBadge::FeedbackTagsBadge(const std::optional<QString> &tagsCsv, QWidget *parent)
    : QWidget(parent)
    , text_(tagsBadgeText(tagsCsv).value_or(QString())) {
    setObjectName(QStringLiteral("FeedbackTagsBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without text the badge hides itself explicitly, so showing the parent does not bring it
    // back, and sizeHint reports no size either.
    if (text_.isEmpty())
        setVisible(false);
}

QSize FeedbackTagsBadge::sizeHint() const {
    return text_.isEmpty() ? QSize(0, 0) : badgeSize(font(), text_);
}

void FeedbackTagsBadge::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    paintBadge(this, text_, theme.mutedForeground, theme.muted, theme.border);
}

// An absent value and one of nothing but whitespace both give no line, so a caller need not test
// for a label with nothing after it. The value " a b " under the label "x" gives "x：a b".
std::optional<QString> briefLineText(const QString &label, const std::optional<QString> &value) {
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return label + QStringLiteral("：") + trimmed;
}

MessageBubbleKind messageBubbleKind(const protocol::FeedbackMessage &message) {
    // The system flag is tested before the role, so a system message is centred and has no avatar
    // even when its authorRole is user.
    if (message.isSystem)
        return MessageBubbleKind::system;
    return message.authorRole == protocol::FeedbackRole::user ? MessageBubbleKind::own
                                                              : MessageBubbleKind::staff;
}

FeedbackAvatar::FeedbackAvatar(const QString &text, QColor hue, QWidget *parent)
    : QWidget(parent)
    , text_(text)
    , hue_(hue) {
    setObjectName(QStringLiteral("FeedbackAvatar"));
    // The fixed square makes the ellipse drawn over the whole rect a circle.
    setFixedSize(diameter, diameter);
}

void FeedbackAvatar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(hue_, 0.18));
    painter.drawEllipse(QRectF(rect()));
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    painter.setFont(bold);
    painter.setPen(hue_);
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

FeedbackMessageBubble::FeedbackMessageBubble(const protocol::FeedbackMessage &message,
                                             QWidget *parent)
    : QWidget(parent)
    , text_(message.contentPlain)
    , kind_(messageBubbleKind(message)) {
    setObjectName(QStringLiteral("FeedbackMessageBubble"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ui::space::sm);

    // A system line follows the theme's muted colour; the others its text colour.
    content_ = kind_ == MessageBubbleKind::system
                   ? new ui::ToneLabel(message.contentPlain, ui::LabelTone::muted)
                   // The conversation was opened to read it: whole, the page scrolls.
                   : ui::wholeTextLabel(message.contentPlain);
    content_->setObjectName(QStringLiteral("feedbackMessageContent"));
    content_->setWordWrap(true);
    content_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // System messages are finished in this branch: it returns before the header and the avatar are
    // created.
    if (kind_ == MessageBubbleKind::system) {
        QFont italic = content_->font();
        italic.setItalic(true);
        content_->setFont(italic);
        // Has to follow setFont, because fitWidth measures with the label's font and italic text
        // can have another width. It also replaces the word wrap switched on above.
        fitWidth(content_, message.contentPlain);
        content_->setAlignment(Qt::AlignCenter);
        bubble_ = new BubbleGround(std::nullopt, 0.10, std::nullopt);
        auto *inside = new QVBoxLayout(bubble_);
        inside->setContentsMargins(ui::space::lg, ui::space::sm, ui::space::lg, ui::space::sm);
        inside->addWidget(content_);
        bubble_->setMaximumWidth(bubbleMaxWidth);
        row->addStretch(1);
        // The bubble was made without a parent; adding it to this widget's layout gives it one,
        // and with that an owner. The label inside gets the bubble as its parent in the same way.
        row->addWidget(bubble_);
        row->addStretch(1);
        return;
    }

    const bool own = kind_ == MessageBubbleKind::own;
    const QColor hue = own ? kOwnHue : kStaffHue;
    header_ = new ui::ToneLabel(feedbackRoleLabel(message.authorRole) + QStringLiteral("  ") +
                                    formatFeedbackTime(message.createdAt),
                                ui::LabelTone::muted);
    header_->setObjectName(QStringLiteral("feedbackMessageHeader"));
    QFont small = header_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    header_->setFont(small);
    fitWidth(content_, message.contentPlain);
    // The sharp corner lies at the bottom on the avatar's side, where the avatar is aligned too,
    // so the bubble points at its author.
    bubble_ = new BubbleGround(hue, 0.12, own ? Qt::BottomRightCorner : Qt::BottomLeftCorner);
    auto *inside = new QVBoxLayout(bubble_);
    inside->setContentsMargins(ui::space::lg, ui::space::sm, ui::space::lg, ui::space::sm);
    inside->setSpacing(ui::space::xxs);
    inside->addWidget(header_);
    inside->addWidget(content_);
    if (own)
        header_->setAlignment(Qt::AlignRight);
    bubble_->setMaximumWidth(bubbleMaxWidth);
    avatar_ = new FeedbackAvatar(feedbackAvatarText(message.authorRole), hue);
    // The stretch takes the spare width on the far side, pushing the user's own messages to the
    // right and staff messages to the left, with the avatar at the outer edge.
    if (own) {
        row->addStretch(1);
        row->addWidget(bubble_);
        row->addWidget(avatar_, 0, Qt::AlignBottom);
    } else {
        row->addWidget(avatar_, 0, Qt::AlignBottom);
        row->addWidget(bubble_);
        row->addStretch(1);
    }
}

void FeedbackMessageBubble::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The label's font can change after construction, for example by inheriting from a new parent,
    // which makes the first measurement stale. text_ is kept so the width can be worked out again
    // here.
    fitWidth(content_, text_);
}

}  // namespace account
