// The gallery of the painted flow items, light and dark: a five-step flow (grid, trunk,
// connectors, cards) with nothing, a segment and a summary selected; the stem card; narrative and
// logical cards at scales 1 and 0.5; the zoom column; the highlight overlay; proposition
// renderers. Written to build/gallery/flow_items-{flow,cards,overlay}-{light,dark}.png.

#include "flow_card_fixture.h"
#include "lib/ui/theme.h"
#include "services/node_editing/solution_flow/flow_layout_engine.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/solution_flow/canvas/flow_edge_painter.h"
#include "shared/solution_flow/proposition_content_renderer.h"
#include "shared/solution_flow/reader/proposition_highlight_overlay.h"
#include "support/drain_events.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace flow_cards;
using node_editing::FlowLayoutEngine;
using node_editing::FlowLayoutInput;
using solution_flow::FlowEdgePainter;
using solution_flow::FlowNodeCard;
using solution_flow::FlowNodeCardInputs;
using solution_flow::GridPainter;

// A picture embed that paints a fixed gradient, standing in for a stored image.
class PictureBuilder : public rich_text::EmbedBuilder {
public:
    // This key has to equal the embed name that pictureText writes, or the picture in the delta
    // would find no builder.
    std::string key() const override { return "picture"; }
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    std::unique_ptr<rich_text::EmbedView> build(const rich_text::EmbedContext &) const override {
        // The view ignores the width it is offered and the size of the rect it is given: size()
        // and paint() both use 200 by 90, so the space reserved and the area painted agree.
        class View : public rich_text::EmbedView {
        public:
            QSizeF size(qreal) override { return {200, 90}; }
            void paint(QPainter &painter, const QRectF &rect) override {
                const QRectF box(rect.topLeft(), QSizeF(200, 90));
                QLinearGradient ground(box.topLeft(), box.bottomRight());
                ground.setColorAt(0, QColor("#60a5fa"));
                ground.setColorAt(1, QColor("#a78bfa"));
                painter.fillRect(box, ground);
                painter.setPen(QPen(Qt::white, 3));
                painter.drawEllipse(box.center(), 28, 28);
            }
        };
        return std::make_unique<View>();
    }
};

// Adds the picture to the fixture's math builders, so a single list serves cards whose texts hold
// formulas, pictures or both.
rich_text::EmbedBuilders galleryBuilders() {
    auto builders = mathBuilders();
    builders.push_back(std::make_shared<PictureBuilder>());
    return builders;
}

// The payload is an empty object because PictureBuilder reads nothing from its context.
QString pictureText(const QString &before) {
    return deltaWithEmbed(before, "picture", delta::Json::object());
}

// The plain text is set in both cases. The delta is assigned only when rich text is passed, so a
// premise without a formula keeps the field's default.
std::shared_ptr<protocol::SolutionEvidenceItem> premise(const QString &text,
                                                        const QString &richText = {}) {
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->premiseSource = protocol::SolutionEvidencePremiseSource::manualInput;
    item->premiseText = text;
    if (!richText.isEmpty())
        item->premiseDelta = richText;
    return item;
}

// Two stages: all of two premises (one with a formula), then any of two.
std::shared_ptr<protocol::SolutionMatchClaim> twoStageClaim(std::optional<QUuid> target) {
    // The two stages use different relations, so one card shows both ways of joining premises.
    auto first = std::make_shared<protocol::SolutionEvidenceStage>();
    first->relation = protocol::SolutionEvidenceRelation::all;
    first->evidences = {premise(QStringLiteral("抛物线开口向上"),
                                deltaText(QStringLiteral("抛物线 "), QStringLiteral("y=ax^2+bx+c"),
                                          QStringLiteral(" 开口向上"))),
                        premise(QStringLiteral("对称轴在区间内"))};
    auto second = std::make_shared<protocol::SolutionEvidenceStage>();
    second->relation = protocol::SolutionEvidenceRelation::any;
    second->evidences = {premise(QStringLiteral("区间左端点更近")),
                         premise(QStringLiteral("区间右端点更近"))};
    // claimFor ties the claim to the target and the stages are then replaced here. Whether the
    // card can name the target depends on the index it is given, so the same claim serves the
    // matched and the unbound card.
    auto claim = claimFor(target);
    claim->stages = {first, second};
    return claim;
}

