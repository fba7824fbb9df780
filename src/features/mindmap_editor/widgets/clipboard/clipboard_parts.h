#pragma once

// What the paste board's and the recycle bin's views share: their tool buttons, the dialog that
// lists rows under a header, and around a permanent delete the pages over one branch, the
// confirmation that follows the branch's usage, the delete-ensure page on which the author deals
// with the nodes only that branch holds, and the options sheet of such a node.

#include "lib/state_widgets/consumer.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "shared/authoring/history/history.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace mindmap {
class MindmapView;
}

namespace ui {
class Header;
class Scaffold;
}  // namespace ui

namespace mindmap_editor {

using authoring::ConstNodePtr;

void clearLayout(QLayout *layout);

// An icon button whose tooltip is also its accessible name.
ui::IconButton *tippedIconButton(ui::IconKind icon, ui::ButtonVariant variant,
                                 const QString &tooltip);

// A raised icon button among the map's tools, filling its owner; gives the button.
ui::IconButton *fillWithToolButton(QWidget *owner, ui::IconKind icon, const QString &tooltip);

// A dialog of rows under a header: a back button that closes it, the title, the help button,
// then what the subclass adds to the header; the rows scroll.
class ListDialog : public ui::Dialog {
    Q_OBJECT

public:
    QWidget *list() const { return list_; }

protected:
    ListDialog(QWidget *context, std::shared_ptr<state::Container> container, const QString &title,
               QWidget *help, int minimumWidth);
    ui::Header *header() const { return header_; }
    QVBoxLayout *rows() const { return rows_; }

private:
    ui::Header *header_;
    QWidget *list_;
    QVBoxLayout *rows_;
};

// Opens a list dialog over the context's window with the context's providers.
template <class D>
ui::Overlay *openListDialog(QWidget *context) {
    auto *dialog = new D(context, state::Container::of(context));
    dialog->open();
    return dialog;
}

// A picture in the theme's muted colour.
QWidget *mutedIcon(ui::IconKind icon, int size);

// Secondary text in the theme's muted colour.
QLabel *mutedLabel(const QString &text);

// A list's empty state: a faded picture, a line of text and a muted hint under it, centred.
QWidget *emptyListState(ui::IconKind icon, int iconSize, const QString &text, const QString &hint);

// Pushes the page the builder makes over the context's page; the page reads the context's
// providers. Throws state::StateError outside a page stack.
void pushBranchPage(QWidget *context, const QString &name, std::function<QWidget *()> build);

// The scaffold of a page over a branch, filling the page: a back button, "节点 " + the title
// on one line + " 分支", then the trailing widget when there is one.
ui::Scaffold *branchPage(QWidget *page, const protocol::ServerNode &node,
                         QWidget *trailing = nullptr);

// How a permanent delete of a branch root is confirmed and carried out.
struct BranchDeleteGuard {
    // The title over the stranded nodes, for their count.
    std::function<QString(int)> strandedTitle;
    // The plain confirmation's body, added to the column.
    std::function<void(QVBoxLayout *column, const protocol::ServerNode &root)> plainContent;
    QString confirmText;
    QString ensurePageName;
    std::function<QWidget *(ConstNodePtr root)> ensurePage;
    // Runs after the dialog has closed; `context` is what opened the dialog. Reports its own
    // failures; what it throws goes no further.
    std::function<QCoro::Task<void>(std::shared_ptr<state::Container> container, ConstNodePtr root,
                                    QPointer<QWidget> context)>
        confirm;
};

// The permanent-delete confirmation of a branch root. While the branch holds nodes nothing
// else references it lists them and offers "前往处理"; otherwise the plain confirmation.
class BranchDeleteDialog : public ui::Dialog {
    Q_OBJECT

public:
    BranchDeleteDialog(QWidget *context, ConstNodePtr root, BranchDeleteGuard guard);

    // The confirmation or "前往处理", whichever the branch allows.
    ui::Button *mainAction() const { return main_; }
    ui::Button *cancelAction() const { return cancel_; }

private:
    void rebuild();

    ConstNodePtr root_;
    BranchDeleteGuard guard_;
    QPointer<QWidget> context_;
    state::Consumer consumer_;
    QVBoxLayout *column_;
    QPointer<ui::Button> main_;
    QPointer<ui::Button> cancel_;
};

// What the options sheet of a stranded node says and does on the way to the paste board.
struct DeleteEnsureSheetOptions {
    // The node's bin branch leaves the recycle bin too.
    bool removeFromRecycleBin = false;
    // The toasts' descriptions: the node was on the board already, or was put there.
    QString alreadyOnBoard;
    QString copied;
};

// The options for one stranded node under its parent on a delete-ensure page.
QCoro::Task<void> showDeleteEnsureOptionsSheet(QWidget *context, ConstNodePtr node,
                                               ConstNodePtr parent,
                                               DeleteEnsureSheetOptions options);

// The branch of a root about to be deleted for good: its stranded nodes open the options
// sheet; the others are shown disabled. Follows the branch's usage.
class BranchDeleteEnsurePage : public QWidget {
    Q_OBJECT

public:
    // `help`: a header widget after the title, or none.
    BranchDeleteEnsurePage(ConstNodePtr root, DeleteEnsureSheetOptions options, QWidget *help,
                           QWidget *parent = nullptr);
    mindmap::MindmapView *mapView() const { return map_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    ConstNodePtr root_;
    DeleteEnsureSheetOptions options_;
    state::Consumer consumer_;
    QVBoxLayout *column_;
    mindmap::MindmapView *map_ = nullptr;
};

}  // namespace mindmap_editor
