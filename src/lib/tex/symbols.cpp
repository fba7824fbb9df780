/*
 * Answers lookups for a formula parser: what a control sequence stands for, how a directly typed
 * character is classed, and which code point a letter takes in another math alphabet. One constant
 * table feeds two maps, name to symbol and character to atom class, each built on first use and
 * unchanged afterwards. The other lookups keep their own lists, so a name such as "langle" occurs
 * in more than one place and has to be kept in step. Names come without their backslash and are
 * case-sensitive; an unknown one gives an empty optional, or 0 for a delimiter.
 */
#include "lib/tex/symbols.h"

#include <QHash>
#include <QString>

#include <unordered_map>

namespace tex::detail {
namespace {

using A = AtomClass;

// Plain pointers and integers keep the row usable in a constexpr array; the QString keys are made
// later, when symbolsByName() builds its hash.
struct NamedSymbol {
    const char *name;
    char32_t codePoint;
    AtomClass atomClass;
};

// Both maps below are built from these rows. Several names may share a code point ("le" and
// "leq"), and one code point may carry different classes: 0x22A5 is ord as "bot" and rel as
// "perp". The class therefore belongs to the name first, and classesByCharacter() has to choose
// when only the character is known. A row added with class op also needs a case in
// isBigOperator().
constexpr NamedSymbol symbolTable[] = {
    // Greek, lower case (italic in math) and upper case (upright).
    {"alpha", 0x3B1, A::ord},
    {"beta", 0x3B2, A::ord},
    {"gamma", 0x3B3, A::ord},
    {"delta", 0x3B4, A::ord},
    {"epsilon", 0x3F5, A::ord},
    {"varepsilon", 0x3B5, A::ord},
    {"zeta", 0x3B6, A::ord},
    {"eta", 0x3B7, A::ord},
    {"theta", 0x3B8, A::ord},
    {"vartheta", 0x3D1, A::ord},
    {"iota", 0x3B9, A::ord},
    {"kappa", 0x3BA, A::ord},
    {"varkappa", 0x3F0, A::ord},
    {"lambda", 0x3BB, A::ord},
    {"mu", 0x3BC, A::ord},
    {"nu", 0x3BD, A::ord},
    {"xi", 0x3BE, A::ord},
    {"omicron", 0x3BF, A::ord},
    {"pi", 0x3C0, A::ord},
    {"varpi", 0x3D6, A::ord},
    {"rho", 0x3C1, A::ord},
    {"varrho", 0x3F1, A::ord},
    {"sigma", 0x3C3, A::ord},
    {"varsigma", 0x3C2, A::ord},
    {"tau", 0x3C4, A::ord},
    {"upsilon", 0x3C5, A::ord},
    {"phi", 0x3D5, A::ord},
    {"varphi", 0x3C6, A::ord},
    {"chi", 0x3C7, A::ord},
    {"psi", 0x3C8, A::ord},
    {"omega", 0x3C9, A::ord},
    {"Gamma", 0x393, A::ord},
    {"Delta", 0x394, A::ord},
    {"Theta", 0x398, A::ord},
    {"Lambda", 0x39B, A::ord},
    {"Xi", 0x39E, A::ord},
    {"Pi", 0x3A0, A::ord},
    {"Sigma", 0x3A3, A::ord},
    {"Upsilon", 0x3A5, A::ord},
    {"Phi", 0x3A6, A::ord},
    {"Psi", 0x3A8, A::ord},
    {"Omega", 0x3A9, A::ord},
    // Ordinary symbols.
    {"infty", 0x221E, A::ord},
    {"partial", 0x2202, A::ord},
    {"nabla", 0x2207, A::ord},
    {"forall", 0x2200, A::ord},
    {"exists", 0x2203, A::ord},
    {"nexists", 0x2204, A::ord},
    {"emptyset", 0x2205, A::ord},
    {"varnothing", 0x2205, A::ord},
    {"angle", 0x2220, A::ord},
    {"triangle", 0x25B3, A::ord},
    {"square", 0x25A1, A::ord},
    {"Box", 0x25A1, A::ord},
    {"neg", 0xAC, A::ord},
    {"lnot", 0xAC, A::ord},
    {"hbar", 0x210F, A::ord},
    {"ell", 0x2113, A::ord},
    {"Re", 0x211C, A::ord},
    {"Im", 0x2111, A::ord},
    {"aleph", 0x2135, A::ord},
    {"wp", 0x2118, A::ord},
    {"prime", 0x2032, A::ord},
    {"degree", 0xB0, A::ord},
    {"top", 0x22A4, A::ord},
    {"bot", 0x22A5, A::ord},
    {"vdots", 0x22EE, A::ord},
    {"ddots", 0x22F1, A::inner},
    {"cdots", 0x22EF, A::inner},
    {"ldots", 0x2026, A::inner},
    {"dots", 0x2026, A::inner},
    {"%", '%', A::ord},
    {"$", '$', A::ord},
    {"#", '#', A::ord},
    {"&", '&', A::ord},
    {"_", '_', A::ord},
    {"backslash", '\\', A::ord},
    {"vert", '|', A::ord},
    {"Vert", 0x2016, A::ord},
    {"|", 0x2016, A::ord},
    // Opening and closing.
    {"{", '{', A::open},
    {"}", '}', A::close},
    {"lbrace", '{', A::open},
    {"rbrace", '}', A::close},
    {"langle", 0x27E8, A::open},
    {"rangle", 0x27E9, A::close},
    {"lfloor", 0x230A, A::open},
    {"rfloor", 0x230B, A::close},
    {"lceil", 0x2308, A::open},
    {"rceil", 0x2309, A::close},
    {"lvert", '|', A::open},
    {"rvert", '|', A::close},
    {"lVert", 0x2016, A::open},
    {"rVert", 0x2016, A::close},
    // Binary operators.
    {"pm", 0xB1, A::bin},
    {"mp", 0x2213, A::bin},
    {"times", 0xD7, A::bin},
    {"div", 0xF7, A::bin},
    {"cdot", 0x22C5, A::bin},
    {"ast", 0x2217, A::bin},
    {"star", 0x22C6, A::bin},
    {"circ", 0x2218, A::bin},
    {"bullet", 0x2219, A::bin},
    {"cap", 0x2229, A::bin},
    {"cup", 0x222A, A::bin},
    {"wedge", 0x2227, A::bin},
    {"land", 0x2227, A::bin},
    {"vee", 0x2228, A::bin},
    {"lor", 0x2228, A::bin},
    {"oplus", 0x2295, A::bin},
    {"ominus", 0x2296, A::bin},
    {"otimes", 0x2297, A::bin},
    {"odot", 0x2299, A::bin},
    {"setminus", 0x2216, A::bin},
    {"uplus", 0x228E, A::bin},
    // Relations.
    {"le", 0x2264, A::rel},
    {"leq", 0x2264, A::rel},
    {"ge", 0x2265, A::rel},
    {"geq", 0x2265, A::rel},
    {"leqslant", 0x2A7D, A::rel},
    {"geqslant", 0x2A7E, A::rel},
    {"ne", 0x2260, A::rel},
    {"neq", 0x2260, A::rel},
    {"lt", '<', A::rel},
    {"gt", '>', A::rel},
    {"approx", 0x2248, A::rel},
    {"equiv", 0x2261, A::rel},
    {"sim", 0x223C, A::rel},
    {"simeq", 0x2243, A::rel},
    {"cong", 0x2245, A::rel},
    {"propto", 0x221D, A::rel},
    {"in", 0x2208, A::rel},
    {"notin", 0x2209, A::rel},
    {"ni", 0x220B, A::rel},
    {"subset", 0x2282, A::rel},
    {"supset", 0x2283, A::rel},
    {"subseteq", 0x2286, A::rel},
    {"supseteq", 0x2287, A::rel},
    {"subsetneq", 0x228A, A::rel},
    {"supsetneq", 0x228B, A::rel},
    {"to", 0x2192, A::rel},
    {"rightarrow", 0x2192, A::rel},
    {"leftarrow", 0x2190, A::rel},
    {"gets", 0x2190, A::rel},
    {"leftrightarrow", 0x2194, A::rel},
    {"Rightarrow", 0x21D2, A::rel},
    {"Leftarrow", 0x21D0, A::rel},
    {"Leftrightarrow", 0x21D4, A::rel},
    {"implies", 0x27F9, A::rel},
    {"impliedby", 0x27F8, A::rel},
    {"iff", 0x27FA, A::rel},
    {"longrightarrow", 0x27F6, A::rel},
    {"longleftarrow", 0x27F5, A::rel},
    {"Longrightarrow", 0x27F9, A::rel},
    {"Longleftarrow", 0x27F8, A::rel},
    {"mapsto", 0x21A6, A::rel},
    {"uparrow", 0x2191, A::rel},
    {"downarrow", 0x2193, A::rel},
    {"nearrow", 0x2197, A::rel},
    {"searrow", 0x2198, A::rel},
    {"ll", 0x226A, A::rel},
    {"gg", 0x226B, A::rel},
    {"prec", 0x227A, A::rel},
    {"succ", 0x227B, A::rel},
    {"mid", 0x2223, A::rel},
    {"parallel", 0x2225, A::rel},
    {"perp", 0x22A5, A::rel},
    {"models", 0x22A8, A::rel},
    {"vdash", 0x22A2, A::rel},
    {"therefore", 0x2234, A::rel},
    {"because", 0x2235, A::rel},
    {"colon", ':', A::punct},
    // Big operators.
    {"sum", 0x2211, A::op},
    {"prod", 0x220F, A::op},
    {"coprod", 0x2210, A::op},
    {"int", 0x222B, A::op},
    {"iint", 0x222C, A::op},
    {"iiint", 0x222D, A::op},
    {"oint", 0x222E, A::op},
    {"oiint", 0x222F, A::op},
    {"bigcup", 0x22C3, A::op},
    {"bigcap", 0x22C2, A::op},
    {"bigvee", 0x22C1, A::op},
    {"bigwedge", 0x22C0, A::op},
    {"bigoplus", 0x2A01, A::op},
    {"bigotimes", 0x2A02, A::op},
    {"bigodot", 0x2A00, A::op},
    {"biguplus", 0x2A04, A::op},
};

// The static local runs the lambda once, on the first call, and later calls return the same hash.
// Callers may hold the reference for as long as the program runs its normal code.
const QHash<QString, Symbol> &symbolsByName() {
    static const QHash<QString, Symbol> table = [] {
        QHash<QString, Symbol> built;
        for (const auto &entry : symbolTable)
            built.insert(QString::fromLatin1(entry.name), Symbol{entry.codePoint, entry.atomClass});
        return built;
    }();
    return table;
}

// Reverse view of symbolTable for characters typed directly, where no name tells the class. Only
// classes other than ord are stored, because classOf() falls back to ord for whatever is absent.
const std::unordered_map<char32_t, AtomClass> &classesByCharacter() {
    static const std::unordered_map<char32_t, AtomClass> table = [] {
        std::unordered_map<char32_t, AtomClass> built;
        // ASCII rows are left out since their named class can differ from the typed one: "lvert"
        // is an opening '|', but a bare '|' has no known side and must stay ord. emplace keeps the
        // first class met for a code point, so row order matters among non-ord duplicates. For
        // 0x22A5 the ord row "bot" is skipped and "perp" supplies rel.
        for (const auto &entry : symbolTable)
            if (entry.atomClass != A::ord && entry.codePoint > 0x7F)
                built.emplace(entry.codePoint, entry.atomClass);
        // Classes for characters as typed, which may differ from the named form: ':' is a relation
        // here, while the name "colon" gives punct. The minus sign 0x2212 and the full-width and
        // ideographic punctuation have no row in symbolTable, so this list is their only source.
        const std::pair<char32_t, AtomClass> ascii[] = {
            {'+', A::bin},      {0x2212, A::bin},   {'*', A::bin},      {'=', A::rel},
            {'<', A::rel},      {'>', A::rel},      {':', A::rel},      {',', A::punct},
            {';', A::punct},    {'(', A::open},     {'[', A::open},     {')', A::close},
            {']', A::close},    {'!', A::close},    {'?', A::close},    {0x3001, A::punct},
            {0xFF0C, A::punct}, {0x3002, A::punct}, {0xFF1B, A::punct}, {0xFF08, A::open},
            {0xFF09, A::close}};
        // Assignment instead of emplace lets this list win over a class already taken from
        // symbolTable.
        for (const auto &[codePoint, atomClass] : ascii)
            built[codePoint] = atomClass;
        return built;
    }();
    return table;
}

}  // namespace

// The hash is keyed by QString, so the view is copied for the search. The symbol is returned by
// value, and "Gamma" and "gamma" find different entries (0x393 and 0x3B3).
std::optional<Symbol> namedSymbol(QStringView name) {
    const auto &table = symbolsByName();
    const auto found = table.constFind(name.toString());
    if (found == table.constEnd())
        return std::nullopt;
    return found.value();
}

// Letters, digits and unlisted characters come out as ord: 'x' and '/' do, while '+' gives bin and
// 0x2211 gives op. Use namedSymbol() when the name is known, as it keeps distinctions that the
// bare character has lost.
AtomClass classOf(char32_t codePoint) {
    const auto &table = classesByCharacter();
    const auto found = table.find(codePoint);
    return found == table.end() ? A::ord : found->second;
}

// Lists the same 16 code points that symbolTable marks as op. The two are separate lists, so an
// operator added to one alone would be classed as op without being recognised here, or the
// reverse.
bool isBigOperator(char32_t codePoint) {
    switch (codePoint) {
    case 0x2211:
    case 0x220F:
    case 0x2210:
    case 0x222B:
    case 0x222C:
    case 0x222D:
    case 0x222E:
    case 0x222F:
    case 0x22C3:
    case 0x22C2:
    case 0x22C1:
    case 0x22C0:
    case 0x2A01:
    case 0x2A02:
    case 0x2A00:
    case 0x2A04:
        return true;
    default:
        return false;
    }
}

// Covers the contiguous Unicode run of integral signs, both ends included. It is wider than the
// names in symbolTable, which stop at 0x222F (oiint), so a true result does not imply that
// isBigOperator() is true as well.
bool isIntegral(char32_t codePoint) {
    return codePoint >= 0x222B && codePoint <= 0x2233;
}

// The stored bool becomes FunctionName::limits. An empty result means the name is no function,
// which differs from a found name without limits: "sin" gives limits false, "lim" gives true,
// "foo" gives nothing. The text to draw is not part of the result, so the caller has to keep the
// name.
std::optional<FunctionName> functionName(QStringView name) {
    static const QHash<QString, bool> names = {
        {QStringLiteral("arccos"), false}, {QStringLiteral("arcsin"), false},
        {QStringLiteral("arctan"), false}, {QStringLiteral("arg"), false},
        {QStringLiteral("cos"), false},    {QStringLiteral("cosh"), false},
        {QStringLiteral("cot"), false},    {QStringLiteral("coth"), false},
        {QStringLiteral("csc"), false},    {QStringLiteral("deg"), false},
        {QStringLiteral("dim"), false},    {QStringLiteral("exp"), false},
        {QStringLiteral("hom"), false},    {QStringLiteral("ker"), false},
        {QStringLiteral("lg"), false},     {QStringLiteral("ln"), false},
        {QStringLiteral("log"), false},    {QStringLiteral("sec"), false},
        {QStringLiteral("sin"), false},    {QStringLiteral("sinh"), false},
        {QStringLiteral("tan"), false},    {QStringLiteral("tanh"), false},
        {QStringLiteral("det"), true},     {QStringLiteral("gcd"), true},
        {QStringLiteral("inf"), true},     {QStringLiteral("lim"), true},
        {QStringLiteral("liminf"), true},  {QStringLiteral("limsup"), true},
        {QStringLiteral("max"), true},     {QStringLiteral("min"), true},
        {QStringLiteral("Pr"), true},      {QStringLiteral("sup"), true},
    };
    const auto found = names.constFind(name.toString());
    if (found == names.constEnd())
        return std::nullopt;
    return FunctionName{found.value()};
}

// The code points are combining marks, and a plain and a wide form can share one: "hat" and
// "widehat" both give 0x302 and differ only in the flag. "overline" has code point 0 because it
// has no accent character, so test the optional for success, not the code point.
std::optional<Accent> namedAccent(QStringView name) {
    static const QHash<QString, Accent> accents = {
        {QStringLiteral("hat"), {0x302, false}},
        {QStringLiteral("widehat"), {0x302, true}},
        {QStringLiteral("tilde"), {0x303, false}},
        {QStringLiteral("widetilde"), {0x303, true}},
        {QStringLiteral("bar"), {0x304, false}},
        {QStringLiteral("breve"), {0x306, false}},
        {QStringLiteral("dot"), {0x307, false}},
        {QStringLiteral("ddot"), {0x308, false}},
        {QStringLiteral("check"), {0x30C, false}},
        {QStringLiteral("acute"), {0x301, false}},
        {QStringLiteral("grave"), {0x300, false}},
        {QStringLiteral("vec"), {0x20D7, false}},
        {QStringLiteral("overrightarrow"), {0x20D7, true}},
        {QStringLiteral("overleftarrow"), {0x20D6, true}},
        {QStringLiteral("overline"), {0, true}},
    };
    const auto found = accents.constFind(name.toString());
    if (found == accents.constEnd())
        return std::nullopt;
    return found.value();
}

// Widths scale with the font: at 18 mu to the em, "," is 3 mu, or 4 pixels at an em of 24 pixels,
// and "quad" is a full em. "!" is negative and pulls its neighbours together, so callers must
// accept a width below zero. The name " " is the control space, a backslash followed by a blank.
std::optional<double> namedSpace(QStringView name) {
    if (name == u",")
        return 3;
    if (name == u":" || name == u">")
        return 4;
    if (name == u";")
        return 5;
    if (name == u"!")
        return -3;
    if (name == u" " || name == u"space")
        return 6;
    if (name == u"quad")
        return 18;
    if (name == u"qquad")
        return 36;
    if (name == u"enspace")
        return 9;
    if (name == u"thinspace")
        return 3;
    return std::nullopt;
}

// Gives only the character, without an atom class, so left and right forms may coincide: "lvert"
// and "rvert" both return '|'. The name "|" means the double bar 0x2016, unlike a bare '|' in the
// source. Since 0 marks an unknown name, it must be checked before the result is used as a
// character.
char32_t namedDelimiter(QStringView name) {
    if (name == u"{" || name == u"lbrace")
        return '{';
    if (name == u"}" || name == u"rbrace")
        return '}';
    if (name == u"|" || name == u"Vert" || name == u"lVert" || name == u"rVert")
        return 0x2016;
    if (name == u"vert" || name == u"lvert" || name == u"rvert")
        return '|';
    if (name == u"lfloor")
        return 0x230A;
    if (name == u"rfloor")
        return 0x230B;
    if (name == u"lceil")
        return 0x2308;
    if (name == u"rceil")
        return 0x2309;
    if (name == u"langle")
        return 0x27E8;
    if (name == u"rangle")
        return 0x27E9;
    if (name == u"backslash")
        return '\\';
    if (name == u"uparrow")
        return 0x2191;
    if (name == u"downarrow")
        return 0x2193;
    return 0;
}

// Tests a character written directly, the counterpart to namedDelimiter(). Braces, the backslash
// and the vertical arrows are absent, so those are delimiters only by name. '.' is also rejected,
// so a caller that takes it as the empty delimiter has to handle it separately.
bool isDelimiterCharacter(char32_t codePoint) {
    switch (codePoint) {
    case '(':
    case ')':
    case '[':
    case ']':
    case '|':
    case '/':
    case '<':
    case '>':
    case 0x2016:
    case 0x230A:
    case 0x230B:
    case 0x2308:
    case 0x2309:
    case 0x27E8:
    case 0x27E9:
        return true;
    default:
        return false;
    }
}

// Shifts a letter by its offset into the italic block: 'x' is 23 past 'a', giving 0x1D44E + 23 =
// 0x1D465. Digits, upper-case Greek and anything else unmapped come back unchanged, which keeps
// capital Greek upright. Most results lie above 0xFFFF and take two UTF-16 units in a QString.
char32_t mathItalic(char32_t c) {
    // This test must precede the lower-case range, which would otherwise send 'h' to 0x1D455, a
    // code point Unicode leaves unassigned.
    if (c == 'h')
        return 0x210E;  // the italic h lives in Letterlike Symbols
    if (c >= 'a' && c <= 'z')
        return 0x1D44E + (c - 'a');
    if (c >= 'A' && c <= 'Z')
        return 0x1D434 + (c - 'A');
    // The lower-case Greek run includes the final sigma 0x3C2, and the italic block keeps the same
    // order, so one offset serves all 25: "varphi", 0x3C6, is 21 past alpha and gives 0x1D711.
    if (c >= 0x3B1 && c <= 0x3C9)
        return 0x1D6FC + (c - 0x3B1);
    // The variant letter forms lie outside the run above and in a different order from their
    // italic versions, so each is mapped singly. "phi" arrives here, because symbolTable gives it
    // 0x3D5.
    switch (c) {
    case 0x3F5:
        return 0x1D716;
    case 0x3D1:
        return 0x1D717;
    case 0x3F0:
        return 0x1D718;
    case 0x3D5:
        return 0x1D719;
    case 0x3F1:
        return 0x1D71A;
    case 0x3D6:
        return 0x1D71B;
    default:
        return c;
    }
}

// The bold ranges for these letters and digits have no gaps, so plain offsets suffice: '7' gives
// 0x1D7CE + 7 = 0x1D7D5. Greek letters pass through unchanged.
char32_t mathBold(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return 0x1D400 + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 0x1D41A + (c - 'a');
    if (c >= '0' && c <= '9')
        return 0x1D7CE + (c - '0');
    return c;
}

// The seven exceptions have to be resolved before the capital range: by offset 'C' would land on
// the unassigned 0x1D53A instead of 0x2102. 'A' has no exception and gives 0x1D538. Digits are
// mapped too, unlike in mathScript().
char32_t mathDoubleStruck(char32_t c) {
    // The letters that Letterlike Symbols held before the math alphanumerics.
    switch (c) {
    case 'C':
        return 0x2102;
    case 'H':
        return 0x210D;
    case 'N':
        return 0x2115;
    case 'P':
        return 0x2119;
    case 'Q':
        return 0x211A;
    case 'R':
        return 0x211D;
    case 'Z':
        return 0x2124;
    default:
        break;
    }
    if (c >= 'A' && c <= 'Z')
        return 0x1D538 + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 0x1D552 + (c - 'a');
    if (c >= '0' && c <= '9')
        return 0x1D7D8 + (c - '0');
    return c;
}

// Script has gaps in both cases, so eight capitals and three small letters are looked up first; by
// offset 'e' would reach the unassigned 0x1D4BA. The ranges below are correct only for the letters
// the switch lets through. Digits and Greek are returned as they are.
char32_t mathScript(char32_t c) {
    switch (c) {
    case 'B':
        return 0x212C;
    case 'E':
        return 0x2130;
    case 'F':
        return 0x2131;
    case 'H':
        return 0x210B;
    case 'I':
        return 0x2110;
    case 'L':
        return 0x2112;
    case 'M':
        return 0x2133;
    case 'R':
        return 0x211B;
    case 'e':
        return 0x212F;
    case 'g':
        return 0x210A;
    case 'o':
        return 0x2134;
    default:
        break;
    }
    if (c >= 'A' && c <= 'Z')
        return 0x1D49C + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 0x1D4B6 + (c - 'a');
    return c;
}

}  // namespace tex::detail
