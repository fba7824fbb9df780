// The content state's equality, hash and text form, and the blank problems, nodes and temporary
// ids that a node's content starts from.

#include "lib/rich_text/restricted_final_answer.h"
#include "lib/state/state.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/content_state.h"

#include <gtest/gtest.h>

#include <functional>

namespace node_editing {
namespace {

const QUuid kUser("{5d4c3b2a-0000-4000-8000-000000000001}");

// QUuid also parses the form in braces, which has 38 characters; the length of 36 admits only the
// bare form. Text that does not parse gives a null id and fails, so callers may pass an empty
// string for an absent id.
bool isVersion4Uuid(const QString &text) {
    const QUuid parsed(text);
    return text.size() == 36 && !parsed.isNull() && parsed.version() == QUuid::Random;
}

TEST(ContentState, EmptyProblemNodeAndContent) {
    const auto problem = createEmptyProblem(kUser);
    // Stops here if there is no content, since the lines below dereference it.
    ASSERT_TRUE(problem->content);
    // The blank text is not an empty string but a delta with a single newline insert. The answer
    // must be in its canonical form, which is the same text.
    EXPECT_EQ(problem->content->content, R"([{"insert":"\n"}])");
    EXPECT_EQ(problem->content->answer, rich_text::canonicalEmptyRestrictedFinalAnswerDeltaJson());
    EXPECT_EQ(problem->content->answer, problem->content->content);
    EXPECT_TRUE(problem->content->cosIndexes.isEmpty());
    EXPECT_TRUE(isVersion4Uuid(problem->content->tempId.value_or(QString())));
    EXPECT_EQ(problem->content->authUserId, kUser);
    EXPECT_FALSE(problem->content->id);
    EXPECT_TRUE(problem->needUpdate);
    EXPECT_FALSE(problem->name);
    EXPECT_FALSE(problem->contentId);
    // Each call makes a fresh temporary id, so two blank problems for the same user can be told
    // apart.
    EXPECT_NE(createEmptyProblem(kUser)->content->tempId, problem->content->tempId);

    const auto node = createEmptyNode(kUser);
    EXPECT_FALSE(node->id.isNull());
    EXPECT_EQ(node->kind, protocol::ServerNodeKind::problem);
    EXPECT_EQ(node->title, "");
    EXPECT_TRUE(node->childrenIds.isEmpty());
    EXPECT_FALSE(node->ps);
    // Must stop the test on a wrong size, because the next line reads element 0.
    ASSERT_EQ(node->problems.size(), 1);
    EXPECT_TRUE(node->problems[0]->needUpdate);
    EXPECT_NE(createEmptyNode(kUser)->id, node->id);

    // Both factories refuse to work without a user, and the node's failure carries the same
    // message as the problem's. If a call returns normally, ADD_FAILURE records it; that is not an
    // exception, so the catch below cannot swallow it.
    for (const auto &signedOut : std::vector<std::function<void()>>{
             [] { createEmptyProblem(std::nullopt); }, [] { createEmptyNode(std::nullopt); }}) {
        try {
            signedOut();
            ADD_FAILURE() << "a blank problem was made signed out";
        } catch (const state::StateError &error) {
            EXPECT_STREQ(error.what(), "当前未登录，无法创建空白题目");
        }
    }
}

TEST(ContentState, EnsureTempIdKeepsAGivenIdAndCanonicalisesTheAnswer) {
    struct TempIdCase {
        const char *name;
        std::optional<QString> tempId;
        bool kept;
    };
    // An empty id counts as absent and is replaced. The given id "t-1" is no UUID and is still
    // kept, so an existing id is not checked for its format.
    for (const auto &row : std::vector<TempIdCase>{{"absent", std::nullopt, false},
                                                   {"empty", QString(), false},
                                                   {"given", "t-1", true}}) {
        SCOPED_TRACE(row.name);
        protocol::ProblemContent content;
        content.tempId = row.tempId;
        content.answer = "not json";
        const auto ensured = ensureTempId(content);
        // The expected answer comes from the canonicaliser itself, so this test pins that
        // ensureTempId calls for that form, not what the form of broken JSON looks like.
        EXPECT_EQ(ensured->answer,
                  rich_text::canonicalizeRestrictedFinalAnswerDeltaJson("not json"));
        EXPECT_EQ(content.answer, "not json") << "the content itself is not changed";
        if (row.kept) {
            EXPECT_EQ(ensured->tempId, row.tempId);
        } else {
            EXPECT_TRUE(isVersion4Uuid(ensured->tempId.value_or(QString())));
        }
    }
}

TEST(ContentState, ProblemIndexClamp) {
    // The arguments are the index and the number of problems: 5 of 2 becomes the last index, 1,
    // and -1 becomes 0. With no problems the result is also 0, which is then not a valid position,
    // so a caller must still check for an empty list before using it.
    EXPECT_EQ(clampProblemIndex(5, 2), 1);
    EXPECT_EQ(clampProblemIndex(-1, 2), 0);
    EXPECT_EQ(clampProblemIndex(1, 3), 1);
    EXPECT_EQ(clampProblemIndex(3, 0), 0);
}

TEST(ContentState, EqualityHashAndTextForm) {
    const auto node = std::make_shared<protocol::ServerNode>();
    node->id = QUuid("{11111111-2222-4333-8444-555555555555}");
    const auto first = createEmptyProblem(kUser);
    const auto second = createEmptyProblem(kUser);
    // The base that each row below departs from in one field.
    const ContentState state{node, 1, {first, second}, QString("T"), false};

    EXPECT_EQ(state, (ContentState{node, 1, {first, second}, QString("T"), false}));
    // Equal states must have equal hashes, or lookups in hashed containers would miss. The reverse
    // is not promised, so no test demands different hashes.
    EXPECT_EQ(
        std::hash<ContentState>()(state),
        std::hash<ContentState>()(ContentState{node, 1, {first, second}, QString("T"), false}));
    struct Different {
        const char *name;
        ContentState other;
    };
    // Equal in every field but another object. The state compares its node by address, and the
    // copied problem below shows the same for problems, so replacing an object with an identical
    // copy counts as a change.
    const auto sameFields = std::make_shared<protocol::ServerNode>(*node);
    for (const auto &row : std::vector<Different>{
             {"another node object", {sameFields, 1, {first, second}, QString("T"), false}},
             {"another index", {node, 0, {first, second}, QString("T"), false}},
             {"another order", {node, 1, {second, first}, QString("T"), false}},
             {"a copied problem",
              {node,
               1,
               {first, std::make_shared<protocol::Problem>(*second)},
               QString("T"),
               false}},
             {"no title", {node, 1, {first, second}, std::nullopt, false}},
             {"empty for a viewer", {node, 1, {first, second}, QString("T"), true}},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(state, row.other);
    }

    // Only the start and the end are compared, because the problems in the middle carry random
    // temporary ids. The node is shown by its id without braces.
    const QString text = state.toString();
    EXPECT_TRUE(
        text.startsWith("ContentState(node: ServerNode(11111111-2222-4333-8444-555555555555)"
                        ", problemIndex: 1, problems: [Problem("))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("], title: T, viewerReadonlyEmpty: false)")) << text.toStdString();
}

}  // namespace
}  // namespace node_editing
