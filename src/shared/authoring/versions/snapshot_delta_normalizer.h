#pragma once

// Brings the rich-text fields of a node into one form before an editor's node is compared with
// the mind map's: the editor and the mind map may hold the same content in different but
// equivalent forms (a title with line breaks, a formula in its bare or its enveloped form, a
// final answer before or after canonicalisation). Stateless; failures are reported silently
// and leave the text as it was.

#include <QString>

#include <optional>

namespace authoring {

class SnapshotDeltaNormalizer {
public:
    // A title delta becomes one line of text with formulas as "[math:<normalised payload>]" and
    // other embeds as "[embed]"; plain text is trimmed.
    QString normalizeTitle(const QString &title) const;
    // The operations of a Delta list with formulas in their normalised form and non-object
    // elements dropped; other JSON (an object with "ops" included) stays as it is.
    std::optional<QString> normalizeDeltaJsonField(const std::optional<QString> &text) const;
    QString normalizeRestrictedFinalAnswerField(const QString &answer) const;
};

}  // namespace authoring
