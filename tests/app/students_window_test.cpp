// The data tab's ways to a learner's progress, through the program's own window against the fake
// server: as an author, the activity ranking to a product's students, more of them, one student
// and the read-only preview of the spectrum as that student sees it; turned to the learner's
// side, the spectrums they learn and their own statistics for one. Clicks land where the pointer
// is.

#include "app/home/first_use_manifesto.h"
#include "app/home/signed_home_page.h"
#include "author_window_fixture.h"
#include "features/spectrum_management/dashboard/author_dashboard_view.h"
#include "features/spectrum_management/dashboard/dashboard_parts.h"
#include "features/spectrum_management/dashboard/data_page.h"
#include "features/spectrum_management/dashboard/student_activity_view.h"
#include "features/spectrum_management/learner_data/student_data_view.h"
#include "features/spectrum_management/learner_data/student_spectrum_data_detail_page.h"
#include "features/spectrum_management/products/product_grid.h"
#include "features/spectrum_management/statistics/student_progress_views.h"
#include "features/spectrum_management/statistics/teacher_spectrum_students_page.h"
#include "features/spectrum_management/statistics/teacher_student_spectrum_detail_page.h"
#include "learning_records.h"
#include "lib/ui/buttons.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/tabs.h"
#include "protocol/features/learning/learning.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/production/production.h"
#include "shared/cards/spectrum_card.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "widgets/shared/client_switch.h"

#include <QLabel>

