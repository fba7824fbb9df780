#pragma once

// One problem of a node preview in its read-only editors. It follows the preview's content
// state (a tab switch included), finds its problem again there by the content's temporary id
// and builds new controllers each time; the controllers it replaces are disposed once.

#include "lib/state/async.h"
#include "shared/node_content/problem_quill_notifier.h"

namespace node_content {

class PreviewProblem : public state::AsyncNotifier<ProblemEditorState>,
                       public ProblemQuillNotifierMixin {
public:
    explicit PreviewProblem(ProblemEditorInitArgs key)
        : key_(std::move(key)) {}
    ~PreviewProblem() override;

protected:
    QCoro::Task<ProblemEditorState> buildAsync(state::Ref &ref) override;
    std::optional<ProblemEditorState> currentEditorState() const override;
    void publishEditorState(ProblemEditorState state) override;

private:
    ProblemEditorInitArgs key_;
};

using PreviewProblemFamily =
    state::Family<ProblemEditorInitArgs, state::NotifierProvider<PreviewProblem>>;

// A notifier goes when no view listens.
extern const PreviewProblemFamily previewProblemProvider;

}  // namespace node_content
