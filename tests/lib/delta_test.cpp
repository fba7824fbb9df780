/*
 * Checks delta::Delta, an ordered list of inserts, retains and deletes that serves both as a
 * document and as a change to one. The fixed tables compare results with exact JSON text, covering
 * building, reading, writing, slicing, composing, inverting and walking lines. The last test
 * replaces tables with laws: a seeded Generator makes a document and changes sized to fit it, and
 * composition and inversion must agree on them. Each change has to be generated against the length
 * of the text it will be applied to, so the order of those steps matters.
 */
#include "lib/delta/delta.h"

#include <gtest/gtest.h>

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

Delta parse(std::string_view text) {
    return Delta::fromJsonText(text);
}

std::string written(const Delta &value) {
    return value.toJsonText();
}

// Equal neighbours merge, so retain(2) and retain(3) with an empty attribute object become one
// retain of 5, while zero-length operations vanish. Embeds stay separate even when their
// attributes match.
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
        // Reading the expected text back must give an equal Delta, so each row tests the reader as
        // well as the writer.
        EXPECT_EQ(parse(row.json), row.built);
    }
}

TEST(Delta, ReadsBothStoredShapesAndRefusesMalformedOnes) {
    EXPECT_EQ(parse(R"({"ops":[{"insert":"a\n"}]})"), parse(R"([{"insert":"a\n"}])"));
    // Key order inside an operation doesn't matter, and null attributes on an insert read as no
    // attributes.
    EXPECT_EQ(
        parse(R"([{"attributes":{"bold":true},"insert":"a"},{"insert":"b","attributes":null}])"),
        Delta().insert("a", {{"bold", true}}).insert("b"));
    // Covers broken JSON, a wrong outer shape, operations with no kind or two kinds, and values of
    // the wrong type or range. The last number is above 18446744073709551615, the largest unsigned
    // 64-bit value, so it can't be read as an integer length.
    for (const char *bad :
         {"", "{", "5", "{}", R"({"ops":5})", "[5]", "[{}]", R"([{"insert":"a","delete":1}])",
          R"([{"retain":-1}])", R"([{"retain":1.5}])", R"([{"delete":"2"}])", R"([{"insert":7}])",
          R"([{"insert":{}}])", R"([{"insert":{"a":1,"b":2}}])",
          R"([{"insert":"a","attributes":[1]}])", R"([{"delete":1,"attributes":{"bold":true}}])",
          R"([{"retain":99999999999999999999}])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse(bad), delta::DeltaFormatError);
    }
}

TEST(Delta, ReadsTextAsItReadsParsedJson) {
    // The unknown keys hold nested objects and arrays, so the text reader must step over whole
    // values and still find the operations after them.
    for (const char *text :
         {R"({"version":2,"ops":[{"insert":"a","x":{"y":[1,{"z":null}]}}],"more":[1]})",
          R"([{"insert":{"image":{"src":"a","size":[1,2]}},"attributes":{"width":{"px":3}}}])",
          R"([{"retain":3,"attributes":null},{"delete":0},{"insert":""}])", R"({"ops":[]})",
          "[]"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Delta::fromJsonText(text), Delta::fromJson(Json::parse(text)));
    }
}

TEST(Delta, WritesTextThatTheJsonWriterWouldWrite) {
    const Delta doc = Delta()
                          .insert(QStringLiteral(u"q\"b\\s\n\t\r\b\f\u0001\u001f 题😀 /"))
                          .insertEmbed({{"formula", "\\frac{\"a\"}{b}"}}, {{"size", 12}})
                          .retain(3, {{"bold", nullptr}})
                          .remove(2);
    // This is a comparison of strings, so escapes, key order and spacing must all match what
    // dump() gives.
    EXPECT_EQ(doc.toJsonText(), doc.toJson().dump());
    EXPECT_EQ(Delta::fromJsonText(doc.toJsonText()), doc);
}

TEST(Delta, CountsUtf16CodeUnitsAndEmbedsAsOne) {
    const Delta doc =
        Delta().insert(QStringLiteral(u"a😀b")).insertEmbed({{"formula", "x"}}).insert("\n");
    EXPECT_EQ(doc.length(), 6);  // a, two units, b, the embed, the newline
    EXPECT_EQ(doc.plainText(), QStringLiteral(u"a😀b\uFFFC\n"));

    // A cut inside the pair moves past it; no piece holds half an emoji.
    const Delta head = doc.slice(0, 2);
    // The emoji holds units 1 and 2, so position 2 falls between its halves. Both slices move that
    // cut to 3, which leaves the emoji whole in the head and absent from the tail.
    EXPECT_EQ(head.plainText(), QStringLiteral(u"a😀"));
    const Delta tail = doc.slice(2);
    EXPECT_EQ(tail.plainText(), QStringLiteral(u"b\uFFFC\n"));

    const auto leaf = doc.leafAt(4);
    // An assertion that ends the test, because the next line dereferences the pointer.
    ASSERT_NE(leaf.op, nullptr);
    EXPECT_TRUE(leaf.op->isEmbed());
    EXPECT_EQ(leaf.offset, 0);
    EXPECT_EQ(doc.leafAt(1).offset, 1);
    // Position 6 equals the length, so there is no leaf there and the operation is null.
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
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The base is 6 units long, and whatever a change doesn't reach is kept. In the header row
        // the null removes the attribute, which leaves the newline formatted like "Hello", and the
        // two merge into one insert.
        EXPECT_EQ(written(doc.compose(row.change)), row.result);
    }

    // Two changes compose into one; a null attribute stays in a change.
    const Delta bold = Delta().retain(3, {{"bold", true}});
    // Covers 2 of the 3 bold units, so the composed retain splits at 2. The null has to survive
    // because the text this change will meet may already be bold.
    const Delta unbold = Delta().retain(2, {{"bold", nullptr}});
    EXPECT_EQ(
        written(bold.compose(unbold)),
        R"([{"retain":2,"attributes":{"bold":null}},{"retain":1,"attributes":{"bold":true}}])");
    EXPECT_EQ(written(Delta().insert("ab").compose(Delta().remove(2))), "[]");
}

