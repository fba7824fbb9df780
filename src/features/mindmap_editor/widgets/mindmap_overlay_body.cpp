/*
 * Lays the map, its floating tools and the sync cover into one cell of a grid, so that they
 * overlap and alignment and stacking order alone place them. The owner pushes editing and rollback
 * state in through the constructor and setStates(), and both end in applyStates(). The fee
 * estimate and the editor configuration come by another way, through the consumers of the body and
 * of the tool cluster, whose callbacks refresh the chip and the buttons. Focus moves anywhere in
 * the application are turned into claiming or giving up the keyboard scope.
 */
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"

#include "features/mindmap_editor/widgets/clipboard/paste_board_views.h"
#include "features/mindmap_editor/widgets/clipboard/recycle_bin/recycle_bin_views.h"
#include "features/mindmap_editor/widgets/drawer/mindmap_drawer_panel.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_tool_buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "lib/ui/toggles.h"
#include "services/workspace/active_scope.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/seat_fee_estimate_utils.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/show_index.h"
#include "widgets/shared/app_controls.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace mindmap_editor {

namespace detail {

// ---- _SeatFeeEstimateChip ----------------------------------------------------------------

namespace {

// sizeHint() adds these up and paintEvent() steps through them in the same order; a change to one
// side alone would cut the source text or leave a gap at the end.
constexpr int chipIconSize = 13;
constexpr int chipPaddingX = 10;
constexpr int chipGap = 4;
constexpr int chipHeight = 22;

}  // namespace

_SeatFeeEstimateChip::_SeatFeeEstimateChip(QWidget *parent)
    : QWidget(parent)
    , tooltip_(new ui::Tooltip(this, QString())) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void _SeatFeeEstimateChip::setEstimate(const authoring::SeatFeeEstimateState &estimate) {
    price_ = QStringLiteral("席位 ") +
             authoring::formatSeatFeePerSeatFromPoints(estimate.perSeatPoints());
    source_ = estimate.isQuoting ? QStringLiteral("精算中") : estimate.sourceLabel();
    tooltip_->setText(estimate.quoteStatusHint());
    setAccessibleName(price_ + QLatin1Char(' ') + source_);
    // The size policy is Fixed and the hint depends on both texts, so the layout has to ask for
    // the width again; a repaint alone would draw the new texts into the old width.
    updateGeometry();
    update();
}

QFont _SeatFeeEstimateChip::priceFont() const {
    return ui::withPixelSize(font(), 12, true);
}

QFont _SeatFeeEstimateChip::sourceFont() const {
    return ui::withPixelSize(font(), 11);
}

QSize _SeatFeeEstimateChip::sizeHint() const {
    // The fixed parts make 10 + 13 + 4 + 4 + 10 = 41. With a price 60 wide and a source 36 wide
    // the chip is 137 wide; painting then puts the price at 27 and the source at 91, which leaves
    // 46 for it: its own 36 and the right padding.
    const int width = chipPaddingX + chipIconSize + chipGap +
                      QFontMetrics(priceFont()).horizontalAdvance(price_) + chipGap +
                      QFontMetrics(sourceFont()).horizontalAdvance(source_) + chipPaddingX;
    return {width, chipHeight};
}

void _SeatFeeEstimateChip::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.secondary);
    // The half-pixel inset keeps the smoothed edge inside the widget. At a height of 22 the box is
    // 21 high and the radius 10.5, so both ends are half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    double x = chipPaddingX;
    ui::paintIcon(painter, ui::IconKind::priceTag,
                  QRectF(x, (height() - chipIconSize) / 2.0, chipIconSize, chipIconSize),
                  theme.secondaryForeground);
    x += chipIconSize + chipGap;
    painter.setFont(priceFont());
    painter.setPen(theme.secondaryForeground);
    const int priceWidth = QFontMetrics(priceFont()).horizontalAdvance(price_);
    painter.drawText(QRectF(x, 0, priceWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, price_);
    x += priceWidth + chipGap;
    painter.setFont(sourceFont());
    painter.setPen(theme.mutedForeground);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     source_);
}

