#pragma once

// The menu bar above a page: one button per menu of the tree, each entry enabled by its
// command's test as it answered when the bar was built, and run through executeCommand.

#include "lib/state_widgets/consumer.h"
#include "widgets/commands/menu/app_menu_tree.h"

#include <QCoro/QCoroTask>
#include <QKeySequence>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace commands {

using MenuCanExecute = std::function<bool(const QString &id)>;
using MenuRun = std::function<void(const QString &id)>;
using MenuResolveShortcut = std::function<std::optional<QKeySequence>(const QString &id)>;

// A new bar (unparented): a button per top-level node, labelled with it, opening the menu of
// its children.
QMenuBar *toFallbackMenuButtons(const MenuCanExecute &canExecute, const MenuRun &run,
                                const MenuResolveShortcut &resolveShortcut,
                                const std::vector<AppMenuNode> &tree);

namespace detail {
inline constexpr int menuSeparatorHeight = 12;
// Adds the entries of `nodes` to `menu`: dividers, submenus, disabled entries without a
// command, and command entries with their shortcut text after a tab.
void toMenuEntries(QMenu *menu, const std::vector<AppMenuNode> &nodes,
                   const MenuCanExecute &canExecute, const MenuRun &run,
                   const MenuResolveShortcut &resolveShortcut);
}  // namespace detail

class AppMenuHost : public QWidget {
    Q_OBJECT

public:
    explicit AppMenuHost(QWidget *scaffold, QWidget *parent = nullptr);

    QWidget *scaffold() const { return scaffold_; }
    // The bar of the last build; null before the first.
    QMenuBar *menuBar() const { return bar_; }
    // The menu of a top-level entry, by label.
    QMenu *menu(const QString &label) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();

    state::Consumer consumer_;
    QWidget *scaffold_;
    QPointer<QMenuBar> bar_;
    bool rebuildPending_ = false;
};

}  // namespace commands
