// The node editor pane inside the real split workspace, over a loaded editing session: pages
// kept per node across selections and the preview, the lock while an undo has taken the
// selected node away, and global targets of another spectrum left alone.

#include "../features/node_editor/node_edit_page_fixture.h"
#include "app/app_commands.h"
#include "app/author_workspace.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "features/node_editor/panels/node_editor_panel_widgets.h"
#include "features/node_editor/title_editor_section.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "services/workspace/workspace_layout.h"
#include "support/temp_dir_fixture.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

using node_edit_page_test::nodeNamed;
using node_edit_page_test::problemNamed;
using protocol::ServerNodeKind;
using test_support::drainEvents;
using test_support::waitUntil;
using Body = node_editor::detail::_NodeEditorPanelBody;

using test_support::ScopedPreferences;

// Runs the pane in a real split workspace with no keeper, over one node with three problems and
// one with a single problem. The tests select through the provider, as the map does, and then look
// at the pages, their scroll views and the barrier.
class NodeEditorPanelWorkspaceTest : public node_edit_page_test::NodeEditPageFixture {
protected:
    void SetUp() override {
        QList<std::shared_ptr<protocol::Problem>> many;
        // Makes 甲1, 甲2 and 甲3. Three problems help the page outgrow the low window, which the
        // scroll test depends on.
        for (int i = 1; i <= 3; ++i)
            many.push_back(problemNamed(QStringLiteral("甲%1").arg(i)));
        a = nodeNamed(QStringLiteral("甲节点"), ServerNodeKind::problem, many);
        b = nodeNamed(QStringLiteral("乙节点"), ServerNodeKind::problem,
                      {problemNamed(QStringLiteral("乙1"))});
        // Called with the spectrum being prepared. It captures this and reads a and b, so the
        // nodes have to exist before the base SetUp.
        spectrumSetup = [this](protocol::EditSpectrum &edit) {
            edit.spectrum->nodes = {a, b};
            edit.spectrum->rootNodeOrder = {a->id, b->id};
            edit.spectrum->spectrumVersion = 3;
        };
        extraOverrides.push_back(app::indexManipulateTileOverride());
        NodeEditPageFixture::SetUp();
        // Wide enough for the dual layout, low enough for the editor to scroll.
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        workspace = new app::AuthorWorkspace();
        area->setChild(workspace);
        window->resize(1300, 420);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // pageOf() and viewOf() use body() without a null check, so no test may start before the
        // body exists.
        ASSERT_TRUE(waitUntil([&] { return body() != nullptr; }));
        drainEvents();
    }

    Body *body() const { return workspace->findChild<Body *>(); }
    node_editor::NodeEditPage *pageOf(const QUuid &id) const { return body()->page(id); }

    // Returns once the node's page is built, has its save button and is visible. Waiting for the
    // page alone would not do, as a page kept from an earlier selection exists while hidden.
    void select(const std::shared_ptr<const protocol::ServerNode> &node) {
        root->notifier(tools::workspaceSelectedNodeProvider).set(node);
        ASSERT_TRUE(waitUntil([&] {
            auto *page = pageOf(node->id);
            return page && page->saveButton() && page->isVisibleTo(window.get());
        }));
        drainEvents();
    }
    // Each node's session has a scroll area of its own, which is why one node's scroll position is
    // untouched by another's. The node must have been selected before, since the session is used
    // unchecked.
    QScrollArea *viewOf(const QUuid &id) const {
        return body()->pool().sessionFor(id)->scrollController;
    }

    ScopedPreferences preferences;
    std::shared_ptr<protocol::ServerNode> a;
    std::shared_ptr<protocol::ServerNode> b;
    app::AuthorWorkspace *workspace = nullptr;
};