// ---- _MindmapTopToolCluster --------------------------------------------------------------

_MindmapTopToolCluster::_MindmapTopToolCluster(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , undo_(new UndoButton(this))
    , redo_(new RedoButton(this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::xxs);
    auto *row = new QHBoxLayout();
    row->setSpacing(ui::space::xxs);
    row->addWidget(undo_);
    row->addWidget(redo_);
    // refresh() finds this row again as item 0 of the column, so it has to stay the first thing
    // added.
    column->addLayout(row);
    column->setAlignment(row, Qt::AlignRight);
    // refresh() works on layout() and its first row, so both must stand before the consumer
    // starts.
    consumer_.start();
}

// Brings the optional buttons in line with the configuration. Each flag is compared with the value
// last applied, so a change that leaves both flags alone keeps the existing buttons.
void _MindmapTopToolCluster::refresh() {
    const authoring::MindmapEditorConfig &config =
        *consumer_.watch(authoring::mindmapEditorConfigProvider);
    // treeEditing_ starts out empty, and an empty optional differs from true as well as from
    // false. The first run therefore goes in whatever the flag says, and later ones only when it
    // flips.
    if (treeEditing_ != config.allowTreeEditing) {
        treeEditing_ = config.allowTreeEditing;
        // A deleted widget leaves its layout by itself and the QPointer turns null, which is what
        // addRootButton() returns without tree editing. On the first run there is nothing to
        // delete, and deleting null does nothing.
        delete addRoot_.data();
        if (config.allowTreeEditing) {
            addRoot_ = new AddRootNodeButton(this);
            auto *row = static_cast<QHBoxLayout *>(layout()->itemAt(0)->layout());
            row->addWidget(addRoot_);
        }
    }
    if (pasteBoard_ != config.allowPasteBoard) {
        pasteBoard_ = config.allowPasteBoard;
        delete boardTools_.data();
        if (config.allowPasteBoard) {
            // One holder widget owns both buttons: adding them to its layout makes them its
            // children, so deleting the holder on a later change removes the pair together.
            boardTools_ = new QWidget(this);
            auto *row = new QHBoxLayout(boardTools_);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(ui::space::xxs);
            row->addWidget(new PasteBoardButton());
            row->addWidget(new RecycleBinButton());
            static_cast<QVBoxLayout *>(layout())->addWidget(boardTools_, 0, Qt::AlignRight);
        }
    }
}

}  // namespace detail

namespace {

// Takes every pointer and wheel event over the map and its tools while a sync runs.
class SyncCover : public QWidget {
public:
    explicit SyncCover(QWidget *parent)
        : QWidget(parent) {
        auto *label = ui::plainLabel(QStringLiteral("同步中..."));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        auto *spinner = new ui::CircularProgress(32);
        spinner->setFixedSize(32, 32);
        ui::column({ui::Stretch{}, ui::Item(spinner, 0, Qt::AlignHCenter),
                    ui::Item(label, 0, Qt::AlignHCenter), ui::Stretch{}})
            .spacing(ui::space::md)
            .layout(this);
        // With tracking on, moves without a pressed button are delivered to the cover too and end
        // in event().
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 72));
    }
    // Returning true with the event accepted ends it here, while an ignored mouse or wheel event
    // would go on to the parent widget. Key events take the default branch, so the cover itself
    // holds back pointer input only.
    bool event(QEvent *event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }
};

// A null widget counts as outside. isAncestorOf() does not look past a window's border, so focus
// in a dialog or popup that has the map as its parent is outside as well.
bool within(const QWidget *ancestor, const QWidget *widget) {
    return widget && (widget == ancestor || ancestor->isAncestorOf(widget));
}

}  // namespace

QString MindmapOverlayBody::rollbackHelpText() {
    return QStringLiteral(
        "\"回溯→同步\"：从历史版本对比到当前云端版本，高亮显示两者之间新增、删除或修改的节点。\n\n"
        "\"同步→当前\"：从云端版本对比到本地当前版本，高亮显示本地与云端的差异。\n\n"
        "半透明节点表示该节点在当前对比方向中已被删除。");
}

