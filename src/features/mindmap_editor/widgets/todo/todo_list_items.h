#pragma once

// The open author to-do marks of an editing session, gathered for the to-do list: where each
// was found (a section body, a problem statement, a step of a solution flow) and the node and
// problem it leads to.

#include "shared/authoring/model/edit_mindmap_state.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace mindmap_editor::detail {

enum class _TodoSourceKind {
    sectionBody,
    problemContent,
    flowDerivation,
    flowOutput,
    flowNarrative
};

struct _TodoListItem {
    authoring::ConstNodePtr node;
    rich_content::AuthorTodoDeltaEntry entry;
    _TodoSourceKind kind = _TodoSourceKind::sectionBody;
    QString sourceLabel;
    // Absent for section marks.
    std::optional<int> problemIndex;
    // Absent for section marks and for problems the server has not stored yet.
    std::optional<QUuid> problemContentId;
};

// Maps a solution flow's scope back to its node and problem.
struct _TodoScopeBinding {
    authoring::ConstNodePtr node;
    std::optional<int> problemIndex;
    std::optional<QUuid> problemContentId;
};

// "精讲正文", "题目 n" (n counted from 1), "逻辑环节 · 本步解析", "逻辑环节 · 本步结论",
// "逻辑环节 · 叙述".
QString _todoSourceLabel(_TodoSourceKind kind, int problemIndex = 0);

// Every unresolved mark of the snapshot's nodes (recycle bin included): section bodies, then
// problem statements (answers are not searched), then the steps of the flows whose scope still
// binds to a node or problem. Newest first by "created_at"; undated marks last.
std::vector<_TodoListItem> _collectTodoItems(const authoring::EditMindmapState &state);

// The node's first parent in the session's index; null for a root or a node outside the tree.
authoring::ConstNodePtr _resolveParentNode(const authoring::EditMindmapState &state,
                                           const protocol::ServerNode &node);

}  // namespace mindmap_editor::detail
