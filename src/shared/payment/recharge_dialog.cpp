/*
 * Lets the user choose an amount, read the contract and pay by QR code. Typed text and preset taps
 * meet in the amount field, whose change signal updates the points line, while the controller's
 * state drives the preset highlight, the buttons and the contract text through refresh. Payment is
 * unlocked once checkContractRead finds the contract scrolled to its end or fully visible. pay
 * then creates the order, awaits the QR dialog and closes this one when the order is paid. Code
 * that resumes after an await tests a QPointer before using the dialog, which may be gone by then.
 */
#include "shared/payment/recharge_dialog.h"

#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/payment/payment.h"
#include "protocol/features/user/user.h"
#include "services/core/app_log.h"
#include "services/core/bonus_rate.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "shared/payment/qr_recharge_dialog.h"
#include "shared/payment/recharge_contract.h"
#include "shared/payment/recharge_dialog_controller.h"
#include "widgets/shared/app_dialogs.h"

#include <QEasingCurve>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <chrono>

namespace payment {

// ---- RechargePresetTabBar ---------------------------------------------------------------------

RechargePresetTabBar::RechargePresetTabBar(QList<int> amounts, std::function<void(int)> onTap,
                                           QWidget *parent)
    : QWidget(parent)
    , amounts_(std::move(amounts))
    , onTap_(std::move(onTap))
    , slide_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("RechargePresetTabBar"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slide_->setDuration(slideMs);
    slide_->setEasingCurve(QEasingCurve::InOutCubic);
    // The animation drives pill_, a position counted in segments: 1.5 lies halfway between the
    // second and the third preset.
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        pill_ = value.toDouble();
        update();
    });
}

// None when nothing is selected, and also when the selected amount is not among the presets.
std::optional<int> RechargePresetTabBar::highlightedIndex() const {
    if (!selected_)
        return std::nullopt;
    const qsizetype index = amounts_.indexOf(*selected_);
    return index < 0 ? std::nullopt : std::optional<int>(int(index));
}

void RechargePresetTabBar::setSelected(std::optional<int> amount) {
    // The dialog calls this on every refresh. Without the early return an unrelated state change
    // would stop and restart a running slide.
    if (selected_ == amount)
        return;
    selected_ = amount;
    // Stopped before pill_ is set, or the old slide would go on overwriting the new position.
    slide_->stop();
    const std::optional<int> index = highlightedIndex();
    if (!index) {
        // -1 means no pill: paintEvent draws none, and the next selection appears in place instead
        // of sliding in from the edge.
        pill_ = -1;
    } else if (pill_ < 0 || !isVisible()) {
        pill_ = *index;
    } else {
        // Starts from where the pill is now, even in mid-slide. Going from 30 to 100 moves it from
        // 1 to 3; a new choice made at 1.6 continues from 1.6.
        slide_->setStartValue(pill_);
        slide_->setEndValue(double(*index));
        slide_->start();
    }
    update();
}

QRect RechargePresetTabBar::segmentRect(int index) const {
    // At least 1, so that an empty list does not divide by zero below.
    const int count = std::max(1, int(amounts_.size()));
    const QRect inner = rect().adjusted(3, 3, -3, -3);
    // Both edges come from the full width, not from a rounded segment width, so neighbours meet
    // without gaps and the rounding is spread out. An inner width of 203 with five presets has
    // edges at 0, 40, 81, 121, 162 and 203.
    const int left = inner.left() + inner.width() * index / count;
    const int right = inner.left() + inner.width() * (index + 1) / count;
    return QRect(left, inner.top(), right - left, inner.height());
}

QSize RechargePresetTabBar::sizeHint() const {
    return {int(amounts_.size()) * 64, 36};
}

void RechargePresetTabBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    update();
}

void RechargePresetTabBar::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.muted);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    // Drawn after the track and before the labels, so the pill covers the one and stays behind the
    // others.
    if (pill_ >= 0 && !amounts_.isEmpty()) {
        const QRect first = segmentRect(0);
        const double step = double(segmentRect(int(amounts_.size()) - 1).right() - first.left()) /
                            double(amounts_.size());
        const QRectF pill(first.left() + pill_ * step, first.top(), step, first.height());
        painter.setBrush(theme.background);
        painter.setPen(QPen(theme.border, 1));
        painter.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    const std::optional<int> highlighted = highlightedIndex();
    for (int i = 0; i < amounts_.size(); ++i) {
        // The colour follows the selection, not the pill, so the new label is emphasised at once
        // while the pill is still sliding. An empty optional equals no index, which leaves the
        // labels muted.
        painter.setPen(highlighted == i ? theme.foreground : theme.mutedForeground);
        painter.drawText(segmentRect(i), Qt::AlignCenter,
                         QString::number(amounts_[i]) + QStringLiteral(" 元"));
    }
}

