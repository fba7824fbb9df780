#pragma once

// The text side of a paste: what the clipboard's HTML and plain text hold (formula markers,
// rich content, image sources, data URLs) and the normalising of pasted text. Pure functions
// over text; every scan is linear, so megabytes of unclosed tags or markers paste at once.

#include "lib/delta/delta.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <limits>
#include <optional>

namespace rich_text {

// A data URL's decoded bytes and its MIME type ("text/plain" when it names none).
struct ParsedDataUrl {
    QByteArray bytes;
    QString mimeType;
};

// The image sources of the HTML's img tags, left to right, each once: the value after the
// tag's last "src=", up to a space or ">", normalised; absent values are skipped.
QStringList extractImageSrcs(const QString &html);

// A source value trimmed, without "url(…)" and one pair of matching quotation marks; none when
// absent or nothing is left.
std::optional<QString> normalizeClipboardImageSrc(const std::optional<QString> &value);

// A data URI (RFC 2397): Base64 or percent-encoded data. None when it does not parse, does not
// decode or holds no data.
std::optional<ParsedDataUrl> parseDataUrl(const QString &text);

// Line breaks as line feeds, without zero-width spaces and byte order marks, percent escapes
// in upper case.
QString normalizeClipboardPlainText(const QString &text);

// The fewest characters that pasting this clipboard text can insert: its length once normalised
// (normalizeClipboardPlainText never lengthens a text), each formula marker of the normalised
// text counted as the one formula it becomes. One pass that copies nothing and stops once the
// count passes `stopAbove`, giving stopAbove + 1 then: a paste far too long for its field is
// told after reading little more than the field's room.
qsizetype leastPastedTextLength(QStringView text,
                                qsizetype stopAbove = std::numeric_limits<qsizetype>::max() - 1);

// The formulas that pasting this clipboard text can turn into, where the hooks take it for
// text with formula markers: the complete markers of the text once normalised. The count
// stops past `stopAbove`, giving stopAbove + 1 then.
qsizetype pastedFormulaCount(const QString &text, qsizetype stopAbove);

// Every "%" followed by two hexadecimal digits gets those digits in upper case.
QString upperCasePercentEscapes(const QString &text);

// What a delta inserts: text in UTF-16 code units, each embed 1; retains and deletes nothing.
qsizetype insertedLengthOfDelta(const delta::Delta &delta);

// Every embed insert in its JSON object form with a copy of its attributes; the delta itself
// when nothing had to change.
delta::Delta normalizeDeltaEmbedData(const delta::Delta &delta);

namespace detail {

// Whether the clipboard's HTML carries content of its own: a tag left after the program's
// marker comments and the html, head, meta and body tags are taken away.
bool hasRichHtmlPayload(const std::optional<QString> &html);

// Whether pasted plain text holds a complete formula marker.
bool holdsPlainMathMarker(const QString &text);

// Whether pasted plain text is better pasted by turning its formula markers into formulas: it
// holds a complete marker and the HTML beside it is not rich.
bool shouldHandlePlainMathMarker(const std::optional<QString> &html, const QString &text);

}  // namespace detail

}  // namespace rich_text
