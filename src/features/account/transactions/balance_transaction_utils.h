#pragma once

// The points history as text: the type labels, the row keys and the CSV file of a list of
// transactions, with its name and the export that saves it where the user chooses.

#include "protocol/generated/model_fwd.h"
#include "protocol/values/timestamp.h"
#include "services/core/balance_transaction_labels.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace account {

using BalanceTransactionList = QList<std::shared_ptr<protocol::BalanceTransaction>>;
// Spectrum id to the spectrum's name, for the rows and the CSV's name column.
using SpectrumNameMap = QHash<std::int64_t, QString>;

using app::balanceTransactionTypeLabel;

// The key that identifies a row in a selection: the record's id, or for a record without one
// the complement of its row index, which no id can collide with.
std::int64_t recordKey(const protocol::BalanceTransaction &record, qsizetype rowIndex);

// Encloses the field in quotes, doubling inner quotes, when it holds a quote, a comma or a line
// break; anything else is returned as it is.
QString escapeCsvField(const QString &field);
// A spreadsheet runs a cell that starts with "=", "+", "-", "@", a tab or a carriage return as a
// formula; a leading apostrophe makes it plain text. Only free text goes through this: the
// numeric columns must stay numbers.
QString neutralizeCsvFormula(const QString &text);

// YYYY-MM-DD HH:MM of the instant in UTC, the zone the server records it in.
QString formatTransactionTime(protocol::Timestamp timestamp);
// prefix_YYYYMMDD_HHMMSS.csv from the fields of `now` as given (the caller passes local time).
QString buildExportFileName(const QString &prefix, const QDateTime &now);

// The whole file: a byte-order mark, so spreadsheets read it as UTF-8, the header and one
// LF-ended line per record.
QString buildBalanceTransactionCsv(const BalanceTransactionList &records,
                                   const SpectrumNameMap &spectrumNames);

}  // namespace account
