#pragma once

// The two buttons that open the special-character panel below themselves and insert the chosen
// character at the caret of their editor.

#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

namespace rich_text {
class Controller;
}

namespace rich_content {

class SpecialCharacterPanel;

// Where the panel goes: its top centre 8 below the button's bottom centre, or its bottom centre
// 8 above the button's top when there is not room below and more above; kept 8 inside the
// window, and no larger than the window less those margins.
ui::PopoverPlacement placeSpecialCharacterPanel(const QRect &button, QSize panel,
                                                const QRect &window);

namespace detail {

// A button showing "Ω" (and a label, when given) that toggles the panel in a popover. While the
// panel is open, a transparent barrier covers the rest of the window; a tap on it hides the panel.
class CharacterPortalButton : public ui::Button {
    Q_OBJECT

public:
    enum class Glyph { semiBold, bold };

    // An open panel goes with its button.
    ~CharacterPortalButton() override;

    bool isPanelOpen() const { return popover_ != nullptr; }
    // The open panel, if any.
    SpecialCharacterPanel *panel() const;
    // The barrier the panel sits in, if open.
    ui::Overlay *popover() const { return popover_; }
    void togglePanel();

    QSize sizeHint() const override;

protected:
    CharacterPortalButton(rich_text::Controller *controller, Glyph glyph, const QString &label,
                          bool compact, QWidget *parent);
    // The panel was hidden by a tap outside it (or Escape), not by a choice.
    virtual void panelDismissed() {}
    void paintEvent(QPaintEvent *event) override;

private:
    void openPanel();

    QPointer<rich_text::Controller> controller_;
    Glyph glyph_;
    bool compact_;
    QPointer<ui::Overlay> popover_;
    QPointer<SpecialCharacterPanel> panel_;
};

}  // namespace detail

// A small borderless "Ω" beside an editor of the formula dialog.
class QuillSymbolPortalButton : public detail::CharacterPortalButton {
    Q_OBJECT

public:
    explicit QuillSymbolPortalButton(rich_text::Controller *controller, QWidget *parent = nullptr);
};

// The toolbars' symbol button: an icon button with a tooltip, or "Ω" with the label as text.
class QuillSpecialCharacterPortalButton : public detail::CharacterPortalButton {
    Q_OBJECT

public:
    struct Options {
        QString label = QStringLiteral("符号");
        bool iconOnly = false;
        QString tooltip = QStringLiteral("插入符号");
        // After a tap outside the open panel hid it; not after a character was chosen.
        std::function<void()> onDismissed;
    };

    QuillSpecialCharacterPortalButton(rich_text::Controller *controller, Options options,
                                      QWidget *parent = nullptr);
    const Options &options() const { return options_; }

protected:
    void panelDismissed() override;

private:
    Options options_;
};

}  // namespace rich_content
