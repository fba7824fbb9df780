/*
 * Turns transaction records into the text of a CSV export, and supplies the row keys, time format
 * and file name that go with it. The CSV builder walks the records once and appends to a single
 * string, passing free text first through the formula guard and then through the quoting step, in
 * that order. Nothing here keeps state between calls apart from the constant column headers, whose
 * order must match the order in which the fields are appended.
 */
#include "features/account/transactions/balance_transaction_utils.h"

#include "protocol/features/socializes/socializes.h"

#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cstdio>

namespace account {

std::int64_t recordKey(const protocol::BalanceTransaction &record, qsizetype rowIndex) {
    if (record.id)
        return *record.id;
    // The complement maps row 0 to -1 and row 5 to -6, so a fallback key is negative and cannot
    // equal a non-negative id. It depends on position, so it holds only while the row keeps its
    // index.
    return ~static_cast<std::int64_t>(rowIndex);
}

QString escapeCsvField(const QString &field) {
    // One pass over the field: an export escapes every text field of every row.
    const auto needsQuotes = std::any_of(field.cbegin(), field.cend(), [](QChar c) {
        return c == u'"' || c == u',' || c == u'\n' || c == u'\r';
    });
    if (!needsQuotes)
        return field;
    QString quoted = field;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too: a"b becomes "a""b".
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Spreadsheets may evaluate a cell that begins with one of these characters; a leading apostrophe
// makes it text, so =1+1 becomes '=1+1. Only the first character is examined.
QString neutralizeCsvFormula(const QString &text) {
    if (text.isEmpty())
        return text;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return u'\'' + text;
    default:
        return text;
    }
}

QString formatTransactionTime(protocol::Timestamp timestamp) {
    // Integer calendar arithmetic (days to a proleptic Gregorian date, after H. Hinnant's
    // civil_from_days): an export formats every row, and QDateTime's zone conversion and format
    // parsing took most of the CSV's time.
    const auto floorDiv = [](std::int64_t value, std::int64_t by) {
        // Plain division truncates toward zero; rounding down keeps times before 1970 right: -1
        // microsecond gives minute -1, day -1 and minute of day 1439, hence 1969-12-31 23:59.
        return value / by - ((value % by != 0) && ((value < 0) != (by < 0)));
    };
    const std::int64_t minutes = floorDiv(timestamp.microsecondsSinceEpoch(), 60'000'000);
    std::int64_t days = floorDiv(minutes, 24 * 60);
    const int minuteOfDay = int(minutes - days * 24 * 60);
    // Counts days from 0000-03-01, so that a leap day falls at the end of its year. Day 0 of 1970
    // becomes era 4, year of era 369, day of year 306, shifted month 10: January 1, whose year
    // then needs the extra 1.
    days += 719'468;
    const std::int64_t era = floorDiv(days, 146'097);
    const std::int64_t dayOfEra = days - era * 146'097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1'460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[40];
    const int length =
        std::snprintf(text, sizeof text, "%lld-%02d-%02d %02d:%02d", static_cast<long long>(year),
                      month, day, minuteOfDay / 60, minuteOfDay % 60);
    return QString::fromLatin1(text, length);
}

QString buildExportFileName(const QString &prefix, const QDateTime &now) {
    return prefix + u'_' + now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".csv");
}

QString buildBalanceTransactionCsv(const BalanceTransactionList &records,
                                   const SpectrumNameMap &spectrumNames) {
    static const std::array<QString, 7> headers = {QStringLiteral("交易类型"),
                                                   QStringLiteral("金额(积分)"),
                                                   QStringLiteral("交易后余额(积分)"),
                                                   QStringLiteral("时间"),
                                                   QStringLiteral("备注"),
                                                   QStringLiteral("题谱ID"),
                                                   QStringLiteral("题谱名称")};
    QString csv;
    csv.reserve(64 + records.size() * 64);
    // The byte order mark lets spreadsheet programs recognise the encoding once the text is saved
    // as UTF-8.
    csv += QChar(0xFEFF);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (i)
            csv += u',';
        csv += escapeCsvField(headers[i]);
    }
    csv += u'\n';
    for (const auto &record : records) {
        if (!record)
            continue;
        QString spectrumId;
        QString spectrumName;
        if (record->relatedSpectrumId) {
            spectrumId = QString::number(*record->relatedSpectrumId);
            // An id without a known name still fills its own column and leaves the name empty.
            spectrumName = spectrumNames.value(*record->relatedSpectrumId);
        }
        csv += escapeCsvField(balanceTransactionTypeLabel(record->transactionType));
        csv += u',';
        // Amounts skip the formula guard, which would turn -15 into the text '-15.
        csv += QString::number(record->amount);
        csv += u',';
        csv += QString::number(record->balanceAfter);
        csv += u',';
        csv += escapeCsvField(formatTransactionTime(record->timestamp));
        csv += u',';
        csv += escapeCsvField(neutralizeCsvFormula(record->note.value_or(QString())));
        csv += u',';
        csv += spectrumId;
        csv += u',';
        csv += escapeCsvField(neutralizeCsvFormula(spectrumName));
        csv += u'\n';
    }
    return csv;
}

}  // namespace account
