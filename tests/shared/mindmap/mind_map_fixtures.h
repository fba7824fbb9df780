#pragma once

// Small trees written by node names: node("A", {"B", "C"}) is node A with children B and C; its
// title is its name, so results read back as names.

#include "shared/mindmap/model/mindmap_index.h"

#include <QStringList>

#include <initializer_list>
#include <string>

namespace mind_map_test {

inline QUuid id(const QString &name) {
    return QUuid::createUuidV5(QUuid(), name);
}

inline QList<QUuid> ids(std::initializer_list<const char *> names) {
    QList<QUuid> result;
    for (const char *name : names)
        result.append(id(QString::fromLatin1(name)));
    return result;
}

inline mindmap::NodePtr node(const char *name, std::initializer_list<const char *> children = {}) {
    auto result = std::make_shared<protocol::ServerNode>();
    result->id = id(QString::fromLatin1(name));
    result->title = QString::fromLatin1(name);
    result->childrenIds = ids(children);
    return result;
}

// "A B C": the titles of the nodes.
inline std::string names(const mindmap::NodeList &nodes) {
    QStringList titles;
    for (const auto &entry : nodes)
        titles.append(entry->title);
    return titles.join(' ').toStdString();
}

// "A:1 C:2" for root relations, "B<A:1" for child relations; ids are turned back into names by
// the nodes of the index.
inline std::string relations(const mindmap::MindmapIndex &index,
                             const QList<mindmap::NodeRelation> &list) {
    const auto nameOf = [&](const QUuid &nodeId) {
        const auto found = index.nodeMap().value(nodeId);
        return found ? found->title : nodeId.toString(QUuid::WithoutBraces);
    };
    QStringList parts;
    for (const auto &relation : list) {
        QString part = nameOf(relation.nodeId);
        if (relation.parentId)
            part += '<' + nameOf(*relation.parentId);
        parts.append(part + ':' + QString::number(relation.order));
    }
    return parts.join(' ').toStdString();
}

// The children of each node by name, "A[B C] B[] C[]", in node-list order.
inline std::string childLists(const mindmap::MindmapIndex &index) {
    QStringList parts;
    for (const auto &entry : index.nodes()) {
        QStringList children;
        for (const auto &childId : entry->childrenIds) {
            const auto child = index.nodeMap().value(childId);
            children.append(child ? child->title : QStringLiteral("?"));
        }
        parts.append(entry->title + '[' + children.join(' ') + ']');
    }
    return parts.join(' ').toStdString();
}

}  // namespace mind_map_test
