/*
 * Lays a dot and a title button in one row and turns a click on the button into a preview. The
 * title shown is the one read at construction, while the arguments to preview are chosen by
 * pressArgs at each click, so the preview can be newer than the chip's own text.
 */
#include "shared/node_content/embeds/node_preview_chip.h"

#include "lib/rich_text/title_delta.h"
#include "lib/ui/pressable.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/mindmap/views/dot.h"
#include "shared/node_content/embeds/node_title_button.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace node_content {

NodePreviewChip::NodePreviewChip(ContentInitArgsPtr args, HeaderSuffixBuilder headerSuffixBuilder,
                                 FreshArgsResolver freshArgsResolver, QWidget *parent)
    : QWidget(parent)
    , args_(std::move(args))
    , headerSuffixBuilder_(std::move(headerSuffixBuilder))
    , freshArgsResolver_(std::move(freshArgsResolver)) {
    // Read through the member: the parameter has already been moved from.
    const auto &node = args_->node;
    // Round and muted whatever the node's kind.
    dot_ = new mindmap::Dot(protocol::ServerNodeKind::problem, std::nullopt,
                            mindmap::Dot::defaultSize, this);
    button_ = new NodeTitleButton(node ? node->title : QString(), this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(button_, 1);
    // Maximum makes the size hint the upper limit: a short title keeps its natural width, and a
    // long one may still shrink in a narrow row.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(button_, &QAbstractButton::clicked, this,
            [this] { previewNode(pressArgs(), this, headerSuffixBuilder_); });
}

QAbstractButton *NodePreviewChip::button() const {
    return button_;
}

mindmap::TitleLayout NodePreviewChip::titleLayout() const {
    return button_->lineLayout();
}

ContentInitArgsPtr NodePreviewChip::pressArgs() const {
    if (!freshArgsResolver_)
        return args_;
    // A resolver that throws and one that returns null end the same way, with the stored
    // arguments.
    try {
        if (ContentInitArgsPtr fresh = freshArgsResolver_())
            return fresh;
    } catch (...) {
        // The stored arguments still open a preview.
    }
    return args_;
}

}  // namespace node_content
