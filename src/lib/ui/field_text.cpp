#include "lib/ui/field_text.h"

#include "lib/ui/plain_label.h"

#include <QVariant>

namespace ui {
namespace {

// The text the field was last given, kept with the field: only a text given from outside
// changes it, never the user's typing, so undoing an edit gets the whole text back.
constexpr char keptTextProperty[] = "ui_keptText";

}  // namespace

QString fieldText(const QString &kept) {
    return labelText(kept);
}

QString fieldValue(const QLineEdit *edit) {
    const QString shown = edit->text();
    const QString kept = edit->property(keptTextProperty).toString();
    return shown == fieldText(kept) ? kept : shown;
}

bool showKeptText(QLineEdit *edit, const QString &kept) {
    if (fieldValue(edit) == kept)
        return false;
    edit->setProperty(keptTextProperty, kept);
    const QString shown = fieldText(kept);
    edit->setText(shown);
    edit->setCursorPosition(int(shown.size()));
    return true;
}

}  // namespace ui
