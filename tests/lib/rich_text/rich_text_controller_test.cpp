/*
 * Drives the Controller through edits, formats, caret moves, undo and redo, and checks the
 * document, the selection, the history and the signals that follow. Most tests build a controller
 * on a small document, apply calls and compare the result with an expected Delta. A SignalLog,
 * connected once the controller exists, counts signals and recomposes each reported change, and a
 * ManualClock replaces the time source so that pauses between keys are exact. Offsets count UTF-16
 * units, and the document keeps a final line feed that no caret may pass. The functions for typing
 * attributes and shared style are tested directly on documents, and a random run at the end mixes
 * the operations.
 */
#include "lib/rich_text/attributes.h"
#include "lib/rich_text/controller.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

using delta::Delta;
using delta::Json;
using rich_text::ChangeOrigin;
using rich_text::Controller;
using rich_text::TextSelection;

namespace delta {
// Prints a Delta's JSON; defined with the Delta tests of this executable.
void PrintTo(const Delta &value, std::ostream *out);
}  // namespace delta

namespace rich_text {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// TextSelection. Base and extent are printed in their own order, which shows whether a selection
// runs backwards.
inline void PrintTo(const TextSelection &selection, std::ostream *out) {
    *out << '{' << selection.base << ", " << selection.extent << '}';
}
}  // namespace rich_text

