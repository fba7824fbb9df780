#pragma once

// The read-only copy of a node's content that a node preview shows. Besides the content build
// it resolves a section's body: an author's stored media are signed (uploads still waiting keep
// no URL), and a viewer gets the body the learning or analytics endpoints serve.

#include "lib/state/async.h"
#include "shared/node_content/content_notifier.h"

#include <QSet>
#include <QString>
#include <QUuid>

namespace state {
class Container;
}

namespace node_content {

class PreviewContent : public state::AsyncNotifier<ContentState>, public ContentNotifierMixin {
public:
    explicit PreviewContent(ContentInitArgsPtr args)
        : key_(std::move(args)) {}

    // Shows the node at once (the node editor's save of a preview). Nothing before the first
    // build has a value.
    QCoro::Task<> updateNode(ConstNodePtr node);

protected:
    QCoro::Task<ContentState> buildAsync(state::Ref &ref) override;
    ContentState currentContent() const override;
    void publishContent(ContentState next) override;

private:
    QCoro::Task<ContentState> rehydrateState(ContentState state, ConstNodePtr node);
    QCoro::Task<ConstNodePtr> resolvePreviewNode(ConstNodePtr node);
    // Failures are logged and leave the node as it was.
    QCoro::Task<ConstNodePtr> hydrateAuthorSectionNode(ConstNodePtr node);
    QCoro::Task<ConstNodePtr> loadViewerSectionPreviewNode(ConstNodePtr node);
    QSet<QString> currentPendingSectionKeys(const QUuid &nodeId) const;
    std::shared_ptr<state::Container> container() const;

    ContentInitArgsPtr key_;
    std::weak_ptr<state::Container> container_;
};

using PreviewContentFamily =
    state::Family<ContentInitArgsPtr, state::NotifierProvider<PreviewContent>>;

// Keyed by the arguments' instance; a notifier goes when no view listens.
extern const PreviewContentFamily previewContentProvider;

}  // namespace node_content
