/*
 * Lets a user choose between two role cards and register with the choice and an optional invite
 * code. A pressed card writes to registerAuthorSelectionProvider, true for author and false for
 * learner, and the consumer answers with refresh(), which selects the cards and enables the button
 * from that value. The button starts submit(), which reads the provider again and hands the role
 * to addUser. The page may be deleted while that call waits, so what follows the wait goes through
 * guarded pointers.
 */
#include "app/home/pick_user_type_view.h"

#include "app/app.h"
#include "lib/ui/buttons.h"
#include "lib/ui/focus_ring.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/shared/shared.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "services/session/providers/session_providers.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/error_display.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QSvgRenderer>

namespace app {

namespace {

const QString helpTitle = QStringLiteral("作者与用户的区别");
const QString helpText = QStringLiteral(
    "作者：可创建和编辑题谱、管理节点内容、发布题谱供他人学习。\n\n用户：可浏览和学习已发布的题谱。"
    "\n\n两种身份均可通过邀请码建立邀请关系。选择后不可自行更改，请根据实际需求谨慎选择。");

// The SVG drawn in one colour: its shapes keep their coverage, the colour replaces theirs.
QImage tintedSvg(const QString &path, QSize size, qreal ratio, const QColor &color) {
    // The image is sized in device pixels: 100 by 100 at ratio 2 gives 200 by 200, drawn as 100 by
    // 100 once the ratio is set below.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the tint below keeps whatever alpha it finds.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QSvgRenderer(path).render(&painter);
        // SourceIn multiplies the colour by the alpha already drawn, so a pixel half covered by a
        // shape gets the colour at half strength and an empty one stays empty.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

}  // namespace

// ---- RoleCard --------------------------------------------------------------------------------

RoleCard::RoleCard(const QString &iconPath, const QString &title, const QString &caption,
                   QWidget *parent)
    : QWidget(parent)
    , iconPath_(iconPath)
    , title_(title)
    , caption_(caption) {
    // A click selects the card without a focus ring over its border; Tab still reaches it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    // The widget keeps the grown size from the start, 240 by 202 for a hint of 200 by 168, so the
    // animation moves nothing else in the layout.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Room for the grown card.
    setFixedSize(sizeHint() * selectedScale);
}

// refresh() calls this on both cards each time, so an unchanged value must return before it starts
// another animation.
void RoleCard::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    // With no start value the animation sets out from the current scale, so a change made halfway
    // does not jump.
    auto *grow = new QPropertyAnimation(this, "scale", this);
    grow->setDuration(200);
    grow->setEasingCurve(QEasingCurve::OutCubic);
    grow->setEndValue(selected ? selectedScale : 1.0);
    grow->start(QAbstractAnimation::DeleteWhenStopped);
    update();
}

// Written by the animation through the Qt property; the widget's geometry stays as it is and
// paintEvent applies the scale.
void RoleCard::setScale(qreal scale) {
    scale_ = scale;
    update();
}

// A press that is dragged away and released outside the widget chooses nothing.
void RoleCard::mouseReleaseEvent(QMouseEvent *event) {
    if (rect().contains(event->position().toPoint()))
        emit pressed();
}

void RoleCard::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        emit pressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Draws in the unscaled 200 by 168 coordinates and lets the painter scale them about the widget's
// centre. In a 240 by 202 widget the card's corner falls at (20, 17) at scale 1 and at about (0,
// 0) at scale 1.2.
void RoleCard::paintEvent(QPaintEvent *) {
    const ui::Theme &t = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF base = sizeHint();
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale_, scale_);
    painter.translate(-base.width() / 2.0, -base.height() / 2.0);
    // The half-pixel inset keeps the one-pixel border, which straddles its path, inside the card.
    const QRectF box(QPointF(0.5, 0.5), base - QSizeF(1, 1));
    painter.setPen(selected_ ? t.primary : t.border);
    painter.setBrush(t.card);
    painter.drawRoundedRect(box, ui::metrics::radius, ui::metrics::radius);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, box, ui::metrics::radius, t);
    const QColor tint = selected_ ? t.primary : t.mutedForeground;
    // The icon is rendered for the current scale to stay sharp: at ratio 2 and scale 1.2 it has
    // 240 pixels a side, still drawn 100 wide.
    painter.drawImage(QPointF((base.width() - 100) / 2.0, 14),
                      tintedSvg(iconPath_, {100, 100}, devicePixelRatioF() * scale_, tint));
    painter.setPen(t.foreground);
    painter.setFont(ui::withPixelSize(font(), 16, true));
    painter.drawText(QRectF(0, 118, base.width(), 24), Qt::AlignCenter, title_);
    painter.setPen(t.mutedForeground);
    painter.setFont(ui::withPixelSize(font(), 11));
    painter.drawText(QRectF(0, 142, base.width(), 16), Qt::AlignCenter, caption_);
}

