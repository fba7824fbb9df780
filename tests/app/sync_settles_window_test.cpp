// Syncs that settle, in the program's own window against a fake server that keeps the spectrum
// between calls, signed in on the login page and the empty spectrum opened from his list:
// - a new problem written from "添加第一个节点", its statement's "逻辑脉络" given a step, the node
//   confirmed and "同步"; then a section added from the map's "+" and "同步", twice: neither later
//   sync sends a content or makes a version, whether the server points the blocks it stores at
//   the ids it gives or keeps them as sent;
// - against a server that does, the spectrum published right after the first "同步": the
//   product's preview shows the step in the statement's flow card, and a learner who learns it
//   sees the step in the problem's answer flow;
// - a second problem whose statement shows the first's flow, pasted from the first's: against a
//   server that moves only a content's own blocks, the preview of the product published right
//   after one "同步" shows the flow in the second; so it does where that "同步" was taken but its
//   reply lost and the spectrum opened again, and where, opened again with the texts sent apart
//   from the nodes, only the first was edited before a "同步"; a reply that gives both problems
//   one id is refused, and the second's page still shows the flow.

#include "app/home/signed_home_page.h"
#include "author_window_data.h"
#include "features/learning/learning_page.h"
#include "features/learning/views/learning_content_view.h"
#include "features/learning/views/mode_selection_view.h"
#include "features/learning/views/viewer_answer_flow_view.h"
#include "features/spectrum_management/dashboard/author_dashboard_view.h"
#include "features/spectrum_management/dashboard/data_page.h"
#include "features/spectrum_management/products/preview_mindmaps.h"
#include "features/spectrum_management/products/product_grid.h"
#include "features/spectrum_management/publishing/publish_spectrum_dialog.h"
#include "features/spectrum_management/spectrum_list/spectrums_edit_pageview.h"
#include "learner_search_steps.h"
#include "lib/rich_text/controller.h"
#include "lib/ui/buttons.h"
#include "lib/ui/tile.h"
#include "map_walk_steps.h"
#include "new_node_steps.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/values/json.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/cards/spectrum_card.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "support/fake_spectrum_server.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/refresh_area.h"

#include <QScrollArea>

namespace sync_settles_window_test {
namespace {

using app_test::clickAt;
using app_test::FakeSpectrumServer;
using FlowScopes = FakeSpectrumServer::FlowScopes;
using test_support::waitUntil;

const QString kProblemTitle = QStringLiteral("一元一次方程");

// The steps of the author's first node and of the sections after it.
class SettlingSpectrumWindowTest : public app_test::NewSpectrumWindowTest {
protected:
    explicit SettlingSpectrumWindowTest(FlowScopes flowScopes)
        : NewSpectrumWindowTest(
              QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7c41")),
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000ac41")),
              QStringLiteral("一次方程"), flowScopes) {}

