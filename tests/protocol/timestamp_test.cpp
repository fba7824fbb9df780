/*
 * Pins down how timestamps are written as ISO 8601 text, parsed from it, read from JSON and
 * converted to and from QDateTime. Each table pairs an input with the UTC text expected for it, or
 * lists inputs that must be refused. Parsed results are compared through written(), so the parsing
 * tests rest on the writer, which the first test checks from plain microsecond counts. A text
 * without a zone depends on the time zone of the process, which ScopedTimeZone sets for the length
 * of one test.
 */
#include "protocol/values/timestamp.h"
#include "protocol/values/value_codec.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

using protocol::FormatError;
using protocol::Json;
using protocol::Timestamp;
using protocol::TypeError;

namespace {

std::string written(Timestamp timestamp) {
    return timestamp.toIso8601Utf8();
}

TEST(Timestamp, WritesUtcWithMillisecondsAndMicrosecondsWhenPresent) {
    constexpr std::int64_t day = 86'400'000'000;
    // The fraction has three digits when the count is a whole number of milliseconds and six
    // otherwise: 1 gives .000001. Negative counts run back from the epoch, so -1 is the last
    // microsecond of 1969. Years past 9999 get a plus sign and six digits. The leap day checks as
    // 10,957 days to the start of 2000 plus 31 for January and 28 for February: 11,016.
    const struct {
        std::int64_t microseconds;
        const char *text;
    } rows[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1, "1970-01-01T00:00:00.000001Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
        {1'234'567, "1970-01-01T00:00:01.234567Z"},
        {1'709'618'828'123'000, "2024-03-05T06:07:08.123Z"},
        {1'709'618'828'123'456, "2024-03-05T06:07:08.123456Z"},
        // 2000-02-29, a leap day of a century divisible by 400.
        {11'016 * day, "2000-02-29T00:00:00.000Z"},
        // Year 1 BC is written as year 0; years before it as negative.
        {-62'167'219'200'000'000, "0000-01-01T00:00:00.000Z"},
        {-62'198'755'200'000'000, "-0001-01-01T00:00:00.000Z"},
        {253'402'300'799'999'000, "9999-12-31T23:59:59.999Z"},
        {253'402'300'800'000'000, "+010000-01-01T00:00:00.000Z"},
        {Timestamp::maxMicroseconds, "+275760-09-13T00:00:00.000Z"},
        {-Timestamp::maxMicroseconds, "-271821-04-20T00:00:00.000Z"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(written(Timestamp::fromMicrosecondsSinceEpoch(row.microseconds)), row.text);
    }
}

TEST(Timestamp, ParsesEveryAcceptedShapeWithAZone) {
    // An offset is subtracted to reach UTC: 06:07:08.5 at +08:00 is 22:07:08.5 on the day before,
    // and 06:07 at -01:30 is 07:37. The hour 24 is accepted as midnight at the end of the day, so
    // February 29 at 24:00 becomes March 1.
    const struct {
        const char *text;
        const char *utc;
    } rows[] = {
        {"2024-03-05T06:07:08.123456Z", "2024-03-05T06:07:08.123456Z"},
        {"2024-03-05T06:07:08Z", "2024-03-05T06:07:08.000Z"},
        {"20240305T060708Z", "2024-03-05T06:07:08.000Z"},
        {"2024-03-05 06:07:08z", "2024-03-05T06:07:08.000Z"},
        {"2024-03-05T06Z", "2024-03-05T06:00:00.000Z"},
        {"2024-03-05T0607Z", "2024-03-05T06:07:00.000Z"},
        {"2024-03-05T06:07:08,5+08:00", "2024-03-04T22:07:08.500Z"},
        {"2024-03-05T06:07:08.5 +0800", "2024-03-04T22:07:08.500Z"},
        {"2024-03-05T06:07 -01:30", "2024-03-05T07:37:00.000Z"},
        {"2024-03-05T06:07:08-05", "2024-03-05T11:07:08.000Z"},
        {"2024-03-05T06:07:08 Z", "2024-03-05T06:07:08.000Z"},
        // Seven and more fraction digits: microseconds kept, the rest dropped.
        {"2024-03-05T06:07:08.1234567Z", "2024-03-05T06:07:08.123456Z"},
        {"2024-03-05T06:07:08.000001Z", "2024-03-05T06:07:08.000001Z"},
        {"+002024-03-05T00:00:00Z", "2024-03-05T00:00:00.000Z"},
        {"-0001-01-01T00:00:00Z", "-0001-01-01T00:00:00.000Z"},
        {"12345-06-07T00:00:00Z", "+012345-06-07T00:00:00.000Z"},
        {"2024-02-29T24:00:00Z", "2024-03-01T00:00:00.000Z"},
        {"+275760-09-13T00:00:00Z", "+275760-09-13T00:00:00.000Z"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(written(Timestamp::parse(row.text)), row.utc);
    }
}

TEST(Timestamp, RefusesOtherShapesAndImpossibleValuesWithFormatError) {
    // Several rows are one step from an accepted form: a lower-case z is read but a lower-case t
    // is not, one blank may precede the zone but not two, and hour 24 must have zero minutes and
    // seconds. In the last row the written time is just in range, and applying -00:01 moves it a
    // minute past the end.
    const char *rows[] = {
        "",
        "2024",
        "2024-3-05",
        "2024-03-05T",
        "2024-03-05T6",
        "2024-03-05T06:07:08.Z",
        "2024-03-05T06:07:8Z",
        "2024-03-05Z",
        "2024-03-05 Z",
        "2024-03-05T06:07:08+8",
        "2024-03-05T06:07:08+08:",
        "2024-03-05T06:07:08  Z",
        "2024-03-05T06:07:08Zjunk",
        "1234567-01-01",
        "2024-03-05t06:07:08Z",
        " 2024-03-05",
        "2023-02-29T00:00:00Z",
        "2024-13-01T00:00:00Z",
        "2024-00-10T00:00:00Z",
        "2024-01-01T25:00:00Z",
        "2024-01-01T24:00:01Z",
        "2024-01-01T23:60:00Z",
        "2024-01-01T23:00:60Z",
        "2024-01-01T00:00:00+24:00",
        // Beyond the supported range: the year and the instant after applying the zone.
        "+999999-01-01T00:00:00Z",
        "-999999-01-01T00:00:00Z",
        "+275760-09-13T00:00:00.001Z",
        "+275760-09-13T00:00:00-00:01",
    };
    for (const char *text : rows) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Timestamp::parse(text), FormatError);
    }
}

// Local time without a zone: pin the zone of this process, and restore it afterwards.
class ScopedTimeZone {
public:
    // The old value is copied into a string before setenv, which may invalidate the pointer that
    // getenv returned. tzset makes the C library take up the new zone. The environment belongs to
    // the whole process, so this must not run beside other threads that use local time.
    explicit ScopedTimeZone(const char *zone) {
        if (const char *previous = std::getenv("TZ"))
            previous_ = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    // A TZ that was not set is removed again and not set to an empty string, since an empty TZ is
    // a setting of its own and selects UTC instead of the system's zone.
    ~ScopedTimeZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at construction, which is different from holding an empty string.
    std::optional<std::string> previous_;
};

TEST(Timestamp, ReadsTextWithoutAZoneAsLocalTime) {
    // Must stand before the first parse. The zone is eight hours ahead of UTC, so 08:00 becomes
    // midnight UTC, and a bare date, read as local midnight, becomes 16:00 on the day before.
    ScopedTimeZone zone("Asia/Shanghai");
    EXPECT_EQ(written(Timestamp::parse("2024-01-02T08:00:00")), "2024-01-02T00:00:00.000Z");
    EXPECT_EQ(written(Timestamp::parse("2024-01-02 08:00:00.250001")),
              "2024-01-02T00:00:00.250001Z");
    EXPECT_EQ(written(Timestamp::parse("20240102")), "2024-01-01T16:00:00.000Z");
    // A zone in the text wins over the local one.
    EXPECT_EQ(written(Timestamp::parse("2024-01-02T08:00:00Z")), "2024-01-02T08:00:00.000Z");
}

TEST(Timestamp, ReadsLocalTimeAcrossDaylightSavingChanges) {
    // Berlin is one hour ahead of UTC in winter and two in summer. Noon gives 11:00 and 10:00, so
    // the offset must be that of the parsed date and not today's.
    ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(written(Timestamp::parse("2024-01-15T12:00:00")), "2024-01-15T11:00:00.000Z");
    EXPECT_EQ(written(Timestamp::parse("2024-07-15T12:00:00")), "2024-07-15T10:00:00.000Z");
}

TEST(Timestamp, ReadsJsonIntegersAsUtcMillisecondsAndTextAsIso8601) {
    const struct {
        Json json;
        const char *utc;
    } rows[] = {
        {Json(0), "1970-01-01T00:00:00.000Z"},
        {Json(-1), "1969-12-31T23:59:59.999Z"},
        {Json(1'709'618'828'123), "2024-03-05T06:07:08.123Z"},
        {Json(Timestamp::maxMilliseconds), "+275760-09-13T00:00:00.000Z"},
        {Json("2024-03-05T06:07:08.123Z"), "2024-03-05T06:07:08.123Z"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.json.dump());
        EXPECT_EQ(written(protocol::readTimestamp(row.json)), row.utc);
        // Writing back gives the normal text form even when the input was an integer, so reading
        // and writing do not restore the original JSON type.
        EXPECT_EQ(protocol::toJsonValue(protocol::readTimestamp(row.json)), Json(row.utc));
    }
    EXPECT_THROW(protocol::readTimestamp(Json(Timestamp::maxMilliseconds + 1)), FormatError);
    EXPECT_THROW(protocol::readTimestamp(Json(-Timestamp::maxMilliseconds - 1)), FormatError);
    // Taken as a signed number this value would be -1, a valid time just before the epoch, so the
    // range has to be checked while it is still unsigned.
    EXPECT_THROW(protocol::readTimestamp(Json(std::numeric_limits<std::uint64_t>::max())),
                 FormatError);
    // Multiplying this by 1000 to get microseconds would overflow, so it has to be refused before
    // the conversion.
    EXPECT_THROW(protocol::readTimestamp(Json(std::numeric_limits<std::int64_t>::min())),
                 FormatError);
    // The kind of JSON value decides the error: a real or null is a TypeError, while an integer or
    // text that names no valid time is a FormatError.
    EXPECT_THROW(protocol::readTimestamp(Json(1.5)), TypeError);
    EXPECT_THROW(protocol::readTimestamp(Json(nullptr)), TypeError);
    EXPECT_THROW(protocol::readTimestamp(Json("yesterday")), FormatError);
}

TEST(Timestamp, ConvertsToAndFromQDateTimeAtMillisecondPrecision) {
    // -1500 microseconds is -1.5 milliseconds and gives -2: the conversion rounds down, towards
    // the past, and not towards zero.
    const Timestamp timestamp = Timestamp::fromMicrosecondsSinceEpoch(-1'500);
    EXPECT_EQ(timestamp.millisecondsSinceEpoch(), -2);
    EXPECT_EQ(timestamp.toDateTime().toMSecsSinceEpoch(), -2);
    EXPECT_EQ(timestamp.toDateTime().timeSpec(), Qt::UTC);
    const QDateTime dateTime = QDateTime::fromMSecsSinceEpoch(1'709'618'828'123, Qt::UTC);
    EXPECT_EQ(written(Timestamp::fromDateTime(dateTime)), "2024-03-05T06:07:08.123Z");
    EXPECT_THROW(Timestamp::fromMicrosecondsSinceEpoch(Timestamp::maxMicroseconds + 1),
                 FormatError);
}

}  // namespace
