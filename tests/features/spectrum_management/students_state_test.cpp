// A product's students page by page, one student's detail, and a learner's own data: the state
// against the fake server, and what the pages derive from it.

#include "app_fakes.h"
#include "features/spectrum_management/learner_data/student_data_state.h"
#include "features/spectrum_management/statistics/teacher_spectrum_students.h"
#include "features/spectrum_management/statistics/teacher_student_spectrum_detail.h"
#include "protocol/client/client.h"
#include "protocol/features/learning/learning.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/values/timestamp.h"
#include "services/core/core_providers.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/fake_session.h"
#include "widget_test_helpers.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

using spectrum_management::TeacherSpectrumStudentsState;
using StudentPtr = std::shared_ptr<protocol::SpectrumStudentSummary>;

// The number is padded with zeros to twelve decimal digits, so viewer(3) ends in 000000000003.
// Equal numbers give equal ids, and keysOf reads the number back from the last two digits.
QUuid viewer(int n) {
    return QUuid::fromString(
        QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')));
}

// Viewer and learning copy are set apart from each other, because a shown student is told by both:
// student(1, 10) and student(1, 11) are one viewer with two copies and must stay two entries.
StudentPtr student(int viewerNumber, std::int64_t learningSpectrumId,
                   const QString &name = QStringLiteral("学生")) {
    auto made = std::make_shared<protocol::SpectrumStudentSummary>();
    made->viewerId = viewer(viewerNumber);
    made->learningSpectrumId = learningSpectrumId;
    made->displayName = name;
    return made;
}

// hasMore and the cursor are passed independently, so a test can also build the odd page that
// promises more but gives no cursor to ask with.
protocol::SpectrumStudentsOverview page(QList<StudentPtr> students, std::int64_t total,
                                        bool hasMore, std::optional<QString> cursor) {
    protocol::SpectrumStudentsOverview made;
    made.students = std::move(students);
    made.totalAuthorizedStudents = total;
    made.hasMore = hasMore;
    made.nextCursor = std::move(cursor);
    return made;
}

// Covers from up to but not including from + count: students(50, 50) makes viewers 50 to 99 with
// copies 1050 to 1099. Ranges that follow on from each other share nobody, so a merge drops none
// of them.
QList<StudentPtr> students(int from, int count) {
    QList<StudentPtr> made;
    for (int i = from; i < from + count; ++i)
        made.push_back(student(i, 1000 + i));
    return made;
}

QByteArray pageJson(const protocol::SpectrumStudentsOverview &overview) {
    return app_test::jsonText(overview.toJson());
}

// Writes each entry as copy:viewer, so student(1, 10) reads "10:1" and a failed comparison is easy
// to read. Only the last two digits of the viewer id are used, so viewer numbers have to stay
// below 100 to be told apart.
QStringList keysOf(const QList<StudentPtr> &list) {
    QStringList keys;
    for (const auto &s : list)
        keys.push_back(
            QString::number(s->learningSpectrumId) + u':' +
            QString::number(s->viewerId.toString(QUuid::WithoutBraces).right(2).toInt()));
    return keys;
}

// ---- Pure parts -------------------------------------------------------------------------

TEST(TeacherSpectrumStudentsStateTest, MergingKeepsTheFirstOfEachCopyAndTakesTheLatestTotals) {
    const auto first = TeacherSpectrumStudentsState::fromOverview(
        page({student(1, 10), student(2, 20), student(2, 20)}, 5, true, QStringLiteral("c2")));
    // The first page is taken as sent, repeats and all.
    EXPECT_EQ(keysOf(first.students), (QStringList{"10:1", "20:2", "20:2"}));

    // A state in the middle of loading, with an error left over from an earlier try. Both the flag
    // and the error must be gone after the merge. The three std::nullopt arguments and
    // StudentsStateUnset keep the current values.
    const auto loading = first.copyWith(true, std::nullopt, std::nullopt, std::nullopt,
                                        spectrum_management::StudentsStateUnset{},
                                        std::make_exception_ptr(std::runtime_error("old")));
    // A repeat of a shown student is dropped; the same viewer with another copy is kept.
    const auto merged = loading.mergePage(
        page({student(1, 10, QStringLiteral("again")), student(1, 11), student(3, 30)}, 4, false,
             std::nullopt));
    // The shown list held 20:2 twice and one is gone, so the merge removes repeats from the whole
    // list and not just from the new page. Of the new page, 10:1 is dropped as known, while 11:1
    // and 30:3 are appended in order.
    EXPECT_EQ(keysOf(merged.students), (QStringList{"10:1", "20:2", "11:1", "30:3"}));
    // The repeat was named "again"; the entry already on show wins and keeps its name.
    EXPECT_EQ(merged.students.first()->displayName, QStringLiteral("学生"));
    // The total is replaced by the 4 of the newest page, neither kept at 5 nor counted from the
    // merged list.
    EXPECT_EQ(merged.totalAuthorizedStudents, 4);
    EXPECT_FALSE(merged.hasMore);
    EXPECT_FALSE(merged.nextCursor.has_value());
    EXPECT_FALSE(merged.isLoadingMore);
    EXPECT_FALSE(merged.loadMoreError);
}

TEST(TeacherSpectrumStudentsStateTest, CopyWithTellsKeepingAValueFromSettingNone) {
    auto state = TeacherSpectrumStudentsState::fromOverview(
        page({student(1, 10)}, 1, true, QStringLiteral("c2")));
    state.loadMoreError = std::make_exception_ptr(std::runtime_error("x"));

    // Arguments left out keep what the state had, the cursor and the error included.
    const auto kept = state.copyWith(true);
    EXPECT_TRUE(kept.isLoadingMore);
    EXPECT_EQ(kept.nextCursor, QStringLiteral("c2"));
    EXPECT_TRUE(kept.loadMoreError);
    EXPECT_EQ(kept.students.size(), 1);

    // For the cursor and the error, "none" is itself a value to set, so an empty optional and a
    // null exception_ptr clear them. For the three arguments before them std::nullopt means keep,
    // which is why hasMore is still true below.
    const auto cleared = state.copyWith(false, std::nullopt, std::nullopt, std::nullopt,
                                        std::optional<QString>(), std::exception_ptr());
    EXPECT_FALSE(cleared.nextCursor.has_value());
    EXPECT_FALSE(cleared.loadMoreError);
    EXPECT_TRUE(cleared.hasMore);
}

TEST(StudentTextsTest, LastActiveMasteryStageAndNextReview) {
    using namespace spectrum_management;
    EXPECT_EQ(detail::_formatLastActive(std::nullopt), QStringLiteral("未活跃"));
    // The time is built as local time and the expected text is local too, so the check does not
    // depend on the machine's time zone. Month and day are written without padding, hour and
    // minute with two digits: 3/5 09:07.
    const auto morning =
        protocol::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(9, 7), Qt::LocalTime));
    EXPECT_EQ(detail::_formatLastActive(morning), QStringLiteral("3/5 09:07"));
    const auto evening = protocol::Timestamp::fromDateTime(
        QDateTime(QDate(2026, 11, 23), QTime(21, 30), Qt::LocalTime));
    EXPECT_EQ(detail::_formatLastActive(evening), QStringLiteral("11/23 21:30"));

    // With its counts untouched, a summary reads as having no data instead of showing a count out
    // of zero.
    auto summary = *student(1, 10);
    EXPECT_EQ(detail::_formatMasterySummary(summary), QStringLiteral("暂无题型数据"));
    summary.masteredNodeCount = 7;
    summary.totalProblemNodeCount = 12;
    EXPECT_EQ(detail::_formatMasterySummary(summary), QStringLiteral("掌握 7 / 12"));
    // The detail page shows the bare "7 / 12" where the list's summary puts a word in front of it;
    // the text for no data is the same in both.
    protocol::SpectrumStudentDetail studentDetail;
    EXPECT_EQ(detail::_formatMasteryValue(studentDetail), QStringLiteral("暂无题型数据"));
    studentDetail.masteredNodeCount = 7;
    studentDetail.totalProblemNodeCount = 12;
    EXPECT_EQ(detail::_formatMasteryValue(studentDetail), QStringLiteral("7 / 12"));

    // One decimal is kept even for whole stages, so 2.0 is not shortened to 2. A missing stage or
    // date becomes a dash after the same label.
    EXPECT_EQ(formatReviewStage(2.0), QStringLiteral("阶段 2.0"));
    EXPECT_EQ(formatReviewStage(1.5), QStringLiteral("阶段 1.5"));
    EXPECT_EQ(formatReviewStage(std::nullopt), QStringLiteral("阶段 —"));
    EXPECT_EQ(formatNextReview(morning), QStringLiteral("下次: 3/5 09:07"));
    EXPECT_EQ(formatNextReview(std::nullopt), QStringLiteral("下次: —"));
}

