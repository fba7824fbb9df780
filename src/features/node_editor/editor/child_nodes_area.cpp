/*
 * Keeps one slot filled with either the inline child list or a box of the docked block's height,
 * and gives the overlay a builder for the docked list. Each change of the bridge comes back as a
 * refresh without renewal, while publish renews the inline list at once and hands over the builder
 * a frame later. Leaving cuts the connection and withdraws the builder.
 */
#include "features/node_editor/editor/child_nodes_area.h"

#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "lib/ui/after_frame.h"

#include <QVBoxLayout>

#include <cmath>
#include <memory>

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
        // Rounded up to whole pixels below: 120.4 gives 121, while an absent, zero or infinite
        // height gives 1.
        const double height =
            rect && std::isfinite(rect->height()) && rect->height() > 0 ? rect->height() : 1.0;
        // List and box are never in the slot together; a deleted widget leaves its layout by
        // itself.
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
    // After docking there is no list, so it is built again even when no renewal is asked for.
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

ChildListOverlay::ChildListOverlay(QWidget *view, std::function<void(bool renewList)> refresh,
                                   std::function<QWidget *(QWidget *parent)> build)
    : view_(view)
    , refresh_(std::move(refresh))
    , build_(std::move(build))
    , overlay_([](NodeEditorOverlayBridge &bridge, const QString &sessionId) {
        bridge.upsertSecondaryOverlayBuilder(nullptr, sessionId);
    }) {}

ChildListOverlay::~ChildListOverlay() {
    leave();
}

void ChildListOverlay::leave() {
    QObject::disconnect(bridgeConnection_);
    overlay_.withdraw();
}

void ChildListOverlay::setOverlay(NodeEditorOverlayBridge *bridge, const QString &sessionId) {
    if (!overlay_.follow(bridge, sessionId))
        return;
    // The former bridge has to be cut off first, or its changes would go on refreshing this view.
    QObject::disconnect(bridgeConnection_);
    if (bridge)
        bridgeConnection_ =
            connect(bridge, &NodeEditorOverlayBridge::changed, this, [this] { refresh_(false); });
}

void ChildListOverlay::publish() {
    refresh_(true);
    if (!overlay_.bridge())
        return;
    // By then this object may be gone or its bridge withdrawn, so both are checked again.
    ui::afterFrame(view_.data(), [self = QPointer(this)] {
        if (!self || !self->overlay_.bridge())
            return;
        self->overlay_.bridge()->upsertSecondaryOverlayBuilder(
            std::make_shared<const std::function<QWidget *(QWidget *)>>(
                [view = self->view_, build = self->build_](QWidget *parent) -> QWidget * {
                    // The builder holds the view and the build function but not this object, and
                    // gives an empty widget once the view is gone.
                    return view ? build(parent) : new QWidget(parent);
                }),
            self->overlay_.sessionId());
        self->overlay_.markHeld();
    });
}

}  // namespace node_editor