MindmapOverlayBody::MindmapOverlayBody(const authoring::EditMindmapState &state,
                                       const authoring::RollbackState &rollback, QMargins padding,
                                       QWidget *leading, QWidget *trailing, QWidget *parent)
    : QWidget(parent)
    , state_(std::make_shared<const authoring::EditMindmapState>(state))
    , rollback_(rollback)
    , consumer_(this, [this] { refreshEstimate(); }) {
    auto *stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // 1. The map inside the padding; its host is the focus node of the keyboard scope.
    mapHost_ = new QWidget(this);
    auto *hostLayout = new QVBoxLayout(mapHost_);
    hostLayout->setContentsMargins(padding);
    // The map decides itself what its chips show and what a tap does.
    view_ = new EditMindMapView(mapHost_);
    hostLayout->addWidget(view_);
    stack->addWidget(mapHost_, 0, 0);
    connect(qApp, &QApplication::focusChanged, this, &MindmapOverlayBody::onFocusChanged);

    // 2. The leading view.
    if (leading) {
        leading->setParent(this);
        stack->addWidget(leading, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    }

    // 3. The bottom-right column; the chip stands 6 further right than the rest.
    showIndex_ = new mindmap::ShowIndex(this);
    layer1_ = new ui::CheckBox(QStringLiteral("回溯→同步"));
    layer2_ = new ui::CheckBox(QStringLiteral("同步→当前"));
    for (ui::CheckBox *box : {layer1_, layer2_})
        box->setCheckable(true);
    // The box has already flipped when this runs. The notifier can only toggle, so the call is
    // made just when the box differs from the last state received: with showLayer1 false, a click
    // gives checked = true and one toggleLayer1(). rollback_ itself changes only when the owner
    // calls setStates().
    connect(layer1_, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked != rollback_.showLayer1)
            state::Container::of(this)->notifier(authoring::rollbackProvider).toggleLayer1();
    });
    connect(layer2_, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked != rollback_.showLayer2)
            state::Container::of(this)->notifier(authoring::rollbackProvider).toggleLayer2();
    });
    rollbackRow_ = ui::row({layer1_, layer2_,
                            new app::QuestionHelpButton(QStringLiteral("回溯对比说明"),
                                                        rollbackHelpText(), 16)})
                       .spacing(ui::space::sm)
                       .widget();
    chip_ = new detail::_SeatFeeEstimateChip(this);
    // The right margins add up: these rows keep 6 here and sm - 6 from the outer column, so they
    // end sm from the edge, while the chip has only the outer sm - 6.
    QWidget *upper = ui::column({ui::Item(showIndex_, 0, Qt::AlignRight),
                                 ui::Item(rollbackRow_, 0, Qt::AlignRight)})
                         .spacing(ui::space::xs)
                         .margins(QMargins(0, 0, 6, 0))
                         .widget();
    QWidget *bottomRight =
        ui::column({ui::Item(upper, 0, Qt::AlignRight), ui::Item(chip_, 0, Qt::AlignRight)})
            .spacing(ui::space::xs)
            .margins(QMargins(0, 0, ui::space::sm - 6, ui::space::sm))
            .widget();
    bottomRight->setParent(this);
    stack->addWidget(bottomRight, 0, 0, Qt::AlignBottom | Qt::AlignRight);

    // 4. The drawer panel takes the middle of the left edge.
    stack->addWidget(new MindmapDrawerPanel(this), 0, 0, Qt::AlignVCenter | Qt::AlignLeft);

    // 5. The top-right column: the trailing view over the tool cluster.
    cluster_ = new detail::_MindmapTopToolCluster(this);
    QWidget *topRight =
        ui::column({ui::Item(trailing, 0, Qt::AlignRight), ui::Item(cluster_, 0, Qt::AlignRight)})
            .spacing(ui::space::xs)
            .margins(QMargins(0, ui::space::sm, ui::space::sm, 0))
            .widget();
    topRight->setParent(this);
    stack->addWidget(topRight, 0, 0, Qt::AlignTop | Qt::AlignRight);

    // 6. The cover of a running sync, over everything.
    cover_ = new SyncCover(this);
    stack->addWidget(cover_, 0, 0);
    cover_->raise();

    // Comes after all the building, because applyStates() touches the switches, the cluster and
    // the cover, and refreshEstimate() the chip.
    applyStates();
    consumer_.start();
}

