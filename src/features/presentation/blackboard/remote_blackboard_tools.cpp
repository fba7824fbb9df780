/*
 * Builds the blackboard tools panel and keeps it in step with two sources: the controller, whose
 * changed signal runs refresh, and the mode, which the owner hands in through setMode. Clicks do
 * not restyle anything themselves; they write to the controller or call one of the two callbacks.
 * refresh then reads the state back and sets every button, swatch and slider from it. The panel's
 * own copy of the mode changes only in setMode, so a callback that accepts a new mode has to bring
 * it back that way.
 */
#include "features/presentation/blackboard/remote_blackboard_tools.h"

#include "lib/ui/buttons.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/slider.h"
#include "lib/ui/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace presentation::detail {

using presentation_state::BlackboardMode;
using presentation_state::BlackboardTool;

ColorSwatch::ColorSwatch(QColor color, QWidget *parent)
    : QWidget(parent)
    , color_(color) {
    setCursor(Qt::PointingHandCursor);
    // Inside a constructor the virtual call resolves to this class's own sizeHint, so the swatch
    // is fixed at 24 by 24 whatever a subclass would answer.
    setFixedSize(sizeHint());
}

// refresh calls this on every swatch after each change of the controller; the early return limits
// repainting to the swatches whose ring comes or goes.
void ColorSwatch::setCurrent(bool current) {
    if (current == current_)
        return;
    current_ = current;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent *) {
    const ui::Theme &t = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 24 pixel square shrinks to 1..23, so the ring's 2 pixel pen, centred on that line,
    // reaches the widget's edge without being clipped.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (current_) {
        painter.setPen(QPen(t.primary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
    }
    painter.setPen(QPen(t.border, 1));
    painter.setBrush(color_);
    // The disc is 14 across (22 less 4 on each side) with or without the ring, so becoming current
    // does not change its size.
    painter.drawEllipse(box.adjusted(4, 4, -4, -4));
}

// Picks on release and only with the pointer still inside, so dragging off the swatch cancels. The
// ring is not set here: it follows once the controller reports the new colour.
void ColorSwatch::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit picked(color_);
}

