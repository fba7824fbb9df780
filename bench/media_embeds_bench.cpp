// Fifty images in an editor, served over loopback HTTP: opening the document until every picture
// shows, scrolling through it page by page, and a key press beside the pictures to the
// repainted viewport (the editor's key-press goal is 4 ms).

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "shared/rich_content/image_embed_view.h"
#include "shared/rich_content/media_embed_builders.h"
#include "shared/rich_content/quill_editor_wiring.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// This count ties the pieces together: the server prepares this many pictures, the document holds
// one embed for each, and the wait ends once this many views are shown. It also sets the hue step
// and which line counts as the middle one.
constexpr int imageCount = 50;
const QSize imageSize(240, 160);

QByteArray pngOf(int index) {
    QImage image(imageSize, QImage::Format_RGB32);
    // Spreads the hues so that neighbouring pictures differ: index 1 gives 7 and index 49 gives
    // 352, inside the 0 to 359 that fromHsv accepts.
    image.fill(QColor::fromHsv(index * 360 / imageCount, 160, 220));
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(20 + index, 20, 80, 80));
    // The painter has to let go of the image before it is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers GET /img/<n>.png (any query) with the n-th picture, one request per connection.
class ImageServer : public QTcpServer {
public:
    ImageServer() {
        for (int i = 0; i < imageCount; ++i)
            pictures_.push_back(pngOf(i));
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained until
            // it returns null.
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port, which url() then reads back through
        // serverPort(). The handlers run on this thread whenever it processes events, as
        // waitForPictures() does.
        listen(QHostAddress::LocalHost, 0);
    }
    // The run number only makes the address distinct; serve() stops parsing at the dot and returns
    // the same picture for every run.
    QString url(int index, int run) const {
        return QStringLiteral("http://127.0.0.1:%1/img/%2.png?run=%3")
            .arg(serverPort())
            .arg(index)
            .arg(run);
    }

private:
    void serve(QTcpSocket *socket) {
        // A request may arrive in several pieces, so the buffer is shared with the handler and
        // lives as long as its connection to the socket's signal.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            // The blank line ends the headers, and a GET has no body to wait for.
            if (!request->contains("\r\n\r\n"))
                return;
            const QByteArray path = request->split(' ').value(1);
            // Skips the five characters of "/img/" and reads up to the dot: in "/img/12.png?run=3"
            // the dot is at 7, so two characters are taken, giving 12.
            const int index = path.mid(5, path.indexOf('.') - 5).toInt();
            const QByteArray &body = pictures_[std::size_t(index % imageCount)];
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n"
                          "Content-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes only after the bytes still queued have been written, so the picture is not
            // cut short.
            socket->disconnectFromHost();
        });
        // The socket is itself emitting this signal, so its deletion is put off to the event loop.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    std::vector<QByteArray> pictures_;
};

// Built at the first call and kept until the process ends, so both benchmarks share one port and
// one set of encoded pictures.
ImageServer &server() {
    static ImageServer instance;
    return instance;
}

// Fifty lines of text, each with one picture in its middle.
delta::Delta documentOfImages(int run) {
    delta::Delta document;
    for (int i = 0; i < imageCount; ++i) {
        document.insert(QStringLiteral("第 %1 段：函数图像如下 ").arg(i + 1));
        document.insertEmbed(delta::Json{{"image", server().url(i, run).toStdString()}});
        // The newline closes the line, so the next picture starts on a line of its own.
        document.insert(QStringLiteral(" 图后的说明文字 graph of the function。\n"));
    }
    return document;
}

std::unique_ptr<rich_text::Editor> openEditor(int run) {
    auto *controller = new rich_text::Controller(documentOfImages(run));
    rich_text::EditorConfig config;
    rich_content::applyQuillEditorWiring(config, rich_content::buildEditableQuillEditorWiring(),
                                         rich_content::getEmbedBuilder(std::nullopt, {}));
    auto editor = std::make_unique<rich_text::Editor>(controller, std::move(config));
    // Makes the editor the owner, so the controller goes away with it and callers hold a single
    // pointer.
    controller->setParent(editor.get());
    editor->resize(720, 900);
    editor->show();
    return editor;
}

int picturesShown(const rich_text::Editor &editor) {
    int shown = 0;
    // Walks every position of the document; text positions yield no node, and the cast of a null
    // view stays null, so only image views in the shown phase count.
    for (qsizetype offset = 0; offset < editor.controller()->length(); ++offset) {
        const rich_text::EmbedNode *node = editor.mirror().embedAt(offset);
        const auto *view = dynamic_cast<const rich_content::ImageEmbedView *>(
            node ? editor.mirror().viewOf(node) : nullptr);
        if (view && view->phase() == rich_content::ImageEmbedView::Phase::shown)
            ++shown;
    }
    return shown;
}