TEST(Delta, InvertsChangesAgainstTheirBase) {
    const Delta base =
        Delta().insert("ab", {{"italic", true}}).insertEmbed({{"image", "i"}}).insert("cd\n");
    const Delta change = Delta()
                             .retain(1, {{"bold", true}, {"italic", nullptr}})
                             .remove(2)
                             .insert("X")
                             .retain(1, {{"color", "red"}});
    const Delta inverted = change.invert(base);
    // The change leaves "a" bold, "X", a red "c", then "d\n". Its inverse needs the base to
    // recover the removed "b", the image and the italic, which the change itself doesn't carry.
    EXPECT_EQ(base.compose(change).compose(inverted), base);
    EXPECT_EQ(
        written(inverted),
        R"([{"retain":1,"attributes":{"italic":true,"bold":null}},{"insert":"b","attributes":{"italic":true}},{"insert":{"image":"i"}},{"delete":1},{"retain":1,"attributes":{"color":null}}])");
}

TEST(Delta, VisitsLinesWithTheirAttributes) {
    const Delta doc = parse(
        R"([{"insert":"one\ntwo"},{"insert":{"formula":"x"}},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"tail"}])");
    std::vector<std::pair<QString, std::string>> lines;
    // The line passed in excludes its newline, and the attributes are those of the newline that
    // ends it. The unterminated tail is still visited, with empty attributes.
    doc.eachLine([&](const Delta &line, const Json &attributes, qsizetype) {
        lines.emplace_back(line.plainText(), attributes.dump());
        return true;
    });
    EXPECT_EQ(lines, (std::vector<std::pair<QString, std::string>>{
                         {"one", "{}"},
                         {QStringLiteral(u"two\uFFFC"), R"({"list":"bullet"})"},
                         {"tail", "{}"}}));

    int visited = 0;
    doc.eachLine([&](const Delta &, const Json &, qsizetype) { return ++visited < 1; });
    EXPECT_EQ(visited, 1) << "a visitor that answers false stops the walk";
}