namespace {

using test_support::waitUntil;

// Both ids are fixed literals, so the fixture's base class gets the same pair in each run.
const QUuid kUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c010"));
const QUuid kAuthorId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c020"));

// The id is a version 5 UUID hashed from the name under a null namespace, so the same name gives
// the same id in every run and two nodes of one name would collide. Children are given as ids, so
// a child has to be made before its parent.
std::shared_ptr<protocol::ServerNode> node(const QString &name, protocol::ServerNodeKind kind,
                                           QList<QUuid> children = {}) {
    auto made = std::make_shared<protocol::ServerNode>();
    made->id = QUuid::createUuidV5(QUuid(), name);
    made->title = name;
    made->kind = kind;
    made->childrenIds = std::move(children);
    return made;
}

// A section over a problem node whose one problem has a solution flow of two steps.
struct Spectrum {
    // Members are initialised in the order they are declared, and the later ones read the earlier:
    // `section` takes `problem->id`, and `spectrum` takes both. Moving this below either of them
    // would have them read a pointer that is not built yet.
    std::shared_ptr<protocol::ServerNode> problem = [] {
        auto made = node(QStringLiteral("一元二次方程"), protocol::ServerNodeKind::problem);
        auto example = std::make_shared<protocol::Problem>();
        example->name = QStringLiteral("例题");
        // This id is used three times: here, as the id of the content object, and as text in the
        // flow's scopeRefId. The three must agree for the flow to belong to this problem.
        example->contentId = QUuid::createUuidV5(QUuid(), QStringLiteral("例题"));
        example->content = std::make_shared<protocol::ProblemContent>();
        example->content->id = example->contentId;
        // The raw literal leaves \n as a backslash and a letter, which the JSON parser turns into
        // a newline. An ordinary literal would put a bare line break inside a JSON string, which
        // JSON forbids.
        example->content->content = QStringLiteral(R"([{"insert":"解方程 x^2 = 4\n"}])");
        made->problems = {example};
        return made;
    }();
    // The section holds only the problem's id, so the problem itself must also be put in the
    // spectrum's `nodes`.
    std::shared_ptr<protocol::ServerNode> section =
        node(QStringLiteral("方程"), protocol::ServerNodeKind::section, {problem->id});
    std::shared_ptr<protocol::Spectrum> spectrum = [this] {
        auto made = std::make_shared<protocol::Spectrum>();
        made->id = 300;
        made->spectrumName = QStringLiteral("代数初步");
        made->nodes = {section, problem};
        // Only the section is a root; the problem is reached through the section's childrenIds.
        made->rootNodeOrder = {section->id};
        auto flow = std::make_shared<protocol::SolutionFlow>();
        flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
        // The flow is tied to the problem by its content id, written without braces, and not by
        // the id of the node.
        flow->scopeRefId = problem->problems.first()->contentId->toString(QUuid::WithoutBraces);
        // Two segments, with ids hashed from "step 0" and "step 1". The learner's test expects
        // exactly two cards on the canvas, so a change to this count has to be made there too.
        for (int step = 0; step < 2; ++step) {
            auto segment = std::make_shared<protocol::SolutionSegment>();
            segment->id = QUuid::createUuidV5(QUuid(), QStringLiteral("step %1").arg(step));
            segment->type = protocol::SolutionSegmentType::logical;
            flow->segments.append(segment);
        }
        made->solutionFlows = QList{flow};
        return made;
    }();
};

// Builds the dashboard reply with a single activity entry, so the ranking has one row. The product
// id 7 comes back later in the path "/data/author/7/students" and in the body of the students
// request. The seat and consumption parts are present but left at their defaults.
std::shared_ptr<protocol::AuthorDashboardStats> dashboard() {
    auto stats = std::make_shared<protocol::AuthorDashboardStats>();
    stats->seatStats = std::make_shared<protocol::SeatUsageStats>();
    stats->consumptionStats = std::make_shared<protocol::ConsumptionOverview>();
    stats->activityStats = std::make_shared<protocol::StudentActivityOverview>();
    auto activity = std::make_shared<protocol::SpectrumActivitySummary>();
    activity->spectrumProductId = 7;
    activity->spectrumName = QStringLiteral("代数初步");
    activity->activeStudents7d = 3;
    activity->totalVisits7d = 12;
    stats->activityStats->perSpectrumActivity = {activity};
    return stats;
}

// Builds one page of students numbered `from` to `from + count - 1`. Everything about a student
// follows from the number: 55 gives the learning spectrum id 555 and the name "学生 55". The total
// is 60 on each page, which matches the two pages of 50 and 10 that SetUp asks for.
QByteArray studentsPage(int from, int count, bool hasMore) {
    protocol::SpectrumStudentsOverview page;
    for (int i = from; i < from + count; ++i) {
        auto student = std::make_shared<protocol::SpectrumStudentSummary>();
        student->viewerId = QUuid::createUuidV5(QUuid(), QString::number(i));
        student->learningSpectrumId = 500 + i;
        student->displayName = QStringLiteral("学生 %1").arg(i);
        page.students.push_back(student);
    }
    page.totalAuthorizedStudents = 60;
    page.hasMore = hasMore;
    // The cursor is set only when another page follows. Its text "c2" is what the author's test
    // looks for in the second request.
    if (hasMore)
        page.nextCursor = QStringLiteral("c2");
    return app_test::jsonText(page.toJson());
}

// Puts the fake server's replies in place before a test calls `launch`, for the author's side and
// the learner's side alike, so both tests run against the same sample spectrum.
class StudentsWindowTest : public app_test::AuthorWindowTest {
protected:
    StudentsWindowTest()
        : AuthorWindowTest(kUserId, kAuthorId) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        server.replyAlways("spectrum", "findSpectrums", {.body = "[]"});
        server.replyAlways("spectrumAccess", "getPendingAccessRequests", {.body = "[]"});
        server.replyAlways("spectrumAccess", "getMyAccessRequests", {.body = "[]"});
        server.replyAlways("authorAnalytics", "getDashboardStats",
                           {.body = app_test::jsonText(dashboard()->toJson())});
        server.replyAlways("spectrumProduct", "getOnesProducts",
                           {.body = app_test::jsonText(protocol::SpectrumProducts().toJson())});
        // These two replies differ and are meant to be used in turn: the opening request gets
        // students 0 to 49 with a cursor, the next gets 50 to 59 without one. Swapping them would
        // break the counts of 50 and then 60.
        server.reply("authorAnalytics", "getSpectrumStudents", {.body = studentsPage(0, 50, true)});
        server.reply("authorAnalytics", "getSpectrumStudents",
                     {.body = studentsPage(50, 10, false)});
        // This one reply answers for whichever student is asked about, so its name and id are
        // chosen to fit number 55, the tile that the author's test clicks.
        auto detail = std::make_shared<protocol::SpectrumStudentDetail>();
        detail->displayName = QStringLiteral("学生 55");
        detail->learningSpectrumId = 555;
        detail->drillStats = std::make_shared<protocol::DrillDownStats>();
        detail->learningSpectrum = std::make_shared<protocol::LearningSpectrum>();
        detail->learningSpectrum->spectrum = sample.spectrum;
        // A single status, on the problem node, gives a single row in the proficiency list. The
        // learner's reply below reuses it, so both tests expect one tile.
        auto status = std::make_shared<protocol::LearningStatus>();
        status->nodeId = sample.problem->id;
        status->reviewStage = 1.0;
        detail->learningSpectrum->learningStatuses = QList{status};
        server.replyAlways("authorAnalytics", "getSpectrumStudentDetail",
                           {.body = app_test::jsonText(detail->toJson())});
        server.replyAlways("authorAnalytics", "getSectionPreviewNode", {.body = "null"});

