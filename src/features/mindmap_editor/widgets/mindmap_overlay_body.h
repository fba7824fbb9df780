#pragma once

// The map with its floating tools, shared by the narrow editing page and the workspace's map
// pane. Bottom to top: the map (claiming the keyboard scope "mindmap" while it has focus), the
// leading view at the top-left, the show-index switch with the rollback layer switches and the
// seat-fee chip at the bottom-right, the trailing view over the tool cluster at the top-right,
// and while a sync runs a cover that takes every pointer event.

#include "features/mindmap_editor/widgets/mindmap_tool_buttons.h"
#include "features/mindmap_editor/widgets/queued_consumer.h"
#include "shared/authoring/model/edit_mindmap_state.h"
#include "shared/authoring/model/rollback_state.h"
#include "shared/authoring/seat_fee_estimate_controller.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace mindmap {
class MindmapView;
class ShowIndex;
}  // namespace mindmap

namespace ui {
class CheckBox;
class Tooltip;
}  // namespace ui

namespace mindmap_editor {

class EditMindMapView;

namespace detail {

// The seat fee per student as the spectrum stands: "席位 " and the price, then the source
// ("精算中" while a quote is asked for); its tooltip tells the quote's status.
class _SeatFeeEstimateChip : public QWidget {
    Q_OBJECT

public:
    explicit _SeatFeeEstimateChip(QWidget *parent);
    void setEstimate(const authoring::SeatFeeEstimateState &estimate);

    QString priceText() const { return price_; }
    QString sourceText() const { return source_; }
    ui::Tooltip *tooltip() const { return tooltip_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont priceFont() const;
    QFont sourceFont() const;

    QString price_;
    QString source_;
    ui::Tooltip *tooltip_;
};

// Undo, redo and (with tree editing) add-root in a row.
class _MindmapTopToolCluster : public QWidget {
    Q_OBJECT

public:
    explicit _MindmapTopToolCluster(QWidget *parent);

    UndoButton *undoButton() const { return undo_; }
    RedoButton *redoButton() const { return redo_; }
    // Null without tree editing.
    AddRootNodeButton *addRootButton() const { return addRoot_; }
    // The paste board's and the recycle bin's buttons; null without the paste board.
    QWidget *boardTools() const { return boardTools_; }

private:
    void refresh();

    QueuedConsumer consumer_;
    UndoButton *undo_;
    RedoButton *redo_;
    QPointer<AddRootNodeButton> addRoot_;
    QPointer<QWidget> boardTools_;
    std::optional<bool> treeEditing_;
    std::optional<bool> pasteBoard_;
};

}  // namespace detail

class MindmapOverlayBody : public QWidget {
    Q_OBJECT

public:
    static QString rollbackHelpText();

    // `leading` and `trailing` (either may be null) become the body's children.
    MindmapOverlayBody(const authoring::EditMindmapState &state,
                       const authoring::RollbackState &rollback, QMargins padding, QWidget *leading,
                       QWidget *trailing, QWidget *parent);
    ~MindmapOverlayBody() override;

    void setStates(const authoring::EditMindmapState &state,
                   const authoring::RollbackState &rollback);

    EditMindMapView *editView() const { return view_; }
    mindmap::MindmapView *mapView() const;
    QWidget *mapHost() const { return mapHost_; }
    mindmap::ShowIndex *showIndex() const { return showIndex_; }
    // The layer switches' row, shown in rollback mode.
    QWidget *rollbackSwitches() const { return rollbackRow_; }
    ui::CheckBox *layer1Box() const { return layer1_; }
    ui::CheckBox *layer2Box() const { return layer2_; }
    // The seat-fee chip (detail's chip class) and the tool cluster (detail's cluster class).
    QWidget *seatFeeChip() const;
    QWidget *toolCluster() const;
    // The cover of a running sync; hidden otherwise.
    QWidget *syncCover() const { return cover_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshEstimate();
    void applyStates();
    void onFocusChanged(QWidget *old, QWidget *now);

    std::shared_ptr<const authoring::EditMindmapState> state_;
    authoring::RollbackState rollback_;
    QueuedConsumer consumer_;
    QWidget *mapHost_;
    EditMindMapView *view_;
    mindmap::ShowIndex *showIndex_;
    QWidget *rollbackRow_;
    ui::CheckBox *layer1_;
    ui::CheckBox *layer2_;
    detail::_SeatFeeEstimateChip *chip_;
    detail::_MindmapTopToolCluster *cluster_;
    QWidget *cover_;
    bool focusedOnce_ = false;
};

}  // namespace mindmap_editor
