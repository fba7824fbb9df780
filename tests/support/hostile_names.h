#pragma once

// Names that draw almost nothing yet cost seconds to shape whole, as a hostile server or user can
// send them, each with the start a view shows of it.

#include "lib/ui/plain_label.h"

#include <QChar>
#include <QString>

#include <array>

namespace test_support {

struct HostileName {
    const char *label;
    QString name;
    QString shownStart;
};

// A letter under 100,000 combining marks, 100,000 joiners, 100,000 bidi overrides never closed.
inline std::array<HostileName, 3> hostileNames() {
    const QString accent(QChar(0x0301));
    const QString joiner(QChar(0x200D));
    const QString override(QChar(0x202E));
    return {{
        {"one grapheme", QStringLiteral("a") + accent.repeated(100'000),
         QStringLiteral("a") + accent.repeated(ui::zeroWidthRunLength)},
        {"zero-width joiners", joiner.repeated(100'000), joiner.repeated(ui::zeroWidthRunLength)},
        {"bidi overrides", override.repeated(100'000), override.repeated(ui::zeroWidthRunLength)},
    }};
}

}  // namespace test_support
