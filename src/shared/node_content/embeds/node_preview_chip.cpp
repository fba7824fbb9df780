#include "shared/node_content/embeds/node_preview_chip.h"

#include "lib/rich_text/title_delta.h"
#include "lib/ui/pressable.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/mindmap/views/dot.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace node_content {

// The secondary-style button of the chip: the title on one line, cut with an ellipsis. Painted:
// a title from the server is drawn as text, never read as markup.
class NodeTitleButton : public ui::Pressable {
public:
    static constexpr int paddingX = 12;

    NodeTitleButton(const QString &title, QWidget *parent)
        : ui::Pressable(parent)
        , runs_(rich_text::titleRuns(title)) {
        setAccessibleName(rich_text::titleDeltaToPlainText(title));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const double width = mindmap::titleLineWidth(runs_, titleFont());
        return {int(std::ceil(width)) + 2 * paddingX, ui::metrics::smallControlHeight};
    }
    QSize minimumSizeHint() const override {
        return {2 * paddingX + 24, ui::metrics::smallControlHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ground = theme.secondary;
        if (isDown())
            ground = theme.dark ? ground.lighter(125) : ground.darker(112);
        else if (isHovered())
            ground = theme.dark ? ground.lighter(115) : ground.darker(106);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), ui::metrics::radius - 2, ui::metrics::radius - 2);
        painter.fillPath(shape, ground);
        const mindmap::TitleLayout line = lineLayout();
        mindmap::paintTitle(painter, line, QPointF(paddingX, (height() - line.height()) / 2),
                            theme.secondaryForeground);
    }

public:
    mindmap::TitleLayout lineLayout() const {
        return mindmap::layoutTitle(runs_, titleFont(), std::max(0, width() - 2 * paddingX), 1);
    }

private:
    QFont titleFont() const {
        QFont font = this->font();
        font.setPixelSize(14);
        font.setWeight(QFont::Medium);
        return font;
    }

    std::vector<rich_text::TitleRun> runs_;
};

NodePreviewChip::NodePreviewChip(ContentInitArgsPtr args, HeaderSuffixBuilder headerSuffixBuilder,
                                 FreshArgsResolver freshArgsResolver, QWidget *parent)
    : QWidget(parent)
    , args_(std::move(args))
    , headerSuffixBuilder_(std::move(headerSuffixBuilder))
    , freshArgsResolver_(std::move(freshArgsResolver)) {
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
    try {
        if (ContentInitArgsPtr fresh = freshArgsResolver_())
            return fresh;
    } catch (...) {
        // The stored arguments still open a preview.
    }
    return args_;
}

}  // namespace node_content
