#pragma once

// The phone password sign-in at "/phone-password-login", for an account whose phone already
// has an SMS password.

#include "lib/state_widgets/consumer.h"

#include <QString>
#include <QWidget>

class QStackedLayout;

namespace app {
class TextValue;
}

namespace ui {
class Button;
class TextField;
}  // namespace ui

namespace auth {

class PasswordTextField;
class PermissionAgreementSection;

class PhonePasswordLoginPage : public QWidget {
    Q_OBJECT

public:
    static const QString hint;

    explicit PhonePasswordLoginPage(QWidget *parent = nullptr);
    ~PhonePasswordLoginPage() override;

    ui::TextField *phoneField() const { return phone_; }
    PasswordTextField *passwordField() const { return passwordField_; }
    PermissionAgreementSection *agreementSection() const { return agreement_; }
    ui::Button *button(const QString &text) const;
    // Whether the page is only the progress indicator, as while signing in.
    bool showsProgress() const;

private:
    void refresh();
    QWidget *buildContent();
    void navigate(const QString &location);

    state::Consumer consumer_;
    // The fields' texts live as long as the page, across the loading display.
    app::TextValue *password_;
    ui::TextField *phone_ = nullptr;
    PasswordTextField *passwordField_ = nullptr;
    PermissionAgreementSection *agreement_ = nullptr;
    QStackedLayout *stack_;
    QWidget *content_;
    QWidget *loading_;
};

}  // namespace auth
