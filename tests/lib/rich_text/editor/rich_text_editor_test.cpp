// The editor widget on a controller, driven as a user drives it: key events, input-method
// events, the real clipboard of the offscreen platform and a context of action scopes.

#include "lib/rich_text/block_embed.h"
#include "lib/rich_text/clipboard_text.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/html_to_delta.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/toasts.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/shown_tool_tip.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using delta::Delta;
using rich_text::ChangeOrigin;
using rich_text::Controller;
using rich_text::Editor;
using rich_text::Json;
using rich_text::TextSelection;

// Reads a document from its JSON text, so that a test can compare whole Delta values. Where an
// insert carries several attributes this comparison is the handier one, as it does not rest on the
// exact text that jsonOf() gives.
Delta doc(const char *json) {
    return Delta::fromJsonText(json);
}

// The document as one exact string. A test that compares it also pins how neighbouring inserts are
// merged: "a", "XY" and "b" of one format must come out as the single insert "aXYb\n".
std::string jsonOf(const Controller &controller) {
    return controller.document().toJsonText();
}

// A painted embed of fixed size whose plain text is its data.
class BoxBuilder : public rich_text::EmbedBuilder {
public:
    // The key is the embed type that the builder answers for, as in {"box":"1"}. Boxes ignore
    // clicks unless tappable is passed; the builder that open() installs by default passes true.
    explicit BoxBuilder(std::string key, bool tappable = false)
        : key_(std::move(key))
        , tappable_(tappable) {}
    std::string key() const override { return key_; }
    // Wraps the data in brackets, so {"box":"7"} reads as "[7]". Copying and searching both meet
    // this text. The data must be a JSON string, since get<std::string>() does not convert other
    // JSON types.
    QString toPlainText(const rich_text::EmbedValue &value) const override {
        return QStringLiteral("[%1]").arg(QString::fromStdString(value.data.get<std::string>()));
    }
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override {
        // The view keeps plain pointers to the builder and the node. It asks the node for its
        // offset at the moment of the tap or the tooltip, not when it is built, so the answer
        // follows edits made before the embed. The builder has to outlive its views, which the
        // shared pointer in the editor's config takes care of.
        struct View : rich_text::EmbedView {
            const BoxBuilder *builder;
            const rich_text::EmbedNode *node;
            QSizeF size(qreal) override { return {20, 14}; }
            bool isTappable() const override { return builder->tappable_; }
            void tap(const QPointF &) override { builder->taps.push_back(node->offset()); }
            QString toolTip() const override {
                return QStringLiteral("box at %1").arg(node->offset());
            }
        };
        auto view = std::make_unique<View>();
        view->builder = this;
        view->node = context.node;
        return view;
    }
    // The node offsets of the taps so far, in order. It is mutable because build() is const and
    // the views therefore hold a const pointer to the builder, yet must add to it.
    mutable std::vector<qsizetype> taps;

private:
    std::string key_;
    bool tappable_;
};

class EditorTest : public ::testing::Test {
protected:
    // Builds a fresh window with a controller and an editor in it. It may be called again within
    // one test: assigning the new window deletes the old one with its children, so controller,
    // editor and edit then point at new objects and nothing of the last case carries over. Signal
    // connections, event filters, hooks and limits have to be set again after each call.
    void open(const char *json, TextSelection selection = TextSelection::collapsed(0),
              rich_text::EditorConfig config = {}) {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        // The window is the parent and so the owner of the controller and the editor. The
        // fixture's raw pointers to them are good for as long as that window lives.
        controller = new Controller(doc(json), selection, window.get());
        if (config.embedBuilders.empty())
            config.embedBuilders = {std::make_shared<BoxBuilder>("box", true)};
        editor = new Editor(controller, std::move(config), window.get());
        layout->addWidget(editor);
        window->resize(480, 320);
        window->show();
        // Keys and mouse events need a window that is really on screen, and the geometry read by
        // the tests needs a finished first layout. ASSERT_TRUE returns from the enclosing function
        // without a value, so this helper has to return void.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        edit = editor->textEdit();
        // Every step a separate undo step unless a test says otherwise.
        controller->setClock([this] { return nowMs; });
    }
    void type(const QString &text) { QTest::keyClicks(edit, text); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(edit, k, modifiers);
    }
    // Sends one input-method event straight to the text widget and returns once it is handled. A
    // preedit alone is a composition in progress; an empty preedit with a commit string ends the
    // composition and delivers its text, as in sendInputMethod({}, "中").
    void sendInputMethod(const QString &preedit, const QString &commit = {}) {
        QInputMethodEvent event(preedit, {});
        if (!commit.isEmpty())
            event.setCommitString(commit);
        QApplication::sendEvent(edit, &event);
    }
    // Text being composed is kept by the layout of the caret's block, beside the block's own text.
    // That is why it has to be read here and does not appear in toPlainText().
    QString preeditText() const { return edit->textCursor().block().layout()->preeditAreaText(); }

    // The time that the controller's clock reads, in place of the real one. It stands still until
    // a test moves it, so the grouping of typed keys into undo steps does not depend on how fast
    // the machine runs. open() does not set it back.
    std::int64_t nowMs = 0;
    std::unique_ptr<QWidget> window;
    Controller *controller = nullptr;
    Editor *editor = nullptr;
    QTextEdit *edit = nullptr;
};

// The change is checked on both sides: in the controller's document and selection, and in the text
// widget that shows them. With the caret at 1, two keys give "aXYb" and a caret at 3. The widget's
// text lacks the document's final line feed, because Qt puts no separator after the last block in
// toPlainText().
TEST_F(EditorTest, TypedTextBecomesControllerChangesAndTheMirrorFollows) {
    open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
    type(QStringLiteral("XY"));
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"aXYb\n"}])");
    EXPECT_EQ(controller->selection(), TextSelection::collapsed(3));
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("aXYb"));
    EXPECT_EQ(edit->textCursor().position(), 3);
}

TEST_F(EditorTest, TypingTakesTheFormatOfTheTextBeforeTheCaretAndToggledAttributes) {
    open(R"([{"insert":"ab","attributes":{"bold":true}},{"insert":"\n"}])",
         TextSelection::collapsed(2));
    type(QStringLiteral("c"));
    // A format over zero characters changes no text. It sets what the next typed text will carry
    // at that place, here offset 3, just after "abc". The "d" then has italic on top of the bold
    // it takes from the text before it.
    controller->format(3, 0, Json{{"italic", true}});
    type(QStringLiteral("d"));
    EXPECT_EQ(controller->document(),
              doc(R"([{"insert":"abc","attributes":{"bold":true}},)"
                  R"({"insert":"d","attributes":{"bold":true,"italic":true}},{"insert":"\n"}])"));
}

// Deleting works on whole characters: a surrogate pair and an embed each go in one key press.
TEST_F(EditorTest, BackspaceAndDeleteRemoveWholeCharactersAroundEmbeds) {
    struct Case {
        const char *name;
        const char *document;
        // Offsets count UTF-16 units, and an embed counts as one. In "a𝑥b" the pair fills offsets
        // 1 and 2, so a caret after it stands at 3, and one Backspace has to move the caret from 3
        // to 1. Removing a single unit would leave half a character in the document.
        qsizetype caret;
        Qt::Key key;
        const char *expected;
        qsizetype caretAfter;
    };
    const Case cases[] = {
        {"pair before", R"([{"insert":"a𝑥b\n"}])", 3, Qt::Key_Backspace, R"([{"insert":"ab\n"}])",
         1},
        {"pair after", R"([{"insert":"a𝑥b\n"}])", 1, Qt::Key_Delete, R"([{"insert":"ab\n"}])", 1},
        {"embed before", R"([{"insert":"a"},{"insert":{"box":"1"}},{"insert":"b\n"}])", 2,
         Qt::Key_Backspace, R"([{"insert":"ab\n"}])", 1},
        {"embed after", R"([{"insert":"a"},{"insert":{"box":"1"}},{"insert":"b\n"}])", 1,
         Qt::Key_Delete, R"([{"insert":"ab\n"}])", 1},
        {"joins lines", R"([{"insert":"a\nb\n"}])", 2, Qt::Key_Backspace, R"([{"insert":"ab\n"}])",
         1},
        {"never the final line feed", R"([{"insert":"a\n"}])", 1, Qt::Key_Delete,
         R"([{"insert":"a\n"}])", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.document, TextSelection::collapsed(c.caret));
        key(c.key);
        EXPECT_EQ(jsonOf(*controller), c.expected);
        EXPECT_EQ(controller->selection(), TextSelection::collapsed(c.caretAfter));
        // Qt's characterCount() includes the end of the last block, which matches the document's
        // final line feed: "ab\n" is 3 on both sides. A mirror that missed a removal, or made one
        // twice, would differ here even if the controller were right.
        EXPECT_EQ(edit->document()->characterCount(), controller->length());
    }
}

