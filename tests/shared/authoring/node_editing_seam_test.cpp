// The mind-map editor's side of the node content seam, on a session of the real editing
// notifier: a removed problem's flow goes as one history step that undo brings back, and the
// flows, the problem-editing flag and the mapped ids are the session's.

#include "edit_mindmap_session.h"
#include "services/node_editing/mindmap_editing_seam.h"
#include "shared/authoring/node_editing_seam.h"
#include "shared/authoring/sync/problem_id_mapping.h"

#include <gtest/gtest.h>

namespace edit_mindmap_test {
namespace {

std::shared_ptr<protocol::SolutionFlow> problemFlow(const QString &scope) {
    auto result = std::make_shared<protocol::SolutionFlow>();
    result->scopeKind = protocol::SolutionFlowScopeKind::problem;
    result->scopeRefId = scope;
    return result;
}

QStringList scopesOf(const QList<std::shared_ptr<const protocol::SolutionFlow>> &flows) {
    QStringList scopes;
    for (const auto &flow : flows)
        scopes.push_back(flow->scopeRefId);
    return scopes;
}

TEST(NodeEditingSeam, AFlowRemovalIsOneStepThatUndoBringsBack) {
    Session session(makeEditSpectrum({makeNode("A")}, idsOf({"A"}),
                                     QList{problemFlow("p1"), problemFlow("p2")}),
                    {mindmapEditingSeamOverride()});
    const auto seam = session.container()->read(node_editing::mindmapEditingSeamProvider);
    ASSERT_TRUE(seam);
    EXPECT_TRUE(seam->allowProblemEditing());
    EXPECT_EQ(scopesOf(seam->currentSolutionFlows()), (QStringList{"p1", "p2"}));
    const int before = session.state().historyLength();

    seam->removeProblemScopedSolutionFlow(idOf("A"), "p1");
    EXPECT_EQ(session.state().historyLength(), before + 1);
    EXPECT_EQ(scopesOf(seam->currentSolutionFlows()), QStringList{"p2"});
    EXPECT_EQ(session.dirtyNames(), QStringList{"A"});

    session.notifier().undo();
    EXPECT_EQ(scopesOf(seam->currentSolutionFlows()), (QStringList{"p1", "p2"}));

    EXPECT_EQ(seam->mappedProblemId("t-1"), std::nullopt);
    session.container()->notifier(problemIdMappingProvider).replace({{"t-1", idOf("c1")}});
    EXPECT_EQ(seam->mappedProblemId("t-1"), idOf("c1"));
}

}  // namespace
}  // namespace edit_mindmap_test
