// Properties of the text formats over generated cases: canonical final answers are fixed points
// and make the editor's document, and formula markers carry any LaTeX through plain text.

#include "lib/rich_text/json_text.h"
#include "lib/rich_text/math_payload.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/rich_text/title_delta.h"
#include "support/property_scale.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

using delta::Delta;
using delta::Json;

namespace {

// One seeded engine feeds every draw, so a test's cases repeat from run to run with the same
// standard library. Each draw moves the engine on: adding, removing or reordering one changes all
// the cases after it.
class FormatGenerator {
public:
    explicit FormatGenerator(unsigned seed)
        : random_(seed) {}

    // Both ends can be drawn, and low must not exceed high.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    // The draw lies in 1 to 100, so chance(30) holds for 1 to 30, chance(0) never holds and
    // chance(100) always does.
    bool chance(int percent) { return pick(1, 100) <= percent; }

    // Text of the given pieces: surrogate pairs, escapes, brackets and JSON's special characters.
    QString text(const std::vector<std::u16string_view> &pieces, int maxPieces) {
        // The limit counts pieces, not characters, and a count of 0 gives an empty string. The
        // list of pieces must not be empty, as the index is drawn from 0 to its size minus one.
        QString out;
        const int count = pick(0, maxPieces);
        for (int i = 0; i < count; ++i) {
            const std::u16string_view piece = pieces[std::size_t(pick(0, int(pieces.size()) - 1))];
            // The view's length is passed along, in UTF-16 units, because a view need not end in a
            // zero. Pieces go in whole, so a surrogate pair is not split.
            out += QString(reinterpret_cast<const QChar *>(piece.data()), qsizetype(piece.size()));
        }
        return out;
    }

    QString latex() {
        // Pieces are chosen for what they form when joined: two "]" make the end of a marker, and
        // "%5D" is LaTeX that already looks like an escaped bracket, so a marker must bring it
        // back as those three characters and not as "]".
        static const std::vector<std::u16string_view> pieces = {u"x",      u"\\frac{1}{2}",
                                                                u"%",      u"+",
                                                                u"]",      u"[",
                                                                u"]]",     u"%5D",
                                                                u"%zz",    u"{",
                                                                u"}",      u"^",
                                                                u"_",      u" ",
                                                                u"\n",     u"\"",
                                                                u"中",     u"é",
                                                                u"😀",      u"𝔸",
                                                                u"\uFEFF", u"#",
                                                                u"&",      u"'",
                                                                u"~",      u"/",
                                                                u"?",      u"=",
                                                                u"\\",     u"\t"};
        QString out;
        // Drawn again until something comes, because a marker with an empty payload is plain text
        // and not a formula. One draw in nine is empty, so the loop ends soon.
        while (out.isEmpty())
            out = text(pieces, 8);
        return out;
    }

    // Plain text that holds no complete marker and ends no marker's start: a marker after it
    // starts where it is put.
    QString plain() {
        // No piece ends in "[", so "[math:x]]" cannot gain the second bracket that would make it a
        // marker. "[[math:]]" looks complete, but its empty payload leaves it text.
        static const std::vector<std::u16string_view> pieces = {
            u"a",   u" ",  u"%", u"+",      u"]",         u"]]",
            u"%zz", u"中", u"😀", u"\uFEFF", u"[[math:]]", u"[math:x]]"};
        return text(pieces, 4);
    }

    Json attributes() {
        // Good entries stand beside ones the restricted form has no place for: false, null, the
        // string "true", and keys such as color or header.
        static const std::vector<std::pair<std::string, Json>> entries = {
            {"bold", true},  {"italic", true},      {"underline", true}, {"strike", true},
            {"bold", false}, {"italic", "true"},    {"color", "#f00"},   {"link", "https://x"},
            {"header", 1},   {"underline", nullptr}};
        // One case in six gives null, which operations() takes as no attributes at all, and one in
        // six the number 5, a malformed field. The other four build an object.
        switch (pick(0, 5)) {
        case 0:
            return nullptr;
        case 1:
            return 5;
        default:
            break;
        }
        Json object = Json::object();
        const int count = pick(0, 4);
        for (int i = 0; i < count; ++i) {
            const auto &[key, value] = entries[std::size_t(pick(0, int(entries.size()) - 1))];
            // A key drawn twice keeps its last value, so bold may go from true to false, and four
            // draws may leave fewer than four keys. No draws leave an empty object.
            object[key] = value;
        }
        return object;
    }

