/*
 * Converts between ISO-8601 text, QDateTime and a signed count of microseconds since 1970-01-01
 * UTC. Reading runs in two stages: Parser checks only the shape of the text and fills Fields, then
 * Timestamp::parse checks the ranges, turns the date into a day number and subtracts the zone's or
 * the local offset. Writing goes the other way, splitting the count into a day and a time of day,
 * and always in UTC. Divisions of instants round down, so moments before 1970 fall into the right
 * day and millisecond. Rejected text and out-of-range counts throw FormatError.
 */
#include "timestamp.h"

#include "errors.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>
#include <optional>

namespace protocol {
namespace {

constexpr std::int64_t microsecondsPerSecond = 1'000'000;
constexpr std::int64_t microsecondsPerDay = 86'400 * microsecondsPerSecond;
constexpr std::int64_t maxDays = Timestamp::maxMilliseconds / 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date (year 0 is 1 BC).
constexpr std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    // Years are counted from March here, so January and February belong to the year before and a
    // leap day comes last, where it shifts no other month.
    year -= month <= 2 ? 1 : 0;
    // Eras are blocks of 400 years; the 399 makes the division round down for negative years, so
    // year -1 is in era -1 and yearOfEra stays within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April
    // (155 / 5), 61 for May (308 / 5).
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146'097 days make 400 years, and 719'468 days separate 0000-03-01 from 1970-01-01. For
    // 1970-01-01 itself: era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135'080, and 584'388 +
    // 135'080 - 719'468 = 0.
    return era * 146'097 + dayOfEra - 719'468;
}

struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};

