/*
 * Declares a widget that stacks a progress view, an error view and the log-in form, and switches
 * between them as the watched state changes. The form's parts are plain pointers that stay null
 * until the first loaded value builds them, so callers must check them.
 */
#pragma once

// The e-mail log-in page (screen 0 of the e-mail sign-in controller).

#include "lib/state_widgets/consumer.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedLayout;

namespace ui {
class Button;
class Select;
class TextField;
}  // namespace ui

namespace auth {

class LoginPasswordView;
class PermissionAgreementSection;
struct LoginPageUiState;

class LoginPage : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        // Goes to a route ("/phone-login").
        std::function<void(const QString &path)> navigate;
    };

    static const QString switchAccountHint;
    static const QString wechatHint;

    explicit LoginPage(Actions actions = {}, QWidget *parent = nullptr);
    ~LoginPage() override;

    // None until the state has loaded.
    ui::TextField *emailField() const { return email_; }
    // Stays null even in a built form when fewer than two accounts are remembered.
    ui::Select *accountSelect() const { return select_; }
    LoginPasswordView *passwordView() const { return password_; }
    PermissionAgreementSection *agreementSection() const { return agreement_; }
    ui::Button *button(const QString &text) const;

private:
    void refresh();
    QWidget *buildContent(const LoginPageUiState &state);
    void apply(const LoginPageUiState &state);
    void submit();

    Actions actions_;
    state::Consumer consumer_;
    QStackedLayout *stack_;
    QWidget *loading_;
    QWidget *error_ = nullptr;
    // Null until the first value arrives, then kept for the page's life so that typed text
    // survives later refreshes.
    QWidget *content_ = nullptr;
    enum class Shown { nothing, loading, error, form };
    // Which view the stack shows; `nothing` holds only before the first refresh has picked one.
    Shown shown_ = Shown::nothing;
    ui::TextField *email_ = nullptr;
    ui::Select *select_ = nullptr;
    LoginPasswordView *password_ = nullptr;
    PermissionAgreementSection *agreement_ = nullptr;
};

}  // namespace auth
