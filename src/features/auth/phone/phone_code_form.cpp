/*
 * Collects a phone and a code and passes their raw text to the owner's actions; trimming and
 * checking are left to those. The form does not decide by itself that a code was requested: the
 * owner reports it through setCodeRequested, which swaps the send button for the code row.
 */
#include "features/auth/phone/phone_code_form.h"

#include "features/auth/pages/auth_page_parts.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/text_field.h"

#include <QLineEdit>
#include <QPointer>

namespace auth {

PhoneCodeForm::PhoneCodeForm(Actions actions, QWidget *parent)
    : QWidget(parent)
    , actions_(std::move(actions))
    , phone_(lineField(QStringLiteral("手机号"), QStringLiteral("请输入手机号"),
                       Qt::ImhDialableCharactersOnly))
    , code_(lineField(QStringLiteral("验证码"), QStringLiteral("请输入验证码"), Qt::ImhDigitsOnly))
    , send_(new ui::Button(QStringLiteral("发送验证码")))
    , verify_(new ui::Button(QStringLiteral("验证验证码")))
    , resend_(new ui::Button(QStringLiteral("重新发送"), ui::ButtonVariant::ghost)) {
    send_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    verify_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    codeRow_ = ui::column({code_, ui::row({verify_, resend_})}).spacing(12).widget();

    connect(send_, &ui::Button::clicked, this, [this] { send(); });
    connect(resend_, &ui::Button::clicked, this, [this] { send(); });
    connect(verify_, &ui::Button::clicked, this, [this] {
        if (actions_.verify)
            actions_.verify(code_->text(), phone_->text());
    });

    ui::column({phone_, send_, codeRow_}).spacing(12).layout(this);
    // Matches the initial codeRequested_ of false, before the owner's first setCodeRequested.
    codeRow_->hide();
}

void PhoneCodeForm::setCodeRequested(bool requested) {
    codeRequested_ = requested;
    send_->setVisible(!requested);
    codeRow_->setVisible(requested);
}

QCoro::Task<> PhoneCodeForm::send() {
    if (!actions_.send)
        co_return;
    // The form may be destroyed while the action runs, so members are touched afterwards only
    // through this pointer.
    const QPointer<PhoneCodeForm> form = this;
    // A copy of the function keeps its captures alive until the awaited task ends, even if
    // actions_ goes with the form.
    const auto action = actions_.send;
    // Swallowing the exception lets the code field be cleared after a failure too; telling the
    // user about it is up to the action.
    try {
        co_await action(phone_->text());
    } catch (...) {
    }
    if (form)
        form->code_->lineEdit()->clear();
}

}  // namespace auth
