/*
 * Builds the list of embed builders for a viewer, adding node references, formulas and to-do marks
 * to the shared media builders. Node references are drawn here as a dot beside a rounded chip;
 * their title runs are parsed once at construction and reused by each paint.
 */
#include "shared/node_content/preview/later_stand_ins.h"

#include "lib/rich_text/title_delta.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/formulas/math_embed.h"
#include "shared/mindmap/views/dot.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/node_content/embeds/nodes_embed.h"
#include "shared/rich_content/embeds/todo/author_todo_embed_builder.h"
#include "shared/rich_content/media_embed_builders.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace node_content {

namespace {

// A missing key and a value of another type both give an empty string; without the type check, get
// would throw on a number or null.
QString textMember(const delta::Json &payload, const char *key) {
    const auto found = payload.find(key);
    if (found == payload.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

// A node reference as the learner sees it: the dot and the title the payload carries.
class ViewerNodeChipView : public rich_text::EmbedView {
public:
    explicit ViewerNodeChipView(const rich_text::EmbedContext &context)
        : context_(context)
        , runs_(rich_text::titleRuns(
              textMember(embedPayloadObject(context.node->value().data), "title"))) {}
    // Takes the whole line at a fixed height, within which paint centres the dot and insets the
    // chip by 2 above and below.
    QSizeF size(qreal lineWidth) override { return {lineWidth, 36}; }
    void paint(QPainter &painter, const QRectF &rect) override {
        const ui::Theme &theme = ui::themeOf(context_.editor);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dot(rect.left(), rect.center().y() - 5, 10, 10);
        // The payload's kind is not consulted: the dot has the problem shape for any node.
        mindmap::paintDot(painter, dot, protocol::ServerNodeKind::problem, theme.mutedForeground);
        QFont font = context_.font;
        font.setPixelSize(14);
        // The 24 is the 12 of padding on both sides of the title, and the cap keeps the chip
        // inside the line after the dot and its gap of 4. A title 100 wide asks for 124; in a line
        // of 120 it gets 120 - 10 - 4 = 106, which leaves 82 for the text.
        const double width =
            std::min(mindmap::titleLineWidth(runs_, font) + 24, rect.width() - dot.width() - 4);
        // In a line narrower than 14 the cap above is negative, so the width is held at zero.
        const QRectF chip(dot.right() + 4, rect.top() + 2, std::max(0.0, width), rect.height() - 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.secondary);
        painter.drawRoundedRect(chip, 6, 6);
        mindmap::paintTitleLine(painter, runs_, font, chip.adjusted(12, 0, -12, 0),
                                theme.secondaryForeground);
        painter.restore();
    }

private:
    // Kept for the view's life, since paint needs the editor's theme and the font long after build
    // has returned.
    rich_text::EmbedContext context_;
    std::vector<rich_text::TitleRun> runs_;
};

class ViewerNodesEmbedBuilder : public rich_text::EmbedBuilder {
public:
    std::string key() const override { return "nodes"; }
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override {
        return std::make_unique<ViewerNodeChipView>(context);
    }
};

}  // namespace

rich_text::EmbedBuilders buildViewerEmbedBuilders(std::weak_ptr<state::Container> container,
                                                  bool enableNodeTap) {
    (void)enableNodeTap;
    rich_text::EmbedBuilders builders = rich_content::getEmbedBuilder(std::nullopt, {});
    builders.push_back(std::make_shared<ViewerNodesEmbedBuilder>());
    builders.push_back(std::make_shared<formulas::MathEmbedBuilder>());
    // Passed on as a weak pointer, so building the list does not extend the container's life.
    builders.push_back(
        std::make_shared<rich_content::AuthorTodoEmbedBuilder>(std::move(container)));
    return builders;
}

}  // namespace node_content