// The tap counts on release: a press that is dragged off the segments before letting go selects
// nothing.
void RechargePresetTabBar::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < amounts_.size(); ++i)
        if (segmentRect(i).contains(event->position().toPoint())) {
            if (onTap_)
                onTap_(amounts_[i]);
            return;
        }
}

// ---- RechargeDialog ---------------------------------------------------------------------------

namespace {

// A dash marks an unknown number; a known zero is shown as 0.
QString pointsOrDash(const std::optional<std::int64_t> &points) {
    return points ? QString::number(*points) : QStringLiteral("-");
}

QLabel *wrappedLabel(const QString &text) {
    QLabel *label = ui::plainLabel(text);
    label->setWordWrap(true);
    return label;
}

// Takes the time from the injected clock, not from the system, so that whatever clock the provider
// supplies also dates the contract. fromMSecsSinceEpoch gives the result in local time.
QDateTime localNow(async::Clock *clock) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch())
            .count());
}

}  // namespace

RechargeDialog::RechargeDialog(QWidget *window, std::optional<int> requiredPoints,
                               std::optional<std::int64_t> currentBalance, const QString &reason)
    : ui::Dialog(window, QStringLiteral("充值"), new QWidget())
    , window_(window ? window->window() : nullptr)
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("RechargeDialog"));
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::md);

    // One known number is enough for the warning; the other is then shown as a dash. The reason is
    // a line of this warning and appears only with it.
    if (requiredPoints || currentBalance) {
        auto *lines = new QWidget();
        auto *linesColumn = new QVBoxLayout(lines);
        linesColumn->setContentsMargins(0, 0, 0, 0);
        linesColumn->setSpacing(ui::space::xxs);
        if (!reason.isEmpty())
            linesColumn->addWidget(wrappedLabel(reason));
        linesColumn->addWidget(wrappedLabel(
            QStringLiteral("当前余额：") + pointsOrDash(currentBalance) + QStringLiteral(" 积分")));
        linesColumn->addWidget(
            wrappedLabel(QStringLiteral("本次操作需要：") +
                         pointsOrDash(requiredPoints ? std::optional<std::int64_t>(*requiredPoints)
                                                     : std::nullopt) +
                         QStringLiteral(" 积分")));
        warning_ = new ui::Alert(ui::IconKind::warning, QStringLiteral("余额不足"), lines,
                                 ui::AlertTone::warning);
        column->addWidget(warning_);
    }

    amount_ = new ui::TextField(QStringLiteral("充值金额（元）"));
    amount_->setPlaceholder(QStringLiteral("请输入整数金额"));
    // Stops signs, decimal points and letters while typing, but lets through an empty field, 0 and
    // numbers of any length. Those are left to parseAmountYuan, for which the points line shows
    // the plain price.
    amount_->lineEdit()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), amount_->lineEdit()));
    amount_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(amount_);

    presets_ = new RechargePresetTabBar(
        QList<int>(rechargePresetAmounts.begin(), rechargePresetAmounts.end()),
        [this](int amount) { applyPreset(amount); });
    column->addWidget(presets_);

    bonusRow_ = new QWidget();
    auto *gift = new QLabel();
    gift->setPixmap(ui::makeIcon(ui::IconKind::gift, ui::themeOf(window).warning).pixmap(16, 16));
    bonusLabel_ = ui::plainLabel(QString());
    ui::row({gift, bonusLabel_, ui::Stretch{}}).spacing(ui::space::xs).layout(bonusRow_);
    bonusRow_->layout()->setContentsMargins(0, 0, 0, 0);
    // Hidden until refreshPoints has a bonus text to show.
    bonusRow_->hide();
    column->addWidget(bonusRow_);

    points_ = ui::plainLabel(QString());
    column->addWidget(points_);

    auto *hint = new ui::ToneLabel(QStringLiteral("请阅读交易合同，滑动到底部后可继续支付"),
                                   ui::LabelTone::muted);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto *block = new QWidget();
    // The cap makes a long contract scroll inside its box instead of stretching the dialog. The
    // contract has the stretch, so it takes the height the pay button leaves.
    block->setMaximumHeight(contractBlockMaxHeight);
    contract_ = new QTextEdit();
    contract_->setObjectName(QStringLiteral("rechargeContract"));
    contract_->setReadOnly(true);
    contract_->setAcceptRichText(false);
    contract_->setLineWrapMode(QTextEdit::WidgetWidth);
    contract_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contract_->setMinimumHeight(120);
    pay_ = new ui::Button(QStringLiteral("扫码支付"), ui::ButtonVariant::outline);
    auto *blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(ui::space::sm);
    blockColumn->addWidget(contract_, 1);
    blockColumn->addWidget(pay_);
    column->addWidget(block);

    back_ = addAction(QStringLiteral("返回"), ui::ButtonVariant::outline, false);

    // Fires for typing and for the text applyPreset writes. Only typing drops the preset, or a tap
    // would clear the selection it has just made; the points line follows both.
    connect(amount_, &ui::TextField::textChanged, this, [this] {
        if (!applyingPreset_)
            consumer_.container().notifier(rechargeDialogControllerProvider).clearPreset();
        refreshPoints();
    });
    QScrollBar *bar = contract_->verticalScrollBar();
    // Queued: the range changes while the view updates, when state must not change.
    connect(
        bar, &QScrollBar::valueChanged, this, [this] { checkContractRead(); },
        Qt::QueuedConnection);
    connect(
        bar, &QScrollBar::rangeChanged, this, [this] { checkContractRead(); },
        Qt::QueuedConnection);
    // The scroll bar signals alone are not enough: a contract that fits keeps its range at zero,
    // so no signal comes. Resize and show events of the viewport cover that case.
    contract_->viewport()->installEventFilter(this);
    connect(pay_, &QAbstractButton::clicked, this, [this] { QCoro::connect(pay(), this, [] {}); });

    RechargeDialogController &controller =
        consumer_.container().notifier(rechargeDialogControllerProvider);
    // The toast callback captures the window and not the dialog, because pay keeps the controller
    // alive over its awaits and the dialog may be gone when a message comes.
    const QPointer<QWidget> toastWindow = window_;
    controller.setToast([toastWindow](const QString &text) {
        if (ui::ToastLayer *layer = toastWindow ? ui::ToastLayer::of(toastWindow) : nullptr)
            layer->showToast(text);
    });
    // These run once all widgets exist, since they write to them. The bonus is fetched last and
    // does not hold the dialog up; refreshPoints runs again when the answer arrives.
    refresh();
    refreshPoints();
    QCoro::connect(loadBonus(), this, [] {});
}

