// The node edited from a reference in rich text goes into the mind map through the node content
// seam: its content as one history step, the links its editor made, and its flow drafts.

#include "edit_mindmap_session.h"
#include "services/node_editing/mindmap_editing_seam.h"
#include "shared/authoring/node_editing_seam.h"

#include <gtest/gtest.h>

namespace edit_mindmap_test {
namespace {

TEST(NodeReferenceWriteBack, TheSeamWritesContentLinksAndFlowsAsHistorySteps) {
    Session session(makeEditSpectrum({makeNode("A", {"B"}), makeNode("B")}, idsOf({"A"})),
                    {mindmapEditingSeamOverride()});
    const auto seam = session.container()->read(node_editing::mindmapEditingSeamProvider);
    ASSERT_TRUE(seam);
    const int before = session.state().historyLength();

    auto edited = makeNode("B");
    edited->title = QStringLiteral("改过的 B");
    seam->editContent(edited);
    EXPECT_EQ(session.state().historyLength(), before + 1);
    EXPECT_EQ(session.history().nodes.find(idOf("B"))->title, QStringLiteral("改过的 B"));
    EXPECT_EQ(session.dirtyNames(), QStringList{QStringLiteral("改过的 B")});

    auto child = makeNode("C");
    seam->applyChildLinks({node_editing::ChildLinkInfo{edited, child, 1}});
    EXPECT_EQ(session.state().historyLength(), before + 2);
    EXPECT_EQ(session.childNames("B"), QStringList{"C"});

    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::section;
    flow->scopeRefId = idOf("B").toString(QUuid::WithoutBraces);
    seam->upsertSolutionFlowsForNode({flow}, idOf("B"));
    EXPECT_EQ(session.state().historyLength(), before + 3);
    ASSERT_EQ(seam->currentSolutionFlows().size(), 1);
    EXPECT_EQ(seam->currentSolutionFlows()[0]->scopeRefId, flow->scopeRefId);

    session.notifier().undo();
    session.notifier().undo();
    session.notifier().undo();
    EXPECT_EQ(session.history().nodes.find(idOf("B"))->title, QStringLiteral("B"));
}

}  // namespace
}  // namespace edit_mindmap_test
