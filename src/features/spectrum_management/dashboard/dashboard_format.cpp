/*
 * Turns raw dashboard values into what the views display: type labels, times, durations, series
 * colours and percentages. The functions do not depend on each other and share no changing state.
 */
#include "features/spectrum_management/dashboard/dashboard_format.h"

#include "services/core/balance_transaction_labels.h"

#include <cmath>
#include <cstdlib>

namespace spectrum_management::detail {

QString typeLabel(const QString &typeName) {
    return app::balanceTransactionTypeLabel(typeName);
}

// The year appears only if it differs from that of `now`, both in local time: 5 March 2025, 09:07
// gives "3-05 09:07" during 2025 and "2025-3-05 09:07" in another year.
QString formatTime(const QDateTime &time, const QDateTime &now) {
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const QString day =
        QStringLiteral("%1-%2").arg(date.month()).arg(date.day(), 2, 10, QChar(u'0'));
    const QString clock = QStringLiteral("%1:%2")
                              .arg(local.time().hour(), 2, 10, QChar(u'0'))
                              .arg(local.time().minute(), 2, 10, QChar(u'0'));
    if (date.year() == now.toLocalTime().date().year())
        return day + QLatin1Char(' ') + clock;
    return QString::number(date.year()) + QLatin1Char('-') + day + QLatin1Char(' ') + clock;
}

QString formatDwell(std::int64_t milliseconds) {
    if (milliseconds < 1)
        return QStringLiteral("0ms");
    if (milliseconds < 1000)
        return QString::number(milliseconds) + QStringLiteral("ms");
    // Whole seconds, cut and not rounded: 90500 gives 90, shown as "1m 30s".
    const std::int64_t seconds = milliseconds / 1000;
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral("s");
    return QStringLiteral("%1m %2s").arg(milliseconds / 60000).arg(seconds % 60);
}

QColor chartPaletteColour(int position) {
    static const QRgb palette[] = {0xFF4C6FFF, 0xFF00B8A9, 0xFFFF8F3D, 0xFFEE5253,
                                   0xFF9B59B6, 0xFF22A6B3, 0xFF6AB04C, 0xFFF0932B};
    // Adding 8 brings negative positions into range: -1 gives 7, while 9 wraps to 1.
    return QColor::fromRgba(palette[((position % 8) + 8) % 8]);
}

// Signs are ignored and each share is rounded alone, so the sum can differ from 100: amounts 1, 1,
// 1 give 33, 33, 33. If the amounts sum to 0, the shares are 0 and nothing is divided.
QList<int> sharePercents(const QList<std::int64_t> &amounts) {
    double total = 0;
    for (const std::int64_t amount : amounts)
        total += std::abs(double(amount));
    QList<int> shares;
    for (const std::int64_t amount : amounts)
        shares.push_back(total > 0 ? int(std::round(std::abs(double(amount)) / total * 100)) : 0);
    return shares;
}

}  // namespace spectrum_management::detail