    // "添加第一个节点" → "新增题型节点": the title and the statement written, the statement's
    // "逻辑脉络" given a step, saved back, "确定" and "同步". The node on the map.
    std::optional<QUuid> writeProblemWithAStepAndSync() {
        mindmap_editor::EditMindMapView *view = openEmptySpectrum();
        if (!view)
            return std::nullopt;
        node_editor::NodeEditPageScaffold *editor = app_test::addFirstNode(
            *running, view, QStringLiteral("新增题型节点"), QStringLiteral("编辑题型"));
        if (!editor || !app_test::writeProblemWithAStep(*running, editor, kProblemTitle,
                                                        QStringLiteral("解方程 x+1=3")))
            return std::nullopt;
        const std::optional<QUuid> node =
            confirmOntoMap(editor, QStringLiteral("编辑题型"), kProblemTitle);
        if (!node || !syncTheMap())
            return std::nullopt;
        return node;
    }
};

class SyncSettlesWindowTest : public SettlingSpectrumWindowTest,
                              public testing::WithParamInterface<FlowScopes> {
protected:
    SyncSettlesWindowTest()
        : SettlingSpectrumWindowTest(GetParam()) {}
};

TEST_P(SyncSettlesWindowTest, LaterSyncsWithoutAContentEditSendNoContentAndMakeNoVersion) {
    ASSERT_TRUE(writeProblemWithAStepAndSync().has_value());
    ASSERT_EQ(spectrumServer->snapshots().size(), 1u);
    EXPECT_EQ(spectrumServer->snapshots()[0]->newProblemContents.size(), 1);
    EXPECT_TRUE(showsSynced()) << panel()->syncActions()->stateLabel()->text().toStdString();
    const auto versionsHeld = spectrumServer->contents().size();

    for (const QString &section : {QStringLiteral("第一节"), QStringLiteral("第二节")}) {
        SCOPED_TRACE(section.toStdString());
        ASSERT_TRUE(addSectionAndSync(section));
        const auto &sent = *spectrumServer->snapshots().back();
        EXPECT_TRUE(sent.newProblemContents.isEmpty())
            << sent.newProblemContents.size() << " contents sent again";
        EXPECT_EQ(spectrumServer->contents().size(), versionsHeld) << "a new version";
        EXPECT_TRUE(showsSynced());
    }
    EXPECT_EQ(spectrumServer->snapshots().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(WhateverTheServerDoesWithBlocks, SyncSettlesWindowTest,
                         testing::Values(FlowScopes::asSent, FlowScopes::followIdsAndBlocks),
                         [](const testing::TestParamInfo<FlowScopes> &row) {
                             return std::string(row.param == FlowScopes::asSent
                                                    ? "StoredAsSent"
                                                    : "BlocksMovedByTheServer");
                         });

constexpr std::int64_t kProductId = 31;

class PublishRightAfterSyncWindowTest : public SettlingSpectrumWindowTest {
protected:
    explicit PublishRightAfterSyncWindowTest(FlowScopes flowScopes = FlowScopes::followIdsAndBlocks)
        : SettlingSpectrumWindowTest(flowScopes) {}

    void SetUp() override {
        SettlingSpectrumWindowTest::SetUp();
        protocol::SeatFeeQuoteResult quote;
        quote.seatFeePoints = 0;
        server.replyAlways("spectrumAccess", "quoteSeatFeeBySpectrum",
                           {.body = app_test::jsonText(quote.toJson())});
        app_test::replyEmptyDashboardStats(server);
        // The learner's home beside the author's own list: no requests waiting.
        server.replyAlways("spectrumAccess", "getPendingAccessRequests", {.body = "[]"});
        server.replyAlways("spectrumAccess", "getMyAccessRequests", {.body = "[]"});
        server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]"});
        spectrumServer->servePublishing(server, kProductId);
    }

    // From the map back to the list, the card's "发布题谱", then "确定发布".
    void publishFromTheList() {
        ASSERT_TRUE(leaveTheMap());
        spectrum_management::PublishSpectrumDialog *dialog =
            app_test::openPublishDialog(app_test::openAuthorsList(*running), 0);
        ASSERT_NE(dialog, nullptr);
        test_support::finishAnimations(window());
        clickAt(dialog->confirmButton());
        ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("publishProduct")) == 1; }));
        ASSERT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window()).isEmpty(); }));
    }

    // The flow card of the statement on show, in view: it draws the flow's stem and its step.
    void expectStatementShowsTheStep(const char *where) {
        solution_flow::SolutionFlowPreview *card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            card = app_test::statementFlowCardIn(window());
            if (card)
                app_test::wheelIntoView(card);
            return card && (card->canvasArea() || card->emptyLabel());
        })) << "the statement's flow card in "
            << where;
        ASSERT_NE(card->canvasArea(), nullptr)
            << where << ": "
            << (card->emptyLabel() ? card->emptyLabel()->text().toStdString() : std::string());
        EXPECT_EQ(card->canvasArea()->canvas()->cards().size(), 2)
            << where << ": the stem and the step";
    }

    // The data tab, the product's card, "树图预览": the preview once its map draws the node.
    spectrum_management::PreviewMindmaps *openProductPreview(const QUuid &node) {
        spectrum_management::DataPage *data = app_test::openDataTab(*running);
        if (!data)
            return nullptr;
        if (!visible<spectrum_management::AuthorDashboardView>())
            clickAt(data->clientSwitch());
        cards::SpectrumCard *card = nullptr;
        if (!waitUntil([&] {
                auto *view = visible<spectrum_management::AuthorDashboardView>();
                card = view && view->grid() && !view->grid()->cells().isEmpty()
                           ? view->grid()->cells().first()->findChild<cards::SpectrumCard *>()
                           : nullptr;
                return card && app_test::placed(card->tapArea());
            })) {
            ADD_FAILURE() << "the product's card on the dashboard";
            return nullptr;
        }
        if (auto *area = visible<app::RefreshArea>())
            if (auto *scroll = qobject_cast<QScrollArea *>(area->view()))
                scroll->ensureWidgetVisible(card->tapArea());
        clickAt(card->tapArea());
        QAbstractButton *entry = nullptr;
        if (!waitUntil([&] {
                return (entry = app_test::sheetEntryOnTop(window(), QStringLiteral("树图预览")));
            })) {
            ADD_FAILURE() << "the card's 树图预览";
            return nullptr;
        }
        clickAt(entry);
        spectrum_management::PreviewMindmaps *preview = nullptr;
        if (!waitUntil([&] {
                preview = visible<spectrum_management::PreviewMindmaps>();
                return preview && preview->mapView() && preview->mapView()->rowOf(node) >= 0;
            })) {
            ADD_FAILURE() << "the product's preview with the node";
            return nullptr;
        }
        return preview;
    }
};

