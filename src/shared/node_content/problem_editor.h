#pragma once

// The editors of one problem tab in the node editor: its statement and final answer. Besides
// the shared build it keeps the content's final answer current, inserts picked images and
// videos as pending uploads, and signs the stored media once the problem has a server id.

#include "lib/state/async.h"
#include "services/node_editing/pending_media.h"
#include "shared/node_content/problem_quill_notifier.h"

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

namespace node_editing {
struct SyncedIds;
}  // namespace node_editing

namespace node_content {

// The view that asks, or none once it is gone; dialogs and toasts use it.
using ContextGetter = std::function<QWidget *()>;

class ProblemEditor : public state::AsyncNotifier<ProblemEditorState>,
                      public ProblemQuillNotifierMixin {
public:
    explicit ProblemEditor(ProblemEditorInitArgs key)
        : key_(std::move(key)) {}
    ~ProblemEditor() override;

    // The canonical form of the answer replaces the content's; nothing without a value.
    void updateProblemAnswer(const QString &answer);
    // `problemContentId`: the id a sync gave this problem's temporary id. One refresh at a time;
    // failures end it silently.
    QCoro::Task<> refreshSignedMediaIfReady(std::optional<QUuid> problemContentId);
    // True when a pending upload was registered and its embed inserted. Unsupported pickers and
    // picker errors are told by toast; a missing content state fails the call.
    QCoro::Task<bool> insertImage(rich_text::Controller *controller, ContextGetter context,
                                  node_editing::MediaDeltaTarget target);
    QCoro::Task<bool> insertVideo(rich_text::Controller *controller, ContextGetter context,
                                  node_editing::MediaDeltaTarget target);

    // A sync assigned ids. The editor of `from` takes them: its content's ids, and the flow
    // blocks of its statement renamed in place, so that what the author typed and the caret
    // stay. When the problem's identity changed with them, the editor
    // of `to` goes on with that state, controllers and all, and `from` lets them go undisposed.
    // Nothing when `from` holds no state yet: `to` then builds from the synced problem.
    static void followSync(state::Container &container, const ProblemEditorInitArgs &from,
                           const ProblemEditorInitArgs &to, const node_editing::SyncedIds &ids);

protected:
    QCoro::Task<ProblemEditorState> buildAsync(state::Ref &ref) override;
    std::optional<ProblemEditorState> currentEditorState() const override;
    void publishEditorState(ProblemEditorState state) override;

private:
    QCoro::Task<bool> insertMedia(rich_text::Controller *controller, ContextGetter context,
                                  node_editing::MediaDeltaTarget target,
                                  node_editing::PendingMediaKind kind);
    QCoro::Task<> refreshSignedMedia(QUuid problemId, std::optional<QUuid> given,
                                     ProblemEditorState taken);

    // Goes on with another editor's state, once, in place of a build.
    void adopt(ProblemEditorState state);

    ProblemEditorInitArgs key_;
    bool refreshing_ = false;
    bool adopted_ = false;
};

using ProblemEditorFamily =
    state::Family<ProblemEditorInitArgs, state::NotifierProvider<ProblemEditor>>;

// Kept alive while the container lives: the node editor invalidates the ones it used.
extern const ProblemEditorFamily problemEditorProvider;

}  // namespace node_content
