#pragma once

// The SMS password setup at "/phone-password-setup": reached from the SMS sign-in when the
// verified phone's account still needs a password, it shows the verified phone and code and
// finishes the sign-in with the password chosen. It exists only while a draft does.

#include "lib/state_widgets/consumer.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace app {
class FBackButton;
class TextValue;
}  // namespace app

namespace ui {
class TextField;
}

namespace auth {

class RegisterPasswordView;

class PhonePasswordSetupPage : public QWidget {
    Q_OBJECT

public:
    static const QString hint;

    // What the page shows.
    enum class Display {
        progress,    // no draft: a progress indicator and nothing else
        submitting,  // the header over a progress indicator
        form,        // the header over the form
    };

    explicit PhonePasswordSetupPage(QWidget *parent = nullptr);
    ~PhonePasswordSetupPage() override;

    Display display() const;
    ui::TextField *phoneField() const { return phone_; }
    ui::TextField *codeField() const { return code_; }
    RegisterPasswordView *passwordView() const { return password_; }
    app::FBackButton *backButton() const { return back_; }

private:
    void refresh();
    QWidget *buildForm();
    void submit();
    void leaveWithoutDraft();
    static QCoro::Task<> back(QPointer<PhonePasswordSetupPage> page);

    state::Consumer consumer_;
    app::TextValue *newPassword_;
    ui::TextField *phone_ = nullptr;
    ui::TextField *code_ = nullptr;
    RegisterPasswordView *password_ = nullptr;
    app::FBackButton *back_ = nullptr;
    QStackedLayout *stack_;
    QWidget *loading_;
    QWidget *scaffold_;
    QStackedLayout *body_ = nullptr;
    QWidget *form_ = nullptr;
    QWidget *submitting_ = nullptr;
    // The key of the effect that leaves the page once the draft is gone; none before the
    // first look at the draft.
    std::optional<bool> draftMissing_;
};

}  // namespace auth
