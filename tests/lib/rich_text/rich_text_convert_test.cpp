/*
 * Runs tables of HTML and Markdown snippets through the two rich-text converters and compares what
 * comes out with expected Delta documents. A test builds a table of named cases and hands it to a
 * shared checker together with the converter to call; the checker converts the input, parses the
 * expected JSON into a Delta and compares the two values. A case without expected JSON demands
 * that the converter refuses the input. The limit tests derive their input sizes and part of their
 * expected JSON from the converters' own constants, so they follow a change of those constants.
 */
#include "lib/rich_text/html_to_delta.h"
#include "lib/rich_text/markdown_to_delta.h"
#include "support/qt_printers.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

using delta::Delta;
using test_support::u8;

namespace delta {
// Prints a Delta's JSON; defined with the Delta tests of this executable.
void PrintTo(const Delta &value, std::ostream *out);
}  // namespace delta

namespace {

// The count must not be negative: the cast to std::size_t would turn it into a huge size for
// reserve. Zero gives an empty string.
std::string repeat(std::string_view text, int times) {
    std::string out;
    out.reserve(text.size() * std::size_t(times));
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Formatting elements the parser keeps apart (equal ones it stops rebuilding after three).
std::string distinctBolds(int count) {
    // The elements are left open, since no end tag is written: a count of 2 gives "<b class=c0><b
    // class=c1>".
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "<b class=c" + std::to_string(i) + ">";
    return out;
}

// An input and the document it converts to, as Delta JSON; none for a refusal.
struct ConversionCase {
    // Shown in the trace of a failing expectation, which is the only way to tell the cases of one
    // table apart.
    const char *name;
    std::string input;
    // "[]" and std::nullopt are different outcomes: the first is a successful conversion to an
    // empty document, the second a refused input.
    std::optional<std::string> expected;
};

// Takes the converter as a std::function so that the HTML and Markdown tables share one set of
// expectations. The cases run in table order.
void check(const std::vector<ConversionCase> &cases,
           const std::function<std::optional<Delta>(const QString &)> &convert) {
    for (const ConversionCase &c : cases) {
        // The trace lasts until the end of this iteration, so a failure below is reported with
        // this case's name and no other.
        SCOPED_TRACE(c.name);
        const std::optional<Delta> result = convert(u8(c.input));
        // A refusal has no document to compare, so the loop moves on before the result is
        // dereferenced.
        if (!c.expected) {
            EXPECT_FALSE(result.has_value());
            continue;
        }
        // ASSERT guards the dereference below. On failure it returns from this function, so the
        // remaining cases of the table do not run, whereas a failed EXPECT lets them continue.
        ASSERT_TRUE(result.has_value());
        // Both sides are compared as Delta values, not as text, so the line breaks and indentation
        // inside the raw JSON strings above and below do not matter.
        EXPECT_EQ(*result, Delta::fromJsonText(*c.expected));
        EXPECT_TRUE(result->isDocument());
    }
}

// Neighbouring runs with equal attributes must come out as one insert:
// "<b>a</b><strong>b</strong>" is a single bold "ab". A lone paragraph yields its text without a
// closing line feed, so it can go inline.
TEST(HtmlToDelta, MapsInlineFormatting) {
    // Colours are normalised to lower-case six-digit hex: #F00 becomes #ff0000, and rgb(0, 128,
    // 255) becomes #0080ff because 128 is 0x80. A named colour or a component above 255 loses the
    // attribute but keeps the text.
    check(
        {
            {"empty", "", "[]"},
            {"plain paragraph goes inline", "<p>Hello</p>", R"~([{"insert":"Hello"}])~"},
            {"bold and strong", "<b>a</b><strong>b</strong>",
             R"~([{"insert":"ab","attributes":{"bold":true}}])~"},
            {"italic, underline, strike",
             "<i>a</i><em>b</em><u>c</u><s>d</s><strike>e</strike><del>f</del>",
             R"~([{"insert":"ab","attributes":{"italic":true}},
                 {"insert":"c","attributes":{"underline":true}},
                 {"insert":"def","attributes":{"strike":true}}])~"},
            {"nested formatting", "<b>a<i>b</i></b>",
             R"~([{"insert":"a","attributes":{"bold":true}},
                 {"insert":"b","attributes":{"bold":true,"italic":true}}])~"},
            {"code, sub, sup, small", "<code>x</code><sub>1</sub><sup>2</sup><small>s</small>",
             R"~([{"insert":"x","attributes":{"code":true}},
                 {"insert":"1","attributes":{"script":"sub"}},
                 {"insert":"2","attributes":{"script":"super"}},
                 {"insert":"s","attributes":{"small":true}}])~"},
            {"style colours",
             R"~(<span style="color: #F00; background-color: rgb(0, 128, 255)">c</span>)~",
             R"~([{"insert":"c","attributes":{"color":"#ff0000","background":"#0080ff"}}])~"},
            {"colours not understood are dropped",
             R"~(<span style="color: red; background-color: rgb(300,0,0)">c</span>)~",
             R"~([{"insert":"c"}])~"},
            {"entities decoded, text not markup", "<p>&lt;b&gt;x&amp;y&lt;/b&gt; *z*</p>",
             R"~([{"insert":"<b>x&y</b> *z*"}])~"},
        },
        rich_text::htmlToDelta);
}