namespace {

Delta doc(const std::string &json) {
    return Delta::fromJsonText(json);
}

// Adds no line feed of its own: callers write it out, and can leave it off to test how the
// controller completes a document.
Delta plain(const QString &text) {
    return Delta().insert(text);
}

// Counts the controller's signals and checks that every reported change leads from the
// document before it to the document after it.
struct SignalLog {
    // The slots hold the address of this log and have no receiver object that would disconnect
    // them. The log must therefore stay where it is, and the controller must emit nothing after it
    // is gone; the tests declare it after the controller.
    explicit SignalLog(Controller &controller) {
        QObject::connect(&controller, &Controller::changed, [this] { ++changed; });
        QObject::connect(
            &controller, &Controller::documentChanged,
            [this, &controller](const Delta &change, const Delta &before, ChangeOrigin origin) {
                ++documentChanged;
                origins.push_back(origin);
                // Holds only if the signal is sent once the new document is in place, and if the
                // reported change is the one really applied after clamping rather than the one
                // asked for.
                EXPECT_EQ(before.compose(change), controller.document());
            });
        QObject::connect(&controller, &Controller::selectionMoved,
                         [this](const TextSelection &) { ++selectionMoved; });
    }
    int changed = 0;
    int documentChanged = 0;
    int selectionMoved = 0;
    // In order of arrival, so a test can tell edits from undo and redo, which report the origin
    // history.
    std::vector<ChangeOrigin> origins;
};

// A clock the test moves by hand.
struct ManualClock {
    // Milliseconds, as the undo tests use it: adding 1000 is a pause of one second. Time stands
    // still unless a test adds to it.
    std::int64_t now = 0;
    void attach(Controller &controller) {
        // The function reads the member at each call, so later additions are seen without
        // attaching again. The clock must stay in place as long as the controller asks it for the
        // time.
        controller.setClock([this] { return now; });
    }
};

TEST(RichTextController, ReplaceIsClampedBeforeTheFinalLineFeed) {
    // The text "abc" leaves 0 to 3 as places to edit. A negative index counts as 0 and a negative
    // length as nothing. For index 99 and length 5 the index becomes 3, nothing is left to remove,
    // and "X" goes between "c" and the final line feed.
    const struct {
        qsizetype index;
        qsizetype length;
        const char *text;
        bool changes;
        QString expected;
    } cases[] = {
        {1, 1, "X", true, "aXc\n"},
        {0, 0, "X", true, "Xabc\n"},
        {-5, 0, "X", true, "Xabc\n"},
        {1, -3, "X", true, "aXbc\n"},
        // Inserting at or past the end goes before the final line feed.
        {3, 0, "X", true, "abcX\n"},
        {4, 0, "X", true, "abcX\n"},
        {99, 5, "X", true, "abcX\n"},
        {3, 0, "\n", true, "abc\n\n"},
        // A removal never takes the final line feed.
        {2, 100, "X", true, "abX\n"},
        {0, 4, "", true, "\n"},
        {0, 99, "", true, "\n"},
        {3, 1, "", false, "abc\n"},
        {0, 0, "", false, "abc\n"},
    };
    for (const auto &c : cases) {
        Controller controller(plain("abc\n"));
        SignalLog log(controller);
        EXPECT_EQ(
            controller.replaceText(c.index, c.length, QString::fromUtf8(c.text), std::nullopt),
            c.changes)
            << c.index << "+" << c.length << " " << c.text;
        EXPECT_EQ(controller.document(), plain(c.expected)) << c.index << "+" << c.length;
        // A call that returns false must also be silent. Removing one unit at 3 covers just the
        // final line feed, which stays, so there is no change to report.
        EXPECT_EQ(log.documentChanged, c.changes ? 1 : 0) << c.index << "+" << c.length;
    }
}

TEST(RichTextController, ReplaceKeepsTheInsertsOfTheGivenDeltaWithTheirAttributes) {
    Controller controller(plain("abc\n"));
    // Only the inserts of this Delta are used; its retain and remove do not shift or shorten
    // anything. The unit "b" gives way to a bold "B" and an image, which puts the given caret 3
    // right in front of "c".
    const Delta with = Delta()
                           .retain(2)
                           .insert("B", {{"bold", true}})
                           .insertEmbed({{"image", "https://example.com/a.png"}})
                           .remove(1);
    EXPECT_TRUE(controller.replace(1, 1, with, TextSelection::collapsed(3)));
    EXPECT_EQ(controller.document(),
              doc(R"([{"insert":"a"},{"insert":"B","attributes":{"bold":true}},)"
                  R"({"insert":{"image":"https://example.com/a.png"}},{"insert":"c\n"}])"));
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(3));
}

TEST(RichTextController, ADocumentWithoutFinalLineFeedGetsOne) {
    EXPECT_EQ(Controller(plain("ab")).document(), plain("ab\n"));
    EXPECT_EQ(Controller(Delta()).document(), plain("\n"));
    // An embed cannot end in a line feed as text can, so the line feed is added as an operation of
    // its own.
    const Delta image = Delta().insertEmbed({{"image", "x"}});
    EXPECT_EQ(Controller(image).document(), Delta(image).insert("\n"));
}

TEST(RichTextController, AChangeThatTakesTheFinalLineFeedGetsItBack) {
    Controller controller(plain("ab\n"));
    // Unlike replaceText, compose takes the change as given, and this one removes all three units
    // including the final line feed. The controller puts that one back, which leaves an empty line
    // instead of an empty document.
    EXPECT_TRUE(controller.compose(Delta().remove(3), std::nullopt));
    EXPECT_EQ(controller.document(), plain("\n"));
    // The only unit is removed and then restored, so nothing has changed in the end and the call
    // reports false.
    EXPECT_FALSE(controller.compose(Delta().remove(1), std::nullopt));
    EXPECT_EQ(controller.document(), plain("\n"));
}

// Both ends of the selection are moved through the change separately, which keeps the direction of
// a backwards selection. An end inside a removed range falls to its start, and text inserted
// exactly at an end pushes it. For the caret 5, removing three units at 1 and inserting one gives
// 5 - 3 + 1 = 3.
TEST(RichTextController, TheSelectionFollowsChangesWhenNoneIsGiven) {
    const struct {
        const char *name;
        TextSelection before;
        qsizetype index;
        qsizetype length;
        const char *text;
        TextSelection expected;
    } cases[] = {
        {"insert before", {2, 4}, 0, 0, "XY", {4, 6}},
        {"insert inside", {2, 4}, 3, 0, "XY", {2, 6}},
        {"insert after", {2, 4}, 5, 0, "XY", {2, 4}},
        {"delete before", {2, 4}, 0, 1, "", {1, 3}},
        {"delete across the start", {2, 4}, 1, 2, "", {1, 2}},
        {"delete across the end", {2, 4}, 3, 3, "", {2, 3}},
        {"delete around", {2, 4}, 1, 4, "", {1, 1}},
        {"delete all", {2, 4}, 0, 6, "", {0, 0}},
        {"backwards selection", {4, 2}, 0, 0, "X", {5, 3}},
        {"insert at the caret pushes it", TextSelection::collapsed(3), 3, 0, "XY",
         TextSelection::collapsed(5)},
        {"replace before the caret", TextSelection::collapsed(5), 1, 3, "Z",
         TextSelection::collapsed(3)},
        {"no selection stays none", TextSelection::none(), 0, 0, "X", TextSelection::none()},
    };
    for (const auto &c : cases) {
        Controller controller(plain("abcdef\n"), c.before);
        // Passing no selection is what asks the controller to carry the old one along; a given one
        // would replace it.
        controller.replaceText(c.index, c.length, QString::fromUtf8(c.text), std::nullopt);
        EXPECT_EQ(controller.selection(), c.expected) << c.name;
    }
}

TEST(RichTextController, AGivenSelectionIsClampedIntoTheDocument) {
    Controller controller(plain("ab\n"));
    // The text is "Xab" with its line feed afterwards, so the last caret place is 3 and the extent
    // 100 is cut to it. Clamping has to use the document after the change, not the one before.
    controller.replaceText(0, 0, "X", TextSelection{1, 100});
    EXPECT_EQ(controller.selection(), (TextSelection{1, 3}));
    // A negative end is not clamped to 0: it makes the whole selection none. Only ends past the
    // document are pulled back.
    controller.updateSelection({-3, 2});
    EXPECT_EQ(controller.selection(), TextSelection::none());
    controller.updateSelection({200, 0});
    EXPECT_EQ(controller.selection(), (TextSelection{3, 0}));
}

TEST(RichTextController, ChangesNotifyListenersUnlessAskedNotTo) {
    Controller controller(plain("ab\n"));
    SignalLog log(controller);
    controller.replaceText(0, 0, "X", std::nullopt);
    EXPECT_EQ(log.changed, 1);
    EXPECT_EQ(log.documentChanged, 1);
    // The last argument turns off the changed signal alone. The document signal is still sent,
    // because views have to follow each step to stay in line with the document.
    controller.replaceText(0, 0, "Y", std::nullopt, ChangeOrigin::user, false);
    controller.format(0, 2, {{"bold", true}}, ChangeOrigin::program, false);
    EXPECT_EQ(log.changed, 1);
    EXPECT_EQ(log.documentChanged, 3);
    // Counted from here, since the edits above may have moved the selection as well.
    const int moves = log.selectionMoved;
    controller.updateSelection(TextSelection::collapsed(1), false);
    EXPECT_EQ(log.changed, 1);
    EXPECT_EQ(log.selectionMoved, moves + 1);
    controller.updateSelection(TextSelection::collapsed(2));
    EXPECT_EQ(log.changed, 2);
    EXPECT_EQ(log.selectionMoved, moves + 2);
}

TEST(RichTextController, APasteInStepsNotifiesOnceWhenItPlacesTheCaret) {
    // A paste replaces the selection in several steps without notifying, then collapses the
    // selection after what it inserted: listeners hear of it once, views of every step.
    const struct {
        const char *name;
        TextSelection before;
        // The nine units are three for "one", three for "two", one for "3" and two for the line
        // feeds, counted from the start of the selection at 1.
        qsizetype caretAfter;
    } cases[] = {
        {"caret already where the steps left it", TextSelection::collapsed(1), 1 + 9},
        {"selected range replaced", {1, 3}, 1 + 9},
        {"caret placed elsewhere", TextSelection::collapsed(1), 0},
    };
    for (const auto &c : cases) {
        Controller controller(plain("abcd\n"), c.before);
        SignalLog log(controller);
        const qsizetype start = c.before.start();
        controller.replaceText(start, c.before.end() - start, "one", std::nullopt,
                               ChangeOrigin::user, false);
        controller.replaceText(start + 3, 0, "two", std::nullopt, ChangeOrigin::user, false);
        // The last step uses replace and a Delta because its text is bold, which replaceText has
        // no argument for.
        controller.replace(start + 6, 0, Delta().insert("3", {{"bold", true}}).insert("\n\n"),
                           std::nullopt, ChangeOrigin::user, false);
        EXPECT_EQ(log.changed, 0) << c.name;
        // In the first row the steps have already carried the caret to 10, so this update moves
        // nothing. It must still notify, because the listeners have not yet heard of the edits
        // made silently before it.
        controller.updateSelection(TextSelection::collapsed(c.caretAfter));
        EXPECT_EQ(log.changed, 1) << c.name;
        EXPECT_EQ(log.documentChanged, 3) << c.name;
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(c.caretAfter)) << c.name;
        // A further update to the same place is no news.
        controller.updateSelection(TextSelection::collapsed(c.caretAfter));
        EXPECT_EQ(log.changed, 1) << c.name;
    }
}

// Typing at the caret as a view does it: the text goes in and the caret after it.
void type(Controller &controller, const QString &text) {
    // The start is the smaller end, so a backwards selection is replaced correctly too. The origin
    // typing is what lets neighbouring keys join into one undo step.
    const qsizetype at = controller.selection().start();
    controller.replaceText(at, controller.selection().end() - at, text,
                           TextSelection::collapsed(at + text.size()), ChangeOrigin::typing);
}

// Gives the text after each undo, the newest step first, so the length of the list is the number
// of steps. Two entries such as "ab" and the empty line mean that the last key was a step of its
// own. The controller has nothing left to undo afterwards.
std::vector<QString> undoAll(Controller &controller) {
    std::vector<QString> texts;
    while (controller.undo())
        texts.push_back(controller.document().plainText());
    return texts;
}

TEST(RichTextController, TypingIsOneUndoStepUntilAPauseOrACaretJump) {
    enum class Event { typeA, typeB, wait999, wait1000, jumpHome, stayPut, breakStep, userX };
    using E = Event;
    // The limit lies between 999 and 1000 and is measured from the last key: the row of short
    // pauses spans 1998 in total and is still one step. After a caret jump the new "a" goes in
    // front of "ab", so the first undo brings back "ab".
    const struct {
        const char *name;
        std::vector<Event> events;
        std::vector<QString> afterEachUndo;
    } cases[] = {
        {"keys in a row", {E::typeA, E::typeB, E::typeA}, {"\n"}},
        {"short pauses", {E::typeA, E::wait999, E::typeB, E::wait999, E::typeA}, {"\n"}},
        {"a pause of one second", {E::typeA, E::typeB, E::wait1000, E::typeA}, {"ab\n", "\n"}},
        {"a caret jump", {E::typeA, E::typeB, E::jumpHome, E::typeA}, {"ab\n", "\n"}},
        {"an update to the caret's place", {E::typeA, E::stayPut, E::typeB}, {"\n"}},
        {"a break", {E::typeA, E::breakStep, E::typeB}, {"a\n", "\n"}},
        {"a user change between", {E::typeA, E::userX, E::typeB}, {"aX\n", "a\n", "\n"}},
        {"user changes are steps of their own", {E::userX, E::userX}, {"X\n", "\n"}},
    };
    for (const auto &c : cases) {
        Controller controller;
        ManualClock clock;
        clock.attach(controller);
        for (const Event event : c.events) {
            switch (event) {
            case E::typeA:
                type(controller, "a");
                break;
            case E::typeB:
                type(controller, "b");
                break;
            case E::wait999:
                clock.now += 999;
                break;
            case E::wait1000:
                clock.now += 1000;
                break;
            case E::jumpHome:
                controller.updateSelection(TextSelection::collapsed(0));
                break;
            case E::stayPut:
                // An update that leaves the caret where it is must not count as a jump, or a mere
                // repeat of the current selection would split the word being typed.
                controller.updateSelection(controller.selection());
                break;
            case E::breakStep:
                controller.breakTypingStep();
                break;
            case E::userX: {
                const qsizetype at = controller.selection().start();
                controller.replaceText(at, 0, "X", TextSelection::collapsed(at + 1),
                                       ChangeOrigin::user);
                break;
            }
            }
        }
        EXPECT_EQ(undoAll(controller), c.afterEachUndo) << c.name;
    }
}

// The clock stands still here, so no pause can explain the separate steps. Each insert at the
// caret pushes it on, from 1 to 2 to 3, which is why the typed "b" lands behind "aPQ".
TEST(RichTextController, ProgramChangesAreStepsOfTheirOwnAndEndTyping) {
    Controller controller;
    ManualClock clock;
    clock.attach(controller);
    type(controller, "a");
    controller.replaceText(1, 0, "P", std::nullopt);
    controller.replaceText(2, 0, "Q", std::nullopt);
    type(controller, "b");
    EXPECT_EQ(controller.document(), plain("aPQb\n"));
    EXPECT_EQ(undoAll(controller), (std::vector<QString>{"aPQ\n", "aP\n", "a\n", "\n"}));
}

TEST(RichTextController, UndoAndRedoRestoreTheDocumentAndTheSelection) {
    Controller controller(plain("hello\n"), TextSelection::collapsed(5));
    SignalLog log(controller);
    controller.replaceText(0, 5, "bye", TextSelection{0, 3});
    controller.format(0, 3, {{"bold", true}, {"header", 2}});
    const Delta formatted = controller.document();
    EXPECT_EQ(formatted, doc(R"([{"insert":"bye","attributes":{"bold":true}},)"
                             R"({"insert":"\n","attributes":{"header":2}}])"));
    // Moving the caret is not a step of the history. The undo below brings back the selection from
    // before the format, 0 to 3, and not this caret.
    controller.updateSelection(TextSelection::collapsed(1));

    ASSERT_TRUE(controller.undo());
    EXPECT_EQ(controller.document(), plain("bye\n"));
    // An undo restores the selection that stood before the undone change, and a redo the one that
    // stood after it.
    EXPECT_EQ(controller.selection(), (TextSelection{0, 3}));
    ASSERT_TRUE(controller.undo());
    EXPECT_EQ(controller.document(), plain("hello\n"));
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(5));
    EXPECT_FALSE(controller.undo());
    EXPECT_FALSE(controller.canUndo());

