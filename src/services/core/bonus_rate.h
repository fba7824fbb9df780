#pragma once

// The one rule for a first-recharge bonus rate from a reply, wherever a bonus is shown (the
// recharge dialog, the invite page): a rate that is negative, not a finite number, or higher
// than every order can pay shows no bonus at all, since "-50%", "nan%" or a bonus past 64 bits
// promises what no order gives.

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

namespace app {

// The largest order a recharge takes: whole yuan whose cents fit 64 bits, ten points a yuan.
inline constexpr std::int64_t pointsPerYuan = 10;
inline constexpr std::int64_t centsPerYuan = 100;
inline constexpr std::int64_t maxRechargeYuan =
    std::numeric_limits<std::int64_t>::max() / centsPerYuan;
inline constexpr std::int64_t maxRechargePoints = maxRechargeYuan * pointsPerYuan;

// The highest rate every order can pay: the largest order's points with their bonus still fit
// 64 bits. In whole times the points: 9, a bonus of 900 %.
inline constexpr double maxBonusRate =
    double((std::numeric_limits<std::int64_t>::max() - maxRechargePoints) / maxRechargePoints);

// Why a bonus rate cannot be offered (negative, not a finite number, or past maxBonusRate), in
// one line for the log; none when it can.
std::optional<QString> bonusRateRefusal(double rate);

// The bonus of an order of `points` (floor(points × rate)); none when the rule refuses the rate
// or no order holds that many points.
std::optional<std::int64_t> bonusPoints(std::int64_t points, double rate);

// The rate as a whole percentage, "29%": the percentage meant (0.29 arrives as 0.28999…), its
// fraction cut ("28%" for 0.285); none when the rule refuses the rate.
std::optional<QString> bonusPercentText(double rate);

}  // namespace app
