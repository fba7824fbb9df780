/*
 * Pins down how a title is read and rewritten when one string may be either plain text with
 * [[math:...]] markers or the JSON of an operation list. Tables pair an input with its expected
 * result, and the tests share no state, so they can run in any order. Formulas made from markers
 * go through expectFreshFormula, which does not fix their template id. Runs are flattened to one
 * line by describe, and a shortened title is read back through titleRuns before it is compared.
 */
#include "lib/rich_text/math_payload.h"
#include "lib/rich_text/title_delta.h"
#include "support/qt_printers.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using delta::Delta;
using delta::Json;
using rich_text::TitleNode;
using rich_text::TitleNodeKind;
using rich_text::TitleRun;
using test_support::u8;

namespace delta {
// Prints a Delta's JSON; defined with the Delta tests of this executable.
void PrintTo(const Delta &value, std::ostream *out);
}  // namespace delta

namespace {

// A title delta holding one formula (given template id) and a closing line feed.
std::string formulaTitle(const char *latex, std::optional<double> fontSize = {}) {
    Json ops = Json::array();
    ops.push_back({{"insert", rich_text::buildLegacySafeMathInsert(u8(latex), fontSize, u8("t"))}});
    ops.push_back({{"insert", "\n"}});
    return ops.dump();
}

// Builds balanced arrays, one inside another: nested(3) is "[[[]]]". Large depths test that
// parsing neither throws nor exhausts the stack.
std::string nested(int depth) {
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

// A title counts as a delta when the whole text parses as an array that is empty or has an object
// with an insert key, whatever the value of that key or the other entries. Hence
// [1,"x",{"insert":"a"}] is one and [1,2] is not. An unclosed array or text after it makes the
// title plain.
TEST(TitleDelta, TellsTitleDeltasFromPlainTitles) {
    const struct {
        std::string text;
        bool delta;
    } rows[] = {
        {"", false},
        {"   ", false},
        {"\n\t ", false},
        {"[]", true},
        {" [ ]\n", true},
        {R"([{"insert":"a\n"}])", true},
        {R"([{"insert":null}])", true},
        {R"([{"insert":5}])", true},
        {R"([1,"x",{"insert":"a"}])", true},
        {R"([{"insert":"a","attributes":7}])", true},
        {"hello", false},
        {"[[math:x%5E2]]", false},
        {R"({"insert":"a\n"})", false},
        {R"({"ops":[{"insert":"a\n"}]})", false},
        {R"([{"retain":3},{"delete":1}])", false},
        {"[1,2]", false},
        {"[[]]", false},
        {"123", false},
        {R"("[]")", false},
        {R"([{"insert":"a\n"})", false},
        {R"([{"insert":"a\n"}] x)", false},
        {nested(50000), false},
    };
    // The message is cut to 80 bytes because the deepest row is 100000 long.
    for (const auto &row : rows)
        EXPECT_EQ(rich_text::isTitleDelta(u8(row.text)), row.delta) << row.text.substr(0, 80);
}

TEST(TitleDelta, PlainTextOfTitles) {
    // Line feeds at the very end go, however many, but inner ones stay: "a\nb\n\n\n" gives "a\nb".
    // Other blanks stop the trimming, so " a\r\n \n" loses just its last line feed. Embeds that
    // are no readable formula, such as a custom one whose math is 7, show as "[embed]", while a
    // formula becomes its marker with the LaTeX percent-escaped.
    const struct {
        std::string title;
        std::string plain;
    } rows[] = {
        // Plain titles come back as they are.
        {"", ""},
        {"  a\n b \n", "  a\n b \n"},
        {"x [[math:x%5E2]] y", "x [[math:x%5E2]] y"},
        {R"([{"retain":3}])", R"([{"retain":3}])"},
        {"not json", "not json"},
        // Title deltas.
        {"[]", ""},
        {R"([{"insert":"a\nb\n\n\n"}])", "a\nb"},
        {R"([{"insert":" a\r\n \n"}])", " a\r\n "},
        {R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b\n"}])", "ab"},
        {formulaTitle("x^2"), "[[math:x%5E2]]"},
        {R"([{"insert":"s "},{"insert":{"math":"y z"}},{"insert":"\n"}])", "s [[math:y%20z]]"},
        {R"([{"insert":{"image":"a.png"}},{"insert":5},{"retain":1},3,{"insert":"t\n"}])",
         "[embed][embed][embed]t"},
        {R"([{"insert":{"custom":"{\"math\":7}"}},{"insert":"\n\n"}])", "[embed]"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(rich_text::titleDeltaToPlainText(u8(row.title)), u8(row.plain)) << row.title;
}

// A closing line feed is added when the text has none, so "abc" and "abc\n" give the same delta.
// Markers are not turned into formulas here. The strings are compared exactly, which also fixes
// that "/" and Chinese characters are written unescaped.
TEST(TitleDelta, TitleDeltaOfPlainText) {
    const struct {
        std::string text;
        std::string delta;
    } rows[] = {
        {"", R"([{"insert":"\n"}])"},
        {"abc", R"([{"insert":"abc\n"}])"},
        {"abc\n", R"([{"insert":"abc\n"}])"},
        {" a\nb ", R"([{"insert":" a\nb \n"}])"},
        {"x [[math:y]]", R"([{"insert":"x [[math:y]]\n"}])"},
        {"q\"b\\s/\t中", R"([{"insert":"q\"b\\s/\t中\n"}])"},
    };
    for (const auto &row : rows) {
        const QString delta = rich_text::plainTextToTitleDelta(u8(row.text));
        EXPECT_EQ(delta, u8(row.delta)) << row.text;
        EXPECT_TRUE(rich_text::isTitleDelta(delta));
    }
}

