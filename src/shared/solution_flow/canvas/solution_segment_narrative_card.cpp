/*
 * Lays out and paints the body of a solution segment: either its narrative alone, or the
 * conditions of its first claim, the matched child node, the derivation and the conclusion.
 * setInputs takes the data in and keeps a parsed document per text. heightForWidth turns that into
 * rows and rectangles in card coordinates, which painting, hit testing and the cursor then read,
 * so it has to run before them and again after a changed signal. Layout only measures the text
 * areas; the document items that draw them and take the pointer are made on demand and can be
 * dropped and made again.
 */
#include "shared/solution_flow/canvas/solution_segment_narrative_card.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_item.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/icons.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/condition_narrative_generator.h"
#include "shared/mindmap/views/dot.h"
#include "shared/rich_content/quill_editor_wiring.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

namespace solution_flow {

namespace {

const QString noNarrativeText = QStringLiteral("暂无叙述内容");
const QString matchedNodeTitle = QStringLiteral("这对应了子节点：");
const QString unboundNodeText = QStringLiteral("未绑定关联节点");
const QString derivationTitle = QStringLiteral("由此，我们进行如下推导：");
const QString outputTitle = QStringLiteral("最终得出：");
const QString bulletText = QStringLiteral("• ");

constexpr int dotSide = 10;
constexpr int dotGap = 4;
constexpr double sectionIconSide = 14;

QColor alphaOf(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The card's fixed lines (headings, the bullet, the usual condition sentence) laid out once per
// text, font and width for all cards: a long flow lays out thousands of the same few lines.
QHash<QString, PaintedText> &fixedTexts() {
    static QHash<QString, PaintedText> laidOut;
    // A static's initialiser runs once, so the clean-up is registered a single time however often
    // this is called.
    static const bool cleared = [] {
        // Their fonts must go before the application's font engines do.
        qAddPostRoutine([] { fixedTexts().clear(); });
        return true;
    }();
    (void)cleared;
    return laidOut;
}

// Returns a copy, so a caller can set place and colour on it while the shared entry keeps its
// defaults.
PaintedText fixedText(const QString &text, const QFont &font, double width) {
    auto &laidOut = fixedTexts();
    // The separator keeps the three parts apart, and 17 significant digits tell any two different
    // doubles apart, so each width gets its own entry.
    const QString key = text + QLatin1Char('\x1f') + font.key() + QLatin1Char('\x1f') +
                        QString::number(width, 'g', 17);
    const auto found = laidOut.constFind(key);
    if (found != laidOut.cend())
        return *found;
    // Emptying the whole cache at 512 entries bounds it without tracking use; a text still needed
    // is simply laid out again when next asked for.
    if (laidOut.size() >= 512)
        laidOut.clear();
    return *laidOut.insert(key, layoutPlainText(text, font, width));
}

// The conditions' lines laid out once per line, font and width for all cards: the steps of a
// flow cite the same propositions and premises, and each card would lay out the same lines.
mindmap::TitleLayout conditionLineLayout(const QString &line, const QFont &font, double width) {
    static QHash<QString, mindmap::TitleLayout> laidOut;
    static const bool cleared = [] {
        // Their fonts must go before the application's font engines do.
        qAddPostRoutine([] { laidOut.clear(); });
        return true;
    }();
    (void)cleared;
    // A long premise is laid out where it stands rather than held.
    if (line.size() > 4096)
        return mindmap::layoutTitle(rich_text::titleRuns(line), font, width, std::nullopt,
                                    mindmap::TitleOverflow::ellipsis);
    const QString key = line + QLatin1Char('\x1f') + font.key() + QLatin1Char('\x1f') +
                        QString::number(width, 'g', 17);
    const auto found = laidOut.constFind(key);
    if (found != laidOut.cend())
        return *found;
    if (laidOut.size() >= 512)
        laidOut.clear();
    return *laidOut.insert(key,
                           mindmap::layoutTitle(rich_text::titleRuns(line), font, width,
                                                std::nullopt, mindmap::TitleOverflow::ellipsis));
}

// Holds plain numbers rather than laid out text, so unlike the two caches above it needs no
// clean-up when the application ends.
double advanceOf(const QString &text, const QFont &font) {
    static QHash<QString, double> advances;
    const QString key = text + QLatin1Char('\x1f') + font.key();
    const auto found = advances.constFind(key);
    if (found != advances.cend())
        return *found;
    if (advances.size() >= 64)
        advances.clear();
    return *advances.insert(key, QFontMetricsF(font).horizontalAdvance(text));
}

// A missing text reads as an empty one. The result is a reference, either to the static or into
// the argument, so the argument has to outlive its use.
const QString &textOf(const std::optional<QString> &text) {
    static const QString empty;
    return text ? *text : empty;
}

}  // namespace

// Segments compare by pointer and indexes by shared data, which keeps the check cheap for a long
// flow; equal content in another object counts as a change. onPreviewNode is left out because
// std::function values cannot be compared, so setInputs replaces it even when this returns true.
bool sameNarrativeCard(const NarrativeCardInputs &a, const NarrativeCardInputs &b) {
    const bool sameIndex = a.index.has_value() == b.index.has_value() &&
                           (!a.index || a.index->sharesDataWith(*b.index));
    return a.segment == b.segment && sameIndex && a.waitingNodes == b.waitingNodes &&
           a.showMatchedNode == b.showMatchedNode && a.readOnly == b.readOnly &&
           a.embedBuilders == b.embedBuilders && a.propositionLedger == b.propositionLedger;
}

// One text of the segment with everything derived from it. A new text gets a new memo, so the
// document, controller, item and measured height in one memo belong to the same text.
struct SolutionSegmentNarrativeCard::Memo {
    QString text;
    delta::Delta document;
    std::unique_ptr<rich_text::Controller> controller;
    std::unique_ptr<rich_text::DocumentItem> item;
    // The last height measured and the width it was measured at: kept while the item goes and
    // comes back, so a card scrolled away keeps the size its item last had.
    std::optional<std::pair<double, double>> measured;
    // How often this field has been parsed; remember carries the count over from memo to memo.
    int builds = 0;