    ASSERT_TRUE(controller.redo());
    EXPECT_EQ(controller.document(), plain("bye\n"));
    EXPECT_EQ(controller.selection(), (TextSelection{0, 3}));
    ASSERT_TRUE(controller.redo());
    EXPECT_EQ(controller.document(), formatted);
    EXPECT_FALSE(controller.redo());
    EXPECT_EQ(log.origins,
              (std::vector<ChangeOrigin>{ChangeOrigin::program, ChangeOrigin::program,
                                         ChangeOrigin::history, ChangeOrigin::history,
                                         ChangeOrigin::history, ChangeOrigin::history}));
    // Two edits, one caret move, two undos and two redos make seven. The undo and the redo that
    // found nothing to do add none.
    EXPECT_EQ(log.changed, 7);
}

// After the undo of "b" the redo list holds an insert at 1 made for the text "a". Once "c" stands
// there, replaying it would mix two different lines of editing, so the list is emptied.
TEST(RichTextController, ANewChangeClearsTheRedoSteps) {
    Controller controller;
    controller.replaceText(0, 0, "a", std::nullopt);
    controller.replaceText(1, 0, "b", std::nullopt);
    ASSERT_TRUE(controller.undo());
    EXPECT_TRUE(controller.canRedo());
    controller.replaceText(1, 0, "c", std::nullopt);
    EXPECT_FALSE(controller.canRedo());
    EXPECT_FALSE(controller.redo());
    EXPECT_EQ(controller.document(), plain("ac\n"));
}

