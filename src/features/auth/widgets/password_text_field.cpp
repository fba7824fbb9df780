#include "features/auth/widgets/password_text_field.h"

#include "features/auth/password/password_input_formatter.h"
#include "features/auth/password/password_validation_provider.h"
#include "lib/state_widgets/consumer.h"
#include "lib/ui/buttons.h"
#include "lib/ui/text_field.h"
#include "services/session/email_sign_in_controller.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QValidator>

#include <algorithm>

namespace auth {
namespace {

// QLineEdit hands every edit (typing, paste, an input method's commit, setText) to its
// validator, which may rewrite the text and the caret: the one place where a formatter sees
// them all before the field shows anything.
class FormatterValidator : public QValidator {
public:
    FormatterValidator(const ui::TextInputFormatter &formatter, QObject *parent)
        : QValidator(parent)
        , formatter_(formatter) {}

    State validate(QString &input, int &position) const override {
        const ui::TextEditingValue next{input, {position, position}, {}};
        const ui::TextEditingValue formatted = formatter_.formatEditUpdate(previous_, next);
        input = formatted.text;
        position = std::clamp(formatted.selection.extent, 0, int(input.size()));
        previous_ = {input, {position, position}, {}};
        return Acceptable;
    }

private:
    const ui::TextInputFormatter &formatter_;
    // QLineEdit does not hand over the text before the edit: the last value passed stands in.
    mutable ui::TextEditingValue previous_;
};

}  // namespace

const QString PasswordTextField::description = QStringLiteral("仅支持英文半角字符");

PasswordTextField::PasswordTextField(app::TextValue *controller, const QString &label,
                                     const QString &hint, QWidget *parent)
    : QWidget(parent)
    , consumer_(std::make_unique<state::Consumer>(this, [] {}))
    , field_(new ui::TextField(label))
    , visibility_(new ui::IconButton(ui::IconKind::eyeOff)) {
    QLineEdit *edit = field_->lineEdit();
    edit->setPlaceholderText(hint);
    edit->setClearButtonEnabled(true);
    edit->setValidator(new FormatterValidator(passwordInputFormatter, edit));
    field_->setHint(description);
    visibility_->setFocusPolicy(Qt::NoFocus);

    // The eye sits at the end of the line edit, in the field's own column.
    auto *column = qobject_cast<QBoxLayout *>(field_->layout());
    const int index = column->indexOf(edit);
    column->removeWidget(edit);
    auto *line = new QHBoxLayout();
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(edit, 1);
    line->addWidget(visibility_);
    column->insertLayout(index, line);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field_);
    setFocusProxy(field_);

    setObscured(true);
    setController(controller);

    connect(visibility_, &QAbstractButton::clicked, this, [this] { setObscured(!obscured_); });
    connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (controller_ && !taking_)
            controller_->setText(text);
        validate();
    });
    connect(edit, &QLineEdit::cursorPositionChanged, this, [this] { validate(); });
    connect(edit, &QLineEdit::selectionChanged, this, [this] { validate(); });
}

PasswordTextField::~PasswordTextField() = default;

void PasswordTextField::setController(app::TextValue *controller) {
    if (controller_)
        controller_->disconnect(this);
    controller_ = controller;
    if (!controller)
        return;
    // Taking the controller's text is the initial value, not a change. The line edit's own
    // signals still run: its clear button follows them.
    taking_ = true;
    field_->lineEdit()->setText(controller->text());
    taking_ = false;
    if (controller->text() != field_->lineEdit()->text())
        controller->setText(field_->lineEdit()->text());
    connect(controller, &app::TextValue::textChanged, this, [this](const QString &text) {
        if (field_->lineEdit()->text() != text)
            field_->lineEdit()->setText(text);
    });
}

QString PasswordTextField::text() const {
    return field_->lineEdit()->text();
}

QLineEdit *PasswordTextField::lineEdit() const {
    return field_->lineEdit();
}

void PasswordTextField::setObscured(bool obscured) {
    obscured_ = obscured;
    field_->lineEdit()->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    visibility_->setIconKind(obscured ? ui::IconKind::eyeOff : ui::IconKind::eye);
    visibility_->setAccessibleName(obscured ? QStringLiteral("显示密码")
                                            : QStringLiteral("隐藏密码"));
}

void PasswordTextField::validate() {
    if (taking_)
        return;
    consumer_->container().notifier(passwordValidationProvider).validate(text());
}

}  // namespace auth
