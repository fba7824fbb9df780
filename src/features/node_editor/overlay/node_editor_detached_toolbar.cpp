/*
 * Shows a rich text toolbar as a drawer over the host widget, with a handle that toggles it and an
 * optional secondary panel docked beneath. Each setInputs call turns the inputs into a geometry
 * through a pure function, then syncs the toolbar surface and the docked panel with the binding
 * and session, places the children and queues a height measurement. That height is reported
 * through a callback, and later inputs can bring it back as the measured height. The widget spans
 * the host below the overlay top, so a mask confines it to the parts in use.
 */
#include "features/node_editor/overlay/node_editor_detached_toolbar.h"

#include "lib/ui/after_frame.h"
#include "lib/ui/focus_ring.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"

#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace node_editor {

namespace {

constexpr double toolbarSurfaceElevation = 8;
constexpr double dockedPanelElevation = 7;
constexpr double panelRadius = 12;
// A reveal at or below this counts as hidden, so the tail of a fade does not keep the toolbar
// alive.
constexpr double hiddenBelow = 0.001;

// A widget whose height depends on its width is asked at the width it will get; its size hint
// could give the height for another width.
int naturalHeight(const QWidget *widget, int width) {
    if (widget->hasHeightForWidth())
        return widget->heightForWidth(width);
    return widget->sizeHint().height();
}

}  // namespace

// Works from the inputs alone and touches no widget. Without a binding or a scope, or with nothing
// revealed, the default geometry is returned and the caller reads that as not shown.
DetachedToolbarGeometry layoutDetachedToolbar(const DetachedToolbarInputs &inputs) {
    DetachedToolbarGeometry geometry;
    const ToolbarMetrics &metrics = inputs.metrics;
    if (!inputs.binding.binding || !inputs.binding.scope || metrics.reveal <= hiddenBelow)
        return geometry;
    geometry.shown = true;
    geometry.height =
        inputs.hasMeasuredToolbar ? inputs.measuredToolbarHeight : metrics.toolbarHeight;
    // The surface slides down from above the clipped area. With height 48 and progress 0.25 its
    // top is at -36 and its bottom, where the secondary panel starts, at 12; at progress 1 they
    // are 0 and 48.
    geometry.surfaceTop = -(1 - inputs.drawerProgress) * geometry.height;
    geometry.secondaryTop = geometry.surfaceTop + geometry.height;
    // Stays 0 until the drawer is 38% open, then covers the rest of the way: progress 0.69 gives
    // 0.31 / 0.62 = 0.5 before easing. The docked panel thus fades in only once the toolbar is
    // partly out.
    geometry.lateProgress =
        overlayEaseInOut(std::clamp((inputs.drawerProgress - 0.38) / 0.62, 0.0, 1.0));
    const auto &session = inputs.binding.session;
    geometry.showSecondary = inputs.drawerVisible && metrics.secondaryRectLocal && session &&
                             session->secondaryOverlayBuilder;
    // A secondary panel can be shown without being docked: it is then built and laid out, but at
    // opacity 0 and closed to the mouse.
    geometry.dockSecondary = geometry.showSecondary && metrics.secondaryActive;
    geometry.secondaryHeight =
        metrics.secondaryRectLocal ? metrics.secondaryRectLocal->height() : 0;
    geometry.handleBelowSecondary = geometry.dockSecondary && geometry.secondaryHeight > 0;
    geometry.expanded = inputs.drawerProgress >= 0.5;
    geometry.secondaryOpacity = geometry.dockSecondary ? geometry.lateProgress : 0;
    geometry.secondaryLift = (1 - geometry.lateProgress) * 10;
    // Until a height has been measured, a closed drawer still needs its surface laid out at full
    // width; it is parked at a fixed place away from view so that it can be measured.
    geometry.offstage = !inputs.hasMeasuredToolbar && !inputs.drawerVisible;
    if (geometry.offstage) {
        geometry.surfaceTop = DetachedToolbarGeometry::offstageSurfaceTop;
        geometry.handleTop = 0;
        geometry.handleOpacity = metrics.reveal;
    } else if (geometry.handleBelowSecondary) {
        // The handle settles 8 pixels under the docked panel and rises by up to 8 while the panel
        // fades in. With the panel at 48, 100 high and late progress 0.5, it stands at 48 + 100 +
        // 8 - 4 = 152.
        geometry.handleTop =
            geometry.secondaryTop + geometry.secondaryHeight + 8 - (1 - geometry.lateProgress) * 8;
        geometry.handleOpacity = metrics.reveal * geometry.lateProgress;
    } else {
        // Equals height times progress, so the handle hangs on the toolbar's lower edge and rests
        // at 0 when the drawer is closed.
        geometry.handleTop = geometry.surfaceTop + geometry.height;
        geometry.handleOpacity = metrics.reveal;
    }
    return geometry;
}