// The data that paintFlow draws: seven segments that share five step keys. paintFlow derives
// titles, degrees and the stem flag from positions in segments, so its order is part of the
// contract: 0 stem, 1 a, 2 note, 3 to 5 the branches, 6 the end.
struct GalleryFlow {
    // Must stay above index: members are initialised in declaration order, and the index is built
    // from this node.
    std::shared_ptr<protocol::ServerNode> child = childNode(QStringLiteral("二次函数的最值"));
    mindmap::MindmapIndex index{mindmap::MindmapIndex::Args{mindmap::NodeList{child}}};
    QList<SegmentPtr> segments;
    FlowLayoutInput input;

    GalleryFlow() {
        auto stem = logicalSegment();
        stem->stepKey = QStringLiteral("stem");
        auto a = logicalSegment(deltaText(QStringLiteral("配方得 "), QStringLiteral("y=(x-2)^2-1")),
                                deltaText(QStringLiteral("顶点为 "), QStringLiteral("(2,-1)")));
        a->stepKey = QStringLiteral("a");
        // The claim targets the node that the index holds, so this card has a matched node to
        // show.
        a->matchClaims = {twoStageClaim(child->id)};
        auto note = narrativeSegment(deltaText(QStringLiteral("先观察图像的对称性，再分类讨论。")));
        note->stepKey = QStringLiteral("note");
        QList<SegmentPtr> branches;
        // The three branches share the step key "cases", which puts them side by side in one step
        // instead of in three.
        for (const QString &text :
             {QStringLiteral("对称轴在区间左侧"), QStringLiteral("对称轴在区间内"),
              QStringLiteral("对称轴在区间右侧")}) {
            auto branch = logicalSegment(deltaText(text));
            branch->stepKey = QStringLiteral("cases");
            branches.append(branch);
        }
        // The empty first argument leaves the derivation without text, so this card has a
        // conclusion only.
        auto last =
            logicalSegment({}, deltaText(QStringLiteral("最小值为 "), QStringLiteral("-1")));
        last->stepKey = QStringLiteral("end");
        segments = {stem, a, note, branches[0], branches[1], branches[2], last};
        auto link = [](const SegmentPtr &from, const SegmentPtr &to) {
            auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
            edge->fromSegmentId = from->id;
            edge->toSegmentId = to->id;
            edge->edgeType = protocol::SolutionSegmentEdgeType::next;
            return edge;
        };
        input.segments = segments;
        // Two links lead from the stem to the note. The loop then adds a link into and out of each
        // branch, which makes eight edges in all.
        input.edges = {link(stem, a), link(a, note)};
        for (const auto &branch : branches) {
            input.edges.append(link(note, branch));
            input.edges.append(link(branch, last));
        }
        // The summary's key matches the step key of segment a. The same key returns in paintFlow
        // for the summary's size and in the test as the selected summary.
        auto summary = std::make_shared<protocol::SolutionStepSummary>();
        summary->stepKey = QStringLiteral("a");
        summary->summaryDelta = deltaText(QStringLiteral("得到顶点"));
        input.stepSummaries = {summary};
        input.allowAddSummary = true;
    }

    // Position 0 is the stem, whose card has a fixed header of its own, so the numbers seen on the
    // sheet start at 1 with segment a.
    QString titleOf(int i) const { return QStringLiteral("环节 %1").arg(i); }
};