TEST(StudentTextsTest, PickNonBlank) {
    using spectrum_management::detail::_pickNonBlank;
    // The first text with something besides blanks wins and comes back trimmed. QString() is a
    // present but empty text, unlike std::nullopt, and both fall through to the second choice;
    // when that is blank too, the answer is none and not an empty text.
    const struct {
        std::optional<QString> first, second, expected;
    } rows[] = {
        {QStringLiteral(" 林 "), QStringLiteral("王"), QStringLiteral("林")},
        {QStringLiteral("  "), QStringLiteral(" 王 "), QStringLiteral("王")},
        {std::nullopt, QStringLiteral("王"), QStringLiteral("王")},
        {QString(), QStringLiteral(" "), std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(_pickNonBlank(row.first, row.second), row.expected)
            << row.first.value_or("none").toStdString() << " / "
            << row.second.value_or("none").toStdString();
}

// A version 5 UUID is computed from the name, so the same name gives the same id on each run.
// Tests use this to make ids such as "missing" or "gone" that belong to no node in the spectrum.
std::shared_ptr<protocol::ServerNode> node(const QString &name, protocol::ServerNodeKind kind) {
    auto made = std::make_shared<protocol::ServerNode>();
    made->id = QUuid::createUuidV5(QUuid(), name);
    made->title = name;
    made->kind = kind;
    return made;
}

// A status refers to its node by id only, so it can also point at a node the spectrum does not
// have. Without a stage, reviewStage stays empty.
std::shared_ptr<protocol::LearningStatus> status(const QUuid &nodeId,
                                                 std::optional<double> stage = std::nullopt) {
    auto made = std::make_shared<protocol::LearningStatus>();
    made->nodeId = nodeId;
    made->reviewStage = stage;
    return made;
}

TEST(StudentTextsTest, ThePreviewStartsAtTheFirstRootFound) {
    using spectrum_management::detail::_pickPreviewNode;
    const auto a = node(QStringLiteral("甲"), protocol::ServerNodeKind::section);
    const auto b = node(QStringLiteral("乙"), protocol::ServerNodeKind::problem);
    protocol::Spectrum spectrum;
    // A spectrum without nodes has nothing to preview and gives null, so the result has to be
    // checked before it is used.
    EXPECT_EQ(_pickPreviewNode(spectrum), nullptr);
    spectrum.nodes = {a, b};
    // The node picked here is a section: being first is what counts, not being a problem.
    EXPECT_EQ(_pickPreviewNode(spectrum), a) << "no root order: the first node";
    spectrum.rootNodeOrder = {QUuid::createUuidV5(QUuid(), QStringLiteral("missing")), b->id};
    EXPECT_EQ(_pickPreviewNode(spectrum), b) << "a missing root is skipped for the next";
    spectrum.rootNodeOrder = {QUuid::createUuidV5(QUuid(), QStringLiteral("missing"))};
    EXPECT_EQ(_pickPreviewNode(spectrum), a) << "no root matches: the first node";
}

TEST(StudentTextsTest, ProficiencyRowsKeepProblemNodesOfTheSpectrumByTitle) {
    const auto section = node(QStringLiteral("章节"), protocol::ServerNodeKind::section);
    const auto b = node(QStringLiteral("B 题"), protocol::ServerNodeKind::problem);
    const auto a = node(QStringLiteral("A 题"), protocol::ServerNodeKind::problem);
    const auto lower = node(QStringLiteral("a 题"), protocol::ServerNodeKind::problem);
    protocol::Spectrum spectrum;
    spectrum.nodes = {section, b, a, lower};
    // Five statuses in no useful order: the section's falls out by its kind and the "gone" one
    // because no node has its id. The other three give rows, even where no stage is set, as for
    // the "A 题" and "a 题" nodes.
    const QList<std::shared_ptr<protocol::LearningStatus>> statuses = {
        status(lower->id), status(section->id, 1.0), status(b->id, 2.0),
        status(QUuid::createUuidV5(QUuid(), QStringLiteral("gone")), 3.0), status(a->id)};

    const auto rows = spectrum_management::proficiencyRows(&spectrum, statuses);
    QStringList titles;
    for (const auto &row : rows)
        titles.push_back(row.node->title);
    // Code units: upper-case Latin letters come before lower-case ones.
    EXPECT_EQ(titles, (QStringList{"A 题", "B 题", "a 题"}));
    // Row 1 is "B 题". Its stage of 2.0 shows that each status moves along with its own node when
    // the rows are sorted by title.
    EXPECT_EQ(rows.value(1).status->reviewStage, 2.0);

    // Statuses that are absent and a null spectrum both give an empty list, so the function can be
    // called before either has arrived.
    EXPECT_TRUE(spectrum_management::proficiencyRows(&spectrum, std::nullopt).isEmpty());
    EXPECT_TRUE(spectrum_management::proficiencyRows(nullptr, statuses).isEmpty());
    EXPECT_TRUE(
        spectrum_management::proficiencyRows(&spectrum, QList{status(section->id, 1.0)}).isEmpty())
        << "statuses of section nodes only leave no row";
}

// ---- Against the fake server ---------------------------------------------------------------

class StudentsStateTest : public ::testing::Test {
protected:
    // Overriding clientProvider points the providers read through this container at the fake
    // server. The session is attached to the client before the container is built, so no provider
    // can send a request without it.
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        root = state::Container::root({app::clientProvider.overrideWithValue(client)});
    }
    // The order matters: the listeners are released first, then the events still queued run while
    // the container exists, and only then is the container disposed.
    void TearDown() override {
        subscriptions.clear();
        test_support::drainEvents();
        root->dispose();
    }

    // Gives the bodies sent to one method in the order they were recorded. They are compared as
    // exact text, so the order of the JSON keys counts as well as their values.
    QStringList bodies(const QString &method) const {
        QStringList found;
        for (const auto &request : server.requests())
            if (request.method == method)
                found.push_back(QString::fromUtf8(request.body));
        return found;
    }

    // Keeps an auto-disposed provider alive, as a page watching it does.
    template <class P>
    const typename P::State &watchUntilSettled(const P &provider) {
        // The callback does nothing; holding the subscription is the point. It stays in the
        // fixture until TearDown, so the provider is still alive when the test goes on to call its
        // notifier.
        subscriptions.push_back(root->listen(provider, [](const auto *, const auto &) {}));
        // Settled means no longer loading, with data or with an error, so the caller has to check
        // which. A timeout is only recorded here and the test goes on, which is why callers assert
        // hasData before they use the value.
        EXPECT_TRUE(test_support::waitUntil([&] { return !root->read(provider).isLoading(); }));
        return root->read(provider);
    }

    // Members are destroyed in reverse order, so the server is declared first to outlive the
    // client and the container that talk to it.
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<state::Container> root;
    std::vector<state::Subscription> subscriptions;
};

TEST_F(StudentsStateTest, PagesOfFiftyGrowToTheWholeListAndStop) {
    // The three answers are given out in the order of the calls: 50, 50 and 20 students, which add
    // up to the total of 120.
    server.reply("authorAnalytics", "getSpectrumStudents",
                 {.body = pageJson(page(students(0, 50), 120, true, QStringLiteral("c2")))});
    server.reply("authorAnalytics", "getSpectrumStudents",
                 {.body = pageJson(page(students(50, 50), 120, true, QStringLiteral("c3")))});
    server.reply("authorAnalytics", "getSpectrumStudents",
                 {.body = pageJson(page(students(100, 20), 120, false, std::nullopt))});
    const auto &provider = spectrum_management::teacherSpectrumStudentsProvider(7);
    ASSERT_TRUE(watchUntilSettled(provider).hasData());
    EXPECT_EQ(root->read(provider).value()->students.size(), 50);

    auto &students = root->notifier(provider);
    // Each load is awaited before the next one starts. The cursor "c3" is known only once the
    // second page is in, and a call made during a load would send nothing.
    test_support::awaitTask(students.loadMore());
    test_support::awaitTask(students.loadMore());
    const auto &last = *root->read(provider).value();
    EXPECT_EQ(last.students.size(), 120);
    EXPECT_FALSE(last.hasMore);
    // Nothing more to ask for: no fourth call.
    test_support::awaitTask(students.loadMore());
    // The first request carries a null cursor and each later one the cursor of the page before it.
    // Comparing the whole list also proves that the last loadMore sent nothing.
    EXPECT_EQ(
        bodies(QStringLiteral("getSpectrumStudents")),
        (QStringList{
            R"({"spectrumProductId":7,"limit":50,"cursor":null,"method":"getSpectrumStudents"})",
            R"({"spectrumProductId":7,"limit":50,"cursor":"c2","method":"getSpectrumStudents"})",
            R"({"spectrumProductId":7,"limit":50,"cursor":"c3","method":"getSpectrumStudents"})"}));
}

TEST_F(StudentsStateTest, AFailedPageKeepsWhatWasLoadedAndAsksForTheSameCursorAgain) {
    server.reply("authorAnalytics", "getSpectrumStudents",
                 {.body = pageJson(page(students(0, 2), 3, true, QStringLiteral("c2")))});
    server.reply("authorAnalytics", "getSpectrumStudents", {.status = 500, .body = "{}"});
    const auto &provider = spectrum_management::teacherSpectrumStudentsProvider(7);
    ASSERT_TRUE(watchUntilSettled(provider).hasData());
    auto &notifier = root->notifier(provider);

    // The loading state is gone again by the time the await returns, so a listener has to catch it
    // on the way. The |= keeps a true once it is seen, whatever states follow.
    bool sawLoading = false;
    subscriptions.push_back(root->listen(provider, [&](const auto *, const auto &next) {
        sawLoading |= next.hasData() && next.value()->isLoadingMore && !next.value()->loadMoreError;
    }));
    test_support::awaitTask(notifier.loadMore());
    EXPECT_TRUE(sawLoading);
    // Copied rather than referenced, because the retry below puts a new state in its place.
    const auto failed = *root->read(provider).value();
    EXPECT_TRUE(failed.loadMoreError);
    EXPECT_FALSE(failed.isLoadingMore);
    // The failure leaves the two students and the cursor "c2" as they were; without that cursor
    // the retry could not ask for the same page.
    EXPECT_EQ(failed.students.size(), 2);
    EXPECT_EQ(failed.nextCursor, QStringLiteral("c2"));

    server.replyAlways("authorAnalytics", "getSpectrumStudents",
                       {.body = pageJson(page(students(2, 1), 3, false, std::nullopt))});
    test_support::awaitTask(notifier.loadMore());
    // The retry brings the one student left, 2 + 1 = 3, and clears the earlier error.
    const auto done = *root->read(provider).value();
    EXPECT_FALSE(done.loadMoreError);
    EXPECT_EQ(done.students.size(), 3);
    const QStringList sent = bodies(QStringLiteral("getSpectrumStudents"));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1], sent[2]) << "the failed page is asked for again";
}

