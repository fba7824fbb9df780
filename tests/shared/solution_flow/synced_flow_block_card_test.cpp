// A new problem whose statement holds its flow's block, synchronised against the fake server:
// afterwards both cards of the flow, the block's in the statement and the problem's own (found
// by the problem's content id), draw the flow's step, whether the server moved the flow to the
// problem's new id or kept it where it was sent.

#include "lib/state_widgets/consumer.h"
#include "lib/ui/theme.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "services/node_editing/pending_media_storage.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/authoring/edit_mindmap_session.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "shared/authoring/sync/problem_id_mapping.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/fake_spectrum_server.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace synced_flow_block_card_test {
namespace {

using namespace edit_mindmap_test;
using namespace std::chrono_literals;
using FlowScopes = app_test::FakeSpectrumServer::FlowScopes;

// Ties the three together before the sync: the problem, its flow's scope and the block in the
// statement all carry this id.
const QString kTemporaryId = QStringLiteral("5e1f7c3a-0b6d-4d55-9a8e-7f00000000aa");

// Builds a Delta of three inserts: a line of text, the flow's block as an embed object, and the
// newline that closes the block's line.
QString statementShowingFlow(const QString &scopeRefId) {
    nlohmann::ordered_json ops = nlohmann::ordered_json::array();
    ops.push_back({{"insert", "求 x 的值\n"}});
    ops.push_back({{"insert", solution_flow::SolutionFlowBlockEmbed::fromScope(
                                  protocol::SolutionFlowScopeKind::problem, scopeRefId)}});
    ops.push_back({{"insert", "\n"}});
    return QString::fromStdString(ops.dump());
}

// The scope the statement's one flow block names.
QString blockScopeIn(const QString &statement) {
    // Text inserts are JSON strings and are passed over; the first object insert is taken to be
    // the flow block, so a statement with another embed ahead of it would not suit this helper.
    for (const auto &op : nlohmann::ordered_json::parse(statement.toStdString())) {
        const auto &insert = op["insert"];
        if (!insert.is_object())
            continue;
        // The embed's "custom" value is itself JSON written as a string, so it needs a second
        // parse. Its "solution_flow" entry is again a string, which the embed class reads to give
        // the scope id.
        nlohmann::ordered_json inner =
            nlohmann::ordered_json::parse(insert["custom"].get<std::string>())["solution_flow"];
        return solution_flow::SolutionFlowBlockEmbed{
            QString::fromStdString(inner.get<std::string>())}
            .scopeRefId();
    }
    // No block in the statement gives an empty string, which then fails the comparison with the
    // problem's scope.
    return {};
}

// A section over a new problem P, whose statement holds the block of its flow of one step.
EditSpectrumPtr newProblemWithFlowBlock() {
    // Each call makes new objects throughout, so the session's copy and the one prepared for the
    // server can be changed independently.
    auto p = makeNode(
        "P", {}, {problemWith(std::nullopt, statementShowingFlow(kTemporaryId), kTemporaryId)});
    p->problems[0]->needUpdate = true;
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = kTemporaryId;
    // Exactly one step, so a card that draws the flow must show one step card on its canvas.
    auto step = std::make_shared<protocol::SolutionSegment>();
    step->derivationDelta = QStringLiteral(R"([{"insert":"x=2\n"}])");
    flow->segments.append(step);
    return makeEditSpectrum({makeNode("Root", {"P"}), p}, idsOf({"Root"}),
                            QList<std::shared_ptr<protocol::SolutionFlow>>{flow});
}

// Runs a session against a local fake server; the parameter says whether that server leaves a
// flow's scope as it was sent or moves it to the problem's new id.
class SyncedFlowBlockCardTest : public ::testing::TestWithParam<FlowScopes> {
protected:
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        session = std::make_unique<Session>(
            newProblemWithFlowBlock(),
            std::vector<state::Override>{
                app::clientProvider.overrideWithValue(client),
                authoring::mindmapLocalCacheRepositoryProvider.overrideWithValue(
                    std::make_shared<const authoring::MindmapLocalCacheRepository>(
                        appSupport.path())),
                node_editing::pendingMediaStorageProvider.overrideWithValue(nullptr),
            });
        auto &container = *session->container();
        // The listeners do nothing; what counts is the subscription, which keeps both providers in
        // use from before the sync until `TearDown`, rather than only while something reads them.
        holds.push_back(container.listen(authoring::pasteBoardProvider, [](auto, auto &) {}));
        holds.push_back(container.listen(authoring::problemIdMappingProvider, [](auto, auto &) {}));
    }
    // The order matters: the window's widgets use the session's container, so they go first, and
    // draining lets their deferred clean-up run while the container still exists. The
    // subscriptions are released next, and the session that owns the container goes last.
    void TearDown() override {
        window.reset();
        test_support::drainEvents();
        holds.clear();
        session.reset();
    }

