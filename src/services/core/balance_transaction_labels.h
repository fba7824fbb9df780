#pragma once

// The Chinese label of each kind of points movement: one table for the points history, its CSV
// file and the author dashboard's consumption charts.

#include "protocol/generated/model_fwd.h"

#include <QString>

namespace app {

QString balanceTransactionTypeLabel(protocol::BalanceTransactionType type);
// The label of a type named as the server writes it; a name of no type stays as it is.
QString balanceTransactionTypeLabel(const QString &typeName);

}  // namespace app
