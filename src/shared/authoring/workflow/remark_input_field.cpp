#include "shared/authoring/workflow/remark_input_field.h"

#include "lib/ui/text_field.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace authoring {

RemarkInputField::RemarkInputField(std::optional<QString> remark,
                                   std::function<void(const QString &)> onChanged, QWidget *parent)
    : QWidget(parent)
    , field_(new ui::TextField({}, this))
    , onChanged_(std::move(onChanged)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field_);
    setFocusProxy(field_);
    field_->setPlaceholder(remarkInputPlaceholder);
    field_->setText(remark.value_or(QString()));
    // Only the author's edits are reported, not a remark taken over from outside.
    connect(field_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        if (onChanged_)
            onChanged_(text);
    });
}

void RemarkInputField::setRemark(const std::optional<QString> &remark) {
    const QString next = remark.value_or(QString());
    if (field_->text() != next)
        field_->setText(next);  // clears the selection, caret at the end
}

QString RemarkInputField::text() const {
    return field_->text();
}

}  // namespace authoring