TEST_F(StudentsStateTest, MoreWithoutACursorOrWhileLoadingAsksNothing) {
    // The server claims there is more but names no cursor. Asking again with none would fetch the
    // first page once more, so loadMore has to stay quiet.
    server.reply("authorAnalytics", "getSpectrumStudents",
                 {.body = pageJson(page(students(0, 1), 9, true, std::nullopt))});
    const auto &provider = spectrum_management::teacherSpectrumStudentsProvider(8);
    ASSERT_TRUE(watchUntilSettled(provider).hasData());
    test_support::awaitTask(root->notifier(provider).loadMore());
    // Pending events run before the count is taken, so that a request sent by mistake has a chance
    // to show up in it.
    test_support::drainEvents();
    EXPECT_EQ(bodies(QStringLiteral("getSpectrumStudents")).size(), 1);

    // A second press while a page is on its way sends nothing more.
    server.replyAlways("authorAnalytics", "getSpectrumStudents",
                       {.body = pageJson(page(students(0, 1), 9, true, QStringLiteral("c2")))});
    const auto &other = spectrum_management::teacherSpectrumStudentsProvider(9);
    ASSERT_TRUE(watchUntilSettled(other).hasData());
    // The answer is changed only after the first page has settled, so the next load brings student
    // 1 instead of repeating student 0.
    server.replyAlways("authorAnalytics", "getSpectrumStudents",
                       {.body = pageJson(page(students(1, 1), 9, false, std::nullopt))});
    auto &notifier = root->notifier(other);
    // The first load is held and not awaited, so the second call comes while it is still under
    // way. That call has to finish on its own, without a request, before the first one is awaited.
    auto first = notifier.loadMore();
    test_support::awaitTask(notifier.loadMore());
    test_support::awaitTask(std::move(first));
    // One request for product 8, one for the first page of product 9 and one for its next page;
    // the second press would have made it four.
    EXPECT_EQ(bodies(QStringLiteral("getSpectrumStudents")).size(), 3);
    EXPECT_EQ(root->read(other).value()->students.size(), 2);
}