MindmapOverlayBody::~MindmapOverlayBody() {
    // A child that holds the focus gives it up as it goes, after this class is gone: the
    // application's focus change must not reach this slot then.
    disconnect(qApp, &QApplication::focusChanged, this, &MindmapOverlayBody::onFocusChanged);
}

QWidget *MindmapOverlayBody::seatFeeChip() const {
    return chip_;
}

mindmap::MindmapView *MindmapOverlayBody::mapView() const {
    return view_->mapView();
}

QWidget *MindmapOverlayBody::toolCluster() const {
    return cluster_;
}

// Keeps its own copies, so the arguments need not outlive the call. Both members are replaced
// before applyStates(), which reads them and not the arguments.
void MindmapOverlayBody::setStates(const authoring::EditMindmapState &state,
                                   const authoring::RollbackState &rollback) {
    state_ = std::make_shared<const authoring::EditMindmapState>(state);
    rollback_ = rollback;
    applyStates();
}

void MindmapOverlayBody::applyStates() {
    // Rollback mode trades the tools: the layer switches appear and the cluster with undo and redo
    // goes.
    rollbackRow_->setVisible(rollback_.isActive);
    // setChecked() would emit toggled(); blocked, a state pushed in from outside does not run the
    // handlers that stand for a user's click.
    const QSignalBlocker block1(layer1_), block2(layer2_);
    layer1_->setChecked(rollback_.showLayer1);
    layer2_->setChecked(rollback_.showLayer2);
    cluster_->setVisible(!rollback_.isActive);
    cover_->setVisible(state_->onloading());
    // isVisible() is true only when the ancestors are shown too. During construction this raise is
    // therefore skipped and the one made there holds; later it puts the cover back on top of
    // whatever was raised meanwhile.
    if (cover_->isVisible())
        cover_->raise();
}

// Without an estimate the chip is only hidden and keeps its last texts; they are replaced when an
// estimate is available again.
void MindmapOverlayBody::refreshEstimate() {
    const authoring::SeatFeeEstimateState &estimate =
        consumer_.watch(authoring::seatFeeEstimateProvider);
    chip_->setVisible(estimate.available);
    if (estimate.available)
        chip_->setEstimate(estimate);
}

// A widget can be shown many times, but only the first show moves the focus to the map, so coming
// back to a hidden body does not pull the focus from where the user put it. The queued call has
// this object as its context, and Qt drops it if the body is destroyed first.
void MindmapOverlayBody::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (focusedOnce_)
        return;
    focusedOnce_ = true;
    // Autofocus, a turn later: taking focus sets the keyboard scope, which a widget being
    // built inside an update may not.
    QMetaObject::invokeMethod(
        this, [this] { view_->mapView()->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

// Hears each focus change of the application and acts only when the focus crosses the border of
// the map's host. From one widget inside to another, both flags are true and nothing happens; when
// the application loses the focus, now is null and that counts as leaving.
void MindmapOverlayBody::onFocusChanged(QWidget *old, QWidget *now) {
    const bool was = within(mapHost_, old);
    const bool is = within(mapHost_, now);
    if (was == is)
        return;
    auto &scope = state::Container::of(this)->notifier(tools::activeScopeProvider);
    // On the way out the scope is cleared only while it is still the map's. The place that gained
    // the focus may have claimed its own scope already, and clearing that would undo the claim.
    if (is)
        scope.setScope(tools::AppFocusScope::mindmap);
    else if (scope.state().scope == tools::AppFocusScope::mindmap)
        scope.setScope(tools::AppFocusScope::none);
}

}  // namespace mindmap_editor
