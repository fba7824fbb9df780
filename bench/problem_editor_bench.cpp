// A key press in the stem of a problem node's editor, from the key event to the repainted
// frame: the node holds 10 problems of about 5,000 characters, every problem's editors open,
// the tabs showing the first inside a scrolling page, as on the editing page. Each key runs what
// the problem editor adds to the bare editor: the "/todo" check, the recorded edit and the dirty
// mark; the frame is Qt's own repaint of what the key changed (a widget application, offscreen).
// `BM_ProblemTabsNamedRepaint`: the same page for a node of three problems named by a name from
// outside (10 characters, 100,000 Chinese characters, a letter under 100,000 combining marks), its
// tabs and the first problem's name field showing, repainted whole: as each scroll of the page
// or blink of a caret repaints it.

#include "features/node_editor/editor/problem/problem_editor_tabs_view.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/state/async.h"
#include "lib/ui/text_field.h"
#include "problem_tabs_page.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "services/node_editing/pending_media_storage.h"
#include "services/session/session_manager.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/session/edit_mindmap_init.h"
#include "shared/node_content/edit_content.h"
#include "shared/node_content/problem_editor.h"

#include <QApplication>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

class GivenInit : public authoring::EditMindmapInit {
protected:
    QCoro::Task<authoring::EditSpectrumPtr> buildAsync(state::Ref &) override {
        auto spectrum = std::make_shared<protocol::Spectrum>();
        spectrum->id = 7;
        auto edit = std::make_shared<protocol::EditSpectrum>();
        edit->id = 70;
        edit->spectrumId = 7;
        edit->spectrum = spectrum;
        co_return edit;
    }
};

// About 5,000 characters in 56 paragraphs, bold runs and a formula in every fifth.
QString statement(int problem) {
    delta::Delta document;
    const delta::Json bold = {{"bold", true}};
    for (int paragraph = 0; paragraph < 56; ++paragraph) {
        document.insert(
            QStringLiteral("第%1题第%2段：已知函数 f(x) 在区间 [a, b] 上单调递增，且满足条件，")
                .arg(problem)
                .arg(paragraph));
        document.insert(QStringLiteral("求其最大值与最小值之差"), bold);
        document.insert(QStringLiteral("，并说明理由。Given the function, prove it. "));
        if (paragraph % 5 == 0)
            document.insertEmbed({{"custom", R"({"math":"\\frac{a}{b}+x^2"})"}});
        document.insert(QStringLiteral("\n"));
    }
    return QString::fromStdString(document.toJsonText());
}

template <class F>
bool waitUntil(F done) {
    for (int turn = 0; turn < 100000 && !done(); ++turn)
        QApplication::processEvents();
    return done();
}

// The state of an editing session of spectrum 7, loaded; null, the benchmark skipped, when it
// never loads. `watching` keeps the session alive.
std::shared_ptr<state::Container> loadedSession(benchmark::State &state,
                                                std::vector<state::Subscription> &watching) {
    auto root = state::Container::root({
        app::clientProvider.overrideWithValue(
            std::make_shared<protocol::Client>(QStringLiteral("http://127.0.0.1:9/"))),
        app::sessionManagerProvider.overrideWithValue(nullptr),
        node_editing::pendingMediaStorageProvider.overrideWithValue(nullptr),
        authoring::editMindmapInitProvider.overrideWith(
            [] { return std::make_shared<GivenInit>(); }),
    });
    watching.push_back(root->listen(authoring::editMindmapProvider, [](auto, auto &) {}));
    if (!waitUntil([&] { return root->read(authoring::editMindmapProvider).hasData(); })) {
        state.SkipWithError("the editing session did not load");
        return nullptr;
    }
    return root;
}

