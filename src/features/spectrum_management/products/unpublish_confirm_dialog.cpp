/*
 * Asks for confirmation, withdraws a rejected product on the server and then opens its source
 * spectrum in the editor. The dialog stays open with a spinner during the request; a failure makes
 * it usable again, and success closes it before navigation starts. The opener, its provider scope
 * and the dialog can each disappear during the request, so confirm() holds guarded pointers and
 * tests them after the await.
 */
#include "features/spectrum_management/products/unpublish_confirm_dialog.h"

#include "features/spectrum_management/publishing/button_spinner.h"
#include "lib/state/state.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "services/products/production_spectrums.h"
#include "shared/authoring/session/mindmap_edit_navigation_guard.h"
#include "shared/authoring/session/mindmap_open_lock_guard.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>

namespace spectrum_management {

namespace {

// Used when the server gives no message of its own and for exceptions, whose text is not shown.
const QString failedText = QStringLiteral("取消发布失败，请稍后重试");

}  // namespace

UnpublishConfirmDialog::UnpublishConfirmDialog(QWidget *window, QWidget *opener,
                                               std::int64_t spectrumProductId)
    : ui::Dialog(window, QStringLiteral("修改并重新发布"),
                 [] {
                     QLabel *body = ui::plainLabel(QStringLiteral(
                         "此题谱将取消发布，违规标记会导入编辑区。修改违规内容后可重新发布。"));
                     body->setWordWrap(true);
                     return body;
                 }())
    , opener_(opener)
    , scope_(state::Container::of(opener))
    , spectrumProductId_(spectrumProductId) {
    setObjectName(QStringLiteral("UnpublishConfirmDialog"));
    setProperty("spectrumProductId", qint64(spectrumProductId));
    cancel_ = addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
    confirm_ = addAction(QStringLiteral("确认"), ui::ButtonVariant::primary);
    // Fixes the width while the label is present; otherwise the button could shrink when
    // setSubmitting empties its text for the spinner.
    confirm_->setMinimumWidth(confirm_->sizeHint().width());
    spinner_ = new detail::ButtonSpinner(confirm_);
    // "确认" withdraws; the dialog closes only once the withdrawal succeeded.
    disconnect(confirm_, &QAbstractButton::clicked, this, nullptr);
    connect(confirm_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(confirm(), this, [] {}); });
}

// Flag, buttons, label and spinner change together here, so submitting_ always matches what the
// dialog shows.
void UnpublishConfirmDialog::setSubmitting(bool submitting) {
    submitting_ = submitting;
    cancel_->setEnabled(!submitting);
    confirm_->setEnabled(!submitting);
    confirm_->setText(submitting ? QString() : QStringLiteral("确认"));
    spinner_->setSpinning(submitting);
}

// Ends the submitting state first, so the user can retry or cancel.
void UnpublishConfirmDialog::showFailure(const QString &message) {
    setSubmitting(false);
    // Over the view that opened the dialog: the dialog itself stands outside its toast area.
    if (!opener_ || !app::showThemedToast(opener_, ui::IconKind::alertCircle, message))
        app::showPlainToast(this, message);
}

QCoro::Task<> UnpublishConfirmDialog::confirm() {
    // Disabled buttons stop a second click, but confirm() is public and can also be called
    // directly.
    if (submitting_)
        co_return;
    setSubmitting(true);
    const QPointer<UnpublishConfirmDialog> self = this;
    // The dialog holds the scope only weakly; the lock keeps the container alive for the rest of
    // this coroutine.
    const std::shared_ptr<state::Container> scope = scope_.lock();
    try {
        // Thrown inside the try so that a lost scope ends in the same failure message as a failed
        // request.
        if (!scope || scope->disposed())
            throw std::runtime_error("the dialog's provider scope is gone");
        const auto client = scope->read(app::clientProvider);
        const auto result =
            co_await client->spectrumProduct.unpublishRejectedProduct(spectrumProductId_);
        // self is tested before any member is used, since the dialog may have been destroyed or
        // closed during the request.
        if (!self || self->isFinished())
            co_return;
        // Success without a source spectrum id also counts as failure, because there would be
        // nothing to open in the editor.
        if (!result || !result->success || !result->sourceSpectrumId) {
            showFailure(result && result->errorMessage ? *result->errorMessage : failedText);
            co_return;
        }
        const std::int64_t sourceSpectrumId = *result->sourceSpectrumId;
        // The opener is copied before done(), so nothing after the close reads a member of the
        // dialog.
        const QPointer<QWidget> opener = opener_;
        done(true);
        if (!opener || scope->disposed())
            co_return;
        scope->invalidate(products::productionSpectrumsProvider);
        // The editor replaces the current page, so the toast goes to the window's layer.
        const QPointer<QWidget> window = opener->window();
        authoring::MindmapEditNavigationOptions options;
        options.isGo = true;
        options.onSuccess = [window] {
            if (window)
                app::showPlainToast(window, QStringLiteral("已进入编辑区，请修改后重新发布"));
        };
        // Tied to the window rather than the dialog or the opener, both of which may go while the
        // editor opens.
        QCoro::connect(authoring::navigateToMindmapEditGuarded(
                           opener, scope->read(authoring::mindmapOpenLockGuardProvider),
                           sourceSpectrumId, std::move(options)),
                       window.data(), [] {});
    } catch (...) {
        if (self && !self->isFinished())
            self->showFailure(failedText);
    }
}

// The builder holds the opener in a QPointer, so it passes null, not a dangling pointer, if the
// view is gone when it runs.
QCoro::Task<> showUnpublishConfirmDialog(QWidget *context, std::int64_t spectrumProductId) {
    const QPointer<QWidget> opener = context;
    const app::DialogBuilder builder = [opener, spectrumProductId](QWidget *window) {
        return new UnpublishConfirmDialog(window, opener, spectrumProductId);
    };
    auto shown = app::showAppDialog(context, builder);
    co_await std::move(shown);
}

}  // namespace spectrum_management
