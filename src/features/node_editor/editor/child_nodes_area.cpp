#include "features/node_editor/editor/child_nodes_area.h"

#include "features/node_editor/overlay/node_editor_overlay_bridge.h"

#include <QVBoxLayout>

#include <cmath>

namespace node_editor {

ChildNodesArea::ChildNodesArea(QWidget *parent)
    : QWidget(parent)
    , slot_(new QVBoxLayout(this)) {
    slot_->setContentsMargins(0, 0, 0, 0);
}

void ChildNodesArea::refresh(const NodeEditorOverlayBridge *bridge, const QString &sessionId,
                             bool renewList,
                             const std::function<std::optional<ChildNodesListInputs>()> &inputs) {
    const auto session = bridge ? bridge->sessionById(sessionId) : nullptr;
    if (session && session->secondaryDocked) {
        const std::optional<QRectF> &rect = session->secondaryBlockRect;
        const double height =
            rect && std::isfinite(rect->height()) && rect->height() > 0 ? rect->height() : 1.0;
        delete list_;
        list_ = nullptr;
        if (!placeholder_) {
            placeholder_ = new QWidget(this);
            placeholder_->setObjectName(QStringLiteral("dockedSecondaryPlaceholder"));
            slot_->addWidget(placeholder_);
        }
        placeholder_->setFixedHeight(int(std::ceil(height)));
        return;
    }
    delete placeholder_;
    placeholder_ = nullptr;
    if (list_ && !renewList)
        return;
    std::optional<ChildNodesListInputs> given = inputs();
    if (!given) {
        delete list_;
        list_ = nullptr;
        return;
    }
    if (list_) {
        list_->setInputs(std::move(*given));
        return;
    }
    list_ = new ChildNodesListView(std::move(*given), this);
    slot_->addWidget(list_);
}

}  // namespace node_editor