TEST(RichTextController, SilentChangesAreNotRecordedAndEndTheHistory) {
    Controller controller;
    controller.replaceText(0, 0, "a", std::nullopt);
    controller.replaceText(1, 0, "b", std::nullopt);
    ASSERT_TRUE(controller.undo());
    controller.replaceText(0, 0, "s", std::nullopt, ChangeOrigin::silent);
    EXPECT_EQ(controller.document(), plain("sa\n"));
    // An undo of "a" would now remove the "s".
    EXPECT_FALSE(controller.canUndo());
    EXPECT_FALSE(controller.canRedo());
    // A second round: a recorded change is followed by another silent one, and undo again finds
    // nothing, not even the insert of "t".
    controller.replaceText(2, 0, "t", std::nullopt);
    controller.replaceText(3, 0, "u", std::nullopt, ChangeOrigin::silent);
    EXPECT_FALSE(controller.undo());
    EXPECT_EQ(controller.document(), plain("satu\n"));
}

TEST(RichTextController, FormatSplitsInlineLineAndEmbedAttributes) {
    const std::string image = R"({"insert":{"image":"i"}})";
    // Inline attributes go to text and embeds but skip line feeds, line attributes go to the line
    // feed of each line the range touches, and style goes to embeds only. In the first row the
    // range 1 to 4 covers "b", a line feed and "c", so the lines "ab" and "cd" become headers and
    // "ef" does not. A range that ends on a line feed does not reach the next line.
    const struct {
        const char *name;
        std::string document;
        qsizetype index;
        qsizetype length;
        Json attributes;
        std::string expected;
    } cases[] = {
        {"header over two lines",
         R"([{"insert":"ab\ncd\nef\n"}])",
         1,
         3,
         {{"header", 1}},
         R"([{"insert":"ab"},{"insert":"\n","attributes":{"header":1}},{"insert":"cd"},)"
         R"({"insert":"\n","attributes":{"header":1}},{"insert":"ef\n"}])"},
        {"range ending on a line feed",
         R"([{"insert":"ab\ncd\n"}])",
         0,
         3,
         {{"list", "bullet"}},
         R"([{"insert":"ab"},{"insert":"\n","attributes":{"list":"bullet"}},)"
         R"({"insert":"cd\n"}])"},
        {"empty range: the caret's line",
         R"([{"insert":"ab\ncd\n"}])",
         4,
         0,
         {{"align", "right"}},
         R"([{"insert":"ab\ncd"},{"insert":"\n","attributes":{"align":"right"}}])"},
        {"bold skips line feeds",
         R"([{"insert":"ab\ncd\n"}])",
         0,
         5,
         {{"bold", true}},
         R"([{"insert":"ab","attributes":{"bold":true}},{"insert":"\n"},)"
         R"({"insert":"cd","attributes":{"bold":true}},{"insert":"\n"}])"},
        {"bold up to the final line feed",
         R"([{"insert":"ab\n"}])",
         0,
         3,
         {{"italic", true}},
         R"([{"insert":"ab","attributes":{"italic":true}},{"insert":"\n"}])"},
        {"both kinds at once",
         R"([{"insert":"ab\ncd\n"}])",
         1,
         1,
         {{"bold", true}, {"header", 2}},
         R"([{"insert":"a"},{"insert":"b","attributes":{"bold":true}},)"
         R"({"insert":"\n","attributes":{"header":2}},{"insert":"cd\n"}])"},
        {"a null removes",
         R"([{"insert":"abc","attributes":{"bold":true,"italic":true}},)"
         R"({"insert":"\n"}])",
         1,
         1,
         {{"bold", nullptr}},
         R"([{"insert":"a","attributes":{"bold":true,"italic":true}},)"
         R"({"insert":"b","attributes":{"italic":true}},)"
         R"({"insert":"c","attributes":{"bold":true,"italic":true}},{"insert":"\n"}])"},
        {"style goes to embeds only",
         "[" + image + R"(,{"insert":"ab"},)" + image + R"(,{"insert":"\n"}])",
         0,
         4,
         {{"style", "width: 10; height: 20;"}},
         R"([{"insert":{"image":"i"},"attributes":{"style":"width: 10; height: 20;"}},)"
         R"({"insert":"ab"},)"
         R"({"insert":{"image":"i"},"attributes":{"style":"width: 10; height: 20;"}},)"
         R"({"insert":"\n"}])"},
        {"inline ones go to embeds too",
         "[" + image + R"(,{"insert":"ab\n"}])",
         0,
         2,
         {{"bold", true}, {"style", "width: 1; height: 1;"}},
         R"([{"insert":{"image":"i"},"attributes":{"bold":true,"style":"width: 1; height: 1;"}},)"
         R"({"insert":"a","attributes":{"bold":true}},{"insert":"b\n"}])"},
        {"line attribute on a line holding an embed",
         "[" + image + R"(,{"insert":"\nx\n"}])",
         0,
         1,
         {{"align", "center"}},
         "[" + image + R"(,{"insert":"\n","attributes":{"align":"center"}},{"insert":"x\n"}])"},
        {"range starting inside an operation",
         R"([{"insert":"abc\ndef\n"}])",
         5,
         10,
         {{"underline", true}, {"indent", 1}},
         R"([{"insert":"abc\nd"},{"insert":"ef","attributes":{"underline":true}},)"
         R"({"insert":"\n","attributes":{"indent":1}}])"},
    };
    for (const auto &c : cases) {
        Controller controller(doc(c.document));
        EXPECT_TRUE(controller.format(c.index, c.length, c.attributes)) << c.name;
        EXPECT_EQ(controller.document(), doc(c.expected)) << c.name;
        // One undo must take back the whole format, even where it changed text and line feeds at
        // several places.
        ASSERT_TRUE(controller.undo()) << c.name;
        EXPECT_EQ(controller.document(), doc(c.document)) << c.name;
    }
}

