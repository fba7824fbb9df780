#include "shared/authoring/learning_path.h"

#include <QSet>

#include <vector>

namespace authoring {

namespace {

// One node of the walk whose children are still being visited: a frame of the recursion the
// walk would otherwise be, kept on the heap so that a deep chain cannot overflow the stack.
struct Frame {
    mindmap::NodePtr node;
    int depth = 0;
    mindmap::NodeList children;
    qsizetype next = 0;
};

// Visits `root` at depth 0, appending to `path` the nodes not yet in `visited`.
void _postOrderTraversal(const mindmap::MindmapIndex &index, const mindmap::NodePtr &root,
                         QSet<QUuid> &visited, QList<LearningPathNode> &path) {
    if (visited.contains(root->id))
        return;
    // Marked when first met, before the children: a child leading back is then skipped.
    visited.insert(root->id);
    std::vector<Frame> stack;
    stack.push_back({root, 0, index.getChildren(*root), 0});
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next < top.children.size()) {
            mindmap::NodePtr child = top.children[top.next++];
            if (visited.contains(child->id))
                continue;
            visited.insert(child->id);
            const int depth = top.depth + 1;
            mindmap::NodeList grandchildren = index.getChildren(*child);
            // `top` is not used past this point: the push may move the frames.
            stack.push_back({std::move(child), depth, std::move(grandchildren), 0});
            continue;
        }
        path.append({std::move(top.node), top.depth});
        stack.pop_back();
    }
}

}  // namespace

QList<LearningPathNode> generateLearningPath(const mindmap::MindmapIndex &index) {
    QSet<QUuid> visited;
    visited.reserve(index.nodeMap().size());
    QList<LearningPathNode> path;
    path.reserve(index.nodeMap().size());
    for (const mindmap::NodePtr &root : index.getRoot())
        _postOrderTraversal(index, root, visited, path);
    return path;
}

}  // namespace authoring
