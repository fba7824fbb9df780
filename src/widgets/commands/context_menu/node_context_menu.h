#pragma once

// The popup of the node commands at the pointer. While it is open the clicked node is the
// target of the node commands, so they act on it and not on the workspace selection.

#include "lib/ui/overlays.h"
#include "lib/ui/pressable.h"
#include "widgets/commands/command_registry.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QSet>
#include <QString>

#include <memory>

namespace commands {

struct NodeContextMenuItem {
    QString id;
    QString label;
    ui::IconKind icon{};
    std::optional<QString> shortcutLabel;
    bool enabled = false;
};

inline constexpr int nodeContextMenuRowHeight = 48;
inline constexpr int nodeContextMenuIconSize = 18;

// "node.edit", "node.addChild", "node.addParent", "node.copyToClipboard", "node.delete", in this
// order, without the excluded ids and those the registry lacks; each enabled as its test
// answers now (false when the test throws).
QList<NodeContextMenuItem> buildNodeContextMenuItems(const CommandContext &ctx,
                                                     const QSet<QString> &excludedCommandIds);

// One row: the icon, a gap of 8, the label filling the width, the shortcut in small text.
class NodeContextMenuRow : public ui::Pressable {
    Q_OBJECT

public:
    explicit NodeContextMenuRow(NodeContextMenuItem item, QWidget *parent = nullptr);
    const NodeContextMenuItem &item() const { return item_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NodeContextMenuItem item_;
};

// The popup: a card of rows with its corner at the point (moved to stay in the window); closes
// with the chosen command id, or without a result on Escape or a click outside.
class NodeContextMenu : public ui::Overlay {
    Q_OBJECT

public:
    NodeContextMenu(QWidget *window, QPoint globalPosition,
                    const QList<NodeContextMenuItem> &items);
    QList<NodeContextMenuRow *> rows() const { return rows_; }

protected:
    void layoutContent() override;

private:
    QPoint globalPosition_;
    QList<NodeContextMenuRow *> rows_;
};

// Sets the target, shows the menu, runs the chosen command while the context is still there,
// and clears the target in every case (also when a step fails; the failure passes on).
QCoro::Task<> showNodeContextMenu(QWidget *context, QPoint globalPosition,
                                  std::shared_ptr<const protocol::ServerNode> node,
                                  std::shared_ptr<const protocol::ServerNode> parent,
                                  std::shared_ptr<state::Container> ref,
                                  QSet<QString> excludedCommandIds = {});

namespace detail {
bool _safeCanExecute(const AppCommand &command, const CommandContext &ctx);
}  // namespace detail

}  // namespace commands
