// The snapshot's helpers: the title brought onto one line, and the author to-dos a solution flow
// holds.

#include "lib/delta/delta.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/node_content/node_snapshot_utils.h"
#include "shared/rich_content/embeds/todo/author_todo_embed.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"

#include <gtest/gtest.h>

namespace node_content {
namespace {

using delta::Delta;
using delta::Json;

TEST(SanitizeTitleDelta, OneLineInsertsOnly) {
    // Each row pairs a title document with the exact JSON text that should be saved for it.
    struct TitleCase {
        const char *name;
        Delta title;
        const char *saved;
    };
    const Json bold = Json::parse(R"({"bold":true})");
    const Json formula = Json::parse(R"({"formula":"x"})");
    // Breaks inside the title become a space and the last one stays: "A\nB\n" gives "A B\n".
    // Blanks at the end vanish only when a break precedes them, so "A\r\n  \n" gives "A\n",
    // whereas the two blanks in "A  " followed by a bold "b" are kept.
    const std::vector<TitleCase> cases{
        {"two lines", Delta().insert("A\nB\n"), R"([{"insert":"A B\n"}])"},
        {"only a line feed", Delta().insert("\n"), R"([{"insert":"\n"}])"},
        {"a bold word", Delta().insert("粗", bold).insert("\n"),
         R"([{"insert":"粗","attributes":{"bold":true}},{"insert":"\n"}])"},
        {"carriage returns and trailing blanks", Delta().insert("A\r\n  \n"),
         R"([{"insert":"A\n"}])"},
        {"trailing blanks without a break stay",
         Delta().insert("A  ").insert("b", bold).insert("\n"),
         R"([{"insert":"A  "},{"insert":"b","attributes":{"bold":true}},{"insert":"\n"}])"},
        {"an embed with its attributes",
         Delta().insert("a").insertEmbed(formula, bold).insert("\n"),
         R"([{"insert":"a"},{"insert":{"formula":"x"},"attributes":{"bold":true}},{"insert":"\n"}])"},
        {"retains and deletes dropped", Delta().retain(3).insert("t").remove(2),
         R"([{"insert":"t\n"}])"},
        {"line attributes lost", Delta().insert("h").insert("\n", Json::parse(R"({"header":1})")),
         R"([{"insert":"h\n"}])"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sanitizeTitleDelta(row.title).toJsonText(), row.saved);
    }
    // A lone retain, which changes no text, still counts as a local content change.
    EXPECT_TRUE(isUserLocalContentChange(Delta().retain(1)));
}

std::string textWithMarks(std::initializer_list<bool> resolved) {
    Delta document;
    // The counter starts afresh on each call, so marks in different texts share ids. The expected
    // total of 4 therefore also shows that marks are not merged by id across texts.
    int id = 0;
    for (const bool done : resolved) {
        document.insertEmbed(rich_content::AuthorTodoEmbed::fromData(
                                 QString::number(++id), 0, "x", done, 7,
                                 *rich_content::parseTodoTimestamp(u"2026-01-02T03:04:05.006"))
                                 .insertValue());
    }
    document.insert("\n");
    return document.toJsonText();
}

TEST(SolutionFlowTodoCount, CountsUnresolvedMarksOfTheThreeTexts) {
    protocol::SolutionFlow flow;
    auto first = std::make_shared<protocol::SolutionSegment>();
    first->derivationDelta = QString::fromStdString(textWithMarks({false, true}));
    first->outputDelta = QString::fromStdString(textWithMarks({false}));
    // Text that cannot be parsed adds nothing and does not stop the count.
    first->narrativeDelta = "not json";
    auto second = std::make_shared<protocol::SolutionSegment>();
    second->narrativeDelta = QString::fromStdString(textWithMarks({false, false}));
    flow.segments = {first, second};
    // The first segment gives 1 from its derivation, where the second mark is resolved, and 1 from
    // its output; the second segment gives 2 from its narrative.
    EXPECT_EQ(solutionFlowTodoCount(flow), 4);
    EXPECT_EQ(solutionFlowTodoCount(protocol::SolutionFlow{}), 0);
}

}  // namespace
}  // namespace node_content
