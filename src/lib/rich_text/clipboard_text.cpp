#include "lib/rich_text/clipboard_text.h"

#include "lib/rich_text/formula_marker.h"
#include "lib/rich_text/paste_builder.h"

#include <QList>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <array>
#include <limits>

namespace rich_text {
namespace {

// The clipboard's markers are ASCII and matched in ASCII letter case only: no Unicode folding
// turns "ſrc=" into "src=".
char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Whether `text` holds `lowerWord` (lower-case ASCII) at `at`, in any letter case.
bool hasCaselessAt(QStringView text, qsizetype at, QStringView lowerWord) {
    if (at < 0 || at + lowerWord.size() > text.size())
        return false;
    for (qsizetype i = 0; i < lowerWord.size(); ++i)
        if (asciiLower(text[at + i].unicode()) != lowerWord[i].unicode())
            return false;
    return true;
}

// Where `lowerWord`, which starts with a character that has no case, next occurs at or after
// `from` in any letter case; -1 when it does not.
qsizetype indexOfCaseless(QStringView text, QStringView lowerWord, qsizetype from) {
    for (qsizetype at = text.indexOf(lowerWord[0], from); at >= 0;
         at = text.indexOf(lowerWord[0], at + 1))
        if (hasCaselessAt(text, at, lowerWord))
            return at;
    return -1;
}

// Every occurrence of `needle` taken out in one left-to-right pass; what the removal joins is
// not searched again. None when there is none: pastes are megabytes, copies are not free.
std::optional<QString> removeEvery(QStringView text, QStringView needle) {
    qsizetype at = text.indexOf(needle);
    if (at < 0)
        return std::nullopt;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (; at >= 0; at = text.indexOf(needle, copied)) {
        out += text.mid(copied, at - copied);
        copied = at + needle.size();
    }
    out += text.mid(copied);
    return out;
}

const QStringView internalMarker = u"<!--vorlin-quill-internal-->";
const QStringView secondInternalMarker = u"<!--zov-quill-internal-->";
const QStringView proofStart = u"<!--vorlin-quill-proof-v1:";
const QStringView commentEnd = u"-->";

// Every proof comment taken out: its start up to the nearest following "-->", across lines.
std::optional<QString> removeProofComments(QStringView text) {
    QString out;
    qsizetype copied = 0;
    for (qsizetype start = text.indexOf(proofStart); start >= 0;
         start = text.indexOf(proofStart, copied)) {
        const qsizetype end = text.indexOf(commentEnd, start + proofStart.size());
        // No "-->" after this start: none after any later start either.
        if (end < 0)
            break;
        if (copied == 0)
            out.reserve(text.size());
        out += text.mid(copied, start - copied);
        copied = end + commentEnd.size();
    }
    if (copied == 0)
        return std::nullopt;
    out += text.mid(copied);
    return out;
}

// Every tag whose name begins with html, head, meta or body, opening or closing, in any case:
// "<", an optional "/", the word, anything up to the first ">", and that ">".
std::optional<QString> removeDocumentTags(QStringView text) {
    static constexpr std::array<QStringView, 4> words = {u"html", u"head", u"meta", u"body"};
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
        qsizetype word = at + 1;
        if (word < text.size() && text[word] == u'/')
            ++word;
        bool named = false;
        for (const QStringView candidate : words)
            named = named || hasCaselessAt(text, word, candidate);
        if (!named)
            continue;
        const qsizetype close = text.indexOf(u'>', word + 4);
        // No ">" from here on: no later tag can end either.
        if (close < 0)
            break;
        if (copied == 0)
            out.reserve(text.size());
        out += text.mid(copied, at - copied);
        copied = close + 1;
        at = close;
    }
    if (copied == 0)
        return std::nullopt;
    out += text.mid(copied);
    return out;
}

// Whether the text holds a tag: "<", an ASCII letter, anything but ">", then ">".
bool holdsTag(QStringView text) {
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1))
        if (at + 1 < text.size() && isAsciiLetter(text[at + 1].unicode()))
            // The first such start decides: a ">" after any later one is after this one too.
            return text.indexOf(u'>', at + 2) >= 0;
    return false;
}

bool isTokenCharacter(char16_t c) {
    static constexpr QStringView specials = u"()<>@,;:\\\"/[]?=";
    return c > 0x20 && c < 0x7F && !specials.contains(QChar(c));
}

bool isToken(QStringView text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!isTokenCharacter(c.unicode()))
            return false;
    return true;
}

// type "/" subtype, each a MIME token.
bool isMediaType(QStringView text) {
    const qsizetype slash = text.indexOf(u'/');
    return slash >= 0 && isToken(text.left(slash)) && isToken(text.mid(slash + 1));
}

// attribute "=" value; the value a token or a quoted string.
bool isParameter(QStringView text) {
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0 || !isToken(text.left(equals)))
        return false;
    const QStringView value = text.mid(equals + 1);
    const bool quoted = value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
    return quoted || isToken(value);
}

