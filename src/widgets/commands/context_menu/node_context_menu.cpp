/*
 * Builds the rows for a clicked node from the command registry, shows them in an overlay and runs
 * the command that was picked. showNodeContextMenu drives it: it publishes the node through
 * contextMenuTargetNodeProvider, builds the items, waits for the overlay's result and passes the
 * chosen id to executeCommand. A row click closes the overlay with the row's id, which is the
 * value the waiting coroutine receives. The target stays set until the command has finished, so it
 * is cleared last.
 */
#include "widgets/commands/context_menu/node_context_menu.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/icons.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace commands {
namespace {

const QStringList nodeCommandIds{"node.edit", "node.addChild", "node.addParent",
                                 "node.copyToClipboard", "node.delete"};

constexpr int rowPadding = 12;
constexpr int iconGap = 8;
constexpr int menuWidth = 200;

class MenuCard : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintCard(painter, rect(), ui::themeOf(this), ui::metrics::radius);
    }
};

}  // namespace

namespace detail {

// A throwing test greys out its own row and leaves the other rows to be built.
bool _safeCanExecute(const AppCommand &command, const CommandContext &ctx) {
    try {
        return command.enabled(ctx);
    } catch (...) {
        return false;
    }
}

}  // namespace detail

QList<NodeContextMenuItem> buildNodeContextMenuItems(const CommandContext &ctx,
                                                     const QSet<QString> &excludedCommandIds) {
    // A copy: nothing need watch the registry while the menu is built.
    const CommandMap registry = ctx.ref->read(commandRegistryProvider);
    QList<NodeContextMenuItem> items;
    for (const QString &id : nodeCommandIds) {
        if (excludedCommandIds.contains(id))
            continue;
        const AppCommand *command = registry.find(id);
        if (!command)
            continue;
        items.append({id, command->label, command->icon, command->shortcutLabel,
                      detail::_safeCanExecute(*command, ctx)});
    }
    return items;
}

// ---- NodeContextMenuRow --------------------------------------------------------------------

NodeContextMenuRow::NodeContextMenuRow(NodeContextMenuItem item, QWidget *parent)
    : Pressable(parent)
    , item_(std::move(item)) {
    setText(item_.label);
    setAccessibleName(item_.label);
    // A disabled button emits no clicked signal, so a row whose test said no cannot close the menu
    // with its id.
    setEnabled(item_.enabled);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize NodeContextMenuRow::sizeHint() const {
    return {menuWidth, nodeContextMenuRowHeight};
}

void NodeContextMenuRow::paintEvent(QPaintEvent *) {
    const ui::Theme &t = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && isHighlighted()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.accent);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 6, 6);
    }
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()).adjusted(2, 1, -2, -1), 6, t);
    const QColor ink = isEnabled() ? t.cardForeground : t.mutedForeground;
    const int size = nodeContextMenuIconSize;
    ui::paintIcon(painter, item_.icon, QRectF(rowPadding, (height() - size) / 2.0, size, size),
                  ink);
    // In a row 200 wide the label starts at 12 + 18 + 8 = 38 and may reach 188. A shortcut 40 wide
    // is drawn from 148 and moves that limit to 140, leaving 102 for the label.
    const int left = rowPadding + size + iconGap;
    int right = width() - rowPadding;
    if (item_.shortcutLabel && !item_.shortcutLabel->isEmpty()) {
        painter.setFont(ui::withPixelSize(font(), 12));
        const int w = painter.fontMetrics().horizontalAdvance(*item_.shortcutLabel);
        painter.setPen(t.mutedForeground);
        painter.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter, *item_.shortcutLabel);
        right -= w + iconGap;
    }
    painter.setFont(ui::withPixelSize(font(), 14));
    painter.setPen(ink);
    // A long shortcut can push the limit left of the label's start; the width then becomes zero
    // instead of negative.
    const int textWidth = std::max(0, right - left);
    painter.drawText(QRect(left, 0, textWidth, height()), Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(item_.label, Qt::ElideRight, textWidth));
}

// ---- NodeContextMenu -----------------------------------------------------------------------

NodeContextMenu::NodeContextMenu(QWidget *window, QPoint globalPosition,
                                 const QList<NodeContextMenuItem> &items)
    : Overlay(window, {.dismissible = true, .shade = false})
    , globalPosition_(globalPosition) {
    setObjectName(QStringLiteral("NodeContextMenu"));
    auto *card = new MenuCard();
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (const NodeContextMenuItem &item : items) {
        auto *row = new NodeContextMenuRow(item);
        rows_.append(row);
        column->addWidget(row);
        // The id is captured by value because item refers to the caller's list, which may be gone
        // when the row is clicked.
        connect(row, &QAbstractButton::clicked, this, [this, id = item.id] { done(id); });
    }
    setContent(card);
}

// The global point is mapped again at each layout, so the card is placed in the overlay's own
// coordinates and against its present size.
void NodeContextMenu::layoutContent() {
    // A zero-size anchor at the pointer.
    const QRect anchor(mapFromGlobal(globalPosition_), QSize(0, 0));
    const ui::PopoverPlacement placement =
        ui::placePopover(anchor, content()->sizeHint(), rect(), 0);
    content()->setGeometry(placement.rect);
}

// ---- showNodeContextMenu -------------------------------------------------------------------

QCoro::Task<> showNodeContextMenu(QWidget *context, QPoint globalPosition,
                                  std::shared_ptr<const protocol::ServerNode> node,
                                  std::shared_ptr<const protocol::ServerNode> parent,
                                  std::shared_ptr<state::Container> ref,
                                  QSet<QString> excludedCommandIds) {
    // A weak pointer, as the view can be destroyed while the menu is open and a raw one would not
    // show it.
    QPointer<QWidget> view = context;
    auto &target = ref->notifier(contextMenuTargetNodeProvider);
    // Set before the items are built, so an enabling test that reads the target already sees the
    // clicked node.
    target.set(std::move(node), std::move(parent));
    // The failure is kept for later rather than thrown on at once, so success and failure both
    // pass through the clearing below.
    std::exception_ptr failure;
    try {
        const QList<NodeContextMenuItem> items =
            buildNodeContextMenuItems(CommandContext{ref, view}, excludedCommandIds);
        QPointer<NodeContextMenu> menu = new NodeContextMenu(context, globalPosition, items);
        menu->open();
        const QVariant chosen = co_await ui::Overlay::result(menu);
        if (chosen.isValid() && view) {
            auto task = executeCommand(chosen.toString(), CommandContext{ref, view});
            co_await std::move(task);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The container may have been disposed during the waits, so it is asked first, and the
    // notifier is fetched anew.
    if (!ref->disposed())
        ref->notifier(contextMenuTargetNodeProvider).clear();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace commands
