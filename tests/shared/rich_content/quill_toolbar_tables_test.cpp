// The toolbar tables: the font size menu, the font style builder with its family groups, and
// inserting at the caret.

#include "lib/rich_text/controller.h"
#include "shared/rich_content/toolbar/quill_toolbar_tables.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using delta::Delta;
using delta::Json;
using rich_content::FontPlatform;
using rich_text::TextSelection;

TEST(QuillFontSizeItemsTest, ListsTheThirteenSizesInMenuOrder) {
    // Each pair is the label shown and the value stored. Three entries store a name ("small",
    // "large", "huge") and the rest a number as text. The order matters beyond looks: the next
    // test picks the body entry by its index.
    const std::vector<std::pair<const char *, const char *>> expected{
        {"小五（9）", "9"},
        {"五号（10.5）", "10.5"},
        {"备注（小四 / 12）", "small"},
        {"四号（14）", "14"},
        {"小三（15）", "15"},
        {"正文（默认 / 16）", "0"},
        {"小二（18）", "18"},
        {"副标题（二号 / 22）", "22"},
        {"标题（小一 / 24）", "large"},
        {"一号（26）", "26"},
        {"主标题（小初 / 36）", "huge"},
        {"初号（42）", "42"},
        {"特大（48）", "48"},
    };
    const rich_content::QuillFontSizeItems items = rich_content::buildQuillFontSizeItems();
    // Stops before the loop indexes `expected` with positions it might not have.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].first, QString::fromUtf8(expected[i].first)) << i;
        EXPECT_EQ(items[i].second, QString::fromUtf8(expected[i].second)) << i;
    }
}

TEST(QuillFontSizeItemsTest, TheBodyEntryClearsTheSizeOfTheSelectedText) {
    const auto items = rich_content::buildQuillFontSizeItems();
    // Index 5 is the sixth row of the menu, the body entry whose value is "0".
    const QString body = items.at(5).second;
    rich_text::Controller controller(Delta().insert(QStringLiteral("abc\n")));
    // The first pass sets size 22 so that the second has something to clear. The range 0 to 3
    // covers "abc" without the line feed; a size left behind would split the text into two inserts
    // and break the comparison.
    for (const QString &value : {QStringLiteral("22"), body})
        controller.format(0, 3, Json{{"size", rich_content::quillFontSizeAttribute(value)}});
    // One plain insert again: the size went, it was not set to "0".
    EXPECT_EQ(controller.document(), Delta().insert(QStringLiteral("abc\n")));
}

// An empty `expected` means the value yields no style at all, which differs from a style without
// fallbacks.
struct FontStyleCase {
    const char *name;
    FontPlatform platform;
    std::string attribute;
    Json value;
    std::optional<rich_text::FontStyle> expected;
};

// Returns an optional so that it can stand in the same table column as `std::nullopt`.
std::optional<rich_text::FontStyle> fontStyle(const char *family, QStringList fallbacks = {}) {
    return rich_text::FontStyle{QString::fromUtf8(family), std::move(fallbacks)};
}