// Three ways to ask for nothing: an empty object, a value that is no object, and the removal of an
// attribute that the text does not have. None may leave a history step, or an undo would appear to
// do nothing.
TEST(RichTextController, FormatRefusesWhatChangesNothing) {
    Controller controller(plain("ab\n"));
    SignalLog log(controller);
    EXPECT_FALSE(controller.format(0, 2, Json::object()));
    EXPECT_FALSE(controller.format(0, 2, Json("bold")));
    EXPECT_FALSE(controller.format(0, 2, {{"bold", nullptr}}));
    EXPECT_EQ(controller.document(), plain("ab\n"));
    EXPECT_EQ(log.documentChanged, 0);
    EXPECT_FALSE(controller.canUndo());
}

TEST(RichTextController, InlineAttributesAtTheCaretWaitForTypedText) {
    Controller controller(plain("ab\ncd\n"), TextSelection::collapsed(1));
    SignalLog log(controller);
    // Returns true although the document stays as it is: the attribute is remembered for the next
    // typed text. That is worth one changed signal, but no document signal and no undo step.
    EXPECT_TRUE(controller.format(1, 0, {{"bold", true}}));
    EXPECT_EQ(controller.document(), plain("ab\ncd\n"));
    EXPECT_TRUE(delta::sameJson(controller.toggledAttributes(), {{"bold", true}}));
    EXPECT_EQ(log.documentChanged, 0);
    EXPECT_EQ(log.changed, 1);
    EXPECT_FALSE(controller.canUndo());

    // With a line attribute, the line changes at once and the inline one still waits.
    EXPECT_TRUE(controller.format(1, 0, {{"italic", true}, {"header", 3}}));
    EXPECT_EQ(controller.document(),
              doc(R"([{"insert":"ab"},{"insert":"\n","attributes":{"header":3}},)"
                  R"({"insert":"cd\n"}])"));
    EXPECT_TRUE(
        delta::sameJson(controller.toggledAttributes(), {{"bold", true}, {"italic", true}}));
    EXPECT_TRUE(delta::sameJson(controller.selectionStyle(),
                                {{"bold", true}, {"italic", true}, {"header", 3}}))
        << controller.selectionStyle().dump();

    // Waiting attributes belong to one caret place. Moving away discards them, so text typed
    // elsewhere does not turn bold unexpectedly.
    controller.updateSelection(TextSelection::collapsed(2));
    EXPECT_TRUE(controller.toggledAttributes().is_null());
}

TEST(RichTextController, TypedTextInheritsTheCharacterBefore) {
    const Delta document = doc(R"([{"insert":"ab","attributes":{"bold":true,"header":1}},)"
                               R"({"insert":"\n"},{"insert":"go","attributes":{"link":"u"}},)"
                               R"({"insert":" x"},{"insert":"i","attributes":{"italic":true}},)"
                               R"({"insert":{"image":"p"},"attributes":{"bold":true}},)"
                               R"({"insert":"\n"}])");
    // Offsets: "ab" is 0 and 1, a line feed 2, the link "go" 3 and 4, " x" 5 and 6, "i" 7, the
    // image 8. At 4 the caret is inside the link and inherits it; at 5 it is behind the link and
    // does not. Toggled attributes are laid over the inherited ones, and a null among them removes
    // one, so a null bold at 1 leaves nothing.
    const struct {
        qsizetype offset;
        Json toggled;
        Json expected;
    } cases[] = {
        {0, nullptr, nullptr},
        {1, nullptr, {{"bold", true}}},  // a line attribute on text is not inherited
        {2, nullptr, {{"bold", true}}},
        {3, nullptr, nullptr},  // not across a line feed
        {4, nullptr, {{"link", "u"}}},
        {5, nullptr, nullptr},  // at the end of a link
        {7, nullptr, nullptr},
        {8, nullptr, {{"italic", true}}},
        {9, nullptr, nullptr},  // not from an embed
        {0, {{"underline", true}}, {{"underline", true}}},
        {1, {{"italic", true}}, {{"bold", true}, {"italic", true}}},
        {1, {{"bold", nullptr}}, nullptr},
        {5, {{"link", "v"}}, {{"link", "v"}}},
    };
    for (const auto &c : cases) {
        const Json typed = rich_text::typingAttributes(document, c.offset, c.toggled);
        EXPECT_TRUE(delta::sameJson(typed, c.expected))
            << c.offset << " " << c.toggled.dump() << ": " << typed.dump();
    }
}

