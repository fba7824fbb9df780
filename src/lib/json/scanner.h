#pragma once

// The lexing layer of JSON text, for readers that build their values straight from the text
// rather than from a JSON tree (Delta documents, protocol records): blanks, strings with their
// escapes and surrogate pairs, numbers, literals, and passing over a whole value. Which token
// may come where is each reader's business; what the scanner refuses, it refuses as JSON
// parsers do (RFC 8259: UTF-8 checked, lone surrogates refused), by throwing SyntaxError.
//
//   json::Scanner in(text);
//   in.skipByteOrderMark();
//   in.skipSpace();
//   if (in.peek() == '"')
//       QString value = in.readString();

#include <QString>

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace json {

enum class Problem {
    unexpectedEnd,
    expectedValue,
    expectedString,
    expectedColon,
    expectedCommaOrClose,
    unterminatedString,
    controlCharacter,
    invalidUtf8,
    invalidEscape,
    invalidUnicodeEscape,
    loneLowSurrogate,
    loneHighSurrogate,
    malformedNumber,
    tooDeep,  // lists and objects nested deeper than maxNesting (parse.h)
};

// A short English description, such as "unterminated string".
const char *describe(Problem problem);

class SyntaxError : public std::exception {
public:
    SyntaxError(Problem problem, std::size_t offset)
        : problem_(problem)
        , offset_(offset) {}
    Problem problem() const { return problem_; }
    // Bytes from the start of the text to where the problem lies (a string's opening quote when
    // nothing ends the string).
    std::size_t offset() const { return offset_; }
    const char *what() const noexcept override { return describe(problem_); }

private:
    Problem problem_;
    std::size_t offset_;
};

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

class Scanner {
public:
    // A number's spelling, checked against the grammar only: what it reads as is the reader's
    // choice (parsers differ on integers beyond 64 bits and on reals beyond a double).
    struct Number {
        const char *start;
        const char *end;
        bool integer;  // no fraction, no exponent
        std::string_view spelling() const { return {start, std::size_t(end - start)}; }
    };

    explicit Scanner(std::string_view text)
        : begin_(text.data())
        , at_(text.data())
        , end_(text.data() + text.size()) {}

    // JSON parsers pass over a UTF-8 byte-order mark at the very start, and only there.
    void skipByteOrderMark() {
        if (end_ - at_ >= 3 && std::string_view(at_, 3) == "\xEF\xBB\xBF")
            at_ += 3;
    }

    const char *cursor() const { return at_; }
    std::size_t offset() const { return std::size_t(at_ - begin_); }
    bool atEnd() const { return at_ >= end_; }

    // The next character; '\0' at the end, which no token starts with.
    char peek() const { return at_ < end_ ? *at_ : '\0'; }
    // Past the character that peek() answered.
    void skip() { ++at_; }
    // Passes over `c` when it comes next.
    bool skipIf(char c) {
        if (at_ >= end_ || *at_ != c)
            return false;
        ++at_;
        return true;
    }
    // The next character, consumed; at the end, unexpectedEnd.
    char next() {
        if (at_ >= end_)
            fail(Problem::unexpectedEnd);
        return *at_++;
    }
    void skipSpace() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
            ++at_;
    }

    // Passes over `word` (true, false, null) when it comes next.
    bool skipLiteral(std::string_view word) {
        if (std::size_t(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    Number readNumber();

    // A string's bytes, checked: a view of the text when it holds no escape, otherwise decoded
    // into a buffer that the next string read by readBytes overwrites.
    std::string_view readBytes();
    // Checks and passes over a string, decoding nothing.
    void skipString();
    // A string decoded into UTF-16. An empty string is empty, not null.
    QString readString();

    // Checks and passes over one value of any kind, calling onNumber(Number) for each number in
    // it; answers how deep it nests (a scalar 0, an empty list 1). Iterative: JSON nests without
    // bound, and the stack does not.
    template <class OnNumber>
    std::size_t skipValue(OnNumber &&onNumber);

    // How many bytes from the cursor the string, list or object that starts there spans, judged
    // by its quotes, backslashes and brackets alone: nothing in it is checked. 0 when the text
    // ends first or another kind of value starts there. For readers that keep values they have
    // read by their spelling: a spelling met again needs no second check.
    std::size_t extentOfValue() const;
    // Passes over bytes that the reader has judged already (see extentOfValue).
    void skipBytes(std::size_t count) { at_ += count; }

    [[noreturn]] void fail(Problem problem) const;

private:
    void skipKeyAndColon() {
        skipSpace();
        skipString();
        skipSpace();
        if (next() != ':')
            failAt(Problem::expectedColon, at_ - 1);
    }
    // Checks the string whose text starts at `start` (after the opening quote, which at_ is still
    // at) and answers where its closing quote is. With `decode`, a string holding escapes is
    // decoded into bytes_ and `escaped` set.
    template <bool decode>
    const char *scanString(const char *start, bool &escaped);
    int readEscape(const char *&p, char16_t *out) const;
    char16_t *growScratch(char16_t *out);
    [[noreturn]] void failAt(Problem problem, const char *at) const;
    [[noreturn]] void failNotString() const;
    [[noreturn]] void failInString(Problem problem, const char *at) const;

    const char *begin_;
    const char *at_;
    const char *end_;
    std::string bytes_;    // a string that held escapes, decoded by readBytes
    std::string nesting_;  // the closing brackets of a value being passed over
    // readString decodes here, then copies into a QString of the exact size.
    std::unique_ptr<char16_t[]> scratch_;
    std::size_t scratchSize_ = 0;
};

template <class OnNumber>
std::size_t Scanner::skipValue(OnNumber &&onNumber) {
    const std::size_t base = nesting_.size();
    std::size_t depth = 0;
    for (;;) {
        skipSpace();
        const char c = peek();
        if (c == '{' || c == '[') {
            const std::size_t level = nesting_.size() - base + 1;
            if (level > depth)
                depth = level;
            ++at_;
            skipSpace();
            const char close = c == '{' ? '}' : ']';
            if (peek() != close) {
                nesting_.push_back(close);
                if (c == '{')
                    skipKeyAndColon();
                continue;
            }
            ++at_;
        } else if (c == '"') {
            skipString();
        } else if (c == '-' || isDigit(c)) {
            onNumber(readNumber());
        } else if (!skipLiteral("true") && !skipLiteral("false") && !skipLiteral("null")) {
            fail(Problem::expectedValue);
        }
        // After a value: close what ends here, or go on to the next element.
        for (;;) {
            if (nesting_.size() == base)
                return depth;
            skipSpace();
            const char d = next();
            if (d == ',') {
                if (nesting_.back() == '}')
                    skipKeyAndColon();
                break;
            }
            if (d != nesting_.back())
                failAt(Problem::expectedCommaOrClose, at_ - 1);
            nesting_.pop_back();
        }
    }
}

}  // namespace json
