#pragma once

// The arguments with which a node's content opens (node editor, preview, node chip): which
// spectrum and node, the mind map's index, the first problem tab, where the problems' contents
// come from, and the solution flows that previews show.

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace protocol {
struct ServerNode;
struct SolutionFlow;
}  // namespace protocol

namespace mindmap {
class MindmapIndex;
}  // namespace mindmap

namespace node_editing {

enum class ProblemContentSourceKind { ownedSpectrum, publishedProduct, disabled };

// "ProblemContentSourceKind." followed by the value's name.
QString toString(ProblemContentSourceKind kind);

// Where the problems' contents are fetched. Equal when kind and ids are equal.
struct ProblemContentSource {
    ProblemContentSourceKind kind = ProblemContentSourceKind::disabled;
    std::optional<std::int64_t> spectrumId;
    std::optional<std::int64_t> spectrumProductId;

    static ProblemContentSource ownedSpectrum(std::int64_t spectrumId);
    static ProblemContentSource publishedProduct(std::int64_t spectrumProductId);
    static const ProblemContentSource &disabled();

    // Throw state::StateError when the source does not carry the id.
    std::int64_t requireSpectrumId() const;
    std::int64_t requireSpectrumProductId() const;

    friend bool operator==(const ProblemContentSource &, const ProblemContentSource &) = default;
};

enum class ViewerPreviewSourceKind { viewer, authorAnalytics };

// "ViewerPreviewSourceKind." followed by the value's name.
QString toString(ViewerPreviewSourceKind kind);

// Which endpoint serves a viewer's section preview: the learner's own, or an author's analytics
// of one learner.
struct ViewerPreviewSource {
    ViewerPreviewSourceKind kind = ViewerPreviewSourceKind::viewer;
    std::int64_t learningSpectrumId = 0;
    std::optional<std::int64_t> spectrumProductId;
};

using ConstFlowPtr = std::shared_ptr<const protocol::SolutionFlow>;
using FlowsReader = std::function<std::optional<QList<ConstFlowPtr>>()>;

// The solution flows a preview shows: the reader's answer when it has one, else the stored
// flows, else none.
struct PreviewFlowSource {
    std::optional<QList<ConstFlowPtr>> flows;
    FlowsReader flowsReader;

    QList<ConstFlowPtr> resolve() const;
};

using ConstIndexPtr = std::shared_ptr<const mindmap::MindmapIndex>;
using LatestIndexReader = std::function<ConstIndexPtr()>;

// Compared by identity: views reach the same content notifier only with the same instance, so
// the record is shared by pointer.
struct ContentInitArgs {
    std::int64_t spectrumId = 0;
    // Absent for a new, empty node.
    std::shared_ptr<const protocol::ServerNode> node;
    ConstIndexPtr index;
    int initialProblemIndex = 0;
    // A read-only viewer preview: problems without content are dropped instead of fetched.
    bool viewerReadonly = false;
    std::optional<ProblemContentSource> contentSource;
    std::optional<std::int64_t> learningSpectrumId;
    std::optional<ViewerPreviewSource> viewerPreviewSource;
    std::optional<PreviewFlowSource> flowSource;
    LatestIndexReader latestIndexReader;

    // A new record with the given node and, when given, the given index; every other field,
    // the readers included, carried over.
    std::shared_ptr<const ContentInitArgs>
    copyWith(std::shared_ptr<const protocol::ServerNode> newNode,
             std::optional<ConstIndexPtr> newIndex = std::nullopt) const;

    // The reader's index when it gives one, else the stored index.
    ConstIndexPtr effectiveIndex() const;
    // The given source; else disabled for a viewer preview; else the owned spectrum.
    ProblemContentSource effectiveContentSource() const;
    QList<ConstFlowPtr> effectiveSolutionFlows() const;
};

using ContentInitArgsPtr = std::shared_ptr<const ContentInitArgs>;

}  // namespace node_editing
