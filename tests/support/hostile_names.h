#pragma once

// Names that draw almost nothing yet cost seconds to shape whole, as a hostile server or user can
// send them, each with the start a view shows of it; texts with a word wider than any line.

#include "lib/ui/plain_label.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <array>

namespace test_support {

// Texts of 100,000 UTF-16 units, as a hostile server may send for any name, title, remark or
// message: Chinese, emoji with skin tones, a letter under a mark between a joiner, a bidi isolate
// and a variation selector, and the hostile names' kinds below (a letter under marks, joiners,
// bidi overrides). Each is built of characters the program's own messages never use, so whatever
// start of one a view shows tells it apart (showsLongOutsideText).
inline QStringList longOutsideTexts() {
    constexpr qsizetype length = 100'000;
    const auto filled = [](const QString &unit) {
        QString text = unit.repeated(length / unit.size());
        return text + QStringLiteral("龘").repeated(length - text.size());
    };
    return {
        filled(QStringLiteral("龘靐齉爩")),
        filled(QStringLiteral("👋🏽")),
        filled(QStringLiteral("e\u0301\u200D\u2067龘\u2069\u2764\uFE0F👩🏿 ")),
        QStringLiteral("a") + QString(QChar(0x0301)).repeated(length - 1),
        QString(QChar(0x200D)).repeated(length),
        QString(QChar(0x202E)).repeated(length),
    };
}

// Whether the text shows some of a long outside text.
inline bool showsLongOutsideText(const QString &shown) {
    for (const QString &mark :
         {QStringLiteral("龘"), QStringLiteral("靐"), QStringLiteral("🏽"),
          QStringLiteral("\u0301"), QStringLiteral("\u200D"), QStringLiteral("\u202E"),
          QStringLiteral("\u2067"), QStringLiteral("\uFE0F")})
        if (shown.contains(mark))
            return true;
    return false;
}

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

struct LongWordText {
    const char *label;
    QString text;
};

// Texts holding a word no line can hold: 1,000 letters, a link of 5,000 characters, a few words
// then 3,000 letters, and a name of CJK characters tied by joiners, under marks and variation
// selectors, in isolates, that offers no place to break in its 10,000 units.
inline std::array<LongWordText, 4> longWordTexts() {
    const QString link = QStringLiteral("https://example.com/download?token=");
    return {{
        {"1,000 letters", QString(1'000, QLatin1Char('a'))},
        {"a link of 5,000 characters", link + QStringLiteral("0f3a9c")
                                                  .repeated((5'000 - link.size()) / 6 + 1)
                                                  .left(5'000 - link.size())},
        {"a few words, then 3,000 letters",
         QStringLiteral("看这里 see this: ") + QString(3'000, QLatin1Char('b'))},
        {"a name that offers no break",
         QStringLiteral("题\u0301\u200D谱\uFE0F\u2068\u2060名\u2069\u2060").repeated(1'000)},
    }};
}

}  // namespace test_support
