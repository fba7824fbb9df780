// Ctrl+V into a problem's statement or final answer shown as on the editing page, with a page of
// megabytes on the system clipboard (a widget application, offscreen): the real key event into
// the field's editor (Qt Test's key click: the shortcut override, then the key press and
// release), to the paste's end: its refusal shown in a toast, or the page converted, taken and
// shown, and the event queue drained. The pages: a long page as a browser copies it, alone on
// the clipboard and with its plain text beside it; a report of tables and a spreadsheet's rows
// (one table), alone; a long page of 20 MB, alone; the long page after an SVG icon, alone; the
// page's text as a copied Markdown file and the page as a copied HTML file. Into the statement
// also pastes of a given length by their shape (`<shape>/characters:N`): what a paste costs that
// the statement takes, and how soon one past its bound is refused.
//
// `BM_CtrlVInto<field>/<page>` repeats the paste in one process (warm);
// `BM_FirstCtrlVInto<field>/<page>` is the first paste of a process, so it runs only when it
// is the only benchmark the run selects: bench/paste_key_fresh.sh starts the program once per
// page and run, and prints the medians.
//
// Counters: `key_ms`, the key click alone (the window is held that long, whatever follows on a
// worker thread); `added_MB`, the most the resident set's high-water mark rose over the
// resident set before a paste (freed memory handed back and the mark reset first); `refused`,
// 1 when every paste was refused with one toast and the field unchanged; `toasts`, the toasts a
// paste showed; `inserted` and `lines`, the characters and line feeds the last paste added.

#include "copied_pages.h"
#include "features/node_editor/editor/problem/final_answer_editor.h"
#include "features/node_editor/editor/problem/problem_editor_tabs_view.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/toasts.h"
#include "problem_session.h"
#include "problem_tabs_page.h"
#include "process_memory.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