TEST_F(PublishRightAfterSyncWindowTest, TheProductShowsTheStepInItsPreviewAndToALearner) {
    const std::optional<QUuid> node = writeProblemWithAStepAndSync();
    ASSERT_TRUE(node.has_value());
    ASSERT_TRUE(showsSynced());
    // What the page calls synced is what the server holds: its statement names the flow the
    // server keeps under the problem's id.
    const auto held = spectrumServer->opened();
    ASSERT_EQ(held->spectrum->nodes.size(), 1);
    ASSERT_TRUE(held->spectrum->nodes[0]->problems[0]->contentId.has_value());
    const QString heldId =
        held->spectrum->nodes[0]->problems[0]->contentId->toString(QUuid::WithoutBraces);
    EXPECT_TRUE(held->spectrum->nodes[0]->problems[0]->content->content.contains(heldId));

    ASSERT_NO_FATAL_FAILURE(publishFromTheList());
    spectrum_management::PreviewMindmaps *preview = openProductPreview(*node);
    ASSERT_NE(preview, nullptr);
    app_test::tapNodeChip(preview->mapView(), *node);
    ASSERT_NO_FATAL_FAILURE(expectStatementShowsTheStep("the product's preview"));

    // Back to the home by the back arrows: the node's preview over the product's, then the
    // pages.
    ui::Overlay *nodePreview = ui::Overlay::openOverlays(window()).value(0);
    ASSERT_NE(nodePreview, nullptr);
    app::FBackButton *closing = nodePreview->findChild<app::FBackButton *>();
    ASSERT_NE(closing, nullptr);
    clickAt(closing->button());
    ASSERT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window()).isEmpty(); }));
    while (topPath() != QStringLiteral("/")) {
        const QString from = topPath();
        app::FBackButton *back = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            back = app_test::visibleOnTopPage<app::FBackButton>(*running);
            return back && app_test::placed(back->button());
        })) << "no way back from "
            << from.toStdString();
        clickAt(back->button());
        ASSERT_TRUE(waitUntil([&] { return topPath() != from; })) << from.toStdString();
    }

    // The spectrums tab, turned to the learner's side: the home's card, "普通学习" and its
    // detailed answer.
    auto *signedHome = visible<app::SignedHomePage>();
    ASSERT_TRUE(signedHome && signedHome->navigationBar());
    clickAt(signedHome->navigationBar()->item(1));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    cards::SpectrumCard *learned = app_test::singleSpectrumCard(home);
    ASSERT_NE(learned, nullptr);
    learning::LearningPage *page = app_test::openLearningFromCard(*running, learned);
    ASSERT_NE(page, nullptr);
    clickAt(page->modeSelection()->buttons().first());
    // Written without a final answer, the problem offers its detailed answer at once.
    ASSERT_TRUE(app_test::pressShownButton(page, QStringLiteral("showDetailedAnswerButton")));
    learning::ViewerAnswerFlowView *flowView = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        flowView = page->contentView() && page->contentView()->showsSplit()
                       ? page->contentView()->answerFlowView()
                       : nullptr;
        return flowView && app_test::placed(flowView) &&
               flowView->canvas()->logic().nodeSizes().size() == 2;
    })) << "the learner's answer flow with its step";
}

