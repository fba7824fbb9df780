// A key press in the middle of a rich document, from the key event to the repainted viewport
// in a QImage: what a user waits for while typing.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/html_to_delta.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace rich_text_fixtures {
QString htmlPage(qsizetype bytes);
}

namespace {

using delta::Delta;
using delta::Json;

// A painted chip, as formulas and to-do marks are.
class ChipBuilder : public rich_text::EmbedBuilder {
public:
    std::string key() const override { return "chip"; }
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override {
        struct View : rich_text::EmbedView {
            QColor color;
            QSizeF size(qreal) override { return {48, 16}; }
            void paint(QPainter &painter, const QRectF &rect) override {
                painter.fillRect(rect, color);
            }
        };
        auto view = std::make_unique<View>();
        view->color = context.color;
        return view;
    }
};

// 60 lines, about 5,000 characters of Chinese and Latin words, with inline formats, a few
// headings and list lines, and 20 chips.
Delta richDocument() {
    QRandomGenerator random(20261214);
    const QStringList words = {QStringLiteral("函数"),  QStringLiteral("题目"),
                               QStringLiteral("证明"),  QStringLiteral("solution"),
                               QStringLiteral("graph"), QStringLiteral("已知"),
                               QStringLiteral("the"),   QStringLiteral("求值"),
                               QStringLiteral("value"), QStringLiteral("思维导图")};
    const Json formats[] = {nullptr,
                            nullptr,
                            nullptr,
                            Json{{"bold", true}},
                            Json{{"italic", true}},
                            Json{{"color", "#e11d48"}},
                            Json{{"size", "18"}},
                            Json{{"code", true}}};
    Delta document;
    int chips = 0;
    for (int line = 0; line < 60; ++line) {
        qsizetype length = 0;
        while (length < 80) {
            const QString word = words[random.bounded(int(words.size()))] + u' ';
            document.insert(word, formats[random.bounded(int(std::size(formats)))]);
            length += word.size();
        }
        if (line % 3 == 1 && chips < 20) {
            document.insertEmbed(Json{{"chip", "x"}});
            ++chips;
        }
        Json lineAttributes;
        if (line % 15 == 0)
            lineAttributes = Json{{"header", 2}};
        else if (line % 7 == 0)
            lineAttributes = Json{{"list", "bullet"}};
        document.insert(QStringLiteral("\n"), lineAttributes);
    }
    return document;
}

void sendKey(QWidget *target, int key, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// The rich document in an editor shown at 720 x 900, the caret in its middle.
std::unique_ptr<rich_text::Editor> showRichEditor() {
    auto *controller = new rich_text::Controller(richDocument());
    rich_text::EditorConfig config;
    config.embedBuilders = {std::make_shared<ChipBuilder>()};
    auto editor = std::make_unique<rich_text::Editor>(controller, std::move(config));
    controller->setParent(editor.get());
    editor->resize(720, 900);
    editor->show();
    QApplication::processEvents();
    controller->updateSelection(rich_text::TextSelection::collapsed(controller->length() / 2));
    QApplication::processEvents();
    return editor;
}

// Alternates typing a character and deleting it, so the document keeps its size; each key press
// ends with the viewport painted into an image.
void BM_KeyPressMidDocumentToRepaintedImage(benchmark::State &state) {
    const auto shown = showRichEditor();
    rich_text::Editor &editor = *shown;
    rich_text::Controller *controller = editor.controller();
    QWidget *viewport = editor.textEdit()->viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            sendKey(editor.textEdit(), Qt::Key_Backspace, {});
        else
            sendKey(editor.textEdit(), Qt::Key_A, QStringLiteral("a"));
        typed = !typed;
        viewport->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["characters"] = double(controller->length());
    state.counters["lines"] = double(controller->document().plainText().count(u'\n'));
}
BENCHMARK(BM_KeyPressMidDocumentToRepaintedImage)->Unit(benchmark::kMillisecond);

// Paints the viewport, as the user sees the step, then undoes the step outside the timing.
void paintThenUndo(benchmark::State &state, QWidget *viewport, QImage &image,
                   rich_text::Controller &controller) {
    viewport->render(&image);
    benchmark::DoNotOptimize(image.constBits());
    state.PauseTiming();
    controller.undo();
    QApplication::processEvents();
    state.ResumeTiming();
}

// A copied web page of 1 MB pasted into the rich document: reading the clipboard, converting,
// the controller's change and the mirror's, then the viewport painted. Undone between runs.
void BM_PasteHtmlPageOfOneMegabyte(benchmark::State &state) {
    const auto shown = showRichEditor();
    rich_text::Editor &editor = *shown;
    rich_text::Controller *controller = editor.controller();
    auto *mime = new QMimeData;
    mime->setHtml(rich_text_fixtures::htmlPage(1024 * 1024));
    QGuiApplication::clipboard()->setMimeData(mime);
    QWidget *viewport = editor.textEdit()->viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    const qsizetype before = controller->length();
    qsizetype pasted = 0;
    for (auto _ : state) {
        QCoro::waitFor(editor.paste());
        pasted = controller->length() - before;
        paintThenUndo(state, viewport, image, *controller);
    }
    state.counters["pasted characters"] = double(pasted);
}
BENCHMARK(BM_PasteHtmlPageOfOneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5);

// The GUI thread's part of that paste: the converted page going into the document (the
// controller's change and the mirror's) and the viewport painted. Undone between runs.
void BM_InsertConvertedHtmlPageOfOneMegabyte(benchmark::State &state) {
    const auto shown = showRichEditor();
    rich_text::Editor &editor = *shown;
    rich_text::Controller *controller = editor.controller();
    const std::optional<Delta> converted =
        rich_text::htmlToDelta(rich_text_fixtures::htmlPage(1024 * 1024));
    if (!converted) {
        state.SkipWithError("the page did not convert");
        return;
    }
    QWidget *viewport = editor.textEdit()->viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    const rich_text::TextSelection at = controller->selection();
    for (auto _ : state) {
        controller->replace(at.start(), 0, *converted,
                            rich_text::TextSelection::collapsed(at.start()),
                            rich_text::ChangeOrigin::user);
        paintThenUndo(state, viewport, image, *controller);
    }
    state.counters["inserted characters"] = double(converted->insertedLength());
}
BENCHMARK(BM_InsertConvertedHtmlPageOfOneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