        // 12 is the id of the learning copy and 300 that of the spectrum it was made from, the
        // same as the sample's. The path and the preview source in the learner's test carry 12.
        auto mine = learning_records::learningCopy(12, 300, QStringLiteral("代数初步"));
        mine->spectrum = sample.spectrum;
        server.replyAlways(
            "viewerAccess", "getAccesses",
            {.body = learning_records::listJson<protocol::LearningSpectrum>({mine})});
        auto stats = std::make_shared<protocol::DrillDownStats>();
        auto edge = std::make_shared<protocol::DrillDownEdgeCount>();
        // The edge runs from the section to the problem, the same parent and child as in the
        // sample, so both its ends are nodes of the spectrum.
        edge->parentNodeId = sample.section->id;
        edge->childNodeId = sample.problem->id;
        edge->count = 4;
        stats->edges = {edge};
        server.replyAlways("viewerAccess", "getMyDrillDownStats",
                           {.body = app_test::jsonText(stats->toJson())});
        // The copy shares the spectrum pointer with `mine`, but the list of statuses is replaced
        // on the copy alone. The list reply was already turned into JSON above, so it is not
        // affected.
        auto fetched = std::make_shared<protocol::LearningSpectrum>(*mine);
        fetched->learningStatuses = QList{status};
        server.replyAlways("viewerAccess", "getLearningSpectrum",
                           {.body = app_test::jsonText(fetched->toJson())});
    }

    // The data page's switch turned to `author` by a click, when it is not there already.
    void turnSwitch(spectrum_management::DataPage *page, bool author) {
        // The click is sent to a place on the screen, so the switch must be laid out first. A
        // click flips the value, hence the check before it: clicking a switch that already stands
        // right would turn it away. A failed ASSERT leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(waitUntil([&] { return app_test::placed(page->clientSwitch()); }));
        if (page->clientSwitch()->value() != author)
            app_test::clickAt(page->clientSwitch());
        ASSERT_TRUE(waitUntil([&] { return page->clientSwitch()->value() == author; }));
    }

    // Built with the fixture, before SetUp reads it. GoogleTest makes a new fixture object for
    // each test, so changes to the sample do not carry over.
    Spectrum sample;
};