TEST(TitleDelta, PlainTextSurvivesTheTripThroughATitleDelta) {
    // None of these ends in a line feed, since that would be lost on the way back. The last
    // literal is split in two because a hex escape takes every hex digit that follows: "\xBFb"
    // would be read as one longer escape.
    const char *texts[] = {"abc", " a\nb ", "x [[math:y]] z", "中 \"q\"",
                           ("\xEF\xBB\xBF"
                            "bom")};
    for (const char *text : texts) {
        QString plain = u8(text);
        // Makes sure the case really starts with U+FEFF, whether or not the conversion from UTF-8
        // kept the mark.
        if (std::string_view(text).starts_with("\xEF\xBB\xBF") && !plain.startsWith(QChar(0xFEFF)))
            plain.prepend(QChar(0xFEFF));
        EXPECT_EQ(rich_text::titleDeltaToPlainText(rich_text::plainTextToTitleDelta(plain)), plain)
            << text;
    }
}

TEST(TitleDelta, LeadingByteOrderMarksInJsonStringsAreText) {
    const QString two = QString(2, QChar(0xFEFF));
    const struct {
        std::string title;
        QString plain;
    } rows[] = {
        {"[{\"insert\":\"\xEF\xBB\xBF"
         "a\\n\"}]",
         QChar(0xFEFF) + u8("a")},
        {"[{\"insert\":\"\xEF\xBB\xBF\xEF\xBB\xBF\\n\"}]", two},
        {"[{\"insert\":\"\\ufeff\\ufeff\\ufeffa\\n\"}]", QString(3, QChar(0xFEFF)) + u8("a")},
        {"[{\"insert\":{\"math\":\"\xEF\xBB\xBF\xEF\xBB\xBFx\"}},{\"insert\":\"\\n\"}]",
         rich_text::encodeMathPlainText(two + u8("x"))},
    };
    for (const auto &row : rows)
        EXPECT_EQ(rich_text::titleDeltaToPlainText(u8(row.title)), row.plain) << row.title;
}

// The LaTeX and template id of a formula embed in the envelope, with no other fields set.
void expectFreshFormula(const delta::Op &op, const char *latex) {
    // The ASSERTs guard the dereferences further down. When one fails, this helper returns and its
    // caller carries on.
    ASSERT_TRUE(op.isEmbed());
    EXPECT_TRUE(op.attributes.is_null());
    ASSERT_EQ(op.embedType(), "custom");
    const auto formula = rich_text::decodeMathInsert(op.embed);
    ASSERT_TRUE(formula);
    EXPECT_EQ(formula->latex, u8(latex));
    EXPECT_FALSE(formula->fontSize);
    EXPECT_FALSE(formula->visual);
    ASSERT_TRUE(formula->templateId);
    // The id is made when the formula is, so it can be required to be there but not compared with
    // a fixed value.
    EXPECT_FALSE(formula->templateId->isEmpty());
}

TEST(TitleDelta, DocumentsOfEmptyAndUnreadableTitlesAreTheEmptyDocument) {
    // One bad operation costs the whole document: the good "a\n" after a retain is lost too, as is
    // the "a" before {"other":1}. An embed must have a single key, so {"a":1,"b":2} is bad as
    // well.
    const std::string titles[] = {
        "",
        "[]",
        R"([{"insert":5}])",
        R"([{"retain":1},{"insert":"a\n"}])",
        R"([{"insert":{"a":1,"b":2}}])",
        R"([{"insert":"a"},{"other":1}])",
        R"([{"insert":"a","attributes":7}])",
    };
    for (const std::string &title : titles)
        EXPECT_EQ(rich_text::titleToDocument(u8(title)), Delta::emptyDocument()) << title;
}

