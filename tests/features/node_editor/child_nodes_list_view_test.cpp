// The child node list of a node editor, on the home page of a real page stack with the real node
// editor pushed over it: its entries (saved and pending), what each action writes into the
// editor's transaction, the add sheet and the paste board, taps by window width, references
// inserted into the section text and the context-menu seam.

#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/title_editor_section.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/tile.h"
#include "node_edit_page_fixture.h"
#include "services/node_editing/node_edit_session.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/mindmap/views/node_label.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "widgets/commands/command_registry.h"

#include <QApplication>

namespace node_edit_page_test {
namespace {

using node_editor::ChildNodesListView;
using TransactionPtr = std::shared_ptr<node_editing::NodeEditTransaction>;
using node_editing::ConstNodePtr;

// Unwraps the node id from a reference, which is JSON packed in strings twice: the embed's
// "custom" value is a string that parses to an object, and that object's "nodes" value is again a
// string, which parses to the data with the "id". Each layer therefore needs its own parse. There
// is no branch for another kind of embed, so pass only ops that hold a "nodes" reference.
QString nodesEmbedId(const delta::Op &op) {
    const auto envelope = delta::Json::parse(op.embed.get().at("custom").get<std::string>());
    const auto data = delta::Json::parse(envelope.at("nodes").get<std::string>());
    return QString::fromStdString(data.at("id").get<std::string>());
}

// The document with every "nodes" reference shown as "[id]".
QString shownWithReferences(const rich_text::Controller &controller) {
    // A reference takes one position in the document but a whole bracketed id in this string.
    // Compare the result as text and take caret offsets from the controller, never from this
    // string.
    QString shown;
    for (const delta::Op &op : controller.document().ops())
        shown += op.isEmbed() ? "[" + nodesEmbedId(op) + "]" : op.text;
    return shown;
}

// Mounts a list over nodes, a transaction and a text controller that the test can reach directly.
// A test usually fills the transaction or the controller, calls mount, clicks through the list,
// its sheet or its dialogs, and then reads the outcome back from the same objects. The list holds
// the same transaction pointer as the fixture, so a link added by either side is seen by the
// other.
class ChildNodesListTest : public NodeEditPageFixture {
protected:
    void SetUp() override {
        // Queued before the base SetUp runs, so the override is already in place when the base
        // does its work. It records the request instead of opening a menu, which lets a test check
        // what the list asked for.
        extraOverrides.push_back(node_editor::nodeContextMenuOpenerProvider.overrideWithValue(
            [this](const node_editor::NodeContextMenuRequest &request) {
                menuRequests.push_back(request);
            }));
        NodeEditPageFixture::SetUp();
        parent = nodeNamed("父节点", protocol::ServerNodeKind::section);
        first = nodeNamed("子节点一", protocol::ServerNodeKind::section);
        second = nodeNamed("子节点二", protocol::ServerNodeKind::section);
        transaction = std::make_shared<node_editing::NodeEditTransaction>();
    }

    // The list on the home page of a window `width` wide.
    ChildNodesListView *mount(QList<ConstNodePtr> children, bool withController = false,
                              int width = 900) {
        showWindow(ui::Brightness::light, {width, 640});
        // This local hides the fixture's page() accessor inside mount. The page is read after
        // showWindow, so that it belongs to the window just shown.
        QWidget *page = stack->topPage();
        // Remembered because saveOpenEditor and other waits take the return of this page to the
        // top of the stack as the sign that a pushed editor has left.
        home = page;
        auto *column = new QVBoxLayout(page);
        node_editor::ChildNodesListInputs inputs;
        inputs.args = argsFor(parent);
        // Leaving the controller out stands for the problem editor, where entries have no insert
        // button and new children get no reference.
        if (withController)
            inputs.controller = &controller;
        inputs.children = std::move(children);
        inputs.parentNode = parent;
        inputs.transaction = transaction;
        auto *list = new ChildNodesListView(std::move(inputs), page);
        column->addWidget(list);
        column->addStretch(1);
        page->show();
        test_support::drainEvents();
        return list;
    }

    static void click(QAbstractButton *button) {
        // A fatal assertion leaves only the function it stands in. A null button is thus reported
        // and not pressed, but the calling test goes on with its next line. The button may come
        // straight from a lookup such as sheetTile, which returns null when nothing matches.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        test_support::drainEvents();
    }

