// The parts of a student's progress: the summary card, the review stages, the preview entry, and
// the preview they open, as the author's and the learner's pages show them.

#include "app_fakes.h"
#include "features/spectrum_management/statistics/student_progress_views.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "protocol/features/learning/learning.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/timestamp.h"
#include "services/core/core_providers.h"
#include "services/node_editing/content_init_args.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/fake_session.h"
#include "support/hostile_names.h"
#include "support/widget_rendering.h"
#include "widget_test_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace spectrum_management;

// As the id is made from the name, a second node called "函数" has the same id as the first. The
// broken spectrum further down uses this: its section matches the one in the root order, and only
// its child list differs.
std::shared_ptr<protocol::ServerNode> progressNode(const QString &name,
                                                   protocol::ServerNodeKind kind,
                                                   const QList<QUuid> &children = {}) {
    auto made = std::make_shared<protocol::ServerNode>();
    made->id = QUuid::createUuidV5(QUuid(), name);
    made->title = name;
    made->kind = kind;
    made->childrenIds = children;
    return made;
}

// The fixture has no router: the parts are put straight into a column, and each test calls
// showWindow itself when it needs one. What the shared fields hold matters mostly for the preview,
// which takes its client from the container and reports trouble in the toast area.
class ProgressViewsTest : public ::testing::Test {
protected:
    // The container is made with the client override before any window exists, so every window of
    // a test can be attached to the same one.
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        root = state::Container::root({app::clientProvider.overrideWithValue(client)});
    }
    // Overlays are closed before their window is destroyed, and the container is disposed after
    // it, since the window was attached to it. The draining in between lets queued work finish
    // against objects that still exist.
    void TearDown() override {
        // Some tests destroy their windows themselves, and a card can also be read without one, so
        // there may be none left here.
        if (window)
            for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
                overlay->done();
        test_support::drainEvents();
        window.reset();
        test_support::drainEvents();
        root->dispose();
        test_support::drainEvents();
    }

    // Returns the column that the caller fills. The window is 560 wide and the margins take 16 on
    // each side, which leaves 528 for a card. A test may call it repeatedly; the pointer returned
    // by an earlier call is no longer valid once its window is gone.
    QVBoxLayout *showWindow(ui::Brightness brightness = ui::Brightness::light) {
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        outer->addWidget(area);
        auto *content = new QWidget();
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(16, 16, 16, 16);
        area->setChild(content);
        window->resize(560, 640);
        window->show();
        // EXPECT and not ASSERT, because the function returns a value and ASSERT only works in
        // void functions.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return column;
    }

    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    // Lives in the current window and is replaced by each showWindow.
    ui::ToastArea *area = nullptr;
};

// Returned by value, so a test can change its own detail without touching another's. The time of
// last activity is left unset, which is what makes the first figure read "未活跃".
protocol::SpectrumStudentDetail sampleDetail() {
    protocol::SpectrumStudentDetail detail;
    detail.displayName = QStringLiteral("林小雨");
    detail.learningSpectrumId = 9;
    detail.visits7d = 12;
    detail.drillDowns7d = 4;
    detail.answerViews7d = 3;
    detail.masteredNodeCount = 7;
    detail.totalProblemNodeCount = 12;
    detail.dueNodeCount = 2;
    detail.overdueNodeCount = 1;
    return detail;
}

TEST_F(ProgressViewsTest, TheSummaryCardShowsSevenFiguresInOrder) {
    auto detail = sampleDetail();
    // Built without a window, since the chips, the name and the caution flag can be read from a
    // card that is never shown.
    StudentSummaryCard card(detail, QStringLiteral("函数"));
    QStringList shown;
    for (const MetricChip *chip : card.chips())
        shown.push_back(chip->label() + u'=' + chip->value());
    // The order is part of the check, and the fifth figure joins two fields: 7 mastered out of 12
    // problems gives "7 / 12".
    EXPECT_EQ(shown, (QStringList{"最近活跃=未活跃", "7天访问=12", "7天下钻=4", "7天首次看答=3",
                                  "掌握情况=7 / 12", "待复习=2", "逾期=1"}));
    EXPECT_EQ(card.spectrumNameText(), QStringLiteral("函数"));
    EXPECT_FALSE(card.showsCaution());

    detail.isAnomalousLearning = true;
    // With no problems at all there is nothing to measure against, so the fifth chip must give a
    // message where it would otherwise read "7 / 0".
    detail.totalProblemNodeCount = 0;
    StudentSummaryCard flagged(detail, QStringLiteral("题谱"));
    EXPECT_TRUE(flagged.showsCaution());
    EXPECT_EQ(flagged.chips()[4]->value(), QStringLiteral("暂无题型数据"));
}

