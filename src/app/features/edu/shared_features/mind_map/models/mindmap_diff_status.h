#pragma once

// Status of a node in the rollback view, and the colour each status paints with.

#include <QRgb>

#include <optional>

namespace mind_map {

// Bright: the server's diff of the last synchronisation; Dark: local edits not yet synchronised.
enum class NodeDiffStatus {
    unchanged,
    addedBright,
    removedBright,
    editedBright,
    addedDark,
    removedDark,
    editedDark,
};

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

}  // namespace mind_map
