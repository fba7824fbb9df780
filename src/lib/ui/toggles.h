#pragma once

// On/off controls: the switch and the check box.

#include "lib/ui/pressable.h"

#include <QString>

namespace ui {

// An on/off switch: a 36 × 20 track with a sliding thumb. Space toggles it.
class Switch : public Pressable {
    Q_OBJECT

public:
    explicit Switch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {36, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A 16 × 16 box with a check mark, and its label beside it (clicking either toggles; so does
// Space).
class CheckBox : public Pressable {
    Q_OBJECT

public:
    explicit CheckBox(const QString &text = {}, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace ui