// A name of any length from the server is cut with an ellipsis to the card's width; the card
// keeps to the window.
TEST_F(ProgressViewsTest, TheSummaryCardCutsLongNamesToItsWidth) {
    // Eight characters repeated 12,500 times make the 100,000 that the next line confirms.
    const QString longName = QStringLiteral("林小雨很长的名字").repeated(12'500);
    ASSERT_EQ(longName.size(), 100'000);
    struct Case {
        const char *label;
        bool longStudent;
        bool longSpectrum;
    };
    // Each name is made long alone and then both together, so that one label taking the other's
    // room would show up.
    for (const Case &row : {Case{"student name", true, false}, Case{"spectrum name", false, true},
                            Case{"both", true, true}}) {
        SCOPED_TRACE(row.label);
        QVBoxLayout *column = showWindow();
        auto detail = sampleDetail();
        if (row.longStudent)
            detail.displayName = longName;
        auto *card =
            new StudentSummaryCard(detail, row.longSpectrum ? longName : QStringLiteral("函数"));
        column->addWidget(card);
        column->addStretch(1);
        test_support::drainEvents();

        const auto *name = card->findChild<QLabel *>(QStringLiteral("studentName"));
        ASSERT_NE(name, nullptr);
        const auto *spectrum = card->findChild<QLabel *>(QStringLiteral("spectrumName"));
        ASSERT_NE(spectrum, nullptr);
        // Pairs each label with whether it was given the long name and with its short text, so
        // both go through the same checks.
        for (const auto &[label, isLong, whole] :
             {std::tuple{name, row.longStudent, QStringLiteral("林小雨")},
              std::tuple{spectrum, row.longSpectrum, QStringLiteral("函数")}}) {
            if (!isLong) {
                EXPECT_EQ(label->text(), whole) << "a name that fits shows whole";
                continue;
            }
            // The label must hold only the part it shows and not the full 100,000 characters.
            EXPECT_LT(label->text().size(), 200);
            EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
            // Taking off the last character removes the ellipsis; what is left has to be the start
            // of the name, so the cut is at the end and not in the middle.
            EXPECT_TRUE(longName.startsWith(label->text().chopped(1)));
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        }
        // The hints are checked besides the actual width because the layout works from them: a
        // large minimum would push the window wider instead of cutting the name.
        EXPECT_LE(card->width(), window->width());
        EXPECT_LE(card->sizeHint().width(), window->width());
        EXPECT_LE(card->minimumSizeHint().width(), window->width());
        const QRect inWindow(card->mapTo(window.get(), QPoint(0, 0)), card->size());
        EXPECT_TRUE(window->rect().contains(inWindow));
        // Each round ends by destroying its window, and the card and labels found above go with
        // it.
        window.reset();
    }
}

// Names that draw almost nothing yet cost seconds to shape whole (a letter under 100,000
// combining marks, 100,000 joiners, 100,000 bidi overrides never closed) show a bounded start on
// the card, and the card keeps to the window.
TEST_F(ProgressViewsTest, TheSummaryCardShowsAHostileNameBounded) {
    // Each row brings a label for the failure text, the name itself and the start that has to
    // remain visible.
    const auto rows = test_support::hostileNames();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        QVBoxLayout *column = showWindow();
        auto detail = sampleDetail();
        detail.displayName = row.name;
        // The same name goes into both places, so the student's label and the spectrum's are tried
        // in one round.
        auto *card = new StudentSummaryCard(detail, row.name);
        column->addWidget(card);
        column->addStretch(1);
        test_support::drainEvents();
        for (const char *objectName : {"studentName", "spectrumName"}) {
            const auto *label = card->findChild<QLabel *>(QLatin1String(objectName));
            ASSERT_NE(label, nullptr);
            // Here the limit is on the length of the text and not on its drawn width. Marks and
            // joiners take up next to no room, so a cut by width alone would let all 100,000 of
            // them through.
            EXPECT_LE(label->text().size(), 64) << objectName << " " << label->text().size();
            EXPECT_TRUE(label->text().startsWith(row.shownStart)) << objectName;
        }
        EXPECT_LE(card->sizeHint().width(), window->width());
        const QRect inWindow(card->mapTo(window.get(), QPoint(0, 0)), card->size());
        EXPECT_TRUE(window->rect().contains(inWindow));
        window.reset();
    }
}

TEST_F(ProgressViewsTest, StageRowsAndThePreviewEntryAnswerPressesAndKeys) {
    QVBoxLayout *column = showWindow();
    const auto a = progressNode(QStringLiteral("A 题"), protocol::ServerNodeKind::problem);
    const auto b = progressNode(QStringLiteral("B 题"), protocol::ServerNodeKind::problem);
    auto first = std::make_shared<protocol::LearningStatus>();
    // The two statuses complement each other: the first has a stage and no next review, the second
    // a next review and no stage. Each tile therefore shows one real value and one dash.
    first->reviewStage = 2.0;
    auto second = std::make_shared<protocol::LearningStatus>();
    // Given in local time and expected back as "12/20 07:30", so the result does not depend on the
    // time zone of the machine.
    second->nextReviewTime = protocol::Timestamp::fromDateTime(
        QDateTime(QDate(2026, 12, 20), QTime(7, 30), Qt::LocalTime));
    // Records the nodes in the order of the presses; the handler gets the node and not a row
    // number.
    QList<std::shared_ptr<protocol::ServerNode>> tapped;
    auto *list = new ProficiencyList({{a, first}, {b, second}},
                                     [&](const auto &node) { tapped.push_back(node); });
    column->addWidget(list);
    auto spectrum = std::make_shared<protocol::Spectrum>();
    // A title of one blank counts as no title, so the entry must read "未命名节点".
    const auto blank = progressNode(QStringLiteral(" "), protocol::ServerNodeKind::problem);
    int previews = 0;
    auto *block = new ReadonlyPreviewBlock(spectrum, blank, [&] { ++previews; });
    column->addWidget(block);
    // This block does have a start node but no spectrum, which alone must be enough to withhold
    // the entry. The opposite case has its own test below.
    auto *empty = new ReadonlyPreviewBlock(nullptr, blank, [&] { ++previews; });
    column->addWidget(empty);
    column->addStretch(1);
    test_support::drainEvents();

    ASSERT_EQ(list->tiles().size(), 2);
    EXPECT_EQ(list->tiles()[0]->stageText(), QStringLiteral("阶段 2.0"));
    EXPECT_EQ(list->tiles()[0]->nextText(), QStringLiteral("下次: —"));
    EXPECT_EQ(list->tiles()[1]->stageText(), QStringLiteral("阶段 —"));
    EXPECT_EQ(list->tiles()[1]->nextText(), QStringLiteral("下次: 12/20 07:30"));
    QTest::mouseClick(list->tiles()[1], Qt::LeftButton);
    // Return goes to the focused tile, so the first one is focused before the key is sent. One
    // tile is pressed and the other typed at, which covers both ways of choosing.
    list->tiles()[0]->setFocus();
    QTest::keyClick(list->tiles()[0], Qt::Key_Return);
    ASSERT_TRUE(test_support::waitUntil([&] { return tapped.size() == 2; }));
    // The second tile was pressed first, hence b before a. These are pointers, so the handler must
    // receive the very nodes the list was given.
    EXPECT_EQ(tapped, (QList{b, a}));

    EXPECT_EQ(block->subtitle(), QStringLiteral("以根节点入口进入只读预览：未命名节点"));
    ASSERT_NE(block->entry(), nullptr);
    QTest::mouseClick(block->entry(), Qt::LeftButton);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(empty->entry(), nullptr) << "no spectrum: nothing to press";
    // In its place the block says there is nothing to preview, on screen.
    const auto shownTexts = [&](QWidget *shownBlock) {
        // Counts a label only if it can really be seen: visible, with some size, and found by
        // childAt at its own centre. A label hidden under another widget or pushed outside the
        // window fails the last condition.
        QStringList texts;
        for (const QLabel *label : shownBlock->findChildren<QLabel *>())
            if (label->isVisible() && label->width() > 0 && label->height() > 0 &&
                window->childAt(label->mapTo(window.get(), label->rect().center())) == label)
                texts.push_back(label->text());
        return texts;
    };
    EXPECT_EQ(shownTexts(empty), QStringList{QStringLiteral("暂无可预览的题谱内容")});
    // A block that does have an entry must not show the message as well.
    EXPECT_FALSE(shownTexts(block).contains(QStringLiteral("暂无可预览的题谱内容")));
}

// The spectrum is there but the node is null. The block has to hold a single label with the
// message, shown where the window can find it, and pressing that label must not reach the handler.
TEST_F(ProgressViewsTest, APreviewWithoutItsStartNodeSaysThereIsNothingToPreview) {
    QVBoxLayout *column = showWindow();
    int previews = 0;
    auto *block = new ReadonlyPreviewBlock(std::make_shared<protocol::Spectrum>(), nullptr,
                                           [&] { ++previews; });
    column->addWidget(block);
    column->addStretch(1);
    test_support::drainEvents();
    EXPECT_EQ(block->entry(), nullptr);
    const QList<QLabel *> labels = block->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("暂无可预览的题谱内容"));
    ASSERT_TRUE(labels[0]->isVisible());
    EXPECT_EQ(window->childAt(labels[0]->mapTo(window.get(), labels[0]->rect().center())),
              labels[0]);
    QTest::mouseClick(labels[0], Qt::LeftButton);
    EXPECT_EQ(previews, 0);
}

