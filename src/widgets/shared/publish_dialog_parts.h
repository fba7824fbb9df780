#pragma once

// What the spectrum and errata publish dialogs are made of alike: their toasts, their wrapped
// labels and their rows of labelled values.

#include "lib/ui/icons.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QWidget;

namespace app {

// A themed toast where the view sits in a toast area, else the window's plain one: a dialog
// covers the toast area, so its own messages take the plain toast above it. The icon, when
// given, stands before the text in the theme's error colour.
void showDialogToast(QWidget *context, const QString &title,
                     std::optional<ui::IconKind> icon = std::nullopt);

// A plain label that wraps its words.
QLabel *wrappedLabel(const QString &text);

struct InfoRowsStyle {
    int labelWidth = 0;
    // The labels' weight; their size is the value's unless given.
    QFont::Weight labelWeight = QFont::Bold;
    std::optional<int> labelPixelSize;
    bool selectableValues = false;
};

// A column of rows, each a label in a column of its own and a wrapped value beside it. A row is
// named after its label, its value "value".
QWidget *infoRows(const QStringList &labels, const InfoRowsStyle &style);
void setInfoRowValue(QWidget *rows, const QString &label, const QString &value);
// Empty for a label the rows do not hold.
QString infoRowValue(const QWidget *rows, const QString &label);

}  // namespace app
