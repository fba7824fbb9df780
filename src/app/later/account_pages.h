/*
 * Gives the balance and feedback pages types of their own, each handing its class name to
 * LaterPage as text.
 */
#pragma once

// Pages built later; each shows its name until then.

#include "app/later/later_page.h"

namespace app {

struct BalanceTransactionPage : later::LaterPage {
    BalanceTransactionPage()
        : LaterPage(QStringLiteral("BalanceTransactionPage")) {}
};
struct BalanceTransactionExportPage : later::LaterPage {
    BalanceTransactionExportPage()
        : LaterPage(QStringLiteral("BalanceTransactionExportPage")) {}
};
struct FeedbackCenterPage : later::LaterPage {
    FeedbackCenterPage()
        : LaterPage(QStringLiteral("FeedbackCenterPage")) {}
};
struct FeedbackCaseDetailPage : later::LaterPage {
    explicit FeedbackCaseDetailPage(const QString &caseIdValue)
        : LaterPage(QStringLiteral("FeedbackCaseDetailPage"))
        , caseId(caseIdValue) {}
    // A copy of the id passed in; the text given to LaterPage is the same for every case.
    QString caseId;
};

}  // namespace app
