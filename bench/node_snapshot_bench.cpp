// The node an open editor represents, as saved and as compared by the mind-map editor on every
// draft check, and that check after an editor's change: a problem node of 10 problems whose
// statements are about 2 KB each, every problem's editor open (a widget application,
// offscreen).

#include "lib/rich_text/controller.h"
#include "loaded_session.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/pending_media_storage.h"
#include "services/session/session_manager.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/versions/draft_detector.h"
#include "shared/node_content/edit_content.h"
#include "shared/node_content/node_snapshot_builder.h"
#include "shared/node_content/problem_editor.h"
#include "shared/rich_content/embeds/todo/author_todo_embed.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// About 2 KB of JSON: paragraphs of mixed text with bold and italic runs, a formula and a
// to-do mark.
QString statement(int problem) {
    delta::Delta document;
    const delta::Json bold = {{"bold", true}};
    const delta::Json italic = {{"italic", true}};
    for (int paragraph = 0; paragraph < 7; ++paragraph) {
        document.insert(QStringLiteral("第%1题的第%2段：已知函数 f(x) 在区间上单调，")
                            .arg(problem)
                            .arg(paragraph));
        document.insert(QStringLiteral("求其最大值"), bold);
        document.insert(QStringLiteral("并说明理由 "), italic);
        document.insertEmbed({{"custom", R"({"math":"\\frac{a}{b}+x^2"})"}});
        document.insert(QStringLiteral("\n"));
    }
    document.insertEmbed(rich_content::AuthorTodoEmbed::fromData(
                             QString::number(problem), 0, "核对", false, 7,
                             *rich_content::parseTodoTimestamp(u"2026-01-02T03:04:05.006"))
                             .insertValue());
    document.insert(QStringLiteral("\n"));
    return QString::fromStdString(document.toJsonText());
}

// A problem node of 10 problems, each with its content.
std::shared_ptr<protocol::ServerNode> tenProblemNode() {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = QUuid::createUuid();
    node->title = QStringLiteral(R"([{"insert":"十个题目\n"}])");
    for (int index = 0; index < 10; ++index) {
        auto problem = std::make_shared<protocol::Problem>();
        problem->name = QStringLiteral("题目 %1").arg(index + 1);
        problem->content = std::make_shared<protocol::ProblemContent>();
        problem->content->id = QUuid::createUuid();
        problem->contentId = problem->content->id;
        problem->content->content = statement(index);
        problem->content->answer = QStringLiteral(R"([{"insert":"42\n"}])");
        node->problems.push_back(problem);
    }
    // As the editor counts them: one to-do mark in each statement.
    node->todoCount = 10;
    return node;
}

// The node's content with every problem's editor open, watched from `watching`.
node_editing::ContentState openEditors(state::Container &root,
                                       const node_editing::ContentInitArgsPtr &args,
                                       std::vector<state::Subscription> &watching) {
    const auto &contentProvider = node_content::editContentProvider(args);
    watching.push_back(root.listen(contentProvider, [](auto, auto &) {}));
    while (!root.read(contentProvider).hasValue())
        QCoreApplication::processEvents();
    const node_editing::ContentState content = *root.read(contentProvider).value();
    for (const auto &problem : content.problems) {
        const auto &provider =
            node_content::problemEditorProvider(node_content::ProblemEditorInitArgs(args, problem));
        watching.push_back(root.listen(provider, [](auto, auto &) {}));
        while (!root.read(provider).hasValue())
            QCoreApplication::processEvents();
    }
    return content;
}

// A scope whose client answers nothing, without a session or a media folder; and more.
std::shared_ptr<state::Container> rootScope(std::vector<state::Override> more = {}) {
    std::vector<state::Override> overrides{
        app::clientProvider.overrideWithValue(
            std::make_shared<protocol::Client>(QStringLiteral("http://127.0.0.1:9/"))),
        app::sessionManagerProvider.overrideWithValue(nullptr),
        node_editing::pendingMediaStorageProvider.overrideWithValue(nullptr),
    };
    overrides.insert(overrides.end(), more.begin(), more.end());
    return state::Container::root(std::move(overrides));
}