TEST_F(StudentsWindowTest, AnAuthorGoesFromTheRankingToAStudentAndTheirPreview) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1100, 800)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    spectrum_management::DataPage *data = app_test::openDataTab(*running);
    ASSERT_NE(data, nullptr);
    ASSERT_NO_FATAL_FAILURE(turnSwitch(data, true));

    // "学生活跃", then the ranking's row.
    spectrum_management::AuthorDashboardView *dashboardView = nullptr;
    // The view is looked up again on each try, so the pointer kept afterwards is the one from the
    // try that met all the conditions.
    ASSERT_TRUE(waitUntil([&] {
        dashboardView = visible<spectrum_management::AuthorDashboardView>();
        return dashboardView && dashboardView->tabs() &&
               app_test::placed(dashboardView->tabs()->bar());
    }));
    ui::Tabs *tabs = dashboardView->tabs();
    // Checking the label before the click makes a changed tab order fail here, and not later on a
    // wrong page.
    ASSERT_EQ(tabs->tabText(2), QStringLiteral("学生活跃"));
    app_test::clickAt(tabs->bar(), Qt::LeftButton, tabs->tabRect(2).center());
    ASSERT_TRUE(waitUntil([&] { return tabs->currentIndex() == 2; }));
    spectrum_management::StudentActivityView *activity = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        activity = visible<spectrum_management::StudentActivityView>();
        return activity && activity->ranking().size() == 1 &&
               app_test::placed(activity->ranking().first());
    }));
    // A row may lie outside the visible part of the page, where a click at its position would miss
    // it, so it is scrolled into view first.
    ASSERT_TRUE(app_test::wheelIntoView(activity->ranking().first()));
    app_test::clickAt(activity->ranking().first());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/data/author/7/students"); }))
        << topPath().toStdString();

    // Fifty students, then "加载更多" for the rest.
    spectrum_management::TeacherSpectrumStudentsPage *students = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        students = visible<spectrum_management::TeacherSpectrumStudentsPage>();
        return students && students->tiles().size() == 50 &&
               app_test::placed(students->loadMoreButton());
    }));
    EXPECT_EQ(students->title(), QStringLiteral("代数初步"));
    ASSERT_TRUE(app_test::wheelIntoView(students->loadMoreButton()));
    app_test::clickAt(students->loadMoreButton());
    ASSERT_TRUE(waitUntil([&] { return students->tiles().size() == 60; }));
    EXPECT_EQ(students->countLine()->text(), QStringLiteral("共展示 60 条"));
    bool askedMore = false;
    // All requests are searched, since others may have been sent in between. The two literals join
    // into one string that is compared whole, so the order of the keys counts too.
    for (const auto &request : server.requests())
        askedMore |= request.body == R"({"spectrumProductId":7,"limit":50,"cursor":"c2",)"
                                     R"("method":"getSpectrumStudents"})";
    EXPECT_TRUE(askedMore);

    // A student of the second page, brought into view by the wheel.
    spectrum_management::StudentSummaryTile *tile = students->tiles()[55];
    ASSERT_TRUE(app_test::wheelIntoView(tile));
    app_test::clickAt(tile);
    spectrum_management::TeacherStudentSpectrumDetailPage *detail = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        detail = visible<spectrum_management::TeacherStudentSpectrumDetailPage>();
        return detail && detail->content() && app_test::placed(detail->previewBlock());
    })) << topPath().toStdString()
        << " " << calls(QStringLiteral("getSpectrumStudentDetail"));
    // The path shows which tile was clicked, because 555 comes from that student's summary. The
    // title alone would not, as the detail reply is the same for any student.
    EXPECT_TRUE(topPath().startsWith(QStringLiteral("/data/author/7/students/555")))
        << topPath().toStdString();
    EXPECT_EQ(detail->title(), QStringLiteral("学生 55"));
    ASSERT_NE(detail->proficiencyList(), nullptr);
    EXPECT_EQ(detail->proficiencyList()->tiles().size(), 1);

    // The preview block's entry opens the section read-only, as the student sees it.
    ASSERT_NE(detail->previewBlock()->entry(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(detail->previewBlock()->entry()); }));
    app_test::clickAt(detail->previewBlock()->entry());
    node_content::PreviewNodePage *preview = nullptr;
    // The assignment inside the predicate keeps the page for the checks below, and its null value
    // keeps the wait going.
    ASSERT_TRUE(waitUntil([&] { return (preview = topOverlay<node_content::PreviewNodePage>()); }));
    EXPECT_EQ(preview->contentView()->args()->node->id, sample.section->id);
    // The request need not have gone out by the time the overlay is up, so it is waited for; more
    // than one call is accepted.
    EXPECT_TRUE(waitUntil([&] { return calls(QStringLiteral("getSectionPreviewNode")) >= 1; }));
}

