#include "lib/rich_text/json_text.h"
#include "lib/rich_text/math_payload.h"
#include "lib/rich_text/restricted_final_answer.h"

#include <gtest/gtest.h>

using namespace rich_text;

namespace {

const QString empty = QStringLiteral(R"([{"insert":"\n"}])");

}  // namespace

TEST(RestrictedFinalAnswer, CanonicalFormsOfStoredTexts) {
    struct Case {
        const char *name;
        QString stored;
        QString expected;
    };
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
    };
    for (const auto &c : cases) {
        const QString result = canonicalizeRestrictedFinalAnswerDeltaJson(c.stored);
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(canonicalizeRestrictedFinalAnswerDeltaJson(result), result)
            << c.name << ": canonical answers are fixed points";
    }
    EXPECT_EQ(canonicalEmptyRestrictedFinalAnswerDeltaJson(), empty);
}

TEST(RestrictedFinalAnswer, ABareFormulaIsRewrittenToTheEnvelopeKeepingBold) {
    const QString stored = QStringLiteral(
        R"([{"insert":"x = "},{"insert":{"math":"\\frac{1}{2}"},"attributes":{"bold":true}}])");
    const QString result = canonicalizeRestrictedFinalAnswerDeltaJson(stored);
    const auto ops = tryDecodeStrictDeltaOps(result);
    ASSERT_TRUE(ops);
    ASSERT_EQ(ops->size(), 3u) << result.toStdString();
    EXPECT_EQ((*ops)[0], (delta::Json{{"insert", "x = "}}));
    const auto &formula = (*ops)[1];
    ASSERT_TRUE(formula["insert"].contains("custom")) << "the custom envelope";
    const auto math = decodeMathInsert(formula["insert"]);
    ASSERT_TRUE(math);
    EXPECT_EQ(math->latex, QStringLiteral("\\frac{1}{2}"));
    EXPECT_TRUE(math->templateId) << "a formula without a template id gets one";
    EXPECT_EQ(formula["attributes"], (delta::Json{{"bold", true}}));
    EXPECT_EQ((*ops)[2], (delta::Json{{"insert", "\n"}})) << "a separate final line feed";
    EXPECT_EQ(canonicalizeRestrictedFinalAnswerDeltaJson(result), result)
        << "the generated template id is kept";
}

TEST(RestrictedFinalAnswer, StrictDecodingAcceptsOnlyListsOfInsertObjects) {
    struct Case {
        const char *name;
        QString text;
        std::optional<std::size_t> size;
    };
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
        ASSERT_EQ(ops.has_value(), c.size.has_value()) << c.name;
        if (ops) {
            EXPECT_EQ(ops->size(), *c.size) << c.name;
        }
    }
}
