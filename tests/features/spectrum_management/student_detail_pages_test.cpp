// One student's progress as their author reads it, and a learner's own statistics: the requests
// each page sends, the sections with their fallbacks, and the read-only previews they open.

#include "app_fakes.h"
#include "features/spectrum_management/learner_data/student_spectrum_data_detail_page.h"
#include "features/spectrum_management/statistics/drill_views.h"
#include "features/spectrum_management/statistics/student_progress_views.h"
#include "features/spectrum_management/statistics/teacher_student_spectrum_detail_page.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "protocol/features/learning/learning.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "services/node_editing/content_init_args.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/fake_session.h"
#include "support/widget_rendering.h"
#include "widget_test_helpers.h"
#include "widgets/shared/app_controls.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace spectrum_management;

// The id is a version 5 UUID made from the name alone, so the same name gives the same id in every
// call and every test. Two nodes of one title in one spectrum would therefore share an id, and a
// made-up name such as "gone" gives an id that no node here has.
std::shared_ptr<protocol::ServerNode> pageNode(const QString &name, protocol::ServerNodeKind kind,
                                               const QList<QUuid> &children = {}) {
    auto made = std::make_shared<protocol::ServerNode>();
    made->id = QUuid::createUuidV5(QUuid(), name);
    made->title = name;
    made->kind = kind;
    made->childrenIds = children;
    return made;
}

// A null node yields a status whose id comes from the name "nowhere", which matches none of the
// sample's nodes. Leaving out the stage leaves reviewStage empty, so the status exists but carries
// no figure.
std::shared_ptr<protocol::LearningStatus> statusOn(const std::shared_ptr<protocol::ServerNode> &of,
                                                   std::optional<double> stage = std::nullopt) {
    auto made = std::make_shared<protocol::LearningStatus>();
    made->nodeId = of ? of->id : QUuid::createUuidV5(QUuid(), QStringLiteral("nowhere"));
    made->reviewStage = stage;
    return made;
}

// Each tuple reads parent, child, count, and both nodes must be non-null because their ids are
// taken at once. An empty list still gives a stats object, only one with no edges, which is how
// the tests describe a student who never drilled down.
std::shared_ptr<protocol::DrillDownStats>
drills(const QList<std::tuple<std::shared_ptr<protocol::ServerNode>,
                              std::shared_ptr<protocol::ServerNode>, int>> &edges) {
    auto made = std::make_shared<protocol::DrillDownStats>();
    for (const auto &[from, to, count] : edges) {
        auto edge = std::make_shared<protocol::DrillDownEdgeCount>();
        edge->parentNodeId = from->id;
        edge->childNodeId = to->id;
        edge->count = count;
        made->edges.push_back(edge);
    }
    return made;
}

// A section over two problems and a sub-section; the problems' titles sort the other way round
// from their order. The root order names a node that is not there first.
struct Sample {
    // Declaration order matters in this struct: the initializers run from top to bottom, so the
    // three children have to stand before the section that reads their ids, and all four nodes
    // before the spectrum that lists them.
    std::shared_ptr<protocol::ServerNode> late =
        pageNode(QStringLiteral("b 二次函数"), protocol::ServerNodeKind::problem);
    std::shared_ptr<protocol::ServerNode> early =
        pageNode(QStringLiteral("a 一次函数"), protocol::ServerNodeKind::problem);
    std::shared_ptr<protocol::ServerNode> part =
        pageNode(QStringLiteral("c 定义"), protocol::ServerNodeKind::section);
    // The children are listed as b, a, c, so a page that kept this order would show "b 二次函数"
    // first, while one that sorts by title shows "a 一次函数" first.
    std::shared_ptr<protocol::ServerNode> top = pageNode(
        QStringLiteral("函数"), protocol::ServerNodeKind::section, {late->id, early->id, part->id});
    // The lambda runs once while the sample is being built. The spectrum holds the same node
    // objects as the fields above, so a change made to a node through one shows through the other.
    std::shared_ptr<protocol::Spectrum> spectrum = [this] {
        auto made = std::make_shared<protocol::Spectrum>();
        made->id = 100;
        made->spectrumName = QStringLiteral("高一数学");
        made->nodes = {late, early, part, top};
        made->rootNodeOrder = {QUuid::createUuidV5(QUuid(), QStringLiteral("gone")), top->id};
        return made;
    }();
};

