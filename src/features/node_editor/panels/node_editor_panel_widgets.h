#pragma once

// The pieces of the node editor pane around its pages: the alert listing a node's open
// warnings (a row that leads somewhere carries a chevron, the others are muted), the read-only
// preview of the selected node with its way back to the editor, and the lock that covers the
// pane while the selected node is missing from the snapshot.

#include "lib/ui/pressable.h"
#include "services/node_editing/content_init_args.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace ui {
class IconButton;
class ToneLabel;
class WrappedLines;
class WrappedLinesBox;
}  // namespace ui

namespace node_content {
class PreviewContentView;
}  // namespace node_content

namespace node_editor {

struct NodeIssueRowData {
    QString message;
    // Null: the row is not a jump.
    std::function<void()> onJump;
};

// One issue: a warning icon, the message, a chevron when it is a jump.
class NodeIssueRow : public ui::Pressable {
    Q_OBJECT

public:
    explicit NodeIssueRow(NodeIssueRowData rowData, QWidget *parent = nullptr);

    bool isJump() const { return bool(data_.onJump); }
    ui::ToneLabel *messageLabel() const { return message_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The message wraps: the row is as high as its width asks.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NodeIssueRowData data_;
    ui::ToneLabel *message_;
};

// "此节点有 n 项待处理问题" over its rows, on the primary tint: the first rows in a box a few rows
// high that scrolls to the rest, each row made only near the view.
class NodeIssueAlert : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowsMaxHeight = 160;

    explicit NodeIssueAlert(const QList<NodeIssueRowData> &rows, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return title_; }
    // The rows made now, top to bottom.
    QList<NodeIssueRow *> rows() const;
    ui::WrappedLinesBox *rowsBox() const { return box_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<NodeIssueRowData> rows_;
    QLabel *title_;
    ui::WrappedLines *lines_ = nullptr;
    ui::WrappedLinesBox *box_ = nullptr;
};

namespace detail {

// "预览节点" with an edit button above the read-only preview of the args.
class _InlineNodePreviewPane : public QWidget {
    Q_OBJECT

public:
    _InlineNodePreviewPane(node_editing::ContentInitArgsPtr args, std::function<void()> onEdit,
                           QWidget *parent = nullptr);

    const node_editing::ContentInitArgsPtr &args() const { return args_; }
    ui::IconButton *editButton() const { return edit_; }
    node_content::PreviewContentView *preview() const { return preview_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    node_editing::ContentInitArgsPtr args_;
    ui::IconButton *edit_;
    node_content::PreviewContentView *preview_;
};

}  // namespace detail

// Covers the pane: a faint barrier that takes every input, and centred on it a toast (at most
// 420 wide) saying that editing is locked until a redo restores the node.
class MissingNodeOverlayToast : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxToastWidth = 420;

    explicit MissingNodeOverlayToast(QWidget *parent = nullptr);

    QWidget *toast() const { return toast_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void place();

    QWidget *toast_;
};

}  // namespace node_editor