    // A card of the problem flow under `scopeRefId`, in a window of the session's scope.
    solution_flow::SolutionFlowPreview *showCard(const QString &scopeRefId) {
        // Replaces the window of the previous call, so a card returned earlier is destroyed here
        // and must not be used again.
        window = std::make_unique<QWidget>();
        // The container and the theme are put on the window before the card is created, so both
        // are already there when the card is built beneath it.
        state::Container::attach(window.get(), session->container());
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *column = new QVBoxLayout(window.get());
        solution_flow::SolutionFlowPreviewOptions options;
        options.scopeKind = protocol::SolutionFlowScopeKind::problem;
        options.scopeRefId = scopeRefId;
        auto *card = new solution_flow::SolutionFlowPreview(std::move(options), window.get());
        column->addWidget(card);
        window->resize(640, 520);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Handling one event can queue others, so a few rounds are run before the caller looks at
        // what the card shows.
        for (int round = 0; round < 4; ++round)
            test_support::drainEvents();
        return card;
    }

    // Members are destroyed in reverse order, so the server, declared first, outlives the client
    // and the session that talk to it.
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    QTemporaryDir appSupport;
    std::unique_ptr<Session> session;
    std::vector<state::Subscription> holds;
    std::unique_ptr<QWidget> window;
};

TEST_P(SyncedFlowBlockCardTest, BothCardsOfTheFlowDrawItsStepAfterTheSync) {
    // The server's own starting state: the same spectrum cut down to a childless Root with no
    // flows. Both P and its flow are thus new to the server, and the sync has to bring them there.
    auto held = newProblemWithFlowBlock();
    held->spectrum->nodes = {makeNode("Root")};
    held->spectrum->solutionFlows = QList<std::shared_ptr<protocol::SolutionFlow>>{};
    app_test::FakeSpectrumServer spectrumServer(server, *held, GetParam());

    auto &saveService = *session->container()->read(authoring::mindmapSaveServiceProvider);
    // Waits up to five seconds for the save to finish; everything below reads the state it leaves
    // behind.
    test_support::awaitTask(saveService.sync({}, true), 5s);
    // The problem and its flow must reach the server in one save, not one after the other.
    ASSERT_EQ(spectrumServer.snapshots().size(), 1u);
    ASSERT_TRUE(session->state().remoteSynced());

    // Looked up afresh after the sync, since the ids and the statement may have been rewritten in
    // the session's state.
    const auto p = session->state().nodeById(idOf("P"));
    ASSERT_TRUE(p && p->problems[0]->contentId) << "P has its server id";
    const QString block = blockScopeIn(p->problems[0]->content->content);
    // `value()` throws when the problem has no flow scope, which ends the test here instead of
    // comparing against nothing.
    const QString problemScope = node_editing::resolveProblemFlowScopeRef(*p->problems[0]).value();
    // The block's id was written into the statement before the sync, while the problem's is worked
    // out from its present ids; both must name the same flow under either server behaviour.
    EXPECT_EQ(block, problemScope);
    // Both are drawn even though the ids should be equal: the check above does not stop the test,
    // so if they differ, the trace tells which of the two cards fails.
    for (const auto &[view, scope] : {std::pair{"the statement's block", block},
                                      std::pair{"the problem's card", problemScope}}) {
        SCOPED_TRACE(view);
        solution_flow::SolutionFlowPreview *card = showCard(scope);
        // Without a canvas there is nothing more to check, and the failure message quotes the
        // label the card shows instead, if it has one.
        ASSERT_NE(card->canvasArea(), nullptr)
            << "shows " << (card->emptyLabel() ? card->emptyLabel()->text().toStdString() : "");
        EXPECT_EQ(card->canvasArea()->canvas()->cards().size(), 1);
        EXPECT_EQ(card->emptyLabel(), nullptr);
    }
}

// Runs the same test once per server behaviour; the function at the end turns the parameter into a
// readable name, so `asSent` is reported as "FlowsStoredAsSent" instead of by a bare index.
INSTANTIATE_TEST_SUITE_P(WhateverTheServerDoesWithFlows, SyncedFlowBlockCardTest,
                         ::testing::Values(FlowScopes::asSent, FlowScopes::followIds),
                         [](const ::testing::TestParamInfo<FlowScopes> &row) {
                             return std::string(row.param == FlowScopes::asSent
                                                    ? "FlowsStoredAsSent"
                                                    : "FlowsMovedByTheServer");
                         });

}  // namespace
}  // namespace synced_flow_block_card_test
