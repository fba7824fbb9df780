#pragma once

// Modal dialogs and sheets, popovers and tooltips. Each modal is an overlay that covers its
// window: it shades what lies below (popovers do not), keeps keyboard focus inside itself while
// open (Tab cycles within it), gives focus back to where it was when it closes, and closes with a
// result (an invalid QVariant when dismissed). Dismissible modals close on Escape and on a click
// outside their content; the others only through their own actions.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QVariant>
#include <QWidget>

class QLabel;
class QHBoxLayout;
class QTimer;
class QVBoxLayout;

namespace ui {

class Button;
enum class ButtonVariant;

struct OverlayOptions {
    // Escape and a click outside the content close it.
    bool dismissible = true;
    // What lies below is shaded.
    bool shade = true;
};

class Overlay : public QWidget {
    Q_OBJECT

public:
    // window: the opener, in the window to cover; inside, state is read as the opener reads it.
    Overlay(QWidget *window, OverlayOptions options);
    ~Overlay() override;

    bool dismissible() const { return dismissible_; }
    void setDismissible(bool dismissible) { dismissible_ = dismissible; }
    bool isFinished() const { return finished_; }
    QWidget *content() const { return content_; }

    // Shows the overlay above everything else in the window and moves focus into it.
    void open();
    // Closes with a result; later calls do nothing. The overlay deletes itself afterwards.
    void done(const QVariant &result = {});
    // What a click outside or Escape does: closes without a result when dismissible.
    void dismiss();

    // The overlays open in a window, bottom first.
    static QList<Overlay *> openOverlays(const QWidget *window);
    // The overlay a widget sits in, if any.
    static Overlay *enclosing(const QWidget *widget);
    // The open overlay that holds the keyboard focus, if any. A field that lost the focus to it
    // was not left by the user: it gets the focus back when the overlay closes, and what stands
    // behind the overlay should stay as it is meanwhile.
    static Overlay *holdingFocus();

    // Waits until the overlay closes; gives its result (invalid when dismissed or destroyed).
    static QCoro::Task<QVariant> result(Overlay *overlay);

signals:
    void finished(const QVariant &result);

protected:
    // Places the content inside the overlay's rectangle.
    virtual void layoutContent() = 0;
    // Where keyboard focus goes on opening: the first focusable widget of the content.
    virtual QWidget *initialFocus() const;
    void setContent(QWidget *content);

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> previousFocus_;
    QMetaObject::Connection focusWatch_;
    QWidget *content_ = nullptr;
    bool dismissible_;
    bool shade_;
    bool finished_ = false;
};

// A centred card with a title, a body and a row of actions.
class Dialog : public Overlay {
    Q_OBJECT

public:
    static constexpr int minWidth = 320;
    static constexpr int maxWidth = 480;

    Dialog(QWidget *window, const QString &title, QWidget *body, bool dismissible = true);

    // An action button that closes the dialog with the result (none: without a result).
    Button *addAction(const QString &text, ButtonVariant variant, const QVariant &result = {});
    QLabel *titleLabel() const { return title_; }
    QWidget *body() const { return body_; }
    QWidget *card() const { return content(); }
    QList<Button *> actions() const { return actions_; }

    // The card's width for a window width: its preferred width within the limits, and 16 from
    // each edge of a narrow window.
    static int cardWidth(int preferred, int windowWidth);

protected:
    void layoutContent() override;
    // The body's first input when it has one, else the last (main) action.
    QWidget *initialFocus() const override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *title_;
    QWidget *body_;
    QHBoxLayout *actionRow_;
    QList<Button *> actions_;
};

// Keeps a widget that lives in its window (a toast) above every overlay: above those open now and
// those that open or come back later, so that nothing shades or covers it.
void keepAboveOverlays(QWidget *widget);

enum class SheetSide { left, right, top, bottom };

// How large a sheet may be in a window: top and bottom sheets at most 0.8 of the height; side
// sheets at most 0.72 of the width (0.88 below a width of 600), kept within 280 to 420 and
// never wider than the window.
QSize sheetMaxSize(SheetSide side, QSize window);

// A panel that slides in from one side, on the theme's surface with the two corners that face
// into the window rounded (radius 16); content larger than the sheet scrolls. Side sheets take
// their full allowed width and the window's height; top and bottom sheets the window's width and
// their content's height, up to the allowed height.
class Sheet : public Overlay {
    Q_OBJECT

public:
    static constexpr int slideMs = 200;

    Sheet(QWidget *window, SheetSide side, QWidget *content, bool dismissible = true);
    SheetSide side() const { return side_; }
    // The view given (content() is the surface and scroll area around it).
    QWidget *inner() const { return inner_; }
    // The panel's place once it has slid in.
    QRect panelGeometry() const;
    void setSlideDuration(int milliseconds) { slideMs_ = milliseconds; }

protected:
    void layoutContent() override;
    void showEvent(QShowEvent *event) override;

private:
    SheetSide side_;
    QWidget *inner_;
    int slideMs_ = slideMs;
};

// Where a popover goes: below its anchor (left edges aligned) unless there is not room below
// and more room above, in which case above; kept within the bounds horizontally.
struct PopoverPlacement {
    QRect rect;
    bool above = false;
};
PopoverPlacement placePopover(const QRect &anchor, QSize size, const QRect &bounds, int gap = 4);

// A floating card next to a widget; closes on Escape or a click outside.
class Popover : public Overlay {
    Q_OBJECT

public:
    Popover(QWidget *anchor, QWidget *content);
    bool isAbove() const { return above_; }

protected:
    void layoutContent() override;

private:
    QPointer<QWidget> anchor_;
    bool above_ = false;
};

// A short text shown near a widget: after resting the pointer on it (500 ms), or after a long
// press (500 ms held), hidden 1500 ms after the long press ends or when the pointer leaves.
class Tooltip : public QObject {
    Q_OBJECT

public:
    struct Timings {
        int hoverDelayMs = 500;
        int longPressMs = 500;
        int hideAfterLongPressMs = 1500;
    };

    Tooltip(QWidget *target, const QString &text, Timings timings);
    Tooltip(QWidget *target, const QString &text)
        : Tooltip(target, text, Timings{}) {}
    // The bubble lives in the window; it goes with the tooltip (and so with the target).
    ~Tooltip() override;

    static Tooltip *attach(QWidget *target, const QString &text) {
        return new Tooltip(target, text);
    }

    QString text() const { return text_; }
    // A new text replaces a showing bubble; while the pointer rests on the target the new text
    // shows after the hover delay (painted items change their tooltip from area to area).
    void setText(const QString &text);
    // Where the bubble points, in the target's coordinates; the whole target when null.
    void setAnchorRect(const QRect &rect) { anchorRect_ = rect; }
    bool isShowing() const;
    // The painted bubble while showing.
    QWidget *bubble() const { return bubble_; }
    const Timings &timings() const { return timings_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showBubble();
    void hideBubble();

    QPointer<QWidget> target_;
    QString text_;
    Timings timings_;
    QTimer *hoverTimer_;
    QTimer *longPressTimer_;
    QTimer *hideTimer_;
    QPointer<QWidget> bubble_;
    QRect anchorRect_;
    bool longPressShown_ = false;
};

}  // namespace ui
