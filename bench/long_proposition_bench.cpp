// A 20-step flow whose ledger holds one proposition of about 50 KB (first argument 1) beside
// the same flow with 20 short propositions (0), offscreen. Every step introduces a proposition of
// its own and cites the first one twice: as a condition of its claim and as a chip in its
// derivation, by the proposition's id (second argument 0) or as the toolbar inserts it, the chip
// carrying the wording three times (1). The problem's statement holds the flow's block, as a flow
// inserted from the statement leaves it; the steps reach the problem's child, so that the flow
// shows no warnings. Each benchmark opens its page once before the timing: the process's first
// page loads fonts and fills caches.
//
// BM_NodePageToFirstFrame: the split workspace over a session of that spectrum (1400 × 900), the
// problem node selected, to the first frame painted with the node's editor shown and its flow
// cards near the view drawn on their canvases (counter `flow_cards`). Goal: the long proposition
// within 1.5 × the short ones.
// BM_FlowPageToFirstFrame: the flow edit page of that flow (1280 × 800), the eleventh step
// selected, from the page made to its first frame. Goal: likewise.

#include "app/author_workspace.h"
#include "app_fakes.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "lib/ui/theme.h"
#include "loaded_session.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "services/node_editing/solution_flow_edit_page_hook.h"
#include "services/session/providers/session_providers.h"
#include "services/workspace/workspace_layout.h"
#include "shared/formulas/math_embed.h"
#include "shared/solution_flow/proposition_embed.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

namespace {

using Body = node_editor::detail::_NodeEditorPanelBody;

constexpr int stepCount = 20;

QUuid benchId(int index) {
    static const QUuid space = QUuid::fromString(u"5d2f7a10-8c3e-4b6a-9f01-2e4c6a8b0d13");
    return QUuid::createUuidV5(space, QString::number(index));
}

const QUuid rootId = benchId(-1);
const QUuid problemNodeId = benchId(-2);
const QUuid contentId = benchId(-3);
const QUuid childNodeId = benchId(-6);

// About 50 KB of pasted text: sentences of Chinese and Latin text, a formula after every tenth.
QString longPropositionDelta() {
    nlohmann::ordered_json ops = nlohmann::ordered_json::array();
    std::size_t bytes = 0;
    for (int sentence = 0; bytes < 50000; ++sentence) {
        const std::string text = "由函数 f(x) 在区间上单调递增可知，当自变量增大时函数值随之增大；"
                                 "so the least value is taken at the left end " +
                                 std::to_string(sentence) + ". ";
        ops.push_back({{"insert", text}});
        bytes += text.size();
        if (sentence % 10 == 9)
            ops.push_back({{"insert", {{"math", "\\frac{a}{b}+x^2"}}}});
    }
    ops.push_back({{"insert", "\n"}});
    return QString::fromStdString(ops.dump());
}

std::shared_ptr<protocol::SolutionProposition> proposition(int index, bool longText) {
    auto made = std::make_shared<protocol::SolutionProposition>();
    made->id = benchId(1000 + index);
    if (longText) {
        made->contentDelta = longPropositionDelta();
        made->text = QStringLiteral("由函数 f(x) 在区间上单调递增可知");
    } else {
        made->text = QStringLiteral("命题 %1：二次函数在对称轴处取得最值").arg(index);
    }
    return made;
}

// How the steps cite the proposition in their derivations: by its id alone, or as the toolbar's
// proposition drawer inserts it, the embed carrying the wording three times ("plainText",
// "text", "contentDelta"). Each step in its own words: no two texts alike, so that none is
// measured once for all.
enum class Citation { byId, carryingWording };

QString citingDelta(const protocol::SolutionProposition &cited, int step, Citation citation) {
    nlohmann::ordered_json ops = nlohmann::ordered_json::array();
    ops.push_back({{"insert", "由 "}});
    if (citation == Citation::byId) {
        const nlohmann::ordered_json payload = {
            {"id", cited.id.toString(QUuid::WithoutBraces).toStdString()}};
        ops.push_back({{"insert", {{"proposition", payload.dump()}}}});
    } else {
        ops.push_back(
            {{"insert", nlohmann::ordered_json::parse(
                            solution_flow::PropositionBlockEmbed::fromProposition(cited).dump())}});
    }
    ops.push_back({{"insert", " 可得第 " + std::to_string(step + 1) + " 步的结论\n"}});
    return QString::fromStdString(ops.dump());
}

std::shared_ptr<protocol::SolutionFlow> benchFlow(bool longProposition, Citation citation) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = benchId(-4);
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = contentId.toString(QUuid::WithoutBraces);
    QList<std::shared_ptr<protocol::SolutionProposition>> ledger;
    for (int step = 0; step < stepCount; ++step)
        ledger.append(proposition(step, longProposition && step == 0));
    for (int step = 0; step < stepCount; ++step) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->id = benchId(step);
        segment->type = protocol::SolutionSegmentType::logical;
        segment->role = protocol::SolutionSegmentRole::main;
        segment->stepKey = QStringLiteral("step-%1").arg(step);
        segment->propositionIds = QList<QUuid>{ledger[step]->id};
        ledger[step]->linkedSegmentIds = QList<QUuid>{segment->id};
        if (step > 0) {
            segment->propositionIds->append(ledger.front()->id);
            ledger.front()->linkedSegmentIds.append(segment->id);
        }
        auto cited = std::make_shared<protocol::SolutionEvidenceItem>();
        cited->propositionId = ledger.front()->id;
        auto premise = std::make_shared<protocol::SolutionEvidenceItem>();
        premise->premiseText = QStringLiteral("已知 a>0");
        auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
        stage->evidences = {cited, premise};
        auto claim = std::make_shared<protocol::SolutionMatchClaim>();
        claim->targetSubtypeNodeId = childNodeId;
        claim->stages = {stage};
        segment->matchClaims = {claim};
        segment->derivationDelta = citingDelta(*ledger.front(), step, citation);
        segment->outputDelta = QStringLiteral(R"([{"insert":"f(x) 的最小值为 3\n"}])");
        flow->segments.append(segment);
        if (step > 0) {
            auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
            edge->fromSegmentId = benchId(step - 1);
            edge->toSegmentId = segment->id;
            edge->edgeType = protocol::SolutionSegmentEdgeType::next;
            flow->edges.append(edge);
        }
    }
    flow->propositionLedger = ledger;
    return flow;
}