TEST(HtmlToDelta, KeepsOnlySafeLinksAndImages) {
    check(
        {
            {"http link", R"~(<a href="http://a.example/x">a</a>)~",
             R"~([{"insert":"a","attributes":{"link":"http://a.example/x"}}])~"},
            {"https and mailto links",
             R"~(<a href=" HTTPS://a.example ">a</a><a href="mailto:x@y">b</a>)~",
             R"~([{"insert":"a","attributes":{"link":"HTTPS://a.example"}},
                 {"insert":"b","attributes":{"link":"mailto:x@y"}}])~"},
            {"javascript link keeps text only", R"~(<a href="javascript:alert(1)">a</a>)~",
             R"~([{"insert":"a"}])~"},
            {"obfuscated javascript link",
             R"~(<a href=" jAvAsCrIpT&#x3a;alert(1)">a</a><a href="java&#9;script:x">b</a>)~",
             R"~([{"insert":"ab"}])~"},
            {"relative and file links", R"~(<a href="/x">a</a><a href="file:///etc/passwd">b</a>)~",
             R"~([{"insert":"ab"}])~"},
            {"http and data images",
             R"~(<p>a<img src="HTTP://i.example/p.png">b</p><img src="data:image/png;base64,AA==">)~",
             R"~([{"insert":"a"},{"insert":{"image":"HTTP://i.example/p.png"}},{"insert":"\nb\n"},
                 {"insert":{"image":"data:image/png;base64,AA=="}}])~"},
            {"file, relative and javascript images dropped",
             R"~(<img src="file:///x.png"><img src="x.png"><img src="javascript:x">t)~",
             R"~([{"insert":"t"}])~"},
        },
        rich_text::htmlToDelta);
}

// Line formats sit on the line feed that ends the line, never on the text. That is why a final
// header, quote, list or code line keeps its line feed while a final plain paragraph drops it.
// List indent is the nesting depth less one and is left out at zero, so "c" in the third list has
// indent 2.
TEST(HtmlToDelta, MapsBlocks) {
    // In the pre case the two line feeds after "  a  b" end that line and the empty one after it,
    // and share one insert because their attributes are equal. Table cells are joined by tabs and
    // rows by line feeds; an empty cell still takes its place, giving "a\t\tc d", and a br inside
    // a cell becomes a space so that the row stays on one line.
    check(
        {
            {"paragraphs", "<p>a</p><p>b</p>", R"~([{"insert":"a\nb"}])~"},
            {"div and text after it", "<div>a</div>b", R"~([{"insert":"a\nb"}])~"},
            {"headers keep their line feed", "<h1>T</h1><h6>s</h6>",
             R"~([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},
                 {"insert":"s"},{"insert":"\n","attributes":{"header":6}}])~"},
            {"br", "a<br>b<br><br>c", R"~([{"insert":"a\nb\n\nc"}])~"},
            {"blockquote", "<blockquote><p>q</p></blockquote>",
             R"~([{"insert":"q"},{"insert":"\n","attributes":{"blockquote":true}}])~"},
            {"nested lists", "<ul><li>a<ol><li>b<ul><li>c</li></ul></li></ol></li><li>d</li></ul>",
             R"~([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}},
                 {"insert":"b"},{"insert":"\n","attributes":{"list":"ordered","indent":1}},
                 {"insert":"c"},{"insert":"\n","attributes":{"list":"bullet","indent":2}},
                 {"insert":"d"},{"insert":"\n","attributes":{"list":"bullet"}}])~"},
            {"pre keeps whitespace line by line", "<pre>  a  b\n\n\tc</pre>",
             R"~([{"insert":"  a  b"},{"insert":"\n\n","attributes":{"code-block":true}},
                 {"insert":"\tc"},{"insert":"\n","attributes":{"code-block":true}}])~"},
            {"code inside pre is the block", "<pre><code>x</code></pre>",
             R"~([{"insert":"x"},{"insert":"\n","attributes":{"code-block":true}}])~"},
            {"table rows with tabs",
             "<table><tr><th>h1</th><th> h2 "
             "</th></tr><tr><td><p>a</p></td><td></td><td>c<br>d</td></tr></table>",
             R"~([{"insert":"h1\th2\na\t\tc d"}])~"},
            {"script, style, comments, template, head dropped",
             "<html><head><title>T</title><style>p{}</style></head><body><script>x()</script>"
             "<!-- c --><template>t</template><noscript>n</noscript><p>a</p></body></html>",
             R"~([{"insert":"a"}])~"},
        },
        rich_text::htmlToDelta);
}

