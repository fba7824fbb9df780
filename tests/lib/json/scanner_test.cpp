/*
 * Runs json::Scanner over tables of valid and malformed texts and checks what it answers, where it
 * stops and which problem it reports at which offset. A scanner moves forward through its text as
 * it reads, so the loops make a new one for each call under test. Failures go through problemOf,
 * which turns a thrown SyntaxError into a pair to compare. Calls that cover the same ground are
 * held to one another: a string is decoded to UTF-16, decoded to UTF-8 and skipped with the same
 * end or problem, and the quick extent of a valid value must match the end found by passing over
 * it.
 */
#include "lib/json/scanner.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using json::Problem;
using json::Scanner;

namespace json {
// googletest finds this by the namespace of the argument's type, so it has to stand in `json`; in
// the unnamed namespace below it would not be found. A failed comparison then shows the
// description instead of a number.
void PrintTo(Problem problem, std::ostream *out) {
    *out << describe(problem);
}
}  // namespace json

namespace {

// The problem and its offset that `read` meets in `text`; none when it reads without one.
template <class Read>
std::optional<std::pair<Problem, std::size_t>> problemOf(std::string_view text, Read read) {
    // Made anew from the whole text, so the offsets count from its first byte.
    Scanner in(text);
    try {
        // Only a SyntaxError becomes an answer; any other exception goes on to the test and fails
        // it.
        read(in);
    } catch (const json::SyntaxError &error) {
        return std::pair(error.problem(), error.offset());
    }
    return std::nullopt;
}

// One expected QString serves both decoders, since toStdString turns it into UTF-8. The lengths
// are chosen to cross the sixteen-byte step at different places: twenty characters U+9898, say,
// are sixty bytes, so a step can end inside a character.
TEST(JsonScanner, DecodesStringsIntoUtf16AndUtf8Alike) {
    const std::string longAscii(40, 'a');
    const struct {
        std::string text;
        QString decoded;
    } rows[] = {
        {R"("")", QString()},
        {R"("abc")", QStringLiteral("abc")},
        {R"("\"\\\/\b\f\n\r\t")", QStringLiteral("\"\\/\b\f\n\r\t")},
        {R"("\u00e9\u9898\u0041")", QStringLiteral("é题A")},
        {R"("\u0000")", QString(QChar(0))},
        // Surrogate pairs from escapes, in either case, and from four UTF-8 bytes.
        {R"("\ud83d\ude00")", QStringLiteral("😀")},
        {R"("\uD83D\uDE00x")", QStringLiteral("😀x")},
        {"\"\xF0\x9F\x98\x80\xC3\xA9\xE9\xA2\x98\"", QStringLiteral("😀é题")},
        // A byte-order mark inside a string is a character like any other.
        {"\"\xEF\xBB\xBF"
         "a\"",
         QString(QChar(0xFEFF)) + u'a'},
        // Longer than the sixteen bytes taken at once, with escapes and runs of CJK text.
        {'"' + longAscii + R"(\"\\)" + longAscii + '"', QString::fromStdString(longAscii) +
                                                            QStringLiteral("\"\\") +
                                                            QString::fromStdString(longAscii)},
        {'"' + std::string(30, 'b') + R"(\n\u00e9)" + std::string(20, 'c') + '"',
         QString(30, u'b') + QStringLiteral("\né") + QString(20, u'c')},
        {'"' + QString(20, QChar(0x9898)).toStdString() + "x\"", QString(20, QChar(0x9898)) + u'x'},
        // Escapes between long runs of CJK text and at the very end, and escaped JSON text.
        {'"' + QString(20, QChar(0x9898)).toStdString() + R"(\n)" +
             QString(17, QChar(0x9898)).toStdString() + R"(\u00e9\ud83d\ude00)" + '"',
         QString(20, QChar(0x9898)) + u'\n' + QString(17, QChar(0x9898)) + QStringLiteral("é😀")},
        {R"("{\"insert\":\"由 \\\"x\\\"\\n\"}")", QStringLiteral(R"({"insert":"由 \"x\"\n"})")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        // Reading moves a scanner to the end of the string, so each of the three ways gets its
        // own.
        Scanner utf16(row.text);
        const QString decoded = utf16.readString();
        EXPECT_EQ(decoded, row.decoded);
        // The equality above cannot tell this: Qt counts a null QString equal to an empty one. For
        // the row with two bare quotes the answer must be empty but not null.
        EXPECT_FALSE(decoded.isNull());
        EXPECT_TRUE(utf16.atEnd());
        Scanner utf8(row.text);
        EXPECT_EQ(utf8.readBytes(), row.decoded.toStdString());
        EXPECT_TRUE(utf8.atEnd());
        // Skipping gives no text back, so its end is what can be checked: it has to step over
        // escaped quotes just as the decoders do.
        Scanner skipped(row.text);
        skipped.skipString();
        EXPECT_TRUE(skipped.atEnd());
    }
}

