#pragma once

// The read-only index of a mind map: the tree that the flat node list and the root order describe.

#include "protocol/features/spectrum/general/general.h"
#include "shared/mindmap/model/node_relation.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace mindmap {

using NodePtr = std::shared_ptr<protocol::ServerNode>;
using NodeList = QList<NodePtr>;

// A node list that does not describe a tree: a relation names a node that is not in the list.
class MindmapIndexStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class MindmapIndex {
public:
    // Named arguments: `nodes` and `rootOrder` fall back to the spectrum's lists when not given.
    struct Args {
        std::optional<NodeList> nodes;
        std::optional<QList<QUuid>> rootOrder;
        bool rootOrderAuthoritative = false;
        std::shared_ptr<const protocol::Spectrum> spectrum;
    };

    // Throws MindmapIndexStateError when a node lists a child that is not in the node list.
    explicit MindmapIndex(Args args);
    MindmapIndex()
        : MindmapIndex(Args{}) {}

    const NodeList &nodes() const { return data_->nodes; }
    const QHash<QUuid, NodePtr> &nodeMap() const { return data_->nodeMap; }
    const QHash<QUuid, NodeList> &childrenMap() const { return data_->childrenMap; }
    // These three are made on their first use (safely from any thread: nothing is written while
    // answering, not even into the records): an index is built for every state of the editor and
    // every change of a map, and drawing it needs none of them.
    const QHash<QUuid, NodeList> &parentsMap() const;
    const QHash<QUuid, QList<NodeRelation>> &childRelationsMap() const;
    const QHash<QUuid, QUuid> &contentIdToNodeId() const;

    // Copies of one index share its data; views compare indexes this way instead of by content.
    bool sharesDataWith(const MindmapIndex &other) const { return data_ == other.data_; }

    NodeList getRoot() const;
    // A copy: the index itself never changes.
    QList<NodeRelation> getRootRelations() const { return data_->rootRelations; }
    NodeList getParents(const protocol::ServerNode &node) const;
    NodeList getChildren(const protocol::ServerNode &node) const;
    QList<NodeRelation> getChildRelations(const protocol::ServerNode &node) const;
    // The node holding the content and the 0-based place of its first problem that carries it.
    std::optional<std::pair<NodePtr, int>>
    getNodeAndProblemIndexByContentId(const QUuid &contentId) const;

    // The index of `args`, sharing what it can with `previous`. When the node list holds the same
    // ids in the same order, the root order is the same and every replaced record keeps its
    // children and its problems' content ids, the tree is unchanged and only the records are
    // swapped in; otherwise it is built anew.
    static MindmapIndex reusing(const MindmapIndex &previous, Args args);

    // The index of the subtree under `node`, with `node` as its only root.
    static MindmapIndex buildPartialIndex(const MindmapIndex &index, const NodePtr &node);

private:
    // A value made by the first reader that asks for it.
    template <class T>
    class Lazy {
    public:
        template <class Make>
        const T &get(Make &&make) const {
            std::call_once(once_, [&] { value_ = make(); });
            return value_;
        }
        void set(T value) {
            std::call_once(once_, [&] { value_ = std::move(value); });
        }

    private:
        mutable std::once_flag once_;
        mutable T value_;
    };

    struct Data {
        NodeList nodes;
        // The nodes that take part in the tree, in list order: each id once, as nodeMap holds it.
        NodeList treeNodes;
        QHash<QUuid, NodePtr> nodeMap;
        QHash<QUuid, NodeList> childrenMap;
        QList<NodeRelation> rootRelations;
        // What the roots were worked out from.
        QList<QUuid> rootOrder;
        bool rootOrderAuthoritative = false;
        Lazy<QHash<QUuid, NodeList>> parentsMap;
        Lazy<QHash<QUuid, QList<NodeRelation>>> childRelationsMap;
        Lazy<QHash<QUuid, QUuid>> contentIdToNodeId;
    };

    explicit MindmapIndex(std::shared_ptr<const Data> data)
        : data_(std::move(data)) {}

    static QList<NodeRelation> _buildRootRelations(const NodeList &parentless,
                                                   const QList<QUuid> &rootOrder,
                                                   bool allowFallback);

    // Shared so that copies of an index, which the editor keeps per state, cost nothing.
    std::shared_ptr<const Data> data_;
};

}  // namespace mindmap