// Lays the flow out, measures its cards, lays it out again with their sizes and paints it.
void paintFlow(QPainter &painter, const QRectF &target, const ui::Theme &theme, GalleryFlow &data,
               std::optional<QUuid> selectedSegment, std::optional<QString> selectedSummary) {
    // Card heights are known only after the cards are laid out, yet the layout needs them to place
    // the cards. Hence the two passes: a provisional layout, cards measured from it, then a second
    // layout with the real sizes and new cards made from that.
    FlowLayoutEngine engine;
    std::vector<std::unique_ptr<FlowNodeCard>> cards;
    // Clearing first means that the second call replaces the provisional cards instead of adding
    // to them.
    auto makeCards = [&](const node_editing::TrunkLayoutData &layout) {
        cards.clear();
        for (const auto &node : layout.nodeLayouts.nodes()) {
            FlowNodeCardInputs inputs;
            inputs.segment = node.segment;
            // The search compares segment pointers, so it relies on the layout passing on the very
            // objects that were put into the input. The position found drives the title, the
            // degrees and the stem flag.
            const int i = int(data.segments.indexOf(node.segment));
            inputs.title = data.titleOf(i);
            inputs.layoutNode = node;
            inputs.index = data.index;
            inputs.isSelected = selectedSegment && node.segment->id == *selectedSegment;
            // Written out by position instead of counted from the edges. Three links enter the
            // last segment, but 1 does as well there, because the header's badge for incoming
            // links depends on whether there are none.
            inputs.inDegree = i == 0 ? 0 : 1;
            // The note at position 2 branches three ways, the last segment ends the flow, and the
            // others lead on to one segment.
            inputs.outDegree = i == 2 ? 3 : (i == 6 ? 0 : 1);
            inputs.readOnly = false;
            inputs.showMatchedNode = true;
            inputs.onTap = [] {};
            // The stem gets an empty function, so it has no delete action. Spelling out the
            // std::function type gives the two arms of the conditional a common type.
            inputs.onDelete = i == 0 ? std::function<void()>() : [] {};
            inputs.embedBuilders = galleryBuilders();
            inputs.isStemAnalysis = i == 0;
            // One proposition has plain text and the other a delta with a formula, so the stem
            // card shows both kinds of row.
            if (i == 0)
                inputs.stemPropositions = node_editing::PropositionLedger{
                    proposition(QStringLiteral("函数在区间 [0, 3] 上有定义")),
                    proposition(QString(),
                                deltaText(QStringLiteral("二次项系数 "), QStringLiteral("a>0")))};
            auto card = std::make_unique<FlowNodeCard>(inputs, nullptr);
            card->setTheme(theme);
            // The layout call computes the size that is read through size() below.
            card->layout();
            cards.push_back(std::move(card));
        }
    };
    // The sizes inserted below stay in data.input, so a later call with the same data starts from
    // those of the previous call and then inserts its own.
    auto layout = engine.calculateLayout(data.input);
    makeCards(layout);
    for (const auto &card : cards)
        data.input.nodeSizes.insert(card->inputs().segment->id, card->size());
    // No summary is measured here, so its slot gets a set size.
    data.input.summarySizes.insert(QStringLiteral("a"), QSizeF(320, 60));
    const auto measured =
        std::make_shared<const node_editing::TrunkLayoutData>(engine.calculateLayout(data.input));
    // The cards of the first pass hold provisional offsets. New ones take their places from the
    // measured layout, which the edge painter below uses as well, so lines and cards meet.
    makeCards(*measured);

    // The extra 40 is split by the shift further down: 20 above the flow and 20 below it.
    const QSizeF canvas(640, measured->trunkBottom + 40);
    painter.save();
    painter.translate(target.topLeft());
    // Taking the smaller ratio keeps the proportions and fits both sides. In a column of 500 by
    // 1300 the width gives 500 / 640 = 0.78125, and the height takes over once the canvas is
    // taller than 1664.
    const double scale =
        std::min(target.width() / canvas.width(), target.height() / canvas.height());
    painter.scale(scale, scale);
    painter.fillRect(QRectF(QPointF(), canvas), theme.background);
    // Painted before the shift, so the grid covers the canvas from its top edge, and before the
    // edges and cards, so that it lies beneath them.
    GridPainter(theme).paint(painter, canvas);
    // The edges, the cards and the outlines all follow this shift; moving one of them above it
    // would put it 20 out of line with the rest.
    painter.translate(0, 20);
    FlowEdgePainter(measured, theme, selectedSegment, selectedSummary).paint(painter, canvas);
    for (const auto &card : cards)
        card->paint(painter);
    // The summary slot and the add-summary button belong to the canvas; outlined here for place.
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto &step : measured->steps) {
        QPen dashed(theme.mutedForeground, 1, Qt::DashLine);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        // The size is read on the strength of the offset alone, so the layout has to set the two
        // together.
        if (step.summaryOffset)
            painter.drawRoundedRect(QRectF(*step.summaryOffset, *step.summarySize), 8, 8);
        if (step.addSummaryButtonOffset)
            painter.drawRoundedRect(QRectF(*step.addSummaryButtonOffset, QSizeF(320, 36)), 8, 8);
    }
    // Drops the translation and the scale, so the next column starts again from sheet coordinates.
    painter.restore();
}

