/*
 * Renders the enumerations as text by joining a fixed type name and a value name. The switch
 * versions start from the first value's name, so a value without a case reads as that one; the
 * two-valued enumerations compare with one value and name the other for everything else.
 */
#include "shared/mindmap/model/enumerations.h"

namespace mindmap {

QString toString(NodeDiffStatus status) {
    const char *name = "unchanged";
    // There is no default branch, so that a compiler with switch warnings on can point out a new
    // value that has no case.
    switch (status) {
    case NodeDiffStatus::unchanged:
        break;
    case NodeDiffStatus::addedBright:
        name = "addedBright";
        break;
    case NodeDiffStatus::removedBright:
        name = "removedBright";
        break;
    case NodeDiffStatus::editedBright:
        name = "editedBright";
        break;
    case NodeDiffStatus::addedDark:
        name = "addedDark";
        break;
    case NodeDiffStatus::removedDark:
        name = "removedDark";
        break;
    case NodeDiffStatus::editedDark:
        name = "editedDark";
        break;
    }
    return QStringLiteral("NodeDiffStatus.") + QLatin1String(name);
}

QString toString(NodeSyncVisualState state) {
    const char *name = "synced";
    switch (state) {
    case NodeSyncVisualState::synced:
        break;
    case NodeSyncVisualState::savedNotSynced:
        name = "savedNotSynced";
        break;
    case NodeSyncVisualState::unsavedDraft:
        name = "unsavedDraft";
        break;
    }
    return QStringLiteral("NodeSyncVisualState.") + QLatin1String(name);
}

QString toString(NodeInteractionMode mode) {
    // A third mode would read as "action" until this test is extended.
    return QStringLiteral("NodeInteractionMode.") +
           QLatin1String(mode == NodeInteractionMode::display ? "display" : "action");
}

QString toString(MindmapType type) {
    return QStringLiteral("MindmapType.") +
           QLatin1String(type == MindmapType::edit ? "edit" : "preview");
}

}  // namespace mindmap
