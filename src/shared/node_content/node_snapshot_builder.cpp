/*
 * Assembles a protocol node from the pieces an open editor holds. A flag given at construction
 * chooses between the section path and the problem path. Both first merge the map's solution flows
 * with the node's unsaved drafts, then count the unresolved to-dos in bodies and flows. The
 * resulting texts, the title and that count go to EditContent, which builds the node. A piece that
 * is needed but gone ends the build with a StateError, so a caller gets a whole node or none.
 */
#include "shared/node_content/node_snapshot_builder.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/state/async.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/storage/storage.h"
#include "services/node_editing/mindmap_editing_seam.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/node_content/edit_content.h"
#include "shared/node_content/node_snapshot_utils.h"
#include "shared/node_content/problem_editor.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"
#include "shared/rich_content/media_source.h"

namespace node_content {

namespace {

// A QPointer turns null when its controller is destroyed, so a late build throws here instead of
// reading freed memory. The reference returned is good only while the controller lives; callers
// use it at once and do not store it.
const rich_text::Controller &require(const QPointer<rich_text::Controller> &controller,
                                     const char *what) {
    if (!controller)
        throw state::StateError(std::string("The ") + what + " editor is gone");
    return *controller;
}

// The document's operations as stored, its listed media made "cos://" references under the
// scope; the document as it is when none of its embeds is listed.
QString storedDocumentText(const delta::Delta &document,
                           const QList<std::shared_ptr<protocol::CosIndex>> &media,
                           const std::optional<QUuid> &scope) {
    // Without a scope or any listed media there is nothing to rewrite, so the JSON round trip
    // below is skipped.
    if (!scope || media.isEmpty())
        return QString::fromStdString(document.toJsonText());
    const auto operations = std::make_shared<const delta::Json>(document.toJson());
    const auto rewritten = rich_content::transformCosEmbedsInDeltaOps(operations, media, *scope);
    // Shared pointers compare by address: the document's own text is used when the transform hands
    // back the very array it was given.
    if (rewritten == operations)
        return QString::fromStdString(document.toJsonText());
    // The rewritten operations go back through a Delta so that this path ends in the same
    // toJsonText as the two above.
    return QString::fromStdString(
        delta::Delta::fromJson(*rewritten, delta::Delta::Shapes::listOnly).toJsonText());
}

// A scope without a flow counts as zero, so callers can add the result unconditionally.
int flowTodos(const node_editing::SolutionFlowList &flows, protocol::SolutionFlowScopeKind kind,
              const QString &scopeRef) {
    const auto flow = node_editing::findSolutionFlowByScope(flows, kind, scopeRef);
    return flow ? solutionFlowTodoCount(*flow) : 0;
}

// The map's current flows with this node's unsaved drafts put in their scopes.
node_editing::SolutionFlowList currentFlows(state::Container &container, const QUuid &nodeId) {
    node_editing::SolutionFlowList flows;
    // The seam may be null, for instance with no map to read from; the list then starts empty and
    // can still take the drafts below.
    if (const auto &seam = container.read(node_editing::mindmapEditingSeamProvider))
        for (const auto &flow : seam->currentSolutionFlows())
            // Read only: the merge below copies what it keeps.
            flows.push_back(std::const_pointer_cast<protocol::SolutionFlow>(flow));
    const node_editing::SessionPtr session =
        container.read(node_editing::sessionForNodeProvider(nodeId));
    if (!session || !session->transaction)
        return flows;
    const node_editing::SolutionFlowList drafts = session->transaction->solutionFlowDrafts();
    // Drafts are merged by scope over the map's flows, so to-dos are counted from the unsaved text
    // of a scope that has a draft.
    return drafts.isEmpty() ? flows : node_editing::upsertSolutionFlowsByScope(flows, drafts);
}

}  // namespace

// The controllers are held weakly and may die before the builder does. The title controller is
// needed on both paths, the section controller and the index reader only for a section, and the
// access callback only for problems.
NodeSnapshotBuilder::NodeSnapshotBuilder(std::shared_ptr<state::Container> container,
                                         ContentInitArgsPtr args, node_editing::ContentState state,
                                         bool isSection,
                                         QPointer<rich_text::Controller> titleController,
                                         QPointer<rich_text::Controller> sectionController,
                                         CosIndexReader sectionCosIndexes,
                                         EditorAccess onProblemEditorAccess)
    : container_(std::move(container))
    , args_(std::move(args))
    , state_(std::move(state))
    , isSection_(isSection)
    , titleController_(std::move(titleController))
    , sectionController_(std::move(sectionController))
    , sectionCosIndexes_(std::move(sectionCosIndexes))
    , onProblemEditorAccess_(std::move(onProblemEditorAccess)) {}

QString NodeSnapshotBuilder::buildTitleDeltaJson() const {
    return QString::fromStdString(
        sanitizeTitleDelta(require(titleController_, "title").document()).toJsonText());
}

std::shared_ptr<protocol::ServerNode> NodeSnapshotBuilder::buildCurrentNode() const {
    return isSection_ ? buildSectionNode() : buildProblemNode();
}

std::shared_ptr<protocol::ServerNode> NodeSnapshotBuilder::buildSectionNode() const {
    const EditContent &content = container_->notifier(editContentProvider(args_));
    const QUuid nodeId = state_.node->id;
    const node_editing::SolutionFlowList flows = currentFlows(*container_, nodeId);
    // An unset reader counts as no media, and storedDocumentText then returns the body as it
    // stands.
    const QList<std::shared_ptr<protocol::CosIndex>> media =
        sectionCosIndexes_ ? sectionCosIndexes_() : QList<std::shared_ptr<protocol::CosIndex>>();
    const delta::Delta &body = require(sectionController_, "section").document();
    // The flow is looked up by the bare id, because QUuid's default text has braces and would be
    // another string. Two open to-dos in the body and one in the section's flow give 3.
    const int todos = rich_content::countUnresolvedTodosInDelta(body) +
                      flowTodos(flows, protocol::SolutionFlowScopeKind::section,
                                nodeId.toString(QUuid::WithoutBraces));
    return content.buildUpdatedSectionNode(media, storedDocumentText(body, media, nodeId),
                                           buildTitleDeltaJson(), todos);
}

// Walks the problems in order and adds exactly one content for each, or throws, so an entry of the
// list stands at the same position as its problem.
std::shared_ptr<protocol::ServerNode> NodeSnapshotBuilder::buildProblemNode() const {
    const EditContent &edited = container_->notifier(editContentProvider(args_));
    const node_editing::SolutionFlowList flows = currentFlows(*container_, state_.node->id);
    int todos = 0;
    QList<std::shared_ptr<protocol::ProblemContent>> contents;
    contents.reserve(state_.problems.size());
    for (const auto &problem : state_.problems) {
        const ProblemEditorInitArgs key(args_, problem);
        // Reported before the provider is read, and also for a problem whose editor turns out to
        // have no value.
        if (onProblemEditorAccess_)
            onProblemEditorAccess_(key);
        // Counted ahead of the branch below, so a problem's flow to-dos are included whether or
        // not its editor has a value. A problem that resolves to no scope adds none.
        if (const auto scopeRef = node_editing::resolveProblemFlowScopeRef(*problem))
            todos += flowTodos(flows, protocol::SolutionFlowScopeKind::problem, *scopeRef);

        const auto &editor = container_->read(problemEditorProvider(key));
        if (!editor.hasValue()) {
            if (!problem->content)
                throw state::StateError("题目缺少内容");
            // A copy, because the answer is rewritten below while the page's state still points to
            // the original.
            auto stored = std::make_shared<protocol::ProblemContent>(*problem->content);
            todos += rich_content::countUnresolvedTodosInDelta(
                rich_content::decodeDeltaFromJsonString(stored->content));
            // Both paths put the answer in canonical form, so its form does not depend on the
            // editor having been opened.
            stored->answer = rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(stored->answer);
            contents.push_back(std::move(stored));
            continue;
        }

        const ProblemEditorState &opened = *editor.value();
        const delta::Delta &statement = opened.controller->document();
        // Starting from the editor's content keeps the fields not set below, and copying it leaves
        // the editor's state untouched.
        auto current = std::make_shared<protocol::ProblemContent>(*opened.content);
        todos += rich_content::countUnresolvedTodosInDelta(statement);
        // A statement that could not be read opened empty; until the author writes in it, the
        // stored text is kept rather than replaced by the empty document.
        const bool keepStored =
            opened.statementUnreadable && statement == delta::Delta::emptyDocument();
        // The problem content's own id is the scope for its media, where a section uses the node's
        // id.
        if (!keepStored)
            current->content = storedDocumentText(statement, current->cosIndexes, current->id);
        // Held in one local so that begin and end below belong to the same array.
        const delta::Json answer = opened.finalAnswerController->document().toJson();
        current->answer = rich_text::canonicalizeRestrictedFinalAnswerDeltaOps(
            std::vector<delta::Json>(answer.begin(), answer.end()));
        contents.push_back(std::move(current));
    }
    return edited.buildUpdatedNode(buildTitleDeltaJson(), todos, contents);
}

}  // namespace node_content