// The sheet has twice the pixels and a device pixel ratio of 2, so callers keep painting in
// logical units: 1500 by 1300 becomes 3000 by 2600 pixels. The ratio has to be set before a
// painter is opened on the image.
QImage sheetOf(QSize size, const ui::Theme &theme) {
    QImage sheet(size * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2);
    sheet.fill(theme.background);
    return sheet;
}

// The second entry becomes the suffix of the file name, so the two modes do not overwrite each
// other.
const std::pair<ui::Brightness, const char *> galleryModes[] = {{ui::Brightness::light, "light"},
                                                                {ui::Brightness::dark, "dark"}};

TEST(FlowItemsGallery, AFiveStepFlowWithNothingASegmentAndASummarySelected) {
    // GALLERY_DIR has to be a string literal macro, since it is joined to the file names at
    // compile time. mkpath also succeeds when the directory is already there.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const auto &[brightness, mode] : galleryModes) {
        const auto theme = ui::themeFor(ui::PaletteName::zinc, brightness);
        // New data for each mode, because paintFlow leaves card sizes in its input. The three
        // columns of one sheet do share it.
        GalleryFlow data;
        QImage sheet = sheetOf(QSize(1500, 1300), theme);
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFlow(painter, QRectF(0, 0, 500, 1300), theme, data, std::nullopt, std::nullopt);
        // Position 4 is the middle branch, so its connectors are highlighted between two dimmed
        // neighbours.
        paintFlow(painter, QRectF(500, 0, 500, 1300), theme, data, data.segments[4]->id,
                  std::nullopt);
        paintFlow(painter, QRectF(1000, 0, 500, 1300), theme, data, std::nullopt,
                  QStringLiteral("a"));
        // The painter must let go of the image before it is saved.
        painter.end();
        const QString file = QStringLiteral(GALLERY_DIR "/flow_items-flow-%1.png").arg(mode);
        ASSERT_TRUE(sheet.save(file)) << file.toStdString();
    }
}

