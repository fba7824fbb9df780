/*
 * Builds the controllers for one previewed problem and builds them anew when the watched preview
 * content changes. A build notes the tracked state, picks the problem's newest object, waits for
 * the mixin to load media and create controllers, then tracks the result and disposes the
 * controllers it replaced. If the notifier was unmounted during the wait, the fresh controllers
 * are disposed instead, since no destructor run would reach them later.
 */
#include "shared/node_content/preview/preview_problem.h"

#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/node_content/preview/preview_content.h"

namespace node_content {

namespace {

std::optional<QString> tempIdOf(const protocol::Problem &problem) {
    if (!problem.content)
        return std::nullopt;
    return problem.content->tempId;
}

}  // namespace

// The element holds the notifier, and a build in flight holds it too: it goes when the provider
// has gone and no build is left, and the last state's controllers go with it.
PreviewProblem::~PreviewProblem() {
    disposeTrackedProblemEditorState();
}

QCoro::Task<ProblemEditorState> PreviewProblem::buildAsync(state::Ref &ref) {
    // Read before the wait, because trackState below overwrites the tracked state and the old
    // controllers could then no longer be found.
    const std::optional<ProblemEditorState> previous = trackedState();
    const state::AsyncValue<ContentState> &content =
        ref.watch(previewContentProvider(key_.contentArgs()));
    std::shared_ptr<const protocol::Problem> problem = key_.problem();
    if (content.hasValue()) {
        // The key keeps the problem object it was created with, which may be older than the
        // content's list. The candidate with the same temporary id takes its place; without a
        // content value or a match the key's own object is built.
        const std::optional<QString> wanted = tempIdOf(*key_.problem());
        for (const auto &candidate : content.value()->problems) {
            if (tempIdOf(*candidate) == wanted) {
                problem = candidate;
                break;
            }
        }
    }
    const ProblemEditorInitArgs args(key_.contentArgs(), problem);
    bindBuild(args, ref.container());
    auto building = buildProblemEditor(args);
    ProblemEditorState built = co_await std::move(building);
    if (!mounted()) {
        built.disposeControllers();
    } else {
        trackState(built);
        disposeReplacedProblemEditorState(built, previous);
    }
    co_return built;
}

std::optional<ProblemEditorState> PreviewProblem::currentEditorState() const {
    try {
        return state().value();
    } catch (const state::StateError &) {
        return std::nullopt;
    }
}

void PreviewProblem::publishEditorState(ProblemEditorState next) {
    setState(state::AsyncValue<ProblemEditorState>::data(std::move(next)));
}

const PreviewProblemFamily previewProblemProvider =
    state::notifierFamily<ProblemEditorInitArgs, PreviewProblem>(
        "previewProblemProvider",
        [](const ProblemEditorInitArgs &args) { return std::make_shared<PreviewProblem>(args); },
        state::Lifetime::autoDispose);

}  // namespace node_content
