/*
 * Lays out the activity tab once, in the constructor, from a finished set of statistics: chips,
 * then bars, then the ranking. The bars and the ranking share one list cleared of null entries, so
 * bar #3 and rank 3 are the same product. Nothing is sorted here; both follow the order in which
 * the entries arrive. Later changes in the statistics do not reach the view, so new figures need a
 * new view.
 */
#include "features/spectrum_management/dashboard/student_activity_view.h"

#include "features/spectrum_management/dashboard/dashboard_format.h"
#include "features/spectrum_management/dashboard/dashboard_parts.h"
#include "features/spectrum_management/dashboard/themed_bar_chart.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/tile_group.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "services/config/app_routes.h"

#include <QVBoxLayout>

namespace spectrum_management {

namespace {

constexpr int activityBarsHeight = 260;

}  // namespace

StudentActivityView::StudentActivityView(
    std::shared_ptr<const protocol::StudentActivityOverview> stats, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("StudentActivityView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::lg);
    const protocol::StudentActivityOverview empty;
    // Null statistics fall back to a default overview, so the code below needs no further null
    // checks. The reference is used only within the constructor, while the local and the shared
    // pointer both live.
    const protocol::StudentActivityOverview &overview = stats ? *stats : empty;

    auto *chipBox = new QWidget();
    auto *flow = new ui::FlowLayout(chipBox, ui::space::sm);
    flow->setContentsMargins(0, 0, 0, 0);
    const struct {
        const char16_t *label;
        std::int64_t value;
        ui::IconKind icon;
    } chips[] = {
        {u"总学生", overview.totalStudents, ui::IconKind::people},
        {u"7天活跃", overview.activeStudentsLast7d, ui::IconKind::sparkle},
        {u"30天活跃", overview.activeStudentsLast30d, ui::IconKind::clock},
        {u"7天访问", overview.totalVisits7d, ui::IconKind::hand},
        {u"7天下钻", overview.totalDrillDowns7d, ui::IconKind::subdirectoryIn},
    };
    for (const auto &chip : chips) {
        auto *made =
            new detail::MetricChip(chip.icon, QString::fromUtf16(chip.label) + QLatin1Char(' ') +
                                                  QString::number(chip.value));
        chips_.push_back(made);
        flow->addWidget(made);
    }
    column->addWidget(chipBox);

    // Nulls are dropped before anything is counted, so they neither take one of the leading places
    // nor leave a gap in the ranks.
    QList<std::shared_ptr<protocol::SpectrumActivitySummary>> entries;
    for (const auto &entry : overview.perSpectrumActivity)
        if (entry)
            entries.push_back(entry);

    column->addWidget(detail::heading(QStringLiteral("活跃度柱状（Top8 题谱）")));
    // mid() stops at the end of the list: three entries give three leaders, and an empty list
    // leads to the muted line with bars_ left null.
    const QList leaders = entries.mid(0, leaderCount);
    if (leaders.isEmpty()) {
        column->addWidget(detail::mutedLine(QStringLiteral("暂无活跃记录")));
    } else {
        bars_ = new ThemedBarChart();
        bars_->setFixedHeight(activityBarsHeight);
        QList<ThemedBarChart::Bar> bars;
        // The bars carry no colour of their own, so the chart fills them with the theme's primary
        // colour.
        for (const auto &leader : leaders)
            bars.push_back({double(leader->activeStudents7d), std::nullopt});
        bars_->setBars(bars);
        // Chart positions count from 0, while labels and ranks count from 1.
        bars_->setBottomLabels([](int i) { return QStringLiteral("#%1").arg(i + 1); });
        column->addWidget(bars_);
    }

    column->addWidget(detail::heading(QStringLiteral("题谱活跃度排行")));
    if (entries.isEmpty()) {
        column->addWidget(detail::mutedLine(QStringLiteral("暂无排行数据")));
    } else {
        auto *group = new ui::TileGroup();
        for (int i = 0; i < entries.size(); ++i) {
            const auto &entry = entries[i];
            auto *row = new detail::StatRow(entry->spectrumName, QStringLiteral("活跃 %1 · 访问 %2")
                                                                     .arg(entry->activeStudents7d)
                                                                     .arg(entry->totalVisits7d));
            row->setRank(i + 1);
            row->setTrailing(detail::formatDwell(entry->avgDwellTimeMs));
            row->setTappable(true);
            connect(row, &QAbstractButton::clicked, this,
                    [this, id = entry->spectrumProductId, name = entry->spectrumName] {
                        openStudents(id, name);
                    });
            ranking_.push_back(row);
            group->addRow(row);
        }
        column->addWidget(group);
    }
}

// The router is looked up at the time of the tap, from where the view then stands. Without one the
// tap does nothing.
void StudentActivityView::openStudents(std::int64_t spectrumProductId, const QString &name) {
    if (router::Router *router = router::PageStack::routerOf(this))
        router->push(app::AppRoutes::authorSpectrumStudentsPath(spectrumProductId, name));
}

}  // namespace spectrum_management
