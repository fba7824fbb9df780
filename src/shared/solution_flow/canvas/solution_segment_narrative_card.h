#pragma once

// The body of a segment's card, a segment as a student reads it, painted: a narrative segment's
// free text; a logical segment's conditions (a sentence and a list), the child node its claim
// matches, its derivation and its conclusion. The three rich texts are read-only document items:
// in a reader they select and copy; in the author's canvas they take no pointer at all, so a
// press anywhere reaches the card.
//
// Measured for a width, painted at any transform, hit-tested in its own coordinates (its top
// left at the origin). The documents are remade only when their texts change. A card measures
// its texts through a measurer shared by every card with the same builders and makes a text's
// item (a text edit and its layout) only when something paints it or reaches into it: a flow of
// thousands of cards holds items for the few on screen.

#include "lib/rich_text/editor/document_item.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "lib/theme/theme.h"
#include "services/node_editing/node_edit_transaction.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/mindmap/views/node_button.h"
#include "shared/solution_flow/canvas/painted_text.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QPainter;
class QTransform;
class QWidget;

namespace protocol {
struct SolutionSegment;
}

namespace rich_text {
class Controller;
class DocumentItem;
class DocumentItemMeasurer;
}  // namespace rich_text

namespace solution_flow {

using NodeHandler = std::function<void(const mindmap::NodeButton::NodePtr &node)>;

struct NarrativeCardInputs {
    std::shared_ptr<const protocol::SolutionSegment> segment;
    std::optional<mindmap::MindmapIndex> index;
    // Children added in an open editor and not on the map yet: a claim may name one of them.
    node_editing::WaitingNodes waitingNodes;
    bool showMatchedNode = false;
    bool readOnly = false;
    NodeHandler onPreviewNode;
    rich_text::EmbedBuilders embedBuilders;
    node_editing::PropositionLedger propositionLedger;
};

// Whether two inputs show the same card: the handler is not compared.
bool sameNarrativeCard(const NarrativeCardInputs &a, const NarrativeCardInputs &b);

// The segment's three rich texts.
enum class NarrativeField { derivation, output, narrative };

class SolutionSegmentNarrativeCard : public QObject {
    Q_OBJECT

public:
    static constexpr int textPixels = 13;

    explicit SolutionSegmentNarrativeCard(NarrativeCardInputs inputs, QObject *parent = nullptr);
    ~SolutionSegmentNarrativeCard() override;

    // Keeps each document and controller whose text did not change.
    void setInputs(NarrativeCardInputs inputs);
    const NarrativeCardInputs &inputs() const { return inputs_; }
    void setTheme(const ui::Theme &theme);
    void setBaseFont(const QFont &font);

    double heightForWidth(double width);
    QSizeF size() const { return size_; }
    void paint(QPainter &painter, const QPointF &topLeft = {}) const;

    // ---- Pointer and keys, in the card's coordinates. Each returns whether it took the event;
    // a press it does not take belongs to whatever holds the card.
    Qt::CursorShape cursorAt(const QPointF &point) const;
    bool mousePress(const QPointF &point, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool mouseMove(const QPointF &point);
    bool mouseRelease(const QPointF &point);
    bool keyPress(QKeyEvent *event);
    // Shows live embeds over the card at `cardToHost`.
    void placeLiveEmbeds(QWidget *host, const QTransform &cardToHost);

    // ---- What is shown, for hosts and tests
    // The texts drawn, top to bottom (a document as its plain text).
    QStringList shownTexts() const;
    bool showsDivider() const { return divider_.has_value(); }
    std::optional<QRectF> matchedNodeChipRect() const;
    mindmap::NodeButton::NodePtr matchedNode() const { return matchedNode_; }
    // Where a field's area lies; none while it is not shown.
    std::optional<QRectF> areaRect(NarrativeField field) const;
    // Made on first use when its area has not been shown yet.
    rich_text::DocumentItem *area(NarrativeField field);
    // How many of the texts hold an item now.
    int documentItemCount() const;
    // Lets the items go (the host scrolled far from the card); the texts, their sizes and
    // their selections stay, and the next paint makes the items again.
    void releaseItems();
    // Made on first use, as the item is.
    rich_text::Controller *controller(NarrativeField field) const;
    // How many times the card made the field's document (and its controller).
    int documentBuilds(NarrativeField field) const;

signals:
    // The size may have changed: measure again.
    void changed();
    void repaintNeeded();

private:
    struct Memo;
    struct Row;

    void remember(NarrativeField field, const QString &text);
    void rebuildItems();
    // Made on first use, at the width of the field's area when it has one.
    rich_text::DocumentItem &itemFor(NarrativeField field) const;
    double measureArea(NarrativeField field, double width);
    void dropItem(NarrativeField field);
    bool isEmpty(NarrativeField field) const;
    void resolveMatchedNode();
    std::optional<NarrativeField> fieldAt(const QPointF &point) const;

    NarrativeCardInputs inputs_;
    ui::Theme theme_;
    QFont baseFont_;
    std::array<std::unique_ptr<Memo>, 3> memos_;
    rich_text::DocumentItemOptions itemOptions_;
    std::shared_ptr<rich_text::DocumentItemMeasurer> measurer_;
    mindmap::NodeButton::NodePtr matchedNode_;

    // Geometry of the last layout.
    QSizeF size_;
    std::vector<Row> rows_;
    std::optional<QRectF> divider_;
    std::optional<QRectF> box_;
    std::optional<QRectF> chip_;
    std::optional<QRectF> dot_;
    std::optional<mindmap::NodeButtonLayout> chipLayout_;
    std::array<std::optional<QRectF>, 3> areas_;
    std::optional<NarrativeField> pressedField_;
    bool chipPressed_ = false;

    // The conditions as the last layout set them, kept while the inputs, the font and the width
    // stay: the canvas measures every card on each of its passes.
    struct Conditions {
        double lineWidth = 0;
        QFont font;
        QString header;
        std::vector<mindmap::TitleLayout> lines;
    };
    std::optional<Conditions> conditions_;
};

}  // namespace solution_flow
