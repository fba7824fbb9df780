#pragma once

// The arithmetic and texts of a recharge: the amount rule, the points line, the first-recharge
// bonus and the contract shown before paying.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>

namespace protocol {
struct User;
}

namespace payment {

// The preset amounts in yuan, in the order the preset bar shows them.
inline constexpr std::array<int, 5> rechargePresetAmounts{10, 30, 50, 100, 200};

// A whole number of yuan, at least 1, whose cents fit 64 bits; none for anything else.
std::optional<std::int64_t> parseAmountYuan(const QString &text);

// The line under the preset bar for the amount typed and the bonus rate known.
QString rechargePointsLine(const QString &amountText, std::optional<double> bonusRate);

// The bonus row's text for a rate (0.15: "尊享首充特权：额外赠送 15%"); none for a rate the bonus
// rule refuses.
std::optional<QString> firstRechargeBonusText(double rate);

// The user party's name in the contract: the user name, or the full name when there is no
// user name at all (an empty one stays empty).
std::optional<QString> contractUserName(const protocol::User *user);

QString buildRechargeContractText(const QString &contractId, const QDateTime &signedAt,
                                  const std::optional<QString> &email,
                                  const std::optional<QUuid> &userId,
                                  const std::optional<QString> &userName);

namespace detail {
// "2026-03-05 09:07:03" from the time's local fields.
QString formatContractTime(const QDateTime &time);
}  // namespace detail

}  // namespace payment
