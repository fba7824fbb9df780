// Ctrl+V into a problem's final answer shown as on the editing page, with a page of megabytes on
// the system clipboard (a widget application, offscreen): the real key event into the answer's
// editor (Qt Test's key click: the shortcut override, then the key press and release), to the
// paste's end: its refusal shown in a toast, or the page converted and taken, and the event
// queue drained. The pages: a long page as a browser copies it, alone on the clipboard and with
// its plain text beside it; a report of tables and a spreadsheet's rows (one table), alone; and
// a long page of 20 MB, alone.
//
// `BM_CtrlVIntoShownFinalAnswer/<page>` repeats the paste in one process (warm);
// `BM_FirstCtrlVIntoShownFinalAnswer/<page>` is the first paste of a process, so it runs only
// when it is the only benchmark the run selects: bench/paste_key_fresh.sh starts the program
// once per page and run, and prints the medians.
//
// Counters: `key_ms`, the key click alone (the window is held that long, whatever follows on a
// worker thread); `added_MB`, the most the resident set's high-water mark rose over the
// resident set before a paste (freed memory handed back and the mark reset first); `refused`,
// 1 when every paste was refused with the answer unchanged; `toasts`, the toasts a paste
// showed.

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
#include <QMimeData>
#include <QTest>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

namespace {

enum class Page { pageAlone, pageWithText, tablesAlone, oneTableAlone, page20MbAlone };

struct PageCase {
    const char *name;
    Page page;
};

constexpr PageCase pageCases[] = {
    {"page_alone", Page::pageAlone},          {"page_with_text", Page::pageWithText},
    {"tables_alone", Page::tablesAlone},      {"one_table_alone", Page::oneTableAlone},
    {"page_20MB_alone", Page::page20MbAlone},
};

// The page's HTML, and its plain text when the clipboard holds that too.
struct Clipboard {
    QString html;
    std::optional<QString> text;
};

Clipboard clipboardOf(Page page) {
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
    }
    return {};
}

// Puts the page on the system clipboard, as another program's copy would; the strings are
// shared, not copied.
void putOnClipboard(const Clipboard &clipboard) {
    auto *mime = new QMimeData;
    mime->setHtml(clipboard.html);
    if (clipboard.text)
        mime->setText(*clipboard.text);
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

// A problem's final answer holding a short answer, shown in a page that shows toasts, the
// caret at the answer's end and the focus in it.
class ShownAnswer {
public:
    ShownAnswer()
        : session_(bench::openProblemSession(QStringLiteral(R"([{"insert":"答案是 x\n"}])")))
        , page_(session_.root, session_.args, bench::PageToasts::shown) {
        node_editor::ProblemEditorTabsView *tabs = page_.tabs;
        for (int turn = 0; turn < 100000 && !(tabs->editor() && tabs->editor()->finalAnswer());
             ++turn)
            QApplication::processEvents();
        if (!tabs->editor() || !tabs->editor()->finalAnswer())
            return;
        controller_ = tabs->editor()->finalAnswerKeeper()->controller().get();
        editor_ = tabs->editor()->finalAnswer()->editor();
        area_ = ui::ToastArea::of(editor_);
        editor_->textEdit()->setFocus();
        controller_->updateSelection(
            rich_text::TextSelection::collapsed(controller_->length() - 1));
        drainEvents();
        document_ = controller_->document();
        QObject::connect(controller_, &rich_text::Controller::lengthRefused,
                         [this](qsizetype) { ++refusals_; });
    }

    ~ShownAnswer() {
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

    // Whether the paste was refused, the answer as it was; the toasts it showed, which go.
    bool refusedUnchanged(std::int64_t &refusalsBefore) {
        const bool refused =
            refusals_ == refusalsBefore + 1 && controller_->document() == document_;
        refusalsBefore = refusals_;
        return refused;
    }
    int takeToasts() {
        const QList<QWidget *> shown = area_->toasts();
        qDeleteAll(shown);
        return int(shown.size());
    }
    std::int64_t refusals() const { return refusals_; }

private:
    bench::ProblemSession session_;
    bench::ProblemTabsPage page_;
    rich_text::Controller *controller_ = nullptr;
    rich_text::Editor *editor_ = nullptr;
    ui::ToastArea *area_ = nullptr;
    delta::Delta document_;
    std::int64_t refusals_ = 0;
};

void pasteRuns(benchmark::State &state, Page page) {
    const Clipboard clipboard = clipboardOf(page);
    // Read through once, as the program that just put it on the clipboard wrote it: on the
    // machine these figures come from, the first read of memory the page's growth moved (a
    // plain sum over its 10 MB) took 15 to 55 ms with no page fault in the process, which no
    // clipboard read pays and which a fresh process's first paste would otherwise be timed
    // with.
    std::uint64_t units = 0;
    for (const QChar unit : clipboard.html)
        units += unit.unicode();
    benchmark::DoNotOptimize(units);
    ShownAnswer shown;
    if (!shown.isShown()) {
        state.SkipWithError("the problem editor did not open");
        return;
    }
    double keyMs = 0;
    double added = 0;
    bool refused = true;
    int toasts = 0;
    std::int64_t refusalsBefore = shown.refusals();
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
        refused = shown.refusedUnchanged(refusalsBefore) && refused;
        toasts = std::max(toasts, shown.takeToasts());
        QGuiApplication::clipboard()->clear();
        state.ResumeTiming();
    }
    state.counters["key_ms"] = keyMs;
    state.counters["added_MB"] = added;
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["toasts"] = toasts;
    state.counters["html_bytes"] = double(clipboard.html.toUtf8().size());
}

// A paste already made in this process: the first-paste figure is no longer a fresh one.
bool pastedInThisProcess = false;

void BM_CtrlVIntoShownFinalAnswer(benchmark::State &state, Page page) {
    pastedInThisProcess = true;
    pasteRuns(state, page);
}

void BM_FirstCtrlVIntoShownFinalAnswer(benchmark::State &state, Page page) {
    if (pastedInThisProcess) {
        state.SkipWithError("not the first paste of the process: run it alone "
                            "(bench/paste_key_fresh.sh)");
        return;
    }
    pastedInThisProcess = true;
    pasteRuns(state, page);
}

const bool pasteBenchmarksRegistered = [] {
    for (const PageCase &row : pageCases) {
        benchmark::RegisterBenchmark(
            (std::string("BM_CtrlVIntoShownFinalAnswer/") + row.name).c_str(),
            BM_CtrlVIntoShownFinalAnswer, row.page)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    for (const PageCase &row : pageCases) {
        benchmark::RegisterBenchmark(
            (std::string("BM_FirstCtrlVIntoShownFinalAnswer/") + row.name).c_str(),
            BM_FirstCtrlVIntoShownFinalAnswer, row.page)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return true;
}();

}  // namespace
