#pragma once

// The password block of the log-in page: the password field beside the remember switch, the
// collapsible rules, and "确认".

#include <QWidget>

#include <functional>

namespace app {
class TextValue;
}

namespace ui {
class CheckBox;
}

namespace auth {

class CollapsiblePasswordRules;
class PasswordSubmitButton;
class PasswordTextField;

// A check box on the value with the text "记住密码"; a press on either asks the setter for the
// opposite, and the box shows what the page then sets.
class RememberPasswordSwitch : public QWidget {
    Q_OBJECT

public:
    static const QString text;

    RememberPasswordSwitch(bool value, std::function<void(bool)> onChanged,
                           QWidget *parent = nullptr);
    bool value() const { return value_; }
    void setValue(bool value);
    ui::CheckBox *checkBox() const { return checkBox_; }

private:
    bool value_;
    std::function<void(bool)> onChanged_;
    ui::CheckBox *checkBox_;
};

class LoginPasswordView : public QWidget {
    Q_OBJECT

public:
    LoginPasswordView(app::TextValue *password, bool rememberPassword,
                      std::function<void(bool)> onRememberPasswordChanged,
                      std::function<void()> onSubmit, QWidget *parent = nullptr);

    void setRememberPassword(bool value);
    PasswordTextField *field() const { return field_; }
    RememberPasswordSwitch *rememberSwitch() const { return remember_; }
    CollapsiblePasswordRules *rules() const { return rules_; }
    PasswordSubmitButton *submitButton() const { return submit_; }

private:
    PasswordTextField *field_;
    RememberPasswordSwitch *remember_;
    CollapsiblePasswordRules *rules_;
    PasswordSubmitButton *submit_;
};

}  // namespace auth