TEST_F(StudentsWindowTest, ALearnerOpensTheirOwnStatisticsFromTheDataTab) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1100, 800)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    spectrum_management::DataPage *data = app_test::openDataTab(*running);
    ASSERT_NE(data, nullptr);
    ASSERT_NO_FATAL_FAILURE(turnSwitch(data, false));

    spectrum_management::StudentDataView *mine = nullptr;
    cards::SpectrumCard *card = nullptr;
    // The list reply holds one learning copy, so the first card found is the one wanted. The grid
    // is checked first, as the card is only looked for once it exists.
    ASSERT_TRUE(waitUntil([&] {
        mine = visible<spectrum_management::StudentDataView>();
        card = mine && mine->grid() ? mine->findChild<cards::SpectrumCard *>() : nullptr;
        return card && app_test::placed(card->tapArea());
    }));
    // Counted before the click, so that the comparison on the detail page shows only the calls
    // that opening it caused.
    const int listed = calls(QStringLiteral("getAccesses"));
    app_test::clickAt(card->tapArea());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/data/student/12"); }))
        << topPath().toStdString();

    spectrum_management::StudentSpectrumDataDetailPage *page = nullptr;
    spectrum_management::ProficiencyList *rows = nullptr;
    // The cast gives null while the section is some other widget, so the wait goes on until the
    // real list stands there with its row laid out.
    ASSERT_TRUE(waitUntil([&] {
        page = visible<spectrum_management::StudentSpectrumDataDetailPage>();
        rows =
            page ? qobject_cast<spectrum_management::ProficiencyList *>(page->proficiencySection())
                 : nullptr;
        return rows && rows->tiles().size() == 1 && app_test::placed(rows->tiles().first());
    }));
    EXPECT_EQ(page->title(), QStringLiteral("代数初步"));
    EXPECT_NE(page->drillSection()->objectName(), QStringLiteral("pendingSection"));
    EXPECT_EQ(calls(QStringLiteral("getAccesses")), listed) << "the detail reuses the loaded list";

    app_test::clickAt(rows->tiles().first());
    node_content::PreviewNodePage *preview = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (preview = topOverlay<node_content::PreviewNodePage>()); }));
    const auto &args = *preview->contentView()->args();
    EXPECT_EQ(args.node->id, sample.problem->id);
    // An ASSERT and not an EXPECT, because the next two lines read through the optional and must
    // not run when it is empty.
    ASSERT_TRUE(args.viewerPreviewSource.has_value());
    EXPECT_EQ(args.viewerPreviewSource->kind, node_editing::ViewerPreviewSourceKind::viewer);
    // The source names the learner's copy, 12, and not the spectrum, 300.
    EXPECT_EQ(args.viewerPreviewSource->learningSpectrumId, 12);

    // The problem's flow shows on the card's canvas, read-only: no way into the flow editor.
    solution_flow::SolutionFlowPreview *flowCard = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        flowCard = preview->findChild<solution_flow::SolutionFlowPreview *>();
        return flowCard && flowCard->canvasArea() &&
               flowCard->canvasArea()->canvas()->cards().size() == 2 && app_test::placed(flowCard);
    }));
    EXPECT_EQ(flowCard->editorButton(), nullptr);
    // The check above covers the flow card's own button; this one goes through every button below
    // the page, at any depth, so an entry placed outside the card is caught by its text.
    for (const QAbstractButton *button : preview->findChildren<QAbstractButton *>())
        EXPECT_NE(button->text(), QStringLiteral("进入逻辑脉络编辑器"));
}

}  // namespace