// The three rows fix what the new line carries. Splitting a bullet item at 1 leaves two bullet
// lines. Enter at the end of a heading opens a line without the header attribute. Enter on an
// empty list item adds no line: it takes the list attribute off the line feed that the caret
// stands on, so "a\n\n" keeps its two line feeds.
TEST_F(EditorTest, EnterKeepsListsEndsHeadingsAndLeavesAnEmptyItem) {
    struct Case {
        const char *name;
        const char *document;
        qsizetype caret;
        const char *expected;
    };
    const Case cases[] = {
        {"splits a list item",
         R"([{"insert":"ab"},{"insert":"\n","attributes":{"list":"bullet"}}])", 1,
         R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"b"},)"
         R"({"insert":"\n","attributes":{"list":"bullet"}}])"},
        {"ends a heading", R"([{"insert":"ab"},{"insert":"\n","attributes":{"header":1}}])", 2,
         R"([{"insert":"ab"},{"insert":"\n","attributes":{"header":1}},{"insert":"\n"}])"},
        {"leaves an empty item",
         R"([{"insert":"a"},{"insert":"\n\n","attributes":{"list":"ordered"}}])", 2,
         R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"\n"}])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.document, TextSelection::collapsed(c.caret));
        key(Qt::Key_Return);
        EXPECT_EQ(jsonOf(*controller), c.expected);
        // A line ends with a line feed in the controller's document and is a block in the
        // widget's, so the two counts must agree. Three line feeds, for example, must show as
        // three blocks.
        EXPECT_EQ(edit->document()->blockCount(),
                  int(controller->document().plainText().count(u'\n')));
    }
}

// The edits make five undo steps: "ab", "c", the bold, the paste and the commit. With the state
// before the first undo that gives the six entries of the expected list, newest first.
TEST_F(EditorTest, UndoTakesBackTypingPasteFormatAndInputMethodStepByStep) {
    open(R"([{"insert":"\n"}])");
    type(QStringLiteral("ab"));  // one step: no pause
    // Moves the clock past the pause that ends a run of typing. Without it "c" would join "ab" in
    // one step, and the list of states would be one entry short.
    nowMs += 2000;
    type(QStringLiteral("c"));  // a pause starts another
    controller->updateSelection({0, 3});
    key(Qt::Key_B, Qt::ControlModifier);  // format
    // Puts the caret back at the end. With 0 to 3 still selected, the paste would replace "abc"
    // and not follow it.
    controller->updateSelection(TextSelection::collapsed(3));
    QGuiApplication::clipboard()->setText(QStringLiteral("P"));
    test_support::awaitTask(editor->paste());
    // The preedit must leave no step of its own; just the commit that follows is undoable. If the
    // composition entered the history, one more state would turn up in the loop below.
    sendInputMethod(QStringLiteral("x"));
    sendInputMethod({}, QStringLiteral("中"));

    std::vector<std::string> states;
    states.push_back(jsonOf(*controller));
    // Undoes by key until the controller has nothing left, recording the document after each
    // press. The loop ends just when every press really takes a step back, so Ctrl+Z must reach
    // the controller each time.
    while (controller->canUndo()) {
        key(Qt::Key_Z, Qt::ControlModifier);
        states.push_back(jsonOf(*controller));
    }
    // Pasted text and committed text take the format at the caret, as typed text does.
    const std::vector<std::string> expected = {
        R"([{"insert":"abcP中","attributes":{"bold":true}},{"insert":"\n"}])",
        R"([{"insert":"abcP","attributes":{"bold":true}},{"insert":"\n"}])",
        R"([{"insert":"abc","attributes":{"bold":true}},{"insert":"\n"}])",
        R"([{"insert":"abc\n"}])",
        R"([{"insert":"ab\n"}])",
        R"([{"insert":"\n"}])",
    };
    ASSERT_EQ(states.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Delta::fromJsonText(states[i]), Delta::fromJsonText(expected[i])) << i;
    // Redo from the empty start brings back the first step whole, both letters at once, and the
    // widget has to follow it as it follows an edit.
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"ab\n"}])");
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("ab"));
}

// A composition goes through three stages here: shown but not stored, committed as one change, and
// undone in one step. The document, the widget's plain text and the layout's preedit are checked
// apart, since each could be wrong without the others.
TEST_F(EditorTest, PreeditShowsAtTheCaretWithoutEnteringTheDocumentAndCommitIsOneStep) {
    open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
    sendInputMethod(QStringLiteral("zhong'wen"));
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"ab\n"}])");
    EXPECT_EQ(preeditText(), QStringLiteral("zhong'wen"));
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("ab"));
    // The candidate window goes to the caret.
    const QRect caret = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // An input method places its window by this rectangle, so it has to lie at least partly within
    // the visible viewport. The coordinates are printed on failure because the rectangle depends
    // on the platform's fonts.
    EXPECT_TRUE(edit->viewport()->rect().intersects(caret)) << caret.x() << "," << caret.y();

    sendInputMethod({}, QStringLiteral("中文"));
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"a中文b\n"}])");
    EXPECT_EQ(controller->selection(), TextSelection::collapsed(3));
    EXPECT_TRUE(preeditText().isEmpty());
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("a中文b"));

    // One undo must remove both committed characters, and nothing may be left to undo afterwards.
    // The second check would fail if the preedit had been recorded, or if the commit had been
    // split into two steps.
    ASSERT_TRUE(controller->undo());
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"ab\n"}])");
    EXPECT_FALSE(controller->canUndo());
}

// The selection covers "bc". Starting a composition over it must not delete it yet, since the
// composition may still be given up; the commit then swaps the two characters for one, giving
// "a文d".
TEST_F(EditorTest, ACommitReplacesTheSelectionItWasStartedOn) {
    open(R"([{"insert":"abcd\n"}])", TextSelection{1, 3});
    sendInputMethod(QStringLiteral("x"));
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"abcd\n"}])");
    sendInputMethod({}, QStringLiteral("文"));
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"a文d\n"}])");
}

// Goes through the ways in which an edit can arrive: a letter, Backspace, Enter, a format
// shortcut, cut, a paste called from code and an input-method commit. The document is compared
// once after all of them, and the empty undo history shows that no edit was made and then
// reversed.
TEST_F(EditorTest, ReadOnlyRefusesEveryEditButCopy) {
    open(R"([{"insert":"abc\n"}])", TextSelection{0, 2});
    controller->setReadOnly(true);
    // Known text is put on the clipboard before the edits. The "ab" found at the end can therefore
    // not be left over from the set-up: the copy must have written it.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    type(QStringLiteral("x"));
    key(Qt::Key_Backspace);
    key(Qt::Key_Return);
    key(Qt::Key_B, Qt::ControlModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    test_support::awaitTask(editor->paste());
    sendInputMethod({}, QStringLiteral("中"));
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"abc\n"}])");
    EXPECT_FALSE(controller->canUndo());
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ab"));
}

// Other programs get plain text, in which the embed stands as "[7]", and no HTML. The formats and
// the embed itself are kept in the program, in lastEditorCopy(). A paste whose text matches that
// copy can then restore what plain text cannot hold.
TEST_F(EditorTest, CopyPutsPlainTextOutsideAndTheDeltaInside) {
    open(R"([{"insert":"a","attributes":{"bold":true}},{"insert":{"box":"7"}},{"insert":"b\n"}])",
         TextSelection{0, 3});
    key(Qt::Key_C, Qt::ControlModifier);
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(mime->text(), QStringLiteral("a[7]b"));
    EXPECT_FALSE(mime->hasHtml());
    EXPECT_EQ(
        rich_text::lastEditorCopy().content,
        doc(R"([{"insert":"a","attributes":{"bold":true}},{"insert":{"box":"7"}},{"insert":"b"}])"));

    // Pasting that text again brings the formats and the embed back.
    controller->updateSelection(TextSelection::collapsed(3));
    // The caret stands at 3, before the line feed. The copied piece is three characters long, "a",
    // the embed and "b", so the caret ends at 6.
    test_support::awaitTask(editor->paste());
    EXPECT_EQ(
        controller->document(),
        doc(R"([{"insert":"a","attributes":{"bold":true}},{"insert":{"box":"7"}},{"insert":"b"},)"
            R"({"insert":"a","attributes":{"bold":true}},{"insert":{"box":"7"}},{"insert":"b\n"}])"));
    EXPECT_EQ(controller->selection(), TextSelection::collapsed(6));

    // Cut is copy then removal, one undo step.
    controller->updateSelection({0, 3});
    key(Qt::Key_X, Qt::ControlModifier);
    // The document is 7 long after the paste: twice three characters and the line feed. Cutting 0
    // to 3 leaves 4, and a single undo must bring back all 7.
    EXPECT_EQ(controller->document().length(), 4);
    controller->undo();
    EXPECT_EQ(controller->document().length(), 7);
}

// The hooks record what the paste asked them, in order; each answers from the case's table.
struct HookLog {
    // One entry per hook call, as the hook's name followed by what it was given, for instance
    // "plain:x\ny". Comparing the whole list checks in one go which hooks ran, their order and
    // their input.
    std::vector<std::string> calls;
    // True means that the paste hook did the paste itself. The editor then asks no further hook
    // and inserts nothing of its own.
    bool pasteHandles = false;
    std::optional<QString> imageSource;
    // When it is empty, the converted document goes in as it is; a value here is inserted in its
    // place. The log keeps what the converter produced in either case.
    std::optional<Delta> richReplacement;
    bool richFromOutside = false;
};

