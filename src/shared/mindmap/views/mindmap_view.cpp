/*
 * Shows a laid-out mind map and turns pointer, wheel and gesture input into panning, zooming and
 * calls on node buttons. Changes to the index, the diff map or the node builder only mark the
 * layout as stale; the next read through ensureLayout measures the nodes, runs layoutMindmap and
 * refills one chip per drawn row. Row numbers link the layout, the chips and the hovered and
 * pressed state, so they hold only until the layout is invalidated. Layout rectangles are in map
 * coordinates, and mapTransform with its inverse links them to view pixels for painting and
 * hit-testing. Presses are offered first to the overlay, then to a chip, and otherwise drag the
 * map.
 */
#include "shared/mindmap/views/mindmap_view.h"

#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "shared/mindmap/views/dot.h"
#include "shared/mindmap/views/show_index.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mindmap {
namespace {

using namespace branch_geometry;

// One wheel notch (120) zooms by 2^(1/4); a notch pans 60 pixels, as a scroll area scrolls.
constexpr double zoomPerNotch = 1.189207115;
constexpr double panPerNotch = 60;

// Lines are stroked 2 wide: a rectangle (or a zero-wide trunk) is visible once it comes this close.
QRectF strokeBounds(const QRectF &rect) {
    // QRectF::intersects is false for a rectangle of zero width or height, so without this
    // widening trunks and stubs would never pass the visibility test in paintEvent.
    return rect.adjusted(-strokeWidth, -strokeWidth, strokeWidth, strokeWidth);
}

// Strokes one connector inside its layout box; kinds 1 and 3 are a quarter arc plus a line, any
// other kind a straight mid-line.
void paintConnector(QPainter &painter, const QRectF &box, int kind) {
    const double midY = box.top() + connectorHeight / 2;
    const double r = connectorArcRadius;
    QPainterPath path;
    if (kind == 1) {
        // From the trunk at the box's lower left corner, up and round to the mid-line.
        path.moveTo(box.left(), box.top() + connectorHeight);
        // With the box at (0,0), the path starts at (0,20), the arc's circle is centred on
        // (10,20), and the clockwise quarter turn ends at (10,10) on the mid-line, where the
        // straight part runs on to (40,10).
        path.arcTo(QRectF(box.left(), box.top() + connectorHeight - r, 2 * r, 2 * r), 180, -90);
        path.lineTo(box.left() + connectorWidth, midY);
    } else if (kind == 3) {
        // From the mid-line round and up to where the trunk ends, the upper left corner.
        path.moveTo(box.left() + connectorWidth, midY);
        path.lineTo(box.left() + r, midY);
        // With the box at (0,0), the circle is centred on (10,0): the arc leaves the mid-line at
        // (10,10) and ends at (0,0), heading up into the trunk.
        path.arcTo(QRectF(box.left(), box.top() - r, 2 * r, 2 * r), 270, -90);
    } else {
        path.moveTo(box.left(), midY);
        path.lineTo(box.left() + connectorWidth, midY);
    }
    // drawPath also fills with the current brush, so the caller must have set no brush or the
    // curved kinds would be filled.
    painter.drawPath(path);
}

}  // namespace

AddRootNodeButton::AddRootNodeButton(QWidget *parent)
    : ui::IconButton(ui::IconKind::addBox, ui::ButtonVariant::ghost, parent)
    , tooltip_(new ui::Tooltip(this, QStringLiteral("新增根节点"))) {
    setAccessibleName(QStringLiteral("新增根节点"));
}

// Keeps clickability, icon and tooltip in step with the status. The error text is used only for
// the error status.
void AddRootNodeButton::setStatus(Status status, const QString &error) {
    status_ = status;
    // Loading and error both disable the button, so it takes no click until the status is ready
    // again.
    setEnabled(status == Status::ready);
    setIconKind(status == Status::error ? ui::IconKind::alertCircle : ui::IconKind::addBox);
    switch (status) {
    case Status::ready:
        tooltip_->setText(QStringLiteral("新增根节点"));
        break;
    case Status::loading:
        tooltip_->setText(QString());
        break;
    case Status::error:
        tooltip_->setText(QStringLiteral("Error: ") + error);
        break;
    }
}

