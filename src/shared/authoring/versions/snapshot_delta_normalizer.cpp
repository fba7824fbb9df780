/*
 * Rewrites rich text by decoding it, normalising its formula payloads and writing it out again as
 * compact text. A title is flattened to plain text, while a Delta field keeps its operations. A
 * final answer first gets stable template ids and is canonicalised, then takes the same path as a
 * Delta field. When decoding or rewriting a title or a Delta field throws, the error is reported
 * and a fallback is returned.
 */
#include "shared/authoring/versions/snapshot_delta_normalizer.h"

#include "lib/rich_text/json_text.h"
#include "lib/rich_text/math_payload.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/rich_text/title_delta.h"
#include "protocol/values/errors.h"
#include "protocol/values/json.h"
#include "services/core/errors/error_handler.h"
#include "shared/authoring/versions/silent_report_internal.h"

#include <exception>

namespace authoring {

using delta::Json;

namespace {

// Throws the protocol's FormatError for text that is not JSON, so that the report names it.
Json decodeOrThrow(const QString &text) {
    return protocol::parseJson(text.toStdString());
}

using detail::reportSilently;

// Empty when the insert holds no formula: a title then shows "[embed]", and a Delta field keeps
// the insert as it is.
std::optional<Json> normalizedFormula(const Json &insert) {
    const auto raw = rich_text::extractMathRawFromInsert(insert);
    if (!raw)
        return std::nullopt;
    return rich_text::normalizeMathEmbedData(*raw);
}

}  // namespace

QString SnapshotDeltaNormalizer::normalizeTitle(const QString &title) const {
    if (!rich_text::isTitleDelta(title))
        return title.trimmed();
    try {
        const Json decoded = decodeOrThrow(title);
        if (!decoded.is_array())
            return title.trimmed();
        QString text;
        for (const Json &element : decoded) {
            if (!element.is_object())
                continue;
            const auto insert = element.find("insert");
            if (insert == element.end())
                continue;
            if (insert->is_string()) {
                QString piece = rich_text::jsonText(insert->get_ref<const std::string &>());
                // Removing the carriage return first makes one line break one space: "a\r\nb" and
                // "a\nb" both become "a b".
                piece.remove(u'\r');
                piece.replace(u'\n', u' ');
                text += piece;
            } else if (const auto formula = normalizedFormula(*insert)) {
                text += QStringLiteral("[math:") +
                        rich_text::jsonText(rich_text::compactJson(*formula)) + u']';
            } else {
                text += QStringLiteral("[embed]");
            }
        }
        return text.trimmed();
    } catch (...) {
        // Pieces gathered before the error are discarded; the fallback starts again from the whole
        // title.
        reportSilently(QStringLiteral("SnapshotDeltaNormalizer.normalizeTitle"));
        return rich_text::titleDeltaToPlainText(title).trimmed();
    }
}

std::optional<QString>
SnapshotDeltaNormalizer::normalizeDeltaJsonField(const std::optional<QString> &text) const {
    // Absent and empty text come back as given, so a caller can still tell them apart.
    if (!text || text->isEmpty())
        return text;
    try {
        const Json decoded = decodeOrThrow(*text);
        if (!decoded.is_array())
            return text;
        Json normalized = Json::array();
        for (const Json &element : decoded) {
            if (!element.is_object())
                continue;
            const auto insert = element.find("insert");
            if (insert == element.end() || insert->is_string()) {
                normalized.push_back(element);
                continue;
            }
            // Only the insert is replaced, so attributes and other keys of the operation survive.
            Json copy = element;
            if (auto formula = normalizedFormula(*insert))
                copy["insert"] = Json{{"math", std::move(*formula)}};
            normalized.push_back(std::move(copy));
        }
        return rich_text::jsonText(rich_text::compactJson(normalized));
    } catch (...) {
        reportSilently(QStringLiteral("SnapshotDeltaNormalizer.normalizeDeltaJsonField"));
        return text;
    }
}

QString SnapshotDeltaNormalizer::normalizeRestrictedFinalAnswerField(const QString &answer) const {
    // Canonicalising gives a formula without a template id a new random one; for comparing, an
    // empty id stands in for it, so that one stored answer always compares equal to itself.
    QString stable = answer;
    // An answer that does not decode as strict operations skips this step and is canonicalised as
    // given.
    if (auto ops = rich_text::tryDecodeStrictDeltaOps(answer)) {
        bool filled = false;
        for (Json &operation : *ops) {
            const Json &insert = operation["insert"];
            if (insert.is_string())
                continue;
            auto formula = rich_text::decodeMathInsert(insert);
            // A formula that already has an id is left alone, so the loop touches only those that
            // would be given a random one.
            if (!formula || formula->templateId)
                continue;
            formula->templateId = QString();
            // The reference insert points at the value replaced here, so it no longer shows the
            // old formula after this line.
            operation["insert"] = Json{{"math", rich_text::encodeMathData(*formula).toStdString()}};
            filled = true;
        }
        // Written out again only when an id was filled in; otherwise the answer's own text goes on
        // unaltered.
        if (filled)
            stable = rich_text::jsonText(rich_text::compactJson(Json(std::move(*ops))));
    }
    return normalizeDeltaJsonField(rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(stable))
        .value_or(QString());
}

}  // namespace authoring
