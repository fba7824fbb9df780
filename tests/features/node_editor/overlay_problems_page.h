#pragma once

// A node editor page of three problems as the overlay sees it, for the overlay tests, gallery
// and benchmark: a real scroll area holding the page's inline rich toolbar, three problem
// stems and the child node block. Like the problem editor, a stem taking focus registers its
// binding with the bridge, reports its focus and sets the focus scope; like the page, it
// reports its raw layout on every scroll, leaves the child block out while it is docked and
// keeps the handle's band out of its viewport.

#include "features/node_editor/overlay/node_edit_scroll_area.h"
#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/plain_label.h"
#include "services/workspace/active_scope.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QUuid>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace overlay_test {

class ProblemsPage : public node_editor::NodeEditScrollArea {
public:
    static constexpr int problemCount = 3;

    ProblemsPage(node_editor::NodeEditorOverlayBridge *bridge,
                 std::shared_ptr<state::Container> container,
                 node_editor::NodeEditorSecondaryOverlayBuilder secondaryBuilder = nullptr,
                 QWidget *parent = nullptr)
        : NodeEditScrollArea(parent)
        , bridge_(bridge)
        , container_(std::move(container))
        , sessionId_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        auto *body = new QWidget();
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        column->addWidget(ui::plainLabel(QStringLiteral("二次函数的最值")));
        for (int i = 0; i < problemCount; ++i)
            controllers_.push_back(std::make_unique<rich_text::Controller>(
                delta::Delta().insert(QStringLiteral("第 %1 题：已知 f(x) = x² − 2ax + 3，求 f(x) "
                                                     "在区间 [0, 2] 上的最小值。\n")
                                          .arg(i + 1))));
        node_content::NodeRichToolbarOptions options;
        options.fontSizeItems = rich_content::buildQuillFontSizeItems();
        options.fontFamilies = node_content::nodeRichToolbarFontFamilies();
        inlineToolbar_ = new node_content::NodeRichToolbar(controllers_.front().get(), options);
        column->addWidget(inlineToolbar_);
        for (int i = 0; i < problemCount; ++i) {
            auto *stem = new rich_text::Editor(controllers_[i].get(), {});
            stem->setMinimumHeight(220);
            stems_.push_back(stem);
            column->addWidget(stem);
            bindings_.push_back(std::make_shared<const node_editor::NodeEditorRichBinding>(
                node_editor::NodeEditorRichBinding{controllers_[i].get(), stem, {}, {}}));
        }
        // The page shows its own copy of what the overlay docks.
        childBlock_ = new QWidget();
        childBlock_->setObjectName(QStringLiteral("childBlock"));
        auto *children = new QVBoxLayout(childBlock_);
        children->setContentsMargins(0, 0, 0, 0);
        if (secondaryBuilder) {
            children->addWidget((*secondaryBuilder)(childBlock_));
        } else {
            children->addWidget(ui::plainLabel(QStringLiteral("子节点：二次函数的图像与性质")));
            children->addWidget(ui::plainLabel(QStringLiteral("子节点：含参二次函数的最值")));
        }
        column->addWidget(childBlock_);
        column->addSpacing(900);
        setWidget(body);
        bridge_->ensureSession(false, sessionId_);
        bridge_->upsertSecondaryOverlayBuilder(std::move(secondaryBuilder), sessionId_);
        QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
                         [this] { report(); });
        QObject::connect(bridge_, &node_editor::NodeEditorOverlayBridge::changed, this, [this] {
            const auto session = bridge_->sessionById(sessionId_);
            const bool docked = session && session->secondaryDocked;
            if (docked != docked_) {
                docked_ = docked;
                report();
            }
            setTopInset(session ? int(session->handleBand) : 0);
        });
    }

    ~ProblemsPage() override {
        // The stems go before their controllers.
        delete takeWidget();
        if (bridge_)
            bridge_->removeSession(sessionId_);
    }

    // What the problem editor does when a stem takes focus.
    void focusStem(int index) {
        stems_[index]->setFocus();
        bridge_->upsertRichBinding(bindings_[index], tools::AppFocusScope::contentEditor,
                                   sessionId_);
        bridge_->reportFocus(tools::AppFocusScope::contentEditor, sessionId_);
        container_->notifier(tools::activeScopeProvider)
            .setScope(tools::AppFocusScope::contentEditor, controllers_[index].get());
    }

    // What the page reports after its layout changed and on scroll.
    void report() {
        if (!bridge_)
            return;
        const auto globalRect = [](const QWidget *widget) -> std::optional<QRectF> {
            if (!widget->isVisible())
                return std::nullopt;
            return QRectF(QPointF(widget->mapToGlobal(QPoint(0, 0))), QSizeF(widget->size()));
        };
        bridge_->updateRawLayoutMetrics(docked_ ? std::nullopt : globalRect(childBlock_),
                                        globalRect(inlineToolbar_),
                                        double(verticalScrollBar()->value()), sessionId_,
                                        double(mapToGlobal(QPoint(0, 0)).y()));
    }

    const QString &sessionId() const { return sessionId_; }
    node_content::NodeRichToolbar *inlineToolbar() const { return inlineToolbar_; }
    rich_text::Editor *stem(int index) const { return stems_[index]; }
    rich_text::Controller *controller(int index) const { return controllers_[index].get(); }
    QWidget *childBlock() const { return childBlock_; }
    bool docked() const { return docked_; }

private:
    QPointer<node_editor::NodeEditorOverlayBridge> bridge_;
    std::shared_ptr<state::Container> container_;
    QString sessionId_;
    std::vector<std::unique_ptr<rich_text::Controller>> controllers_;
    std::vector<rich_text::Editor *> stems_;
    std::vector<node_editor::NodeEditorRichBindingRef> bindings_;
    node_content::NodeRichToolbar *inlineToolbar_ = nullptr;
    QWidget *childBlock_ = nullptr;
    bool docked_ = false;
};

}  // namespace overlay_test
