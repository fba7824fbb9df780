// Arbitrary bytes as the clipboard's HTML and plain text (split at the first NUL byte; without
// one, both are the whole input) through the paste's text functions, the formula markers'
// conversion, the final answer's canonical form and the title's document. Each result keeps its
// invariants; on short inputs the linear scans agree with the plain regular expressions they
// stand for; canonicalising a canonical answer changes nothing. Aborts otherwise.

#include "lib/rich_text/clipboard_text.h"
#include "lib/rich_text/math_payload.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/rich_text/title_delta.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Prints which invariant broke before aborting, so the message on stderr tells one failed check
// from another.
void require(bool holds, const char *what) {
    if (holds)
        return;
    std::fprintf(stderr, "paste_text_fuzz: %s\n", what);
    std::abort();
}

// Backtracking expressions take quadratic time: only inputs this short are compared with them.
constexpr qsizetype modelLimit = 1024;

// The regular expressions the scans stand for; letter case spelled out so that no Unicode
// folding takes part.
QStringList modelImageSrcs(const QString &html) {
    // The greedy "[^>]+" makes the last src= that has a value win: `<img src=a src=b>` gives b,
    // while `<img src=a src=>` falls back to a. Nothing asks for a space before src, so `<img
    // data-src=x>` gives x. Quotes stay in the capture, which goes to normalizeClipboardImageSrc
    // as it is.
    static const QRegularExpression tag(
        QStringLiteral("<[iI][mM][gG][^>]+[sS][rR][cC]=([^ \\t\\n\\r\\f>]+)"));
    QStringList sources;
    QSet<QString> seen;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        // Duplicates are judged after normalisation, and the first occurrence fixes the place in
        // the list. checkPaste compares whole lists, so the order counts too.
        const auto source = rich_text::normalizeClipboardImageSrc(it.next().captured(1));
        if (source && !seen.contains(*source)) {
            seen.insert(*source);
            sources.append(*source);
        }
    }
    return sources;
}

bool modelRichHtml(const std::optional<QString> &html) {
    // The lazy "[\s\S]*?" lets a proof span line breaks and stops at the first "-->", so content
    // after it is kept.
    static const QRegularExpression proof(
        QStringLiteral("<!--vorlin-quill-proof-v1:[\\s\\S]*?-->"));
    static const QRegularExpression documentTag(QStringLiteral(
        "</?([hH][tT][mM][lL]|[hH][eE][aA][dD]|[mM][eE][tT][aA]|[bB][oO][dD][yY])[^>]*>"));
    static const QRegularExpression anyTag(QStringLiteral("<[a-zA-Z][^>]*>"));
    if (!html)
        return false;
    QString rest = *html;
    rest.replace(QStringLiteral("<!--vorlin-quill-internal-->"), QString());
    rest.replace(QStringLiteral("<!--zov-quill-internal-->"), QString());
    rest.replace(proof, QString());
    rest = rest.trimmed();
    if (rest.isEmpty())
        return false;
    // Document tags go before the search for a tag, or a bare wrapper would count as rich:
    // `<body>x</body>` leaves "x" and gives false, `<body><b>x</b></body>` leaves `<b>x</b>` and
    // gives true.
    rest.replace(documentTag, QString());
    rest = rest.trimmed();
    return !rest.isEmpty() && rest.contains(anyTag);
}

const QRegularExpression &markerExpression() {
    // The payload is one or more characters other than "]", so "[[math:]]" is no marker.
    static const QRegularExpression marker(QStringLiteral("\\[\\[math:([^\\]]+)\\]\\]"));
    return marker;
}