// Each call makes a new detail and a new learning spectrum, which a test may alter freely. The
// inner spectrum is the sample's own object, though: resetting the pointer only detaches this
// detail, while editing what it points to would change the sample.
std::shared_ptr<protocol::SpectrumStudentDetail> studentDetail(const Sample &sample) {
    auto detail = std::make_shared<protocol::SpectrumStudentDetail>();
    detail->displayName = QStringLiteral("林小雨");
    detail->learningSpectrumId = 9;
    detail->masteredNodeCount = 7;
    detail->totalProblemNodeCount = 12;
    detail->drillStats = drills({{sample.top, sample.late, 3}});
    detail->learningSpectrum = std::make_shared<protocol::LearningSpectrum>();
    detail->learningSpectrum->spectrum = sample.spectrum;
    // Four statuses, of which two can become rows: one problem with a stage, one problem without,
    // then a section and an unknown node that the stage list has to drop.
    detail->learningSpectrum->learningStatuses =
        QList{statusOn(sample.late, 2.0), statusOn(sample.early), statusOn(sample.part),
              statusOn(nullptr)};
    return detail;
}

class StudentDetailPagesTest : public ::testing::Test {
protected:
    // The client talks to the fixture's own fake server, and the override in the root container is
    // what hands it to the pages. No window is made here, so that a test can choose the brightness
    // first.
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        root = state::Container::root({app::clientProvider.overrideWithValue(client)});
    }
    // The order goes from the inside out: overlays are closed while their window still exists, the
    // router returns home so that the opened pages leave the stack, then the window goes, and the
    // container is disposed last because the widgets were attached to it. Events are drained
    // between the steps so that queued work runs while what it refers to is still there.
    void TearDown() override {
        // A test that stops before showing a window leaves both pointers null, so each is checked.
        if (window)
            for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
                overlay->done();
        if (router)
            router->go(QStringLiteral("/"));
        test_support::drainEvents();
        window.reset();
        test_support::drainEvents();
        root->dispose();
        test_support::drainEvents();
    }

    // Builds the window, the theme, the toast area and a router starting at the home route. It
    // returns nothing because the ASSERT at its end only compiles in a void function; a failure
    // there leaves this function but not the test that called it.
    void showWindow(ui::Brightness brightness = ui::Brightness::light) {
        window = std::make_unique<QWidget>();
        // Attached before the router builds its first page, so that the pages come up below the
        // overridden client.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        // Three routes are enough: an empty home to return to, the author's page of a student, and
        // the learner's own page. The page builders run when a location is opened, not when the
        // router is made.
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {QStringLiteral("/"), QStringLiteral("home"),
                 [](const router::RouteMatch &) { return new QWidget(); }},
                {QStringLiteral("/student/:productId/:learningId"), QStringLiteral("student"),
                 [](const router::RouteMatch &match) {
                     // Tells a parameter that is absent from one that is present but empty: the
                     // first gives nullopt, the second an empty string. The page can then decide
                     // for itself when to fall back to another name.
                     const auto query = [&](const QString &key) -> std::optional<QString> {
                         if (!match.queryParameters.contains(key))
                             return std::nullopt;
                         return match.queryParameters.value(key);
                     };
                     // "/student/7/9" gives product 7 and learning spectrum 9. Text that is not a
                     // number would become 0, since toLongLong reports failure that way.
                     return new TeacherStudentSpectrumDetailPage(
                         match.pathParameters.value(QStringLiteral("productId")).toLongLong(),
                         match.pathParameters.value(QStringLiteral("learningId")).toLongLong(),
                         query(QStringLiteral("displayName")),
                         query(QStringLiteral("spectrumName")));
                 }},
                {QStringLiteral("/mine"), QStringLiteral("mine"),
                 [this](const router::RouteMatch &) {
                     // The member is read each time the route is built, so a test has to fill it
                     // before it opens "/mine", and a later change counts for the next page.
                     return new StudentSpectrumDataDetailPage(access);
                 }},
            },
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        window->resize(640, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Pushes the location and waits for either outcome of the load, the content or the error
    // widget, so callers must check which one they got. The wait looks at whichever student page
    // is on top, and a timeout is recorded without stopping, so the result may also be null.
    TeacherStudentSpectrumDetailPage *openStudent(const QString &location) {
        if (!window)
            showWindow();
        router->push(location);
        TeacherStudentSpectrumDetailPage *page = nullptr;
        EXPECT_TRUE(test_support::waitUntil([&] {
            // The cast gives null while a page of another type is on top, which keeps the wait
            // going instead of reading the wrong page.
            page = qobject_cast<TeacherStudentSpectrumDetailPage *>(stack->topPage());
            return page && (page->content() || page->findChild<app::OnErrorWidget *>());
        }));
        test_support::drainEvents();
        return page;
    }

    // Opens the learner's page and waits until neither section spins.
    StudentSpectrumDataDetailPage *openMine() {
        // A window that a test has already shown is kept, which lets the gallery open this page in
        // dark colours; otherwise a light one is made.
        if (!window)
            showWindow();
        router->push(QStringLiteral("/mine"));
        StudentSpectrumDataDetailPage *page = nullptr;
        EXPECT_TRUE(test_support::waitUntil([&] {
            page = qobject_cast<StudentSpectrumDataDetailPage *>(stack->topPage());
            if (!page)
                return false;
            // A page with no drill section has no spectrum to work with and shows its broken state
            // at once, so there is nothing to wait for.
            if (!page->drillSection())
                return true;
            // Waiting can take three forms: a placeholder known by its object name, a spinner
            // somewhere inside the section, or a section that is itself the spinner. The last
            // needs its own test because findChild looks at descendants only.
            const auto spins = [](QWidget *section) {
                return section->objectName() == QStringLiteral("pendingSection") ||
                       section->findChild<ui::CircularProgress *>() ||
                       qobject_cast<ui::CircularProgress *>(section);
            };
            // The two sections are filled by separate requests, so one being ready says nothing
            // about the other.
            return !spins(page->drillSection()) && !spins(page->proficiencySection());
        }));
        test_support::drainEvents();
        return page;
    }

    // Gives the bodies in the order the server holds the requests. Comparing the result with a
    // list of one therefore checks the exact text and also that the request went out just once.
    QStringList bodiesOf(const QString &method) const {
        QStringList found;
        for (const auto &request : server.requests())
            if (request.method == method)
                found.push_back(QString::fromUtf8(request.body));
        return found;
    }

    // Collects the texts of the empty-section labels below a widget. findChildren leaves out the
    // widget it is called on, so a section that is itself such a label is looked at separately.
    static QStringList messagesIn(const QWidget *widget) {
        QStringList found;
        for (const QLabel *label :
             widget->findChildren<QLabel *>(QStringLiteral("progressEmptySection")))
            found << label->text();
        if (const auto *label = qobject_cast<const QLabel *>(widget);
            label && label->objectName() == QStringLiteral("progressEmptySection"))
            found << label->text();
        return found;
    }

    // Keeps the order of the tiles, so comparing the result checks sorting and filtering together.
    static QStringList rowTitles(const ProficiencyList *list) {
        QStringList titles;
        for (const ProficiencyTile *tile : list->tiles())
            titles << tile->row().node->title;
        return titles;
    }

    // Only the overlay opened last is examined. If it never becomes a preview the wait fails and
    // null comes back, so callers assert on the result before reading its arguments.
    node_content::PreviewNodePage *waitForPreview() {
        node_content::PreviewNodePage *preview = nullptr;
        EXPECT_TRUE(test_support::waitUntil([&] {
            const auto open = ui::Overlay::openOverlays(window.get());
            preview = open.isEmpty() ? nullptr
                                     : qobject_cast<node_content::PreviewNodePage *>(open.last());
            return preview != nullptr;
        }));
        return preview;
    }

    // Draining first lets pending layout and painting work finish before the picture is taken. The
    // brightness is appended to the name, so "student-detail-page" in dark colours is saved as
    // "student-detail-page-dark" and the two passes do not overwrite each other.
    void renderGallery(const QString &name, ui::Brightness brightness) const {
        test_support::drainEvents();
        const QString file = QStringLiteral("%1-%2").arg(name, brightness == ui::Brightness::dark
                                                                   ? QStringLiteral("dark")
                                                                   : QStringLiteral("light"));
        EXPECT_TRUE(test_support::saveRendering(window.get(), QStringLiteral(GALLERY_DIR), file))
            << file.toStdString();
    }

    // Declared first and so destroyed last, after the client that was given its address.
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<router::Router> router;
    // The stack and the toast area are plain pointers into the current window's widgets. Each
    // showWindow sets them anew, and they must not be used once that window is gone.
    router::PageStack *stack = nullptr;
    ui::ToastArea *area = nullptr;
    // What "/mine" shows. The tests replace or alter it between openings to move the page from one
    // state to the next.
    std::shared_ptr<protocol::LearningSpectrum> access;
};