// ---- Floating panel -------------------------------------------------------------------------

FloatingPanel::FloatingPanel(int elevation, double radius, QWidget *parent)
    : QWidget(parent)
    , elevation_(elevation)
    , radius_(radius) {}

// Draws in the parent's coordinates, since it uses geometry(): the painter must belong to the
// parent widget. A panel that is not visible casts no shadow.
void FloatingPanel::paintShadow(QPainter &painter, double opacity) const {
    if (opacity <= 0 || !isVisible())
        return;
    const QColor base = ui::themeOf(this).dark ? QColor(0, 0, 0, 70) : QColor(15, 23, 42, 26);
    const QRectF box = QRectF(geometry()).translated(0, elevation_ / 3.0);
    painter.save();
    painter.setPen(Qt::NoPen);
    // Stacked translucent boxes make the blur, largest first, so the layers add up towards the
    // panel. At elevation 8 the outermost has weight 1 - 8/9 = 1/9 and the innermost 8/9, each
    // then divided by 8/3.
    for (int step = elevation_; step >= 1; --step) {
        QColor color = base;
        color.setAlphaF(base.alphaF() * opacity * (1.0 - double(step) / (elevation_ + 1)) /
                        std::max(1.0, elevation_ / 3.0));
        painter.setBrush(color);
        painter.drawRoundedRect(box.adjusted(-step, -step, step, step), radius_ + step,
                                radius_ + step);
    }
    painter.restore();
}

void FloatingPanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Theme &theme = ui::themeOf(this);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(theme.card);
    // The half pixel inset centres the one pixel border on whole pixels, which keeps it sharp and
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

FloatingPanel *buildToolbarSurface(const NodeEditorRichBinding &binding, QWidget *parent) {
    auto *surface = new FloatingPanel(int(toolbarSurfaceElevation), panelRadius, parent);
    auto *column = new QVBoxLayout(surface);
    column->setContentsMargins(8, 6, 8, 6);
    node_content::NodeRichToolbarOptions options;
    options.fontSizeItems = rich_content::buildQuillFontSizeItems();
    options.fontFamilies = node_content::nodeRichToolbarFontFamilies();
    // The callback is copied out of the binding, so the toolbar does not refer back to the binding
    // when the button is used. An empty callback or a null controller makes the button do nothing.
    options.onInsertImage = [insert = binding.onInsertImage](rich_text::Controller *controller) {
        if (insert && controller)
            insert(*controller);
    };
    options.onInsertVideo = [insert = binding.onInsertVideo](rich_text::Controller *controller) {
        if (insert && controller)
            insert(*controller);
    };
    column->addWidget(
        new node_content::NodeRichToolbar(binding.controller.data(), std::move(options)));
    return surface;
}

// ---- Handle ---------------------------------------------------------------------------------

DetachedToolbarHandle::DetachedToolbarHandle(QWidget *parent)
    : ui::Button({}, ui::ButtonVariant::ghost, parent)
    , tooltip_(new ui::Tooltip(this, expandToolbarTooltip)) {
    setAccessibleName(expandToolbarTooltip);
}

