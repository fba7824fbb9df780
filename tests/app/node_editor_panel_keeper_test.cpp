// The node editor pane across the workspace's own changes, over a loaded editing session: the
// single layout and back, and a workspace let go (as the mind-map page lets it go when the window
// narrows) with a new one made later. The same live editors, with what was typed and not
// confirmed, come back; meanwhile they stay on the edit session stack, and a global issue jump
// waits for a pane that shows.

#include "../features/node_editor/node_edit_page_fixture.h"
#include "app/app_commands.h"
#include "app/author_workspace.h"
#include "app/node_editor_panel_keeper.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "lib/rich_text/controller.h"
#include "services/core/validation_issue.h"
#include "services/node_editing/node_edit_session.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/versions/draft_detector.h"
#include "support/temp_dir_fixture.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace node_editor_panel_keeper_test {
namespace {

using node_edit_page_test::nodeNamed;
using node_edit_page_test::problemNamed;
using protocol::ServerNodeKind;
using test_support::drainEvents;
using test_support::ScopedPreferences;
using test_support::waitUntil;
using KeptBody = node_editor::detail::_NodeEditorPanelBody;

// Builds a window holding a workspace over a spectrum of two root nodes, with the keeper beside
// the workspace. The tests then take the pane away, by layout or by deleting the workspace, and
// check by pointer that the same pages return.
class NodeEditorPanelKeeperTest : public node_edit_page_test::NodeEditPageFixture {
protected:
    void SetUp() override {
        a = nodeNamed(QStringLiteral("甲节点"), ServerNodeKind::problem,
                      {problemNamed(QStringLiteral("甲1"))});
        b = nodeNamed(QStringLiteral("乙节点"), ServerNodeKind::problem,
                      {problemNamed(QStringLiteral("乙1"))});
        // The lambda reads a and b through this, so both nodes are made above, before the base
        // SetUp that may call it.
        spectrumSetup = [this](protocol::EditSpectrum &edit) {
            edit.spectrum->nodes = {a, b};
            edit.spectrum->rootNodeOrder = {a->id, b->id};
            edit.spectrum->spectrumVersion = 3;
        };
        extraOverrides.push_back(app::indexManipulateTileOverride());
        NodeEditPageFixture::SetUp();
        window = std::make_unique<QWidget>();
        // The container is attached to the window before the keeper and the workspace are built
        // under it.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        // As the mind-map page holds it: beside the workspace, outliving it.
        keeper = new app::NodeEditorPanelKeeper(window.get());
        workspace = new app::AuthorWorkspace(keeper);
        area->setChild(workspace);
        window->resize(1300, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The pane's body may appear only after some events have run, and the helpers below need
        // it, so setup ends once it is found.
        ASSERT_TRUE(waitUntil([&] { return body() != nullptr; }));
        drainEvents();
    }

    // Searched from the window, not the workspace, because a parked body is no longer in the
    // workspace's pane and must still be found.
    KeptBody *body() const { return window->findChild<KeptBody *>(); }
    // Null both when no page was built for the node and when one exists but is hidden. A page that
    // is merely kept therefore does not count as shown.
    node_editor::NodeEditPage *shownPageOf(const QUuid &id) const {
        auto *found = body() ? body()->page(id) : nullptr;
        return found && found->isVisibleTo(window.get()) ? found : nullptr;
    }
    // The node selected on the map; its editor once it shows in the pane.
    node_editor::NodeEditPage *select(const std::shared_ptr<const protocol::ServerNode> &node) {
        root->notifier(tools::workspaceSelectedNodeProvider).set(node);
        node_editor::NodeEditPage *page = nullptr;
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. After a timeout the result may be null, so callers that use the page check it
        // first.
        EXPECT_TRUE(
            waitUntil([&] { return (page = shownPageOf(node->id)) && page->saveButton(); }));
        drainEvents();
        return page;
    }
    void setLayout(tools::WorkspaceLayout layout) {
        root->notifier(tools::workspaceLayoutProvider).setLayout(layout);
        ASSERT_TRUE(waitUntil([&] {
            // Both sides are booleans: panes() must be set exactly when the layout is dual. The
            // same wait thus serves both directions, for example null panes for single.
            return (workspace->panes() != nullptr) == (layout == tools::WorkspaceLayout::dual);
        }));
        drainEvents();
    }
    bool onTheSessionStack(const QUuid &id) {
        return node_editing::sessionForNode(root->read(node_editing::nodeEditSessionStackProvider),
                                            id) != nullptr;
    }

    ScopedPreferences preferences;
    std::shared_ptr<protocol::ServerNode> a;
    std::shared_ptr<protocol::ServerNode> b;
    // Made with the window as its parent, so it goes when the window goes and needs no delete
    // here.
    app::NodeEditorPanelKeeper *keeper = nullptr;
    app::AuthorWorkspace *workspace = nullptr;
};

TEST_F(NodeEditorPanelKeeperTest, TheSingleLayoutAndBackFindTheSameEditorWithItsDraft) {
    // A QPointer turns null when its object is destroyed, so testing it again later proves that
    // the page was kept and not rebuilt.
    QPointer<node_editor::NodeEditPage> page = select(mindmap().nodeById(a->id));
    ASSERT_TRUE(page);
    // Replacing zero characters at offset 0 inserts 新 at the front. The text stays an unconfirmed
    // draft in the title's controller.
    page->titleController()->replaceText(0, 0, QStringLiteral("新"), std::nullopt);
    drainEvents();
    const QString typed = page->titleController()->document().plainText();
    // The history is compared by pointer: the same pointer at the end means no step was recorded
    // in between.
    const auto historyBefore = mindmap().historyPtr();

    setLayout(tools::WorkspaceLayout::single);
    ASSERT_TRUE(page) << "the editor is kept while the single layout shows";
    EXPECT_FALSE(page->isVisibleTo(window.get()));
    // kept() and parked() change together: set and true while the single layout shows, null and
    // false once the pane has the panel back.
    ASSERT_NE(keeper->kept(), nullptr);
    EXPECT_TRUE(body()->parked());
    EXPECT_TRUE(onTheSessionStack(a->id)) << "its draft still counts for the map";
    EXPECT_TRUE(root->read(authoring::pendingDraftNodeIdsProvider).contains(a->id));

    setLayout(tools::WorkspaceLayout::dual);
    // Compares pointers, so a new page showing the same text would not pass.
    ASSERT_TRUE(waitUntil([&] { return shownPageOf(a->id) == page.data(); }))
        << "the same live editor in the pane";
    EXPECT_EQ(page->titleController()->document().plainText(), typed);
    EXPECT_EQ(keeper->kept(), nullptr);
    EXPECT_FALSE(body()->parked());
    EXPECT_EQ(mindmap().historyPtr(), historyBefore) << "nothing was confirmed on the way";
}

TEST_F(NodeEditorPanelKeeperTest, AWorkspaceLetGoLeavesItsEditorsToTheNextOne) {
    QPointer<node_editor::NodeEditPage> pageA = select(mindmap().nodeById(a->id));
    ASSERT_TRUE(pageA);
    pageA->titleController()->replaceText(0, 0, QStringLiteral("甲稿"), std::nullopt);
    // Selecting the second node leaves the first node's page alive but hidden, so two drafts are
    // pending when the workspace goes. This node is also the one selected from here on.
    QPointer<node_editor::NodeEditPage> pageB = select(mindmap().nodeById(b->id));
    ASSERT_TRUE(pageB);
    pageB->titleController()->replaceText(0, 0, QStringLiteral("乙稿"), std::nullopt);
    drainEvents();
    const QString typedA = pageA->titleController()->document().plainText();
    const QString typedB = pageB->titleController()->document().plainText();
    const auto historyBefore = mindmap().historyPtr();

    // Let go as the page does when the window narrows: the panel first, then the workspace.
    QPointer<node_editor::NodeEditorPanel> panel = workspace->nodeEditorPanel();
    // A Qt parent deletes its children, so the panel has to leave the workspace before the delete
    // below, or both pages and their drafts would go with it.
    workspace->releaseNodeEditorPanel();
    delete workspace;
    // Cleared so that the fixture does not hold a dangling pointer until the next workspace is
    // made.
    workspace = nullptr;
    drainEvents();
    ASSERT_TRUE(pageA && pageB && panel) << "both editors outlive their workspace";
    EXPECT_EQ(keeper->kept(), panel.data());
    EXPECT_TRUE(onTheSessionStack(a->id));
    EXPECT_TRUE(onTheSessionStack(b->id));

    // Given the same keeper, which is how the new workspace comes by the old panel.
    workspace = new app::AuthorWorkspace(keeper);
    area->setChild(workspace);
    // The selection lives in a provider, not in the workspace, so the new workspace shows 乙, the
    // last node selected, without a new selection.
    ASSERT_TRUE(waitUntil([&] { return shownPageOf(b->id) == pageB.data(); }))
        << "the next workspace shows the selected node's editor as it was";
    EXPECT_EQ(workspace->nodeEditorPanel(), panel.data());
    EXPECT_EQ(pageB->titleController()->document().plainText(), typedB);
    // The hidden page has to survive as well, so 甲 is selected again and its pointer and text are
    // compared.
    select(mindmap().nodeById(a->id));
    EXPECT_EQ(shownPageOf(a->id), pageA.data());
    EXPECT_EQ(pageA->titleController()->document().plainText(), typedA);
    EXPECT_EQ(mindmap().historyPtr(), historyBefore);
}

TEST_F(NodeEditorPanelKeeperTest, AKeptPanelLeavesAGlobalJumpToThePaneThatShows) {
    select(mindmap().nodeById(a->id));
    // Parks the panel while 甲 is still the selected node, so any move to 乙 below can only come
    // from the jump.
    setLayout(tools::WorkspaceLayout::single);

    app::IssueJumpTarget jump;
    jump.spectrumId = 7;
    jump.nodeId = b->id;
    root->notifier(app::issueJumpTargetProvider).set(jump);
    // Gives a parked panel the chance to take the target. Without this the two checks below would
    // hold simply because nothing had run yet.
    drainEvents();
    EXPECT_EQ(root->read(app::issueJumpTargetProvider), jump) << "waits for a pane that shows";
    EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider)->node->id, a->id);

    setLayout(tools::WorkspaceLayout::dual);
    // An empty target means the jump was consumed. The page of 乙 may show only later, so it has a
    // wait of its own.
    ASSERT_TRUE(waitUntil([&] { return !root->read(app::issueJumpTargetProvider); }));
    ASSERT_TRUE(waitUntil([&] { return shownPageOf(b->id) != nullptr; }));
    EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider)->node->id, b->id);
}

}  // namespace
}  // namespace node_editor_panel_keeper_test