// The bytes of URL data: "%" and two hexadecimal digits a byte, other characters their UTF-8.
// None for a "%" that starts no such escape.
std::optional<QByteArray> percentDecode(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes += utf8[i];
            continue;
        }
        const int high = i + 2 < utf8.size() ? paste::hexValue(QChar(char16_t(utf8[i + 1]))) : -1;
        const int low = high < 0 ? -1 : paste::hexValue(QChar(char16_t(utf8[i + 2])));
        if (low < 0)
            return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    return bytes;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Base64 as data URLs carry it: ASCII white space (wrapped lines) ignored, the final padding
// optional but never wrong. None for anything else.
std::optional<QByteArray> decodeBase64(const QByteArray &text) {
    QByteArray digits;
    digits.reserve(text.size());
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r')
            digits += c;
    if (digits.size() % 4 == 0 && digits.endsWith('='))
        digits.chop(digits.endsWith("==") ? 2 : 1);
    if (digits.size() % 4 == 1)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(digits.size() / 4 * 3 + 2);
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : digits) {
        const int value = base64Value(c);
        if (value < 0)
            return std::nullopt;
        buffer = (buffer << 6) | unsigned(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += char((buffer >> bits) & 0xFF);
        }
    }
    return bytes;
}

bool startsWithCaseless(QStringView text, QStringView lowerWord) {
    return hasCaselessAt(text, 0, lowerWord);
}

}  // namespace

QStringList extractImageSrcs(const QString &html) {
    const QStringView text(html);
    const qsizetype size = text.size();
    QStringList sources;
    QSet<QString> seen;
    qsizetype at = 0;
    for (qsizetype tag = indexOfCaseless(text, u"<img", at); tag >= 0;
         tag = indexOfCaseless(text, u"<img", at)) {
        // The tag runs to its first ">", or to the end when it has none. Its value is after the
        // last "src=" that has a character of the tag before it and one that is neither white
        // space nor ">" after it; it ends at white space, since tags copied from office programs
        // put attributes on lines of their own.
        const qsizetype body = tag + 4;
        qsizetype valueStart = -1;
        qsizetype end = body;
        for (; end < size && text[end] != u'>'; ++end) {
            if (end > body && end + 4 < size && hasCaselessAt(text, end, u"src=") &&
                !paste::isAsciiSpace(text[end + 4].unicode()) && text[end + 4] != u'>')
                valueStart = end + 4;
        }
        if (valueStart >= 0) {
            qsizetype valueEnd = valueStart;
            while (valueEnd < end && !paste::isAsciiSpace(text[valueEnd].unicode()))
                ++valueEnd;
            const std::optional<QString> source =
                normalizeClipboardImageSrc(text.mid(valueStart, valueEnd - valueStart).toString());
            if (source && !seen.contains(*source)) {
                seen.insert(*source);
                sources.append(*source);
            }
        }
        // An "<img" later in this tag sees part of it, without a "src=" after the one taken:
        // it matches nothing, so the search goes on after the tag.
        at = end;
    }
    return sources;
}

std::optional<QString> normalizeClipboardImageSrc(const std::optional<QString> &value) {
    if (!value)
        return std::nullopt;
    QString source = value->trimmed();
    if (source.startsWith(QStringLiteral("url(")) && source.endsWith(u')'))
        source = source.mid(4, source.size() - 5);
    const bool doubleQuoted = source.startsWith(u'"') && source.endsWith(u'"');
    const bool singleQuoted = source.startsWith(u'\'') && source.endsWith(u'\'');
    if (doubleQuoted || singleQuoted)
        source = source.size() < 2 ? QString() : source.mid(1, source.size() - 2);
    source = source.trimmed();
    if (source.isEmpty())
        return std::nullopt;
    return source;
}

std::optional<ParsedDataUrl> parseDataUrl(const QString &text) {
    const QStringView view(text);
    if (!startsWithCaseless(view, u"data:"))
        return std::nullopt;
    const qsizetype comma = view.indexOf(u',', 5);
    if (comma < 0)
        return std::nullopt;
    QList<QStringView> header = view.mid(5, comma - 5).split(u';');
    bool base64 = false;
    if (header.size() > 1 && header.back().size() == 6 &&
        startsWithCaseless(header.back(), u"base64")) {
        base64 = true;
        header.removeLast();
    }
    ParsedDataUrl parsed;
    parsed.mimeType = QStringLiteral("text/plain");
    if (!header.front().isEmpty()) {
        if (!isMediaType(header.front()))
            return std::nullopt;
        // MIME types are case-insensitive; the lower-case form compares with the usual names.
        parsed.mimeType = header.front().toString().toLower();
    }
    for (qsizetype i = 1; i < header.size(); ++i)
        if (!isParameter(header[i]))
            return std::nullopt;
    std::optional<QByteArray> bytes = percentDecode(view.mid(comma + 1));
    if (bytes && base64)
        bytes = decodeBase64(*bytes);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    parsed.bytes = std::move(*bytes);
    return parsed;
}