// Collapsing works across element borders: of the three spaces in "<b>a </b> <i> b</i>" only the
// first survives, inside the bold run. Spaces at the edges of a block vanish, while U+00A0 counts
// as text and is never merged.
TEST(HtmlToDelta, CollapsesWhitespaceAsBrowsersDo) {
    check(
        {
            {"runs become one space", "<p>  a \n\t b  </p>", R"~([{"insert":"a b"}])~"},
            {"space between elements kept once", "<b>a </b> <i> b</i>",
             R"~([{"insert":"a ","attributes":{"bold":true}},{"insert":"b","attributes":{"italic":true}}])~"},
            {"no-break space is text", "<p>a&nbsp;&nbsp;b</p>",
             "[{\"insert\":\"a\u00a0\u00a0b\"}]"},
            {"indentation between blocks dropped", "<div>\n  <p> a </p>\n  <p>b</p>\n</div>",
             R"~([{"insert":"a\nb"}])~"},
        },
        rich_text::htmlToDelta);
}

// Each refusal here is paired with a similar input that must convert, so that a limit counts what
// is open at one time, or really rebuilt, and not the total number of tags. Open formatting
// elements count even when they are equal, as the repeated "<b class=x>" shows.
TEST(HtmlToDelta, RefusesWhatTheParserCannotBearAndConvertsWhatItCan) {
    const int depth = rich_text::maxHtmlOpenElements;
    // Ten levels below the limit, which therefore has to be at least 10. The nested divs hold one
    // text, so they add no lines of their own.
    const std::string deepAllowed =
        repeat("<div>", depth - 10) + "x" + repeat("</div>", depth - 10);
    const std::string paragraphs = repeat("<p>x</p>", 10);
    // The text alone fills the limit exactly; the seven bytes of the two tags push the input over
    // it.
    std::string big = "<p>" + std::string(rich_text::maxPasteBytes, 'a') + "</p>";
    // Ten nested elements make 20 tags. Adding up the elements open before each tag gives 0 to 9
    // for the start tags (45) and 10 to 1 for the end tags (55), so 100 per block. The extra block
    // makes up for the rounding: a limit of 1050 would give 11 blocks and a sum of 1100.
    const int closedBlocks = int(rich_text::maxHtmlRebuiltElements / 100) + 1;
    // The depth + 1 br elements yield only depth line feeds because the last one is dropped, and
    // the images vanish for their relative source. In the rebuild case every "<p>x" reopens the 50
    // bold elements: a limit of 1000 would give 21 paragraphs and 1050 rebuilt elements. Fifty has
    // to stay within maxHtmlOpenFormatting, or that limit would refuse the input first. In the
    // script and comment cases 120 elements are open at the end; were the enclosed end tags
    // counted, only 60 would seem to be.
    check(
        {
            {"nesting just under the limit", deepAllowed, R"~([{"insert":"x"}])~"},
            {"nesting over the limit", repeat("<div>", depth + 1) + "x", std::nullopt},
            {"unclosed spans over the limit", repeat("<span>", depth + 1), std::nullopt},
            {"closed elements do not add up", repeat("<div><span>x</span></div>", depth * 2),
             "[{\"insert\":\"" + repeat("x\\n", depth * 2 - 1) + "x\"}]"},
            {"void elements open nothing", repeat("<br>", depth + 1) + repeat("<img src=x>", depth),
             "[{\"insert\":\"" + repeat("\\n", depth) + "\"}]"},
            {"open formatting elements over the limit",
             repeat("<b class=x>", rich_text::maxHtmlOpenFormatting + 1) + paragraphs,
             std::nullopt},
            {"closed formatting elements do not add up",
             repeat("<b>x</b>", rich_text::maxHtmlOpenFormatting * 2),
             "[{\"insert\":\"" +
                 std::string(std::size_t(rich_text::maxHtmlOpenFormatting * 2), 'x') +
                 "\",\"attributes\":{\"bold\":true}}]"},
            // Each block opens ten formatting elements and closes them all, often enough that
            // counting them at every tag would pass the rebuild limit.
            {"closed formatting in many blocks costs nothing",
             repeat("<p><b><i><u><s><strong><em><code><big><small><tt>x"
                    "</tt></small></big></code></em></strong></s></u></i></b></p>",
                    closedBlocks),
             "[" +
                 repeat(R"~({"insert":"x","attributes":{"bold":true,"italic":true,)~"
                        R"~("underline":true,"strike":true,"code":true,"small":true}},)~"
                        R"~({"insert":"\n"},)~",
                        closedBlocks - 1) +
                 R"~({"insert":"x","attributes":{"bold":true,"italic":true,)~"
                 R"~("underline":true,"strike":true,"code":true,"small":true}}])~"},
            {"open formatting rebuilt in too many blocks",
             "<p>" + distinctBolds(50) +
                 repeat("<p>x", int(rich_text::maxHtmlRebuiltElements / 50) + 1),
             std::nullopt},
            {"a few left open in many blocks still convert",
             "<p>" + distinctBolds(2) + repeat("<p>x", 3),
             R"~([{"insert":"x","attributes":{"bold":true}},{"insert":"\n"},
                 {"insert":"x","attributes":{"bold":true}},{"insert":"\n"},
                 {"insert":"x","attributes":{"bold":true}}])~"},
            {"end tags in a script close nothing",
             repeat("<b>", 60) + "<script>" + repeat("</b>", 60) + "</script>" + repeat("<i>", 60),
             std::nullopt},
            {"end tags in a comment close nothing",
             repeat("<b>", 60) + "<!--" + repeat("</b>", 60) + "-->" + repeat("<i>", 60),
             std::nullopt},
            {"over the size limit", big, std::nullopt},
        },
        rich_text::htmlToDelta);
}

