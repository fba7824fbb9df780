/*
 * Answers questions about one immutable editing state, deriving the costly answers on demand. The
 * spectrum, the node index and the spectrum's id set are built from the fields on first use and
 * stored in a cache behind a shared pointer, which is why const methods can fill it. Copying with
 * changes either shares that cache, when what it was derived from is untouched, or starts a new
 * one that keeps the old index as a basis for the next build. Node lookups go to the history
 * snapshot directly and leave the index unbuilt.
 */
#include "shared/authoring/model/edit_mindmap_state.h"

#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"

namespace authoring {

// The history pointer must be set: the accessors dereference it without a check.
EditMindmapState::EditMindmapState(Fields fields)
    : fields_(std::move(fields)) {}

SpectrumPtr EditMindmapState::spectrum() const {
    if (!fields_.spectrumFollowsHistory || !fields_.spectrum)
        return fields_.spectrum;
    if (!cache_->spectrum) {
        // Works on a copy, since the source spectrum is shared with other states and must keep its
        // own lists.
        auto spectrum = std::make_shared<protocol::Spectrum>(*fields_.spectrum);
        const History &snapshot = history();
        spectrum->nodes = snapshot.nodes.toMutableList();
        spectrum->rootNodeOrder = snapshot.rootOrder;
        QList<std::shared_ptr<protocol::SolutionFlow>> flows;
        flows.reserve(snapshot.solutionFlows.size());
        // The cast only fits the list's element type. The flows are still the snapshot's own
        // objects, so changing one through the spectrum would change the history.
        for (const auto &flow : snapshot.solutionFlows)
            flows.push_back(std::const_pointer_cast<protocol::SolutionFlow>(flow));
        spectrum->solutionFlows = std::move(flows);
        cache_->spectrum = std::move(spectrum);
    }
    return cache_->spectrum;
}

const mindmap::MindmapIndex &EditMindmapState::index() const {
    if (!cache_->index) {
        const History &snapshot = history();
        mindmap::MindmapIndex::Args args{
            .nodes = snapshot.nodes.toMutableList(),
            .rootOrder = snapshot.rootOrder,
            .rootOrderAuthoritative = snapshot.rootOrderAuthoritative,
        };
        if (cache_->basis)
            cache_->index.emplace(mindmap::MindmapIndex::reusing(*cache_->basis, std::move(args)));
        else
            cache_->index.emplace(std::move(args));
        // The basis has served once the index exists; dropping it frees the older index.
        cache_->basis.reset();
    }
    return *cache_->index;
}

ConstNodePtr EditMindmapState::nodeById(const QUuid &id) const {
    return history().nodes.find(id);
}

// Unknown ids are skipped, so the result can be shorter than `ids` and positions need not match.
// Order and repeats are kept.
QList<ConstNodePtr> EditMindmapState::nodesByIds(const QList<QUuid> &ids) const {
    QList<ConstNodePtr> result;
    for (const QUuid &id : ids)
        if (auto node = nodeById(id))
            result.push_back(std::move(node));
    return result;
}

// Root relations come first, then those of each parent that has any.
QList<mindmap::NodeRelation> EditMindmapState::relations() const {
    const auto &built = index();
    QList<mindmap::NodeRelation> result = built.getRootRelations();
    // Parent by parent in node-list order, so that the list is the same on every run.
    const auto &childRelations = built.childRelationsMap();
    for (const auto &node : built.nodes()) {
        const auto found = childRelations.constFind(node->id);
        if (found != childRelations.cend())
            result.append(*found);
    }
    return result;
}

// When the spectrum follows the history, or there is none, the snapshot is the list to ask. A
// spectrum standing as given has its own list, whose ids are gathered once; the map serves as a
// set and its values are not read.
bool EditMindmapState::spectrumHasNode(const QUuid &id) const {
    if (fields_.spectrumFollowsHistory || !fields_.spectrum)
        return history().nodes.contains(id);
    if (!cache_->spectrumNodeIds) {
        PersistentMap<QUuid, bool> ids;
        for (const auto &node : fields_.spectrum->nodes)
            ids = ids.insert(node->id, true);
        cache_->spectrumNodeIds = std::move(ids);
    }
    return cache_->spectrumNodeIds->contains(id);
}

// Dirty for any of three reasons: the history marks it, the spectrum does not hold it, or one of
// its problems has no content id yet.
bool EditMindmapState::isNodeDirty(const protocol::ServerNode &node) const {
    if (history().dirtyNodeIds.contains(node.id))
        return true;
    if (!spectrumHasNode(node.id))
        return true;
    for (const auto &problem : node.problems)
        if (!problem->contentId)
            return true;
    return false;
}

mindmap::NodeSyncVisualState
EditMindmapState::syncVisualStateForNode(const protocol::ServerNode &node,
                                         bool hasPendingDraft) const {
    // A pending draft outranks the other states, so a dirty node with a draft shows as unsaved.
    if (hasPendingDraft)
        return mindmap::NodeSyncVisualState::unsavedDraft;
    return isNodeDirty(node) ? mindmap::NodeSyncVisualState::savedNotSynced
                             : mindmap::NodeSyncVisualState::synced;
}

// Looks for the node in the given parent's children, then under its sole parent, then among the
// roots; without a parent the roots come first. For a parent with children a, b, c, node c gives
// index 2 and count 3. With no match the index is -1, and a given parent is still returned with
// its child count.
NodeSortMeta EditMindmapState::resolveNodeSortMeta(const protocol::ServerNode &nodeIn,
                                                   const protocol::ServerNode *parentIn) const {
    // The snapshot's version replaces the caller's, which may be older and list other children.
    const ConstNodePtr liveNode = nodeById(nodeIn.id);
    const protocol::ServerNode &node = liveNode ? *liveNode : nodeIn;
    ConstNodePtr parent;
    if (parentIn) {
        parent = nodeById(parentIn->id);
        // A parent unknown to the snapshot is copied, because the result owns its parent and the
        // argument is only borrowed.
        if (!parent)
            parent = std::make_shared<protocol::ServerNode>(*parentIn);
    }
    const RootOrder &roots = history().rootOrder;
    const auto inRoots = [&]() -> std::optional<NodeSortMeta> {
        const auto position = roots.indexOf(node.id);
        if (position < 0)
            return std::nullopt;
        return NodeSortMeta{static_cast<int>(position), nullptr, static_cast<int>(roots.size())};
    };
    // With two or more parents the position would be ambiguous, so nothing is returned. This is
    // the one step here that may build the index, so it runs only when the tests before it fail.
    const auto underSoleParent = [&]() -> std::optional<NodeSortMeta> {
        const auto parents = index().getParents(node);
        if (parents.size() != 1)
            return std::nullopt;
        const ConstNodePtr only = parents.front();
        return NodeSortMeta{static_cast<int>(only->childrenIds.indexOf(node.id)), only,
                            static_cast<int>(only->childrenIds.size())};
    };
    if (!parent) {
        if (auto meta = inRoots())
            return *meta;
        if (auto meta = underSoleParent())
            return *meta;
        return {};
    }
    const auto position = parent->childrenIds.indexOf(node.id);
    if (position >= 0)
        return NodeSortMeta{static_cast<int>(position), parent,
                            static_cast<int>(parent->childrenIds.size())};
    if (auto meta = underSoleParent())
        return *meta;
    if (auto meta = inRoots())
        return *meta;
    return NodeSortMeta{-1, parent, static_cast<int>(parent->childrenIds.size())};
}

// An unset change keeps the old value, while a set but null spectrum clears it.
EditMindmapState EditMindmapState::copyWith(const Changes &changes) const {
    Fields next = fields_;
    if (changes.history)
        next.history = *changes.history;
    if (changes.canUndo)
        next.canUndo = *changes.canUndo;
    if (changes.canRedo)
        next.canRedo = *changes.canRedo;
    if (changes.historyLength)
        next.historyLength = *changes.historyLength;
    if (changes.onloading)
        next.onloading = *changes.onloading;
    if (changes.spectrum) {
        next.spectrum = *changes.spectrum;
        next.spectrumFollowsHistory = false;
    }
    // Must come after the spectrum, which switches following off, so that an explicit flag wins.
    if (changes.spectrumFollowsHistory)
        next.spectrumFollowsHistory = *changes.spectrumFollowsHistory;
    if (changes.violationMarkers)
        next.violationMarkers = *changes.violationMarkers;
    if (changes.synced)
        next.synced = *changes.synced;
    if (changes.editorDirty)
        next.editorDirty = *changes.editorDirty;
    if (changes.localSaved)
        next.localSaved = *changes.localSaved;
    if (changes.remoteSynced)
        next.remoteSynced = *changes.remoteSynced;
    if (changes.historyBaseRemoteSynced)
        next.historyBaseRemoteSynced = *changes.historyBaseRemoteSynced;
    EditMindmapState result(std::move(next));
    // Pointers are compared, not contents. If only flags changed, both states share one cache, and
    // whatever either builds later serves both.
    if (result.fields_.history == fields_.history && result.fields_.spectrum == fields_.spectrum &&
        result.fields_.spectrumFollowsHistory == fields_.spectrumFollowsHistory)
        result.cache_ = cache_;
    else
        result.cache_->basis = cache_->index ? cache_->index : cache_->basis;
    return result;
}

}  // namespace authoring
