#pragma once

// The chip that shows one node: its title (and an optional subtitle), its marks (tags, workflow
// flag, warnings, lecture bookmark, to-do count) and its tooltips, in one of two looks: by
// save-and-sync state in the editor, or by diff status in the rollback view.
//
// A map holds thousands of nodes, so the chip is a painted item, not a widget: the map measures,
// paints and hit-tests it; NodeButtonWidget hosts one item for lists and labels.

#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/validation_issue.h"
#include "shared/mindmap/model/enumerations.h"
#include "shared/mindmap/views/title_delta_renderer.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace ui {
struct Theme;
}

namespace mindmap {

// Where a secondary press happened.
struct TapDownDetails {
    QPointF localPosition;
    QPointF globalPosition;
};

// The colours a chip is painted with.
struct NodeButtonStyle {
    QColor ground;
    QColor text;
    QColor border;  // transparent: none
    bool operator==(const NodeButtonStyle &) const = default;
};

// The marks after the title, in the order they stand.
enum class NodeMark { tags, workflowFlag, issues, lectureBookmark, todo };

// The tag badges: the first tag (shortened past 10 characters), "+n" for the others, and the
// tooltip listing them all.
struct NodeTagBadges {
    QString first;
    std::optional<QString> more;
    QString tooltip;
};

// A part of a painted chip that answers the pointer.
struct NodeButtonArea {
    enum class Kind {
        chip,
        editIcon,
        title,
        subtitle,
        tags,
        workflowFlag,
        issues,
        lectureBookmark,
        todo
    };
    Kind kind = Kind::chip;
    QRectF rect;
    // Its own tooltip; none: the chip's.
    std::optional<QString> tooltip;
};

// Geometry of a chip at a given width limit, in the chip's coordinates.
struct NodeButtonLayout {
    QSizeF size;
    std::optional<QRectF> editIcon;
    QRectF title;
    std::optional<QRectF> subtitle;
    QStringList subtitleLines;  // as drawn, the last one elided when it did not fit
    // The marks in order, the chip itself first.
    QList<NodeButtonArea> areas;
    // Tag badges, when the node has tags: the first and, with more tags, the "+n" one.
    QList<QRectF> tagBadges;
};

class NodeButton {
public:
    using NodePtr = std::shared_ptr<const protocol::ServerNode>;
    using NodeHandler = std::function<void(const NodePtr &node)>;
    using SecondaryTapDownHandler =
        std::function<void(const TapDownDetails &details, const NodePtr &node)>;

    // Sizes of the chip (logical pixels).
    static constexpr double paddingX = 16;
    static constexpr double paddingY = 8;
    static constexpr double minHeight = 36;
    static constexpr double radius = 8;
    static constexpr double contentSpacing = 8;
    static constexpr int titlePixels = 14;
    static constexpr int subtitlePixels = 12;
    static constexpr int badgePixels = 10;
    static constexpr int firstTagMaxChars = 10;

    NodePtr node;
    NodeHandler onTap;
    std::optional<NodeInteractionMode> interactionMode;
    SecondaryTapDownHandler onSecondaryTapDown;
    NodeHandler onLongPress;
    QString subtitle;
    bool isDirty = false;
    std::optional<NodeSyncVisualState> syncState;
    std::optional<NodeDiffStatus> diffStatus;
    bool dimmed = false;
    // The node the workspace shows: ringed in the focus colour.
    bool selected = false;
    bool showEditIcon = false;
    bool showWorkflowFlag = false;
    bool flagged = false;
    bool lectureBookmark = false;
    QList<app::ValidationIssue> issues;
    std::optional<app::IssueUiDisplayContext> issueContext;
    QString tooltipText;

    explicit NodeButton(NodePtr node_ = nullptr)
        : node(std::move(node_)) {}

    // ---- Behaviour ------------------------------------------------------------------------
    bool hasContextHandler() const { return bool(onSecondaryTapDown) || bool(onLongPress); }
    NodeInteractionMode mode() const;
    // Only an action chip with neither a tap nor a context handler is disabled.
    bool isEnabled() const;
    // Whether presses reach the chip at all (a display chip lets them through).
    bool acceptsPointer() const { return mode() == NodeInteractionMode::action && isEnabled(); }
    bool listensForLongPress() const;
    // Each returns whether a handler ran.
    bool tap() const;
    bool secondaryTapDown(const TapDownDetails &details) const;
    bool longPress() const;

    // ---- Look -----------------------------------------------------------------------------
    // The sync state the look follows when no diff status applies.
    NodeSyncVisualState effectiveSyncState() const;
    NodeButtonStyle resolveStyle(const ui::Theme &theme) const;
    static QColor diffStatusColor(NodeDiffStatus status);

    std::optional<NodeTagBadges> tagBadges() const;
    QList<NodeMark> marks() const;
    // The warnings' tooltip, when there are warnings.
    std::optional<QString> issueTooltip() const;
    // The chip's tooltip lines: tooltipText, the sync line, the context-menu hint.
    QStringList tooltipLines() const;
    QString tooltip() const { return tooltipLines().join('\n'); }

    // ---- Geometry and painting ------------------------------------------------------------
    // `base`: the font the chip's fonts derive from (family and style).
    NodeButtonLayout layout(const QFont &base, double maxWidth) const;
    QSizeF measure(const QFont &base, double maxWidth) const { return layout(base, maxWidth).size; }
    // The innermost area at a point (the chip when no mark is there); none outside the chip.
    std::optional<NodeButtonArea> areaAt(const NodeButtonLayout &geometry,
                                         const QPointF &point) const;
    // The tooltip for a point: the mark's own when it has one, else the chip's (maybe empty).
    QString tooltipAt(const NodeButtonLayout &geometry, const QPointF &point) const;

    struct PaintState {
        bool hovered = false;
        bool pressed = false;
    };
    // Paints the chip with its top-left corner at the origin.
    void paint(QPainter &painter, const NodeButtonLayout &geometry, const ui::Theme &theme,
               const QFont &base, PaintState state) const;

private:
    // White on a dark fill, black on a light one.
    static QColor _foregroundFor(const QColor &fill);
    const std::vector<rich_text::TitleRun> &runs() const;

    mutable QString runsTitle_;
    mutable std::vector<rich_text::TitleRun> runs_;
    mutable bool runsReady_ = false;
};

}  // namespace mindmap
