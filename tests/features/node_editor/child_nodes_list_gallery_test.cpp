// The gallery of the child node list (with entries, empty, and its add sheet), light and dark.

#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "node_edit_page_fixture.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/solution_flow/proposition_embed.h"

#include <QDir>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

namespace node_edit_page_test {
namespace {

// Renders the child node list in three states per brightness: filled, empty, and empty with its
// add sheet open. For the first two the test clears the home page with freshPage, mounts a new
// list there, scrolls it to its end and calls render; the sheet is then opened from the empty
// list. Both lists of one brightness share a controller and a parent, while the transaction
// decides which pending links they show. The picture directory has to exist before the first
// render, so the test creates it up front.
class ChildNodesListGallery : public NodeEditPageFixture {
protected:
    void render(const QString &name, ui::Brightness brightness) {
        // Jumps the slide animations to their end, so a picture shows the sheet at rest and not
        // partway in.
        for (auto *slide : window->findChildren<QPropertyAnimation *>())
            slide->setCurrentTime(slide->duration());
        test_support::drainEvents();
        renderGallery(name, brightness);
    }

    // The home page's column, emptied.
    QVBoxLayout *freshPage() {
        QWidget *page = stack->topPage();
        // The old layout goes first because a widget holds one layout at a time and Qt refuses a
        // second. Deleting it leaves the widgets alive, hence the loop. Only direct children are
        // listed: each takes its own subtree with it, so a recursive list would come to hold dead
        // pointers.
        delete page->layout();
        for (QWidget *child : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            delete child;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        return column;
    }
};

TEST_F(ChildNodesListGallery, WithEntriesEmptyAndItsAddSheetLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    const auto p1 = propositionNamed("p1", QStringLiteral("二次函数的对称轴为 x = -b/(2a)"));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        SCOPED_TRACE(int(brightness));
        showWindow(brightness, {720, 460});
        rich_text::Controller controller(
            delta::Delta()
                .insert(QStringLiteral("已知函数 "))
                .insertEmbed(solution_flow::PropositionBlockEmbed::fromProposition(*p1))
                .insert(QStringLiteral(" 求最值。\n")));
        // Offset 5 lies after the four characters and the space of the first insert, right before
        // the embed.
        controller.updateSelection(rich_text::TextSelection::collapsed(5));
        const auto parent = nodeNamed(QStringLiteral("父节点"), protocol::ServerNodeKind::section);
        // Holds one pending link at place 3, right after the two saved children of the filled
        // list.
        const auto transaction = std::make_shared<node_editing::NodeEditTransaction>();
        transaction->addChildLink(
            parent,
            nodeNamed(QStringLiteral("待保存的新题型：含参二次函数在区间上的最值"),
                      protocol::ServerNodeKind::problem),
            3);
        for (const bool empty : {false, true}) {
            QVBoxLayout *column = freshPage();
            node_editor::ChildNodesListInputs inputs;
            inputs.args = argsFor(parent);
            inputs.controller = &controller;
            inputs.parentNode = parent;
            if (!empty) {
                inputs.children = {
                    nodeNamed(QStringLiteral("二次函数的图像与性质"),
                              protocol::ServerNodeKind::section),
                    nodeNamed(QStringLiteral("求最值"), protocol::ServerNodeKind::problem)};
                inputs.transaction = transaction;
            } else {
                inputs.transaction = std::make_shared<node_editing::NodeEditTransaction>();
            }
            // Built without a parent; addWidget hands it to the page, so the next freshPage
            // deletes it.
            auto *list = new node_editor::ChildNodesListView(std::move(inputs));
            column->addWidget(list);
            column->addStretch(1);
            test_support::drainEvents();
            // Scrolled to its end: the pending child and the add button.
            if (auto *scroll = list->findChild<QScrollArea *>())
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            test_support::drainEvents();
            render(empty ? QStringLiteral("child_nodes_list_empty")
                         : QStringLiteral("child_nodes_list"),
                   brightness);
            if (empty) {
                QTest::mouseClick(list->addButton(), Qt::LeftButton);
                test_support::drainEvents();
                render(QStringLiteral("child_nodes_add_sheet"), brightness);
                ui::Overlay::openOverlays(window.get()).last()->dismiss();
                test_support::drainEvents();
            }
        }
        // The views on the page use the controller: they go first.
        freshPage();
        test_support::drainEvents();
    }
}

}  // namespace
}  // namespace node_edit_page_test
