// decodeJson reads records straight from the text, and leaves to the tree path whatever it does
// not read exactly as the tree does. Each row is decoded by both paths: the same value, or the
// same failure; the row also says whether the text is read straight (or left to the tree) and
// how the tree path ends, so that each row tests what it names.

#include "lib/json/parse.h"
#include "protocol/record_samples.h"
#include "protocol/serializer/protocol.h"
#include "support/decode_comparison.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>

using namespace protocol;

namespace {

using test_support::Decoded;
using test_support::differenceBetween;

// Names the C++ type a row is decoded as. A row is plain data and cannot carry a template
// argument, so check() turns this value into one. A value added here needs a case there too:
// without it the row would fall out of the switch and test nothing, with no failure to show for
// it.
enum class As {
    node,
    nodes,
    nodeOrNull,
    nodesOrNull,
    problem,
    example,
    spectrum,
    syncResult,
    index,
    upload,
    inviteStats,
    stage,
};

// The tables fill these fields by position, so their order is fixed by the rows below. The text is
// a std::string and not a C string because some rows are joined from pieces and one holds a null
// byte in the middle.
struct Row {
    const char *name;
    As as;
    std::string text;
    // False says only that the reader gives up, not that the text is bad. Together with an empty
    // fails it marks a text that the tree path decodes to a value although the reader declines it,
    // such as a repeated "title".
    bool straight;      // read straight from the text, not left to the tree
    // Holds the bare type name, without a message: checkRow compares it with what stands before
    // the first colon of the failure.
    const char *fails;  // how the tree path fails: the exception's type, or "" for a value
};

// Decodes one text three ways: through the tree, through decodeJson, and by the text reader alone.
// The first two must agree in value or in failure. The expected failure is checked on the tree's
// result, so two paths that agree on the wrong error still fail the row.
template <class T>
void checkRow(const Row &row) {
    const Decoded tree = test_support::decodeThroughTree<T>(row.text);
    const Decoded decoded = test_support::decodeJson<T>(row.text);
    // Empty when the reader gives up. It gives no reason, so malformed text and valid text that it
    // leaves to the tree look the same here; the row's fails tells them apart.
    const std::optional<Json> straight = test_support::readFromText<T>(row.text);
    EXPECT_EQ(differenceBetween(tree, decoded, row.text), "");
    // A failure of the form "TypeError: ..." is cut to "TypeError". Where there is no colon, find
    // returns npos and substr keeps the whole string, so the empty failure of a decoded value
    // equals an empty fails.
    EXPECT_EQ(tree.failure.substr(0, tree.failure.find(':')), row.fails) << tree.failure;
    EXPECT_EQ(straight.has_value(), row.straight);
    // decodeJson's result does not show which path produced it. The reader's own value is
    // therefore compared with the tree's as well, wrapped as a Decoded with an empty failure.
    if (straight) {
        EXPECT_EQ(differenceBetween(tree, Decoded{straight, {}}, row.text), "");
    }
}

// Turns the row's run-time tag into the template argument of checkRow. The trace is set here,
// before the dispatch, so that it covers the expectations inside checkRow.
void check(const Row &row) {
    // The text is cut to 300 bytes because some rows are huge: the deeply nested ones run to more
    // than 200,000 bytes and would bury the failure message.
    SCOPED_TRACE(std::string(row.name) + ": " + row.text.substr(0, 300));
    switch (row.as) {
    case As::node:
        return checkRow<std::shared_ptr<ServerNode>>(row);
    case As::nodes:
        return checkRow<QList<std::shared_ptr<ServerNode>>>(row);
    case As::nodeOrNull:
        return checkRow<std::optional<std::shared_ptr<ServerNode>>>(row);
    case As::nodesOrNull:
        return checkRow<std::optional<QList<std::shared_ptr<ServerNode>>>>(row);
    case As::problem:
        return checkRow<std::shared_ptr<Problem>>(row);
    case As::example:
        return checkRow<std::shared_ptr<Example>>(row);
    case As::spectrum:
        return checkRow<std::shared_ptr<Spectrum>>(row);
    case As::syncResult:
        return checkRow<std::shared_ptr<SyncResult>>(row);
    case As::index:
        return checkRow<std::shared_ptr<CachedSpectrumIndex>>(row);
    case As::upload:
        return checkRow<std::shared_ptr<CosUploadConfig>>(row);
    case As::inviteStats:
        return checkRow<std::shared_ptr<InviteStatsResult>>(row);
    case As::stage:
        return checkRow<std::shared_ptr<SolutionEvidenceStage>>(row);
    }
}

// Version digit 4 and variant digit b, so it passes the UUID check; rows about other fields can
// use it without failing on the id. It is in lower case, the form in which UUIDs are written back.
const std::string uuid = "6f9619ff-8b86-4011-b42d-00c04fc964ff";

// A node with the given members after its required ones.
std::string node(const std::string &members = {}) {
    // The extra members come last, which the duplicate-key rows rely on: node with
    // "title":"second" has "title":"t" first and the new value after it. With no members the comma
    // is left out too, since a trailing comma would make the text malformed.
    return R"({"childrenIds":[],"title":"t","problems":[])" +
           (members.empty() ? std::string() : "," + members) + "}";
}

// The title is pasted in as it is, without escaping, so a caller can pass JSON escapes, raw bytes
// or broken UTF-8. It stands last in the object, so a long text cut short ends inside the title
// and not between fields.
std::string titled(const std::string &title) {
    return R"({"childrenIds":[],"problems":[],"title":")" + title + "\"}";
}