// The viewport is a descendant that the base class destroys after this destructor. Without the
// filter its last events no longer come to a dialog already being torn down.
RechargeDialog::~RechargeDialog() {
    if (contract_)
        contract_->viewport()->removeEventFilter(this);
}

bool RechargeDialog::eventFilter(QObject *watched, QEvent *event) {
    if (contract_ && watched == contract_->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        // After the edit has laid its text out for the new size.
        QMetaObject::invokeMethod(
            this, [this] { checkContractRead(); }, Qt::QueuedConnection);
    // The event is observed, not consumed: the base class still decides whether it goes on.
    return ui::Dialog::eventFilter(watched, event);
}

// Watches both the dialog state and the user, so a change in either rebuilds the contract as well
// as the buttons.
void RechargeDialog::refresh() {
    const RechargeDialogStatePtr &state = consumer_.watch(rechargeDialogControllerProvider);
    const app::UserValue &userValue = consumer_.watch(app::userStateProvider);
    // Null while the user state has no data or holds no user. The contract then names the current
    // account in general terms.
    const std::shared_ptr<protocol::User> user =
        userValue.hasData() && userValue.value() ? *userValue.value() : nullptr;
    presets_->setSelected(state->selectedPreset);
    pay_->setEnabled(!state->submitting && state->contractRead);
    back_->setEnabled(!state->submitting);

    // Once the state has a signing time the contract keeps it; until then each refresh shows the
    // present moment.
    const QDateTime signedAt = state->contractSignedAt
                                   ? *state->contractSignedAt
                                   : localNow(consumer_.container().read(app::clockProvider));
    std::optional<QString> email;
    if (user && user->userProfile)
        email = user->userProfile->email;
    const QString text = buildRechargeContractText(
        state->contractId.value_or(QStringLiteral("下单后自动生成")), signedAt, email,
        user ? user->id : std::nullopt, contractUserName(user.get()));
    // setPlainText discards the scroll position and the selection, so a text that has not changed
    // is left as it is.
    if (text != contract_->toPlainText()) {
        contract_->setPlainText(text);
        QTextCursor cursor = contract_->textCursor();
        cursor.movePosition(QTextCursor::Start);
        contract_->setTextCursor(cursor);
    }
}

// The bonus row depends on the rate alone, the points line on the rate and the amount. Both are
// redone here, so typing and the arrival of the rate can share the method.
void RechargeDialog::refreshPoints() {
    const std::optional<QString> bonus =
        bonusRate_ ? firstRechargeBonusText(*bonusRate_) : std::nullopt;
    if (bonus) {
        bonusLabel_->setText(*bonus);
        bonusRow_->show();
    } else {
        bonusRow_->hide();
    }
    points_->setText(rechargePointsLine(amount_->text(), bonusRate_));
}

void RechargeDialog::checkContractRead() {
    RechargeDialogController &controller =
        consumer_.container().notifier(rechargeDialogControllerProvider);
    // Reading is recorded once and not taken back here by scrolling up. A hidden contract does not
    // count, since the user cannot have seen it.
    if (controller.state()->contractRead || !contract_->isVisible())
        return;
    const QScrollBar *bar = contract_->verticalScrollBar();
    // A maximum of zero can also mean that the text is not laid out yet, so the range alone proves
    // nothing and the heights are compared.
    if (bar->maximum() <= 0) {
        // Nothing to scroll: a contract that fits its box, laid out, has been seen whole.
        const int viewport = contract_->viewport()->height();
        if (viewport > 0 && contract_->document()->size().height() <= viewport)
            controller.setContractRead();
        return;
    }
    // The slack accepts a position just short of the end: with a maximum of 300, any value from
    // 300 - readSlackPixels counts as read.
    if (bar->value() >= bar->maximum() - readSlackPixels)
        controller.setContractRead();
}

void RechargeDialog::applyPreset(int amount) {
    // setText emits its change signal before it returns, so the flag has to be up around the call.
    // A tap on 50 selects that preset, writes "50", puts the cursor after it and updates the
    // points line without clearing the preset.
    applyingPreset_ = true;
    consumer_.container().notifier(rechargeDialogControllerProvider).selectPreset(amount);
    QLineEdit *edit = amount_->lineEdit();
    edit->setText(QString::number(amount));
    edit->setCursorPosition(int(edit->text().size()));
    applyingPreset_ = false;
}

QCoro::Task<> RechargeDialog::loadBonus() {
    // Taken before the await, because the dialog can be closed while the request runs. After it,
    // members are reached through self once it has been tested.
    const QPointer<RechargeDialog> self = this;
    const std::shared_ptr<protocol::Client> client =
        consumer_.container().read(app::clientProvider);
    std::optional<double> rate;
    try {
        rate = co_await client->user.checkFirstRechargeBonus();
    } catch (...) {
        // Without the bonus the dialog works as it is.
        co_return;
    }
    if (!self)
        co_return;
    // A rate the bonus rule refuses is logged and then treated like no bonus, so neither the row
    // nor the points line uses it.
    if (rate)
        if (const std::optional<QString> refusal = app::bonusRateRefusal(*rate)) {
            app::logLine(QStringLiteral("First-recharge bonus not shown: ") + *refusal);
            rate.reset();
        }
    self->bonusRate_ = rate;
    self->refreshPoints();
}

QCoro::Task<> RechargeDialog::pay() {
    const QPointer<RechargeDialog> self = this;
    // A shared pointer, so that the controller outlives the dialog if need be: setSubmitting is
    // called on it after the awaits even when self is null.
    const std::shared_ptr<RechargeDialogController> controller =
        consumer_.container().notifier(rechargeDialogControllerProvider).shared_from_this();
    const RechargeDialogController::Order order =
        co_await controller->createQrOrder(amount_->text());
    // No order, or no dialog left to show it over, ends the attempt here. submitting is cleared
    // first, since refresh keeps the pay and back buttons disabled while it is set.
    if (!self || !order) {
        controller->setSubmitting(false);
        co_return;
    }
    const std::weak_ptr<RechargeDialogController> owner = controller;
    // The callback holds the controller weakly, so the QR dialog does not extend its life, and has
    // its own copy of the order number. When the server reports the order closed, the controller
    // is told to forget that number.
    const std::optional<bool> paid =
        co_await showQrRechargeDialog(self, order, [owner, outTradeNo = order->outTradeNo] {
            if (const auto alive = owner.lock())
                alive->forgetClosedOrder(outTradeNo);
        });
    controller->setSubmitting(false);
    // Only a definite true closes this dialog. After false or none it stays open, with the amount
    // still in place for another attempt.
    if (paid == true && self)
        self->done(true);
}

// ---- showRechargeDialog -----------------------------------------------------------------------

QCoro::Task<std::optional<bool>> showRechargeDialog(QPointer<QWidget> context,
                                                    std::optional<int> requiredPoints,
                                                    std::optional<std::int64_t> currentBalance,
                                                    QString reason) {
    // The QPointer reads null once its widget is destroyed; there is then no window to show the
    // dialog over, and the answer is none.
    if (!context)
        co_return std::nullopt;
    // The factory captures its values by copy, so it does not depend on the caller's variables
    // when it runs.
    const QVariant result =
        co_await app::showAppDialog(context, [=](QWidget *window) -> ui::Overlay * {
            return new RechargeDialog(window, requiredPoints, currentBalance, reason);
        });
    // Ending without a result gives none, which callers can tell from the false of a dialog closed
    // with that answer.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toBool();
}

}  // namespace payment
