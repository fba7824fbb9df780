/*
 * Tests Delta, a list of insert, retain and delete operations, from its JSON forms through
 * compose, invert and slice to the tree that holds it. Tables of small cases come first and pin
 * exact results. Later tests draw documents and changes from a seeded Generator and judge them by
 * separate means: normalFormFault looks at how the operations are cut, Model replays a change unit
 * by unit, and treeFault recounts the sums cached in the nodes. A generated change fits the
 * document it was drawn from, and an inverse is taken against the document as it stood before the
 * change.
 */
#include "lib/delta/delta.h"
#include "lib/delta/op_tree.h"
#include "lib/delta/parse_delta.h"
#include "support/property_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using delta::Delta;
using delta::Json;

namespace {}  // namespace

namespace delta {
// Failures print the Delta's JSON.
void PrintTo(const Delta &value, std::ostream *out) {
    *out << value.toJsonText();
}
}  // namespace delta

namespace {

// Comparing this text is stricter than comparing Deltas: it also fixes the order in which
// attribute keys come out, which == leaves open.
std::string written(const Delta &value) {
    return value.toJsonText();
}

// Some pushes leave no trace: empty text, zero counts, and an empty attribute object, which counts
// as no attributes, so retain(2) and retain(3, {}) give one retain of 5. Texts and counts join
// when their attributes agree, while two embeds side by side stay two operations.
TEST(Delta, NormalisesAsOperationsArePushed) {
    const struct {
        Delta built;
        const char *json;
    } rows[] = {
        {Delta().insert("ab").insert("cd"), R"([{"insert":"abcd"}])"},
        {Delta().insert("ab", {{"bold", true}}).insert("cd"),
         R"([{"insert":"ab","attributes":{"bold":true}},{"insert":"cd"}])"},
        {Delta().insert("").retain(0).remove(0), "[]"},
        {Delta().retain(2).retain(3, Json::object()), R"([{"retain":5}])"},
        {Delta().remove(1).remove(2), R"([{"delete":3}])"},
        // An insert after a delete goes before it.
        {Delta().retain(1).remove(2).insert("x"), R"([{"retain":1},{"insert":"x"},{"delete":2}])"},
        {Delta().remove(2).insert("x"), R"([{"insert":"x"},{"delete":2}])"},
        {Delta().insertEmbed({{"image", "a.png"}}).insertEmbed({{"image", "b.png"}}),
         R"([{"insert":{"image":"a.png"}},{"insert":{"image":"b.png"}}])"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(written(row.built), row.json);
        EXPECT_EQ(parse(row.json), row.built);
    }
}

TEST(Delta, ReadsBothStoredShapesAndRefusesMalformedOnes) {
    EXPECT_EQ(parse(R"({"ops":[{"insert":"a\n"}]})"), parse(R"([{"insert":"a\n"}])"));
    // The order of keys within an operation has no meaning, and null attributes read as none, so
    // the second insert equals one pushed without attributes.
    EXPECT_EQ(
        parse(R"([{"attributes":{"bold":true},"insert":"a"},{"insert":"b","attributes":null}])"),
        Delta().insert("a", {{"bold", true}}).insert("b"));
    // The rows are string views because one of them holds a NUL byte and gives its length, 4, by
    // hand. As a C string it would end at the NUL and read as "[]", a valid empty list, and the
    // row would no longer test anything about trailing text.
    for (std::string_view bad : std::initializer_list<std::string_view>{
             "", "{", "5", "{}", R"({"ops":5})", "[5]", "[{}]", R"([{"insert":"a","delete":1}])",
             R"([{"retain":-1}])", R"([{"retain":1.5}])", R"([{"delete":"2"}])",
             R"([{"insert":7}])", R"([{"insert":{}}])", R"([{"insert":{"a":1,"b":2}}])",
             R"([{"insert":"a","attributes":[1]}])", R"([{"delete":1,"attributes":{"bold":true}}])",
             R"([{"retain":99999999999999999999}])",
             // Text the JSON grammar refuses: trailing text (also after a NUL byte, where the JSON
             // parser would stop), raw control characters, lone surrogates, invalid UTF-8, reals
             // beyond a double, a mark that is not a byte-order mark.
             "[]x", std::string_view("[]\0x", 4), "[{\"insert\":\"a\x01\"}]",
             R"([{"insert":"\ud83d"}])", R"([{"insert":"\ude00"}])", "[{\"insert\":\"\xC0\x80\"}]",
             "[{\"insert\":\"\xED\xA0\x80\"}]", "[{\"insert\":\"\xF4\x90\x80\x80\"}]",
             R"([{"insert":"a","x":1e400}])", R"([{"insert":"a","x":[1,]}])",
             R"([{"insert":"\x"}])", R"([{"insert":"a"},])", "\xEF\xBB[]"}) {
        SCOPED_TRACE(bad);
        // Both entry points have to refuse the text, one by throwing and the other with an empty
        // optional.
        EXPECT_THROW(parse(bad), delta::DeltaFormatError);
        EXPECT_FALSE(Delta::tryFromJsonText(bad));
    }
    // Editors open a list only.
    EXPECT_THROW(Delta::fromJsonText(R"({"ops":[]})", Delta::Shapes::listOnly),
                 delta::DeltaFormatError);
    EXPECT_EQ(Delta::tryFromJsonText(R"([{"insert":"a"}])", Delta::Shapes::listOnly),
              Delta().insert("a"));
}

TEST(Delta, NamesWhatIsWrongWithMalformedText) {
    const struct {
        std::string_view text;
        const char *message;
    } rows[] = {
        {"[{\"insert\":\"a\x01\"}]", "control character in a string"},
        // Unterminated, whatever else the string holds.
        {"[{\"insert\":\"a\x01", "unterminated string"},
        {R"([{"insert":"\ud83d"}])", "a high surrogate without a low one"},
        {R"([{"insert":"\ud83d\u0041"}])", "a high surrogate without a low one"},
        {R"([{"insert":"\ude00"}])", "a low surrogate without a high one"},
        {R"([{"insert":"\x"}])", "invalid escape"},
        {R"([{"insert":"\u12"}])", "invalid \\u escape"},
        {"[{\"insert\":\"\xC0\x80\"}]", "invalid UTF-8"},
        {"[{\"\xED\xA0\x80\":1}]", "invalid UTF-8"},
        {R"([{"retain":1.}])", "malformed number"},
        {R"([{"insert":"a","x":-}])", "malformed number"},
        {R"([{"insert":"a","x":1e400}])", "number overflow"},
        {R"([{"retain":1e400}])", "number overflow"},
        {R"([{"insert":"a","x":[1,]}])", "expected a value"},
        {R"([{"insert":{"a":tru}}])", "expected a value"},
        {R"([{"insert":"a","x":{"y" 1}}])", "expected ':' after a key"},
        {R"([{"insert":"a","x":[1 2]}])", "expected ',' or the end of a list or object"},
        {R"([{"insert":"a","x":{"y":1,}}])", "expected a string"},
        {R"([{5:1}])", "expected a string"},
        {R"([{"insert":"a")", "unexpected end of text"},
        {R"([{"insert" "a"}])", "expected ':' after a key"},
        {R"([{"insert":"a"])", "expected ',' or '}' in an object"},
        {R"([{"insert":"a"}})", "expected ',' or ']' in a list"},
        {"[]x", "unexpected text after the document"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        // The error is caught by hand because EXPECT_THROW does not compare the message. Rows hold
        // the part that varies, and the common prefix is added in the comparison.
        try {
            parse(row.text);
            ADD_FAILURE() << "no error";
        } catch (const delta::DeltaFormatError &error) {
            EXPECT_EQ(error.what(), std::string("Malformed Delta JSON: ") + row.message);
        }
    }
}

TEST(Delta, ReadsTextAsItReadsParsedJson) {
    // Both readers get the same text here, and the rows gather places where they could part. With
    // a repeated key the last value decides, even when an earlier one would be refused alone:
    // "insert":5 followed by "insert":"a" is a valid insert, so a reader must not reject the 5 as
    // soon as it meets it.
    for (
        const char *text :
        {R"({"version":2,"ops":[{"insert":"a","x":{"y":[1,{"z":null}]}}],"more":[1]})",
         R"([{"insert":{"image":{"src":"a","size":[1,2]}},"attributes":{"width":{"px":3}}}])",
         R"([{"retain":3,"attributes":null},{"delete":0},{"insert":""}])", R"({"ops":[]})", "[]",
         // A repeated key keeps its last value.
         R"([{"insert":5,"insert":"a","attributes":[],"attributes":{"b":1,"b":null}}])",
         R"({"ops":[5],"ops":[{"insert":"b"}]})",
         R"([{"insert":{"f":1,"f":2}},{"retain":"x","retain":2}])",
         // Objects of texts only (a citation's payload, attributes), read without the parser:
         // escapes, a repeated key and its first place.
         R"([{"insert":{"proposition":"{\"id\":\"a\",\"text\":\"\u00e9\\n\"}"}},{"insert":"\n"}])",
         R"([{"insert":{"p":"x","p":"y"}},{"insert":"b","attributes":{"color":"#fff","font":"a","color":"#000"}}])",
         R"([{"insert":"c","attributes":{ "a" : "\u0000\ud83d\ude00" , "b":"" }}])",
         // Escapes, in keys too; a byte-order mark and white space around the text.
         R"([{"\u0069nsert":"\u00e9\ud83d\ude00\/\"\\\b\f\n\r\t\u0000"}])",
         "\xEF\xBB\xBF \r\n\t[{\"insert\" : \"\xF0\x9F\x98\x80\xE9\xA2\x98\" } ] \n",
         // A text that starts with U+FEFF keeps it.
         "[{\"insert\":\"\xEF\xBB\xBF"
         "a\"}]",
         // Numbers: "-0" counts as zero, tiny reals read as zero, huge integers as reals.
         R"([{"delete":-0},{"insert":"a","x":[1e-400,-1.5E+3,184467440737095516160]}])"}) {
        SCOPED_TRACE(text);
        // This asks for agreement between two routes, not for a particular result: a misreading
        // shared by both would pass, which is why a result that matters is pinned separately
        // below.
        EXPECT_EQ(Delta::fromJsonText(text), Delta::fromJson(Json::parse(text)));
    }

    // The literal is split after \xBF because a hex escape in C++ takes in the hex digits that
    // follow, and the letter a is one of them. The expected text has two characters: the mark
    // inside the string is kept, unlike one that stands before the whole document.
    EXPECT_EQ(parse("[{\"insert\":\"\xEF\xBB\xBF"
                    "a\"}]")
                  .plainText(),
              QString(QChar(0xFEFF)) + u'a');

    // Nesting deeper than any stack in a value that is passed over.
    const std::string deep =
        R"([{"insert":"a","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}]";
    // The limit on nesting applies to values that are kept. The key x is no part of an operation,
    // so its 100000 levels are skipped and the result is a plain insert; a reader that called
    // itself once per level would run out of stack here.
    EXPECT_EQ(parse(deep), Delta().insert("a"));

    // Kept values nest at most maxValueNesting deep, in both readers: deeper ones would
    // exhaust the stack of recursive JSON code (comparing, writing).
    const auto nested = [](int depth) {
        // Gives exactly `depth` levels, the innermost being the object: nested(3) is [[{}]]. The
        // depth must be at least 1, since depth - 1 becomes an unsigned length.
        return std::string(std::size_t(depth - 1), '[') + "{}" +
               std::string(std::size_t(depth - 1), ']');
    };
    // The object around x is a level too. With nested(maxValueNesting) inside it the value is one
    // level over the limit, in attributes as well as in an embed, and both readers must refuse it.
    for (const std::string &text :
         {R"([{"insert":"a","attributes":{"x":)" + nested(delta::maxValueNesting) + "}}]",
          R"([{"insert":{"x":)" + nested(delta::maxValueNesting) + "}}]"}) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_THROW(parse(text), delta::DeltaFormatError);
        EXPECT_THROW(Delta::fromJson(Json::parse(text)), delta::DeltaFormatError);
    }
    // One level fewer inside brings the whole embed to exactly maxValueNesting levels, which is
    // still accepted and written back unchanged. Together with the refusals above this pins the
    // limit from both sides.
    const std::string deepest = R"([{"insert":{"x":)" + nested(delta::maxValueNesting - 1) + "}}]";
    EXPECT_EQ(parse(deepest), Delta::fromJson(Json::parse(deepest)));
    EXPECT_EQ(parse(deepest).toJsonText(), deepest);
}

