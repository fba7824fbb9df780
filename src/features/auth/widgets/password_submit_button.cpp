/*
 * Keeps a primary button in step with the password state: refresh() enables it only while
 * allRulesMet() holds, and runs on each show and as the consumer's callback.
 */
#include "features/auth/widgets/password_submit_button.h"

#include "features/auth/password/password_validation_provider.h"
#include "lib/state_widgets/consumer.h"

namespace auth {

PasswordSubmitButton::PasswordSubmitButton(std::function<void()> onSubmit, const QString &label,
                                           QWidget *parent)
    : ui::Button(label, ui::ButtonVariant::primary, parent)
    , consumer_(std::make_unique<state::Consumer>(this, [this] { refresh(); }))
    , onSubmit_(std::move(onSubmit)) {
    // The initial state never meets every rule.
    setEnabled(false);
    // The rules are tested again at the click, so submitting rests on the state of that moment; an
    // empty onSubmit_ is skipped.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (consumer_->watch(passwordValidationProvider).allRulesMet() && onSubmit_)
            onSubmit_();
    });
}

PasswordSubmitButton::~PasswordSubmitButton() = default;

void PasswordSubmitButton::showEvent(QShowEvent *event) {
    ui::Button::showEvent(event);
    refresh();
}

void PasswordSubmitButton::refresh() {
    setEnabled(consumer_->watch(passwordValidationProvider).allRulesMet());
}

}  // namespace auth
