#pragma once

// The points history as the history page holds it: the rows loaded so far, page by page as the
// list nears its end, and the rows chosen for an export.

#include "features/account/transactions/balance_transaction_utils.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <cstdint>
#include <exception>
#include <memory>

namespace protocol {
class Client;
}
namespace app {
class ErrorDisplayContext;
}

namespace account {

class BalanceTransactionHistory : public QObject {
    Q_OBJECT

public:
    static constexpr int pageSize = 20;
    // How close to the end of the list a scroll asks for the next page, in logical pixels.
    static constexpr int loadAheadPixels = 80;

    // A failed page goes to the error handler with `errors` (which may be null: logged only).
    BalanceTransactionHistory(std::shared_ptr<protocol::Client> client,
                              app::ErrorDisplayContext *errors, QObject *parent = nullptr);

    // A page makes its state before it sits in a provider scope, and gives the client once it does.
    void setClient(std::shared_ptr<protocol::Client> client) { client_ = std::move(client); }

    const BalanceTransactionList &records() const { return records_; }
    const QSet<std::int64_t> &selectedKeys() const { return selectedKeys_; }
    int nextPage() const { return nextPage_; }
    bool loading() const { return loading_; }
    bool hasMore() const { return hasMore_; }
    bool selectMode() const { return selectMode_; }
    bool exporting() const { return exporting_; }
    void setExporting(bool exporting);
    // Every loaded row is selected (and there is at least one).
    bool allSelected() const;

    // The last page asked for failed; cleared when it is asked for again.
    const std::exception_ptr &failure() const { return failure_; }
    // Asks for the next page unless one is on its way or the history has ended. A reply of
    // fewer than pageSize rows ends it. A failure is kept until the page is asked for again.
    QCoro::Task<> loadNextPage();
    // Appends a page as the server answered it: the next page is asked for next, and the history
    // ends with a page shorter than pageSize.
    void appendPage(const BalanceTransactionList &page);
    // Loads the next page when `offset` is within loadAheadPixels of `maximum`, unless the last
    // one failed.
    void handleScroll(int offset, int maximum);

    void enterSelectMode();
    void exitSelectMode();
    void toggleRecord(std::int64_t key);
    // Clears the selection when every row is selected, else selects every loaded row.
    void toggleSelectAll();
    // The selected rows in list order.
    BalanceTransactionList selectedRecords() const;

signals:
    void changed();

private:
    std::shared_ptr<protocol::Client> client_;
    app::ErrorDisplayContext *errors_;
    BalanceTransactionList records_;
    QSet<std::int64_t> selectedKeys_;
    int nextPage_ = 0;
    bool loading_ = false;
    bool hasMore_ = true;
    std::exception_ptr failure_;
    bool selectMode_ = false;
    bool exporting_ = false;
};

}  // namespace account
