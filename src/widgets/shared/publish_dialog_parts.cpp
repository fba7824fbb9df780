/*
 * Supplies the toasts and labelled rows of the publish dialogs. infoRows builds each row with an
 * empty value, and the values are filled in and read back later by label. The object names set
 * while building are the link between these steps: valueLabel finds a row and its value by them,
 * so no separate table of labels is kept.
 */
#include "widgets/shared/publish_dialog_parts.h"

#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "widgets/shared/app_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace app {

void showDialogToast(QWidget *context, const QString &title, std::optional<ui::IconKind> icon) {
    if (!context)
        return;
    if (icon ? showThemedToast(context, *icon, title) : showThemedToast(context, title))
        return;
    // Reached when no themed toast was shown; without a toast layer for the context the message is
    // dropped.
    if (ui::ToastLayer *layer = ui::ToastLayer::of(context))
        layer->showToast(title, icon, ui::themeOf(context).destructive);
}

QLabel *wrappedLabel(const QString &text) {
    QLabel *label = ui::plainLabel(text);
    label->setWordWrap(true);
    return label;
}

QWidget *infoRows(const QStringList &labels, const InfoRowsStyle &style) {
    auto *rows = new QWidget;
    auto *list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(ui::space::xs);
    for (const QString &label : labels) {
        auto *row = new QWidget;
        row->setObjectName(label);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(ui::space::sm);
        QLabel *name = ui::plainLabel(label);
        // The label's own font is the starting point, so the size stays as it was when the style
        // gives none.
        QFont font = name->font();
        if (style.labelPixelSize)
            font.setPixelSize(*style.labelPixelSize);
        font.setWeight(style.labelWeight);
        name->setFont(font);
        // The same fixed width in each row lines the values up; labelWidth defaults to 0, so a
        // caller has to set it for the names to show.
        name->setFixedWidth(style.labelWidth);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(name);
        QLabel *value = wrappedLabel(QString());
        value->setObjectName(QStringLiteral("value"));
        if (style.selectableValues)
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(value, 1);
        list->addWidget(row);
    }
    return rows;
}

namespace {

// Looks in two steps, since the value's name is the same in each row. Null rows or an unknown
// label give null, on which setInfoRowValue does nothing. Labels should be unique: of two equal
// ones, just one row can be reached.
QLabel *valueLabel(const QWidget *rows, const QString &label) {
    const auto *row = rows ? rows->findChild<QWidget *>(label) : nullptr;
    return row ? row->findChild<QLabel *>(QStringLiteral("value")) : nullptr;
}

}  // namespace

void setInfoRowValue(QWidget *rows, const QString &label, const QString &value) {
    if (QLabel *shown = valueLabel(rows, label))
        shown->setText(value);
}

QString infoRowValue(const QWidget *rows, const QString &label) {
    const QLabel *shown = valueLabel(rows, label);
    return shown ? shown->text() : QString();
}

}  // namespace app
