#pragma once

// The canvas that draws a mind map: one widget paints every row of the layout (marker dots,
// sibling numbers, node chips, connectors, trunks) under the map's transform, skips what lies
// outside the viewport, and hit-tests the chips itself. It pans and zooms like a viewer; an
// empty map shows the add-root button (editing) or a short text (previews).

#include "lib/state_widgets/consumer.h"
#include "lib/ui/buttons.h"
#include "shared/mindmap/model/enumerations.h"
#include "shared/mindmap/model/mindmap_diff_status.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/mindmap/views/mindmap_layout.h"
#include "shared/mindmap/views/node_button.h"

#include <QHash>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMouseEvent;
class QTimer;

namespace ui {
class Tooltip;
}

namespace mindmap {

// The view of one drawn node: `context` is the map widget, `parent` the node it is drawn under
// (a root is passed as its own parent).
using NodeBuilder =
    std::function<NodeButton(QWidget *context, const NodePtr &node, const NodePtr &parent)>;

// A layer drawn over the map (the presentation blackboard). It covers the map grown by the view's
// overlay inset on every side and works in map coordinates; presses inside that area reach it
// before the chips, also where they fall outside the map.
class MindmapOverlay {
public:
    virtual ~MindmapOverlay() = default;
    // `painter` carries the map transform (`mapToView`); `area` is the covered rectangle.
    virtual void paint(QPainter &painter, const QTransform &mapToView, const QRectF &area) = 0;
    // False lets the press through to the map (chips, panning); true keeps the pointer until
    // the release.
    virtual bool press(const QPointF &mapPoint, const QMouseEvent &event) = 0;
    virtual void move(const QPointF &, const QMouseEvent &) {}
    virtual void release(const QPointF &, const QMouseEvent &) {}
};

// The add-root button of the editor (an empty map shows it too); the editor gives it the
// add-root sheet. While the session loads it is disabled without a tooltip; when the load
// failed it is disabled, shows an error icon and tells the error in its tooltip.
class AddRootNodeButton : public ui::IconButton {
    Q_OBJECT

public:
    enum class Status { ready, loading, error };

    explicit AddRootNodeButton(QWidget *parent = nullptr);
    ui::Tooltip *tooltip() const { return tooltip_; }

    Status status() const { return status_; }
    // `error`: the failure's text, for the error status.
    void setStatus(Status status, const QString &error = {});

private:
    ui::Tooltip *tooltip_;
    Status status_ = Status::ready;
};

class MindmapView : public QWidget {
    Q_OBJECT

public:
    // The viewer's boundary margin and scale limits. Zooming out has no practical limit; the
    // floor only keeps the transform invertible.
    static constexpr double boundaryMargin = 16;
    static constexpr double maxScale = 1.0;
    static constexpr double minScale = 1e-6;
    // The widest a chip grows before its title is elided.
    static constexpr double chipMaxWidth = 360;
    static constexpr int numberPixels = 12;

    MindmapView(MindmapIndex index, MindmapType type, NodeBuilder nodeBuilder,
                QWidget *parent = nullptr);
    ~MindmapView() override;

    const MindmapIndex &index() const { return index_; }
    void setIndex(MindmapIndex index);
    MindmapType type() const { return type_; }
    void setType(MindmapType type);
    // Forgets every measured chip.
    void setNodeBuilder(NodeBuilder nodeBuilder);
    // Chips are measured once per node record; a builder whose chips changed for the same
    // records (a highlight moved) asks for them again here.
    void rebuildNodes();
    // The chips' looks changed but not their sizes: built again when next drawn, without
    // measuring or laying out anything again.
    void refreshChips();
    void setDiffMap(std::optional<QHash<QUuid, NodeDiffStatus>> diffMap);
    void setOverlay(std::shared_ptr<MindmapOverlay> overlay, double overlayInset = 0);
    const std::shared_ptr<MindmapOverlay> &overlay() const { return overlay_; }
    double overlayInset() const { return overlayInset_; }

    // Filled by the editor: the add-root button of an empty map calls it.
    std::function<void()> onAddRoot;
    // Shown only on an empty map in `edit` mode.
    AddRootNodeButton *addRootButton() const { return addRootButton_; }
    ui::Tooltip *tooltip() const { return tooltip_; }

    // ---- Geometry -------------------------------------------------------------------------
    const MindmapLayout &mapLayout() const;
    // Map coordinates to the widget's.
    QTransform mapTransform() const;
    double scale() const { return scale_; }
    // Zooms keeping `anchor` (widget coordinates) in place; clamped to the scale limits.
    void zoomAt(double factor, const QPointF &anchor);
    void panBy(const QPointF &delta);
    // The area the overlay covers, in map coordinates (empty without an overlay or roots).
    QRectF overlayArea() const;
    // The first drawn row of a node, -1 when it is not drawn.
    int rowOf(const QUuid &nodeId) const;
    // The chip of a drawn row in widget coordinates.
    QRectF chipRectInView(int row) const;
    // The node button a drawn row is painted and hit-tested with.
    const NodeButton &chipButton(int row) const { return buttonOf(row); }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Chip {
        NodeButtonLayout geometry;
        // Built when the row first comes into view or under the pointer.
        std::optional<NodeButton> button;
    };
    struct Measured {
        NodePtr record;  // held so that its address is not reused while cached
        NodeButtonLayout geometry;
    };
    struct Hit {
        int row = -1;
        QPointF local;  // in the chip's coordinates
    };

    void invalidateLayout();
    void ensureLayout() const;
    const NodeButtonLayout &measure(const NodePtr &node) const;
    NodeButton &buttonOf(int row) const;
    std::optional<Hit> chipAt(const QPointF &viewPoint) const;
    void clampTranslation();
    void refreshEmptyState();
    void refreshHover(const QPointF &viewPoint);
    QColor statusColor(NodeDiffStatus status, const QColor &fallback) const;
    QFont numberFont() const;

    MindmapIndex index_;
    MindmapType type_;
    NodeBuilder nodeBuilder_;
    std::optional<QHash<QUuid, NodeDiffStatus>> diffMap_;
    std::shared_ptr<MindmapOverlay> overlay_;
    double overlayInset_ = 0;

    mutable MindmapLayout layout_;
    mutable std::vector<Chip> chips_;
    mutable QHash<const protocol::ServerNode *, Measured> measured_;
    mutable bool layoutDirty_ = true;
    mutable bool showNumbers_ = true;
    // The number switch could not be read yet (no state container above the view).
    mutable bool switchUnwatched_ = false;

    double scale_ = 1.0;
    QPointF translation_;

    AddRootNodeButton *addRootButton_ = nullptr;
    ui::Tooltip *tooltip_;
    QTimer *longPressTimer_;
    state::Consumer consumer_;

    int hoveredRow_ = -1;
    // The node whose tooltip the pointer last asked for; null over no chip.
    QUuid tooltipNodeId_;
    int pressedRow_ = -1;
    bool heldLong_ = false;
    bool panning_ = false;
    bool overlayGrab_ = false;
    QPointF pressPosition_;
    QPointF lastPanPosition_;
};

}  // namespace mindmap
