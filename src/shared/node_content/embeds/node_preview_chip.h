#pragma once

// A node as a compact chip: the dot of its kind and a button with its title on one line. A press
// opens the node's read-only preview.

#include "services/node_editing/content_init_args.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/node_content/preview/preview_node_page.h"

#include <QWidget>

class QAbstractButton;

#include <functional>

namespace mindmap {
class Dot;
}

namespace node_content {

// Up-to-date arguments for the preview; none keeps the chip's own.
using FreshArgsResolver = std::function<ContentInitArgsPtr()>;

class NodeTitleButton;

class NodePreviewChip : public QWidget {
    Q_OBJECT

public:
    // The node of `args` must be present.
    NodePreviewChip(ContentInitArgsPtr args, HeaderSuffixBuilder headerSuffixBuilder = {},
                    FreshArgsResolver freshArgsResolver = {}, QWidget *parent = nullptr);

    const ContentInitArgsPtr &args() const { return args_; }
    QAbstractButton *button() const;
    // The arguments a press previews.
    ContentInitArgsPtr pressArgs() const;
    // The title's line as the button draws it at its current width.
    mindmap::TitleLayout titleLayout() const;

private:
    ContentInitArgsPtr args_;
    HeaderSuffixBuilder headerSuffixBuilder_;
    FreshArgsResolver freshArgsResolver_;
    mindmap::Dot *dot_;
    NodeTitleButton *button_;
};

}  // namespace node_content
