#pragma once

// The state of one node opened for editing or preview: the node with the content of every
// problem on hand, the selected problem tab and the title; and the blank problems and nodes that
// a new node or a new tab starts from.

#include <QList>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <memory>
#include <optional>

namespace protocol {
struct Problem;
struct ProblemContent;
struct ServerNode;
}  // namespace protocol

namespace node_editing {

using ProblemPtr = std::shared_ptr<protocol::Problem>;
using ProblemList = QList<ProblemPtr>;

struct ContentState {
    std::shared_ptr<const protocol::ServerNode> node;
    int problemIndex = 0;
    ProblemList problems;
    std::optional<QString> title;
    bool viewerReadonlyEmpty = false;

    // Records carry no value equality: the node and each problem compare by identity, so a
    // state replaced with new problem objects always counts as a change.
    friend bool operator==(const ContentState &, const ContentState &) = default;

    std::size_t hash() const;
    // "ContentState(node: …, problemIndex: …, problems: […], title: …, viewerReadonlyEmpty: …)"
    QString toString() const;
};

// The statement and final answer of a blank problem: an empty document and the canonical empty
// answer, no media, a fresh temporary id, owned by the given user.
std::shared_ptr<protocol::ProblemContent> createEmptyProblemContent(const QUuid &authUserId);

// A blank problem to be saved. Throws state::StateError when nobody is signed in.
ProblemPtr createEmptyProblem(const std::optional<QUuid> &authUserId);

// A new problem node holding one blank problem.
std::shared_ptr<protocol::ServerNode> createEmptyNode(const std::optional<QUuid> &authUserId);

// A copy with the canonical final answer and a temporary id (the stored one when not empty).
std::shared_ptr<protocol::ProblemContent> ensureTempId(const protocol::ProblemContent &content);

// A problem's tab: its name, else "题目 " and its 1-based position when it has none or an empty
// one.
QString problemTabLabel(const protocol::Problem &problem, int position);

// The wanted tab clamped into the list; 0 for an empty list.
int clampProblemIndex(int wanted, qsizetype problemCount);

}  // namespace node_editing

template <>
struct std::hash<node_editing::ContentState> {
    std::size_t operator()(const node_editing::ContentState &state) const { return state.hash(); }
};