    ui::Sheet *openSheet() const {
        // Looks at the last overlay only. Null therefore means either that nothing is open or that
        // the last overlay is of another type, such as a preview page.
        const auto open = ui::Overlay::openOverlays(window.get());
        return open.isEmpty() ? nullptr : qobject_cast<ui::Sheet *>(open.last());
    }

    ui::Tile *sheetTile(const QString &title) const {
        ui::Sheet *sheet = openSheet();
        if (!sheet)
            return nullptr;
        // The title has to match exactly. With no match, or with no sheet open, the result is null
        // and click reports it.
        for (ui::Tile *tile : sheet->findChildren<ui::Tile *>())
            if (tile->text() == title)
                return tile;
        return nullptr;
    }

    // Types a title into the open editor and presses "确定"; waits for the page to leave.
    void saveOpenEditor(const QString &title) {
        // The editor has to be open already, so callers first wait until both the page and its
        // save button exist. They also need an earlier mount, which sets the home page that the
        // wait below compares with.
        ASSERT_TRUE(page());
        page()->titleController()->setDocument(delta::Delta().insert(title + "\n"));
        test_support::drainEvents();
        click(page()->saveButton());
        ASSERT_TRUE(test_support::waitUntil([&] { return stack->topPage() == home; }));
        test_support::drainEvents();
    }

    // Picks the board's node at `index` in the "暂存库" dialog.
    void pickFromBoard(ChildNodesListView *list, int index) {
        // Goes the whole way through the add sheet each time, so two calls in a row test two
        // separate openings. The board needs at least one node beforehand, because its tile is
        // disabled while the board is empty.
        click(list->addButton());
        click(sheetTile(QStringLiteral("从暂存库获取")));
        ui::Dialog *dialog = topDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->titleLabel()->text(), QStringLiteral("暂存库"));
        // Only the direct children of the picker count as rows; a pressable nested inside a row
        // would otherwise shift the index.
        auto rows = dialog->findChild<QWidget *>(QStringLiteral("pasteBoardPicker"))
                        ->findChildren<ui::Pressable *>(Qt::FindDirectChildrenOnly);
        ASSERT_GT(rows.size(), index);
        click(rows[index]);
    }