// Builds hooks that all write to one shared log. The lambdas hold it by shared pointer, so it
// lives as long as the controller keeps the hooks, even once the test's own pointer is gone. None
// of the bodies waits for anything, so a call runs from its log entry to its result without a
// break.
rich_text::ClipboardHooks recordingHooks(std::shared_ptr<HookLog> log) {
    rich_text::ClipboardHooks hooks;
    hooks.paste = [log]() -> QCoro::Task<bool> {
        log->calls.push_back("paste");
        co_return log->pasteHandles;
    };
    hooks.image = [log](QByteArray bytes) -> QCoro::Task<std::optional<QString>> {
        // The comparison turns the size into "1" for some bytes and "0" for none. The exact number
        // of bytes depends on how the picture gets encoded, and a test should not rest on that.
        log->calls.push_back("image:" + std::to_string(bytes.size() > 0));
        co_return log->imageSource;
    };
    hooks.richDelta = [log](Delta converted,
                            bool fromOutside) -> QCoro::Task<std::optional<Delta>> {
        log->calls.push_back("rich:" + converted.toJsonText());
        log->richFromOutside = fromOutside;
        co_return log->richReplacement;
    };
    hooks.plainText = [log](QString text) -> QCoro::Task<QString> {
        log->calls.push_back("plain:" + text.toStdString());
        // Upper case marks the text as having passed through the hook. If the editor inserted the
        // clipboard's own text instead of the hook's result, "x" would show in the document where
        // "X" is expected.
        co_return text.toUpper();
    };
    hooks.unprocessedPaste = [log]() -> QCoro::Task<bool> {
        log->calls.push_back("unprocessed");
        co_return true;
    };
    return hooks;
}

