#include "lib/delta/delta.h"
#include "lib/rich_text/json_text.h"
#include "shared/rich_content/media_source.h"
#include "support/qt_printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using delta::Json;
using rich_content::buildCosReference;
using rich_content::CosReference;
using rich_content::readCosReference;
using rich_content::transformCosEmbedsInDeltaOps;
using rich_content::detail::uuidRegex;

namespace {

// Parsing drops the case and the braces of this literal, since a QUuid holds only the value. What
// a reference shows therefore depends on how the scope is written out again.
const QUuid scope = QUuid::fromString(QStringLiteral("{0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F9}"));
// The same UUID as scope, in the spelling a reference must have: lower case, no braces.
const std::string scopeText = "0e1d2c3b-4a59-6877-8695-a4b3c2d1e0f9";
// The tests that pass sets put this key among the images, or in both sets where the two compete.
const std::string imageKey = "11111111-2222-3333-4444-555555555555";
// Listed among the videos in some tests and left out of both sets in others, where only the
// embed's type can make it a video.
const std::string videoKey = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
// A well-formed UUID that no test puts in a set, so an embed under it is rewritten only if its
// value names a media type.
const std::string otherKey = "99999999-8888-7777-6666-000000000000";

// JSON texts here are std::string, while the key sets and the reference functions take QString.
QString q(const std::string &text) {
    return QString::fromStdString(text);
}

// Gives a shared list, as the transform takes it, so that a test can compare pointers and not just
// contents.
std::shared_ptr<const Json> ops(const char *json) {
    return std::make_shared<const Json>(Json::parse(json));
}

// The operation that inserts the custom embed {key: value}.
Json customOp(const Json &inner, Json attributes = nullptr) {
    // The inner object is stored as text, not as a nested object: {"math": "x"} becomes {"custom":
    // "{\"math\":\"x\"}"}. The transform has to parse that text before it can see a key.
    Json op = {{"insert", {{"custom", rich_text::compactJson(inner)}}}};
    if (!attributes.is_null())
        op["attributes"] = std::move(attributes);
    // With null attributes the operation has no such entry at all; a stored null would make it
    // differ from the expected operations.
    return op;
}

// Returns text, so within customOp a media value is JSON encoded twice: the operation holds a
// custom text, which holds a key whose value is again a text with the type inside.
std::string mediaValue(const char *type) {
    return rich_text::compactJson(Json{{"type", type}, {"name", "a.png"}});
}

// The match must cover the whole text: a brace, an extra 13th digit in the last group or a leading
// letter each make it fail. The row ending in a newline matters because a plain "$" in
// QRegularExpression also matches just before a final newline.
TEST(UuidRegex, MatchesCanonicalUuidTextsOnly) {
    const struct {
        const char *text;
        bool matches;
    } cases[] = {
        {"11111111-2222-3333-4444-555555555555", true},
        {"0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F9", true},
        {"0e1D2c3B-4a59-6877-8695-a4B3c2D1e0F9", true},
        {"{0e1d2c3b-4a59-6877-8695-a4b3c2d1e0f9}", false},
        {"0e1d2c3b4a5968778695a4b3c2d1e0f9", false},
        {"0e1d2c3b-4a59-6877-8695-a4b3c2d1e0f", false},
        {"0e1d2c3b-4a59-6877-8695-a4b3c2d1e0f9a", false},
        {"x0e1d2c3b-4a59-6877-8695-a4b3c2d1e0f9", false},
        {"0e1d2c3b-4a59-6877-8695-a4b3c2d1e0f9\n", false},
        {"0g1d2c3b-4a59-6877-8695-a4b3c2d1e0f9", false},
        {"math", false},
        {"", false},
    };
    // Texts are printed in quotes on failure, so the empty one and the one with a newline can be
    // told apart.
    for (const auto &c : cases)
        EXPECT_EQ(uuidRegex().match(QString::fromUtf8(c.text)).hasMatch(), c.matches)
            << '"' << c.text << '"';
}

// Reading gives the scope back as text in the form written, not as a QUuid.
TEST(CosReference, WritesLowerCaseScopeWithoutBracesAndReadsItBack) {
    const QString reference = buildCosReference(scope, q(imageKey));
    EXPECT_EQ(reference, q("cos://" + scopeText + "/" + imageKey));
    EXPECT_EQ(readCosReference(reference), (CosReference{q(scopeText), q(imageKey)}));
}

TEST(CosReference, ReadsOnlyTextsWithScopeAndKey) {
    const struct {
        const char *text;
        std::optional<CosReference> expected;
    } cases[] = {
        {"cos://scope/key", CosReference{"scope", "key"}},
        // The key is all after the first "/".
        {"cos://scope/a/b", CosReference{"scope", "a/b"}},
        {"cos://s/k/", CosReference{"s", "k/"}},
        {"cos:///key", std::nullopt},
        {"cos://scope/", std::nullopt},
        {"cos://scope", std::nullopt},
        {"cos://", std::nullopt},
        {"cos:/scope/key", std::nullopt},
        {"COS://scope/key", std::nullopt},
        {" cos://scope/key", std::nullopt},
        {"https://example.com/a.png", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readCosReference(QString::fromUtf8(c.text)), c.expected) << '"' << c.text << '"';
}

// A near miss must leave the list alone: a key that is no UUID, a value that is not text, a custom
// text that does not hold an object, or a UUID with neither a set nor a media type to decide for
// it.
TEST(TransformCosEmbeds, ReturnsTheGivenListWhenNothingIsRewritten) {
    const QSet<QString> images{q(imageKey)};
    const QSet<QString> videos{q(videoKey)};
    // The value is a text holding JSON, as a media value is, so only the key tells this entry from
    // a media embed.
    const Json todo = {{"author_todo", R"({"text":"check"})"}};
    const struct {
        const char *name;
        Json operations;
    } cases[] = {
        {"text only", Json::parse(R"([{"insert":"Hello "},{"insert":"world","attributes":)"
                                  R"({"bold":true}},{"insert":"\n"}])")},
        {"empty list", Json::array()},
        {"direct image", Json::parse(R"([{"insert":{"image":"https://example.com/a.png"}},)"
                                     R"({"insert":"\n"}])")},
        {"formula", Json::array({customOp({{"math", "x^2"}}), {{"insert", "\n"}}})},
        {"to-do mark", Json::array({customOp(todo)})},
        {"key in neither set", Json::array({customOp({{otherKey, "not json"}})})},
        {"UUID key with an object value",
         Json::array({customOp({{imageKey, {{"type", "image"}}}})})},
        {"UUID key with a number value", Json::array({customOp({{imageKey, 5}})})},
        {"custom text not JSON", Json::array({{{"insert", {{"custom", "{oops"}}}}})},
        {"custom text a list", Json::array({{{"insert", {{"custom", "[1]"}}}}})},
        {"custom empty object", Json::array({{{"insert", {{"custom", "{}"}}}}})},
        {"custom empty text", Json::array({{{"insert", {{"custom", ""}}}}})},
        {"custom an object, not a text",
         Json::array({{{"insert", {{"custom", {{imageKey, mediaValue("image")}}}}}}})},
        {"not objects", Json::array({"text", 3, nullptr, Json::array()})},
        {"retain and delete", Json::parse(R"([{"retain":3},{"delete":2}])")},
        {"empty value, key in neither set", Json::array({customOp({{otherKey, ""}})})},
        {"type neither image nor video", Json::array({customOp({{otherKey, mediaValue("pdf")}})})},
    };
    // Each row is copied, so c.operations still shows the original content if the transform were
    // to change the list it was given.
    for (const auto &c : cases) {
        const auto given = std::make_shared<const Json>(c.operations);
        const auto result = transformCosEmbedsInDeltaOps(given, images, videos, scope);
        // Compares addresses: an equal copy would not do.
        EXPECT_EQ(result.get(), given.get()) << c.name;
        EXPECT_EQ(*given, c.operations) << c.name;
    }
}

// Membership in the videos wins over the type, so a video key with type "image" gives a video.
// Membership in a set also suffices when the value is empty or not JSON; the type decides for a
// key in neither set. In the row with three entries, "name" is no UUID and otherKey has an object
// as its value, so the third entry, imageKey, is the one used.
TEST(TransformCosEmbeds, RewritesMediaEmbedsIntoReferences) {
    const QSet<QString> images{q(imageKey)};
    const QSet<QString> videos{q(videoKey)};
    // In neither set, so its type makes it an image. The key keeps its capitals in the reference,
    // while the scope is written in lower case.
    const std::string upperKey = "ABCDEF01-2345-6789-ABCD-EF0123456789";
    const Json style = {{"style", "width: 200; height: 60;"}};
    const struct {
        const char *name;
        Json op;
        Json expected;
    } cases[] = {
        {"image by type and key, attributes kept",
         customOp({{imageKey, mediaValue("image")}}, style),
         {{"insert", {{"image", "cos://" + scopeText + "/" + imageKey}}}, {"attributes", style}}},
        {"image key with a value that is not JSON",
         customOp({{imageKey, "{not json"}}),
         {{"insert", {{"image", "cos://" + scopeText + "/" + imageKey}}}}},
        {"image key with an empty value",
         customOp({{imageKey, ""}}),
         {{"insert", {{"image", "cos://" + scopeText + "/" + imageKey}}}}},
        {"video by type, key in neither set",
         customOp({{otherKey, mediaValue("video")}}),
         {{"insert", {{"video", "cos://" + scopeText + "/" + otherKey}}}}},
        {"image by type, key in neither set",
         customOp({{otherKey, mediaValue("image")}}),
         {{"insert", {{"image", "cos://" + scopeText + "/" + otherKey}}}}},
        {"type image with a video key gives a video",
         customOp({{videoKey, mediaValue("image")}}),
         {{"insert", {{"video", "cos://" + scopeText + "/" + videoKey}}}}},
        {"video key, value not JSON",
         customOp({{videoKey, "raw"}}),
         {{"insert", {{"video", "cos://" + scopeText + "/" + videoKey}}}}},
        {"upper-case key copied as written",
         customOp({{upperKey, mediaValue("image")}}),
         {{"insert", {{"image", "cos://" + scopeText + "/" + upperKey}}}}},
        {"other keys and non-text UUID entries passed over",
         customOp({{"name", "x"}, {otherKey, {{"type", "video"}}}, {imageKey, "?"}}),
         {{"insert", {{"image", "cos://" + scopeText + "/" + imageKey}}}}},
        {"a type that is JSON but not an object decides nothing",
         customOp({{videoKey, R"("image")"}}),
         {{"insert", {{"video", "cos://" + scopeText + "/" + videoKey}}}}},
    };
    for (const auto &c : cases) {
        const auto given = std::make_shared<const Json>(Json::array({c.op}));
        const auto result = transformCosEmbedsInDeltaOps(given, images, videos, scope);
        // A fatal check: if a row comes back as the given pointer, the test ends there and later
        // rows do not run.
        ASSERT_NE(result.get(), given.get()) << c.name;
        EXPECT_EQ(*result, Json::array({c.expected})) << c.name;
        EXPECT_EQ(*given, Json::array({c.op})) << c.name << ": the given list is not touched";
    }
}

// The value "x" is not JSON and names no type, so the sets alone decide here.
TEST(TransformCosEmbeds, AKeyInBothSetsIsAVideo) {
    const QSet<QString> both{q(imageKey)};
    const auto given = std::make_shared<const Json>(Json::array({customOp({{imageKey, "x"}})}));
    const auto result = transformCosEmbedsInDeltaOps(given, both, both, scope);
    EXPECT_EQ(*result,
              Json::array({{{"insert", {{"video", "cos://" + scopeText + "/" + imageKey}}}}}));
}

TEST(TransformCosEmbeds, KeepsEveryOtherOperationInPlace) {
    // videoKey is left out on purpose of both sets passed below, so its embed becomes a video by
    // its type, while otherKey with the value "?" has nothing to decide for it and stays as it is.
    const QSet<QString> images{q(imageKey)};
    const Json math = customOp({{"math", "x"}});
    const Json given = Json::array({{{"insert", "Look: "}},
                                    customOp({{imageKey, mediaValue("image")}}),
                                    {{"insert", "\n"}},
                                    math,
                                    customOp({{otherKey, "?"}}),
                                    customOp({{videoKey, mediaValue("video")}}),
                                    {{"insert", "\n"}, {"attributes", {{"align", "center"}}}}});
    const Json expected =
        Json::array({{{"insert", "Look: "}},
                     {{"insert", {{"image", "cos://" + scopeText + "/" + imageKey}}}},
                     {{"insert", "\n"}},
                     math,
                     customOp({{otherKey, "?"}}),
                     {{"insert", {{"video", "cos://" + scopeText + "/" + videoKey}}}},
                     {{"insert", "\n"}, {"attributes", {{"align", "center"}}}}});
    const auto result =
        transformCosEmbedsInDeltaOps(std::make_shared<const Json>(given), images, {}, scope);
    EXPECT_EQ(*result, expected);
    // The result is a Delta that keeps its embeds and their positions.
    EXPECT_EQ(delta::Delta::fromJson(*result).length(), delta::Delta::fromJson(given).length());
}

// Here "attributes" comes before "insert", the reverse of what customOp builds, so putting the
// operation together afresh with "insert" first would show.
TEST(TransformCosEmbeds, KeepsTheEntryOrderOfTheOperation) {
    // dump() escapes the inner JSON text so that it can stand as a string within the outer
    // literal; the last "}" closes the operation.
    const Json op = Json::parse(
        R"({"attributes":{"style":"width: 1; height: 2;"},"insert":)" +
        Json(Json{{"custom", rich_text::compactJson(Json{{imageKey, "x"}})}}).dump() + "}");
    const auto result = transformCosEmbedsInDeltaOps(
        std::make_shared<const Json>(Json::array({op})), {q(imageKey)}, {}, scope);
    // Compared as text, because the order of the entries shows there directly.
    EXPECT_EQ(rich_text::compactJson(*result),
              R"([{"attributes":{"style":"width: 1; height: 2;"},"insert":{"image":"cos://)" +
                  scopeText + "/" + imageKey + R"("}}])");
}

// Null gives null.
TEST(TransformCosEmbeds, LeavesANullOrNonListInputAlone) {
    EXPECT_EQ(transformCosEmbedsInDeltaOps(nullptr, {}, {}, scope), nullptr);
    // An object that wraps a list under "ops" is not unwrapped; the same pointer comes back.
    const auto object = ops(R"({"ops":[]})");
    EXPECT_EQ(transformCosEmbedsInDeltaOps(object, {}, {}, scope).get(), object.get());
}

}  // namespace
