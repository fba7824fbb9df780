/*
 * Turns points or yuan into display text, with each point-based form ending in formatYuan().
 */
#include "shared/authoring/seat_fee_estimate_utils.h"

#include <algorithm>
#include <cmath>

namespace authoring {

QString formatYuan(double yuan) {
    const double nearest = std::round(yuan);
    // The tolerance absorbs binary rounding from the 0.1 factor: 30 points read "¥3", 36 read
    // "¥3.6".
    if (std::abs(yuan - nearest) < 1e-4)
        return QStringLiteral("¥") + QString::number(static_cast<long long>(nearest));
    return QStringLiteral("¥") + QString::number(yuan, 'f', 1);
}

QString formatYuanFromPoints(int points) {
    return formatYuan(std::max(points, 0) * 0.1);
}

QString formatSeatFeePerSeatFromPoints(int points) {
    return formatYuanFromPoints(points) + QStringLiteral("/人");
}

}  // namespace authoring
