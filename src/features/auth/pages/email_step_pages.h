#pragma once

// The pages of the e-mail sign-in controller's registration and password-reset screens. Each
// builds its content once it sits in a provider scope, and acts through the controller.

#include "lib/state_widgets/consumer.h"

#include <QString>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace app {
class EmailSignInController;
}

namespace ui {
class Button;
class TextField;
}  // namespace ui

namespace auth {

class PasswordTextField;
class PermissionAgreementSection;
class RegisterPasswordView;

class EmailStepPage : public QWidget {
    Q_OBJECT

public:
    static const QString consentTitle;
    static const QString badEmailTitle;
    static const QString badEmailDescription;

    ~EmailStepPage() override;

    // Null until the content is built.
    ui::Button *button(const QString &text) const;
    bool isBuilt() const { return built_; }

protected:
    explicit EmailStepPage(QWidget *parent);

    // Called once, on the first turn in a provider scope, then on every change watched.
    virtual QWidget *buildContent() = 0;
    virtual void refresh() {}

    state::Consumer &consumer() { return consumer_; }
    std::shared_ptr<app::EmailSignInController> controller();
    // The centred column of the page with the given spacing.
    QWidget *centred(QWidget *column, int spacing);
    ui::Button *backToLogin(const QString &text = QStringLiteral("返回登录"));
    void toast(const QString &title, const QString &description);

private:
    void showState();

    state::Consumer consumer_;
    QVBoxLayout *layout_;
    bool built_ = false;
};

// Screen 1: the e-mail of a new account and the consent.
class EmailRegisterPage : public EmailStepPage {
    Q_OBJECT

public:
    static const QString consentDescription;

    explicit EmailRegisterPage(QWidget *parent = nullptr);

    ui::TextField *emailField() const { return email_; }
    PermissionAgreementSection *agreementSection() const { return agreement_; }

protected:
    QWidget *buildContent() override;
    void refresh() override;

private:
    void submit();

    ui::TextField *email_ = nullptr;
    PermissionAgreementSection *agreement_ = nullptr;
};

// Screen 2: the code sent to the new account's e-mail.
class ValidatePage : public EmailStepPage {
    Q_OBJECT

public:
    static const QString hint;

    explicit ValidatePage(QWidget *parent = nullptr);

    ui::TextField *codeField() const { return code_; }

protected:
    QWidget *buildContent() override;

private:
    ui::TextField *code_ = nullptr;
};

// Screen 3: the password of the new account and the consent.
class RegisterFinishPage : public EmailStepPage {
    Q_OBJECT

public:
    static const QString consentDescription;

    explicit RegisterFinishPage(QWidget *parent = nullptr);

    RegisterPasswordView *passwordView() const { return password_; }
    PermissionAgreementSection *agreementSection() const { return agreement_; }

protected:
    QWidget *buildContent() override;
    void refresh() override;

private:
    void submit();

    RegisterPasswordView *password_ = nullptr;
    PermissionAgreementSection *agreement_ = nullptr;
};

// Screens 4 and 5: the e-mail of the forgotten password, then the code sent to it.
class PasswordResetPage : public EmailStepPage {
    Q_OBJECT

public:
    explicit PasswordResetPage(QWidget *parent = nullptr);

    // The one of the screen shown.
    ui::TextField *emailField() const { return email_; }
    ui::TextField *codeField() const { return code_; }

protected:
    QWidget *buildContent() override;

private:
    void requestCode();

    ui::TextField *email_ = nullptr;
    ui::TextField *code_ = nullptr;
};

// Screen 6: the new password, checked against the old one before it is set.
class ResetFinishPage : public EmailStepPage {
    Q_OBJECT

public:
    static const QString sameTitle;
    static const QString sameBody;
    static const QString sameToast;

    explicit ResetFinishPage(QWidget *parent = nullptr);

    PasswordTextField *passwordField() const { return password_; }

protected:
    QWidget *buildContent() override;

private:
    void submit();

    PasswordTextField *password_ = nullptr;
    bool checking_ = false;
};

}  // namespace auth