// A citation as a flow's texts carry it: the proposition's wording several times over, as JSON
// text within the embed's text, with escapes, CJK text and a surrogate pair.
std::string largeCitationEmbed(char variant) {
    // The wording ends up as JSON text inside JSON text inside JSON text, so its escapes grow with
    // each dump. A quote in a sentence has one backslash before it in `content`, three in the
    // payload's text and seven in the embed that is returned.
    Json ops = Json::array();
    for (int sentence = 0; sentence < 60; ++sentence)
        ops.push_back(
            {{"insert", "由函数 f(x) 单调递增可知 \"最小值\" 😀 " + std::to_string(sentence)}});
    const std::string content = ops.dump();
    // The variant is the first character of the id and nothing else, so two variants have the same
    // length and differ in a single byte.
    const Json payload = {{"id", std::string(1, variant) + "0c1d2e3-0000-4000-8000-000000000001"},
                          {"plainText", content},
                          {"contentDelta", content}};
    return Json{{"proposition", payload.dump()}}.dump();
}

TEST(Delta, ALargeEmbedMetAgainIsSharedAndStillJudgedWhereItStands) {
    const std::string embed = largeCitationEmbed('a');
    // The checks on sharing below are about a large embed. Should the builder above come to
    // produce a short one, the test stops here instead of failing later for a reason that is hard
    // to see.
    ASSERT_GT(embed.size(), 8192u);
    const std::string first = R"([{"insert":"由 "},{"insert":)" + embed + R"(},{"insert":"\n"}])";
    const std::string second =
        R"([{"insert":)" + embed + R"(,"attributes":{"bold":true}},{"insert":"可得\n"}])";
    const Delta one = parse(first);
    const Delta two = parse(second);
    EXPECT_EQ(one, Delta::fromJson(Json::parse(first)));
    EXPECT_EQ(two, Delta::fromJson(Json::parse(second)));
    // One value for both documents, not two copies of the wording.
    const auto embedOf = [](const Delta &document) -> const Json * {
        // The pointer leads to the value held by the document, so it may be used while that
        // document lives. Callers pass named Deltas, not temporaries.
        for (const delta::Op &op : document.ops())
            if (op.isEmbed())
                return &op.embed.get();
        return nullptr;
    };
    // Checked first because two null pointers would compare equal below. The comparison after it
    // is of addresses: equal contents in two separate copies would not satisfy it.
    ASSERT_NE(embedOf(one), nullptr);
    EXPECT_EQ(embedOf(one), embedOf(two));

    // The same wording with one character changed is a value of its own.
    std::string other = largeCitationEmbed('b');
    const Delta changed = parse(R"([{"insert":)" + other + "}]");
    // The two spellings are equally long and differ near their start, so matching a value by its
    // length or by its end would wrongly return the earlier one. The next line makes sure that the
    // new value also has the right content.
    EXPECT_NE(embedOf(changed), embedOf(one));
    EXPECT_EQ(*embedOf(changed), Json::parse(other));

    // What surrounds a value met before is still checked, and a spelling cut short or
    // malformed inside is refused however often it comes.
    std::string spoiled = embed;
    // Finds the first backslash followed by a quote, in the {\"id that opens the payload, and
    // turns the quote into x. The result {\xid holds an escape that JSON does not know, while the
    // length stays as it was.
    spoiled[spoiled.find("\\\"") + 1] = 'x';
    // The damage lies behind the known embed, at its end or inside it. The spoiled text comes
    // twice in a row because the first attempt, though refused, must not leave anything behind
    // that would let the second one through.
    for (const std::string &text : {
             R"([{"insert":)" + embed + R"(},{"insert":"\x01"}])",
             R"([{"insert":)" + embed + "}",
             R"([{"insert":)" + embed + "}]x",
             R"([{"insert":)" + embed.substr(0, embed.size() - 1) + "}]",
             R"([{"insert":)" + spoiled + "}]",
             R"([{"insert":)" + spoiled + "}]",
         }) {
        // The texts begin alike and run to thousands of characters, so the trace shows their last
        // 20.
        SCOPED_TRACE(text.substr(text.size() - 20));
        EXPECT_THROW(parse(text), delta::DeltaFormatError);
        // Any exception will do on this route, because Json::parse reports broken text with an
        // error type of its own before Delta sees it.
        EXPECT_ANY_THROW(Delta::fromJson(Json::parse(text)));
    }
    // The refused texts in between must not have disturbed the value they had in common with this
    // document.
    EXPECT_EQ(parse(first), one);
}

