/*
 * Gathers the unresolved marks of a session snapshot into one sorted list, and looks up a node's
 * parent. The pass over the nodes collects the marks of bodies and problem statements and also
 * fills two maps from a flow's scope key to its node and problem. The pass over the solution flows
 * finds its targets in those maps, so it has to come second. Sorting waits until both passes are
 * done.
 */
#include "features/mindmap_editor/widgets/todo/todo_list_items.h"

#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/solution_flow_scope.h"

#include <QHash>

#include <algorithm>

namespace mindmap_editor::detail {

namespace {

using rich_content::AuthorTodoDeltaEntry;

// Undated marks count as the start of the epoch, so they sort after every dated one.
qint64 createdMs(const AuthorTodoDeltaEntry &entry) {
    const auto &created = entry.data.createdAt;
    return created && created->time.isValid() ? created->time.toMSecsSinceEpoch() : 0;
}

// Decides between marks of the same millisecond: of two with 250 and 900 here, the one with 900 is
// listed first.
qint64 createdMicroseconds(const AuthorTodoDeltaEntry &entry) {
    return entry.data.createdAt ? entry.data.createdAt->microseconds : 0;
}

// Every mark names its type, "author_todo", in the stored text: inside a custom envelope's
// string too, where only its quotes are escaped. Text without the name (and without a \u escape
// that could spell it) holds no mark and is not parsed: most statements have none.
std::vector<AuthorTodoDeltaEntry> marksOf(const std::optional<QString> &text) {
    if (!text || (!text->contains(QLatin1StringView(rich_content::authorTodoType)) &&
                  !text->contains(QLatin1StringView("\\u"))))
        return {};
    return rich_content::extractAuthorTodoEntriesFromDeltaJson(text);
}

class Collector {
public:
    // The binding gives each item its node and problem. Section bindings have no index; the 0 put
    // in its place is read only by the label of a problem statement.
    void add(const std::vector<AuthorTodoDeltaEntry> &entries, const _TodoScopeBinding &binding,
             _TodoSourceKind kind) {
        for (const AuthorTodoDeltaEntry &entry : entries) {
            if (entry.data.isResolved)
                continue;
            items.push_back({binding.node, entry, kind,
                             _todoSourceLabel(kind, binding.problemIndex.value_or(0)),
                             binding.problemIndex, binding.problemContentId});
        }
    }

    std::vector<_TodoListItem> items;
};

}  // namespace

// The index counts from 0 and the label from 1, so index 0 gives "题目 1". The other kinds ignore
// it.
QString _todoSourceLabel(_TodoSourceKind kind, int problemIndex) {
    switch (kind) {
    case _TodoSourceKind::sectionBody:
        return QStringLiteral("精讲正文");
    case _TodoSourceKind::problemContent:
        return QStringLiteral("题目 ") + QString::number(problemIndex + 1);
    case _TodoSourceKind::flowDerivation:
        return QStringLiteral("逻辑环节 · 本步解析");
    case _TodoSourceKind::flowOutput:
        return QStringLiteral("逻辑环节 · 本步结论");
    case _TodoSourceKind::flowNarrative:
        return QStringLiteral("逻辑环节 · 叙述");
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets the
    // compiler warn when a new kind is not handled.
    return {};
}

std::vector<_TodoListItem> _collectTodoItems(const authoring::EditMindmapState &state) {
    const authoring::History &history = state.history();
    QHash<QString, _TodoScopeBinding> sectionBindings;
    QHash<QString, _TodoScopeBinding> problemBindings;
    Collector collector;

    for (const authoring::ConstNodePtr &node : history.nodes) {
        if (!node)
            continue;
        const _TodoScopeBinding section{node, std::nullopt, std::nullopt};
        // The key has to be spelled as in a flow's scopeRefId; QUuid would add braces by default,
        // and the lookup compares plain strings.
        sectionBindings.insert(node->id.toString(QUuid::WithoutBraces), section);
        collector.add(marksOf(node->introBody), section, _TodoSourceKind::sectionBody);
        for (int i = 0; i < node->problems.size(); ++i) {
            const auto &problem = node->problems[i];
            if (!problem)
                continue;
            // The index is the position in node->problems with null entries counted, so skipping
            // one does not shift those after it.
            const _TodoScopeBinding binding{node, i, problem->contentId};
            // A later problem with the same key takes the flows over.
            if (const std::optional<QString> key =
                    node_editing::resolveProblemFlowScopeRef(*problem))
                problemBindings.insert(*key, binding);
            // Checked after the binding is stored, so the flows of a problem without content still
            // find it.
            if (!problem->content)
                continue;
            collector.add(marksOf(problem->content->content), binding,
                          _TodoSourceKind::problemContent);
        }
    }

    for (const authoring::FlowPtr &flow : history.solutionFlows) {
        if (!flow)
            continue;
        // Each scope kind other than section is looked up among the problems.
        const auto &bindings = flow->scopeKind == protocol::SolutionFlowScopeKind::section
                                   ? sectionBindings
                                   : problemBindings;
        const auto found = bindings.constFind(flow->scopeRefId);
        // The flow's node or problem is no longer in the snapshot, so its marks would lead nowhere
        // and are left out.
        if (found == bindings.cend())
            continue;
        for (const auto &segment : flow->segments) {
            if (!segment)
                continue;
            collector.add(marksOf(segment->derivationDelta), *found,
                          _TodoSourceKind::flowDerivation);
            collector.add(marksOf(segment->outputDelta), *found, _TodoSourceKind::flowOutput);
            collector.add(marksOf(segment->narrativeDelta), *found, _TodoSourceKind::flowNarrative);
        }
    }

    // Stable: marks of the same time keep the order in which they were found.
    std::stable_sort(collector.items.begin(), collector.items.end(),
                     [](const _TodoListItem &a, const _TodoListItem &b) {
                         const qint64 left = createdMs(a.entry);
                         const qint64 right = createdMs(b.entry);
                         if (left != right)
                             return left > right;
                         return createdMicroseconds(a.entry) > createdMicroseconds(b.entry);
                     });
    // A member of a local object is not moved on return by itself; without the move the list would
    // be copied.
    return std::move(collector.items);
}

authoring::ConstNodePtr _resolveParentNode(const authoring::EditMindmapState &state,
                                           const protocol::ServerNode &node) {
    // A node may have several parents; the first in the index is taken.
    const mindmap::NodeList parents = state.index().getParents(node);
    return parents.isEmpty() ? nullptr : authoring::ConstNodePtr(parents.first());
}

}  // namespace mindmap_editor::detail
