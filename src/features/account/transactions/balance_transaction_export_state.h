#pragma once

// The whole points history, fetched in one call for the full export.

#include "features/account/transactions/balance_transaction_utils.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace protocol {
class Client;
}

namespace account {

class BalanceTransactionExportState : public QObject {
    Q_OBJECT

public:
    explicit BalanceTransactionExportState(std::shared_ptr<protocol::Client> client,
                                           QObject *parent = nullptr);

    // A page makes its state before it sits in a provider scope, and gives the client once it does.
    void setClient(std::shared_ptr<protocol::Client> client) { client_ = std::move(client); }

    const BalanceTransactionList &records() const { return records_; }
    bool loading() const { return loading_; }
    bool exporting() const { return exporting_; }
    void setExporting(bool exporting);
    // The user-facing reason the last load failed; none after a load that succeeded.
    const std::optional<QString> &errorMessage() const { return errorMessage_; }

    // Replaces the records with the whole history. A failure is logged only, and leaves its
    // message for the page to show with a way to try again.
    QCoro::Task<> loadAll();

signals:
    void changed();

private:
    std::shared_ptr<protocol::Client> client_;
    BalanceTransactionList records_;
    bool loading_ = false;
    bool exporting_ = false;
    std::optional<QString> errorMessage_;
};

}  // namespace account