TEST(Delta, WritesTextThatTheJsonWriterWouldWrite) {
    const Delta doc = Delta()
                          .insert(QStringLiteral(u"q\"b\\s\n\t\r\b\f\u0001\u001f 题😀 /"))
                          .insertEmbed({{"formula", "\\frac{\"a\"}{b}"}}, {{"size", 12}})
                          .retain(3, {{"bold", nullptr}})
                          .remove(2);
    // The library's own writer is held to the JSON library's dump byte for byte, including which
    // characters are escaped and how. Retains and deletes are in the list so that counts and null
    // attributes are written too.
    EXPECT_EQ(doc.toJsonText(), doc.toJson().dump());
    EXPECT_EQ(Delta::fromJsonText(doc.toJsonText()), doc);

    // Long texts, whose bytes of one, two, three, four and six go out in several batches.
    QString mixed;
    // The piece cut by left() has seven units, with the emoji in the fourth and fifth. Cycling
    // through six lengths adds 24 units per cycle, 2795 over the 700 rounds, so characters of
    // different widths fall at ever different places in the output.
    const int wholeLengths[] = {1, 2, 3, 5, 6, 7};  // 4 would split the emoji
    for (int index = 0; index < 700; ++index)
        mixed += QStringLiteral(u"a\u00e9题😀\n\u0002").left(wholeLengths[index % 6]);
    const Delta longText = Delta().insert(mixed, {{"bold", true}}).insert(mixed);
    EXPECT_EQ(longText.toJsonText(), longText.toJson().dump());
    EXPECT_EQ(Delta::fromJsonText(longText.toJsonText()), longText);

    // A lone surrogate has no JSON form; it is written as U+FFFD rather than as broken text.
    const QString lone = QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b");
    // Such a text does not survive a round trip: reading the output gives U+FFFD where the
    // surrogate stood. The literal is split for the same reason as above, as b is a hex digit.
    EXPECT_EQ(Delta().insert(lone).toJsonText(), "[{\"insert\":\"a\xEF\xBF\xBD"
                                                 "b\"}]");
}

TEST(Delta, CountsUtf16CodeUnitsAndEmbedsAsOne) {
    const Delta doc =
        Delta().insert(QStringLiteral(u"a😀b")).insertEmbed({{"formula", "x"}}).insert("\n");
    EXPECT_EQ(doc.length(), 6);  // a, two units, b, the embed, the newline
    EXPECT_EQ(doc.plainText(), QStringLiteral(u"a😀b\uFFFC\n"));

    // A cut inside the pair moves past it; no piece holds half an emoji.
    const Delta head = doc.slice(0, 2);
    // The emoji takes units 1 and 2, so a cut at 2 falls between its halves and moves to 3. Start
    // and end of a slice move the same way, so the head up to 2 and the tail from 2 meet without
    // losing or repeating a unit.
    EXPECT_EQ(head.plainText(), QStringLiteral(u"a😀"));
    const Delta tail = doc.slice(2);
    EXPECT_EQ(tail.plainText(), QStringLiteral(u"b\uFFFC\n"));

    // The units are a at 0, the emoji at 1 and 2, b at 3, the embed at 4 and the line feed at 5.
    // The offset returned counts from the start of the operation found, so 4 gives 0 within the
    // embed and 1 gives 1 within the text. An offset equal to the length, 6, finds no operation.
    const auto leaf = doc.leafAt(4);
    ASSERT_NE(leaf.op, nullptr);
    EXPECT_TRUE(leaf.op->isEmbed());
    EXPECT_EQ(leaf.offset, 0);
    EXPECT_EQ(doc.leafAt(1).offset, 1);
    EXPECT_EQ(doc.leafAt(6).op, nullptr);
}

TEST(Delta, ComposesDocumentsAndChanges) {
    const Delta doc = Delta().insert("Hello").insert("\n", {{"header", 1}});
    const struct {
        const char *name;
        Delta change;
        const char *result;
    } rows[] = {
        {"insert", Delta().retain(5).insert("!"),
         R"([{"insert":"Hello!"},{"insert":"\n","attributes":{"header":1}}])"},
        {"delete", Delta().retain(1).remove(3),
         R"([{"insert":"Ho"},{"insert":"\n","attributes":{"header":1}}])"},
        {"format", Delta().retain(2, {{"bold", true}}),
         R"([{"insert":"He","attributes":{"bold":true}},{"insert":"llo"},{"insert":"\n","attributes":{"header":1}}])"},
        {"remove a line attribute", Delta().retain(5).retain(1, {{"header", nullptr}}),
         R"([{"insert":"Hello\n"}])"},
        {"at the end", Delta().retain(6).insert("x"),
         R"([{"insert":"Hello"},{"insert":"\n","attributes":{"header":1}},{"insert":"x"}])"},
        {"nothing", Delta(), R"([{"insert":"Hello"},{"insert":"\n","attributes":{"header":1}}])"},
    };
    // Results are normalised after the change is applied. When the header goes, the line feed has
    // the same attributes as the word before it, and the two become one insert "Hello\n"; an x
    // added behind a line feed that keeps its header stays separate.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(written(doc.compose(row.change)), row.result);
    }

    // Two changes compose into one; a null attribute stays in a change.
    const Delta bold = Delta().retain(3, {{"bold", true}});
    // On a document a null attribute removes the key and is gone. Between two changes it has to
    // stay, because the combined change may meet a base that has the attribute: here the first two
    // units end with bold null and the third keeps bold true.
    const Delta unbold = Delta().retain(2, {{"bold", nullptr}});
    EXPECT_EQ(
        written(bold.compose(unbold)),
        R"([{"retain":2,"attributes":{"bold":null}},{"retain":1,"attributes":{"bold":true}}])");
    // Text that one change inserts and the next deletes was never in the base, so the pair leaves
    // neither an insert nor a delete.
    EXPECT_EQ(written(Delta().insert("ab").compose(Delta().remove(2))), "[]");
}

