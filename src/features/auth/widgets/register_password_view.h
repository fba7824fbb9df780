#pragma once

// The new-password step of registration and reset: the field, its rules and the submit button.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace app {
class EmailSignInController;
class TextValue;
}  // namespace app

namespace auth {

class PasswordRulesList;
class PasswordSubmitButton;
class PasswordTextField;

class RegisterPasswordView : public QWidget {
    Q_OBJECT

public:
    // A null controller means the password of the run's e-mail sign-in controller.
    RegisterPasswordView(std::function<void()> onSubmit, app::TextValue *controller,
                         const QString &label, const QString &hint, const QString &buttonLabel,
                         QWidget *parent = nullptr);
    ~RegisterPasswordView() override;

    PasswordTextField *field() const { return field_; }
    PasswordRulesList *rulesList() const { return rules_; }
    PasswordSubmitButton *submitButton() const { return submit_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    PasswordTextField *field_;
    PasswordRulesList *rules_;
    PasswordSubmitButton *submit_;
    bool ownController_;
    bool shown_ = false;
    std::shared_ptr<app::EmailSignInController> emailController_;
};

}  // namespace auth
