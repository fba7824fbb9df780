/*
 * Turns drill-down edges into rows and shows them in a list that keeps tiles only for the rows
 * near the visible part. The helpers at the top look up nodes, label them and scale counts;
 * drillPairRows() joins them into rows once, at construction. measure() then lays the rows out as
 * running offsets in tops_, which rowRect() and rowAt() read in opposite directions. Every move,
 * resize or show that can change what is visible ends in syncTiles(), which recycles tiles. Tiles
 * own no row data: they hold an index and read the row and the metrics from the list.
 */
#include "features/spectrum_management/statistics/drill_views.h"

#include "lib/rich_text/title_delta.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/scroll_into_view.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/mindmap/views/title_delta_renderer.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace spectrum_management {

namespace {

constexpr int drillStripWidth = 4;
constexpr int drillStripHeight = 40;
// Rows built beyond each edge of the visible part, so a small scroll shows built rows at once.
constexpr int drillOverscanRows = 2;

QFont drillSmallFont(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QFont drillWeighted(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

bool isDrillSection(const std::shared_ptr<protocol::ServerNode> &node) {
    return node && node->kind == protocol::ServerNodeKind::section;
}

QString drillCountText(std::int64_t count) {
    return QString::number(count) + QStringLiteral(" 次");
}

}  // namespace

DrillNodeLookup drillNodeLookup(const std::shared_ptr<protocol::Spectrum> &spectrum) {
    DrillNodeLookup nodes;
    if (!spectrum)
        return nodes;
    nodes.reserve(spectrum->nodes.size());
    for (const auto &node : spectrum->nodes)
        if (node)
            nodes.insert(node->id, node);
    return nodes;
}

DrillEdges drillEdgesOf(const std::shared_ptr<protocol::DrillDownStats> &stats) {
    return stats ? stats->edges : DrillEdges();
}

// A section gets a marker after its title, or the marker alone if the title is blank. Unknown
// nodes and other untitled ones give an empty string.
QString drillChartNodeLabel(const std::shared_ptr<protocol::ServerNode> &node) {
    if (!node)
        return {};
    const QString plain = rich_text::titleDeltaToPlainText(node->title).trimmed();
    if (plain.isEmpty())
        return isDrillSection(node) ? QStringLiteral("精讲") : QString();
    return isDrillSection(node) ? plain + QStringLiteral("（精讲）") : plain;
}

std::int64_t drillLargestCount(const DrillEdges &edges) {
    if (edges.isEmpty())
        return 1;
    // The lowest possible value stands for "no edge seen", so a list of nothing but null edges
    // gives 1, as an empty list does. Real counts are returned as they are, even 0 or negative
    // ones.
    std::int64_t largest = std::numeric_limits<std::int64_t>::min();
    for (const auto &edge : edges)
        if (edge)
            largest = std::max(largest, edge->count);
    return largest == std::numeric_limits<std::int64_t>::min() ? 1 : largest;
}

double drillIntensity(std::int64_t count, std::int64_t largest) {
    // Guards against dividing by 0, and against a negative largest count turning negative counts
    // into positive shares. Otherwise 3 of 12 gives 0.25; the result is not limited to 0 to 1
    // here, which drillStripColor() does.
    if (largest < 1)
        return 0;
    return double(count) / double(largest);
}

QColor drillStripColor(const ui::Theme &theme, double intensity) {
    // Counts below 0 or above the largest cannot come from one list, but a server may send them.
    const double t = std::clamp(intensity, 0.0, 1.0);
    QColor from = theme.muted;
    from.setAlphaF(from.alphaF() * 0.3);
    const QColor to = theme.primary;
    // Mixes each channel, alpha included, in a straight line. With both theme colours opaque, the
    // alpha is 0.3 at intensity 0, 0.65 at 0.5 and 1 at 1.
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

std::vector<DrillPairRow> drillPairRows(const DrillEdges &edges, const DrillNodeLookup &nodes) {
    std::vector<DrillPairRow> rows;
    rows.reserve(std::size_t(edges.size()));
    // Taken over all edges, including those skipped below for want of a target, so the strongest
    // row shown can stay under full intensity.
    const std::int64_t largest = drillLargestCount(edges);
    for (const auto &edge : edges) {
        if (!edge)
            continue;
        // A pair without a known target has nothing to open and is left out. One without a known
        // source stays, with a null source, and is drawn as a shorter row.
        auto target = nodes.value(edge->childNodeId);
        if (!target)
            continue;
        rows.push_back(DrillPairRow{.source = nodes.value(edge->parentNodeId),
                                    .target = std::move(target),
                                    .count = edge->count,
                                    .intensity = drillIntensity(edge->count, largest)});
    }
    return rows;
}

// ---- DrillPairTile ---------------------------------------------------------------------------

DrillPairTile::DrillPairTile(DrillTreeOverview *list)
    : Pressable(list)
    , list_(list) {
    setObjectName(QStringLiteral("drillPairTile"));
    setFocusPolicy(Qt::StrongFocus);
    // Reads row_ at the time of the click, so a reused tile reports the row it shows now.
    connect(this, &QAbstractButton::clicked, this, [this] { list_->tap(row_); });
}

// Binds the tile to a row, or with -1 parks it for reuse. A row of 0 or more must exist in the
// list, since pairRow() is asked for it straight away. The accessible name is rebuilt here because
// the texts are painted, not held by child widgets.
void DrillPairTile::setRow(int row) {
    row_ = row;
    if (row < 0)
        return;
    const DrillPairRow &pair = list_->pairRow(row);
    setAccessibleName((pair.source ? QStringLiteral("来源 ") + drillChartNodeLabel(pair.source) +
                                         QStringLiteral("，")
                                   : QString()) +
                      QStringLiteral("目标 ") + drillChartNodeLabel(pair.target) +
                      QStringLiteral("，") + drillCountText(pair.count));
    update();
}

void DrillPairTile::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        // focusRow() runs while this tile still has the focus, so the syncTiles() in it cannot
        // recycle the tile in the middle of its own key handler.
        const int next = row_ + (event->key() == Qt::Key_Down ? 1 : -1);
        if (next >= 0 && next < list_->rowCount())
            list_->focusRow(next);
        // The arrow keys are used up even at the first and last row; the base class does not get
        // them.
        return;
    }
    Pressable::keyPressEvent(event);
}

void DrillPairTile::paintEvent(QPaintEvent *) {
    if (row_ < 0)
        return;
    const DrillPairRow &pair = list_->pairRow(row_);
    const DrillTreeOverview::Metrics &m = list_->metrics_;
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(isHighlighted() ? theme.secondary : theme.background);
    painter.drawRoundedRect(box, ui::metrics::radius, ui::metrics::radius);
    if (hasFocus())
        ui::paintFocusRing(painter, box, ui::metrics::radius, theme);

    const int inner = m.padding;
    painter.setBrush(drillStripColor(theme, pair.intensity));
    painter.drawRoundedRect(
        QRectF(inner, (height() - drillStripHeight) / 2.0, drillStripWidth, drillStripHeight), 2,
        2);

    const QFont count = drillWeighted(font(), QFont::DemiBold);
    const QString counted = drillCountText(pair.count);
    const int countWidth = QFontMetrics(count).horizontalAdvance(counted);
    // The count is placed first, from the right edge, and the titles get what is left between it
    // and the strip.
    const int countLeft = width() - inner - countWidth;
    painter.setFont(count);
    painter.setPen(theme.primary);
    painter.drawText(QRect(countLeft, 0, countWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                     counted);

    const int left = inner + drillStripWidth + ui::space::lg;
    const int columnWidth = std::max(0, countLeft - ui::space::lg - left);
    const QFont small = drillSmallFont(font());
    // The row's height without its padding, as measure() reserved it. The lines below must use up
    // the same heights and gaps as measure() adds up, or texts would run out of the row.
    const int contentHeight = list_->rowRect(row_).height() - 2 * inner;
    double y = (height() - contentHeight) / 2.0;
    // Draws a caption at y and moves y on to the title line under it, so the order of the calls
    // sets the layout.
    auto smallLabel = [&](const QString &text) {
        painter.setFont(small);
        painter.setPen(theme.mutedForeground);
        painter.drawText(QRectF(left, y, columnWidth, m.smallLine),
                         Qt::AlignVCenter | Qt::AlignLeft, text);
        y += m.smallLine + m.gap;
    };
    if (pair.source) {
        smallLabel(QStringLiteral("来源"));
        mindmap::paintTitleLine(painter, rich_text::titleRuns(pair.source->title), font(),
                                QRectF(left, y, columnWidth, m.titleLine), theme.foreground);
        y += m.titleLine + m.gap;
    }
    smallLabel(QStringLiteral("目标"));
    const QFont medium = drillWeighted(font(), QFont::Medium);
    const auto runs = rich_text::titleRuns(pair.target->title);
    double titleWidth = columnWidth;
    if (isDrillSection(pair.target)) {
        const QString pill = QStringLiteral("精讲");
        const QFontMetrics pillMetrics(small);
        const double pillWidth = pillMetrics.horizontalAdvance(pill) + 2 * ui::space::sm;
        const double pillHeight = pillMetrics.height() + 4;
        // The pill follows the title but must stay inside the column, so a long title is cut to
        // make room. With a column of 200, a pill of 40 and a gap of 8, a title 300 wide gets 152
        // and the pill starts at 160, ending at 200; a title 90 wide keeps its width and the pill
        // starts at 98.
        titleWidth = std::max(0.0, std::min(mindmap::titleLineWidth(runs, medium),
                                            columnWidth - pillWidth - ui::space::sm));
        // When no width is left for a title, the pill moves to the start of the column without a
        // gap.
        const double pillLeft = left + (titleWidth > 0 ? titleWidth + ui::space::sm : 0);
        const QRectF pillBox(pillLeft, y + (m.titleLine - pillHeight) / 2.0, pillWidth, pillHeight);
        painter.setPen(QPen(theme.border, 1));
        painter.setBrush(theme.secondary);
        // A pen one pixel wide is centred on the outline, so insetting by half a pixel keeps the
        // whole border within the pill's box.
        painter.drawRoundedRect(pillBox.adjusted(0.5, 0.5, -0.5, -0.5), pillHeight / 2,
                                pillHeight / 2);
        painter.setFont(small);
        painter.setPen(theme.mutedForeground);
        painter.drawText(pillBox, Qt::AlignCenter, pill);
    }
    mindmap::paintTitleLine(painter, runs, medium, QRectF(left, y, titleWidth, m.titleLine),
                            theme.foreground);
}

// ---- DrillTreeOverview -----------------------------------------------------------------------

DrillTreeOverview::DrillTreeOverview(const std::shared_ptr<protocol::Spectrum> &spectrum,
                                     const std::shared_ptr<protocol::DrillDownStats> &stats,
                                     DrillNodeTap onNodeTap, QWidget *parent)
    : DrillTreeOverview(drillNodeLookup(spectrum), drillEdgesOf(stats), std::move(onNodeTap),
                        parent) {}

// The rows keep shared pointers to their nodes, so neither the lookup nor the edges are needed
// after this.
DrillTreeOverview::DrillTreeOverview(const DrillNodeLookup &nodes, const DrillEdges &edges,
                                     DrillNodeTap onNodeTap, QWidget *parent)
    : QWidget(parent)
    , rows_(drillPairRows(edges, nodes))
    , onNodeTap_(std::move(onNodeTap)) {
    setObjectName(QStringLiteral("drillTreeOverview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    measure();
}

// Fills the metrics and the row offsets from the current font. It has to run again when the font
// changes, and before syncTiles(), which places tiles by these offsets.
void DrillTreeOverview::measure() {
    const QFontMetrics regular(font());
    metrics_.smallLine = QFontMetrics(drillSmallFont(font())).height();
    // Formulas stand taller than the text around them.
    metrics_.titleLine = regular.height() + 6;
    // One entry more than there are rows: tops_[i] is where row i starts and the last entry is the
    // total height, so an empty list holds a single 0.
    tops_.assign(rows_.size() + 1, 0);
    int top = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        tops_[i] = top;
        int content = metrics_.smallLine + metrics_.gap + metrics_.titleLine;
        if (rows_[i].source)
            content += metrics_.smallLine + metrics_.titleLine + 2 * metrics_.gap;
        // A row is never lower than the strip. With a small line of 14, a gap of 2 and a title
        // line of 22, a row without source needs 38 and gets 40, and one with a source needs 78.
        // With a padding of 8 and a row gap of 4 they advance the offsets by 60 and 98.
        top += std::max(content, drillStripHeight) + 2 * metrics_.padding + metrics_.rowGap;
    }
    tops_.back() = top;
    // The height is always the full list's, whatever number of tiles exists, so a scroll area
    // around it gets the right range.
    setFixedHeight(top);
    updateGeometry();
}

// The tile ends before the gap to the next row, although the offsets include that gap. The row
// must exist, as it is not checked here.
QRect DrillTreeOverview::rowRect(int row) const {
    const int top = tops_[std::size_t(row)];
    return QRect(0, top, width(), tops_[std::size_t(row) + 1] - top - metrics_.rowGap);
}

QList<int> DrillTreeOverview::builtRows() const {
    QList<int> rows = tiles_.keys();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QSize DrillTreeOverview::sizeHint() const {
    return QSize(360, tops_.back());
}

QSize DrillTreeOverview::minimumSizeHint() const {
    return QSize(160, tops_.back());
}

int DrillTreeOverview::rowAt(int y) const {
    // tops_[i + 1] is row i's bottom; the first bottom past y is the row holding y.
    const auto it = std::upper_bound(tops_.begin() + 1, tops_.end(), y);
    // With offsets 0, 60 and 158, y = 59 gives row 0 and y = 60 gives row 1. The gap under a row
    // counts as part of it. A y at or past the end gives the number of rows, which is no valid
    // index, so callers have to limit the result.
    return int(it - (tops_.begin() + 1));
}

// Cuts this widget's rectangle by that of each ancestor up to the window, in this widget's own
// coordinates. What remains is the part that no ancestor clips, and it is empty while the list is
// hidden.
QRect DrillTreeOverview::visibleArea() const {
    if (!isVisible())
        return {};
    QRect area = rect();
    QPoint offset(0, 0);  // this widget's top left in the coordinates of `widget`
    const QWidget *widget = this;
    while (!widget->isWindow() && widget->parentWidget()) {
        offset += widget->pos();
        widget = widget->parentWidget();
        // The ancestor's top left lies at -offset as seen from here. For a list scrolled to y =
        // -300 in a parent 400 high, this leaves y 300 to 699.
        area &= QRect(-offset, widget->size());
    }
    return area;
}

void DrillTreeOverview::watchAncestors() {
    // The old chain is released first, so that former ancestors no longer trigger updates here.
    // Guarded pointers are needed because some may have been deleted since.
    for (const QPointer<QWidget> &widget : std::as_const(watched_))
        if (widget)
            widget->removeEventFilter(this);
    watched_.clear();
    // A scroll area moves its content widget, which moves every descendant with it; watching
    // the moves and resizes of each ancestor catches scrolls at any depth.
    for (QWidget *widget = parentWidget(); widget; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        watched_.push_back(widget);
        if (widget->isWindow())
            break;
    }
}

bool DrillTreeOverview::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        watchAncestors();
        break;
    // Ancestors further up can be joined after this widget got its parent, and Qt sends
    // ParentChange only to the widget that was moved. The chain is therefore read again whenever
    // the list is shown.
    case QEvent::Show:
        watchAncestors();
        syncTiles();
        break;
    case QEvent::Move:
        syncTiles();
        break;
    case QEvent::FontChange:
        measure();
        syncTiles();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool DrillTreeOverview::eventFilter(QObject *, QEvent *event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
        event->type() == QEvent::Show)
        syncTiles();
    // The filter only observes; ancestors must still get their own events.
    return false;
}

void DrillTreeOverview::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // syncTiles() skips rows that already have a tile, so the existing ones have to be fitted to
    // the new width here.
    for (auto it = tiles_.cbegin(); it != tiles_.cend(); ++it)
        it.value()->setGeometry(rowRect(it.key()));
    syncTiles();
}

void DrillTreeOverview::syncTiles() {
    // Creating, placing and showing tiles can send events that lead back here. A nested run would
    // change tiles_ while the outer one is going through it.
    if (syncing_)
        return;
    syncing_ = true;
    const QRect area = visibleArea();
    int first = 0;
    int last = -1;
    if (!area.isEmpty() && !rows_.empty()) {
        // If rows 10 to 15 are visible, rows 8 to 17 get tiles; the limits keep the range within
        // the list. With nothing visible, last stays at -1, which recycles the tiles without focus
        // and builds none.
        first = std::max(0, rowAt(area.top()) - drillOverscanRows);
        last = std::min(rowCount() - 1, rowAt(area.bottom()) + drillOverscanRows);
    }
    // Tiles that left the range are hidden for reuse; a focused one stays, so focus is not lost
    // while the keyboard's user scrolls.
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        DrillPairTile *tile = it.value();
        if ((it.key() < first || it.key() > last) && !tile->hasFocus()) {
            tile->hide();
            // A parked tile must not keep its old index, which its painting and clicks would
            // otherwise still use.
            tile->setRow(-1);
            spare_.push_back(tile);
            it = tiles_.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row <= last; ++row) {
        if (tiles_.contains(row))
            continue;
        // The row is set and the tile placed before it is shown, so it does not appear with its
        // former content or position.
        DrillPairTile *tile = spare_.isEmpty() ? new DrillPairTile(this) : spare_.takeLast();
        tile->setRow(row);
        tile->setGeometry(rowRect(row));
        tile->show();
        tiles_.insert(row, tile);
    }
    // Reused tiles keep their place in the focus chain: Tab follows the rows as shown.
    const QList<int> built = builtRows();
    // Links each tile to the next by row number. A focused tile kept from outside the range takes
    // its place in that order too.
    for (int i = 1; i < built.size(); ++i)
        QWidget::setTabOrder(tiles_.value(built[i - 1]), tiles_.value(built[i]));
    syncing_ = false;
}

// Scrolls the row into view first, because that normally makes syncTiles() build its tile, and
// only then moves the focus. Rows outside the list are ignored.
void DrillTreeOverview::focusRow(int row) {
    if (row < 0 || row >= rowCount())
        return;
    if (QScrollArea *area = ui::enclosingScrollArea(this); area && area->widget()) {
        const QRect box = rowRect(row);
        const QPoint centre = mapTo(area->widget(), box.center());
        // The margin around the centre is half the row plus the gap, so the whole row comes into
        // view and not just its middle: for a row 60 high, 30 plus the gap above and below.
        area->ensureVisible(centre.x(), centre.y(), 0, box.height() / 2 + metrics_.rowGap);
    }
    // Called directly, so the tile exists even if no scroll was needed and no event has come.
    syncTiles();
    DrillPairTile *tile = tiles_.value(row);
    if (!tile) {
        // Out of every scrolled view (no scroll area): build it anyway so focus has a target.
        tile = spare_.isEmpty() ? new DrillPairTile(this) : spare_.takeLast();
        tile->setRow(row);
        tile->setGeometry(rowRect(row));
        tile->show();
        tiles_.insert(row, tile);
    }
    tile->setFocus(Qt::TabFocusReason);
}

void DrillTreeOverview::tap(int row) {
    // Also turns away the -1 of a parked tile, and a list made without a callback.
    if (row < 0 || row >= rowCount() || !onNodeTap_)
        return;
    // The callback may open a page that deletes this list; take a copy of the node first.
    const auto target = rows_[std::size_t(row)].target;
    onNodeTap_(target);
}

}  // namespace spectrum_management
