#pragma once

// The two kinds of toast. ToastLayer: short texts in the centre of a window on a dark ground,
// stacked when several show, fading in and out; clicks pass through. ToastArea: a container
// whose themed toasts (title, optional description, optional trailing button) stack at its
// bottom, in its right corner unless asked for the centre; only widgets inside an area can show
// one. Both kinds stand above every dialog and sheet of their window, unshaded. Their texts are
// messages (ui::messageClamp): whole up to the length of any ordinary message, a bounded start
// of a longer one.

#include "lib/ui/buttons.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace ui {

class ToastLayer : public QWidget {
    Q_OBJECT

public:
    struct Timings {
        int fadeMs = 250;
        int showMs = 2000;
    };

    // Covers the window the given widget belongs to.
    ToastLayer(QWidget *window, Timings timings);
    explicit ToastLayer(QWidget *window)
        : ToastLayer(window, Timings{}) {}
    // The layer of a widget's window, or none.
    static ToastLayer *of(const QWidget *widget);

    // Shows a text, after an icon in the given colour when one is given; toasts already showing
    // stay.
    QWidget *showToast(const QString &text, std::optional<IconKind> icon = std::nullopt,
                       const QColor &iconColor = {});
    QList<QWidget *> toasts() const;
    // The icon a toast of a layer shows; none for no icon or another widget.
    static std::optional<IconKind> iconOf(const QWidget *toast);
    const Timings &timings() const { return timings_; }
    void setTimings(Timings timings) { timings_ = timings; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();

    Timings timings_;
    QList<QPointer<QWidget>> toasts_;
};

enum class ToastPlacement { bottomRight, bottomCentre };

struct ThemedToast {
    QString title;
    QString description;  // empty: none
    QString actionText;   // empty: no trailing button
    std::function<void()> onAction;
    std::optional<int> durationMs;  // none: the area's default
    ButtonVariant actionVariant = ButtonVariant::outline;
    std::optional<IconKind> icon;  // before the texts, in the primary colour; none: no icon
    ToastPlacement placement = ToastPlacement::bottomRight;
};

class ToastArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int defaultDurationMs = 4000;
    static constexpr int maxVisible = 3;
    static constexpr int toastWidth = 356;

    explicit ToastArea(QWidget *parent = nullptr);
    // Its toasts live in the window, above the overlays: they go with the area.
    ~ToastArea() override;
    // The area that holds a widget, or none.
    static ToastArea *of(const QWidget *widget);

    void setChild(QWidget *child);
    QWidget *child() const { return child_; }

    QWidget *showToast(const ThemedToast &toast);
    QList<QWidget *> toasts() const;
    // The icon a toast of an area shows; none for no icon or another widget.
    static std::optional<IconKind> iconOf(const QWidget *toast);
    void setDefaultDuration(int milliseconds) { defaultDurationMs_ = milliseconds; }
    // Toasts stay above this widget (a bottom navigation bar) while it is visible, for as long
    // as it lives.
    void keepClearOf(QWidget *widget);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();

    QPointer<QWidget> child_;
    QList<QPointer<QWidget>> toasts_;
    QList<QPointer<QWidget>> keptClear_;
    int defaultDurationMs_ = defaultDurationMs;
};

}  // namespace ui