    // The test chooses the role of each node: passed to mount it is a saved child, linked in the
    // transaction it is a pending one.
    ConstNodePtr parent;
    ConstNodePtr first;
    ConstNodePtr second;
    TransactionPtr transaction;
    rich_text::Controller controller;
    // Filled by the override from SetUp, one element per request.
    QList<node_editor::NodeContextMenuRequest> menuRequests;
};

// The next place is the saved children plus the pending links under this parent, plus one. In the
// last row that is 1 + 1 + 1 = 3; counting the three links elsewhere too would give 6.
TEST(ChildNodesListNextIndex, CountsChildrenAndThisParentsLinksOnly) {
    const auto parent = nodeNamed("父", protocol::ServerNodeKind::section);
    const auto other = nodeNamed("别的父", protocol::ServerNodeKind::section);
    const auto child = nodeNamed("子", protocol::ServerNodeKind::section);
    struct Row {
        const char *name;
        int children;
        int linksHere;
        int linksElsewhere;
        int next;
    };
    const Row rows[] = {
        {"nothing", 0, 0, 0, 1},
        {"children only", 2, 0, 0, 3},
        {"links only", 0, 2, 0, 3},
        {"both", 2, 1, 0, 4},
        {"links of another parent do not count", 1, 1, 3, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        node_editing::NodeEditTransaction transaction;
        // The same child is linked again and again, each time at index 1. The expected values thus
        // hold only if links are counted one by one, with neither repeated children merged nor the
        // highest index taken.
        for (int i = 0; i < row.linksHere; ++i)
            transaction.addChildLink(parent, child, 1);
        for (int i = 0; i < row.linksElsewhere; ++i)
            transaction.addChildLink(other, child, 1);
        EXPECT_EQ(node_editor::detail::_nextChildIndex(row.children, transaction, parent->id),
                  row.next);
    }
}

TEST_F(ChildNodesListTest, SavedChildrenAndPendingLinksAreListedWithTheirState) {
    const auto pending = nodeNamed("待添加的", protocol::ServerNodeKind::problem);
    transaction->addChildLink(parent, pending, 3);
    // A link under another node is not this list's.
    transaction->addChildLink(first, nodeNamed("孙节点", protocol::ServerNodeKind::section), 1);
    ChildNodesListView *list = mount({first, second});
    // Two saved children and one link under this parent make three; the link under the first child
    // would have made four. Saved children come first and pending links after them, which is why
    // the pending node is looked up at position 2 below.
    ASSERT_EQ(list->entries().size(), 3);
    EXPECT_EQ(list->countLabel()->text(), QStringLiteral("3 个"));
    QStringList states;
    for (auto *entry : list->entries())
        states.push_back(entry->statusText());
    EXPECT_EQ(states, (QStringList{"已添加", "已添加", "待添加"}));
    EXPECT_EQ(list->entries()[2]->node()->id, pending->id);
    // The problem editor gives no controller: no "引入".
    EXPECT_EQ(list->entries()[0]->insertButton(), nullptr);
    EXPECT_LE(list->maximumHeight(), ChildNodesListView::maxHeight);
    EXPECT_EQ(list->emptyLabel(), nullptr);
    ASSERT_NE(list->addButton(), nullptr);
}

// With no entries the list has an empty label, whereas a list with entries returns null for it.
// The add button is there in both cases.
TEST_F(ChildNodesListTest, AnEmptyListSaysSoAndStillOffersTheAddButton) {
    ChildNodesListView *list = mount({});
    EXPECT_TRUE(list->entries().isEmpty());
    EXPECT_EQ(list->countLabel()->text(), QStringLiteral("0 个"));
    ASSERT_NE(list->emptyLabel(), nullptr);
    EXPECT_EQ(list->emptyLabel()->text(),
              QStringLiteral("暂无子节点，新增后可在下方逻辑脉络中引用或配置命中关系"));
    ASSERT_NE(list->addButton(), nullptr);
    EXPECT_EQ(list->addButton()->text(), QStringLiteral("新增子节点"));
}

// Two saved children give the new child place 3, and the caret at offset 1 splits the text between
// its two characters. Both are set before the editor opens, and the test checks that they still
// hold when it has saved and left.
TEST_F(ChildNodesListTest, ANewChildIsLinkedWhereItWasCountedAndReferencedAtTheCaret) {
    controller.setDocument(delta::Delta().insert(QStringLiteral("引言\n")));
    controller.updateSelection(rich_text::TextSelection::collapsed(1));
    ChildNodesListView *list = mount({first, second}, true);
    click(list->addButton());
    ASSERT_NE(openSheet(), nullptr);
    // The board is empty: its tile says so and cannot be pressed.
    ui::Tile *board = sheetTile(QStringLiteral("从暂存库获取"));
    ASSERT_NE(board, nullptr);
    EXPECT_FALSE(board->isEnabled());
    EXPECT_EQ(board->subtitle(), QStringLiteral("暂存库暂无节点"));
    click(sheetTile(QStringLiteral("新增精讲节点")));
    EXPECT_EQ(openSheet(), nullptr);
    ASSERT_TRUE(test_support::waitUntil([&] { return page() && page()->saveButton(); }));
    // Linked meanwhile by someone else: the new child keeps the place counted at opening.
    transaction->addChildLink(parent, nodeNamed("插队", protocol::ServerNodeKind::section), 3);
    saveOpenEditor(QStringLiteral("新精讲"));

    const auto links = transaction->childLinks();
    // The first link is the one added while the editor was open, the second is the new child. Both
    // carry index 3, since the place was fixed at opening; counting again on saving would have
    // given 4.
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[1].index, 3);
    EXPECT_EQ(links[1].parent->id, parent->id);
    EXPECT_EQ(links[1].child->kind, protocol::ServerNodeKind::section);
    EXPECT_EQ(rich_text::titleDeltaToPlainText(links[1].child->title), QStringLiteral("新精讲"));
    const QString newId = links[1].child->id.toString(QUuid::WithoutBraces);
    // The reference takes a line of its own; the caret stands just after it, where the author
    // goes on writing.
    EXPECT_EQ(shownWithReferences(controller), "引\n[" + newId + "]\n言\n");
    EXPECT_EQ(controller.selection(), rich_text::TextSelection::collapsed(3));
    // Two saved children plus two pending links. The new child was linked last, so it is the last
    // entry.
    EXPECT_EQ(list->entries().size(), 4);
    EXPECT_EQ(list->entries().last()->statusText(), QStringLiteral("待添加"));
}

// One saved child puts the new one at place 2. The list is mounted without a controller, so the
// link in the transaction is the only record of the new child.
TEST_F(ChildNodesListTest, ANewProblemChildInTheProblemEditorIsLinkedWithoutAReference) {
    ChildNodesListView *list = mount({first});
    click(list->addButton());
    click(sheetTile(QStringLiteral("新增题型节点")));
    ASSERT_TRUE(test_support::waitUntil([&] { return page() && page()->saveButton(); }));
    saveOpenEditor(QStringLiteral("新题型"));
    const auto links = transaction->childLinks();
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].index, 2);
    EXPECT_EQ(links[0].child->kind, protocol::ServerNodeKind::problem);
    EXPECT_EQ(list->entries().size(), 2);
}