// Tries two spectra that must open nothing before the one that does. Were an overlay left from the
// first two, the later wait could pick it up, so each is followed by a check that none is open.
TEST_F(ProgressViewsTest, APreviewOpensReadOnlyFromItsSourceAndABrokenSpectrumOnlyToasts) {
    QVBoxLayout *column = showWindow();
    // The widget inside the toast area, which gives the preview a starting point within the themed
    // window and its container.
    QWidget *page = column->parentWidget();
    const auto leaf = progressNode(QStringLiteral("定义"), protocol::ServerNodeKind::section);
    const auto top =
        progressNode(QStringLiteral("函数"), protocol::ServerNodeKind::section, {leaf->id});
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = 100;
    spectrum->nodes = {top, leaf};
    spectrum->rootNodeOrder = {top->id};
    // A single flow is enough to show further down that the preview's flow source leads back to
    // this spectrum.
    spectrum->solutionFlows = QList{std::make_shared<protocol::SolutionFlow>()};
    // Learning spectrum 9 and product 7, in that order; both differ from the spectrum's id of 100.
    const node_editing::ViewerPreviewSource source{
        node_editing::ViewerPreviewSourceKind::authorAnalytics, 9, 7};

    // A node naming a child that the spectrum does not have: reported, nothing opens.
    auto broken = std::make_shared<protocol::Spectrum>(*spectrum);
    // The copy gets a node list of its own with one section, whose only child is an id that no
    // node has. The good spectrum is left unchanged for the last step.
    broken->nodes = {progressNode(QStringLiteral("函数"), protocol::ServerNodeKind::section,
                                  {QUuid::createUuidV5(QUuid(), QStringLiteral("gone"))})};
    openStudentPreview(page, broken->nodes.first(), broken, source, QStringLiteral("Tag"));
    test_support::drainEvents();
    EXPECT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());
    EXPECT_FALSE(area->toasts().isEmpty());

    // Without an id there is no spectrum to preview.
    auto unsaved = std::make_shared<protocol::Spectrum>(*spectrum);
    // Clears the id on the copy only. The tree itself is sound here, so the empty id is the sole
    // reason for nothing to open.
    unsaved->id.reset();
    openStudentPreview(page, leaf, unsaved, source, QStringLiteral("Tag"));
    test_support::drainEvents();
    EXPECT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());

    server.replyAlways("authorAnalytics", "getSectionPreviewNode", {.body = "null"});
    openStudentPreview(page, leaf, spectrum, source, QStringLiteral("Tag"));
    node_content::PreviewNodePage *preview = nullptr;
    ASSERT_TRUE(test_support::waitUntil([&] {
        const auto open = ui::Overlay::openOverlays(window.get());
        preview =
            open.isEmpty() ? nullptr : qobject_cast<node_content::PreviewNodePage *>(open.last());
        return preview != nullptr;
    }));
    const auto &args = *preview->contentView()->args();
    EXPECT_EQ(args.spectrumId, 100);
    // The same object and not just the same id, since the node was passed in directly and no JSON
    // lies between, unlike on the full pages.
    EXPECT_EQ(args.node, leaf);
    EXPECT_TRUE(args.viewerReadonly);
    EXPECT_EQ(args.initialProblemIndex, 0);
    EXPECT_EQ(args.learningSpectrumId, 9);
    ASSERT_TRUE(args.viewerPreviewSource.has_value());
    EXPECT_EQ(args.viewerPreviewSource->kind,
              node_editing::ViewerPreviewSourceKind::authorAnalytics);
    EXPECT_EQ(args.viewerPreviewSource->spectrumProductId, 7);
    EXPECT_FALSE(args.contentSource.has_value());
    ASSERT_TRUE(args.flowSource.has_value());
    // The one flow put into the spectrum above comes back when the source is resolved.
    EXPECT_EQ(args.flowSource->resolve().size(), 1);
    ASSERT_NE(args.index, nullptr);
    // The preview starts at the leaf, yet its index must cover the whole spectrum: asked for the
    // children of the top section, it finds the one leaf.
    EXPECT_EQ(args.index->getChildren(*top).size(), 1);
}

