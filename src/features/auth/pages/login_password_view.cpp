/*
 * Builds the password block and a remember switch whose value is set from outside. A press only
 * reports the wish through a callback; the box changes for good when the owner answers with
 * setValue(), which LoginPasswordView forwards.
 */
#include "features/auth/pages/login_password_view.h"

#include "features/auth/widgets/password_rules.h"
#include "features/auth/widgets/password_submit_button.h"
#include "features/auth/widgets/password_text_field.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/toggles.h"

namespace auth {

const QString RememberPasswordSwitch::text = QStringLiteral("记住密码");

RememberPasswordSwitch::RememberPasswordSwitch(bool value, std::function<void(bool)> onChanged,
                                               QWidget *parent)
    : QWidget(parent)
    , value_(value)
    , onChanged_(std::move(onChanged))
    , checkBox_(new ui::CheckBox(text)) {
    checkBox_->setChecked(value_);
    ui::row({checkBox_}).spacing(0).layout(this);
    // Qt has already toggled the box when `clicked` arrives. From false, a press gives requested =
    // true, the box goes back to false, and the callback gets true.
    connect(checkBox_, &QAbstractButton::clicked, this, [this](bool requested) {
        // The box shows the page's value, not its own toggle.
        checkBox_->setChecked(value_);
        if (onChanged_)
            onChanged_(requested);
    });
}

// Does not call onChanged_, so the owner can set the value without being notified in turn.
void RememberPasswordSwitch::setValue(bool value) {
    value_ = value;
    checkBox_->setChecked(value);
}

LoginPasswordView::LoginPasswordView(app::TextValue *password, bool rememberPassword,
                                     std::function<void(bool)> onRememberPasswordChanged,
                                     std::function<void()> onSubmit, QWidget *parent)
    : QWidget(parent)
    , field_(new PasswordTextField(password, QStringLiteral("密码"), QStringLiteral("请输入密码")))
    , remember_(new RememberPasswordSwitch(rememberPassword, std::move(onRememberPasswordChanged)))
    , rules_(new CollapsiblePasswordRules())
    , submit_(new PasswordSubmitButton(std::move(onSubmit), QStringLiteral("确认"))) {
    submit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Stretch 1 gives the field the spare width, while the switch keeps its own at the top.
    ui::column({ui::row({{field_, 1}, {remember_, 0, Qt::AlignTop}}).spacing(12), rules_, submit_})
        .spacing(8)
        .layout(this);
}

void LoginPasswordView::setRememberPassword(bool value) {
    remember_->setValue(value);
}

}  // namespace auth