// ---- The author's page of one student ---------------------------------------------------------

TEST_F(StudentDetailPagesTest, AStudentsPageShowsTheSummaryDrillsStagesAndWhereThePreviewStarts) {
    const Sample sample;
    // The reply has to be in place before the page opens, because opening it is what sends the
    // request.
    server.replyAlways("authorAnalytics", "getSpectrumStudentDetail",
                       {.body = app_test::jsonText(studentDetail(sample)->toJson())});
    TeacherStudentSpectrumDetailPage *page = openStudent(QStringLiteral("/student/7/9"));
    ASSERT_NE(page, nullptr);
    // The whole body is compared as text, so the order of the keys counts as well as the two ids
    // taken from the route.
    EXPECT_EQ(bodiesOf(QStringLiteral("getSpectrumStudentDetail")),
              QStringList{R"({"spectrumProductId":7,"learningSpectrumId":9,)"
                          R"("method":"getSpectrumStudentDetail"})"});
    // openStudent also returns a page whose load failed, and such a page need not have a card or
    // lists to read.
    ASSERT_NE(page->content(), nullptr);
    // Without names in the route the loaded ones serve.
    EXPECT_EQ(page->title(), QStringLiteral("林小雨"));
    EXPECT_EQ(page->summaryCard()->spectrumNameText(), QStringLiteral("高一数学"));
    EXPECT_NE(page->drillOverview(), nullptr);
    ASSERT_NE(page->proficiencyList(), nullptr);
    // Problem nodes only, by title; a section's status and an unknown node's are left out.
    EXPECT_EQ(rowTitles(page->proficiencyList()), (QStringList{"a 一次函数", "b 二次函数"}));
    // The second tile is "b 二次函数", the problem given stage 2.0; the first has a status without a
    // stage.
    EXPECT_EQ(page->proficiencyList()->tiles()[1]->stageText(), QStringLiteral("阶段 2.0"));
    EXPECT_TRUE(page->sectionMessages().isEmpty());
    // The missing root is skipped for the next one.
    EXPECT_EQ(page->previewBlock()->subtitle(), QStringLiteral("以根节点入口进入只读预览：函数"));

    // Set before the press, so that a request from the preview finds an answer as soon as it
    // opens.
    server.replyAlways("authorAnalytics", "getSectionPreviewNode", {.body = "null"});
    QTest::mouseClick(page->previewBlock()->entry(), Qt::LeftButton);
    node_content::PreviewNodePage *preview = waitForPreview();
    ASSERT_NE(preview, nullptr);
    const auto &args = *preview->contentView()->args();
    // Three ids are in play and all differ: 100 for the spectrum, 9 for the student's learning
    // spectrum and 7 for the product. Passing one in place of another would fail one of the checks
    // below.
    EXPECT_EQ(args.spectrumId, 100);
    ASSERT_NE(args.node, nullptr);
    // Compared by id and not by pointer, because the page built its nodes from the JSON reply and
    // they are other objects than the sample's.
    EXPECT_EQ(args.node->id, sample.top->id);
    EXPECT_TRUE(args.viewerReadonly);
    EXPECT_EQ(args.learningSpectrumId, 9);
    ASSERT_TRUE(args.viewerPreviewSource.has_value());
    EXPECT_EQ(args.viewerPreviewSource->kind,
              node_editing::ViewerPreviewSourceKind::authorAnalytics);
    EXPECT_EQ(args.viewerPreviewSource->learningSpectrumId, 9);
    EXPECT_EQ(args.viewerPreviewSource->spectrumProductId, 7);
    EXPECT_FALSE(args.contentSource.has_value());
}

