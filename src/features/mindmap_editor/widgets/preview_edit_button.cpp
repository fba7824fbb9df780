/*
 * Puts an edit button on a node preview and runs the round trip behind it. A click starts edit(),
 * which opens the node editor with arguments built by editorArgs() and hands it a save callback.
 * That callback saves the node first and then updates the preview's provider. args_ ties the steps
 * together, as the preview state is read and updated through the provider made from it.
 */
#include "features/mindmap_editor/widgets/preview_edit_button.h"

#include "lib/ui/buttons.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/node_edit_transaction.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "shared/node_content/embeds/node_editor_hook.h"
#include "shared/node_content/preview/preview_content.h"

#include <QHBoxLayout>
#include <QPointer>

namespace mindmap_editor {

PreviewEditButton::PreviewEditButton(node_editing::ContentInitArgsPtr args, QWidget *parent)
    : QWidget(parent)
    , args_(std::move(args))
    , button_(new ui::Button(QStringLiteral("编辑"), ui::ButtonVariant::ghost)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(edit(), this, [] {}); });
}

node_editing::ContentInitArgsPtr PreviewEditButton::editorArgs() const {
    // A new object is filled because args_ must stay as it is: it is the argument that selects the
    // preview's provider, here and in the save callback.
    auto next = std::make_shared<node_editing::ContentInitArgs>();
    next->spectrumId = args_->spectrumId;
    next->index = args_->index;
    next->contentSource = args_->contentSource;
    next->node = args_->node;
    // Read, not watched: the button follows nothing of the preview.
    if (const auto container = state::Container::of(this)) {
        const auto &content = container->read(node_content::previewContentProvider(args_));
        if (content.hasValue()) {
            // Preview content without a node leaves the node from args_ in place, while the
            // problem index is taken either way.
            if (content.value()->node)
                next->node = content.value()->node;
            next->initialProblemIndex = content.value()->problemIndex;
        }
    }
    return next;
}

QCoro::Task<void> PreviewEditButton::edit() {
    try {
        const auto container = state::Container::of(this);
        const node_content::OpenNodeEditor open =
            container->read(node_content::openNodeEditorProvider);
        // A weak reference, so a callback held by the editor does not keep the container alive.
        const std::weak_ptr<state::Container> weak = container;
        const node_editing::ContentInitArgsPtr previewArgs = args_;
        const node_content::NodeSaveCallback onSave =
            [weak, previewArgs](std::shared_ptr<protocol::ServerNode> saved,
                                std::shared_ptr<node_editing::NodeEditTransaction> transaction)
            -> QCoro::Task<void> {
            const auto scope = weak.lock();
            if (!scope)
                co_return;
            QList<authoring::FlowPtr> drafts;
            QList<node_editing::ChildLinkInfo> links;
            // Without a transaction both lists stay empty and the node is saved alone.
            if (transaction) {
                links = transaction->childLinks();
                for (const auto &flow : transaction->solutionFlowDrafts())
                    drafts.append(flow);
            }
            const auto service = scope->read(authoring::mindmapSaveServiceProvider);
            auto saving = service->saveNodeImmediately(saved, links, drafts);
            co_await std::move(saving);
            // Reached only after the save has finished; if that throws, the preview is not
            // updated.
            auto updating = scope->notifier(node_content::previewContentProvider(previewArgs))
                                .updateNode(saved);
            co_await std::move(updating);
        };
        auto opening = open(editorArgs(), this, onSave, std::nullopt);
        co_await std::move(opening);
    } catch (...) {
        app::logFailure(QStringLiteral("[preview] open node editor failed: "),
                        std::current_exception());
    }
}

}  // namespace mindmap_editor
