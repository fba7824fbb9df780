#pragma once

// What the editable map draws, worked out once per change of its inputs rather than per paint:
// the node sets of the edit state, the index (merged with the ghosts of deleted branches in
// rollback mode) and each node's chip state. Findings are kept per node record while the
// session's references, flows and markers stay the same, so a title edit revalidates one node.

#include "services/workspace/workspace_layout.h"
#include "shared/authoring/model/edit_mindmap_state.h"
#include "shared/authoring/model/rollback_state.h"
#include "shared/authoring/node_validation.h"
#include "shared/mindmap/views/node_button.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace mindmap_editor {

using authoring::ConstNodePtr;

// The sets the view derives from the edit state's history and spectrum.
struct EditMindMapNodeSets {
    // History nodes outside the recycle list, the root order and every child list.
    QList<QUuid> detachedIds;
    // The recycle list, then the detached ids.
    QList<QUuid> hiddenIds;
    // The hidden ids, then the spectrum's ids that are not in the history.
    QList<QUuid> goneIds;
    // Whether any history node is not hidden: the tree is drawn, else the guide card.
    bool anyShown = false;

    static EditMindMapNodeSets of(const authoring::EditMindmapState &state);
};

// Everything a chip depends on besides its node.
struct EditMindMapInputs {
    std::shared_ptr<const authoring::EditMindmapState> state;
    QSet<QUuid> pendingDraftIds;
    authoring::RollbackState rollback;
    std::optional<tools::WorkspaceSelectedNodeState> selected;
    tools::WorkspaceLayout layout = tools::WorkspaceLayout::dual;
    // By node id text; empty unless the node editor tools show.
    QSet<QString> flags;
    QMap<QString, QString> remarks;
};

// The state of one chip, without its handlers.
struct EditMindMapChipState {
    QList<app::ValidationIssue> issues;
    bool dirty = false;
    mindmap::NodeSyncVisualState syncState = mindmap::NodeSyncVisualState::synced;
    std::optional<mindmap::NodeDiffStatus> diffStatus;
    bool ghost = false;
    bool selected = false;
    QString remark;
    bool flagged = false;
    QString tooltip;
};

class EditMindMapChips {
public:
    // Takes new inputs; says which parts of what is drawn changed.
    struct Changes {
        bool index = false;
        // Something that sizes a chip (findings, remarks, flags) may differ for an unchanged
        // record: every chip is measured again.
        bool sizes = false;
    };
    Changes update(EditMindMapInputs inputs);

    const EditMindMapInputs &inputs() const { return inputs_; }
    const EditMindMapNodeSets &sets() const { return sets_; }
    const mindmap::MindmapIndex &index() const;
    // Shared with whoever opens a page on the index in use; null before the first update.
    const std::shared_ptr<const mindmap::MindmapIndex> &sharedIndex() const { return index_; }
    const QSet<QUuid> &ghostIds() const { return ghostIds_; }
    bool rollbackActive() const { return inputs_.rollback.isActive; }

    EditMindMapChipState stateOf(const ConstNodePtr &node);
    // The chip with its state and no handlers; `parent` as the tree reached the node.
    mindmap::NodeButton chipFor(const ConstNodePtr &node);
    // None for a root of the index in use.
    ConstNodePtr parentFor(const ConstNodePtr &node, const ConstNodePtr &reachedFrom) const;
    authoring::NodeValidationMemo &validation() { return validation_; }

private:
    struct Titles {
        ConstNodePtr record;
        QString plain;
    };
    const QString &plainTitle(const ConstNodePtr &node);

    EditMindMapInputs inputs_;
    EditMindMapNodeSets sets_;
    std::shared_ptr<const mindmap::MindmapIndex> index_;
    QSet<QUuid> ghostIds_;
    authoring::NodeValidationMemo validation_;
    QHash<const protocol::ServerNode *, Titles> titles_;
    // What the index was built from.
    authoring::HistoryPtr indexHistory_;
    authoring::SpectrumPtr indexSpectrum_;
    std::optional<authoring::RollbackState> indexRollback_;
};

}  // namespace mindmap_editor
