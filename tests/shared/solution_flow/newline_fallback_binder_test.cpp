// The line break that a "newline" input action leaves: the binder's check on a later turn of the
// event loop, against a bare controller and against a real editor that reports its actions.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "shared/solution_flow/newline_fallback_binder.h"
#include "support/drain_events.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using delta::Delta;
using rich_text::Controller;
using rich_text::TextSelection;
using solution_flow::NewlineFallbackBinder;

// Feeds "newline" actions to the binder and checks the text and selection once the event loop has
// turned. An action leaves a check pending; the check adds a line break at the selection only if
// document and selection are still as they were at the action. The table rows call the callback by
// hand on a bare controller and slip a change in before the turn. The last tests put a real editor
// in front, whose own edit is that change. Draining events is what lets the pending check run, so
// expectations on the text come after it.
const QString newline = QStringLiteral("newline");

// One case over the fixed text "hello world" plus its closing line break, so offsets 0 to 4 are
// "hello", 5 is the space and 6 is the "w". Selections are given as base and extent in these
// offsets.
struct BinderRow {
    const char *name;
    TextSelection selection;
    std::vector<QString> actions;
    // What happens between the actions and the next turn of the event loop.
    std::function<void(Controller &, NewlineFallbackBinder &)> meanwhile;
    QString expectedText;
    TextSelection expectedSelection;
};

// Found by GoogleTest through the argument's namespace; without it a failing row would be printed
// as raw bytes of the struct.
void PrintTo(const BinderRow &row, std::ostream *os) {
    *os << row.name;
}

class NewlineFallbackBinderTest : public ::testing::TestWithParam<BinderRow> {};

// Actions, the change in between and the check run in that order on a controller made afresh for
// each row, so rows can't affect one another.
TEST_P(NewlineFallbackBinderTest, LeavesOneLineBreakOnlyWhenNothingElseChanged) {
    const BinderRow &row = GetParam();
    Controller controller(Delta().insert(QStringLiteral("hello world\n")), row.selection);
    NewlineFallbackBinder binder(&controller);
    // No events are drained between the actions, so a row with two of them has both in one turn
    // and expects a single break.
    for (const QString &action : row.actions)
        binder.inputActionCallback()(action);
    // Rows that change nothing pass {}, an empty std::function; calling it would throw, hence the
    // test.
    if (row.meanwhile)
        row.meanwhile(controller, binder);
    test_support::drainEvents();
    EXPECT_EQ(controller.document().plainText(), row.expectedText);
    EXPECT_EQ(controller.selection(), row.expectedSelection);
    EXPECT_FALSE(binder.hasPendingCheck());
    // A later turn finds nothing left to do.
    test_support::drainEvents();
    // Draining a second time catches a check that re-arms itself or was queued twice, which would
    // add another break here.
    EXPECT_EQ(controller.document().plainText(), row.expectedText);
}

// Stands in for the editor's own edit: a break inserted at 5 with the caret moved behind it to 6.
// The offsets are fixed, so it suits only rows that start with the caret at 5.
const auto editorInsertsLineBreak = [](Controller &controller, NewlineFallbackBinder &) {
    controller.replaceText(5, 0, QStringLiteral("\n"), TextSelection::collapsed(6),
                           rich_text::ChangeOrigin::user);
};

