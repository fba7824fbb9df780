#pragma once

// One solution flow on a surface that pans and zooms: grid, trunk and connectors, a card per
// segment, the step summaries or their "添加结论汇总" buttons, all painted under the surface's
// transform and hit-tested here; the zoom buttons 16 from the surface's right and bottom edges,
// outside the transform; the insertion toolbar above when editable. The editor and every reader
// share it: FlowCanvasLogic decides (layout passes, fitting, focus requests, metrics), this
// widget paints, routes the pointer and runs the transform.
//
// A tap only calls the caller's handler; the caller passes the new selection back.

#include "shared/solution_flow/canvas/solution_segment_narrative_card.h"
#include "shared/solution_flow/flow_canvas_logic.h"
#include "shared/solution_flow/flow_canvas_toolbar.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace solution_flow {

class FlowNodeCard;
struct FlowNodeCardInputs;
class FlowZoomControls;
class StepSummaryCanvasCard;
class FlowCanvasSurface;

struct SolutionFlowCanvasOptions {
    // Lists, selection, focus requests, degrees and flags; the two `has...` flags are set here
    // from the handlers below.
    FlowCanvasInputs inputs;
    std::optional<mindmap::MindmapIndex> index;
    // Children added in an open editor and not on the map yet, which a claim may name.
    node_editing::WaitingNodes waitingNodes;
    bool showMatchedNodes = false;
    std::function<void(const QUuid &segmentId)> onSelectSegment;
    FlowCanvasToolbar::InsertHandler onInsertSegment;
    // The pending result stays with the caller.
    std::function<void(const QUuid &segmentId)> onRemoveSegment;
    std::function<void(const QString &stepKey)> onAddSummary;
    std::function<void(const QString &stepKey)> onSelectSummary;
    NodeHandler onPreviewNode;
    // A layer over the whole canvas, a child of the surface covering it; it reads the canvas's
    // transform() and follows transformChanged to draw its canvas-sized layer and map input.
    std::function<QWidget *(QWidget *parent, QSizeF canvasSize)> overlayBuilder;
    // (focus rectangle, canvas size), after the frame.
    std::function<void(const QRectF &focusRect, QSizeF canvasSize)> onLayoutMetricsChanged;
};

class SolutionFlowCanvas : public QWidget {
    Q_OBJECT

public:
    static constexpr int zoomControlsInset = 16;
    // Between the cards' area and the zoom buttons, which stand in a column of their own at the
    // canvas's right edge: no view, fitted or panned, puts a card under them.
    static constexpr int zoomGutterGap = 8;
    static constexpr double addSummaryPlaceWidth = 320;

    explicit SolutionFlowCanvas(SolutionFlowCanvasOptions options, QWidget *parent = nullptr);
    ~SolutionFlowCanvas() override;

    // The caller's next inputs; cells (sizes, signature, the view) survive.
    void setOptions(SolutionFlowCanvasOptions options);
    const SolutionFlowCanvasOptions &options() const { return options_; }

    // The height of a band along the surface's top that the caller floats something over: the
    // editor's first view shows the selected card below it, and a pan may bring the canvas's top
    // out from under it. 0 for none.
    void setCoveredTop(double pixels);

    // Canvas to surface coordinates.
    QTransform transform() const;
    const FlowCanvasLogic &logic() const { return *logic_; }
    const node_editing::FlowLayoutResult &flowLayout() const { return layout_; }
    double minScale() const { return minScale_; }

    QWidget *surface() const;
    FlowCanvasToolbar *toolbar() const { return toolbar_; }
    FlowZoomControls *zoomControls() const { return zoom_; }
    // The column beside the surface that holds the zoom buttons.
    QWidget *zoomGutter() const { return zoomGutter_; }
    QWidget *overlay() const { return overlay_; }

    // The items as painted, for hosts' tests and the gallery.
    std::vector<FlowNodeCard *> cards() const;
    FlowNodeCard *cardFor(const QUuid &segmentId) const;
    StepSummaryCanvasCard *summaryCardFor(const QString &stepKey) const;
    // The add-summary button of a step, in canvas coordinates.
    std::optional<QRectF> addSummaryButtonRect(const QString &stepKey) const;
    // A canvas point in surface coordinates.
    QPointF toSurface(const QPointF &canvasPoint) const;

signals:
    void transformChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class FlowCanvasSurface;

    struct AddSummaryButton {
        QString stepKey;
        QRectF rect;
    };
    enum class Grab { none, card, summary, summaryHelp, addSummary, pan };