TEST_F(ChildNodesListTest, ClosingTheChildEditorWithoutSavingChangesNothing) {
    ChildNodesListView *list = mount({first}, true);
    click(list->addButton());
    click(sheetTile(QStringLiteral("新增精讲节点")));
    ASSERT_TRUE(test_support::waitUntil([&] { return page() && page()->saveButton(); }));
    // Leaves by the router and not by the save button. The link and the reference must therefore
    // be written on saving, not when the editor is opened.
    router->pop();
    ASSERT_TRUE(test_support::waitUntil([&] { return stack->topPage() == home; }));
    test_support::drainEvents();
    EXPECT_TRUE(transaction->childLinks().isEmpty());
    // The test sets no text of its own, so the controller has to hold the same empty document as
    // at the start.
    EXPECT_EQ(controller.document(), delta::Delta::emptyDocument());
    EXPECT_EQ(list->entries().size(), 1);
}

TEST_F(ChildNodesListTest, ABoardNodePickedTwiceIsLinkedTwiceAndReferencedEachTime) {
    const auto boardNode = nodeNamed("暂存节点", protocol::ServerNodeKind::section);
    // The mind-map page keeps the board alive while the editor is open.
    const state::Subscription boardWatch =
        root->listen(authoring::pasteBoardProvider, [](const auto *, const auto &) {});
    root->notifier(authoring::pasteBoardProvider).addNewNode(boardNode);
    controller.setDocument(delta::Delta().insert(QStringLiteral("x\n")));
    controller.updateSelection(rich_text::TextSelection::none());
    ChildNodesListView *list = mount({first}, true);
    // Picking leaves the node on the board, so position 0 names the same node both times. The
    // first pick gets place 1 + 0 + 1 = 2; the second also counts the pending link just made and
    // gets 3. A repeated child is neither refused nor merged.
    pickFromBoard(list, 0);
    pickFromBoard(list, 0);
    const auto links = transaction->childLinks();
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].child->id, boardNode->id);
    EXPECT_EQ(links[1].child->id, boardNode->id);
    EXPECT_EQ(links[0].index, 2);
    EXPECT_EQ(links[1].index, 3);
    // Without a selection each reference goes before the final line break, on a line of its own.
    const QString id = boardNode->id.toString(QUuid::WithoutBraces);
    EXPECT_EQ(shownWithReferences(controller), "x\n[" + id + "]\n[" + id + "]\n");
    EXPECT_EQ(list->countLabel()->text(), QStringLiteral("3 个"));

    // "取消" picks nothing.
    click(list->addButton());
    // The sheet has to be opened again for this, as choosing a tile closes it. The link count must
    // stay at the two from before.
    click(sheetTile(QStringLiteral("从暂存库获取")));
    click(action(topDialog(), QStringLiteral("取消")));
    EXPECT_EQ(transaction->childLinks().size(), 2);
}

