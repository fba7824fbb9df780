#pragma once

// How a node differs in the rollback view, and the colour each status paints with: the Bright
// values come from the server's account of the last synchronisation, the Dark values from local
// editing not yet synchronised.

#include <QRgb>
#include <QString>

#include <optional>

namespace mindmap {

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

// None for `unchanged`: the theme's own colour applies.
constexpr std::optional<QRgb> diffColor(NodeDiffStatus status) {
    switch (status) {
    case NodeDiffStatus::addedBright:
        return 0xFF43A047u;
    case NodeDiffStatus::removedBright:
        return 0xFFE53935u;
    case NodeDiffStatus::editedBright:
        return 0xFFFDD835u;
    case NodeDiffStatus::addedDark:
        return 0xFF1B5E20u;
    case NodeDiffStatus::removedDark:
        return 0xFFB71C1Cu;
    case NodeDiffStatus::editedDark:
        return 0xFFF9A825u;
    case NodeDiffStatus::unchanged:
        break;
    }
    return std::nullopt;
}

}  // namespace mindmap