TEST(FlowItemsGallery, StemNarrativeAndLogicalCardsAtTwoScales) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const auto &[brightness, mode] : galleryModes) {
        const auto theme = ui::themeFor(ui::PaletteName::zinc, brightness);
        GalleryFlow data;
        QImage sheet = sheetOf(QSize(1040, 1500), theme);
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        std::vector<std::unique_ptr<FlowNodeCard>> keep;
        // Takes the inputs by value, so resetting the offset leaves the caller's copy alone and
        // the point passed in is the only thing that places the card. The 100 in the size is
        // provisional; layout() returns the real height. The result is the height on the sheet, so
        // a card 300 high at scale 0.5 moves its column on by 150.
        auto place = [&](FlowNodeCardInputs inputs, QPointF at, double scale) {
            inputs.layoutNode.offset = QPointF();
            inputs.layoutNode.size = QSizeF(480, 100);
            auto card = std::make_unique<FlowNodeCard>(inputs, nullptr);
            card->setTheme(theme);
            const QSizeF size = card->layout();
            painter.save();
            painter.translate(at);
            painter.scale(scale, scale);
            card->paint(painter);
            painter.restore();
            keep.push_back(std::move(card));
            return size.height() * scale;
        };
        // Defaults shared by the cards of this sheet. One link in and one out keep the header free
        // of badges, and readOnly is left as it is, so the reader cards below switch it on
        // themselves.
        auto base = [&](SegmentPtr segment) {
            FlowNodeCardInputs inputs;
            inputs.segment = segment;
            inputs.title = QStringLiteral("环节 2");
            inputs.inDegree = 1;
            inputs.outDegree = 1;
            inputs.index = data.index;
            inputs.embedBuilders = galleryBuilders();
            inputs.showMatchedNode = true;
            return inputs;
        };
        // Each column keeps its own running height. Cards are 480 wide, so the left one spans x 20
        // to 500 and the right one 540 to 1020.
        double left = 20;
        double right = 20;
        // Stem card: the hint, then the propositions.
        auto stem = base(logicalSegment());
        // No propositions are set yet, which is what makes the first stem card show its hint. The
        // same inputs are then reused with a ledger.
        stem.isStemAnalysis = true;
        stem.onDelete = [] {};
        left += place(stem, {20, left}, 1) + 16;
        stem.isSelected = true;
        // The third proposition has neither text nor delta, so its row shows the placeholder for
        // an empty one.
        stem.stemPropositions = node_editing::PropositionLedger{
            proposition(QStringLiteral("函数在区间 [0, 3] 上有定义")),
            proposition(QString(), deltaText(QStringLiteral("二次项系数 "), QStringLiteral("a>0"))),
            proposition(QString())};
        left += place(stem, {20, left}, 1) + 16;
        // Read-only narrative card, unselected and selected.
        auto narrative =
            base(narrativeSegment(deltaText(QStringLiteral("先观察图像的对称性，"),
                                            QStringLiteral("x=2"), QStringLiteral(" 是对称轴。"))));
        // For a reader, a narrative card has no header until it is selected, so the two placements
        // of these inputs differ in more than the border.
        narrative.readOnly = true;
        left += place(narrative, {20, left}, 1) + 16;
        narrative.isSelected = true;
        left += place(narrative, {20, left}, 1) + 16;
        // Logical card with a two-stage narrative, formulas, a picture and a matched node.
        auto logical =
            logicalSegment(pictureText(QStringLiteral("由图像可知")),
                           deltaText(QStringLiteral("最小值为 "), QStringLiteral("f(2)=-1")));
        // The text reads "not shown". A logical card has no place for this field, so the words
        // turning up on the sheet would reveal that the wrong field is drawn.
        logical->narrativeDelta = deltaText(QStringLiteral("不显示"));
        logical->matchClaims = {twoStageClaim(data.child->id)};
        auto logicalInputs = base(logical);
        logicalInputs.readOnly = true;
        // With a preview action the matched node's chip takes presses itself; without one it is
        // for display only.
        logicalInputs.onPreviewNode = [](const auto &) {};
        left += place(logicalInputs, {20, left}, 1) + 16;
        // The same inputs at half scale beside the full-size card, so the two can be compared on
        // one sheet.
        right += place(logicalInputs, {540, right}, 0.5) + 16;
        // Unbound: the claim names no node in the index.
        auto unbound = logicalSegment(deltaText(QStringLiteral("推导 "), QStringLiteral("a^2")));
        // A fresh random id cannot be in the index, so the card falls back to its label for an
        // unbound node although the claim has a target.
        unbound->matchClaims = {twoStageClaim(QUuid::createUuid())};
        auto unboundInputs = base(unbound);
        unboundInputs.isSelected = true;
        unboundInputs.onDelete = [] {};
        right += place(unboundInputs, {540, right}, 1) + 16;
        painter.end();
        const QString file = QStringLiteral(GALLERY_DIR "/flow_items-cards-%1.png").arg(mode);
        ASSERT_TRUE(sheet.save(file)) << file.toStdString();
    }
}