TEST(Delta, ComposesChangesIntoNormalForm) {
    // The second change ends inside the first; what follows of the first meets a delete that
    // the composition has just produced.
    const Json bold = {{"bold", true}};
    const Json italic = {{"italic", true}};
    const Delta first =
        Delta().retain(1).insert("a", bold).insert("b").insert("c", italic).insert("d");
    const Delta firstThenDelete =
        Delta().retain(1).insert("a", bold).insert("b").insert("c", italic).remove(2);
    // The delete takes the unit that the first change retains, and the retain passes over the
    // inserted a. What then follows unread must still be put in order: b, c and d go before the
    // delete of 1, and in the other row a trailing delete of 2 joins it to make 3.
    const Delta second = Delta().remove(1).retain(1);
    const struct {
        const char *name;
        Delta composed;
        Delta expected;
    } rows[] = {
        {"an insert after the delete", first.compose(second),
         Delta().insert("a", bold).insert("b").insert("c", italic).insert("d").remove(1)},
        {"two deletes", firstThenDelete.compose(second),
         Delta().insert("a", bold).insert("b").insert("c", italic).remove(3)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(written(row.composed), written(row.expected));
        EXPECT_EQ(row.composed, row.expected);
    }
}

TEST(Delta, ComparesObjectValuesWhateverTheirKeyOrder) {
    const Json serif = Json::parse(R"({"font":{"family":"serif","size":12}})");
    const Json serifReordered = Json::parse(R"({"font":{"size":12,"family":"serif"}})");
    // Shows that the two inputs really are written differently, as Json keeps keys in the order
    // they came. Without this the checks below would hold trivially.
    ASSERT_NE(serif.dump(), serifReordered.dump());

    // Neighbours with one value merge, in whichever order its keys were written.
    EXPECT_EQ(written(Delta().insert("a", serif).insert("b", serifReordered)),
              R"([{"insert":"ab","attributes":{"font":{"family":"serif","size":12}}}])");
    EXPECT_EQ(written(Delta().retain(1, serif).retain(2, serifReordered)),
              R"([{"retain":3,"attributes":{"font":{"family":"serif","size":12}}}])");
    EXPECT_EQ(Delta().insertEmbed(Json::parse(R"({"image":{"src":"a","width":3}})")),
              Delta().insertEmbed(Json::parse(R"({"image":{"width":3,"src":"a"}})")));

    // Setting a value that is already there changes nothing, so its inverse restores nothing.
    const Delta base = Delta().insert("ab\n", serif);
    // Both the change and the base have the same font, with its keys in another order. An inverse
    // that compared the written form would set the font again, where nothing has to be restored.
    const Delta restyle = Delta().retain(2, serifReordered);
    EXPECT_EQ(written(restyle.invert(base)), "[]");
    EXPECT_EQ(delta::invertAttributes(serifReordered, serif), nullptr);

    const struct {
        const char *a;
        const char *b;
        bool same;
    } rows[] = {
        {R"({"x":{"y":{"p":1,"q":[1,{"r":2,"s":3}]},"z":null}})",
         R"({"x":{"z":null,"y":{"q":[1,{"s":3,"r":2}],"p":1}}})", true},
        {R"({"x":[1,2]})", R"({"x":[2,1]})", false},
        {R"({"x":{"p":1,"q":2}})", R"({"x":{"p":1}})", false},
        {R"({"x":{"p":1}})", R"({"x":{"p":1,"q":2}})", false},
        {R"({"x":{"p":1,"q":2}})", R"({"x":{"q":1,"p":2}})", false},
        {R"({"x":1})", R"({"x":1.0})", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.a) + " " + row.b);
        const Json a = Json::parse(row.a);
        const Json b = Json::parse(row.b);
        // Asked in both directions, because a comparison that walks the keys of one side alone
        // would miss a key that just the other side has. The same answer must then come from
        // shared values, from whole Deltas and from inverting. Order counts in lists but not in
        // objects, and 1 equals 1.0.
        EXPECT_EQ(delta::sameAttributes(a, b), row.same);
        EXPECT_EQ(delta::sameAttributes(b, a), row.same);
        EXPECT_EQ(delta::SharedJson(a) == delta::SharedJson(b), row.same);
        EXPECT_EQ(Delta().insert("t", a) == Delta().insert("t", b), row.same);
        EXPECT_EQ(Delta().insertEmbed({{"e", a}}) == Delta().insertEmbed({{"e", b}}), row.same);
        // Inverting a change to an equal value restores nothing; to another value, the old one.
        EXPECT_EQ(Delta().retain(1, a).invert(Delta().insert("t\n", b)).empty(), row.same);
    }
}

TEST(Delta, InvertsChangesAgainstTheirBase) {
    const Delta base =
        Delta().insert("ab", {{"italic", true}}).insertEmbed({{"image", "i"}}).insert("cd\n");
    const Delta change = Delta()
                             .retain(1, {{"bold", true}, {"italic", nullptr}})
                             .remove(2)
                             .insert("X")
                             .retain(1, {{"color", "red"}});
    // The change says that two units go but not what they were, so the inverse takes them from the
    // base: the italic b and the image come back as inserts. The X is deleted, and the attributes
    // are turned round: italic returns, while bold and color, which the base lacked, become null.
    const Delta inverted = change.invert(base);
    EXPECT_EQ(base.compose(change).compose(inverted), base);
    EXPECT_EQ(
        written(inverted),
        R"([{"retain":1,"attributes":{"italic":true,"bold":null}},{"insert":"b","attributes":{"italic":true}},{"insert":{"image":"i"}},{"delete":1},{"retain":1,"attributes":{"color":null}}])");
}

TEST(Delta, VisitsLinesWithTheirAttributes) {
    const Delta doc = parse(
        R"([{"insert":"one\ntwo"},{"insert":{"formula":"x"}},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"tail"}])");
    // A line's attributes are those of its line feed, which is not part of the line passed on. The
    // text before it may span several operations, as "two" and the formula do, and a tail without
    // a line feed is still visited, with an empty object.
    std::vector<std::pair<QString, std::string>> lines;
    doc.eachLine([&](const Delta &line, const Json &attributes, qsizetype) {
        lines.emplace_back(line.plainText(), attributes.dump());
        return true;
    });
    EXPECT_EQ(lines, (std::vector<std::pair<QString, std::string>>{
                         {"one", "{}"},
                         {QStringLiteral(u"two\uFFFC"), R"({"list":"bullet"})"},
                         {"tail", "{}"}}));

    int visited = 0;
    // The count is 1 after the first call and 1 < 1 is false, so the walk ends there; had it gone
    // on, the three lines would have given 3.
    doc.eachLine([&](const Delta &, const Json &, qsizetype) { return ++visited < 1; });
    EXPECT_EQ(visited, 1) << "a visitor that answers false stops the walk";
}

// The line feed that is added has no attributes, so it joins plain text but stays an operation of
// its own after bold text or an embed. A document that already ends in a line feed is left alone,
// even if that line feed is bold.
TEST(Delta, EnsuresAFinalLineFeedAsTheMergeRulesSay) {
    const struct {
        Delta before;
        const char *after;
    } rows[] = {
        {Delta(), R"([{"insert":"\n"}])"},
        {Delta().insert("a"), R"([{"insert":"a\n"}])"},
        {Delta().insert("a\n"), R"([{"insert":"a\n"}])"},
        {Delta().insert("a", {{"bold", true}}),
         R"([{"insert":"a","attributes":{"bold":true}},{"insert":"\n"}])"},
        {Delta().insert("a\n", {{"bold", true}}),
         R"([{"insert":"a\n","attributes":{"bold":true}}])"},
        {Delta().insertEmbed({{"math", "x"}}), R"([{"insert":{"math":"x"}},{"insert":"\n"}])"},
    };
    for (auto row : rows) {
        SCOPED_TRACE(row.after);
        EXPECT_EQ(written(row.before.ensureFinalNewline()), row.after);
    }
    EXPECT_EQ(Delta::emptyDocument(), parse(R"([{"insert":"\n"}])"));
}

TEST(Delta, AnswersQuestionsAboutInserts) {
    const Delta doc = Delta()
                          .insert(QStringLiteral(u"a😀"))
                          .insertEmbed({{"math", "x^2"}})
                          .insert("b\n", {{"bold", true}});
    EXPECT_TRUE(doc.isDocument());
    EXPECT_FALSE(Delta().retain(1).insert("a").isDocument());
    // Counts one for a, two for the emoji, one for the embed and two for "b\n". Retained and
    // deleted units in the next line add nothing.
    EXPECT_EQ(doc.insertedLength(), 6);
    EXPECT_EQ(Delta().retain(4).insert("ab").remove(2).insertedLength(), 2);

    // The callback supplies the text that stands for an embed in place of U+FFFC. Taking the first
    // key as its type works because an embed is an object with exactly one key; the reader refuses
    // an object with none or two.
    EXPECT_EQ(doc.plainText([](const Json &embed) {
        return QStringLiteral("[[%1]]").arg(QString::fromStdString(embed.begin().key()));
    }),
              QStringLiteral(u"a😀[[math]]b\n"));

    std::vector<std::pair<qsizetype, std::string>> inserts;
    Delta()
        .retain(3)
        .insert("xy")
        .remove(1)
        .insertEmbed({{"image", "i"}})
        .insert("z")
        .eachInsert([&](const delta::Op &op, qsizetype offset) {
            inserts.emplace_back(offset, op.isEmbed() ? op.embedType() : op.text.toStdString());
            return true;
        });
    // Offsets count inserted content alone: the retain of 3 and the delete do not move them. xy
    // starts at 0 and has two units, so the image is at 2 and z at 3.
    EXPECT_EQ(inserts,
              (std::vector<std::pair<qsizetype, std::string>>{{0, "xy"}, {2, "image"}, {3, "z"}}));
}

