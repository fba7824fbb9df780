#pragma once

// The one rule for a first-recharge bonus rate from a reply, wherever a bonus is shown (the
// recharge dialog, the invite page): a rate that is negative or not a finite number shows no
// bonus at all, since "-50%" or "nan%" promises what no order gives.

#include <QString>

#include <optional>

namespace app {

// Why a bonus rate cannot be offered (negative, or not a finite number), for the log; none when
// it can.
std::optional<QString> bonusRateRefusal(double rate);

}  // namespace app