// Nothing is measured here: the node builder first runs when something asks for the layout. The
// consumer's callback invalidates the layout.
MindmapView::MindmapView(MindmapIndex index, MindmapType type, NodeBuilder nodeBuilder,
                         QWidget *parent)
    : QWidget(parent)
    , index_(std::move(index))
    , type_(type)
    , nodeBuilder_(std::move(nodeBuilder))
    , tooltip_(new ui::Tooltip(this, QString()))
    , longPressTimer_(new QTimer(this))
    , consumer_(this, [this] { invalidateLayout(); }) {
    // Without tracking, Qt sends move events only while a button is held, and hover and tooltips
    // depend on moves without one.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::ClickFocus);
    grabGesture(Qt::PinchGesture);
    longPressTimer_->setSingleShot(true);
    longPressTimer_->setInterval(tooltip_->timings().longPressMs);
    connect(longPressTimer_, &QTimer::timeout, this, [this] {
        if (pressedRow_ < 0)
            return;
        // The row is copied and the press state settled before the handler runs. With heldLong_
        // set and pressedRow_ cleared, the later release cannot count as a tap too.
        const int row = pressedRow_;
        heldLong_ = true;
        pressedRow_ = -1;
        update();
        buttonOf(row).longPress();
    });
    refreshEmptyState();
}

MindmapView::~MindmapView() = default;

// Measurements survive a new index: ensureLayout keeps those whose node record is still the same
// object. The layout must be invalidated before rowOf is asked, because rowOf lays out at once and
// has to see the new index.
void MindmapView::setIndex(MindmapIndex index) {
    index_ = std::move(index);
    invalidateLayout();
    // The tooltip of a node no longer drawn would stay, and come back as the pointer re-enters.
    // A deleted node goes to the paste board, so it stays in the index: only the layout tells.
    if (!tooltipNodeId_.isNull() && rowOf(tooltipNodeId_) < 0) {
        tooltipNodeId_ = QUuid();
        tooltip_->setAnchorRect({});
        tooltip_->setText(QString());
    }
}

void MindmapView::setType(MindmapType type) {
    type_ = type;
    refreshEmptyState();
    update();
}

void MindmapView::setNodeBuilder(NodeBuilder nodeBuilder) {
    nodeBuilder_ = std::move(nodeBuilder);
    rebuildNodes();
}

// Measurements are looked up by node record alone, so a new builder or font would go unnoticed if
// they were not dropped here.
void MindmapView::rebuildNodes() {
    measured_.clear();
    invalidateLayout();
}

// Drops the built buttons but keeps their geometry, so buttonOf builds them again on demand
// without a new layout. It suits changes that leave the chip sizes as they are.
void MindmapView::refreshChips() {
    for (Chip &chip : chips_)
        chip.button.reset();
    update();
}

// The layout copies each status into its items, so a repaint alone would show the old colours. An
// empty optional removes them.
void MindmapView::setDiffMap(std::optional<QHash<QUuid, NodeDiffStatus>> diffMap) {
    diffMap_ = std::move(diffMap);
    invalidateLayout();
}

void MindmapView::setOverlay(std::shared_ptr<MindmapOverlay> overlay, double overlayInset) {
    overlay_ = std::move(overlay);
    overlayInset_ = overlayInset;
    // A drag begun on the previous overlay must end here, or its next move would go to the new
    // overlay or through a null pointer.
    overlayGrab_ = false;
    update();
}

