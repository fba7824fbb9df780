/*
 * Settles which index, content source and solution flows a node's content uses. An answer from a
 * reader or an explicit setting goes before the stored or derived value. Readers run anew at each
 * request, so two calls on the same record can give different results.
 */
#include "services/node_editing/content_init_args.h"

#include "lib/state/state.h"

namespace node_editing {

QString toString(ProblemContentSourceKind kind) {
    switch (kind) {
    case ProblemContentSourceKind::ownedSpectrum:
        return QStringLiteral("ProblemContentSourceKind.ownedSpectrum");
    case ProblemContentSourceKind::publishedProduct:
        return QStringLiteral("ProblemContentSourceKind.publishedProduct");
    // Leaves the switch for the shared return, which also gives a value outside the enumeration a
    // text.
    case ProblemContentSourceKind::disabled:
        break;
    }
    return QStringLiteral("ProblemContentSourceKind.disabled");
}

QString toString(ViewerPreviewSourceKind kind) {
    switch (kind) {
    case ViewerPreviewSourceKind::authorAnalytics:
        return QStringLiteral("ViewerPreviewSourceKind.authorAnalytics");
    case ViewerPreviewSourceKind::viewer:
        break;
    }
    return QStringLiteral("ViewerPreviewSourceKind.viewer");
}

ProblemContentSource ProblemContentSource::ownedSpectrum(std::int64_t spectrumId) {
    return {ProblemContentSourceKind::ownedSpectrum, spectrumId, std::nullopt};
}

ProblemContentSource ProblemContentSource::publishedProduct(std::int64_t spectrumProductId) {
    return {ProblemContentSourceKind::publishedProduct, std::nullopt, spectrumProductId};
}

const ProblemContentSource &ProblemContentSource::disabled() {
    // Built on the first call and then shared; the default member values already mean disabled
    // without ids.
    static const ProblemContentSource source{};
    return source;
}

std::int64_t ProblemContentSource::requireSpectrumId() const {
    // The fields are public, so kind and id can disagree: a publishedProduct source with
    // spectrumId 7 still throws here.
    if (kind != ProblemContentSourceKind::ownedSpectrum || !spectrumId)
        throw state::StateError("当前内容来源不提供 spectrumId");
    return *spectrumId;
}

std::int64_t ProblemContentSource::requireSpectrumProductId() const {
    if (kind != ProblemContentSourceKind::publishedProduct || !spectrumProductId)
        throw state::StateError("当前内容来源不提供 spectrumProductId");
    return *spectrumProductId;
}

QList<ConstFlowPtr> PreviewFlowSource::resolve() const {
    if (flowsReader) {
        // An empty list is an answer and is returned as it is; only nullopt falls back to the
        // stored flows.
        if (auto read = flowsReader())
            return *read;
    }
    return flows.value_or(QList<ConstFlowPtr>{});
}

std::shared_ptr<const ContentInitArgs>
ContentInitArgs::copyWith(std::shared_ptr<const protocol::ServerNode> newNode,
                          std::optional<ConstIndexPtr> newIndex) const {
    auto copy = std::make_shared<ContentInitArgs>(*this);
    copy->node = std::move(newNode);
    // The outer optional tells keeping from replacing: nullopt keeps the copied index, while an
    // optional holding a null pointer clears it.
    if (newIndex)
        copy->index = std::move(*newIndex);
    return copy;
}

ConstIndexPtr ContentInitArgs::effectiveIndex() const {
    if (latestIndexReader) {
        // A null pointer from the reader counts as no answer.
        if (auto latest = latestIndexReader())
            return latest;
    }
    return index;
}

ProblemContentSource ContentInitArgs::effectiveContentSource() const {
    // Checked first, so an explicit source wins even with viewerReadonly set. With neither,
    // spectrumId 42 gives ownedSpectrum(42).
    if (contentSource)
        return *contentSource;
    if (viewerReadonly)
        return ProblemContentSource::disabled();
    return ProblemContentSource::ownedSpectrum(spectrumId);
}

QList<ConstFlowPtr> ContentInitArgs::effectiveSolutionFlows() const {
    return flowSource ? flowSource->resolve() : QList<ConstFlowPtr>{};
}

}  // namespace node_editing
