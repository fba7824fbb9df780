#include "lib/rich_text/clipboard_text.h"
#include "lib/rich_text/math_payload.h"
#include "lib/rich_text/title_delta.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using delta::Delta;
using delta::Json;

namespace delta {
// Prints a Delta's JSON; defined with the Delta tests of this executable.
void PrintTo(const Delta &value, std::ostream *out);
}  // namespace delta

namespace {

// UTF-16 literals keep a leading U+FEFF and surrogate pairs exactly as written.
QString t(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

std::optional<QString> optionalText(const char16_t *text) {
    return text ? std::optional(t(text)) : std::nullopt;
}

std::string shown(const char16_t *text) {
    return text ? t(text).toStdString() : std::string("(none)");
}

TEST(ClipboardText, RichHtmlPayload) {
    const struct {
        const char16_t *html;  // null: no HTML on the clipboard
        bool rich;
    } rows[] = {
        {nullptr, false},
        {u"", false},
        {u" \n\t", false},
        {u"just text", false},
        {u"<html><head><meta charset=\"utf-8\"></head><body>text</body></html>", false},
        {u"<HTML>\n<Body class=x>text</BODY></Html>", false},
        // A tag whose name begins with one of the words goes too.
        {u"<header>x</header><htmlish><metadata>", false},
        {u"<p>x</p>", true},
        {u"<html><body><p>x</p></body></html>", true},
        {u"<span>x", true},
        {u"<img src=a.png>", true},
        // Not tags: no letter after "<", or no ">" after it.
        {u"x</p>", false},
        {u"a < b > c", false},
        {u"<1>", false},
        {u"<!-- note -->", false},
        {u"<b", false},
        {u"<html", false},
        // A document tag runs to its first ">", taking what lies inside.
        {u"<html <p>", false},
        // What a removal joins is looked at again by the next step.
        {u"<<html>p>", true},
        // The program's markers are no content.
        {u"<!--vorlin-quill-internal--><!--zov-quill-internal-->", false},
        {u"<!--vorlin-quill-internal--><html><body>[[math:x]]</body></html>", false},
        {u"<!--zov-quill-internal--><b>x</b>", true},
        {u"<!--vorlin-quill-proof-v1:<p>signed</p>-->", false},
        {u"<!--vorlin-quill-proof-v1:\n<p>across\nlines</p>\n-->text", false},
        // The proof comment ends at the nearest "-->".
        {u"<!--vorlin-quill-proof-v1:a--><p>b</p>-->", true},
        {u"<!--vorlin-quill-proof-v1:a--><!--vorlin-quill-proof-v1:<i>-->", false},
        // Without its end, or in another case, it is no proof comment.
        {u"<!--vorlin-quill-proof-v1:<p>x</p>", true},
        {u"<!--VORLIN-QUILL-PROOF-V1:<p>x</p>-->", true},
        // The internal markers go first, in this order, then the proof comments: a removal can
        // join a tag, another marker or a proof comment, or take a "-->" out of one.
        {u"<<!--vorlin-quill-internal-->p>", true},
        {u"<<!--zov-<!--vorlin-quill-internal-->quill-internal-->p>", true},
        {u"<!--vorlin<!--zov-quill-internal-->-quill-proof-v1:<p>x</p>-->", false},
        {u"<!--vorlin-quill-proof-v1:a<!--zov-quill-internal--><p>b</p>-->", false},
        // Each removal is one pass: what it joins is not removed again by the same step.
        {u"<<!--vorlin-<!--vorlin-quill-internal-->quill-internal-->p>", false},
        {u"<<!--zov-<!--zov-quill-internal-->quill-internal-->p>", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(rich_text::detail::hasRichHtmlPayload(optionalText(row.html)), row.rich)
            << shown(row.html);
}

TEST(ClipboardText, PlainMarkerTest) {
    const struct {
        const char16_t *html;
        const char16_t *text;
        bool handled;
    } rows[] = {
        {nullptr, u"a [[math:x%5E2]] b", true},
        {nullptr, u"[[math:x]]", true},
        {u"<p>a [[math:x]]</p>", u"a [[math:x]]", false},
        {u"<html><body>a [[math:x]]</body></html>", u"a [[math:x]]", true},
        {u"<!--vorlin-quill-internal-->", u"[[math:x]]", true},
        // No complete marker: the text is pasted as it is.
        {nullptr, u"plain", false},
        {nullptr, u"[[math:", false},
        {nullptr, u"[[math:]]", false},
        {nullptr, u"[[math:x]", false},
        {nullptr, u"[[math:a]b]]", false},
        {nullptr, u"[[Math:x]]", false},
        // A complete marker after unclosed starts.
        {nullptr, u"[[math:[[math:[[math:x]]", true},
        {nullptr, u"[[math:]] [[math:y]]", true},
    };
    for (const auto &row : rows)
        EXPECT_EQ(
            rich_text::detail::shouldHandlePlainMathMarker(optionalText(row.html), t(row.text)),
            row.handled)
            << shown(row.html) << " | " << shown(row.text);
}

TEST(ClipboardText, ImageSourcesOfHtml) {
    const struct {
        const char16_t *html;
        std::vector<const char16_t *> sources;
    } rows[] = {
        {u"", {}},
        {u"<p>no image</p>", {}},
        {u"<img src=\"a.png\">", {u"a.png"}},
        {u"<IMG alt=x SRC='b.png' />", {u"b.png"}},
        {u"<p><img class=x src=\"data:image/png;base64,AAAA\"></p>",
         {u"data:image/png;base64,AAAA"}},
        // Each source once, at its first place.
        {u"<img src=b><img src=a><img src=\"b\">", {u"b", u"a"}},
        // The last "src=" of the tag, even when it ends another attribute's name.
        {u"<img src=x data-src=y>", {u"y"}},
        {u"<img data-src=y src=x>", {u"x"}},
        // ... unless nothing usable follows it.
        {u"<img src=x data-src=>", {u"x"}},
        {u"<img src=x data-src= y>", {u"x"}},
        // "src=" needs a character of the tag before it, and a value.
        {u"<imgsrc=a>", {}},
        {u"<img>", {}},
        {u"<img src=>", {}},
        {u"<img src= a>", {}},
        // The tag ends at its first ">", even inside quotes; without one it runs to the end.
        {u"<img alt=\">\" src=a>", {}},
        {u"<img src=a", {u"a"}},
        {u"<img src=a <img src=b>", {u"b"}},
        {u"<img src=a alt=x><img src=b>", {u"a", u"b"}},
        {u"<img src=\"a b.png\">", {u"\"a"}},
        {u"<img src=a\n>", {u"a"}},
        // Attributes on lines of their own.
        {u"<img\n src=\"http://h/a.png\"\n\talt=x><img src=\tb src=c>", {u"http://h/a.png", u"c"}},
        {u"<img src=url('c.png')>", {u"c.png"}},
        // Values that normalise to nothing are skipped.
        {u"<img src=\"\"><img src=''><img src='><img src=a>", {u"a"}},
        // ASCII letter case only.
        {u"<img ſrc=a>", {}},
    };
    for (const auto &row : rows) {
        QStringList expected;
        for (const char16_t *source : row.sources)
            expected.append(t(source));
        EXPECT_EQ(rich_text::extractImageSrcs(t(row.html)), expected) << shown(row.html);
    }
}

TEST(ClipboardText, NormalisedImageSources) {
    const struct {
        const char16_t *value;
        const char16_t *source;
    } rows[] = {
        {nullptr, nullptr},
        {u"", nullptr},
        {u" \t", nullptr},
        {u" a.png ", u"a.png"},
        {u"url(a.png)", u"a.png"},
        {u"url('a.png')", u"a.png"},
        {u"url(\"a.png\")", u"a.png"},
        {u"url()", nullptr},
        // Quotes inside url( ) after a space are not at its ends.
        {u"url( 'a.png' )", u"'a.png'"},
        {u"URL(a.png)", u"URL(a.png)"},
        {u"url(a.png", u"url(a.png"},
        {u"\"a.png\"", u"a.png"},
        {u"'a.png'", u"a.png"},
        {u"\" a.png \"", u"a.png"},
        {u"\"'a.png'\"", u"'a.png'"},
        {u"\"a.png'", u"\"a.png'"},
        {u"\"", nullptr},
        {u"'", nullptr},
        {u"\"\"", nullptr},
        {u"\"a", u"\"a"},
    };
    for (const auto &row : rows) {
        const std::optional<QString> source =
            rich_text::normalizeClipboardImageSrc(optionalText(row.value));
        EXPECT_EQ(source, optionalText(row.source)) << shown(row.value);
    }
}

TEST(ClipboardText, DataUrls) {
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const struct {
        const char16_t *url;
        std::optional<QByteArray> bytes;
        const char16_t *mimeType = nullptr;
    } rows[] = {
        {u"data:image/png;base64,iVBORw0KGgo=", png, u"image/png"},
        {u"data:image/png;base64,iVBORw0KGgo", png, u"image/png"},
        {u"data:image/png;base64,iVBO\r\nRw0K Ggo=", png, u"image/png"},
        {u"data:image/png;base64,iVBORw0KGgo%3D", png, u"image/png"},
        {u"DATA:Image/PNG;BASE64,iVBORw0KGgo=", png, u"image/png"},
        {u"data:image/png;charset=x;base64,iVBORw0KGgo=", png, u"image/png"},
        {u"data:;base64,SGk=", QByteArray("Hi"), u"text/plain"},
        {u"data:,Hello%2C%20World", QByteArray("Hello, World"), u"text/plain"},
        {u"data:,a,b", QByteArray("a,b"), u"text/plain"},
        {u"data:text/plain;charset=utf-8,%E4%B8%AD", QByteArray("\xE4\xB8\xAD"), u"text/plain"},
        {u"data:,中+", QByteArray("\xE4\xB8\xAD+"), u"text/plain"},
        {u"data:;charset=utf-8,x", QByteArray("x"), u"text/plain"},
        {u"data:text/html;charset=\"utf-8\",<p>", QByteArray("<p>"), u"text/html"},
        // Parse failures.
        {u"data:image/png", std::nullopt},
        {u"image/png;base64,iVBORw0KGgo=", std::nullopt},
        {u" data:,x", std::nullopt},
        {u"data:image;base64,AAAA", std::nullopt},
        {u"data:a/b/c,x", std::nullopt},
        {u"data:image/p ng,x", std::nullopt},
        {u"data:base64,SGk=", std::nullopt},
        {u"data:image/png;charset,AAAA", std::nullopt},
        {u"data:image/png;base64;x=y,AAAA", std::nullopt},
        // Decoding failures.
        {u"data:,50%", std::nullopt},
        {u"data:,%zz", std::nullopt},
        {u"data:,%4", std::nullopt},
        {u"data:image/png;base64,S", std::nullopt},
        {u"data:image/png;base64,SG=k", std::nullopt},
        {u"data:image/png;base64,SGk==", std::nullopt},
        {u"data:image/png;base64,S===", std::nullopt},
        {u"data:image/png;base64,!!!!", std::nullopt},
        {u"data:image/png;base64,====", std::nullopt},
        // No data.
        {u"data:,", std::nullopt},
        {u"data:image/png;base64,", std::nullopt},
        {u"data:image/png;base64,%20", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(shown(row.url));
        const std::optional<rich_text::ParsedDataUrl> parsed = rich_text::parseDataUrl(t(row.url));
        ASSERT_EQ(parsed.has_value(), row.bytes.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->bytes, *row.bytes);
            EXPECT_EQ(parsed->mimeType, t(row.mimeType));
        }
    }
}

TEST(ClipboardText, NormalisedPlainText) {
    const struct {
        const char16_t *text;
        const char16_t *normalised;
    } rows[] = {
        {u"", u""},
        {u"a\r\nb", u"a\nb"},
        {u"a\rb", u"a\nb"},
        {u"\r\r\n\n\r", u"\n\n\n\n"},
        {u"a\u2028b\u2029c", u"a\nb\nc"},
        {u"\uFEFFa\u200Bb\uFEFF", u"ab"},
        // A removal does not join a carriage return to a line feed.
        {u"\r\u200B\n", u"\n\n"},
        {u"%2f%3a%e4%B8%ad", u"%2F%3A%E4%B8%AD"},
        {u"https://x.example/a%c3%a9?q=%7e", u"https://x.example/a%C3%A9?q=%7E"},
        {u"%%2f", u"%%2F"},
        {u"%2g %g2 100% %2", u"%2g %g2 100% %2"},
        {u"%ａｂ", u"%ａｂ"},
        // The escape split by a zero-width space is one once it is removed.
        {u"%2\u200Bf", u"%2F"},
        {u"x\r\n\u2028[[math:a%2b]]\u200B%2f", u"x\n\n[[math:a%2B]]%2F"},
        {u"中文 😀", u"中文 😀"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(rich_text::normalizeClipboardPlainText(t(row.text)), t(row.normalised))
            << shown(row.text);

    // Escapes alone: line breaks and invisible characters stay.
    EXPECT_EQ(rich_text::upperCasePercentEscapes(t(u"\r\u200B%ff%")), t(u"\r\u200B%FF%"));
}

// The least a pasted text inserts, told without normalising it: what the normalised text
// inserts with its formula markers turned into formulas, the shortest a paste makes of it.
TEST(ClipboardText, LeastPastedLength) {
    const struct {
        const char16_t *text;
        qsizetype least;
    } rows[] = {
        {u"", 0},
        {u"abc", 3},
        {u"a\r\nb\r\n", 4},
        {u"\r\r\n\n\r", 4},
        {u"a\u2028b\u2029c", 5},
        {u"\uFEFFa\u200Bb\uFEFF\u200B", 2},
        {u"\r\u200B\n", 2},
        {u"中文 😀", 5},
        {u"x[[math:a+b]]y", 3},
        {u"[[math:x]][[math:y]]", 2},
        {u"[[ma\u200Bth:x]\u200B]", 1},
        {u"[[[math:x]]", 2},
        {u"[[m[[math:x]]", 4},
        {u"[[math:a[[math:b]]", 1},
        {u"[[math:x]]]", 2},
        // No marker: an empty payload, one "]", no end.
        {u"[[math:]]", 9},
        {u"[[math:]][[math:y]]", 10},
        {u"[[math:x]y]]", 12},
        {u"[[math:x", 8},
        {u"[[math:x\r\n]", 10},
        {u"a[[math:%5Cfrac%7B1%7D%7B2%7D]]b", 3},
    };
    for (const auto &row : rows) {
        const QString text = t(row.text);
        const QString normalised = rich_text::normalizeClipboardPlainText(text);
        const Delta marked = rich_text::cleanExternalDelta(Delta().insert(normalised));
        EXPECT_EQ(rich_text::leastPastedTextLength(text), row.least) << shown(row.text);
        EXPECT_EQ(rich_text::leastPastedTextLength(text), marked.insertedLength())
            << shown(row.text);
        EXPECT_LE(rich_text::leastPastedTextLength(text), normalised.size()) << shown(row.text);
        // The formulas the same paste makes.
        const auto formulas = std::count_if(marked.ops().begin(), marked.ops().end(),
                                            [](const delta::Op &op) { return op.isEmbed(); });
        EXPECT_EQ(rich_text::pastedFormulaCount(text, 100), formulas) << shown(row.text);
    }
}

// Told against a room, the count stops once it passes the room, giving room + 1, and is exact
// up to it: a marker's start read just before the room may still shrink what follows it.
TEST(ClipboardText, LeastPastedLengthStopsOncePastTheRoom) {
    const char16_t *const texts[] = {
        u"abc",
        u"aaaaa[[math:x]]",
        u"aaaaa[[math:x]]b",
        u"[[math:x]]]",
        u"[[math:x",
        u"ab[[math:]]cd",
        u"x\r\n[[ma\u200Bth:y]\u200B]z",
        u"[[math:a[[math:b]]c",
    };
    for (const char16_t *row : texts) {
        const QString text = t(row);
        const qsizetype whole = rich_text::leastPastedTextLength(text);
        for (qsizetype stop = 0; stop <= whole + 1; ++stop)
            EXPECT_EQ(rich_text::leastPastedTextLength(text, stop),
                      whole <= stop ? whole : stop + 1)
                << shown(row) << " against " << stop;
    }

    // Formulas are counted no further than past the bound they are told.
    const QString marked = QStringLiteral("a[[math:x]]").repeated(5);
    for (qsizetype stop = 0; stop <= 6; ++stop)
        EXPECT_EQ(rich_text::pastedFormulaCount(marked, stop), std::min<qsizetype>(5, stop + 1))
            << "against " << stop;

    // Megabytes against a final answer's room.
    const QString pasted = QString(5'000'000, u'y') + QStringLiteral("[[math:x]]");
    EXPECT_EQ(rich_text::leastPastedTextLength(pasted), 5'000'001);
    EXPECT_EQ(rich_text::leastPastedTextLength(pasted, 1000), 1001);
}

TEST(ClipboardText, InsertedLengthOfDeltas) {
    const Json image = {{"image", "a.png"}};
    const struct {
        const char *name;
        Delta delta;
        qsizetype length;
    } rows[] = {
        {"nothing", Delta(), 0},
        {"retain and delete", Delta().retain(3).remove(2), 0},
        {"text", Delta().insert("abc"), 3},
        {"a surrogate pair counts two", Delta().insert(t(u"😀")), 2},
        {"an embed counts one", Delta().insertEmbed(image, {{"width", "3"}}), 1},
        {"mixed",
         Delta().retain(2).insert("ab", {{"bold", true}}).insertEmbed(image).insert("\n").remove(1),
         4},
    };
    for (const auto &row : rows)
        EXPECT_EQ(rich_text::insertedLengthOfDelta(row.delta), row.length) << row.name;
}

TEST(ClipboardText, EmbedsAreAlreadyInTheirJsonForm) {
    const Delta rows[] = {
        Delta(),
        Delta().insert("a\n"),
        Delta()
            .retain(1)
            .insertEmbed({{"image", "a.png"}}, {{"width", "3"}})
            .insertEmbed(rich_text::buildLegacySafeMathInsert(t(u"x"), 12.0, t(u"id")))
            .insert("b", {{"bold", true}})
            .remove(2),
    };
    for (const Delta &delta : rows) {
        const Delta normalised = rich_text::normalizeDeltaEmbedData(delta);
        EXPECT_EQ(normalised, delta);
        EXPECT_EQ(normalised.toJsonText(), delta.toJsonText());
    }
}

// Megabytes of unclosed starts: the scans skip what cannot match without losing what can. At
// five million characters a scan that started again at each start would outlast the test's
// time-out.
TEST(ClipboardText, LongUnclosedInputs) {
    constexpr qsizetype length = 5'000'000;
    const auto repeatedTo = [](const QString &start) {
        return start.repeated(length / start.size() + 1);
    };
    const QString images = repeatedTo(t(u"<img"));
    EXPECT_TRUE(rich_text::extractImageSrcs(images).isEmpty());
    EXPECT_EQ(rich_text::extractImageSrcs(images + t(u" src=a")), QStringList{t(u"a")});
    EXPECT_FALSE(rich_text::detail::hasRichHtmlPayload(images));
    EXPECT_TRUE(rich_text::detail::hasRichHtmlPayload(images + u'>'));

    const QString proofs = repeatedTo(t(u"<!--vorlin-quill-proof-v1:<i"));
    EXPECT_FALSE(rich_text::detail::hasRichHtmlPayload(proofs));
    EXPECT_FALSE(rich_text::detail::hasRichHtmlPayload(proofs + t(u"-->")));
    EXPECT_TRUE(rich_text::detail::hasRichHtmlPayload(proofs + t(u"<p>")));

    const QString starts = repeatedTo(t(u"[[math:"));
    EXPECT_FALSE(rich_text::detail::shouldHandlePlainMathMarker(std::nullopt, starts));
    EXPECT_EQ(rich_text::cleanExternalDelta(Delta().insert(starts)), Delta().insert(starts));
    // The leftmost start takes every later one into its payload.
    EXPECT_TRUE(rich_text::detail::shouldHandlePlainMathMarker(std::nullopt, starts + t(u"x]]")));
    const Delta cleaned = rich_text::cleanExternalDelta(Delta().insert(starts + t(u"x]]")));
    ASSERT_EQ(cleaned.ops().size(), 1u);
    const auto formula = rich_text::decodeMathInsert(cleaned.ops()[0].embed);
    ASSERT_TRUE(formula);
    EXPECT_EQ(formula->latex, starts.mid(7) + u'x');
}

}  // namespace