TEST(TitleDelta, DocumentOfATitleDeltaKeepsItsOperations) {
    const Json bold = {{"bold", true}};
    // In the last row the added line feed has no attributes, so it stays an operation of its own
    // and does not join the bold "a".
    const struct {
        std::string title;
        Delta document;
    } rows[] = {
        {R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b\n"}])",
         Delta().insert("a", bold).insert("b\n")},
        {R"([{"insert":{"image":"p.png"},"attributes":{"width":"3"}},{"insert":"\n"}])",
         Delta().insertEmbed({{"image", "p.png"}}, {{"width", "3"}}).insert("\n")},
        // Markers inside a title delta are text: only plain titles hold formulas as markers.
        {R"([{"insert":"[[math:x]]\n"}])", Delta().insert("[[math:x]]\n")},
        // A title written elsewhere may not end its line; the document does.
        {R"([{"insert":"a","attributes":{"bold":true}}])", Delta().insert("a", bold).insert("\n")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(rich_text::titleToDocument(u8(row.title)), row.document) << row.title;
}

TEST(TitleDelta, DocumentOfAPlainTitleTurnsMarkersIntoFormulas) {
    // Blank text is still text: three spaces are kept and get a line feed, where the empty title
    // gives the empty document.
    EXPECT_EQ(rich_text::titleToDocument(u8("   ")), Delta().insert("   \n"));
    EXPECT_EQ(rich_text::titleToDocument(u8("a\n")), Delta().insert("a\n"));

    const QString title = u8("a [[math:x%5E2]] b");
    const Delta document = rich_text::titleToDocument(title);
    // The document is indexed next, so a wrong count has to end the test here.
    ASSERT_EQ(document.ops().size(), 3u) << document.toJsonText();
    EXPECT_EQ(document.ops()[0], Delta().insert("a ").ops()[0]);
    expectFreshFormula(document.ops()[1], "x^2");
    // The closing line feed joins the text after the marker, so " b" becomes " b\n" and no fourth
    // operation appears.
    EXPECT_EQ(document.ops()[2], Delta().insert(" b\n").ops()[0]);
    EXPECT_EQ(rich_text::titleDeltaToPlainText(title), title);

    // A percent sign with no two hex digits after it is no escape, so the payload becomes the
    // LaTeX unchanged. With no text after the formula, the line feed is an operation by itself.
    const Delta malformed = rich_text::titleToDocument(u8("[[math:50%]]"));
    ASSERT_EQ(malformed.ops().size(), 2u);
    expectFreshFormula(malformed.ops()[0], "50%");
    EXPECT_EQ(malformed.ops()[1], Delta().insert("\n").ops()[0]);
}

TEST(TitleDelta, CleaningLeavesADeltaWithoutMarkersAlone) {
    const Json bold = {{"bold", true}};
    // Near misses: "[[math" with no colon starts no marker, and a marker inside an embed's value
    // is not text, so cleaning leaves it there. The empty delta stays empty.
    const Delta inputs[] = {
        Delta(),
        Delta().insert("plain [[math text\n", bold),
        Delta().retain(3).insert("x").remove(2),
        Delta().insertEmbed({{"custom", R"({"math":"[[math:x]]"})"}}).insert("\n"),
    };
    for (const Delta &input : inputs)
        EXPECT_EQ(rich_text::cleanExternalDelta(input), input) << input.toJsonText();
}

TEST(TitleDelta, CleaningKeepsIncompleteMarkersAsText) {
    // Each text misses one condition: a payload that is not empty, two closing brackets, some
    // closing at all, no single "]" inside the payload, two opening brackets, and lower-case
    // "math".
    const char *texts[] = {"[[math:]]",    "[[math:x]", "[[math:x",
                           "[[math:a]b]]", "[math:x]]", "[[Math:x]]"};
    for (const char *text : texts) {
        const Delta input = Delta().insert(u8(text), {{"italic", true}}).insert("\n");
        EXPECT_EQ(rich_text::cleanExternalDelta(input), input) << text;
    }
}

// The shape of a cleaned delta: text operations as (text, attributes), formulas by LaTeX.
struct CleanedOp {
    const char *text = nullptr;  // null: a formula
    // Read only when text is null.
    const char *latex = nullptr;
    // For a text, null means that it must have no attributes. Formulas ignore this field, as
    // expectFreshFormula demands none in any case.
    Json attributes = nullptr;
};

void expectCleaned(const Delta &input, const std::vector<CleanedOp> &expected) {
    const Delta cleaned = rich_text::cleanExternalDelta(input);
    SCOPED_TRACE(cleaned.toJsonText());
    // Keeps expected[index++] within range, since a wrong count returns before the loop.
    ASSERT_EQ(cleaned.ops().size(), expected.size());
    std::size_t index = 0;
    for (const delta::Op &op : cleaned.ops()) {
        const CleanedOp &want = expected[index++];
        if (want.text) {
            EXPECT_FALSE(op.isEmbed());
            EXPECT_EQ(op.text, u8(want.text));
            EXPECT_TRUE(delta::sameAttributes(op.attributes.get(), want.attributes));
        } else {
            expectFreshFormula(op, want.latex);
        }
    }
}

TEST(TitleDelta, CleaningCutsTextAtMarkers) {
    const Json bold = {{"bold", true}};
    // The text on both sides keeps its bold, and the formula cut out between them takes none.
    expectCleaned(Delta().insert("a[[math:x]]b\n", bold),
                  {{"a", nullptr, bold}, {nullptr, "x"}, {"b\n", nullptr, bold}});
    // Markers that touch leave no empty text between or around them.
    expectCleaned(Delta().insert("[[math:a]][[math:b%20c]]"), {{nullptr, "a"}, {nullptr, "b c"}});
    // The leftmost start wins and its payload runs to the first "]]", so the second "[[math:"
    // becomes part of the LaTeX.
    expectCleaned(Delta().insert("[[math:[[math:x]]!"), {{nullptr, "[[math:x"}, {"!"}});
    // An empty payload does not end the search: the failed marker stays text, and the one after it
    // is still found.
    expectCleaned(Delta().insert("[[math:]] [[math:y]]"), {{"[[math:]] "}, {nullptr, "y"}});
    // A single "]" ends the attempt at a payload. The search then goes on and finds the next
    // start, leaving "[[math:a]" as text.
    expectCleaned(Delta().insert("[[math:a][[math:b]]"), {{"[[math:a]"}, {nullptr, "b"}});
    // A plus stays a plus and does not mean a space, as it would in form data. Three escaped bytes
    // decode to one character.
    expectCleaned(Delta().insert("[[math:a+b]][[math:%E4%B8%AD]]"),
                  {{nullptr, "a+b"}, {nullptr, "中"}});
    // Undecodable payloads are taken as they stand.
    expectCleaned(Delta().insert("[[math:%C3%28]][[math:%zz]]"),
                  {{nullptr, "%C3%28"}, {nullptr, "%zz"}});
}

TEST(TitleDelta, CleaningDecodesPayloadsAsUtf8Escapes) {
    // Decoding is all or nothing: in "%41%zz" the first escape is a valid "A", but the second is
    // not, so both stay as written. Bytes that are well-formed escapes must also be valid UTF-8,
    // which rules out overlong forms (%C0%AF), surrogates (%ED%A0%80) and values above U+10FFFF
    // (%F4%90%80%80). The row with %00 gives its length, 3, because the view would otherwise stop
    // at the zero.
    const struct {
        std::u16string_view payload;
        std::u16string_view latex;
    } rows[] = {
        {u"%c3%a9", u"é"},
        {u"%F0%9F%98%80", u"😀"},
        {u"%2B+%20", u"++ "},
        {u"%25%5D%5D", u"%]]"},
        {u"%EF%BB%BFx", u"\uFEFFx"},
        {u"a%00b", std::u16string_view(u"a\0b", 3)},
        {u"中😀", u"中😀"},
        // Malformed escapes and invalid UTF-8: the payload is the LaTeX as it stands.
        {u"%", u"%"},
        {u"x%4", u"x%4"},
        {u"%C3", u"%C3"},
        {u"%80", u"%80"},
        {u"%C0%AF", u"%C0%AF"},
        {u"%E0%80%80", u"%E0%80%80"},
        {u"%ED%A0%80", u"%ED%A0%80"},
        {u"%F4%90%80%80", u"%F4%90%80%80"},
        {u"%F8%80%80%80%80", u"%F8%80%80%80%80"},
        {u"%E4%B8", u"%E4%B8"},
        {u"%41%zz", u"%41%zz"},
    };
    // Takes the length from the view, so the zero character in one of the rows does not cut the
    // string short.
    const auto text = [](std::u16string_view units) {
        return QString(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
    };
    for (const auto &row : rows) {
        const QString payload = text(row.payload);
        SCOPED_TRACE(payload.toStdString());
        const Delta cleaned = rich_text::cleanExternalDelta(
            Delta().insert(QStringLiteral("[[math:") + payload + QStringLiteral("]]")));
        ASSERT_EQ(cleaned.ops().size(), 1u) << cleaned.toJsonText();
        const auto formula = rich_text::decodeMathInsert(cleaned.ops()[0].embed);
        ASSERT_TRUE(formula);
        EXPECT_EQ(formula->latex, text(row.latex));
    }
}

TEST(TitleDelta, CleaningCarriesOtherOperations) {
    const Json bold = {{"bold", true}};
    const Json width = {{"width", "3"}};
    // The marker's ten characters become one embed, yet the retain before it and the remove after
    // it keep their counts. The bold "b" starts as an operation of its own because its attributes
    // differ from the marker's, which gives five operations both before and after.
    const Delta input = Delta()
                            .retain(2)
                            .insertEmbed({{"image", "p.png"}}, width)
                            .insert("[[math:x]]")
                            .insert("b", bold)
                            .remove(1);
    const Delta cleaned = rich_text::cleanExternalDelta(input);
    ASSERT_EQ(cleaned.ops().size(), 5u) << cleaned.toJsonText();
    EXPECT_EQ(cleaned.ops()[0], input.ops()[0]);
    EXPECT_EQ(cleaned.ops()[1], input.ops()[1]);
    expectFreshFormula(cleaned.ops()[2], "x");
    EXPECT_EQ(cleaned.ops()[3], input.ops()[3]);
    EXPECT_EQ(cleaned.ops()[4], input.ops()[4]);
}

TEST(TitleDelta, AppendsASuffix) {
    // The result is a delta even for a plain title, with the suffix before one closing line feed
    // and the title's other line feeds removed: "foo\nbar" and "!" give "foobar!\n". The suffix
    // does not take on the formatting of the text before it, so after a bold "abc" it goes into a
    // plain operation. Entries that are no inserts are dropped, and attributes that are empty or
    // no object are ignored, which lets "a", "b" and "c" join into one text. An insert of 5 is
    // carried along as it is.
    const struct {
        std::string title;
        const char *suffix;
        std::string result;
    } rows[] = {
        {"abc", " (2)", R"([{"insert":"abc (2)\n"}])"},
        {"", "x", R"([{"insert":"x\n"}])"},
        {"   ", "x", R"([{"insert":"   x\n"}])"},
        {"[]", "x", R"([{"insert":"x\n"}])"},
        {"foo\nbar", "!", R"([{"insert":"foobar!\n"}])"},
        {R"([{"insert":"foo\nbar\n"}])", "!", R"([{"insert":"foobar!\n"}])"},
        {R"([{"insert":"abc","attributes":{"bold":true}},{"insert":"\n"}])", "x",
         R"([{"insert":"abc","attributes":{"bold":true}},{"insert":"x\n"}])"},
        {R"([{"attributes":{"bold":true},"insert":"a"},{"insert":"b","attributes":{"bold":true}}])",
         "c", R"([{"insert":"ab","attributes":{"bold":true}},{"insert":"c\n"}])"},
        {R"([{"retain":1},{"insert":"a","attributes":5},7,{"insert":"b","attributes":{}},{"insert":"\n"}])",
         "c", R"([{"insert":"abc\n"}])"},
        {R"([{"insert":{"image":"p"},"attributes":{"w":1}},{"insert":"\n"}])", "s",
         R"([{"insert":{"image":"p"},"attributes":{"w":1}},{"insert":"s\n"}])"},
        {R"([{"insert":5},{"insert":"\n"}])", "s", R"([{"insert":5},{"insert":"s\n"}])"},
        {"x [[math:y]]", "z", R"([{"insert":"x [[math:y]]z\n"}])"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(rich_text::appendTitleSuffix(u8(row.title), u8(row.suffix)), u8(row.result))
            << row.title;

    const std::string formula = formulaTitle("x");
    // The suffix cannot join a formula, so it gets an operation of its own, which also takes the
    // closing line feed.
    const QString withFormula = rich_text::appendTitleSuffix(u8(formula), u8(" s"));
    EXPECT_EQ(rich_text::titleDeltaToPlainText(withFormula), u8("[[math:x]] s"));
    EXPECT_EQ(withFormula.count(u'\n'), 0);  // the JSON escapes its one line feed
    EXPECT_TRUE(withFormula.endsWith(u8(R"({"insert":" s\n"}])")));
}

TEST(TitleDelta, AnEmptySuffixOrAnUnreadableTitleGivesTheTitleBack) {
    // With nothing to add, the string itself comes back: a plain title is not turned into a delta,
    // and its spaces and line feeds stay.
    const std::string titles[] = {"abc", "", "  a\n", R"([{"insert":"a"}])", "[]"};
    for (const std::string &title : titles)
        EXPECT_EQ(rich_text::appendTitleSuffix(u8(title), QString()), u8(title)) << title;

    // An embed nesting deeper than a document may: the title is not rewritten.
    std::string deep = R"([{"insert":{"x":)" + nested(300) + R"(}},{"insert":"\n"}])";
    EXPECT_EQ(rich_text::appendTitleSuffix(u8(deep), u8("s")), u8(deep));
}

TEST(TitleDelta, PlainNodeTitleFallsBack) {
    const QString blank = u8("  ");
    // The title's plain text, trimmed, wins when anything is left of it: "  a b \n" gives "a b".
    // Otherwise the fallback is used, and when that is empty too, a section gets "精讲" and a
    // problem an empty string. No node at all gives the fallback alone. An image counts as
    // content, since it reads as "[embed]".
    const struct {
        std::optional<TitleNode> node;
        const char *fallback;
        std::string expected;
    } rows[] = {
        {std::nullopt, "", ""},
        {std::nullopt, "F", "F"},
        {TitleNode{blank, TitleNodeKind::section}, "", "精讲"},
        {TitleNode{blank, TitleNodeKind::problem}, "", ""},
        {TitleNode{blank, TitleNodeKind::section}, "F", "F"},
        {TitleNode{blank, TitleNodeKind::problem}, "F", "F"},
        {TitleNode{u8("[]"), TitleNodeKind::section}, "", "精讲"},
        {TitleNode{u8(R"([{"insert":" \n\n"}])"), TitleNodeKind::problem}, "F", "F"},
        {TitleNode{u8("  a b \n"), TitleNodeKind::section}, "F", "a b"},
        {TitleNode{u8(formulaTitle("x^2")), TitleNodeKind::section}, "F", "[[math:x%5E2]]"},
        {TitleNode{u8(R"([{"insert":{"image":"p"}},{"insert":"\n"}])"), TitleNodeKind::problem},
         "F", "[embed]"},
    };
    // The message checks the node first, because some rows have none and reading its title would
    // then be undefined.
    for (const auto &row : rows)
        EXPECT_EQ(rich_text::plainNodeTitle(row.node, u8(row.fallback)), u8(row.expected))
            << (row.node ? row.node->title.toStdString() : "(none)");
    // Leaving the fallback out gives the same answer as an empty one.
    EXPECT_EQ(rich_text::plainNodeTitle(TitleNode{blank, TitleNodeKind::section}), u8("精讲"));
}

// Writes the runs one after another with nothing between them, so a single string comparison
// checks their kind, order and content.
std::string describe(const std::vector<TitleRun> &runs) {
    std::string out;
    for (const TitleRun &run : runs) {
        switch (run.kind) {
        case TitleRun::Kind::text:
            // Attributes are printed only when set, so an unexpected one shows up as a mismatch.
            out += "text(" + run.text.toStdString() +
                   (run.attributes.is_null() ? "" : " " + run.attributes.dump()) + ")";
            break;
        case TitleRun::Kind::formula:
            // The size is cut to a whole number, so 24 prints as "@24", and 24.5 would as well.
            // Rows should use whole sizes.
            out += "formula(" + run.latex.toStdString() +
                   (run.fontSize ? " @" + std::to_string(int(*run.fontSize)) : "") + ")";
            break;
        case TitleRun::Kind::embed:
            out += "embed(" + run.text.toStdString() + ")";
            break;
        }
    }
    return out;
}

TEST(TitleDelta, RunsOfATitle) {
    // Closing line feeds leave no trace: "a\n\n" is one run of "a", "\n\n" gives none, and a bold
    // "a\n" keeps its bold without the line feed. Blank text is still a run. An insert of 5 makes
    // the title unreadable, so it has no runs, just as its document is the empty one.
    const struct {
        std::string title;
        std::string runs;
    } rows[] = {
        {"", ""},
        {"[]", ""},
        {"   ", "text(   )"},
        {"a\n\n", "text(a)"},
        {R"([{"insert":"a\nb\n"}])", "text(a\nb)"},
        {R"([{"insert":"\n\n"}])", ""},
        {"a [[math:x]] b", "text(a )formula(x)text( b)"},
        {"[[math:x]]", "formula(x)"},
        {formulaTitle("y", 24), "formula(y @24)"},
        {R"([{"insert":"a","attributes":{"bold":true}},{"insert":"\n"}])",
         R"(text(a {"bold":true}))"},
        {R"([{"insert":"a\n","attributes":{"bold":true}}])", R"(text(a {"bold":true}))"},
        {R"([{"insert":{"image":"p"}},{"insert":"x"},{"insert":{"math":"z"}}])",
         "embed([embed])text(x)formula(z)"},
        {R"([{"insert":5}])", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(describe(rich_text::titleRuns(u8(row.title))), row.runs) << row.title;
}

TEST(TitleDelta, MalformedTitlesNeverThrow) {
    // The deep nesting sits inside a JSON string, with its quotes escaped. The outer list is valid
    // and shallow, so the depth is met only when the custom string is parsed in turn, and there
    // the 20000 objects are never closed.
    std::string deepInsert = R"([{"insert":{"custom":")";
    for (int i = 0; i < 20000; ++i)
        deepInsert += R"({\"math\":)";
    deepInsert += R"("}},{"insert":"\n"}])";
    // These cover cut-off JSON, a lone surrogate and a zero character written as escapes, null or
    // wrongly typed embeds, nesting at the top and inside an insert, a byte order mark before the
    // list, and bytes that are not UTF-8.
    const std::string titles[] = {
        "[",
        "{",
        "]]",
        "[{",
        R"([{"insert":)",
        R"([{"insert":"\ud800"}])",
        R"([{"insert":"a\u0000b\n"}])",
        R"([{"insert":{"math":null}},{"insert":{"custom":null}},{"insert":{"custom":"["}}])",
        R"([{"insert":{"custom":{"math":{"latex":1}}}}])",
        nested(20000),
        R"([{"insert":)" + nested(20000) + "}]",
        deepInsert,
        "\xEF\xBB\xBF[]",
        std::string("[[math:\xC3\x28]]"),
    };
    for (const std::string &title : titles) {
        SCOPED_TRACE(title.substr(0, 60));
        const QString text = u8(title);
        // The return values are dropped because the calls just have to come back. The document is
        // held to more: whatever the input, it must be a valid one that ends in a line feed.
        EXPECT_NO_THROW({
            rich_text::isTitleDelta(text);
            rich_text::titleDeltaToPlainText(text);
            const Delta document = rich_text::titleToDocument(text);
            EXPECT_TRUE(document.isDocument());
            EXPECT_TRUE(document.plainText().endsWith(u'\n'));
            rich_text::plainTextToTitleDelta(text);
            rich_text::appendTitleSuffix(text, u8("s"));
            rich_text::plainNodeTitle(TitleNode{text, TitleNodeKind::section});
            rich_text::titleRuns(text);
            rich_text::titleStart(text, 1, 1);
        });
    }
    // A lone surrogate in the text itself.
    const QString lone = QString(QChar(0xDC00)) + u8("[[math:x]]");
    // Built from a code unit, as UTF-8 has no valid form for a lone surrogate. The three
    // operations are the surrogate as text, the formula and the closing line feed.
    const Delta document = rich_text::titleToDocument(lone);
    ASSERT_EQ(document.ops().size(), 3u) << document.toJsonText();
    expectFreshFormula(document.ops()[1], "x");
    // The surrogate must not spoil the JSON that is written: the result still has to parse as a
    // title delta.
    EXPECT_TRUE(rich_text::isTitleDelta(rich_text::appendTitleSuffix(lone, u8("s"))));
}

bool hasLoneSurrogate(const QString &text) {
    for (qsizetype at = 0; at < text.size(); ++at) {
        // A high surrogate with a low one after it is a pair, and both units are stepped over. A
        // high one at the end or before anything else is alone, and so is a low one met by itself.
        if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
            ++at;
        else if (text[at].isSurrogate())
            return true;
    }
    return false;
}

// What a start shows: its runs, described as above.
std::string startRuns(const rich_text::TitleStart &start) {
    return describe(rich_text::titleRuns(start.title));
}

TEST(TitleDelta, AStartOfATitleWithinItsBoundsIsTheTitle) {
    // The bounds below are 10 characters and 3 lines. "abcdefghij" has exactly 10, "a\nb\nc" has
    // exactly 3 lines, and the three line feeds that close a title add no lines.
    const std::string titles[] = {
        "",
        "abc",
        R"([{"insert":"abc\n"}])",
        // At the bound exactly, and with the line feeds that close it.
        "abcdefghij",
        R"([{"insert":"abcdefghij\n\n\n"}])",
        "a\nb\nc",
        formulaTitle("x^2"),
    };
    for (const std::string &title : titles) {
        const rich_text::TitleStart start = rich_text::titleStart(u8(title), 10, 3);
        EXPECT_FALSE(start.cut) << title;
        // The very string comes back, so a plain title stays plain and closing line feeds are
        // kept.
        EXPECT_EQ(start.title, u8(title));
    }
}

// The cut falls between characters as a reader counts them: a surrogate pair, a letter with
// its combining mark or a family emoji joined by zero-width joiners is one character; a formula
// or another embed is kept or left out whole; the mark "…" closes the last line kept.
TEST(TitleDelta, AStartCutsAtCharacterBoundariesAndMarksTheCut) {
    // Three emoji and two joiners make five code points and eight UTF-16 units, yet they count as
    // one character.
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::string accented = "e\xCC\x81";
    // The mark comes on top of the bound: ten characters are kept and then "…" is added. In "ab
    // cdefgh" the first four are "ab" and two spaces, and the spaces go, leaving "ab…". With a
    // bound of 3, "ab" and a formula just fit; with 2 the formula is left out whole. A space
    // before a kept formula stays, since it is not at the cut. The mark is plain text, so it joins
    // plain text but stands apart after bold text or a formula.
    const struct {
        std::string title;
        int graphemes;
        int lines;
        std::string runs;
    } rows[] = {
        {"abcdefghijkl", 10, 3, "text(abcdefghij…)"},
        {"命题：函数在区间上单调递增，故最小值在左端点取得。", 6, 3, "text(命题：函数在…)"},
        {emoji + emoji + emoji + emoji, 3, 3, "text(" + emoji + emoji + emoji + "…)"},
        {accented + accented + accented, 2, 3, "text(" + accented + accented + "…)"},
        {family + family + "x", 1, 3, "text(" + family + "…)"},
        {"a\nb\nc\nd", 10, 2, "text(a\nb…)"},
        // Spaces and line feeds before the cut go: the mark stands after the last word.
        {"ab \n\ncd", 10, 2, "text(ab…)"},
        {"ab   cdefgh", 4, 3, "text(ab…)"},
        // A formula is one character, never split; the text of a plain title's marker too.
        {R"([{"insert":"ab"},{"insert":{"math":"x^2"}},{"insert":"cd\n"}])", 3, 3,
         "text(ab)formula(x^2)text(…)"},
        {R"([{"insert":"ab"},{"insert":{"math":"x^2"}},{"insert":"cd\n"}])", 2, 3, "text(ab…)"},
        {"a [[math:x%5E2]] bcdefgh", 3, 3, "text(a )formula(x^2)text(…)"},
        {R"([{"insert":{"image":"p"}},{"insert":"abcdef\n"}])", 3, 3, "embed([embed])text(ab…)"},
        // Attributes of the text kept stay on it.
        {R"([{"insert":"abcdef","attributes":{"bold":true}},{"insert":"\n"}])", 3, 3,
         R"(text(abc {"bold":true})text(…))"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        const rich_text::TitleStart start =
            rich_text::titleStart(u8(row.title), row.graphemes, row.lines);
        EXPECT_TRUE(start.cut);
        // A cut title is a delta even when it was cut from a plain one.
        EXPECT_TRUE(rich_text::isTitleDelta(start.title)) << start.title.toStdString();
        EXPECT_EQ(startRuns(start), row.runs);
        EXPECT_FALSE(hasLoneSurrogate(rich_text::titleDeltaToPlainText(start.title)));
    }
}

// A title of any length gives a start of the bound's size: 50 KB of text with formulas.
TEST(TitleDelta, AStartOfALongTitleIsBounded) {
    Json ops = Json::array();
    // The size is measured on the JSON, in bytes, and each pass adds one full line of the title.
    while (ops.dump().size() < 50000) {
        ops.push_back({{"insert", "由函数的单调性可知，当自变量增大时函数值随之增大；"}});
        ops.push_back({{"insert", {{"math", "\\frac{a}{b}"}}}});
        ops.push_back({{"insert", "\n"}});
    }
    // A line has 25 characters and a formula, so four lines come to 104, below the 160 allowed. It
    // is therefore the line bound that cuts here.
    const rich_text::TitleStart start = rich_text::titleStart(u8(ops.dump()), 160, 4);
    ASSERT_TRUE(start.cut);
    const QString plain = rich_text::titleDeltaToPlainText(start.title);
    EXPECT_TRUE(plain.endsWith(u8("…")));
    // Four lines have at most three line feeds between them.
    EXPECT_LE(plain.count(u'\n'), 3);
    // Counts the JSON around the text as well, so neither the content nor its wrapping may grow
    // with the source.
    EXPECT_LT(start.title.size(), 1000);
    EXPECT_TRUE(plain.startsWith(u8("由函数的单调性可知")));
}

// Whether a title reads blank is answered as its plain text answers it, from its first
// operation when that tells, from all of it otherwise.
TEST(TitleDelta, ReadsBlankAsItsPlainTextDoes) {
    // Starts with a comma, so it fits between a first operation and the one that closes the list.
    std::string longTail;
    for (int i = 0; i < 2000; ++i)
        longTail += R"(,{"insert":"很长的文字很长的文字很长的文字"})";
    // Several rows would mislead a reader that looks at the start alone. A first operation with
    // "a" settles nothing if the list is never closed, though such a title is plain text and not
    // blank either. A list with just a retain is no delta, so its own characters count as text. A
    // blank first operation says nothing about the rest, as the long tail shows.
    const std::string titles[] = {
        "",
        "   ",
        "a",
        "[]",
        "[ ]",
        R"([{"insert":"\n"}])",
        R"([{"insert":"  \n"},{"insert":"\n"}])",
        R"([{"insert":"  \n"},{"insert":"b\n"}])",
        R"([{"insert":"a"}])"
        "\n",
        R"([{"insert":"a")",
        R"([{"insert":" "},{"insert":{"image":"p"}}])",
        R"([{"insert":{"math":""}}])",
        R"([{"retain":1}])",
        R"([{"attributes":{"bold":true},"insert":"x"}])",
        R"([{"insert":"\ud800"}])",
        R"([5,{"insert":"a"}])",
        "\xEF\xBB\xBF[{\"insert\":\"a\"}]",
        R"([{"insert":"a"})" + longTail + R"(,{"insert":"\n"}])",
        R"([{"insert":" "})" + longTail + R"(,{"insert":"\n"}])",
    };
    for (const std::string &title : titles) {
        SCOPED_TRACE(title.substr(0, 80));
        const QString text = u8(title);
        // The table holds no answers: the expected value is worked out from titleDeltaToPlainText
        // on the spot, so the two functions must agree, and a change to one has to be matched in
        // the other.
        EXPECT_EQ(rich_text::titleReadsBlank(text),
                  rich_text::titleDeltaToPlainText(text).trimmed().isEmpty());
    }
}

}  // namespace