TEST_F(StudentsStateTest, AStudentsDetailAndALearnersOwnDataAskTheServerOnce) {
    protocol::SpectrumStudentDetail detail;
    detail.displayName = QStringLiteral("林");
    detail.learningSpectrumId = 9;
    detail.drillStats = std::make_shared<protocol::DrillDownStats>();
    detail.learningSpectrum = std::make_shared<protocol::LearningSpectrum>();
    server.reply("authorAnalytics", "getSpectrumStudentDetail",
                 {.body = app_test::jsonText(detail.toJson())});
    // The key is a pair, the product id first and the learning spectrum id second, as the request
    // body checked below shows.
    const auto &detailProvider = spectrum_management::teacherStudentSpectrumDetailProvider({7, 9});
    const auto &loaded = watchUntilSettled(detailProvider);
    ASSERT_TRUE(loaded.hasData());
    EXPECT_EQ((*loaded.value())->displayName, QStringLiteral("林"));
    EXPECT_EQ(root->notifier(detailProvider).spectrumProductId(), 7);

    // One object serves two answers, alone and inside a list. Its two ids are not interchangeable:
    // 5 is the spectrum that the drill statistics are asked by, 8 the learner's copy that
    // getLearningSpectrum is asked by.
    auto access = std::make_shared<protocol::LearningSpectrum>();
    access->id = 8;
    access->spectrumId = 5;
    server.reply("viewerAccess", "getAccesses",
                 {.body = "[" + app_test::jsonText(access->toJson()) + "]"});
    const auto &accesses = watchUntilSettled(spectrum_management::studentDataAccessesProvider);
    ASSERT_TRUE(accesses.hasData());
    EXPECT_EQ(accesses.value()->size(), 1);

    // This answer is written out by hand instead of through toJson, so the field names expected on
    // the wire are checked as well.
    server.reply("viewerAccess", "getMyDrillDownStats",
                 {.body = R"({"edges":[{"parentNodeId":"00000000-0000-4000-8000-000000000001",)"
                          R"("childNodeId":"00000000-0000-4000-8000-000000000002","count":3}]})"});
    const auto &drills = watchUntilSettled(spectrum_management::studentDataDrillStatsProvider(5));
    ASSERT_TRUE(drills.hasData());
    ASSERT_EQ((*drills.value())->edges.size(), 1);
    EXPECT_EQ((*drills.value())->edges[0]->count, 3);

    server.reply("viewerAccess", "getLearningSpectrum",
                 {.body = app_test::jsonText(access->toJson())});
    const auto &copy =
        watchUntilSettled(spectrum_management::studentDataLearningSpectrumProvider(8));
    ASSERT_TRUE(copy.hasData());
    EXPECT_EQ((*copy.value())->id, 8);

    // Each list is compared whole, so a second request for the same data would fail the test just
    // as a wrong body would.
    EXPECT_EQ(
        bodies(QStringLiteral("getSpectrumStudentDetail")),
        QStringList{
            R"({"spectrumProductId":7,"learningSpectrumId":9,"method":"getSpectrumStudentDetail"})"});
    EXPECT_EQ(bodies(QStringLiteral("getAccesses")), QStringList{R"({"method":"getAccesses"})"});
    EXPECT_EQ(bodies(QStringLiteral("getMyDrillDownStats")),
              QStringList{R"({"spectrumId":5,"method":"getMyDrillDownStats"})"});
    EXPECT_EQ(bodies(QStringLiteral("getLearningSpectrum")),
              QStringList{R"({"learningSpectrumId":8,"method":"getLearningSpectrum"})"});
}

