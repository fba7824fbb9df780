/*
 * Checks how stored answer texts are turned into one canonical Delta JSON text, how formulas
 * inside them end up in a custom envelope, and how the same answers become Delta documents. Stored
 * text that decodes strictly as a list of insert objects is cleaned operation by operation, and
 * other text is kept literally as plain text. Results are fed back into the conversion to show
 * that a second pass changes nothing. Where a formula gets a generated template id, the result is
 * decoded and checked field by field instead of as one string. The last test covers edits, where a
 * change is judged alone and an accepted one must leave a document whose compact JSON is already
 * canonical.
 */
#include "lib/rich_text/json_text.h"
#include "lib/rich_text/math_payload.h"
#include "lib/rich_text/restricted_final_answer.h"

#include <gtest/gtest.h>

using namespace rich_text;

namespace {

// The canonical answer without content is one insert of a single line feed. In the raw string the
// backslash and the n are two characters, a JSON escape and not a real line break.
const QString empty = QStringLiteral(R"([{"insert":"\n"}])");

}  // namespace

// Results are compared as exact text, so key order, missing white space and the merging of
// neighbours all count. The number 42 is valid JSON but no list, so it takes the plain text path
// and comes out as an insert of 42 and a line feed.
TEST(RestrictedFinalAnswer, CanonicalFormsOfStoredTexts) {
    struct Case {
        const char *name;
        QString stored;
        QString expected;
    };
    // The two paths treat a closing line feed differently. Plain text gets one added even if it
    // already ends in one, so a real line feed alone becomes two. A list gets one only when its
    // last text does not end in one, and it joins that text only if the text has no attributes;
    // after bold text it becomes an insert of its own.
    const std::vector<Case> cases = {
        {"empty text", "", empty},
        {"empty list", "[]", empty},
        {"only an empty text insert", R"([{"insert":""}])", empty},
        {"only an image", R"([{"insert":{"image":"a.png"}}])", empty},
        {"blank text is not empty", "  ", R"([{"insert":"  \n"}])"},
        {"a number is plain text", "42", R"([{"insert":"42\n"}])"},
        {"an object is plain text", R"({"a":1})", R"([{"insert":"{\"a\":1}\n"}])"},
        {"a quoted string is plain text", R"("x")", R"([{"insert":"\"x\"\n"}])"},
        {"a retain is not strict", R"([{"retain":1}])", R"([{"insert":"[{\"retain\":1}]\n"}])"},
        {"plain text ending in a line feed gets a second", "a\n", R"([{"insert":"a\n\n"}])"},
        {"two bold texts merge",
         R"([{"insert":"a","attributes":{"bold":true}},)"
         R"({"insert":"b","attributes":{"bold":true}}])",
         R"([{"insert":"ab","attributes":{"bold":true}},{"insert":"\n"}])"},
        {"bold then plain stay two",
         R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b\n"}])",
         R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b\n"}])"},
        {"only bold true survives",
         R"([{"insert":"a","attributes":{"bold":true,"color":"#f00","italic":false,)"
         R"("underline":"true"}},{"insert":"\n"}])",
         R"([{"insert":"a","attributes":{"bold":true}},{"insert":"\n"}])"},
        {"a last plain text takes the line feed", R"([{"insert":"x"}])", R"([{"insert":"x\n"}])"},
        {"the canonical empty answer is stable", empty, empty},
        {"broken JSON is plain text", "[{", R"([{"insert":"[{\n"}])"},
        {"a JSON list with white space is read", R"( [ {"insert" : "a"} ] )",
         R"([{"insert":"a\n"}])"},
        {"a lone surrogate escape is not JSON", R"([{"insert":"\ud800"}])",
         R"([{"insert":"[{\"insert\":\"\\ud800\"}]\n"}])"},
        {"a line feed alone gets a second", "\n", R"([{"insert":"\n\n"}])"},
        {"a bold last text gets its own line feed",
         R"([{"insert":"a","attributes":{"bold":true}}])",
         R"([{"insert":"a","attributes":{"bold":true}},{"insert":"\n"}])"},
        {"a formatted text that ends its line keeps it",
         R"([{"insert":"a\n","attributes":{"italic":true}}])",
         R"([{"insert":"a\n","attributes":{"italic":true}}])"},
        {"attribute keys keep their order",
         R"([{"insert":"a","attributes":{"strike":true,"italic":true,"underline":true}},)"
         R"({"insert":"\n"}])",
         R"([{"insert":"a","attributes":{"strike":true,"italic":true,"underline":true}},)"
         R"({"insert":"\n"}])"},
        {"equal attributes in another order merge",
         R"([{"insert":"a","attributes":{"bold":true,"italic":true}},)"
         R"({"insert":"b","attributes":{"italic":true,"bold":true}}])",
         R"([{"insert":"ab","attributes":{"bold":true,"italic":true}},{"insert":"\n"}])"},
        {"attributes that are no object, empty or all dropped",
         R"([{"insert":"a","attributes":5},{"insert":"b","attributes":{}},)"
         R"({"insert":"c","attributes":{"color":"red","bold":false}}])",
         R"([{"insert":"abc\n"}])"},
        {"inserts neither text nor formula are dropped",
         R"([{"insert":null},{"insert":5},{"insert":{"image":"x"}},{"insert":"a"},)"
         R"({"insert":{"video":"v"}},{"insert":{"custom":"{"}},{"insert":{"math":5}}])",
         R"([{"insert":"a\n"}])"},
    };
    for (const auto &c : cases) {
        const QString result = canonicalizeRestrictedFinalAnswerDeltaJson(c.stored);
        EXPECT_EQ(result, c.expected) << c.name;
        // The second pass takes the list path even where the first took the plain text path. The
        // stored text "a" with a line feed first gains a second one; read back as a list it
        // already ends its line, so a third must not appear.
        EXPECT_EQ(canonicalizeRestrictedFinalAnswerDeltaJson(result), result)
            << c.name << ": canonical answers are fixed points";
    }
    // Code that asks for the empty answer directly must get the same text that the conversion
    // yields for input without content, or the two would compare as different answers.
    EXPECT_EQ(canonicalEmptyRestrictedFinalAnswerDeltaJson(), empty);
}

TEST(RestrictedFinalAnswer, ABareFormulaIsRewrittenToTheEnvelopeKeepingBold) {
    // The raw string holds two backslashes, which JSON reads as one, so the decoded LaTeX begins
    // with a single backslash.
    const QString stored = QStringLiteral(
        R"([{"insert":"x = "},{"insert":{"math":"\\frac{1}{2}"},"attributes":{"bold":true}}])");
    const QString result = canonicalizeRestrictedFinalAnswerDeltaJson(stored);
    const auto ops = tryDecodeStrictDeltaOps(result);
    ASSERT_TRUE(ops);
    // Stops the test here on a wrong count, since the lines below index three operations. The
    // third is the line feed: a formula is an embed and cannot take it in as a plain last text
    // does.
    ASSERT_EQ(ops->size(), 3u) << result.toStdString();
    EXPECT_EQ((*ops)[0], (delta::Json{{"insert", "x = "}}));
    const auto &formula = (*ops)[1];
    ASSERT_TRUE(formula["insert"].contains("custom")) << "the custom envelope";
    const auto math = decodeMathInsert(formula["insert"]);
    ASSERT_TRUE(math);
    EXPECT_EQ(math->latex, QStringLiteral("\\frac{1}{2}"));
    // Only the presence of the id is checked, because the stored formula carried none and its
    // generated value is not known here.
    EXPECT_TRUE(math->templateId) << "a formula without a template id gets one";
    EXPECT_EQ(formula["attributes"], (delta::Json{{"bold", true}}));
    EXPECT_EQ((*ops)[2], (delta::Json{{"insert", "\n"}})) << "a separate final line feed";
    // This is the harder fixed point: a pass that made a new id each time would change the stored
    // text on every conversion.
    EXPECT_EQ(canonicalizeRestrictedFinalAnswerDeltaJson(result), result)
        << "the generated template id is kept";
}

// An empty list and a refusal are different results: "[]" gives a value holding zero operations,
// while text that is no list of insert objects gives no value. What the insert holds is not judged
// at this stage, so null and images count here although canonicalization later drops them.
TEST(RestrictedFinalAnswer, StrictDecodingAcceptsOnlyListsOfInsertObjects) {
    struct Case {
        const char *name;
        QString text;
        std::optional<std::size_t> size;
    };
    // One bad element rejects the whole list; the good insert in front of a retain or a number is
    // not returned on its own.
    const std::vector<Case> cases = {
        {"empty text", "", std::nullopt},
        {"broken JSON", "[{", std::nullopt},
        {"an object", R"({"insert":"a"})", std::nullopt},
        {"an element without insert", R"([{"insert":"a"},{"retain":1}])", std::nullopt},
        {"a non-object element", R"([{"insert":"a"},1])", std::nullopt},
        {"an empty list", "[]", 0},
        {"a null insert counts", R"([{"insert":null}])", 1},
        {"two inserts", R"([{"insert":"a"},{"insert":{"image":"b"}}])", 2},
    };
    for (const auto &c : cases) {
        const auto ops = tryDecodeStrictDeltaOps(c.text);
        // After this both optionals are set or both are empty, so the size can be dereferenced
        // once the operations are known to exist.
        ASSERT_EQ(ops.has_value(), c.size.has_value()) << c.name;
        if (ops) {
            EXPECT_EQ(ops->size(), *c.size) << c.name;
        }
    }
}

// Three stored shapes lead to the same envelope: a bare math key, a custom key holding an object,
// and a custom key holding that object as JSON text. The fields that come with a formula must
// survive the rewriting, and absent ones stay absent except for the template id.
TEST(RestrictedFinalAnswer, FormulasInEveryStoredFormBecomeTheEnvelope) {
    const QString tree = QStringLiteral(R"({"elements":[]})");
    // A payload with all optional parts filled in: font size 20, the template id "tid" and a
    // parsed tree, which is what makes the decoded formula report a visual part.
    const delta::Json full = buildLegacySafeMathInsert(QStringLiteral("y"), 20.0,
                                                       QStringLiteral("tid"), parseJson(tree));
    struct Case {
        const char *name;
        delta::Json insert;
        QString latex;
        std::optional<double> fontSize;
        std::optional<QString> templateId;
        bool visual = false;
    };
    const std::vector<Case> cases = {
        {"the bare form", {{"math", "x"}}, "x", {}, {}},
        {"the envelope holding an object", {{"custom", {{"math", "x^2"}}}}, "x^2", {}, {}},
        {"the envelope holding text", {{"custom", R"({"math":"z"})"}}, "z", {}, {}},
        {"a payload with every field", full, "y", 20.0, QStringLiteral("tid"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The formula stands between two plain texts, so the check also shows that its neighbours
        // keep their order and are not merged across it.
        const QString stored = QString::fromStdString(
            delta::Json::array({{{"insert", "a"}}, {{"insert", c.insert}}, {{"insert", "b"}}})
                .dump());
        const QString result = canonicalizeRestrictedFinalAnswerDeltaJson(stored);
        const auto ops = tryDecodeStrictDeltaOps(result);
        ASSERT_TRUE(ops);
        ASSERT_EQ(ops->size(), 3u) << result.toStdString();
        EXPECT_EQ((*ops)[0], (delta::Json{{"insert", "a"}}));
        EXPECT_EQ((*ops)[2], (delta::Json{{"insert", "b\n"}})) << "the line feed merges";
        const delta::Json &insert = (*ops)[1]["insert"];
        // The envelope must hold text, even for the row where the stored form held an object.
        ASSERT_TRUE(insert.contains("custom") && insert["custom"].is_string());
        const auto math = decodeMathInsert(insert);
        ASSERT_TRUE(math);
        EXPECT_EQ(math->latex, c.latex);
        EXPECT_EQ(math->fontSize, c.fontSize);
        // Every row must end up with an id, but its value is compared only where the stored
        // formula brought one along.
        ASSERT_TRUE(math->templateId);
        if (c.templateId) {
            EXPECT_EQ(*math->templateId, *c.templateId);
        }
        EXPECT_EQ(math->visual.has_value(), c.visual);
        EXPECT_EQ(canonicalizeRestrictedFinalAnswerDeltaJson(result), result);
    }
    // A formula already in the envelope is written back as it was.
    const QString stored =
        QString::fromStdString(delta::Json::array({{{"insert", full}}, {{"insert", "\n"}}}).dump());
    // This formula has its template id and the text its closing line feed, so nothing is generated
    // or added and the whole string can be compared.
    EXPECT_EQ(canonicalizeRestrictedFinalAnswerDeltaJson(stored), stored);
}

// A list given as operations is treated more leniently than the same list given as text. A retain
// among the elements makes strict decoding refuse the text, which is then kept literally, whereas
// here the retain is skipped and the inserts are used.
TEST(RestrictedFinalAnswer, OperationListsSkipWhatIsNoInsert) {
    EXPECT_EQ(canonicalizeRestrictedFinalAnswerDeltaOps({}), empty);
    // Of the five elements, a number, a retain, an empty array, an insert and a bare string, only
    // the insert of "a" counts.
    EXPECT_EQ(canonicalizeRestrictedFinalAnswerDeltaOps(
                  {delta::Json(1), delta::Json{{"retain", 1}}, delta::Json::array(),
                   delta::Json{{"insert", "a"}}, delta::Json("b")}),
              QStringLiteral(R"([{"insert":"a\n"}])"));
    EXPECT_EQ(canonicalizeRestrictedFinalAnswerPlainText(QString()), empty);
    // The plain text entry does not look for JSON: "[]" stays two characters here, while the JSON
    // entry reads it as an empty list and gives the empty answer.
    EXPECT_EQ(canonicalizeRestrictedFinalAnswerPlainText(QStringLiteral("[]")),
              QStringLiteral(R"([{"insert":"[]\n"}])"));
}

TEST(RestrictedFinalAnswer, ListsNestingDeeperThanADocumentAreReadAsPlainText) {
    // The brackets are balanced, so the text is well-formed JSON, and the nesting sits in an
    // attribute that would be dropped anyway. Only its depth can make the list be refused;
    // otherwise the result would be a plain "a".
    const QString deep = QStringLiteral(R"([{"insert":"a","attributes":{"x":)") +
                         QStringLiteral("[").repeated(150) + QStringLiteral("]").repeated(150) +
                         QStringLiteral("}}]");
    EXPECT_FALSE(tryDecodeStrictDeltaOps(deep));
    EXPECT_EQ(canonicalizeRestrictedFinalAnswerDeltaJson(deep),
              canonicalizeRestrictedFinalAnswerPlainText(deep));
}

TEST(RestrictedFinalAnswer, DocumentsOfStoredAnswers) {
    const delta::Json bold = {{"bold", true}};
    struct Case {
        const char *name;
        QString stored;
        delta::Delta document;
    };
    // The row with a retain joins a raw and an ordinary literal, because inside the raw one a line
    // feed escape would stay a backslash and an n.
    const std::vector<Case> cases = {
        {"empty text", "", delta::Delta::emptyDocument()},
        {"only an image", R"([{"insert":{"image":"a.png"}}])", delta::Delta::emptyDocument()},
        {"plain text", "x + 1", delta::Delta().insert("x + 1\n")},
        {"broken JSON", "[{", delta::Delta().insert("[{\n")},
        {"a full Delta", R"([{"retain":1}])",
         delta::Delta().insert(R"([{"retain":1}])"
                               "\n")},
        {"formatted text", R"([{"insert":"a","attributes":{"bold":true,"color":"red"}}])",
         delta::Delta().insert("a", bold).insert("\n")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeRestrictedFinalAnswerDocument(c.stored), c.document) << c.name;

    const delta::Delta withFormula = decodeRestrictedFinalAnswerDocument(
        QStringLiteral(R"([{"insert":{"math":"x"},"attributes":{"italic":true}}])"));
    ASSERT_EQ(withFormula.ops().size(), 2u) << withFormula.toJsonText();
    const delta::Op &formula = withFormula.ops()[0];
    ASSERT_TRUE(formula.isEmbed());
    EXPECT_EQ(formula.embedType(), "custom");
    EXPECT_EQ(decodeMathInsert(formula.embed)->latex, QStringLiteral("x"));
    EXPECT_EQ(formula.attributes.get(), (delta::Json{{"italic", true}}));
    // The closing line feed is a plain operation: the italic of the formula in front of it does
    // not spread to it.
    EXPECT_EQ(withFormula.ops()[1], delta::Delta().insert("\n").ops()[0]);
}

// The predicate sees only the change, not the document, so false means that a full conversion is
// needed and not that the result is uncanonical. Making the first character bold is refused,
// although here it would only merge "a" and "b" into one bold run.
TEST(RestrictedFinalAnswer, ChangesThatKeepTheFormNeedNoFullLook) {
    const delta::Json bold = {{"bold", true}};
    // "a" bold "b", a formula, "c": canonical.
    const delta::Delta document = decodeRestrictedFinalAnswerDocument(
        QStringLiteral(R"([{"insert":"a"},{"insert":"b","attributes":{"bold":true}},)"
                       R"({"insert":{"math":"x"}},{"insert":"c\n"}])"));
    // Offsets used below: "a" is 0, the bold "b" is 1, the formula is 2 with length one, "c" is 3
    // and the final line feed is 4. Retaining 4 and inserting a line feed therefore ends the line
    // after "c" and leaves an empty one.
    const struct Row {
        const char *name;
        delta::Delta change;
        bool keeps;
    } rows[] = {
        {"typing plain text", delta::Delta().retain(1).insert("z"), true},
        {"typing into the bold run", delta::Delta().retain(2).insert("z", bold), true},
        {"typing bold next to plain text", delta::Delta().retain(1).insert("z", bold), true},
        {"typing a line feed", delta::Delta().retain(4).insert("\n"), true},
        {"deleting the formula, joining runs", delta::Delta().retain(2).remove(1), true},
        {"deleting the bold run, joining plain texts", delta::Delta().retain(1).remove(1), true},
        {"four styles at once",
         delta::Delta().insert(
             "z", {{"bold", true}, {"italic", true}, {"underline", true}, {"strike", true}}),
         true},
        {"a colour", delta::Delta().insert("z", {{"color", "red"}}), false},
        {"a style set false", delta::Delta().insert("z", {{"bold", false}}), false},
        {"a heading", delta::Delta().retain(4).retain(1, {{"header", 1}}), false},
        {"restyling", delta::Delta().retain(1, bold), false},
        {"a formula", delta::Delta().insertEmbed({{"math", "y"}}), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(keepsRestrictedFinalAnswerForm(row.change), row.keeps);
        // Nothing is promised about the text after a refused change, so there is no result to
        // compare.
        if (!row.keeps)
            continue;
        // What the function promises: the compact JSON of the result is its canonical text.
        const delta::Delta result = document.compose(row.change);
        const QString text = restrictedFinalAnswerTextOfKeptForm(result);
        EXPECT_EQ(text, QString::fromStdString(compactJson(result.toJson())));
        // The JSON is kept in a variable because the two iterators below must come from the same
        // object; two calls would give iterators into different temporaries.
        const delta::Json ops = result.toJson();
        EXPECT_EQ(canonicalizeRestrictedFinalAnswerDeltaOps(
                      std::vector<delta::Json>(ops.begin(), ops.end())),
                  text);
    }
}
