// The split workspace over the loaded 5,000-node spectrum (makeLargeSpectrum()), 1400 × 900
// offscreen, with a problem node selected: the map beside the node editor pane.
//
// BM_WorkspaceToFirstPaintedFrame: from making the workspace to its first painted frame with
// the selected node's editor built and loaded (the pane first makes the unbound session, then
// rebinds it to the spectrum's version). Goal: under 400 ms. Counter: cold_ms (first run).
// BM_SwitchBetweenTwoPooledNodes: selecting the other of two nodes whose editors are pooled,
// to the frame Qt repaints for it, the page shown painted. Goal: under 16 ms.
// BM_MemoryAfterFiftySelections: the resident set the pane adds while 50 problem nodes are
// selected in turn (every editor kept live). Counters: rss_added_MB, MB_per_session.
// BM_RefreshWithSixPooledSessions: one refresh of the pane, as any change it watches brings,
// with six nodes' editors pooled and the map unchanged: which of them the map still shows is
// asked of the index. Counter: sessions.

#include "app/author_workspace.h"
#include "app_fakes.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "lib/ui/theme.h"
#include "loaded_session.h"
#include "paint_counter.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "services/workspace/workspace_layout.h"
#include "spectrum_fixture.h"

#include <QApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using Body = node_editor::detail::_NodeEditorPanelBody;

// "VmRSS:  123456 kB" of /proc/self/status, in megabytes.
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// A loaded session of the large spectrum, signed in, with a client that no server answers (the
// editors ask for nothing they need to show).
struct Session {
    QTemporaryDir preferences;
    std::shared_ptr<protocol::EditSpectrum> editSpectrum =
        std::make_shared<protocol::EditSpectrum>();
    std::shared_ptr<app_test::FakeSessionManager> sessions =
        std::make_shared<app_test::FakeSessionManager>();
    std::shared_ptr<state::Container> container;
    state::Subscription keep;

    Session() {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, preferences.path());
        editSpectrum->id = 1;
        editSpectrum->spectrumId = 1;
        editSpectrum->spectrum = bench::makeLargeSpectrum();
        editSpectrum->ownerId = protocol::newUuidV4();
        sessions->signIn(protocol::newUuidV4());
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

    // The i-th problem node of the spectrum as the session holds it.
    authoring::ConstNodePtr problemNode(int i) const {
        const auto &nodes = editSpectrum->spectrum->nodes;
        int seen = 0;
        for (const auto &node : nodes)
            if (node->kind == protocol::ServerNodeKind::problem && seen++ == i)
                return container->read(authoring::editMindmapProvider).value()->nodeById(node->id);
        throw std::runtime_error("too few problem nodes");
    }
    void select(const authoring::ConstNodePtr &node) {
        container->notifier(tools::workspaceSelectedNodeProvider).set(node);
    }
};

struct Window {
    QWidget widget;
    app::AuthorWorkspace *workspace;

    explicit Window(const Session &session) {
        state::Container::attach(&widget, session.container);
        (new ui::ThemeHost(&widget))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(0, 0, 0, 0);
        workspace = new app::AuthorWorkspace();
        layout->addWidget(workspace);
        widget.resize(1400, 900);
        widget.show();
    }
    // Runs the event loop until the node's editor shows its loaded content.
    void waitForEditor(const QUuid &nodeId) {
        for (int pass = 0; pass < 100000; ++pass) {
            auto *body = workspace->findChild<Body *>();
            auto *page = body ? body->page(nodeId) : nullptr;
            if (page && page->saveButton() && page->isVisibleTo(&widget) &&
                body->pool().sessionFor(nodeId)->bindingVersion >= 0)
                return;
            QCoreApplication::processEvents();
        }
        throw std::runtime_error("the editor did not show");
    }
};

void BM_WorkspaceToFirstPaintedFrame(benchmark::State &state) {
    Session session;
    const auto node = session.problemNode(0);
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    double cold = -1;
    for (auto _ : state) {
        session.select(node);
        const auto started = Clock::now();
        {
            Window window(session);
            window.waitForEditor(node->id);
            image.fill(Qt::white);
            window.widget.render(&image);
            benchmark::DoNotOptimize(image.constBits());
            const double elapsed =
                std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            state.PauseTiming();
            if (cold < 0)
                cold = elapsed;
        }
        session.container->notifier(tools::workspaceSelectedNodeProvider).clear();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["cold_ms"] = cold;
}
BENCHMARK(BM_WorkspaceToFirstPaintedFrame)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SwitchBetweenTwoPooledNodes(benchmark::State &state) {
    Session session;
    const authoring::ConstNodePtr nodes[] = {session.problemNode(0), session.problemNode(1)};
    Window window(session);
    for (const auto &node : nodes) {
        session.select(node);
        window.waitForEditor(node->id);
    }
    // The frame is the one Qt paints on its own for the switch: the page shown, the pane around
    // it and the two chips whose selection changed.
    const auto *body = window.workspace->findChild<Body *>();
    bench::PaintCounter paints[2];
    for (int i = 0; i < 2; ++i)
        body->page(nodes[i]->id)->installEventFilter(&paints[i]);
    int next = 0;
    for (auto _ : state) {
        const int painted = paints[next].count;
        session.select(nodes[next]);
        window.waitForEditor(nodes[next]->id);
        for (int pass = 0; pass < 100000 && paints[next].count == painted; ++pass)
            QCoreApplication::processEvents();
        if (paints[next].count == painted) {
            state.SkipWithError("the page shown was not painted");
            return;
        }
        next = 1 - next;
    }
    state.counters["sessions"] = double(body->pool().sessions().size());
}
BENCHMARK(BM_SwitchBetweenTwoPooledNodes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemoryAfterFiftySelections(benchmark::State &state) {
    Session session;
    for (auto _ : state) {
        Window window(session);
        session.select(session.problemNode(0));
        window.waitForEditor(session.problemNode(0)->id);
        QCoreApplication::processEvents();
        const double before = residentMegabytes();
        for (int i = 1; i <= 50; ++i) {
            const auto node = session.problemNode(i);
            session.select(node);
            window.waitForEditor(node->id);
            window.widget.repaint();
        }
        QCoreApplication::processEvents();
        const double added = residentMegabytes() - before;
        const auto *body = window.workspace->findChild<Body *>();
        const int sessions = int(body->pool().sessions().size());
        state.counters["rss_added_MB"] = added;
        state.counters["sessions"] = sessions;
        state.counters["MB_per_session"] = added / std::max(1, sessions - 1);
    }
}
BENCHMARK(BM_MemoryAfterFiftySelections)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RefreshWithSixPooledSessions(benchmark::State &state) {
    Session session;
    Window window(session);
    for (int i = 0; i < 6; ++i) {
        const auto node = session.problemNode(i);
        session.select(node);
        window.waitForEditor(node->id);
    }
    QCoreApplication::processEvents();
    auto *body = window.workspace->findChild<Body *>();
    for (auto _ : state) {
        // Unparking asks for a refresh, queued on the pane: run it and what it queues.
        body->setParked(true);
        body->setParked(false);
        QCoreApplication::sendPostedEvents(body, QEvent::MetaCall);
    }
    state.counters["sessions"] = double(body->pool().sessions().size());
}
BENCHMARK(BM_RefreshWithSixPooledSessions)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
