#pragma once

// Saving a CSV text where the user chooses, and the export of a list of transactions that reports
// its outcome as a toast.

#include "features/account/transactions/balance_transaction_utils.h"
#include "widgets/platform/app_file_saver.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

class QWidget;

namespace account {

// The name as it is when it already ends in ".csv" in any case, else with ".csv" added.
QString ensureCsvExtension(const QString &fileName);

QCoro::Task<app::FileSaveResult> saveCsvFile(const app::AppFileSaver &saver, QString text,
                                             QString fileName, QWidget *parent = nullptr);

// Builds the CSV of `records`, names it prefix_<now>.csv and saves it, then tells the user how it
// went in a toast on `context`. True only when a file was written. When `context` is gone by the
// time the dialog returns, nothing is shown and the result is false.
QCoro::Task<bool> exportBalanceTransactionsCsv(QWidget *context, const app::AppFileSaver &saver,
                                               QString prefix, BalanceTransactionList records,
                                               SpectrumNameMap spectrumNames, QDateTime now);

}  // namespace account
