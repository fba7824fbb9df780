#pragma once

// The content state of the node being edited and the edits the node editor makes through it:
// tags, problem names and answers, and the problem tabs (add, remove, move); and the saved form
// of a problem or section node assembled from the editors' pieces.

#include "lib/state/async.h"
#include "shared/node_content/content_notifier.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace protocol {
struct CosIndex;
}  // namespace protocol

namespace node_editing {
class MindmapEditingSeam;
struct SyncedIds;
}  // namespace node_editing

namespace node_content {

class EditContent : public state::AsyncNotifier<ContentState>, public ContentNotifierMixin {
public:
    explicit EditContent(ContentInitArgsPtr args)
        : key_(std::move(args)) {}

    void updateNodeTags(const QStringList &tags);
    void updateProblemName(int index, const QString &text);
    void updateProblemAnswer(int index, const QString &answer);
    void addProblem();
    // Throw std::out_of_range naming "index" / "fromIndex" for a position outside the list.
    void removeProblemAt(int index);
    void moveProblem(int fromIndex, int toIndex);
    // A sync assigned ids: the problems take the ids it gave them (each keeps the temporary id
    // that names its views), their editors follow (ProblemEditor::followSync), and the flow
    // blocks of the stored texts are renamed. Nothing before the content has loaded.
    void followSync(const node_editing::SyncedIds &ids);

    // Throws state::StateError when the contents do not match the problems one to one.
    std::shared_ptr<protocol::ServerNode>
    buildUpdatedNode(const QString &title, int todoCount,
                     const QList<std::shared_ptr<protocol::ProblemContent>> &contents) const;
    std::shared_ptr<protocol::ServerNode>
    buildUpdatedSectionNode(const QList<std::shared_ptr<protocol::CosIndex>> &cosIndexes,
                            const QString &introBody, const QString &title, int todoCount) const;

protected:
    QCoro::Task<ContentState> buildAsync(state::Ref &ref) override;
    ContentState currentContent() const override;
    void publishContent(ContentState next) override;

private:
    bool problemEditingAllowed() const;
    // Publishes the state with node and problem list replaced together.
    void publishProblems(const ContentState &current, ProblemList problems, int problemIndex);

    ContentInitArgsPtr key_;
    std::shared_ptr<const node_editing::MindmapEditingSeam> seam_;
};

using EditContentFamily = state::Family<ContentInitArgsPtr, state::NotifierProvider<EditContent>>;

// Keyed by the arguments' instance; kept alive while the container lives.
extern const EditContentFamily editContentProvider;

}  // namespace node_content
