#pragma once

// What the parser knows by name: symbols with their atom class, big operators, function names,
// accents and spaces; and the class of a character written directly.

#include "lib/tex/tex.h"

#include <QStringView>

#include <optional>

namespace tex::detail {

struct Symbol {
    char32_t codePoint = 0;
    AtomClass atomClass = AtomClass::ord;
};

std::optional<Symbol> namedSymbol(QStringView name);
AtomClass classOf(char32_t codePoint);
bool isBigOperator(char32_t codePoint);
bool isIntegral(char32_t codePoint);

// \sin and kin: the name drawn upright, and whether scripts go above and below in display style.
struct FunctionName {
    bool limits = false;
};
std::optional<FunctionName> functionName(QStringView name);

// \hat and kin: the accent character, and whether it stretches over a wide base.
struct Accent {
    char32_t codePoint = 0;
    bool wide = false;
};
std::optional<Accent> namedAccent(QStringView name);

// \, and kin, in mu (18 mu = 1 em).
std::optional<double> namedSpace(QStringView name);

// A delimiter after \left or \right given by name (\{, \lfloor ...); 0 for none.
char32_t namedDelimiter(QStringView name);
bool isDelimiterCharacter(char32_t codePoint);

// Letters in math italic, bold, double-struck or script, as the math alphanumerics of Unicode.
char32_t mathItalic(char32_t codePoint);
char32_t mathBold(char32_t codePoint);
char32_t mathDoubleStruck(char32_t codePoint);
char32_t mathScript(char32_t codePoint);

}  // namespace tex::detail