TEST(Delta, BuildsReplaceAndFormatChanges) {
    const Delta doc = Delta().insert("Hello world\n");
    // The arguments are position, length and replacement: "world" starts at 6 and has 5 units.
    // With length 0, as in the next case, nothing is deleted and the content is put in at the
    // position.
    EXPECT_EQ(written(doc.compose(Delta::replacing(6, 5, Delta().insert("there")))),
              R"([{"insert":"Hello there\n"}])");
    EXPECT_EQ(written(doc.compose(Delta::replacing(0, 0, Delta().insertEmbed({{"image", "i"}})))),
              R"([{"insert":{"image":"i"}},{"insert":"Hello world\n"}])");
    EXPECT_EQ(written(doc.compose(Delta::formatting(0, 5, {{"bold", true}}))),
              R"([{"insert":"Hello","attributes":{"bold":true}},{"insert":" world\n"}])");
    const Delta bold = doc.compose(Delta::formatting(0, 5, {{"bold", true}}));
    // Equality with the first document asks for more than the loss of the attribute: the two
    // inserts that the formatting had split must have become one again.
    EXPECT_EQ(bold.compose(Delta::formatting(0, 5, {{"bold", nullptr}})), doc);
}

TEST(Delta, SlicesAndConcatenates) {
    const Delta doc = Delta().insert("ab", {{"bold", true}}).insert("cd");
    EXPECT_EQ(written(doc.slice(1, 3)),
              R"([{"insert":"b","attributes":{"bold":true}},{"insert":"c"}])");
    // A cut between two operations must neither drop nor double anything, and putting the parts
    // together gives the same operations. Where both sides of the seam are alike, as in the next
    // line, concat has to merge them.
    EXPECT_EQ(doc.slice(0, 2).concat(doc.slice(2)), doc);
    EXPECT_EQ(written(Delta().insert("a").concat(Delta().insert("b"))), R"([{"insert":"ab"}])");
    EXPECT_TRUE(doc.slice(4).empty());
}

// Why a list of operations is not in normal form; empty when it is. Neighbours of one kind
// with equal attributes merge, an insert goes before a delete, empty operations and empty
// attribute objects vanish, deletes carry no attributes, and (where `chopped`) no plain retain
// ends it.
// Attributes compared on their own terms, not through the code under test: a plain
// nlohmann::json keeps keys sorted, so its == ignores the order they were written in.
bool alikeAttributes(const delta::SharedJson &a, const delta::SharedJson &b) {
    return nlohmann::json::parse(a.get().dump()) == nlohmann::json::parse(b.get().dump());
}

// A template so that it takes a Delta's own range as well as a plain vector. The vector is needed
// to test the checker, since pushing faulty operations onto a Delta would put them right. The
// first fault found is returned with its index.
template <class Ops>
std::string normalFormFault(const Ops &ops, bool chopped) {
    using Kind = delta::Op::Kind;
    const delta::Op *previous = nullptr;
    std::size_t index = 0;
    for (const delta::Op &op : ops) {
        const std::string at = " at operation " + std::to_string(index++);
        if (op.length() <= 0)
            return "an empty operation" + at;
        // Null is the one accepted form for having no attributes; an empty object would mean the
        // same but make two equal operations look different.
        if (!op.attributes.is_null() &&
            (!op.attributes.get().is_object() || op.attributes.get().empty()))
            return "attributes that are no object or empty" + at;
        if (op.kind == Kind::remove && !op.attributes.is_null())
            return "a delete with attributes" + at;
        if (previous) {
            if (previous->kind == Kind::remove && op.kind == Kind::insert)
                return "an insert after a delete" + at;
            if (previous->kind == Kind::remove && op.kind == Kind::remove)
                return "two deletes" + at;
            // Kind and attributes must both agree before neighbours count as mergeable. Embeds are
            // left out of the check on texts below because two of them, even equal ones, remain
            // two operations.
            const bool alike =
                previous->kind == op.kind && alikeAttributes(previous->attributes, op.attributes);
            if (alike && op.kind == Kind::retain)
                return "two retains alike" + at;
            if (alike && op.kind == Kind::insert && !previous->isEmbed() && !op.isEmbed())
                return "two texts alike" + at;
        }
        previous = &op;
    }
    // After the loop `previous` is the last operation, or null for an empty list. A plain retain
    // at the end says nothing, but a change may be built with one, so the check can be switched
    // off.
    if (chopped && previous && previous->kind == Kind::retain && previous->attributes.is_null())
        return "a plain retain at the end";
    return {};
}