// The argument becomes the bare value of an integer field. The number rows use it for the 64-bit
// limits and for reals, which this field refuses even when they are whole, as 1.0 is.
std::string example(const std::string &data) {
    return R"({"name":"n","data":)" + data + "}";
}

// The counterpart of example() for a field that takes a real. The same token can differ between
// the two: 18446744073709551615 is a TypeError there and a value here.
std::string bonusRate(const std::string &rate) {
    return R"({"currentLevel":1,"activeInvitedCount":2,"totalRebateEarned":3,"currentBonusRate":)" +
           rate + "}";
}

// The two arguments land on different levels: authUser goes inside the nested content object,
// problemMembers beside it in the outer one. An empty string leaves out the member together with
// its comma.
std::string problemWith(const std::string &problemMembers, const std::string &authUser = {}) {
    const std::string content =
        R"({"content":"c","answer":"a","cosIndexes":[],"authUserId":")" + uuid + "\"" +
        (authUser.empty() ? std::string() : ",\"authUser\":" + authUser) + "}";
    return R"({"content":)" + content +
           (problemMembers.empty() ? std::string() : "," + problemMembers) + "}";
}

// The comma before the members is fixed, so they must not be empty: an empty string would leave a
// trailing comma and turn the row into a syntax test. Callers give serverTime here, which lets a
// row choose its form.
std::string syncResult(const std::string &members) {
    return R"({"problemMappings":[],"versionMappings":[],"pendingUploads":[],"spectrumVersion":3,)" +
           members + "}";
}

