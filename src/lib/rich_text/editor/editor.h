#pragma once

// A rich-text editor on a controller's Delta document: a QTextEdit that only mirrors the
// document. Every edit (keys, input method, clipboard, drops) becomes a controller change; the
// mirror then applies it to the QTextDocument in place. The text edit's own undo is off: the
// controller keeps the history.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor_config.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class QInputMethodEvent;
class QKeyEvent;
class QTextEdit;

namespace rich_text {

class DocumentMirror;

class Editor : public QWidget {
    Q_OBJECT

public:
    Editor(Controller *controller, EditorConfig config, QWidget *parent = nullptr);
    ~Editor() override;

    Controller *controller() const { return controller_; }
    // The editor that shows the controller, a visible one first; null when none does.
    static Editor *showing(const Controller *controller);
    const EditorConfig &config() const { return config_; }
    // New builders for every embed shown, the document untouched (an embed's builder changed,
    // as when a stored medium got a signed address). The document is mirrored again.
    void setEmbedBuilders(EmbedBuilders builders);
    QTextEdit *textEdit() const;
    const DocumentMirror &mirror() const;

    // Clipboard: plain text on the system clipboard, the Delta kept in process.
    void copy();
    void cut();
    // HTML and Markdown are converted on a worker thread; meanwhile the editor stays usable,
    // shows a busy cursor and reports isPasting(). A change made meanwhile drops the paste.
    QCoro::Task<void> paste();
    bool isPasting() const;
    void selectAll();

    // Runs the action that answers an intent: the editor's own, else the nearest ancestor
    // scope's (installActions), else the built-in one. False when nothing answered.
    bool trigger(const Intent &intent);

    // Search: highlights every match and selects the first at or after the caret. Returns the
    // number of matches; case is ignored.
    int search(const QString &query);
    void searchNext();
    void searchPrevious();
    void clearSearch();
    int searchMatchCount() const;
    // The match selected now; -1 for none.
    int searchCurrentIndex() const;

    // What a paste of markup that cannot be converted (past the converter's size or nesting
    // limits) says when nothing else on the clipboard could be pasted: a toast in the editor's
    // toast area, once.
    static const QString pasteRefusedTitle;
    static const QString pasteRefusedDescription;
    // What a paste past what one paste may add (maxPastedLength characters, maxPastedEmbeds
    // formulas and pictures) says, there too. A field's own maximum, where it is the smaller
    // room, is refused by its controller (lengthRefused), whose owner says why.
    static const QString pasteTooLongTitle;
    static QString pasteTooLongDescription();
    static QString pasteTooManyEmbedsDescription();

signals:
    void pastingChanged(bool pasting);
    // A paste left nothing in the editor and said why: its markup cannot be converted and the
    // clipboard holds nothing else to paste, or it is more than one paste may add.
    void pasteRefused();

protected:
    void changeEvent(QEvent *event) override;

private:
    class TextEdit;
    friend class TextEdit;
    struct Impl;

    // Runs work that moves the text edit's document or cursor, so that the editor does not
    // take it for the user's doing.
    template <class F>
    void mirror(F &&work);
    void applyReadOnly();
    void syncCursor();
    void takeCursor();

    void handleKey(QKeyEvent *event);
    // True when a widget around the editor took one of the offered keys.
    bool offerToHost(QKeyEvent *event);
    void typeText(const QString &text, ChangeOrigin origin);
    void toggleInline(const char *key);
    std::pair<qsizetype, qsizetype> rangeBy(qsizetype from, bool backward, bool word) const;
    void deleteBackward(bool word);
    void deleteForward(bool word);
    void insertLineBreak();
    void indentOrTab(bool outdent);
    void handleInputMethod(QInputMethodEvent *event);
    void tapEmbed(const EmbedNode *node, const QPointF &viewportPoint);

    QString selectedPlainText() const;
    void pasteLater();
    bool replaceSelectionWith(const delta::Delta &content, ChangeOrigin origin);
    // Refuses a paste over the selection that inserts at least `inserted` characters and
    // `embeds` formulas and pictures, when that is past what a paste may add; false when it
    // fits.
    bool refusesPaste(qsizetype inserted, qsizetype embeds);
    // The pasted content over the selection, unless refused.
    void insertPasted(const delta::Delta &content);
    // Pasted markup (HTML or Markdown) and its conversion off the GUI thread.
    struct Markup;
    struct Converted;
    QCoro::Task<std::optional<Converted>> convertAside(Markup markup);
    void refusePaste(const QString &title, const QString &description);
    void showContextMenu(const QPoint &globalPosition);

    void findMatches();
    void showMatches();
    void selectMatch(int index);

    Controller *controller_;
    EditorConfig config_;
    std::unique_ptr<Impl> d;
};

// Gives the keyboard to the editor that shows the controller, its caret where the controller's
// selection stands: after a dialog wrote into the document, typing goes on there. False when no
// visible editor shows it.
bool focusEditorOf(const Controller *controller);

// Actions that editors inside `scope` (a widget and its descendants) answer intents with, when
// their own configuration does not.
void installActions(QWidget *scope, Actions actions);

// The last copy made in an editor of this program: its plain text and its Delta.
struct EditorCopy {
    QString plainText;
    delta::Delta content;
};
const EditorCopy &lastEditorCopy();
void setLastEditorCopy(EditorCopy copy);

}  // namespace rich_text
