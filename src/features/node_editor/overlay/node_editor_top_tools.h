#pragma once

// The header of an editor page in the workspace panel: a chip naming the node (it opens the
// read-only preview, and follows the title as the page edits it) and, when the editor shows
// node editor tools, the author's private remark field and flag button for the node.

#include "lib/state_widgets/consumer.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/node_edit_session.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/workflow/workflow_mark_controls.h"
#include "shared/node_content/embeds/node_preview_chip.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace node_editor {

struct NodeEditorTopToolsInputs {
    std::int64_t spectrumId = 0;
    node_editing::ContentInitArgsPtr previewArgs;
    // The node shown in the panel.
    std::optional<tools::WorkspaceSelectedNodeState> selectedNode;
    // The history's dirty nodes, as the panel hands them; the tools do not use them.
    QSet<QUuid> dirtyNodeIds;
    node_content::FreshArgsResolver freshArgsResolver;
    // The node's title (title-delta JSON) while the page edits it.
    std::shared_ptr<node_editing::TextListenable> titleListenable;
};

class NodeEditorTopTools : public QWidget {
    Q_OBJECT

public:
    explicit NodeEditorTopTools(NodeEditorTopToolsInputs inputs, QWidget *parent = nullptr);
    ~NodeEditorTopTools() override;

    node_content::NodePreviewChip *chip() const { return chip_; }
    authoring::WorkflowRemarkField *remarkField() const { return remarkField_; }
    authoring::WorkflowFlagButton *flagButton() const { return flagButton_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildChip();
    void refresh();

    NodeEditorTopToolsInputs inputs_;
    QVBoxLayout *column_;
    QHBoxLayout *chipRow_;
    QPointer<node_content::NodePreviewChip> chip_;
    QPointer<QWidget> toolsRow_;
    QPointer<authoring::WorkflowRemarkField> remarkField_;
    QPointer<authoring::WorkflowFlagButton> flagButton_;
    std::optional<int> titleListener_;
    state::Consumer consumer_;
};

}  // namespace node_editor