void BM_BuildCurrentNodeTenProblemsOpen(benchmark::State &state) {
    auto root = rootScope();
    auto node = tenProblemNode();
    qsizetype statementBytes = 0;
    for (const auto &problem : node->problems)
        statementBytes += problem->content->content.toUtf8().size();
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    args->spectrumId = 7;
    args->node = node;

    std::vector<state::Subscription> watching;
    const node_editing::ContentState content = openEditors(*root, args, watching);
    rich_text::Controller title(delta::Delta().insert(QStringLiteral("十个题目\n")));
    const node_content::NodeSnapshotBuilder builder(root, args, content, false, &title, nullptr, {},
                                                    {});

    for (auto _ : state) {
        auto built = builder.buildCurrentNode();
        benchmark::DoNotOptimize(built);
    }
    state.counters["statement_bytes"] = double(statementBytes) / 10;
    watching.clear();
    root->dispose();
}
BENCHMARK(BM_BuildCurrentNodeTenProblemsOpen)->Unit(benchmark::kMicrosecond);

// What an editor's change costs the map in the turn after it: the node the open editor shows
// built and compared with the map's, the editor's mark and the pending drafts looked at again.
// The same node of 10 problems on the map, every problem's editor open, its session on the
// stack, the pending drafts watched; the editor shows what the map holds (a change undone).
void BM_FollowEditorChangeTenProblemsOpen(benchmark::State &state) {
    auto node = tenProblemNode();
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = 7;
    spectrum->nodes = {node};
    spectrum->rootNodeOrder = {node->id};
    auto loaded = std::make_shared<protocol::EditSpectrum>();
    loaded->id = 70;
    loaded->spectrumId = 7;
    loaded->spectrum = spectrum;
    auto root = rootScope({authoring::editMindmapInitProvider.overrideWith(
        [loaded] { return std::make_shared<bench::LoadedInit>(loaded); })});
    std::vector<state::Subscription> watching;
    watching.push_back(root->listen(authoring::editMindmapProvider, [](auto, auto &) {}));
    while (!root->read(authoring::editMindmapProvider).hasData())
        QCoreApplication::processEvents();
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    args->spectrumId = 7;
    args->node = node;
    const node_editing::ContentState content = openEditors(*root, args, watching);
    rich_text::Controller title(delta::Delta().insert(QStringLiteral("十个题目\n")));
    const auto builder = std::make_shared<node_content::NodeSnapshotBuilder>(
        root, args, content, false, &title, nullptr,
        node_content::NodeSnapshotBuilder::CosIndexReader{},
        node_content::NodeSnapshotBuilder::EditorAccess{});
    auto session = std::make_shared<node_editing::NodeEditSessionContext>();
    session->transaction = std::make_shared<node_editing::NodeEditTransaction>();
    session->node = content.node;
    session->currentNodeSnapshot = [builder] { return builder->buildCurrentNode(); };
    watching.push_back(
        root->listen(node_editing::nodeEditSessionStackProvider, [](auto, auto &) {}));
    watching.push_back(root->listen(authoring::pendingDraftNodeIdsProvider, [](auto, auto &) {}));
    root->notifier(node_editing::nodeEditSessionStackProvider).push(session);
    root->notifier(authoring::editMindmapProvider).recordUserEdit(node->id);

    bool marked = true;
    for (auto _ : state) {
        marked = authoring::followEditorChange(*root, QStringLiteral("editor"), node->id);
        QCoreApplication::processEvents();
    }
    state.counters["pending"] = marked ? 1 : 0;
    watching.clear();
    root->dispose();
}
BENCHMARK(BM_FollowEditorChangeTenProblemsOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