// Marks the layout as stale without computing it, so several changes in a row cost one layout.
// Hovered and pressed rows are indexes into the old rows and could name other nodes afterwards, so
// they are reset and a pending long press is stopped.
void MindmapView::invalidateLayout() {
    layoutDirty_ = true;
    chips_.clear();
    hoveredRow_ = -1;
    pressedRow_ = -1;
    longPressTimer_->stop();
    refreshEmptyState();
    update();
}

// Returns the cached chip geometry, building a button just to measure it when the record is new.
// The reference points into the cache, which a later call may grow, so callers copy what they need
// straight away.
const NodeButtonLayout &MindmapView::measure(const NodePtr &node) const {
    auto found = measured_.find(node.get());
    if (found == measured_.end()) {
        // The size does not depend on the parent; the first one stands in for all.
        const NodeList parents = index_.getParents(*node);
        const NodePtr parent = parents.isEmpty() ? node : parents.first();
        const NodeButton button = nodeBuilder_(const_cast<MindmapView *>(this), node, parent);
        found = measured_.insert(node.get(), {node, button.layout(font(), chipMaxWidth)});
    }
    return found->geometry;
}

// Brings layout_, chips_ and the translation up to date if something has invalidated them. Methods
// that use rows call it first.
void MindmapView::ensureLayout() const {
    if (!layoutDirty_)
        return;
    // Cleared before the work, so a call back into the view while nodes are being built does not
    // start a second layout.
    layoutDirty_ = false;
    switchUnwatched_ = false;
    try {
        showNumbers_ = const_cast<state::Consumer &>(consumer_).watch(showNodeIndexProvider);
    } catch (const state::StateError &) {
        // Not yet in a window with a state container: the switch's initial value until the view
        // is put into one.
        showNumbers_ = true;
        switchUnwatched_ = true;
    }
    // Uses the same font as the number painting in paintEvent, so the measured widths fit the
    // drawn text.
    const QFontMetricsF numberMetrics(numberFont());
    MindmapLayoutInput input{
        .nodeSize =
            [this](const QUuid &nodeId) {
                const NodePtr node = index_.nodeMap().value(nodeId);
                return node ? measure(node).size : QSizeF();
            },
        .showNodeIndex = showNumbers_,
        .numberSize =
            [&numberMetrics](int number) {
                return QSizeF(std::ceil(numberMetrics.horizontalAdvance(QString::number(number))),
                              std::ceil(numberMetrics.height()));
            },
        .diffMap = diffMap_ ? &*diffMap_ : nullptr};
    layoutMindmap(index_, input, layout_);
    // Records no longer in the index go; the rest keep their measured chips.
    for (auto it = measured_.begin(); it != measured_.end();) {
        const NodePtr current = index_.nodeMap().value(it->record->id);
        // An id now held by a different record object also loses its entry, so an edited node that
        // arrives as a new record is measured again. A missing id gives a null pointer, which
        // matches no key.
        it = current.get() == it.key() ? std::next(it) : measured_.erase(it);
    }
    chips_.clear();
    // Chips run parallel to the rows. Clearing first drops every old button, since a row may now
    // stand for another node or parent.
    chips_.resize(layout_.rows.size());
    for (std::size_t row = 0; row < layout_.rows.size(); ++row)
        chips_[row].geometry = measure(layout_.rows[row].node);
    // The content size may have changed, so the old translation may lie outside its limits.
    const_cast<MindmapView *>(this)->clampTranslation();
}

// Builds the button on first use, with the parent it is drawn under, so rows that are neither
// painted nor hit need none. The row must be valid, and the reference lasts until the layout is
// invalidated or refreshChips runs.
NodeButton &MindmapView::buttonOf(int row) const {
    ensureLayout();
    Chip &chip = chips_[std::size_t(row)];
    if (!chip.button) {
        const MindmapLayoutRow &drawn = layout_.rows[std::size_t(row)];
        chip.button = nodeBuilder_(const_cast<MindmapView *>(this), drawn.node, drawn.parent);
    }
    return *chip.button;
}