// A new QImage holds arbitrary pixels until it is filled, hence the fill before it is used.
QImage smallImage() {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

TEST_F(EditorTest, PasteAsksTheHooksInTheirFixedOrder) {
    struct Case {
        const char *name;
        // Prepares one case: what is on the clipboard, what the hooks will answer and, for a
        // copied image, what the controller remembers. It runs after open() and before the paste,
        // so it works on that case's own controller.
        std::function<void(QMimeData &, HookLog &, Controller &)> setUp;
        std::vector<std::string> calls;
        const char *expected;
    };
    // Read together, the rows give the order of precedence. The paste hook is asked first; then
    // come an image copied in the program, HTML, image data, plain text and at last the
    // unprocessed-paste hook. Several rows put more than one kind on the clipboard, so that a
    // wrong order would show as a different call or a different document.
    const std::vector<Case> cases = {
        {"the paste hook handles it",
         [](QMimeData &mime, HookLog &log, Controller &) {
             mime.setText(QStringLiteral("t"));
             log.pasteHandles = true;
         },
         {"paste"},
         R"([{"insert":"ab\n"}])"},
        {"a copied image of the program comes first, at its size",
         [](QMimeData &mime, HookLog &, Controller &target) {
             mime.setText(QStringLiteral("t"));
             mime.setHtml(QStringLiteral("<p>h</p>"));
             target.setCopiedImage(rich_text::CopiedImage{
                 QStringLiteral("https://x/i.png"), QStringLiteral("width: 10; height: 20;")});
         },
         {"paste"},
         R"([{"insert":"a"},{"insert":{"image":"https://x/i.png"},"attributes":{"style":"width: 10; height: 20;"}},{"insert":"b\n"}])"},
        {"HTML goes through the rich-delta hook",
         [](QMimeData &mime, HookLog &, Controller &) {
             mime.setText(QStringLiteral("plain"));
             mime.setHtml(QStringLiteral("<b>B</b>"));
             // The picture and the plain text are there to be passed over: with HTML that
             // converts, neither the image hook nor the plain-text hook may be asked.
             mime.setImageData(smallImage());
         },
         {"paste", R"(rich:[{"insert":"B","attributes":{"bold":true}}])"},
         R"([{"insert":"a"},{"insert":"B","attributes":{"bold":true}},{"insert":"b\n"}])"},
        {"the rich-delta hook may replace it",
         [](QMimeData &mime, HookLog &log, Controller &) {
             mime.setHtml(QStringLiteral("<i>I</i>"));
             log.richReplacement = Delta().insert(QStringLiteral("R"));
         },
         {"paste", R"(rich:[{"insert":"I","attributes":{"italic":true}}])"},
         R"([{"insert":"aRb\n"}])"},
        {"HTML too deep to read falls back to the plain text",
         [](QMimeData &mime, HookLog &, Controller &) {
             // Five thousand nested elements are more than the converter accepts. It gives no
             // document, so the rich-delta hook has nothing to see, and the text beside the markup
             // is pasted in its place.
             mime.setHtml(QString(QStringLiteral("<div>")).repeated(5000));
             mime.setText(QStringLiteral("p"));
         },
         {"paste", "plain:p"},
         R"([{"insert":"aPb\n"}])"},
        {"image bytes go to the image hook, inserted at the end of the selection",
         [](QMimeData &mime, HookLog &log, Controller &) {
             mime.setImageData(smallImage());
             log.imageSource = QStringLiteral("data:image/png;base64,AA==");
         },
         {"paste", "image:1"},
         R"([{"insert":"a"},{"insert":{"image":"data:image/png;base64,AA=="}},{"insert":"b\n"}])"},
        {"plain text goes through the plain-text hook",
         [](QMimeData &mime, HookLog &, Controller &) { mime.setText(QStringLiteral("x\ny")); },
         {"paste", "plain:x\ny"},
         R"([{"insert":"aX\nYb\n"}])"},
        {"no text at all: the unprocessed-paste hook",
         [](QMimeData &mime, HookLog &, Controller &) {
             // A format that the editor does not know, with no text, HTML or image beside it.
             // Nothing but the last hook is left to ask, and the document stays as it was.
             mime.setData(QStringLiteral("application/x-other"), "z");
         },
         {"paste", "unprocessed"},
         R"([{"insert":"ab\n"}])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
        auto log = std::make_shared<HookLog>();
        controller->setClipboardHooks(recordingHooks(log));
        auto *mime = new QMimeData;
        c.setUp(*mime, *log, *controller);
        // The clipboard takes ownership of the mime data, so the test must not delete it or use it
        // after this call.
        QGuiApplication::clipboard()->setMimeData(mime);
        test_support::awaitTask(editor->paste());
        EXPECT_EQ(log->calls, c.calls);
        EXPECT_EQ(controller->document(), doc(c.expected)) << jsonOf(*controller);
        // The flag says something just when the rich-delta hook ran, so the check is limited to
        // those cases. Markup that does not come from the editor's own last copy has to be
        // reported as coming from outside.
        if (!log->calls.empty() && log->calls.back().starts_with("rich:")) {
            EXPECT_TRUE(log->richFromOutside);
        }
    }
}

TEST_F(EditorTest, MarkupConvertsAsideAndAChangeMeanwhileDropsThePaste) {
    struct Case {
        const char *name;
        // What the user does between the start of the paste and its end. The lambdas capture the
        // fixture and not the controller itself, because open() makes a new controller for each
        // case after this table is built.
        std::function<void()> meanwhile;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"nothing happens: the converted document goes in", [] {},
         R"([{"insert":"a"},{"insert":"X","attributes":{"bold":true}},{"insert":"b\n"}])"},
        {"typing wins", [this] { type(QStringLiteral("z")); }, R"([{"insert":"azb\n"}])"},
        {"moving the caret wins",
         [this] { controller->updateSelection(TextSelection::collapsed(2)); },
         R"([{"insert":"ab\n"}])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
        // Collects the reports of one paste. It must hold exactly one true and then one false in
        // all three cases, also where the converted document is dropped, or a busy sign shown
        // elsewhere would stay on.
        std::vector<bool> reported;
        QObject::connect(editor, &Editor::pastingChanged,
                         [&reported](bool pasting) { reported.push_back(pasting); });
        auto *mime = new QMimeData;
        mime->setHtml(QStringLiteral("<b>X</b>"));
        QGuiApplication::clipboard()->setMimeData(mime);

        // The task is kept and not awaited yet. paste() returns while the conversion is still
        // under way, which gives the test its moment to type or to move the caret before the
        // result arrives.
        QCoro::Task<void> pasting = editor->paste();
        EXPECT_TRUE(editor->isPasting());
        EXPECT_EQ(edit->viewport()->cursor().shape(), Qt::BusyCursor);
        c.meanwhile();
        // Lets the conversion finish. Its result goes in just if document and selection are as
        // they were when the paste began: typing "z" leaves "azb" without the "X", and a caret
        // moved to 2 leaves "ab".
        test_support::awaitTask(std::move(pasting));
        EXPECT_EQ(controller->document(), doc(c.expected)) << jsonOf(*controller);
        EXPECT_FALSE(editor->isPasting());
        EXPECT_EQ(edit->viewport()->cursor().shape(), Qt::IBeamCursor);
        EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    }

    // An editor closed while the conversion runs takes nothing and breaks nothing.
    open(R"([{"insert":"ab\n"}])");
    // The clipboard still holds the markup of the last case, so this paste starts a conversion as
    // well. Resetting the window destroys the editor and the controller in the middle of it, and
    // the task must still come to its end without using either.
    QCoro::Task<void> pasting = editor->paste();
    window.reset();
    test_support::awaitTask(std::move(pasting));
}

// A bounded field refuses a paste of text that cannot fit before any hook sees the text, with
// the controller's own report; what may fit once normalised, converted or pasted as something
// else still goes through the hooks.
TEST_F(EditorTest, PlainTextPastThePastesRoomIsRefusedBeforeAnyHook) {
    // The document is "ab\n", 3 long, and the maximum of 8 counts its line feed, so a paste at the
    // caret has room for 5 characters. Six would make 9, and 9 is what the refusal reports. An
    // empty list of calls means that the text was turned away before the paste hook was asked.
    struct Case {
        const char *name;
        std::optional<qsizetype> maximum;
        TextSelection selection;
        std::function<void(QMimeData &, HookLog &)> setUp;
        std::vector<std::string> calls;
        const char *expected;
        // The lengths that the controller reported through lengthRefused, that is, what the
        // document would have come to. An empty list means that the paste was not refused by the
        // maximum.
        std::vector<qsizetype> refused;
    };
    // Twelve characters that stand for a single embed. As text it is past the room of 5, as
    // content it takes 1, so the editor has to recognise its own copy before it judges the length.
    const QString lastCopyText = QStringLiteral("[copied box]");
    // The rows lie close around the limit. Five characters at the caret fit exactly; with 0 to 2
    // selected there is room for 7. The text with "\r\n" and an invisible character is 8 units
    // long as it comes and 5 once normalised, so it must reach the hooks, which still see it
    // unnormalised.
    const std::vector<Case> cases = {
        {"one character past the room",
         8,
         TextSelection::collapsed(1),
         [](QMimeData &mime, HookLog &) { mime.setText(QStringLiteral("xxxxxx")); },
         {},
         R"([{"insert":"ab\n"}])",
         {9}},
        // Counted no further than it takes: past the editor's copy's 12 characters, which the
        // text might otherwise have turned out to be.
        {"megabytes",
         8,
         TextSelection::collapsed(1),
         [](QMimeData &mime, HookLog &) { mime.setText(QString(5'000'000, u'x')); },
         {},
         R"([{"insert":"ab\n"}])",
         {3 + 13}},
        {"exactly the room",
         8,
         TextSelection::collapsed(1),
         [](QMimeData &mime, HookLog &) { mime.setText(QStringLiteral("xxxxx")); },
         {"paste", "plain:xxxxx"},
         R"([{"insert":"aXXXXXb\n"}])",
         {}},
        {"fits once its line breaks and invisible characters are normalised",
         8,
         TextSelection::collapsed(1),
         [](QMimeData &mime, HookLog &) { mime.setText(QStringLiteral("x\r\ny\u200B\r\nz")); },
         {"paste", "plain:x\r\ny\u200B\r\nz"},
         R"([{"insert":"aX\nY\nZb\n"}])",
         {}},
        {"a formula marker is left to the hooks, which make one formula of it",
         8,
         TextSelection::collapsed(1),
         [](QMimeData &mime, HookLog &log) {
             // Sixteen characters of marker, well past the room, may become one formula, which
             // counts 1. The length of the text therefore proves nothing, and the paste hook has
             // to be asked before any refusal.
             mime.setText(QStringLiteral("[[math:x^2+y^2]]"));
             log.pasteHandles = true;
         },
         {"paste"},
         R"([{"insert":"ab\n"}])",
         {}},
        {"the selection it replaces makes room",
         8,
         TextSelection{0, 2},
         [](QMimeData &mime, HookLog &) { mime.setText(QStringLiteral("xxxxxxx")); },
         {"paste", "plain:xxxxxxx"},
         R"([{"insert":"XXXXXXX\n"}])",
         {}},
        {"HTML beside it: its conversion decides",
         8,
         TextSelection::collapsed(1),
         [](QMimeData &mime, HookLog &) {
             // With HTML on the clipboard, what goes in is the converted page. Here that is one
             // bold character, so the long plain text beside it must not cause a refusal.
             mime.setText(QStringLiteral("a much longer text"));
             mime.setHtml(QStringLiteral("<b>X</b>"));
         },
         {"paste", R"(rich:[{"insert":"X","attributes":{"bold":true}}])"},
         R"([{"insert":"a"},{"insert":"X","attributes":{"bold":true}},{"insert":"b\n"}])",
         {}},
        {"an image beside it: the image hook decides",
         8,
         TextSelection::collapsed(1),
         [](QMimeData &mime, HookLog &log) {
             mime.setText(QStringLiteral("a much longer text"));
             mime.setImageData(smallImage());
             log.imageSource = QStringLiteral("data:image/png;base64,AA==");
         },
         {"paste", "image:1"},
         R"([{"insert":"a"},{"insert":{"image":"data:image/png;base64,AA=="}},{"insert":"b\n"}])",
         {}},
        {"the editor's own copy pastes as its shorter content",
         8,
         TextSelection::collapsed(1),
         [lastCopyText](QMimeData &mime, HookLog &) { mime.setText(lastCopyText); },
         {"paste", "plain:[copied box]"},
         R"([{"insert":"a"},{"insert":{"box":"copied box"}},{"insert":"b\n"}])",
         {}},
        {"no bound",
         std::nullopt,
         TextSelection::collapsed(1),
         [](QMimeData &mime, HookLog &) { mime.setText(QStringLiteral("xxxxxx")); },
         {"paste", "plain:xxxxxx"},
         R"([{"insert":"aXXXXXXb\n"}])",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(R"([{"insert":"ab\n"}])", c.selection);
        controller->setMaximumLength(c.maximum);
        // Stands in for an earlier copy made in the editor. It is set in every case, so the rows
        // with other text also show that a stored copy does not get in the way of them.
        rich_text::setLastEditorCopy(
            {lastCopyText, Delta().insertEmbed(Json{{"box", "copied box"}})});
        auto log = std::make_shared<HookLog>();
        rich_text::ClipboardHooks hooks = recordingHooks(log);
        // The plain-text hook normalises, as every hook of the program does.
        hooks.plainText = [log](QString text) -> QCoro::Task<QString> {
            log->calls.push_back("plain:" + text.left(40).toStdString());
            // The text of the stored copy is handed back unchanged. Upper case would make it
            // differ from the text kept with the copy, and the paste could no longer be matched to
            // its embed.
            QString normalised = rich_text::normalizeClipboardPlainText(text);
            if (normalised != QStringLiteral("[copied box]"))
                normalised = normalised.toUpper();
            co_return normalised;
        };
        controller->setClipboardHooks(hooks);
        std::vector<qsizetype> refused;
        QObject::connect(controller, &Controller::lengthRefused,
                         [&refused](qsizetype length) { refused.push_back(length); });
        auto *mime = new QMimeData;
        c.setUp(*mime, *log);
        QGuiApplication::clipboard()->setMimeData(mime);
        test_support::awaitTask(editor->paste());
        EXPECT_EQ(log->calls, c.calls);
        EXPECT_EQ(controller->document(), doc(c.expected)) << jsonOf(*controller);
        EXPECT_EQ(refused, c.refused);
    }
    // The last copy belongs to the program and not to the window, so it would outlive this test.
    // It is emptied here so that no later paste is taken for it.
    rich_text::setLastEditorCopy({});
}

// HTML past the room is refused before any hook or conversion, as plain text is: what a page
// can insert is told from the page itself, and from its plain text where the paste may fall
// back on it; a page alone past the room is refused even where its conversion would be refused
// for the parser's limits, so that the refusal says why nothing came. What may yet fit, or what
// only the conversion can tell, goes its usual way; and plain text that a conversion left alone
// is refused before the plain-text hook normalises it.
TEST_F(EditorTest, HtmlPastThePastesRoomIsRefusedBeforeAnyHook) {
    struct Case {
        const char *name;
        // Empty means that the HTML is alone on the clipboard. This matters to the outcome,
        // because a page with text beside it has something to fall back on when it is not
        // converted.
        std::optional<QString> text;
        QString html;
        std::vector<std::string> calls;
        std::vector<qsizetype> refused;
    };
    // Fifty thousand short paragraphs, mostly markup. The reported length is still 9, which is 3
    // for the document and 6 for the count, so counting stops at the first character past the room
    // of 5 and does not go through the page.
    QString page;
    for (int paragraph = 0; paragraph < 50'000; ++paragraph)
        page += QStringLiteral("<p style=\"color:#333\">第%1段<b>证毕</b></p>").arg(paragraph);
    // The loop runs one time more than maxHtmlOpenElements, so that many elements are open at once
    // and the converter refuses the page. The text that a case adds after them decides whether the
    // room is passed before that.
    QString pastLimits;
    for (int open = 0; open <= rich_text::maxHtmlOpenElements; ++open)
        pastLimits += QStringLiteral("<div>");
    // Past the converter's size, in UTF-16 units as in UTF-8 bytes.
    const QString pastSize =
        QStringLiteral("<p>xxxxxx</p>").repeated(qsizetype(rich_text::maxPasteBytes / 13 + 1));
    // The text stands in cells and not in paragraphs. Text in a cell stays where it is written, so
    // it can be counted from the page, unlike text that is put between the rows of a table.
    QString tables;
    for (int table = 0; table < 2'000; ++table)
        tables += QStringLiteral("<table><tbody><tr><td>第%1行</td><td>证毕</td></tr></tbody>"
                                 "</table>")
                      .arg(table);
    // Where the list of calls is empty, the length was told from the clipboard alone. Where
    // "rich:" was logged and 9 is still refused, the refusal came later, when the converted
    // document was to go in. The empty paragraph shows a third way: the conversion gives nothing,
    // and the six characters beside it are refused before the plain-text hook.
    const std::vector<Case> cases = {
        {"one character past the room, its text beside it",
         QStringLiteral("xxxxxx"),
         QStringLiteral("<p>xxxxxx</p>"),
         {},
         {9}},
        {"a megabyte page", QStringLiteral("第0段证毕 …"), page, {}, {9}},
        {"the page alone", std::nullopt, page, {}, {9}},
        {"plain text that fits beside it: the paste hook may paste that",
         QStringLiteral("xy"),
         QStringLiteral("<p>xxxxxx</p>"),
         {"paste", R"(rich:[{"insert":"xxxxxx"}])"},
         {9}},
        {"the page alone past the parser's limits",
         std::nullopt,
         pastLimits + QStringLiteral("xxxxxx"),
         {},
         {9}},
        {"the page alone past the converter's size", std::nullopt, pastSize, {}, {9}},
        {"the page alone past the parser's limits within the room: refused for what it is, "
         "no hook after the paste hook",
         std::nullopt,
         pastLimits + QStringLiteral("x"),
         {"paste"},
         {}},
        {"the text of a table's cells", std::nullopt, tables, {}, {9}},
        {"text among a table's rows, which the parser moves, is not counted on: the conversion "
         "decides",
         std::nullopt,
         QStringLiteral("<table>xxxxxx<tr><td></td></tr></table>"),
         {"paste", R"(rich:[{"insert":"xxxxxx"}])"},
         {9}},
        {"a page that converts to nothing leaves its plain text, refused before its hook",
         QStringLiteral("xxxxxx"),
         QStringLiteral("<p></p>"),
         {"paste"},
         {9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
        controller->setMaximumLength(8);
        auto log = std::make_shared<HookLog>();
        controller->setClipboardHooks(recordingHooks(log));
        std::vector<qsizetype> refused;
        QObject::connect(controller, &Controller::lengthRefused,
                         [&refused](qsizetype length) { refused.push_back(length); });
        auto *mime = new QMimeData;
        if (c.text)
            mime->setText(*c.text);
        mime->setHtml(c.html);
        QGuiApplication::clipboard()->setMimeData(mime);
        test_support::awaitTask(editor->paste());
        EXPECT_EQ(log->calls, c.calls);
        // None of the rows may change the document, so there is no expected text in the table.
        // What tells the rows apart is who was asked and what was reported.
        EXPECT_EQ(jsonOf(*controller), R"([{"insert":"ab\n"}])");
        EXPECT_EQ(refused, c.refused);
    }
}

// A page the converter refuses (past its size or nesting), alone on the clipboard, pastes
// nothing, not even the pictures it holds, and says why once in the editor's toast area; beside
// plain text, or converting to nothing, it goes its usual way and nothing is refused.
TEST_F(EditorTest, APageTheConverterRefusesAloneSaysWhyOnceInAToast) {
    // As in the test above, one element more than the converter allows to be open. The two
    // characters that the cases add fit in any room here, so the refusal comes from the nesting
    // and not from a length.
    QString pastLimits;
    for (int open = 0; open <= rich_text::maxHtmlOpenElements; ++open)
        pastLimits += QStringLiteral("<div>");
    // Stands before the nested part, where a reader that kept what it had got so far would already
    // have met it. The expected document has no image in it.
    const QString picture = QStringLiteral("<img src=\"https://example.com/a.png\">");
    struct Case {
        const char *name;
        std::optional<QString> text;
        QString html;
        std::vector<std::string> calls;
        const char *expected;
        // How often pasteRefused is emitted. Both rows with 0 leave the editor something to do
        // with the paste: the plain text goes to its hook, and a page that converts to nothing
        // ends at the unprocessed-paste hook.
        int refusals;
    };
    const std::vector<Case> cases = {
        {"past the nesting, with a picture",
         std::nullopt,
         picture + pastLimits + "证毕",
         {"paste"},
         R"([{"insert":"ab\n"}])",
         1},
        // Its text within what a paste may add: the page is markup, here comments, above all.
        {"past the size",
         std::nullopt,
         (QStringLiteral("<!--") + QString(1000, u'x') + QStringLiteral("--><b>证</b>"))
             .repeated(qsizetype(rich_text::maxPasteBytes / 1000 + 1)),
         {"paste"},
         R"([{"insert":"ab\n"}])",
         1},
        {"its plain text beside it", QStringLiteral("xy"), pastLimits + "证毕",
         std::vector<std::string>{"paste", "plain:xy"}, R"([{"insert":"aXYb\n"}])", 0},
        {"a page of nothing", std::nullopt, QStringLiteral("<p></p>"),
         std::vector<std::string>{"paste", "unprocessed"}, R"([{"insert":"ab\n"}])", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
        // Puts the toast area around the editor, which open() had placed directly in the window.
        // The area is a child of the window, so it goes with it when the next case opens.
        auto *area = new ui::ToastArea(window.get());
        area->setChild(editor);
        window->layout()->addWidget(area);
        auto log = std::make_shared<HookLog>();
        controller->setClipboardHooks(recordingHooks(log));
        int refusals = 0;
        QObject::connect(editor, &Editor::pasteRefused, [&refusals] { ++refusals; });
        auto *mime = new QMimeData;
        if (c.text)
            mime->setText(*c.text);
        mime->setHtml(c.html);
        QGuiApplication::clipboard()->setMimeData(mime);
        test_support::awaitTask(editor->paste());
        EXPECT_EQ(log->calls, c.calls);
        EXPECT_EQ(jsonOf(*controller), c.expected);
        EXPECT_EQ(refusals, c.refusals);
        // Gathers the text of every label in every toast. Comparing the whole list with the title
        // and the description shows that the message came once: a second toast would add two more
        // strings.
        QStringList shown;
        for (QWidget *toast : area->toasts())
            for (QLabel *label : toast->findChildren<QLabel *>())
                shown.append(label->text());
        if (c.refusals)
            EXPECT_EQ(shown,
                      (QStringList{Editor::pasteRefusedTitle, Editor::pasteRefusedDescription}));
        else
            EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    }
}

// Whatever room the document has, one paste adds at most maxPastedLength characters and
// maxPastedEmbeds formulas and pictures: showing more holds the window for seconds. A paste
// surely past it (plain text, a page with or without its text or after an icon, tables, more
// formulas than that) is refused before any hook or conversion, a copied page file before its
// conversion; one whose conversion turns out past it (a Markdown file, pictures) is refused
// before anything is inserted. Each says why once, in the toast area of the editor or, for an
// editor floating over the window, of the window; nothing changes. A paste of the bound itself
// is taken whole. A field's own maximum, where it is the smaller room, keeps its own refusal.
TEST_F(EditorTest, APastePastWhatOnePasteMayAddIsRefusedWithAMessage) {
    constexpr qsizetype bound = rich_text::maxPastedLength;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Writes a file into the temporary folder and gives its local URL, as a file manager would put
    // it on the clipboard. The file is closed when the lambda returns, so its content is on disk
    // before the paste reads it. The folder must stay alive until then and is removed at the end
    // of the test.
    const auto copiedFile = [&folder](const QString &name, const QString &text) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return QUrl::fromLocalFile(file.fileName());
    };
    // The number is padded to five digits, so a paragraph has nine characters of text: 第, five
    // digits, 段 and 证毕. With more than bound / 8 paragraphs the page is past the bound on its text
    // alone, before line feeds are counted.
    QString page;
    for (int paragraph = 0; paragraph * 8 <= bound; ++paragraph)
        page += QStringLiteral("<p style=\"color:#333\">第%1段<b>证毕</b></p>")
                    .arg(paragraph, 5, 10, QChar(u'0'));
    // Counted like the page: nine characters in the two cells of a table, in more than bound / 8
    // tables.
    QString tables;
    for (int row = 0; row * 8 <= bound; ++row)
        tables += QStringLiteral("<table><tr><td>第%1行</td><td>证毕</td></tr></table>")
                      .arg(row, 5, 10, QChar(u'0'));
    // The Markdown counterpart. Without its asterisks a paragraph is "第一段 证毕", six characters and
    // a line feed, and there are bound / 7 + 1 of them.
    const QUrl markdown = copiedFile(QStringLiteral("long.md"),
                                     QStringLiteral("第一段 **证毕**\n\n").repeated(bound / 7 + 1));
    const QUrl html = copiedFile(QStringLiteral("long.html"), page);
    // Paragraphs of one character and one picture. Few characters come with many embeds, so these
    // pages meet the limit on embeds and stay out of reach of the one on characters.
    const auto pictures = [](qsizetype count) {
        return QStringLiteral("<p>图<img src=\"https://x/i.png\"></p>").repeated(count);
    };
    // One marker more than the number of embeds that a paste may add. The markers are plain text,
    // so the editor has to count the formulas in them itself to refuse the paste before the paste
    // hook is asked.
    const QString formulas =
        QStringLiteral("[[math:x%5E2]]").repeated(rich_text::maxPastedEmbeds + 1);
    enum class Place { inTheArea, overTheWindow };
    // Names which limit stops the paste, and with it how the refusal is told. Characters and
    // embeds come through the editor's pasteRefused with a toast; fieldMaximum comes through the
    // controller's lengthRefused and shows no toast.
    enum class Refusal { none, characters, embeds, fieldMaximum };
    struct Case {
        const char *name;
        std::function<void(QMimeData &)> setUp;
        std::optional<qsizetype> maximum;
        TextSelection selection;
        Place place;
        // The hooks asked, by the start of their log line.
        std::vector<std::string> calls;
        Refusal refusal;
        // The document's length afterwards when the paste is taken.
        qsizetype taken;
    };
    const TextSelection caret = TextSelection::collapsed(1);
    // The same text of bound + 1 characters appears with three maximums: none, ten times the
    // bound, and 8. The first two are refused by the limit on a paste and the third by the field's
    // own, so the smaller room is the one that answers. The row of exactly the bound is taken and
    // gives 3 + bound.
    const std::vector<Case> cases = {
        {"plain text of the bound",
         [](QMimeData &mime) { mime.setText(QString(bound, u'x')); },
         std::nullopt,
         caret,
         Place::inTheArea,
         {"paste", "plain:"},
         Refusal::none,
         3 + bound},
        {"plain text one past it",
         [](QMimeData &mime) { mime.setText(QString(bound + 1, u'x')); },
         std::nullopt,
         caret,
         Place::inTheArea,
         {},
         Refusal::characters,
         0},
        {"plain text of megabytes, replacing a selection",
         [](QMimeData &mime) { mime.setText(QString(5'000'000, u'x')); },
         std::nullopt,
         TextSelection{0, 2},
         Place::inTheArea,
         {},
         Refusal::characters,
         0},
        {"a page alone",
         [&page](QMimeData &mime) { mime.setHtml(page); },
         std::nullopt,
         caret,
         Place::inTheArea,
         {},
         Refusal::characters,
         0},
        {"a page with its text",
         [&page](QMimeData &mime) {
             // The text beside the page is past the bound too. Neither the conversion nor the
             // fallback to plain text could then fit, which is what allows the refusal before the
             // paste hook.
             mime.setHtml(page);
             mime.setText(QString(bound + 1, u'x'));
         },
         std::nullopt,
         caret,
         Place::inTheArea,
         {},
         Refusal::characters,
         0},
        {"tables alone",
         [&tables](QMimeData &mime) { mime.setHtml(tables); },
         std::nullopt,
         caret,
         Place::inTheArea,
         {},
         Refusal::characters,
         0},
        {"a copied HTML file, refused before its conversion",
         [&html](QMimeData &mime) { mime.setUrls({html}); },
         std::nullopt,
         caret,
         Place::inTheArea,
         {"paste"},
         Refusal::characters,
         0},
        {"a page whose text follows an icon",
         [&page](QMimeData &mime) {
             mime.setHtml(QStringLiteral("<svg viewBox=\"0 0 8 8\"><title>图标</title><path "
                                         "d=\"M0 0h8v8z\"/></svg>") +
                          page);
         },
         std::nullopt,
         caret,
         Place::inTheArea,
         {},
         Refusal::characters,
         0},
        {"a copied Markdown file, refused once converted",
         [&markdown](QMimeData &mime) { mime.setUrls({markdown}); },
         std::nullopt,
         caret,
         Place::inTheArea,
         {"paste", "rich:"},
         Refusal::characters,
         0},
        {"an editor over the window says it in the window's toast area",
         [&page](QMimeData &mime) { mime.setHtml(page); },
         std::nullopt,
         caret,
         Place::overTheWindow,
         {},
         Refusal::characters,
         0},
        {"more formulas than a paste may add, which the paste hook would make of the text",
         [&formulas](QMimeData &mime) { mime.setText(formulas); },
         std::nullopt,
         caret,
         Place::inTheArea,
         {},
         Refusal::embeds,
         0},
        {"as many pictures as a paste may add",
         [&pictures](QMimeData &mime) { mime.setHtml(pictures(rich_text::maxPastedEmbeds)); },
         std::nullopt,
         caret,
         Place::inTheArea,
         {"paste", "rich:"},
         Refusal::none,
         // Each a line of a character and a picture, the last one ending in the line it joins.
         3 + 3 * rich_text::maxPastedEmbeds - 1},
        {"one picture more, refused once converted",
         [&pictures](QMimeData &mime) { mime.setHtml(pictures(rich_text::maxPastedEmbeds + 1)); },
         std::nullopt,
         caret,
         Place::inTheArea,
         {"paste", "rich:"},
         Refusal::embeds,
         0},
        {"a field whose maximum leaves more room than the bound",
         [](QMimeData &mime) { mime.setText(QString(bound + 1, u'x')); },
         10 * bound,
         caret,
         Place::inTheArea,
         {},
         Refusal::characters,
         0},
        {"a field whose maximum is the smaller room refuses by its own",
         [](QMimeData &mime) { mime.setText(QString(bound + 1, u'x')); },
         8,
         caret,
         Place::inTheArea,
         {},
         Refusal::fieldMaximum,
         0},
    };
    // The labels expected in the toast area, title first. An empty list is returned both for a
    // paste that is taken and for one refused by the field's maximum, so the area has to stay
    // empty in these two cases.
    const auto message = [](Refusal refusal) {
        if (refusal == Refusal::characters)
            return QStringList{Editor::pasteTooLongTitle, Editor::pasteTooLongDescription()};
        if (refusal == Refusal::embeds)
            return QStringList{Editor::pasteTooLongTitle, Editor::pasteTooManyEmbedsDescription()};
        return QStringList();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(R"([{"insert":"ab\n"}])", c.selection);
        controller->setMaximumLength(c.maximum);
        // The area is in the window in every case; the place decides just whether the editor is
        // put inside it. An editor left beside it has no toast area around itself and must find
        // this one by way of its window.
        auto *area = new ui::ToastArea(window.get());
        window->layout()->addWidget(area);
        // Over the window, the editor stays beside the area, as a dialog floats over the page
        // the area wraps.
        if (c.place == Place::inTheArea)
            area->setChild(editor);
        // Laid out, as the window of a page long shown.
        test_support::drainEvents();
        auto log = std::make_shared<HookLog>();
        controller->setClipboardHooks(recordingHooks(log));
        int refusals = 0;
        QObject::connect(editor, &Editor::pasteRefused, [&refusals] { ++refusals; });
        int fieldRefusals = 0;
        QObject::connect(controller, &Controller::lengthRefused,
                         [&fieldRefusals](qsizetype) { ++fieldRefusals; });
        // Kept to compare with afterwards. A refusal after the conversion must leave the document
        // equal to this, with no first part of the paste in it.
        const Delta before = controller->document();
        auto *mime = new QMimeData;
        c.setUp(*mime);
        QGuiApplication::clipboard()->setMimeData(mime);
        test_support::awaitTask(editor->paste());

        EXPECT_EQ(log->calls.size(), c.calls.size());
        // The entries are compared by their start, because a "rich:" line holds a whole converted
        // page. The failed size check above does not end the test, so the shorter of the two lists
        // limits the loop. The message is cut to 80 characters for the same reason as the
        // comparison.
        for (std::size_t call = 0; call < std::min(c.calls.size(), log->calls.size()); ++call)
            EXPECT_TRUE(log->calls[call].starts_with(c.calls[call]))
                << log->calls[call].substr(0, 80);
        const bool byTheBound = c.refusal == Refusal::characters || c.refusal == Refusal::embeds;
        // The two signals exclude each other: a paste refused by the bound must not also be
        // reported as a full field, nor the other way round. Counting them also catches a refusal
        // that is announced twice.
        EXPECT_EQ(refusals, byTheBound ? 1 : 0);
        EXPECT_EQ(fieldRefusals, c.refusal == Refusal::fieldMaximum ? 1 : 0);
        QStringList shown;
        for (QWidget *toast : area->toasts())
            for (QLabel *label : toast->findChildren<QLabel *>())
                shown.append(label->text());
        EXPECT_EQ(shown, message(c.refusal));
        if (c.refusal == Refusal::none)
            EXPECT_EQ(controller->length(), c.taken);
        else
            EXPECT_EQ(controller->document(), before) << "nothing inserted";
    }
}

// The image remembered by the controller wins over the text on the clipboard and is then
// forgotten. The old text is cleared with it, so a second paste brings neither the image nor
// "stale". An image without a style goes in without attributes.
TEST_F(EditorTest, TheCopiedImageIsUsedOnceAndEmptiesTheClipboardText) {
    open(R"([{"insert":"\n"}])");
    controller->setCopiedImage(rich_text::CopiedImage{QStringLiteral("https://x/i.png"), {}});
    QGuiApplication::clipboard()->setText(QStringLiteral("stale"));
    test_support::awaitTask(editor->paste());
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":{"image":"https://x/i.png"}},{"insert":"\n"}])");
    EXPECT_FALSE(controller->copiedImage());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST_F(EditorTest, ShortcutsMapKeysToIntentsAnsweredByTheEditorOrAnAncestor) {
    const rich_text::Intent todo = QStringLiteral("InsertTodoIntent");
    rich_text::EditorConfig config;
    // A list given here says which keys lead to which intent, not what the intent does. Select all
    // is answered by the editor itself; the other intent is unknown to it and needs an action from
    // a widget around it.
    config.shortcuts = {
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_T), todo},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_A), rich_text::intents::selectAll}};
    open(R"([{"insert":"abc\n"}])", TextSelection::collapsed(1), config);

    // No scope answers: the key does nothing, and types nothing.
    key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"abc\n"}])");

    int answered = 0;
    // The action is set on the window, an ancestor of the editor, after the editor was made. It
    // has to be found when the key is pressed, and it is handed the editor that asked, so one
    // action can serve several editors.
    rich_text::installActions(window.get(), {{todo, [&](Editor &asking) {
                                                  EXPECT_EQ(&asking, editor);
                                                  ++answered;
                                              }}});
    key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(answered, 1);
    // Exactly the listed modifiers: with Alt too it is no shortcut.
    key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"abc\n"}])");

    key(Qt::Key_A, Qt::ControlModifier);
    // Selecting everything stops before the final line feed: "abc\n" gives 0 to 3.
    EXPECT_EQ(controller->selection(), (TextSelection{0, 3}));
}

