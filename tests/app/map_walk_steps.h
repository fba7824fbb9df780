#pragma once

// The author's steps on a spectrum's map in the program's own window: the map once it draws a
// node, a tap on a node's chip, the node's editor beside the map (or, in a narrow window, the
// full page that "编辑节点" of its sheet opens), a statement's flow card and the flow editor
// from a flow card's button, the node drawn under a title.

#include "app/app.h"
#include "author_window_steps.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/node_editor/editor/node_editor.h"
#include "flow_entry_window_steps.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/drain_events.h"

#include <QAbstractButton>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

namespace app_test {

// A tap on the node's chip, once nothing covers it: a map that has just drawn its nodes may
// still hold them under the page's bar until it brings them into view.
inline void tapNodeChip(mindmap::MindmapView *map, const QUuid &nodeId) {
    QPoint at;
    const bool uncovered = test_support::waitUntil([&] {
        const int row = map->rowOf(nodeId);
        if (row < 0)
            return false;
        at = map->chipRectInView(row).center().toPoint();
        QWidget *hit = map->window()->childAt(map->mapTo(map->window(), at));
        return hit == map || map->isAncestorOf(hit);
    });
    if (!uncovered) {
        ADD_FAILURE() << "the node's chip never showed uncovered";
        return;
    }
    clickAt(map, Qt::LeftButton, at);
}

// The map of the spectrum just opened, once it draws the node; null, with a failure, when it
// never does.
inline mindmap_editor::EditMindMapView *awaitMapWithNode(QWidget *window, const QUuid &nodeId) {
    mindmap_editor::EditMindMapView *view = nullptr;
    if (!test_support::waitUntil([&] {
            view = visibleIn<mindmap_editor::EditMindMapView>(window);
            return view && view->chipOf(nodeId).has_value();
        })) {
        ADD_FAILURE() << "the spectrum's map with the node";
        return nullptr;
    }
    test_support::drainEvents();
    return view;
}

// The workspace's map panel once its map draws the node; null, with a failure, when it never
// does.
inline mindmap_editor::MindmapPanel *awaitMapPanelWithNode(QWidget *window, const QUuid &nodeId) {
    mindmap_editor::MindmapPanel *panel = nullptr;
    if (!test_support::waitUntil([&] {
            panel = visibleIn<mindmap_editor::MindmapPanel>(window);
            return panel && panel->body() && panel->body()->isVisible() &&
                   panel->body()->editView() &&
                   panel->body()->editView()->chipOf(nodeId).has_value();
        })) {
        ADD_FAILURE() << "the workspace's map with the node";
        return nullptr;
    }
    test_support::drainEvents();
    return panel;
}

// The node tapped on the workspace's map: its editor in the pane beside it. The panel, null with
// a failure when the map or the editor never shows.
inline mindmap_editor::MindmapPanel *openNodeInPane(QWidget *window, const QUuid &nodeId) {
    mindmap_editor::MindmapPanel *panel = awaitMapPanelWithNode(window, nodeId);
    if (!panel)
        return nullptr;
    tapNodeChip(panel->body()->editView()->mapView(), nodeId);
    if (!test_support::waitUntil(
            [&] { return visibleIn<node_editor::NodeEditPage>(window) != nullptr; })) {
        ADD_FAILURE() << "the node's editor in the pane";
        return nullptr;
    }
    return panel;
}

// The node tapped on the map once the map draws it: its editor beside a wide map, or, from a
// narrow one, the full page that "编辑节点" of the node's sheet opens. Null, with a failure, when
// none shows.
inline node_editor::NodeEditPage *openNodeFromMap(QWidget *window, const QUuid &nodeId) {
    mindmap_editor::EditMindMapView *view = awaitMapWithNode(window, nodeId);
    if (!view)
        return nullptr;
    tapNodeChip(view->mapView(), nodeId);
    node_editor::NodeEditPage *editor = nullptr;
    QAbstractButton *editTile = nullptr;
    if (!test_support::waitUntil([&] {
            for (ui::Overlay *overlay : ui::Overlay::openOverlays(window))
                for (QAbstractButton *button : overlay->findChildren<QAbstractButton *>())
                    if (button->text() == QStringLiteral("编辑节点") && button->isVisible())
                        editTile = button;
            return (editor = visibleIn<node_editor::NodeEditPage>(window)) || editTile;
        })) {
        ADD_FAILURE() << "neither the node's editor nor its sheet";
        return nullptr;
    }
    if (editor)
        return editor;
    test_support::finishAnimations(ui::Overlay::openOverlays(window).last());
    clickAt(editTile);
    if (!test_support::waitUntil(
            [&] { return (editor = visibleIn<node_editor::NodeEditPage>(window)); }))
        ADD_FAILURE() << "the node's full page";
    return editor;
}

// A flow card's editor button pressed: the flow page once it shows its flow; null, with a
// failure, when it never does.
inline flow_editor::SolutionFlowEditPage *
openFlowFromCard(const app::Running &running, solution_flow::SolutionFlowPreview *card) {
    clickAt(card->editorButton());
    return awaitFlowPage(running);
}

// The flow card of a statement's block, the one inside a rich text; null while none shows.
inline solution_flow::SolutionFlowPreview *statementFlowCardIn(QWidget *window) {
    for (auto *card : window->findChildren<solution_flow::SolutionFlowPreview *>()) {
        if (!card->isVisible())
            continue;
        for (QWidget *up = card->parentWidget(); up; up = up->parentWidget())
            if (qobject_cast<rich_text::Editor *>(up))
                return card;
    }
    return nullptr;
}

// The map's node with that title, once the map draws it.
inline std::optional<QUuid> nodeDrawnOnMap(mindmap::MindmapView *map, const QString &title) {
    for (const auto &node : map->index().nodeMap())
        if (rich_text::titleDeltaToPlainText(node->title).trimmed() == title &&
            map->rowOf(node->id) >= 0)
            return node->id;
    return std::nullopt;
}

}  // namespace app_test
