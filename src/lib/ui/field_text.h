#pragma once

// An editable field filled with a text kept elsewhere (a name, a remark, a link from a record)
// holds a bounded start of it: a line edit shapes all it holds at every paint and every blink of
// its caret, and a text from outside can be 100,000 characters, or one letter under as many
// marks. The text stays whole where it is kept until the user edits the field: while the field
// holds the start of the text it was last given, it stands for all of it, so that saving an
// untouched field, or one whose edits were undone, keeps the text as it was.

#include <QLineEdit>
#include <QObject>
#include <QString>

namespace ui {

// What a field holds of a kept text: its start, its runs bounded, as a label holds it
// (labelText).
QString fieldText(const QString &kept);

// The text `edit` stands for: the text last given to it by showKeptText, whole, while the field
// holds that text's start (fieldText); else what the field holds, the user's own text.
QString fieldValue(const QLineEdit *edit);

// Makes `edit` stand for `kept`: it holds fieldText(kept), the caret at its end. A field that
// stands for `kept` already (its start, or the same text as the user typed it) is left alone,
// so a holder echoing the user's edit back keeps the caret, the selection and the edit's undo.
// Whether the field was set.
bool showKeptText(QLineEdit *edit, const QString &kept);

// Binds `edit` both ways to a holder of the kept text (`text()`, `setText(QString)` and a
// signal `textChanged(QString)`): the field shows the held text's start, and each change of the
// field hands the holder the text the field stands for (fieldValue).
template <class Holder>
void bindKeptText(QLineEdit *edit, Holder *holder) {
    showKeptText(edit, holder->text());
    QObject::connect(edit, &QLineEdit::textChanged, holder,
                     [edit, holder] { holder->setText(fieldValue(edit)); });
    QObject::connect(holder, &Holder::textChanged, edit,
                     [edit](const QString &kept) { showKeptText(edit, kept); });
}

}  // namespace ui