    Json formula() {
        rich_text::MathEmbedData data;
        data.latex = latex();
        // Sizes run from 4 to 20 in steps of a half, which a double holds exactly: a pick of 25
        // gives 12.5.
        if (chance(30))
            data.fontSize = pick(8, 40) / 2.0;
        if (chance(20))
            data.visual = Json{{"elements", Json::array()}};
        if (chance(50))
            data.templateId = QString::number(pick(0, 1000));
        const std::string payload = rich_text::encodeMathData(data).toStdString();
        // The same payload is wrapped in three ways: directly under math, inside a custom object,
        // and inside a custom string that is itself JSON and has to be parsed a second time.
        switch (pick(0, 2)) {
        case 0:
            return {{"math", payload}};
        case 1:
            return {{"custom", Json{{"math", payload}}}};
        default:
            return {{"custom", Json{{"math", payload}}.dump()}};
        }
    }

    // A stored operation list as writers past and present left them.
    std::vector<Json> operations() {
        std::vector<Json> ops;
        const int count = pick(0, 8);
        for (int i = 0; i < count; ++i) {
            Json op = Json::object();
            switch (pick(0, 9)) {
            case 0:
                // Neither the bare number nor the retain is an insert, and continue skips the
                // attributes step below, which the number could not take.
                ops.push_back(pick(0, 1) ? Json(1) : Json{{"retain", 2}});
                continue;
            case 1:
                op["insert"] = Json{{"image", "a.png"}};
                break;
            case 2:
                op["insert"] = pick(0, 1) ? Json() : Json(3);
                break;
            case 3:
            // Two labels for one case make formulas two draws in ten; the default takes five, so
            // text is the commonest operation.
            case 4:
                op["insert"] = formula();
                break;
            default:
                op["insert"] = latex().toStdString();
                // Emptying comes before the line feed is added, so the text can end up as "", as
                // "\n" alone, or as LaTeX with or without a line feed after it.
                if (chance(10))
                    op["insert"] = "";
                if (chance(30))
                    op["insert"] = op["insert"].get<std::string>() + "\n";
            }
            // Null leaves the field out, while the number 5 is stored as it is, so malformed
            // attributes reach the code under test.
            if (const Json attributes = this->attributes(); !attributes.is_null())
                op["attributes"] = attributes;
            ops.push_back(std::move(op));
        }
        return ops;
    }

private:
    std::mt19937 random_;
};

// The restricted form, op by op: what a canonical answer must be.
void expectRestrictedForm(const std::vector<Json> &ops) {
    // Even an empty stored list must give an operation, the closing line feed. A failed ASSERT
    // here returns from this helper alone, and the calling test goes on.
    ASSERT_FALSE(ops.empty());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Json &op = ops[i];
        // Key order belongs to the form: insert comes first, before any attributes.
        ASSERT_EQ(op.begin().key(), "insert");
        const Json &insert = op["insert"];
        if (insert.is_string()) {
            EXPECT_FALSE(insert.get<std::string>().empty());
        } else {
            EXPECT_TRUE(rich_text::decodeMathInsert(insert)) << insert.dump();
        }
        // Operations without formatting leave the field out, so an empty object counts as a
        // failure.
        if (const auto attributes = op.find("attributes"); attributes != op.end()) {
            EXPECT_FALSE(attributes->empty());
            for (const auto &[key, value] : attributes->items()) {
                EXPECT_TRUE(key == "bold" || key == "italic" || key == "underline" ||
                            key == "strike")
                    << key;
                EXPECT_EQ(value, Json(true));
            }
        }
        // A missing field is read as an empty object, so two plain texts in a row count as equal
        // and should have been one operation. Texts with a formula between them are not compared.
        if (i > 0 && insert.is_string() && ops[i - 1]["insert"].is_string()) {
            const Json none = Json::object();
            EXPECT_FALSE(
                delta::sameJson(op.value("attributes", none), ops[i - 1].value("attributes", none)))
                << "neighbouring texts of equal attributes";
        }
    }
    const Json &last = ops.back()["insert"];
    ASSERT_TRUE(last.is_string());
    EXPECT_TRUE(last.get<std::string>().ends_with('\n'));
}

// The document holds the canonical operations, one for one.
void expectDocumentOf(const Delta &document, const std::vector<Json> &ops) {
    // The sizes must agree before the loop, which steps through ops by its own index and would
    // otherwise run past the end.
    ASSERT_EQ(document.ops().size(), ops.size()) << document.toJsonText();
    std::size_t index = 0;
    for (const delta::Op &op : document.ops()) {
        const Json &want = ops[index++];
        const Json &insert = want["insert"];
        if (insert.is_string()) {
            EXPECT_EQ(op.text, rich_text::jsonText(insert.get<std::string>()));
        } else {
            EXPECT_TRUE(delta::sameJson(op.embed.get(), insert));
        }
        EXPECT_TRUE(delta::sameAttributes(op.attributes.get(), want.value("attributes", Json())));
    }
}

