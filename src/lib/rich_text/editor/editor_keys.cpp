// Keys and the input method: each becomes a controller change.

#include "lib/rich_text/attributes.h"
#include "lib/rich_text/editor/editor_internal.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextCursor>

#include <algorithm>

namespace rich_text {

using delta::Delta;
using delta::Op;

namespace {

// The line attributes of the line holding `offset`: those of the line feed that ends it.
Json filteredLineAttributesAt(const Delta &document, qsizetype offset) {
    // Starts as an empty object rather than null, so callers can ask contains() and empty()
    // straight away, even when no line feed follows the offset.
    Json result = Json::object();
    document.eachInsert([&](const Op &op, qsizetype at) {
        if (at + op.length() <= offset || op.isEmbed())
            return true;
        // Ops after the one holding the offset are searched from their start, hence the max. With
        // "ab" and then a header line feed at 2, offset 1 finds no feed in "ab"; the next op gives
        // max(0, 1 - 2) = 0 and its header is returned.
        const qsizetype feed = op.text.indexOf(u'\n', std::max<qsizetype>(0, offset - at));
        if (feed < 0)
            return true;
        const Json &attributes = op.attributes.get();
        if (attributes.is_object())
            for (auto it = attributes.begin(); it != attributes.end(); ++it)
                if (isLineAttribute(it.key()))
                    result[it.key()] = it.value();
        return false;
    });
    return result;
}

// Gives a null character where no op holds the offset, so callers can compare with a line feed
// without checking bounds first.
QChar characterAt(const Delta &document, qsizetype offset) {
    const Delta::Leaf leaf = document.leafAt(offset);
    if (!leaf.op)
        return {};
    return leaf.op->isEmbed() ? QChar(Delta::embedCharacter) : leaf.op->text.at(leaf.offset);
}

// Offset 0 is tested first, which keeps the lookup from being asked for offset -1.
bool isLineStart(const Delta &document, qsizetype offset) {
    return offset == 0 || characterAt(document, offset - 1) == u'\n';
}

// Typed text: printable characters, not the control characters some keys carry.
bool isTypedText(const QKeyEvent *event) {
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
#ifdef Q_OS_WIN
    // Windows reports AltGr as Ctrl+Alt; the characters it types are text.
    const bool altGr =
        modifiers.testFlag(Qt::ControlModifier) && modifiers.testFlag(Qt::AltModifier);
#else
    const bool altGr = false;
#endif
    // Ctrl and Meta combinations are commands even when the event carries text. Alt alone passes,
    // since some layouts type characters with it.
    if ((modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::MetaModifier)) && !altGr)
        return false;
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool isNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Return and Enter are both listed because Qt reports the main key and the keypad key separately.
// Undo and redo are here too, so a widget around the editor may take them before the editor's own
// history does.
std::vector<QKeyCombination> workspaceCommandKeys() {
    const auto ctrl = [](Qt::Key key, bool shift = false) {
        return QKeyCombination(
            shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier, key);
    };
    return {ctrl(Qt::Key_S),     ctrl(Qt::Key_S, true),   ctrl(Qt::Key_M), ctrl(Qt::Key_Return),
            ctrl(Qt::Key_Enter), ctrl(Qt::Key_Backslash), ctrl(Qt::Key_Z), ctrl(Qt::Key_Z, true)};
}

bool Editor::offerToHost(QKeyEvent *event) {
    // Keypad keys carry an extra modifier that would make the exact comparison below fail, for
    // instance for Ctrl with the keypad's Enter.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const QKeyCombination pressed(modifiers, Qt::Key(event->key()));
    const auto &offered = config_.offeredKeys;
    if (!parentWidget() || std::find(offered.begin(), offered.end(), pressed) == offered.end())
        return false;
    // Qt carries an ignored key up the parents until one accepts it or the window is reached.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                   event->isAutoRepeat(), ushort(event->count()));
    // sendEvent delivers before it returns, so the copy can live on the stack and its accepted
    // flag is final here. The original event stays untouched, and handleKey goes on with it when
    // nobody took the copy.
    QCoreApplication::sendEvent(parentWidget(), &copy);
    return copy.isAccepted();
}

// The first match wins, in this order: the widgets around the editor, the configured shortcuts,
// the platform's standard editing keys, caret movement, then the editor's own edits and typed
// text. Moving a step changes which side answers a key that several of them know.
void Editor::handleKey(QKeyEvent *event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (offerToHost(event)) {
        event->accept();
        return;
    }
    for (const auto &[keys, intent] : config_.shortcuts) {
        if (keys.key() == event->key() && keys.keyboardModifiers() == modifiers) {
            trigger(intent);
            event->accept();
            return;
        }
    }
    // These intents run ahead of the read-only test below, so copying and selecting work in a
    // read-only document. Cut and paste therefore have to test for read-only themselves, as cut()
    // and paste() do.
    if (event->matches(QKeySequence::Copy))
        return void(trigger(intents::copy));
    if (event->matches(QKeySequence::Cut))
        return void(trigger(intents::cut));
    if (event->matches(QKeySequence::Paste))
        return void(trigger(intents::paste));
    if (event->matches(QKeySequence::SelectAll))
        return void(trigger(intents::selectAll));
    if (event->matches(QKeySequence::Undo))
        return void(trigger(intents::undo));
    if (event->matches(QKeySequence::Redo))
        return void(trigger(intents::redo));
    // Caret movement is left to QTextEdit, and comes before the read-only test so that a read-only
    // document can still be walked with the keys.
    if (isNavigationKey(event->key())) {
        d->edit->baseKeyPress(event);
        return;
    }
    // From here on the key counts as handled even if nothing comes of it, so it does not travel on
    // to the parent widgets.
    event->accept();
    // The edit methods called below use the selection's offsets without testing them again; this
    // is where they are known to be valid.
    if (controller_->isReadOnly() || !controller_->selection().isValid())
        return;
    // Compared for equality, so Ctrl+Shift+B does not toggle bold; it falls through to
    // isTypedText, which turns it down for its Ctrl.
    if (modifiers == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_B:
            return toggleInline("bold");
        case Qt::Key_I:
            return toggleInline("italic");
        case Qt::Key_U:
            return toggleInline("underline");
        default:
            break;
        }
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
        return deleteBackward(modifiers.testFlag(Qt::ControlModifier));
    case Qt::Key_Delete:
        return deleteForward(modifiers.testFlag(Qt::ControlModifier));
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (config_.onInputAction)
            config_.onInputAction(input_actions::newline);
        return insertLineBreak();
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return indentOrTab(event->key() == Qt::Key_Backtab ||
                           modifiers.testFlag(Qt::ShiftModifier));
    default:
        break;
    }
    if (isTypedText(event))
        typeText(event->text(), ChangeOrigin::typing);
}

void Editor::typeText(const QString &text, ChangeOrigin origin) {
    const TextSelection selection = controller_->selection();
    const Delta &document = controller_->document();
    // The style comes from the start of the selection and is worked out before the replace, while
    // the old text is still there. Offsets count UTF-16 units, as QString does: typing "ab" over 3
    // to 6 leaves the caret at 5, and an emoji outside the basic plane moves it by 2.
    const Json attributes =
        typingAttributes(document, selection.start(), controller_->toggledAttributes());
    controller_->replace(selection.start(), selection.end() - selection.start(),
                         Delta().insert(text, attributes),
                         TextSelection::collapsed(selection.start() + text.size()), origin);
}

void Editor::toggleInline(const char *key) {
    const TextSelection selection = controller_->selection();
    const Json style = controller_->selectionStyle();
    // A missing key or a value other than true counts as not set, so the toggle then turns the
    // style on. Turning it off writes null, which removes the attribute instead of storing false.
    const bool set = style.contains(key) && style.at(key) == true;
    controller_->format(selection.start(), selection.end() - selection.start(),
                        Json{{key, set ? Json(nullptr) : Json(true)}}, ChangeOrigin::user);
}

// The range a caret movement would select from `from`: whole characters (surrogate pairs,
// clusters), or words.
std::pair<qsizetype, qsizetype> Editor::rangeBy(qsizetype from, bool backward, bool word) const {
    // A cursor of its own measures the move, so the visible caret stays put. This relies on
    // positions in the shown document being the controller's offsets. The pair comes back in
    // ascending order for both directions, and is empty when the cursor cannot move.
    QTextCursor cursor(d->edit->document());
    cursor.setPosition(int(from));
    const auto move = backward ? (word ? QTextCursor::PreviousWord : QTextCursor::PreviousCharacter)
                               : (word ? QTextCursor::NextWord : QTextCursor::NextCharacter);
    cursor.movePosition(move, QTextCursor::KeepAnchor);
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

void Editor::deleteBackward(bool word) {
    const TextSelection selection = controller_->selection();
    const Delta &document = controller_->document();
    // A selection is removed as it is; the word flag matters only for a bare caret.
    if (!selection.isCollapsed()) {
        controller_->replace(selection.start(), selection.end() - selection.start(), Delta(),
                             TextSelection::collapsed(selection.start()), ChangeOrigin::typing);
        return;
    }
    const qsizetype caret = selection.start();
    // At the start of a formatted line the format goes first, as in other editors.
    if (isLineStart(document, caret)) {
        // Every line attribute goes in one press: an indented list item loses both list and indent
        // while its text stays, and the next Backspace joins it to the line before. This runs
        // ahead of the test for offset 0 so that the document's first line can lose its format
        // too.
        Json line = filteredLineAttributesAt(document, caret);
        if (!line.empty()) {
            for (auto it = line.begin(); it != line.end(); ++it)
                it.value() = nullptr;
            controller_->format(caret, 0, line, ChangeOrigin::user);
            return;
        }
    }
    if (caret == 0)
        return;
    const auto [start, end] = rangeBy(caret, true, word);
    controller_->replace(start, end - start, Delta(), TextSelection::collapsed(start),
                         ChangeOrigin::typing);
}

void Editor::deleteForward(bool word) {
    const TextSelection selection = controller_->selection();
    if (!selection.isCollapsed()) {
        // Removing a selection is the same in both directions, so the backward path does it.
        deleteBackward(false);
        return;
    }
    const auto [start, end] = rangeBy(selection.start(), false, word);
    controller_->replace(start, end - start, Delta(), TextSelection::collapsed(start),
                         ChangeOrigin::typing);
}

void Editor::insertLineBreak() {
    const TextSelection selection = controller_->selection();
    const Delta &document = controller_->document();
    const qsizetype start = selection.start();
    // The new line feed ends the first half of the split line and the old one ends the second.
    // Giving the new feed the same attributes keeps both halves in the format: "ab|cd" in a list
    // becomes two list items.
    const Json line = filteredLineAttributesAt(document, start);
    const bool emptyLine = selection.isCollapsed() && isLineStart(document, start) &&
                           characterAt(document, start) == u'\n';
    // Enter on an empty list item ends the list instead of adding another item.
    if (emptyLine && (line.contains("list") || line.contains("blockquote"))) {
        controller_->format(start, 0,
                            Json{{"list", nullptr}, {"indent", nullptr}, {"blockquote", nullptr}},
                            ChangeOrigin::user);
        return;
    }
    // The break and a possible header reset are composed into one change, so they reach the
    // controller together. The document is still the old one until then, which is why the test
    // below looks at the selection's old end.
    Delta change =
        Delta::replacing(start, selection.end() - start,
                         Delta().insert(QStringLiteral("\n"), line.empty() ? Json() : line));
    // A heading ends at its line break: the line after it is body text.
    if (line.contains("header") && characterAt(document, selection.end()) == u'\n')
        change = change.compose(Delta::formatting(start + 1, 1, Json{{"header", nullptr}}));
    controller_->compose(change, TextSelection::collapsed(start + 1), ChangeOrigin::user);
}

void Editor::indentOrTab(bool outdent) {
    const TextSelection selection = controller_->selection();
    const Json line = filteredLineAttributesAt(controller_->document(), selection.start());
    if (line.contains("list")) {
        // A missing or non-integer indent counts as 0. The level is read from the selection's
        // first line and the result is applied to the whole selection, so lines of differing depth
        // are not shifted one by one.
        const int indent = line.contains("indent") && line.at("indent").is_number_integer()
                               ? line.at("indent").get<int>()
                               : 0;
        // Level 0 is stored as no attribute: outdenting from 1 gives 0, written as null, and
        // outdenting again stays at 0.
        const int next = std::max(0, indent + (outdent ? -1 : 1));
        controller_->format(selection.start(), selection.end() - selection.start(),
                            Json{{"indent", next == 0 ? Json(nullptr) : Json(next)}},
                            ChangeOrigin::user);
        return;
    }
    if (!outdent)
        typeText(QStringLiteral("\t"), ChangeOrigin::typing);
}

// ---- Input method

void Editor::handleInputMethod(QInputMethodEvent *event) {
    if (controller_->isReadOnly()) {
        event->ignore();
        return;
    }
    // A replacement length without text also counts as a commit, since an input method may just
    // delete text around the caret.
    const bool committing = !event->commitString().isEmpty() || event->replacementLength() != 0;
    if (!d->composing && !event->preeditString().isEmpty()) {
        // The preedit shows at a caret; the selection it replaces stays the controller's.
        d->composing = controller_->selection();
        QTextCursor cursor = d->edit->textCursor();
        if (cursor.hasSelection()) {
            // Moved inside mirror(), which holds the syncing flag, so the move is marked as the
            // editor's own.
            mirror([&] {
                cursor.setPosition(int(controller_->selection().start()));
                d->edit->setTextCursor(cursor);
            });
        }
    }
    if (committing) {
        // Text committed without a preedit before it has no saved range and replaces the current
        // selection.
        TextSelection range = d->composing.value_or(controller_->selection());
        d->composing.reset();
        if (range.isValid()) {
            qsizetype start = range.start();
            qsizetype end = range.end();
            // The replacement is given relative to the caret: at caret 10, start -3 and length 3
            // replace 7 to 10. With a selection it is ignored, and the selection is what gets
            // replaced.
            if (event->replacementLength() != 0 && range.isCollapsed()) {
                start = std::max<qsizetype>(0, start + event->replacementStart());
                end = std::max(start, start + event->replacementLength());
            }
            const QString text = event->commitString();
            if (config_.onInputAction &&
                (text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(0x2029))))
                config_.onInputAction(input_actions::newline);
            const Json attributes =
                typingAttributes(controller_->document(), start, controller_->toggledAttributes());
            controller_->replace(start, end - start,
                                 text.isEmpty() ? Delta() : Delta().insert(text, attributes),
                                 TextSelection::collapsed(start + text.size()), ChangeOrigin::user);
        }
    }
    // The text edit draws the preedit in its layout, outside the document.
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    // This event carries no commit string or replacement: the controller has already made that
    // change, and passing it on would have QTextEdit insert the text itself. An empty preedit is
    // sent as well, which clears the one on screen.
    mirror([&] { d->edit->baseInputMethod(&preedit); });
    // A composition cancelled without a commit ends here; keeping its range would make a later
    // commit replace an outdated one.
    if (event->preeditString().isEmpty())
        d->composing.reset();
    event->accept();
}

}  // namespace rich_text
