/*
 * Turns the inputs of a recharge into numbers and texts and keeps no state. parseAmountYuan
 * decides whether a typed amount counts, and rechargePointsLine builds on it, falling back to the
 * plain price when the amount is refused. The bonus functions pass a refusal on as an empty
 * optional, so the caller can leave the bonus out. buildRechargeContractText joins fixed clauses
 * with the order and user details it is given.
 */
#include "shared/payment/recharge_contract.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/features/user/user.h"
#include "services/core/bonus_rate.h"

#include <QStringList>

namespace payment {

std::optional<std::int64_t> parseAmountYuan(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    // ok becomes false for text that is not a whole number and for one that overflows, so both end
    // in none. " 30 " gives 30, while "2.5" and "0" give none.
    const qlonglong yuan = trimmed.toLongLong(&ok);
    if (!ok || yuan < 1 || yuan > app::maxRechargeYuan)
        return std::nullopt;
    return std::int64_t(yuan);
}

QString rechargePointsLine(const QString &amountText, std::optional<double> bonusRate) {
    const std::optional<std::int64_t> yuan = parseAmountYuan(amountText);
    if (!yuan)
        return QStringLiteral("1 积分 = ¥0.1");
    const std::int64_t points = *yuan * app::pointsPerYuan;
    // A missing rate and a rate for which bonusPoints has no answer lead to the same line without
    // a gift.
    const std::optional<std::int64_t> bonus =
        bonusRate ? app::bonusPoints(points, *bonusRate) : std::nullopt;
    if (!bonus)
        return QStringLiteral("可获得 %1 积分").arg(points);
    // Each arg call fills the lowest-numbered marker left, so the calls must stay in the order
    // points, gift, sum: 300 and 45 end in 345.
    return QStringLiteral("可获得 %1 积分 + 赠送 %2 积分 = %3 积分")
        .arg(points)
        .arg(*bonus)
        .arg(points + *bonus);
}

std::optional<QString> firstRechargeBonusText(double rate) {
    const std::optional<QString> percent = app::bonusPercentText(rate);
    if (!percent)
        return std::nullopt;
    return QStringLiteral("尊享首充特权：额外赠送 ") + *percent;
}

// A missing user and a user without a profile both give none, and the contract then leaves the
// name out.
std::optional<QString> contractUserName(const protocol::User *user) {
    if (!user || !user->userProfile)
        return std::nullopt;
    const protocol::SignInUserProfile &profile = *user->userProfile;
    return profile.userName ? profile.userName : profile.fullName;
}

QString detail::formatContractTime(const QDateTime &time) {
    // The conversion comes before formatting, so a UTC time is printed as the local wall clock
    // shows it.
    const QDateTime local = time.toLocalTime();
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString buildRechargeContractText(const QString &contractId, const QDateTime &signedAt,
                                  const std::optional<QString> &email,
                                  const std::optional<QUuid> &userId,
                                  const std::optional<QString> &userName) {
    QStringList party;
    // Unset and empty details are skipped, so no stray separator appears: a name and an id without
    // an email give "name / ID: ...".
    if (userName && !userName->isEmpty())
        party << *userName;
    if (email && !email->isEmpty())
        party << *email;
    if (userId)
        party << QStringLiteral("ID: ") + userId->toString(QUuid::WithoutBraces);
    const QString partyText =
        party.isEmpty() ? QStringLiteral("当前登录账号") : party.join(QStringLiteral(" / "));
    // The empty strings become the blank lines between the sections.
    const QStringList lines{
        QStringLiteral("《积分充值交易合同》"),
        QString(),
        QStringLiteral("合同编号：") + contractId,
        QStringLiteral("签署时间：") + detail::formatContractTime(signedAt),
        QStringLiteral("甲方（Vorlin）：Tesmor工作室"),
        QStringLiteral("乙方（用户）：") + partyText,
        QString(),
        QStringLiteral("一、交易目的"),
        QStringLiteral("本次交易用于为账号充值虚拟积分，积分仅可在本应用内使用，不可转让、提现或"
                       "兑换现金。"),
        QString(),
        QStringLiteral("二、积分用途"),
        QStringLiteral("充值获得的虚拟积分可用于支付本应用数字化服务，包括但不限于："),
        QStringLiteral("1. 教师系统使用服务费；"),
        QStringLiteral("2. 学生席位开通/恢复席位等席位费用；"),
        QStringLiteral("3. 应用内其他数字化服务或功能。"),
        QString(),
        QStringLiteral("三、交付说明"),
        QStringLiteral("支付成功后，积分会在系统处理完成后入账（可能存在短暂延迟）。"),
        QString(),
        QStringLiteral("四、退费说明"),
        QStringLiteral("鉴于虚拟积分及数字化服务的特殊性，依据适用法律法规与本应用规则，本次交易不"
                       "支持 7 天无理由退货。"),
        QString(),
        QStringLiteral("五、其他"),
        QStringLiteral("如对交易或服务有疑问，可联系技术支持。"),
    };
    return lines.join(u'\n') + u'\n';
}

}  // namespace payment