// Either callback may be empty; each is tested before it is called. All child widgets must exist
// before the closing refresh, which touches nearly all of them.
RemoteBlackboardTools::RemoteBlackboardTools(presentation_state::BlackboardController *controller,
                                             BlackboardMode mode,
                                             std::function<void(BlackboardMode)> setMode,
                                             std::function<void()> toggleVisibility,
                                             QWidget *parent)
    : QWidget(parent)
    , controller_(controller)
    , mode_(mode)
    , setMode_(std::move(setMode))
    , toggleVisibility_(std::move(toggleVisibility)) {
    setFixedWidth(panelWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto *titleRow = new QHBoxLayout();
    auto *title = ui::plainLabel(QStringLiteral("板书工具"));
    title->setFont(ui::withPixelSize(title->font(), 14, true));
    titleRow->addWidget(title, 1);
    visibility_ = new ui::IconButton(ui::IconKind::eye, ui::ButtonVariant::ghost);
    visibility_->setButtonSize(ui::ButtonSize::small);
    visibilityTip_ = new ui::Tooltip(visibility_, QStringLiteral("隐藏板书"));
    // Only passes the request on. The icon and tooltip change when the new mode arrives through
    // setMode.
    connect(visibility_, &ui::Button::clicked, this, [this] {
        if (toggleVisibility_)
            toggleVisibility_();
    });
    titleRow->addWidget(visibility_);
    column->addLayout(titleRow);

    auto *grid = new QGridLayout();
    grid->setSpacing(8);
    const struct {
        const char *label;
        ui::IconKind icon;
    } tools[] = {{"拖拽", ui::IconKind::hand},
                 {"画笔", ui::IconKind::pen},
                 {"激光笔", ui::IconKind::target},
                 {"橡皮擦", ui::IconKind::eraser}};
    // The position in this table is the index in tools_, which the connections below and the array
    // in refresh rely on. Two columns: index 2 lands in row 1, column 0.
    for (int i = 0; i < 4; ++i) {
        auto *button =
            new ui::Button(QString::fromUtf8(tools[i].label), ui::ButtonVariant::outline);
        button->setButtonSize(ui::ButtonSize::small);
        button->setIconKind(tools[i].icon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        grid->addWidget(button, i / 2, i % 2);
        tools_[std::size_t(i)] = button;
    }
    // Dragging is a mode, not a tool of the controller, so the controller's tool stays as it was.
    connect(tools_[0], &ui::Button::clicked, this, [this] {
        if (setMode_)
            setMode_(BlackboardMode::preserveScroll);
    });
    connect(tools_[1], &ui::Button::clicked, this,
            [this] { switchToDrawingTool(BlackboardTool::pen); });
    connect(tools_[2], &ui::Button::clicked, this,
            [this] { switchToDrawingTool(BlackboardTool::laser); });
    connect(tools_[3], &ui::Button::clicked, this,
            [this] { switchToDrawingTool(BlackboardTool::eraser); });
    column->addLayout(grid);

    swatchRow_ = new QWidget();
    auto *swatchLayout = new ui::FlowLayout(swatchRow_);
    swatchLayout->setContentsMargins(0, 0, 0, 0);
    for (const QRgb rgba : swatchColors) {
        auto *swatch = new ColorSwatch(QColor::fromRgba(rgba));
        // controller_ is a QPointer and turns null if the controller is destroyed before the
        // panel, hence the test in each handler.
        connect(swatch, &ColorSwatch::picked, this, [this](QColor color) {
            if (controller_)
                controller_->setColor(color);
        });
        swatchLayout->addWidget(swatch);
        swatches_.append(swatch);
    }
    column->addWidget(swatchRow_);

    auto *sliderRow = new QHBoxLayout();
    slider_ = new ui::Slider();
    slider_->setStep(0.1);
    sliderValue_ = ui::plainLabel(QString());
    sliderValue_->setMinimumWidth(36);
    sliderValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // What the number means is decided when it changes, by the same test refresh uses to choose
    // the slider's range.
    connect(slider_, &ui::Slider::valueChanged, this, [this](double value) {
        if (!controller_)
            return;
        if (editsRadius())
            controller_->setEraserRadius(value);
        else
            controller_->setWidth(value);
    });
    sliderRow->addWidget(slider_, 1);
    sliderRow->addWidget(sliderValue_);
    column->addLayout(sliderRow);

    auto *actions = new QHBoxLayout();
    undo_ = new ui::Button(QStringLiteral("撤销"), ui::ButtonVariant::outline);
    clear_ = new ui::Button(QStringLiteral("清空"), ui::ButtonVariant::outline);
    for (ui::Button *button : {undo_, clear_}) {
        button->setButtonSize(ui::ButtonSize::small);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actions->addWidget(button);
    }
    // The mind map's layer is left alone: it belongs to the sidebar, not to the content.
    connect(undo_, &ui::Button::clicked, this, [this] {
        if (!controller_)
            return;
        controller_->undo(presentation_state::BlackboardLayerKind::outer);
        controller_->undo(presentation_state::BlackboardLayerKind::inner);
    });
    connect(clear_, &ui::Button::clicked, this, [this] {
        if (controller_)
            controller_->clearAll();
    });
    column->addLayout(actions);

    connect(controller, &presentation_state::BlackboardController::changed, this,
            &RemoteBlackboardTools::refresh);
    // No signal has arrived yet, so the first state is read directly.
    refresh();
}

// Takes in the mode without calling the setMode_ callback, so an owner may call this from that
// callback without a loop.
void RemoteBlackboardTools::setMode(BlackboardMode mode) {
    if (mode == mode_)
        return;
    mode_ = mode;
    refresh();
}

QString RemoteBlackboardTools::visibilityTooltip() const {
    return visibilityTip_->text();
}

// isHidden reports the row's own flag; isVisible would also be false whenever the panel itself is
// not on screen.
bool RemoteBlackboardTools::swatchesShown() const {
    return !swatchRow_->isHidden();
}

// The controller can still hold the eraser while the mode is preserveScroll; the slider then edits
// the width and the swatches are shown.
bool RemoteBlackboardTools::editsRadius() const {
    return mode_ == BlackboardMode::drawing && controller_ &&
           controller_->tool() == BlackboardTool::eraser;
}

// Picking a tool implies drawing, so the mode is asked for first, unless it is already drawing.
void RemoteBlackboardTools::switchToDrawingTool(BlackboardTool tool) {
    if (mode_ != BlackboardMode::drawing && setMode_)
        setMode_(BlackboardMode::drawing);
    if (controller_)
        controller_->setTool(tool);
}

void RemoteBlackboardTools::refresh() {
    if (!controller_)
        return;
    const bool hidden = mode_ == BlackboardMode::hidden;
    // The icon shows the present state, while the tooltip names what a click would do.
    visibility_->setIconKind(hidden ? ui::IconKind::eyeOff : ui::IconKind::eye);
    visibilityTip_->setText(hidden ? QStringLiteral("显示板书") : QStringLiteral("隐藏板书"));

    const bool drawing = mode_ == BlackboardMode::drawing;
    const BlackboardTool tool = controller_->tool();
    // In the order of tools_. At most one entry is true, and none while the board is hidden, when
    // the buttons are disabled as well.
    const bool current[] = {
        mode_ == BlackboardMode::preserveScroll, drawing && tool == BlackboardTool::pen,
        drawing && tool == BlackboardTool::laser, drawing && tool == BlackboardTool::eraser};
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        tools_[i]->setVariant(current[i] ? ui::ButtonVariant::primary : ui::ButtonVariant::outline);
        tools_[i]->setEnabled(!hidden);
    }

    const bool radius = editsRadius();
    swatchRow_->setHidden(radius);
    // The colours must be equal, alpha included; a controller colour outside the row leaves no
    // swatch ringed.
    for (ColorSwatch *swatch : std::as_const(swatches_))
        swatch->setCurrent(swatch->color() == controller_->color());

    const double value = radius ? controller_->eraserRadius() : controller_->width();
    if (radius)
        slider_->setRange(presentation_state::BlackboardController::minEraserRadius,
                          presentation_state::BlackboardController::maxEraserRadius);
    else
        slider_->setRange(presentation_state::BlackboardController::minWidth, 12);
    // Set after the range, so that the value meets the limits of the quantity it belongs to and
    // not those of the one edited before.
    slider_->setValue(value);
    sliderValue_->setText(QString::number(value, 'f', 1));
}

void RemoteBlackboardTools::paintEvent(QPaintEvent *) {
    const ui::Theme &t = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(t.border, 1));
    painter.setBrush(Qt::NoBrush);
    // The half pixel inset centres the 1 pixel border on whole pixels; on the bare rectangle half
    // of it would fall outside.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace presentation::detail