// A widget around the editor that takes Ctrl+Z, as the window's shortcut host does.
class TakesUndo : public QObject {
public:
    int taken = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // The cast is made just for key presses; for any other event the pointer is null and the
        // event passes on. The modifiers must be exactly Ctrl, so Ctrl+Shift+Z is not taken.
        auto *key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent *>(event) : nullptr;
        if (!key || key->key() != Qt::Key_Z || key->modifiers() != Qt::ControlModifier)
            return false;
        ++taken;
        key->accept();
        // Returning true ends the delivery of the event. Together with accept() it tells the
        // sender that the key was used, which is how the editor learns that it must not undo as
        // well.
        return true;
    }
};

// The same key is pressed with a host that takes it, with none, and with a host around an editor
// that does not offer its keys. The document shows who answered: "ab" stays when the host did, and
// becomes empty when the editor undid the typing.
TEST_F(EditorTest, OfferedKeysGoToTheWidgetsAroundFirstAndStayWithTheEditorWhenNoneTakesThem) {
    open(R"([{"insert":"\n"}])");
    type(QStringLiteral("ab"));
    TakesUndo host;
    window->installEventFilter(&host);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.taken, 1);
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"ab\n"}])") << "the host took it";
    window->removeEventFilter(&host);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"\n"}])") << "nobody took it: the editor's";
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"\n"}])") << "a left key types nothing";

    // An editor that keeps its keys (the final answer's) answers them even under a host.
    rich_text::EditorConfig own;
    // With an empty list the editor offers no key to the widgets around it. The count of the host
    // therefore stays at the 1 of the first part, although the host sits on the new window.
    own.offeredKeys = {};
    open(R"([{"insert":"\n"}])", TextSelection::collapsed(0), own);
    type(QStringLiteral("ab"));
    // The filter has to be installed again, since open() replaced the window that it could have
    // been on.
    window->installEventFilter(&host);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.taken, 1);
    EXPECT_EQ(jsonOf(*controller), R"([{"insert":"\n"}])");
}

