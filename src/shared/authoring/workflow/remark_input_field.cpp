#include "shared/authoring/workflow/remark_input_field.h"

#include "lib/ui/field_text.h"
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
    // A remark read from disk may be of any length: the field holds its start.
    ui::showKeptText(field_->lineEdit(), remark.value_or(QString()));
    // Only the author's edits are reported, not a remark taken over from outside.
    connect(field_->lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (onChanged_)
            onChanged_(ui::fieldValue(field_->lineEdit()));
    });
}

void RemarkInputField::setRemark(const std::optional<QString> &remark) {
    // Clears the selection, caret at the end, unless the field stands for the remark already.
    ui::showKeptText(field_->lineEdit(), remark.value_or(QString()));
}

QString RemarkInputField::text() const {
    return ui::fieldValue(field_->lineEdit());
}

}  // namespace authoring