QString normalizeClipboardPlainText(const QString &text) {
    const auto special = [](char16_t c) {
        return c == u'\r' || c == u'\u2028' || c == u'\u2029' || c == u'\u200B' || c == u'\uFEFF';
    };
    QString lines;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!special(c))
            continue;
        if (copied == 0)
            lines.reserve(text.size());
        lines += QStringView(text).mid(copied, i - copied);
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        if (c != u'\u200B' && c != u'\uFEFF')
            lines += u'\n';
        copied = i + 1;
    }
    if (copied > 0)
        lines += QStringView(text).mid(copied);
    // After the removals: an escape split by a zero-width space is an escape again.
    return upperCasePercentEscapes(copied > 0 ? lines : text);
}

qsizetype leastPastedTextLength(QStringView text, qsizetype stopAbove) {
    stopAbove = std::clamp<qsizetype>(stopAbove, 0, std::numeric_limits<qsizetype>::max() - 1);
    // Walks the normalised text without building it. A marker start opens a stretch up to the
    // first "]" after it, as its payload holds none: with a second "]" right behind and a
    // payload, the stretch is one marker; otherwise no marker lies in it and all of it counts.
    const QStringView start = formulaMarkerStart;
    qsizetype counted = 0;
    qsizetype matched = 0;  // characters of a marker start just read
    enum class Stretch { none, payload, closing } stretch = Stretch::none;
    qsizetype stretchLength = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // What is surely inserted so far: a start just read may still become part of a marker,
        // and an open stretch inserts at least one character.
        if (counted - matched + (stretch == Stretch::none ? 0 : 1) > stopAbove)
            return stopAbove + 1;
        char16_t c = text[i].unicode();
        if (c == u'\u200B' || c == u'\uFEFF')
            continue;
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;  // the line feed that follows stands for both
        if (c == u'\r' || c == u'\u2028' || c == u'\u2029')
            c = u'\n';
        if (stretch == Stretch::payload) {
            ++stretchLength;
            if (c == u']')
                stretch = Stretch::closing;
            continue;
        }
        if (stretch == Stretch::closing) {
            stretch = Stretch::none;
            // The payload is what lies between the start and the "]".
            if (c == u']' && stretchLength > start.size() + 1) {
                ++counted;
                continue;
            }
            counted += stretchLength;
        }
        ++counted;
        // The start begins with "[[": after a mismatch the "[" just read may begin it again.
        if (c == start[matched])
            ++matched;
        else
            matched = c == start[0] ? (matched == 2 ? 2 : 1) : 0;
        if (matched == start.size()) {
            counted -= matched;
            stretchLength = matched;
            matched = 0;
            stretch = Stretch::payload;
        }
    }
    if (stretch != Stretch::none)
        counted += stretchLength;
    return std::min(counted, stopAbove + 1);
}

qsizetype pastedFormulaCount(const QString &text, qsizetype stopAbove) {
    // Normalising makes or unmakes a marker only where it takes out a zero-width space or a byte
    // order mark; its line breaks are payload either way.
    const bool removes = text.contains(u'\u200B') || text.contains(u'\uFEFF');
    const QString normalised = removes ? normalizeClipboardPlainText(text) : text;
    qsizetype count = 0;
    for (FormulaMarker marker = findFormulaMarker(normalised); marker.found() && count <= stopAbove;
         marker = findFormulaMarker(normalised, marker.end()))
        ++count;
    return count;
}

QString upperCasePercentEscapes(const QString &text) {
    QString out = text;
    for (qsizetype i = 0; i + 2 < out.size(); ++i) {
        if (out[i] != u'%' || paste::hexValue(out[i + 1]) < 0 || paste::hexValue(out[i + 2]) < 0)
            continue;
        out[i + 1] = out[i + 1].toUpper();
        out[i + 2] = out[i + 2].toUpper();
        i += 2;
    }
    return out;
}

qsizetype insertedLengthOfDelta(const delta::Delta &delta) {
    // Kept with the operations: text in UTF-16 code units, an embed 1, retains and deletes 0.
    return delta.insertedLength();
}

delta::Delta normalizeDeltaEmbedData(const delta::Delta &delta) {
    // Our operations hold every embed as its JSON object ({type: data}) already, attributes
    // beside it: nothing ever needs rewriting, so the delta itself is the result.
    return delta;
}

namespace detail {

bool hasRichHtmlPayload(const std::optional<QString> &html) {
    if (!html)
        return false;
    // In this order, each on what the one before left: removing a marker may join the parts of
    // another. Trimming white space, between the steps, would change nothing: a tag neither
    // starts nor ends with it.
    QString changed;
    QStringView rest = *html;
    const auto keep = [&](std::optional<QString> next) {
        if (next) {
            changed = std::move(*next);
            rest = changed;
        }
    };
    keep(removeEvery(rest, internalMarker));
    keep(removeEvery(rest, secondInternalMarker));
    keep(removeProofComments(rest));
    keep(removeDocumentTags(rest));
    return holdsTag(rest);
}

bool holdsPlainMathMarker(const QString &text) {
    return text.contains(formulaMarkerStart) && findFormulaMarker(text).found();
}

bool shouldHandlePlainMathMarker(const std::optional<QString> &html, const QString &text) {
    return holdsPlainMathMarker(text) && !hasRichHtmlPayload(html);
}

}  // namespace detail

}  // namespace rich_text
