#pragma once

// Colours of the component set. Every colour value lives in palettes.cpp; widgets ask
// ui::themeOf(widget), which finds the ThemeHost of their window (or the default theme).

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <optional>

class QPainter;

class QVariantAnimation;
class QWidget;

namespace ui {

// The theme families, in the order settings list them.
enum class PaletteName { zinc, slate, red, rose, orange, green, blue, yellow, violet };
inline constexpr PaletteName allPalettes[] = {
    PaletteName::zinc, PaletteName::slate,  PaletteName::red,
    PaletteName::rose, PaletteName::orange, PaletteName::green,
    PaletteName::blue, PaletteName::yellow, PaletteName::violet};

QString paletteNameText(PaletteName palette);

enum class Brightness { light, dark };

struct Theme {
    PaletteName palette = PaletteName::zinc;
    bool dark = false;

    QColor background;
    QColor foreground;
    QColor card;  // surfaces: dialogs, sheets, popovers, toasts
    QColor cardForeground;
    QColor primary;
    QColor primaryForeground;
    QColor secondary;
    QColor secondaryForeground;
    QColor muted;  // also the highest surface-container colour
    QColor mutedForeground;
    QColor accent;  // hover and selection grounds
    QColor accentForeground;
    QColor destructive;
    QColor destructiveForeground;
    QColor border;
    QColor input;
    QColor ring;     // keyboard focus
    QColor barrier;  // the shade behind modal dialogs and sheets

    bool operator==(const Theme &) const = default;

    // A theme between a (t = 0) and b (t = 1), colour by colour; palette and brightness are b's
    // from the first step on, so widgets that branch on them settle at once.
    static Theme lerp(const Theme &a, const Theme &b, double t);
    // The matching palette for Qt's own widgets (line edits, combo boxes, scroll bars).
    QPalette toQPalette() const;
};

// The light or dark theme of a family.
const Theme &themeFor(PaletteName palette, Brightness brightness);

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

// Sizes shared by the components (logical pixels; Qt scales them on high-DPI screens).
namespace metrics {
inline constexpr int radius = 8;
inline constexpr int controlHeight = 36;
inline constexpr int smallControlHeight = 32;
inline constexpr int headerHeight = 56;
inline constexpr int iconSize = 18;
inline constexpr int spacing = 8;
}  // namespace metrics

// The spacing scale: gaps between the items of a layout and the margins around them (logical
// pixels). Layouts take their values from here rather than from literals.
namespace space {
inline constexpr int xxs = 4;  // tight groups: header actions, a toast's title and text
inline constexpr int xs = 6;   // a field's label, input and hint
inline constexpr int sm = metrics::spacing;  // controls side by side
inline constexpr int md = 10;                // the items of a form column
inline constexpr int lg = 12;                // header and popover insets, dialog sections
inline constexpr int xl = 16;                // page padding
inline constexpr int xxl = 24;               // dialog padding
}  // namespace space

// Holds the theme of one window and animates changes (200 ms, linear by default). Components
// repaint from themeOf(); Qt's own widgets get the matching QPalette.
class ThemeHost : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultAnimationMs = 200;

    explicit ThemeHost(QWidget *root,
                       const Theme &initial = themeFor(PaletteName::zinc, Brightness::light));
    ~ThemeHost() override;

    // The theme shown now (between two themes while animating).
    const Theme &current() const { return current_; }
    // Where the theme is heading.
    const Theme &target() const { return target_; }
    bool animating() const;

    // Changes the theme; animated unless animate is false or the duration is 0.
    void setTheme(const Theme &theme, bool animate = true);
    void setAnimationDuration(int milliseconds) { animationMs_ = milliseconds; }
    int animationDuration() const { return animationMs_; }
    QVariantAnimation *animation() const { return animation_; }

    // The host of the window a widget sits in, or none.
    static ThemeHost *of(const QWidget *widget);

signals:
    void themeChanged(const ui::Theme &theme);

private:
    void apply();

    QPointer<QWidget> root_;
    Theme from_;
    Theme target_;
    Theme current_;
    int animationMs_ = defaultAnimationMs;
    QVariantAnimation *animation_;
};

const Theme &themeOf(const QWidget *widget);

// A card: the theme's card colour inside a one-pixel border, its corners rounded.
void paintCard(QPainter &painter, const QRect &rect, const Theme &theme, double radius);

// The operating system's light or dark scheme, as far as Qt 6.4 tells it: the application
// palette's window colour.
Brightness systemBrightness();

// Tells when the system scheme may have changed (the application palette or theme changed).
class SystemBrightnessWatcher : public QObject {
    Q_OBJECT

public:
    explicit SystemBrightnessWatcher(QObject *parent = nullptr);
    Brightness brightness() const { return brightness_; }

signals:
    void brightnessChanged(ui::Brightness brightness);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Brightness brightness_;
};

}  // namespace ui
