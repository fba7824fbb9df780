#pragma once

// The recycle bin as the author sees it: the button among the map's tools, the dialog listing
// the removed branches with their two ways out (back to the paste board, or deleted for good on
// the server), the permanent-delete confirmation and the delete-ensure page behind it.

#include "features/mindmap_editor/widgets/clipboard/clipboard_parts.h"
#include "lib/state_widgets/consumer.h"
#include "lib/ui/overlays.h"
#include "lib/ui/pressable.h"
#include "services/node_editing/content_init_args.h"
#include "shared/authoring/model/edit_mindmap_state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

class QVBoxLayout;

namespace ui {
class Button;
class IconButton;
}  // namespace ui

namespace authoring {
struct RemovedBranch;
}

namespace mindmap_editor {

class RecycleBinButton : public QWidget {
    Q_OBJECT

public:
    explicit RecycleBinButton(QWidget *parent = nullptr);
    ui::IconButton *button() const { return button_; }

private:
    ui::IconButton *button_;
};

// Opens the recycle bin dialog over the context's window with the context's providers.
ui::Overlay *openRecycleBinDialog(QWidget *context);

class RecycleBinDialog : public ListDialog {
    Q_OBJECT

public:
    static inline const QString routeName = QStringLiteral("recycleBin");

    RecycleBinDialog(QWidget *context, std::shared_ptr<state::Container> container);

    // Null while the session loads; disabled when it failed to.
    ui::Button *syncButton() const { return sync_; }

private:
    void rebuild();
    void rebuildSyncSlot(const state::AsyncValue<authoring::EditMindmapState> &editing);
    QWidget *buildRow(const authoring::RemovedBranch &branch, node_editing::ConstIndexPtr index,
                      std::int64_t spectrumId);
    // The synchronised check is made when a row's button is pressed.
    QCoro::Task<void> restore(ConstNodePtr root);
    QCoro::Task<void> deleteForever(ConstNodePtr root);

    state::Consumer consumer_;
    QWidget *syncSlot_;
    QPointer<ui::Button> sync_;
    enum class Body { nothing, loading, error, branches };
    Body body_ = Body::nothing;
};

// One removed branch; a press anywhere but its buttons previews the branch.
class RecycleBinRow : public ui::Pressable {
    Q_OBJECT

public:
    explicit RecycleBinRow(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The permanent delete of a recycle-bin branch; follows the branch's usage while open.
class RecycleBinDeleteDialog : public BranchDeleteDialog {
    Q_OBJECT

public:
    RecycleBinDeleteDialog(QWidget *context, ConstNodePtr root);
};

// The branch of a recycle-bin root before its permanent delete: its unreferenced nodes can be
// previewed, referenced from the paste board or moved out into a bin branch of their own.
class NodeDeleteEnsurePage : public BranchDeleteEnsurePage {
    Q_OBJECT

public:
    explicit NodeDeleteEnsurePage(ConstNodePtr root, QWidget *parent = nullptr);
};

}  // namespace mindmap_editor