void DetachedToolbarHandle::setExpanded(bool expanded) {
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    const QString text = expanded ? collapseToolbarTooltip : expandToolbarTooltip;
    tooltip_->setText(text);
    setAccessibleName(text);
    update();
}

QSize DetachedToolbarHandle::sizeHint() const {
    return {height_(), height_()};
}

void DetachedToolbarHandle::setOpacity(double opacity) {
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    update();
}

// Painted here rather than through an opacity effect, which a small button does not need.
void DetachedToolbarHandle::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const Colors c = colors();
    // A ghost button's clear ground left the arrow alone over whatever text the page scrolled
    // under it, a stray glyph: the handle hangs under the viewport's top as a tab of its own.
    const ui::Theme &theme = ui::themeOf(this);
    QColor ground = theme.secondary;
    // Highlighting mixes 15% of the foreground into the ground, which darkens a light theme's
    // handle and lightens a dark one's.
    if (isHighlighted())
        ground = QColor::fromRgbF(float(ground.redF() * 0.85 + theme.foreground.redF() * 0.15),
                                  float(ground.greenF() * 0.85 + theme.foreground.greenF() * 0.15),
                                  float(ground.blueF() * 0.85 + theme.foreground.blueF() * 0.15));
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ui::metrics::radius,
                            ui::metrics::radius);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()), ui::metrics::radius, ui::themeOf(this));
    // The icon painter keeps to whole device pixels and so drops a flip: the arrow is turned
    // up in an image of its own.
    const int side = ui::metrics::iconSize;
    const double ratio = std::max(1.0, painter.device()->devicePixelRatioF());
    // Sized in device pixels and then given the same ratio, so the arrow stays sharp on dense
    // screens: a side of 16 at ratio 2 gives a 32 by 32 image still drawn as 16.
    QImage arrow(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    arrow.setDevicePixelRatio(ratio);
    arrow.fill(Qt::transparent);
    {
        QPainter arrowPainter(&arrow);
        ui::paintIcon(arrowPainter, ui::IconKind::chevronDown, QRectF(0, 0, side, side), c.text);
    }
    if (expanded_)
        arrow = arrow.mirrored(false, true);
    painter.drawImage(
        QRectF(QRectF(rect()).center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)),
        arrow);
}

// ---- Detached toolbar -----------------------------------------------------------------------

NodeEditorDetachedToolbar::NodeEditorDetachedToolbar(QWidget *host)
    : QWidget(host)
    , host_(host)
    , handle_(new DetachedToolbarHandle(this))
    , handleAnimation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("nodeEditorDetachedToolbar"));
    // The callback is looked up at the click, so the handle follows the latest inputs without
    // being connected again.
    connect(handle_, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onToggleDrawer)
            inputs_.onToggleDrawer();
    });
    handleAnimation_->setDuration(handleFadeMs);
    handleAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(handleAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { handle_->setOpacity(value.toDouble()); });
    hide();
}

double NodeEditorDetachedToolbar::handleOpacity() const {
    return handle_->opacity();
}

// A disabled effect keeps its last value, so a fully shown panel reports 1 here as well.
double NodeEditorDetachedToolbar::dockedOpacity() const {
    if (!docked_ || !docked_->isVisible())
        return 0;
    return dockedFade_ ? dockedFade_->opacity() : 1.0;
}

