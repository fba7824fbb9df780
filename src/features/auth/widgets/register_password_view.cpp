/*
 * Stacks the password field, its rules and the submit button, which meet through the shared
 * password state and not through direct calls. The first show completes the set-up, since the
 * provider scope is needed for it; later shows change nothing.
 */
#include "features/auth/widgets/register_password_view.h"

#include "features/auth/password/password_validation_provider.h"
#include "features/auth/widgets/password_rules.h"
#include "features/auth/widgets/password_submit_button.h"
#include "features/auth/widgets/password_text_field.h"
#include "lib/state/state.h"
#include "lib/ui/layout_builder.h"
#include "services/session/providers/auth_controller_provider.h"

#include <QTimer>

namespace auth {

RegisterPasswordView::RegisterPasswordView(std::function<void()> onSubmit,
                                           app::TextValue *controller, const QString &label,
                                           const QString &hint, const QString &buttonLabel,
                                           QWidget *parent)
    : QWidget(parent)
    , field_(new PasswordTextField(controller, label, hint))
    , rules_(new PasswordRulesList())
    , submit_(new PasswordSubmitButton(std::move(onSubmit), buttonLabel))
    , ownController_(controller != nullptr) {
    ui::column({field_, ui::Gap{12}, rules_, ui::Gap{24}, submit_}).spacing(0).layout(this);
}

RegisterPasswordView::~RegisterPasswordView() = default;

void RegisterPasswordView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    // The e-mail controller is found through the provider scope, known only now.
    if (!ownController_) {
        // Held as a shared pointer so that the controller, whose password() the field is bound to,
        // lives at least as long as this view keeps it.
        emailController_ = state::Container::of(this)->read(app::authControllerProvider);
        if (emailController_)
            field_->setController(&emailController_->password());
    }
    // A text already present shows its ticks once the view is on screen.
    QTimer::singleShot(0, this, [this] {
        // Needed because setController() takes in the text without validating it. This runs from
        // the event loop after showEvent() returns, and is dropped if the view is destroyed first.
        state::Container::of(this)->notifier(passwordValidationProvider).validate(field_->text());
    });
}

}  // namespace auth
