// A problem's final answer in the mounted problem editor: what any change is brought back to and
// what gets stored, the restricted toolbar, the caret after a replacement, and the answer's own
// keys (Ctrl+Z, Ctrl+Shift+Z, Ctrl+M) that never reach the workspace, while Ctrl+Shift+T does
// nothing here.

#include "features/node_editor/editor/problem/final_answer_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/clipboard.h"
#include "lib/rich_text/html_to_delta.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/ui/buttons.h"
#include "problem_tabs_fixture.h"
#include "services/workspace/active_scope.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/node_content/problem_editor.h"
#include "shared/rich_content/embeds/todo/author_todo_embed.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"

#include <QMimeData>

namespace node_edit_page_test {
namespace {

using node_editor::FinalAnswerSection;
using rich_text::ChangeOrigin;
using rich_text::Controller;
using rich_text::TextSelection;

// Expected JSON goes through the editor's own canonicalizer, so a row can be written in plain form
// and still compare equal to what is stored.
QString canonical(const char *json) {
    return rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(QString::fromUtf8(json));
}

// Five characters and the closing line break: the document is 6 long and the last caret position
// is 5.
const char *const plainAnswer = R"([{"insert":"答案是 x\n"}])";

// Each mount replaces the view, the answer's controller and its toolbar, so the accessors below
// look them up on every call. A pointer taken from them is good only until the next mountAnswer.
class FinalAnswerTest : public ProblemTabsTest {
protected:
    // One problem whose stored answer is `answer`, under a fresh node.
    void mountAnswer(const char *answer) {
        // A table test mounts once per row, so the previous row's view has to go before a new one
        // is built.
        if (view)
            delete view.data();
        // The counter gives every mount its own problem and node name, so a row does not pick up
        // state kept for the row before it.
        auto problem = problemNamed(QStringLiteral("题%1").arg(++mounted));
        problem->content->answer = QString::fromUtf8(answer);
        mount(nodeNamed(QStringLiteral("节点%1").arg(mounted), protocol::ServerNodeKind::problem,
                        {problem}));
        // Cleared after mounting, so that recorded() speaks only of what the test does from here
        // on.
        mindmapNotifier().userEditedNodeIds.clear();
    }

    Controller *answer() const { return view->editor()->finalAnswerKeeper()->controller().get(); }
    QTextEdit *answerEdit() const { return view->editor()->finalAnswer()->editor()->textEdit(); }
    node_editor::RestrictedFinalAnswerToolbar *answerToolbar() const {
        return view->editor()->finalAnswer()->toolbar();
    }
    // The answer as the content state and the problem editor state hold it.
    QString storedInContent() { return contentState().problems[0]->content->answer; }
    // The provider is looked up with the view's current problem, the same problem the mounted
    // editor was given. The state must already hold a value, since it is dereferenced without a
    // check.
    QString storedInEditor() {
        const auto &state = root->read(node_content::problemEditorProvider(
            node_content::ProblemEditorInitArgs(args, view->editor()->inputs().problem)));
        return state.value()->content->answer;
    }
    // True once the mounted node has been reported as edited by the user since mountAnswer cleared
    // the list.
    bool recorded() {
        return mindmapNotifier().userEditedNodeIds.contains(contentState().node->id);
    }

