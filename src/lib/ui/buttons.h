#pragma once

// Push buttons: text, icon and text, or icon only. Their texts are plain text.

#include "lib/ui/icons.h"
#include "lib/ui/pressable.h"

#include <QColor>
#include <QString>

#include <optional>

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
class Button : public Pressable {
    Q_OBJECT

public:
    explicit Button(const QString &text = {}, ButtonVariant variant = ButtonVariant::primary,
                    QWidget *parent = nullptr);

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

protected:
    void paintEvent(QPaintEvent *event) override;
    int height_() const;

    ButtonVariant variant_;
    ButtonSize size_ = ButtonSize::medium;
    std::optional<IconKind> iconKind_;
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