// ---- PickUserTypeView ------------------------------------------------------------------------

PickUserTypeView::PickUserTypeView(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , author_(new RoleCard(QStringLiteral(":/assets/icons/author.svg"), QStringLiteral("作者"),
                           QStringLiteral("创建与发布题谱")))
    , learner_(new RoleCard(QStringLiteral(":/assets/icons/viewer.svg"), QStringLiteral("用户"),
                            QStringLiteral("浏览与学习题谱")))
    , invite_(new ui::TextField(QStringLiteral("邀请码（选填）")))
    , confirm_(new ui::Button(QStringLiteral("确定"))) {
    setObjectName(QStringLiteral("PickUserTypeView"));
    invite_->lineEdit()->setPlaceholderText(QStringLiteral("如有邀请码请输入"));
    confirm_->setEnabled(false);
    confirm_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QLabel *title = ui::plainLabel(QStringLiteral("请选择您的身份"));
    title->setFont(ui::withPixelSize(title->font(), 20, true));
    QWidget *header = ui::row({ui::Stretch{}, title,
                               new QuestionHelpButton(helpTitle, helpText, 18), ui::Stretch{}})
                          .widget();
    const auto select = [this](bool author) {
        consumer_.container().notifier(registerAuthorSelectionProvider).setState(author);
    };
    connect(author_, &RoleCard::pressed, this, [select] { select(true); });
    connect(learner_, &RoleCard::pressed, this, [select] { select(false); });
    connect(confirm_, &ui::Button::clicked, this, [this] { runDetached(submit()); });

    QWidget *column = ui::column({header,
                                  {author_, 0, Qt::AlignHCenter},
                                  {learner_, 0, Qt::AlignHCenter},
                                  invite_,
                                  confirm_})
                          .spacing(16)
                          .widget();
    column->setFixedWidth(360);
    QWidget *centred =
        ui::column({ui::Stretch{}, ui::row({ui::Stretch{}, column, ui::Stretch{}}), ui::Stretch{}})
            .margins(24)
            .widget();
    // The resizable content fills a large viewport, where the stretches centre the column, and
    // scrolls in a small one.
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(centred);
    // Both fills are turned off to let the page's background show. This has to follow setWidget,
    // which turns the content's fill on.
    scroll->viewport()->setAutoFillBackground(false);
    centred->setAutoFillBackground(false);
    ui::column({scroll}).layout(this);
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

// An empty choice equals neither true nor false, so it leaves both cards unselected and the button
// disabled.
void PickUserTypeView::refresh() {
    const std::optional<bool> chosen = consumer_.watch(registerAuthorSelectionProvider);
    author_->setSelected(chosen == true);
    learner_->setSelected(chosen == false);
    confirm_->setEnabled(chosen.has_value());
}

QCoro::Task<> PickUserTypeView::submit() {
    const std::optional<bool> chosen = consumer_.container().read(registerAuthorSelectionProvider);
    if (!chosen)
        co_return;
    // A code of spaces alone becomes empty and is sent as no code.
    const QString code = invite_->text().trimmed();
    const std::optional<QString> inviteCode =
        code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    // The home replaces this page while the role is registered: messages go to its toast area.
    const QPointer<PickUserTypeView> view = this;
    const QPointer<ui::ToastArea> area = ui::ToastArea::of(this);
    // Fetched before the wait, since this page and its consumer may be gone afterwards.
    UserState &users = consumer_.container().notifier(userStateProvider);
    try {
        // Success needs no step here: the home watches the same provider and leaves the role page
        // once the user has a role.
        co_await users.addUser(inviteCode, chosen, std::nullopt, std::nullopt);
    } catch (const protocol::ServerException &refused) {
        if (view)
            view->invite_->lineEdit()->clear();
        if (area)
            showThemedToast(area, QStringLiteral("注册失败"), refused.message);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        WidgetErrorDisplay display(area.data());
        ErrorHandler::handle(error, stackTraceOf(error), QStringLiteral("PickUserTypeView.submit"),
                             area ? &display : nullptr);
    }
}

}  // namespace app
