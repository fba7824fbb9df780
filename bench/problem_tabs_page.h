#pragma once

// A problem node's tabs in a scrolling page of 720 × 900, as on the editing page (the page
// scrolls, not the editors), for the benchmarks of a key typed into one of its editors.

#include "features/node_editor/editor/problem/problem_editor_tabs_view.h"
#include "lib/state/state.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/node_edit_transaction.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace bench {

class ProblemTabsPage {
public:
    ProblemTabsPage(const std::shared_ptr<state::Container> &root,
                    std::shared_ptr<node_editing::ContentInitArgs> args) {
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
        column->addWidget(page);
        window.resize(720, 900);
        window.show();
    }

    // Scrolls the page until the editor's caret is in view.
    void showCaret(QTextEdit *edit) {
        page->ensureVisible(0, edit->viewport()->mapTo(tabs, edit->cursorRect().center()).y(), 0,
                            300);
        QApplication::processEvents();
    }

    QWidget window;
    QScrollArea *page = nullptr;
    node_editor::ProblemEditorTabsView *tabs = nullptr;
};

// Types `a`, or deletes the character before the caret, as a key pressed and released.
inline void typeOrDelete(QWidget *target, bool remove) {
    const int key = remove ? Qt::Key_Backspace : Qt::Key_A;
    const QString text = remove ? QString() : QStringLiteral("a");
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

}  // namespace bench