// The section's text in an editor beside the list: a node picked in the "暂存库" dialog goes in
// at the caret, and the editor has the keyboard back with the caret after the reference, so the
// keys typed next follow it.
TEST_F(ChildNodesListTest, KeysTypedAfterAPickFromTheBoardFollowTheReference) {
    const auto boardNode = nodeNamed("暂存节点", protocol::ServerNodeKind::section);
    const state::Subscription boardWatch =
        root->listen(authoring::pasteBoardProvider, [](const auto *, const auto &) {});
    root->notifier(authoring::pasteBoardProvider).addNewNode(boardNode);
    controller.setDocument(delta::Delta().insert(QStringLiteral("ab\n")));
    ChildNodesListView *list = mount({first}, true);
    auto *editor = new rich_text::Editor(&controller, rich_text::EditorConfig{});
    // mount gave the home page its QVBoxLayout, so the cast holds. Inserting the editor also makes
    // it a child of the page, which then owns it.
    qobject_cast<QVBoxLayout *>(home->layout())->insertWidget(0, editor);
    // Qt reports a focus widget only while one of the application's windows is active. Without
    // this wait the focus check after the pick could fail for reasons that have nothing to do with
    // the list.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    editor->textEdit()->setFocus();
    // Puts the caret between the two letters, so the reference has text on both sides and a wrong
    // position shows.
    controller.updateSelection(rich_text::TextSelection::collapsed(1));
    test_support::drainEvents();

    pickFromBoard(list, 0);
    ASSERT_EQ(topDialog(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), editor->textEdit());
    // Kept before typing, because the keys move the caret on. Position caret - 1 is the one just
    // before it and has to hold the reference; the two typed letters are then expected from caret
    // to caret + 2.
    const qsizetype caret = controller.selection().extent;
    ASSERT_TRUE(controller.document().leafAt(caret - 1).op->isEmbed()) << "the caret follows it";
    // The keys go to whichever widget has the focus, not to the editor by name, so they land in
    // the text only if the focus really came back.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cd"));
    test_support::drainEvents();
    EXPECT_EQ(controller.document().slice(caret, caret + 2).plainText(), QStringLiteral("cd"));
}

// Each row starts from the same four letters. A range is removed first: from 1 to 3 drops the two
// middle letters and leaves the outer ones around the reference. The backward range must give the
// same text, so the order of its two ends may not matter.
TEST_F(ChildNodesListTest, InsertingAReferenceReplacesTheSelectionOrGoesBeforeTheLastBreak) {
    struct Row {
        const char *name;
        rich_text::TextSelection selection;
        QString shown;  // "R" for the reference
        qsizetype caret;
    };
    const Row rows[] = {
        {"a caret", rich_text::TextSelection::collapsed(2), "ab\nR\ncd\n", 3},
        {"a range", {1, 3}, "a\nR\nd\n", 2},
        {"a range backwards", {3, 1}, "a\nR\nd\n", 2},
        {"no selection", rich_text::TextSelection::none(), "abcd\nR\n", 5},
    };
    ChildNodesListView *list = mount({first}, true);
    const QString id = first->id.toString(QUuid::WithoutBraces);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The text is set before the selection, so the offsets of a row refer to text that is
        // already there. It also wipes the reference left by the row before.
        controller.setDocument(delta::Delta().insert(QStringLiteral("abcd\n")));
        controller.updateSelection(row.selection);
        click(list->entries()[0]->insertButton());
        QString shown = shownWithReferences(controller);
        // The id differs from node to node, so it is swapped for a fixed letter that the table can
        // spell out.
        shown.replace("[" + id + "]", "R");
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(controller.selection(), rich_text::TextSelection::collapsed(row.caret));
    }
}

TEST_F(ChildNodesListTest, DeletingRemovesOnlyAPendingLinkAndRefusesASavedChild) {
    // nodeNamed returns a pointer to a const node, so the test copies the node to be able to
    // change its title.
    auto pending =
        std::make_shared<protocol::ServerNode>(*nodeNamed("x", protocol::ServerNodeKind::section));
    // The title is a delta in JSON whose text contains tags. The toast has to show them as plain
    // characters, with the closing line break of the title left out.
    pending->title = QStringLiteral(R"([{"insert":"<b>粗</b> 题"},{"insert":"\n"}])");
    transaction->addChildLink(parent, pending, 2);
    transaction->addChildLink(parent, second, 3);
    ChildNodesListView *list = mount({first});
    ASSERT_EQ(list->entries().size(), 3);

    // The entries are the saved child, then the two pending ones in the order they were linked.
    // Entry 1 is thus the node with the tags in its title, and the other pending link has to
    // survive.
    click(list->entries()[1]->deleteButton());
    const auto links = transaction->childLinks();
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].child->id, second->id);
    EXPECT_EQ(toasts(),
              QStringList{QStringLiteral("已移除 | 子节点「<b>粗</b> 题」已从待保存列表中移除")});
    EXPECT_EQ(list->entries().size(), 2);

    // Entry 0 is the saved child. The dialog offers only an explanation: once confirmed, both the
    // pending link and the number of entries are as before.
    click(list->entries()[0]->deleteButton());
    ui::Dialog *dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("无法删除"));
    EXPECT_TRUE(dialog->findChild<QLabel *>(QString(), Qt::FindChildrenRecursively) != nullptr);
    click(action(dialog, QStringLiteral("确定")));
    EXPECT_EQ(topDialog(), nullptr);
    EXPECT_EQ(transaction->childLinks().size(), 1);
    EXPECT_EQ(list->entries().size(), 2);
}