// lists(3) is "[[[]]]", which is three levels. A depth of 0 gives an empty string, which is no
// JSON value.
std::string lists(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Wraps one innermost stage in depth outer ones, so the text nests depth + 1 records: stages(0) is
// a single stage, and stages(2) nests three. The innermost argument is pasted behind
// "evidences":[] and must bring its own leading comma. The text is built with loops, so a depth of
// 20000 costs no stack here.
std::string stages(int depth, const std::string &innermost = {}) {
    std::string text;
    for (int level = 0; level < depth; ++level)
        text += R"({"relation":"all","evidences":[],"childStages":[)";
    // This stage has no childStages, so it adds one object level, while each wrapper around it
    // adds two: its object and its list.
    text += R"({"relation":"all","evidences":[])" + innermost + "}";
    for (int level = 0; level < depth; ++level)
        text += "]}";
    return text;
}

// Class names decide much of this table. The record's own name may stand anywhere, or be missing,
// and the text is still read straight. Any other name in these rows goes to the tree, which
// accepts some (an unknown name, a module prefix on ServerNode) and refuses others (another
// record, an enumeration) with a TypeError. The reader cannot fail by itself on a name it does not
// expect.
TEST(TextDecoding, ReadsRecordsAsTheTreePathDoes) {
    // Serves as a row of its own and again as an element inside the list of records and the
    // spectrum, so the same node is read at the top level and nested.
    const std::string full =
        R"({"__className__":"ServerNode","id":")" + uuid + R"(","childrenIds":[")" + uuid +
        R"("],"title":"二次函数","ps":"p","kind":"section","introBody":"i",)"
        R"("introBodyCosIndexes":[],"todoCount":3,"tags":["a","b"],"problems":[{"name":"x"}]})";
    const Row rows[] = {
        {"every field, in declaration order", As::node, full, true, ""},
        {"fields in reverse order", As::node,
         R"({"problems":[],"tags":["x"],"todoCount":1,"kind":"problem","title":"t",)"
         R"("childrenIds":[],"id":")" +
             uuid + R"(","__className__":"ServerNode"})",
         true, ""},
        {"class name last", As::node, node(R"("__className__":"ServerNode")"), true, ""},
        {"no class name", As::node, node(), true, ""},
        {"class name of another record", As::node, node(R"("__className__":"Spectrum")"), false,
         "TypeError"},
        {"class name nobody knows", As::node, node(R"("__className__":"Nothing")"), false, ""},
        {"class name with our module's prefix", As::node,
         node(R"("__className__":"zov.ServerNode")"), false, ""},
        {"class name of an enumeration", As::node, node(R"("__className__":"ServerNodeKind")"),
         false, "TypeError"},
        {"class name that is no text", As::node, node(R"("__className__":5)"), false, "TypeError"},
        {"class name twice", As::node,
         node(R"("__className__":"ServerNode","__className__":"ServerNode")"), false, ""},
        {"a duplicate key keeps its last value", As::node, node(R"("title":"second")"), false, ""},
        {"a duplicate key whose first value is wrong", As::node,
         R"({"title":5,"childrenIds":[],"problems":[],"title":"t"})", false, ""},
        {"a duplicate key set back to null", As::node, node(R"("ps":"p","ps":null)"), false, ""},
        {"a duplicate unknown key", As::node, node(R"("x":1,"x":[2])"), true, ""},
        {"unknown keys of every kind", As::node,
         node(R"("a":{"b":[1,-2.5e3,true,false,null,"\u00e9",{}]},"c":[],"d":"")"), true, ""},
        {"null reads as missing", As::node, node(R"("ps":null,"todoCount":null,"tags":null)"), true,
         ""},
        {"a required field is null", As::node, R"({"childrenIds":[],"title":null,"problems":[]})",
         false, "TypeError"},
        {"a required field is missing", As::node, R"({"childrenIds":[],"title":"t"})", false,
         "TypeError"},
        {"defaults when missing, a fresh id among them", As::node, node(), true, ""},
        {"defaults when null", As::node, node(R"("id":null,"kind":null)"), true, ""},
        {"an unknown kind falls back", As::node, node(R"("kind":"folder")"), true, ""},
        {"a kind that is no text", As::node, node(R"("kind":3)"), false, "TypeError"},
        {"an enumeration without a fallback refuses unknown names", As::syncResult,
         syncResult(R"("serverTime":0,"errorCode":"later")"), false, "ArgumentError"},
        {"an enumeration value", As::syncResult,
         syncResult(R"("serverTime":0,"errorCode":"staleSnapshot")"), true, ""},
        {"a field of the wrong kind", As::node, node(R"("todoCount":"3")"), false, "TypeError"},
        {"an object where a text goes", As::node,
         R"({"childrenIds":[],"problems":[],"title":{"__className__":"String"}})", false,
         "TypeError"},
        {"an invalid UUID", As::node, node(R"("id":"not-a-uuid")"), false, "FormatError"},
        {"an upper-case UUID", As::node, node(R"("id":"6F9619FF-8B86-4011-B42D-00C04FC964FF")"),
         true, ""},
        {"errors in two fields: the tree's order decides", As::node,
         R"({"problems":[],"todoCount":1.5,"childrenIds":[],"title":"t","id":"bad"})", false,
         "FormatError"},
        {"a set keeps the first of repeated items", As::problem,
         problemWith("", R"({"__className__":"sign_in_core_module.SignInUser",)"
                         R"("scopeNames":["b","a","b","a","c"]})"),
         true, ""},
        {"a module's record without its class name", As::problem,
         problemWith("", R"({"scopeNames":[],"blocked":1})"), true, ""},
        {"a module's record named without its prefix", As::problem,
         problemWith("", R"({"__className__":"SignInUser","scopeNames":[]})"), false, ""},
        {"a module's record named as another", As::problem,
         problemWith("", R"({"__className__":"sign_in_core_module.SignInRecord",)"
                         R"("scopeNames":[]})"),
         false, "TypeError"},
        {"a timestamp as a text", As::problem,
         problemWith("", R"({"scopeNames":[],"createdAt":"2024-03-05T06:07:08.123456+08:00"})"),
         true, ""},
        {"a timestamp as milliseconds", As::syncResult, syncResult(R"("serverTime":-1234567)"),
         true, ""},
        {"a timestamp out of range", As::syncResult,
         syncResult(R"("serverTime":9000000000000000000)"), false, "FormatError"},
        {"a timestamp as a real", As::syncResult, syncResult(R"("serverTime":1.5)"), false,
         "TypeError"},
        {"an invalid timestamp text", As::syncResult, syncResult(R"("serverTime":"yesterday")"),
         false, "FormatError"},
        {"a boolean as false", As::problem, problemWith(R"("needUpdate":false)"), true, ""},
        {"a boolean as 1", As::problem, problemWith(R"("needUpdate":1)"), true, ""},
        {"a boolean as 0", As::problem, problemWith(R"("needUpdate":0)"), true, ""},
        {"a boolean of 2", As::problem, problemWith(R"("needUpdate":2)"), false,
         "TypeNotFoundError"},
        {"a boolean as a text", As::problem, problemWith(R"("needUpdate":"true")"), false,
         "TypeNotFoundError"},
        {"a map keeps the first place and the last value of a key", As::index,
         R"({"spectrumId":1,"rootIds":[],"childIds":[],"depthByNode":{"b":1,"a":2,"b":3}})", true,
         ""},
        {"a map with a class name entry", As::index,
         R"({"spectrumId":1,"rootIds":[],"childIds":[],"depthByNode":{"__className__":"x"}})",
         false, "TypeError"},
        {"map keys that differ only by a byte-order mark", As::index,
         "{\"spectrumId\":1,\"rootIds\":[],\"childIds\":[],\"depthByNode\":"
         "{\"a\":1,\"\xEF\xBB\xBF"
         "a\":2,\"a\":3}}",
         false, ""},
        {"a map of texts with escaped keys", As::upload,
         R"({"uploadUrl":"u","headers":{"Content-Type":"x","X-\u00e9":"\ud83d\ude00"},)"
         R"("method":"PUT","expires":5})",
         true, ""},
        {"a map value of the wrong kind", As::upload,
         R"({"uploadUrl":"u","headers":{"a":1},"method":"PUT","expires":5})", false, "TypeError"},
        {"a list of records", As::nodes, "[" + full + "," + node() + "]", true, ""},
        {"an empty list", As::nodes, " [ ] ", true, ""},
        {"a list holding null", As::nodes, "[" + node() + ",null]", false, "TypeError"},
        {"null for a list", As::nodes, "null", false, "TypeError"},
        {"null for a list that may be null", As::nodesOrNull, "null", true, ""},
        {"a list that may be null", As::nodesOrNull, "[" + node() + "]", true, ""},
        {"null for a record that may be null", As::nodeOrNull, "null", true, ""},
        {"a record that may be null", As::nodeOrNull, node(), true, ""},
        {"a list for a record", As::node, "[]", false, "TypeError"},
        {"a text for a record", As::node, R"("x")", false, "TypeError"},
        {"nested lists of records", As::spectrum,
         R"({"spectrumName":"s","description":"d","rootNodeOrder":[],"nodes":[)" + full + "," +
             R"({"childrenIds":[],"title":"t","problems":[{"content":{"content":"c",)"
             R"("answer":"a","cosIndexes":[],"authUserId":")" +
             uuid + R"("}},{}]})" +
             R"(],"solutionFlows":[{"scopeKind":"problem","scopeRefId":"r","segments":[)"
             R"({"role":"main","matchClaims":[],"propositionIds":[")" +
             uuid + R"("]}],"edges":[],"refs":[]}]})",
         true, ""},
    };
    // checkRow uses expectations that do not stop the test, so one run reports the failing rows
    // together, each under its own name from the trace.
    for (const Row &row : rows)
        check(row);
}

