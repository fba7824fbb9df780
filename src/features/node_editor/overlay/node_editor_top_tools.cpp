/*
 * Stacks a centred preview chip over an optional row holding a remark field and a flag button for
 * the selected node. The two parts update separately: the title listener rebuilds the chip, while
 * the consumer and each show event run refresh for the row. The chip is first built in the
 * constructor, but the row waits for refresh, which needs the configuration.
 */
#include "features/node_editor/overlay/node_editor_top_tools.h"

#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/workflow/workflow_mark_controls.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace node_editor {

namespace {

constexpr int gap = 8;

}  // namespace

NodeEditorTopTools::NodeEditorTopTools(NodeEditorTopToolsInputs inputs, QWidget *parent)
    : QWidget(parent)
    , inputs_(std::move(inputs))
    , column_(new QVBoxLayout(this))
    , chipRow_(new QHBoxLayout())
    , consumer_(this, [this] { refresh(); }) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(gap);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(gap);
    column_->addLayout(chipRow_);
    rebuildChip();
    if (inputs_.titleListenable)
        titleListener_ = inputs_.titleListenable->addListener([this] { rebuildChip(); });
}

NodeEditorTopTools::~NodeEditorTopTools() {
    // The callback captures this, so leaving it registered would let a later title change call
    // into a destroyed widget. A listener is only set when titleListenable exists.
    if (titleListener_)
        inputs_.titleListenable->removeListener(*titleListener_);
}

void NodeEditorTopTools::rebuildChip() {
    node_editing::ConstNodePtr node;
    if (inputs_.previewArgs && inputs_.previewArgs->node)
        node = inputs_.previewArgs->node;
    else if (inputs_.selectedNode)
        node = inputs_.selectedNode->node;
    // The node in the preview arguments wins over the selected one, but a selected node alone
    // builds no chip, since the arguments are what the chip is made from.
    if (!node || !inputs_.previewArgs)
        return;
    node_editing::ContentInitArgsPtr args = inputs_.previewArgs;
    if (inputs_.titleListenable) {
        // The current title goes into a copy, because the node is shared and const; other holders
        // keep seeing their own title.
        auto titled = std::make_shared<protocol::ServerNode>(*node);
        titled->title = inputs_.titleListenable->value();
        args = args->copyWith(std::move(titled));
    } else if (!args->node) {
        args = args->copyWith(node);
    }
    delete chip_.data();
    chip_ = new node_content::NodePreviewChip(std::move(args), {}, inputs_.freshArgsResolver);
    // takeAt hands over ownership, so each item is deleted here. Without this the stretches of
    // earlier chips would pile up with every title change.
    while (chipRow_->count() > 0)
        delete chipRow_->takeAt(0);
    chipRow_->addStretch(1);
    chipRow_->addWidget(chip_);
    chipRow_->addStretch(1);
    // Added to a shown view: shown at once, not a turn later.
    if (isVisible())
        chip_->show();
}

void NodeEditorTopTools::showEvent(QShowEvent *event) {
    // The container is the parent's: found once the tools are placed and shown.
    refresh();
    QWidget::showEvent(event);
}

void NodeEditorTopTools::refresh() {
    const authoring::MindmapEditorConfig *config =
        consumer_.watch(authoring::mindmapEditorConfigProvider);
    const bool show =
        config && config->showNodeEditorTools && inputs_.selectedNode && inputs_.selectedNode->node;
    if (!show) {
        delete toolsRow_.data();
        return;
    }
    const QUuid nodeId = inputs_.selectedNode->node->id;
    const QString key = nodeId.toString(QUuid::WithoutBraces);
    // The field's object name records which node the row was built for, so a repeated refresh for
    // that node keeps the existing widgets. Another node gets a new row, as both widgets take the
    // id at construction.
    if (toolsRow_ && remarkField_ && remarkField_->objectName() == key)
        return;
    delete toolsRow_.data();
    toolsRow_ = new QWidget();
    auto *row = new QHBoxLayout(toolsRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    remarkField_ = new authoring::WorkflowRemarkField(inputs_.spectrumId, nodeId);
    remarkField_->setObjectName(key);
    flagButton_ = new authoring::WorkflowFlagButton(inputs_.spectrumId, nodeId);
    row->addWidget(remarkField_, 1);
    row->addWidget(flagButton_, 0, Qt::AlignTop);
    column_->addWidget(toolsRow_);
    if (isVisible())
        toolsRow_->show();
}

}  // namespace node_editor