// The order matters: the geometry decides what the sync steps build, placing needs those widgets,
// and showing comes last so that the first placement happens while hidden and sets the handle's
// opacity without a fade.
void NodeEditorDetachedToolbar::setInputs(DetachedToolbarInputs inputs) {
    inputs_ = std::move(inputs);
    geometry_ = layoutDetachedToolbar(inputs_);
    if (!geometry_.shown) {
        hide();
        handleAnimation_->stop();
        // -1 stands for no target, so the next appearance sets the opacity at once instead of
        // fading from a stale value.
        handleTarget_ = -1;
        // A toolbar that is merely hidden keeps its surface for the next time; it is torn down
        // only when the binding itself is gone.
        if (!inputs_.binding.binding && surface_) {
            // The controller it drives may be going: the toolbar goes first.
            delete surface_;
            surface_ = nullptr;
            toolbar_ = nullptr;
            surfaceBinding_.reset();
        }
        return;
    }
    syncSurface();
    syncDockedPanel();
    place();
    show();
    raise();
    _scheduleMeasureDetachedToolbarHeight();
}

int NodeEditorDetachedToolbar::handleBand() const {
    return geometry_.shown ? handle_->sizeHint().height() + handleBandGap : 0;
}

// The surface lives as long as its binding: the same one keeps the toolbar and its state, another
// one replaces the whole surface. It is lowered so that the docked panel and the handle lie above
// it.
void NodeEditorDetachedToolbar::syncSurface() {
    if (surface_ && surfaceBinding_ == inputs_.binding.binding)
        return;
    delete surface_;
    surfaceBinding_ = inputs_.binding.binding;
    surface_ = buildToolbarSurface(*surfaceBinding_, this);
    toolbar_ = surface_->findChild<node_content::NodeRichToolbar *>();
    surface_->lower();
    surface_->show();
}

void NodeEditorDetachedToolbar::syncDockedPanel() {
    const auto &session = inputs_.binding.session;
    if (!geometry_.showSecondary) {
        if (docked_)
            docked_->hide();
        return;
    }
    if (!docked_) {
        docked_ = new FloatingPanel(int(dockedPanelElevation), panelRadius, this);
        docked_->setObjectName(QStringLiteral("dockedSecondaryPanel"));
        auto *column = new QVBoxLayout(docked_);
        column->setContentsMargins(0, 0, 0, 0);
        dockedFade_ = new QGraphicsOpacityEffect(docked_);
        docked_->setGraphicsEffect(dockedFade_);
    }
    // The content is rebuilt when either the builder or the session id changes, as a new session
    // may reuse the same builder. Deleting through the QPointer is harmless if the content has
    // already gone.
    if (dockedBuilder_ != session->secondaryOverlayBuilder ||
        dockedSessionId_ != session->sessionId) {
        delete dockedContent_.data();
        dockedBuilder_ = session->secondaryOverlayBuilder;
        dockedSessionId_ = session->sessionId;
        dockedContent_ = (*dockedBuilder_)(docked_);
        // A builder may return null; the panel then stays without content until the builder or
        // session changes.
        if (dockedContent_) {
            docked_->layout()->addWidget(dockedContent_);
            dockedContent_->show();
        }
    }
    docked_->show();
}

