#pragma once

// The phone and SMS-code form of the SMS sign-in and of the phone binding: the phone field,
// then either "发送验证码" or the code field over "验证验证码" and "重新发送".

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

namespace ui {
class Button;
class TextField;
}  // namespace ui

namespace auth {

class PhoneCodeForm : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        // Both send buttons await it with the phone text, then empty the code field whatever
        // the outcome.
        std::function<QCoro::Task<>(QString phone)> send;
        std::function<void(QString code, QString phone)> verify;
    };

    explicit PhoneCodeForm(Actions actions, QWidget *parent = nullptr);

    // Whether a code was requested: the code row shows in place of "发送验证码".
    void setCodeRequested(bool requested);
    bool codeRequested() const { return codeRequested_; }

    ui::TextField *phoneField() const { return phone_; }
    ui::TextField *codeField() const { return code_; }
    ui::Button *sendButton() const { return send_; }
    ui::Button *verifyButton() const { return verify_; }
    ui::Button *resendButton() const { return resend_; }

private:
    QCoro::Task<> send();

    Actions actions_;
    ui::TextField *phone_;
    ui::TextField *code_;
    ui::Button *send_;
    ui::Button *verify_;
    ui::Button *resend_;
    QWidget *codeRow_;
    bool codeRequested_ = false;
};

}  // namespace auth
