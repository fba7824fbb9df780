/*
 * Checks how inserting a block embed reshapes the lines around it, where the caret lands and what
 * a single undo restores. Each table row is a pair of short strings that marked() turns into a
 * document and a selection: the parameterised test loads the first into a Controller, inserts over
 * its selection and compares the outcome with the second. The later tests pass explicit offsets
 * instead, to cover line attributes, a caret before the embed and an offset beyond the end.
 */
#include "lib/rich_text/block_embed.h"
#include "lib/rich_text/controller.h"

#include <gtest/gtest.h>

#include <string>

using delta::Delta;
using delta::Json;
using rich_text::CaretPlacement;
using rich_text::ChangeOrigin;
using rich_text::Controller;
using rich_text::TextSelection;

namespace delta {
// Has to sit in the namespace of Delta: GoogleTest finds it by argument-dependent lookup when it
// prints a failed comparison.
void PrintTo(const Delta &value, std::ostream *out);
}  // namespace delta

// Named: the unity build merges anonymous namespaces of test files.
namespace block_embed_test {

const Json block = Json{{"custom", R"({"solution_flow":"{}"})"}};

// The block embed is written "B" in the cases' documents; "|" marks the caret, "[...]" a
// selection to replace.
struct BlockCase {
    const char *name;
    const char *before;
    const char *after;
};

inline void PrintTo(const BlockCase &row, std::ostream *out) {
    *out << row.before << " -> " << row.after;
}

// "ab[cd]ef" → its document and selection; "B" stands for the block embed.
struct Marked {
    Delta document;
    TextSelection selection;
};

// Offsets count document positions, so the markers themselves take none: "a[bc]d\n" gives the
// document "abcd\n" with base 1 and extent 3. Text without a marker leaves both at -1, and then
// only the document is of use.
Marked marked(const std::string &text) {
    Marked result;
    qsizetype offset = 0;
    qsizetype base = -1;
    qsizetype extent = -1;
    QString run;
    // Pending text must reach the document before an embed does, or the two would change places.
    // The run is empty when "B" opens the text or follows another "B".
    const auto flush = [&] {
        if (!run.isEmpty())
            result.document.insert(run);
        run.clear();
    };
    for (const char c : text) {
        if (c == '|' || c == '[') {
            // Setting both ends makes "|" a collapsed caret; after "[" the extent stays here until
            // "]" moves it.
            base = offset;
            extent = offset;
        } else if (c == ']') {
            extent = offset;
        } else if (c == 'B') {
            flush();
            result.document.insertEmbed(block);
            ++offset;
        } else {
            // Each byte becomes one character and one position, so the cases must keep to ASCII.
            run += QLatin1Char(c);
            ++offset;
        }
    }
    flush();
    result.selection = {base, extent};
    return result;
}

// A line break is added just on the side where the embed would share its line. "|\n" gains none,
// "ab\n|cd\n" gains one after the embed, "ab|\ncd\n" one before it, and "ab|cd\n" both, which
// moves the caret from 2 to 4.
const BlockCase blockCases[] = {
    {"EmptyDocument", "|\n", "B|\n"},
    {"StartOfLine", "ab\n|cd\n", "ab\nB|\ncd\n"},
    {"MiddleOfLine", "ab|cd\n", "ab\nB|\ncd\n"},
    {"EndOfLine", "ab|\ncd\n", "ab\nB|\ncd\n"},
    {"EndOfDocument", "ab|\n", "ab\nB|\n"},
    {"StartOfDocument", "|ab\n", "B|\nab\n"},
    {"AfterAnotherBlock", "ab\nB\n|\n", "ab\nB\nB|\n"},
    {"RightAfterAnotherBlockOnItsLine", "ab\nB|\n", "ab\nB\nB|\n"},
    {"BeforeAnotherBlock", "ab\n|B\n", "ab\nB|\nB\n"},
    {"SelectionInsideALine", "a[bc]d\n", "a\nB|\nd\n"},
    {"SelectionOfAWholeLine", "ab\n[cd]\nef\n", "ab\nB|\nef\n"},
    {"SelectionAcrossLines", "a[b\nc]d\n", "a\nB|\nd\n"},
};

class BlockEmbedInsertionTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockEmbedInsertionTest, TheBlockStandsOnALineOfItsOwn_CaretAfterIt) {
    const Marked before = marked(GetParam().before);
    const Marked after = marked(GetParam().after);
    Controller controller(before.document, before.selection);
    const TextSelection selection = controller.selection();
    ASSERT_TRUE(rich_text::insertBlockEmbed(controller, selection.start(),
                                            selection.end() - selection.start(), block,
                                            CaretPlacement::afterEmbed, ChangeOrigin::user));
    EXPECT_EQ(controller.document(), after.document);
    EXPECT_EQ(controller.selection(), after.selection);
    // One step takes it all back.
    ASSERT_TRUE(controller.undo());
    EXPECT_EQ(controller.document(), before.document);
}

// The row names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Rows, BlockEmbedInsertionTest, ::testing::ValuesIn(blockCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(BlockEmbedInsertionTest, TheSplitLineKeepsItsAttributes_TheBlockLineTakesNone) {
    const Json heading{{"header", 2}};
    Controller controller(
        Delta().insert(QStringLiteral("abcd")).insert(QStringLiteral("\n"), heading));
    ASSERT_TRUE(rich_text::insertBlockEmbed(controller, 2, 0, block, CaretPlacement::afterEmbed,
                                            ChangeOrigin::program));
    // A line's attributes sit on its line break, so splitting the heading needs the header on both
    // halves. The break that ends the embed's line is plain, like "cd", and so the two form one
    // insert.
    EXPECT_EQ(controller.document(), Delta()
                                         .insert(QStringLiteral("ab"))
                                         .insert(QStringLiteral("\n"), heading)
                                         .insertEmbed(block)
                                         .insert(QStringLiteral("\ncd"))
                                         .insert(QStringLiteral("\n"), heading));
}

TEST(BlockEmbedInsertionTest, CaretBeforeTheEmbed_StandsAtTheStartOfItsLine) {
    Controller controller(Delta().insert(QStringLiteral("abcd\n")));
    ASSERT_TRUE(rich_text::insertBlockEmbed(controller, 2, 0, block, CaretPlacement::beforeEmbed,
                                            ChangeOrigin::program));
    // "ab" and the added line break fill positions 0 to 2, so the embed starts at 3; a caret after
    // it would be at 4.
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(3));
}

TEST(BlockEmbedInsertionTest, AnOffsetPastTheFinalLineBreak_GoesBeforeIt) {
    Controller controller(Delta().insert(QStringLiteral("ab\n")));
    // The document is 3 long, so both the offset 99 and the length 5 overshoot. The final line
    // break must survive, with the embed placed after "ab" on a line of its own.
    ASSERT_TRUE(rich_text::insertBlockEmbed(controller, 99, 5, block, CaretPlacement::afterEmbed,
                                            ChangeOrigin::program));
    EXPECT_EQ(controller.document(), marked("ab\nB\n").document);
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(4));
}

}  // namespace block_embed_test
