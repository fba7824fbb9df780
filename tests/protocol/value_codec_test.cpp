/*
 * Checks the functions that turn single JSON values into C++ values and back, from numbers, texts
 * and UUIDs to durations, sets and maps. The reading tests keep three failures apart: a TypeError
 * for the wrong kind of JSON value, a FormatError for a text or number that is not valid for the
 * type, and an ArgumentError for an enumeration name that is not known. readBool is the exception
 * and answers with a TypeNotFoundError. The writing tests compare the exact compact text, so the
 * order of members counts. The sample enumerations and the sample record stand in for generated
 * types, so the codec is tested without them.
 */
#include "protocol/values/value_codec.h"
#include "support/expect_failure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace protocol;
using namespace std::chrono_literals;

// Two enumerations shaped like the generated ones: one that refuses unknown names, one that falls
// back to its default.
enum class SampleCode { unknown, staleSnapshot, invalidTagFormat };
enum class SampleKind { problem, section };

// This must be specialized before the first readEnum or toJsonValue on the enumeration, and
// outside the unnamed namespace, since the template belongs to protocol.
template <>
struct protocol::EnumTraits<SampleCode> {
    static constexpr std::string_view className = "SampleCode";
    // The names stand in the order of the enumerators, and nothing but the position ties a name to
    // its value. A name moved or left out here would shift the others.
    static constexpr std::array<std::string_view, 3> names = {"unknown", "staleSnapshot",
                                                              "invalidTagFormat"};
    // No fallback, so a name that is not in the list is an ArgumentError. The enumerator called
    // unknown plays no part in that; it is a name like the others.
    static constexpr std::optional<SampleCode> fallback = std::nullopt;
};

template <>
struct protocol::EnumTraits<SampleKind> {
    static constexpr std::string_view className = "SampleKind";
    static constexpr std::array<std::string_view, 2> names = {"problem", "section"};
    static constexpr std::optional<SampleKind> fallback = SampleKind::problem;
};