// A section over one problem whose statement holds the flow's block; the steps reach the
// problem's child, so that the flow is valid and shows no warnings.
std::shared_ptr<protocol::Spectrum> benchSpectrum(bool longProposition, Citation citation) {
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = 1;
    spectrum->spectrumName = QStringLiteral("函数");
    spectrum->spectrumVersion = 3;
    auto root = std::make_shared<protocol::ServerNode>();
    root->id = rootId;
    root->kind = protocol::ServerNodeKind::section;
    root->title = QStringLiteral(R"([{"insert":"函数\n"}])");
    root->childrenIds = {problemNodeId};
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = problemNodeId;
    node->kind = protocol::ServerNodeKind::problem;
    node->title = QStringLiteral(R"([{"insert":"二次函数的最值\n"}])");
    node->childrenIds = {childNodeId};
    auto child = std::make_shared<protocol::ServerNode>();
    child->id = childNodeId;
    child->kind = protocol::ServerNodeKind::section;
    child->title = QStringLiteral(R"([{"insert":"对称轴在区间内\n"}])");
    nlohmann::ordered_json statement = nlohmann::ordered_json::array();
    statement.push_back({{"insert", "已知 f(x) = x² − 2ax + 3，求 f(x) 在 [0, 2] 上的最小值。\n"}});
    statement.push_back(
        {{"insert", nlohmann::ordered_json::parse(solution_flow::SolutionFlowBlockEmbed::fromScope(
                                                      protocol::SolutionFlowScopeKind::problem,
                                                      contentId.toString(QUuid::WithoutBraces))
                                                      .dump())}});
    statement.push_back({{"insert", "\n"}});
    auto content = std::make_shared<protocol::ProblemContent>();
    content->id = contentId;
    content->content = QString::fromStdString(statement.dump());
    content->answer = QStringLiteral(R"([{"insert":"3 − a²\n"}])");
    content->authUserId = benchId(-5);
    auto problem = std::make_shared<protocol::Problem>();
    problem->name = QStringLiteral("例题");
    problem->content = content;
    problem->contentId = contentId;
    node->problems = {problem};
    spectrum->nodes = {root, node, child};
    spectrum->rootNodeOrder = {rootId};
    spectrum->solutionFlows =
        QList<std::shared_ptr<protocol::SolutionFlow>>{benchFlow(longProposition, citation)};
    return spectrum;
}

// A loaded session of the spectrum, signed in, with a client that no server answers (the
// editor asks for nothing it needs to show).
struct Session {
    QTemporaryDir preferences;
    std::shared_ptr<protocol::EditSpectrum> editSpectrum =
        std::make_shared<protocol::EditSpectrum>();
    std::shared_ptr<app_test::FakeSessionManager> sessions =
        std::make_shared<app_test::FakeSessionManager>();
    std::shared_ptr<state::Container> container;
    state::Subscription keep;

