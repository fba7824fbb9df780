#pragma once

// The dashboard's "学生活跃" tab: activity counts as chips, the leading eight products' weekly
// active learners as bars, and the ranking of all products, each opening its students.

#include <QList>
#include <QWidget>

#include <memory>

namespace protocol {
struct StudentActivityOverview;
}

namespace spectrum_management {

class ThemedBarChart;
namespace detail {
class MetricChip;
class StatRow;
}  // namespace detail

class StudentActivityView : public QWidget {
    Q_OBJECT

public:
    static constexpr int leaderCount = 8;

    explicit StudentActivityView(std::shared_ptr<const protocol::StudentActivityOverview> stats,
                                 QWidget *parent = nullptr);

    QList<detail::MetricChip *> chips() const { return chips_; }
    // Null without activity.
    ThemedBarChart *bars() const { return bars_; }
    QList<detail::StatRow *> ranking() const { return ranking_; }

private:
    void openStudents(std::int64_t spectrumProductId, const QString &name);

    QList<detail::MetricChip *> chips_;
    ThemedBarChart *bars_ = nullptr;
    QList<detail::StatRow *> ranking_;
};

}  // namespace spectrum_management
