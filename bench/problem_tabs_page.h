#pragma once

// A problem node's tabs in a scrolling page of 720 × 900, as on the editing page (the page
// scrolls, not the editors), and the timed keys of the benchmarks of a key typed into one of
// its editors.

#include "features/node_editor/editor/problem/problem_editor_tabs_view.h"
#include "lib/rich_text/controller.h"
#include "lib/state/state.h"
#include "lib/ui/toasts.h"
#include "paint_counter.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/node_edit_transaction.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace bench {

// Whether the page stands in a toast area, as the program's pages do: the toasts of its
// editors (a refused paste's) then show.
enum class PageToasts { none, shown };

class ProblemTabsPage {
public:
    ProblemTabsPage(const std::shared_ptr<state::Container> &root,
                    std::shared_ptr<node_editing::ContentInitArgs> args,
                    PageToasts toasts = PageToasts::none) {
        state::Container::attach(&window, root);
        auto *column = new QVBoxLayout(&window);
        page = new QScrollArea(&window);
        page->setWidgetResizable(true);
        tabs = new node_editor::ProblemEditorTabsView(
            {.args = std::move(args),
             .sessionId = QStringLiteral("bench"),
             .transaction = std::make_shared<node_editing::NodeEditTransaction>()},
            page);
        page->setWidget(tabs);
        if (toasts == PageToasts::shown) {
            auto *area = new ui::ToastArea(&window);
            area->setChild(page);
            column->addWidget(area);
        } else {
            column->addWidget(page);
        }
        window.resize(720, 900);
        window.show();
    }

    // Focuses the editor with its caret in the middle of its text, scrolled into view.
    void focusMiddle(QTextEdit *edit, rich_text::Controller *controller) {
        edit->setFocus();
        controller->updateSelection(rich_text::TextSelection::collapsed(controller->length() / 2));
        QApplication::processEvents();
        page->ensureVisible(0, edit->viewport()->mapTo(tabs, edit->cursorRect().center()).y(), 0,
                            300);
        QApplication::processEvents();
    }

    QWidget window;
    QScrollArea *page = nullptr;
    node_editor::ProblemEditorTabsView *tabs = nullptr;
};

// Types `a` and deletes it in turn, a key each run, each to the frame Qt repaints on its own in
// the event turn after it (the editor's work on the change runs in that turn too). The counter
// `paintsCounter` is the editor's paint events a key: 1 when the frame was repainted.
inline void typeKeysToRepaintedFrames(benchmark::State &state, QTextEdit *edit,
                                      const std::string &paintsCounter) {
    PaintCounter paints;
    edit->viewport()->installEventFilter(&paints);
    bool typed = false;
    for (auto _ : state) {
        const int key = typed ? Qt::Key_Backspace : Qt::Key_A;
        const QString text = typed ? QString() : QStringLiteral("a");
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &release);
        typed = !typed;
        QApplication::processEvents();
    }
    edit->viewport()->removeEventFilter(&paints);
    state.counters[paintsCounter] =
        benchmark::Counter(double(paints.count), benchmark::Counter::kAvgIterations);
}

}  // namespace bench