TEST(JsonScanner, RefusesMalformedStringsWithTheProblemAndWhereItLies) {
    const std::string longAscii(20, 'a');
    const struct {
        std::string text;
        Problem problem;
        // An unterminated string is reported at its opening quote, a bad escape at its backslash,
        // a bad byte sequence at its first byte. With twenty letters after the quote at 0, the bad
        // byte lies at 21. A surrogate pair counts as one escape: when its second half is
        // malformed, the offset is still that of the first backslash, 1.
        std::size_t offset;
    } rows[] = {
        {"", Problem::unexpectedEnd, 0},
        {"abc", Problem::expectedString, 0},
        {R"("abc)", Problem::unterminatedString, 0},
        {R"("\)", Problem::unterminatedString, 0},
        {R"("\")", Problem::unterminatedString, 0},
        {"\"a\x01\"", Problem::controlCharacter, 2},
        {'"' + longAscii + "\x1f\"", Problem::controlCharacter, 21},
        // Unterminated wins over any other problem, wherever that lies.
        {"\"a\x01", Problem::unterminatedString, 0},
        {"\"\xC0\x80", Problem::unterminatedString, 0},
        {R"("a\x")", Problem::invalidEscape, 2},
        {R"("\u12")", Problem::invalidUnicodeEscape, 1},
        {R"("\u12G4")", Problem::invalidUnicodeEscape, 1},
        {R"("\ude00")", Problem::loneLowSurrogate, 1},
        {R"("\ud83d")", Problem::loneHighSurrogate, 1},
        {R"("\ud83dx")", Problem::loneHighSurrogate, 1},
        {R"("\ud83d\u0041")", Problem::loneHighSurrogate, 1},
        {R"("\ud83d\ud83d")", Problem::loneHighSurrogate, 1},
        {R"("\ud83d\"")", Problem::loneHighSurrogate, 1},
        {R"("\ud83d\u12")", Problem::invalidUnicodeEscape, 1},
        // Overlong, an encoded surrogate, beyond U+10FFFF, cut short, a stray continuation.
        {"\"\xC0\x80\"", Problem::invalidUtf8, 1},
        {"\"\xED\xA0\x80\"", Problem::invalidUtf8, 1},
        {"\"\xF4\x90\x80\x80\"", Problem::invalidUtf8, 1},
        {"\"x\xE9\xA2\"", Problem::invalidUtf8, 2},
        {"\"\x80\"", Problem::invalidUtf8, 1},
        {'"' + longAscii + "\xFF\"", Problem::invalidUtf8, 21},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        // Compared with an optional below, so a text that is read without a problem does not match
        // and fails the row.
        const auto expected = std::pair(row.problem, row.offset);
        EXPECT_EQ(problemOf(row.text, [](Scanner &in) { in.readString(); }), expected);
        EXPECT_EQ(problemOf(row.text, [](Scanner &in) { in.readBytes(); }), expected);
        // Skipping has to refuse what decoding refuses, with the same offset, although it builds
        // no text.
        EXPECT_EQ(problemOf(row.text, [](Scanner &in) { in.skipString(); }), expected);
    }
}

