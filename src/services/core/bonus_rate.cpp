#include "services/core/bonus_rate.h"

#include <cmath>

namespace app {

std::optional<QString> bonusRateRefusal(double rate) {
    if (std::isnan(rate))
        return QStringLiteral("the rate is not a number");
    if (std::isinf(rate))
        return QStringLiteral("the rate is infinite");
    if (rate < 0)
        return QStringLiteral("the rate %1 is negative").arg(rate);
    return std::nullopt;
}

}  // namespace app