// 甲 written from "添加第一个节点" with a step in its statement's flow, its statement copied whole;
// 乙 from the map's "+", 甲's statement pasted at the end of its own: 乙 shows 甲's flow. Against a
// server that moves only a content's own blocks.
class ShownFlowWindowTest : public PublishRightAfterSyncWindowTest {
protected:
    ShownFlowWindowTest()
        : PublishRightAfterSyncWindowTest(FlowScopes::followIdsAndOwnBlocks) {}

    // 乙's node on the map, both nodes confirmed; none, with a failure, when a step fails.
    std::optional<QUuid> writeSecondShowingTheFirstsFlow() {
        mindmap_editor::EditMindMapView *view = openEmptySpectrum();
        if (!view)
            return std::nullopt;
        node_editor::NodeEditPageScaffold *first = app_test::addFirstNode(
            *running, view, QStringLiteral("新增题型节点"), QStringLiteral("编辑题型"));
        app_test::writeProblemNode(first, QStringLiteral("甲"), QStringLiteral("解方程 x+1=3"));
        if (testing::Test::HasFatalFailure())
            return std::nullopt;
        flow_editor::SolutionFlowEditPage *page =
            app_test::startFlowFromStatement(*running, app_test::problemEditorOf(first->page()));
        if (!page)
            return std::nullopt;
        app_test::saveFlowAndReturn(*running, page);
        app_test::copyAllOf(app_test::problemEditorOf(first->page())->contentEditor());
        if (testing::Test::HasFatalFailure() ||
            !confirmOntoMap(first, QStringLiteral("编辑题型"), QStringLiteral("甲")))
            return std::nullopt;

        node_editor::NodeEditPageScaffold *second = addProblemFromTheMap();
        if (!second)
            return std::nullopt;
        app_test::writeProblemNode(second, QStringLiteral("乙"), QStringLiteral("另解："));
        if (testing::Test::HasFatalFailure())
            return std::nullopt;
        app_test::pasteAtEndOf(app_test::problemEditorOf(second->page())->contentEditor());
        if (testing::Test::HasFatalFailure())
            return std::nullopt;
        return confirmOntoMap(second, QStringLiteral("编辑题型"), QStringLiteral("乙"));
    }

    // The spectrum published from the list, and the product's preview of 乙: its statement
    // shows 甲's flow with the step.
    void publishAndPreviewTheSecond(const QUuid &second) {
        ASSERT_NO_FATAL_FAILURE(publishFromTheList());
        spectrum_management::PreviewMindmaps *preview = openProductPreview(second);
        ASSERT_NE(preview, nullptr);
        app_test::tapNodeChip(preview->mapView(), second);
        ASSERT_NO_FATAL_FAILURE(expectStatementShowsTheStep("the product's preview of 乙"));
    }

    // The id of the content the server stores for the node's problem; none while it holds none.
    std::optional<QUuid> storedContentIdOf(const QUuid &node) const {
        const auto opened = spectrumServer->opened();
        for (const auto &held : opened->spectrum->nodes)
            if (held->id == node && !held->problems.isEmpty())
                return held->problems[0]->contentId;
        return std::nullopt;
    }

    // The problem scopes the flow blocks of the server's stored statement of the node name,
    // sorted.
    QStringList storedBlockScopesOf(const QUuid &node) const {
        const auto stored =
            spectrumServer->contents().value(storedContentIdOf(node).value_or(QUuid()));
        if (!stored)
            return {QStringLiteral("no statement stored")};
        QStringList scopes = node_editing::problemFlowBlockScopes(stored->content).values();
        scopes.sort();
        return scopes;
    }

    // The problem scopes the server holds flows under: where a reader finds a block's flow.
    QStringList heldFlowScopes() const {
        QStringList scopes;
        const auto opened = spectrumServer->opened();
        for (const auto &flow : opened->spectrum->solutionFlows.value_or(
                 QList<std::shared_ptr<protocol::SolutionFlow>>{}))
            if (flow->scopeKind == protocol::SolutionFlowScopeKind::problem)
                scopes.append(node_editing::normalizedScopeRef(flow->scopeRefId));
        return scopes;
    }