// Saves three pictures per brightness: the parts together, names far too long, and names that
// hardly draw. Each has its own window, destroyed before the next is shown.
TEST_F(ProgressViewsTest, Gallery) {
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        QVBoxLayout *column = showWindow(brightness);
        auto detail = sampleDetail();
        detail.isAnomalousLearning = true;
        // The dates are fixed and in local time, so the pictures do not change with the day or the
        // time zone.
        detail.lastActiveAt = protocol::Timestamp::fromDateTime(
            QDateTime(QDate(2026, 12, 14), QTime(19, 42), Qt::LocalTime));
        column->addWidget(progressSectionTitle(QStringLiteral("学生摘要")));
        column->addWidget(new StudentSummaryCard(detail, QStringLiteral("高一数学·函数")));
        column->addWidget(progressSectionTitle(QStringLiteral("节点熟练度（复习阶段）")));
        auto stage = std::make_shared<protocol::LearningStatus>();
        stage->reviewStage = 2.0;
        stage->nextReviewTime = protocol::Timestamp::fromDateTime(
            QDateTime(QDate(2026, 12, 20), QTime(7, 30), Qt::LocalTime));
        // The second status is empty, so its tile shows the dashes beside a filled one. The
        // handlers are left empty because nothing is pressed here.
        column->addWidget(new ProficiencyList(
            {{progressNode(QStringLiteral("一元二次方程的根"), protocol::ServerNodeKind::problem),
              stage},
             {progressNode(QStringLiteral("函数的单调性"), protocol::ServerNodeKind::problem),
              std::make_shared<protocol::LearningStatus>()}},
            {}));
        column->addWidget(progressSectionTitle(QStringLiteral("只读题谱内容预览")));
        column->addWidget(new ReadonlyPreviewBlock(
            std::make_shared<protocol::Spectrum>(),
            progressNode(QStringLiteral("函数"), protocol::ServerNodeKind::section), {}));
        // Neither a spectrum nor a node, which shows the message in place of the entry, right
        // below a block that has one.
        column->addWidget(new ReadonlyPreviewBlock(nullptr, nullptr, {}));
        column->addWidget(progressEmptySection(QStringLiteral("暂无学习进度")));
        column->addStretch(1);
        test_support::drainEvents();
        EXPECT_TRUE(test_support::saveRendering(
            window.get(), QStringLiteral(GALLERY_DIR),
            QStringLiteral("student-progress-parts-%1")
                .arg(brightness == ui::Brightness::dark ? "dark" : "light")));
        window.reset();

        // Names far wider than the card, cut with an ellipsis.
        column = showWindow(brightness);
        // Twelve characters repeated 8,000 times give 96,000 for the student, and seventeen
        // repeated 3,000 times give 51,000 for the spectrum.
        detail.displayName = QStringLiteral("一位名字非常非常长的同学").repeated(8'000);
        column->addWidget(new StudentSummaryCard(
            detail, QStringLiteral("高一数学·函数与导数的综合复习题谱").repeated(3'000)));
        column->addStretch(1);
        test_support::drainEvents();
        EXPECT_TRUE(test_support::saveRendering(
            window.get(), QStringLiteral(GALLERY_DIR),
            QStringLiteral("student-progress-long-names-%1")
                .arg(brightness == ui::Brightness::dark ? "dark" : "light")));
        window.reset();

        // Names that draw almost nothing: a letter under 100,000 combining marks, 100,000
        // right-to-left overrides before a word.
        column = showWindow(brightness);
        // One letter followed by 100,000 marks that all combine with it, so the text is 100,001
        // units long but about one letter wide.
        detail.displayName = QStringLiteral("a") + QString(QChar(0x0301)).repeated(100'000);
        column->addWidget(new StudentSummaryCard(detail, QString(QChar(0x202E)).repeated(100'000) +
                                                             QStringLiteral("高一数学")));
        column->addStretch(1);
        test_support::drainEvents();
        EXPECT_TRUE(test_support::saveRendering(
            window.get(), QStringLiteral(GALLERY_DIR),
            QStringLiteral("student-progress-hostile-names-%1")
                .arg(brightness == ui::Brightness::dark ? "dark" : "light")));
        window.reset();
    }
}

}  // namespace