const MindmapLayout &MindmapView::mapLayout() const {
    ensureLayout();
    return layout_;
}

// Maps a map point to view pixels as point * scale + translation: at scale 2 and translation 10,
// map x 5 lands on 20.
QTransform MindmapView::mapTransform() const {
    return QTransform(scale_, 0, 0, scale_, translation_.x(), translation_.y());
}

// The area is in map coordinates, so the inset grows and shrinks with the zoom. It is empty
// without an overlay or without rows.
QRectF MindmapView::overlayArea() const {
    if (!overlay_ || mapLayout().isEmpty())
        return {};
    return QRectF(QPointF(), layout_.size)
        .adjusted(-overlayInset_, -overlayInset_, overlayInset_, overlayInset_);
}

// Gives the first drawn row of the node, which may have more under other parents, or -1 when it is
// not drawn, even if the index still holds it.
int MindmapView::rowOf(const QUuid &nodeId) const {
    ensureLayout();
    for (std::size_t row = 0; row < layout_.rows.size(); ++row)
        if (layout_.rows[row].node->id == nodeId)
            return int(row);
    return -1;
}

QRectF MindmapView::chipRectInView(int row) const {
    ensureLayout();
    const MindmapLayoutRow &drawn = layout_.rows[std::size_t(row)];
    return mapTransform().mapRect(
        QRectF(drawn.nodeRect.topLeft(), chips_[std::size_t(row)].geometry.size));
}

QSize MindmapView::sizeHint() const {
    ensureLayout();
    if (layout_.isEmpty())
        return {240, 160};
    return QSizeF(layout_.size * scale_).toSize().boundedTo({1200, 800});
}

void MindmapView::zoomAt(double factor, const QPointF &anchor) {
    // Gesture and wheel values arrive here unchecked; a zero, negative or non-finite factor would
    // ruin the scale, so it is ignored.
    if (!std::isfinite(factor) || factor <= 0)
        return;
    ensureLayout();
    const double next = std::clamp(scale_ * factor, minScale, maxScale);
    // Keeps the map point under the anchor in place. With anchor 100, translation 20 and a ratio
    // of 2, the new translation is 100 - 80 * 2 = -60. The ratio uses the clamped scale, so at a
    // zoom limit it is 1 and the map does not drift.
    translation_ = anchor - (anchor - translation_) * (next / scale_);
    scale_ = next;
    clampTranslation();
    // The map has moved under a pointer that may be standing still, so no move event would update
    // the hover.
    refreshHover(mapFromGlobal(QCursor::pos()));
    update();
}

void MindmapView::panBy(const QPointF &delta) {
    ensureLayout();
    translation_ += delta;
    clampTranslation();
    update();
}

// A map smaller than the viewport on an axis stands in its middle; a larger one may be moved until
// its edge, plus the boundary margin, meets the viewport's.
void MindmapView::clampTranslation() {
    const auto clampAxis = [](double t, double extent, double viewport) {
        if (extent + 2 * boundaryMargin <= viewport)
            return (viewport - extent) / 2;
        // The test above guarantees that the lower bound is below the upper one, as std::clamp
        // requires. For a viewport of 400 and an extent of 1000, t runs from -600 minus the margin
        // up to the margin.
        return std::clamp(t, viewport - extent - boundaryMargin, boundaryMargin);
    };
    translation_ = {clampAxis(translation_.x(), layout_.size.width() * scale_, width()),
                    clampAxis(translation_.y(), layout_.size.height() * scale_, height())};
}

