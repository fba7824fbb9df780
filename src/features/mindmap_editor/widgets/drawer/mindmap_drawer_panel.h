#pragma once

// The editor's quick actions: a slim rail at the left edge of the map that opens a sheet from the
// left with the learning order, the to-do list, the presentation, AI drafts, publishing (the
// spectrum, or errata), the usage guide and, while publishing is offered, the seat-fee
// estimate. Which entries show follows the mode's capabilities; which can be pressed follows the
// session's state at the moment the sheet opens.

#include "features/mindmap_editor/widgets/queued_consumer.h"
#include "lib/ui/pressable.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/seat_fee_estimate_controller.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QAbstractButton;
class QVariantAnimation;

namespace authoring {
class EditMindmapState;
}

namespace ui {
class IconButton;
class Tile;
}  // namespace ui

namespace mindmap_editor {

// What the drawer offers, derived from the mode, the route's product and the session.
struct MindmapDrawerFlags {
    bool canOpenLearningPath = false;
    bool canStartPresentation = false;
    bool canGenerateAiDraft = false;
    // Why publishing (the spectrum, or errata) cannot be pressed; none when it can.
    std::optional<QString> publishBlockedReason;

    bool canPublish() const { return !publishBlockedReason; }
    friend bool operator==(const MindmapDrawerFlags &, const MindmapDrawerFlags &) = default;
};

// `state`: the session's state while it holds one, else null.
MindmapDrawerFlags deriveMindmapDrawerFlags(const authoring::MindmapEditorConfig &config,
                                            std::optional<std::int64_t> spectrumProductId,
                                            const authoring::EditMindmapState *state);

namespace detail {

// The rail: 28 × 138, rounded on its right side, with a right-pointing arrow.
class _RailIconButton : public ui::Pressable {
    Q_OBJECT

public:
    static constexpr int railWidth = 28;
    static constexpr int railHeight = 138;

    explicit _RailIconButton(std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {railWidth, railHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "费用预估": the seat fee in points with its per-seat price and basis, the node count and the
// problem count.
class _SeatFeeEstimateSummary : public QWidget {
    Q_OBJECT

public:
    explicit _SeatFeeEstimateSummary(QWidget *parent = nullptr);
    void setEstimate(const authoring::SeatFeeEstimateState &estimate);

    ui::Tile *feeTile() const { return fee_; }
    ui::Tile *nodeTile() const { return nodes_; }
    ui::Tile *problemTile() const { return problems_; }
    // The details at the end of each row, in row order.
    QStringList details() const { return details_; }

private:
    ui::Tile *fee_;
    ui::Tile *nodes_;
    ui::Tile *problems_;
    QStringList details_;
};

// The sheet's actions; an absent action is not available and its tile is greyed out.
struct _DrawerActions {
    std::function<void()> close;
    std::function<void()> learningPath;
    std::function<void()> todo;
    std::function<void()> presentation;
    std::function<void()> aiDraft;
    std::function<void()> publish;
    std::function<void()> publishErrata;
};

// The sheet's body: the group "快捷操作" with the close button, its tiles by the mode's flags,
// and the seat-fee summary when publishing is offered and an estimate is available.
class _DrawerContent : public QWidget {
    Q_OBJECT

public:
    _DrawerContent(const MindmapDrawerFlags &flags, const authoring::MindmapEditorConfig &config,
                   _DrawerActions actions, QWidget *parent = nullptr);

    // The tile of that title; null when the mode does not show it.
    ui::Tile *tile(const QString &title) const;
    // The titles of the tiles shown, in order.
    QStringList tileTitles() const;
    ui::IconButton *closeButton() const { return close_; }
    // Null when the summary is not shown.
    _SeatFeeEstimateSummary *seatFeeSummary() const;

private:
    void refreshEstimate();

    bool showSeatFee_;
    QList<ui::Tile *> tiles_;
    ui::IconButton *close_;
    _SeatFeeEstimateSummary *summary_ = nullptr;
    QWidget *summaryBlock_ = nullptr;
    QueuedConsumer consumer_;
};

}  // namespace detail

class MindmapDrawerPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int switchMs = 180;

    explicit MindmapDrawerPanel(QWidget *parent = nullptr);
    ~MindmapDrawerPanel() override;

    // The rail (detail's rail class).
    QAbstractButton *rail() const;
    QWidget *placeholder() const { return placeholder_; }
    // The rail, or the placeholder while the sheet is open.
    QWidget *currentChild() const { return current_; }
    bool isSheetOpen() const { return sheetOpen_; }

    // Opens the sheet with the values of this moment, unless it is open already; done when it
    // closes. A failure clears the open flag and passes on.
    QCoro::Task<> openDrawerSheet();

    QSize sizeHint() const override;

private:
    void setSheetOpen(bool open);
    void switchTo(QWidget *child, bool animate);
    void refresh();

    QueuedConsumer consumer_;
    detail::_RailIconButton *rail_;
    QWidget *placeholder_;
    QWidget *current_ = nullptr;
    QWidget *leaving_ = nullptr;
    QVariantAnimation *switch_;
    bool sheetOpen_ = false;
};

}  // namespace mindmap_editor
