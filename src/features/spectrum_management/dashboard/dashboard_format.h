#pragma once

// How the dashboard writes its figures: type labels, transaction times, dwell times, the chart
// palette and the shares of the consumption ring.

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

namespace spectrum_management::detail {

// The label of a transaction or consumption type by its name; other names stay as they are.
QString typeLabel(const QString &typeName);
// Local time as "M-dd HH:mm", with "yyyy-" in front when the year is not `now`'s.
QString formatTime(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());
QString formatDwell(std::int64_t milliseconds);
// The chart colour of a position: eight colours in turn.
QColor chartPaletteColour(int position);
// Each amount's share of the sum of the absolute amounts, in whole percent (halves away from
// zero); all zero when the sum is.
QList<int> sharePercents(const QList<std::int64_t> &amounts);

}  // namespace spectrum_management::detail
