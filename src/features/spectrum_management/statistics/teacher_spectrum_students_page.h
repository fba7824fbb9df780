#pragma once

// The students of one published product ("/data/author/:spectrumProductId/students"): the
// authorised count, one tile per student loaded so far with their recent activity, mastery and
// reviews due, and "加载更多" while the server has more. A tile opens that student's progress.

#include "lib/state_widgets/consumer.h"
#include "lib/ui/pressable.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace protocol {
struct SpectrumStudentSummary;
}

namespace ui {
class Button;
class Header;
class TileGroup;
}  // namespace ui

namespace spectrum_management {

// One student: avatar, name (with "异常学习" when flagged), last activity, visits, drill-downs
// and mastery; the reviews due and overdue at the end.
class StudentSummaryTile : public ui::Pressable {
    Q_OBJECT

public:
    explicit StudentSummaryTile(std::shared_ptr<protocol::SpectrumStudentSummary> summary,
                                QWidget *parent = nullptr);

    const std::shared_ptr<protocol::SpectrumStudentSummary> &summary() const { return summary_; }
    QString nameText() const;
    QString activityText() const;
    QString figuresText() const;
    QLabel *dueLabel() const { return due_; }
    QLabel *overdueLabel() const { return overdue_; }
    bool showsAnomalyBadge() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<protocol::SpectrumStudentSummary> summary_;
    QLabel *name_;
    QWidget *badge_ = nullptr;
    QLabel *activity_;
    QLabel *figures_;
    QLabel *due_;
    QLabel *overdue_;
};

class TeacherSpectrumStudentsPage : public QWidget {
    Q_OBJECT

public:
    TeacherSpectrumStudentsPage(std::int64_t spectrumProductId, std::optional<QString> name,
                                QWidget *parent = nullptr);

    std::int64_t spectrumProductId() const { return spectrumProductId_; }
    const std::optional<QString> &name() const { return name_; }
    // The trimmed name, or "学生列表".
    QString title() const;

    // Empty unless the list shows.
    QList<StudentSummaryTile *> tiles() const;
    // "已授权学生 n" and the shown-count line; null unless the list shows.
    QLabel *totalLine() const { return total_; }
    QLabel *countLine() const { return count_; }
    // The footer's button and error line; null without a footer.
    ui::Button *loadMoreButton() const { return loadMore_; }
    QLabel *loadMoreErrorLine() const { return loadMoreError_; }
    QWidget *loadingSpinner() const { return loadingSpinner_; }

private:
    enum class Shown { none, loading, error, empty, list };

    void refresh();
    void display(Shown kind, QWidget *view);
    void open(const protocol::SpectrumStudentSummary &summary);

    std::int64_t spectrumProductId_;
    std::optional<QString> name_;
    state::Consumer consumer_;
    QStackedLayout *body_;
    Shown shown_ = Shown::none;
    QWidget *view_ = nullptr;
    QVBoxLayout *column_ = nullptr;
    QLabel *total_ = nullptr;
    QLabel *count_ = nullptr;
    ui::TileGroup *group_ = nullptr;
    QList<StudentSummaryTile *> tiles_;
    QWidget *footer_ = nullptr;
    ui::Button *loadMore_ = nullptr;
    QLabel *loadMoreError_ = nullptr;
    QWidget *loadingSpinner_ = nullptr;
};

}  // namespace spectrum_management