TEST(FlowItemsGallery, ZoomColumnOverlayAndRenderers) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const auto &[brightness, mode] : galleryModes) {
        const auto theme = ui::themeFor(ui::PaletteName::zinc, brightness);
        QImage sheet = sheetOf(QSize(1160, 520), theme);
        QPainter painter(&sheet);

        // Several turns let events that were posted while handling earlier ones take effect before
        // the picture is taken. Drawing the children alone leaves out the host's own background,
        // so the sheet shows through around them.
        auto render = [&](QWidget &widget, QPoint at) {
            for (int turn = 0; turn < 3; ++turn)
                test_support::drainEvents();
            widget.render(&painter, at, QRegion(), QWidget::DrawChildren);
        };
        // The host has no parent, so the caller owns it. It carries a theme host, which lets the
        // widgets created inside it pick up this mode's theme.
        auto window = [&](QSize size) {
            auto host = std::make_unique<QWidget>();
            (new ui::ThemeHost(host.get()))->setTheme(theme, false);
            host->resize(size);
            return host;
        };

        // The zoom column.
        auto zoomHost = window({100, 240});
        // The controls are a child of the host, which deletes them. No layout manages them, so
        // adjustSize has to give them their size.
        auto *zoom = new solution_flow::FlowZoomControls({}, zoomHost.get());
        zoom->adjustSize();
        zoomHost->show();
        render(*zoomHost, {10, 10});

        // The overlay: the button normal and compact, the panel with three uses and with none.
        auto ledger = node_editing::PropositionLedger{
            proposition(QStringLiteral("开口向上的抛物线在顶点处取最小值")),
            proposition(QString(), deltaText(QStringLiteral("对称轴 "), QStringLiteral("x=2"))),
            proposition(QString())};
        auto flow = std::make_shared<protocol::SolutionFlow>();
        // Three segments cite the first proposition in their derivations.
        const QString cite =
            QStringLiteral(R"([{"insert":{"proposition":"{\"id\":\"%1\"}"}},{"insert":"\n"}])")
                .arg(ledger[0]->id.toString(QUuid::WithoutBraces));
        // Each segment has one citation of entry 0 as its derivation. That gives this entry its
        // three uses, while entry 2 is cited nowhere.
        for (int i = 0; i < 3; ++i)
            flow->segments.append(logicalSegment(cite));
        flow->propositionLedger = ledger;
        // The overlay receives a raw pointer, so the trackers live outside the lambda and outlast
        // the overlays. A separate tracker for each overlay keeps an expanded panel or an active
        // entry from carrying over to the next picture.
        std::vector<std::unique_ptr<node_editing::PropositionTracker>> trackers;
        auto overlayAt = [&](bool compact, std::optional<int> active, QPoint at) {
            trackers.push_back(std::make_unique<node_editing::PropositionTracker>());
            auto *tracker = trackers.back().get();
            auto host = window({280, 420});
            auto *overlay = new solution_flow::PropositionHighlightOverlay(
                {tracker, ledger, flow, compact, std::nullopt}, host.get());
            // The panel opens only for the variants that name an entry. next() is also called for
            // entry 2, so it has to cope with an entry that has no uses.
            if (active) {
                tracker->toggleExpanded();
                tracker->activate(ledger[*active]->id.toString(QUuid::WithoutBraces), *flow);
                tracker->next();
            }
            host->show();
            test_support::drainEvents();
            render(*host, at);
            // Deleted while its host and tracker still exist. Qt takes a deleted child out of its
            // parent, so the host does not delete it a second time.
            delete overlay;
        };
        // The first two hosts overlap, spanning x 250 to 530 and 330 to 610. That works because
        // their backgrounds are not drawn. The panels at 580 and 870 are 280 wide and stay apart.
        overlayAt(false, std::nullopt, {250, 0});
        overlayAt(true, std::nullopt, {330, 0});
        overlayAt(false, 0, {580, 60});
        overlayAt(false, 2, {870, 60});

        // Renderers: a prefix with a formula, plain text, empty text.
        auto renderers = window({220, 200});
        auto *column = new QVBoxLayout(renderers.get());
        QFont font;
        font.setPixelSize(13);
        // The third entry has no content, so its renderer falls back to the placeholder text
        // passed along with the bullet.
        for (const auto &entry : ledger)
            column->addWidget(new solution_flow::PropositionContentRenderer(
                *entry,
                {{font, std::nullopt}, 3, QStringLiteral("• "), QStringLiteral("（空命题）")},
                renderers.get()));
        renderers->show();
        render(*renderers, {10, 300});
        painter.end();
        const QString file = QStringLiteral(GALLERY_DIR "/flow_items-overlay-%1.png").arg(mode);
        ASSERT_TRUE(sheet.save(file)) << file.toStdString();
    }
}

}  // namespace
