#pragma once

// The small overlay over a read-only flow through which a reader follows one proposition: a
// round button that opens a panel listing the propositions; a row tap highlights that
// proposition's uses, the arrows step through them, "退出高亮" ends the highlighting. It follows
// the tracker its host owns, and shows nothing for an empty list.

#include "services/node_editing/solution_flow/flow_rich_text.h"

#include <QAbstractButton>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace node_editing {
class PropositionTracker;
}

namespace protocol {
struct SolutionFlow;
}

namespace ui {
class Button;
class IconButton;
}  // namespace ui

namespace solution_flow {

class PropositionContentRenderer;

class PropositionHighlightOverlay : public QWidget {
    Q_OBJECT

public:
    // Where hosts place it over their canvas.
    static constexpr int leftInset = 8;
    static constexpr int bottomInset = 56;
    static constexpr int panelMaxWidth = 260;
    static constexpr int listMaxHeight = 240;
    static constexpr int wordingMaxHeight = 120;
    static constexpr int scrollMs = 200;

    struct Inputs {
        node_editing::PropositionTracker *tracker = nullptr;
        node_editing::PropositionLedger propositions;
        std::shared_ptr<const protocol::SolutionFlow> flow;
        bool compact = false;
        std::optional<QSet<QUuid>> scopeSegmentIds;
    };

    explicit PropositionHighlightOverlay(Inputs inputs, QWidget *parent = nullptr);
    ~PropositionHighlightOverlay() override;

    // A new tracker takes the listener over; its active proposition is remembered unscrolled.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }
    // Its top left over a canvas of `canvasSize`; over its parent it keeps that place itself.
    QPoint placementIn(QSize canvasSize) const;

    // ---- Parts, for hosts and tests (null while not shown)
    QWidget *collapsedButton() const { return button_; }
    QWidget *badge() const { return badge_; }
    QWidget *panel() const { return panel_; }
    QScrollArea *list() const { return list_; }
    const QList<QWidget *> &rows() const { return rows_; }
    // The row highlighted now; -1 for none.
    int activeRow() const;
    QLabel *positionLabel() const { return position_; }
    ui::IconButton *previousButton() const { return previous_; }
    ui::IconButton *nextButton() const { return next_; }
    QLabel *noUseNote() const { return note_; }
    ui::Button *exitButton() const { return exit_; }
    // The followed proposition's whole wording, while it is longer than the start that rows,
    // cards and chips show; null otherwise.
    PropositionContentRenderer *wholeWording() const { return wholeWording_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class RoundButton;
    class Row;

    void listen(node_editing::PropositionTracker *tracker);
    void rebuildRows();
    void refresh();
    void scrollToActiveLater();
    void showWholeWording(const std::optional<QString> &activeId);
    void tapRow(int index);
    void keepPlace();

    Inputs inputs_;
    int listenerId_ = -1;
    std::optional<QString> rememberedActiveId_;
    bool scrolledOnce_ = false;

    QVBoxLayout *stack_ = nullptr;
    QAbstractButton *button_ = nullptr;
    QWidget *badge_ = nullptr;
    QWidget *panel_ = nullptr;
    QScrollArea *list_ = nullptr;
    QWidget *listContent_ = nullptr;
    QList<QWidget *> rows_;
    QWidget *activeSection_ = nullptr;
    QLabel *position_ = nullptr;
    ui::IconButton *previous_ = nullptr;
    ui::IconButton *next_ = nullptr;
    QLabel *note_ = nullptr;
    ui::Button *exit_ = nullptr;
    QScrollArea *wordingArea_ = nullptr;
    PropositionContentRenderer *wholeWording_ = nullptr;
    QString wholeWordingId_;
};

}  // namespace solution_flow
