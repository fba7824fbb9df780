/*
 * Normalises editor session ids and hashes the extra route argument, so that equal arguments can
 * serve as one key.
 */
#include "services/config/route_providers.h"

#include <QHashFunctions>

namespace app {

std::optional<QString> normalizeEditorSessionId(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::size_t qHash(const MindmapEditRouteExtra &extra, std::size_t seed) {
    QtPrivate::QHashCombine combine;
    // The same four fields as operator== must go in, or equal values could hash differently.
    // has_value() is mixed in separately to tell none from a stored 0 or empty text.
    seed = combine(seed, extra.editorSessionId.has_value());
    seed = combine(seed, extra.editorSessionId.value_or(QString()));
    seed = combine(seed, int(extra.mode));
    seed = combine(seed, extra.spectrumProductId.has_value());
    seed = combine(seed, extra.spectrumProductId.value_or(0));
    seed = combine(seed, extra.publishedSpectrumVersion.has_value());
    seed = combine(seed, extra.publishedSpectrumVersion.value_or(0));
    return seed;
}

}  // namespace app