    // `previous`: the options replaced, none on the first call.
    void applyOptions(const SolutionFlowCanvasOptions *previous);
    void relayout();
    void syncItems();
    FlowNodeCardInputs cardInputs(int position, const node_editing::FlowLayoutNode &placed);
    // The places whose segment records were replaced when nothing else that the layout or the
    // other cards read changed: same ids and step keys in the same order, same edges,
    // summaries, titles, degrees, selection and builders, and no focus request waiting for a
    // layout pass. None otherwise.
    std::optional<std::vector<int>>
    replacedSegmentsOnly(const SolutionFlowCanvasOptions &previous, const FlowCanvasInputs &before,
                         const rich_text::EmbedBuilders &builders) const;
    // Only the cards of those places take their new records; one that changes height reports it
    // and the layout pass follows.
    void syncReplacedCards(const std::vector<int> &positions);
    // Repaints what the card covers, not the whole surface.
    void updateCardArea(const QUuid &segmentId);
    void syncOverlay();
    void connectTheme();
    void applyTheme();
    void placeLiveEmbeds();
    // Text items of cards far outside the view go; painting makes them again.
    void releaseDistantItems();
    QRectF shownCanvasRect(double margin) const;

    // `dirty`: the part of the surface to paint, in its coordinates.
    void paintSurface(QPainter &painter, const QRect &dirty);
    // The background and the grid: a copy of those last painted while the view, the canvas's
    // size and the theme stay, since every edit repaints the surface and the grid's many thin
    // lines cost more than all else in it.
    void paintGround(QPainter &painter, const ui::Theme &theme, QSizeF canvasSize,
                     const QRectF &shown);
    void pressAt(const QPointF &surfacePoint, Qt::KeyboardModifiers modifiers);
    void moveTo(const QPointF &surfacePoint);
    void releaseAt(const QPointF &surfacePoint);
    // Returns whether the wheel zoomed (and so was claimed).
    bool zoomAround(const QPointF &surfacePoint, double factor);
    bool keyPress(QKeyEvent *event);
    Qt::CursorShape cursorAt(const QPointF &surfacePoint) const;
    QPointF toCanvas(const QPointF &surfacePoint) const;

    SolutionFlowCanvasOptions options_;
    std::unique_ptr<FlowCanvasLogic> logic_;
    node_editing::FlowCanvasTransformResult transform_;
    node_editing::FlowLayoutResult layout_;
    std::shared_ptr<const node_editing::TrunkLayoutData> trunk_;
    double minScale_ = node_editing::flow_canvas::lowestMinimumScale;

    FlowCanvasToolbar *toolbar_ = nullptr;
    FlowCanvasSurface *surface_ = nullptr;
    FlowZoomControls *zoom_ = nullptr;
    QWidget *zoomGutter_ = nullptr;
    QPointer<QWidget> overlay_;

    QHash<QUuid, std::shared_ptr<FlowNodeCard>> cards_;
    std::vector<QUuid> cardOrder_;
    QHash<QString, std::shared_ptr<StepSummaryCanvasCard>> summaries_;
    std::vector<QString> summaryOrder_;
    // The same cards in the same orders, for the paint's pass over all of them.
    std::vector<FlowNodeCard *> cardsInOrder_;
    std::vector<StepSummaryCanvasCard *> summariesInOrder_;
    std::vector<AddSummaryButton> addSummaryButtons_;
    // The summaries' builders with the formula builder they need, made once per set of builders
    // so that every summary measures through one shared measurer.
    rich_text::EmbedBuilders summaryBuildersFrom_;
    rich_text::EmbedBuilders summaryBuilders_;
    // The ledger as the cards' conditions cite it (long propositions cut to their starts), made
    // once per ledger for every card.
    QList<std::shared_ptr<protocol::SolutionProposition>> cardLedgerFrom_;
    QList<std::shared_ptr<protocol::SolutionProposition>> cardLedger_;

    struct Ground {
        QImage image;
        QTransform transform;
        QSize size;
        QSizeF canvasSize;
        double ratio = 1;
        QColor background;
        QColor line;

        bool sameAs(const Ground &other) const {
            return transform == other.transform && size == other.size &&
                   canvasSize == other.canvasSize && ratio == other.ratio &&
                   background == other.background && line == other.line;
        }
    };
    Ground ground_;

    Grab grab_ = Grab::none;
    std::shared_ptr<FlowNodeCard> grabbedCard_;
    std::shared_ptr<FlowNodeCard> focusedCard_;
    QString grabbedStepKey_;
    QPointF panFrom_;
    bool themeConnected_ = false;
    bool relayingOut_ = false;
};

}  // namespace solution_flow