// Covers escapes, UTF-8, byte-order marks and blanks. Content that is skipped gets the same checks
// as content that is kept: invalid UTF-8 or a control character fails the whole text even under an
// unknown key.
TEST(TextDecoding, ReadsTextsAsTheTreePathDoes) {
    // Mixes plain runs, escapes, and characters of two, three and four bytes, repeated to more
    // than 30,000 bytes. The literal is raw, so \n stays a two-character JSON escape; a real line
    // break would be a control character, which JSON forbids inside a text.
    std::string longText;
    for (int index = 0; index < 600; ++index)
        longText += R"(plain ascii run \"quoted\" 中文字符 \\ 😀 é\n)";
    // Raw literals carry JSON escapes, ordinary ones carry bytes. C0 AF spells a slash in two
    // bytes where one is enough, ED A0 80 encodes the surrogate U+D800, and E4 B8 lacks the third
    // byte its lead announces; all three are malformed UTF-8. U+FFFF and U+FFFE are valid code
    // points and pass. A byte-order mark is dropped at the very start, kept inside a text, and
    // refused after a blank. The faults in long texts sit behind 40 plain bytes, well away from
    // either end of the run.
    const Row rows[] = {
        {"escapes", As::node, titled(R"(\"\\\/\b\f\n\r\t\u0000\u00e9\u4e2d)"), true, ""},
        {"a surrogate pair escaped and raw", As::node, titled(R"(\ud83d\ude00 😀 \uD83D\uDE00)"),
         true, ""},
        {"a lone high surrogate", As::node, titled(R"(\ud83d)"), false, "FormatError"},
        {"a high surrogate and no low one", As::node, titled(R"(\ud83dx\ude00)"), false,
         "FormatError"},
        {"a lone low surrogate", As::node, titled(R"(\ude00\ud83d)"), false, "FormatError"},
        {"an unknown escape", As::node, titled(R"(\x41)"), false, "FormatError"},
        {"a short \\u escape", As::node, titled(R"(\u12)"), false, "FormatError"},
        {"an overlong sequence", As::node, titled("a\xC0\xAF"), false, "FormatError"},
        {"an encoded surrogate", As::node, titled("\xED\xA0\x80"), false, "FormatError"},
        {"a byte beyond U+10FFFF", As::node, titled("\xF5\x80\x80\x80"), false, "FormatError"},
        {"a cut sequence", As::node, titled("\xE4\xB8"), false, "FormatError"},
        {"a stray continuation byte", As::node, titled("long enough for the wide path\x80"), false,
         "FormatError"},
        {"invalid UTF-8 in an unknown key", As::node, node("\"\xFF\":1"), false, "FormatError"},
        {"a control character in a text", As::node, titled("tab\tinside"), false, "FormatError"},
        {"noncharacters and the last code point", As::node,
         titled("\xEF\xBF\xBF \xF4\x8F\xBF\xBF \\uFFFE"), true, ""},
        {"a byte-order mark before the text", As::node, "\xEF\xBB\xBF" + node(), true, ""},
        {"a byte-order mark after a blank", As::node, " \xEF\xBB\xBF" + node(), false,
         "FormatError"},
        {"half a byte-order mark", As::node, "\xEF\xBB" + node(), false, "FormatError"},
        {"a text that begins with a byte-order mark", As::node, titled("\xEF\xBB\xBFx"), true, ""},
        {"a text that begins with an escaped byte-order mark", As::node, titled(R"(\ufeffx)"), true,
         ""},
        {"an empty text", As::node, titled(""), true, ""},
        {"a long text with escapes and wide characters", As::node, titled(longText), true, ""},
        {"a long text cut short", As::node, titled(longText).substr(0, 4000), false, "FormatError"},
        {"a control character in a long text", As::node,
         titled(std::string(40, 'a') + "\x01" + std::string(40, 'b')), false, "FormatError"},
        {"a quote in a long text ends it", As::node,
         titled(std::string(40, 'a') + "\"" + std::string(40, 'b')), false, "FormatError"},
        {"a long unknown text with escapes and wide characters", As::node,
         node("\"x\":\"" + longText + "\""), true, ""},
        {"a long unknown text with a control character", As::node,
         node("\"x\":\"" + std::string(40, 'a') + "\x1f" + std::string(40, 'b') + "\""), false,
         "FormatError"},
        {"a long unknown text with invalid UTF-8", As::node,
         node("\"x\":\"" + std::string(40, 'a') + "\xE4\xB8!" + std::string(40, 'b') + "\""), false,
         "FormatError"},
        {"a key with an escape", As::node, R"({"childrenIds":[],"problems":[],"ti\u0074le":"t"})",
         true, ""},
        {"a key that is no text", As::node, R"({"childrenIds":[],"problems":[],title:"t"})", false,
         "FormatError"},
        {"blanks everywhere", As::node,
         " \r\n\t{ \"childrenIds\" :\n[ ] ,\t\"title\" : \"t\" , \"problems\" : [ { } , { } ] "
         "}\n ",
         true, ""},
    };
    for (const Row &row : rows)
        check(row);
}

