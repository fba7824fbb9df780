// Speed of the rich-text editor's work. Pasting: HTML and Markdown of about 1 MB read into
// Delta documents, from pages and notes generated like those users copy (paragraphs with
// styled spans and links, lists, a table, images); and the paste's text scans on 5 MB of starts
// that never close, which a backtracking matcher would take quadratic time over.

#include "lib/rich_text/clipboard_text.h"
#include "lib/rich_text/html_to_delta.h"
#include "lib/rich_text/markdown_to_delta.h"
#include "lib/rich_text/title_delta.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstddef>

namespace rich_text_fixtures {

// A copied web page of at least `bytes` UTF-8 bytes: sections of a heading, styled paragraphs,
// a nested list, a table and an image.
QString htmlPage(qsizetype bytes) {
    QString page = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>Notes</title>"
                                  "<style>p { margin: 0 }</style></head><body>\n");
    // Measured in UTF-8 because a Chinese character is one QChar but three bytes, so `page.size()`
    // would undercount. The test runs before each section, so the last one overshoots the target
    // by up to a section. With a target no larger than the head, no section is written.
    for (int section = 0; page.toUtf8().size() < bytes; ++section) {
        QString part;
        part += QStringLiteral("<h2>Section %1</h2>\n").arg(section);
        // The number goes into the link's address: the 20 links of a section differ from one
        // another and recur in the next section.
        for (int paragraph = 0; paragraph < 20; ++paragraph) {
            part +=
                QStringLiteral(
                    "<p>已知函数 f(x) = x² − 2ax + 3，<span style=\"color: #c0392b; "
                    "background-color: rgb(255, 250, 205)\">求最小值</span> and the <b>bold "
                    "<i>claim</i></b> from <a href=\"https://example.com/page/%1\">the source</a>; "
                    "see <code>f(x)</code> with x<sub>1</sub> and e<sup>2</sup>. Lorem ipsum dolor "
                    "sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                    "incididunt.</p>\n")
                    .arg(paragraph);
        }
        part += QStringLiteral("<ul>\n");
        for (int item = 0; item < 8; ++item) {
            part += QStringLiteral("  <li>Point %1 with <em>emphasis</em><ul><li>detail "
                                   "<u>underlined</u></li></ul></li>\n")
                        .arg(item);
        }
        part += QStringLiteral("</ul>\n<table><thead><tr><th>x</th><th>f(x)</th><th>note</th>"
                               "</tr></thead><tbody>\n");
        for (int row = 0; row < 10; ++row) {
            // Chained `arg` calls fill the lowest-numbered marker left, so the row goes to %1 and
            // the value to %2: row 4 gives 16 - 8 + 3 = 11.
            part += QStringLiteral("<tr><td>%1</td><td>%2</td><td><s>old</s> new</td></tr>\n")
                        .arg(row)
                        .arg(row * row - 2 * row + 3);
        }
        part += QStringLiteral("</tbody></table>\n<p><img src=\"https://example.com/img/%1.png\" "
                               "alt=\"figure\"></p>\n<blockquote><p>A quote.</p></blockquote>\n"
                               "<pre>int main() {\n    return 0;\n}</pre>\n")
                    .arg(section);
        page += part;
    }
    // The closing tags come after the size test, so they add to the bytes asked for.
    return page + QStringLiteral("</body></html>\n");
}

// A Markdown note of at least `bytes` UTF-8 bytes with the same kinds of content.
QString markdownNote(qsizetype bytes) {
    QString note;
    // The note starts empty, so any positive target gives at least one whole section.
    for (int section = 0; note.toUtf8().size() < bytes; ++section) {
        QString part;
        part += QStringLiteral("## Section %1\n\n").arg(section);
        for (int paragraph = 0; paragraph < 20; ++paragraph) {
            part +=
                QStringLiteral(
                    "已知函数 f(x) = x² − 2ax + 3，**求最小值** and the *claim* from "
                    "[the source](https://example.com/page/%1); see `f(x)` and ~~old~~ text.\n"
                    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\n\n")
                    .arg(paragraph);
        }
        for (int item = 0; item < 8; ++item)
            part += QStringLiteral("- Point %1 with _emphasis_\n  - detail\n").arg(item);
        // The blank line after the to-do items ends the list, so that the table's header row
        // starts a block of its own.
        part += QStringLiteral("- [ ] to do\n- [x] done\n\n| x | f(x) | note |\n|---|---|---|\n");
        for (int row = 0; row < 10; ++row)
            part += QStringLiteral("| %1 | %2 | new |\n").arg(row).arg(row * row - 2 * row + 3);
        // The leading newline leaves an empty line after the last row; without it the image line
        // would be read as one more table row.
        part += QStringLiteral("\n![figure](https://example.com/img/%1.png)\n\n> A quote.\n\n"
                               "```\nint main() {\n    return 0;\n}\n```\n\n")
                    .arg(section);
        note += part;
    }
    return note;
}

}  // namespace rich_text_fixtures

namespace {

using rich_text_fixtures::htmlPage;
using rich_text_fixtures::markdownNote;

constexpr qsizetype oneMegabyte = 1024 * 1024;

void BM_HtmlToDelta(benchmark::State &state) {
    // Built once before the loop, so generating the page is not timed.
    const QString page = htmlPage(oneMegabyte);
    for (auto _ : state) {
        auto document = rich_text::htmlToDelta(page);
        // A refused page would otherwise show up as a very fast conversion; the error takes the
        // place of a timing.
        if (!document)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(document);
    }
    // The generated page's real UTF-8 size, overshoot included, not the megabyte asked for.
    state.SetBytesProcessed(state.iterations() * page.toUtf8().size());
}
BENCHMARK(BM_HtmlToDelta)->Unit(benchmark::kMillisecond);

void BM_MarkdownToDelta(benchmark::State &state) {
    const QString note = markdownNote(oneMegabyte);
    for (auto _ : state) {
        auto document = rich_text::markdownToDelta(note);
        if (!document)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * note.toUtf8().size());
}
BENCHMARK(BM_MarkdownToDelta)->Unit(benchmark::kMillisecond);

constexpr qsizetype fiveMegabytes = 5 * oneMegabyte;

// `unit` repeated to `bytes` characters (the units are ASCII: one byte each).
QString repeatedTo(const QString &unit, qsizetype bytes) {
    // The division rounds down, so the text may fall short by less than one unit: 5,242,880 / 7
    // gives 748,982 copies of "[[math:", or 5,242,874 characters, while the four characters of
    // "<img" fit exactly. `unit` must not be empty, since its size is the divisor.
    return unit.repeated(bytes / unit.size());
}

void BM_ExtractImageSrcsUnclosed(benchmark::State &state) {
    // 1,310,720 tag starts with no ">" and no src. A matcher that ran from each start to the end
    // of the text would take some 3.4 trillion steps.
    const QString html = repeatedTo(QStringLiteral("<img"), fiveMegabytes);
    for (auto _ : state) {
        const QStringList sources = rich_text::extractImageSrcs(html);
        // No tag carries a source, so an empty list is the only right answer, and the time is that
        // of a scan that finds nothing.
        if (!sources.isEmpty())
            state.SkipWithError("found a source");
        benchmark::DoNotOptimize(sources);
    }
    // ASCII text has one byte per character, so `size()` needs no UTF-8 conversion here.
    state.SetBytesProcessed(state.iterations() * html.size());
}
BENCHMARK(BM_ExtractImageSrcsUnclosed)->Unit(benchmark::kMillisecond);

void BM_RichHtmlPayloadUnclosed(benchmark::State &state) {
    // Always holds a value, so the dereference after the loop needs no test.
    const std::optional<QString> html = repeatedTo(QStringLiteral("<img"), fiveMegabytes);
    for (auto _ : state) {
        const bool rich = rich_text::detail::hasRichHtmlPayload(html);
        if (rich)
            state.SkipWithError("found a tag");
        benchmark::DoNotOptimize(rich);
    }
    state.SetBytesProcessed(state.iterations() * html->size());
}
BENCHMARK(BM_RichHtmlPayloadUnclosed)->Unit(benchmark::kMillisecond);

// The plain text of a paste: normalised, tested for markers, and cleaned as a formula paste is.
void BM_PlainMarkersUnclosed(benchmark::State &state) {
    const QString text = repeatedTo(QStringLiteral("[[math:"), fiveMegabytes);
    for (auto _ : state) {
        // Both later steps take this normalised text, so the three calls are timed as one chain.
        const QString normalised = rich_text::normalizeClipboardPlainText(text);
        const bool handled =
            rich_text::detail::shouldHandlePlainMathMarker(std::nullopt, normalised);
        const delta::Delta cleaned =
            rich_text::cleanExternalDelta(delta::Delta().insert(normalised));
        // The text goes in as a single insert and must come out as a single operation; a different
        // count means the cleaning split or dropped it.
        if (handled || cleaned.ops().size() != 1)
            state.SkipWithError("found a marker");
        benchmark::DoNotOptimize(cleaned);
    }
    // Counts the input once although three steps work through it, so the rate is that of the whole
    // chain.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_PlainMarkersUnclosed)->Unit(benchmark::kMillisecond);

}  // namespace