namespace {

enum class Field { finalAnswer, statement };

enum class Page {
    pageAlone,
    pageWithText,
    tablesAlone,
    oneTableAlone,
    page20MbAlone,
    pageAfterSvgAlone,
    markdownFileAlone,
    htmlFileAlone,
    // Pastes of about a given number of characters (the benchmark's argument).
    sizedPage,
    sizedTables,
    sizedTextLines,
    sizedShortLines,
    sizedEmptyLines,
    sizedFormulaLines,
    sizedPictureLines,
};

struct PageCase {
    const char *name;
    Page page;
};

constexpr PageCase pageCases[] = {
    {"page_alone", Page::pageAlone},
    {"page_with_text", Page::pageWithText},
    {"tables_alone", Page::tablesAlone},
    {"one_table_alone", Page::oneTableAlone},
    {"page_20MB_alone", Page::page20MbAlone},
    {"page_after_svg_alone", Page::pageAfterSvgAlone},
    {"markdown_file_alone", Page::markdownFileAlone},
    {"html_file_alone", Page::htmlFileAlone},
};

// Pastes of a given length, by their shape: a copied page with its text, a report of tables
// alone, plain text in lines of about 40 characters, plain text of one character a line, empty
// lines (the most lines a length holds), plain text copied out of an editor with a formula a line
// (its marker, which becomes the formula), a page with a picture a line (addresses that refuse at
// once, on the loopback).
constexpr PageCase sizedCases[] = {
    {"page", Page::sizedPage},
    {"tables", Page::sizedTables},
    {"text_lines", Page::sizedTextLines},
    {"short_lines", Page::sizedShortLines},
    {"empty_lines", Page::sizedEmptyLines},
    {"formula_lines", Page::sizedFormulaLines},
    {"picture_lines", Page::sizedPictureLines},
};

// The page's HTML, when the clipboard holds HTML, and its plain text, when it holds that too.
struct Clipboard {
    std::optional<QString> html;
    std::optional<QString> text;
    // A copied file, as a file manager puts it on the clipboard.
    std::optional<QUrl> file;
};

// A file of the text in a folder that lasts as long as the program.
QUrl fileOf(const QString &name, const QString &text) {
    static const QTemporaryDir folder;
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return {};
    return QUrl::fromLocalFile(file.fileName());
}

Clipboard clipboardOf(Page page, qsizetype characters) {
    constexpr qsizetype fiveMegabytes = 5'000'000;
    switch (page) {
    case Page::pageAlone:
        return {bench::copiedPage(fiveMegabytes).html, std::nullopt};
    case Page::pageWithText: {
        bench::CopiedPage copied = bench::copiedPage(fiveMegabytes);
        return {std::move(copied.html), std::move(copied.text)};
    }
    case Page::tablesAlone:
        return {bench::tablePage(fiveMegabytes, bench::TableLayout::sections).html, std::nullopt};
    case Page::oneTableAlone:
        return {bench::tablePage(fiveMegabytes, bench::TableLayout::oneTable).html, std::nullopt};
    case Page::page20MbAlone:
        return {bench::copiedPage(4 * fiveMegabytes).html, std::nullopt};
    case Page::markdownFileAlone: {
        // The page's text as Markdown: a heading every 50 paragraphs, each paragraph's end bold.
        QString markdown;
        const QStringList lines = bench::copiedPage(fiveMegabytes).text.split(u'\n');
        for (qsizetype line = 0; line < lines.size(); ++line)
            markdown +=
                (line % 50 == 0 ? QStringLiteral("## 第%1节\n\n").arg(line / 50) : QString()) +
                lines[line] + QStringLiteral(" **证毕**\n\n");
        return {std::nullopt, std::nullopt, fileOf(QStringLiteral("page.md"), markdown)};
    }
    case Page::htmlFileAlone:
        return {std::nullopt, std::nullopt,
                fileOf(QStringLiteral("page.html"), bench::copiedPage(fiveMegabytes).html)};
    case Page::pageAfterSvgAlone:
        return {QStringLiteral("<svg viewBox=\"0 0 8 8\"><path d=\"M0 0h8v8z\"/></svg>") +
                    bench::copiedPage(fiveMegabytes).html,
                std::nullopt};
    case Page::sizedPage: {
        bench::CopiedPage copied = bench::copiedPage(bench::unbounded, characters);
        return {std::move(copied.html), std::move(copied.text)};
    }
    case Page::sizedTables:
        return {bench::tablePage(bench::unbounded, bench::TableLayout::sections, characters).html,
                std::nullopt};
    case Page::sizedTextLines:
        return {std::nullopt,
                bench::copiedPage(bench::unbounded, characters).text.left(characters)};
    case Page::sizedShortLines:
        return {std::nullopt, QStringLiteral("x\n").repeated(characters / 2)};
    case Page::sizedEmptyLines:
        return {std::nullopt, QString(characters, u'\n')};
    case Page::sizedFormulaLines: {
        // Each line inserts 8 characters, its formula counted as one.
        QString text;
        for (qsizetype line = 0; line < characters / 8; ++line)
            text += QStringLiteral("第") + QString::number(line % 10) +
                    QStringLiteral("步：[[math:x%5E") + QString::number(line % 7 + 2) +
                    QStringLiteral("%2By]]。\n");
        return {std::nullopt, text};
    }
    case Page::sizedPictureLines: {
        // Each line inserts 8 characters, its picture counted as one.
        QString html = QStringLiteral("<html><body>");
        for (qsizetype line = 0; line < characters / 8; ++line)
            html += QStringLiteral("<p>图 %1：<img src=\"http://127.0.0.1:9/figures/%1.png\"></p>")
                        .arg(line % 1000, 3, 10, QChar(u'0'));
        return {html + QStringLiteral("</body></html>"), std::nullopt};
    }
    }
    return {};
}

// Puts the page on the system clipboard, as another program's copy would; the strings are
// shared, not copied.
void putOnClipboard(const Clipboard &clipboard) {
    auto *mime = new QMimeData;
    if (clipboard.html)
        mime->setHtml(*clipboard.html);
    if (clipboard.text)
        mime->setText(*clipboard.text);
    if (clipboard.file)
        mime->setUrls({*clipboard.file});
    QGuiApplication::clipboard()->setMimeData(mime);
}

// Runs what the event loop has to do now until a pass delivers nothing; a timer not yet due (a
// toast's fade) is not waited for.
void drainEvents() {
    QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
    for (int pass = 0; pass < 10'000; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            return;
    }
}

// A problem's statement ("求面积。") or final answer ("答案是 x"), shown in a page that shows
// toasts, the caret at the field's end and the focus in it.
class ShownField {
public:
    explicit ShownField(Field field)
        : session_(bench::openProblemSession(QStringLiteral(R"([{"insert":"答案是 x\n"}])")))
        , page_(session_.root, session_.args, bench::PageToasts::shown) {
        node_editor::ProblemEditorTabsView *tabs = page_.tabs;
        for (int turn = 0; turn < 100000 && !(tabs->editor() && tabs->editor()->finalAnswer());
             ++turn)
            QApplication::processEvents();
        if (!tabs->editor() || !tabs->editor()->finalAnswer())
            return;
        editor_ = field == Field::statement ? tabs->editor()->contentEditor()
                                            : tabs->editor()->finalAnswer()->editor();
        controller_ = editor_->controller();
        area_ = ui::ToastArea::of(editor_);
        editor_->textEdit()->setFocus();
        caret_ = rich_text::TextSelection::collapsed(controller_->length() - 1);
        controller_->updateSelection(caret_);
        drainEvents();
        document_ = controller_->document();
    }

    ~ShownField() {
        delete page_.tabs;
        drainEvents();
        session_.close();
    }

    bool isShown() const { return editor_ && area_; }

    // Ctrl+V, then the conversion on its worker thread and whatever the paste does after it;
    // the key click's own time in `keyMs`.
    void pasteByKey(double &keyMs) {
        QElapsedTimer key;
        key.start();
        QTest::keyClick(editor_->textEdit(), Qt::Key_V, Qt::ControlModifier);
        keyMs = std::max(keyMs, double(key.nsecsElapsed()) / 1e6);
        drainEvents();
        while (editor_->isPasting())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        drainEvents();
    }