TEST(RichTextController, StyleAtKeepsWhatTheWholeSelectionShares) {
    const Delta document = doc(R"([{"insert":"ab","attributes":{"bold":true,"italic":true}},)"
                               R"({"insert":"cd","attributes":{"bold":true}},)"
                               R"({"insert":"\n","attributes":{"header":1}},{"insert":"ef"},)"
                               R"({"insert":"\n","attributes":{"header":1,"align":"center"}},)"
                               R"({"insert":"gh","attributes":{"bold":true}},{"insert":"\n"}])");
    // Offsets: "ab" is 0 and 1, "cd" 2 and 3, "ef" 5 and 6, "gh" 8 and 9, with line feeds at 4, 7
    // and 10. Inline attributes must be shared by all the selected text, line attributes by all
    // its lines. From 1 to 7 the plain "ef" ends the bold, while both lines still have header 1
    // and only the second has an alignment.
    const struct {
        TextSelection selection;
        Json expected;
    } cases[] = {
        {{0, 2}, {{"bold", true}, {"italic", true}, {"header", 1}}},
        {{2, 0}, {{"bold", true}, {"italic", true}, {"header", 1}}},
        {{0, 4}, {{"bold", true}, {"header", 1}}},
        {{0, 5}, {{"bold", true}, {"header", 1}}},  // the line feed's own attributes are no text
        {{1, 7}, {{"header", 1}}},
        {{5, 7}, {{"header", 1}, {"align", "center"}}},
        {{5, 10}, Json::object()},
        {{8, 10}, {{"bold", true}}},
        {TextSelection::collapsed(3), {{"bold", true}, {"header", 1}}},
        {TextSelection::collapsed(0), {{"header", 1}}},
        {TextSelection::collapsed(5), {{"header", 1}, {"align", "center"}}},
        {TextSelection::collapsed(10), {{"bold", true}}},
        {TextSelection::none(), Json::object()},
    };
    for (const auto &c : cases) {
        // The null means that no attributes are waiting at the caret. A collapsed selection then
        // shows what typing there would inherit, together with the attributes of its line.
        const Json style = rich_text::styleAt(document, c.selection, nullptr);
        EXPECT_TRUE(delta::sameJson(style, c.expected))
            << c.selection.base << "-" << c.selection.extent << ": " << style.dump();
    }
}

TEST(RichTextController, AReadOnlyControllerRefusesEveryChange) {
    Controller controller(plain("abc\n"), TextSelection::collapsed(1));
    // Two edits and one undo fill both history lists first, so the refusals below can only come
    // from the read-only state and not from an empty history.
    controller.replaceText(0, 0, "x", std::nullopt);
    controller.replaceText(0, 0, "y", std::nullopt);
    ASSERT_TRUE(controller.undo());
    ASSERT_TRUE(controller.canUndo());
    ASSERT_TRUE(controller.canRedo());
    const Delta before = controller.document();
    controller.setReadOnly(true);
    // Connected after the preparation, so its counters start at zero for the refused calls.
    SignalLog log(controller);

    EXPECT_FALSE(controller.replaceText(0, 0, "z", std::nullopt));
    EXPECT_FALSE(controller.replace(0, 1, plain("z"), TextSelection::collapsed(0)));
    EXPECT_FALSE(controller.format(0, 2, {{"bold", true}}));
    EXPECT_FALSE(controller.format(1, 0, {{"bold", true}}));
    EXPECT_FALSE(controller.compose(Delta().insert("z"), std::nullopt));
    EXPECT_FALSE(controller.undo());
    EXPECT_FALSE(controller.redo());
    EXPECT_EQ(controller.document(), before);
    EXPECT_TRUE(controller.toggledAttributes().is_null());
    EXPECT_EQ(log.changed, 0);
    EXPECT_EQ(log.documentChanged, 0);
    EXPECT_EQ(log.selectionMoved, 0);

    controller.setReadOnly(false);
    // The read-only time has not cost the history anything: the step undone before it can still be
    // redone.
    EXPECT_TRUE(controller.redo());
    EXPECT_EQ(controller.document(), plain("yxabc\n"));
}

