#pragma once

// The node as an open editor currently represents it, gathered from where the editor keeps its
// pieces: title and section body in the page's controllers, each problem's statement and final
// answer in its problem editor, tags and names in the content state, flow drafts in the
// session's transaction. It is what the editor saves and what the mind-map editor compares
// with its live node. Built anew on every build of the page; it reads, never watches.

#include "services/node_editing/content_state.h"
#include "shared/node_content/problem_editor_state.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace protocol {
struct CosIndex;
struct ServerNode;
}  // namespace protocol

namespace state {
class Container;
}  // namespace state

namespace node_content {

class NodeSnapshotBuilder {
public:
    using CosIndexReader = std::function<QList<std::shared_ptr<protocol::CosIndex>>()>;
    using EditorAccess = std::function<void(const ProblemEditorInitArgs &)>;

    NodeSnapshotBuilder(std::shared_ptr<state::Container> container, ContentInitArgsPtr args,
                        node_editing::ContentState state, bool isSection,
                        QPointer<rich_text::Controller> titleController,
                        QPointer<rich_text::Controller> sectionController,
                        CosIndexReader sectionCosIndexes, EditorAccess onProblemEditorAccess);

    // Throws when the editor's problems no longer match the page's, when a problem has neither
    // content nor editor, or when a controller it needs is gone.
    std::shared_ptr<protocol::ServerNode> buildCurrentNode() const;
    // The title on one line, as stored.
    QString buildTitleDeltaJson() const;

    const ContentInitArgsPtr &args() const { return args_; }
    const node_editing::ContentState &state() const { return state_; }

private:
    std::shared_ptr<protocol::ServerNode> buildSectionNode() const;
    std::shared_ptr<protocol::ServerNode> buildProblemNode() const;

    std::shared_ptr<state::Container> container_;
    ContentInitArgsPtr args_;
    node_editing::ContentState state_;
    bool isSection_;
    QPointer<rich_text::Controller> titleController_;
    QPointer<rich_text::Controller> sectionController_;
    CosIndexReader sectionCosIndexes_;
    EditorAccess onProblemEditorAccess_;
};

}  // namespace node_content
