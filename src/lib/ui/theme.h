#pragma once

// The theme of a window: widgets ask ui::themeOf(widget), which finds the ThemeHost of their
// window (or the default theme).

#include "lib/theme/theme.h"

#include <QObject>
#include <QPointer>

class QPainter;

class QVariantAnimation;
class QWidget;

namespace ui {

// Holds the theme of one window and animates changes (200 ms, linear by default). Components
// repaint from themeOf(); Qt's own widgets get the matching QPalette. When the root is inside a
// window, the window takes the theme too: overlays, bubbles and toasts are children of the
// window, outside the root, and must look and change as the root does.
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

    // The host of the window a widget sits in, or none: the nearest on the way up, else the one
    // that themes the widget's window.
    static ThemeHost *of(const QWidget *widget);

signals:
    void themeChanged(const ui::Theme &theme);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();
    // Follows the root into the window it sits in now.
    void adoptWindow();

    QPointer<QWidget> root_;
    // The root's window when that is not the root itself.
    QPointer<QWidget> window_;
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
