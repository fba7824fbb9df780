#include "lib/json/parse.h"
#include "lib/json/scanner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace {

std::string nestedLists(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level)
        text += R"({"k":)";
    return text + "1" + std::string(depth, '}');
}

TEST(OutsideJson, RefusesTextNestedPastTheBoundBeforeParsingIt) {
    constexpr std::size_t bound = json::maxNesting;
    const std::string brackets(2 * bound, '[');
    std::string sideBySide = "[";
    for (std::size_t count = 0; count < 2 * bound; ++count)
        sideBySide += "[],";
    sideBySide += "[]]";
    const struct {
        const char *name;
        std::string text;
        std::optional<std::size_t> tooDeepAt;  // none: the text parses
    } rows[] = {
        {"lists at the bound", nestedLists(bound), std::nullopt},
        {"lists past it", nestedLists(bound + 1), bound},
        {"objects at the bound", nestedObjects(bound), std::nullopt},
        {"objects past it", nestedObjects(bound + 1), 5 * bound},
        // Depth, not the count of brackets: many lists side by side nest two deep.
        {"lists side by side", sideBySide, std::nullopt},
        {"brackets in a string", R"([")" + brackets + R"("])", std::nullopt},
        {"brackets after an escaped quote", R"(["\")" + brackets + R"("])", std::nullopt},
        // An escaped backslash leaves the quote after it to end the string.
        {"brackets after an escaped backslash", R"(["\\",)" + nestedLists(bound) + "]", 5 + bound},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<std::size_t> refusedAt;
        try {
            const nlohmann::ordered_json value = json::parse(row.text);
            // What the bound lets through is safe for the recursive code that handles values.
            const nlohmann::ordered_json copy = value;
            EXPECT_EQ(copy, value);
            EXPECT_EQ(nlohmann::ordered_json::parse(copy.dump()), value);
        } catch (const json::SyntaxError &error) {
            EXPECT_EQ(error.problem(), json::Problem::tooDeep);
            EXPECT_STREQ(error.what(), "nested more than 512 levels deep");
            refusedAt = error.offset();
        }
        EXPECT_EQ(refusedAt, row.tooDeepAt);
        EXPECT_EQ(json::parseOrNone(row.text).has_value(), !row.tooDeepAt);
        EXPECT_EQ(row.tooDeepAt.has_value(), [&] {
            try {
                json::parseUnordered(row.text);
                return false;
            } catch (const json::SyntaxError &) {
                return true;
            }
        }());
    }
}

// The parser underneath stops at a NUL byte as at the end of the text: what follows one would be
// ignored, and a text cut short by one would read as whole.
TEST(OutsideJson, ANulByteAnywhereMakesTheTextMalformed) {
    using namespace std::string_literals;
    for (const std::string &text :
         {"[1]\0garbage"s, "[1]\t\0"s, "{\"a\":[1]\0}"s, "\0[1]"s, "[\"a\0b\"]"s}) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(json::parseOrNone(text), std::nullopt);
        try {
            json::parse(text);
            ADD_FAILURE() << "parsed";
        } catch (const json::SyntaxError &error) {
            EXPECT_EQ(error.problem(), json::Problem::controlCharacter);
            EXPECT_EQ(error.offset(), text.find('\0'));
        }
        EXPECT_THROW(json::parseUnordered(text), json::SyntaxError);
    }
    // Escaped, a NUL is a character of a string like any other.
    EXPECT_EQ(json::parseOrNone(R"(["a\u0000b"])"),
              nlohmann::ordered_json::parse(R"(["a\u0000b"])"));
}

// A text with several problems is refused for the same one wherever a parser would stop first:
// a NUL anywhere, then nesting past the bound anywhere, then the parser's own error.
TEST(OutsideJson, TheProblemReportedDoesNotDependOnWhereParsingStops) {
    using namespace std::string_literals;
    constexpr std::size_t bound = json::maxNesting;
    const std::string tooDeep = nestedLists(bound + 1);
    const struct {
        const char *name;
        std::string text;
        json::Problem problem;
        std::size_t offset;
    } rows[] = {
        {"a NUL after lists nested past the bound", tooDeep + "\0"s,
         json::Problem::controlCharacter, tooDeep.size()},
        {"a NUL in a string after lists nested past the bound", "[" + tooDeep + ",\"a\0\"]"s,
         json::Problem::controlCharacter, tooDeep.size() + 4},
        {"a NUL after a syntax error", "[x]\0"s, json::Problem::controlCharacter, 3},
        {"lists nested past the bound after a syntax error", "[x," + tooDeep + "]",
         json::Problem::tooDeep, 3 + bound - 1},
        {"lists nested past the bound around a syntax error", std::string(bound + 1, '[') + "x",
         json::Problem::tooDeep, bound},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(json::parseOrNone(row.text), std::nullopt);
        for (const auto &parse :
             {+[](std::string_view text) { (void)json::parse(text); },
              +[](std::string_view text) { (void)json::parseUnordered(text); }}) {
            try {
                parse(row.text);
                ADD_FAILURE() << "parsed";
            } catch (const json::SyntaxError &error) {
                EXPECT_EQ(error.problem(), row.problem);
                EXPECT_EQ(error.offset(), row.offset);
            } catch (const std::exception &error) {
                ADD_FAILURE() << "refused for another problem: " << error.what();
            }
        }
    }
}

TEST(OutsideJson, MalformedTextFailsAsTheParserFailsIt) {
    EXPECT_THROW(json::parse("[1,"), nlohmann::json::parse_error);
    EXPECT_THROW(json::parseUnordered("{\"a\"}"), nlohmann::json::parse_error);
    EXPECT_EQ(json::parseOrNone("[1,"), std::nullopt);
    EXPECT_EQ(json::parseOrNone(R"({"a":[1,"x"]})"),
              nlohmann::ordered_json::parse(R"({"a":[1,"x"]})"));
}

}  // namespace