// The text gives matches at 0 to 2, 3 to 5, 5 to 6 and 7 to 9. The second crosses from plain to
// bold. The third is the embed, which reads "[ab]" and is selected as a whole, being one character
// long. The caret at 2 lies behind the first match, so the walk starts at index 1.
TEST_F(EditorTest, SearchHighlightsMatchesAndWalksThemBothWays) {
    rich_text::EditorConfig config;
    open(R"([{"insert":"Ab a"},{"insert":"b","attributes":{"bold":true}},)"
         R"({"insert":{"box":"ab"}},{"insert":"\nab\n"}])",
         TextSelection::collapsed(2), config);
    // Across a format boundary, in an embed's plain text, case ignored.
    EXPECT_EQ(editor->search(QStringLiteral("ab")), 4);
    EXPECT_EQ(editor->searchCurrentIndex(), 1);
    EXPECT_EQ(controller->selection(), (TextSelection{3, 5}));
    EXPECT_EQ(edit->extraSelections().size(), 4);
    editor->searchNext();
    EXPECT_EQ(controller->selection(), (TextSelection{5, 6}));
    // From the third match this step leads to the last one, and the next wraps round to the first.
    // Going back from there wraps to the last again, so both ends are covered.
    editor->searchNext();
    editor->searchNext();
    EXPECT_EQ(controller->selection(), (TextSelection{0, 2}));
    editor->searchPrevious();
    EXPECT_EQ(controller->selection(), (TextSelection{7, 9}));
    // Matches follow edits.
    controller->replaceText(0, 0, QStringLiteral("ab "), std::nullopt);
    // The inserted "ab " is a match of its own and shifts the other four, so the count rises from
    // 4 to 5 without a new call of search().
    EXPECT_EQ(editor->searchMatchCount(), 5);
    editor->clearSearch();
    EXPECT_TRUE(edit->extraSelections().isEmpty());

    rich_text::EditorConfig withoutEmbeds;
    // With embeds left out, the text of the box is not searched. It is the one place in this
    // document that could match, so the count is 0.
    withoutEmbeds.embedSearch = false;
    open(R"([{"insert":{"box":"ab"}},{"insert":"\n"}])", TextSelection::collapsed(0),
         withoutEmbeds);
    EXPECT_EQ(editor->search(QStringLiteral("ab")), 0);
}

