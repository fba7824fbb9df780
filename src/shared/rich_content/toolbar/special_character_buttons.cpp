/*
 * Opens the special-character panel over the window and inserts the character chosen there. A
 * click reaches togglePanel, which opens a popover or ends the open one; the popover's finished
 * signal then clears the button's pointers and, when no character came with it, calls
 * panelDismissed. CharacterPortalButton holds that state and paints the button, while its two
 * subclasses choose glyph and label, and one adds a tooltip and a dismissal callback. Placement is
 * a separate function that works on rectangles alone.
 */
#include "shared/rich_content/toolbar/special_character_buttons.h"

#include "lib/rich_text/controller.h"
#include "lib/ui/focus_ring.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"
#include "shared/rich_content/toolbar/quill_toolbar_tables.h"
#include "shared/rich_content/toolbar/special_character_panel.h"

#include <QPainter>
#include <QVariant>

#include <algorithm>

namespace rich_content {

namespace {

constexpr int panelGap = 8;
constexpr int windowMargin = 8;
const QString omega = QStringLiteral("Ω");

// The panel over a transparent barrier that covers the window.
class CharacterPopover : public ui::Overlay {
public:
    CharacterPopover(QWidget *button, SpecialCharacterPanel *panel)
        : ui::Overlay(button, {.dismissible = true, .shade = false})
        , button_(button) {
        setContent(panel);
    }

protected:
    void layoutContent() override {
        if (!button_)
            return;
        // The overlay covers the window, so the button's position in window coordinates can be
        // used together with the overlay's own rect().
        const QRect anchor(button_->mapTo(button_->window(), QPoint()), button_->size());
        content()->setGeometry(
            placeSpecialCharacterPanel(anchor, content()->sizeHint(), rect()).rect);
    }

private:
    QPointer<QWidget> button_;
};

}  // namespace

ui::PopoverPlacement placeSpecialCharacterPanel(const QRect &button, QSize panel,
                                                const QRect &window) {
    const QRect bounds = window.adjusted(windowMargin, windowMargin, -windowMargin, -windowMargin);
    // In a window narrower than both margins the bounds turn negative (10 wide gives -6);
    // expanding to zero keeps the panel size valid.
    const QSize size = panel.boundedTo(bounds.size().expandedTo(QSize(0, 0)));
    // Centred on the button, so that left-edge alignment puts the two centres together.
    const QRect centred(button.center().x() + 1 - size.width() / 2, button.top(), size.width(),
                        button.height());
    ui::PopoverPlacement placement = ui::placePopover(centred, size, bounds, panelGap);
    // Neither side has room: it overlaps the button rather than leave the window.
    const int top =
        std::max(bounds.top(), std::min(placement.rect.top(), bounds.bottom() + 1 - size.height()));
    placement.rect.moveTop(top);
    return placement;
}

namespace detail {

CharacterPortalButton::CharacterPortalButton(rich_text::Controller *controller, Glyph glyph,
                                             const QString &label, bool compact, QWidget *parent)
    : ui::Button(label, ui::ButtonVariant::ghost, parent)
    , controller_(controller)
    , glyph_(glyph)
    , compact_(compact) {
    setButtonSize(ui::ButtonSize::small);
    // A click leaves the focus, and with it the caret, in the editor.
    setFocusPolicy(Qt::TabFocus);
    // Without a label the button still gets a name for assistive tools, the glyph itself.
    setAccessibleName(label.isEmpty() ? omega : label);
    connect(this, &QAbstractButton::clicked, this, &CharacterPortalButton::togglePanel);
}

// The popover is disconnected before it is deleted: a finished signal arriving now would run the
// handler from openPanel, which writes members and calls a virtual method, on a button already
// being destroyed.
CharacterPortalButton::~CharacterPortalButton() {
    if (popover_) {
        // Its callbacks reach this button.
        popover_->disconnect(this);
        delete popover_.data();
    }
}

SpecialCharacterPanel *CharacterPortalButton::panel() const {
    return panel_;
}

void CharacterPortalButton::togglePanel() {
    if (popover_) {
        // The pointers are not cleared here; the finished handler does that for every way of
        // closing.
        popover_->done();
        return;
    }
    openPanel();
}

void CharacterPortalButton::openPanel() {
    // The controller is held weakly and may be gone by the time a character is chosen; the panel
    // then closes without inserting. Passing the character to done() gives a valid result, which
    // tells a choice from a dismissal.
    auto *panel = new SpecialCharacterPanel([this](const QString &character) {
        if (controller_)
            insertTextAtQuillCursor(*controller_, character);
        if (popover_)
            popover_->done(character);
    });
    auto *popover = new CharacterPopover(this, panel);
    popover_ = popover;
    panel_ = panel;
    // Connected, with both pointers set, before open(), so that no finish can be missed. The
    // handler clears the pointers before panelDismissed, so a callback already sees isPanelOpen()
    // as false.
    connect(popover, &ui::Overlay::finished, this, [this](const QVariant &result) {
        popover_ = nullptr;
        panel_ = nullptr;
        if (!result.isValid())
            panelDismissed();
    });
    popover->open();
}

QSize CharacterPortalButton::sizeHint() const {
    const int height = height_();
    if (compact_)
        return {height, height};
    const QFont labelFont = ui::withPixelSize(font(), 14, true);
    const int textWidth = QFontMetrics(labelFont).horizontalAdvance(text());
    const int glyphWidth = ui::metrics::iconSize;
    // Padding of 12 on each side, the glyph, and a gap of 8 only when there is a label. paintEvent
    // uses the same font, glyph width and gap, so they must change together.
    return {2 * 12 + glyphWidth + (text().isEmpty() ? 0 : 8) + textWidth, height};
}

void CharacterPortalButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors c = colors();
    painter.setPen(c.border.alpha() ? QPen(c.border, 1) : Qt::NoPen);
    painter.setBrush(c.ground);
    // The half-pixel inset centres the 1-pixel border on whole pixels, which keeps it sharp under
    // antialiasing.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ui::metrics::radius,
                            ui::metrics::radius);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()), ui::metrics::radius, ui::themeOf(this));

    QFont glyphFont = font();
    glyphFont.setPixelSize(ui::metrics::iconSize);
    glyphFont.setWeight(glyph_ == Glyph::bold ? QFont::Bold : QFont::DemiBold);
    const QFont labelFont = ui::withPixelSize(font(), 14, true);
    const int textWidth = QFontMetrics(labelFont).horizontalAdvance(text());
    const int gap = text().isEmpty() ? 0 : 8;
    // Glyph, gap and label are centred as one block: 60 wide in a button of 100 starts at 20.
    // Without a label, only the glyph is centred.
    int x = (width() - (ui::metrics::iconSize + gap + textWidth)) / 2;
    painter.setPen(c.text);
    painter.setFont(glyphFont);
    painter.drawText(QRect(x, 0, ui::metrics::iconSize, height()), Qt::AlignCenter, omega);
    if (text().isEmpty())
        return;
    x += ui::metrics::iconSize + gap;
    painter.setFont(labelFont);
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

}  // namespace detail

QuillSymbolPortalButton::QuillSymbolPortalButton(rich_text::Controller *controller, QWidget *parent)
    : CharacterPortalButton(controller, Glyph::semiBold, {}, /*compact=*/true, parent) {}

// The base class is initialised first, so it reads label and iconOnly before options is moved into
// options_.
QuillSpecialCharacterPortalButton::QuillSpecialCharacterPortalButton(
    rich_text::Controller *controller, Options options, QWidget *parent)
    : CharacterPortalButton(controller, options.iconOnly ? Glyph::bold : Glyph::semiBold,
                            options.iconOnly ? QString() : options.label, options.iconOnly, parent)
    , options_(std::move(options)) {
    if (options_.iconOnly)
        ui::Tooltip::attach(this, options_.tooltip);
}

void QuillSpecialCharacterPortalButton::panelDismissed() {
    // Calling an empty std::function throws, and onDismissed is optional.
    if (options_.onDismissed)
        options_.onDismissed();
}

}  // namespace rich_content