// The expected documents follow the conventions of the HTML tables: line formats on the line feed,
// indent left out at zero, tabs between table cells, no closing line feed after a plain last line.
// Blank lines between blocks add nothing, and a paragraph holding only a dropped image leaves no
// empty line.
TEST(MarkdownToDelta, MapsTheSameStructure) {
    // A soft break becomes a space, and a hard break, two spaces before the line end, becomes a
    // line feed. Autolinks gain a scheme only in the link attribute; the visible text stays as
    // typed. A rejected link keeps its text, which joins the spaces around it as " b ". U+1F600 is
    // written in JSON as the surrogate pair d83d de00, and an unknown entity stays literal.
    check(
        {
            {"empty", "", "[]"},
            {"one paragraph goes inline", "Hello *world*",
             R"~([{"insert":"Hello "},{"insert":"world","attributes":{"italic":true}}])~"},
            {"strong, code, strike", "**b** `c  d` ~~s~~",
             R"~([{"insert":"b","attributes":{"bold":true}},{"insert":" "},
                 {"insert":"c  d","attributes":{"code":true}},{"insert":" "},
                 {"insert":"s","attributes":{"strike":true}}])~"},
            {"headings", "# T\n\n### s\n",
             R"~([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},
                 {"insert":"s"},{"insert":"\n","attributes":{"header":3}}])~"},
            {"soft and hard breaks", "a\nb  \nc", R"~([{"insert":"a b\nc"}])~"},
            {"links: safe kept, unsafe as text",
             "[a](https://x.example) [b](javascript:alert(1)) <mailto:m@x.example>",
             R"~([{"insert":"a","attributes":{"link":"https://x.example"}},{"insert":" b "},
                 {"insert":"mailto:m@x.example","attributes":{"link":"mailto:m@x.example"}}])~"},
            {"images: http kept, relative dropped", "![alt](http://i.example/a.png)\n\n![r](a.png)",
             R"~([{"insert":{"image":"http://i.example/a.png"}}])~"},
            {"code block", "```\n  a\n\nb\n```\n",
             R"~([{"insert":"  a"},{"insert":"\n\n","attributes":{"code-block":true}},
                 {"insert":"b"},{"insert":"\n","attributes":{"code-block":true}}])~"},
            {"nested lists", "- a\n  1. b\n- c\n",
             R"~([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}},
                 {"insert":"b"},{"insert":"\n","attributes":{"list":"ordered","indent":1}},
                 {"insert":"c"},{"insert":"\n","attributes":{"list":"bullet"}}])~"},
            {"task lists", "- [ ] todo\n- [x] done\n",
             R"~([{"insert":"todo"},{"insert":"\n","attributes":{"list":"unchecked"}},
                 {"insert":"done"},{"insert":"\n","attributes":{"list":"checked"}}])~"},
            {"quote", "> q\n",
             R"~([{"insert":"q"},{"insert":"\n","attributes":{"blockquote":true}}])~"},
            {"table", "| a | b |\n|---|---|\n| 1 | 2 |\n", R"~([{"insert":"a\tb\n1\t2"}])~"},
            {"raw HTML stays text", "a <b>x</b>\n\n<div>\n<i>y</i>\n</div>\n",
             R"~([{"insert":"a <b>x</b>\n<div>\n<i>y</i>\n</div>"}])~"},
            {"autolinks get their scheme", "see www.x.com and a@b.co",
             R"~([{"insert":"see "},{"insert":"www.x.com","attributes":{"link":"http://www.x.com"}},
                 {"insert":" and "},{"insert":"a@b.co","attributes":{"link":"mailto:a@b.co"}}])~"},
            // md4c reports three span ends here that no span start matches.
            {"unmatched span ends are ignored", "**b** [l](ht~~s www.x.co******t********",
             R"~([{"insert":"b","attributes":{"bold":true}},{"insert":" [l](ht~~s "},
                 {"insert":"www.x.co******t","attributes":{"link":"http://www.x.co******t"}},
                 {"insert":"**"}])~"},
            {"entities", "&amp; &#x1F600; &unknown;",
             "[{\"insert\":\"& \\ud83d\\ude00 &unknown;\"}]"},
        },
        rich_text::markdownToDelta);
}