    Session(bool longProposition, Citation citation) {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, preferences.path());
        editSpectrum->id = 1;
        editSpectrum->spectrumId = 1;
        editSpectrum->spectrum = benchSpectrum(longProposition, citation);
        editSpectrum->ownerId = benchId(-5);
        sessions->signIn(benchId(-5));
        const auto edit = editSpectrum;
        container = state::Container::root({
            authoring::editMindmapInitProvider.overrideWith(
                [edit] { return std::make_shared<bench::LoadedInit>(edit); }),
            app::clientProvider.overrideWithValue(
                std::make_shared<protocol::Client>(QStringLiteral("http://127.0.0.1:9"))),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
        });
        keep = container->listen(authoring::editMindmapProvider, [](auto *, auto &) {});
        while (container->read(authoring::editMindmapProvider).isLoading())
            QCoreApplication::processEvents();
        if (!container->read(authoring::editMindmapProvider).hasData())
            throw std::runtime_error("the session did not load");
    }
    ~Session() {
        keep.close();
        container->dispose();
    }
    void select() {
        container->notifier(tools::workspaceSelectedNodeProvider)
            .set(container->read(authoring::editMindmapProvider).value()->nodeById(problemNodeId));
    }
};

// The flow cards of the page whose canvases are made, once each shows the flow's 20 steps.
int drawnFlowCards(const QWidget *page) {
    int drawn = 0;
    for (const auto *card : page->findChildren<solution_flow::SolutionFlowPreview *>()) {
        if (!card->isVisible() || !card->canvasArea())
            continue;
        if (card->canvasArea()->canvas()->cards().size() != stepCount)
            return -1;
        ++drawn;
    }
    return drawn;
}

// The workspace made over the session with the problem selected, until the node's editor shows,
// bound to the spectrum's version, and its flow cards near the view have drawn the flow; then
// its frame painted. The number of flow cards drawn; 0 when the flow never was.
int openNodePage(Session &session, QImage &image) {
    session.select();
    QWidget window;
    state::Container::attach(&window, session.container);
    (new ui::ThemeHost(&window))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *workspace = new app::AuthorWorkspace();
    column->addWidget(workspace);
    window.resize(1400, 900);
    window.show();
    int flowCards = 0;
    for (int pass = 0; pass < 100000 && flowCards <= 0; ++pass) {
        QApplication::processEvents(QEventLoop::AllEvents);
        const auto *body = workspace->findChild<Body *>();
        const auto *page = body ? body->page(problemNodeId) : nullptr;
        if (page && page->saveButton() && page->isVisibleTo(&window) &&
            body->pool().sessionFor(problemNodeId)->bindingVersion >= 0)
            flowCards = drawnFlowCards(page);
    }
    if (flowCards <= 0)
        return 0;
    image.fill(Qt::white);
    window.render(&image);
    benchmark::DoNotOptimize(image.constBits());
    return flowCards;
}

void closeNodePage(Session &session) {
    session.container->notifier(tools::workspaceSelectedNodeProvider).clear();
    QApplication::processEvents();
    QApplication::processEvents();
}

void BM_NodePageToFirstFrame(benchmark::State &state) {
    Session session(state.range(0) != 0, Citation(state.range(1)));
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    // Once before the timing, for both flows alike: the process's first page loads fonts and
    // fills caches that every later one finds.
    openNodePage(session, image);
    closeNodePage(session);
    int flowCards = 0;
    for (auto _ : state) {
        flowCards = openNodePage(session, image);
        state.PauseTiming();
        if (flowCards == 0) {
            state.SkipWithError("the node's flow was never drawn");
            return;
        }
        closeNodePage(session);
        state.ResumeTiming();
    }
    state.counters["flow_cards"] = flowCards;
}
BENCHMARK(BM_NodePageToFirstFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FlowPageToFirstFrame(benchmark::State &state) {
    const auto flow = benchFlow(state.range(0) != 0, Citation(state.range(1)));
    node_editing::SolutionFlowEditPageArgs args;
    args.embedBuilders = formulas::ensureMathEmbedBuilder({});
    args.flow = flow;
    args.nodeId = problemNodeId;
    args.scopeKind = protocol::SolutionFlowScopeKind::problem;
    args.scopeRefId = flow->scopeRefId;
    args.initialSegmentId = benchId(stepCount / 2);
    QWidget window;
    (new ui::ThemeHost(&window))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    const auto open = [&] {
        auto *page = new flow_editor::SolutionFlowEditPage(args, {});
        column->addWidget(page);
        QApplication::processEvents(QEventLoop::AllEvents);
        window.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
        return page;
    };
    // Once before the timing, as for the node page.
    delete open();
    QApplication::processEvents();
    for (auto _ : state) {
        auto *page = open();
        state.PauseTiming();
        delete page;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FlowPageToFirstFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