    // The server's stored 乙 shows 甲's flow under the id it stores 甲 by, and holds that flow.
    void expectStoredSecondShowsTheFirstsFlow(const QUuid &first, const QUuid &second) const {
        const std::optional<QUuid> firstId = storedContentIdOf(first);
        ASSERT_TRUE(firstId.has_value());
        const QString scope = node_editing::normalizedScopeRef(firstId->toString());
        EXPECT_EQ(storedBlockScopesOf(second), QStringList{scope});
        EXPECT_TRUE(heldFlowScopes().contains(scope)) << heldFlowScopes().join(' ').toStdString();
    }
};

// One "同步", and the spectrum published from the list: the product's preview of 乙 shows 甲's
// flow with its step, as the author's page does.
TEST_F(ShownFlowWindowTest, TheProductPreviewShowsAFlowAnotherProblemShows) {
    const std::optional<QUuid> second = writeSecondShowingTheFirstsFlow();
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(syncTheMap());
    ASSERT_TRUE(showsSynced());
    ASSERT_NO_FATAL_FAILURE(app_test::openNodeInPane(window(), *second));
    ASSERT_NO_FATAL_FAILURE(expectStatementShowsTheStep("乙's page after the sync"));

    ASSERT_NO_FATAL_FAILURE(publishAndPreviewTheSecond(*second));
}

// "同步" taken by the server but its reply lost, the spectrum left and opened again from the list.
// The server moved 甲's flow to the id it gave 甲 and kept 乙's block as sent, under 甲's id of
// before, where it holds no flow. The reopening names 甲's new id in the block and offers "同步";
// one sends it, and the product published then shows the flow in 乙's preview.
TEST_F(ShownFlowWindowTest, AfterASyncWhoseReplyIsLostTheReopeningSendsTheBlockLeftStale) {
    const std::optional<QUuid> second = writeSecondShowingTheFirstsFlow();
    ASSERT_TRUE(second.has_value());
    ASSERT_NO_FATAL_FAILURE(syncWithItsReplyLost());
    const QStringList stale = storedBlockScopesOf(*second);
    ASSERT_EQ(stale.size(), 1) << stale.join(' ').toStdString();
    ASSERT_FALSE(heldFlowScopes().contains(stale[0])) << "the server left 乙's block stale";

    ASSERT_NO_FATAL_FAILURE(
        reopenAfterTheLostReply(QStringLiteral("乙"), Reopened::withMendsToSend));
    const std::optional<QUuid> first = drawnNode(QStringLiteral("甲"));
    ASSERT_TRUE(first.has_value());
    app_test::clearToasts(window()->findChild<ui::ToastArea *>());
    ASSERT_TRUE(syncTheMap());
    EXPECT_TRUE(showsSynced()) << panel()->syncActions()->stateLabel()->text().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectStoredSecondShowsTheFirstsFlow(*first, *second));

    ASSERT_NO_FATAL_FAILURE(publishAndPreviewTheSecond(*second));
}

