#pragma once

// The painters under the cards of a flow canvas: the background grid, and the trunk with each
// step's connectors and dots. They stroke the shapes of flow_connector_geometry.h; the canvas
// makes new painters on every build and paints again when shouldRepaint says so.

#include "lib/theme/theme.h"
#include "services/node_editing/solution_flow/flow_connector_geometry.h"

#include <QList>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class QPainter;

namespace solution_flow {

using TrunkLayoutPtr = std::shared_ptr<const node_editing::TrunkLayoutData>;

class FlowEdgePainter {
public:
    static constexpr double dotRadius = 4;

    FlowEdgePainter(TrunkLayoutPtr layout, ui::Theme theme,
                    std::optional<QUuid> selectedSegmentId = std::nullopt,
                    std::optional<QString> selectedSummaryStepKey = std::nullopt);

    const TrunkLayoutPtr &layout() const { return layout_; }

    // `visible`: the part of the canvas in view; steps whose connectors lie outside it are not
    // stroked (a long flow shows a few of its thousands). None: every step.
    void paint(QPainter &painter, QSizeF size,
               const std::optional<QRectF> &visible = std::nullopt) const;
    // A new layout object always repaints, even when equal: layouts are made afresh per pass.
    bool shouldRepaint(const FlowEdgePainter &old) const;

    static QPen trunkPen(const ui::Theme &theme);
    static QPen connectorPen(node_editing::ConnectorPen pen, const ui::Theme &theme);

private:
    struct DotInfo {
        QPointF centre;
    };

    void paintSingleCard(QPainter &painter, const node_editing::StepLayoutInfo &step,
                         const QPen &pen, double trunkX,
                         const std::optional<QRectF> &visible) const;
    void paintMultiBranch(QPainter &painter, const node_editing::StepLayoutInfo &step,
                          const QPen &pen, QList<DotInfo> &dots, double trunkX,
                          const std::optional<QRectF> &visible) const;

    TrunkLayoutPtr layout_;
    ui::Theme theme_;
    std::optional<QUuid> selectedSegmentId_;
    std::optional<QString> selectedSummaryStepKey_;
};

class GridPainter {
public:
    explicit GridPainter(ui::Theme theme);

    // `visible`: only the lines crossing it are drawn, and only across it; none: every line.
    void paint(QPainter &painter, QSizeF size,
               const std::optional<QRectF> &visible = std::nullopt) const;
    // The grid's colour comes from the theme: a switch between light and dark must repaint it.
    bool shouldRepaint(const GridPainter &old) const { return !(old.theme_ == theme_); }

    static QPen pen(const ui::Theme &theme);

private:
    ui::Theme theme_;
};

}  // namespace solution_flow