// Three loads in turn, each on its own location and with a new standing reply: a copy without a
// spectrum, a copy with nothing to list, and a server error. Together they fix the order in which
// names are chosen.
TEST_F(StudentDetailPagesTest, WithoutASpectrumOrAfterAFailureTheStudentsPageFallsBack) {
    const Sample sample;
    // A copy without its spectrum: both sections say the data is broken, the card still shows
    // with the route's spectrum name.
    auto bare = studentDetail(sample);
    // A name of blanks only counts as none. The route gives no student name either, so the title
    // ends at the general "学生详情".
    bare->displayName = QStringLiteral("  ");
    // Detaches the spectrum from this detail only; the sample still holds it for the next case.
    bare->learningSpectrum->spectrum.reset();
    server.replyAlways("authorAnalytics", "getSpectrumStudentDetail",
                       {.body = app_test::jsonText(bare->toJson())});
    TeacherStudentSpectrumDetailPage *page =
        openStudent(QStringLiteral("/student/7/9?spectrumName=%E5%87%BD%E6%95%B0"));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->content(), nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("学生详情"));
    EXPECT_EQ(page->summaryCard()->spectrumNameText(), QStringLiteral("函数"));
    // The same message is expected twice, once for the drill section and once for the stage
    // section.
    EXPECT_EQ(page->sectionMessages(), (QStringList{"题谱数据异常", "题谱数据异常"}));
    EXPECT_EQ(page->previewBlock()->entry(), nullptr);

    // No drill edges and statuses of sections only.
    auto quiet = studentDetail(sample);
    quiet->drillStats = drills({});
    // The status does have a stage of 1.0, but it belongs to a section, so the list stays empty
    // because of the node's kind and not for want of a figure.
    quiet->learningSpectrum->learningStatuses = QList{statusOn(sample.part, 1.0)};
    server.replyAlways("authorAnalytics", "getSpectrumStudentDetail",
                       {.body = app_test::jsonText(quiet->toJson())});
    page = openStudent(QStringLiteral("/student/7/10?displayName=%E5%BC%A0%E4%B8%89"));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->content(), nullptr);
    // The loaded name wins over the "张三" in the route, which only serves when the load brings no
    // usable name.
    EXPECT_EQ(page->title(), QStringLiteral("林小雨"));
    EXPECT_EQ(page->summaryCard()->spectrumNameText(), QStringLiteral("高一数学"));
    EXPECT_EQ(page->sectionMessages(), (QStringList{"暂无下钻记录", "暂无学习进度"}));

    // A failed load keeps the route's name in the header.
    server.replyAlways("authorAnalytics", "getSpectrumStudentDetail",
                       {.status = 500, .body = "{}"});
    page = openStudent(QStringLiteral("/student/7/11?displayName=%E5%BC%A0%E4%B8%89"));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->findChild<app::OnErrorWidget *>(), nullptr);
    // Nothing was loaded here, so the route's name is the one left; it must reach the visible
    // header as well as the page's own title.
    EXPECT_EQ(page->title(), QStringLiteral("张三"));
    EXPECT_EQ(page->findChild<ui::Header *>()->title(), QStringLiteral("张三"));
}

