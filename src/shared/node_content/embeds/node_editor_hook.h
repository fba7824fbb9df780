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

// The options of one opening of the node editor; every field optional.
struct NodeEditRequest {
    // An existing transaction to edit in (a child editor passes a new transaction whose parent
    // is its own).
    std::shared_ptr<node_editing::NodeEditTransaction> transaction;
    // The node from whose child list this node is edited: the page is a child editor.
    node_editing::ConstNodePtr parentNode;
    // The initial children of a transaction that the page makes itself.
    std::optional<QList<node_editing::ConstNodePtr>> initialChildNodes;
};

// Awaited by the editor on "确定" with the saved node and the editor's transaction; the caller
// applies them.
using NodeSaveCallback = std::function<QCoro::Task<void>(
    std::shared_ptr<protocol::ServerNode> savedNode,
    std::shared_ptr<node_editing::NodeEditTransaction> transaction)>;

// Pushes the node editor and completes when its page closes.
using OpenNodeEditor = std::function<QCoro::Task<void>(node_editing::ContentInitArgsPtr args,
                                                       QWidget *context, NodeSaveCallback onSave,
                                                       std::optional<NodeEditRequest> request)>;

extern const state::Provider<OpenNodeEditor> openNodeEditorProvider;

}  // namespace node_content
