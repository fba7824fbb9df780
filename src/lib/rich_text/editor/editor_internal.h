#pragma once

// What the editor's sources share: its state and the text edit it shows. For editor.cpp,
// editor_keys.cpp, editor_clipboard.cpp, editor_search.cpp and editor_context_menu.cpp only.
//
// editor.cpp: construction, configuration, the cursor kept in step, intents and mouse wiring;
// editor_keys.cpp: keys and the input method; editor_clipboard.cpp: copy, cut and paste;
// editor_search.cpp: search; editor_context_menu.cpp: the context menu.

#include "lib/rich_text/editor/editor.h"

#include <QTextEdit>

#include <optional>
#include <utility>
#include <vector>

class QContextMenuEvent;
class QMimeData;
class QMouseEvent;

namespace rich_text {

struct Editor::Impl {
    TextEdit *edit = nullptr;
    DocumentMirror *mirror = nullptr;
    // Set while the editor itself moves the text edit's cursor or its document.
    bool syncing = false;
    // The selection while an input method composes: the text edit shows the preedit at a
    // collapsed caret, and the commit replaces this range.
    std::optional<TextSelection> composing;
    QString searchQuery;
    struct Match {
        qsizetype start;
        qsizetype length;
    };
    std::vector<Match> matches;
    int currentMatch = -1;
    // Pastes whose markup is being converted on a worker thread.
    int converting = 0;
};

// The QTextEdit that shows the mirror. It never edits its document itself: every key, input
// method commit and clipboard action becomes a controller change.
class Editor::TextEdit : public QTextEdit {
public:
    TextEdit(Editor *editor);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *) override;
    bool canInsertFromMimeData(const QMimeData *) const override;
    QMimeData *createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

public:
    void baseKeyPress(QKeyEvent *event) { QTextEdit::keyPressEvent(event); }
    void baseInputMethod(QInputMethodEvent *event) { QTextEdit::inputMethodEvent(event); }

private:
    EmbedView *viewOf(const EmbedNode *node) const;
    void repaint(const EmbedNode *node);
    void hover(const EmbedNode *node);

    Editor *editor_;
    const EmbedNode *pressedEmbed_ = nullptr;
    const EmbedNode *hoveredEmbed_ = nullptr;
};

template <class F>
void Editor::mirror(F &&work) {
    const bool was = std::exchange(d->syncing, true);
    work();
    d->syncing = was;
}

}  // namespace rich_text