void checkPaste(const QString &html, const QString &text) {
    const QStringList sources = rich_text::extractImageSrcs(html);
    QSet<QString> distinct;
    for (const QString &source : sources) {
        require(!source.isEmpty() && !source.contains(u' ') && !source.contains(u'>'),
                "an image source holds a space or \">\", or nothing");
        distinct.insert(source);
    }
    require(distinct.size() == sources.size(), "an image source twice");

    // The plain text is tried as an image source by itself, apart from the sources found in the
    // HTML.
    if (const auto source = rich_text::normalizeClipboardImageSrc(text))
        require(!source->isEmpty() && *source == source->trimmed(), "an untrimmed image source");

    if (const auto data = rich_text::parseDataUrl(text)) {
        require(!data->bytes.isEmpty(), "a data URL without data");
        require(data->mimeType.contains(u'/') && data->mimeType == data->mimeType.toLower(),
                "a data URL's MIME type");
    }

    const QString normalised = rich_text::normalizeClipboardPlainText(text);
    for (const QChar c : normalised)
        require(c != u'\r' && c != u'\u2028' && c != u'\u2029' && c != u'\u200B' && c != u'\uFEFF',
                "a line break or invisible character left in pasted text");
    // Normalising must be idempotent, so text that has already been through it may go through
    // again.
    require(rich_text::normalizeClipboardPlainText(normalised) == normalised,
            "pasted text normalised twice changes");
    // Normalising already puts percent escapes in upper case ("%d0" as "%D0"), so doing it again
    // must find nothing to change.
    require(rich_text::upperCasePercentEscapes(normalised) == normalised,
            "a lower-case escape left in pasted text");

    // Both run at any length, so long inputs exercise them too; only the comparison below is
    // limited.
    const bool rich = rich_text::detail::hasRichHtmlPayload(html);
    const bool handled = rich_text::detail::shouldHandlePlainMathMarker(html, text);

    if (html.size() <= modelLimit && text.size() <= modelLimit) {
        require(sources == modelImageSrcs(html), "image sources differ from the expression's");
        require(rich == modelRichHtml(html), "rich HTML differs from the expression's");
        // Rich HTML takes precedence: a marker in the plain text counts only when the HTML is not
        // rich.
        require(handled == (!rich && markerExpression().match(text).hasMatch()),
                "the marker test differs from the expression's");
    }
}

void checkMarkers(const QString &text) {
    // The bold attribute is a tracer: text left around the markers must keep it, while the
    // formulas made from markers must carry no attributes.
    const delta::Delta input = delta::Delta().insert(text, {{"bold", true}});
    const delta::Delta cleaned = rich_text::cleanExternalDelta(input);
    require(cleaned.isDocument(), "cleaning made a change");
    // Cleaning must leave embeds in the form normalizeDeltaEmbedData gives, so a second pass over
    // them is a no-op.
    require(rich_text::normalizeDeltaEmbedData(cleaned) == cleaned, "embeds rewritten");
    QStringList latexes;
    for (const delta::Op &op : cleaned.ops()) {
        if (!op.isEmbed()) {
            require(!op.text.isEmpty() && op.attributes.get() == delta::Json{{"bold", true}},
                    "a cleaned text lost its attributes or is empty");
            continue;
        }
        // The input held only text, so every embed here must come from a marker and decode as a
        // formula.
        const auto formula = rich_text::decodeMathInsert(op.embed);
        require(formula && formula->templateId && op.attributes.is_null(),
                "a marker's formula without a template id or with attributes");
        latexes.append(formula->latex);
    }
    if (text.size() > modelLimit)
        return;
    QStringList expected;
    qsizetype markerLength = 0;
    for (auto it = markerExpression().globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const QString payload = match.captured(1);
        // A payload that does not decode as a URI component stands as the LaTeX unchanged.
        expected.append(rich_text::decodeUriComponent(payload).value_or(payload));
        // A formula embed counts as one character, so each marker shortens the text by its length
        // less one. In "a[[math:x]]b" the marker takes 10 of 12 characters, markerLength becomes
        // 9, and 3 remain: a, the formula and b.
        markerLength += match.capturedLength() - 1;
    }
    require(latexes == expected, "formulas differ from the expression's markers");
    require(rich_text::insertedLengthOfDelta(cleaned) == text.size() - markerLength,
            "the cleaned delta's length");
}

void checkFormats(const QString &text) {
    // The raw text stands in for a stored answer, so it need not be JSON at all; whatever comes
    // back must be a fixed point of the function.
    const QString canonical = rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(text);
    require(rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(canonical) == canonical,
            "a canonical answer canonicalised again changes");
    const delta::Delta answer = rich_text::decodeRestrictedFinalAnswerDocument(text);
    // The closing newline is required for any input, the empty text included.
    require(answer.isDocument() && answer.plainText().endsWith(u'\n'), "a final answer's document");

    const delta::Delta title = rich_text::titleToDocument(text);
    require(title.isDocument() && title.plainText().endsWith(u'\n'), "a title's document");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    const char *data = reinterpret_cast<const char *>(bytes);
    // Only the first NUL splits; later ones stay in the text. A NUL at the very start gives empty
    // HTML, and one at the very end gives empty text.
    std::size_t split = 0;
    while (split < size && data[split] != '\0')
        ++split;
    const QString whole = QString::fromUtf8(data, qsizetype(size));
    const QString html = split < size ? QString::fromUtf8(data, qsizetype(split)) : whole;
    const QString text =
        split < size ? QString::fromUtf8(data + split + 1, qsizetype(size - split - 1)) : whole;
    checkPaste(html, text);
    checkMarkers(text);
    checkFormats(text);
    return 0;
}
