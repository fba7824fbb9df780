// The presentation session on a spectrum of 10,000 nodes (four children to a parent, every node
// a problem node whose problem already carries its content, so nothing is fetched):
// `BM_SelectNode`, one node opened as a press on the map opens it: the node list with the node
// in its place, the index made again from that list, the flow found, the state replaced, and the
// bookmark's save started. A loopback server of the program's own answers the calls.

#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/json.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/presentation_state/presentation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

constexpr int nodeCount = 10'000;

QByteArray spectrumJson() {
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = 5;
    spectrum->spectrumName = QStringLiteral("大题谱");
    QList<std::shared_ptr<protocol::ServerNode>> nodes;
    for (int i = 0; i < nodeCount; ++i) {
        auto node = std::make_shared<protocol::ServerNode>();
        node->title = QStringLiteral("节点 %1").arg(i);
        auto content = std::make_shared<protocol::ProblemContent>();
        content->id = QUuid::createUuid();
        content->content = QStringLiteral("[{\"insert\":\"题干 %1\\n\"}]").arg(i);
        content->answer = QStringLiteral("[{\"insert\":\"答案\\n\"}]");
        content->authUserId = QUuid::createUuid();
        auto problem = std::make_shared<protocol::Problem>();
        problem->contentId = content->id;
        problem->content = content;
        node->problems = {problem};
        nodes.append(node);
    }
    for (int i = 1; i < nodeCount; ++i)
        nodes[(i - 1) / 4]->childrenIds.append(nodes[i]->id);
    spectrum->nodes = nodes;
    spectrum->rootNodeOrder = {nodes[0]->id};
    protocol::EditSpectrum edit;
    edit.spectrumId = 5;
    edit.spectrum = spectrum;
    edit.ownerId = QUuid::createUuid();
    return QByteArray::fromStdString(protocol::dumpJson(edit.toJson()));
}

// Answers every method call on one loopback port: the spectrum for its load, null otherwise.
class LoopbackServer : public QTcpServer {
public:
    explicit LoopbackServer(QByteArray spectrum)
        : spectrum_(std::move(spectrum)) {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }

private:
    void answer(QTcpSocket *socket) {
        QByteArray &buffer = buffers_[socket];
        buffer += socket->readAll();
        while (true) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray &line : buffer.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            const QByteArray body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            const QByteArray reply =
                body.contains("\"findEditSpectrumNodes\"") ? spectrum_ : QByteArray("null");
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                          "Content-Length: " +
                          QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
        }
    }

    QByteArray spectrum_;
    QHash<QTcpSocket *, QByteArray> buffers_;
};

void BM_SelectNode(benchmark::State &benchmarkState) {
    app::setLogSink([](const QString &) {});
    LoopbackServer server(spectrumJson());
    auto client = std::make_shared<protocol::Client>(server.url());
    auto root = state::Container::root({app::clientProvider.overrideWithValue(client)});
    const auto &provider = presentation_state::presentationProvider(5);
    auto watch = root->listen(provider, [](auto *, auto &) {});
    QElapsedTimer limit;
    limit.start();
    while (root->read(provider).isLoading() && limit.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const presentation_state::PresentationState &loaded = root->read(provider);
    if (loaded.isLoading() || loaded.nodes().size() != nodeCount) {
        benchmarkState.SkipWithError("the spectrum did not load");
        return;
    }
    const presentation_state::NodeList nodes = loaded.nodes();
    auto &session = root->notifier(provider);
    qsizetype next = 0;
    for (auto _ : benchmarkState) {
        // Contents are in place, so the task is done when the call returns.
        auto task = session.selectNode(nodes[(next * 7919) % nodes.size()]);
        benchmark::DoNotOptimize(task);
        ++next;
        benchmarkState.PauseTiming();
        QCoreApplication::processEvents();  // the bookmark saves
        benchmarkState.ResumeTiming();
    }
    benchmarkState.counters["nodes"] = double(root->read(provider).index()->nodes().size());
    watch = {};
    root->dispose();
    app::setLogSink({});
}
BENCHMARK(BM_SelectNode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