// The inverse of daysFromCivil, through the same eras and March-based years.
constexpr CivilDate civilFromDays(std::int64_t days) {
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const std::int64_t dayOfEra = days - era * 146'097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: 146'096 - 100 + 4 - 1 = 145'999 gives year 399, where 146'000 would give 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr bool isLeapYear(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month must already be within 1 to 12, as it indexes the table.
constexpr int daysInMonth(std::int64_t year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Rounds towards minus infinity for a positive divisor, where plain division rounds towards zero:
// -1 / 1000 gives -1 here, not 0.
constexpr std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Quotes at most 64 bytes of the text, so a very long input does not end up whole in the message.
[[noreturn]] void throwInvalid(std::string_view text, const char *reason) {
    constexpr std::size_t shownLength = 64;
    std::string shown(text.substr(0, shownLength));
    if (text.size() > shownLength)
        shown += "...";
    throw FormatError(std::string("Invalid date format \"") + shown + "\": " + reason);
}

// The broken-down form of an accepted text, before range checks.
struct Fields {
    bool negativeYear = false;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int64_t fractionMicroseconds = 0;
    bool hasZone = false;
    int zoneSign = 1;
    int zoneHour = 0;
    int zoneMinute = 0;
};

// Matches the shape of the whole text and nothing more: month 13 or hour 99 passes here and is
// refused by Timestamp::parse.
class Parser {
public:
    explicit Parser(std::string_view text)
        : text_(text) {}

    std::optional<Fields> parse() {
        Fields fields;
        std::size_t position = 0;
        if (position < text_.size() && (text_[position] == '+' || text_[position] == '-')) {
            fields.negativeYear = text_[position] == '-';
            ++position;
        }
        std::size_t digitCount = 0;
        while (position + digitCount < text_.size() && isDigit(text_[position + digitCount]))
            ++digitCount;
        // The year takes four to six digits; longer candidates first, as "20240102" needs four.
        for (std::size_t yearLength = std::min<std::size_t>(digitCount, 6); yearLength >= 4;
             --yearLength) {
            // Each attempt fills a fresh copy, since a failed one may already have set a month or
            // a time. In "20240102" six digits leave only "02", five leave "102", and four leave
            // "0102", which fits. The first fit is final, even if its ranges are refused later.
            Fields candidate = fields;
            candidate.year = number(position, yearLength);
            if (parseAfterYear(position + yearLength, candidate))
                return candidate;
        }
        return std::nullopt;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Must succeed before number() reads the same digits, because number() checks neither the
    // bounds nor the characters.
    bool digitsAt(std::size_t position, std::size_t count) const {
        if (position + count > text_.size())
            return false;
        for (std::size_t i = 0; i < count; ++i)
            if (!isDigit(text_[position + i]))
                return false;
        return true;
    }

    std::int64_t number(std::size_t position, std::size_t count) const {
        std::int64_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value = value * 10 + (text_[position + i] - '0');
        return value;
    }

    bool at(std::size_t position, char c) const {
        return position < text_.size() && text_[position] == c;
    }

    // Reads ":"? followed by two digits.
    bool twoDigits(std::size_t &position, int &out, bool colonAllowed) const {
        // The position moves only on success, so after a failure the caller can try something else
        // from the same place, colon included.
        std::size_t probe = position;
        if (colonAllowed && at(probe, ':'))
            ++probe;
        if (!digitsAt(probe, 2))
            return false;
        out = int(number(probe, 2));
        position = probe + 2;
        return true;
    }

    bool parseAfterYear(std::size_t position, Fields &fields) const {
        if (at(position, '-'))
            ++position;
        if (!digitsAt(position, 2))
            return false;
        fields.month = int(number(position, 2));
        position += 2;
        if (at(position, '-'))
            ++position;
        if (!digitsAt(position, 2))
            return false;
        fields.day = int(number(position, 2));
        position += 2;
        // A date alone is complete, with the time left at midnight; a zone can follow only a time,
        // so "2024-01-02Z" is refused.
        if (position == text_.size())
            return true;
        if (!at(position, 'T') && !at(position, ' '))
            return false;
        ++position;
        if (!digitsAt(position, 2))
            return false;
        fields.hour = int(number(position, 2));
        position += 2;
        // Minutes and seconds may be missing and then stay 0: "T10+02" finds no minutes at the '+'
        // and goes on to the zone. A fraction is read only after seconds.
        if (twoDigits(position, fields.minute, true)) {
            if (twoDigits(position, fields.second, true)) {
                if (at(position, '.') || at(position, ',')) {
                    std::size_t digits = 0;
                    while (position + 1 + digits < text_.size() &&
                           isDigit(text_[position + 1 + digits]))
                        ++digits;
                    if (digits == 0)
                        return false;
                    // Microseconds: the first six digits, the rest dropped.
                    std::int64_t micro = 0;
                    // Short fractions are padded with zeros: ".5" gives 500000 and ".1234567"
                    // gives 123456.
                    for (std::size_t i = 0; i < 6; ++i)
                        micro = micro * 10 + (i < digits ? text_[position + 1 + i] - '0' : 0);
                    fields.fractionMicroseconds = micro;
                    position += 1 + digits;
                }
            }
        }
        if (position == text_.size())
            return true;
        return parseZone(position, fields);
    }

    bool parseZone(std::size_t position, Fields &fields) const {
        if (at(position, ' '))
            ++position;
        if (at(position, 'Z') || at(position, 'z')) {
            fields.hasZone = true;
            return position + 1 == text_.size();
        }
        if (!at(position, '+') && !at(position, '-'))
            return false;
        fields.hasZone = true;
        // The sign is kept apart from the hours so that "-00:30" does not lose it.
        fields.zoneSign = text_[position] == '-' ? -1 : 1;
        ++position;
        if (!digitsAt(position, 2))
            return false;
        fields.zoneHour = int(number(position, 2));
        position += 2;
        // The result may be ignored: "+02" leaves the minutes at 0, while leftovers such as the
        // colon in "+02:" fail the end-of-text test below.
        twoDigits(position, fields.zoneMinute, true);
        return position == text_.size();
    }

    std::string_view text_;
};

// Takes an instant in UTC, not a wall-clock time, and depends on the time zone of the system it
// runs on.
std::int64_t localOffsetMicroseconds(std::int64_t utcMicroseconds) {
    const qint64 milliseconds = floorDivide(utcMicroseconds, 1000);
    return std::int64_t(
               QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime).offsetFromUtc()) *
           microsecondsPerSecond;
}

}  // namespace

Timestamp Timestamp::fromMicrosecondsSinceEpoch(std::int64_t microseconds) {
    if (microseconds < -maxMicroseconds || microseconds > maxMicroseconds)
        throw FormatError("Timestamp out of range: " + std::to_string(microseconds) +
                          " microseconds since the epoch");
    return Timestamp(microseconds);
}

Timestamp Timestamp::fromMillisecondsSinceEpoch(std::int64_t milliseconds) {
    if (milliseconds < -maxMilliseconds || milliseconds > maxMilliseconds)
        throw FormatError("Timestamp out of range: " + std::to_string(milliseconds) +
                          " milliseconds since the epoch");
    return Timestamp(milliseconds * 1000);
}

// QDateTime counts milliseconds, so the result has no finer part.
Timestamp Timestamp::fromDateTime(const QDateTime &dateTime) {
    return fromMillisecondsSinceEpoch(dateTime.toMSecsSinceEpoch());
}

Timestamp Timestamp::now() {
    using namespace std::chrono;
    return Timestamp(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

Timestamp Timestamp::parse(std::string_view text) {
    const std::optional<Fields> parsed = Parser(text).parse();
    if (!parsed)
        throwInvalid(text, "not an ISO-8601 date and time");
    const Fields &f = *parsed;
    const std::int64_t year = f.negativeYear ? -f.year : f.year;
    // The month is tested before daysInMonth is called, which relies on it.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(year, f.month))
        throwInvalid(text, "no such date");
    // 24:00:00 is the end of the day, that is midnight of the next one.
    const bool endOfDay =
        f.hour == 24 && f.minute == 0 && f.second == 0 && f.fractionMicroseconds == 0;
    // Second 60 is refused, so leap seconds cannot be read. An accepted hour 24 needs no special
    // case later, as its 86'400 seconds carry into the next day.
    if ((f.hour > 23 && !endOfDay) || f.minute > 59 || f.second > 59)
        throwInvalid(text, "no such time of day");
    if (f.zoneHour > 23 || f.zoneMinute > 59)
        throwInvalid(text, "no such zone offset");

    const std::int64_t days = daysFromCivil(year, f.month, f.day);
    // One day of slack on each side, because an offset of up to 23:59 can still bring the instant
    // back within the limits; the exact check follows once the offset is applied.
    if (days < -maxDays - 1 || days > maxDays + 1)
        throwInvalid(text, "year out of range");
    // Within two days of the limits these sums stay far inside 64 bits.
    std::int64_t micros =
        days * microsecondsPerDay +
        ((std::int64_t(f.hour) * 60 + f.minute) * 60 + f.second) * microsecondsPerSecond +
        f.fractionMicroseconds;
    if (f.hasZone) {
        // Local time is ahead of UTC for a positive offset, hence the subtraction: 01:00+02:00 is
        // 23:00 UTC on the day before.
        micros -= f.zoneSign * (std::int64_t(f.zoneHour) * 60 + f.zoneMinute) * 60 *
                  microsecondsPerSecond;
    } else {
        // The wall-clock time read as local time; the second pass settles the offset that
        // applies at the instant itself (around a change of daylight saving time).
        const std::int64_t guess = micros - localOffsetMicroseconds(micros);
        // Subtracts from the original reading, not from the guess. Say the offset goes from +1 to
        // +2 hours at 01:00 UTC: a wall clock of 01:30 first finds +2 and guesses 23:30, where +1
        // applies, so the result is 00:30 UTC.
        micros -= localOffsetMicroseconds(guess);
    }
    if (micros < -maxMicroseconds || micros > maxMicroseconds)
        throwInvalid(text, "out of the supported range");
    return Timestamp(micros);
}

std::int64_t Timestamp::millisecondsSinceEpoch() const {
    return floorDivide(microseconds_, 1000);
}

QDateTime Timestamp::toDateTime() const {
    // Microseconds below a full millisecond are lost, rounded down.
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), Qt::UTC);
}

std::string Timestamp::toIso8601Utf8() const {
    // Rounding down keeps the rest within 0 and one day: -1 microsecond is day -1 with
    // 86'399'999'999 left, written as 1969-12-31T23:59:59.999999Z.
    const std::int64_t days = floorDivide(microseconds_, microsecondsPerDay);
    std::int64_t rest = microseconds_ - days * microsecondsPerDay;
    const CivilDate date = civilFromDays(days);
    const int hour = int(rest / (3600 * microsecondsPerSecond));
    rest %= 3600 * microsecondsPerSecond;
    const int minute = int(rest / (60 * microsecondsPerSecond));
    rest %= 60 * microsecondsPerSecond;
    const int second = int(rest / microsecondsPerSecond);
    rest %= microsecondsPerSecond;
    const int millisecond = int(rest / 1000);
    const int microsecond = int(rest % 1000);

    char buffer[48];
    const long long absoluteYear = date.year < 0 ? -date.year : date.year;
    int length = 0;
    // Years of up to four digits are padded to four, with a sign only when negative; others get a
    // sign in both directions and at least six digits, as in "+012024".
    if (date.year >= -9999 && date.year <= 9999)
        length = std::snprintf(buffer, sizeof buffer, "%s%04lld", date.year < 0 ? "-" : "",
                               absoluteYear);
    else
        length = std::snprintf(buffer, sizeof buffer, "%c%06lld", date.year < 0 ? '-' : '+',
                               absoluteYear);
    length += std::snprintf(buffer + length, sizeof buffer - std::size_t(length),
                            "-%02d-%02dT%02d:%02d:%02d.%03d", date.month, date.day, hour, minute,
                            second, millisecond);
    // Three more digits appear only when needed: 1000 microseconds write as ".001", 1500 as
    // ".001500".
    if (microsecond != 0)
        length += std::snprintf(buffer + length, sizeof buffer - std::size_t(length), "%03d",
                                microsecond);
    // Overwrites the terminating zero, so the string below is built from the length.
    buffer[length++] = 'Z';
    return std::string(buffer, std::size_t(length));
}

QString Timestamp::toIso8601() const {
    return QString::fromLatin1(toIso8601Utf8());
}

}  // namespace protocol
