/*
 * Fetches the full history in one awaited call and reports the start and the end of it through
 * changed(). Records are replaced on success and kept on failure, with the error message telling
 * the two apart.
 */
#include "features/account/transactions/balance_transaction_export_state.h"

#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/exceptions.h"

#include <QPointer>

namespace account {

BalanceTransactionExportState::BalanceTransactionExportState(
    std::shared_ptr<protocol::Client> client, QObject *parent)
    : QObject(parent)
    , client_(std::move(client)) {}

void BalanceTransactionExportState::setExporting(bool exporting) {
    if (exporting_ == exporting)
        return;
    exporting_ = exporting;
    emit changed();
}

QCoro::Task<> BalanceTransactionExportState::loadAll() {
    if (loading_ || !client_)
        co_return;
    const QPointer<BalanceTransactionExportState> self(this);
    // This copy keeps the client alive across the await, even if setClient() replaces it or the
    // state is destroyed.
    const auto client = client_;
    loading_ = true;
    errorMessage_.reset();
    emit changed();
    std::exception_ptr failure;
    BalanceTransactionList loaded;
    try {
        loaded = co_await client->user.getAllBalanceTransactions();
    } catch (...) {
        // Kept for later, so that the lifetime check below runs before the failure is handled.
        failure = std::current_exception();
    }
    // The members are gone if the state was destroyed during the await.
    if (!self)
        co_return;
    if (failure) {
        const auto exception = app::ErrorHandler::classify(failure);
        app::ErrorHandler::handleAppException(
            *exception, QStringLiteral("BalanceTransactionExportPage._loadAll"), nullptr,
            app::ErrorDisplayMode::silent);
        errorMessage_ = exception->userMessage();
    } else {
        records_ = loaded;
    }
    loading_ = false;
    emit changed();
}

}  // namespace account