TEST(RichTextController, AMaximumLengthRefusesWhatWouldGrowPastIt) {
    struct Case {
        const char *name;
        QString document;  // the bound is 6, its final line feed counted
        std::function<bool(Controller &)> change;
        QString after;  // the document afterwards; empty: refused, reaching `refusedAt`
        // The length the document would have had, final line feed included. Adding "f" to "abcde"
        // and its line feed gives 7.
        qsizetype refusedAt = 0;
    };
    // A change is refused only if it makes the document longer and the result exceeds the bound.
    // Replacing one unit by two gives 6 - 1 + 2 = 7 and is refused, while an over-long document of
    // 9 may shrink to 7 although that is still above 6. Silent changes are exempt.
    const Case cases[] = {
        {"typing up to the bound", "abcd\n",
         [](Controller &c) { return c.replaceText(4, 0, "e", std::nullopt, ChangeOrigin::typing); },
         "abcde\n"},
        {"typing past it",
         "abcde\n",
         [](Controller &c) { return c.replaceText(5, 0, "f", std::nullopt, ChangeOrigin::typing); },
         {},
         7},
        {"a paste past it",
         "a\n",
         [](Controller &c) {
             // Built inside the function, so the large text exists only while its own row runs.
             return c.replaceText(0, 0, QString(5'000'000, u'x'), std::nullopt, ChangeOrigin::user);
         },
         {},
         5'000'002},
        {"a program insert past it",
         "abcde\n",
         [](Controller &c) { return c.compose(Delta().insert("z"), std::nullopt); },
         {},
         7},
        {"a replaced selection that grows past it",
         "abcde\n",
         [](Controller &c) { return c.replaceText(0, 1, "yz", std::nullopt); },
         {},
         7},
        {"a replaced selection of equal length", "abcde\n",
         [](Controller &c) { return c.replaceText(0, 1, "z", std::nullopt); }, "zbcde\n"},
        {"formats", "abcde\n",
         [](Controller &c) {
             return c.format(0, 2, {{"bold", true}});
         },
         "abcde\n"},
        {"an over-long document shrinking, still over", "abcdefgh\n",
         [](Controller &c) { return c.replaceText(0, 3, "z", std::nullopt); }, "zdefgh\n"},
        {"a silent replacement past it", "abcde\n",
         [](Controller &c) {
             return c.compose(Delta().insert("wxyz"), std::nullopt, ChangeOrigin::silent);
         },
         "wxyzabcde\n"},
    };
    for (const Case &row : cases) {
        Controller controller(plain(row.document), TextSelection::collapsed(0));
        // Setting a bound below the present length cuts nothing: the over-long row keeps its nine
        // units until an edit is made.
        controller.setMaximumLength(6);
        std::vector<qsizetype> refused;
        QObject::connect(&controller, &Controller::lengthRefused,
                         [&refused](qsizetype length) { refused.push_back(length); });
        SignalLog log(controller);
        const bool done = row.change(controller);
        // An empty expected text can stand for a refusal because an accepted change leaves at
        // least the final line feed.
        EXPECT_EQ(done, !row.after.isEmpty()) << row.name;
        EXPECT_EQ(controller.document().plainText(), row.after.isEmpty() ? row.document : row.after)
            << row.name;
        EXPECT_EQ(refused, row.after.isEmpty() ? std::vector<qsizetype>{row.refusedAt}
                                               : std::vector<qsizetype>{})
            << row.name;
        if (row.after.isEmpty()) {
            EXPECT_EQ(log.documentChanged, 0) << row.name;
            EXPECT_FALSE(controller.canUndo()) << row.name;
        }
    }

    // Undo and redo bring back what the history holds, whatever the bound.
    Controller controller(plain("abcdef\n"));
    // Leaves "def" and its line feed, exactly the bound of 4 set next. The undo then grows the
    // document to 7, which an ordinary edit could not do.
    controller.replaceText(0, 3, "", std::nullopt);
    controller.setMaximumLength(4);
    EXPECT_TRUE(controller.undo());
    EXPECT_EQ(controller.document().plainText(), "abcdef\n");
    EXPECT_TRUE(controller.redo());
    EXPECT_TRUE(controller.undo());
    EXPECT_EQ(controller.document().plainText(), "abcdef\n");
}

TEST(RichTextController, OffsetsCountUtf16Units) {
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two units
    // The units are "a" at 0, the character at 1 and 2, "b" at 3 and the line feed at 4, so the
    // caret stands behind "b".
    Controller controller(plain("a" + face + "b\n"), TextSelection::collapsed(4));
    EXPECT_EQ(controller.length(), 5);
    controller.replaceText(0, 0, face, std::nullopt);
    // The inserted character moves the caret by two units, from 4 to 6, and removing the second
    // one below takes it back to 4.
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(6));
    controller.format(3, 2, {{"bold", true}});
    EXPECT_EQ(controller.document(),
              Delta().insert(face + "a").insert(face, {{"bold", true}}).insert("b\n"));
    controller.replaceText(3, 2, "", std::nullopt);
    EXPECT_EQ(controller.document(), plain(face + "ab\n"));
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(4));
}

TEST(RichTextController, RangesNeverSplitASurrogatePair) {
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The halves of the pair are units 1 and 2, and "b" is 3. A start inside the pair moves behind
    // it, and the length is then counted from there: removing one unit from 2 takes "b", not half
    // a character. An end inside the pair moves behind it too, so removing one unit from 1 takes
    // the whole character.
    const struct {
        const char *name;
        qsizetype index;
        qsizetype length;
        Json attributes;  // null: remove the range
        Delta expected;
    } cases[] = {
        {"removal starting inside", 2, 1, nullptr, plain("a" + face + "\n")},
        {"removal ending inside", 1, 1, nullptr, plain("ab\n")},
        {"removal of the first half", 0, 2, nullptr, plain("b\n")},
        {"format ending inside",
         0,
         2,
         {{"bold", true}},
         Delta().insert("a" + face, {{"bold", true}}).insert("b\n")},
        {"format starting inside",
         2,
         2,
         {{"bold", true}},
         Delta().insert("a" + face).insert("b", {{"bold", true}}).insert("\n")},
    };
    for (const auto &c : cases) {
        Controller controller(plain("a" + face + "b\n"));
        if (c.attributes.is_null()) {
            EXPECT_TRUE(controller.replaceText(c.index, c.length, "", std::nullopt)) << c.name;
        } else {
            EXPECT_TRUE(controller.format(c.index, c.length, c.attributes)) << c.name;
        }
        EXPECT_EQ(controller.document(), c.expected) << c.name;
        EXPECT_TRUE(controller.document().isDocument()) << c.name;
    }
}

