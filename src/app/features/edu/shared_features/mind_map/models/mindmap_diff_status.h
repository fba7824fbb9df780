#pragma once

// How a node differs in the rollback view: the Bright values come from the server's account of
// the last synchronisation, the Dark values from local editing not yet synchronised.

#include <QString>

namespace mind_map {

enum class NodeDiffStatus {
    unchanged,
    addedBright,
    removedBright,
    editedBright,
    addedDark,
    removedDark,
    editedDark,
};

// "NodeDiffStatus.addedBright".
QString toString(NodeDiffStatus status);

}  // namespace mind_map
