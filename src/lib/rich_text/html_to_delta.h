#pragma once

// Pasted HTML as a Delta document.

#include "lib/delta/delta.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>

namespace rich_text {

// Limits of what htmlToDelta reads; past them the paste falls back to plain text. A linear scan
// checks them before the HTML parser runs, since the parser (gumbo 0.10.1) takes time quadratic
// in the nesting depth (20,000 nested elements: 6 s) and rebuilds every open formatting element
// (<b>, <font>, <a>...) inside each new block (900 unclosed <b> before 10,000 paragraphs:
// 6 s and 3.4 GB).
// A flat page of this size parses in well under a second.
inline constexpr std::size_t maxPasteBytes = 10 * 1024 * 1024;
// Far deeper than any page a browser or office program copies; parses in milliseconds.
inline constexpr int maxHtmlOpenElements = 1000;
// Formatting elements left open at once. Copied pages keep a handful open; each new element
// may rebuild all of them, so this bounds that blow-up at 100 copies per element.
inline constexpr int maxHtmlOpenFormatting = 100;
// Formatting elements the parser may rebuild, estimated as the ones still open at every tag that
// may pop them (blocks, misnested end tags): closed formatting costs nothing, and each such
// tag may leave all the open ones to be rebuilt. 100 open before 39,000 paragraphs rebuild
// 3.9 million: 2.3 s and 1.5 GB; this bound keeps that near half a second and 0.4 GB, while a
// copied page with a few left open still passes.
inline constexpr std::size_t maxHtmlRebuiltElements = 1'000'000;

// The document of pasted HTML: blocks end lines, inline formatting, links, images, lists,
// quotes, code blocks and tables become attributes and embeds (see the .cpp for the mapping).
// An empty document for empty input. None when the HTML passes the limits above, or holds the
// few shapes of SVG and MathML that make the parser abort the process (see the scan in the
// .cpp): paste the plain text then.
std::optional<delta::Delta> htmlToDelta(const QString &html);

// Whether htmlToDelta reads this HTML rather than giving none for the limits above or a shape
// that aborts the parser: one linear scan, no parse.
bool htmlWithinPasteLimits(const QString &html);

// The fewest characters pasting this HTML can insert: a lower bound of what the document
// htmlToDelta makes of it inserts once its formula markers are formulas (cleanExternalDelta).
// One pass that builds nothing and stops once the count passes `stopAbove`, giving
// stopAbove + 1 then; so a page of megabytes is told too long for a small field after reading
// little more than the field's room, or, where that room is passed inside a table, the table
// (the text of its cells counts, but a bracket moved before it could still shrink that). It
// never counts what the conversion may leave out, a page's SVG icons included, and past what it
// cannot tell cheaply (MathML, select, template, SVG holding other markup...) it counts nothing
// more.
qsizetype leastPastedHtmlLength(QStringView html, qsizetype stopAbove);

}  // namespace rich_text
