/*
 * Shows the body of a dialog that grants, revokes and recharges viewers' seats on spectrum
 * products. It has three forms: a given product with a list of learners, a given contact with a
 * list of products, or two selects when neither is given. refresh() picks the form from the
 * watched controller state, products and contacts, and runs again on a later event-loop turn when
 * one of them changes. The operations share one coroutine, which marks the controller as
 * submitting, awaits the client and reports by toast. Because the dialog may go away during a
 * wait, that coroutine checks for it before going on.
 */
#include "shared/seats/seat_grant_dialog.h"

#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/select.h"
#include "lib/ui/tile.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/features/user/user.h"
#include "services/contacts/socializes.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "services/core/user_display_name.h"
#include "services/products/production_spectrums.h"
#include "shared/authoring/sync/recharge_dialog_hook.h"
#include "shared/seats/seat_lists.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/error_display.h"
#include "widgets/shared/shown_body.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <type_traits>

namespace seats {

namespace {

constexpr int contentHeight = 360;

// These ids select the controller's provider. A null product, or a contact without a user, leaves
// its field at the default.
SeatGrantDialogArgs argsFor(const std::shared_ptr<const protocol::SpectrumProduct> &product,
                            const std::shared_ptr<const protocol::Contact> &contact) {
    SeatGrantDialogArgs args;
    if (product)
        args.spectrumProductId = product->id;
    if (contact && contact->contacted)
        args.viewerId = contact->contacted->viewerId;
    return args;
}

// The value's stack, else the one the error carries (C++ has no stack of the moment to take).
QString stackFor(const QString &stack, const std::exception_ptr &error) {
    return stack.isEmpty() ? app::stackTraceOf(error).value_or(QString()) : stack;
}

// Returned without a parent; the layout it is added to gives it one.
QWidget *notice(const QString &text, const QString &name) {
    auto *alert = new ui::Alert(ui::IconKind::warning, text, QString(), ui::AlertTone::warning);
    alert->setObjectName(name);
    auto *holder = new QWidget();
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(alert);
    return holder;
}

// A row "label  value" as the dialog's tiles show it.
ui::Tile *infoTile(const QString &label, const QString &value, const QString &name) {
    auto *tile = new ui::Tile(label);
    tile->setTrailingText(value);
    tile->setObjectName(name);
    // The row only informs, so it is kept out of the tab order.
    tile->setFocusPolicy(Qt::NoFocus);
    return tile;
}

}  // namespace

QString productDisplayName(const protocol::SpectrumProduct *product) {
    if (product && product->spectrum && !product->spectrum->spectrumName.isEmpty())
        return product->spectrum->spectrumName;
    return QStringLiteral("未命名题谱");
}

// Keeps the order and drops null contacts, non-learners and users without a viewer id.
// generalForm() relies on this when it dereferences contacted and viewerId unchecked.
QList<ContactPtr> learnerContacts(const QList<ContactPtr> &contacts) {
    QList<ContactPtr> learners;
    for (const ContactPtr &contact : contacts)
        if (contact && contacts::isLearnerContact(*contact) && contact->contacted->viewerId)
            learners << contact;
    return learners;
}

SeatGrantDialog::SeatGrantDialog(std::shared_ptr<const protocol::SpectrumProduct> product,
                                 std::shared_ptr<const protocol::Contact> contact, QWidget *parent)
    : QWidget(parent)
    // A refresh may build providers that settle at once, which must not happen inside a
    // watcher's update: it runs on the next turn.
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { refresh(); }); })
    , product_(std::move(product))
    , contact_(std::move(contact))
    , args_(argsFor(product_, contact_))
    , body_(new QVBoxLayout())
    , close_(new ui::Button(QStringLiteral("关闭"), ui::ButtonVariant::outline))
    , cancel_(new ui::Button(QStringLiteral("取消"), ui::ButtonVariant::outline))
    , grant_(new ui::Button(QStringLiteral("授予席位"), ui::ButtonVariant::primary)) {
    setObjectName(QStringLiteral("seatGrantDialogBody"));
    setMinimumWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addLayout(body_);
    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    close_->setObjectName(QStringLiteral("seatDialogClose"));
    cancel_->setObjectName(QStringLiteral("seatDialogCancel"));
    grant_->setObjectName(QStringLiteral("seatDialogGrant"));
    // The buttons start hidden, and setActions() decides which of them the current form shows.
    for (ui::Button *button : {close_, cancel_, grant_}) {
        actions->addWidget(button);
        button->hide();
    }
    column->addLayout(actions);
    connect(close_, &QAbstractButton::clicked, this, [this] { close(); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { close(); });
    connect(grant_, &QAbstractButton::clicked, this, [this] { submitGeneralForm(); });
    app::ignoreSecondClickOfDoubleClick(grant_);
    display(QStringLiteral("loading"), app::centredProgress());
    setActions(false, true);
    // The provider scope is known once the dialog has its place.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

SeatGrantDialog::~SeatGrantDialog() = default;

SeatGrantDialogController &SeatGrantDialog::controller() {
    return consumer_.container().notifier(seatGrantDialogControllerProvider(args_));
}

// Watches rather than reads, so that a change of the state leads back to refresh(). Changes
// themselves go through controller().
const SeatGrantDialogState &SeatGrantDialog::dialogState() {
    return consumer_.watch(seatGrantDialogControllerProvider(args_));
}

QWidget *SeatGrantDialog::toastContext() const {
    // The dialog floats over the window, outside the toast area that wraps the pages.
    if (ui::ToastArea *area = ui::ToastArea::of(this))
        return area;
    // The result is null when the window holds no toast area either.
    return window()->findChild<ui::ToastArea *>();
}

// The widget can still exist when its overlay has finished, so a live pointer alone does not mean
// an open dialog. A body outside an overlay counts as live.
bool SeatGrantDialog::isLive() const {
    const ui::Overlay *overlay = ui::Overlay::enclosing(this);
    return !overlay || !overlay->isFinished();
}

// Hides QWidget::close(): it ends the enclosing overlay instead of closing this widget, and does
// nothing when there is no overlay.
void SeatGrantDialog::close() {
    if (ui::Overlay *overlay = ui::Overlay::enclosing(this))
        overlay->done();
}

// Takes over the new view and records its kind, which refresh() compares to avoid rebuilding. The
// old view goes by deleteLater(), so it may be replaced while one of its own handlers runs. list_
// may point into the old view and is left alone here, so callers must reset it.
void SeatGrantDialog::display(const QString &kind, QWidget *view) {
    if (view_) {
        body_->removeWidget(view_);
        view_->deleteLater();
    }
    view_ = view;
    shown_ = kind;
    body_->addWidget(view);
}

// closeOnly outweighs general. (false, true) shows the close button alone, (true, false) shows
// cancel and grant, and (false, false) shows cancel alone, for the forms with a list.
void SeatGrantDialog::setActions(bool general, bool closeOnly) {
    close_->setVisible(closeOnly);
    cancel_->setVisible(!closeOnly);
    grant_->setVisible(!closeOnly && general);
}

// All three providers are watched before the first return, so a change in one of them leads back
// here whichever view is up. The checks then run in order: pending or failed data, a missing id,
// the general form, and last the fixed forms with their list.
void SeatGrantDialog::refresh() {
    const SeatGrantDialogState &state = dialogState();
    const auto &products = consumer_.watch(products::productionSpectrumsProvider);
    const auto &contacts = consumer_.watch(contacts::socializesProvider);
    // Done ahead of the early returns, so that the buttons follow the submitting flag in every
    // view.
    cancel_->setEnabled(!state.submitting());
    grant_->setEnabled(!state.submitting());
    grant_->setText(state.submitting() ? QString() : QStringLiteral("授予席位"));
    // The spinner is made on the first submission and afterwards just shown or hidden. Making it
    // again would try to give the button a second layout, which Qt refuses.
    if (auto *spinner = grant_->findChild<ui::CircularProgress *>())
        spinner->setVisible(state.submitting());
    else if (state.submitting()) {
        auto *layout = new QHBoxLayout(grant_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ui::CircularProgress(14), 0, Qt::AlignCenter);
    }

    // Calls make only when the kind changes, so repeated passes do not rebuild the same notice.
    // list_ is dropped because these views have no list.
    const auto showOnce = [this](const QString &kind, auto make) {
        list_ = nullptr;
        if (shown_ != kind)
            display(kind, make());
    };
    // Loading first, then the products' failure before the contacts'.
    const bool loading = products.isLoading() || contacts.isLoading();
    // Invalidates just the providers that failed, so data that did load is kept. The container is
    // asked at the time of the click, as the errors may have changed since the view was built.
    const auto retry = [this] {
        state::Container &container = consumer_.container();
        if (container.read(products::productionSpectrumsProvider).hasError())
            container.invalidate(products::productionSpectrumsProvider);
        if (container.read(contacts::socializesProvider).hasError())
            container.invalidate(contacts::socializesProvider);
    };
    // Generic because the two providers hold different value types. A true result means a loading
    // or error view stands in for the content, and refresh() stops there.
    const auto pendingOn = [&](const auto &value) {
        using Value = std::decay_t<decltype(value)>;
        // With the stack of now when the error came without one.
        const Value shown =
            value.hasError() ? Value::error(value.error(), stackFor(value.stack(), value.error()))
                             : value;
        return app::showPendingValue(shown, !loading, shown_, QStringLiteral("error"),
                                     QStringLiteral("loading"), retry,
                                     [this](const QString &kind, QWidget *view) {
                                         list_ = nullptr;
                                         display(kind, view);
                                     });
    };
    // If the products failed while the contacts still load, the contacts decide and loading stays
    // up; once they settle, the products' error shows. When the products are fine, the contacts
    // decide, and may let refresh() go on.
    const bool productsDecide =
        products.isLoading() || (products.hasError() && !contacts.isLoading());
    if (productsDecide ? pendingOn(products) : pendingOn(contacts)) {
        list_ = nullptr;
        setActions(false, true);
        return;
    }
    const QList<ProductPtr> productList = products::productionSpectrumsOrEmpty(products);
    const QList<ContactPtr> learners =
        learnerContacts(contacts.hasValue() ? contacts.value()->contacts() : QList<ContactPtr>());
    // Without a bank id there is nothing to list seats for, so the notice replaces the list and
    // closing is the one action left.
    if (product_ && !state.selectedBankId()) {
        setActions(false, true);
        showOnce(QStringLiteral("missingProduct"), [] {
            return notice(QStringLiteral("当前题谱缺少有效标识，暂时无法管理席位"),
                          QStringLiteral("seatMissingProduct"));
        });
        return;
    }
    if (!product_ && contact_ && !state.selectedViewerId()) {
        setActions(false, true);
        showOnce(QStringLiteral("missingViewer"), [] {
            return notice(QStringLiteral("该用户尚未绑定学习者身份，暂时无法管理席位"),
                          QStringLiteral("seatMissingViewer"));
        });
        return;
    }
    // A given product wins over a given contact, so at most one of these flags is true. With
    // neither, the user picks both sides.
    const bool bankFixed = product_ != nullptr;
    const bool viewerFixed = !bankFixed && contact_;
    setActions(!bankFixed && !viewerFixed, false);
    if (!bankFixed && !viewerFixed) {
        list_ = nullptr;
        // Picking an entry changes the controller's state and leads back here; the form is kept
        // then, so the selects are not replaced under the user. It is rebuilt only on first
        // display or when a list differs.
        if (shown_ != QStringLiteral("general") || shownProducts_ != productList ||
            shownLearners_ != learners) {
            shownProducts_ = productList;
            shownLearners_ = learners;
            display(QStringLiteral("general"), generalForm(productList, learners));
        }
        return;
    }
    // A new seed gives a new identity, such as "bankAccess_3" turning into "bankAccess_4", and so
    // a freshly loaded list even when the rows are the same.
    const QString identity =
        (bankFixed ? QStringLiteral("bankAccess_") : QStringLiteral("viewerAccess_")) +
        QString::number(state.refreshSeed());
    const QString kind = bankFixed ? QStringLiteral("bankFixed") : QStringLiteral("viewerFixed");
    // A tick or a running operation repaints the list it has; a new identity or other rows make
    // a new one, which loads.
    if (shown_ == kind && list_ && shownIdentity_ == identity &&
        (bankFixed ? shownLearners_ == learners : shownProducts_ == productList)) {
        list_->setDialogState(state);
        return;
    }
    shownIdentity_ = identity;
    shownLearners_ = learners;
    shownProducts_ = productList;
    auto *view = new QWidget();
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (bankFixed)
        column->addWidget(infoTile(QStringLiteral("题谱"), productDisplayName(product_.get()),
                                   QStringLiteral("seatProductTile")));
    else
        column->addWidget(infoTile(QStringLiteral("用户"),
                                   app::resolvePublicUserDisplayName(contact_->contacted),
                                   QStringLiteral("seatViewerTile")));
    auto *area = new QWidget();
    // The fixed height keeps the dialog's size from depending on the number of rows.
    area->setFixedHeight(contentHeight);
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    detail::SeatListBase *list = nullptr;
    if (bankFixed)
        list = new detail::SeatGrantBankFixedContent(this, learners);
    else
        list = new detail::SeatGrantViewerFixedContent(this, productList);
    areaLayout->addWidget(list);
    column->addWidget(area);
    display(kind, view);
    // Kept so that later passes can hand the list a new state instead of building another.
    list_ = list;
}

// Starts from the selection in the controller, since the form is rebuilt when the lists change and
// must not lose what was picked. An empty list gets a notice in place of its select.
QWidget *SeatGrantDialog::generalForm(const QList<ProductPtr> &products,
                                      const QList<ContactPtr> &learners) {
    const SeatGrantDialogState &state = dialogState();
    auto *form = new QWidget();
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (products.isEmpty()) {
        column->addWidget(
            notice(QStringLiteral("暂无已发布题谱"), QStringLiteral("seatNoProducts")));
    } else {
        auto *select = new ui::Select(QStringLiteral("题谱"));
        select->setObjectName(QStringLiteral("seatProductSelect"));
        for (const ProductPtr &product : products)
            select->addItem(productDisplayName(product.get()),
                            product->id ? QVariant::fromValue(*product->id) : QVariant());
        // The placeholder names a product; a chosen value is only what the author picked.
        ProductPtr resolved;
        // The selection is tested first because two empty optionals compare equal: without that, a
        // product lacking an id would pass for the chosen one.
        for (const ProductPtr &product : products)
            if (state.selectedBankId() && product->id == state.selectedBankId())
                resolved = product;
        const bool chosen = resolved != nullptr;
        if (!resolved)
            resolved = products.first();
        const QString placeholder =
            resolved->spectrum && !resolved->spectrum->spectrumName.isEmpty()
                ? resolved->spectrum->spectrumName
                : QStringLiteral("请选择题谱");
        select->comboBox()->setPlaceholderText(placeholder);
        // Index -1 makes the combo box show its placeholder, with no entry selected.
        select->setCurrentIndex(chosen ? int(products.indexOf(resolved)) : -1);
        // Connected after the index is set, so restoring a selection does not write back to the
        // controller. Index -1 and a product without an id, whose value is an invalid QVariant,
        // are ignored.
        connect(select, &ui::Select::currentIndexChanged, this, [this, select](int index) {
            if (index >= 0 && select->currentValue().isValid())
                controller().setSelectedBankId(select->currentValue().toLongLong());
        });
        column->addWidget(select);
    }
    if (learners.isEmpty()) {
        column->addWidget(
            notice(QStringLiteral("暂无用户联系人"), QStringLiteral("seatNoLearners")));
    } else {
        auto *select = new ui::Select(QStringLiteral("用户"));
        select->setObjectName(QStringLiteral("seatViewerSelect"));
        // The id travels through the select as text without braces, a form the QUuid constructor
        // in the handler below reads back.
        for (const ContactPtr &contact : learners)
            select->addItem(app::resolvePublicUserDisplayName(contact->contacted),
                            contact->contacted->viewerId->toString(QUuid::WithoutBraces));
        int chosen = -1;
        for (int index = 0; index < learners.size(); ++index)
            if (state.selectedViewerId() &&
                learners.at(index)->contacted->viewerId == state.selectedViewerId())
                chosen = index;
        // first() needs a non-empty list, which this branch guarantees. As with the products, it
        // supplies just the placeholder when nothing is chosen.
        const ContactPtr resolved = chosen >= 0 ? learners.at(chosen) : learners.first();
        select->comboBox()->setPlaceholderText(
            resolved ? app::resolvePublicUserDisplayName(resolved->contacted)
                     : QStringLiteral("请选择用户"));
        select->setCurrentIndex(chosen);
        connect(select, &ui::Select::currentIndexChanged, this, [this, select](int index) {
            if (index >= 0)
                controller().setSelectedViewerId(QUuid(select->currentValue().toString()));
        });
        column->addWidget(select);
    }
    column->addStretch(1);
    return form;
}

void SeatGrantDialog::submitGeneralForm() {
    // A copy, so the ids that pass the checks are the ones sent, whatever happens to the
    // controller's state.
    const SeatGrantDialogState state = dialogState();
    if (!state.selectedBankId()) {
        app::showThemedToast(toastContext(), QStringLiteral("请选择题谱"));
        return;
    }
    if (!state.selectedViewerId()) {
        app::showThemedToast(toastContext(), QStringLiteral("请选择用户"));
        return;
    }
    // The result is ignored because runSeatOperation() has already told the user the outcome. This
    // form passes true, so a successful grant closes the dialog.
    QCoro::connect(grantSeat(*state.selectedBankId(), *state.selectedViewerId(), true), this,
                   [](bool) {});
}

QCoro::Task<bool> SeatGrantDialog::grantSeat(std::int64_t spectrumProductId, QUuid viewerId,
                                             bool closeOnSuccess) {
    return runSeatOperation(Operation::grant, spectrumProductId, viewerId, closeOnSuccess);
}

QCoro::Task<bool> SeatGrantDialog::submitRevoke(std::int64_t spectrumProductId, QUuid viewerId) {
    return runSeatOperation(Operation::revoke, spectrumProductId, viewerId, false);
}

QCoro::Task<bool> SeatGrantDialog::rechargeEnergy(std::int64_t spectrumProductId, QUuid viewerId) {
    return runSeatOperation(Operation::recharge, spectrumProductId, viewerId, false);
}

// Returns true only when the operation succeeded. False covers a refusal or error, a dialog that
// has gone, and an operation already running.
QCoro::Task<bool> SeatGrantDialog::runSeatOperation(Operation operation,
                                                    std::int64_t spectrumProductId, QUuid viewerId,
                                                    bool closeOnSuccess) {
    // Nothing of `this` is touched after a wait unless the dialog is still there.
    const QPointer<SeatGrantDialog> self(this);
    // Shared ownership keeps the container alive through the waits, even if the dialog is
    // destroyed; the controller is reached through it from here on, not through consumer_.
    const std::shared_ptr<state::Container> container = consumer_.container().shared_from_this();
    const auto &member = seatGrantDialogControllerProvider(args_);
    // No wait lies between this test and setSubmitting(true), so two calls on the UI thread cannot
    // both get past it.
    if (container->read(member).submitting())
        co_return false;
    const QString tag = operation == Operation::grant ? QStringLiteral("SeatGrantDialog.grantSeat")
                        : operation == Operation::revoke
                            ? QStringLiteral("SeatGrantDialog.submitRevoke")
                            : QStringLiteral("SeatGrantDialog.rechargeEnergy");
    // self is tested first, since isLive() may be called only on an existing widget. The captured
    // references stay valid after a wait because the locals live in the coroutine's frame.
    const auto live = [&] { return self && self->isLive() && !container->disposed(); };
    const auto controller = [&]() -> SeatGrantDialogController & {
        return container->notifier(member);
    };
    // While the dialog is live, each way out below must clear this flag or close the dialog;
    // otherwise the buttons stay disabled and further operations are turned away.
    controller().setSubmitting(true);
    const std::shared_ptr<protocol::Client> client = container->read(app::clientProvider);
    std::shared_ptr<protocol::GrantAccessResult> result;
    bool revoked = false;
    std::exception_ptr failure;
    try {
        if (operation == Operation::grant)
            result = co_await client->spectrumAccess.grantViewerAccess(spectrumProductId, viewerId);
        else if (operation == Operation::recharge)
            result =
                co_await client->spectrumAccess.rechargeViewerEnergy(spectrumProductId, viewerId);
        else
            revoked =
                co_await client->spectrumAccess.revokeViewerAccess(spectrumProductId, viewerId);
    } catch (...) {
        // Kept instead of handled here, so that the check for a live dialog comes before success
        // and failure alike.
        failure = std::current_exception();
    }
    if (!live())
        co_return false;
    // Looked up before close() can run, because the success toast is shown after it. The QPointer
    // turns null if the area is destroyed.
    const QPointer<QWidget> toasts = self->toastContext();
    if (failure) {
        controller().setSubmitting(false);
        app::WidgetErrorDisplay display(toasts);
        app::ErrorHandler::handle(failure, std::nullopt, tag, &display);
        co_return false;
    }
    // Revoking yields a plain bool, not a result with an error code, so it is settled here. On
    // success the new seed makes refresh() replace the list, which shows the seat as it now
    // stands.
    if (operation == Operation::revoke) {
        controller().setSubmitting(false);
        if (revoked) {
            controller().incrementRefreshSeed();
            app::showThemedToast(toasts, QStringLiteral("已取消席位"));
            co_return true;
        }
        app::showThemedToast(toasts, QStringLiteral("取消失败"));
        co_return false;
    }
    if (result && result->success) {
        // When the dialog closes, the flag stays set, so nothing can be submitted again while it
        // goes away.
        if (operation == Operation::grant && closeOnSuccess)
            self->close();
        else
            controller().setSubmitting(false);
        app::showThemedToast(toasts, operation == Operation::grant
                                         ? QStringLiteral("已授予学习席位")
                                         : QStringLiteral("已充值能量"));
        co_return true;
    }
    // Cleared before the recharge dialog is awaited, so this dialog is not locked for as long as
    // that one is open.
    controller().setSubmitting(false);
    if (result && result->errorCode == protocol::GrantAccessErrorCode::insufficientBalance) {
        const authoring::ShowRechargeDialog recharge =
            container->read(authoring::showRechargeDialogProvider);
        // An amount the server left out stays empty, so the recharge dialog can tell it from zero.
        std::optional<int> required;
        if (result->requiredPoints)
            required = int(*result->requiredPoints);
        std::optional<std::int64_t> balance;
        if (result->currentBalance)
            balance = *result->currentBalance;
        // The operation is not repeated afterwards: once this dialog returns, the failure toast
        // still follows and the result is false, so the user has to start it again.
        co_await recharge(self.data(), required, balance,
                          operation == Operation::grant
                              ? QStringLiteral("授予学习席位需要消耗积分")
                              : QStringLiteral("补充学习能量需要消耗积分"));
        if (!live())
            co_return false;
    }
    // The server's own text comes first. A null result or an empty text falls back to the message
    // for the operation.
    const QString message = result && result->errorMessage && !result->errorMessage->isEmpty()
                                ? *result->errorMessage
                                : (operation == Operation::grant ? QStringLiteral("授予失败")
                                                                 : QStringLiteral("充值失败"));
    app::showThemedToast(toasts, message);
    co_return false;
}

// An empty result means the fee is unknown: no id, no client, no quote or a failed request. The
// local client pointer keeps the client alive during the wait, and no member is used after it.
QCoro::Task<std::optional<int>>
SeatGrantDialog::quoteSeatFeePoints(std::optional<std::int64_t> id) {
    if (!id)
        co_return std::nullopt;
    try {
        const std::shared_ptr<protocol::Client> client =
            consumer_.container().read(app::clientProvider);
        if (!client)
            co_return std::nullopt;
        const auto quote = co_await client->spectrumAccess.quoteSeatFeeByProduct(*id);
        if (!quote)
            co_return std::nullopt;
        co_return quote->seatFeePoints;
    } catch (...) {
        // A quote is optional: a failure leaves the fee unknown, silently.
    }
    co_return std::nullopt;
}

// Asks for one fee at a time. Products without an id or a known fee are left out of the map, not
// entered as 0: with ids 7 and 9 where the quote for 9 fails, it holds 7 alone. If the dialog is
// destroyed meanwhile, the fees gathered so far are returned.
QCoro::Task<QMap<std::int64_t, int>>
SeatGrantDialog::quoteSeatFeePointsMap(QList<ProductPtr> products) {
    const QPointer<SeatGrantDialog> self(this);
    QMap<std::int64_t, int> fees;
    // The list is a by-value parameter, so it lives in the coroutine's frame and the loop may
    // continue after a wait.
    for (const ProductPtr &product : products) {
        if (!self)
            break;
        if (!product || !product->id)
            continue;
        const std::optional<int> fee = co_await self->quoteSeatFeePoints(product->id);
        if (fee)
            fees.insert(*product->id, *fee);
    }
    co_return fees;
}

QCoro::Task<> SeatGrantDialog::showViewerDetail(ContactPtr contact) {
    const std::shared_ptr<protocol::User> user = contact ? contact->contacted : nullptr;
    const QString name = app::resolvePublicUserDisplayName(user);
    // A missing user, profile or address, or an empty one, gives the placeholder text.
    const QString email = user && user->userProfile && user->userProfile->email &&
                                  !user->userProfile->email->isEmpty()
                              ? *user->userProfile->email
                              : QStringLiteral("未绑定");
    // The builder captures copies of the two strings, so it depends on neither the contact nor
    // this dialog.
    co_await app::showAppDialog(this, [name, email](QWidget *window) -> ui::Overlay * {
        auto *body = new QWidget();
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(infoTile(QStringLiteral("昵称"), name, QStringLiteral("viewerName")));
        column->addWidget(infoTile(QStringLiteral("邮箱"), email, QStringLiteral("viewerEmail")));
        auto *dialog = new ui::Dialog(window, QStringLiteral("用户详情"), body);
        dialog->setObjectName(QStringLiteral("viewerDetailDialog"));
        dialog->addAction(QStringLiteral("关闭"), ui::ButtonVariant::outline);
        return dialog;
    });
}

namespace {

QCoro::Task<> showDialog(QWidget *context, std::shared_ptr<const protocol::SpectrumProduct> product,
                         std::shared_ptr<const protocol::Contact> contact) {
    // The builder holds its own references to the product and contact. The body goes inside the
    // ui::Dialog, which is the overlay that close() and isLive() look for.
    const app::DialogBuilder builder = [product, contact](QWidget *window) -> ui::Overlay * {
        auto *body = new SeatGrantDialog(product, contact);
        auto *dialog = new ui::Dialog(window, QStringLiteral("授予学习席位"), body);
        dialog->setObjectName(QStringLiteral("SeatGrantDialog"));
        return dialog;
    };
    co_await app::showAppDialog(context, builder);
}

}  // namespace

// Opens the form with the product fixed. A null pointer gives the general form, as the contact is
// null too.
QCoro::Task<> showSeatGrantDialog(QWidget *context,
                                  std::shared_ptr<const protocol::SpectrumProduct> product) {
    return showDialog(context, std::move(product), nullptr);
}

// Opens the form with the contact fixed, listing products to grant; a null contact likewise gives
// the general form.
QCoro::Task<> showSeatGrantDialog(QWidget *context,
                                  std::shared_ptr<const protocol::Contact> contact) {
    return showDialog(context, nullptr, std::move(contact));
}

}  // namespace seats