    // Made with the text's first item, or when asked for: most texts of a long flow are only
    // measured.
    rich_text::Controller &ensureController() {
        if (!controller) {
            controller = std::make_unique<rich_text::Controller>(
                document, rich_text::TextSelection::collapsed(0));
            controller->setReadOnly(true);
        }
        return *controller;
    }

    // The item was built on the controller's pointer, so it goes before the controller is
    // disposed.
    ~Memo() {
        item.reset();
        if (controller)
            controller->dispose();
    }
};

// Either a text or an icon: paint draws the icon if there is one and ignores the text, so a
// heading with an icon takes two rows.
struct SolutionSegmentNarrativeCard::Row {
    PaintedText text;
    std::optional<ui::IconKind> icon;
    QRectF iconRect;
};

SolutionSegmentNarrativeCard::SolutionSegmentNarrativeCard(NarrativeCardInputs inputs,
                                                           QObject *parent)
    : QObject(parent)
    , theme_(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light))
    , baseFont_(QApplication::font()) {
    // With no memos yet this takes the full path, so the documents, the item options and the
    // measurer exist before the first layout.
    setInputs(std::move(inputs));
}

SolutionSegmentNarrativeCard::~SolutionSegmentNarrativeCard() = default;

void SolutionSegmentNarrativeCard::setInputs(NarrativeCardInputs inputs) {
    // A flow of many cards hands every card its inputs on each edit; most stay as they were.
    if (memos_[0] && sameNarrativeCard(inputs, inputs_)) {
        inputs_.onPreviewNode = std::move(inputs.onPreviewNode);
        return;
    }
    // The item options are built from these two inputs alone; after other changes the options and
    // the measurer stay as they are.
    const bool pointerChanged = !memos_[0] || inputs.readOnly != inputs_.readOnly ||
                                inputs.embedBuilders != inputs_.embedBuilders;
    inputs_ = std::move(inputs);
    // The conditions come from the segment's stages and the proposition ledger. Either may have
    // changed here, and the check in heightForWidth looks only at width and font, so they have to
    // be cleared.
    conditions_.reset();
    const auto *segment = inputs_.segment.get();
    remember(NarrativeField::derivation, segment ? textOf(segment->derivationDelta) : QString());
    remember(NarrativeField::output, segment ? textOf(segment->outputDelta) : QString());
    remember(NarrativeField::narrative, segment ? textOf(segment->narrativeDelta) : QString());
    if (pointerChanged)
        rebuildItems();
    resolveMatchedNode();
    emit changed();
}

// An unchanged text keeps its memo with the item and the measured height, so an edit to the
// derivation does not cost the conclusion a new parse or measurement.
void SolutionSegmentNarrativeCard::remember(NarrativeField field, const QString &text) {
    auto &memo = memos_[std::size_t(field)];
    if (memo && memo->text == text)
        return;
    dropItem(field);
    const int builds = memo ? memo->builds : 0;
    memo = std::make_unique<Memo>();
    memo->builds = builds + 1;
    memo->text = text;
    memo->document = rich_text::titleToDocument(text);
}

// Sets the options that later items are made with and drops the items that no longer fit them; it
// makes none itself.
void SolutionSegmentNarrativeCard::rebuildItems() {
    rich_text::DocumentItemOptions options;
    const auto wiring = inputs_.readOnly ? rich_content::buildReadonlyCopyFixQuillEditorWiring()
                                         : rich_content::bareQuillEditorWiring();
    options.config.embedBuilders = inputs_.embedBuilders;
    options.config.unknownEmbedBuilder = wiring.unknownEmbedBuilder;
    if (wiring.shortcuts)
        options.config.shortcuts = *wiring.shortcuts;
    options.config.offeredKeys.clear();
    // Text can be selected and takes the pointer only on a read-only card; on an editable one
    // cursorAt leaves the arrow over it.
    options.selectable = inputs_.readOnly;
    options.acceptsPointer = inputs_.readOnly;
    options.uniformPixelSize = textPixels;
    itemOptions_ = std::move(options);
    // Heights already measured hold as long as the measurer matches the new options. Once it is
    // replaced, they would mix two ways of measuring, so they go with it.
    if (!measurer_ || !measurer_->measuresAs(itemOptions_)) {
        measurer_ = rich_text::DocumentItemMeasurer::shared(itemOptions_);
        for (auto &memo : memos_)
            if (memo)
                memo->measured.reset();
    }
    // Items are made when their area is first painted: most cards show one or two of the three,
    // and most cards of a long flow are off screen.
    for (auto &memo : memos_)
        if (memo && memo->item &&
            (memo->item->options().selectable != itemOptions_.selectable ||
             memo->item->options().config.embedBuilders != itemOptions_.config.embedBuilders))
            dropItem(NarrativeField(&memo - memos_.data()));
}

// Takes only the item away. The document, the controller and the height stay in the memo, so
// itemFor can make another item on the same controller.
void SolutionSegmentNarrativeCard::dropItem(NarrativeField field) {
    auto &memo = memos_[std::size_t(field)];
    if (!memo || !memo->item)
        return;
    if (pressedField_ != field) {
        memo->item.reset();
        return;
    }
    // The pressed item may be inside its own handler (a tap that changed the flow): it goes
    // once the event is over.
    memo->item->disconnect(this);
    // Releasing it leaves the memo without an item at once, while the object itself lives until
    // control is back in the event loop. It was disconnected first, so it no longer signals this
    // card in between.
    memo->item.release()->deleteLater();
}

// Makes the item on first use and returns the same one until it is dropped. The field's memo must
// exist, which setInputs sees to for each field.
rich_text::DocumentItem &SolutionSegmentNarrativeCard::itemFor(NarrativeField field) const {
    auto &memo = *memos_[std::size_t(field)];
    if (!memo.item) {
        // Painting and the const accessors make it too: the item is a cache of the text's
        // layout, not part of what the card shows.
        auto *self = const_cast<SolutionSegmentNarrativeCard *>(this);
        memo.item =
            std::make_unique<rich_text::DocumentItem>(&memo.ensureController(), itemOptions_);
        memo.item->setTextColor(theme_.foreground);
        memo.item->setSelectionColor(alphaOf(theme_.primary, 0.25));
        // Laid out before it is connected: its first layout is no change to report.
        const auto &area = areas_[std::size_t(field)];
        // Any difference counts, a shorter item too: an area laid out 120 high whose item now
        // comes to 200, or to 90, has the card measured again. A field without an area has nothing
        // to compare with.
        const bool grew = area && memo.item->heightForWidth(area->width()) != area->height();
        connect(memo.item.get(), &rich_text::DocumentItem::changed, self,
                &SolutionSegmentNarrativeCard::changed);
        connect(memo.item.get(), &rich_text::DocumentItem::repaintNeeded, self,
                &SolutionSegmentNarrativeCard::repaintNeeded);
        // Content that took other room since it was measured (a picture arrived) measures the
        // card again, after the paint that made the item.
        if (grew)
            QMetaObject::invokeMethod(
                self, [self] { emit self->changed(); }, Qt::QueuedConnection);
    }
    return *memo.item;
}

// Asks the live item first, since its content may have changed size; then the last height, if it
// was taken at exactly this width; and only then the shared measurer, which needs no item.
// Whatever the source, the result is remembered, so dropping the item later does not change the
// card's height.
double SolutionSegmentNarrativeCard::measureArea(NarrativeField field, double width) {
    auto &memo = *memos_[std::size_t(field)];
    double height = 0;
    if (memo.item)
        height = memo.item->heightForWidth(width);
    else if (memo.measured && memo.measured->first == width)
        height = memo.measured->second;
    else
        height = measurer_->heightForWidth(memo.text, memo.document, width);
    memo.measured = std::pair(width, height);
    return height;
}

int SolutionSegmentNarrativeCard::documentItemCount() const {
    int count = 0;
    for (const auto &memo : memos_)
        count += memo && memo->item ? 1 : 0;
    return count;
}

// The measured heights stay with the memos, so a card whose items were released still lays out to
// the same size at the same width, without making them again.
void SolutionSegmentNarrativeCard::releaseItems() {
    for (std::size_t i = 0; i < memos_.size(); ++i)
        if (pressedField_ != NarrativeField(i))
            dropItem(NarrativeField(i));
}

void SolutionSegmentNarrativeCard::setTheme(const ui::Theme &theme) {
    if (theme == theme_)
        return;
    theme_ = theme;
    // An item is given its colours when it is made, so those already there have to be told; later
    // ones read theme_ in itemFor.
    for (auto &memo : memos_)
        if (memo && memo->item) {
            memo->item->setTextColor(theme_.foreground);
            memo->item->setSelectionColor(alphaOf(theme_.primary, 0.25));
        }
    emit repaintNeeded();
}

void SolutionSegmentNarrativeCard::setBaseFont(const QFont &font) {
    baseFont_ = font;
    // These lines were laid out in the former font.
    conditions_.reset();
    emit changed();
}

bool SolutionSegmentNarrativeCard::isEmpty(NarrativeField field) const {
    // Only the closing line break: nothing to read.
    return memos_[std::size_t(field)]->document.length() <= 1;
}

// Follows the first claim alone to the node it names, looking in the index and then, if it is not
// there, among the waiting nodes. The result is null without a segment, a claim, a target or an
// index; with no index the waiting nodes are not asked either.
void SolutionSegmentNarrativeCard::resolveMatchedNode() {
    matchedNode_ = nullptr;
    const auto *segment = inputs_.segment.get();
    if (!segment || segment->matchClaims.isEmpty() || !inputs_.index)
        return;
    const auto &claim = segment->matchClaims.front();
    if (!claim || !claim->targetSubtypeNodeId)
        return;
    matchedNode_ = inputs_.index->nodeMap().value(*claim->targetSubtypeNodeId);
    if (!matchedNode_)
        matchedNode_ = inputs_.waitingNodes.value(*claim->targetSubtypeNodeId);
}

// Stacks the parts from top to bottom, with y as the running lower edge. What the former layout
// left is cleared first, because a rectangle that has a value is what tells paint and hit testing
// that its part is shown.
double SolutionSegmentNarrativeCard::heightForWidth(double width) {
    rows_.clear();
    divider_.reset();
    box_.reset();
    chip_.reset();
    dot_.reset();
    chipLayout_.reset();
    areas_ = {};
    const auto *segment = inputs_.segment.get();
    const bool narrative = segment && segment->type == protocol::SolutionSegmentType::narrative;
    const double margin = narrative ? 12 : 16;
    // At a width of 480 a narrative card has 480 - 24 = 456 for its content and a step card 480 -
    // 32 = 448. The lower bound keeps the room positive when the width is smaller than the
    // margins.
    const double inner = std::max(1.0, width - 2 * margin);
    const QFont body = flowFont(baseFont_, textPixels);
    double y = margin;

    // Places the text at the current y but leaves y alone: the caller adds the returned height.
    // addArea below moves y itself, so adding a height after it would count the area twice.
    auto addText = [&](PaintedText text, double x, const QColor &color) {
        text.topLeft = QPointF(x, y);
        text.color = color;
        const double height = text.height();
        rows_.push_back(Row{std::move(text), std::nullopt, {}});
        return height;
    };
    auto addArea = [&](NarrativeField field) {
        const double height = measureArea(field, inner);
        areas_[std::size_t(field)] = QRectF(margin, y, inner, height);
        y += height;
    };

    // Without a segment the narrative text is empty, so such a card shows the placeholder and
    // returns here; below this block segment is never null.
    if (narrative || !segment) {
        if (!isEmpty(NarrativeField::narrative))
            addArea(NarrativeField::narrative);
        else
            y += addText(fixedText(noNarrativeText, body, inner), margin, theme_.mutedForeground);
        size_ = QSizeF(width, y + margin);
        return size_.height();
    }

    // 1. The conditions of the first claim.
    // The advance: the bullet's space belongs to the gap before the line.
    const double bulletWidth = advanceOf(bulletText, body);
    // The lines stand 8 in from the margin and behind the bullet: an inner width of 448 and a
    // bullet advance of 10 leave 430.
    const double conditionWidth = std::max(1.0, inner - 8 - bulletWidth);
    // Kept between layouts, as generating and laying out these lines is needed again only for
    // another width or font; new inputs clear them in setInputs.
    if (!conditions_ || conditions_->lineWidth != conditionWidth || conditions_->font != body) {
        QList<std::shared_ptr<protocol::SolutionEvidenceStage>> stages;
        // If the first claim is missing or null, stages stays empty and the generator is still
        // asked, so the header has a single source.
        if (!segment->matchClaims.isEmpty() && segment->matchClaims.front())
            stages = segment->matchClaims.front()->stages;
        const auto narrativeResult = node_editing::ConditionNarrativeGenerator::generateFromStages(
            stages, inputs_.propositionLedger);
        Conditions made{conditionWidth, body, narrativeResult.header, {}};
        for (const auto &line : narrativeResult.lines)
            made.lines.push_back(conditionLineLayout(line, body, conditionWidth));
        conditions_ = std::move(made);
    }
    y += addText(fixedText(conditions_->header, flowFont(baseFont_, textPixels, 600), inner),
                 margin, theme_.foreground);
    if (!conditions_->lines.empty()) {
        y += 4;
        const double left = margin + 8;
        const PaintedText bullet = fixedText(bulletText, body, inner);
        // The least height of a row. With textPixels at 14 it would be 21: a text 17 high is
        // centred 2 below the top of its row, while one 40 high starts at the top and makes the
        // row 40 high.
        const double lineHeight = 1.5 * textPixels;
        for (const auto &line : conditions_->lines) {
            PaintedText title{line, {}, {}};
            const double rowHeight = std::max(lineHeight, title.height());
            PaintedText mark = bullet;
            // Centred in the first line's height, not in the whole row, so the bullet stays beside
            // the first line when the text wraps.
            mark.topLeft = QPointF(left, y + (lineHeight - bullet.height()) / 2);
            mark.color = theme_.mutedForeground;
            rows_.push_back(Row{mark, std::nullopt, {}});
            title.topLeft =
                QPointF(left + bulletWidth, y + std::max(0.0, (lineHeight - title.height()) / 2));
            title.color = theme_.mutedForeground;
            rows_.push_back(Row{std::move(title), std::nullopt, {}});
            y += rowHeight;
        }
    }

    // 2. The matched child node.
    if (inputs_.showMatchedNode) {
        y += 12;
        // The height of the box is known only after its content, so its top is held here and the
        // rectangle is made at the end, with 8 of padding above and below.
        const double boxTop = y;
        y += 8;
        // Takes off 10 of padding on either side: 448 leaves 428.
        const double boxInner = std::max(1.0, inner - 20);
        y += addText(fixedText(matchedNodeTitle, flowFont(baseFont_, textPixels, 600), boxInner),
                     margin + 10, theme_.primary);
        y += 6;
        if (matchedNode_) {
            mindmap::NodeButton button(matchedNode_);
            // The dot and its gap take 10 + 4, so of 428 the button gets 414. Dot and button are
            // then both centred on the taller of the two.
            const auto geometry = button.layout(baseFont_, boxInner - dotSide - dotGap);
            const double rowHeight = std::max<double>(dotSide, geometry.size.height());
            dot_ = QRectF(margin + 10, y + (rowHeight - dotSide) / 2, dotSide, dotSide);
            chip_ = QRectF(QPointF(margin + 10 + dotSide + dotGap,
                                   y + (rowHeight - geometry.size.height()) / 2),
                           geometry.size);
            // Kept for paint, which draws the button from this same geometry, so the picture and
            // the rectangle that takes the press agree.
            chipLayout_ = geometry;
            y += rowHeight;
        } else {
            y += addText(fixedText(unboundNodeText, flowFont(baseFont_, 12), boxInner), margin + 10,
                         theme_.mutedForeground);
        }
        y += 8;
        box_ = QRectF(margin, boxTop, inner, y - boxTop);
    }

    // 3 to 5. The divider, the derivation and the conclusion.
    const bool derivation = !isEmpty(NarrativeField::derivation);
    const bool output = !isEmpty(NarrativeField::output);
    // The divider and its gaps come only when a section follows, so a card that ends with its
    // conditions or the matched node has no loose line at the bottom.
    if (derivation || output) {
        y += 12;
        divider_ = QRectF(margin, y, inner, 1);
        y += 1 + 12;
    }
    // Adds an icon row, a heading row and the text area 4 below them. Icon and heading are centred
    // on the taller of the two: beside a heading 18 high the 14 high icon starts 2 lower. The
    // heading's width leaves out the icon and the gap of 4.
    auto addSection = [&](ui::IconKind icon, const QString &title, NarrativeField field) {
        PaintedText heading =
            fixedText(title, flowFont(baseFont_, 12, 600), inner - sectionIconSide - 4);
        const double rowHeight = std::max(sectionIconSide, heading.height());
        rows_.push_back(Row{{},
                            icon,
                            QRectF(margin, y + (rowHeight - sectionIconSide) / 2, sectionIconSide,
                                   sectionIconSide)});
        heading.topLeft =
            QPointF(margin + sectionIconSide + 4, y + (rowHeight - heading.height()) / 2);
        heading.color = theme_.mutedForeground;
        rows_.push_back(Row{std::move(heading), std::nullopt, {}});
        y += rowHeight + 4;
        addArea(field);
    };
    if (derivation) {
        addSection(ui::IconKind::lightbulb, derivationTitle, NarrativeField::derivation);
        // This gap separates two sections, so a derivation without a conclusion gets none.
        if (output)
            y += 12;
    }
    if (output)
        addSection(ui::IconKind::checkCircle, outputTitle, NarrativeField::output);
    size_ = QSizeF(width, y + margin);
    // Every card of a long flow keeps its rows: none keeps the room the vector grew into.
    rows_.shrink_to_fit();
    return size_.height();
}

// Draws what the last heightForWidth placed, shifted to topLeft. The box and the divider come
// first so that the texts lie over them.
void SolutionSegmentNarrativeCard::paint(QPainter &painter, const QPointF &topLeft) const {
    painter.save();
    painter.translate(topLeft);
    painter.setRenderHint(QPainter::Antialiasing);
    if (box_) {
        painter.setPen(QPen(alphaOf(theme_.primary, 0.2), 1));
        painter.setBrush(alphaOf(theme_.primary, 0.08));
        // Half a pixel in on each side keeps the outline, which is 1 wide and centred on its path,
        // within the box.
        painter.drawRoundedRect(box_->adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    if (divider_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(alphaOf(theme_.border, 0.5));
        painter.drawRect(*divider_);
    }
    for (const auto &row : rows_) {
        if (row.icon)
            ui::paintIcon(painter, *row.icon, row.iconRect, theme_.mutedForeground);
        else
            paintText(painter, row.text);
    }
    if (dot_ && matchedNode_)
        mindmap::paintDot(painter, *dot_, matchedNode_->kind,
                          mindmap::dotColor(matchedNode_->kind, theme_));
    if (chip_ && chipLayout_) {
        mindmap::NodeButton button(matchedNode_);
        button.syncState = mindmap::NodeSyncVisualState::synced;
        painter.save();
        painter.translate(chip_->topLeft());
        button.paint(painter, *chipLayout_, theme_, baseFont_, {false, chipPressed_});
        painter.restore();
    }
    // Painting is what usually brings an item into being. Only fields that the layout gave an area
    // are asked, so a field that is not shown gets no item here.
    for (std::size_t i = 0; i < areas_.size(); ++i)
        if (areas_[i])
            itemFor(NarrativeField(i)).paint(painter, areas_[i]->topLeft());
    painter.restore();
}

std::optional<QRectF> SolutionSegmentNarrativeCard::matchedNodeChipRect() const {
    return chip_;
}

std::optional<QRectF> SolutionSegmentNarrativeCard::areaRect(NarrativeField field) const {
    return areas_[std::size_t(field)];
}

// Makes the item if there is none, even for a field without an area, so the result is never null.
// The pointer holds only until the item is dropped, by releaseItems or a new text for instance.
rich_text::DocumentItem *SolutionSegmentNarrativeCard::area(NarrativeField field) {
    return &itemFor(field);
}

// Belongs to the field's memo: a new text for the field disposes this controller and makes another
// when needed.
rich_text::Controller *SolutionSegmentNarrativeCard::controller(NarrativeField field) const {
    return &memos_[std::size_t(field)]->ensureController();
}

int SolutionSegmentNarrativeCard::documentBuilds(NarrativeField field) const {
    return memos_[std::size_t(field)]->builds;
}

// Rows, chip and areas are held apart, so the reading order is rebuilt from their positions.
// Reading the areas makes their items if they are not there yet.
QStringList SolutionSegmentNarrativeCard::shownTexts() const {
    struct Entry {
        double y;
        double x;
        QString text;
    };
    std::vector<Entry> entries;
    for (const auto &row : rows_)
        if (!row.icon)
            entries.push_back({row.text.topLeft.y(), row.text.topLeft.x(), row.text.text()});
    if (chip_ && matchedNode_)
        entries.push_back(
            {chip_->top(), chip_->left(), rich_text::titleDeltaToPlainText(matchedNode_->title)});
    for (std::size_t i = 0; i < areas_.size(); ++i)
        if (areas_[i]) {
            const auto &document = itemFor(NarrativeField(i)).textDocument();
            entries.push_back({areas_[i]->top(), areas_[i]->left(), document->toPlainText()});
        }
    // By top edge, then by left edge; the stable sort leaves entries at the same place in the
    // order they were added.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    QStringList texts;
    for (const auto &entry : entries)
        texts.append(entry.text);
    return texts;
}

// Takes card coordinates, as last laid out. The layout stacks the areas with headings between
// them, so the first hit is the answer.
std::optional<NarrativeField> SolutionSegmentNarrativeCard::fieldAt(const QPointF &point) const {
    for (std::size_t i = 0; i < areas_.size(); ++i)
        if (areas_[i] && areas_[i]->contains(point))
            return NarrativeField(i);
    return std::nullopt;
}

Qt::CursorShape SolutionSegmentNarrativeCard::cursorAt(const QPointF &point) const {
    // The hand appears under the same conditions as those under which mousePress takes the chip.
    if (chip_ && chip_->contains(point) && inputs_.onPreviewNode)
        return Qt::PointingHandCursor;
    if (const auto field = fieldAt(point)) {
        // An item counts from its own upper left corner, so the area's place is taken off, as in
        // the mouse handlers below.
        if (itemOptions_.acceptsPointer)
            return itemFor(*field).cursorAt(point - areas_[std::size_t(*field)]->topLeft());
    }
    return Qt::ArrowCursor;
}

// Offers the press to the chip and then to the text under it. False means that neither took it and
// the caller may use it otherwise.
bool SolutionSegmentNarrativeCard::mousePress(const QPointF &point,
                                              Qt::KeyboardModifiers modifiers) {
    // A press elsewhere ends a selection made before.
    for (std::size_t i = 0; i < areas_.size(); ++i)
        if (memos_[i]->item && memos_[i]->item->options().selectable &&
            (!areas_[i] || !areas_[i]->contains(point)))
            memos_[i]->item->clearSelection();
    if (chip_ && chip_->contains(point) && inputs_.onPreviewNode) {
        chipPressed_ = true;
        emit repaintNeeded();
        return true;
    }
    const auto field = fieldAt(point);
    if (!field)
        return false;
    auto *item = &itemFor(*field);
    if (!item->mousePress(point - areas_[std::size_t(*field)]->topLeft(), modifiers))
        return false;
    // Set only once the item has taken the press. From here on moves and the release go to this
    // field wherever the pointer is, and dropItem defers deleting its item.
    pressedField_ = field;
    return true;
}

// Follows the press rather than the pointer, so a drag that leaves the area still reaches the item
// it began in. With the chip pressed the move counts as taken but does nothing.
bool SolutionSegmentNarrativeCard::mouseMove(const QPointF &point) {
    if (!pressedField_)
        return chipPressed_;
    // A layout during the drag may have taken the area away; its corner then counts as the card's
    // origin.
    return itemFor(*pressedField_)
        .mouseMove(point - areas_[std::size_t(*pressedField_)].value_or(QRectF()).topLeft());
}

bool SolutionSegmentNarrativeCard::mouseRelease(const QPointF &point) {
    if (chipPressed_) {
        // Cleared before the handler runs, so a handler that changes the flow finds the chip
        // already released.
        chipPressed_ = false;
        emit repaintNeeded();
        // Works like a button: the preview opens only if the pointer is still over the chip. A
        // release elsewhere is consumed all the same, since the press was taken here.
        if (chip_ && chip_->contains(point) && inputs_.onPreviewNode && matchedNode_)
            inputs_.onPreviewNode(matchedNode_);
        return true;
    }
    if (!pressedField_)
        return false;
    // The field stays pressed until the item is done: a tap it runs may move the view far
    // away, and the host lets far items go, but not a pressed one.
    const auto field = *pressedField_;
    const bool taken = itemFor(field).mouseRelease(
        point - areas_[std::size_t(field)].value_or(QRectF()).topLeft());
    pressedField_.reset();
    return taken;
}

// The key goes to the first item that has something selected; with no selection it is left to the
// caller. A press clears the selections outside the area it hits, so the choice is seldom in
// doubt.
bool SolutionSegmentNarrativeCard::keyPress(QKeyEvent *event) {
    for (auto &memo : memos_)
        if (memo->item && memo->item->selection().isValid() &&
            !memo->item->selection().isCollapsed())
            return memo->item->keyPress(event);
    return false;
}

// Asks only the items that exist and makes none.
void SolutionSegmentNarrativeCard::placeLiveEmbeds(QWidget *host, const QTransform &cardToHost) {
    for (std::size_t i = 0; i < areas_.size(); ++i) {
        auto *item = memos_[i]->item.get();
        if (!item || !item->hasLiveEmbeds())
            continue;
        const QPointF at = areas_[i] ? areas_[i]->topLeft() : QPointF();
        // The shift to the area applies first and the card's transform after it: for an area at
        // (16, 40) and a transform that scales by 2, the item's origin lands at (32, 80). An item
        // whose area is gone is passed false as its last argument.
        item->placeLiveEmbeds(host, QTransform::fromTranslate(at.x(), at.y()) * cardToHost,
                              areas_[i].has_value());
    }
}

}  // namespace solution_flow
