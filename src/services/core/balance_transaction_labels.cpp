/*
 * Turns a kind of points movement into its label, given either the enum value or the server's name
 * for it. The name form looks up the enum value and calls the other, so the label texts stand
 * once.
 */
#include "services/core/balance_transaction_labels.h"

#include <cstddef>

namespace app {

QString balanceTransactionTypeLabel(protocol::BalanceTransactionType type) {
    using T = protocol::BalanceTransactionType;
    switch (type) {
    case T::recharge:
        return QStringLiteral("充值");
    case T::monthlyFee:
        return QStringLiteral("月费");
    case T::seatFee:
        return QStringLiteral("席位费");
    case T::creationFee:
        return QStringLiteral("制作费（最终价）");
    case T::aiGenerateSpectrumFee:
        return QStringLiteral("AI 建谱费");
    case T::welcomeBonus:
        return QStringLiteral("新手赠送");
    case T::publishFee:
        return QStringLiteral("发布费");
    case T::rebate:
        return QStringLiteral("返利");
    case T::uploadFee:
        return QStringLiteral("媒体上传费");
    case T::uploadRefund:
        return QStringLiteral("媒体退还");
    case T::firstRechargeBonus:
        return QStringLiteral("首充赠送");
    case T::inviteRebate:
        return QStringLiteral("邀请返利");
    }
    // A value that matches no case gets a null string.
    return {};
}

// The position in names is cast straight to the enum, which relies on the values counting from 0
// in the order of names. An unmatched name is returned unchanged, so it stays readable.
QString balanceTransactionTypeLabel(const QString &typeName) {
    const auto &names = protocol::EnumTraits<protocol::BalanceTransactionType>::names;
    for (std::size_t index = 0; index < names.size(); ++index)
        if (typeName == QLatin1String(names[index].data(), qsizetype(names[index].size())))
            return balanceTransactionTypeLabel(
                static_cast<protocol::BalanceTransactionType>(index));
    return typeName;
}

}  // namespace app
