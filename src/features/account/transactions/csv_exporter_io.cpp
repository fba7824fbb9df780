/*
 * Builds the CSV of a transaction list, hands it to the saver and turns the result into a toast.
 * An empty list stops before the saver is asked; otherwise text and name are ready before the
 * coroutine suspends on the save.
 */
#include "features/account/transactions/csv_exporter_io.h"

#include "widgets/shared/app_controls.h"

#include <QPointer>
#include <QWidget>

#include <variant>

namespace account {

QString ensureCsvExtension(const QString &fileName) {
    if (fileName.toLower().endsWith(QStringLiteral(".csv")))
        return fileName;
    return fileName + QStringLiteral(".csv");
}

QCoro::Task<app::FileSaveResult> saveCsvFile(const app::AppFileSaver &saver, QString text,
                                             QString fileName, QWidget *parent) {
    co_return co_await saver.saveTextFile(std::move(text), ensureCsvExtension(fileName), parent);
}

// The prefix, records and names are taken by value, so they live in the coroutine's frame. `saver`
// is a reference and has to outlive the save.
QCoro::Task<bool> exportBalanceTransactionsCsv(QWidget *context, const app::AppFileSaver &saver,
                                               QString prefix, BalanceTransactionList records,
                                               SpectrumNameMap spectrumNames, QDateTime now) {
    if (records.isEmpty()) {
        app::showThemedToast(context, QStringLiteral("暂无可导出的记录"));
        co_return false;
    }
    const QPointer<QWidget> guard(context);
    const QString csv = buildBalanceTransactionCsv(records, spectrumNames);
    const app::FileSaveResult result =
        co_await saveCsvFile(saver, csv, buildExportFileName(prefix, now), context);
    if (!guard)
        co_return false;
    if (const auto *saved = std::get_if<app::FileSavedExternal>(&result)) {
        app::showThemedToast(context, QStringLiteral("CSV 已导出"), saved->path);
        co_return true;
    }
    if (std::holds_alternative<app::FileSaveCancelled>(result)) {
        app::showThemedToast(context, QStringLiteral("已取消导出"));
        co_return false;
    }
    // std::get throws std::bad_variant_access for another alternative, so a new kind of save
    // result needs its own branch above.
    app::showThemedToast(context, QStringLiteral("导出失败"),
                         std::get<app::FileSaveError>(result).error);
    co_return false;
}

}  // namespace account
