#pragma once

// References to other nodes inside a section's rich text: the "nodes" block embed, its chip that
// opens the node's preview, how a reference finds its node (the mind map, then the open edit
// transactions), and the edit button whose saved node is written back into the transaction that
// is still open or straight into the mind map.

#include "lib/rich_text/editor/embed_builder.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/node_edit_transaction.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class QAbstractButton;

#include <functional>
#include <memory>
#include <optional>

namespace state {
class Container;
}

namespace node_content {

using node_editing::ConstIndexPtr;
using node_editing::ConstNodePtr;
using node_editing::ContentInitArgsPtr;
using node_editing::SessionPtr;
using TransactionPtr = std::shared_ptr<node_editing::NodeEditTransaction>;

// The custom embed "nodes": JSON text of {"id", "title"} as the node carries them.
struct NodesBlockEmbed {
    static constexpr const char *type = "nodes";
    QString data;

    // The insert value, in the custom envelope.
    static delta::Json fromNode(const protocol::ServerNode &node);
    // The payload; empty when it is no JSON object.
    delta::Json nodeData() const;
};

// An embed's data as a JSON object: the object itself, or the JSON text of one; anything else
// an empty object.
delta::Json embedPayloadObject(const delta::Json &data);

// A problem node titled "节点不存在或已被删除" under a fresh id, for a reference that finds
// nothing.
ConstNodePtr buildMissingNodePlaceholder();

class NodeEmbedResolver {
public:
    // The index's child of the host with that id; else the first child link, then initial child,
    // with it along the chain of transactions (the session's, else the given one, then each
    // parent); else the placeholder.
    ConstNodePtr resolve(const QString &id, const TransactionPtr &transaction,
                         const ConstIndexPtr &index, const SessionPtr &session,
                         const ConstNodePtr &hostNode) const;
    // As resolve, none instead of the placeholder.
    ConstNodePtr find(const QString &id, const TransactionPtr &transaction,
                      const ConstIndexPtr &index, const SessionPtr &session,
                      const ConstNodePtr &hostNode) const;
};

class NodesEmbedBuilder : public rich_text::EmbedBuilder {
public:
    // `container`: whose session stack the chips follow.
    NodesEmbedBuilder(ConstIndexPtr index, ConstNodePtr hostNode, ContentInitArgsPtr contentArgs,
                      TransactionPtr transaction, std::weak_ptr<state::Container> container,
                      NodeEmbedResolver resolver = {});

    std::string key() const override { return NodesBlockEmbed::type; }
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    // "[" + the trimmed title + "]"; "[节点]" without a readable one.
    QString toPlainText(const rich_text::EmbedValue &value) const override;
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

    // The chip's arguments and whether the reference found its node, for the session given.
    struct Resolved {
        ContentInitArgsPtr args;
        bool found = false;
    };
    Resolved resolveFor(const rich_text::EmbedValue &value, const SessionPtr &session) const;

    const ConstNodePtr &hostNode() const { return hostNode_; }
    const TransactionPtr &transaction() const { return transaction_; }
    const std::weak_ptr<state::Container> &container() const { return container_; }

private:
    ConstIndexPtr index_;
    ConstNodePtr hostNode_;
    ContentInitArgsPtr contentArgs_;
    TransactionPtr transaction_;
    std::weak_ptr<state::Container> container_;
    NodeEmbedResolver resolver_;
};

// The steps of a write-back; the coordinator calls them in order.
struct NodeWriteBack {
    std::function<QCoro::Task<void>(ConstNodePtr savedNode)> updatePreview;
    std::function<void(ConstNodePtr savedNode)> editContent;
    std::function<void(const QList<node_editing::ChildLinkInfo> &links)> applyChildLinks;
    std::function<void(const QList<std::shared_ptr<const protocol::SolutionFlow>> &flows,
                       const QUuid &nodeId)>
        upsertSolutionFlows;
    std::function<void()> refreshSessionStack;

    // Through the container: the preview of `previewArgs`, the mind map's seam and the stack.
    static NodeWriteBack through(std::shared_ptr<state::Container> container,
                                 ContentInitArgsPtr previewArgs);
};

class EmbeddedNodeSaveCoordinator {
public:
    // Into the parent transaction when it links the node (the parent editor's save carries it to
    // the mind map), else into the mind map as history steps.
    QCoro::Task<void> handleSave(ConstNodePtr referencedNode, TransactionPtr parentTransaction,
                                 TransactionPtr editedTransaction, ConstNodePtr savedNode,
                                 NodeWriteBack writeBack) const;
};

class EmbeddedNodeEditButton : public QWidget {
    Q_OBJECT

public:
    EmbeddedNodeEditButton(ContentInitArgsPtr args, SessionPtr session, TransactionPtr transaction,
                           ConstNodePtr node, EmbeddedNodeSaveCoordinator coordinator = {},
                           QWidget *parent = nullptr);

    QAbstractButton *button() const;
    // Opens the node editor and waits for it to close.
    QCoro::Task<void> edit();

private:
    ContentInitArgsPtr args_;
    SessionPtr session_;
    TransactionPtr transaction_;
    ConstNodePtr node_;
    EmbeddedNodeSaveCoordinator coordinator_;
    QAbstractButton *button_;
};

}  // namespace node_content