// A node naming a child that the spectrum does not contain is no obstacle to loading a page and
// listing its rows. It matters only on a press, when the preview is asked for, and then the answer
// has to be a toast with no overlay and no page change.
TEST_F(StudentDetailPagesTest, ASpectrumThatIsNoTreeOnlyToastsOnBothPages) {
    const Sample sample;
    // The copy has its own lists but shares the node objects. Assigning new lists below therefore
    // leaves the sample as it was.
    auto broken = std::make_shared<protocol::Spectrum>(*sample.spectrum);
    // The second child id, made from "x", belongs to no node in the list, and that is what breaks
    // the tree. The first child is real, so there is still a problem to show as a row.
    auto orphanParent =
        pageNode(QStringLiteral("函数"), protocol::ServerNodeKind::section,
                 {sample.late->id, QUuid::createUuidV5(QUuid(), QStringLiteral("x"))});
    broken->nodes = {sample.late, orphanParent};
    broken->rootNodeOrder = {orphanParent->id};
    auto detail = studentDetail(sample);
    detail->learningSpectrum->spectrum = broken;
    detail->learningSpectrum->learningStatuses = QList{statusOn(sample.late, 1.0)};
    server.replyAlways("authorAnalytics", "getSpectrumStudentDetail",
                       {.body = app_test::jsonText(detail->toJson())});
    TeacherStudentSpectrumDetailPage *page = openStudent(QStringLiteral("/student/7/9"));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->content(), nullptr);
    ASSERT_NE(page->proficiencyList(), nullptr);
    QTest::mouseClick(page->proficiencyList()->tiles().first(), Qt::LeftButton);
    // Waiting for the toast shows that the press was handled. Only then does the absence of an
    // overlay mean that the preview was refused and not merely late.
    ASSERT_TRUE(test_support::waitUntil([&] { return !area->toasts().isEmpty(); }));
    test_support::drainEvents();
    EXPECT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());
    EXPECT_EQ(stack->topPage(), page) << "no navigation";

    access = std::make_shared<protocol::LearningSpectrum>();
    access->id = 8;
    access->spectrumId = 100;
    access->spectrum = broken;
    server.replyAlways("viewerAccess", "getMyDrillDownStats", {.body = "{\"edges\":[]}"});
    // Starts from a copy of the list entry, broken spectrum included, and adds the one status that
    // gives the learner's page a row to press.
    auto fetched = std::make_shared<protocol::LearningSpectrum>(*access);
    fetched->learningStatuses = QList{statusOn(sample.late, 1.0)};
    server.replyAlways("viewerAccess", "getLearningSpectrum",
                       {.body = app_test::jsonText(fetched->toJson())});
    // The toast from the student's page may still be showing, so the learner's press is judged by
    // the count growing and not by there being a toast at all.
    const auto before = area->toasts().size();
    StudentSpectrumDataDetailPage *mine = openMine();
    ASSERT_NE(mine, nullptr);
    // The cast gives null if the section holds a message or an error in place of the list.
    auto *rows = qobject_cast<ProficiencyList *>(mine->proficiencySection());
    ASSERT_NE(rows, nullptr);
    QTest::mouseClick(rows->tiles().first(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return area->toasts().size() > before; }));
    test_support::drainEvents();
    EXPECT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());
    EXPECT_EQ(stack->topPage(), mine);
}

