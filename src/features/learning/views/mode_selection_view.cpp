/*
 * Builds the page with the three ways to learn and paints the two-line buttons it offers. The
 * view's constructor fills a centred column from a local table, one button per row, and wires each
 * button to an operation on the page's notifier. A click goes through `onPressRun`, which looks up
 * the notifier at that moment and passes on the coroutine the operation returns. The view keeps
 * just the list of buttons and doesn't record which way was chosen.
 */
#include "features/learning/views/mode_selection_view.h"

#include "features/learning/views/view_parts.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "widgets/shared/app_controls.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace learning {

using learner::LearningPageNotifier;
using learner::LearningViewContextPtr;

namespace detail {

namespace {

// The width is a lower bound that longer text exceeds; the height is fixed, so both lines have to
// fit in it.
constexpr int modeButtonWidth = 320;
constexpr int modeButtonHeight = 64;

// `sizeHint` and `paintEvent` both take their fonts from these two helpers, so the measured width
// matches the text drawn.
QFont titleFont(const QFont &base) {
    QFont font = base;
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont explanationFont(const QFont &base) {
    QFont font = base;
    font.setPixelSize(12);
    return font;
}

}  // namespace

// The base button gets an empty text because `paintEvent` draws both lines itself. Assistive tools
// would then find no label, so the accessible name and description carry the two strings.
ModeButton::ModeButton(QString title, QString explanation, ui::ButtonVariant variant,
                       QWidget *parent)
    : ui::Button(QString(), variant, parent)
    , title_(std::move(title))
    , explanation_(std::move(explanation)) {
    setAccessibleName(title_);
    setAccessibleDescription(explanation_);
}

// The wider line decides: a text 400 wide gives 400 plus `xl` on both sides, while a very short
// one stays at 320.
QSize ModeButton::sizeHint() const {
    const int textWidth =
        std::max(QFontMetrics(titleFont(font())).horizontalAdvance(title_),
                 QFontMetrics(explanationFont(font())).horizontalAdvance(explanation_));
    return {std::max(modeButtonWidth, textWidth + 2 * ui::space::xl), modeButtonHeight};
}

void ModeButton::paintEvent(QPaintEvent *event) {
    // The base paints first, since whatever it draws would otherwise cover the text.
    ui::Button::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor text = colors().text;
    const QFont title = titleFont(font());
    const QFont explanation = explanationFont(font());
    const int titleHeight = QFontMetrics(title).height();
    const int explanationHeight = QFontMetrics(explanation).height();
    const int gap = 2;
    // Centres the two lines as one block. With line heights of 20 and 16 in a height of 64, `top`
    // is (64 - 20 - 2 - 16) / 2 = 13: the title starts at 13, the explanation at 35, and 13 remain
    // below.
    const int top = (height() - titleHeight - gap - explanationHeight) / 2;
    painter.setPen(text);
    painter.setFont(title);
    painter.drawText(QRect(0, top, width(), titleHeight), Qt::AlignCenter, title_);
    QColor dimmed = text;
    // Scales the existing alpha rather than replacing it, so a text colour already at 0.5 goes to
    // 0.4 and stays fainter than the title.
    dimmed.setAlphaF(0.8f * text.alphaF());
    painter.setPen(dimmed);
    painter.setFont(explanation);
    painter.drawText(QRect(0, top + titleHeight + gap, width(), explanationHeight), Qt::AlignCenter,
                     explanation_);
}

}  // namespace detail

ModeSelectionView::ModeSelectionView(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ModeSelectionView"));
    auto *scaffold = new ui::Scaffold();
    auto *header = new ui::Header();
    header->addLeading(new app::FBackButton());
    scaffold->setHeader(header);

    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(ui::space::xl, ui::space::xl, ui::space::xl, ui::space::xl);
    column->setSpacing(ui::space::lg);
    // Shares the spare height with the stretch after the buttons, which keeps the group vertically
    // centred.
    column->addStretch(1);
    auto *heading = ui::plainLabel(QStringLiteral("请选择学习方式"), body);
    heading->setObjectName(QStringLiteral("modeHeading"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(20);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addSpacing(ui::space::md);

    // The row order is both the order on screen and the order `buttons()` returns.
    const struct {
        const char *name;
        QString title;
        QString explanation;
        ui::ButtonVariant variant;
        detail::LearningOperation start;
    } modes[] = {
        {"startLearningButton", QStringLiteral("普通学习"),
         QStringLiteral("从简单题开始，逐步过渡到难题"), ui::ButtonVariant::primary,
         [](LearningPageNotifier &notifier, LearningViewContextPtr context) {
             return notifier.startLearning(std::move(context));
         }},
        {"startReviewButton", QStringLiteral("复习模式"),
         QStringLiteral("复习已学过的内容，巩固记忆"), ui::ButtonVariant::secondary,
         [](LearningPageNotifier &notifier, LearningViewContextPtr context) {
             return notifier.startReview(std::move(context));
         }},
        {"startChallengeButton", QStringLiteral("挑战模式"),
         QStringLiteral("广度优先查漏补缺，快速发现盲区"), ui::ButtonVariant::outline,
         [](LearningPageNotifier &notifier, LearningViewContextPtr context) {
             return notifier.startChallengeMode(std::move(context));
         }},
    };
    for (const auto &mode : modes) {
        auto *button = new detail::ModeButton(mode.title, mode.explanation, mode.variant, body);
        button->setObjectName(QLatin1String(mode.name));
        // `onPressRun` takes the operation by value, so the button keeps its own copy after this
        // local table is gone.
        detail::onPressRun(button, mode.start);
        column->addWidget(button, 0, Qt::AlignHCenter);
        buttons_ << button;
    }
    column->addStretch(1);
    // A short window scrolls to the last choice.
    auto *scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("modeScroll"));
    // Lets the body grow to the viewport; at its size hint alone the stretches would have no spare
    // height to share.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    scaffold->setBody(scroll);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
}

}  // namespace learning
