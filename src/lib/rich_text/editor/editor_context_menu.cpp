// The context menu: the editing intents, enabled as the selection and history allow.

#include "lib/rich_text/editor/editor_internal.h"

#include <QMenu>

namespace rich_text {

// Builds the menu anew for each request. exec() returns once the menu has closed, so the menu can
// live on the stack; the enabled states are read from the controller before that and stay as they
// were while it is open.
void Editor::showContextMenu(const QPoint &globalPosition) {
    const bool readOnly = controller_->isReadOnly();
    const TextSelection selection = controller_->selection();
    const bool selected = selection.isValid() && !selection.isCollapsed();
    QMenu menu(this);
    auto add = [&](const QString &label, const Intent &intent, bool enabled) {
        // Entries go through trigger() as the keys in handleKey do, so a menu choice and its
        // shortcut end in the same intent.
        QAction *action = menu.addAction(label, this, [this, intent] { trigger(intent); });
        action->setEnabled(enabled);
    };
    if (!readOnly) {
        add(QStringLiteral("撤销"), intents::undo, controller_->canUndo());
        add(QStringLiteral("重做"), intents::redo, controller_->canRedo());
        menu.addSeparator();
        add(QStringLiteral("剪切"), intents::cut, selected);
    }
    add(QStringLiteral("复制"), intents::copy, selected);
    if (!readOnly)
        add(QStringLiteral("粘贴"), intents::paste, true);
    menu.addSeparator();
    add(QStringLiteral("全选"), intents::selectAll, true);
    menu.exec(globalPosition);
}

}  // namespace rich_text