TEST_F(ChildNodesListTest, EditingAPendingChildReplacesItsLinkAndMergesItsOwnLinks) {
    // The saved child takes place 1 and this pending one place 2; the edit must keep that place.
    transaction->addChildLink(parent, second, 2);
    ChildNodesListView *list = mount({first});
    click(list->entries()[1]->editButton());
    ASSERT_TRUE(test_support::waitUntil([&] { return page() && page()->saveButton(); }));
    // The child editor's own transaction hangs under the list's.
    EXPECT_EQ(page()->transaction()->parentTransaction(), transaction);
    const auto grandchild = nodeNamed("孙", protocol::ServerNodeKind::section);
    // Written into the child editor's own transaction, so it can reach the list's transaction only
    // when the child is saved.
    page()->transaction()->addChildLink(second, grandchild, 1);
    saveOpenEditor(QStringLiteral("改过的子节点二"));
    const auto links = transaction->childLinks();
    // The edited child is still first and still at index 2, so its link was replaced in position
    // and not added a second time. The second link is the grandchild's, brought over from the
    // child editor's transaction.
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].child->id, second->id);
    EXPECT_EQ(rich_text::titleDeltaToPlainText(links[0].child->title),
              QStringLiteral("改过的子节点二"));
    EXPECT_EQ(links[0].index, 2);
    EXPECT_EQ(links[1].child->id, grandchild->id);
}

TEST_F(ChildNodesListTest, EditingASavedChildGoesStraightIntoTheMindMap) {
    // The child has to be in the mind map before it is edited, since the test reads the result
    // back from there by id.
    mindmapNotifier().addNode(parent, 1);
    mindmapNotifier().applyTransaction(parent, {{parent, first, 1}}, {});
    ChildNodesListView *list = mount({first});
    click(list->entries()[0]->editButton());
    ASSERT_TRUE(test_support::waitUntil([&] { return page() && page()->saveButton(); }));
    saveOpenEditor(QStringLiteral("改过的子节点一"));
    // No pending link appears, because the child is already saved and linked; only its content
    // changes.
    EXPECT_TRUE(transaction->childLinks().isEmpty());
    const auto saved = mindmap().nodeById(first->id);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(rich_text::titleDeltaToPlainText(saved->title), QStringLiteral("改过的子节点一"));
}

