#pragma once

// Titles of nodes and other short labels are one string holding either the JSON text of a
// Delta (a title delta, written by the title editor, possibly with inline formulas) or plain
// text. These conversions tell the two apart and move between them; none of them throws.
//
// A title delta written here is compact JSON, each operation with "insert" first and
// "attributes" second, and its text ends with a line feed inside the last text insert. In a
// plain title a formula is written as its marker, "[[math:" + the URI-component encoding of
// its LaTeX + "]]"; markers become formulas when a title turns into a document, and formulas
// become markers in the plain-text form.

#include "lib/delta/delta.h"

#include <QString>

#include <optional>
#include <vector>

namespace rich_text {

// Whether the text is the JSON of a list that is empty or holds an object with "insert".
bool isTitleDelta(const QString &text);

// The plain-text form: texts as they are, formulas as markers, other embeds (and elements
// that insert nothing readable) as "[embed]", without the line feeds at its end. A plain title
// comes back unchanged.
QString titleDeltaToPlainText(const QString &title);

// Whether the plain-text form reads as blank (titleDeltaToPlainText(title).trimmed() is
// empty). A title delta whose first operation inserts visible text or an embed is told apart
// from its start, whatever follows: checks of a flow's many texts need not read the wordings
// their embeds carry.
bool titleReadsBlank(const QString &title);

// The document to edit or draw: a title delta's operations, or a plain title with its markers
// turned into formulas. Falls back to the empty document (one empty line).
delta::Delta titleToDocument(const QString &title);

// The title delta of a plain text: one insert of the text and a final line feed.
QString plainTextToTitleDelta(const QString &text);

// The title with `suffix` appended as unformatted text: a title delta whose only line feed
// ends it. An empty suffix gives the title itself; so does a title that cannot be read.
QString appendTitleSuffix(const QString &title, const QString &suffix);

// The start of a title for a view that has room for a few lines of it: at most `maxGraphemes`
// characters as a reader counts them (an embed counts as one and is kept or left out whole) on
// at most `maxLines` lines. A title that goes on beyond that start is cut at a character
// boundary, never inside a surrogate pair, a combining sequence or a formula; `cut` is then true
// and `title` is a title delta whose text ends in "…". A title within the bounds comes back as
// it is.
struct TitleStart {
    QString title;
    bool cut = false;
};
TitleStart titleStart(const QString &title, int maxGraphemes, int maxLines);

// What a node title is read with: callers pass the node's title and kind.
enum class TitleNodeKind { problem, section };
struct TitleNode {
    QString title;
    TitleNodeKind kind = TitleNodeKind::problem;
};

// Text shown for a node: its plain title, trimmed; when blank, the fallback, or "精讲" for a
// section without a fallback. No node: the fallback.
QString plainNodeTitle(const std::optional<TitleNode> &node, const QString &fallback = {});

// Formula markers in text inserts become formula embeds (each with a new template id); the
// text around them keeps its attributes. A delta without markers is given back as it is.
delta::Delta cleanExternalDelta(const delta::Delta &input);

// What a title draws, in order: the painter's side of a title view is these runs.
struct TitleRun {
    enum class Kind { text, formula, embed };
    Kind kind = Kind::text;
    // text: the text (attributes are carried; a title view draws them plain). embed: "[embed]".
    QString text;
    delta::Json attributes;  // of a text run; null for none
    // formula: the LaTeX, and the size the payload asks for (else the surrounding text's).
    QString latex;
    std::optional<double> fontSize;
};

// The runs of titleToDocument(title): one per insert, without the line feeds that end the
// last text run (dropped when nothing else is left of it).
std::vector<TitleRun> titleRuns(const QString &title);

}  // namespace rich_text