TEST(Delta, SlicesAndConcatenates) {
    const Delta doc = Delta().insert("ab", {{"bold", true}}).insert("cd");
    // The second argument is an end position, not a length: 1 to 3 gives "b" and "c".
    EXPECT_EQ(written(doc.slice(1, 3)),
              R"([{"insert":"b","attributes":{"bold":true}},{"insert":"c"}])");
    EXPECT_EQ(doc.slice(0, 2).concat(doc.slice(2)), doc);
    EXPECT_EQ(written(Delta().insert("a").concat(Delta().insert("b"))), R"([{"insert":"ab"}])");
    EXPECT_TRUE(doc.slice(4).empty());
}

// Random documents and changes: applying a change then its inverse gives the document back,
// and composition is associative.
class Generator {
public:
    // One generator feeds every draw, so a seed replays the same cases on a given toolchain, and
    // adding or removing a draw changes all the cases after it.
    explicit Generator(unsigned seed)
        : random_(seed) {}

    Delta document() {
        Delta doc;
        const int ops = pick(0, 6);
        for (int index = 0; index < ops; ++index) {
            if (pick(0, 5) == 0)
                doc.insertEmbed({{"image", std::to_string(pick(0, 3))}}, attributes());
            else
                doc.insert(text(), attributes());
        }
        return doc.insert("\n");
    }

    // Position counts the base units consumed so far. The change never retains or deletes past
    // baseLength, though it may stop there with an insert.
    Delta change(qsizetype baseLength) {
        Delta change;
        qsizetype position = 0;
        while (position < baseLength) {
            // Clamped to what is left: at position 5 of 6, a pick of 4 becomes 1.
            const qsizetype length = std::min<qsizetype>(pick(1, 4), baseLength - position);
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
                // An insert consumes no base text, so it must skip the advance below.
                continue;
            }
            position += length;
        }
        // Allows an insert after the last base unit, and is the only source of operations when the
        // base is empty.
        if (pick(0, 1))
            change.insert(text());
        return change;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    QString text() {
        // Each character here is a single UTF-16 unit, so randomly chosen lengths can't cut
        // through a surrogate pair.
        static const QString pieces[] = {"a", "bc", "\n", QStringLiteral(u"题"), "xyz"};
        QString result;
        for (int count = pick(1, 3); count > 0; --count)
            result += pieces[pick(0, 4)];
        return result;
    }

    // Nulls are requested only for retains, where they mean removing an attribute; inserted text
    // has nothing to remove.
    Json attributes(bool withNull = false) {
        Json attributes = Json::object();
        if (pick(0, 2) == 0)
            attributes["bold"] = withNull && pick(0, 1) ? Json(nullptr) : Json(true);
        if (pick(0, 3) == 0)
            attributes["color"] = pick(0, 1) ? "red" : "blue";
        return attributes;
    }

    std::mt19937 random_;
};

TEST(DeltaProperties, InvertUndoesAndComposeIsAssociative) {
    Generator generate(12345);
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        const Delta doc = generate.document();
        const Delta a = generate.change(doc.length());
        const Delta afterA = doc.compose(a);
        ASSERT_EQ(afterA.compose(a.invert(doc)), doc) << written(doc) << " | " << written(a);
        // Sized from the text after a, because b applies to that result and not to doc; c likewise
        // follows b.
        const Delta b = generate.change(afterA.length());
        const Delta c = generate.change(afterA.compose(b).length());
        ASSERT_EQ(doc.compose(a).compose(b).compose(c), doc.compose(a.compose(b).compose(c)))
            << written(doc) << " | " << written(a) << " | " << written(b) << " | " << written(c);
        // Compares the changes without a document, so differences that applying them to doc would
        // hide, such as a lost null, still show.
        ASSERT_EQ(a.compose(b).compose(c), a.compose(b.compose(c)));
    }
}

}  // namespace
