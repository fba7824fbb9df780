#pragma once

// The paste board's views: the button among the map's tools, the dialog listing the staged
// nodes, the sheet that creates a node straight onto the board, the branch preview page, and
// the guarded permanent delete with its delete-ensure page.

#include "features/mindmap_editor/widgets/clipboard/clipboard_parts.h"
#include "lib/state_widgets/consumer.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "services/node_editing/content_init_args.h"
#include "shared/authoring/history/history.h"
#include "shared/authoring/model/edit_mindmap_state.h"
#include "shared/mindmap/model/mindmap_index.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

class QVBoxLayout;

namespace mindmap {
class MindmapView;
}

namespace mindmap_editor {

// Whether the node lives only on the board: no parent in the index, not a root, not in the bin.
bool isOnlyOnPasteBoard(const authoring::EditMindmapState &state, const protocol::ServerNode &node);

class PasteBoardButton : public QWidget {
    Q_OBJECT

public:
    explicit PasteBoardButton(QWidget *parent = nullptr);
    ui::IconButton *button() const { return button_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    ui::IconButton *button_;
    // Keeps the board alive while the button is shown.
    state::Consumer consumer_;
};

// Opens the paste board dialog over the context's window with the context's providers.
ui::Overlay *openPasteBoardDialog(QWidget *context);

class PasteBoardDialog : public ListDialog {
    Q_OBJECT

public:
    PasteBoardDialog(QWidget *context, std::shared_ptr<state::Container> container);

    ui::IconButton *addNodeButton() const { return addNode_; }

private:
    void rebuild();
    QWidget *buildRow(const QUuid &id, const ConstNodePtr &node, bool onlyOnBoard);
    QCoro::Task<void> deleteFromRow(ConstNodePtr node, bool onlyOnBoard, bool remoteSynced,
                                    QPointer<QWidget> row);

    state::Consumer consumer_;
    ui::IconButton *addNode_;
};

// The add-node sheet's flow: the node editor on a new problem node (or a new empty section),
// a save putting the node onto the board; true when a node was saved.
QCoro::Task<bool> openEditorAndSaveToPasteBoard(QWidget *context, bool section);

// The add-node sheet ("PasteBoardAddNodeBottomSheet").
class PasteBoardAddNodeSheet : public QWidget {
    Q_OBJECT

public:
    static inline const QString routeName = QStringLiteral("PasteBoardAddNodeBottomSheet");
    explicit PasteBoardAddNodeSheet(QWidget *parent = nullptr);

private:
    QCoro::Task<void> add(bool section);
};
QCoro::Task<void> showPasteBoardAddNodeSheet(QWidget *context);

// The permanent delete of a node that lives only on the board, guarded by its branch's usage.
class PasteBoardDeleteDialog : public BranchDeleteDialog {
    Q_OBJECT

public:
    PasteBoardDeleteDialog(QWidget *context, ConstNodePtr node);
};

// The branch of a node as a read-only map; a tap previews a node, with "编辑" in its header.
class NodeExpandedPreviewMindmapPage : public QWidget {
    Q_OBJECT

public:
    NodeExpandedPreviewMindmapPage(ConstNodePtr node, node_editing::ConstIndexPtr index,
                                   std::int64_t spectrumId, QWidget *parent = nullptr);
    mindmap::MindmapView *mapView() const { return map_; }

private:
    ConstNodePtr node_;
    node_editing::ConstIndexPtr index_;
    std::int64_t spectrumId_;
    mindmap::MindmapView *map_;
    state::Consumer consumer_;
};

// The branch of a node about to be deleted for good: its unreferenced nodes open the options
// sheet; the others are shown disabled.
class PasteBoardDeleteEnsurencePage : public BranchDeleteEnsurePage {
    Q_OBJECT

public:
    explicit PasteBoardDeleteEnsurencePage(ConstNodePtr node, QWidget *parent = nullptr);
};

// The options for one unreferenced node n under its parent p on the delete-ensure page.
QCoro::Task<void> showDeleteEnsureOptionsSheet(QWidget *context, ConstNodePtr node,
                                               ConstNodePtr parent);

}  // namespace mindmap_editor