// Unlike HTML, Markdown nested too deeply is not refused: the levels past the cap are flattened
// into the last one allowed and their text is kept. Only the size limit refuses input.
TEST(MarkdownToDelta, CapsNestingAndRefusesOversizedInput) {
    const int cap = rich_text::maxMarkdownNesting;
    // Quote lines carry no depth, so three times the cap must give the same document as a single
    // "> q".
    const std::string deepQuote = repeat("> ", cap * 3) + "q\n";
    // The lambda is called on the spot so that the finished text can be const.
    const std::string deepList = [&] {
        std::string text;
        // Level i is indented by 2 * i spaces, the width of "- ", which makes each item a child of
        // the one before it.
        for (int i = 0; i < cap + 20; ++i)
            text += std::string(std::size_t(i) * 2, ' ') + "- x\n";
        return text;
    }();
    // Every level past the cap stays a list line at the capped indent.
    std::string listExpected = "[";
    // With a cap of 21 the document takes one level and the other 20 hold ten pairs of list and
    // item, so indents run from 0 to 9: (21 - 1) / 2 - 1 = 9. Items from the eleventh on repeat 9.
    for (int i = 0; i < cap + 20; ++i) {
        // The document, and a list and its item per level, count toward the cap: items past
        // it keep the last indent.
        const int indent = std::min(i, (cap - 1) / 2 - 1);
        listExpected += R"~({"insert":"x"},{"insert":"\n","attributes":{"list":"bullet")~";
        // The converter leaves the key out at the top level, so writing an indent of 0 here would
        // make the comparison fail.
        if (indent > 0)
            listExpected += ",\"indent\":" + std::to_string(indent);
        listExpected += "}},";
    }
    // Each pass ends with a comma, so the last one is turned into the closing bracket to keep the
    // JSON valid.
    listExpected.back() = ']';
    // Plain text has no tags to add to its size, so the last case needs one byte more than the
    // limit; each 'a' is one byte in UTF-8.
    check(
        {
            {"quotes past the cap are one quote", deepQuote,
             R"~([{"insert":"q"},{"insert":"\n","attributes":{"blockquote":true}}])~"},
            {"lists past the cap keep the capped indent", deepList, listExpected},
            {"over the size limit", std::string(rich_text::maxPasteBytes + 1, 'a'), std::nullopt},
        },
        rich_text::markdownToDelta);
}

}  // namespace