// ---- The learner's own page -------------------------------------------------------------------

TEST_F(StudentDetailPagesTest, ALearnersPageDrillsFromItsOwnCopyAndStagesFromTheFetchedOne) {
    const Sample sample;
    // Only the list entry's spectrum has this node: it can be drilled into, but has no stage.
    const auto extra = pageNode(QStringLiteral("d 只在列表里"), protocol::ServerNodeKind::problem);
    access = std::make_shared<protocol::LearningSpectrum>();
    access->id = 8;
    access->spectrumId = 5;
    // A copy of its own, because the extra node is added to it on the next line. With the sample's
    // object, the fetched copy further down would gain that node too and the two sources could no
    // longer be told apart.
    access->spectrum = std::make_shared<protocol::Spectrum>(*sample.spectrum);
    access->spectrum->nodes.push_back(extra);
    // The first edge leads to the node that only the list entry knows. Its title can appear among
    // the targets only if the overview looks nodes up in that entry's spectrum.
    server.replyAlways(
        "viewerAccess", "getMyDrillDownStats",
        {.body = app_test::jsonText(
             drills({{sample.top, extra, 4}, {sample.top, sample.late, 2}})->toJson())});
    auto fetched = std::make_shared<protocol::LearningSpectrum>();
    fetched->id = 8;
    fetched->spectrumId = 5;
    fetched->spectrum = sample.spectrum;
    // The extra node has a stage here, yet the fetched spectrum does not contain it. It must be
    // left out of the rows, which shows that stages are matched against the fetched copy.
    fetched->learningStatuses = QList{statusOn(sample.late, 2.0), statusOn(extra, 1.0),
                                      statusOn(sample.early), statusOn(sample.part)};
    server.replyAlways("viewerAccess", "getLearningSpectrum",
                       {.body = app_test::jsonText(fetched->toJson())});
    StudentSpectrumDataDetailPage *page = openMine();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("高一数学"));
    // The drill request carries 5, the learning spectrum's spectrumId, and not 100, the id inside
    // the spectrum; the other request carries 8, the id of the learning spectrum itself.
    EXPECT_EQ(bodiesOf(QStringLiteral("getMyDrillDownStats")),
              QStringList{R"({"spectrumId":5,"method":"getMyDrillDownStats"})"});
    EXPECT_EQ(bodiesOf(QStringLiteral("getLearningSpectrum")),
              QStringList{R"({"learningSpectrumId":8,"method":"getLearningSpectrum"})"});
    auto *overview = qobject_cast<DrillTreeOverview *>(page->drillSection());
    ASSERT_NE(overview, nullptr);
    QStringList targets;
    for (int row = 0; row < overview->rowCount(); ++row)
        targets << overview->pairRow(row).target->title;
    EXPECT_EQ(targets, (QStringList{"d 只在列表里", "b 二次函数"}));
    auto *rows = qobject_cast<ProficiencyList *>(page->proficiencySection());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rowTitles(rows), (QStringList{"a 一次函数", "b 二次函数"}));

    // Rows are in title order, so the first tile is "a 一次函数" and the preview must start at that
    // node, although it is second among its parent's children.
    QTest::mouseClick(rows->tiles().first(), Qt::LeftButton);
    node_content::PreviewNodePage *preview = waitForPreview();
    ASSERT_NE(preview, nullptr);
    const auto &args = *preview->contentView()->args();
    // The preview takes the spectrum's own id, 100, and not the 5 that the drill request was sent
    // with.
    EXPECT_EQ(args.spectrumId, 100);
    ASSERT_NE(args.node, nullptr);
    EXPECT_EQ(args.node->id, sample.early->id);
    EXPECT_TRUE(args.viewerReadonly);
    EXPECT_EQ(args.learningSpectrumId, 8);
    ASSERT_TRUE(args.viewerPreviewSource.has_value());
    // The learner's preview reads through the viewer source, where the author's page of a student
    // uses the author's analytics.
    EXPECT_EQ(args.viewerPreviewSource->kind, node_editing::ViewerPreviewSourceKind::viewer);
    EXPECT_EQ(args.viewerPreviewSource->learningSpectrumId, 8);
    EXPECT_FALSE(args.contentSource.has_value());
}