    int mounted = 0;
};

// Each row runs the same path: mount, place the caret, change the controller directly, let the
// events settle, then compare the document, the caret, both stored copies and the two edit marks.
// Formatting that the restricted answer does not allow must leave no trace in any of them.
TEST_F(FinalAnswerTest, EveryChangeComesBackCanonicalAndOnlyANewTextIsStored) {
    const auto embed = [](const char *type, const char *data) { return delta::Json{{type, data}}; };
    struct Case {
        const char *name;
        const char *initial;
        // Where the caret stands before the change. It matters for rows whose change passes no
        // selection of its own.
        TextSelection selection;
        std::function<void(Controller &)> change;
        // The document afterwards, as canonical JSON.
        const char *document;
        // The caret keeps its number when a dropped embed shortens the text. In the image row it
        // starts at 2, the one-character embed inserted at 1 pushes it to 3, and it stays at 3
        // after the embed is gone, because 3 still fits the text.
        qsizetype caret;
        // What is stored afterwards; none: the initial answer, untouched.
        const char *stored;
    };
    const Case cases[] = {
        {"a heading vanishes", plainAnswer, TextSelection::collapsed(2),
         [](Controller &c) {
             c.format(0, c.length(), {{"header", 1}});
         },
         plainAnswer, 2, nullptr},
        {"a colour vanishes", plainAnswer, TextSelection::collapsed(2),
         [](Controller &c) {
             c.format(0, 3, {{"color", "#ff0000"}});
         },
         plainAnswer, 2, nullptr},
        {"a list line vanishes", plainAnswer, TextSelection::collapsed(4),
         [](Controller &c) {
             // The list style belongs to the line break, which is the last character, so only that
             // one character is formatted.
             c.format(c.length() - 1, 1, {{"list", "bullet"}});
         },
         plainAnswer, 4, nullptr},
        {"an image is dropped", plainAnswer, TextSelection::collapsed(2),
         [&](Controller &c) {
             c.replace(1, 0, delta::Delta().insertEmbed(embed("image", "https://x/a.png")),
                       std::nullopt, ChangeOrigin::user);
         },
         plainAnswer, 3, nullptr},
        {"a to-do mark is dropped", plainAnswer, TextSelection::collapsed(0),
         [](Controller &c) {
             // The embed carries a complete set of to-do data, so it is dropped for being a to-do
             // and not for being malformed. The caret is passed as 1, just after the mark, and is
             // expected to stay there.
             c.replace(0, 0,
                       delta::Delta().insertEmbed(
                           rich_content::AuthorTodoEmbed::fromData(
                               QStringLiteral("t1"), 0, QStringLiteral("核对"), false, 7,
                               *rich_content::parseTodoTimestamp(u"2026-01-02T03:04:05.006"))
                               .insertValue()),
                       TextSelection::collapsed(1));
         },
         plainAnswer, 1, nullptr},
        {"bold stays and is stored", plainAnswer, TextSelection::collapsed(1),
         [](Controller &c) {
             // The range covers the first two characters only, so the stored answer splits into a
             // bold run and a plain run that keeps the line break.
             c.format(0, 2, {{"bold", true}});
         },
         R"([{"insert":"答案","attributes":{"bold":true}},{"insert":"是 x\n"}])", 1,
         R"([{"insert":"答案","attributes":{"bold":true}},{"insert":"是 x\n"}])"},
        {"typing into an empty answer", "", TextSelection::collapsed(0),
         [](Controller &c) {
             // The stored answer starts as an empty string, not as JSON, yet the controller
             // accepts an insertion at 0 and what is stored afterwards is a full document with its
             // line break.
             c.replaceText(0, 0, QStringLiteral("42"), TextSelection::collapsed(2),
                           ChangeOrigin::typing);
         },
         R"([{"insert":"42\n"}])", 2, R"([{"insert":"42\n"}])"},
        {"emptied: the canonical empty answer", R"([{"insert":"ab\n"}])",
         TextSelection::collapsed(2),
         [](Controller &c) { c.replaceText(0, 2, {}, TextSelection::collapsed(0)); },
         R"([{"insert":"\n"}])", 0, R"([{"insert":"\n"}])"},
    };
    // The rows share nothing but the test itself: mountAnswer gives each a new view and an empty
    // list of edits.
    for (const Case &row : cases) {
        mountAnswer(row.initial);
        answer()->updateSelection(row.selection);
        row.change(*answer());
        // Whatever the change has queued must run before the checks, above all before those that
        // expect nothing to have been stored.
        test_support::drainEvents();
        // Compared as decoded documents, so the check concerns content and styles and not the
        // spelling of the JSON.
        EXPECT_EQ(answer()->document(),
                  rich_text::decodeRestrictedFinalAnswerDocument(canonical(row.document)))
            << row.name;
        EXPECT_EQ(answer()->selection(), TextSelection::collapsed(row.caret)) << row.name;
        // With no stored text expected, the comparison is with the initial string exactly as it
        // was given, without canonicalizing it: a change that comes to nothing must not even
        // rewrite the answer.
        const QString stored = row.stored ? canonical(row.stored) : QString::fromUtf8(row.initial);
        EXPECT_EQ(storedInContent(), stored) << row.name;
        EXPECT_EQ(storedInEditor(), stored) << row.name;
        // The node's edit record and the editor's dirty mark have to agree: both set when a new
        // text was stored, both unset when the change vanished.
        EXPECT_EQ(recorded(), row.stored != nullptr) << row.name;
        EXPECT_EQ(view->editor()->dirtyMarked(), row.stored != nullptr) << row.name;
    }
}

TEST_F(FinalAnswerTest, TheToolbarTogglesAndClearsTheInlineStyles) {
    // Positions 0 to 2 are bold and underlined and 2 to 4 are plain, so each row's selection lies
    // wholly inside one style.
    const char *const styled =
        R"([{"insert":"ab","attributes":{"bold":true,"underline":true}},{"insert":"cd\n"}])";
    // Buttons are named by their tooltips, both for the press and for the highlights expected
    // before and after it.
    struct Case {
        const char *name;
        TextSelection selection;
        QStringList highlightedBefore;
        QString press;
        const char *after;
        QStringList highlightedAfter;
    };
    const Case cases[] = {
        {"bold off a bold selection",
         {0, 2},
         {"粗体", "下划线"},
         "粗体",
         R"([{"insert":"ab","attributes":{"underline":true}},{"insert":"cd\n"}])",
         {"下划线"}},
        {"clearing bold and underline",
         {0, 2},
         {"粗体", "下划线"},
         "清除行内样式",
         R"([{"insert":"abcd\n"}])",
         {}},
        {"italic onto plain text",
         {2, 4},
         {},
         "斜体",
         R"([{"insert":"ab","attributes":{"bold":true,"underline":true}},{"insert":"cd","attributes":{"italic":true}},{"insert":"\n"}])",
         {"斜体"}},
        {"strike onto a backward selection",
         {4, 2},
         {},
         "删除线",
         R"([{"insert":"ab","attributes":{"bold":true,"underline":true}},{"insert":"cd","attributes":{"strike":true}},{"insert":"\n"}])",
         {"删除线"}},
    };
    // The clearing and formula buttons are listed too, so a highlight appearing on either would
    // fail the comparison.
    const QStringList all{"粗体", "斜体", "下划线", "删除线", "清除行内样式", "插入公式"};
    // Collects the lit buttons in the order of `all`. An expected list must follow that order, as
    // in bold before underline.
    const auto highlighted = [&] {
        QStringList on;
        for (const QString &tooltip : all)
            if (answerToolbar()->isHighlighted(tooltip))
                on.push_back(tooltip);
        return on;
    };
    for (const Case &row : cases) {
        mountAnswer(styled);
        answer()->updateSelection(row.selection);
        // The toolbar is read only after the events have run, so that its highlights belong to the
        // new selection.
        test_support::drainEvents();
        EXPECT_EQ(highlighted(), row.highlightedBefore) << row.name;
        // A real click, not a call to the action. The selection has to survive it, because the
        // style applies to that selection and the highlights checked afterwards are read from it.
        QTest::mouseClick(answerToolbar()->button(row.press), Qt::LeftButton);
        test_support::drainEvents();
        EXPECT_EQ(storedInContent(), canonical(row.after)) << row.name;
        EXPECT_EQ(highlighted(), row.highlightedAfter) << row.name;
    }
}

// The caret's number is kept if it fits and otherwise moves to the last place before the line
// break. In "ab" that place is 2, so a caret at 1 stays at 1 while a selection from 7 to 3
// collapses to 2. In an empty answer it is 0.
TEST_F(FinalAnswerTest, AReplacementKeepsTheCaretAsFarAsTheNewDocumentAllows) {
    struct Case {
        const char *name;
        TextSelection before;
        const char *replacement;
        qsizetype caret;
    };
    const Case cases[] = {
        {"inside the shorter document", TextSelection::collapsed(1), R"([{"insert":"ab\n"}])", 1},
        {"past its end: before the final line break", {7, 3}, R"([{"insert":"ab\n"}])", 2},
        {"no selection: at the end", TextSelection::none(), R"([{"insert":"ab\n"}])", 2},
        {"an empty answer", TextSelection::collapsed(5), R"([{"insert":"\n"}])", 0},
    };
    // The starting text has eight characters, so every selection in the table is valid before the
    // replacement and only the shorter document forces a move.
    for (const Case &row : cases) {
        mountAnswer(R"([{"insert":"一二三四五六七八\n"}])");
        answer()->updateSelection(row.before, false);
        view->editor()->finalAnswerKeeper()->replaceFinalAnswerDocument(canonical(row.replacement));
        // Checked without draining events first: the document and the caret must be right as soon
        // as the call returns.
        EXPECT_EQ(answer()->document(),
                  rich_text::decodeRestrictedFinalAnswerDocument(canonical(row.replacement)))
            << row.name;
        EXPECT_EQ(answer()->selection(), TextSelection::collapsed(row.caret)) << row.name;
        // Gives any queued handling of the replacement its chance to run, without which the two
        // negative checks below would prove little.
        test_support::drainEvents();
        EXPECT_FALSE(recorded()) << row.name << ": the replacement's own change is not an edit";
        EXPECT_FALSE(view->editor()->finalAnswerKeeper()->isReplacing()) << row.name;
    }
}

// Counts the key presses of the workspace's command keys that reach the window.
class KeyCounter : public QObject {
public:
    // Qt passes a key press on to the parent widget while the widgets below ignore it, so a filter
    // on the window sees the keys the answer did not accept.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // The modifiers are kept with the key, so that Ctrl+Z and Ctrl+Shift+Z remain
            // distinct.
            reached.push_back(QKeyCombination(key->modifiers(), Qt::Key(key->key())));
        }
        // The event is only watched; returning false lets the window handle it as usual.
        return false;
    }
    QList<QKeyCombination> reached;
};