namespace {

using test_support::messageOf;

TEST(ReadInt, AcceptsSigned64BitIntegersOnly) {
    EXPECT_EQ(readInt(parseJson("3")), 3);
    EXPECT_EQ(readInt(parseJson("-0")), 0);
    EXPECT_EQ(readInt(parseJson("-9223372036854775808")), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(readInt(parseJson("9223372036854775807")), std::numeric_limits<std::int64_t>::max());
    // 3.0 and 1e3 are whole numbers but written as reals, and are refused for that.
    // 18446744073709551616 is 2^64, too large even for an unsigned 64-bit integer; it still
    // parses, so the refusal comes from readInt.
    for (const char *text :
         {"9223372036854775808", "18446744073709551615", "18446744073709551616",
          "-9223372036854775809", "3.5", "3.0", "1e3", "\"3\"", "true", "null", "[]", "{}"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(readInt(parseJson(text)), TypeError);
    }
}

TEST(ReadDouble, AcceptsAnyNumber) {
    EXPECT_DOUBLE_EQ(readDouble(parseJson("3")), 3.0);
    EXPECT_DOUBLE_EQ(readDouble(parseJson("2.5")), 2.5);
    // A double cannot hold this integer exactly and rounds it to 2^64. The literal on the right
    // rounds the same way, so the two are equal.
    EXPECT_DOUBLE_EQ(readDouble(parseJson("18446744073709551615")), 18446744073709551615.0);
    EXPECT_THROW(readDouble(parseJson("\"2.5\"")), TypeError);
    EXPECT_THROW(readDouble(parseJson("null")), TypeError);
}

TEST(ReadBool, AcceptsTrueFalseZeroAndOne) {
    EXPECT_TRUE(readBool(parseJson("true")));
    EXPECT_FALSE(readBool(parseJson("false")));
    EXPECT_TRUE(readBool(parseJson("1")));
    EXPECT_FALSE(readBool(parseJson("0")));

    // The whole message is compared. The large value shows that an unsigned number is printed as
    // such and not as -1, and 1.0 is refused as a double although it equals 1.
    const struct {
        const char *json;
        const char *message;
    } refused[] = {
        {"2", "Expected int to be 0 or 1, but got 2"},
        {"-1", "Expected int to be 0 or 1, but got -1"},
        {"18446744073709551615", "Expected int to be 0 or 1, but got 18446744073709551615"},
        {"\"true\"", "No deserialization found for type String"},
        {"1.0", "No deserialization found for type double"},
        {"null", "No deserialization found for type null"},
        {"[true]", "No deserialization found for type List"},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(messageOf<TypeNotFoundError>([&] { readBool(parseJson(row.json)); }),
                  row.message);
    }
}

TEST(ReadString, KeepsUnicodeAndRefusesOtherKinds) {
    EXPECT_EQ(readString(parseJson(R"("h\u00e9llo 😀 题谱")")), QStringLiteral(u"héllo 😀 题谱"));
    // The literal is split because a hex escape takes as many hex digits as follow it: written in
    // one piece, the a would become part of \xBF.
    EXPECT_EQ(readString(parseJson(R"("")")), QString());
    // A leading U+FEFF is text, not a byte-order mark to drop.
    EXPECT_EQ(readString(parseJson("\"\xEF\xBB\xBF"
                                   "a\"")),
              QString(QChar(0xFEFF)) + u'a');
    EXPECT_THROW(readString(parseJson("5")), TypeError);
    EXPECT_THROW(readString(parseJson("null")), TypeError);
}

TEST(Uuid, AppliesTheUuidCheck) {
    // The expected value is in lower case, whatever the input used. The version is the first digit
    // of the third group and the variant the first of the fourth. The all-zero and all-F UUIDs
    // pass although their variant digits, 0 and F, are outside 8 to b.
    const struct {
        const char *text;
        const char *value;
    } accepted[] = {
        {"6F9619FF-8B86-4011-B42D-00C04FC964FF", "6f9619ff-8b86-4011-b42d-00c04fc964ff"},
        {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
        {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "ffffffff-ffff-ffff-ffff-ffffffffffff"},
        // Version digits 0 to 8 and variant digits 8, 9, a and b.
        {"6f9619ff-8b86-0011-8b2d-00c04fc964ff", "6f9619ff-8b86-0011-8b2d-00c04fc964ff"},
        {"6f9619ff-8b86-8011-9b2d-00c04fc964ff", "6f9619ff-8b86-8011-9b2d-00c04fc964ff"},
        {"6f9619ff-8b86-1011-ab2d-00c04fc964ff", "6f9619ff-8b86-1011-ab2d-00c04fc964ff"},
    };
    for (const auto &row : accepted) {
        SCOPED_TRACE(row.text);
        const QUuid read = readUuid(Json(row.text));
        EXPECT_EQ(toJsonValue(read), Json(row.value));
        EXPECT_EQ(encodeJson(read), std::string("\"") + row.value + "\"");
    }

    const std::string invalid = "The provided UUID is invalid.";
    const struct {
        const char *text;
        // Marks texts whose one fault is the variant digit. They get a longer message of their
        // own, of which a phrase is checked; the others must give the general message word for
        // word.
        bool variantOnly;
    } refused[] = {
        {"6f9619ff-8b86-9011-b42d-00c04fc964ff", false},   // version digit 9
        {"6f9619ff-8b86-4011-b42d-00c04fc964f", false},    // 35 characters
        {"6f9619ff-8b86-4011-b42d-00c04fc964ff0", false},  // 37 characters
        {"{6f9619ff-8b86-4011-b42d-00c04fc964ff}", false},
        {"6f9619ff8b864011b42d00c04fc964ff", false},
        {"6f9619ff-8b86-4011-b42d-00c04fc964fg", false},
        {"6f9619ff_8b86-4011-b42d-00c04fc964ff", false},
        {"", false},
        {"6f9619ff-8b86-4011-c42d-00c04fc964ff", true},  // variant digit c
        {"6f9619ff-8b86-4011-742d-00c04fc964ff", true},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.text);
        const std::string message = messageOf<FormatError>([&] { readUuid(Json(row.text)); });
        if (row.variantOnly) {
            EXPECT_NE(message.find("not RFC 4122 compliant"), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, invalid);
        }
    }
    EXPECT_THROW(readUuid(Json(5)), TypeError);
}

TEST(Uuid, NewOnesAreRandomVersion4) {
    const QUuid first = newUuidV4();
    const QUuid second = newUuidV4();
    EXPECT_NE(first, second);
    for (const QUuid &made : {first, second}) {
        const std::string text = toJsonValue(made).get<std::string>();
        // In the 36-character form the groups start at 0, 9, 14, 19 and 24, so index 14 is the
        // version digit and index 19 the variant digit.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(readUuid(Json(text)), made);
    }
}

TEST(Enumerations, ReadByExactNameInDeclarationOrder) {
    EXPECT_EQ(readEnum<SampleCode>(Json("staleSnapshot")), SampleCode::staleSnapshot);
    EXPECT_EQ(readEnum<SampleCode>(Json("unknown")), SampleCode::unknown);
    EXPECT_EQ(toJsonValue(SampleCode::invalidTagFormat), Json("invalidTagFormat"));
    EXPECT_EQ(enumText(SampleCode::unknown), QStringLiteral("SampleCode.unknown"));

    // An unknown name is an argument error, never the value named "unknown".
    EXPECT_EQ(messageOf<ArgumentError>([] { readEnum<SampleCode>(Json("later")); }),
              R"(Value "later" cannot be converted to "SampleCode")");
    EXPECT_EQ(messageOf<ArgumentError>([] { readEnum<SampleCode>(Json("StaleSnapshot")); }),
              R"(Value "StaleSnapshot" cannot be converted to "SampleCode")");
    EXPECT_THROW(readEnum<SampleCode>(Json("")), ArgumentError);
    EXPECT_THROW(readEnum<SampleCode>(Json(1)), TypeError);
    EXPECT_THROW(readEnum<SampleCode>(Json(nullptr)), TypeError);
}

TEST(Enumerations, WithADefaultGiveItForUnknownNames) {
    EXPECT_EQ(readEnum<SampleKind>(Json("section")), SampleKind::section);
    EXPECT_EQ(readEnum<SampleKind>(Json("folder")), SampleKind::problem);
    EXPECT_EQ(readEnum<SampleKind>(Json("later")), SampleKind::problem);
    // The fallback covers unknown names, not values of the wrong kind: a number is still refused.
    EXPECT_THROW(readEnum<SampleKind>(Json(3)), TypeError);
}

TEST(ByteData, WritesAndReadsTheDecodeForm) {
    // The bits of 01 FF split into sixes as 000000, 011111 and 1111 padded with two zeros, which
    // are 0, 31 and 60: A, f and 8 in base64, then one = as padding.
    const QByteArray bytes("\x01\xff", 2);
    // The raw string needs the delimiter x because the text itself contains a closing bracket
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(encodeJson(bytes), R"x("decode('Af8=', 'base64')")x");
    EXPECT_EQ(readByteData(Json("decode('Af8=', 'base64')")), bytes);
    EXPECT_EQ(readByteData(toJsonValue(QByteArray())), QByteArray());

    // The row of x characters has 8 before and 12 after the base64 part, the same lengths as the
    // real frame. A reader that cut the frame off by length, without comparing it, would accept
    // it. An empty text is refused too, although empty bytes are valid: they are written with the
    // frame around nothing.
    for (const char *text : {"", "decode('", "Af8=", "decode('Af8=')", "xxxxxxxxAf8=xxxxxxxxxxxx",
                             "decode('Af8=', 'base32')", "decode('A!f8', 'base64')"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(readByteData(Json(text)), FormatError);
    }
    EXPECT_THROW(readByteData(Json(12)), TypeError);
}

TEST(Duration, TravelsAsWholeMilliseconds) {
    EXPECT_EQ(encodeJson(Duration(1500ms)), "1500");
    // Part milliseconds are dropped towards zero, so 1999 and -1999 microseconds give 1 and -1.
    // Timestamp differs here and rounds down.
    EXPECT_EQ(encodeJson(Duration(1999us)), "1");
    EXPECT_EQ(encodeJson(Duration(-1999us)), "-1");
    EXPECT_EQ(readDuration(Json(1500)), Duration(1500ms));
    EXPECT_THROW(readDuration(Json(1.5)), TypeError);
    // The number is a valid 64-bit integer, but in the finer unit that a Duration counts in it
    // would overflow, hence a FormatError and not a TypeError.
    EXPECT_THROW(readDuration(Json(std::numeric_limits<std::int64_t>::max())), FormatError);
}

TEST(Uri, TravelsAsItsText) {
    // The %20 must come back as it was; written as a blank, the address would no longer be the
    // same text.
    const QUrl url = readUri(Json("https://example.com/a%20b?c=d#e"));
    EXPECT_EQ(url.host(), QStringLiteral("example.com"));
    EXPECT_EQ(encodeJson(url), R"("https://example.com/a%20b?c=d#e")");
    EXPECT_THROW(readUri(Json("http://[::1")), FormatError);
    EXPECT_THROW(readUri(Json(1)), TypeError);
}

TEST(Nullable, GivesNoneForNull) {
    // Null has to be caught before the inner reader is called, since readInt itself refuses null
    // with a TypeError. Other values go to the reader, and its errors pass through.
    EXPECT_EQ(readNullable(Json(nullptr), readInt), std::nullopt);
    EXPECT_EQ(readNullable(Json(4), readInt), std::optional<std::int64_t>(4));
    EXPECT_THROW(readNullable(Json("x"), readInt), TypeError);
}

// The least a record needs for encodeJson: a toJson method, reached here through a shared_ptr. The
// class name is put in first and therefore written first.
struct SampleRecord {
    QString title;
    Json toJson() const {
        Json json = Json::object();
        json["__className__"] = "SampleRecord";
        json["title"] = title.toStdString();
        return json;
    }
};

TEST(EncodeJson, WritesCompactTextInInsertionOrder) {
    Json object = Json::object();
    object["z"] = 1;
    object["a"] = Json::array({true, nullptr, 2.5, "x"});
    object["m"] = Json::object();
    EXPECT_EQ(encodeJson(object), R"({"z":1,"a":[true,null,2.5,"x"],"m":{}})");

    EXPECT_EQ(encodeJson(QStringLiteral(u"é\"\n\\ 😀")), "\"é\\\"\\n\\\\ 😀\"");
    // A real keeps its .0 when written, so it is still a real when read back; readInt would refuse
    // it.
    EXPECT_EQ(encodeJson(5.0), "5.0");
    EXPECT_EQ(encodeJson(std::int64_t(-7)), "-7");
    EXPECT_EQ(encodeJson(std::optional<int>()), "null");
    EXPECT_EQ(encodeJson(QList<QString>{QStringLiteral("a"), QStringLiteral("b")}), R"(["a","b"])");
    EXPECT_EQ(encodeJson(std::make_shared<SampleRecord>(SampleRecord{QStringLiteral("t")})),
              R"({"__className__":"SampleRecord","title":"t"})");
    EXPECT_EQ(encodeJson(QList<Timestamp>{Timestamp::fromMillisecondsSinceEpoch(0)}),
              R"(["1970-01-01T00:00:00.000Z"])");
}

TEST(EncodeJson, WritesSetsAsListsAndNonTextKeyedMapsAsPairs) {
    // The order comes from the container. std::set and QMap sort their keys, so 2, 1 is written as
    // 1, 2 and key 1 comes before key 3.
    EXPECT_EQ(encodeJson(std::set<int>{2, 1}), "[1,2]");
    EXPECT_EQ(encodeJson(std::map<int, QString>{{1, QStringLiteral("a")}}), R"([{"k":1,"v":"a"}])");
    EXPECT_EQ(encodeJson(QMap<std::int64_t, bool>{{3, true}, {1, false}}),
              R"([{"k":1,"v":false},{"k":3,"v":true}])");

    // OrderedMap keeps the order of insertion, b before a. Assigning to b again replaces its value
    // but leaves it in first place.
    OrderedMap<QString, int> textKeyed{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}};
    EXPECT_EQ(encodeJson(textKeyed), R"({"b":1,"a":2})");
    textKeyed.insertOrAssign(QStringLiteral("b"), 3);
    EXPECT_EQ(encodeJson(textKeyed), R"({"b":3,"a":2})");

    // Inside a pair list, a text-keyed map is an object and any other map a pair list.
    std::map<int, OrderedMap<QString, int>> nested{{1, {{QStringLiteral("x"), 1}}}};
    EXPECT_EQ(encodeJson(nested), R"([{"k":1,"v":{"x":1}}])");
    std::set<std::map<int, int>> setOfMaps{{{1, 2}}};
    EXPECT_EQ(encodeJson(setOfMaps), R"([[{"k":1,"v":2}]])");
    // A UUID is written as a text but does not count as a text key, so this map becomes a list of
    // pairs and not an object. The two seconds are written as 2000 milliseconds.
    OrderedMap<QUuid, Duration> uuidKeyed{
        {QUuid::fromString(QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff")), 2s}};
    EXPECT_EQ(encodeJson(uuidKeyed), R"([{"k":"6f9619ff-8b86-4011-b42d-00c04fc964ff","v":2000}])");
}

TEST(EncodeJson, RefusesRealsWithoutAJsonForm) {
    EXPECT_THROW(encodeJson(std::nan("")), EncodeError);
    // The infinity sits behind a valid number, so the check has to reach the elements of a list as
    // well.
    EXPECT_THROW(encodeJson(QList<double>{1.0, std::numeric_limits<double>::infinity()}),
                 EncodeError);
}

TEST(ParseJson, RefusesMalformedTextWithFormatError) {
    for (std::string_view text :
         {std::string_view(""), std::string_view("{"), std::string_view("[1,]"),
          std::string_view("{\"a\":1}x"), std::string_view("\"\\ud800\""),
          std::string_view("\"\xff\""), std::string_view("1e400"), std::string_view("[-7e422]")}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_THROW(parseJson(text), FormatError);
    }
    // Blanks are dropped, while the members keep the order of the text: b stays before a.
    EXPECT_EQ(dumpJson(parseJson(R"({"b":1, "a" : [ 1 , 2 ]})")), R"({"b":1,"a":[1,2]})");
}

}  // namespace
