#pragma once

// The editing session's immutable state: the snapshot at the current history position, the
// history's flags, the spectrum and the save and sync flags. The node index and the spectrum's
// node list are built from the snapshot on first use and kept with the record.

#include "shared/authoring/history/history.h"
#include "shared/mindmap/model/enumerations.h"
#include "shared/mindmap/model/mindmap_index.h"

#include <QList>

#include <memory>
#include <optional>

namespace protocol {
struct Spectrum;
struct ViolationMarker;
}  // namespace protocol

namespace authoring {

using SpectrumPtr = std::shared_ptr<const protocol::Spectrum>;
using ViolationMarkers = QList<std::shared_ptr<protocol::ViolationMarker>>;

// Where a node stands among its siblings: 0-based `index` (−1 when not found), the list's
// owner (`parent`, none for the roots) and the list's length.
struct NodeSortMeta {
    int index = -1;
    ConstNodePtr parent;
    int siblingCount = 0;
};

class EditMindmapState {
public:
    struct Fields {
        HistoryPtr history;
        bool canUndo = false;
        bool canRedo = false;
        int historyLength = 1;
        bool onloading = false;
        // With `spectrumFollowsHistory` its nodes, root order and flows are the snapshot's;
        // otherwise it stands as given.
        SpectrumPtr spectrum;
        bool spectrumFollowsHistory = true;
        ViolationMarkers violationMarkers;
        bool synced = true;
        bool editorDirty = false;
        bool localSaved = true;
        bool remoteSynced = true;
        bool historyBaseRemoteSynced = true;
    };

    // Any of the fields; a spectrum given stands as given unless `spectrumFollowsHistory` says
    // otherwise.
    struct Changes {
        std::optional<HistoryPtr> history;
        std::optional<bool> canUndo;
        std::optional<bool> canRedo;
        std::optional<int> historyLength;
        std::optional<bool> onloading;
        std::optional<SpectrumPtr> spectrum;
        std::optional<bool> spectrumFollowsHistory;
        std::optional<ViolationMarkers> violationMarkers;
        std::optional<bool> synced;
        std::optional<bool> editorDirty;
        std::optional<bool> localSaved;
        std::optional<bool> remoteSynced;
        std::optional<bool> historyBaseRemoteSynced;
    };

    explicit EditMindmapState(Fields fields);

    const History &history() const { return *fields_.history; }
    const HistoryPtr &historyPtr() const { return fields_.history; }
    bool canUndo() const { return fields_.canUndo; }
    bool canRedo() const { return fields_.canRedo; }
    int historyLength() const { return fields_.historyLength; }
    bool onloading() const { return fields_.onloading; }
    // The spectrum being edited (built on first use when it follows the snapshot).
    SpectrumPtr spectrum() const;
    // The spectrum as handed in, before the snapshot's lists are put into it.
    const SpectrumPtr &spectrumSource() const { return fields_.spectrum; }
    bool spectrumFollowsHistory() const { return fields_.spectrumFollowsHistory; }
    const ViolationMarkers &violationMarkers() const { return fields_.violationMarkers; }
    bool synced() const { return fields_.synced; }
    bool editorDirty() const { return fields_.editorDirty; }
    bool localSaved() const { return fields_.localSaved; }
    bool remoteSynced() const { return fields_.remoteSynced; }
    bool historyBaseRemoteSynced() const { return fields_.historyBaseRemoteSynced; }

    // Built on first use, then kept for the life of the record.
    const mindmap::MindmapIndex &index() const;
    bool indexBuilt() const { return cache_->index.has_value(); }

    // By id, without building the index or scanning the list.
    ConstNodePtr nodeById(const QUuid &id) const;
    QList<ConstNodePtr> nodesByIds(const QList<QUuid> &ids) const;
    QList<mindmap::NodeRelation> relations() const;
    bool isNodeDirty(const protocol::ServerNode &node) const;
    mindmap::NodeSyncVisualState syncVisualStateForNode(const protocol::ServerNode &node,
                                                        bool hasPendingDraft) const;
    NodeSortMeta resolveNodeSortMeta(const protocol::ServerNode &node,
                                     const protocol::ServerNode *parent = nullptr) const;

    // The cached index is carried over only when the history and the spectrum stay the same.
    EditMindmapState copyWith(const Changes &changes) const;

private:
    struct Cache {
        std::optional<mindmap::MindmapIndex> index;
        // The index of the state this one was copied from, until this one's is built: an edit
        // that keeps the tree swaps its records in instead of indexing every node again.
        std::optional<mindmap::MindmapIndex> basis;
        SpectrumPtr spectrum;
        // The ids of a spectrum handed in as it stands.
        std::optional<PersistentMap<QUuid, bool>> spectrumNodeIds;
    };

    bool spectrumHasNode(const QUuid &id) const;

    Fields fields_;
    std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
};

}  // namespace authoring
