#include "features/flow_editor/segment/solution_node_picker.h"

#include "lib/state/state.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/mindmap/views/node_label.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace flow_editor {

namespace {

// The state as loaded last (kept through a reload or its failure); none before the first load.
const authoring::EditMindmapState *currentMindmapState(QWidget *context) {
    std::shared_ptr<state::Container> container;
    try {
        container = state::Container::of(context);
    } catch (const state::StateError &) {
        // Not yet in a window that carries a scope: nothing to read yet.
        return nullptr;
    }
    if (!container)
        return nullptr;
    const auto &mindmap = container->read(authoring::editMindmapProvider);
    return mindmap.hasValue() ? &*mindmap.value() : nullptr;
}

}  // namespace

PickedNode findMindmapNode(QWidget *context, const std::optional<QUuid> &nodeId) {
    if (!nodeId)
        return nullptr;
    const authoring::EditMindmapState *mindmap = currentMindmapState(context);
    return mindmap ? PickedNode(mindmap->nodeById(*nodeId)) : nullptr;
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
    const PickedNode owner = mindmap->nodeById(ownerNodeId);
    if (!owner) {
        app::showThemedToast(context, QStringLiteral("无法选择子题型"),
                             QStringLiteral("当前编辑节点已失效，请关闭后重新进入编辑页"));
        co_return PickedNode();
    }
    QList<PickedNode> children;
    for (const auto &child : mindmap->index().getChildren(*owner))
        children.push_back(child);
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