// The same tokens are tried on an integer field and on a real one. Bad syntax such as 01, +1 or 1.
// is a FormatError; a well-formed number that an integer field cannot hold is a TypeError.
TEST(TextDecoding, ReadsNumbersAsTheTreePathDoes) {
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, so it parses but
    // does not fit. For a real, even an integer of thirty digits will do. The ends of the double
    // range differ: 1e400 overflows and is refused, also under an unknown key, while 1e-400 is too
    // small and still gives a value, though through the tree.
    const Row rows[] = {
        {"the largest 64-bit integer", As::example, example("9223372036854775807"), true, ""},
        {"the smallest 64-bit integer", As::example, example("-9223372036854775808"), true, ""},
        {"minus zero as an integer", As::example, example("-0"), true, ""},
        {"one past the largest", As::example, example("9223372036854775808"), false, "TypeError"},
        {"one below the smallest", As::example, example("-9223372036854775809"), false,
         "TypeError"},
        {"the largest 64-bit unsigned integer", As::example, example("18446744073709551615"), false,
         "TypeError"},
        {"an integer written as a real", As::example, example("1.0"), false, "TypeError"},
        {"an integer with an exponent", As::example, example("1e2"), false, "TypeError"},
        {"a leading zero", As::example, example("01"), false, "FormatError"},
        {"a plus sign", As::example, example("+1"), false, "FormatError"},
        {"a bare minus", As::example, example("-"), false, "FormatError"},
        {"a real", As::inviteStats, bonusRate("0.1"), true, ""},
        {"a real with an exponent", As::inviteStats, bonusRate("-2.5E-3"), true, ""},
        {"a real as an integer", As::inviteStats, bonusRate("3"), true, ""},
        {"minus zero as an integer for a real", As::inviteStats, bonusRate("-0"), true, ""},
        {"minus zero as a real", As::inviteStats, bonusRate("-0.0"), true, ""},
        {"a real near the largest double", As::inviteStats, bonusRate("1.7976931348623157e308"),
         true, ""},
        {"a real beyond the largest double", As::inviteStats, bonusRate("1e400"), false,
         "FormatError"},
        {"a real below the smallest double", As::inviteStats, bonusRate("-1e400"), false,
         "FormatError"},
        {"a real too small for a double", As::inviteStats, bonusRate("1e-400"), false, ""},
        {"an unsigned integer for a real", As::inviteStats, bonusRate("18446744073709551615"), true,
         ""},
        {"an integer beyond 64 bits for a real", As::inviteStats,
         bonusRate("123456789012345678901234567890"), true, ""},
        {"a real cut after its point", As::inviteStats, bonusRate("1."), false, "FormatError"},
        {"a real cut after its exponent", As::inviteStats, bonusRate("1e+"), false, "FormatError"},
        {"a real beyond range in an unknown key", As::node, node(R"("x":[1e400])"), false,
         "FormatError"},
        {"a long integer in an unknown key", As::node, node(R"("x":-123456789012345678901234567)"),
         true, ""},
    };
    for (const Row &row : rows)
        check(row);
}

