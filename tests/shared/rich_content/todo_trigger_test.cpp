// The "/todo" rule that every editor offering to-do marks shares: taken out only when it stands
// just before a collapsed caret, and the caret left where it began.

#include "lib/rich_text/controller.h"
#include "shared/rich_content/embeds/todo/todo_trigger.h"

#include <gtest/gtest.h>

namespace {

TEST(TodoTrigger, TakenOnlyJustBeforeACollapsedCaret) {
    const struct {
        const char *name;
        const char *text;  // the document's text, its final line break added
        rich_text::TextSelection selection;
        bool taken;
        const char *after;
        qsizetype caret;  // the collapsed caret afterwards, when taken
    } rows[] = {
        {"at the end", "ab/todo", {7, 7}, true, "ab\n", 2},
        {"alone", "/todo", {5, 5}, true, "\n", 0},
        {"mid-text", "x/todoy", {6, 6}, true, "xy\n", 1},
        {"a range ending after it", "ab/todo", {2, 7}, false, "ab/todo\n", 0},
        {"a backward range", "ab/todo", {7, 2}, false, "ab/todo\n", 0},
        {"fewer than five characters", "todo", {4, 4}, false, "todo\n", 0},
        {"caret not right after it", "/todo ", {6, 6}, false, "/todo \n", 0},
        {"another word", "/toDo", {5, 5}, false, "/toDo\n", 0},
        {"no selection", "/todo", rich_text::TextSelection::none(), false, "/todo\n", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        rich_text::Controller controller(
            delta::Delta().insert(QString::fromUtf8(row.text) + QStringLiteral("\n")),
            row.selection);
        EXPECT_EQ(rich_content::takeTodoTrigger(controller), row.taken);
        EXPECT_EQ(controller.document().plainText(), QString::fromUtf8(row.after));
        if (row.taken) {
            EXPECT_EQ(controller.selection(), rich_text::TextSelection::collapsed(row.caret));
        } else {
            EXPECT_EQ(controller.selection(), row.selection);
        }
    }
}

}  // namespace
