// The painted segment and stem cards: what they show for each kind of segment, how they report
// their size, and how presses, drags and copy reach them under the canvas's scale.

#include "flow_card_fixture.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_item.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "support/drain_events.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace flow_cards;
using solution_flow::flowCardHeaderText;
using solution_flow::FlowNodeCard;
using solution_flow::FlowNodeCardInputs;
using solution_flow::NarrativeCardInputs;
using solution_flow::NarrativeField;
using solution_flow::SolutionSegmentNarrativeCard;

// The base inputs that the tests adjust. One link in and one out give a header without badges,
// readOnly and the callbacks stay unset, and the offset of (80, 40) keeps card and canvas
// coordinates from coinciding, so a forgotten translation shows up.
FlowNodeCardInputs cardInputs(SegmentPtr segment) {
    FlowNodeCardInputs inputs;
    inputs.segment = segment;
    inputs.title = QStringLiteral("环节 1");
    inputs.layoutNode = {segment, QPointF(80, 40), QSizeF(480, 100)};
    inputs.inDegree = 1;
    inputs.outDegree = 1;
    return inputs;
}

TEST(FlowNodeCardHeader, BadgesFollowTheDegrees) {
    // No link in marks the initial segment, none out the conclusion, and more than one out a
    // branching. Two badges share one pair of brackets: 0 in and 3 out gives initial / branching.
    // Several links in, as in the first row, add nothing.
    struct Row {
        int in;
        int out;
        const char *expected;
    } rows[] = {
        {2, 1, "T"},
        {1, 3, "T [包含分支]"},
        {0, 3, "T [初始环节 / 包含分支]"},
        {0, 0, "T [初始环节 / 最终结论]"},
        {1, 0, "T [最终结论]"},
        {0, 1, "T [初始环节]"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(flowCardHeaderText(QStringLiteral("T"), row.in, row.out),
                  QString::fromUtf8(row.expected))
            << row.in << "/" << row.out;
}

TEST(FlowNodeCardHeader, ReadersShowAnUnselectedNarrativeSegmentAsBareText) {
    // The header disappears for a single combination: narrative, not selected and read-only. The
    // other rows each turn at least one of these conditions around and get the header back.
    struct Row {
        bool narrative;
        bool selected;
        bool readOnly;
        bool header;
    } rows[] = {
        {true, false, true, false}, {true, true, true, true},   {true, false, false, true},
        {false, false, true, true}, {false, true, false, true},
    };
    for (const auto &row : rows) {
        auto inputs = cardInputs(row.narrative ? narrativeSegment() : logicalSegment());
        inputs.isSelected = row.selected;
        inputs.readOnly = row.readOnly;
        FlowNodeCard card(inputs, nullptr);
        card.layout();
        EXPECT_EQ(card.showsHeader(), row.header) << row.narrative << row.selected << row.readOnly;
    }
}

TEST(FlowNodeCardHeader, TheDeleteGlyphNeedsAnEditableCanvasAndADeleteAction) {
    struct Row {
        bool readOnly;
        bool onDelete;
        bool glyph;
    } rows[] = {{true, true, false}, {false, true, true}, {false, false, false}};
    // The glyph needs both conditions at once: a delete action on a read-only canvas is not
    // enough, and neither is an editable canvas without an action.
    for (const auto &row : rows) {
        auto inputs = cardInputs(logicalSegment());
        inputs.readOnly = row.readOnly;
        // Otherwise the callback stays an empty function, which is how a card learns that it
        // cannot be deleted.
        if (row.onDelete)
            inputs.onDelete = [] {};
        FlowNodeCard card(inputs, nullptr);
        card.layout();
        EXPECT_EQ(card.deleteGlyphRect().has_value(), row.glyph) << row.readOnly << row.onDelete;
    }
    // The stem card follows the same rule.
    auto stem = cardInputs(logicalSegment());
    stem.isStemAnalysis = true;
    stem.readOnly = true;
    stem.onDelete = [] {};
    FlowNodeCard card(stem, nullptr);
    card.layout();
    EXPECT_FALSE(card.deleteGlyphRect());
    // The stem card has a fixed header; the title from cardInputs does not appear in it.
    EXPECT_EQ(card.headerText(), QStringLiteral("题干命题解析"));
}

TEST(FlowNodeCardStem, ShowsTheHintOrOneRowPerProposition) {
    auto inputs = cardInputs(logicalSegment());
    inputs.isStemAnalysis = true;
    // A missing ledger and an empty one are different values but must lead to the same hint.
    for (const auto &none :
         {std::optional<node_editing::PropositionLedger>(),
          std::optional<node_editing::PropositionLedger>(node_editing::PropositionLedger{})}) {
        inputs.stemPropositions = none;
        FlowNodeCard card(inputs, nullptr);
        card.layout();
        EXPECT_EQ(card.stemTexts(),
                  QStringList{QStringLiteral(
                      "尚未提取题干命题。请先选中该卡片，再到右侧使用\"提取选中文本\"或\"AI "
                      "提取建议\"创建命题。")});
    }
    // One row for each source of text: plain text, a delta whose formula is written out as
    // [[math:...]], and neither, which gives the placeholder. The bullet stands in front of all
    // three.
    inputs.stemPropositions = node_editing::PropositionLedger{
        proposition(QStringLiteral("AB = AC")),
        proposition(QString(), deltaText(QStringLiteral("角 "), QStringLiteral("\\alpha"))),
        proposition(QString())};
    FlowNodeCard card(inputs, nullptr);
    card.layout();
    EXPECT_EQ(card.stemTexts(),
              (QStringList{QStringLiteral("• AB = AC"), QStringLiteral("• 角 [[math:\\alpha]]"),
                           QStringLiteral("• （空命题）")}));
}

// ---- The narrative body

struct BodyRow {
    const char *name;
    // A function instead of a segment, so each test builds its own when it runs and cannot see
    // changes made by another row.
    std::function<SegmentPtr()> segment;
    bool showMatchedNode;
    bool withIndex;
    // The texts in the order they are shown, headings and placeholders included; the comparison is
    // exact, so an extra section fails as well.
    QStringList texts;
    bool divider;
};

// GoogleTest finds this through the namespace of BodyRow and prints the row's name in failures.
// Without it the struct would be printed as raw bytes.
void PrintTo(const BodyRow &row, std::ostream *out) {
    *out << row.name;
}

// Needs no state of its own; it exists to give the tests access to their row through GetParam.
class NarrativeBody : public testing::TestWithParam<BodyRow> {};

// Shared by the rows, whose claims use its id, and by the test body, which puts it into the index.
// A row counts as matched only because both refer to this one node.
const auto boundChild = childNode(QStringLiteral("子节点甲"));

TEST_P(NarrativeBody, ShowsItsSectionsInOrder) {
    const auto &row = GetParam();
    NarrativeCardInputs inputs;
    inputs.segment = row.segment();
    inputs.showMatchedNode = row.showMatchedNode;
    inputs.readOnly = true;
    inputs.embedBuilders = mathBuilders();
    // Otherwise the index stays unset, which is the case the noIndex row is about.
    if (row.withIndex)
        inputs.index = mindmap::MindmapIndex(
            mindmap::MindmapIndex::Args{mindmap::NodeList{boundChild}, std::nullopt});
    SolutionSegmentNarrativeCard card(inputs);
    // Lays the body out for this width; the rectangles read further down come from that layout.
    const double height = card.heightForWidth(480);
    EXPECT_EQ(card.shownTexts(), row.texts);
    EXPECT_EQ(card.showsDivider(), row.divider);
    // Nothing trails the last section but the margin.
    const auto *segment = inputs.segment.get();
    // Narrative bodies have a margin of 12 and logical ones 16. For a logical card 200 high, the
    // last text area would have to end at 184.
    const double margin = segment->type == protocol::SolutionSegmentType::narrative ? 12 : 16;
    // The conclusion lies below the derivation, so the first field found is the lowest text and
    // the loop stops there. Rows with neither field skip this check.
    for (auto field : {NarrativeField::output, NarrativeField::derivation})
        if (const auto area = card.areaRect(field)) {
            EXPECT_DOUBLE_EQ(area->bottom() + margin, height);
            break;
        }
}

// Changes the segment it is given and returns the same pointer, so a row can wrap a new segment in
// one expression. Claims set earlier are replaced.
SegmentPtr withClaim(SegmentPtr segment, std::optional<QUuid> target) {
    segment->matchClaims = {claimFor(target)};
    return segment;
}

// The fixed wording of the body's headings and placeholders. Rows put these together with their
// own texts, so a change of wording in the card is followed up here once.
const QString noConditions = QStringLiteral("没有特定前置条件");
const QString boxTitle = QStringLiteral("这对应了子节点：");
const QString unbound = QStringLiteral("未绑定关联节点");
const QString derivationTitle = QStringLiteral("由此，我们进行如下推导：");
const QString outputTitle = QStringLiteral("最终得出：");

// noClaimsWithBox, targetOutsideIndex and noIndex end in the same unbound label for three reasons:
// no claim, an id the index does not know, and no index to look in. The last row holds a number
// where a text or an embed belongs; a delta that cannot be decoded counts as absent, so neither
// heading nor divider appears.
INSTANTIATE_TEST_SUITE_P(
    Rows, NarrativeBody,
    testing::Values(
        BodyRow{"emptyNarrative",
                [] {
                    // Has a derivation and a claim but no narrative text. The segment's type
                    // decides which body is shown, so neither of the two appears, even with the
                    // matched-node box switched on.
                    auto segment = narrativeSegment();
                    segment->derivationDelta = deltaText(QStringLiteral("不显示"));
                    segment->matchClaims = {claimFor(boundChild->id)};
                    return segment;
                },
                true, true, QStringList{QStringLiteral("暂无叙述内容")}, false},
        BodyRow{"narrativeText",
                [] { return narrativeSegment(deltaText(QStringLiteral("读者读到的文字"))); }, false,
                false, QStringList{QStringLiteral("读者读到的文字")}, false},
        BodyRow{"noClaims", [] { return logicalSegment(); }, false, false,
                QStringList{noConditions}, false},
        BodyRow{"noClaimsWithBox", [] { return logicalSegment(); }, true, true,
                QStringList{noConditions, boxTitle, unbound}, false},
        BodyRow{"targetOutsideIndex",
                [] { return withClaim(logicalSegment(), QUuid::createUuid()); }, true, true,
                QStringList{noConditions, boxTitle, unbound}, false},
        BodyRow{"noIndex", [] { return withClaim(logicalSegment(), boundChild->id); }, true, false,
                QStringList{noConditions, boxTitle, unbound}, false},
        BodyRow{"matched", [] { return withClaim(logicalSegment(), boundChild->id); }, true, true,
                QStringList{noConditions, boxTitle, QStringLiteral("子节点甲")}, false},
        BodyRow{"derivationOnly", [] { return logicalSegment(deltaText(QStringLiteral("推导"))); },
                false, false, QStringList{noConditions, derivationTitle, QStringLiteral("推导")},
                true},
        BodyRow{"both",
                [] {
                    // With both fields filled, the derivation and its heading come before the
                    // conclusion and its heading.
                    return logicalSegment(deltaText(QStringLiteral("推导")),
                                          deltaText(QStringLiteral("结论")));
                },
                false, false,
                QStringList{noConditions, derivationTitle, QStringLiteral("推导"), outputTitle,
                            QStringLiteral("结论")},
                true},
        BodyRow{"undecodableDelta",
                [] { return logicalSegment(QStringLiteral("[{\"insert\": 5}]")); }, false, false,
                QStringList{noConditions}, false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(NarrativeBodyMemo, ChangingOnlyTheOutputRemakesOnlyItsDocument) {
    NarrativeCardInputs inputs;
    inputs.segment =
        logicalSegment(deltaText(QStringLiteral("推导")), deltaText(QStringLiteral("结论")));
    inputs.readOnly = true;
    SolutionSegmentNarrativeCard card(inputs);
    // The addresses are kept to tell later whether the card held on to its controllers or replaced
    // them.
    auto *derivation = card.controller(NarrativeField::derivation);
    auto *narrative = card.controller(NarrativeField::narrative);
    // The starting point is one build for each field, including the narrative, which this segment
    // leaves empty.
    for (auto field :
         {NarrativeField::derivation, NarrativeField::output, NarrativeField::narrative})
        EXPECT_EQ(card.documentBuilds(field), 1);

    // A rebuild with equal texts keeps everything.
    auto copy = std::make_shared<protocol::SolutionSegment>(*inputs.segment);
    // Another object with the same texts: a document is rebuilt because its text differs, not
    // because the segment pointer does.
    inputs.segment = copy;
    card.setInputs(inputs);
    EXPECT_EQ(card.documentBuilds(NarrativeField::output), 1);

    // Copied again instead of edited in place, since the segment in copy is the one just handed to
    // the card, and changing it would alter what the card already holds.
    auto changed = std::make_shared<protocol::SolutionSegment>(*copy);
    changed->outputDelta = deltaText(QStringLiteral("新结论"));
    inputs.segment = changed;
    card.setInputs(inputs);
    EXPECT_EQ(card.documentBuilds(NarrativeField::derivation), 1);
    EXPECT_EQ(card.documentBuilds(NarrativeField::output), 2);
    EXPECT_EQ(card.documentBuilds(NarrativeField::narrative), 1);
    // The same address means that the untouched field kept its controller, and with it any
    // selection the reader had made.
    EXPECT_EQ(card.controller(NarrativeField::derivation), derivation);
    EXPECT_EQ(card.controller(NarrativeField::narrative), narrative);
    // The output got a new document, so its selection has to start at the beginning, where no old
    // position can point past the end of the new text. It must also be read-only again, as the
    // inputs ask.
    EXPECT_EQ(card.controller(NarrativeField::output)->selection(),
              rich_text::TextSelection::collapsed(0));
    EXPECT_TRUE(card.controller(NarrativeField::output)->isReadOnly());
}

// Cards measure their texts through one measurer shared by the cards with the same builders,
// without a text item each; the item a card makes when it paints a text must be exactly as high
// as the measure, or the flow's layout would differ from what is painted. The cards share one
// measurer, so later rows are measured after it laid out the earlier rows' documents.
TEST(NarrativeBodyMeasure, EachTextIsAsHighAsTheItemPaintedForIt) {
    // Six copies of 18 characters, 108 in all, so the text wraps at both widths used below.
    const QString longLine =
        QString(QStringLiteral("一条很长的推导，换行之后还有下一行。")).repeated(6);
    // A delta keeps a line's format on the newline that ends it, so the bullet applies to the
    // second line and the first stays plain.
    const QString twoLines = QStringLiteral(R"([{"insert":"第一行\n第二行"},)"
                                            R"({"insert":"\n","attributes":{"list":"bullet"}}])");
    const auto picture = std::make_shared<RecordingEmbedBuilder>("picture");
    picture->state->size = QSizeF(120, 70);
    // The same builder list goes into all the cards below, which is the condition for them to
    // share one measurer.
    rich_text::EmbedBuilders builders = mathBuilders();
    builders.push_back(picture);
    // The last row repeats the derivation of the first after other documents have been measured,
    // so leftovers in the shared measurer would show as a wrong height.
    const struct Row {
        const char *name;
        SegmentPtr segment;
    } rows[] = {
        {"formulas",
         logicalSegment(deltaText(QStringLiteral("配方得 "), QStringLiteral("y=(x-2)^2-1")),
                        deltaText(QStringLiteral("顶点为 "), QStringLiteral("(2,-1)")))},
        {"long", logicalSegment(deltaText(longLine),
                                deltaText(longLine, QStringLiteral("\\frac{a}{b}"), longLine))},
        {"lines", logicalSegment(twoLines)},
        {"picture", logicalSegment(deltaWithEmbed(QStringLiteral("由图像可知"), "picture",
                                                  delta::Json::object()))},
        {"narrative", narrativeSegment(deltaText(longLine, QStringLiteral("x=2")))},
        {"formulasAgain",
         logicalSegment(deltaText(QStringLiteral("配方得 "), QStringLiteral("y=(x-2)^2-1")))},
    };
    // With the width as the outer loop, every row is measured at 480 before any is measured at
    // 260, so the measurer also returns to texts it has seen at another width.
    for (const double width : {480.0, 260.0}) {
        for (const auto &row : rows) {
            NarrativeCardInputs inputs;
            inputs.segment = row.segment;
            inputs.embedBuilders = builders;
            SolutionSegmentNarrativeCard card(inputs);
            const double height = card.heightForWidth(width);
            // Has to be checked before area() is called below, since that call makes the item.
            EXPECT_EQ(card.documentItemCount(), 0) << row.name;
            int areas = 0;
            for (auto field :
                 {NarrativeField::derivation, NarrativeField::output, NarrativeField::narrative}) {
                // A field without text has no rectangle and is skipped; area() is not called for
                // it.
                const auto area = card.areaRect(field);
                if (!area)
                    continue;
                ++areas;
                EXPECT_GT(area->height(), 0) << row.name;
                // area() makes the item that a paint would use. The heights are compared exactly,
                // because the layout places cards by the measured one.
                EXPECT_EQ(card.area(field)->size().height(), area->height())
                    << row.name << " " << int(field) << " at " << width;
            }
            // Without this, a row in which no field was shown would pass the loop with nothing
            // compared.
            EXPECT_GT(areas, 0) << row.name;
            // Measured again with every item made: the card keeps its height.
            EXPECT_EQ(card.heightForWidth(width), height) << row.name;
        }
    }
}

// A text measured before its picture arrived is painted by an item made afterwards: the card
// hears that its size changed once the paint is over, and measures the new height.
TEST(NarrativeBodyMeasure, AnItemMadeAfterItsTextGrewMeasuresTheCardAgain) {
    // The picture still has its initial size when the card is measured; it grows only after that.
    const auto picture = std::make_shared<RecordingEmbedBuilder>("picture");
    NarrativeCardInputs inputs;
    inputs.segment = logicalSegment(
        deltaWithEmbed(QStringLiteral("由图像可知"), "picture", delta::Json::object()));
    inputs.embedBuilders = {picture};
    SolutionSegmentNarrativeCard card(inputs);
    const double measured = card.heightForWidth(480);
    int changes = 0;
    QObject::connect(&card, &SolutionSegmentNarrativeCard::changed, [&] { ++changes; });

    picture->state->size = QSizeF(120, 90);
    // This call makes the item, which sees the larger picture, while the card's rectangle still
    // comes from the earlier measurement.
    auto *item = card.area(NarrativeField::derivation);
    ASSERT_NE(item, nullptr);
    EXPECT_GT(item->size().height(), card.areaRect(NarrativeField::derivation)->height());
    EXPECT_EQ(changes, 0) << "not while the item is being made (a paint may be making it)";
    test_support::drainEvents();
    // One signal, delivered through the event loop, tells the owner to measure again.
    EXPECT_EQ(changes, 1);
    // This call renews the measurement, and the rectangle compared on the next line is its result,
    // so the two must stay in this order.
    EXPECT_GT(card.heightForWidth(480), measured);
    EXPECT_EQ(card.areaRect(NarrativeField::derivation)->height(), item->size().height());
}

// ---- Size reports

TEST(FlowNodeCardSize, ReportsAfterTheFrameOnceForEachChange) {
    FlowItemHost host;
    host.show();
    // The card gets a copy of this builder, but the copies share one state, so a resize of the
    // local object further down still reaches the card.
    RecordingEmbedBuilder picture("picture");
    std::vector<QSizeF> reports;
    auto inputs = cardInputs(logicalSegment(deltaWithEmbed(QStringLiteral("图 "), "picture", {})));
    inputs.embedBuilders = {std::make_shared<RecordingEmbedBuilder>(picture)};
    inputs.onSizeChanged = [&](const QSizeF &size) { reports.push_back(size); };
    auto &card = host.add(inputs);
    // Not during the layout: after the frame.
    EXPECT_TRUE(reports.empty());
    test_support::drainEvents();
    // Stops the test if there is no report, because back() must not be called on an empty vector.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), card.size());

    // A rebuild at the same size reports nothing, with a new callback too.
    int otherCalls = 0;
    // Copied inputs with another callback: changing the listener must not count as a change of
    // size.
    auto same = inputs;
    same.onSizeChanged = [&](const QSizeF &) { ++otherCalls; };
    card.setInputs(same);
    // Laid out again on purpose, so the silence that follows shows that sizes are compared, not
    // merely that no layout took place.
    card.layout();
    test_support::drainEvents();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(otherCalls, 0);

    // The picture arrives taller: one report of the new size, to the new callback.
    const double before = card.size().height();
    // The change starts in the embed. Nothing calls layout() here, so the growth has to find its
    // own way through the text and the body to the card.
    picture.resize(QSizeF(120, 90));
    test_support::drainEvents();
    // A loose bound: the line had some height before the picture grew to 90, so the card gains
    // less than the full 90.
    EXPECT_GT(card.size().height(), before + 60);
    EXPECT_EQ(otherCalls, 1);
    // The first callback stays at its single report: setInputs replaced it, and the card must not
    // go on calling it.
    EXPECT_EQ(reports.size(), 1u);
}

TEST(FlowNodeCardSize, AHiddenHostHearsNothing) {
    FlowItemHost host;
    host.show();
    int calls = 0;
    auto inputs = cardInputs(logicalSegment());
    inputs.onSizeChanged = [&](const QSizeF &) { ++calls; };
    host.add(inputs);
    // Hidden after the card was added but before the events run, so the first report is still
    // pending and has to be dropped.
    host.hide();
    test_support::drainEvents();
    EXPECT_EQ(calls, 0);
}

// ---- Pointer and keys under the canvas scale

class FlowNodeCardAtScale : public testing::TestWithParam<double> {};

// The host paints at the scale of the parameter, and toWidget turns canvas points into its pixels.
// The tests can therefore use the card's own units at each scale.
TEST_P(FlowNodeCardAtScale, ATapReachesTheCardAndTheGlyphOnlyDeletes) {
    FlowItemHost host(GetParam());
    host.show();
    int taps = 0;
    int deletes = 0;
    auto inputs = cardInputs(logicalSegment(deltaText(QStringLiteral("推导的文字很长很长"))));
    inputs.onTap = [&] { ++taps; };
    inputs.onDelete = [&] { ++deletes; };
    auto &card = host.add(inputs);
    // The glyph's rectangle is read without a check, which relies on cardInputs leaving the card
    // editable and on the delete callback set above.
    QTest::mouseClick(&host, Qt::LeftButton, {}, host.toWidget(card.deleteGlyphRect()->center()));
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(taps, 0);
    // Six units inside the corner is within the card's margin, clear of both glyph and text. At
    // half scale that is still three pixels from the edge.
    QTest::mouseClick(&host, Qt::LeftButton, {},
                      host.toWidget(card.rect().bottomRight() - QPointF(6, 6)));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(deletes, 1);
}

TEST_P(FlowNodeCardAtScale, OnAnAuthorCardADragOverTextSelectsNothingAndReachesTheCard) {
    FlowItemHost host(GetParam());
    host.show();
    int taps = 0;
    auto inputs = cardInputs(logicalSegment(deltaText(QStringLiteral("作者画布上的推导文字"))));
    inputs.onTap = [&] { ++taps; };
    auto &card = host.add(inputs);
    // areaRect is relative to the body, so the body's own corner is added to reach canvas
    // coordinates.
    const QRectF area =
        card.body()->areaRect(NarrativeField::derivation)->translated(card.bodyRect().topLeft());
    const QPoint from = host.toWidget(QPointF(area.left() + 2, area.center().y()));
    const QPoint to = host.toWidget(QPointF(area.left() + 120, area.center().y()));
    // The drag covers 118 canvas units, 59 pixels at half scale, so it is too long to pass for a
    // shaky click.
    QTest::mousePress(&host, Qt::LeftButton, {}, from);
    QTest::mouseMove(&host, to);
    QTest::mouseRelease(&host, Qt::LeftButton, {}, to);
    EXPECT_TRUE(card.body()->area(NarrativeField::derivation)->selection().isCollapsed());
    // The text refuses the pointer, so the card gets both press and release and counts them as one
    // tap, however far apart they are.
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(card.body()->area(NarrativeField::derivation)->acceptsPointer());
}

TEST_P(FlowNodeCardAtScale, OnAReaderCardADragSelectsAndCtrlCCopiesThePlainText) {
    FlowItemHost host(GetParam());
    host.show();
    int taps = 0;
    auto inputs = cardInputs(logicalSegment(
        deltaText(QStringLiteral("设 "), QStringLiteral("x^2"), QStringLiteral(" 为正"))));
    // The switch that sets this card apart from the author card above: on a read-only card the
    // text takes the pointer and can be selected.
    inputs.readOnly = true;
    inputs.embedBuilders = mathBuilders();
    inputs.onTap = [&] { ++taps; };
    auto &card = host.add(inputs);
    const QRectF area =
        card.body()->areaRect(NarrativeField::derivation)->translated(card.bodyRect().topLeft());
    // From one unit inside the left edge to one inside the right, so the selection takes in the
    // formula and the words on both sides of it.
    QTest::mousePress(&host, Qt::LeftButton, {},
                      host.toWidget(QPointF(area.left() + 1, area.center().y())));
    QTest::mouseMove(&host, host.toWidget(QPointF(area.right() - 1, area.center().y())));
    QTest::mouseRelease(&host, Qt::LeftButton, {},
                        host.toWidget(QPointF(area.right() - 1, area.center().y())));
    auto *item = card.body()->area(NarrativeField::derivation);
    EXPECT_FALSE(item->selection().isCollapsed());
    // The text used up the drag, so the card must not count it as a tap as well.
    EXPECT_EQ(taps, 0);
    // Cleared so that text left by an earlier scale cannot satisfy the checks below.
    QApplication::clipboard()->clear();
    // The key goes to the host, which has to pass it on to the text that holds the selection.
    QTest::keyClick(&host, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    // The formula is copied as a [[math:...]] marker between the plain words. Checking the start
    // and the end shows that the selection covered the whole line.
    EXPECT_TRUE(copied.startsWith(QStringLiteral("设 [[math:"))) << copied.toStdString();
    EXPECT_TRUE(copied.endsWith(QStringLiteral(" 为正"))) << copied.toStdString();
    // The editor also remembers the copy with its rich content, so a paste can restore the formula
    // that the clipboard text only spells out.
    EXPECT_EQ(rich_text::lastEditorCopy().plainText, copied);
    EXPECT_FALSE(rich_text::lastEditorCopy().content.empty());
}

TEST_P(FlowNodeCardAtScale, TheMatchedNodeTapPreviewsOnlyInActionMode) {
    // Each mode gets a host and a card of its own, so the counters and the chip start afresh.
    for (const bool withPreview : {true, false}) {
        FlowItemHost host(GetParam());
        host.show();
        int taps = 0;
        std::vector<QString> previewed;
        auto inputs = cardInputs(withClaim(logicalSegment(), boundChild->id));
        inputs.index = mindmap::MindmapIndex(
            mindmap::MindmapIndex::Args{mindmap::NodeList{boundChild}, std::nullopt});
        inputs.showMatchedNode = true;
        inputs.readOnly = true;
        inputs.onTap = [&] { ++taps; };
        // Whether this callback is set is the only difference between the two modes.
        if (withPreview)
            inputs.onPreviewNode = [&](const auto &node) { previewed.push_back(node->title); };
        auto &card = host.add(inputs);
        const auto chip = card.body()->matchedNodeChipRect();
        ASSERT_TRUE(chip);
        QTest::mouseClick(&host, Qt::LeftButton, {},
                          host.toWidget(chip->center() + card.bodyRect().topLeft()));
        // The press ends in exactly one place: the preview action if there is one, otherwise the
        // card.
        if (withPreview) {
            EXPECT_EQ(previewed, std::vector<QString>{QStringLiteral("子节点甲")});
            EXPECT_EQ(taps, 0);
        } else {
            EXPECT_TRUE(previewed.empty());
            EXPECT_EQ(taps, 1) << "a display chip lets the press through to the card";
        }
    }
}

TEST_P(FlowNodeCardAtScale, AnEmbedChipTapReachesItsBuilder) {
    FlowItemHost host(GetParam());
    host.show();
    // The card works with a copy of this builder, and the shared state brings its tap count back
    // to the local object.
    RecordingEmbedBuilder chip("proposition");
    auto inputs = cardInputs(logicalSegment(
        deltaWithEmbed(QStringLiteral("由 "), "proposition", delta::Json{{"id", "p-1"}})));
    inputs.readOnly = true;
    inputs.embedBuilders = {std::make_shared<RecordingEmbedBuilder>(chip)};
    auto &card = host.add(inputs);
    auto *item = card.body()->area(NarrativeField::derivation);
    // The two characters before the embed take offsets 0 and 1, so the embed is at offset 2.
    const auto *node = item->mirror().embedAt(2);
    ASSERT_NE(node, nullptr);
    // embedRect is relative to the text item. Adding the corner of the text area and then that of
    // the body turns the point into canvas coordinates.
    const QPointF inArea = item->embedRect(node).center();
    const QPointF canvas = inArea + card.body()->areaRect(NarrativeField::derivation)->topLeft() +
                           card.bodyRect().topLeft();
    QTest::mouseClick(&host, Qt::LeftButton, {}, host.toWidget(canvas));
    EXPECT_EQ(chip.state->taps, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, FlowNodeCardAtScale, testing::Values(0.5, 1.0, 2.0), [](const auto &row) {
        // Test names may hold only letters, digits and underscores, so 0.5 cannot be used as it
        // stands. The three scales are exact in binary, which makes the comparisons reliable.
        return std::string(row.param == 0.5 ? "Half" : row.param == 1.0 ? "One" : "Two");
    });

}  // namespace