// A range is replaced by the break, whichever end comes first: from 2 to 7 the five characters
// "llo w" go, "he" and "orld" remain, and the caret lands at 3, just after the break. The row
// names become test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rows, NewlineFallbackBinderTest,
    ::testing::Values(
        BinderRow{"CaretUntouched",
                  TextSelection::collapsed(5),
                  {newline},
                  {},
                  QStringLiteral("hello\n world\n"),
                  TextSelection::collapsed(6)},
        BinderRow{"RangeReplaced",
                  TextSelection{2, 7},
                  {newline},
                  {},
                  QStringLiteral("he\norld\n"),
                  TextSelection::collapsed(3)},
        BinderRow{"BackwardRangeReplaced",
                  TextSelection{7, 2},
                  {newline},
                  {},
                  QStringLiteral("he\norld\n"),
                  TextSelection::collapsed(3)},
        BinderRow{"EditorsOwnLineBreak",
                  TextSelection::collapsed(5),
                  {newline},
                  editorInsertsLineBreak,
                  QStringLiteral("hello\n world\n"),
                  TextSelection::collapsed(6)},
        BinderRow{"OtherAction",
                  TextSelection::collapsed(5),
                  {QStringLiteral("done")},
                  {},
                  QStringLiteral("hello world\n"),
                  TextSelection::collapsed(5)},
        BinderRow{"NoSelection",
                  TextSelection::none(),
                  {newline},
                  {},
                  QStringLiteral("hello world\n"),
                  TextSelection::none()},
        BinderRow{"DisposedBeforeTheCheck",
                  TextSelection::collapsed(5),
                  {newline},
                  [](Controller &, NewlineFallbackBinder &binder) { binder.dispose(); },
                  QStringLiteral("hello world\n"),
                  TextSelection::collapsed(5)},
        BinderRow{"SelectionMoved",
                  TextSelection::collapsed(5),
                  {newline},
                  [](Controller &controller, NewlineFallbackBinder &) {
                      // The text is untouched here, so a check that compared only the document
                      // would still add a break.
                      controller.updateSelection(TextSelection::collapsed(3));
                  },
                  QStringLiteral("hello world\n"),
                  TextSelection::collapsed(3)},
        // Same text and caret, so only the document's identity tells.
        BinderRow{"DocumentReplaced",
                  TextSelection::collapsed(5),
                  {newline},
                  [](Controller &controller, NewlineFallbackBinder &) {
                      controller.setDocument(Delta().insert(QStringLiteral("hello world\n")),
                                             TextSelection::collapsed(5));
                  },
                  QStringLiteral("hello world\n"),
                  TextSelection::collapsed(5)},
        // Same text and caret, so only the encoded Delta tells.
        BinderRow{"DocumentFormatted",
                  TextSelection::collapsed(5),
                  {newline},
                  [](Controller &controller, NewlineFallbackBinder &) {
                      controller.format(0, 5, rich_text::Json{{"bold", true}});
                  },
                  QStringLiteral("hello world\n"),
                  TextSelection::collapsed(5)},
        BinderRow{"TwoActionsInOneTurn",
                  TextSelection::collapsed(5),
                  {newline, newline},
                  {},
                  QStringLiteral("hello\n world\n"),
                  TextSelection::collapsed(6)},
        BinderRow{"TwoActionsAroundTheEditorsLineBreak",
                  TextSelection::collapsed(5),
                  {newline},
                  [](Controller &controller, NewlineFallbackBinder &binder) {
                      // The second action comes after the edit, so its check starts from the new
                      // text with the caret at 6 and finds nothing changed since. It adds its own
                      // break there: two in all, caret at 7.
                      editorInsertsLineBreak(controller, binder);
                      binder.inputActionCallback()(newline);
                  },
                  QStringLiteral("hello\n\n world\n"),
                  TextSelection::collapsed(7)}),
    [](const ::testing::TestParamInfo<BinderRow> &row) { return std::string(row.param.name); });

// Both binders are destroyed after the controller they were given, so their destructors also run
// with it gone.
TEST(NewlineFallbackBinderLifetime, DisposedBinderAndGoneControllerIgnoreActions) {
    auto controller = std::make_unique<Controller>(Delta().insert(QStringLiteral("ab\n")),
                                                   TextSelection::collapsed(1));
    NewlineFallbackBinder disposed(controller.get());
    disposed.dispose();
    disposed.inputActionCallback()(newline);
    EXPECT_FALSE(disposed.hasPendingCheck());

    NewlineFallbackBinder orphaned(controller.get());
    orphaned.inputActionCallback()(newline);
    // The controller goes while the check is still pending; draining earlier would let the check
    // run on a live controller and leave this case untested.
    controller.reset();
    test_support::drainEvents();  // nothing to act on, nothing to crash on
    EXPECT_FALSE(orphaned.hasPendingCheck());
}

