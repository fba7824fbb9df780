// The node preview page of a problem node with ten problems whose contents come from a loopback
// server: from previewNode to the first painted frame that shows the open tab's statement (goal
// under 200 ms).

#include "lib/rich_text/editor/editor.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/pending_media_storage.h"
#include "services/session/session_manager.h"
#include "shared/node_content/preview/preview_node_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int problemCount = 10;

// A version 5 UUID is derived from its name, so the same index gives the same id in each call.
// That is what lets the node's problems match the server's, though the two sets are built
// separately.
QUuid idOf(int index) {
    return QUuid::createUuidV5(QUuid(), QString::number(index));
}

// The server builds its problems with content; the previewed node gets them without, holding only
// a contentId, so the statement has to be fetched.
std::shared_ptr<protocol::Problem> problem(int index, bool withContent) {
    auto made = std::make_shared<protocol::Problem>();
    made->name = QStringLiteral("例题 %1").arg(index + 1);
    made->contentId = idOf(index);
    if (withContent) {
        made->content = std::make_shared<protocol::ProblemContent>();
        made->content->id = idOf(index);
        // The coefficient is index + 2, from 2 for the first problem to 11 for the tenth, so each
        // statement differs. In the raw string, \n stays a JSON escape.
        made->content->content =
            QStringLiteral(
                R"([{"insert":"已知二次函数 y=x²-%1x+3，求它在区间上的最小值与最大值。\n"}])")
                .arg(index + 2);
    }
    return made;
}

// Answers every method call with the ten problems and their contents.
class ContentServer : public QTcpServer {
public:
    ContentServer() {
        protocol::Json list = protocol::Json::array();
        for (int i = 0; i < problemCount; ++i)
            list.push_back(problem(i, true)->toJson());
        // The reply is serialised once, so answering a call costs only the write.
        body_ = QByteArray::fromStdString(list.dump());
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port, so url() is meaningful only after this call.
        listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }

private:
    void serve(QTcpSocket *socket) {
        // A request may arrive in pieces; this buffer, shared with the handler, keeps them for its
        // connection until the request is whole.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray &line : request->left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // The 4 is the blank line's "\r\n\r\n": with end at 120 and a body of 30 bytes, 154
            // are needed before the reply goes out. Without a Content-Length header the body
            // counts as empty.
            if (request->size() < end + 4 + length)
                return;
            request->remove(0, end + 4 + length);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Content-Length: " +
                          QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QByteArray body_;
};

void BM_OpenTenProblemPreviewToFirstFrame(benchmark::State &state) {
    // The server lives on the benchmark's own thread, so it answers only while events are
    // processed, and its work is part of the measured time.
    ContentServer server;
    auto client = std::make_shared<protocol::Client>(server.url());
    auto node = std::make_shared<protocol::ServerNode>();
    node->title = QStringLiteral("二次函数的最值");
    for (int i = 0; i < problemCount; ++i)
        node->problems.push_back(problem(i, false));
    // The 800 × 900 window is drawn at a pixel ratio of 2, into 1600 × 1800 pixels.
    QImage frame(QSize(800, 900) * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    for (auto _ : state) {
        // A new container per iteration keeps provider state from carrying over; the client is
        // shared.
        auto root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(nullptr),
            node_editing::pendingMediaStorageProvider.overrideWithValue(nullptr),
        });
        auto window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        window->resize(800, 900);
        window->show();
        // The empty window's own showing is handled here, before the timer starts.
        QApplication::processEvents();
        auto args = std::make_shared<node_editing::ContentInitArgs>();
        args->spectrumId = 7;
        args->node = node;

        QElapsedTimer timer;
        timer.start();
        node_content::previewNode(args, window.get());
        node_content::ProblemQuillView *view = nullptr;
        // The view appears first and its editor later, so both are awaited.
        while (!view || !view->editor()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (!view)
                view = window->findChild<node_content::ProblemQuillView *>();
            // After ten seconds the break leaves only the waiting loop; the teardown below still
            // runs.
            if (timer.elapsed() > 10000) {
                state.SkipWithError("the preview did not open");
                break;
            }
        }
        QApplication::processEvents();
        QPainter painter(&frame);
        window->render(&painter);
        painter.end();
        // Manual time is given in seconds: 150,000,000 ns become 0.15, reported as 150 ms.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);

        // The window goes before the container attached to it is disposed.
        window.reset();
        QApplication::processEvents();
        root->dispose();
    }
}
// UseManualTime makes the result come from SetIterationTime, which leaves out building and tearing
// down the window.
BENCHMARK(BM_OpenTenProblemPreviewToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
