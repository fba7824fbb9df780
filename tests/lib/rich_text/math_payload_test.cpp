/*
 * Checks how a formula with optional font size, visual tree and template id is turned into text
 * and read back. Encoding and decoding of the payload come first, then its normal form, then the
 * insert and envelope wrapped around it, then the percent-escaped marker. Most tests walk a table
 * of literal rows and compare exact text or whole records. Expected values are built by the same
 * two helpers, one for strings and one for records, and the only state the tests share is the
 * system clock, read before and after ids are generated.
 */
#include "lib/rich_text/math_payload.h"
#include "support/qt_printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

using rich_text::Json;
using rich_text::MathEmbedData;

namespace {

// Keeps a leading U+FEFF, which fromUtf8 would take for a byte-order mark.
QString u8KeepingBom(const char *text) {
    QString result = QString::fromUtf8(text);
    // The second condition keeps the mark from being doubled if the conversion has already left it
    // in place.
    if (std::string_view(text).starts_with("\xEF\xBB\xBF") && !result.startsWith(QChar(0xFEFF)))
        result.prepend(QChar(0xFEFF));
    return result;
}

// Arguments left out stay empty optionals, so record("x^2") is a formula with nothing but its
// text, the one case that encodes without JSON.
MathEmbedData record(const char *latex, std::optional<double> fontSize = {},
                     std::optional<Json> visual = {}, std::optional<QString> templateId = {}) {
    return MathEmbedData{u8KeepingBom(latex), fontSize, std::move(visual), std::move(templateId)};
}

// Reports differences field by field without stopping, so one run shows all that differ.
void expectSameRecord(const MathEmbedData &actual, const MathEmbedData &expected) {
    EXPECT_EQ(actual.latex, expected.latex);
    EXPECT_EQ(actual.fontSize, expected.fontSize);
    EXPECT_EQ(actual.visual.has_value(), expected.visual.has_value());
    // Both sides must hold a tree before either is dereferenced; a tree on one side only has
    // already failed the check above.
    if (actual.visual && expected.visual) {
        // Comparing the dumps makes key order count: {"b":1,"a":[2]} and {"a":[2],"b":1} would not
        // match here.
        EXPECT_EQ(actual.visual->dump(), expected.visual->dump());
    }
    EXPECT_EQ(actual.templateId, expected.templateId);
}

// One optional field is enough to switch the output from bare text to JSON. The JSON then carries
// all four keys in a fixed order, with null for what is absent, and the visual tree keeps the key
// order it came with. A size given as the integer 18 is written 18.0, since the record holds a
// double.
TEST(MathPayload, EncodesPlainLatexAloneAndJsonWithAllFourKeysOtherwise) {
    const struct {
        MathEmbedData data;
        const char *payload;
    } rows[] = {
        {record("x^2"), "x^2"},
        {record(""), ""},
        {record("x^2", {}, {}, u8KeepingBom("t1")),
         R"({"latex":"x^2","fontSize":null,"visual":null,"templateId":"t1"})"},
        {record("x^2", 18, {}, u8KeepingBom("t1")),
         R"({"latex":"x^2","fontSize":18.0,"visual":null,"templateId":"t1"})"},
        {record("x^2", 13.5), R"({"latex":"x^2","fontSize":13.5,"visual":null,"templateId":null})"},
        {record("a\"b\\", {}, Json::parse(R"({"b":1,"a":[2]})")),
         R"({"latex":"a\"b\\","fontSize":null,"visual":{"b":1,"a":[2]},"templateId":null})"},
        {record("中"), "中"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(rich_text::encodeMathData(row.data), u8KeepingBom(row.payload)) << row.payload;
}

// Two rules meet in these rows. Without an object whose latex is a string, the whole payload text
// becomes the formula, so {"latex":5} is kept character for character. Once latex is a string, a
// field of the wrong type is dropped on its own: fontSize "18" or visual [1] reads as absent and
// the formula survives. Unknown keys such as other are ignored.
TEST(MathPayload, DecodesWhateverIsNotAnObjectWithTextLatexAsPlainLatex) {
    const struct {
        const char *payload;
        MathEmbedData expected;
    } rows[] = {
        {R"({"latex":5})", record(R"({"latex":5})")},
        {"12", record("12")},
        {"null", record("null")},
        {R"("quoted")", record(R"("quoted")")},
        {"[1,2]", record("[1,2]")},
        {"\\frac{a}{b}", record("\\frac{a}{b}")},
        {R"({"latex":"x")", record(R"({"latex":"x")")},
        {"", record("")},
        {R"({"fontSize":18})", record(R"({"fontSize":18})")},
        {R"({"latex":"x","fontSize":18})", record("x", 18.0)},
        {R"({"latex":"x","fontSize":12.25})", record("x", 12.25)},
        {R"({"latex":"x","fontSize":"18"})", record("x")},
        {R"({"latex":"x","templateId":7})", record("x")},
        {R"({"latex":"x","templateId":"id"})", record("x", {}, {}, u8KeepingBom("id"))},
        {R"({"latex":"x","visual":[1]})", record("x")},
        {R"({"latex":"x","visual":{"k":[1]},"other":true})",
         record("x", {}, Json::parse(R"({"k":[1]})"))},
        {R"({"latex":"x","fontSize":null,"visual":null,"templateId":null})", record("x")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.payload);
        expectSameRecord(rich_text::decodeMathData(u8KeepingBom(row.payload)), row.expected);
    }
}

// The last record needs its template id: with it the text is wrapped in JSON and comes back whole.
// Encoded alone it would go out as bare text, and decoding would take it for a payload whose latex
// is "looks like a payload". The third record covers a leading U+FEFF, quotes, and a null inside a
// nested tree.
TEST(MathPayload, DecodingGivesBackWhatWasEncoded) {
    const MathEmbedData records[] = {
        record("x^2"),
        record("x^2", 18, {}, u8KeepingBom("1700000000000000_ab")),
        record("\xEF\xBB\xBF\\alpha \"中\"", 9.5, Json::parse(R"({"z":{"y":[1,{"x":null}]}})"),
               u8KeepingBom("id")),
        record("{\"latex\":\"looks like a payload\"}", {}, {}, u8KeepingBom("t")),
    };
    for (const MathEmbedData &data : records) {
        SCOPED_TRACE(data.latex.toStdString());
        expectSameRecord(rich_text::decodeMathData(rich_text::encodeMathData(data)), data);
    }
}

TEST(MathPayload, DropsAVisualTreeThatNestsTooDeep) {
    // Builds a payload whose visual value is depth objects inside one another; depth 2 gives
    // "visual":{"a":{"a":1}}.
    const auto withVisualNested = [](int depth) {
        std::string deep;
        for (int i = 0; i < depth; ++i)
            deep += R"({"a":)";
        deep += "1";
        // One closing brace for each object opened in the loop; the outer object is closed in the
        // return statement.
        deep += std::string(depth, '}');
        return QString::fromStdString(R"({"latex":"x","fontSize":3,"visual":)" + deep + "}");
    };
    // Deeper than any document's values: the visual tree goes, the formula stays.
    const QString payload = withVisualNested(400);
    // The font size sits beside the tree that is dropped and must still come through, as 3.0.
    expectSameRecord(rich_text::decodeMathData(payload), record("x", 3.0));
    EXPECT_EQ(rich_text::normalizeMathEmbedData(payload).dump(),
              R"({"fontSize":3.0,"latex":"x","templateId":null,"visual":null})");
    // Deeper than outside JSON is read at all: the payload is no JSON, so its text is the formula.
    const QString unreadable = withVisualNested(20000);
    // The comparison is made inside EXPECT_TRUE, so a failure does not print two strings of over
    // 120,000 characters each.
    EXPECT_TRUE(rich_text::decodeMathData(unreadable).latex == unreadable);
}

// The four outer keys come out sorted too, so fontSize precedes latex, unlike in the encoded
// payload. Sorting reaches objects inside arrays, while array elements keep their places:
// [{"z":1,"y":2},3] becomes [{"y":2,"z":1},3]. In the last row the first UTF-16 unit of U+1F600 is
// D83D, below FF01, whereas its first UTF-8 byte F0 is above EF.
TEST(MathPayload, NormalisesToFourKeysWithTheVisualTreeInKeyOrder) {
    const struct {
        const char *payload;
        const char *normal;
    } rows[] = {
        {"x", R"({"fontSize":null,"latex":"x","templateId":null,"visual":null})"},
        {R"({"latex":"x"})", R"({"fontSize":null,"latex":"x","templateId":null,"visual":null})"},
        {R"({"templateId":"t","fontSize":18,"latex":"x"})",
         R"({"fontSize":18.0,"latex":"x","templateId":"t","visual":null})"},
        {R"({"latex":"x","visual":{"b":[{"z":1,"y":2},3],"a":{"d":1,"c":2}}})",
         R"({"fontSize":null,"latex":"x","templateId":null,"visual":{"a":{"c":2,"d":1},"b":[{"y":2,"z":1},3]}})"},
        // UTF-16 order puts a surrogate pair (U+1F600) before U+FF01; UTF-8 order would not.
        {R"({"latex":"x","visual":{"！":1,"😀":2,"A":3}})",
         R"({"fontSize":null,"latex":"x","templateId":null,"visual":{"A":3,"😀":2,"！":1}})"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(rich_text::normalizeMathEmbedData(u8KeepingBom(row.payload)).dump(), row.normal)
            << row.payload;
}

TEST(MathPayload, NormalFormsOfTreesDifferingOnlyInKeyOrderAreEqual) {
    const Json a = rich_text::normalizeMathEmbedData(
        u8KeepingBom(R"({"latex":"x","visual":{"b":1,"a":{"d":[{"f":1,"e":2}],"c":2}}})"));
    const Json b = rich_text::normalizeMathEmbedData(
        u8KeepingBom(R"({"visual":{"a":{"c":2,"d":[{"e":2,"f":1}]},"b":1},"latex":"x"})"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.dump(), b.dump());
    // Here d holds two objects of one key each, where the trees above hold a single object with
    // both keys. That is a difference of content, not of key order, so the normal form must keep
    // it.
    const Json listOrder = rich_text::normalizeMathEmbedData(
        u8KeepingBom(R"({"latex":"x","visual":{"a":{"c":2,"d":[{"f":1},{"e":2}]},"b":1}})"));
    EXPECT_NE(a.dump(), listOrder.dump());
}

// A string under math wins; otherwise custom is tried, either as an object or as a string holding
// JSON. The row with math 5 shows that a math of the wrong type does not end the search. What
// comes back is the raw payload, not yet decoded, so {"latex":"v"} is returned as that text.
TEST(MathPayload, ExtractsThePayloadOfAnInsertValue) {
    const struct {
        const char *value;
        std::optional<const char *> payload;
    } rows[] = {
        {R"({"math":"x"})", "x"},
        {R"({"custom":"{\"math\":\"y\"}"})", "y"},
        {R"({"custom":{"math":"z"}})", "z"},
        {R"({"math":5,"custom":"{\"math\":\"w\"}"})", "w"},
        {R"({"custom":"{\"math\":\"{\\\"latex\\\":\\\"v\\\"}\"}"})", R"({"latex":"v"})"},
        {R"({"custom":"{\"math\":5}"})", std::nullopt},
        {R"({"custom":"not json"})", std::nullopt},
        {R"({"custom":"[\"math\"]"})", std::nullopt},
        {R"({"custom":"{\"author_todo\":\"x\"}"})", std::nullopt},
        {R"({"custom":{"math":1}})", std::nullopt},
        {R"({"custom":5})", std::nullopt},
        {R"({"image":"a.png"})", std::nullopt},
        {R"({})", std::nullopt},
        {R"("text")", std::nullopt},
        {"5", std::nullopt},
        {"null", std::nullopt},
        {R"(["math"])", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value);
        const std::optional<QString> payload =
            rich_text::extractMathRawFromInsert(Json::parse(row.value));
        // The assertion ends the test on a mismatch, so inside the block below both optionals are
        // known to hold a value.
        ASSERT_EQ(payload.has_value(), row.payload.has_value());
        if (payload) {
            EXPECT_EQ(*payload, u8KeepingBom(*row.payload));
        }
    }
}

TEST(MathPayload, DecodesAFormulaInsert) {
    // Three layers of JSON are nested as strings. Parsing the insert strips one level of escapes
    // and leaves the envelope {"math":"{\"latex\":\"x\",...}"}; parsing that yields the payload.
    // The payload has no visual key, which reads the same as null.
    const auto formula = rich_text::decodeMathInsert(Json::parse(
        R"({"custom":"{\"math\":\"{\\\"latex\\\":\\\"x\\\",\\\"fontSize\\\":20,\\\"templateId\\\":\\\"t\\\"}\"}"})"));
    ASSERT_TRUE(formula);
    expectSameRecord(*formula, record("x", 20.0, {}, u8KeepingBom("t")));
    EXPECT_FALSE(rich_text::decodeMathInsert(Json::parse(R"({"image":"a"})")));
}

// The caller must read the clock just before and just after the id is made and pass both readings.
// The bounds are inclusive because all three times can fall in the same microsecond.
void expectTemplateId(const QString &id, std::chrono::microseconds before,
                      std::chrono::microseconds after) {
    // The pattern allows neither part a leading zero, except a second part that is just 0, and
    // accepts only lower-case hex digits.
    static const QRegularExpression shape(
        QStringLiteral("^([1-9][0-9]*)_(0|[1-9a-f][0-9a-f]{0,3})$"));
    const QRegularExpressionMatch match = shape.match(id);
    ASSERT_TRUE(match.hasMatch()) << id.toStdString();
    // Microseconds since the epoch, such as 1700000000000000, are far beyond 32 bits, hence the
    // 64-bit conversion.
    const qint64 micros = match.captured(1).toLongLong();
    EXPECT_GE(micros, before.count());
    EXPECT_LE(micros, after.count());
    // Four hex digits could still spell ffff, so the pattern alone does not prove this exclusive
    // upper bound.
    EXPECT_LT(match.captured(2).toInt(nullptr, 16), 0xffff);
}

// The cast cuts off any fraction of a microsecond, giving whole numbers that can be compared with
// the one in an id.
std::chrono::microseconds now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
}

TEST(MathPayload, TemplateIdsAreMicrosecondsAndASmallHexNumber) {
    const auto before = now();
    QStringList ids;
    for (int i = 0; i < 50; ++i)
        ids << MathEmbedData::generateId();
    const auto after = now();
    // One pair of clock readings brackets all 50 ids, so each is held to the same range.
    for (const QString &id : ids)
        expectTemplateId(id, before, after);
}

TEST(MathPayload, BuildsTheEnvelopeInsertOfAFormula) {
    const auto before = now();
    const Json insert = rich_text::buildLegacySafeMathInsert(u8KeepingBom("x^2"));
    const auto after = now();
    ASSERT_TRUE(insert.is_object());
    ASSERT_EQ(insert.size(), 1u);
    ASSERT_TRUE(insert["custom"].is_string());
    const Json envelope = Json::parse(insert["custom"].get<std::string>());
    ASSERT_EQ(envelope.size(), 1u);
    const std::string payload = envelope["math"].get<std::string>();
    // No template id was passed, so one is generated and the payload's ending differs on each run.
    // Only the part before the id is compared here; the id itself is checked after decoding.
    EXPECT_TRUE(
        payload.starts_with(R"({"latex":"x^2","fontSize":null,"visual":null,"templateId":")"))
        << payload;
    const auto formula = rich_text::decodeMathInsert(insert);
    ASSERT_TRUE(formula && formula->templateId);
    expectTemplateId(*formula->templateId, before, after);

    // With the id supplied nothing varies between runs, so the whole insert can be compared as
    // text.
    const Json given =
        rich_text::buildLegacySafeMathInsert(u8KeepingBom("y"), 18, u8KeepingBom("t"));
    EXPECT_EQ(
        given.dump(),
        R"({"custom":"{\"math\":\"{\\\"latex\\\":\\\"y\\\",\\\"fontSize\\\":18.0,\\\"visual\\\":null,\\\"templateId\\\":\\\"t\\\"}\"}"})");
}

// The type decides how data is read. For math it must be a string, which is itself the payload, so
// an object is refused even with a latex key. For custom it is the envelope, as an object or as
// JSON text, and one without math gives nothing.
TEST(MathPayload, ReadsTheFormulaOfAnEmbedAsTheEditorHoldsIt) {
    const struct {
        const char *name;
        const char *type;
        const char *data;  // JSON
        std::optional<const char *> latex;
    } rows[] = {
        {"bare payload text", "math", R"("x^2")", "x^2"},
        {"bare JSON payload", "math", R"("{\"latex\":\"y\",\"fontSize\":18}")", "y"},
        {"bare data not a text", "math", R"({"latex":"x"})", std::nullopt},
        {"envelope text", "custom", R"("{\"math\":\"z\"}")", "z"},
        {"envelope object", "custom", R"({"math":"w"})", "w"},
        {"envelope of another type", "custom", R"("{\"author_todo\":\"t\"}")", std::nullopt},
        {"envelope not JSON", "custom", R"("{math")", std::nullopt},
        {"another type", "image", R"("https://x/i.png")", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto formula =
            rich_text::decodeMathFromEmbeddable(row.type, rich_text::Json::parse(row.data));
        ASSERT_EQ(formula.has_value(), row.latex.has_value());
        if (formula) {
            EXPECT_EQ(formula->latex, QString::fromUtf8(*row.latex));
        }
    }
    // The block embed is the envelope, read back whole.
    const rich_text::Json embed = rich_text::buildMathBlockEmbed(
        QStringLiteral("a"), 18.0, std::nullopt, QStringLiteral("t1"));
    // Reading the embed with the insert decoder shows that it has the same shape as an insert
    // value.
    const auto formula = rich_text::decodeMathInsert(embed);
    ASSERT_TRUE(formula);
    EXPECT_EQ(formula->latex, QStringLiteral("a"));
    EXPECT_EQ(formula->fontSize, 18.0);
    EXPECT_EQ(formula->templateId, QStringLiteral("t1"));
}

// Text is escaped byte by byte from its UTF-8 form with upper-case hex, so 中 becomes %E4%B8%AD.
// Escaping the closing brackets matters most: a]]b left as it is would end the marker after the a.
TEST(MathPayload, WritesTheMarkerWithUriComponentEscapes) {
    const struct {
        const char *latex;
        const char *marker;
    } rows[] = {
        {"a b", "[[math:a%20b]]"},
        {"x^2", "[[math:x%5E2]]"},
        {"a]]b", "[[math:a%5D%5Db]]"},
        {"-_.!~*'()azAZ09", "[[math:-_.!~*'()azAZ09]]"},
        {"\\frac{1}{2}+%", "[[math:%5Cfrac%7B1%7D%7B2%7D%2B%25]]"},
        {"é中😀", "[[math:%C3%A9%E4%B8%AD%F0%9F%98%80]]"},
        {"", "[[math:]]"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(rich_text::encodeMathPlainText(u8KeepingBom(row.latex)), u8KeepingBom(row.marker))
            << row.latex;
    // A lone surrogate has no UTF-8 form: it stands for U+FFFD.
    EXPECT_EQ(rich_text::encodeUriComponent(QString(QChar(0xD800)) + u8KeepingBom("a")),
              u8KeepingBom("%EF%BF%BDa"));
}

// Decoding is a single pass, so %2541 gives %41 and not A, and a plus sign stays a plus. Hex
// digits may be in either case. The refused rows cover cut-off escapes, a lead byte without an
// escaped continuation (%C3A9), overlong forms (%C0%80), an encoded surrogate (%ED%A0%80) and a
// value above U+10FFFF (%F4%90%80%80). One bad escape refuses the whole text.
TEST(MathPayload, DecodesUriComponentsAndRefusesMalformedOnes) {
    const struct {
        const char *encoded;
        std::optional<const char *> decoded;
    } rows[] = {
        {"%41b", "Ab"},
        {"a+b", "a+b"},
        {"%e4%b8%ad%E4%B8%AD", "中中"},
        {"%F0%9F%98%80", "😀"},
        {"%2541", "%41"},
        {"%5B%5D%3A", "[]:"},
        {"中 plain", "中 plain"},
        {"", ""},
        {"%", std::nullopt},
        {"100%", std::nullopt},
        {"%4", std::nullopt},
        {"%zz", std::nullopt},
        {"%C3", std::nullopt},
        {"%C3%28", std::nullopt},
        {"%C3A9", std::nullopt},
        {"%C0%80", std::nullopt},
        {"%E0%80%80", std::nullopt},
        {"%ED%A0%80", std::nullopt},
        {"%F4%90%80%80", std::nullopt},
        {"%80", std::nullopt},
        {"%FF", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.encoded);
        const std::optional<QString> decoded =
            rich_text::decodeUriComponent(u8KeepingBom(row.encoded));
        ASSERT_EQ(decoded.has_value(), row.decoded.has_value());
        if (decoded) {
            EXPECT_EQ(*decoded, u8KeepingBom(*row.decoded));
        }
    }
}

TEST(MathPayload, UriComponentsRoundTrip) {
    // The literal %20 must come back as those three characters: its percent sign is escaped to %25
    // first, so decoding does not turn it into a space.
    const char *texts[] = {"", "x^2 + y_1", "\\sqrt[3]{a}]]", "é中😀 %20", "\xEF\xBB\xBFstart"};
    for (const char *text : texts)
        EXPECT_EQ(rich_text::decodeUriComponent(rich_text::encodeUriComponent(u8KeepingBom(text))),
                  std::optional<QString>(u8KeepingBom(text)))
            << text;
}

}  // namespace
