#pragma once

// Push buttons: text, icon and text, or icon only. Their texts are plain text.

#include "lib/ui/icons.h"
#include "lib/ui/pressable.h"

#include <QColor>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace async {
class Alarm;
class Clock;
}  // namespace async

namespace ui {

// quiet: a text button in the muted foreground colour, grounded only while hovered.
// `destructiveGhost`: a ghost button whose text takes the destructive colour.
enum class ButtonVariant {
    primary,
    secondary,
    outline,
    ghost,
    destructive,
    quiet,
    destructiveGhost
};
enum class ButtonSize { small, medium, large };

// A push button painted from the theme. Enter, Return and Space press it when it has focus.
//
// Long-press mode (off by default) guards actions that cannot be undone. Held down for
// longPressMs by the pointer, or by Space while focused, the button emits longPressed() at that
// moment, while still held, and its release then clicks nothing. Released sooner it is a plain
// press: clicked(), as without the mode. Enter and Return stay plain presses. pressed() still
// marks each moment the button goes down. Moving the pointer off the button while it is held
// ends the hold, as it ends a click; coming back starts it again. While held, a fill grows
// across the button with the time held.
class Button : public Pressable {
    Q_OBJECT

public:
    static constexpr int longPressMs = 500;

    explicit Button(const QString &text = {}, ButtonVariant variant = ButtonVariant::primary,
                    QWidget *parent = nullptr);
    ~Button() override;

    ButtonVariant variant() const { return variant_; }
    void setVariant(ButtonVariant variant);
    ButtonSize buttonSize() const { return size_; }
    void setButtonSize(ButtonSize size);
    void setIconKind(std::optional<IconKind> kind);
    std::optional<IconKind> iconKind() const { return iconKind_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Colours of a variant in the current theme: ground, text, border (transparent when none).
    struct Colors {
        QColor ground, text, border;
    };
    Colors colors() const;

    void setLongPress(bool enabled);
    bool longPress() const { return longPress_; }
    // Times the hold: the system clock unless given. The clock must outlive the button.
    void setClock(async::Clock &clock);
    // How much of the hold has passed, 0 to 1; 1 from the long press until the release.
    double holdProgress() const;

signals:
    // Once per hold, at longPressMs.
    void longPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    int height_() const;

    ButtonVariant variant_;
    ButtonSize size_ = ButtonSize::medium;
    std::optional<IconKind> iconKind_;

private:
    void startHold();
    void cancelHold();
    void scheduleHoldFrame();
    // Ends the press that gave the long press: the button goes up without a click.
    bool finishLongPress();

    bool longPress_ = false;
    async::Clock *clock_;
    std::unique_ptr<async::Alarm> holdAlarm_;
    std::unique_ptr<async::Alarm> frameAlarm_;
    std::chrono::system_clock::time_point holdStart_;
    bool holding_ = false;
    // The long press has fired and the button is still held.
    bool fired_ = false;
};

// A square button holding only an icon; ghost by default. Give it a tooltip (ui::Tooltip).
class IconButton : public Button {
    Q_OBJECT

public:
    explicit IconButton(IconKind icon, ButtonVariant variant = ButtonVariant::ghost,
                        QWidget *parent = nullptr);
    QSize sizeHint() const override;
};

}  // namespace ui