// Synced and left; synced from another device since, and opened again where the server sends the
// problems' texts apart from the nodes: only 甲 opened beside the map, its statement edited and
// confirmed, "同步". 甲's content gets a new version, to which the server moves its flow, while
// 乙's stored text, which this session never loaded, still names 甲's id of before. That one
// "同步" ends synced, and the product published right after shows the flow in 乙's preview.
TEST_F(ShownFlowWindowTest, ASyncAfterEditingTheFirstAloneMendsTheTextItNeverLoaded) {
    const std::optional<QUuid> second = writeSecondShowingTheFirstsFlow();
    ASSERT_TRUE(second.has_value());
    const std::optional<QUuid> first = drawnNode(QStringLiteral("甲"));
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(syncTheMap());
    ASSERT_TRUE(showsSynced());
    const std::optional<QUuid> firstBefore = storedContentIdOf(*first);
    ASSERT_TRUE(leaveTheMap());

    // Synced from another device since: the opening takes the server's copy, not this device's
    // draft with every text in it, and the server sends the texts apart from the nodes.
    spectrumServer->syncedElsewhere();
    spectrumServer->leaveTextsOutOfOpenings();
    ASSERT_NO_FATAL_FAILURE(openFromTheList());
    ASSERT_TRUE(waitUntil(
        [&] { return drawnNode(QStringLiteral("甲")) && drawnNode(QStringLiteral("乙")); }));
    ASSERT_TRUE(showsSynced());
    ASSERT_NO_FATAL_FAILURE(app_test::openNodeInPane(window(), *first));
    node_editor::NodeEditPage *page = nullptr;
    node_editor::ProblemQuillEditor *problem = nullptr;
    // The statement once its text, sent apart, has come.
    ASSERT_TRUE(waitUntil([&] {
        page = visible<node_editor::NodeEditPage>();
        problem = page ? app_test::problemEditorOf(page) : nullptr;
        return problem && app_test::placed(problem->contentEditor()) &&
               problem->contentController()->document().plainText().contains(
                   QStringLiteral("解方程"));
    })) << "甲's statement in the pane";
    ASSERT_NO_FATAL_FAILURE(
        app_test::writeInto(problem->contentEditor(), QStringLiteral("，再验算")));
    ASSERT_TRUE(app_test::pressInView(page->saveButton()));
    app_test::clearToasts(window()->findChild<ui::ToastArea *>());
    ASSERT_TRUE(syncTheMap());
    EXPECT_TRUE(showsSynced()) << panel()->syncActions()->stateLabel()->text().toStdString();
    ASSERT_NE(storedContentIdOf(*first), firstBefore) << "甲 stored as a new version";
    ASSERT_NO_FATAL_FAILURE(expectStoredSecondShowsTheFirstsFlow(*first, *second));

    ASSERT_NO_FATAL_FAILURE(publishAndPreviewTheSecond(*second));
}

// A reply that gives 甲 and 乙 one id is refused: the toast says the sync failed and why, the map
// is not called synced, and 乙's page still shows 甲's flow.
TEST_F(ShownFlowWindowTest, AReplyThatContradictsItselfIsRefusedAndTheFlowsStay) {
    const std::optional<QUuid> second = writeSecondShowingTheFirstsFlow();
    ASSERT_TRUE(second.has_value());
    server.replyWith("node", "sync", [](const test_support::FakeServer::Request &request) {
        const protocol::Json body = protocol::parseJson(request.body.toStdString());
        const auto snapshot = protocol::EditSpectrumSnapshot::fromJson(body.at("snapshot"));
        protocol::SyncResult result;
        const QUuid one = QUuid::fromString(QStringLiteral("5a1d0c4e-6b7f-4c11-9d0e-3f2a1b4c5d6e"));
        for (const auto &content : snapshot->newProblemContents) {
            auto link = std::make_shared<protocol::ProblemIdLink>();
            link->tempId = content->tempId.value_or(QString());
            link->problemId = one;
            result.problemMappings.append(link);
        }
        result.spectrumVersion = snapshot->clientSpectrumVersion.value_or(1) + 1;
        result.solutionFlows = snapshot->solutionFlows;
        result.violationMarkers = QList<std::shared_ptr<protocol::ViolationMarker>>{};
        return test_support::FakeServer::Reply{.body = app_test::jsonText(result.toJson())};
    });
    clickAt(panel()->syncActions()->syncButton());
    const QString refused = QStringLiteral(
        "同步失败: 同步结果自相矛盾（两个题目得到同一编号），未应用，本地内容已保留");
    ASSERT_TRUE(waitUntil([&] { return app_test::toastTextsIn(window()).contains(refused); }))
        << app_test::toastTextsIn(window()).join(" | ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return !panel()->body()->syncCover()->isVisible(); }));
    EXPECT_NE(panel()->syncActions()->stateLabel()->text(), QStringLiteral("已同步"));
    EXPECT_FALSE(app_test::toastTextsIn(window()).contains(QStringLiteral("同步成功")));

    ASSERT_NO_FATAL_FAILURE(app_test::openNodeInPane(window(), *second));
    ASSERT_NO_FATAL_FAILURE(expectStatementShowsTheStep("乙's page after the refused sync"));
}

}  // namespace
}  // namespace sync_settles_window_test
