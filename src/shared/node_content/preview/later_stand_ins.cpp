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

QString textMember(const delta::Json &payload, const char *key) {
    const auto found = payload.find(key);
    if (found == payload.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

bool hasFlow(const node_editing::ContentInitArgsPtr &args, protocol::SolutionFlowScopeKind kind,
             const QString &scopeRefId) {
    if (!args)
        return false;
    for (const auto &flow : args->effectiveSolutionFlows())
        if (flow && flow->scopeKind == kind && flow->scopeRefId == scopeRefId)
            return true;
    return false;
}

class FlowCardEmbedView : public rich_text::EmbedView {
public:
    explicit FlowCardEmbedView(QWidget *card)
        : card_(card) {}
    QSizeF size(qreal lineWidth) override {
        if (!card_)
            return {lineWidth, 0};
        const int height = card_->hasHeightForWidth() ? card_->heightForWidth(int(lineWidth))
                                                      : card_->sizeHint().height();
        return {lineWidth, qreal(height)};
    }
    QWidget *widget() override { return card_; }

private:
    QPointer<QWidget> card_;
};

class SolutionFlowEmbedBuilder : public rich_text::EmbedBuilder {
public:
    SolutionFlowEmbedBuilder(SolutionFlowCardArgs args)
        : args_(std::move(args)) {}
    std::string key() const override { return "solution_flow"; }
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override {
        const delta::Json payload = embedPayloadObject(context.node->value().data);
        SolutionFlowCardArgs card = args_;
        card.scopeKind = textMember(payload, "scopeKind") == QLatin1String("section")
                             ? protocol::SolutionFlowScopeKind::section
                             : protocol::SolutionFlowScopeKind::problem;
        card.scopeRefId = textMember(payload, "scopeRefId");
        return std::make_unique<FlowCardEmbedView>(buildSolutionFlowPreview(card));
    }

private:
    SolutionFlowCardArgs args_;
};

// A node reference as the learner sees it: the dot and the title the payload carries.
class ViewerNodeChipView : public rich_text::EmbedView {
public:
    explicit ViewerNodeChipView(const rich_text::EmbedContext &context)
        : context_(context)
        , runs_(rich_text::titleRuns(
              textMember(embedPayloadObject(context.node->value().data), "title"))) {}
    QSizeF size(qreal lineWidth) override { return {lineWidth, 36}; }
    void paint(QPainter &painter, const QRectF &rect) override {
        const ui::Theme &theme = ui::themeOf(context_.editor);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dot(rect.left(), rect.center().y() - 5, 10, 10);
        mindmap::paintDot(painter, dot, protocol::ServerNodeKind::problem, theme.mutedForeground);
        QFont font = context_.font;
        font.setPixelSize(14);
        const double width =
            std::min(mindmap::titleLineWidth(runs_, font) + 24, rect.width() - dot.width() - 4);
        const QRectF chip(dot.right() + 4, rect.top() + 2, std::max(0.0, width), rect.height() - 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.secondary);
        painter.drawRoundedRect(chip, 6, 6);
        mindmap::paintTitleLine(painter, runs_, font, chip.adjusted(12, 0, -12, 0),
                                theme.secondaryForeground);
        painter.restore();
    }

private:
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

QWidget *buildSolutionFlowPreview(const SolutionFlowCardArgs &args, QWidget *parent) {
    auto *card = new ui::FieldBox(parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(ui::space::lg, ui::space::lg, ui::space::lg, ui::space::lg);
    column->setSpacing(ui::space::sm);
    if (!hasFlow(args.contentArgs, args.scopeKind, args.scopeRefId)) {
        QLabel *empty = ui::plainLabel(QStringLiteral("暂无逻辑脉络内容"), card);
        empty->setObjectName(QStringLiteral("flowEmptyText"));
        empty->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(empty);
    }
    if (!args.contentArgs || !args.contentArgs->viewerReadonly) {
        auto *open =
            new ui::Button(QStringLiteral("进入逻辑脉络编辑器"), ui::ButtonVariant::outline, card);
        const QString scopeRefId = args.scopeRefId;
        const OpenFlowEditor openEditor = args.openEditor;
        QObject::connect(open, &QAbstractButton::clicked, card, [openEditor, scopeRefId] {
            if (openEditor)
                openEditor(scopeRefId);
        });
        column->addWidget(open, 0, Qt::AlignLeft);
    }
    return card;
}

std::shared_ptr<const rich_text::EmbedBuilder>
makeSolutionFlowEmbedBuilder(node_editing::ConstIndexPtr index, std::int64_t spectrumId,
                             node_editing::ContentInitArgsPtr contentArgs,
                             OpenFlowEditor openEditor, rich_text::EmbedBuilders embedBuilders) {
    SolutionFlowCardArgs args{protocol::SolutionFlowScopeKind::problem,
                              {},
                              spectrumId,
                              std::move(index),
                              std::move(contentArgs),
                              std::move(openEditor),
                              std::move(embedBuilders)};
    return std::make_shared<SolutionFlowEmbedBuilder>(std::move(args));
}

rich_text::EmbedBuilders buildViewerEmbedBuilders(std::weak_ptr<state::Container> container,
                                                  bool enableNodeTap) {
    (void)enableNodeTap;
    rich_text::EmbedBuilders builders = rich_content::getEmbedBuilder(std::nullopt, {});
    builders.push_back(std::make_shared<ViewerNodesEmbedBuilder>());
    builders.push_back(std::make_shared<formulas::MathEmbedBuilder>());
    builders.push_back(
        std::make_shared<rich_content::AuthorTodoEmbedBuilder>(std::move(container)));
    return builders;
}

}  // namespace node_content
