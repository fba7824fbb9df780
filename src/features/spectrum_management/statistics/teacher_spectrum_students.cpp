/*
 * Loads the students of a spectrum product page by page and turns some of their values into
 * display text. buildAsync fetches the first page and keeps the client; loadMore needs both that
 * client and the stored cursor to append the next page. States are not edited in place: copyWith
 * and mergePage return a new one, which setState then publishes. When a later page fails, the
 * students already loaded stay and the exception is stored next to them.
 */
#include "features/spectrum_management/statistics/teacher_spectrum_students.h"

#include "protocol/client/client.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "services/core/core_providers.h"

#include <QDateTime>
#include <QSet>

#include <stdexcept>

namespace spectrum_management {

TeacherSpectrumStudentsState
TeacherSpectrumStudentsState::fromOverview(const protocol::SpectrumStudentsOverview &page) {
    // The first page's list is taken as it stands; null and repeated entries are dropped when
    // mergePage joins a further page.
    TeacherSpectrumStudentsState made;
    made.students = page.students;
    made.totalAuthorizedStudents = page.totalAuthorizedStudents;
    made.hasMore = page.hasMore;
    made.nextCursor = page.nextCursor;
    return made;
}

// An empty optional means "keep the old value". The cursor and the error need a third choice,
// since being empty is a valid new value for them: StudentsStateUnset keeps, anything else
// replaces. isLoadingMore_ has no "keep" and is set on each call.
TeacherSpectrumStudentsState TeacherSpectrumStudentsState::copyWith(
    bool isLoadingMore_, std::optional<StudentSummaryList> students_,
    std::optional<std::int64_t> totalAuthorizedStudents_, std::optional<bool> hasMore_,
    StudentsStateField<std::optional<QString>> nextCursor_,
    StudentsStateField<std::exception_ptr> loadMoreError_) const {
    TeacherSpectrumStudentsState made = *this;
    made.isLoadingMore = isLoadingMore_;
    if (students_)
        made.students = std::move(*students_);
    if (totalAuthorizedStudents_)
        made.totalAuthorizedStudents = *totalAuthorizedStudents_;
    if (hasMore_)
        made.hasMore = *hasMore_;
    if (auto *cursor = std::get_if<std::optional<QString>>(&nextCursor_))
        made.nextCursor = std::move(*cursor);
    if (auto *error = std::get_if<std::exception_ptr>(&loadMoreError_))
        made.loadMoreError = std::move(*error);
    return made;
}

TeacherSpectrumStudentsState
TeacherSpectrumStudentsState::mergePage(const protocol::SpectrumStudentsOverview &page) const {
    // The loaded students come first, so for a repeated student the earlier entry and its position
    // win. The page's cursor replaces the old one even when empty, and the null exception pointer
    // clears an earlier error.
    return copyWith(false, detail::_mergeUniqueStudents(students + page.students),
                    page.totalAuthorizedStudents, page.hasMore, page.nextCursor,
                    std::exception_ptr());
}

namespace detail {

StudentSummaryList _mergeUniqueStudents(const StudentSummaryList &students) {
    StudentSummaryList kept;
    QSet<QString> seen;
    for (const auto &student : students) {
        if (!student)
            continue;
        // The key joins both ids, so one viewer with learning spectra 7 and 8 counts as two
        // students, while a second entry for 7 is dropped.
        const QString key = QString::number(student->learningSpectrumId) + u':' +
                            student->viewerId.toString(QUuid::WithoutBraces);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.push_back(student);
    }
    return kept;
}

}  // namespace detail

namespace {

// The parameters are taken by value so that they live in the coroutine's frame across the wait. A
// null page becomes an exception, which lets both callers dereference the result unchecked.
QCoro::Task<std::shared_ptr<protocol::SpectrumStudentsOverview>>
fetchStudents(std::shared_ptr<protocol::Client> client, std::int64_t spectrumProductId,
              std::optional<QString> cursor) {
    auto page = co_await client->authorAnalytics.getSpectrumStudents(spectrumProductId, cursor);
    if (!page)
        throw std::runtime_error("The server sent no page of students");
    co_return page;
}

}  // namespace

QCoro::Task<TeacherSpectrumStudentsState> TeacherSpectrumStudents::buildAsync(state::Ref &ref) {
    // Stored before the first wait; loadMore does nothing while client_ is null.
    client_ = ref.read(app::clientProvider);
    const auto page = co_await fetchStudents(client_, spectrumProductId_, std::nullopt);
    co_return TeacherSpectrumStudentsState::fromOverview(*page);
}

QCoro::Task<> TeacherSpectrumStudents::loadMore() {
    if (!mounted() || !client_ || !state().hasData() || !state().value())
        co_return;
    // A copy, because the setState below replaces the state it came from, and the result is built
    // from it after the wait.
    const TeacherSpectrumStudentsState taken = *state().value();
    // The flag is set before the wait begins, so a second call during a fetch returns here.
    // Without a cursor there is no next page to ask for, whatever hasMore says.
    if (taken.isLoadingMore || !taken.hasMore || !taken.nextCursor)
        co_return;
    // Alive until the page is in, whatever the page does meanwhile.
    const auto self = shared_from_this();
    // Starting again also clears the last error: a null exception pointer is a value here, not
    // StudentsStateUnset.
    setState(state::AsyncValue<TeacherSpectrumStudentsState>::data(
        taken.copyWith(true, std::nullopt, std::nullopt, std::nullopt, StudentsStateUnset{},
                       std::exception_ptr())));
    // Filled by either branch and published after the try block, so an exception from setState is
    // not mistaken for a failed fetch.
    std::optional<TeacherSpectrumStudentsState> next;
    try {
        const auto page = co_await fetchStudents(client_, spectrumProductId_, taken.nextCursor);
        next = taken.mergePage(*page);
    } catch (...) {
        // Built from `taken` with its cursor kept, so the next loadMore asks for the same page
        // again.
        next = taken.copyWith(false, std::nullopt, std::nullopt, std::nullopt, StudentsStateUnset{},
                              std::current_exception());
    }
    // `self` keeps the object in memory but not mounted, so this has to be asked again after the
    // wait.
    if (mounted())
        setState(state::AsyncValue<TeacherSpectrumStudentsState>::data(std::move(*next)));
}

namespace detail {

QString _formatLastActive(const std::optional<protocol::Timestamp> &time) {
    if (!time)
        return QStringLiteral("未活跃");
    // Shown in the machine's local time and without a year: 5 March, 14:07 reads "3/5 14:07".
    return time->toDateTime().toLocalTime().toString(QStringLiteral("M/d HH:mm"));
}

QString _formatMasterySummary(const protocol::SpectrumStudentSummary &summary) {
    // Without problem nodes there is no share to show, so this replaces "掌握 0 / 0"; 3 of 12 gives
    // "掌握 3 / 12".
    if (summary.totalProblemNodeCount == 0)
        return QStringLiteral("暂无题型数据");
    return QStringLiteral("掌握 %1 / %2")
        .arg(summary.masteredNodeCount)
        .arg(summary.totalProblemNodeCount);
}

}  // namespace detail

}  // namespace spectrum_management