TEST(JsonScanner, ReadsNumbersByTheGrammarOnly) {
    const struct {
        std::string_view text;
        std::string_view spelling;
        // Tells the spelling, not the size: a fraction or an exponent makes it false, so 1E5 is no
        // integer, while 184467440737095516160, ten times 2 to the 64th, is one although it fits
        // no 64-bit type.
        bool integer;
    } rows[] = {
        {"0", "0", true},
        {"-0", "-0", true},
        {"123,", "123", true},
        // What follows a leading zero is the next token's business.
        {"01", "0", true},
        {"-01", "-0", true},
        {"184467440737095516160", "184467440737095516160", true},
        {"-12.5e+3]", "-12.5e+3", false},
        {"1E5", "1E5", false},
        {"0.5e-400", "0.5e-400", false},
        {"1e400", "1e400", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        Scanner in(row.text);
        const Scanner::Number number = in.readNumber();
        EXPECT_EQ(number.spelling(), row.spelling);
        EXPECT_EQ(number.integer, row.integer);
        // The scanner stops right after the number: in "123," it stands at 3, on the comma, and in
        // "01" at 1.
        EXPECT_EQ(in.offset(), row.spelling.size());
    }

    const struct {
        std::string_view text;
        // Where the grammar breaks, not where the number starts: in "1.e5" a digit is missing at
        // 2, and in "1e+" at 3, the end of the text.
        std::size_t offset;
    } malformed[] = {
        {"", 0},   {"-", 1},    {"-a", 1}, {"+1", 0},  {".5", 0},
        {"1.", 2}, {"1.e5", 2}, {"1e", 2}, {"1e+", 3},
    };
    for (const auto &row : malformed) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(problemOf(row.text, [](Scanner &in) { in.readNumber(); }),
                  std::pair(Problem::malformedNumber, row.offset));
    }
}

TEST(JsonScanner, PassesOverValuesAndAnswersTheirDepth) {
    const struct {
        std::string text;
        // Lists and objects open at once, at the deepest point; a bare value has 0 and an empty
        // list 1. In the row with 2.5 the outer list, the object, the list in it and the empty
        // object make 4.
        std::size_t depth;
        // In the order of the text, whatever their depth; digits inside strings are not reported.
        std::vector<std::string_view> numbers;
    } rows[] = {
        {"5", 0, {"5"}},
        {R"("a\"b")", 0, {}},
        {"true", 0, {}},
        {"null", 0, {}},
        {"[]", 1, {}},
        {" { } ", 1, {}},
        {R"([[1],{"a":[2.5,{}]},-3])", 4, {"1", "2.5", "-3"}},
        {R"({"a":"x","b":null,"c":true,"d":false,"e":{"f":[]}})", 3, {}},
        // Deeper than any stack.
        {std::string(100000, '[') + std::string(100000, ']'), 100000, {}},
    };
    for (const auto &row : rows) {
        // Cut short because the last row is 200000 characters long.
        SCOPED_TRACE(row.text.substr(0, 40));
        Scanner in(row.text);
        std::vector<std::string_view> numbers;
        const std::size_t depth = in.skipValue(
            [&](const Scanner::Number &number) { numbers.push_back(number.spelling()); });
        EXPECT_EQ(depth, row.depth);
        EXPECT_EQ(numbers, row.numbers);
        // Blanks before a value are passed over with it, those after it are not: " { } " leaves
        // one.
        in.skipSpace();
        EXPECT_TRUE(in.atEnd());
    }
}

