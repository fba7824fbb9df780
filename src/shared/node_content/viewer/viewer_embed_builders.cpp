/*
 * Assembles the embed builders for read-only content, along with the views that node chips and
 * pictures need. A node embed's payload is parsed by readViewerNodeRef, and the result decides the
 * chip's title and whether it can be pressed. A picture comes from the standard builder and is
 * wrapped to fill its line, with painting and taps mapped between the line's rectangle and the
 * picture's own. buildViewerEmbedBuilders joins both with the video, formula, to-do and flow mark
 * builders into one set.
 */
#include "shared/node_content/viewer/viewer_embed_builders.h"

#include "lib/rich_text/json_text.h"
#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/formulas/math_embed.h"
#include "shared/mindmap/views/dot.h"
#include "shared/node_content/embeds/node_title_button.h"
#include "shared/rich_content/embeds/todo/author_todo_embed_builder.h"
#include "shared/rich_content/image_zoom_page.h"
#include "shared/rich_content/media_embed_builders.h"
#include "shared/rich_content/player_video_view.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "widgets/platform/app_video_player.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

#include <nlohmann/json.hpp>

namespace node_content {

namespace {

// The first stands for a readable payload without a title, the second for a payload that cannot be
// read.
const QString unknownNodeTitle = QStringLiteral("未知节点");
const QString brokenNodeTitle = QStringLiteral("节点数据错误");

// A member that may be absent; false when it is there with another type than text.
bool readOptionalText(const delta::Json &object, const char *key, std::optional<QString> &out) {
    const auto found = object.find(key);
    // A JSON null counts as absent, and `out` is left untouched in both cases.
    if (found == object.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    out = rich_text::jsonText(found->get_ref<const std::string &>());
    return true;
}

// Lets the editor lay out a real widget as an embed. The chip may be destroyed before this view,
// so each method copes with a null pointer: the size is then empty and the descent 0.
class ViewerNodeChipView : public rich_text::EmbedView {
public:
    ViewerNodeChipView(detail::ViewerNodeChip *chip, const rich_text::EmbedContext &context)
        : chip_(chip) {
        const QFontMetricsF metrics(context.font);
        lineAscent_ = metrics.ascent();
        lineDescent_ = metrics.descent();
    }
    QSizeF size(qreal) override { return chip_ ? QSizeF(chip_->sizeHint()) : QSizeF(); }
    // Centred on the text line rather than standing on its baseline.
    qreal descent() const override {
        if (!chip_)
            return 0;
        const qreal height = chip_->sizeHint().height();
        // The text's middle lies (ascent - descent) / 2 above the baseline. With ascent 12,
        // descent 4 and a chip 32 high, 16 - 4 = 12 goes below the baseline and 20 above, so both
        // middles lie 4 above it. A chip 6 high would give -1 and is held at 0.
        return std::max(0.0, height / 2 - (lineAscent_ - lineDescent_) / 2);
    }
    // The editor owns the widget from here.
    QWidget *widget() override { return chip_; }

private:
    QPointer<detail::ViewerNodeChip> chip_;
    qreal lineAscent_ = 0;
    qreal lineDescent_ = 0;
};

// A picture alone on its line: the standard view drawn across the line's rectangle at a place
// from 0 (left) to 1 (right), presses beside it going nowhere.
class PlacedEmbedView : public rich_text::EmbedView {
public:
    PlacedEmbedView(std::unique_ptr<rich_text::EmbedView> inner, double place)
        : inner_(std::move(inner))
        , place_(place) {}
    QSizeF size(qreal lineWidth) override {
        const QSizeF own = inner_->size(lineWidth);
        // Claiming the whole line keeps other content from standing beside the picture; a picture
        // wider than the line keeps its own width.
        return {std::max(lineWidth, own.width()), own.height()};
    }
    void paint(QPainter &painter, const QRectF &rect) override {
        inner_->paint(painter, innerRect(rect));
    }
    bool isTappable() const override { return inner_->isTappable(); }
    void tap(const QPointF &point) override {
        const QRectF inner = innerRect(QRectF(QPointF(), lastSize_));
        if (inner.contains(point))
            inner_->tap(point - inner.topLeft());
    }
    QString toolTip() const override { return inner_->toolTip(); }
    void setHovered(bool hovered) override { inner_->setHovered(hovered); }
    void setPressed(bool pressed) override { inner_->setPressed(pressed); }

private:
    // The picture's rectangle within the line's, which also records the line's size for tap(). The
    // free width is shared out by place_: with 400 for the line and 100 for the picture, the left
    // edge is at 0, 150 or 300 for places 0, 0.5 and 1.
    QRectF innerRect(const QRectF &rect) {
        lastSize_ = rect.size();
        const QSizeF own = inner_->size(rect.width());
        return {rect.left() + (rect.width() - own.width()) * place_, rect.top(), own.width(),
                own.height()};
    }

    std::unique_ptr<rich_text::EmbedView> inner_;
    double place_;
    QSizeF lastSize_;
};

// Where a picture stands on its line: centred, unless its "style" aligns it left or right.
double placeOf(const delta::Json &attributes) {
    if (!attributes.is_object())
        return 0.5;
    const auto style = attributes.find("style");
    if (style == attributes.end() || !style->is_string())
        return 0.5;
    const QString text = rich_text::jsonText(style->get_ref<const std::string &>());
    // A side counts only together with one of these words: "float: right" gives 1 and "text-align:
    // left" gives 0, but "margin-left: 4px" alone stays centred.
    if (!text.contains(QLatin1String("float")) && !text.contains(QLatin1String("align")))
        return 0.5;
    if (text.contains(QLatin1String("right")))
        return 1;
    return text.contains(QLatin1String("left")) ? 0 : 0.5;
}

// The standard picture builder, each picture on a line of its own, centred unless aligned.
class CentredImageEmbedBuilder : public rich_content::StandardImageEmbedBuilder {
public:
    using StandardImageEmbedBuilder::StandardImageEmbedBuilder;
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override {
        std::unique_ptr<rich_text::EmbedView> view = StandardImageEmbedBuilder::build(context);
        // PlacedEmbedView forwards painting and input but not widget(), so a view backed by a
        // widget must be returned unwrapped or its widget would be lost.
        if (!view || view->widget())
            return view;
        return std::make_unique<PlacedEmbedView>(std::move(view),
                                                 placeOf(context.node->attributes()));
    }
};

}  // namespace

std::optional<ViewerNodeRef> readViewerNodeRef(const delta::Json &data) {
    if (!data.is_string())
        return std::nullopt;
    // The embed's data is a JSON string that itself holds JSON text, hence the second parse.
    const std::optional<delta::Json> object =
        rich_text::parseJson(rich_text::jsonText(data.get_ref<const std::string &>()));
    if (!object || !object->is_object())
        return std::nullopt;
    ViewerNodeRef ref;
    // One member of a wrong type spoils the whole payload: {"token": 5, "title": "a"} gives none,
    // whereas {"title": "a"} gives a reference without a token.
    if (!readOptionalText(*object, "token", ref.token) ||
        !readOptionalText(*object, "title", ref.title))
        return std::nullopt;
    return ref;
}

// ---- ViewerNodeChip

detail::ViewerNodeChip::ViewerNodeChip(const QString &title, std::function<void()> onPressed,
                                       QWidget *parent)
    : QWidget(parent)
    , title_(title) {
    // The payload names no kind of node, so each chip shows the dot of a problem.
    auto *dot = new mindmap::Dot(protocol::ServerNodeKind::problem, std::nullopt,
                                 mindmap::Dot::defaultSize, this);
    button_ = new NodeTitleButton(title, this);
    // Has to be read before the connect below, which moves onPressed away.
    button_->setEnabled(bool(onPressed));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    row->addWidget(button_, 1);
    // The size hint is the upper limit of the width, so a chip may shrink on a narrow line but
    // does not stretch across a wide one.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (onPressed)
        connect(button_, &QAbstractButton::clicked, this, std::move(onPressed));
}

QAbstractButton *detail::ViewerNodeChip::button() const {
    return button_;
}

// ---- ViewerNodesEmbedBuilder

ViewerNodesEmbedBuilder::ViewerNodesEmbedBuilder(NodeTapHandler onNodeTap)
    : onNodeTap_(std::move(onNodeTap)) {}

QString ViewerNodesEmbedBuilder::toPlainText(const rich_text::EmbedValue &value) const {
    const std::optional<ViewerNodeRef> ref = readViewerNodeRef(value.data);
    if (!ref)
        return QLatin1Char('[') + brokenNodeTitle + QLatin1Char(']');
    // The stored title is a Delta and is flattened to text here, whereas the placeholder is plain
    // text already.
    return QLatin1Char('[') +
           (ref->title ? rich_text::titleDeltaToPlainText(*ref->title) : unknownNodeTitle) +
           QLatin1Char(']');
}

std::unique_ptr<rich_text::EmbedView>
ViewerNodesEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    const std::optional<ViewerNodeRef> ref = readViewerNodeRef(context.node->value().data);
    // Stays in place when the payload cannot be read; such a chip also gets no press action.
    QString title = brokenNodeTitle;
    std::function<void()> onPressed;
    if (ref) {
        title = ref->title.value_or(unknownNodeTitle);
        if (ref->token && onNodeTap_) {
            // The press handler must pass on the chip, yet the chip's constructor needs the
            // handler first. This shared slot breaks the circle: the handler's copies all point to
            // it, and it is filled once the chip exists. As a QPointer it reads null after the
            // chip is gone.
            auto chip = std::make_shared<QPointer<QWidget>>();
            // The callback and token are copied in, so a press does not depend on this builder or
            // on the parsed payload still being there.
            onPressed = [handler = onNodeTap_, token = *ref->token, chip] {
                handler(token, chip->data());
            };
            auto *widget = new detail::ViewerNodeChip(title, onPressed);
            *chip = widget;
            return std::make_unique<ViewerNodeChipView>(widget, context);
        }
    }
    // An unreadable payload, a missing token and a missing tap handler all end here, with a
    // disabled chip.
    return std::make_unique<ViewerNodeChipView>(new detail::ViewerNodeChip(title, {}), context);
}

// ---- the set

rich_text::EmbedBuilders buildViewerEmbedBuilders(std::weak_ptr<state::Container> container,
                                                  NodeTapHandler onNodeTap) {
    // A picture opens the zoom page, never the author's image actions.
    const rich_content::ImageTapHandler zoom = [](const rich_content::ImageTap &tap) {
        // Without a view there is nothing to open the page from.
        if (!tap.view)
            return;
        // The page runs as a coroutine whose result is not used. The application serves as context
        // because it outlives the view that was tapped.
        QCoro::connect(rich_content::showEmbedImageZoomPage(tap.view, tap.shown),
                       QCoreApplication::instance(), [] {});
    };
    const rich_text::EmbedBuilders base{
        // No resolver: the learner's content holds web addresses and inline data only.
        std::make_shared<CentredImageEmbedBuilder>(rich_content::ImageResolver{},
                                                   rich_content::ImageRemovedCallback{}, zoom),
        std::make_shared<rich_content::VideoEmbedBuilder>(
            app::AppVideoPlayer::quillVideoEmbedConfig({},
                                                       rich_content::PlayerVideoView::factory())),
    };
    // Both arguments are moved into their builders here and must not be used after this list. The
    // to-do builder receives the container as a weak pointer, so the set does not keep it alive.
    const rich_text::EmbedBuilders own{
        std::make_shared<ViewerNodesEmbedBuilder>(std::move(onNodeTap)),
        std::make_shared<formulas::MathEmbedBuilder>(),
        std::make_shared<rich_content::AuthorTodoEmbedBuilder>(std::move(container)),
        std::make_shared<solution_flow::FlowBlockMarkEmbedBuilder>(),
    };
    return rich_content::composeEmbedBuilders(base, own);
}

}  // namespace node_content
