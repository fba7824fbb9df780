#include "services/core/bonus_rate.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// Rates arrive as binary fractions (0.29 is 0.28999…): a hair above keeps the whole part that
// was meant.
constexpr double rateRounding = 1e-9;

}  // namespace

std::optional<QString> bonusRateRefusal(double rate) {
    if (std::isnan(rate))
        return QStringLiteral("the rate is not a number");
    if (std::isinf(rate))
        return QStringLiteral("the rate is infinite");
    if (rate < 0)
        return QStringLiteral("the rate %1 is negative").arg(rate);
    if (rate > maxBonusRate)
        return QStringLiteral("the rate %1 is past what an order can pay (at most %2)")
            .arg(rate)
            .arg(maxBonusRate);
    return std::nullopt;
}

std::optional<std::int64_t> bonusPoints(std::int64_t points, double rate) {
    if (bonusRateRefusal(rate) || points < 0 || points > maxRechargePoints)
        return std::nullopt;
    // At most 9 × the largest order's points (8.3e18): the product stays below 2^63. Only the
    // double's rounding at the very largest amounts can carry the total past 64 bits by a few
    // hundred points; the bonus is held at what fits.
    const auto bonus = std::int64_t(std::floor(double(points) * rate + rateRounding));
    return std::min(bonus, std::numeric_limits<std::int64_t>::max() - points);
}

std::optional<QString> bonusPercentText(double rate) {
    if (bonusRateRefusal(rate))
        return std::nullopt;
    return QString::number(int(std::trunc(rate * 100 + rateRounding))) + u'%';
}

}  // namespace app