// Each round canonicalizes a messy list, checks that a second pass changes nothing, then decodes
// the result strictly and holds both its shape and the opened document against it.
TEST(RestrictedFinalAnswerProperties, CanonicalAnswersAreFixedPointsAndOpenAsTheirOperations) {
    FormatGenerator generate(7110);
    const int rounds = test_support::propertyRounds(400);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const std::vector<Json> stored = generate.operations();
        const QString canonical = rich_text::canonicalizeRestrictedFinalAnswerDeltaOps(stored);
        SCOPED_TRACE(canonical.toStdString());
        // Whole strings are compared, so key order and escaping have to be stable as well as the
        // content.
        EXPECT_EQ(rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(canonical), canonical);
        const auto ops = rich_text::tryDecodeStrictDeltaOps(canonical);
        ASSERT_TRUE(ops);
        expectRestrictedForm(*ops);
        expectDocumentOf(rich_text::decodeRestrictedFinalAnswerDocument(canonical), *ops);
        // A failed ASSERT inside a helper does not end the test, so the loop asks for itself and
        // stops at the first bad round, whose number and text the traces show.
        if (HasFailure())
            break;
    }
}

// A text or a formula (by its LaTeX) of a title or a cleaned delta.
struct Expected {
    bool formula = false;
    QString value;  // the text, or the formula's LaTeX
};

// Joins neighbouring texts and drops empty ones, as a delta holds them, but keeps formulas apart:
// "a", "", "b", formula x, "c" become "ab", x, "c".
void append(std::vector<Expected> &pieces, Expected piece) {
    if (!piece.formula && piece.value.isEmpty())
        return;
    if (!piece.formula && !pieces.empty() && !pieces.back().formula)
        pieces.back().value += piece.value;
    else
        pieces.push_back(std::move(piece));
}

// The attributes are those every text piece must carry; formulas must have none, whatever the text
// around them had.
void expectPieces(const Delta &cleaned, const std::vector<Expected> &expected,
                  const Json &attributes) {
    ASSERT_EQ(cleaned.ops().size(), expected.size()) << cleaned.toJsonText();
    std::size_t index = 0;
    for (const delta::Op &op : cleaned.ops()) {
        const Expected &want = expected[index++];
        ASSERT_TRUE(op.isInsert());
        if (!want.formula) {
            ASSERT_FALSE(op.isEmbed());
            EXPECT_EQ(op.text, want.value);
            EXPECT_TRUE(delta::sameAttributes(op.attributes.get(), attributes));
            continue;
        }
        ASSERT_TRUE(op.isEmbed()) << op.text.toStdString();
        EXPECT_TRUE(op.attributes.is_null());
        const auto formula = rich_text::decodeMathInsert(op.embed);
        ASSERT_TRUE(formula);
        EXPECT_EQ(formula->latex, want.value);
        // The marker holds just the LaTeX, so the new formula has some template id, and which one
        // is not compared.
        EXPECT_TRUE(formula->templateId);
    }
}

TEST(FormulaMarkerProperties, MarkersCarryTheirLatexThroughPlainText) {
    FormatGenerator generate(7113);
    const int rounds = test_support::propertyRounds(400);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // A title delta of texts and formulas, and the plain text it is copied as.
        std::vector<Expected> expected;
        // The delta, its plain text and the expected pieces grow side by side, so each branch
        // below must add the same piece to all three.
        Json title = Json::array();
        QString plain;
        const int count = generate.pick(1, 6);
        for (int i = 0; i < count; ++i) {
            if (generate.chance(50)) {
                const QString latex = generate.latex();
                title.push_back({{"insert", rich_text::buildLegacySafeMathInsert(
                                                latex, {}, QStringLiteral("t"))}});
                plain += rich_text::encodeMathPlainText(latex);
                append(expected, {true, latex});
            } else {
                const QString text = generate.plain();
                // An empty text gets no operation in the delta; adding it to the other two changes
                // nothing.
                if (!text.isEmpty())
                    title.push_back({{"insert", text.toStdString()}});
                plain += text;
                append(expected, {false, text});
            }
        }
        title.push_back({{"insert", "\n"}});
        SCOPED_TRACE(plain.toStdString());
        // The closing line feed of the delta is missing from its plain text. This check ends the
        // test on failure, since the steps below start from the same text.
        ASSERT_EQ(rich_text::titleDeltaToPlainText(QString::fromStdString(title.dump())), plain);

        const Json attributes = generate.chance(50) ? Json{{"bold", true}} : Json();
        expectPieces(rich_text::cleanExternalDelta(Delta().insert(plain, attributes)), expected,
                     attributes);

        // A document ends its line where the copied text does not. The line feed joins a last
        // text, "a" becoming "a\n", but stands alone after a formula or when every piece was
        // empty.
        std::vector<Expected> withLineFeed = expected;
        append(withLineFeed, {false, QStringLiteral("\n")});
        expectPieces(rich_text::titleToDocument(plain), withLineFeed, Json());
        if (HasFailure())
            break;
    }
}

}  // namespace
