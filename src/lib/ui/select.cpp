/*
 * Stacks a label over a combo box and presents the two as one field. The combo box holds the
 * items, their values and the current index; the methods here pass through to it and its index
 * signal is sent on. A theme callback rebuilds one style sheet covering both the closed box and
 * its list.
 */
#include "lib/ui/select.h"

#include "lib/ui/field_style.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>

namespace ui {

namespace {

// A combo box whose arrow is the component set's chevron.
class SelectBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // The base paints first so the chevron lands on top; the style sheet blanks the native arrow.
    // At width 200 the icon spans 176 to 192, inside the 28-pixel drop-down zone.
    void paintEvent(QPaintEvent *event) override {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        paintIcon(painter, IconKind::chevronDown,
                  QRectF(width() - 24, (height() - 16) / 2.0, 16, 16),
                  themeOf(this).mutedForeground);
    }
};

}  // namespace

Select::Select(const QString &label, QWidget *parent)
    : QWidget(parent)
    , label_(plainLabel(label, this))
    , combo_(new SelectBox(this)) {
    column({label_, combo_}).spacing(space::xs).layout(this);
    label_->setVisible(!label.isEmpty());
    label_->setBuddy(combo_);
    setFocusProxy(combo_);
    // Also fires for changes made by code, including the first item added to an empty box, which
    // moves the index from -1 to 0.
    connect(combo_, &QComboBox::currentIndexChanged, this, &Select::currentIndexChanged);
    QFont labelFont = label_->font();
    labelFont.setPixelSize(14);
    labelFont.setBold(true);
    label_->setFont(labelFont);
    followTheme(this, [this] {
        const Theme &t = themeOf(this);
        // The list opens as a window of its own, outside the themed window: it is given the
        // theme's surface here.
        const QString style =
            fieldStyle(t, false, "QComboBox") +
            QStringLiteral(" QComboBox::drop-down { border: none; width: 28px; }"
                           " QComboBox::down-arrow { image: none; }"
                           " QComboBox QAbstractItemView { background: %1; color: %2;"
                           " border: 1px solid %3; outline: 0;"
                           " selection-background-color: %4; selection-color: %5; }")
                .arg(t.card.name(), t.cardForeground.name(), t.border.name(), t.accent.name(),
                     t.accentForeground.name());
        // Setting a style sheet restyles the widget, so an equal one is skipped.
        if (combo_->styleSheet() != style)
            combo_->setStyleSheet(style);
    });
}

void Select::addItem(const QString &text, const QVariant &value) {
    // Items are often names from outside.
    combo_->addItem(unlaidText(text), value);
}

int Select::count() const {
    return combo_->count();
}

int Select::currentIndex() const {
    return combo_->currentIndex();
}

void Select::setCurrentIndex(int index) {
    combo_->setCurrentIndex(index);
}

// An invalid QVariant when nothing is selected.
QVariant Select::currentValue() const {
    return combo_->currentData();
}

QString Select::currentText() const {
    return combo_->currentText();
}
}  // namespace ui
