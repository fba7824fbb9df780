// The node commands' opener as the application fills it: the node editor page pushed from the
// view that asked, over the editing session's content arguments, its save handed on as one
// step with the transaction's links and flow drafts, and the opening done when the page left.

#include "app/app_commands.h"
#include "features/mindmap_editor/mindmap_commands.h"
#include "features/node_editor/node_edit_page_fixture.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "shared/node_content/embeds/node_editor_hook.h"

namespace node_edit_page_test {
namespace {

// Fills the opener providers with the application's own overrides. Each test then runs an opening
// as a coroutine, clicks the real save button, and checks what the save callback recorded.
class NodeEditorOpenerTest : public NodeEditPageFixture {
protected:
    void SetUp() override {
        // Set before the base SetUp runs, so the list is complete when the base fixture starts.
        // This assigns the whole list, so anything put there earlier is dropped.
        extraOverrides = {app::nodeEditorOpenerOverride(), app::nodeReferenceEditorOverride()};
        NodeEditPageFixture::SetUp();
    }
};

TEST_F(NodeEditorOpenerTest, OpensTheEditorPageAndHandsItsSaveOnAsOneStep) {
    showWindow();
    home = stack->topPage();
    const auto node =
        nodeNamed(QStringLiteral("题型"), protocol::ServerNodeKind::problem,
                  {problemNamed(QStringLiteral("甲")), problemNamed(QStringLiteral("乙"))});
    struct Saved {
        std::shared_ptr<const protocol::ServerNode> node;
        // Starts at -1, a count no list can have, so an unfilled entry cannot pass for the
        // expected 0.
        qsizetype links = -1;
        qsizetype drafts = -1;
    };
    std::vector<Saved> saved;
    mindmap_editor::NodeEditorOpening opening;
    opening.spectrumId = 7;
    opening.node = node;
    // Zero-based: 1 picks 乙, the second of the two problems, so a page that ignored the opening
    // and started on the first problem would fail the check below.
    opening.initialProblemIndex = 1;
    opening.onSaved = [&saved](authoring::ConstNodePtr savedNode,
                               const QList<authoring::ChildLinkInfo> &links,
                               const QList<authoring::FlowPtr> &drafts) {
        saved.push_back({savedNode, links.size(), drafts.size()});
    };
    const mindmap_editor::NodeEditorOpener open =
        root->read(mindmap_editor::openNodeEditorProvider);
    bool done = false;
    // A coroutine lambda reaches its captures through the closure object, so the closure is a
    // named local that outlives the suspended opening. Calling a temporary lambda would leave the
    // captures dangling after the first suspension.
    auto run = [&]() -> QCoro::Task<> {
        co_await open(home, root, opening);
        done = true;
    };
    auto task = run();
    ASSERT_TRUE(test_support::waitUntil([&] { return page() && page()->saveButton(); }));
    test_support::drainEvents();
    EXPECT_EQ(scaffold()->header()->title(), QStringLiteral("编辑题型"));
    const auto &content =
        root->read(node_content::editContentProvider(page()->problemBranch()->inputs().args));
    ASSERT_TRUE(content.hasValue());
    EXPECT_EQ(content.value()->problemIndex, 1) << "the opening's first problem";
    EXPECT_EQ(page()->problemBranch()->inputs().args->contentSource,
              node_editing::ProblemContentSource::ownedSpectrum(7));

    page()->saveButton()->click();
    // done turns true only after the awaited opening returns, so this wait covers both the save
    // and the page's leaving.
    ASSERT_TRUE(test_support::waitUntil([&] { return done; }));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].node->id, node->id);
    EXPECT_EQ(saved[0].node->problems.size(), 2);
    // Nothing was edited before the click, so the save carries the node with both its problems but
    // no links and no flow drafts.
    EXPECT_EQ(saved[0].links, 0);
    EXPECT_EQ(saved[0].drafts, 0);
    // Only the home page is left, so the editor page was popped.
    EXPECT_EQ(router->stack().size(), 1);
}

TEST_F(NodeEditorOpenerTest, ANodeReferenceOpensTheSamePage) {
    showWindow();
    home = stack->topPage();
    const auto node = nodeNamed(QStringLiteral("精讲"), protocol::ServerNodeKind::section, {});
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    args->spectrumId = 7;
    args->node = node;
    std::vector<QUuid> saved;
    // The co_return makes this lambda a coroutine, which lets it return a task although it awaits
    // nothing.
    const node_content::NodeSaveCallback recordSave =
        [&saved](std::shared_ptr<protocol::ServerNode> savedNode,
                 std::shared_ptr<node_editing::NodeEditTransaction>) -> QCoro::Task<void> {
        saved.push_back(savedNode->id);
        co_return;
    };
    const node_content::OpenNodeEditor open = root->read(node_content::openNodeEditorProvider);
    auto transaction = std::make_shared<node_editing::NodeEditTransaction>();
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        auto opening =
            open(args, home, recordSave, node_content::NodeEditRequest{transaction, {}, {}});
        co_await std::move(opening);
        done = true;
    };
    auto task = run();
    ASSERT_TRUE(test_support::waitUntil([&] { return page() && page()->saveButton(); }));
    test_support::drainEvents();
    EXPECT_EQ(scaffold()->header()->title(), QStringLiteral("编辑精讲"));
    page()->saveButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return done; }));
    // Comparing the whole list checks the count as well as the id: a second save would make it two
    // entries long and fail.
    EXPECT_EQ(saved, std::vector<QUuid>{node->id});
    EXPECT_EQ(router->stack().size(), 1);
}

}  // namespace
}  // namespace node_edit_page_test
