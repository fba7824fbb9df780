/*
 * Builds the insertion buttons, the help button and the hint line, and turns a menu choice into a
 * call of the insert handler. setTarget stores the target and fits the buttons, the hint and an
 * open menu to it; the constructor ends with the same call, so the first state takes the same
 * path. A button click goes to toggleMenu, which builds a new popover whose items read the stored
 * target only when clicked.
 */
#include "shared/solution_flow/flow_canvas_toolbar.h"

#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "widgets/shared/app_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace solution_flow {

namespace {

const QString kToolbarHelpTitle = QStringLiteral("\"逻辑环节\"与\"叙述环节\"的区别");
const QString kToolbarHelpText = QStringLiteral(
    "逻辑环节：用于建立严密的推导因果树，包含当前条件、推导过程、本步结论和命题引用，支持分支。"
    "\n\n叙述环节：仅包含纯富文本流，用于补充说明或附加分析，不参与逻辑分支计算。");
constexpr int kHintPixelSize = 11;

ui::Button *toolbarMenuButton(const QString &text, const QString &name, QWidget *parent) {
    auto *button = new ui::Button(text, ui::ButtonVariant::outline, parent);
    button->setObjectName(name);
    button->setButtonSize(ui::ButtonSize::small);
    button->setIconKind(ui::IconKind::chevronDown);
    return button;
}

}  // namespace

FlowCanvasToolbar::FlowCanvasToolbar(FlowToolbarTarget target, InsertHandler onInsert,
                                     QWidget *parent)
    : QWidget(parent)
    , onInsert_(std::move(onInsert))
    , insertNext_(
          toolbarMenuButton(QStringLiteral("插入下一步"), QStringLiteral("insertNext"), this))
    , addParallel_(
          toolbarMenuButton(QStringLiteral("添加并列环节"), QStringLiteral("addParallel"), this))
    , help_(new app::QuestionHelpButton(kToolbarHelpTitle, kToolbarHelpText, 16, this))
    , hint_(new ui::ToneLabel(QString(), ui::LabelTone::muted, this)) {
    setObjectName(QStringLiteral("flowCanvasToolbar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 9);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(insertNext_);
    row->addWidget(addParallel_);
    row->addWidget(help_);
    row->addStretch(1);
    column->addLayout(row);
    QFont font = hint_->font();
    font.setPixelSize(kHintPixelSize);
    hint_->setFont(font);
    hint_->setObjectName(QStringLiteral("flowToolbarHint"));
    hint_->setWordWrap(true);
    column->addWidget(hint_);

    connect(insertNext_, &QAbstractButton::clicked, this,
            [this] { toggleMenu(insertNext_, false); });
    connect(addParallel_, &QAbstractButton::clicked, this,
            [this] { toggleMenu(addParallel_, true); });
    setTarget(target);
}

void FlowCanvasToolbar::setTarget(const FlowToolbarTarget &target) {
    target_ = target;
    // Without a target both buttons are disabled; the parallel one is also hidden whenever
    // canAddParallel is false, even if it is enabled.
    insertNext_->setEnabled(target_.targetSegmentId.has_value());
    addParallel_->setEnabled(target_.targetSegmentId.has_value());
    addParallel_->setVisible(target_.canAddParallel);
    hint_->setText(target_.hint);
    // A menu opened for the previous target would insert next to the wrong segment.
    if (menu_ &&
        (!target_.targetSegmentId || (menuAnchor_ == addParallel_ && !target_.canAddParallel)))
        menu_->done();
}

void FlowCanvasToolbar::toggleMenu(ui::Button *anchor, bool asBranch) {
    // One menu at a time: while one is open, a click on either button closes it and opens nothing,
    // so going from one menu to the other takes a second click.
    if (menu_) {
        menu_->done();
        return;
    }
    if (!target_.targetSegmentId)
        return;
    auto *panel = new QWidget;
    panel->setObjectName(asBranch ? QStringLiteral("addParallelMenu")
                                  : QStringLiteral("insertNextMenu"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
    auto *popover = new ui::Popover(anchor, panel);
    // A guarded pointer, null once the popover is destroyed. The anchor is kept beside it because
    // setTarget must tell the parallel menu from the other one.
    menu_ = popover;
    menuAnchor_ = anchor;
    // The logic item comes first; the same flag reaches the handler as isNarrative.
    for (const bool narrative : {false, true}) {
        auto *item =
            new ui::Button(narrative ? QStringLiteral("叙述环节") : QStringLiteral("逻辑环节"),
                           ui::ButtonVariant::ghost);
        item->setButtonSize(ui::ButtonSize::small);
        // Closed first, so that what the insertion opens is not under the menu.
        connect(item, &QAbstractButton::clicked, popover, [this, popover, asBranch, narrative] {
            // Copied before the menu closes, so the handler gets the target held at the click even
            // if closing leads to a new setTarget. Without a target or a handler the click only
            // closes the menu.
            const auto target = target_.targetSegmentId;
            popover->done();
            if (target && onInsert_)
                onInsert_(*target, asBranch, narrative);
        });
        column->addWidget(item);
    }
    popover->open();
}

void FlowCanvasToolbar::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), theme.background);
    // The border is the last pixel row, row 59 at a height of 60, within the column's bottom
    // margin of 9.
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme.border);
}

}  // namespace solution_flow
