#pragma once

// The card of one segment on the flow canvas, painted at its layout offset: 480 wide (its
// layout width) and as high as its content. The default card shows a header band with the title
// and the topology badges over the segment's narrative body; the stem-analysis card lists the
// propositions taken from the problem stem. The whole card is one tap target; its delete glyph
// only calls onDelete. After each layout it reports its size through MeasureSize.
//
// The host paints cards in canvas coordinates under its own transform and hands pointer events
// over in canvas coordinates too.

#include "services/node_editing/solution_flow/flow_layout_engine.h"
#include "shared/solution_flow/canvas/measure_size.h"
#include "shared/solution_flow/canvas/solution_segment_narrative_card.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QPainter;
class QTransform;
class QWidget;

namespace protocol {
struct SolutionProposition;
}

namespace solution_flow {

struct PropositionContentLayout;

struct FlowNodeCardInputs {
    std::shared_ptr<const protocol::SolutionSegment> segment;
    QString title;
    std::optional<mindmap::MindmapIndex> index;
    node_editing::WaitingNodes waitingNodes;
    node_editing::FlowLayoutNode layoutNode;
    bool isSelected = false;
    int inDegree = 0;
    int outDegree = 0;
    std::function<void()> onTap;
    std::function<void()> onDelete;
    NodeHandler onPreviewNode;
    SizeHandler onSizeChanged;
    bool readOnly = false;
    bool showMatchedNode = false;
    rich_text::EmbedBuilders embedBuilders;
    bool isStemAnalysis = false;
    std::optional<node_editing::PropositionLedger> stemPropositions;
    node_editing::PropositionLedger propositionLedger;
};

// "title [初始环节 / 最终结论 / 包含分支]": the badges that apply, in this order; the title alone
// without any.
QString flowCardHeaderText(const QString &title, int inDegree, int outDegree);

inline const QString stemAnalysisTitle = QStringLiteral("题干命题解析");
inline const QString stemAnalysisBadge = QStringLiteral("起点配置");
inline const QString stemAnalysisHint =
    QStringLiteral("尚未提取题干命题。请先选中该卡片，再到右侧使用\"提取选中文本\"或\"AI "
                   "提取建议\"创建命题。");

class FlowNodeCard : public QObject {
    Q_OBJECT

public:
    static constexpr double radius = 12;
    static constexpr double headerRadius = 10;
    static constexpr double deleteGlyphSide = 16;

    // `host`: the canvas widget; size reports and live embeds go through it.
    FlowNodeCard(FlowNodeCardInputs inputs, QWidget *host, QObject *parent = nullptr);
    ~FlowNodeCard() override;

    void setInputs(FlowNodeCardInputs inputs);
    const FlowNodeCardInputs &inputs() const { return inputs_; }
    void setTheme(const ui::Theme &theme);
    void setBaseFont(const QFont &font);

    // Lays the card out at its layout width; reports the size after the frame when it changed.
    QSizeF layout();
    QSizeF size() const { return size_; }
    QPointF offset() const { return inputs_.layoutNode.offset; }
    QRectF rect() const { return QRectF(offset(), size_); }

    // Paints at its offset in the painter's (canvas) coordinates.
    void paint(QPainter &painter) const;

    // ---- Pointer and keys, in canvas coordinates.
    bool contains(const QPointF &point) const { return rect().contains(point); }
    Qt::CursorShape cursorAt(const QPointF &point) const;
    bool mousePress(const QPointF &point, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool mouseMove(const QPointF &point);
    bool mouseRelease(const QPointF &point);
    bool keyPress(QKeyEvent *event);
    void placeLiveEmbeds(const QTransform &canvasToHost);
    // The body's text items: made when painted, let go when the host scrolls far away.
    int documentItemCount() const { return body_ ? body_->documentItemCount() : 0; }
    void releaseItems();

    // ---- What is shown
    bool showsHeader() const { return header_.has_value(); }
    QString headerText() const;
    // The title band, in canvas coordinates; none for a card without one.
    std::optional<QRectF> headerRect() const;
    std::optional<QRectF> deleteGlyphRect() const;
    // The body of a default card (none for the stem card).
    SolutionSegmentNarrativeCard *body() const { return body_.get(); }
    // The stem card's hint or proposition rows, as drawn.
    QStringList stemTexts() const;
    QRectF bodyRect() const;

signals:
    void repaintNeeded();

private:
    struct Header {
        QRectF band;
        PaintedText text;
        // The stem card's badge and its text.
        std::optional<QRectF> badge;
        PaintedText badgeText;
        std::optional<QRectF> glyph;
    };
    void paintFrame(QPainter &painter) const;
    const QImage &shadowFor(const QSizeF &size) const;
    bool hasShadow() const;
    bool isNarrative() const;
    QPointF toCard(const QPointF &canvasPoint) const { return canvasPoint - offset(); }

    FlowNodeCardInputs inputs_;
    QPointer<QWidget> host_;
    ui::Theme theme_;
    QFont baseFont_;
    std::unique_ptr<SolutionSegmentNarrativeCard> body_;
    MeasureSizeRenderObject measure_;
    QSizeF size_;
    // Cleared by whatever the layout reads; a canvas lays every card out on each change.
    bool laidOut_ = false;
    std::optional<Header> header_;
    double bodyTop_ = 0;
    std::optional<PaintedText> stemHint_;
    std::vector<std::pair<QPointF, std::shared_ptr<PropositionContentLayout>>> stemRows_;
    enum class Press { none, card, glyph, body };
    Press press_ = Press::none;
    mutable QImage shadow_;
    mutable QSizeF shadowSize_;
    mutable QColor shadowColor_;
};

// The column of zoom buttons that stays outside the canvas transform, in its lower right corner.
class FlowZoomControls : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onZoomIn;
        std::function<void()> onZoomOut;
        std::function<void()> onResetZoom;
        std::function<void()> onFitToScreen;
    };
    explicit FlowZoomControls(Actions actions, QWidget *parent = nullptr);

    // In the order shown: "放大", "缩小", "1:1", "适应屏幕".
    QList<QWidget *> buttons() const { return buttons_; }
    // The box inside the room its shadow takes around it.
    static constexpr int shadowMargin = 14;
    QRect boxRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Actions actions_;
    QList<QWidget *> buttons_;
    QImage shadow_;
    QSize shadowSize_;
    QColor shadowColor_;
};

}  // namespace solution_flow
