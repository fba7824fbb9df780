#pragma once

// One student's progress in one published product: the detail fetched once per (product,
// learning copy) while a page shows it, and what its page derives from it: the names it shows,
// where the read-only preview starts and the review stage of every problem node.

#include "lib/state/async.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace protocol {
class Timestamp;
struct LearningStatus;
struct ServerNode;
struct Spectrum;
struct SpectrumStudentDetail;
}  // namespace protocol

namespace spectrum_management {

using StudentDetailPtr = std::shared_ptr<protocol::SpectrumStudentDetail>;
// (spectrum product id, learning spectrum id)
using StudentDetailKey = std::pair<std::int64_t, std::int64_t>;

class TeacherStudentSpectrumDetail : public state::AsyncNotifier<StudentDetailPtr> {
public:
    explicit TeacherStudentSpectrumDetail(StudentDetailKey key)
        : key_(key) {}

    std::int64_t spectrumProductId() const { return key_.first; }
    std::int64_t learningSpectrumId() const { return key_.second; }

protected:
    // A reply without a detail is an error: the page has nothing to show for it.
    QCoro::Task<StudentDetailPtr> buildAsync(state::Ref &ref) override;

private:
    StudentDetailKey key_;
};

inline const auto teacherStudentSpectrumDetailProvider =
    state::notifierFamily<StudentDetailKey, TeacherStudentSpectrumDetail>(
        "teacherStudentSpectrumDetailProvider", [](const StudentDetailKey &key) {
            return std::make_shared<TeacherStudentSpectrumDetail>(key);
        });

// One row of the review stages: a problem node of the spectrum and the learner's status on it.
struct ProficiencyRow {
    std::shared_ptr<protocol::ServerNode> node;
    std::shared_ptr<protocol::LearningStatus> status;
};

// The statuses whose node is a problem node of the spectrum, by the nodes' plain titles
// compared code unit by code unit. No spectrum or no statuses: none.
QList<ProficiencyRow>
proficiencyRows(const protocol::Spectrum *spectrum,
                const std::optional<QList<std::shared_ptr<protocol::LearningStatus>>> &statuses);

// "阶段 2.0", or "阶段 —" without a stage.
QString formatReviewStage(const std::optional<double> &stage);
// "下次: " and the local time as "M/d HH:mm", or "—" without one.
QString formatNextReview(const std::optional<protocol::Timestamp> &time);

namespace detail {
// The trimmed first when not empty, else the trimmed second when not empty, else none.
std::optional<QString> _pickNonBlank(const std::optional<QString> &first,
                                     const std::optional<QString> &second);
// The first node named by the root order (a missing one skipped), else the first node.
std::shared_ptr<protocol::ServerNode> _pickPreviewNode(const protocol::Spectrum &spectrum);
// "暂无题型数据" without problem nodes, else "m / t".
QString _formatMasteryValue(const protocol::SpectrumStudentDetail &detail);
}  // namespace detail

}  // namespace spectrum_management