TEST_F(ChildNodesListTest, TapsSelectInTheWorkspaceFrom1100AndPreviewBelow) {
    {
        // Exactly 1100 wide, the smallest width that still selects; the second half uses 1099 to
        // pin the limit from the other side. The block keeps this first list and the values read
        // from it out of reach once the window is shown again.
        ChildNodesListView *list = mount({first, second}, false, 1100);
        click(list->entries()[1]);
        const auto &selected = root->read(tools::workspaceSelectedNodeProvider);
        ASSERT_TRUE(selected.has_value());
        EXPECT_EQ(selected->node->id, second->id);
        EXPECT_EQ(selected->parentNode->id, parent->id);
        EXPECT_EQ(root->read(tools::workspaceRightPaneModeProvider),
                  tools::WorkspaceRightPaneMode::preview);
        const auto &target = root->read(commands::contextMenuTargetNodeProvider);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->node->id, second->id);
        EXPECT_EQ(topDialog(), nullptr);
        EXPECT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());
        // In the wide layout the edit button also only selects, this time with the pane in edit
        // mode. No editor is pushed, so the home page stays on top.
        click(list->entries()[0]->editButton());
        EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider)->node->id, first->id);
        EXPECT_EQ(root->read(tools::workspaceRightPaneModeProvider),
                  tools::WorkspaceRightPaneMode::edit);
        EXPECT_EQ(stack->topPage(), home);
    }
    router->go(QStringLiteral("/"));
    test_support::drainEvents();
    // Clears the selection left by the wide half. Otherwise the later check that a narrow tap
    // selects nothing would find the old node.
    root->notifier(tools::workspaceSelectedNodeProvider).clear();
    ChildNodesListView *narrow = mount({first, second}, false, 1099);
    click(narrow->entries()[1]);
    const auto open = ui::Overlay::openOverlays(window.get());
    ASSERT_FALSE(open.isEmpty());
    auto *preview = qobject_cast<node_content::PreviewNodePage *>(open.last());
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(root->read(tools::workspaceSelectedNodeProvider).has_value());
    // The preview's edit button closes it and opens the child's editor.
    auto *edit = preview->findChild<QAbstractButton *>(QStringLiteral("previewEditButton"));
    ASSERT_NE(edit, nullptr);
    click(edit);
    ASSERT_TRUE(test_support::waitUntil([&] { return page() && page()->saveButton(); }));
    EXPECT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());
    // An editor reached through the preview is nested under the list's transaction in the same way
    // as one opened from an entry's edit button.
    EXPECT_EQ(page()->transaction()->parentTransaction(), transaction);
}

TEST_F(ChildNodesListTest, ASecondaryPressAsksForTheMenuWithoutEditingTheNode) {
    ChildNodesListView *list = mount({first, second});
    auto *entry = list->entries()[1];
    // The point is given explicitly because mouseClick would otherwise press the centre; the
    // request must carry this same point in global coordinates. At the default width of 900 an
    // ordinary tap would open the preview, so the empty overlay list below shows that a right
    // press is not taken for a tap.
    QTest::mouseClick(entry, Qt::RightButton, {}, QPoint(4, 4));
    test_support::drainEvents();
    ASSERT_EQ(menuRequests.size(), 1);
    EXPECT_EQ(menuRequests[0].node->id, second->id);
    EXPECT_EQ(menuRequests[0].parentNode->id, parent->id);
    EXPECT_EQ(menuRequests[0].excludedCommandIds, QStringList{QStringLiteral("node.edit")});
    EXPECT_EQ(menuRequests[0].globalPosition, entry->mapToGlobal(QPoint(4, 4)));
    EXPECT_EQ(menuRequests[0].context, list);
    // Nothing else happened: no preview, no selection.
    EXPECT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());
    EXPECT_FALSE(root->read(tools::workspaceSelectedNodeProvider).has_value());
}

TEST_F(ChildNodesListTest, TheListFollowsThePendingLinksOfTheParentsOpenSession) {
    // The parent's editor has a session whose transaction holds a link this list was not given.
    open(argsFor(parent));
    // The list is given this very transaction, not a copy, so the links changed below are the ones
    // it reads.
    const TransactionPtr sessionTransaction = page()->transaction();
    sessionTransaction->addChildLink(parent, second, 2);
    // Each change to the transaction is followed by refreshTop and a drain before the entries are
    // read. The test does not call the list to update it; the change has to arrive through the
    // session stack.
    root->notifier(node_editing::nodeEditSessionStackProvider).refreshTop();
    test_support::drainEvents();
    node_editor::ChildNodesListInputs inputs;
    inputs.args = argsFor(parent);
    inputs.children = {first};
    inputs.parentNode = parent;
    inputs.transaction = sessionTransaction;
    auto *list = new ChildNodesListView(std::move(inputs), page());
    // Qt does not show a child that is added to an already visible parent, so the list is shown
    // explicitly.
    list->show();
    test_support::drainEvents();
    ASSERT_EQ(list->entries().size(), 2);
    EXPECT_EQ(list->entries()[1]->statusText(), QStringLiteral("待添加"));
    sessionTransaction->removeChildLink(second->id);
    root->notifier(node_editing::nodeEditSessionStackProvider).refreshTop();
    test_support::drainEvents();
    EXPECT_EQ(list->entries().size(), 1);
    // Removed while the page and its session are still alive. A deleted widget leaves its parent's
    // children, so the page will not delete it again.
    delete list;
}

}  // namespace
}  // namespace node_edit_page_test
