#pragma once

// How seat fees read in the editor: points become yuan at 0.1 yuan a point.

#include <QString>

namespace authoring {

// "¥3" when the amount is within 1e-4 of a whole number, else one decimal ("¥2.5").
QString formatYuan(double yuan);
// Negative points count as none.
QString formatYuanFromPoints(int points);
// The per-seat form: "¥3.6/人".
QString formatSeatFeePerSeatFromPoints(int points);

}  // namespace authoring