TEST_F(NodeEditorPanelWorkspaceTest, BackToANodeFindsItsCaretTypedTextAndScroll) {
    select(mindmap().nodeById(a->id));
    QPointer<node_editor::NodeEditPage> pageA = pageOf(a->id);
    EXPECT_NE(body()->indexTile(a->id), nullptr) << "the sibling-order tile of the map editor";
    QTextEdit *title = pageA->titleSection()->editor()->textEdit();
    title->setFocus();
    // Focus may arrive only after events have run, so it is awaited before any key is sent.
    ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
    QTest::keyClicks(title, QStringLiteral("xy"));
    drainEvents();
    const QString typed = pageA->titleController()->document().plainText();
    ASSERT_TRUE(typed.startsWith(QStringLiteral("xy")));
    // Taken after typing, so it holds the caret as the keys left it, not the initial position.
    const auto caret = pageA->titleController()->selection();
    QScrollBar *bar = viewOf(a->id)->verticalScrollBar();
    // A scroll bar clamps its value to its maximum: with a maximum of 30, setValue(40) would store
    // 30 and the check at the end would fail for the wrong reason.
    ASSERT_GT(bar->maximum(), 40) << "the page must be taller than the pane";
    bar->setValue(40);
    drainEvents();

    select(mindmap().nodeById(b->id));
    EXPECT_TRUE(pageA->isHidden() || !pageA->isVisibleTo(window.get()));
    EXPECT_FALSE(viewOf(a->id)->isVisibleTo(window.get())) << "hidden, not painted or hit";
    select(mindmap().nodeById(a->id));

    // The pointer comparison comes first: text, caret and scroll then belong to the page that was
    // left, not to a rebuilt copy.
    EXPECT_EQ(pageOf(a->id), pageA.data()) << "the same live page";
    EXPECT_EQ(pageA->titleController()->document().plainText(), typed);
    EXPECT_EQ(pageA->titleController()->selection(), caret);
    EXPECT_EQ(viewOf(a->id)->verticalScrollBar()->value(), 40);
    // One session for each node: coming back to the first reused its session and did not add a
    // third.
    EXPECT_EQ(body()->pool().sessions().size(), 2);
}

TEST_F(NodeEditorPanelWorkspaceTest, PreviewAndBackKeepsTheTypedText) {
    select(mindmap().nodeById(a->id));
    QPointer<node_editor::NodeEditPage> pageA = pageOf(a->id);
    // Inserts at the front without confirming, so the new title exists only in the page's
    // controller when the preview opens.
    pageA->titleController()->replaceText(0, 0, QStringLiteral("新"), std::nullopt);
    drainEvents();
    const QString typed = pageA->titleController()->document().plainText();

    root->notifier(tools::workspaceRightPaneModeProvider).setPreview();
    ASSERT_TRUE(waitUntil([&] { return body()->previewPane() != nullptr; }));
    auto *preview = body()->previewPane();
    EXPECT_FALSE(viewOf(a->id)->isVisibleTo(window.get()));
    // The typed title was never saved, so the preview can match it only by taking the page's
    // pending delta over the stored node.
    EXPECT_EQ(preview->args()->node->title, pageA->titleDeltaJson()->value())
        << "the preview shows the title being edited";
    ASSERT_TRUE(pageA) << "the page stays built while the preview shows";

    // Goes back by the pane's own button and not by the provider, so the mode check below also
    // proves that the button writes the shared mode. The preview pointer is not used after this
    // click.
    QTest::mouseClick(preview->editButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return body()->previewPane() == nullptr; }));
    drainEvents();
    EXPECT_EQ(root->read(tools::workspaceRightPaneModeProvider),
              tools::WorkspaceRightPaneMode::edit);
    EXPECT_EQ(pageOf(a->id), pageA.data());
    EXPECT_TRUE(viewOf(a->id)->isVisibleTo(window.get()));
    EXPECT_EQ(pageA->titleController()->document().plainText(), typed);
}

