#pragma once

// How a node reference opens the node editor. The node editor's page lives above this layer,
// so it comes in through a provider that the application overrides; reading it without an
// override fails with an error that names it.

#include "lib/state/state.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/node_edit_transaction.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace node_content {

// The options of one opening of the node editor.
struct NodeEditRequest {
    // Reused instead of a new one.
    std::shared_ptr<node_editing::NodeEditTransaction> transaction;
    // Set when a child is edited.
    node_editing::ConstNodePtr parentNode;
    // For a new transaction.
    QList<node_editing::ConstNodePtr> initialChildren;
};

// Awaited by the editor on "确定" with the saved node and the editor's transaction.
using NodeSaveCallback = std::function<QCoro::Task<void>(
    node_editing::ConstNodePtr savedNode,
    std::shared_ptr<node_editing::NodeEditTransaction> transaction)>;

// Pushes the node editor and completes when its page closes.
using OpenNodeEditor = std::function<QCoro::Task<void>(node_editing::ContentInitArgsPtr args,
                                                       QWidget *context, NodeSaveCallback onSave,
                                                       std::optional<NodeEditRequest> request)>;

extern const state::Provider<OpenNodeEditor> openNodeEditorProvider;

}  // namespace node_content
