#pragma once

// A push button that shows a small spinner in place of its label while its work runs.

#include "lib/ui/buttons.h"

namespace ui {
class CircularProgress;
}

namespace account {

class BusyButton : public ui::Button {
    Q_OBJECT

public:
    explicit BusyButton(const QString &text, ui::ButtonVariant variant = ui::ButtonVariant::primary,
                        QWidget *parent = nullptr);

    bool busy() const { return busy_; }
    // Busy hides the label behind the spinner; the caller decides whether the button is enabled.
    void setBusy(bool busy);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString label_;
    bool busy_ = false;
    QSize labelledHint_;
    ui::CircularProgress *spinner_;
};

}  // namespace account
