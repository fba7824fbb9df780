// The gallery of the overlay over a page of three problems: the handle alone, the drawer open,
// the drawer with the docked child list; and the workspace page's top tools; light and dark.

#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/overlay/node_editor_detached_toolbar.h"
#include "features/node_editor/overlay/node_editor_overlay_host.h"
#include "features/node_editor/overlay/node_editor_top_tools.h"
#include "node_edit_page_fixture.h"
#include "overlay_problems_page.h"
#include "shared/authoring/model/mindmap_editor_config.h"

#include <QDir>
#include <QVariantAnimation>

namespace node_edit_page_test {
namespace {

class NodeEditorOverlayGallery : public NodeEditPageFixture {};

TEST_F(NodeEditorOverlayGallery, HandleDrawerDockedListAndTopToolsLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    const auto parent =
        nodeNamed(QStringLiteral("二次函数的最值"), protocol::ServerNodeKind::problem);
    const auto transaction = std::make_shared<node_editing::NodeEditTransaction>();
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        SCOPED_TRACE(int(brightness));
        showWindow(brightness, {560, 640});
        auto *column = new QVBoxLayout(stack->topPage());
        column->setContentsMargins(0, 0, 0, 0);
        auto *host =
            new node_editor::NodeEditorOverlayHost(nullptr, {.enabled = true, .container = root});
        column->addWidget(host);
        auto builder = std::make_shared<const std::function<QWidget *(QWidget *)>>(
            [parent, transaction](QWidget *into) -> QWidget * {
                node_editor::ChildNodesListInputs inputs;
                inputs.args = argsFor(parent);
                inputs.parentNode = parent;
                inputs.children = {nodeNamed(QStringLiteral("二次函数的图像与性质"),
                                             protocol::ServerNodeKind::section),
                                   nodeNamed(QStringLiteral("含参二次函数在区间上的最值"),
                                             protocol::ServerNodeKind::problem)};
                inputs.transaction = transaction;
                return new node_editor::ChildNodesListView(std::move(inputs), into);
            });
        auto *page = new overlay_test::ProblemsPage(host->bridge(), host->scope(), builder);
        host->setChild(page);
        test_support::drainEvents();
        page->report();
        page->focusStem(0);
        const QWidget *toolbar = page->inlineToolbar();
        page->verticalScrollBar()->setValue(
            toolbar->mapTo(page->widget(), QPoint(0, toolbar->height())).y() + 1);
        test_support::drainEvents();
        ASSERT_TRUE(host->detachedToolbar()->handle()->isVisible());
        renderGallery(QStringLiteral("node_editor_overlay_handle"), brightness);

        host->toggleDrawer();
        test_support::finishAnimations(window.get());
        ASSERT_EQ(host->drawerValue(), 1.0);
        renderGallery(QStringLiteral("node_editor_overlay_drawer"), brightness);

        // From the line the toolbar hangs under, above the viewport by the handle's band.
        const int blockTop =
            page->childBlock()->mapTo(page->widget(), QPoint(0, 0)).y() + page->topInset();
        page->verticalScrollBar()->setValue(blockTop - int(host->metrics().toolbarHeight));
        test_support::drainEvents();
        test_support::finishAnimations(window.get());
        ASSERT_TRUE(page->docked());
        renderGallery(QStringLiteral("node_editor_overlay_docked"), brightness);

        // The top tools of a workspace page, with the remark and flag.
        delete host;
        auto scope = root->child({authoring::mindmapEditorConfigProvider.overrideWithValue(
            &authoring::MindmapEditorConfig::editable)});
        auto *toolsPage = new QWidget();
        state::Container::attach(toolsPage, scope);
        auto *toolsColumn = new QVBoxLayout(toolsPage);
        toolsColumn->setContentsMargins(16, 16, 16, 16);
        toolsColumn->addWidget(new node_editor::NodeEditorTopTools(
            {.spectrumId = 7,
             .previewArgs = argsFor(parent),
             .selectedNode = tools::WorkspaceSelectedNodeState{parent, nullptr}}));
        toolsColumn->addStretch(1);
        column->addWidget(toolsPage);
        test_support::drainEvents();
        renderGallery(QStringLiteral("node_editor_top_tools"), brightness);
        delete toolsPage;
        test_support::drainEvents();
    }
}

}  // namespace
}  // namespace node_edit_page_test
