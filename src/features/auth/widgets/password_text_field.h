#pragma once

// The password field of the sign-in pages: obscured, half-width ASCII only, with an eye button
// that shows the text, and a live check of the password rules as the user edits it.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QLineEdit;

namespace app {
class TextValue;
}

namespace state {
class Consumer;
}

namespace ui {
class IconButton;
class TextField;
}  // namespace ui

namespace auth {

class PasswordTextField : public QWidget {
    Q_OBJECT

public:
    static const QString description;

    // The field and `controller` share the text; a null controller can be given later
    // (setController).
    PasswordTextField(app::TextValue *controller, const QString &label, const QString &hint,
                      QWidget *parent = nullptr);
    ~PasswordTextField() override;

    void setController(app::TextValue *controller);
    QString text() const;
    bool isObscured() const { return obscured_; }
    void setObscured(bool obscured);

    QLineEdit *lineEdit() const;
    ui::TextField *textField() const { return field_; }
    ui::IconButton *visibilityButton() const { return visibility_; }

private:
    void validate();

    std::unique_ptr<state::Consumer> consumer_;
    ui::TextField *field_;
    ui::IconButton *visibility_;
    QPointer<app::TextValue> controller_;
    bool obscured_ = true;
    bool taking_ = false;
};

}  // namespace auth
