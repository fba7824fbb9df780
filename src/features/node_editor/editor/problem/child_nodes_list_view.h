#pragma once

// "子节点引用区": the children of the node being edited, those the mind map holds and those
// linked in the editor's transaction and not yet saved, to preview, edit, delete, reference in
// the section text ("引入") and add. New children go into the transaction as child links; the
// node editor's save carries them into the mind map.

#include "lib/rich_text/block_embed.h"
#include "lib/state/state.h"
#include "lib/ui/pressable.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/node_edit_transaction.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace rich_text {
class Controller;
}

namespace ui {
class Button;
}  // namespace ui

namespace node_editor {

using node_editing::ConstNodePtr;

// What opening the node context menu on a child needs.
struct NodeContextMenuRequest {
    QWidget *context = nullptr;
    QPoint globalPosition;
    ConstNodePtr node;
    ConstNodePtr parentNode;
    // Command ids the menu leaves out.
    QStringList excludedCommandIds;
};
using NodeContextMenuOpener = std::function<void(const NodeContextMenuRequest &request)>;

// How the child list opens the node context menu: by default the node menu of the command
// registry; tests record the requests.
extern const state::Provider<NodeContextMenuOpener> nodeContextMenuOpenerProvider;

// The bordered "新增子节点" box at the foot of the list.
class AddChildNodeButton : public ui::Pressable {
    Q_OBJECT

public:
    explicit AddChildNodeButton(std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

struct ChildNodesListInputs {
    // Of the parent node's editor.
    node_editing::ContentInitArgsPtr args;
    // The parent's section text; none in the problem editor.
    QPointer<rich_text::Controller> controller;
    // The parent's children in the mind map, in child order.
    QList<ConstNodePtr> children;
    ConstNodePtr parentNode;
    // Every change of the list goes into it.
    std::shared_ptr<node_editing::NodeEditTransaction> transaction;
    node_editing::ConstIndexPtr index;
};

namespace detail {

// The 1-based position after the last child: the children, plus the transaction's links under
// the parent, plus one.
int _nextChildIndex(int childCount, const node_editing::NodeEditTransaction &transaction,
                    const QUuid &parentId);

// One entry: the node's label, its state ("待添加" or "已添加"), "引入" with a controller, and
// the edit and delete buttons. A tap previews; a secondary press asks for the context menu.
class ChildNodeEntryItem : public ui::Pressable {
    Q_OBJECT

public:
    ChildNodeEntryItem(ConstNodePtr node, bool pending, bool withInsert, QWidget *parent = nullptr);

    const ConstNodePtr &node() const { return node_; }
    bool isPending() const { return pending_; }
    ui::Button *insertButton() const { return insert_; }
    QAbstractButton *editButton() const { return edit_; }
    QAbstractButton *deleteButton() const { return delete_; }
    QString statusText() const;

signals:
    void secondaryPressed(QPoint globalPosition);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ConstNodePtr node_;
    bool pending_;
    ui::Button *insert_ = nullptr;
    QAbstractButton *edit_ = nullptr;
    QAbstractButton *delete_ = nullptr;
    QLabel *status_ = nullptr;
};

}  // namespace detail

class ChildNodesListView : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxHeight = 200;

    explicit ChildNodesListView(ChildNodesListInputs inputs, QWidget *parent = nullptr);
    ~ChildNodesListView() override;

    void setInputs(ChildNodesListInputs inputs);
    const ChildNodesListInputs &inputs() const { return inputs_; }

    QList<detail::ChildNodeEntryItem *> entries() const { return entries_; }
    QLabel *countLabel() const { return count_; }
    AddChildNodeButton *addButton() const { return add_; }
    // The empty row's text, while there are no entries.
    QLabel *emptyLabel() const { return empty_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The transaction shown: the parent's open session's, else the given one.
    std::shared_ptr<node_editing::NodeEditTransaction> displayTransaction() const;
    std::shared_ptr<state::Container> container() const;
    void subscribe();
    void rebuild();
    void refreshSessionStack();
    bool isMounted() const;

    void tapEntry(const ConstNodePtr &node);
    void editEntry(const ConstNodePtr &node);
    void openContextMenu(const ConstNodePtr &node, QPoint globalPosition);

    enum class RightPaneMode { preview, edit };
    void _selectNodeInWorkspace(const ConstNodePtr &node, RightPaneMode mode);
    void _navigateToPreview(const ConstNodePtr &node);
    QCoro::Task<> _handleEdit(ConstNodePtr node, int problemIndex, bool closeCurrentRoute = false);
    QCoro::Task<> _handleDelete(ConstNodePtr node);
    // "引入" leaves the caret before the reference; after a dialog or a child's page the caret
    // goes after it, with the keyboard, so that the author types on where he was.
    void _insertNodeEmbed(const ConstNodePtr &node,
                          rich_text::CaretPlacement caret = rich_text::CaretPlacement::beforeEmbed);
    QCoro::Task<> _showAddChildOptions();
    QCoro::Task<> _handlePickFromPasteBoard();
    QCoro::Task<> _handleAddSectionChild();
    QCoro::Task<> _handleAddProblemChild();
    QCoro::Task<> _openChildEditor(node_editing::ContentInitArgsPtr args);
    int _nextChildIndex() const;
    // A child's editor arguments: the list's spectrum, content source and index.
    node_editing::ContentInitArgsPtr childArgs(ConstNodePtr node, int problemIndex) const;
    // Runs a task of this view to its end; failures are logged.
    void run(QCoro::Task<> task);

    ChildNodesListInputs inputs_;
    std::weak_ptr<state::Container> container_;
    state::Subscription subscription_;
    bool subscribed_ = false;
    QVBoxLayout *body_ = nullptr;
    QLabel *count_ = nullptr;
    QLabel *empty_ = nullptr;
    AddChildNodeButton *add_ = nullptr;
    QList<detail::ChildNodeEntryItem *> entries_;
    QWidget *content_ = nullptr;
    bool rebuildQueued_ = false;
};

}  // namespace node_editor