// What opens a problem node of spectrum 7 titled `title`, of `count` problems, each named and
// holding the statement (a Delta's JSON text) the functions give for its index.
std::shared_ptr<node_editing::ContentInitArgs>
problemNodeArgs(const QString &title, int count, const std::function<QString(int)> &nameOf,
                const std::function<QString(int)> &statementOf) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = QUuid::createUuid();
    node->title = title;
    for (int index = 0; index < count; ++index) {
        auto problem = std::make_shared<protocol::Problem>();
        problem->name = nameOf(index);
        problem->content = std::make_shared<protocol::ProblemContent>();
        problem->content->id = QUuid::createUuid();
        problem->contentId = problem->content->id;
        problem->content->content = statementOf(index);
        node->problems.push_back(problem);
    }
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    args->spectrumId = 7;
    args->node = node;
    return args;
}

void BM_ProblemStemKeyPressTenProblemsToRepaintedImage(benchmark::State &state) {
    std::vector<state::Subscription> watching;
    const auto root = loadedSession(state, watching);
    if (!root)
        return;

    qsizetype characters = 0;
    const auto args = problemNodeArgs(
        QStringLiteral("十个题目"), 10,
        [](int index) { return QStringLiteral("例 %1").arg(index + 1); }, statement);

    // The editing page scrolls, the stem does not: the frame is the window's 900 px.
    bench::ProblemTabsPage shown(root, args);
    node_editor::ProblemEditorTabsView *tabs = shown.tabs;
    if (!waitUntil([&] { return tabs->editor() && tabs->editor()->contentEditor(); })) {
        state.SkipWithError("the problem editor did not open");
        return;
    }
    // Every problem's editors open, as after visiting each tab.
    const node_editing::ContentState content =
        *root->read(node_content::editContentProvider(args)).value();
    for (const auto &problem : content.problems) {
        const auto &provider =
            node_content::problemEditorProvider(node_content::ProblemEditorInitArgs(args, problem));
        watching.push_back(root->listen(provider, [](auto, auto &) {}));
        waitUntil([&] { return root->read(provider).hasValue(); });
    }
    node_editor::ProblemQuillEditor *editor = tabs->editor();
    rich_text::Controller *controller = editor->contentController();
    QTextEdit *edit = editor->contentEditor()->textEdit();
    shown.focusMiddle(edit, controller);
    characters = controller->length();

    // The "/todo" check and the repaint run in the event turn after the change.
    bench::typeKeysToRepaintedFrames(state, edit, "stem_paints");
    state.counters["characters"] = double(characters);
    state.counters["dirty_marked"] = editor->dirtyMarked() ? 1 : 0;
    delete tabs;
    QApplication::processEvents();
    watching.clear();
    root->dispose();
}
BENCHMARK(BM_ProblemStemKeyPressTenProblemsToRepaintedImage)->Unit(benchmark::kMillisecond);

void BM_ProblemTabsNamedRepaint(benchmark::State &state, const QString &name) {
    std::vector<state::Subscription> watching;
    const auto root = loadedSession(state, watching);
    if (!root)
        return;
    const auto args = problemNodeArgs(
        QStringLiteral("三个题目"), 3, [&name](int) { return name; },
        [](int) { return QStringLiteral(R"([{"insert":"已知 a>0，求 a 的取值范围。\n"}])"); });
    bench::ProblemTabsPage shown(root, args);
    node_editor::ProblemEditorTabsView *tabs = shown.tabs;
    if (!waitUntil([&] { return tabs->editor() && tabs->editor()->nameField(); })) {
        state.SkipWithError("the problem editor did not open");
        return;
    }
    QApplication::processEvents();
    for (auto _ : state)
        tabs->repaint();
    state.counters["name_chars"] = double(name.size());
    delete tabs;
    QApplication::processEvents();
    watching.clear();
    root->dispose();
}
BENCHMARK_CAPTURE(BM_ProblemTabsNamedRepaint, 10, QStringLiteral("很长的名字 abc"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProblemTabsNamedRepaint, cjk_100000,
                  QStringLiteral("题谱名称很长的同学").repeated(100'000 / 9))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProblemTabsNamedRepaint, one_grapheme,
                  QStringLiteral("a") + QString(QChar(0x0301)).repeated(100'000))
    ->Unit(benchmark::kMillisecond);

}  // namespace
