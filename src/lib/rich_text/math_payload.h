#pragma once

// The payload of a formula embed: its LaTeX and, optionally, the size it is drawn at, the
// visual template tree of the formula dialog and a template id. Formulas travel in Delta
// documents as inserts of the "custom" envelope: {"custom": "{\"math\": <payload text>}"}; the
// bare form {"math": <payload text>} and an envelope holding an object are read as well.
//
// The payload text is either the LaTeX itself, or a compact JSON object with "latex",
// "fontSize", "visual" and "templateId", in that order. Readers never fail: whatever is not
// such an object is plain LaTeX.

#include "lib/delta/delta.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace rich_text {

using Json = delta::Json;

struct MathEmbedData {
    QString latex;
    std::optional<double> fontSize;  // logical pixels; none: the size of the surrounding text
    std::optional<Json> visual;      // an object: the formula dialog's template tree
    std::optional<QString> templateId;

    // A new template id: microseconds since the Unix epoch, "_", and a random number below
    // 0xffff in lower-case hexadecimal.
    static QString generateId();
};

// The payload text: the LaTeX alone when nothing else is set, else the JSON object.
QString encodeMathData(const MathEmbedData &data);
// Never fails; see the top of this file.
MathEmbedData decodeMathData(const QString &payload);

// The canonical form of a payload, for comparing documents: an object with exactly
// "fontSize", "latex", "templateId" and "visual", in that order, absent values null, and the
// visual tree with its object keys sorted by UTF-16 code units at every depth.
Json normalizeMathEmbedData(const QString &payload);

// The payload text held by an insert value (envelope, envelope with an object, or bare form);
// none for anything else, parse errors included.
std::optional<QString> extractMathRawFromInsert(const Json &value);
// extractMathRawFromInsert, then decodeMathData.
std::optional<MathEmbedData> decodeMathInsert(const Json &value);

// The insert value of a formula in the custom envelope, for code that writes Delta JSON
// itself. A missing template id is generated.
Json buildLegacySafeMathInsert(const QString &latex, std::optional<double> fontSize = {},
                               std::optional<QString> templateId = {},
                               std::optional<Json> visual = {});

// The same embed with the arguments in the order editors pass them.
Json buildMathBlockEmbed(const QString &latex, std::optional<double> fontSize = {},
                         std::optional<Json> visual = {}, std::optional<QString> templateId = {});

// The formula of an embed as an editor holds it, its type and its data: "math" with a payload
// text, or "custom" holding the envelope's text (or object). None for anything else.
std::optional<MathEmbedData> decodeMathFromEmbeddable(const std::string &type, const Json &data);

// The plain-text form of a formula: "[[math:" + encodeUriComponent(latex) + "]]".
QString encodeMathPlainText(const QString &latex);

// As ECMAScript's encodeURIComponent, with upper-case escapes. A lone surrogate, which has no
// UTF-8 form, is written as the escapes of U+FFFD rather than failing.
QString encodeUriComponent(QStringView text);
// As ECMAScript's decodeURIComponent: escapes are UTF-8 bytes, "+" stays "+". None for a
// malformed escape or bytes that are not UTF-8 (overlong forms and surrogates included).
std::optional<QString> decodeUriComponent(QStringView text);

}  // namespace rich_text