// The editor reports the action before its own edit, so the binder sees the edit and adds none.
class NewlineFallbackInEditorTest : public ::testing::Test {
protected:
    // The binder is made before the editor, since the editor's callback forwards to it.
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        controller = new Controller(Delta().insert(QStringLiteral("hello world\n")),
                                    TextSelection::collapsed(5), window.get());
        binder = std::make_unique<NewlineFallbackBinder>(controller);
        rich_text::EditorConfig config;
        config.onInputAction = [this](const QString &action) {
            // The text is recorded at the moment of the report and before forwarding, so each
            // entry shows whether the edit had already happened.
            seenBeforeEdit.push_back(action + QStringLiteral(":") +
                                     controller->document().plainText());
            binder->inputActionCallback()(action);
        };
        editor = new rich_text::Editor(controller, std::move(config), window.get());
        layout->addWidget(editor);
        window->resize(400, 200);
        window->show();
        editor->textEdit()->setFocus();
    }

    // Declared ahead of the binder and so destroyed after it: the binder goes first, then the
    // window takes its child widgets down.
    std::unique_ptr<QWidget> window;
    Controller *controller = nullptr;
    std::unique_ptr<NewlineFallbackBinder> binder;
    rich_text::Editor *editor = nullptr;
    std::vector<QString> seenBeforeEdit;
};

TEST_F(NewlineFallbackInEditorTest, ReturnAndEnterGiveExactlyOneLineBreakEach) {
    QTest::keyClick(editor->textEdit(), Qt::Key_Return);
    // Lets the first check finish before the next key, so that each key is judged on its own;
    // otherwise both actions would share a turn.
    test_support::drainEvents();
    EXPECT_EQ(controller->document().plainText(), QStringLiteral("hello\n world\n"));
    EXPECT_EQ(controller->selection(), TextSelection::collapsed(6));
    QTest::keyClick(editor->textEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    test_support::drainEvents();
    EXPECT_EQ(controller->document().plainText(), QStringLiteral("hello\n\n world\n"));
    // The second entry holds the first break but not its own, which shows that the keypad key too
    // is reported ahead of its edit.
    EXPECT_EQ(seenBeforeEdit, (std::vector<QString>{QStringLiteral("newline:hello world\n"),
                                                    QStringLiteral("newline:hello\n world\n")}));
}

TEST_F(NewlineFallbackInEditorTest, InputMethodCommitsReportOnlyLineBreaks) {
    QInputMethodEvent word;
    word.setCommitString(QStringLiteral("中"));
    QApplication::sendEvent(editor->textEdit(), &word);
    QInputMethodEvent lineBreak;
    lineBreak.setCommitString(QStringLiteral("\n"));
    // Sent in the same turn as the word, so the entry below already contains the character while
    // the break is still to come.
    QApplication::sendEvent(editor->textEdit(), &lineBreak);
    test_support::drainEvents();
    EXPECT_EQ(controller->document().plainText(), QStringLiteral("hello中\n world\n"));
    EXPECT_EQ(seenBeforeEdit, (std::vector<QString>{QStringLiteral("newline:hello中 world\n")}));
}

TEST_F(NewlineFallbackInEditorTest, OtherKeysReportNothing) {
    QTest::keyClicks(editor->textEdit(), QStringLiteral("ab"));
    QTest::keyClick(editor->textEdit(), Qt::Key_Backspace);
    test_support::drainEvents();
    // Typing at 5 gives "helloab world", and Backspace takes the "b" away again.
    EXPECT_EQ(controller->document().plainText(), QStringLiteral("helloa world\n"));
    EXPECT_TRUE(seenBeforeEdit.empty());
}

}  // namespace