// Goes from a page that cannot ask anything, through a drill fetch that fails alone, to a table of
// answers for the stage fetch. Each page is popped before the next one opens, so every state
// starts from a newly built page.
TEST_F(StudentDetailPagesTest, ALearnersSectionsFailAndFallBackApart) {
    const Sample sample;
    // Without its spectrum the page asks nothing.
    access = std::make_shared<protocol::LearningSpectrum>();
    access->id = 8;
    access->spectrumId = 5;
    StudentSpectrumDataDetailPage *page = openMine();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->drillSection(), nullptr);
    EXPECT_NE(page->findChild<QLabel *>(QStringLiteral("spectrumDataBroken")), nullptr);
    EXPECT_EQ(page->title(), QString());
    // Lets queued work run first, so that a request sent a little late would still be counted.
    test_support::drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    router->pop();

    // A failed drill fetch stays in its section while the stages fill.
    access->spectrum = sample.spectrum;
    // Only the drill request fails; the stages get a proper answer below, so any effect of one
    // section on the other would show.
    server.replyAlways("viewerAccess", "getMyDrillDownStats", {.status = 500, .body = "{}"});
    auto fetched = std::make_shared<protocol::LearningSpectrum>(*access);
    fetched->learningStatuses = QList{statusOn(sample.early, 1.0)};
    server.replyAlways("viewerAccess", "getLearningSpectrum",
                       {.body = app_test::jsonText(fetched->toJson())});
    page = openMine();
    ASSERT_NE(page, nullptr);
    EXPECT_NE(qobject_cast<app::OnErrorWidget *>(page->drillSection()), nullptr);
    EXPECT_NE(qobject_cast<ProficiencyList *>(page->proficiencySection()), nullptr);
    router->pop();
    test_support::drainEvents();

    // A failed copy, a copy with section statuses only, and one without its spectrum.
    struct Case {
        // Goes into the failure text, since all the cases run through the same checks.
        const char *name;
        test_support::FakeServer::Reply reply;
        QStringList messages;
    };
    auto sectionsOnly = std::make_shared<protocol::LearningSpectrum>(*access);
    sectionsOnly->learningStatuses = QList{statusOn(sample.part, 1.0)};
    // Copied from the answer that did give a list, status included, so the lost spectrum is the
    // only difference.
    auto noSpectrum = std::make_shared<protocol::LearningSpectrum>(*fetched);
    noSpectrum->spectrum.reset();
    // A failed stage fetch reads like an empty one, "暂无学习进度", where a failed drill fetch shows an
    // error widget. Statuses that arrive without a spectrum give neither that message nor a list,
    // so only the drill section's text is expected there.
    const Case cases[] = {
        {"failed", {.status = 500, .body = "{}"}, {"暂无下钻记录", "暂无学习进度"}},
        {"sections only",
         {.body = app_test::jsonText(sectionsOnly->toJson())},
         {"暂无下钻记录", "暂无学习进度"}},
        {"no statuses", {.body = "null"}, {"暂无下钻记录", "暂无学习进度"}},
        {"statuses without spectrum",
         {.body = app_test::jsonText(noSpectrum->toJson())},
         {"暂无下钻记录"}},
    };
    // Takes the place of the failing reply set earlier. With no edges the drill section gives its
    // own empty message in every case, which is why "暂无下钻记录" comes first in each row.
    server.replyAlways("viewerAccess", "getMyDrillDownStats", {.body = "{\"edges\":[]}"});
    for (const Case &c : cases) {
        server.replyAlways("viewerAccess", "getLearningSpectrum", c.reply);
        page = openMine();
        ASSERT_NE(page, nullptr) << c.name;
        EXPECT_EQ(messagesIn(page), c.messages) << c.name;
        EXPECT_EQ(qobject_cast<ProficiencyList *>(page->proficiencySection()), nullptr) << c.name;
        router->pop();
        test_support::drainEvents();
    }
}

