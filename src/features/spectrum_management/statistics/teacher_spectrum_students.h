#pragma once

// One published product's students, fetched in pages of 50 and merged as the author asks for
// more, with the two texts their tiles show.

#include "lib/state/async.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace protocol {
class Client;
class Timestamp;
struct SpectrumStudentSummary;
struct SpectrumStudentsOverview;
}  // namespace protocol

namespace spectrum_management {

using StudentSummaryList = QList<std::shared_ptr<protocol::SpectrumStudentSummary>>;

// Stands for a field not given to `copyWith`, so that keeping a value and setting none differ.
struct StudentsStateUnset {};
template <class T>
using StudentsStateField = std::variant<StudentsStateUnset, T>;

struct TeacherSpectrumStudentsState {
    StudentSummaryList students;
    std::int64_t totalAuthorizedStudents = 0;
    bool hasMore = false;
    std::optional<QString> nextCursor;
    bool isLoadingMore = false;
    std::exception_ptr loadMoreError;

    // The first page as the server sent it.
    static TeacherSpectrumStudentsState
    fromOverview(const protocol::SpectrumStudentsOverview &page);

    TeacherSpectrumStudentsState
    copyWith(bool isLoadingMore, std::optional<StudentSummaryList> students = std::nullopt,
             std::optional<std::int64_t> totalAuthorizedStudents = std::nullopt,
             std::optional<bool> hasMore = std::nullopt,
             StudentsStateField<std::optional<QString>> nextCursor = StudentsStateUnset{},
             StudentsStateField<std::exception_ptr> loadMoreError = StudentsStateUnset{}) const;

    // The next page appended without repeats (the first of a learning copy and viewer stays),
    // its totals and cursor taken, idle and without error.
    TeacherSpectrumStudentsState mergePage(const protocol::SpectrumStudentsOverview &page) const;
};

namespace detail {
StudentSummaryList _mergeUniqueStudents(const StudentSummaryList &students);
}  // namespace detail

class TeacherSpectrumStudents : public state::AsyncNotifier<TeacherSpectrumStudentsState> {
public:
    static constexpr int pageSize = 50;

    explicit TeacherSpectrumStudents(std::int64_t spectrumProductId)
        : spectrumProductId_(spectrumProductId) {}

    std::int64_t spectrumProductId() const { return spectrumProductId_; }

    // Fetches and merges the next page; does nothing without data, while a page is on its way,
    // with no more pages or no cursor. A failure stays in the state; it never throws.
    QCoro::Task<> loadMore();

protected:
    QCoro::Task<TeacherSpectrumStudentsState> buildAsync(state::Ref &ref) override;

private:
    std::int64_t spectrumProductId_;
    std::shared_ptr<protocol::Client> client_;
};

inline const auto teacherSpectrumStudentsProvider =
    state::notifierFamily<std::int64_t, TeacherSpectrumStudents>(
        "teacherSpectrumStudentsProvider",
        [](const std::int64_t &id) { return std::make_shared<TeacherSpectrumStudents>(id); });

namespace detail {
// "未活跃", or the local time as "M/d HH:mm".
QString _formatLastActive(const std::optional<protocol::Timestamp> &time);
// "暂无题型数据" without problem nodes, else "掌握 m / t".
QString _formatMasterySummary(const protocol::SpectrumStudentSummary &summary);
}  // namespace detail

}  // namespace spectrum_management