TEST_F(StudentsStateTest, FailuresAreErrorsExceptForALearningCopyWhichIsNone) {
    server.reply("authorAnalytics", "getSpectrumStudents", {.status = 500, .body = "{}"});
    EXPECT_TRUE(
        watchUntilSettled(spectrum_management::teacherSpectrumStudentsProvider(7)).hasError());
    // The request itself succeeds here, with a JSON null as its body. The provider turns that into
    // an error, so a page that has data also has a detail.
    server.reply("authorAnalytics", "getSpectrumStudentDetail", {.body = "null"});
    EXPECT_TRUE(watchUntilSettled(spectrum_management::teacherStudentSpectrumDetailProvider({7, 9}))
                    .hasError())
        << "no detail is nothing to show";
    server.reply("viewerAccess", "getMyDrillDownStats", {.status = 500, .body = "{}"});
    EXPECT_TRUE(
        watchUntilSettled(spectrum_management::studentDataDrillStatsProvider(5)).hasError());
    server.reply("viewerAccess", "getLearningSpectrum", {.status = 500, .body = "{}"});
    // Here a server error settles as data holding a null pointer. hasData alone therefore does not
    // mean there is a copy, and the pointer needs its own check before use.
    const auto &copy =
        watchUntilSettled(spectrum_management::studentDataLearningSpectrumProvider(8));
    ASSERT_TRUE(copy.hasData());
    EXPECT_EQ(*copy.value(), nullptr);
}

}  // namespace