testing::AssertionResult isNormal(const Delta &value, bool chopped = true) {
    const std::string fault = normalFormFault(value.ops(), chopped);
    if (fault.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << fault << ": " << written(value);
}

TEST(Delta, NormalFormCheckerFindsEachFault) {
    using Kind = delta::Op::Kind;
    // The operations are filled in field by field to get round the merging that Delta does on each
    // push. The two helpers below leave the kind at its default, and the rows rely on that being
    // an insert.
    const auto op = [](Kind kind, qsizetype count, Json attributes = nullptr) {
        delta::Op result;
        result.kind = kind;
        result.count = count;
        result.attributes = std::move(attributes);
        return result;
    };
    const auto text = [](const char *characters, Json attributes = nullptr) {
        delta::Op result;
        result.text = characters;
        result.attributes = std::move(attributes);
        return result;
    };
    const auto embed = [](Json value) {
        delta::Op result;
        result.embed = std::move(value);
        return result;
    };
    const Json bold = {{"bold", true}};
    const Json boldReordered = Json::parse(R"({"bold":true})");
    const struct {
        std::vector<delta::Op> ops;
        const char *fault;  // the start of it; empty for normal form
    } rows[] = {
        {{text("a"), op(Kind::remove, 1)}, ""},
        {{text("a", bold), text("b"), op(Kind::retain, 2, bold)}, ""},
        {{embed({{"i", 1}}), embed({{"i", 1}})}, ""},
        {{text("a"), op(Kind::remove, 1), text("b")}, "an insert after a delete"},
        {{op(Kind::remove, 1), op(Kind::remove, 2)}, "two deletes"},
        {{op(Kind::retain, 1, bold), op(Kind::retain, 2, boldReordered)}, "two retains alike"},
        {{text("a", bold), text("b", boldReordered)}, "two texts alike"},
        {{text("")}, "an empty operation"},
        {{op(Kind::retain, 0)}, "an empty operation"},
        {{text("a", Json::object())}, "attributes that are no object or empty"},
        {{op(Kind::remove, 1, bold)}, "a delete with attributes"},
        {{text("a"), op(Kind::retain, 3)}, "a plain retain at the end"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fault);
        // Any text starts with an empty one, so this line proves nothing for the rows that should
        // have no fault. The next line covers them by asking that the result be empty exactly when
        // the row's text is.
        EXPECT_TRUE(normalFormFault(row.ops, true).starts_with(row.fault));
        EXPECT_EQ(normalFormFault(row.ops, true).empty(), *row.fault == '\0');
    }
    EXPECT_EQ(normalFormFault(std::vector{text("a"), op(Kind::retain, 3)}, false), "");
}

// Random documents and changes: applying a change then its inverse gives the document back,
// and composition is associative.
class Generator {
public:
    // One engine serves every draw, so an added or dropped pick changes what follows for the same
    // seed. The standard distributions and the order in which arguments are evaluated may differ
    // between toolchains, so a failing round is reproduced with the toolchain that reported it.
    explicit Generator(unsigned seed)
        : random_(seed) {}

    Delta document() {
        // Ten pushes at most, often fewer operations, because neighbours with equal attributes
        // merge. The line feed is added last, so even zero pushes give a valid document.
        Delta doc;
        const int ops = pick(0, 10);
        for (int index = 0; index < ops; ++index) {
            if (pick(0, 5) == 0)
                doc.insertEmbed(embed(), attributes());
            else
                doc.insert(text(), attributes());
        }
        return doc.insert("\n");
    }

    // About `operations` operations of text and embeds with varied attributes, and a line end.
    Delta document(int operations) {
        Delta doc;
        // Counts the operations that exist rather than the pushes made, since a push that merges
        // with the text before it adds none.
        while (doc.ops().size() < std::size_t(operations)) {
            if (pick(0, 5) == 0)
                doc.insertEmbed(embed(), attributes());
            else
                doc.insert(text(), attributes());
        }
        return doc.insert("\n");
    }

    // A change of a few places in `base`, far apart: inserts (some pasted documents of many
    // operations), deletes and formatting, some of them long. Cuts no surrogate pair.
    Delta sparseChange(const Delta &base) {
        // plainText puts one character in place of an embed, so an index into this text is also an
        // offset in the document. The surrogate checks and the lengths below depend on that.
        const QString units = base.plainText();
        const qsizetype baseLength = units.size();
        Delta change;
        qsizetype position = 0;
        for (int sites = pick(1, 4); sites > 0; --sites) {
            // The gap may be anything from nothing to the whole rest, so the place can be the very
            // end of the base. From there the lengths drawn below are zero, and zero counts vanish
            // when pushed.
            const qsizetype at = whole(units, position + below(baseLength - position + 1));
            change.retain(at - position);
            position = at;
            const qsizetype left = baseLength - position;
            // `position` counts units of the base, so it moves on for retains and deletes but not
            // for inserts. The value 5 reaches the default branch directly and gives a delete; 4
            // gets there by falling through and gives a replacement.
            switch (pick(0, 5)) {
            case 0:
                change.insert(text(), attributes());
                break;
            case 1:
                change = change.concat(document(pick(20, 60)));
                break;
            case 2:
            case 3: {
                // Two times in three the stretch is short, up to 5 units; otherwise it may cover
                // half of what is left, enough to take in many operations of a long document. The
                // end is drawn and moved off a pair first, then the start is subtracted.
                const qsizetype length =
                    whole(units, position + (pick(0, 2) ? below(std::min<qsizetype>(left, 6))
                                                        : below(left / 2 + 1))) -
                    position;
                if (pick(0, 1))
                    change.remove(length);
                else
                    change.retain(length, attributes(true));
                position += length;
                break;
            }
            case 4:
                change.insert(text());
                [[fallthrough]];
            default: {
                const qsizetype length =
                    whole(units, position + below(std::min<qsizetype>(left, 40) + 1)) - position;
                change.remove(length);
                position += length;
            }
            }
        }
        // Half of the changes get a plain retain to the end of the base. It has no effect, and the
        // results of composing and inverting are expected to come out without it.
        if (pick(0, 1))
            change.retain(baseLength - position);
        return change;
    }

    // A change at one place: what typing, deleting and formatting a word do.
    Delta smallEdit(const Delta &base) {
        const QString units = base.plainText();
        // The position and the end of the stretch both stay below the size: with 10 units and a
        // position of 7 the length is at most 2. Over a document that ends in a line feed, that
        // line feed is therefore not deleted or moved from the end, however many edits follow.
        const qsizetype at = whole(units, below(units.size()));
        const qsizetype length =
            whole(units, at + below(std::min<qsizetype>(units.size() - at, 8))) - at;
        Delta change = Delta().retain(at);
        switch (pick(0, 3)) {
        case 0:
            return change.insert(text(), attributes());
        case 1:
            return change.remove(length);
        case 2:
            return change.insert(text()).remove(length);
        default:
            return change.retain(length, attributes(true));
        }
    }

    int number(int low, int high) { return pick(low, high); }

    // A change of `base` that cuts no surrogate pair. It may end before the base does.
    Delta change(const Delta &base) {
        const QString units = base.plainText();
        const qsizetype baseLength = units.size();
        Delta change;
        qsizetype position = 0;
        // Each step has one chance in sixteen of ending the change early, so that the rest of the
        // base is left to be kept without being mentioned.
        while (position < baseLength && pick(0, 15) != 0) {
            qsizetype length = std::min<qsizetype>(pick(1, 4), baseLength - position);
            // A piece that would end on the first half of a pair takes in the second half as well.
            // This cannot run past the end, since well-formed text has a low surrogate after a
            // high one.
            if (units[position + length - 1].isHighSurrogate())
                ++length;
            switch (pick(0, 3)) {
            case 0:
                change.retain(length);
                break;
            case 1:
                change.retain(length, attributes(true));
                break;
            case 2:
                change.remove(length);
                break;
            default:
                change.insert(text(), attributes());
                // Skips the step at the end of the loop: an insert uses up no units of the base,
                // and the next operation starts at the same position.
                continue;
            }
            position += length;
        }
        if (pick(0, 1))
            change.insert(text());
        return change;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // In [0, limit).
    qsizetype below(qsizetype limit) {
        // The distribution needs a lower bound no higher than the upper one, so an empty range
        // gives 0 without a draw.
        return limit <= 0 ? 0 : std::uniform_int_distribution<qsizetype>(0, limit - 1)(random_);
    }

    // The position itself, or past the pair when it falls between the halves of one.
    static qsizetype whole(const QString &units, qsizetype position) {
        // In "a😀b" a position of 2 has the first half of the pair before it and becomes 3; 0, 1, 3
        // and 4 stay. This is the direction in which slice moves a cut, so both agree on where a
        // piece ends.
        if (position > 0 && position < units.size() && units[position - 1].isHighSurrogate())
            ++position;
        return std::min(position, units.size());
    }

    QString text() {
        static const QString pieces[] = {
            "a", "bc", "\n", QStringLiteral(u"题"), "xyz", QStringLiteral(u"😀")};
        QString result;
        for (int count = pick(1, 3); count > 0; --count)
            result += pieces[pick(0, 5)];
        return result;
    }

    // Objects come with their keys in a random order: one value however it is written.
    Json shuffled(std::vector<std::pair<std::string, Json>> entries) {
        // Works because Json keeps keys in the order they are set. Two objects with the same
        // entries may thus be written differently, and code that compares the written text would
        // be caught.
        std::shuffle(entries.begin(), entries.end(), random_);
        Json object = Json::object();
        for (auto &[key, value] : entries)
            object[key] = std::move(value);
        return object;
    }

    Json embed() {
        // The few possible values make equal neighbours, and changes to a value already there,
        // come up often. Half of the embeds hold a text and half an object, whose keys can be
        // reordered.
        if (pick(0, 1))
            return {{"image", std::to_string(pick(0, 3))}};
        return {{"image", shuffled({{"src", std::to_string(pick(0, 1))}, {"width", 3}})}};
    }

    Json font() {
        std::vector<std::pair<std::string, Json>> entries = {
            {"family", pick(0, 1) ? "serif" : "sans"}, {"size", 12}};
        if (pick(0, 1))
            entries.emplace_back("features", shuffled({{"liga", true}, {"kern", false}}));
        return shuffled(std::move(entries));
    }

    // Nulls are drawn for formatting changes alone, as they mean removal, which an insert has no
    // use for. No key is chosen in 2/3 × 3/4 × 2/3, a third, of the draws; the object is then
    // empty and counts as no attributes.
    Json attributes(bool withNull = false) {
        std::vector<std::pair<std::string, Json>> entries;
        if (pick(0, 2) == 0)
            entries.emplace_back("bold", withNull && pick(0, 1) ? Json(nullptr) : Json(true));
        if (pick(0, 3) == 0)
            entries.emplace_back("color", pick(0, 1) ? "red" : "blue");
        if (pick(0, 2) == 0)
            entries.emplace_back("font", withNull && pick(0, 3) == 0 ? Json(nullptr) : font());
        return shuffled(std::move(entries));
    }

    std::mt19937 random_;
};

TEST(DeltaProperties, InvertUndoesAndComposeIsAssociative) {
    Generator generate(12345);
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        const Delta doc = generate.document();
        ASSERT_TRUE(isNormal(doc, false));
        // Each change is drawn from the text it will be applied to: a from doc, b from the result
        // of a, c from the result of both. Drawn from another text, lengths could run past the end
        // and cuts could fall inside a surrogate pair.
        const Delta a = generate.change(doc);
        const Delta afterA = doc.compose(a);
        const Delta undoA = a.invert(doc);
        ASSERT_EQ(afterA.compose(undoA), doc) << written(doc) << " | " << written(a);
        const Delta b = generate.change(afterA);
        const Delta c = generate.change(afterA.compose(b));
        const Delta ab = a.compose(b);
        const Delta bc = b.compose(c);
        const Delta abThenC = ab.compose(c);
        const Delta aThenBc = a.compose(bc);
        ASSERT_EQ(doc.compose(a).compose(b).compose(c), doc.compose(aThenBc))
            << written(doc) << " | " << written(a) << " | " << written(b) << " | " << written(c);
        // Stronger than the line above: not just the effect on this document but the composed
        // changes themselves must be equal. That holds only if both ways of grouping end in the
        // same normal form.
        ASSERT_EQ(abThenC, aThenBc);
        // The combined change starts from doc, so its inverse is taken against doc and not against
        // the state between the two changes.
        const Delta undoAb = ab.invert(doc);
        ASSERT_EQ(doc.compose(ab).compose(undoAb), doc);
        // Every result is in normal form, so equal changes compare equal and write one text.
        for (const Delta *result : {&afterA, &undoA, &ab, &bc, &abThenC, &aThenBc, &undoAb}) {
            ASSERT_TRUE(isNormal(*result)) << written(doc) << " | " << written(a) << " | "
                                           << written(b) << " | " << written(c);
            ASSERT_EQ(Delta::fromJsonText(written(*result)), *result);
        }
        ASSERT_TRUE(isNormal(doc.compose(ab).compose(c), false));
    }
}

// ---- Long documents ------------------------------------------------------------------------
//
// A document as one unit per UTF-16 code unit or embed, each with its attributes; changes are
// applied to it here without the library, as their meaning says.
struct Unit {
    // Stays 0 for an embed, which is told apart by its non-empty `embed` text.
    char16_t code = 0;
    std::string embed;          // written with sorted keys; empty for text
    nlohmann::json attributes;  // null or an object with sorted keys

    bool operator==(const Unit &) const = default;
};

// Goes through text into the plain nlohmann type, whose objects sort their keys. After that,
// equality and dump no longer depend on the order in which the keys were written.
nlohmann::json sorted(const Json &value) {
    return nlohmann::json::parse(value.dump());
}

// Operation boundaries do not exist here: "ab" as one insert or as two gives the same two units.
// The model thus judges what a change means, and how the result is cut into operations is left to
// the normal form check. Its units are indexed like offsets in a Delta, an emoji taking two.
struct Model {
    std::vector<Unit> units;

    static Model of(const Delta &doc) {
        Model model;
        for (const delta::Op &op : doc.ops()) {
            // A document consists of inserts; anything else is reported but does not stop the
            // conversion.
            EXPECT_TRUE(op.isInsert());
            const nlohmann::json attributes =
                op.attributes.is_null() ? nlohmann::json() : sorted(op.attributes);
            if (op.isEmbed())
                model.units.push_back({0, sorted(op.embed).dump(), attributes});
            else
                for (const QChar code : op.text)
                    model.units.push_back({code.unicode(), {}, attributes});
        }
        return model;
    }

    void apply(const Delta &change) {
        // Position in the list as it changes. After an insert it moves past the new units so that
        // the next operation does not touch them; after a removal it stays, because the units
        // behind have moved down to it.
        std::size_t at = 0;
        for (const delta::Op &op : change.ops()) {
            if (op.isInsert()) {
                const Model inserted = of(Delta().push(op));
                units.insert(units.begin() + std::ptrdiff_t(at), inserted.units.begin(),
                             inserted.units.end());
                at += inserted.units.size();
                continue;
            }
            // A count that reaches beyond the last unit is cut to what is there, which keeps the
            // iterators below inside the vector.
            const std::size_t end = std::min(units.size(), at + std::size_t(op.count));
            if (op.kind == delta::Op::Kind::remove) {
                units.erase(units.begin() + std::ptrdiff_t(at),
                            units.begin() + std::ptrdiff_t(end));
                continue;
            }
            if (!op.attributes.is_null()) {
                const nlohmann::json changes = sorted(op.attributes);
                for (std::size_t index = at; index < end; ++index) {
                    nlohmann::json &attributes = units[index].attributes;
                    if (attributes.is_null())
                        attributes = nlohmann::json::object();
                    for (const auto &[key, value] : changes.items()) {
                        if (value.is_null())
                            attributes.erase(key);
                        else
                            attributes[key] = value;
                    }
                    // Taking bold away from {"bold":true} leaves an empty object, while a unit
                    // read from a document without attributes has null. Both mean the same, so one
                    // form is used and == can compare them directly.
                    if (attributes.empty())
                        attributes = nullptr;
                }
            }
            at = end;
        }
    }

    Model applied(const Delta &change) const {
        Model result = *this;
        result.apply(change);
        return result;
    }
};

// Where two models part, or empty when they agree.
std::string difference(const Model &actual, const Model &expected) {
    // The common part is compared before the lengths, so a missing or extra unit in the middle is
    // reported where it occurs. Tests compare this short text with "" so that a failure does not
    // print thousands of units.
    const std::size_t common = std::min(actual.units.size(), expected.units.size());
    for (std::size_t index = 0; index < common; ++index)
        if (!(actual.units[index] == expected.units[index]))
            return "they differ at unit " + std::to_string(index) + ": " +
                   actual.units[index].attributes.dump() + " " +
                   expected.units[index].attributes.dump();
    if (actual.units.size() != expected.units.size())
        return std::to_string(actual.units.size()) + " units, not " +
               std::to_string(expected.units.size());
    return {};
}

// What is wrong with the tree behind a Delta: cached sums that disagree with what lies below,
// leaves at different depths, nodes empty or over full, a root with one child. Empty when
// nothing is.
std::string treeFault(const delta::detail::Node *node, int depth, int &leafDepth,
                      delta::detail::Sums &sums) {
    using namespace delta::detail;
    const auto same = [](const Sums &a, const Sums &b) {
        return a.ops == b.ops && a.inserted == b.inserted && a.retained == b.retained &&
               a.removed == b.removed;
    };
    // Returns the first fault, working from the leaves up. `leafDepth` is shared by the whole walk
    // and starts at -1, to be set by the first leaf reached; `sums` must come in as zero and
    // leaves holding the node's recounted total.
    if (node->count == 0)
        return "an empty node";
    if (node->height == 0) {
        if (leafDepth >= 0 && leafDepth != depth)
            return "leaves at depths " + std::to_string(leafDepth) + " and " +
                   std::to_string(depth);
        leafDepth = depth;
        if (node->count > node->capacity || node->capacity > leafCapacity)
            return "a leaf over full";
        // Recounted from the operations themselves, so a cached sum is not used to confirm another
        // one.
        for (int index = 0; index < node->count; ++index)
            sums += sumsOf(asLeaf(node)->ops()[index]);
    } else {
        if (node->count > innerCapacity)
            return "an inner node over full";
        const Inner *inner = asInner(node);
        for (int index = 0; index < inner->count; ++index) {
            const Node *child = inner->children[index];
            if (child->height + 1 != node->height)
                return "a child of the wrong height";
            Sums below;
            const std::string fault = treeFault(child, depth + 1, leafDepth, below);
            if (!fault.empty())
                return fault;
            // The total of a child is cached twice, in its parent and in the child. Both copies
            // are held against the recount, since an update that reached just one of them would
            // send a search by offset astray.
            if (!same(below, inner->childSums[index]) || !same(below, child->sums))
                return "sums of a child that disagree with it";
            sums += below;
        }
    }
    if (!same(sums, node->sums))
        return "sums that disagree with the node";
    return {};
}

testing::AssertionResult treeIsSound(const Delta &value) {
    const delta::detail::Node *root = delta::detail::DeltaAccess::root(value);
    if (!root)
        return testing::AssertionSuccess();
    // An empty Delta has no root and has passed already. A root with a single child would add a
    // level without dividing anything; deeper nodes are merely required not to be empty.
    if (root->height > 0 && root->count < 2)
        return testing::AssertionFailure() << "a root with one child";
    int leafDepth = -1;
    delta::detail::Sums sums;
    const std::string fault = treeFault(root, 0, leafDepth, sums);
    if (!fault.empty())
        return testing::AssertionFailure() << fault;
    return testing::AssertionSuccess();
}

// The most levels a B-tree of this many operations has: every node half full, the root
// holding two.
int mostHeight(std::size_t operations) {
    const std::size_t halfLeaf = std::max(1, delta::detail::leafCapacity / 2);
    const std::size_t halfInner = std::max(2, delta::detail::innerCapacity / 2);
    std::size_t nodes = std::max<std::size_t>(1, operations / halfLeaf);
    int height = 0;
    while (nodes > 1) {
        // Fewer than two half-full nodes' worth go under one root, which is the node allowed to be
        // less than half full; dividing by themselves gives 1 and ends the loop. If both halves
        // were 8, 1000 operations would make 125 leaves, then 15 nodes, then the root: a height of
        // 2.
        nodes /= nodes < 2 * halfInner ? nodes : halfInner;
        ++height;
    }
    return height;
}

int heightOf(const Delta &value) {
    const delta::detail::Node *root = delta::detail::DeltaAccess::root(value);
    // A single leaf has height 0, and so does an empty Delta, for which there is no root.
    return root ? root->height : 0;
}

testing::AssertionResult isSoundAndNormal(const Delta &value, bool chopped) {
    // The tree comes first because the normal form is read by walking it; a fault in the nodes
    // would otherwise show up as a puzzling fault in the operations.
    if (auto sound = treeIsSound(value); !sound)
        return sound;
    return isNormal(value, chopped);
}

TEST(DeltaTree, LongDocumentsAgreeWithAModel) {
    Generator generate(2024);
    const int rounds = test_support::propertyRounds(8);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const Delta doc = generate.document(generate.number(50, 3000));
        ASSERT_TRUE(isSoundAndNormal(doc, false));
        const Model model = Model::of(doc);

        // The range of operations reads as they are walked.
        const delta::OpRange ops = doc.ops();
        std::size_t walked = 0;
        // Walking with the iterator and looking up by index must find the same operations in the
        // same order. The count afterwards catches a walk that stops early.
        for (const delta::Op &op : ops)
            ASSERT_EQ(op, ops[walked++]);
        ASSERT_EQ(walked, ops.size());
        ASSERT_EQ(ops.front(), ops[0]);
        ASSERT_EQ(ops.back(), ops[ops.size() - 1]);
        ASSERT_EQ(doc.length(), qsizetype(model.units.size()));

        // Read back from the JSON it writes.
        const Delta read = Delta::fromJsonText(doc.toJsonText());
        ASSERT_EQ(read, doc);
        ASSERT_TRUE(treeIsSound(read));

        // Changes here and there; changes composed with changes; and their inverses.
        const Delta a = round % 4 == 3 ? generate.change(doc) : generate.sparseChange(doc);
        // Of four rounds, two use sparse changes for both a and b, one takes many small steps from
        // the start for b and one does so for a. Sparse changes leave long stretches untouched
        // between their places, so large parts of the document pass through unaltered.
        const Delta afterA = doc.compose(a);
        ASSERT_TRUE(isSoundAndNormal(afterA, false));
        ASSERT_EQ(difference(Model::of(afterA), model.applied(a)), "") << written(a);
        const Delta undoA = a.invert(doc);
        ASSERT_TRUE(isSoundAndNormal(undoA, true));
        ASSERT_EQ(afterA.compose(undoA), doc) << written(a);

        const Delta b = round % 4 == 2 ? generate.change(afterA) : generate.sparseChange(afterA);
        const Delta ab = a.compose(b);
        ASSERT_TRUE(isSoundAndNormal(ab, true)) << written(a) << " | " << written(b);
        const Delta afterB = afterA.compose(b);
        // One step with the combined change must equal two steps with the single ones. The next
        // line holds the result against the model as well, in case both library routes err alike.
        ASSERT_EQ(doc.compose(ab), afterB) << written(a) << " | " << written(b);
        ASSERT_EQ(difference(Model::of(afterB), model.applied(a).applied(b)), "");
        const Delta undoAb = ab.invert(doc);
        ASSERT_TRUE(isSoundAndNormal(undoAb, true));
        ASSERT_EQ(afterB.compose(undoAb), doc);

        // Slices are the units between their ends, and put together give the whole.
        const qsizetype length = doc.length();
        const QString units = doc.plainText();
        qsizetype start = generate.number(0, int(length));
        qsizetype end = std::min(length, start + generate.number(0, int(length)));
        // slice moves a cut that falls inside a pair, so the bounds are moved here in the same
        // way. Otherwise the range taken from the model would begin or end one unit away from the
        // slice.
        for (qsizetype *at : {&start, &end})
            if (*at > 0 && *at < length && units[*at - 1].isHighSurrogate())
                ++*at;
        const Delta middle = doc.slice(start, end);
        ASSERT_TRUE(isSoundAndNormal(middle, false));
        ASSERT_EQ(Model::of(middle).units,
                  std::vector<Unit>(model.units.begin() + start, model.units.begin() + end));
        // The three parts share their bounds, so the seams fall at arbitrary places, often inside
        // an operation, and concat has to merge what the cuts divided.
        ASSERT_EQ(doc.slice(0, start).concat(middle).concat(doc.slice(end)), doc);
        const Delta::Leaf leaf = doc.leafAt(start);
        // The start may be equal to the length, where no operation is found and the model has no
        // unit to compare with.
        if (start < length) {
            ASSERT_NE(leaf.op, nullptr);
            ASSERT_EQ(leaf.op->attributes.is_null() ? nlohmann::json()
                                                    : sorted(leaf.op->attributes),
                      model.units[std::size_t(start)].attributes);
        }
    }
}

