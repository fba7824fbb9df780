#pragma once

// The copy tile: unfolds two ways of putting the node on the paste board, by reference or as
// an independent copy (saved directly, or after editing it).

#include "features/mindmap_editor/mindmap_commands.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_action_tile.h"
#include "lib/state_widgets/consumer.h"

#include <QWidget>

class QVariantAnimation;

namespace mindmap_editor {

class CopyTileExpanded : public state::Notifier<bool> {
public:
    void set(bool value) { setState(value); }

protected:
    bool build(state::Ref &) override { return false; }
};

// Shared by every copy tile; dropped with the node sheet.
inline const state::NotifierProvider<CopyTileExpanded>
    copyTileExpandedProvider("copyTileExpandedProvider", state::Lifetime::autoDispose);

// The unfolded panel: its visible share follows the copy tile's animation.
class ExpandablePasteTile : public QWidget {
    Q_OBJECT

public:
    ExpandablePasteTile(QVariantAnimation *animation, ConstNodePtr node, QWidget *parent = nullptr);

    NodeActionTile *referenceTile() const { return referenceTile_; }
    NodeActionTile *saveAsTile() const { return saveAsTile_; }
    // The eased share of the panel shown, 0 to 1.
    double visibleFraction() const { return fraction_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow(double progress);

    QWidget *inner_;
    NodeActionTile *referenceTile_;
    NodeActionTile *saveAsTile_;
    double fraction_ = 0;
};

class CopyTile : public QWidget {
    Q_OBJECT

public:
    static constexpr int foldMs = 300;

    explicit CopyTile(ConstNodePtr node, QWidget *parent = nullptr);

    NodeActionTile *header() const { return header_; }
    // Null while folded.
    ExpandablePasteTile *panel() const { return panel_; }
    QVariantAnimation *animation() const { return animation_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void press();

    ConstNodePtr node_;
    state::Consumer consumer_;
    NodeActionTile *header_;
    QVariantAnimation *animation_;
    ExpandablePasteTile *panel_ = nullptr;
    bool expanded_ = false;
    bool started_ = false;
};

// The save-as sheet's content: "直接另存" and "编辑后另存".
class SaveAsView : public QWidget {
    Q_OBJECT

public:
    explicit SaveAsView(ConstNodePtr node, QWidget *parent = nullptr);

    NodeActionTile *directTile() const { return directTile_; }
    NodeActionTile *editTile() const { return editTile_; }

private:
    NodeActionTile *directTile_;
    NodeActionTile *editTile_;
};

}  // namespace mindmap_editor
