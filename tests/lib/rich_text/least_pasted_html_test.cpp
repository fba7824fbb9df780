// The least a paste of HTML inserts, told before the conversion: never more than what the
// conversion and the rich-delta hook (formula markers turned into formulas) really insert, on
// hand-picked pages and on random ones; exact below the room it stops at.

#include "lib/rich_text/html_to_delta.h"
#include "lib/rich_text/title_delta.h"
#include "support/property_scale.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string_view>

namespace {

using namespace std::string_view_literals;

constexpr qsizetype noStop = std::numeric_limits<qsizetype>::max() - 1;

// Code units as they are: lone surrogates and NUL kept.
QString htmlOf(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

// What pasting the HTML inserts with the system's hooks; none when the conversion refuses it.
std::optional<qsizetype> pastedHtmlLength(const QString &html) {
    const std::optional<delta::Delta> converted = rich_text::htmlToDelta(html);
    if (!converted)
        return std::nullopt;
    return rich_text::cleanExternalDelta(*converted).insertedLength();
}

TEST(LeastPastedHtml, NeverCountsWhatTheConversionMayLeaveOut) {
    const struct {
        std::u16string_view html;
        qsizetype least;
    } rows[] = {
        {u""sv, 0},
        {u"plain words"sv, 10},
        {u"<p>a</p><p>b</p>"sv, 2},
        // White space collapses or goes, references may stand for white space.
        {u"<div>  a \n\t b  </div>"sv, 2},
        {u"x &nbsp; y"sv, 2},
        {u"&#32;&#9;&Tab;&NewLine;"sv, 0},
        {u"a&amp;b c"sv, 2},
        {u"a<br>b<br>"sv, 2},
        // Markup: comments, doctypes, bogus comments, attributes holding ">".
        {u"<!DOCTYPE html><!-- hidden <p>x</p> -->shown"sv, 5},
        {u"<!-->visible<!--->too<!-- a --!>b<!-- <!-- -- > -->c"sv, 12},
        {u"<!--><iframe>a-->x</iframe>y"sv, 1},
        {u"<?xml version=\"1.0\"?><p title='a>b' data-x=\"c>d\" e=f>text</p>"sv, 4},
        {u"<p a=\"1\"b='2'/c>d</p>"sv, 1},
        {u"</>x</ p>y<!x>z"sv, 3},
        {u"<![CDATA[c>d]]>e"sv, 5},
        {u"<![CDATA[<iframe>]]>x</iframe>y"sv, 5},
        {u"a < b > c <"sv, 6},
        {u"<p>open <b attr=\"never closed>more"sv, 4},
        // Text the conversion drops, or the parser takes as raw text.
        {u"<script>if (a < b) { s = '</p>' }</script>after"sv, 5},
        {u"<SCRIPT>x</script >after"sv, 5},
        {u"<script>s = '</scripty>'</script>after"sv, 5},
        {u"<style>p { color: red }</style>styled"sv, 6},
        {u"<title>T</title><textarea>typed</textarea><iframe>f</iframe>body"sv, 4},
        {u"<xmp><b>raw</b></xmp>after"sv, 5},
        {u"<xmp>[[math:<p></xmp>x]]y"sv, 2},
        // Text in cells and captions counts, tables within tables too; among the rows the
        // parser moves text before the table, where it counts nothing.
        {u"<table><tr><td>cell</td></tr></table>after"sv, 9},
        {u"<table><caption>标题</caption><tr><th>a</th><td>b</td></tr></table>"sv, 4},
        {u"<table>loose<tr><td>x</td></tr></table>"sv, 1},
        {u"<table><tr><td>1<table><tr><td>2</td></tr></table></td></tr></table>3"sv, 3},
        {u"<table><table></table>x"sv, 1},
        {u"<table><tr><td>a<td>b<tr><td>c</table>d"sv, 4},
        {u"<table><colgroup><col></colgroup><tbody><tr><td>a</td></tr></tbody></table>"sv, 1},
        {u"<table><tr><td>ab</td><br><img src=\"https://x/a.png\"><td>cd</td></tr></table>"sv, 4},
        // A bracket moved before the table may open a marker that swallows the cells: the
        // count goes back to where it was before the table, and stops.
        {u"x<table><tr><td>y]]</td></tr>[[math:</table>"sv, 1},
        {u"x<table><tr><td>y]]</td></tr>&#91;[math:</table>"sv, 1},
        {u"x<table><tr><td>y]]</td><p>[[math:</p></tr></table>"sv, 1},
        {u"x<table><tr><td>y]]</td></tr></table><table>[[math:</table>"sv, 4},
        {u"x<table><tr><td><table><tr><td>y]]</td></tr></table></td></tr>[[math:</table>"sv, 1},
        {u"x<table><tr><td>y]]</td><td>z<svg></svg></td></tr>[[math:</table>"sv, 1},
        // Images and formulas insert one character each; not counted.
        {u"<img src=\"https://x/a.png\"><img src=\"data:image/png;base64,AA==\">"sv, 0},
        {u"[[math:x^2]] and [[math:y]]"sv, 5},
        {u"&#91;[math:x]]"sv, 1},
        {u"&#x5b;&lsqb;math:x]]]tail"sv, 6},
        {u"&lbrack;[math:x]&#93;tail"sv, 1},
        {u"[[ma<b>th:x</b>]]"sv, 1},
        {u"<table><td>[[math:</table>x]]y"sv, 2},
        // A picture counts nothing, and the text after it counts once it surely ends: its end
        // tag outside comments and CDATA, pictures within it, a "[" in its text opening a marker.
        {u"in<svg><text>drawn</text></svg>after"sv, 7},
        {u"<svg viewBox=\"0 0 8 8\"><title>图标</title><g><path d=\"M0 0h8\"/></g><svg/></svg>甲乙"sv,
         2},
        {u"<svg><svg><g></g></svg>x</svg>y"sv, 1},
        {u"<svg><!-- </svg> --><![CDATA[</svg>]]></svg>x"sv, 1},
        {u"<svg/>x<svg a=b/>y</svg>z"sv, 2},
        {u"<svg><text>[[math:</text></svg>abc]]d"sv, 2},
        // Where the parser may leave the picture otherwise, or it never ends, the count stops.
        {u"<svg><p>x</p></svg>y"sv, 0},
        {u"<svg><foreignObject><style></svg>x</style></foreignObject></svg>y"sv, 0},
        {u"<svg><title><b>t</b></title></svg>x"sv, 0},
        {u"a<svg><g>b"sv, 1},
        // Where the rules grow subtle the count stops.
        {u"<select><option>o</option></select>after"sv, 0},
        {u"<noscript>n</noscript>after"sv, 0},
        {u"<template>t</template>after"sv, 0},
        {u"<object>o</object>after"sv, 0},
        {u"<frameset><frame></frameset>text"sv, 0},
        {u"x<plaintext><b>y</b>"sv, 1},
        {u"<script><!-- document.write('<script>x</script>') --></script>after"sv, 0},
        // Characters that may not survive: NUL, controls, a lone surrogate, invisible ones.
        {u"a\u0000b\u0001c\u007F\u0085d\uFEFF\u200Be"sv, 5},
        {u"\U0001F600 \xD800 x"sv, 2},
        {u"<pre>  keep\n  this  </pre>"sv, 8},
    };
    for (const auto &row : rows) {
        const QString html = htmlOf(row.html);
        SCOPED_TRACE(html.toStdString());
        const qsizetype least = rich_text::leastPastedHtmlLength(html, noStop);
        EXPECT_EQ(least, row.least);
        const std::optional<qsizetype> pasted = pastedHtmlLength(html);
        ASSERT_TRUE(pasted.has_value());
        EXPECT_LE(least, *pasted);
    }
}

// The property both random tests check, over `rounds` pages drawn by `randomPage` from `seed`:
// the least count never passes what the conversion inserts, and given a room it stops past it,
// exact up to it. A failure names the round and the page.
void expectLeastNeverPassesTheConversion(std::uint32_t seed, int rounds,
                                         QString (*randomPage)(std::mt19937 &)) {
    std::mt19937 random(seed);
    const int drawn = test_support::propertyRounds(rounds);
    for (int round = 0; round < drawn; ++round) {
        const QString html = randomPage(random);
        const std::optional<qsizetype> pasted = pastedHtmlLength(html);
        if (!pasted)
            continue;
        const qsizetype least = rich_text::leastPastedHtmlLength(html, noStop);
        ASSERT_LE(least, *pasted) << "round " << round << ": " << html.toStdString();
        for (const qsizetype stop : {qsizetype(0), least - 1, least, least + 3})
            if (stop >= 0)
                ASSERT_EQ(rich_text::leastPastedHtmlLength(html, stop),
                          least <= stop ? least : stop + 1)
                    << "round " << round << ", stop " << stop << ": " << html.toStdString();
    }
}

// Pages made of pieces that meet each other in every way: tags the count treats apart, quotes
// and ">" in attributes, comments and raw text left open, references, marker parts, brackets.
QString randomPage(std::mt19937 &random) {
    static const char16_t *const pieces[] = {
        u"<p>",
        u"</p>",
        u"<b>",
        u"</b>",
        u"<div>",
        u"</div>",
        u"<br>",
        u"</br>",
        u"<table>",
        u"</table>",
        u"<tr>",
        u"<td>",
        u"</td>",
        u"<caption>",
        u"<script>",
        u"</script>",
        u"</script ",
        u"<style>",
        u"</style>",
        u"<title>",
        u"</title>",
        u"<textarea>",
        u"</textarea>",
        u"<select>",
        u"</select>",
        u"<svg>",
        u"</svg>",
        u"<svg viewBox='0 0 8 8'>",
        u"<svg/>",
        u"<g>",
        u"</g>",
        u"<path d=\"M0 0\"/>",
        u"<text>",
        u"</text>",
        u"<desc>",
        u"</desc>",
        u"<foreignObject>",
        u"<span>",
        u"<math>",
        u"<template>",
        u"<noscript>",
        u"<xmp>",
        u"</xmp>",
        u"<plaintext>",
        u"<iframe>",
        u"</iframe>",
        u"<frameset>",
        u"<object>",
        u"<!--",
        u"-->",
        u"--!>",
        u"<![CDATA[",
        u"]]>",
        u"<!",
        u"<?",
        u">",
        u"<",
        u"</",
        u"/",
        u"&amp;",
        u"&#91;",
        u"&#x5D;",
        u"&lsqb;",
        u"&rsqb;",
        u"&",
        u"&#",
        u"&nbsp;",
        u"&#32;",
        u"[[math:",
        u"]]",
        u"[",
        u"]",
        u"x",
        u"yz",
        u" ",
        u"\n",
        u"\t",
        u"\r",
        u"中文",
        u"\U0001F600",
        u"\"",
        u"'",
        u"=",
        u"<a href=\"",
        u"<p title='",
        u"<img src=\"https://x/i.png\">",
        u"<pre>",
        u"<li>",
        u"\u0001",
        u"&lbrack;",
        u"&#X5B",
        u"<image>",
        u"<br/>",
        u"<h1>",
        u"</li>",
        u"<head>",
        u"<body>",
        u"</html>",
        u"<noembed>",
        u"</noframes>",
        u"<a>",
        u"</a>",
        u"<font color=red>",
        u"<p a=b=\"c\">",
    };
    std::uniform_int_distribution<int> count(1, 40);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    QString page;
    for (int n = count(random); n > 0; --n)
        page += htmlOf(pieces[piece(random)]);
    return page;
}

TEST(LeastPastedHtml, RandomPagesNeverCountMoreThanTheirConversionInserts) {
    expectLeastNeverPassesTheConversion(20261217, 3000, randomPage);
}

// Pages of tables: text before a table, then pieces of its structure opened and closed out of
// order, each followed half the time by a run of content (text, marker parts, brackets and
// references, elements, tags where the count stops) that lands in a cell or among the rows,
// where the parser moves it before the table.
QString randomTablePage(std::mt19937 &random) {
    static const char16_t *const structure[] = {
        u"<table>", u"</table>",  u"<tbody>",    u"</tbody>",   u"<thead>",
        u"<tr>",    u"</tr>",     u"<td>",       u"</td>",      u"<th>",
        u"</th>",   u"<caption>", u"</caption>", u"<colgroup>", u"<col>",
    };
    static const char16_t *const content[] = {
        u"[[math:",
        u"]]",
        u"x",
        u"[",
        u"]",
        u"&#91;",
        u"&#93;",
        u"&amp;",
        u"yz",
        u"中",
        u" ",
        u"<b>",
        u"</b>",
        u"<p>",
        u"</div>",
        u"<br>",
        u"<img src=\"https://x/i.png\">",
        u"<input>",
        u"<script>s</script>",
        u"<style>p{}</style>",
        u"<xmp>[</xmp>",
        u"<textarea>t</textarea>",
        u"<svg>",
        u"<select>",
        u"<template>",
        u"<!-- c -->",
    };
    std::uniform_int_distribution<int> steps(1, 16);
    std::uniform_int_distribution<int> run(0, 3);
    std::uniform_int_distribution<std::size_t> structurePiece(0, std::size(structure) - 1);
    std::uniform_int_distribution<std::size_t> contentPiece(0, std::size(content) - 1);
    // Half the content is a marker's two ends or a character, so that they meet often.
    std::uniform_int_distribution<std::size_t> markerPiece(0, 2);
    std::bernoulli_distribution marker(0.5);
    const auto addContent = [&](QString &page) {
        for (int n = run(random); n > 0; --n)
            page += htmlOf(content[marker(random) ? markerPiece(random) : contentPiece(random)]);
    };
    QString page;
    addContent(page);
    page += QStringLiteral("<table>");
    for (int n = steps(random); n > 0; --n) {
        page += htmlOf(structure[structurePiece(random)]);
        addContent(page);
    }
    return page;
}

TEST(LeastPastedHtml, RandomPagesOfTablesNeverCountMoreThanTheirConversionInserts) {
    expectLeastNeverPassesTheConversion(20261218, 20000, randomTablePage);
}

// Pages with pictures, as a copied page holds its icons: text, then pictures whose insides mix
// the elements of drawings with what leaves SVG or keeps it open (HTML elements, integration
// points, comments and CDATA hiding an end tag, pictures within pictures), each followed by
// text with marker parts and brackets.
QString randomPicturePage(std::mt19937 &random) {
    // The first four of each: text and a marker's parts, drawn a third of the time so that a
    // marker opened in a picture often meets its end after it.
    static const char16_t *const inside[] = {
        u"x",
        u"[[math:",
        u"]]",
        u"[",
        u"<g>",
        u"</g>",
        u"<path d=\"M0 0\"/>",
        u"<text>",
        u"</text>",
        u"<title>",
        u"</title>",
        u"<desc>",
        u"</desc>",
        u"<svg>",
        u"</svg>",
        u"<svg/>",
        u"<svg a=b/>",
        u"<p>",
        u"</p>",
        u"<b>",
        u"<span>",
        u"<table>",
        u"<td>",
        u"<foreignObject>",
        u"<style>",
        u"<![CDATA[",
        u"]]>",
        u"<!--",
        u"-->",
        u"<math>",
        u"<font color=red>",
        u"</br>",
        u"&#91;",
        u"<",
    };
    static const char16_t *const outside[] = {u"x", u"[[math:", u"]]",  u"[",    u"yz",   u"中",
                                              u"]", u" ",       u"<p>", u"</p>", u"&#91;"};
    std::uniform_int_distribution<int> pictures(1, 3);
    std::uniform_int_distribution<int> run(0, 8);
    std::uniform_int_distribution<std::size_t> markerPiece(0, 3);
    std::bernoulli_distribution marker(1.0 / 3);
    const auto piece = [&](const auto &pieces) {
        std::uniform_int_distribution<std::size_t> any(0, std::size(pieces) - 1);
        return htmlOf(pieces[marker(random) ? markerPiece(random) : any(random)]);
    };
    QString page;
    for (int picture = pictures(random); picture > 0; --picture) {
        for (int n = run(random); n > 0; --n)
            page += piece(outside);
        page += QStringLiteral("<svg>");
        for (int n = run(random); n > 0; --n)
            page += piece(inside);
        page += QStringLiteral("</svg>");
    }
    for (int n = run(random); n > 0; --n)
        page += piece(outside);
    return page;
}

TEST(LeastPastedHtml, RandomPagesWithPicturesNeverCountMoreThanTheirConversionInserts) {
    expectLeastNeverPassesTheConversion(20261219, 20000, randomPicturePage);
}

// Pages of tables as a report or a spreadsheet is copied: the text of their cells counts, so
// a page of megabytes is told too long for a small field, read no further than the tables that
// take it past the room.
TEST(LeastPastedHtml, CountsTheCellsOfPagesOfTables) {
    const QString row =
        QStringLiteral("<tr><td style=\"padding:4px\">第%1行</td><td>由已知条件可得</td>"
                       "<td><b>3&radic;3/4 a<sup>2</sup></b></td><td>证毕</td></tr>\n");
    QString report;
    QString sheet = QStringLiteral("<table><tbody>");
    for (int number = 0; number < 5'000; ++number) {
        if (number % 20 == 0)
            report += QStringLiteral("%1<table><caption>表%2</caption><tbody>")
                          .arg(number > 0 ? QStringLiteral("</tbody></table>") : QString())
                          .arg(number / 20);
        report += row.arg(number);
        sheet += row.arg(number);
    }
    report += QStringLiteral("</tbody></table>");
    sheet += QStringLiteral("</tbody></table>");
    for (const QString &page : {report, sheet}) {
        SCOPED_TRACE(page.left(60).toStdString());
        const qsizetype whole = rich_text::leastPastedHtmlLength(page, noStop);
        EXPECT_GT(whole, 5'000 * 16);
        EXPECT_EQ(rich_text::leastPastedHtmlLength(page, 1000), 1001);
        EXPECT_EQ(rich_text::leastPastedHtmlLength(page, whole), whole);
        const std::optional<qsizetype> pasted = pastedHtmlLength(page);
        ASSERT_TRUE(pasted.has_value());
        EXPECT_LE(whole, *pasted);
    }
}

// Megabytes of a copied page told too long for a small field: the count gives room + 1, read
// no further than that; the same page fits a field with room for it.
TEST(LeastPastedHtml, StopsOncePastTheRoom) {
    QString page = QStringLiteral("<html><body><!--StartFragment-->");
    for (int paragraph = 0; paragraph < 50'000; ++paragraph)
        page += QStringLiteral("<p style=\"color:#333\"><span>第%1段：</span><b>证毕</b>。</p>")
                    .arg(paragraph);
    const qsizetype whole = rich_text::leastPastedHtmlLength(page, noStop);
    EXPECT_GT(whole, 500'000);
    EXPECT_EQ(rich_text::leastPastedHtmlLength(page, 1000), 1001);
    EXPECT_EQ(rich_text::leastPastedHtmlLength(page, whole), whole);
}

}  // namespace
