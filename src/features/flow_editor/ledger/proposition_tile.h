#pragma once

// One ledger entry as a row: its wording, its link state with the selected segment (or how
// many segments link it when none is selected), edit and delete buttons and a drag handle.

#include "lib/ui/icon_kind.h"
#include "lib/ui/pressable.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace protocol {
struct SolutionProposition;
}  // namespace protocol

namespace solution_flow {
class PropositionContentRenderer;
}  // namespace solution_flow

namespace ui {
class IconButton;
class Tooltip;
class ToneLabel;
}  // namespace ui

namespace flow_editor::detail {

// A glyph button without a frame, in the primary colour when `emphasised`, else muted.
class LedgerGlyphButton : public ui::Pressable {
    Q_OBJECT

public:
    LedgerGlyphButton(ui::IconKind icon, int size, QWidget *parent = nullptr);
    ui::IconKind icon() const { return icon_; }
    bool isEmphasised() const { return emphasised_; }
    void setEmphasised(bool emphasised);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::IconKind icon_;
    int size_;
    bool emphasised_ = true;
};

class _LinkStateChip : public ui::Pressable {
    Q_OBJECT

public:
    enum class State { inUse, linked, unlinked };

    _LinkStateChip(bool isLinked, std::function<void()> onToggle,
                   std::optional<QString> disabledReason, QWidget *parent = nullptr);

    State state() const { return state_; }
    QString label() const;
    ui::Tooltip *tooltip() const { return tooltip_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    State state_;
    std::function<void()> onToggle_;
    ui::Tooltip *tooltip_;
};

// Where a drag of a row's handle started and where it is now, in the row's coordinates.
struct TileDragEvents {
    std::function<void(int index, QPoint globalPosition)> moved;
    std::function<void(int index, QPoint globalPosition)> dropped;
};

class _PropositionTile : public QWidget {
    Q_OBJECT

public:
    _PropositionTile(std::shared_ptr<const protocol::SolutionProposition> proposition, int index,
                     bool isLinked, std::optional<QString> disabledReason,
                     std::function<void()> onToggleLink, std::function<void()> onDelete,
                     std::function<void()> onEdit, TileDragEvents drag, QWidget *parent = nullptr);

    const protocol::SolutionProposition &proposition() const { return *proposition_; }
    int index() const { return index_; }
    bool isLinked() const { return isLinked_; }
    const std::optional<QString> &disabledReason() const { return disabledReason_; }
    // Whether the row offers linking (a segment is selected).
    bool hasToggle() const { return chip_ != nullptr; }
    solution_flow::PropositionContentRenderer *content() const { return content_; }
    // The link count while no segment is selected; none otherwise.
    ui::ToneLabel *linkCount() const { return linkCount_; }
    _LinkStateChip *chip() const { return chip_; }
    ui::IconButton *editButton() const { return edit_; }
    ui::IconButton *deleteButton() const { return delete_; }
    QWidget *dragHandle() const { return handle_; }
    // One line high whatever the width: the list lays rows out by their size hints, without
    // laying out every row's wording again for each change of one.
    bool hasHeightForWidth() const override { return false; }
    // The height a row of the proposition takes, found without making the row: what the list
    // places rows that are not made yet by.
    static int estimatedHeight(const protocol::SolutionProposition &proposition,
                               const QFont &ambientFont);
    // Held by a drag of its handle: the list keeps the row while it is dragged.
    bool isDragging() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<const protocol::SolutionProposition> proposition_;
    int index_;
    bool isLinked_;
    std::optional<QString> disabledReason_;
    std::function<void()> onEdit_;
    TileDragEvents drag_;
    solution_flow::PropositionContentRenderer *content_ = nullptr;
    ui::ToneLabel *linkCount_ = nullptr;
    _LinkStateChip *chip_ = nullptr;
    ui::IconButton *edit_ = nullptr;
    ui::IconButton *delete_ = nullptr;
    QWidget *handle_ = nullptr;
    bool dragging_ = false;
};

}  // namespace flow_editor::detail
