#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <string_view>

class QDateTime;

namespace protocol {

// An instant with microsecond precision, held as microseconds since 1970-01-01T00:00:00Z.
// The supported range is 100,000,000 days either side of the epoch (8.64e15 ms); nothing
// outside it can be built.
class Timestamp {
public:
    static constexpr std::int64_t maxMilliseconds = 8'640'000'000'000'000;
    static constexpr std::int64_t maxMicroseconds = maxMilliseconds * 1000;

    constexpr Timestamp() = default;

    // Both throw FormatError outside the supported range.
    static Timestamp fromMicrosecondsSinceEpoch(std::int64_t microseconds);
    static Timestamp fromMillisecondsSinceEpoch(std::int64_t milliseconds);
    static Timestamp fromDateTime(const QDateTime &dateTime);
    static Timestamp now();

    // ISO-8601 text: with "Z" or an offset it is that instant; without a zone it is local time.
    // Any other shape, or a date or time outside its field ranges, throws FormatError.
    static Timestamp parse(std::string_view text);

    constexpr std::int64_t microsecondsSinceEpoch() const { return microseconds_; }
    // Rounded toward negative infinity, so the millisecond part never goes negative.
    std::int64_t millisecondsSinceEpoch() const;
    QDateTime toDateTime() const;  // UTC, millisecond precision

    // YYYY-MM-DDTHH:MM:SS.mmm[uuu]Z in UTC; years beyond four digits carry a sign and six digits.
    QString toIso8601() const;
    std::string toIso8601Utf8() const;

    friend constexpr auto operator<=>(Timestamp, Timestamp) = default;

private:
    constexpr explicit Timestamp(std::int64_t microseconds)
        : microseconds_(microseconds) {}

    std::int64_t microseconds_ = 0;
};

}  // namespace protocol
