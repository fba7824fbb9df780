#pragma once

// The base of the clickable components (buttons, tiles, switches, check boxes): they share
// focus, cursor, hover tracking and keyboard activation, so each only paints.

#include <QAbstractButton>

class QEnterEvent;
class QEvent;
class QKeyEvent;

namespace ui {

class Pressable : public QAbstractButton {
    Q_OBJECT

public:
    // Which keys press a focused control: Space always (Qt's own handling); Enter and Return
    // too for actions, not for on/off controls, where Enter belongs to the surrounding form.
    enum class Keys { space, spaceAndEnter };

    bool isHovered() const { return hovered_; }
    // Hovered or held down: the moments a control shows its highlight.
    bool isHighlighted() const { return hovered_ || isDown(); }

protected:
    explicit Pressable(QWidget *parent, Keys keys = Keys::spaceAndEnter);

    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Keys keys_;
    bool hovered_ = false;
};

}  // namespace ui