TEST_F(EditorTest, ATapReachesTheEmbedWithItsCurrentOffset) {
    // The test makes its own builder so that it can read the recorded taps; the one that open()
    // would install is not reachable from here.
    auto builder = std::make_shared<BoxBuilder>("box", true);
    rich_text::EditorConfig config;
    config.embedBuilders = {builder};
    open(R"([{"insert":"ab"},{"insert":{"box":"1"}},{"insert":"\n"}])", TextSelection::collapsed(0),
         config);
    // Moves the embed from offset 2 to 5 after its view was built. A view that had stored its
    // offset would report 2.
    controller->replaceText(0, 0, QStringLiteral("xyz"), std::nullopt);
    const rich_text::EmbedNode *node = editor->mirror().embedAt(5);
    ASSERT_NE(node, nullptr);
    const QPoint centre = editor->mirror().rectOf(node).center().toPoint();
    QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(builder->taps, (std::vector<qsizetype>{5}));

    // Hovering shows the embed's cursor; text keeps the text cursor.
    QTest::mouseMove(edit->viewport(), centre);
    EXPECT_EQ(edit->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(edit->viewport(), QPoint(centre.x() + 200, centre.y()));
    EXPECT_EQ(edit->viewport()->cursor().shape(), Qt::IBeamCursor);
    // A press that ends elsewhere is no tap.
    QTest::mousePress(edit->viewport(), Qt::LeftButton, {}, centre);
    // The release lies 200 pixels to the right of the embed, so the press that began on it does
    // not count. The number of taps stays at the one from the click above.
    QTest::mouseRelease(edit->viewport(), Qt::LeftButton, {}, QPoint(centre.x() + 200, centre.y()));
    EXPECT_EQ(builder->taps.size(), 1u);
}

// An editor made first and placed into a window later, or whose window changes its palette,
// builds its embeds again with the text colour of the new palette.
TEST(EditorPalette, EmbedsAreBuiltAgainWithTheTextColourOfANewPalette) {
    // Notes the text colour that it is given at every build. The last entry tells which palette
    // the present views were made with, whatever number of builds there were.
    struct ColourBuilder : rich_text::EmbedBuilder {
        std::string key() const override { return "box"; }
        std::unique_ptr<rich_text::EmbedView>
        build(const rich_text::EmbedContext &context) const override {
            colours.push_back(context.color);
            struct View : rich_text::EmbedView {
                QSizeF size(qreal) override { return {10, 10}; }
            };
            return std::make_unique<View>();
        }
        mutable std::vector<QColor> colours;
    };
    auto builder = std::make_shared<ColourBuilder>();
    rich_text::EditorConfig config;
    config.embedBuilders = {builder};
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Text, QColor(250, 250, 250));
    window.setPalette(palette);
    auto *controller = new Controller(doc(R"([{"insert":{"box":"1"}},{"insert":"\n"}])"),
                                      TextSelection::collapsed(0), &window);
    // The editor is made without a parent, so its first embeds are built before it can know the
    // window's palette. Adding it to the layout makes it a child of the window, and the near-white
    // colour must then arrive through a new build.
    auto *editor = new Editor(controller, std::move(config));
    (new QVBoxLayout(&window))->addWidget(editor);
    ASSERT_FALSE(builder->colours.empty());
    EXPECT_EQ(builder->colours.back(), QColor(250, 250, 250));
    palette.setColor(QPalette::Text, QColor(10, 20, 30));
    // No events are processed between this and the check, so the embeds have to be built again
    // while the palette change is being delivered.
    window.setPalette(palette);
    EXPECT_EQ(builder->colours.back(), QColor(10, 20, 30));
}

TEST_F(EditorTest, AnEmbedsToolTipShowsOverIt) {
    open(R"([{"insert":"ab"},{"insert":{"box":"1"}},{"insert":"\n"}])");
    const rich_text::EmbedNode *node = editor->mirror().embedAt(2);
    ASSERT_NE(node, nullptr);
    const QPoint centre = editor->mirror().rectOf(node).center().toPoint();
    // The tip is made when it is asked for and names the offset of the node, 2 here, just after
    // "ab".
    EXPECT_EQ(test_support::shownToolTip(edit->viewport(), centre), QStringLiteral("box at 2"));
    QToolTip::hideText();
}