// Two limits are at work: NestingGuard::maxDepth bounds nested records, and json::maxNesting
// bounds the nesting of JSON objects and lists, including those under unknown keys. The remaining
// rows check that the text ends where its value does.
TEST(TextDecoding, KeepsTheNestingLimitAndTheEndOfTheText) {
    // stages(n) nests n + 1 records, so stages(limit - 1) holds exactly limit of them and must
    // pass, while stages(limit) is one too deep.
    const int limit = detail::NestingGuard::maxDepth;
    // Ends up with 100,001 opening and as many closing brackets. It is balanced, so its depth is
    // the one thing wrong with it.
    std::string deepUnknown = "[";
    for (int level = 0; level < 100000; ++level)
        deepUnknown += "[";
    deepUnknown += std::string(100001, ']');
    // The 7 is three stages with an object and a list each, plus the object of the innermost
    // stage: 3 * 2 + 1. Hence lists(maxNesting - 7) reaches the bound exactly, and one more list
    // passes it. The cut to 150,000 bytes keeps all 100,001 opening brackets but only 49,999
    // closing ones. The null byte is built with std::string(1, '\0'), because a C string literal
    // would end there when converted.
    const Row rows[] = {
        {"records nested to the limit", As::stage, stages(limit - 1), true, ""},
        {"records nested past the limit", As::stage, stages(limit), false, "FormatError"},
        {"records nested far past the limit", As::stage, stages(20000), false, "FormatError"},
        {"an unknown value nested deeply", As::stage, stages(3, R"(,"unknown":)" + deepUnknown),
         false, "FormatError"},
        // Around the unknown value, three stages with their lists and the innermost stage.
        {"an unknown value nested to the bound", As::stage,
         stages(3, R"(,"unknown":)" + lists(json::maxNesting - 7)), true, ""},
        {"an unknown value nested past the bound", As::stage,
         stages(3, R"(,"unknown":)" + lists(json::maxNesting - 6)), false, "FormatError"},
        {"an unknown value nested deeply and left open", As::stage,
         stages(3, R"(,"unknown":)" + deepUnknown.substr(0, 150000)), false, "FormatError"},
        {"garbage after the value", As::node, node() + " x", false, "FormatError"},
        {"a second value", As::node, node() + node(), false, "FormatError"},
        {"a comma after the value", As::node, node() + ",", false, "FormatError"},
        {"a null byte after the value", As::node, node() + std::string(1, '\0') + "x", false,
         "FormatError"},
        {"a text cut short", As::node, node().substr(0, 20), false, "FormatError"},
        {"a trailing comma in an object", As::node, node(R"("ps":"p",)"), false, "FormatError"},
        {"a trailing comma in a list", As::node,
         R"({"childrenIds":[],"title":"t","problems":[{},]})", false, "FormatError"},
        {"a literal cut short", As::node, node(R"("ps":nul)"), false, "FormatError"},
        {"a literal run on", As::node, node(R"("ps":nullx)"), false, "FormatError"},
        {"nothing at all", As::node, "", false, "FormatError"},
        {"blanks only", As::node, " \n", false, "FormatError"},
    };
    for (const Row &row : rows)
        check(row);
    // The limit counts the levels open around the call, as the tree path does.
    const std::string atLimit = stages(limit - 1);
    // The control for the block below: with no level open outside, this text is just within the
    // limit.
    EXPECT_TRUE(test_support::readFromText<std::shared_ptr<SolutionEvidenceStage>>(atLimit));
    {
        // Holds one level open until the block ends. The limit records of the text would then make
        // limit + 1 levels, so the reader gives up and decodeJson fails, though the text has not
        // changed.
        const detail::NestingGuard outer;
        EXPECT_FALSE(test_support::readFromText<std::shared_ptr<SolutionEvidenceStage>>(atLimit));
        EXPECT_THROW(
            Protocol::instance().decodeJson<std::shared_ptr<SolutionEvidenceStage>>(atLimit),
            FormatError);
    }
    // Passes only if the outer guard's level, and those opened by the refused and the throwing
    // decode, were given back. A level that leaked on an exception would make this same text too
    // deep.
    EXPECT_TRUE(Protocol::instance().decodeJson<std::shared_ptr<SolutionEvidenceStage>>(atLimit));
}