TEST(JsonScanner, RefusesMalformedValuesItPassesOver) {
    const struct {
        std::string_view text;
        Problem problem;
        // Where the token that does not fit begins, after any blanks: in "[1 2]" that is the 2, at
        // 3. After a comma a list wants a value and an object a key, so a closing bracket there
        // gives expectedValue in the one and expectedString in the other.
        std::size_t offset;
    } rows[] = {
        {"", Problem::expectedValue, 0},
        {"tru", Problem::expectedValue, 0},
        {"nul", Problem::expectedValue, 0},
        {"[1,]", Problem::expectedValue, 3},
        {"[1", Problem::unexpectedEnd, 2},
        {"[1 2]", Problem::expectedCommaOrClose, 3},
        {"[1}", Problem::expectedCommaOrClose, 2},
        {R"({"a" 1})", Problem::expectedColon, 5},
        {R"({"a":1 "b":2})", Problem::expectedCommaOrClose, 7},
        {"{1:2}", Problem::expectedString, 1},
        {R"({"a":1,})", Problem::expectedString, 7},
        {R"(["a)", Problem::unterminatedString, 1},
        {"[1.]", Problem::malformedNumber, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        // The callback ignores the numbers; they still have to be well formed, as the last row
        // shows.
        EXPECT_EQ(problemOf(row.text, [](Scanner &in) { in.skipValue([](const auto &) {}); }),
                  std::pair(row.problem, row.offset));
    }
}

TEST(JsonScanner, TellsTheExtentOfAValueByItsQuotesAndBracketsAlone) {
    const std::string longText(40, 'a');
    const struct {
        std::string text;
        // Bytes from the scanner's place to just after the closing quote or bracket; 0 when there
        // is no such end. An escaped quote does not close a string: in the second row the quote at
        // 3 is passed over and the one at 5 ends it, which gives 6. Brackets are counted without
        // matching their kinds, so "{]" gives 2. An extent above 0 therefore does not show that
        // the value is valid.
        std::size_t extent;
    } rows[] = {
        {R"("")", 2},
        {R"("a\"b" tail)", 6},
        {R"("a\\" tail)", 5},
        {'"' + longText + R"(\"\\)" + longText + "\",", 86},
        {R"({"a":["]",{"b":"}"}],"c":1} [2])", 27},
        {"[[]]]", 4},
        {R"({"proposition":"{\"id\":\"x\",\"text\":\"\\\"]}\"}"} x)", 52},
        // Nothing in it is checked: it only tells where a value would end.
        {"\"\x01\xC0\"", 4},
        {"{]", 2},
        {R"({"a" "b"})", 9},
        // Ended too soon, or no string, list or object at all.
        {R"("abc)", 0},
        {R"("abc\")", 0},
        {"[[]", 0},
        {"", 0},
        {"]", 0},
        {" []", 0},
        {"123", 0},
        {"true", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        // Const, since the extent is only looked up: the scanner must not move.
        const Scanner in(row.text);
        EXPECT_EQ(in.extentOfValue(), row.extent);
        EXPECT_EQ(in.offset(), 0u);
    }

    // A valid value ends where passing over it ends, and skipBytes lands there.
    const std::string value =
        R"({"proposition":"{\"id\":\"1\",\"contentDelta\":\"[{\\\"insert\\\":\\\"\u9898\\\\n\\\"}]\"}"})";
    // Something has to follow the value, so that stopping too early or too late shows.
    const std::string followed = value + ",1";
    Scanner checked(followed);
    checked.skipValue([](const auto &) {});
    Scanner judged(followed);
    const std::size_t extent = judged.extentOfValue();
    EXPECT_EQ(extent, checked.offset());
    judged.skipBytes(extent);
    EXPECT_EQ(judged.peek(), ',');
}

TEST(JsonScanner, PassesOverBlanksLiteralsAndAByteOrderMarkAtTheStartOnly) {
    // The mark is skipped first, as it counts only at offset 0; the blanks come after it.
    Scanner in("\xEF\xBB\xBF \t\r\n\f");
    in.skipByteOrderMark();
    in.skipSpace();
    EXPECT_EQ(in.peek(), '\f');  // not a JSON blank

    // A blank before the mark means it is no longer at the start, so the call leaves the scanner
    // where it is and reports no problem.
    Scanner inner(" \xEF\xBB\xBF");
    inner.skipByteOrderMark();
    EXPECT_EQ(inner.offset(), 0u);

    Scanner literals("nul null true");
    // A literal matches whole or not at all: "nul" agrees in three letters, yet the offset stays
    // 0.
    EXPECT_FALSE(literals.skipLiteral("null"));
    EXPECT_EQ(literals.offset(), 0u);
    // Three single steps pass over "nul", to reach the blank before "null".
    literals.skip();
    literals.skip();
    literals.skip();
    literals.skipSpace();
    EXPECT_TRUE(literals.skipLiteral("null"));
    // The scanner stands on the blank before "true"; skipIf looks at that very character and
    // passes over no blanks by itself.
    EXPECT_FALSE(literals.skipIf('t'));
    literals.skipSpace();
    EXPECT_TRUE(literals.skipIf('t'));
    // One character longer than what is left, so the comparison must stop at the end of the text.
    // As nothing was consumed, the next line can still match "rue".
    EXPECT_FALSE(literals.skipLiteral("rue "));
    EXPECT_TRUE(literals.skipLiteral("rue"));
    EXPECT_TRUE(literals.atEnd());
    // At the end peek answers a zero character, which a NUL in the text would give too; atEnd is
    // what tells the two apart, and skipIf must not take the end for a NUL.
    EXPECT_EQ(literals.peek(), '\0');
    EXPECT_FALSE(literals.skipIf('\0'));
    // Unlike peek, next has to have a character to take, so at the end it throws.
    EXPECT_EQ(problemOf("", [](Scanner &scanner) { scanner.next(); }),
              std::pair(Problem::unexpectedEnd, std::size_t(0)));

    // What a reader shows in its messages.
    EXPECT_STREQ(json::SyntaxError(Problem::loneHighSurrogate, 3).what(),
                 "a high surrogate without a low one");
}

}  // namespace