// An embed's tip from outside (an upload's error, as a server words it) of any length and words
// shows its start as written, within a tooltip's width and lines.
TEST_F(EditorTest, AnEmbedsLongToolTipStandsWithinATooltipsWidth) {
    // The tip's text is copied into the view when it is built, so it must be set on the builder
    // before open() is called.
    struct TipBuilder : rich_text::EmbedBuilder {
        QString tip;
        std::string key() const override { return "tip"; }
        std::unique_ptr<rich_text::EmbedView>
        build(const rich_text::EmbedContext &) const override {
            struct View : rich_text::EmbedView {
                QString tip;
                QSizeF size(qreal) override { return {20, 14}; }
                QString toolTip() const override { return tip; }
            };
            auto view = std::make_unique<View>();
            view->tip = tip;
            return view;
        }
    };
    auto builder = std::make_shared<TipBuilder>();
    // Holds a tag on purpose. The tip has to show the characters of "<b>" as they are written; if
    // it were taken for rich text, the start would be missing from what is shown.
    const QString start = QStringLiteral("<b>上传失败</b>: ");
    // Three thousand letters without a space offer no place to wrap. The tip must break inside the
    // word to keep its width, and must cut the text to keep its height.
    builder->tip = start + QString(3'000, QLatin1Char('x'));
    rich_text::EditorConfig config;
    config.embedBuilders = {builder};
    open(R"([{"insert":"ab"},{"insert":{"tip":"1"}},{"insert":"\n"}])", TextSelection::collapsed(0),
         config);
    const rich_text::EmbedNode *node = editor->mirror().embedAt(2);
    ASSERT_NE(node, nullptr);
    const QPoint centre = editor->mirror().rectOf(node).center().toPoint();
    const QString shown = test_support::shownToolTip(edit->viewport(), centre);
    // Its lines set apart: the first ends at the space before the long word.
    EXPECT_TRUE(QString(shown)
                    .replace(QLatin1Char('\n'), QLatin1Char(' '))
                    .startsWith(start + QStringLiteral("xxx")))
        << shown.toStdString();
    // The ellipsis shows that the text was cut, and that the reader is told so.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    const QLabel *tip = test_support::shownToolTipLabel();
    ASSERT_NE(tip, nullptr);
    EXPECT_LE(tip->width(), ui::toolTipWidth);
    // Allows one line more than the limit, as room for the label's own margins.
    EXPECT_LE(tip->height(), (ui::toolTipClamp.maxLines + 1) * tip->fontMetrics().lineSpacing());
    QToolTip::hideText();
}

TEST_F(EditorTest, TheDocumentShowsAsTextNeverAsMarkup) {
    open(R"([{"insert":"<b>x</b> &amp; **y**\n"}])");
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("<b>x</b> &amp; **y**"));
    QGuiApplication::clipboard()->setText(QStringLiteral("<i>z</i>"));
    // The caret is at 0, so the pasted text goes in front. It came as plain text, and its tags
    // must stay characters, like those already in the document.
    test_support::awaitTask(editor->paste());
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("<i>z</i><b>x</b> &amp; **y**"));
}

}  // namespace

// ---- a block written after text

// A live card of a fixed height, painted in one colour across the line.
class CardBuilder : public rich_text::EmbedBuilder {
public:
    static constexpr QRgb colour = qRgb(40, 120, 220);
    std::string key() const override { return "card"; }
    // Being a block is what matters to the test that uses this builder: the card needs a line to
    // itself, under the text and not within it.
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    std::unique_ptr<rich_text::EmbedView> build(const rich_text::EmbedContext &) const override {
        struct Card : QWidget {
            void paintEvent(QPaintEvent *) override {
                QPainter(this).fillRect(rect(), QColor(colour));
            }
        };
        // The view creates its card and deletes it. The editor asks for the widget and places it
        // over the viewport, where the test finds it by its object name. The size takes the whole
        // width of the line, at a fixed height of 120.
        struct View : rich_text::EmbedView {
            QWidget *card = new Card;
            View() { card->setObjectName(QStringLiteral("card")); }
            ~View() override { delete card; }
            QSizeF size(qreal lineWidth) override { return {lineWidth, 120}; }
            QWidget *widget() override { return card; }
        };
        return std::make_unique<View>();
    }
};

// The painted rows of `rect` in `image` (device pixels of a 2x rendering) holding dark glyph
// pixels on the white page.
int darkPixelsIn(const QImage &image, const QRect &rect) {
    int dark = 0;
    const QRect scaled(rect.topLeft() * 2, rect.size() * 2);
    for (int y = std::max(0, scaled.top()); y <= std::min(image.height() - 1, scaled.bottom()); ++y)
        for (int x = std::max(0, scaled.left()); x <= std::min(image.width() - 1, scaled.right());
             ++x)
            if (qGray(image.pixel(x, y)) < 110)
                ++dark;
    return dark;
}

TEST_F(EditorTest, ABlockInsertedAtTheEndOfALine_ShowsBelowItsTextNotOverIt) {
    rich_text::EditorConfig config;
    config.embedBuilders = {std::make_shared<CardBuilder>()};
    // Sixteen characters and the line feed, so offset 16 is the end of the text on its line. This
    // is where the block goes in.
    const char *statement = R"([{"insert":"用公式 S=n(a1+an)/2\n"}])";
    open(statement, TextSelection::collapsed(16), std::move(config));
    QPalette page = edit->palette();
    // Black on white is set here so that the pixel count does not depend on the colours of the
    // platform's theme.
    page.setColor(QPalette::Base, Qt::white);
    page.setColor(QPalette::Text, Qt::black);
    edit->setPalette(page);
    // Where the text stands before the block comes: from its first caret place to its last.
    const auto caretRect = [this](int position) {
        QTextCursor cursor(edit->document());
        cursor.setPosition(position);
        return edit->cursorRect(cursor);
    };
    // The caret rectangles before the first and after the last character span the line between
    // them. They are measured before the insertion, as the text has to stay at this place once the
    // block is there.
    const QRect textLine = caretRect(0).united(caretRect(16));
    // Shows first that the text is visible and that the count finds it. Without this check, the
    // count after the insertion would prove little.
    ASSERT_GT(darkPixelsIn(edit->viewport()->grab().toImage(), textLine), 20);

    ASSERT_TRUE(rich_text::insertBlockEmbed(*controller, 16, 0, Json{{"card", "c"}},
                                            rich_text::CaretPlacement::afterEmbed,
                                            ChangeOrigin::program));
    // Gives the layout and the placing of the card's widget their turn before the geometry is
    // read.
    QApplication::processEvents();
    const auto *card = edit->viewport()->findChild<QWidget *>(QStringLiteral("card"));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->isVisible());
    EXPECT_FALSE(card->geometry().intersects(textLine))
        << "card " << card->geometry().y() << "+" << card->geometry().height() << ", text "
        << textLine.y() << "+" << textLine.height();

    // What the viewport shows: the glyphs of the text, and the card below them.
    QImage shown(edit->viewport()->size() * 2, QImage::Format_ARGB32_Premultiplied);
    // The ratio is set before rendering, so the painter scales by two and fills the whole image,
    // which is twice the viewport's size in both directions.
    shown.setDevicePixelRatio(2);
    edit->viewport()->render(&shown);
    EXPECT_GT(darkPixelsIn(shown, textLine), 20);
    const QPoint cardMiddle = card->geometry().center() * 2;
    // The pixel in the middle of the card must be the card's own colour. This shows that the card
    // was really painted below the text and is more than an empty place in the layout.
    EXPECT_EQ(shown.pixel(cardMiddle), CardBuilder::colour);
}

namespace {

// The editor a dialog gives the keyboard back to: the one that shows its controller, a visible
// one before a hidden one, none once the editors are gone; it gets the focus with its cursor on
// the controller's selection.
TEST(EditorShowingTest, FindsTheVisibleEditorOfAControllerAndFocusesItAtTheSelection) {
    // Two editors share one controller, the hidden one made and laid out first, so a search that
    // took the first match would give the wrong one. A third editor on another controller checks
    // that editors are told apart by what they show.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    Controller controller(Delta().insert(QStringLiteral("abcdef\n")));
    Controller other(Delta().insert(QStringLiteral("x\n")));
    auto *hidden = new Editor(&controller, {});
    auto *shown = new Editor(&controller, {});
    auto *elsewhere = new Editor(&other, {});
    layout->addWidget(hidden);
    layout->addWidget(shown);
    layout->addWidget(elsewhere);
    hidden->hide();
    window.show();
    window.activateWindow();
    // The application has a focus widget just while one of its windows is active, so the focus
    // checks below need this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Puts the focus on an editor of the other controller. Otherwise the editor looked for might
    // have it from the start, and the check would not show that it was moved there.
    elsewhere->textEdit()->setFocus();

    EXPECT_EQ(Editor::showing(&controller), shown);
    EXPECT_EQ(Editor::showing(&other), elsewhere);
    EXPECT_EQ(Editor::showing(nullptr), nullptr);
    controller.updateSelection(TextSelection::collapsed(4));
    // The selection was changed while the focus was elsewhere. The editor must get the keyboard
    // with its cursor at 4, not where it stood before.
    EXPECT_TRUE(rich_text::focusEditorOf(&controller));
    EXPECT_EQ(QApplication::focusWidget(), shown->textEdit());
    EXPECT_EQ(shown->textEdit()->textCursor().position(), 4);

    // Deleting the editor must also take it out of the lookup, or showing() would return a pointer
    // to a destroyed widget. What is left is the hidden editor, which can be found but cannot take
    // the focus.
    delete shown;
    EXPECT_EQ(Editor::showing(&controller), hidden) << "only a hidden one is left";
    EXPECT_FALSE(rich_text::focusEditorOf(&controller)) << "a hidden editor takes no keys";
    delete hidden;
    EXPECT_EQ(Editor::showing(&controller), nullptr);
    EXPECT_FALSE(rich_text::focusEditorOf(&controller));
}

}  // namespace
