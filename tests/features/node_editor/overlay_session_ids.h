#pragma once

// The two editor sessions the overlay tests open, focus and close, by id.

#include <QString>

namespace overlay_test {

inline const QString s = QStringLiteral("s");
inline const QString t = QStringLiteral("t");

}  // namespace overlay_test
