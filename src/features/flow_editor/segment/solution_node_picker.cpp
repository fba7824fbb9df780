#include "features/flow_editor/segment/solution_node_picker.h"

#include "lib/state/state.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/node_edit_session.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/mindmap/views/node_label.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace flow_editor {

namespace {

std::shared_ptr<state::Container> containerOf(QWidget *context) {
    try {
        return state::Container::of(context);
    } catch (const state::StateError &) {
        // Not yet in a window that carries a scope: nothing to read yet.
        return nullptr;
    }
}

// The state as loaded last (kept through a reload or its failure); none before the first load.
const authoring::EditMindmapState *currentMindmapState(QWidget *context) {
    const std::shared_ptr<state::Container> container = containerOf(context);
    if (!container)
        return nullptr;
    const auto &mindmap = container->read(authoring::editMindmapProvider);
    return mindmap.hasValue() ? &*mindmap.value() : nullptr;
}

// The open node editors, bottom to top; none outside a scope.
node_editing::SessionList editSessions(QWidget *context) {
    const std::shared_ptr<state::Container> container = containerOf(context);
    return container ? container->read(node_editing::nodeEditSessionStackProvider)
                     : node_editing::SessionList{};
}

}  // namespace

PickedNode findMindmapNode(QWidget *context, const std::optional<QUuid> &nodeId) {
    if (!nodeId)
        return nullptr;
    const authoring::EditMindmapState *mindmap = currentMindmapState(context);
    if (!mindmap)
        return nullptr;
    if (PickedNode node = mindmap->nodeById(*nodeId))
        return node;
    // A child added in an open editor, not yet confirmed onto the map.
    return node_editing::waitingChildren(editSessions(context)).value(*nodeId);
}

namespace detail {

ui::Dialog *buildNodePickerDialog(QWidget *window, const QList<PickedNode> &children) {
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget();
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *dialog = new ui::Dialog(window, nodePickerTitle, scroll);
    const QPointer<ui::Dialog> closing(dialog);
    for (int position = 0; position < children.size(); ++position) {
        auto *label = new mindmap::NodeLabel(
            children[position],
            [closing, position](const mindmap::NodeButton::NodePtr &) {
                if (closing)
                    closing->done(position);
            },
            mindmap::NodeInteractionMode::action, list);
        column->addWidget(label, 0, Qt::AlignHCenter);
    }
    scroll->setWidget(list);
    // As tall as the list, up to a height that leaves the window's edges free.
    scroll->setMinimumHeight(std::min(list->sizeHint().height(), 360));
    dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
    return dialog;
}

}  // namespace detail

QCoro::Task<PickedNode> showSolutionNodePicker(QWidget *context, QUuid ownerNodeId) {
    const authoring::EditMindmapState *mindmap = currentMindmapState(context);
    if (!mindmap)
        co_return PickedNode();
    // The node being edited may not be on the map yet (a new node, say): its edit session
    // holds it, and the children added there.
    const node_editing::SessionPtr session =
        node_editing::sessionForNode(editSessions(context), ownerNodeId);
    PickedNode owner = mindmap->nodeById(ownerNodeId);
    if (!owner && session)
        owner = session->node;
    if (!owner) {
        app::showThemedToast(context, QStringLiteral("无法选择子题型"),
                             QStringLiteral("当前编辑节点已失效，请关闭后重新进入编辑页"));
        co_return PickedNode();
    }
    QList<PickedNode> children;
    QSet<QUuid> listed;
    for (const auto &child : mindmap->index().getChildren(*owner))
        if (!listed.contains(child->id)) {
            listed.insert(child->id);
            children.push_back(child);
        }
    if (session && session->transaction)
        for (const auto &link : session->transaction->childLinks())
            if (link.parent && link.parent->id == ownerNodeId && link.child &&
                !listed.contains(link.child->id)) {
                listed.insert(link.child->id);
                children.push_back(link.child);
            }
    if (children.isEmpty()) {
        app::showThemedToast(context, QStringLiteral("暂无可选子题型"),
                             QStringLiteral("当前节点还没有子节点，请先在思维导图中添加子节点"));
        co_return PickedNode();
    }
    const auto build = [children](QWidget *window) -> ui::Overlay * {
        return detail::buildNodePickerDialog(window, children);
    };
    const QVariant chosen = co_await app::showAppDialog(context, build);
    bool isPosition = false;
    const int position = chosen.toInt(&isPosition);
    if (!chosen.isValid() || !isPosition || position < 0 || position >= children.size())
        co_return PickedNode();
    PickedNode picked = children[position];
    co_return picked;
}

}  // namespace flow_editor