// Walks both pages through their states once per brightness and saves a picture of each. It checks
// that the pages open and the pictures are written; how they look is for a person to judge.
TEST_F(StudentDetailPagesTest, Gallery) {
    const Sample sample;
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        // On the first pass both pointers are null and nothing happens. On the second the light
        // router and window go before showWindow builds the dark ones.
        router.reset();
        window.reset();
        test_support::drainEvents();
        // Called before the first page is opened, because openStudent would otherwise make a light
        // window by itself.
        showWindow(brightness);
        auto full = studentDetail(sample);
        full->isAnomalousLearning = true;
        full->drillStats = drills({{sample.top, sample.late, 5}, {sample.top, sample.early, 2}});
        server.replyAlways("authorAnalytics", "getSpectrumStudentDetail",
                           {.body = app_test::jsonText(full->toJson())});
        ASSERT_NE(openStudent(QStringLiteral("/student/7/9")), nullptr);
        renderGallery(QStringLiteral("student-detail-page"), brightness);

        // Each state of the student's page uses another learning id in its location, 9, 10 and 11,
        // and the reply is changed before each push.
        auto bare = studentDetail(sample);
        bare->learningSpectrum->spectrum.reset();
        server.replyAlways("authorAnalytics", "getSpectrumStudentDetail",
                           {.body = app_test::jsonText(bare->toJson())});
        ASSERT_NE(openStudent(QStringLiteral("/student/7/10")), nullptr);
        renderGallery(QStringLiteral("student-detail-page-without-spectrum"), brightness);

        server.replyAlways("authorAnalytics", "getSpectrumStudentDetail",
                           {.status = 500, .body = "{}"});
        ASSERT_NE(openStudent(QStringLiteral("/student/7/11?displayName=%E5%BC%A0%E4%B8%89")),
                  nullptr);
        renderGallery(QStringLiteral("student-detail-page-failed"), brightness);

        // Made anew in each pass, since the end of the pass before took the spectrum out of it.
        access = std::make_shared<protocol::LearningSpectrum>();
        access->id = 8;
        access->spectrumId = 5;
        access->spectrum = sample.spectrum;
        auto fetched = std::make_shared<protocol::LearningSpectrum>(*access);
        fetched->learningStatuses = QList{statusOn(sample.late, 2.0), statusOn(sample.early, 1.0)};
        server.replyAlways(
            "viewerAccess", "getMyDrillDownStats",
            {.body = app_test::jsonText(
                 drills({{sample.top, sample.late, 6}, {sample.top, sample.early, 3}})->toJson())});
        server.replyAlways("viewerAccess", "getLearningSpectrum",
                           {.body = app_test::jsonText(fetched->toJson())});
        ASSERT_NE(openMine(), nullptr);
        renderGallery(QStringLiteral("learner-data-detail-page"), brightness);
        router->pop();
        test_support::drainEvents();

        server.replyAlways("viewerAccess", "getMyDrillDownStats", {.status = 500, .body = "{}"});
        server.replyAlways("viewerAccess", "getLearningSpectrum", {.body = "null"});
        ASSERT_NE(openMine(), nullptr);
        renderGallery(QStringLiteral("learner-data-detail-page-failed-drills"), brightness);
        router->pop();
        test_support::drainEvents();

        // The stage request keeps its "null" answer from the step before, so with no edges either,
        // both sections come out empty.
        server.replyAlways("viewerAccess", "getMyDrillDownStats", {.body = "{\"edges\":[]}"});
        ASSERT_NE(openMine(), nullptr);
        renderGallery(QStringLiteral("learner-data-detail-page-empty"), brightness);
        router->pop();
        test_support::drainEvents();

        // Only the list entry lets go of the spectrum; the sample keeps it for the next pass. No
        // reply needs changing, because without a spectrum the page sends no request.
        access->spectrum.reset();
        ASSERT_NE(openMine(), nullptr);
        renderGallery(QStringLiteral("learner-data-detail-page-broken"), brightness);
    }
}

}  // namespace