TEST_F(NodeEditorPanelWorkspaceTest, AnUndoTakingTheNodeAwayLocksThePaneUntilARedo) {
    auto added = nodeNamed(QStringLiteral("新增节点"), ServerNodeKind::problem,
                           {problemNamed(QStringLiteral("丙1"))});
    // Adding the node is the step that the undo below takes back. The nodes from SetUp were there
    // from the start and could not be undone away.
    mindmapNotifier().addNode(added, 3);
    drainEvents();
    select(mindmap().nodeById(added->id));
    // The baseline: no barrier while the node is on the map, so the one found later comes from the
    // undo.
    EXPECT_EQ(body()->missingNodeToast(), nullptr);
    // The controller and the title widget are used again after the undo, which works only because
    // the pane keeps the page built while its node is missing.
    auto *controller = pageOf(added->id)->titleController();
    QTextEdit *title = pageOf(added->id)->titleSection()->editor()->textEdit();
    title->setFocus();
    ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
    const QString before = controller->document().plainText();

    mindmapNotifier().undo();
    ASSERT_TRUE(waitUntil([&] { return body()->missingNodeToast() != nullptr; }));
    auto *lock = body()->missingNodeToast();
    // Typing reaches the barrier, not the editor under it.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Keys go to whichever widget holds the focus, as real typing would. Sending them to the title
    // directly would bypass the barrier and prove nothing.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("zz"));
    drainEvents();
    EXPECT_EQ(controller->document().plainText(), before);
    // geometry() is in the parent's coordinates and rect() starts at the origin, so being equal
    // means the barrier leaves no edge of the pane open.
    EXPECT_EQ(lock->geometry(), body()->rect()) << "covers the whole pane";
    EXPECT_LE(lock->toast()->width(), node_editor::MissingNodeOverlayToast::maxToastWidth);
    ASSERT_NE(pageOf(added->id), nullptr) << "the editor stays built from the stored node";

    // What lies over the editor's title is the barrier.
    QWidget *hit = window->childAt(title->mapTo(window.get(), title->rect().center()));
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == lock || lock->isAncestorOf(hit));
    // Saving anyway is refused with the toast, and nothing is written.
    const auto historyBefore = mindmap().historyPtr();
    // Calls save() directly, since the barrier covers the button. The task stays in a local while
    // the wait looks for the toast, the visible sign of the refusal.
    auto saving = pageOf(added->id)->save();
    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }));
    // The whole list is compared, so exactly one toast may have appeared, its title and text
    // joined by a bar.
    EXPECT_EQ(toasts(),
              QStringList{QStringLiteral("当前快照暂无该节点 | "
                                         "节点尚未恢复，暂时无法保存。请先重做恢复后再试。")});
    EXPECT_EQ(mindmap().historyPtr(), historyBefore);

    // The redo puts the node back on the map, and that alone must lift the barrier, with no new
    // selection.
    mindmapNotifier().redo();
    ASSERT_TRUE(waitUntil([&] { return body()->missingNodeToast() == nullptr; }));
}

TEST_F(NodeEditorPanelWorkspaceTest, AGlobalTargetOfAnotherSpectrumStaysSet) {
    select(mindmap().nodeById(a->id));
    app::IssueJumpTarget elsewhere;
    elsewhere.spectrumId = 8;
    elsewhere.nodeId = b->id;
    root->notifier(app::issueJumpTargetProvider).set(elsewhere);
    // Lets the pane see the target before the checks, so that finding it still set means it was
    // left alone and not merely unread.
    drainEvents();
    EXPECT_EQ(root->read(app::issueJumpTargetProvider), elsewhere);
    EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider)->node->id, a->id);

    // The same target for this spectrum is carried out and consumed.
    app::IssueJumpTarget here = elsewhere;
    // Only the spectrum id differs from the target above, 7 against 8, so the spectrum alone
    // decides whether the jump is carried out.
    here.spectrumId = 7;
    root->notifier(app::issueJumpTargetProvider).set(here);
    ASSERT_TRUE(waitUntil([&] { return !root->read(app::issueJumpTargetProvider); }));
    // The target can be cleared before the page of 乙 is built and shown, so the page is awaited
    // separately.
    ASSERT_TRUE(waitUntil([&] {
        auto *page = pageOf(b->id);
        return page && page->isVisibleTo(window.get());
    }));
    EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider)->node->id, b->id);
    EXPECT_EQ(root->read(tools::workspaceLayoutProvider).layout, tools::WorkspaceLayout::dual);
}

}  // namespace