// A record read straight from its text and written back; none when the reader gives up. The
// one part of the sample check that is instantiated for each record, to keep this file quick
// to build.
template <class R>
std::optional<Json> readStraight(std::string_view text) {
    // The outer optional tells whether the reader took the text. Writing the record back to JSON
    // gives the results of different record types one common form, which can be compared with the
    // tree's.
    if (std::optional<std::shared_ptr<R>> record = detail::readFromText<std::shared_ptr<R>>(text))
        return (*record)->toJson();
    return std::nullopt;
}

using StraightReader = std::optional<Json> (*)(std::string_view text);

// Each record's samples, with every field and with only those without defaults: read straight
// from the text as the tree path reads them (by their class name, which for a sample is the
// record's own: the same decoding as by type).
template <class... R>
void checkSamplesOf(detail::RecordTypes<R...>) {
    // The pack expands to one entry for each record type, pairing its class name with a function
    // pointer. The pointers share one signature, so the loop below is ordinary code that no longer
    // depends on the type.
    const std::pair<std::string_view, StraightReader> records[] = {
        {R::className, &readStraight<R>}...};
    // The binding readStraight hides the function template of that name inside the loop and stands
    // for the pointer of the current entry.
    for (const auto &[recordName, readStraight] : records) {
        // A lambda cannot capture a structured binding on every compiler of C++20.
        const std::string_view name = recordName;
        for (const char *form : {"full", "minimal"}) {
            SCOPED_TRACE(std::string(name) + ", " + form);
            // Both paths start from this one dumped text. The tree side parses it again, so
            // neither gets to use the sample's Json directly.
            const std::string text = dumpJson(recordSamples()["records"][std::string(name)][form]);
            const Decoded tree = test_support::decodedBy(
                [&] { return Protocol::instance().deserializeByClassName(name, parseJson(text)); });
            const std::optional<Json> straight = readStraight(text);
            // These two must stop the function, because the comparison after them needs both
            // values. An ASSERT returns from checkSamplesOf, so the first record that fails here
            // also ends the checks of the records after it.
            ASSERT_TRUE(tree.value) << tree.failure;
            ASSERT_TRUE(straight);
            EXPECT_EQ(differenceBetween(tree, Decoded{straight, {}}, text), "");
        }
    }
}

TEST(TextDecoding, ReadsEverySampleRecordAsTheTreePathDoes) {
    // The argument's value is not used. It is passed so that the compiler can deduce the list of
    // record types from its type.
    checkSamplesOf(detail::TextReadRecords());
}

}  // namespace
