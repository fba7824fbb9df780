// Pasted HTML that makes the HTML parser (gumbo 0.10.1) abort the process is refused before the
// parser sees it, as other HTML past the converter's limits is: the paste falls back to the
// plain text. Each refused row below aborted the test program before the scan refused it.

#include "lib/rich_text/html_to_delta.h"
#include "support/property_scale.h"

#include <QString>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>

namespace {

struct TrapCase {
    const char *name;
    const char *html;
};

TEST(HtmlParserTraps, RefusesNestingThatAbortsTheParser) {
    const TrapCase rows[] = {
        // An SVG or MathML element named like a table part or a select passes for the HTML one
        // when the parser resets its insertion mode; it then empties its stack.
        {"svg select in a table", "<table><svg><select><title><select><tr>"},
        {"upper case", "<TABLE><SVG><SELECT><TITLE><SELECT><TR>"},
        {"from a description", "<table><svg><select><desc><select></table>"},
        {"from a foreign object", "<table><svg><select><foreignObject><select><caption>"},
        {"mathml select from an mi", "<table><math><select><mi><select><td>"},
        {"mathml html annotation",
         "<table><math><select><annotation-xml encoding=text/html><select><table>"},
        {"svg cell", "<table><svg><td><title><select></table>"},
        {"mathml cell", "<table><math><td><annotation-xml encoding=text/html><select></table>"},
        {"in a cell", "<table><tr><td><svg><select><title><select></select></td>"},
        {"a template's row, no table", "<template><tr><svg><tr></tr><td><title><select></tr>"},
        {"in a copied price list",
         "<p>报价单</p><table><tr><td>单价</td><td><svg viewBox=\"0 0 8 8\"><select><title>图标"
         "<select><tr><td>9</td></tr></table>"},
        // The parser ignores these end tags inside the description's HTML; the scan cannot tell.
        {"svg left open by ignored end tags",
         "<table><svg><desc><p></desc></svg></p></desc><td><title><select></table>"},
        // The slash belongs to the unquoted value: the svg stays open.
        {"unquoted value ending in a slash", "<table><svg class=icon/><select><title><select><tr>"},
        // A CDATA section in an integration point, then text: the section's text is still
        // pending when the table's text comes.
        {"cdata in a description", "<table><svg><desc><![CDATA[a]]>b"},
        {"cdata in a title", "<table><svg><title><![CDATA[ab]]>x"},
        {"cdata in a row's foreign object", "<table><tr><svg><foreignObject><![CDATA[a]]> "},
        {"cdata in an mtext", "<table><math><mtext><![CDATA[a]]>&amp;"},
        {"cdata after an empty comment", "<table><svg><desc><!--><![CDATA[<p>]]>-->"},
    };
    for (const TrapCase &row : rows) {
        SCOPED_TRACE(row.name);
        const QString html = QString::fromUtf8(row.html);
        EXPECT_FALSE(rich_text::htmlToDelta(html).has_value());
        EXPECT_FALSE(rich_text::htmlWithinPasteLimits(html));
    }
}

struct OrdinaryCase {
    const char *name;
    const char *html;
    const char *text;  // the converted document's plain text
};

// What people copy holds tables, SVG icons, formulas and selects, even all together: none of it
// is refused.
TEST(HtmlParserTraps, ConvertsTablesIconsFormulasAndSelects) {
    const OrdinaryCase rows[] = {
        {"a spreadsheet's table",
         "<html><body><!--StartFragment--><table border=0><col width=72><tr height=19>"
         "<td>姓名</td><td>分数</td></tr><tr><td>李雷</td><td>95</td></tr></table>"
         "<!--EndFragment--></body></html>",
         "姓名\t分数\n李雷\t95"},
        {"an icon, nested tables and a form",
         "<p><svg width=16 height=16 viewBox=\"0 0 16 16\"><title>提示</title>"
         "<path d=\"M0 0h16v16z\"/></svg>注意</p><table><tr><td>外<table><tr><td>内</td></tr>"
         "</table></td></tr></table><form><select><option>甲</option></select></form><p>完</p>",
         "注意\n外内\n完"},
        {"an icon in each cell",
         "<table><tr><td><svg><path d=\"M0 0\"/></svg>甲</td><td><svg><g></g></svg>乙</td></tr>"
         "</table><table><tr><td>丙</td></tr></table><select><option>丁</option></select>",
         "甲\t乙\n丙"},
        {"a self-closed svg",
         "<svg/><table><tr><td>a</td></tr></table><table><tr><td>b</td></tr></table>"
         "<select><option>c</option></select>",
         "a\nb"},
        {"formulas before tables",
         "<math><mrow><mi>x</mi><mo>=</mo><mn>1</mn></mrow></math><math><mtable><mtr><mtd>"
         "<mi>a</mi></mtd></mtr></mtable></math><table><tr><td>1</td></tr></table>"
         "<table><tr><td>2</td></tr></table>",
         "x=1a\n1\n2"},
        {"an svg style sheet in CDATA",
         "<svg><style><![CDATA[.a{fill:red}]]></style><title>图</title></svg>"
         "<table><tr><td>x</td></tr></table><table><tr><td>y</td></tr></table>",
         "x\ny"},
    };
    for (const OrdinaryCase &row : rows) {
        SCOPED_TRACE(row.name);
        const QString html = QString::fromUtf8(row.html);
        EXPECT_TRUE(rich_text::htmlWithinPasteLimits(html));
        const std::optional<delta::Delta> converted = rich_text::htmlToDelta(html);
        ASSERT_TRUE(converted.has_value());
        EXPECT_EQ(converted->plainText(), QString::fromUtf8(row.text));
    }
}

// Pages of tables, SVG and MathML, their integration points, selects, templates, framesets and
// CDATA, in any order and nesting: the conversion never aborts, refuses exactly what the scan
// refuses, and refuses nothing without SVG or MathML (the pages are far within the size and
// depth limits).
QString randomTrapPage(std::mt19937 &random) {
    static const char *const pieces[] = {
        "<table>",
        "</table>",
        "<tr>",
        "</tr>",
        "<td>",
        "</td>",
        "<th>",
        "<caption>",
        "<colgroup>",
        "<tbody>",
        "<svg>",
        "</svg>",
        "<svg/>",
        "<svg a=b/>",
        "<math>",
        "</math>",
        "<select>",
        "</select>",
        "<option>",
        "<title>",
        "</title>",
        "<desc>",
        "</desc>",
        "<foreignObject>",
        "</foreignObject>",
        "<mi>",
        "</mi>",
        "<mtext>",
        "<annotation-xml encoding=\"text/html\">",
        "<template>",
        "</template>",
        "<frameset>",
        "<frame>",
        "<head>",
        "<body>",
        "<html>",
        "<p>",
        "</p>",
        "<div>",
        "<b>",
        "<font color=red>",
        "<textarea>",
        "<input>",
        "<!--",
        "-->",
        "<!-->",
        "<![CDATA[a]]>",
        "x",
        "中",
        " ",
        "&amp;",
    };
    // The pieces that build the nesting: drawn as often as all the others together.
    static const char *const nesting[] = {"<table>", "<svg>", "<math>", "<select>", "<title>",
                                          "<desc>",  "<mi>",  "<td>",   "<tr>",     "<template>"};
    std::uniform_int_distribution<int> count(1, 16);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<std::size_t> nest(0, std::size(nesting) - 1);
    std::bernoulli_distribution fromNesting(0.5);
    QString page;
    for (int n = count(random); n > 0; --n)
        page +=
            QString::fromUtf8(fromNesting(random) ? nesting[nest(random)] : pieces[piece(random)]);
    return page;
}

TEST(HtmlParserTraps, RandomNestingNeverAbortsTheParser) {
    std::mt19937 random(20261218);
    const int rounds = test_support::propertyRounds(50000);
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString html = randomTrapPage(random);
        const bool converted = rich_text::htmlToDelta(html).has_value();
        ASSERT_EQ(converted, rich_text::htmlWithinPasteLimits(html))
            << "round " << round << ": " << html.toStdString();
        if (converted)
            continue;
        ++refused;
        ASSERT_TRUE(html.contains(QStringLiteral("<svg")) || html.contains(QStringLiteral("<math")))
            << "round " << round << ": " << html.toStdString();
    }
    // Both kinds of page are drawn.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, rounds / 2);
}

}  // namespace