    // Whether the field is as it was; what the last paste added to it.
    bool unchanged() const { return controller_->document() == document_; }
    qsizetype inserted() const { return controller_->length() - document_.length(); }
    qsizetype lines() const {
        return controller_->document().plainText().count(u'\n') -
               document_.plainText().count(u'\n');
    }
    // The field as it was before the paste, for the next one.
    void restore() {
        if (!unchanged()) {
            controller_->setDocument(document_, caret_);
            drainEvents();
        }
    }
    int takeToasts() {
        const QList<QWidget *> shown = area_->toasts();
        qDeleteAll(shown);
        return int(shown.size());
    }

private:
    bench::ProblemSession session_;
    bench::ProblemTabsPage page_;
    rich_text::Controller *controller_ = nullptr;
    rich_text::Editor *editor_ = nullptr;
    ui::ToastArea *area_ = nullptr;
    rich_text::TextSelection caret_;
    delta::Delta document_;
};

void pasteRuns(benchmark::State &state, Field field, Page page) {
    const Clipboard clipboard = clipboardOf(page, qsizetype(state.range(0)));
    // Read through once, as the program that just put it on the clipboard wrote it: on the
    // machine these figures come from, the first read of memory the page's growth moved (a
    // plain sum over its 10 MB) took 15 to 55 ms with no page fault in the process, which no
    // clipboard read pays and which a fresh process's first paste would otherwise be timed
    // with.
    std::uint64_t units = 0;
    for (const std::optional<QString> &part : {clipboard.html, clipboard.text})
        if (part)
            for (const QChar unit : *part)
                units += unit.unicode();
    benchmark::DoNotOptimize(units);
    ShownField shown(field);
    if (!shown.isShown()) {
        state.SkipWithError("the problem editor did not open");
        return;
    }
    double keyMs = 0;
    double added = 0;
    bool refused = true;
    int toasts = 0;
    qsizetype inserted = 0;
    qsizetype lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        putOnClipboard(clipboard);
        const std::optional<double> before = residentBeforeAStep();
        if (!before) {
            state.SkipWithError("the high-water mark cannot be reset");
            return;
        }
        state.ResumeTiming();
        shown.pasteByKey(keyMs);
        state.PauseTiming();
        added = std::max(added, statusMegabytes("VmHWM") - *before);
        const int shownToasts = shown.takeToasts();
        refused = refused && shown.unchanged() && shownToasts == 1;
        toasts = std::max(toasts, shownToasts);
        inserted = shown.inserted();
        lines = shown.lines();
        shown.restore();
        QGuiApplication::clipboard()->clear();
        state.ResumeTiming();
    }
    state.counters["key_ms"] = keyMs;
    state.counters["added_MB"] = added;
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["toasts"] = toasts;
    state.counters["inserted"] = double(inserted);
    state.counters["lines"] = double(lines);
    state.counters["html_bytes"] = clipboard.html ? double(clipboard.html->toUtf8().size()) : 0;
}

// A paste already made in this process: the first-paste figure is no longer a fresh one.
bool pastedInThisProcess = false;

void BM_CtrlVInto(benchmark::State &state, Field field, Page page) {
    pastedInThisProcess = true;
    pasteRuns(state, field, page);
}

void BM_FirstCtrlVInto(benchmark::State &state, Field field, Page page) {
    if (pastedInThisProcess) {
        state.SkipWithError("not the first paste of the process: run it alone "
                            "(bench/paste_key_fresh.sh)");
        return;
    }
    pastedInThisProcess = true;
    pasteRuns(state, field, page);
}

const bool pasteBenchmarksRegistered = [] {
    const struct {
        const char *name;
        Field field;
    } fields[] = {{"ShownFinalAnswer", Field::finalAnswer}, {"ShownStatement", Field::statement}};
    for (const bool first : {false, true})
        for (const auto &field : fields)
            for (const PageCase &row : pageCases)
                benchmark::RegisterBenchmark(
                    (std::string(first ? "BM_FirstCtrlVInto" : "BM_CtrlVInto") + field.name + "/" +
                     row.name)
                        .c_str(),
                    first ? BM_FirstCtrlVInto : BM_CtrlVInto, field.field, row.page)
                    ->Arg(0)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(first ? 1 : 5);
    for (const PageCase &row : sizedCases) {
        benchmark::internal::Benchmark *sized =
            benchmark::RegisterBenchmark(
                (std::string("BM_CtrlVIntoShownStatement/") + row.name).c_str(), BM_CtrlVInto,
                Field::statement, row.page)
                ->ArgName("characters")
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        if (row.page == Page::sizedFormulaLines || row.page == Page::sizedPictureLines)
            sized->Arg(1'600)->Arg(3'200)->Arg(4'000)->Arg(6'400)->Arg(12'800)->Arg(25'600);
        else
            sized->Arg(25'000)->Arg(29'900)->Arg(50'000)->Arg(100'000)->Arg(200'000)->Arg(400'000);
    }
    return true;
}();

}  // namespace
