/*
 * Builds blank problems and nodes, prepares existing content for editing, and gives ContentState
 * its hash and text. A blank node is built from the inside out: content with a temporary id, then
 * the problem around it, then the node. The signed-in user's id is passed down this chain and
 * checked at the problem step.
 */
#include "services/node_editing/content_state.h"

#include "lib/delta/delta.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/state/state.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace node_editing {

namespace {

QString newTempId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString pointerText(const void *pointer) {
    // Hexadecimal without padding: address 255 gives 0xff.
    return pointer ? QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(pointer), 0, 16)
                   : QStringLiteral("null");
}

}  // namespace

// Hashes pointers, not records, to agree with the identity comparison of operator==. The title
// goes in with its has_value flag, so that an absent title and an empty one, which are unequal, do
// not feed the same values.
std::size_t ContentState::hash() const {
    std::size_t seed = qHashMulti(0, node.get(), problemIndex, title.value_or(QString()),
                                  title.has_value(), viewerReadonlyEmpty);
    // Each result seeds the next step, so the order of the problems counts, as it does in list
    // equality.
    for (const auto &problem : problems)
        seed = qHashMulti(seed, problem.get());
    return seed;
}

QString ContentState::toString() const {
    QStringList problemTexts;
    for (const auto &problem : problems)
        problemTexts.push_back(QStringLiteral("Problem(") + pointerText(problem.get()) + ")");
    // The node is shown by its id but compared by pointer, so two unequal states can print the
    // same text.
    return QStringLiteral("ContentState(node: ") +
           (node ? QStringLiteral("ServerNode(") + node->id.toString(QUuid::WithoutBraces) + ")"
                 : QStringLiteral("null")) +
           QStringLiteral(", problemIndex: ") + QString::number(problemIndex) +
           QStringLiteral(", problems: [") + problemTexts.join(QStringLiteral(", ")) +
           QStringLiteral("], title: ") + title.value_or(QStringLiteral("null")) +
           QStringLiteral(", viewerReadonlyEmpty: ") +
           (viewerReadonlyEmpty ? QStringLiteral("true") : QStringLiteral("false")) + ")";
}

std::shared_ptr<protocol::ProblemContent> createEmptyProblemContent(const QUuid &authUserId) {
    auto content = std::make_shared<protocol::ProblemContent>();
    content->content = QString::fromStdString(delta::Delta::emptyDocument().toJsonText());
    content->answer = rich_text::canonicalEmptyRestrictedFinalAnswerDeltaJson();
    content->cosIndexes = {};
    content->tempId = newTempId();
    content->authUserId = authUserId;
    return content;
}

ProblemPtr createEmptyProblem(const std::optional<QUuid> &authUserId) {
    // Checked before the dereference below; createEmptyNode relies on this check too and lets the
    // error through.
    if (!authUserId)
        throw state::StateError("当前未登录，无法创建空白题目");
    auto problem = std::make_shared<protocol::Problem>();
    problem->content = createEmptyProblemContent(*authUserId);
    problem->needUpdate = true;
    return problem;
}

std::shared_ptr<protocol::ServerNode> createEmptyNode(const std::optional<QUuid> &authUserId) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = QUuid::createUuid();
    node->kind = protocol::ServerNodeKind::problem;
    node->title = QString();
    node->ps = std::nullopt;
    // Throws when authUserId is absent, so no node is returned without its first problem.
    node->problems = {createEmptyProblem(authUserId)};
    return node;
}

std::shared_ptr<protocol::ProblemContent> ensureTempId(const protocol::ProblemContent &content) {
    // Works on a copy, so the caller's content keeps its answer and temporary id.
    auto copy = std::make_shared<protocol::ProblemContent>(content);
    copy->answer = rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(content.answer);
    // A stored id that is not empty must survive, since other records can refer to the problem by
    // it.
    if (!copy->tempId || copy->tempId->isEmpty())
        copy->tempId = newTempId();
    return copy;
}

int clampProblemIndex(int wanted, qsizetype problemCount) {
    // Needed before the clamp: with no problems the upper bound would be -1, below the lower bound
    // 0, which std::clamp does not allow. With 3 problems, 5 becomes 2 and -1 becomes 0.
    if (problemCount <= 0)
        return 0;
    return std::clamp(wanted, 0, static_cast<int>(problemCount - 1));
}

QString problemTabLabel(const protocol::Problem &problem, int position) {
    if (problem.name && !problem.name->isEmpty())
        return *problem.name;
    // The position counts from 0, so the first unnamed problem reads "题目 1".
    return QStringLiteral("题目 ") + QString::number(position + 1);
}

}  // namespace node_editing