void NodeEditorDetachedToolbar::place() {
    const QWidget *host = host_;
    if (!host)
        return;
    const double overlayTop = inputs_.metrics.overlayTop;
    // The clipped area from the overlay top down to the host's bottom.
    const int top = int(std::lround(overlayTop));
    // With an overlay top of 56.4 and a host 700 high, the widget starts at 56 and is 644 high.
    // Children that slide above 0 are clipped at this edge, which makes the drawer seem to come
    // out from under it.
    setGeometry(0, top, host->width(), std::max(0, host->height() - top));
    const int inset = DetachedToolbarGeometry::sideInset;
    const int innerWidth = std::max(0, width() - 2 * inset);

    // The mask gathers the areas that may paint and take the mouse; outside it, events reach the
    // page below. The margin of 8 + 4 = 12 leaves room for the shadow's 8 pixel spread and its
    // drop of 8/3.
    QRegion mask;
    const int shadow = int(toolbarSurfaceElevation) + 4;
    if (surface_) {
        const int surfaceHeight = naturalHeight(surface_, innerWidth);
        // The offstage position is measured from the host, while children are placed relative to
        // this widget, so its own top is taken off.
        const double surfaceTop = geometry_.offstage
                                      ? DetachedToolbarGeometry::offstageSurfaceTop - top
                                      : geometry_.surfaceTop;
        surface_->setGeometry(inset, int(std::lround(surfaceTop)), innerWidth, surfaceHeight);
        // Never measured: laid out only to be measured, not seen and not touched.
        surface_->setAttribute(Qt::WA_TransparentForMouseEvents, geometry_.offstage);
        if (!geometry_.offstage && inputs_.drawerVisible)
            mask += surface_->geometry().adjusted(-shadow, -shadow, shadow, shadow);
    }
    if (docked_ && geometry_.showSecondary) {
        const int height = geometry_.secondaryHeight > 0
                               ? int(std::lround(geometry_.secondaryHeight))
                               : naturalHeight(docked_, innerWidth);
        docked_->setGeometry(inset,
                             int(std::lround(geometry_.secondaryTop - geometry_.secondaryLift)),
                             innerWidth, height);
        dockedFade_->setOpacity(geometry_.secondaryOpacity);
        // At full opacity the effect is switched off, so the panel is painted directly instead of
        // through an offscreen image.
        dockedFade_->setEnabled(geometry_.secondaryOpacity < 1.0);
        docked_->setAttribute(Qt::WA_TransparentForMouseEvents, !geometry_.dockSecondary);
        if (geometry_.dockSecondary)
            mask += docked_->geometry().adjusted(-shadow, -shadow, shadow, shadow);
    }
    const QSize handleSize = handle_->sizeHint();
    handle_->setGeometry((width() - handleSize.width()) / 2, int(std::lround(geometry_.handleTop)),
                         handleSize.width(), handleSize.height());
    handle_->setExpanded(geometry_.expanded);
    handle_->raise();
    // Under the docked block the handle follows the drawer's late progress frame by frame.
    setHandleOpacity(geometry_.handleOpacity, !geometry_.handleBelowSecondary);
    mask += handle_->geometry();
    setMask(mask.intersected(rect()).isEmpty() ? QRegion(handle_->geometry()) : mask);
    update();
}

void NodeEditorDetachedToolbar::setHandleOpacity(double target, bool animated) {
    // Placement runs on every change of inputs; an unchanged target must not restart a fade that
    // is under way.
    if (target == handleTarget_)
        return;
    // Fades only between two known targets on a visible widget; otherwise the value is set
    // directly.
    const bool fade = animated && handleTarget_ >= 0 && isVisible();
    handleTarget_ = target;
    handleAnimation_->stop();
    if (!fade) {
        handle_->setOpacity(target);
        return;
    }
    // Starts from the opacity now on screen, so a fade that is interrupted turns round without a
    // jump.
    handleAnimation_->setStartValue(handle_->opacity());
    handleAnimation_->setEndValue(target);
    handleAnimation_->start();
}

// Waits for the frame so that the layout has settled, and the flag folds several requests into
// one. The surface is checked again in the callback because setInputs may have deleted it in the
// meantime.
void NodeEditorDetachedToolbar::_scheduleMeasureDetachedToolbarHeight() {
    if (measureQueued_)
        return;
    measureQueued_ = true;
    ui::afterFrame(this, [this] {
        measureQueued_ = false;
        if (surface_ && inputs_.onToolbarHeightMeasured && surface_->height() > 0)
            inputs_.onToolbarHeightMeasured(surface_->height());
    });
}

// The shadows are painted here because a child cannot draw outside its own rectangle; the children
// are then painted over them. The docked panel's shadow fades along with the panel.
void NodeEditorDetachedToolbar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (surface_ && !geometry_.offstage && inputs_.drawerVisible)
        surface_->paintShadow(painter, 1.0);
    if (docked_ && geometry_.dockSecondary)
        docked_->paintShadow(painter, geometry_.secondaryOpacity);
}

}  // namespace node_editor
