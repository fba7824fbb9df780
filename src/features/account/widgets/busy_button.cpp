/*
 * Swaps the label for a spinner and back without letting the button shrink. setBusy records the
 * labelled size hint before it clears the text, and sizeHint returns that record while busy.
 */
#include "features/account/widgets/busy_button.h"

#include "lib/ui/progress.h"

namespace account {

namespace {
constexpr int spinnerDiameter = 16;
}

BusyButton::BusyButton(const QString &text, ui::ButtonVariant variant, QWidget *parent)
    : ui::Button(text, variant, parent)
    , label_(text)
    , spinner_(new ui::CircularProgress(spinnerDiameter, this)) {
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();
}

void BusyButton::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    // The label goes while the spinner shows; the button keeps the size the label gave it.
    if (busy)
        labelledHint_ = ui::Button::sizeHint();
    busy_ = busy;
    setText(busy ? QString() : label_);
    spinner_->setVisible(busy);
    updateGeometry();
}

QSize BusyButton::sizeHint() const {
    return busy_ ? labelledHint_ : ui::Button::sizeHint();
}

void BusyButton::resizeEvent(QResizeEvent *event) {
    ui::Button::resizeEvent(event);
    // In a 100 by 40 button rect().center() is (49, 19), so the spinner's corner lands at (41,
    // 11).
    spinner_->setGeometry(
        QRect(QPoint(0, 0), QSize(spinnerDiameter, spinnerDiameter))
            .translated(rect().center() - QPoint(spinnerDiameter / 2, spinnerDiameter / 2)));
}

}  // namespace account