TEST(QuillFontStyleBuilderTest, TurnsFontValuesIntoAFamilyWithFallbacks) {
    const auto win = FontPlatform::windows;
    const auto lin = FontPlatform::linuxDesktop;
    // A value is cut at commas, and blanks and matching quotes are stripped. If a piece belongs to
    // a group, the platform's own name becomes the family and the others follow in the order mac,
    // Windows, Linux, extras. Thus "Foo, 'Noto Serif SC'" on Windows gives SimSun, then Songti SC
    // and the Noto names, and Foo is dropped. Without a group the pieces themselves are used in
    // order.
    const std::vector<FontStyleCase> cases{
        {"not the font attribute", win, "size", "KaiTi", std::nullopt},
        {"a value that is not text", win, "font", 12, std::nullopt},
        {"an empty value", win, "font", "", std::nullopt},
        {"Clear", win, "font", "Clear", std::nullopt},
        {"only commas and blanks", win, "font", " , ,, ", std::nullopt},
        {"KaiTi", win, "font", "KaiTi", fontStyle("KaiTi", {"Kaiti SC", "serif"})},
        {"Consolas", win, "font", "Consolas",
         fontStyle("Consolas", {"Menlo", "monospace", "Noto Sans Mono CJK SC"})},
        {"the first piece picks the group", win, "font", "PingFang SC, sans-serif",
         fontStyle("Microsoft YaHei",
                   {"PingFang SC", "Noto Sans CJK SC", "Noto Sans SC", "sans-serif"})},
        {"serif alone is the serif group", win, "font", "serif",
         fontStyle("SimSun", {"Songti SC", "Noto Serif CJK SC", "Noto Serif SC", "serif"})},
        {"quoted names", win, "font", "\"FangSong\"",
         fontStyle("FangSong", {"STFangsong", "serif"})},
        {"a later piece picks the group", win, "font", "Foo, 'Noto Serif SC'",
         fontStyle("SimSun", {"Songti SC", "Noto Serif CJK SC", "Noto Serif SC", "serif"})},
        {"names match case-sensitively", win, "font", "kaiti", fontStyle("kaiti")},
        {"an unknown family alone", win, "font", "Arial", fontStyle("Arial")},
        {"an unknown family and another", win, "font", "Arial, Helvetica",
         fontStyle("Arial", {"Helvetica"})},
        {"single quotes then a bare name", win, "font", "'Times New Roman', Georgia",
         fontStyle("Times New Roman", {"Georgia"})},
        {"mismatched quotes stay", win, "font", "\"Foo'", fontStyle("\"Foo'")},
        {"on Linux the linux column is the family", lin, "font", "Microsoft YaHei",
         fontStyle("Noto Sans CJK SC",
                   {"PingFang SC", "Microsoft YaHei", "Noto Sans SC", "sans-serif"})},
        {"on Linux kai falls back past its generic family", lin, "font", "KaiTi",
         fontStyle("serif", {"Kaiti SC", "KaiTi"})},
        {"on macOS the mac column is the family", FontPlatform::mac, "font", "Consolas",
         fontStyle("Menlo", {"Consolas", "monospace", "Noto Sans Mono CJK SC"})},
    };
    for (const FontStyleCase &row : cases) {
        // The platform is an argument, so the three columns can be checked on any machine.
        const auto actual = rich_content::quillFontStyleFor(row.platform, row.attribute, row.value);
        // Both sides must agree on having a style before either is dereferenced; when neither has
        // one, the row is finished.
        ASSERT_EQ(actual.has_value(), row.expected.has_value()) << row.name;
        if (!actual)
            continue;
        EXPECT_EQ(actual->family, row.expected->family) << row.name;
        EXPECT_EQ(actual->fallbacks, row.expected->fallbacks) << row.name;
    }
}

struct InsertCase {
    const char *name;
    QString document;  // without its final line feed
    // Base and extent, in either order. Offsets count UTF-16 units, so an emoji stored as a
    // surrogate pair takes two.
    TextSelection selection;
    QString text;
    QString expected;
    // Where the collapsed caret must stand: the start of the replaced range plus the length of the
    // text.
    qsizetype caret;
};

// For {3, 7} the units 3 to 6 go and "π" lands at 3, leaving the caret at 4; {7, 3} gives the same
// because the lower end counts. Without a selection the text goes in front of the final line feed,
// so "abc" grows at offset 3. The emoji at 1 ends at 1 + 2 = 3.
TEST(InsertTextAtQuillCursorTest, ReplacesTheSelectionAndLeavesTheCaretAfterTheText) {
    const QString pi = QStringLiteral("π");
    const QString grin = QStringLiteral("😀");
    const std::vector<InsertCase> cases{
        {"a selection is replaced", "0123456789", {3, 7}, pi, "012π789", 4},
        {"a backward selection too", "0123456789", {7, 3}, pi, "012π789", 4},
        {"a caret inserts", "abc", TextSelection::collapsed(1), pi, "aπbc", 2},
        {"no selection appends before the line end", "abc", TextSelection::none(), pi, "abcπ", 4},
        {"an empty document", "", TextSelection::none(), pi, "π", 1},
        {"a pair counts two", "ab", TextSelection::collapsed(1), grin, "a😀b", 3},
        {"offsets after a pair", "😀xy", {2, 3}, pi, "😀πy", 3},
        {"an empty text removes the selection", "abcd", {1, 3}, QString(), "ad", 1},
    };
    for (const InsertCase &row : cases) {
        // Each row gets its own controller. The line feed is added here because a document ends
        // with one, so the empty document is really a single line feed.
        rich_text::Controller controller(Delta().insert(row.document + u'\n'));
        controller.updateSelection(row.selection);
        rich_content::insertTextAtQuillCursor(controller, row.text);
        EXPECT_EQ(controller.document().plainText(), row.expected + u'\n') << row.name;
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(row.caret)) << row.name;
    }
}

// Removing the selection and inserting the text must form one history entry. As two entries, a
// single undo would leave "012789" without the selected digits.
TEST(InsertTextAtQuillCursorTest, OneUndoStepGivesBackTheSelectedText) {
    rich_text::Controller controller(Delta().insert(QStringLiteral("0123456789\n")));
    controller.updateSelection({3, 7});
    rich_content::insertTextAtQuillCursor(controller, QStringLiteral("π"));
    ASSERT_TRUE(controller.undo());
    EXPECT_EQ(controller.document().plainText(), QStringLiteral("0123456789\n"));
}

}  // namespace
