#pragma once

// The withdrawal of a product that moderation rejected, opened from its preview and its options:
// asks for confirmation, withdraws the product and opens its source spectrum in the editor,
// where the violation marks wait to be fixed.

#include "lib/ui/overlays.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <cstdint>
#include <memory>

class QWidget;

namespace state {
class Container;
}

namespace spectrum_management {

namespace detail {
class ButtonSpinner;
}

class UnpublishConfirmDialog : public ui::Dialog {
    Q_OBJECT

public:
    // `opener`: the view that opened the dialog; what follows a withdrawal happens there.
    UnpublishConfirmDialog(QWidget *window, QWidget *opener, std::int64_t spectrumProductId);

    bool submitting() const { return submitting_; }
    ui::Button *cancelButton() const { return cancel_; }
    ui::Button *confirmButton() const { return confirm_; }
    detail::ButtonSpinner *spinner() const { return spinner_; }

    // Withdraws the product; ignored while a withdrawal runs.
    QCoro::Task<> confirm();

private:
    void setSubmitting(bool submitting);
    void showFailure(const QString &message);

    QPointer<QWidget> opener_;
    std::weak_ptr<state::Container> scope_;
    std::int64_t spectrumProductId_;
    bool submitting_ = false;
    ui::Button *cancel_;
    ui::Button *confirm_;
    detail::ButtonSpinner *spinner_;
};

// Completes when the dialog closes.
QCoro::Task<> showUnpublishConfirmDialog(QWidget *context, std::int64_t spectrumProductId);

}  // namespace spectrum_management
