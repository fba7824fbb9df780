/*
 * Holds the editable content of one opened node and answers edits by publishing a new
 * ContentState. buildAsync takes the services from the ref and runs the shared build; later edits
 * read the state through currentContent, copy what they change and publish the result, so a state
 * handed out earlier stays as it was. The problem list sits both in the state and in its node, and
 * the two have to be kept in step, which publishProblems does for most edits. The buildUpdated
 * methods assemble a node from the current state without publishing it.
 */
#include "shared/node_content/edit_content.h"

#include "lib/rich_text/restricted_final_answer.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/storage/storage.h"
#include "services/core/core_providers.h"
#include "services/node_editing/mindmap_editing_seam.h"
#include "services/node_editing/node_tags.h"
#include "services/node_editing/solution_flow_scope.h"
#include "services/node_editing/synced_ids.h"
#include "services/session/session_manager.h"
#include "shared/node_content/problem_editor.h"

#include <algorithm>
#include <stdexcept>

namespace node_content {

namespace {

// The upper bound is exclusive: with a count of 3, position 3 throws and the message gives the
// range as 0..2.
void requirePosition(const char *name, int position, qsizetype count) {
    if (position < 0 || position >= count)
        throw std::out_of_range(std::string(name) + ": " + std::to_string(position) +
                                " is not in 0.." + std::to_string(count - 1));
}

// Makes new Problem objects, but each still shares its content pointer with the original.
ProblemList copiesOf(const ProblemList &problems) {
    ProblemList copies;
    copies.reserve(problems.size());
    for (const auto &problem : problems)
        copies.push_back(std::make_shared<protocol::Problem>(*problem));
    return copies;
}

}  // namespace

QCoro::Task<ContentState> EditContent::buildAsync(state::Ref &ref) {
    // Everything taken from the ref before the first suspension: a rebuild ends this ref.
    bindServices(ref.read(app::clientProvider), ref.read(app::sessionManagerProvider));
    seam_ = ref.read(node_editing::mindmapEditingSeamProvider);
    auto building = buildContent(key_);
    ContentState built = co_await std::move(building);
    co_return built;
}

// The value is checked first, so an error is rethrown only when there is no value to work on.
ContentState EditContent::currentContent() const {
    const state::AsyncValue<ContentState> &current = state();
    if (current.hasValue())
        return *current.value();
    if (current.hasError())
        std::rethrow_exception(current.error());
    throw state::StateError("editContentProvider has no value yet");
}

void EditContent::publishContent(ContentState next) {
    setState(state::AsyncValue<ContentState>::data(std::move(next)));
}

// Guards adding, removing and moving problems; tags, names and answers are edited without asking.
// A missing seam counts as a refusal.
bool EditContent::problemEditingAllowed() const {
    return seam_ && seam_->allowProblemEditing();
}

void EditContent::publishProblems(const ContentState &current, ProblemList problems,
                                  int problemIndex) {
    ContentState next = current;
    // The node takes its copy of the list before the next line moves the list away; in the other
    // order the node would lose its problems.
    next.node = nodeWithProblems(*current.node, problems);
    next.problems = std::move(problems);
    next.problemIndex = problemIndex;
    publishContent(std::move(next));
}

void EditContent::updateNodeTags(const QStringList &tags) {
    const ContentState current = currentContent();
    const QStringList normalized = node_editing::normalizeNodeTagsForStorage(tags);
    // Compared after normalizing, so tags that come down to the stored set publish nothing.
    if (node_editing::isSameNodeTagSet(current.node->tags, normalized))
        return;
    auto node = nodeWithProblems(*current.node, copiesOf(current.problems));
    node->tags = normalized;
    ContentState next = current;
    next.node = std::move(node);
    publishContent(std::move(next));
}

// An index out of range is ignored here, whereas removeProblemAt and moveProblem can throw for
// one. The name is stored trimmed, and text made only of spaces clears it to nullopt.
void EditContent::updateProblemName(int index, const QString &text) {
    const ContentState current = currentContent();
    if (index < 0 || index >= current.problems.size())
        return;
    const QString trimmed = text.trimmed();
    ProblemList problems = current.problems;
    auto renamed = std::make_shared<protocol::Problem>(*problems[index]);
    renamed->name = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    problems[index] = std::move(renamed);
    publishProblems(current, std::move(problems), current.problemIndex);
}

// The input is made canonical before the comparison, so sending an answer that matches the stored
// one publishes nothing. A problem without content is left alone.
void EditContent::updateProblemAnswer(int index, const QString &answer) {
    const ContentState current = currentContent();
    if (index < 0 || index >= current.problems.size())
        return;
    const QString canonical = rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(answer);
    const auto &problem = current.problems[index];
    if (!problem->content || problem->content->answer == canonical)
        return;
    // Both levels are copied, since earlier states still point at the old problem and its content.
    auto content = std::make_shared<protocol::ProblemContent>(*problem->content);
    content->answer = canonical;
    auto changed = std::make_shared<protocol::Problem>(*problem);
    changed->content = std::move(content);
    ProblemList problems = current.problems;
    problems[index] = std::move(changed);
    publishProblems(current, std::move(problems), current.problemIndex);
}

void EditContent::addProblem() {
    if (!problemEditingAllowed())
        return;
    const ContentState current = currentContent();
    ProblemList problems = current.problems;
    problems.push_back(createEmptyProblem());
    // The new problem is selected: with two problems before, the list now has three and the index
    // becomes 2.
    const int last = static_cast<int>(problems.size()) - 1;
    publishProblems(current, std::move(problems), last);
}

void EditContent::removeProblemAt(int index) {
    if (!problemEditingAllowed())
        return;
    const ContentState current = currentContent();
    const auto count = current.problems.size();
    // A list keeps at least one problem. This test comes before the range check, so with a single
    // problem even a bad index returns quietly instead of throwing.
    if (count <= 1)
        return;
    requirePosition("index", index, count);
    ProblemList problems = current.problems;
    const ProblemPtr removed = problems.takeAt(index);
    int selected = current.problemIndex;
    // Removing an earlier problem shifts the selection down so that it stays on the same problem:
    // with 3 selected, removing 1 selects 2. Removing the selected one keeps its position, clamped
    // to the shorter list, so taking the last of four while it is selected moves the selection
    // from 3 to 2. Removing a later one changes nothing.
    if (index < selected)
        selected -= 1;
    else if (index == selected)
        selected = node_editing::clampProblemIndex(index, problems.size());
    const QUuid nodeId = current.node->id;
    publishProblems(current, std::move(problems), selected);
    // The mind map drops the problem's flow at once, as a step of its own history, so that an
    // undo there brings it back.
    if (const auto scopeRef = node_editing::resolveProblemFlowScopeRef(*removed); scopeRef && seam_)
        seam_->removeProblemScopedSolutionFlow(nodeId, *scopeRef);
}

void EditContent::moveProblem(int fromIndex, int toIndex) {
    if (!problemEditingAllowed())
        return;
    const ContentState current = currentContent();
    const auto count = current.problems.size();
    if (count <= 1)
        return;
    requirePosition("fromIndex", fromIndex, count);
    // Only the target is clamped, while a bad fromIndex has already thrown. In a list of three, a
    // target of 5 becomes 2, and moving the last problem there is then no move at all.
    const int target = node_editing::clampProblemIndex(toIndex, count);
    if (target == fromIndex)
        return;
    ProblemList problems = current.problems;
    problems.move(fromIndex, target);
    // The moved problem becomes the selected one, whichever was selected before.
    publishProblems(current, std::move(problems), target);
}

// Swaps in the new versions that syncedProblem and syncedNode return for these ids, then publishes
// once for all of them. Without a value it returns, where currentContent would throw.
void EditContent::followSync(const node_editing::SyncedIds &ids) {
    const state::AsyncValue<ContentState> &value = state();
    if (!value.hasValue() || ids.isEmpty())
        return;
    const ContentState current = *value.value();
    const auto container = ref().container();
    ProblemList problems;
    bool changed = false;
    for (const auto &problem : current.problems) {
        auto synced = node_editing::syncedProblem(*problem, ids);
        // A null result means nothing to change for this problem, and keeping the pointer leaves
        // it the same object in the new state.
        if (!synced) {
            problems.push_back(problem);
            continue;
        }
        // The present tempId is carried over before the editor arguments below are made from the
        // synced problem, so they already hold it.
        if (synced->content && problem->content)
            synced->content->tempId = problem->content->tempId;
        // The editor needs the old and the new problem together, so this runs before synced is
        // moved into the list and before the new state is published.
        ProblemEditor::followSync(*container, ProblemEditorInitArgs(key_, problem),
                                  ProblemEditorInitArgs(key_, synced), ids);
        problems.push_back(std::move(synced));
        changed = true;
    }
    const auto node = node_editing::syncedNode(*current.node, ids);
    if (!changed && !node)
        return;
    ContentState next = current;
    // The node may have changed without any problem changing, or the reverse. In both cases it is
    // rebuilt around the new list, so that node and state hold the same problems.
    next.node = nodeWithProblems(node ? *node : *current.node, problems);
    next.problems = std::move(problems);
    publishContent(std::move(next));
}

// Contents are matched to problems by position, hence the StateError when the counts differ. Each
// problem is built afresh and takes only its name and previousContentId from the state; fields not
// set here keep the defaults of Problem.
std::shared_ptr<protocol::ServerNode> EditContent::buildUpdatedNode(
    const QString &title, int todoCount,
    const QList<std::shared_ptr<protocol::ProblemContent>> &contents) const {
    const ContentState current = currentContent();
    if (contents.size() != current.problems.size())
        throw state::StateError("Problem content counts do not match problem data");
    ProblemList problems;
    problems.reserve(contents.size());
    for (qsizetype position = 0; position < contents.size(); ++position) {
        const auto &source = current.problems[position];
        auto problem = std::make_shared<protocol::Problem>();
        problem->name = source->name;
        problem->previousContentId = source->previousContentId;
        problem->content = contents[position];
        // A null entry gives a problem with neither content nor contentId.
        problem->contentId = contents[position] ? contents[position]->id : std::nullopt;
        problem->needUpdate = true;
        problems.push_back(std::move(problem));
    }
    auto node = nodeWithProblems(*current.node, std::move(problems));
    node->title = title;
    node->todoCount = todoCount;
    return node;
}

// The result has no problems and is a section whatever kind the current node has. Fields not set
// here, such as the id and tags, come from the current node.
std::shared_ptr<protocol::ServerNode>
EditContent::buildUpdatedSectionNode(const QList<std::shared_ptr<protocol::CosIndex>> &cosIndexes,
                                     const QString &introBody, const QString &title,
                                     int todoCount) const {
    const ContentState current = currentContent();
    auto node = nodeWithProblems(*current.node, {});
    node->title = title;
    node->kind = protocol::ServerNodeKind::section;
    node->introBody = introBody;
    node->introBodyCosIndexes = cosIndexes;
    node->todoCount = todoCount;
    return node;
}

// The arguments pointer is the family's key and is also passed to the notifier's constructor.
const EditContentFamily editContentProvider =
    state::notifierFamily<ContentInitArgsPtr, EditContent>(
        "editContentProvider",
        [](const ContentInitArgsPtr &args) { return std::make_shared<EditContent>(args); },
        state::Lifetime::keepAlive);

}  // namespace node_content