TEST(RichTextController, NoSelectionEverFallsBetweenTheHalvesOfAPair) {
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    {
        // A removal after the character with the caret given inside it.
        Controller controller(plain(face + "x\n"));
        // The start 1 lies inside the pair and moves to 2, so only "x" is removed. The given caret
        // 1 would split the pair as well and is moved to 2.
        EXPECT_TRUE(controller.replace(1, 2, Delta(), TextSelection::collapsed(1)));
        EXPECT_EQ(controller.document(), plain(face + "\n"));
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(2));
        // Typing there keeps the character whole.
        type(controller, "a");
        type(controller, "b");
        EXPECT_EQ(controller.document(), plain(face + "ab\n"));
    }
    {
        Controller controller(plain(face + "\n"));
        // Each end is corrected separately: from 0 to 1 only the extent moves, which makes the
        // selection cover the whole character.
        controller.updateSelection({1, 1});
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(2));
        controller.updateSelection({0, 1});
        EXPECT_EQ(controller.selection(), (TextSelection{0, 2}));
    }
    {
        // Undo and redo restore selections recorded inside the pair to its end.
        Controller controller(plain("a" + face + "\n"), TextSelection::collapsed(2));
        // The selection given to the constructor is corrected like a later one: 2 lies between the
        // halves at 1 and 2 and becomes 3.
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(3));
        // With "a" gone the pair starts at 0, so the given caret 1 is now inside it and moves to
        // 2.
        EXPECT_TRUE(controller.replaceText(0, 1, "", TextSelection::collapsed(1)));
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(2));
        controller.undo();
        EXPECT_EQ(controller.document(), plain("a" + face + "\n"));
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(3));
        controller.redo();
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(2));
    }
}

// Compose refuses such a change as a whole, whereas replaceText clamps its range. The document has
// three units; retaining 3 and removing 2 would reach to 5.
TEST(RichTextController, AChangeReachingPastTheDocumentIsRefused) {
    Controller controller(plain("ab\n"));
    SignalLog log(controller);
    EXPECT_FALSE(controller.compose(Delta().retain(10).insert("x"), std::nullopt));
    EXPECT_FALSE(controller.compose(Delta().retain(3).remove(2), std::nullopt));
    EXPECT_EQ(controller.document(), plain("ab\n"));
    EXPECT_EQ(log.documentChanged, 0);
    EXPECT_FALSE(controller.canUndo());
}

TEST(RichTextController, RandomEditsKeepTheDocumentWholeAndUndoAllRestoresIt) {
    const Delta original = doc(R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}},)"
                               R"({"insert":"some "},{"insert":"bold","attributes":{"bold":true}},)"
                               R"({"insert":{"image":"p"}},{"insert":" text\n"}])");
    const std::vector<Json> formats = {
        {{"bold", true}},
        {{"bold", nullptr}},
        {{"italic", true}},
        {{"header", 2}},
        {{"header", nullptr}},
        {{"list", "bullet"}},
        {{"link", "https://a"}},
        {{"style", "width: 5; height: 5;"}},
        {{"underline", true}, {"align", "center"}},
    };
    const std::vector<QString> texts = {"x", "yz", "\n", "a\nb",
                                        QString::fromUtf8("\xF0\x9F\x98\x80")};
    // Fixed seeds make a failure repeatable with the same standard library. Another one may draw
    // other numbers, because the standard leaves the method of the distribution open.
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        std::mt19937 random(seed);
        const auto pick = [&random](qsizetype from, qsizetype to) {
            return std::uniform_int_distribution<qsizetype>(from, to)(random);
        };
        Controller controller(original, TextSelection::collapsed(0));
        ManualClock clock;
        clock.attach(controller);
        SignalLog log(controller);
        Delta previous = original;
        for (int step = 0; step < 150; ++step) {
            // Pauses fall on both sides of the one second that ends a typing step, so typed
            // changes are sometimes joined and sometimes not.
            clock.now += pick(0, 1500);
            // Reaches a little past both ends of the document, and the length below can be
            // negative, so clamping is exercised together with everything else.
            const qsizetype index = pick(-2, controller.length() + 2);
            const qsizetype length = pick(-1, 6);
            switch (pick(0, 5)) {
            case 0:
            case 1: {
                // Silent is left out on purpose: it would empty the history, and undoing
                // everything could then no longer lead back to the original.
                const auto origin = std::array{ChangeOrigin::program, ChangeOrigin::typing,
                                               ChangeOrigin::user}[std::size_t(pick(0, 2))];
                Delta with;
                if (pick(0, 3) == 0)
                    with.insertEmbed({{"image", "q"}});
                else
                    with.insert(texts[std::size_t(pick(0, qsizetype(texts.size()) - 1))]);
                controller.replace(index, length, with, std::nullopt, origin);
                break;
            }
            case 2:
                controller.replaceText(index, length, "", std::nullopt);
                break;
            case 3:
                controller.format(index, length,
                                  formats[std::size_t(pick(0, qsizetype(formats.size()) - 1))]);
                break;
            case 4:
                controller.undo();
                break;
            case 5:
                controller.redo();
                break;
            }
            // About one step in four also moves the selection, often with an extent past the end,
            // which must be clamped.
            if (pick(0, 3) == 0)
                controller.updateSelection({pick(0, controller.length()), pick(0, 99)});
            const Delta &document = controller.document();
            ASSERT_TRUE(document.isDocument())
                << "seed " << seed << " step " << step << ": " << document.toJsonText()
                << " before " << previous.toJsonText();
            // Kept for the message above, which shows the document from before the failing step.
            previous = document;
            ASSERT_TRUE(document.plainText().endsWith(u'\n'))
                << "seed " << seed << " step " << step;
            ASSERT_FALSE(document.ops().back().isEmbed()) << "seed " << seed << " step " << step;
            // The caret may stand in front of the final line feed but never behind it, even after
            // a change has shortened the text.
            ASSERT_TRUE(controller.selection().end() < controller.length())
                << "seed " << seed << " step " << step;
        }
        // A copy is needed, since the undos below change the controller's own document and this
        // one is compared after the redos.
        const Delta edited = controller.document();
        int undone = 0;
        while (controller.undo())
            ++undone;
        EXPECT_EQ(controller.document(), original) << "seed " << seed;
        // Steps undone during the edits may wait on the redo list beyond these.
        for (int step = 0; step < undone; ++step)
            ASSERT_TRUE(controller.redo()) << "seed " << seed;
        EXPECT_EQ(controller.document(), edited) << "seed " << seed;
        // Guards against a run in which no edit took effect, where the comparisons above would
        // prove nothing.
        EXPECT_GT(log.documentChanged, 0);
    }
}

}  // namespace
