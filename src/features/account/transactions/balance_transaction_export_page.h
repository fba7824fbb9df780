/*
 * Joins a widget tree to a separate load state: the state announces its changes and the page
 * redraws from them. The accessors expose child widgets without giving up ownership, and they stay
 * valid as long as the page does.
 */
#pragma once

// The full export "交易记录导出" ("/balance-transaction-export"): the whole history fetched in
// one call, and its CSV file.

#include "features/account/transactions/balance_transaction_utils.h"
#include "lib/state_widgets/consumer.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;

namespace ui {
class Button;
}

namespace account {

class BalanceTransactionExportState;
class BusyButton;

class BalanceTransactionExportPage : public QWidget {
    Q_OBJECT

public:
    explicit BalanceTransactionExportPage(QWidget *parent = nullptr);

    BalanceTransactionExportState &exportState() const { return *state_; }
    const SpectrumNameMap &spectrumNames() const { return names_; }
    QWidget *loadingView() const { return loadingView_; }
    QWidget *errorView() const { return errorView_; }
    QWidget *contentView() const { return contentView_; }
    QLabel *errorMessageLabel() const { return errorMessage_; }
    QLabel *countLabel() const { return count_; }
    QLabel *refreshingLabel() const { return refreshing_; }
    QLabel *hintLabel() const { return hint_; }
    ui::Button *errorRetryButton() const { return errorRetry_; }
    ui::Button *reloadButton() const { return reload_; }
    BusyButton *exportButton() const { return export_; }

    // Also what the export button runs. It returns early while an export is running, and with a
    // toast when there are no records.
    QCoro::Task<> exportAll();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshNames();
    void loadAll();

    state::Consumer consumer_;
    BalanceTransactionExportState *state_;
    // Maps spectrum ids to display names for the CSV; replaced as a whole by refreshNames().
    SpectrumNameMap names_;
    QWidget *loadingView_;
    QWidget *errorView_;
    QWidget *contentView_;
    QLabel *errorMessage_;
    ui::Button *errorRetry_;
    QLabel *count_;
    QLabel *refreshing_;
    QLabel *hint_;
    ui::Button *reload_;
    BusyButton *export_;
    // Set by the first show, so later shows neither reread the client nor reload.
    bool started_ = false;
};

}  // namespace account