TEST_F(FinalAnswerTest, UndoAndRedoKeysActOnTheAnswerAndNeverReachTheWorkspace) {
    mountAnswer(R"([{"insert":"1\n"}])");
    // A clock that stands still keeps real time out of the undo grouping: the two typed keys form
    // one step, and the single Ctrl+Z below takes back both.
    answer()->setClock([] { return std::int64_t(0); });
    KeyCounter counter;
    window->installEventFilter(&counter);
    answerEdit()->setFocus();
    answer()->updateSelection(TextSelection::collapsed(1));
    test_support::drainEvents();
    QTest::keyClicks(answerEdit(), QStringLiteral("ab"));
    test_support::drainEvents();
    EXPECT_EQ(storedInContent(), canonical(R"([{"insert":"1ab\n"}])"));
    // Read after the typing, so the later comparison covers just the undo, redo and paste steps.
    const bool mapCouldUndo = mindmap().canUndo();

    QTest::keyClick(answerEdit(), Qt::Key_Z, Qt::ControlModifier);
    test_support::drainEvents();
    EXPECT_EQ(answer()->document().plainText(), QStringLiteral("1\n"));
    EXPECT_EQ(storedInContent(), canonical(R"([{"insert":"1\n"}])")) << "the undone text is stored";
    // Redo must bring back the stored answer as well as the visible text.
    QTest::keyClick(answerEdit(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    test_support::drainEvents();
    EXPECT_EQ(answer()->document().plainText(), QStringLiteral("1ab\n"));
    EXPECT_EQ(storedInContent(), canonical(R"([{"insert":"1ab\n"}])"));

    // A paste with an image is kept without it, as one step that undo takes back whole.
    answer()->replace(3, 0,
                      delta::Delta()
                          .insert(QStringLiteral("c"))
                          .insertEmbed({{"image", "https://x/a.png"}})
                          .insert(QStringLiteral("d")),
                      TextSelection::collapsed(6), ChangeOrigin::user);
    test_support::drainEvents();
    EXPECT_EQ(answer()->document().plainText(), QStringLiteral("1abcd\n"));
    // The caret was asked for at 6, after "d" with the image counted. Without the image, 5 is the
    // end of the text.
    EXPECT_EQ(answer()->selection(), TextSelection::collapsed(5));
    // One undo must be enough: taking the image out may not leave a step of its own in the
    // history.
    QTest::keyClick(answerEdit(), Qt::Key_Z, Qt::ControlModifier);
    test_support::drainEvents();
    EXPECT_EQ(answer()->document().plainText(), QStringLiteral("1ab\n"));
    // Redo returns the text without the image, not the raw paste.
    QTest::keyClick(answerEdit(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    test_support::drainEvents();
    EXPECT_EQ(answer()->document().plainText(), QStringLiteral("1abcd\n"));

    EXPECT_EQ(mindmap().canUndo(), mapCouldUndo) << "the map's history is untouched";
    EXPECT_TRUE(counter.reached.isEmpty()) << "no answer key went past the answer";
    // A workspace key the answer leaves alone still goes out.
    QTest::keyClick(answerEdit(), Qt::Key_S, Qt::ControlModifier);
    test_support::drainEvents();
    // Exactly one press arrives, which also shows that the counter works and that the empty list
    // above was no accident.
    EXPECT_EQ(counter.reached,
              QList<QKeyCombination>{QKeyCombination(Qt::ControlModifier, Qt::Key_S)});
}

// A clipboard holding the text a test puts on it; it counts the paste hooks' reads of the text.
class AnswerPasteClipboard : public rich_text::Clipboard {
public:
    // The data stays owned by the clipboard; a test changes it in place through `mime`.
    const QMimeData *mimeData() const override { return &mime; }
    // Takes ownership and discards the data, so nothing written to the clipboard can displace what
    // the test put there.
    void setMimeData(QMimeData *data) override { delete data; }
    // Counts the call, then leaves the reading to the base class, so the hooks get the real
    // behaviour.
    QCoro::Task<std::optional<QString>> readText() override {
        ++textReads;
        return rich_text::Clipboard::readText();
    }
    QMimeData mime;
    int textReads = 0;
};

// An answer holding "答案是 x", focused with the caret at its end, and a clipboard of the test's
// own; what the answer's refusal says.
class FinalAnswerPasteTest : public FinalAnswerTest {
protected:
    static constexpr qsizetype bound = rich_text::restrictedFinalAnswerMaxCharacters;

    void SetUp() override {
        FinalAnswerTest::SetUp();
        // A fatal failure in the base set-up only returns from that function. Going on would use a
        // view that may not exist.
        if (HasFatalFailure())
            return;
        mountAnswer(plainAnswer);
        stored = storedInContent();
        answerEdit()->setFocus();
        // initial.size() - 1 is 5, the place just before the line break.
        answer()->updateSelection(TextSelection::collapsed(initial.size() - 1));
        test_support::drainEvents();
    }

    std::shared_ptr<AnswerPasteClipboard> clipboard = std::make_shared<AnswerPasteClipboard>();
    // Declared after `clipboard`, which it is built from. Members are destroyed in reverse, so the
    // installation ends before the test releases its own pointer.
    rich_text::ScopedClipboard installed{clipboard};
    const QString initial = QStringLiteral("答案是 x\n");
    const QStringList refused{FinalAnswerSection::tooLongTitle + QStringLiteral(" | ") +
                              FinalAnswerSection::tooLongDescription(bound)};
    // The answer as stored before any paste.
    QString stored;
};

// What would take the answer past its bound, pasted or typed, is refused whole and says why;
// what fits is taken, and deleting makes room again.
TEST_F(FinalAnswerPasteTest, InputPastTheBoundIsRefusedWithAMessage) {
    // Messages and the read count are reset for each paste, so the checks that follow concern that
    // paste alone.
    const auto paste = [&](qsizetype characters) {
        app_test::clearToasts(area);
        clipboard->textReads = 0;
        clipboard->mime.setText(QString(characters, u'y'));
        QTest::keyClick(answerEdit(), Qt::Key_V, Qt::ControlModifier);
        test_support::drainEvents();
    };

    // One character over first: a 5 MB paste taken would hold the window for minutes.
    const qsizetype room = bound - (initial.size() - 1);
    // The bound leaves out the closing line break, so the room is the bound less the 5 characters
    // already present. The first size is the smallest that must be refused.
    for (const qsizetype over : {room + 1, qsizetype(5'000'000)}) {
        paste(over);
        // An assertion, not an expectation: if the paste that is one character over were taken,
        // the test stops before trying the huge one.
        ASSERT_EQ(answer()->document().plainText(), initial) << over;
        EXPECT_EQ(answer()->selection(), TextSelection::collapsed(initial.size() - 1)) << over;
        EXPECT_EQ(storedInContent(), stored) << over;
        EXPECT_EQ(toasts(), refused) << over;
        EXPECT_EQ(clipboard->textReads, 0) << over << ": refused before the hooks read the text";
    }

    paste(room);
    EXPECT_GT(clipboard->textReads, 0) << "what fits goes through the hooks";
    // The document's length counts the line break, hence one more than the bound.
    EXPECT_EQ(answer()->length(), bound + 1);
    // The expected text is the initial one without its line break, followed by the pasted
    // characters; the plain-text canonicalizer gives it its stored form.
    EXPECT_EQ(storedInContent(), rich_text::canonicalizeRestrictedFinalAnswerPlainText(
                                     initial.chopped(1) + QString(room, u'y')));
    EXPECT_TRUE(toasts().isEmpty());

    // At the bound a key is refused too; once a character is deleted it is taken.
    const QString full = storedInContent();
    app_test::clearToasts(area);
    QTest::keyClicks(answerEdit(), QStringLiteral("z"));
    test_support::drainEvents();
    EXPECT_EQ(answer()->length(), bound + 1);
    EXPECT_EQ(storedInContent(), full);
    EXPECT_EQ(toasts(), refused);
    // Deleting the last "y" leaves room for exactly one character, so the "z" takes its place and
    // the length is at the bound again.
    QTest::keyClick(answerEdit(), Qt::Key_Backspace);
    QTest::keyClicks(answerEdit(), QStringLiteral("z"));
    test_support::drainEvents();
    EXPECT_EQ(answer()->length(), bound + 1);
    EXPECT_TRUE(answer()->document().plainText().endsWith(QStringLiteral("yz\n")));
}

// HTML alone on the clipboard, past the answer's room, is refused by Ctrl+V with the same one
// message, whatever its conversion would have made of it: a page past the converter's size or
// nesting (which the paste once ended in silence), a page of tables (whose cells were once
// converted before the refusal). No conversion begins, and the answer stays as it was.
TEST_F(FinalAnswerPasteTest, HtmlAlonePastTheRoomIsRefusedWithOneMessage) {
    int conversions = 0;
    // The signal's argument is true when a paste begins, so only beginnings are counted.
    QObject::connect(view->editor()->finalAnswer()->editor(), &rich_text::Editor::pastingChanged,
                     [&conversions](bool pasting) { conversions += pasting ? 1 : 0; });

    const qsizetype room = bound - (initial.size() - 1);
    // The loop includes its limit and so opens one element more than allowed. The text inside is
    // itself one character past the room.
    QString nested;
    for (int open = 0; open <= rich_text::maxHtmlOpenElements; ++open)
        nested += QStringLiteral("<div>");
    nested += QString(room + 1, u'y');
    // Every table holds at least five characters of text, such as "第0行" and "证毕". Counting four
    // per row is therefore enough to take the total past the room.
    QString tables;
    for (qsizetype row = 0; row * 4 <= room; ++row)
        tables += QStringLiteral("<table><tr><td>第%1行</td><td>证毕</td></tr></table>\n").arg(row);
    // The first page repeats a line of more than 18 characters maxPasteBytes / 18 + 1 times, which
    // exceeds the limit even at one byte per character.
    const struct {
        const char *name;
        QString html;
    } pages[] = {
        {"past the converter's size", QStringLiteral("<p>由已知条件可得，证毕。</p>\n")
                                          .repeated(qsizetype(rich_text::maxPasteBytes / 18 + 1))},
        {"nested past the parser's limits", nested},
        {"tables", tables},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        app_test::clearToasts(area);
        // Clearing removes every earlier format, so the page is offered as HTML with no plain text
        // set beside it.
        clipboard->mime.clear();
        clipboard->mime.setHtml(page.html);
        QTest::keyClick(answerEdit(), Qt::Key_V, Qt::ControlModifier);
        test_support::drainEvents();
        EXPECT_EQ(toasts(), refused);
        EXPECT_EQ(answer()->document().plainText(), initial);
        EXPECT_EQ(storedInContent(), stored);
        // The count runs across all pages, so zero here also covers the pages before this one.
        EXPECT_EQ(conversions, 0);
    }
}

TEST_F(FinalAnswerTest, CtrlMEditsTheFormulaAtTheCaretElseInsertsAndCtrlShiftTDoesNothing) {
    mountAnswer(R"([{"insert":"ab\n"}])");
    answer()->updateSelection(TextSelection::collapsed(2));
    // The formula goes in at the caret and takes position 2 as a single character, between "b" and
    // the line break.
    formulas::insertMathToEditor(*answer(), QStringLiteral("x^2"), std::nullopt);
    test_support::drainEvents();
    answerEdit()->setFocus();
    // Null both when no dialog is open and when the top one is of another kind, so waiting on it
    // waits for the formula dialog itself.
    const auto formulaDialog = [&]() -> math_input::MathInputDialog * {
        return qobject_cast<math_input::MathInputDialog *>(topDialog());
    };
    struct Case {
        const char *name;
        qsizetype caret;
        bool editsTheFormula;
    };
    const Case cases[] = {{"on the formula", 2, true}, {"after the text", 0, false}};
    // With the caret at 2 the formula is the next character and the dialog opens with its text. At
    // 0 the next character is "a", so the dialog must not hold "x^2".
    for (const Case &row : cases) {
        answer()->updateSelection(TextSelection::collapsed(row.caret));
        QTest::keyClick(answerEdit(), Qt::Key_M, Qt::ControlModifier);
        ASSERT_TRUE(test_support::waitUntil([&] { return formulaDialog() != nullptr; }))
            << row.name;
        EXPECT_EQ(formulaDialog()->currentLatex() == QStringLiteral("x^2"), row.editsTheFormula)
            << row.name;
        formulaDialog()->dismiss();
        // The old dialog has to be gone before the next row, whose wait would otherwise be
        // satisfied by it at once.
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() == nullptr; })) << row.name;
    }

    const delta::Delta before = answer()->document();
    QTest::keyClick(answerEdit(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    test_support::drainEvents();
    EXPECT_EQ(topDialog(), nullptr) << "no to-do dialog from the answer";
    EXPECT_EQ(answer()->document(), before);
    // The stem, beside it, does open one.
    stemEdit()->setFocus();
    // The same keys open a dialog from the stem, so their silence above comes from the answer and
    // not from a missing shortcut.
    QTest::keyClick(stemEdit(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
    EXPECT_EQ(topDialog()->titleLabel()->text(), QStringLiteral("插入待办事项"));
    topDialog()->dismiss();
    test_support::drainEvents();
}

TEST_F(FinalAnswerTest, TypingAfterACanonicalReplacementStillReachesTheStoredAnswer) {
    mountAnswer(R"([{"insert":"ab\n"}])");
    answer()->updateSelection(TextSelection::collapsed(2));
    // The range takes in the line break, which carries the heading. Removing the heading replaces
    // the document, and the rest of the test checks that later changes are still followed.
    answer()->format(0, 3, {{"header", 2}});
    test_support::drainEvents();
    EXPECT_EQ(answer()->document(),
              rich_text::decodeRestrictedFinalAnswerDocument(canonical(R"([{"insert":"ab\n"}])")));
    EXPECT_FALSE(recorded());

    answerEdit()->setFocus();
    test_support::drainEvents();
    // A typed key, not a controller call, so the whole path from the text widget to both stored
    // copies is exercised.
    QTest::keyClicks(answerEdit(), QStringLiteral("c"));
    test_support::drainEvents();
    EXPECT_EQ(storedInContent(), canonical(R"([{"insert":"abc\n"}])"));
    EXPECT_EQ(storedInEditor(), canonical(R"([{"insert":"abc\n"}])"));
    EXPECT_TRUE(recorded());
    EXPECT_TRUE(view->editor()->dirtyMarked());
    EXPECT_EQ(root->read(tools::activeScopeProvider).scope, tools::AppFocusScope::none)
        << "the answer reports no focus scope";
}

TEST_F(FinalAnswerTest, OnlyALiveEditorKeepsTheAnswersFocus) {
    // The callback alters the inputs before the view is built, so the editor is inactive from the
    // start.
    mount(nodeNamed(QStringLiteral("停用"), protocol::ServerNodeKind::problem,
                    {problemNamed(QStringLiteral("停用题"))}),
          [](node_editor::ProblemEditorTabsView::Inputs &inputs) { inputs.active = false; });
    answerEdit()->setFocus();
    // Focus is given up only once events run, so the check has to wait for them.
    test_support::drainEvents();
    EXPECT_FALSE(answerEdit()->hasFocus()) << "given up after the frame";

    auto inputs = view->inputs();
    inputs.active = true;
    // The same view is switched to active without a new mount: an editor that gave up focus
    // earlier must be able to keep it later.
    view->setInputs(inputs);
    test_support::drainEvents();
    answerEdit()->setFocus();
    test_support::drainEvents();
    EXPECT_TRUE(answerEdit()->hasFocus());
    EXPECT_EQ(root->read(tools::activeScopeProvider).scope, tools::AppFocusScope::none);
}

}  // namespace
}  // namespace node_edit_page_test
