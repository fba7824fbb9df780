#pragma once

// The read-only preview of one published product, "预览已发布题谱": its mind map, whose nodes
// open their previews, with "发布勘误" for a product that passed moderation and "修改并重新发布"
// for one that it rejected.

#include "features/spectrum_management/products/product_mind_map.h"
#include "lib/state_widgets/consumer.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace protocol {
struct ServerNode;
}

namespace mindmap {
class MindmapView;
class ShowIndex;
}  // namespace mindmap

namespace ui {
class Button;
}

namespace spectrum_management {

class PreviewMindmaps : public QWidget {
    Q_OBJECT

public:
    explicit PreviewMindmaps(std::int64_t spectrumProductId, QWidget *parent = nullptr);

    std::int64_t spectrumProductId() const { return spectrumProductId_; }
    // Each null unless shown.
    mindmap::MindmapView *mapView() const;
    mindmap::ShowIndex *showIndex() const;
    ui::Button *errataButton() const;
    ui::Button *unpublishButton() const;

private:
    enum class Shown { nothing, loading, error, data };

    void refresh();
    void display(Shown kind, QWidget *view);
    void showMap(const ProductMindMap &map);
    QWidget *buildMap(const ProductMindMap &map);
    void openErrata(const ProductMindMap &map);
    void openNode(const ProductMindMap &map,
                  const std::shared_ptr<const protocol::ServerNode> &node);

    const std::int64_t spectrumProductId_;
    state::Consumer consumer_;
    QPointer<QWidget> shown_;
    Shown shownKind_ = Shown::nothing;
    ProductMindMap shownMap_;
    QPointer<mindmap::MindmapView> map_;
    QPointer<mindmap::ShowIndex> showIndex_;
    QPointer<ui::Button> errata_;
    QPointer<ui::Button> unpublish_;
};

}  // namespace spectrum_management
