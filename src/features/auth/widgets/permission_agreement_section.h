#pragma once

// The consent row of every sign-in and registration page: a check box "我已阅读并同意" showing
// the page's consent flag, and the link "《用户协议与隐私政策》" that opens the agreement.

#include <QString>
#include <QWidget>

#include <functional>

namespace ui {
class Button;
class CheckBox;
}  // namespace ui

namespace auth {

class AgreementDialog;

class PermissionAgreementSection : public QWidget {
    Q_OBJECT

public:
    static const QString consentText;
    static const QString linkText;

    // `value` is the page's flag; a press on the box or its text asks `onChanged` for the
    // opposite, and accepting in the dialog asks for true. The row shows what the page sets.
    PermissionAgreementSection(bool value, std::function<void(bool)> onChanged,
                               QWidget *parent = nullptr);

    bool value() const { return value_; }
    void setValue(bool value);

    ui::CheckBox *checkBox() const { return checkBox_; }
    ui::Button *linkButton() const { return link_; }

    // What the link does: the dialog on this row's window, with the configuration and the
    // agreement storage of the row's provider scope.
    AgreementDialog *openAgreementDialog();

private:
    bool value_;
    std::function<void(bool)> onChanged_;
    ui::CheckBox *checkBox_;
    ui::Button *link_;
};

}  // namespace auth