// Composing edit after edit into one document cuts its tree at each place and joins it again:
// it stays sound, and no taller than a B-tree of half-full nodes.
TEST(DeltaTree, StaysSoundAndShallowThroughALongEditingSession) {
    Generator generate(7);
    const Delta first = generate.document(1500);
    Delta doc = first;
    Model model = Model::of(doc);
    std::vector<Delta> undo;
    const int steps = test_support::propertyRounds(1200);
    for (int step = 1; step <= steps; ++step) {
        const Delta edit = generate.smallEdit(doc);
        // Taken before the edit is applied, while doc is still the state it refers to; one line
        // later that state is gone.
        undo.push_back(edit.invert(doc));
        doc = doc.compose(edit);
        model.apply(edit);
        // These checks walk the whole document, so they are made at intervals, while the model
        // follows along with each edit.
        if (step % 200 == 0) {
            SCOPED_TRACE(step);
            ASSERT_TRUE(isSoundAndNormal(doc, false));
            ASSERT_EQ(difference(Model::of(doc), model), "");
            // Soundness alone would let the tree grow tall out of thinly filled nodes. This bound
            // is on the height, not on how full a single node is.
            ASSERT_LE(heightOf(doc), mostHeight(doc.ops().size()))
                << doc.ops().size() << " operations";
        }
    }
    // Undone one by one, the edits give back the first document.
    const Delta last = doc;
    // The last edit is undone first, because an inverse fits just the document that its edit
    // produced. Errors would add up over the session and show in the comparison at the end.
    while (!undo.empty()) {
        doc = doc.compose(undo.back());
        undo.pop_back();
    }
    ASSERT_TRUE(isSoundAndNormal(doc, false));
    // Makes sure that the session had changed something; if it had not, coming back to the first
    // document would prove nothing.
    ASSERT_NE(last, first);
    ASSERT_EQ(doc, first);
}

}  // namespace
