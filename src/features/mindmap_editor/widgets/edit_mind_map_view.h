#pragma once

// The map of the spectrum being edited, and what a tap, a right-click or a long press on a node
// does: outside rollback mode a tap selects the node for the wide workspace or opens the node
// sheet, a right-click opens the node commands; in rollback mode a tap opens the snapshot diff
// page and nothing else answers. With no node to show it shows the spectrum guide card.

#include "features/mindmap_editor/widgets/edit_mind_map_chips.h"
#include "features/mindmap_editor/widgets/queued_consumer.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace mindmap {
class MindmapView;
}

namespace mindmap_editor {

class SpectrumGuideCard;

class EditMindMapView : public QWidget {
    Q_OBJECT

public:
    // The room kept above the tree for the tools floating over it.
    static constexpr int topInset = 50;

    explicit EditMindMapView(QWidget *parent = nullptr);

    // Always there; hidden while the guide card shows.
    mindmap::MindmapView *mapView() const { return map_; }
    SpectrumGuideCard *guideCard() const { return guide_; }
    bool showsGuideCard() const;
    EditMindMapChips &chips() { return chips_; }

    // The chip of a drawn node as the map builds it, handlers included; none when the node is
    // not drawn.
    std::optional<mindmap::NodeButton> chipOf(const QUuid &nodeId);
    // Looks at the inputs now instead of a turn later.
    void refreshNow() { refresh(); }

private:
    void refresh();
    mindmap::NodeButton build(const ConstNodePtr &node, const ConstNodePtr &reachedFrom);
    QCoro::Task<> tap(ConstNodePtr node, ConstNodePtr parent);
    QCoro::Task<> rollbackTap(ConstNodePtr node);

    QueuedConsumer consumer_;
    EditMindMapChips chips_;
    QStackedLayout *stack_;
    mindmap::MindmapView *map_;
    QWidget *guideHost_;
    SpectrumGuideCard *guide_;
    std::optional<authoring::NodeDiffMap> shownDiff_;
};

}  // namespace mindmap_editor
