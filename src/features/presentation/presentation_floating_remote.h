#pragma once

// The floating remote of the presentation page: steps the reveal back and forth with its
// counter, hides and shows the blackboard, opens the blackboard tools, and is dragged anywhere
// inside the page body by its handle. Its place is kept across visits as two fractions of the
// distance it can travel from its home corner, 12 pixels from the body's right and bottom edges.

#include "lib/ui/icons.h"
#include "services/core/preferences.h"
#include "shared/presentation_state/blackboard_controller.h"
#include "shared/presentation_state/presentation_state.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace ui {
class IconButton;
class Tooltip;
}  // namespace ui

namespace presentation {

namespace detail {

class RemoteBlackboardTools;

enum class RemoteButtonTone { outline, primary };

// An icon button of the remote in its tone's style, its label as its tooltip; with an accent,
// a small dot in that colour at the icon's top-right corner.
class RemoteIconButton : public QWidget {
    Q_OBJECT

public:
    RemoteIconButton(const QString &label, ui::IconKind icon, RemoteButtonTone tone,
                     QWidget *parent = nullptr);
    void setLabel(const QString &label);
    QString label() const;
    void setIcon(ui::IconKind icon);
    ui::IconKind icon() const { return icon_; }
    // None disables the button.
    void setAction(std::function<void()> action);
    void setAccent(std::optional<QColor> accent);
    const std::optional<QColor> &accent() const { return accent_; }
    ui::IconButton *button() const { return button_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ui::IconButton *button_;
    QWidget *dot_;
    ui::Tooltip *tooltip_;
    ui::IconKind icon_;
    std::function<void()> action_;
    std::optional<QColor> accent_;
};

// The four-way handle: claims every drag that starts on it and reports each movement since the
// last one, then the end.
class RemoteDragHandle : public QWidget {
    Q_OBJECT

public:
    RemoteDragHandle(std::function<void(QPointF delta)> onDragUpdate,
                     std::function<void()> onDragEnd, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(QPointF)> onDragUpdate_;
    std::function<void()> onDragEnd_;
    std::optional<QPointF> last_;
};

// The "n / total" counter in equal cells per character, so the digits do not shift as they
// change.
class RemoteCounter : public QWidget {
    Q_OBJECT

public:
    explicit RemoteCounter(QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};

}  // namespace detail

class PresentationFloatingRemote : public QWidget {
    Q_OBJECT

public:
    static constexpr int edgeMargin = 12;
    static constexpr int rowWidth = 300;
    static constexpr int resizeMs = 180;
    static inline const QString positionKey = QStringLiteral("presentation_remote_position_v1");

    struct Callbacks {
        std::function<void()> previous;
        std::function<void()> next;
        std::function<void(presentation_state::BlackboardMode)> setMode;
    };

    // Placed in `body`, which it follows as it resizes. The preferences store is opened through
    // `opener` (the user's own when empty).
    PresentationFloatingRemote(presentation_state::BlackboardController *controller,
                               Callbacks callbacks, QWidget *body,
                               app::PreferencesOpener opener = {});

    // The session's state; the first call and every change of mode update the last shown mode.
    void setPresentationState(const presentation_state::PresentationState &state);

    // The position as fractions of the travel, each 0 … 1; (0, 0) is the home corner.
    QPointF position() const { return position_; }
    bool panelOpen() const { return panelOpen_; }
    presentation_state::BlackboardMode lastShownMode() const { return lastShownMode_; }
    // The travel left and up from the home corner: the body less the remote and both margins.
    double maxTravelX() const;
    double maxTravelY() const;

    // Moves by a drag's movement, clamped to the body.
    void updateByDragDelta(QPointF delta, double maxTravelX, double maxTravelY);
    // Writes the position to the preferences.
    void persistPosition();
    // Hidden: back to the last shown mode; otherwise open or close the tools panel.
    void onTopRightQuickToggle();
    // Hidden: back to the last shown mode; otherwise remember the mode and hide.
    void toggleHiddenFromPanel();

    detail::RemoteIconButton *previousButton() const { return previous_; }
    detail::RemoteIconButton *nextButton() const { return next_; }
    detail::RemoteIconButton *quickToggle() const { return quick_; }
    detail::RemoteDragHandle *dragHandle() const { return handle_; }
    detail::RemoteCounter *counter() const { return counter_; }
    // Present while the panel is open.
    detail::RemoteBlackboardTools *toolsPanel() const { return tools_; }
    QVariantAnimation *sizeAnimation() const { return sizeAnimation_; }

    // The shortest decimals that read back to the same values, whole numbers with ".0".
    static QString formatPosition(QPointF position);
    // None for a text that is empty, not two parts or not two finite numbers; else clamped.
    static std::optional<QPointF> parsePosition(const QString &text);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void restorePosition();
    void refreshControls();
    void setPanelOpen(bool open);
    void animateToContentSize();
    void place();
    void setMode(presentation_state::BlackboardMode mode);

    QPointer<presentation_state::BlackboardController> controller_;
    Callbacks callbacks_;
    QPointer<QWidget> body_;
    app::PreferencesOpener opener_;
    std::optional<presentation_state::PresentationState> state_;
    presentation_state::BlackboardMode lastShownMode_ =
        presentation_state::BlackboardMode::preserveScroll;
    bool panelOpen_ = false;
    bool restored_ = false;
    QPointF position_;

    QWidget *content_;
    detail::RemoteDragHandle *handle_;
    detail::RemoteIconButton *previous_;
    detail::RemoteCounter *counter_;
    detail::RemoteIconButton *next_;
    detail::RemoteIconButton *quick_;
    QWidget *divider_;
    detail::RemoteBlackboardTools *tools_ = nullptr;
    QVariantAnimation *sizeAnimation_;
};

}  // namespace presentation
