// The learner's read-only views: a lecture of about 200 KB (Chinese text, 50 formulas and 10
// pictures as data URLs) from its JSON text to the first painted frame of the read-only view;
// and the final answer's filter over an answer of about 1 MB (a widget application, offscreen).

#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/math_payload.h"
#include "shared/node_content/viewer/quill_content_view.h"
#include "shared/node_content/viewer/restricted_final_answer_view.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

using delta::Json;

QString pictureDataUrl(int index) {
    QImage picture(320, 180, QImage::Format_RGB32);
    // Hue and line both depend on the index: pictures 0 to 9 take hues 0, 37, up to 333 and lines
    // ending at heights 10 to 100, so no two data URLs are alike.
    picture.fill(QColor::fromHsv((index * 37) % 360, 120, 220));
    QPainter painter(&picture);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawLine(10, 170, 310, 10 + index * 10);
    // Ends the drawing before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
}

// Paragraphs of Chinese text with a formula in every few, a picture every fifth formula, until
// the JSON text reaches about 200 KB.
QString lectureJson() {
    const QString sentence = QStringLiteral(
        "在直角三角形中，两条直角边的平方和等于斜边的平方，这一关系可以用面积拼补的方法证明。");
    Json ops = Json::array();
    int formulas = 0;
    int pictures = 0;
    // The first fifty paragraphs carry one formula each, and pictures follow paragraphs 4, 9, up
    // to 49, so both quotas fill at the same paragraph. Only then does the short-circuit reach the
    // size test, which counts UTF-8 bytes (three per Chinese character); whatever is still lacking
    // comes from plain paragraphs.
    for (int paragraph = 0; formulas < 50 || pictures < 10 || ops.dump().size() < 200'000;
         ++paragraph) {
        ops.push_back(Json{{"insert", sentence.repeated(3).toStdString()}});
        if (formulas < 50) {
            ops.push_back(Json{{"insert", rich_text::buildLegacySafeMathInsert(
                                              QStringLiteral("a_{%1}^2+b^2=c^2").arg(formulas),
                                              std::nullopt, QStringLiteral("b%1").arg(formulas))}});
            ++formulas;
        }
        // In a Delta the newline closes the paragraph, so text and formula share one line and a
        // picture gets its own.
        ops.push_back(Json{{"insert", "\n"}});
        if (pictures < 10 && paragraph % 5 == 4) {
            ops.push_back(Json{{"insert", Json{{"image", pictureDataUrl(pictures).toStdString()}}},
                               {"attributes", Json{{"width", "320"}, {"height", "180"}}}});
            ops.push_back(Json{{"insert", "\n"}});
            ++pictures;
        }
    }
    return QString::fromStdString(ops.dump());
}

void BM_LectureJsonToFirstPaintedFrame(benchmark::State &state) {
    const QString lecture = lectureJson();
    QImage frame(QSize(800, 900) * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    for (auto _ : state) {
        auto window = std::make_unique<QScrollArea>();
        window->setWidgetResizable(true);
        window->resize(800, 900);
        window->show();
        // Handles the empty window's own show events before the timer starts, so that they are not
        // charged to the lecture.
        QApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        auto *view = new node_content::QuillContentView(lecture);
        // The scroll area takes ownership of the view, which is deleted with the window.
        window->setWidget(view);
        QApplication::processEvents();
        QPainter painter(&frame);
        // Paints the widget tree synchronously into the 1600 x 1800 pixel image, so the frame is
        // complete when the clock is read.
        window->render(&painter);
        painter.end();
        // Manual time is given in seconds: 25,000,000 ns become 0.025. Window creation and
        // teardown stay out of the result.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!view->editor())
            state.SkipWithError("the lecture did not read");

        // Only one window lives at a time, and the events its teardown posts are handled outside
        // the measured span.
        window.reset();
        QApplication::processEvents();
    }
    state.counters["json_bytes"] = double(lecture.toUtf8().size());
}
BENCHMARK(BM_LectureJsonToFirstPaintedFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// Styled runs, colours, headers, formulas and pictures the filter drops, to about 1 MB.
QString answerJson() {
    Json ops = Json::array();
    for (int index = 0; ops.dump().size() < 1'000'000; ++index) {
        ops.push_back(Json{{"insert", "答案的第 " + std::to_string(index) + " 段，"},
                           {"attributes", Json{{"bold", true}, {"color", "#e11d48"}}}});
        ops.push_back(Json{{"insert", rich_text::buildLegacySafeMathInsert(
                                          QStringLiteral("x_{%1}=\\sqrt{2}").arg(index),
                                          std::nullopt, QStringLiteral("a%1").arg(index))}});
        // Paragraphs 0, 10, 20 and so on get a picture.
        if (index % 10 == 0)
            ops.push_back(Json{{"insert", Json{{"image", "https://media.example/a.png"}}}});
        ops.push_back(Json{{"insert", "\n"}, {"attributes", Json{{"header", 2}}}});
    }
    return QString::fromStdString(ops.dump());
}

void BM_FinalAnswerFilterOneMegabyte(benchmark::State &state) {
    const QString answer = answerJson();
    std::size_t kept = 0;
    for (auto _ : state) {
        // Each pass starts from the JSON text, so reading it is part of the cost as well as
        // filtering.
        const std::vector<Json> ops =
            node_content::detail::buildRestrictedFinalAnswerViewerOps(answer);
        kept = ops.size();
        benchmark::DoNotOptimize(ops.data());
    }
    state.counters["json_bytes"] = double(answer.toUtf8().size());
    state.counters["kept_ops"] = double(kept);
    // Throughput is counted in UTF-8 bytes of input, not in QString units: ten passes over 1 MB
    // count as 10 MB.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * answer.toUtf8().size());
}
BENCHMARK(BM_FinalAnswerFilterOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
