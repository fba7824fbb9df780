#pragma once

// The state and the work of the SMS password setup: finishing a verified SMS sign-in with the
// password the user chooses, and abandoning the verification.

#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace auth {

struct PhonePasswordSetupUiState {
    // The sign-in that sets the password is running.
    bool isSubmitting = false;

    PhonePasswordSetupUiState copyWith(std::optional<bool> isSubmitting_ = {}) const;

    friend bool operator==(const PhonePasswordSetupUiState &,
                           const PhonePasswordSetupUiState &) = default;
};

class PhonePasswordSetupController
    : public state::Notifier<PhonePasswordSetupUiState>,
      public std::enable_shared_from_this<PhonePasswordSetupController> {
public:
    static const QString tag;
    static const QString expiredTitle;

    // Finishes the sign-in of the draft with the password as typed. A failure keeps the draft
    // for another try. Once `context` is gone nothing is shown and nothing navigated.
    QCoro::Task<> finishPasswordSetup(QWidget *context, QString newPassword);
    // Clears the password-setup draft.
    void abandonDraft();

protected:
    PhonePasswordSetupUiState build(state::Ref &ref) override;

private:
    bool mounted() const;
};

inline const state::NotifierProvider<PhonePasswordSetupController>
    phonePasswordSetupControllerProvider("phonePasswordSetupControllerProvider");

}  // namespace auth