// Creates, removes and centres the button to match the current index and type. Repeated calls are
// harmless, so each change and each resize simply calls it again.
void MindmapView::refreshEmptyState() {
    const bool wantButton = index_.getRoot().isEmpty() && type_ == MindmapType::edit;
    if (wantButton && !addRootButton_) {
        addRootButton_ = new AddRootNodeButton(this);
        connect(addRootButton_, &QAbstractButton::clicked, this, [this] {
            if (onAddRoot)
                onAddRoot();
        });
        addRootButton_->show();
    } else if (!wantButton && addRootButton_) {
        delete addRootButton_;
        addRootButton_ = nullptr;
    }
    if (addRootButton_) {
        const QSize size = addRootButton_->sizeHint();
        addRootButton_->setGeometry(
            QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }
}

// Finds the chip under a view point and returns its row with the point relative to the chip's
// corner, in unscaled map units.
std::optional<MindmapView::Hit> MindmapView::chipAt(const QPointF &viewPoint) const {
    ensureLayout();
    const QPointF point = mapTransform().inverted().map(viewPoint);
    for (std::size_t row = 0; row < layout_.rows.size(); ++row) {
        const QRectF rect(layout_.rows[row].nodeRect.topLeft(), chips_[row].geometry.size);
        if (!rect.contains(point))
            continue;
        // The chip decides which of its points are its own.
        const QPointF local = point - rect.topLeft();
        if (buttonOf(int(row)).areaAt(chips_[row].geometry, local))
            return Hit{int(row), local};
        // The search ends at the first rectangle that contains the point, even if the chip disowns
        // that point.
        return std::nullopt;
    }
    return std::nullopt;
}

void MindmapView::refreshHover(const QPointF &viewPoint) {
    // zoomAt passes the global cursor position, which may lie outside the widget, so the bounds
    // are checked before the chips.
    const auto hit = rect().contains(viewPoint.toPoint()) ? chipAt(viewPoint) : std::nullopt;
    const int row = hit ? hit->row : -1;
    if (row != hoveredRow_) {
        hoveredRow_ = row;
        update();
    }
    if (!hit) {
        tooltipNodeId_ = QUuid();
        tooltip_->setAnchorRect({});
        tooltip_->setText(QString());
        unsetCursor();
        return;
    }
    tooltipNodeId_ = layout_.rows[std::size_t(row)].node->id;
    const NodeButton &button = buttonOf(row);
    const NodeButtonLayout &geometry = chips_[std::size_t(row)].geometry;
    const auto area = button.areaAt(geometry, hit->local);
    // Recovers the chip's corner in view pixels: with the pointer at 150, a local offset of 20 and
    // scale 2, it is 110.
    const QPointF origin = viewPoint - hit->local * scale_;
    // An area with its own tooltip anchors it to that area; otherwise the whole chip is the
    // anchor.
    const QRectF anchor = area && area->tooltip ? area->rect : QRectF(QPointF(), geometry.size);
    tooltip_->setAnchorRect(
        QRectF(origin + anchor.topLeft() * scale_, anchor.size() * scale_).toAlignedRect());
    tooltip_->setText(button.tooltipAt(geometry, hit->local));
    if (button.acceptsPointer())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

QColor MindmapView::statusColor(NodeDiffStatus status, const QColor &fallback) const {
    const auto rgb = diffColor(status);
    return rgb ? QColor::fromRgba(*rgb) : fallback;
}

QFont MindmapView::numberFont() const {
    QFont result = font();
    result.setPixelSize(numberPixels);
    return result;
}

void MindmapView::paintEvent(QPaintEvent *event) {
    ensureLayout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Theme &theme = ui::themeOf(this);
    if (layout_.isEmpty()) {
        if (type_ == MindmapType::preview) {
            QFont text = font();
            text.setPixelSize(14);
            painter.setFont(text);
            painter.setPen(theme.mutedForeground);
            painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("空题谱"));
        }
        return;
    }
    const QTransform transform = mapTransform();
    painter.setTransform(transform);
    // The exposed rectangle is taken back into map coordinates, so items can be compared without
    // transforming each one. Skipped node items also spare building their buttons.
    const QRectF visible = transform.inverted().mapRect(QRectF(event->rect()));
    const QFont numbers = numberFont();
    QPen line(theme.border, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setBrush(Qt::NoBrush);
    for (const MindmapLayoutItem &item : layout_.items) {
        if (!strokeBounds(item.rect).intersects(visible))
            continue;
        const MindmapLayoutRow &row = layout_.rows[std::size_t(item.row)];
        switch (item.kind) {
        case MindmapItemKind::trunk:
        case MindmapItemKind::stub:
            line.setColor(theme.border);
            painter.setPen(line);
            // One side of the rectangle is zero, so the line between opposite corners is the
            // vertical trunk or the horizontal stub.
            painter.drawLine(item.rect.topLeft(), item.rect.bottomRight());
            break;
        case MindmapItemKind::connector:
            line.setColor(statusColor(item.colour, theme.border));
            painter.setPen(line);
            paintConnector(painter, item.rect, item.connectorKind);
            break;
        case MindmapItemKind::dot: {
            const auto rgb = diffColor(item.colour);
            const auto given = rgb ? std::optional<QColor>(QColor::fromRgba(*rgb)) : std::nullopt;
            paintDot(painter, item.rect, row.node->kind, dotColor(row.node->kind, theme, given));
            break;
        }
        case MindmapItemKind::number:
            painter.setFont(numbers);
            painter.setPen(theme.mutedForeground);
            painter.drawText(item.rect, Qt::AlignLeft | Qt::AlignVCenter,
                             QString::number(item.number));
            break;
        case MindmapItemKind::node: {
            const Chip &chip = chips_[std::size_t(item.row)];
            const NodeButton &button = buttonOf(item.row);
            painter.save();
            // The chip geometry is relative to its own corner, so the origin moves there; save and
            // restore keep this from shifting later items.
            painter.translate(item.rect.topLeft());
            button.paint(painter, chip.geometry, theme, font(),
                         {.hovered = item.row == hoveredRow_ && button.acceptsPointer(),
                          .pressed = item.row == pressedRow_});
            painter.restore();
            painter.setBrush(Qt::NoBrush);
            break;
        }
        }
    }
    // Painted last to lie above the nodes. An empty map has returned earlier and shows no overlay.
    if (overlay_)
        overlay_->paint(painter, transform, overlayArea());
}

void MindmapView::resizeEvent(QResizeEvent *event) {
    ensureLayout();
    refreshEmptyState();
    // The limits of the translation depend on the widget's size, so a map that fits is centred
    // again and a larger one is pulled back within its margins.
    clampTranslation();
    QWidget::resizeEvent(event);
}

void MindmapView::mousePressEvent(QMouseEvent *event) {
    ensureLayout();
    event->accept();
    if (layout_.isEmpty())
        return;
    const QPointF position = event->position();
    const QPointF mapPoint = mapTransform().inverted().map(position);
    // An overlay that returns false lets the press go on to the chips and the map. One that
    // accepts it receives the moves and the release as well.
    if (overlay_ && overlayArea().contains(mapPoint) && overlay_->press(mapPoint, *event)) {
        overlayGrab_ = true;
        return;
    }
    heldLong_ = false;
    pressPosition_ = position;
    lastPanPosition_ = position;
    const auto hit = chipAt(position);
    const bool actionable = hit && buttonOf(hit->row).acceptsPointer();
    if (event->button() == Qt::LeftButton && actionable) {
        // Only arms the press: the tap waits for the release, and the timer may turn it into a
        // long press first. A right press acts at once.
        pressedRow_ = hit->row;
        longPressTimer_->start();
        update();
    } else if (event->button() == Qt::RightButton && actionable) {
        NodeButton &button = buttonOf(hit->row);
        if (button.hasContextHandler())
            button.secondaryTapDown({hit->local, event->globalPosition()});
    } else if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        // Empty space, a display chip or the middle button: the press drags the map.
        panning_ = true;
        setCursor(Qt::ClosedHandCursor);
    }
}

void MindmapView::mouseMoveEvent(QMouseEvent *event) {
    const QPointF position = event->position();
    if (overlayGrab_) {
        overlay_->move(mapTransform().inverted().map(position), *event);
        return;
    }
    // A press on a chip that wanders off is a drag of the map, neither a tap nor a long press.
    if (pressedRow_ >= 0 &&
        (position - pressPosition_).manhattanLength() > QApplication::startDragDistance()) {
        // From here the gesture is a pan, so the release will neither tap nor trigger the long
        // press.
        longPressTimer_->stop();
        pressedRow_ = -1;
        panning_ = true;
        setCursor(Qt::ClosedHandCursor);
        update();
    }
    if (panning_) {
        // lastPanPosition_ still holds the press position when a chip press turns into a drag, so
        // the first step covers the whole distance. A press at 100 that becomes a drag at 112 pans
        // by 12 at once.
        panBy(position - lastPanPosition_);
        lastPanPosition_ = position;
        return;
    }
    refreshHover(position);
}

void MindmapView::mouseReleaseEvent(QMouseEvent *event) {
    const QPointF position = event->position();
    if (overlayGrab_) {
        overlayGrab_ = false;
        overlay_->release(mapTransform().inverted().map(position), *event);
        return;
    }
    if (panning_) {
        panning_ = false;
        unsetCursor();
        refreshHover(position);
        return;
    }
    longPressTimer_->stop();
    // pressedRow_ is -1 if the layout was invalidated during the press, so a release never taps a
    // row of a newer layout.
    const int row = pressedRow_;
    pressedRow_ = -1;
    update();
    if (event->button() == Qt::LeftButton && row >= 0 && !heldLong_) {
        // A tap counts only if the release lands on the chip that was pressed.
        const auto hit = chipAt(position);
        if (hit && hit->row == row)
            buttonOf(row).tap();
    }
    heldLong_ = false;
}

void MindmapView::wheelEvent(QWheelEvent *event) {
    event->accept();
    if (mapLayout().isEmpty())
        return;
    if (event->modifiers() & Qt::ControlModifier) {
        // Four notches give a factor of 2, and a device that sends fractions of 120 zooms by
        // matching fractions of a notch.
        const double notches = event->angleDelta().y() / 120.0;
        zoomAt(std::pow(zoomPerNotch, notches), event->position());
        return;
    }
    // Pixel deltas, when the device supplies them, are used as they are. Otherwise an angle of 120
    // becomes one notch of 60 pixels.
    QPointF delta = !event->pixelDelta().isNull()
                        ? QPointF(event->pixelDelta())
                        : QPointF(event->angleDelta()) / 120.0 * panPerNotch;
    // Shift turns a plain wheel sideways.
    if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0)
        delta = {delta.y(), 0};
    panBy(delta);
}

bool MindmapView::event(QEvent *event) {
    // Needed only when the last layout fell back to the switch's initial value; the next layout
    // then tries to watch it again.
    if (event->type() == QEvent::ParentChange && switchUnwatched_) {
        invalidateLayout();
    } else if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The native value is a change in scale, so 0.1 means a factor of 1.1.
            zoomAt(1 + gesture->value(), gesture->position());
            return true;
        }
    } else if (event->type() == QEvent::Gesture) {
        auto *gestures = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture))) {
            // scaleFactor is the change since the previous pinch event, which suits zoomAt because
            // it multiplies the current scale.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                zoomAt(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

// Only the highlight is cleared; the tooltip keeps its anchor and text, which setIndex removes if
// that node is no longer drawn.
void MindmapView::leaveEvent(QEvent *event) {
    if (hoveredRow_ >= 0) {
        hoveredRow_ = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

void MindmapView::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange)
        rebuildNodes();
    QWidget::changeEvent(event);
}

}  // namespace mindmap