bool waitForPictures(const rich_text::Editor &editor) {
    QElapsedTimer limit;
    limit.start();
    while (picturesShown(editor) < imageCount) {
        if (limit.elapsed() > 30'000)
            return false;
        // Server and editor share this thread, so requests, replies and layout advance only while
        // events are processed here. The count and the 30 second limit are checked between turns.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // Handles what the last picture left queued before the caller goes on.
    QCoreApplication::processEvents();
    return true;
}

// Pages through the document from top to bottom, each page painted into an image.
int scrollThrough(rich_text::Editor &editor, QImage &image) {
    QWidget *viewport = editor.textEdit()->viewport();
    QScrollBar *bar = editor.textEdit()->verticalScrollBar();
    int pages = 0;
    for (int value = 0;; value += viewport->height()) {
        // The last step is clamped to the end: with a height of 900 and a maximum of 2000, pages
        // are painted at 0, 900, 1800 and 2000, so four are counted. A document that fits the
        // viewport gives one page.
        bar->setValue(std::min(value, bar->maximum()));
        viewport->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        ++pages;
        if (value >= bar->maximum())
            break;
    }
    return pages;
}

// Opening the document until all fifty pictures are fetched, decoded and laid out, then one
// pass through it page by page. Each run asks for new addresses, so nothing comes from the
// picture cache.
void BM_OpenAndScrollFiftyImages(benchmark::State &state) {
    // Static, so the numbers keep rising if the benchmark function is called again. The key press
    // benchmark starts from 1000 to keep its addresses apart.
    static int run = 0;
    QImage image(QSize(720, 900), QImage::Format_ARGB32_Premultiplied);
    double loadMs = 0;
    double scrollMs = 0;
    int pages = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto editor = openEditor(++run);
        if (!waitForPictures(*editor)) {
            state.SkipWithError("the pictures did not arrive");
            return;
        }
        loadMs += double(clock.nsecsElapsed()) / 1e6;
        // Loading and scrolling are timed separately; destroying the editor at the end of the
        // iteration falls in neither counter, only in the benchmark's own time.
        clock.restart();
        pages = scrollThrough(*editor, image);
        scrollMs += double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["load_ms"] = loadMs / double(state.iterations());
    state.counters["scroll_ms"] = scrollMs / double(state.iterations());
    state.counters["pages"] = pages;
}
BENCHMARK(BM_OpenAndScrollFiftyImages)->Unit(benchmark::kMillisecond)->Iterations(5);

void sendKey(QWidget *target, int key, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent() delivers synchronously, so the key is handled on return and the event can live
    // on the stack.
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// With every picture shown, the caret just after the picture of the middle line, in view with
// its neighbours: typing a character and deleting it in turn, each key press ending with the
// viewport painted into an image.
void BM_KeyPressBesideImagesToRepaintedImage(benchmark::State &state) {
    static int run = 1000;
    auto editor = openEditor(++run);
    if (!waitForPictures(*editor)) {
        state.SkipWithError("the pictures did not arrive");
        return;
    }
    rich_text::Controller *controller = editor->controller();
    qsizetype caret = 0;
    // The counter rises only at embeds, so the search stops at the 25th picture, and the offset
    // after it is the caret position.
    for (qsizetype offset = 0, seen = 0; offset < controller->length(); ++offset)
        if (editor->mirror().embedAt(offset) && ++seen == imageCount / 2) {
            caret = offset + 1;
            break;
        }
    controller->updateSelection(rich_text::TextSelection::collapsed(caret));
    editor->textEdit()->ensureCursorVisible();
    // Settles the scroll and selection change before timing starts.
    QCoreApplication::processEvents();
    QWidget *viewport = editor->textEdit()->viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    bool typed = false;
    // Typing has to come first, since a Backspace right after the picture would act on the picture
    // instead of a typed letter. The text is never more than one character longer than at the
    // start.
    for (auto _ : state) {
        if (typed)
            sendKey(editor->textEdit(), Qt::Key_Backspace, {});
        else
            sendKey(editor->textEdit(), Qt::Key_A, QStringLiteral("a"));
        typed = !typed;
        viewport->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Counted after the timed loop, so the scan costs the measurement nothing; a picture partly in
    // view counts too.
    int inView = 0;
    for (qsizetype offset = 0; offset < controller->length(); ++offset)
        if (const auto *node = editor->mirror().embedAt(offset))
            if (editor->mirror().rectOf(node).intersects(QRectF(viewport->rect())))
                ++inView;
    state.counters["images_in_view"] = inView;
    state.counters["images"] = picturesShown(*editor);
}
BENCHMARK(BM_KeyPressBesideImagesToRepaintedImage)->Unit(benchmark::kMillisecond);

}  // namespace
