#pragma once

// A problem's final answer is a restricted rich text: text and formulas only, with the inline
// styles bold, italic, underline and strike. It is stored as the compact JSON of its insert
// operations ("insert" first, "attributes" second when any), neighbouring texts of equal
// styles merged, ending in a text that ends with a line feed. Every reader and writer goes
// through these functions, which never fail: any stored text (plain text, a full Delta, broken
// JSON) becomes a canonical answer, so equal answers give equal texts.

#include "lib/delta/delta.h"

#include <QString>

#include <optional>
#include <vector>

namespace rich_text {

// The longest answer an editor takes, in characters besides the final line feed (a formula
// counts one). An answer is a short line, and every key press lays out and repaints the whole
// of it: at this length one still does so within the editor's frame budget.
inline constexpr qsizetype restrictedFinalAnswerMaxCharacters = 1000;

// [{"insert":"\n"}]
QString canonicalEmptyRestrictedFinalAnswerDeltaJson();

// The operations of a JSON list whose every element is an object holding "insert" (any value);
// none for empty text, text that does not parse, a non-list or any other element. An empty list
// gives an empty list.
std::optional<std::vector<delta::Json>> tryDecodeStrictDeltaOps(const QString &text);

// Strict operations are sanitised; anything else is taken as plain text.
QString canonicalizeRestrictedFinalAnswerDeltaJson(const QString &text);
// The text (not trimmed) followed by a line feed, as one operation.
QString canonicalizeRestrictedFinalAnswerPlainText(const QString &text);
QString canonicalizeRestrictedFinalAnswerDeltaOps(const std::vector<delta::Json> &ops);
// Drops what the restricted form does not allow, merges texts, ensures the final line feed.
std::vector<delta::Json> sanitizeRestrictedFinalAnswerOps(const std::vector<delta::Json> &ops);

// Whether `change`, applied to the document of a canonical answer, surely leaves one whose
// compact JSON is canonical: it keeps, removes or inserts text, inserted text styled with the
// four styles only. False for anything else (an embed, a retain that restyles), which needs
// the full look; the document must still end with a line feed.
bool keepsRestrictedFinalAnswerForm(const delta::Delta &change);
// The canonical text of such a document, canonical before changes that all kept the form: its
// compact JSON, with no full look (and known as canonical to the functions above).
QString restrictedFinalAnswerTextOfKeptForm(const delta::Delta &document);

// The final-answer editor's document: the operations of the canonical form of the stored text;
// the empty answer's document when they do not make one.
delta::Delta decodeRestrictedFinalAnswerDocument(const QString &text);

}  // namespace rich_text
