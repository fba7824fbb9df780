/*
 * Holds the paged list and the selection, and emits changed() after altering what the page shows.
 * Scrolling leads to loadNextPage(), whose reply goes through appendPage(), which moves the page
 * number on. Selection is a set of keys from recordKey(), computed with the row's position in
 * records_.
 */
#include "features/account/transactions/balance_transaction_history.h"

#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "services/core/errors/error_handler.h"

#include <QPointer>

namespace account {

BalanceTransactionHistory::BalanceTransactionHistory(std::shared_ptr<protocol::Client> client,
                                                     app::ErrorDisplayContext *errors,
                                                     QObject *parent)
    : QObject(parent)
    , client_(std::move(client))
    , errors_(errors) {}

void BalanceTransactionHistory::setExporting(bool exporting) {
    if (exporting_ == exporting)
        return;
    exporting_ = exporting;
    emit changed();
}

bool BalanceTransactionHistory::allSelected() const {
    // Compares counts alone, which relies on the selected keys being distinct keys of loaded rows.
    return !records_.isEmpty() && selectedKeys_.size() == records_.size();
}

QCoro::Task<> BalanceTransactionHistory::loadNextPage() {
    if (loading_ || !hasMore_ || !client_)
        co_return;
    loading_ = true;
    failure_ = nullptr;
    emit changed();
    const QPointer<BalanceTransactionHistory> self(this);
    const auto client = client_;
    std::exception_ptr failure;
    BalanceTransactionList page;
    try {
        page = co_await client->user.getBalanceTransactions(nextPage_);
    } catch (...) {
        failure = std::current_exception();
    }
    // The await may outlive this object, so no member is touched before this check.
    if (!self)
        co_return;
    if (failure) {
        failure_ = failure;
        app::ErrorHandler::handle(failure, std::nullopt,
                                  QStringLiteral("BalanceTransactionPage._loadNextPage"), errors_);
        loading_ = false;
        emit changed();
    } else {
        // Cleared before appendPage() emits, so listeners see the new rows with loading already
        // over.
        loading_ = false;
        appendPage(page);
    }
}

void BalanceTransactionHistory::appendPage(const BalanceTransactionList &page) {
    records_ += page;
    ++nextPage_;
    // A reply of 20 rows leaves more to ask for, one of 7 ends the history. Exactly 40 rows in
    // total take a third, empty reply to end it.
    hasMore_ = page.size() >= pageSize;
    emit changed();
}

void BalanceTransactionHistory::handleScroll(int offset, int maximum) {
    // After a failure only "重试" asks again, not every move of the list.
    if (loading_ || !hasMore_ || failure_)
        return;
    // With a maximum of 1000, an offset of 920 or more asks for the next page.
    if (offset >= maximum - loadAheadPixels)
        QCoro::connect(loadNextPage(), this, [] {});
}

void BalanceTransactionHistory::enterSelectMode() {
    selectMode_ = true;
    selectedKeys_.clear();
    emit changed();
}

void BalanceTransactionHistory::exitSelectMode() {
    selectMode_ = false;
    selectedKeys_.clear();
    emit changed();
}

void BalanceTransactionHistory::toggleRecord(std::int64_t key) {
    // remove() returns false when the key was absent, and then it is inserted.
    if (!selectedKeys_.remove(key))
        selectedKeys_.insert(key);
    emit changed();
}

void BalanceTransactionHistory::toggleSelectAll() {
    if (allSelected()) {
        selectedKeys_.clear();
    } else {
        selectedKeys_.clear();
        for (qsizetype i = 0; i < records_.size(); ++i)
            selectedKeys_.insert(recordKey(*records_[i], i));
    }
    emit changed();
}

BalanceTransactionList BalanceTransactionHistory::selectedRecords() const {
    BalanceTransactionList chosen;
    // Walks the records and not the set, which has no order of its own.
    for (qsizetype i = 0; i < records_.size(); ++i)
        if (selectedKeys_.contains(recordKey(*records_[i], i)))
            chosen.push_back(records_[i]);
    return chosen;
}

}  // namespace account
