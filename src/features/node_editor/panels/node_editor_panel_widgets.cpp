/*
 * Builds and paints the widgets that surround the node editor: a row for an issue, the alert that
 * lists such rows, a read-only preview and a lock over the pane. The alert keeps its own copy of
 * the row data and gives its list widget a factory, which turns an index into a NodeIssueRow from
 * that copy when the row is wanted. Clicks leave through callbacks handed over at construction,
 * onJump for a row and onEdit for the preview. The paint handlers read the theme afresh each time,
 * so they keep no colours of their own.
 */
#include "features/node_editor/panels/node_editor_panel_widgets.h"

#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/wrapped_lines.h"
#include "shared/node_content/preview/preview_node_page.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace node_editor {

namespace {

// Side of a glyph in pixels. The room left in place of a chevron and the alert's rowInset are
// derived from it, so the row geometry follows when it changes.
constexpr int iconBox = 16;

// A themed icon of fixed size in a layout.
class IconGlyph : public QWidget {
public:
    enum class Tone { primary, muted, foreground };

    IconGlyph(ui::IconKind kind, Tone tone, QWidget *parent = nullptr)
        : QWidget(parent)
        , kind_(kind)
        , tone_(tone) {
        setFixedSize(iconBox, iconBox);
        // The glyph lets the mouse through, so a click on it presses the row underneath, or
        // reaches the barrier in the case of the toast's icon.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        const QColor color = tone_ == Tone::primary ? theme.primary
                             : tone_ == Tone::muted ? theme.mutedForeground
                                                    : theme.foreground;
        QPainter painter(this);
        ui::paintIcon(painter, kind_, QRectF(rect()), color);
    }

private:
    ui::IconKind kind_;
    Tone tone_;
};

}  // namespace

// ---- Issue rows ----

NodeIssueRow::NodeIssueRow(NodeIssueRowData rowData, QWidget *parent)
    : ui::Pressable(parent)
    , data_(std::move(rowData)) {
    // The wrapped message makes the height depend on the width, and the policy has to say so as
    // well as hasHeightForWidth().
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(isJump() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A row without a jump stays out of the tab chain, since pressing it would do nothing.
    setFocusPolicy(isJump() ? Qt::TabFocus : Qt::NoFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(ui::space::sm);
    // The glyph is created without a parent; adding it to the row's layout makes it a child of the
    // row, which then owns it.
    row->addWidget(new IconGlyph(ui::IconKind::alertCircle, IconGlyph::Tone::primary), 0,
                   Qt::AlignTop);
    message_ = new ui::ToneLabel(data_.message,
                                 isJump() ? ui::LabelTone::foreground : ui::LabelTone::muted);
    // Inside a button a label would paint in the button's text role, whatever its tone.
    message_->setForegroundRole(QPalette::WindowText);
    message_->setWordWrap(true);
    // Without this the label would lie over the button and take the clicks meant for it.
    message_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(message_, 1);
    if (isJump()) {
        row->addWidget(new IconGlyph(ui::IconKind::chevronRight, IconGlyph::Tone::foreground), 0,
                       Qt::AlignVCenter);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (data_.onJump)
                data_.onJump();
        });
    } else {
        // The chevron's room: every row's message wraps at one width, which the alert's list
        // measures rows it has not made yet by.
        row->addSpacing(iconBox);
    }
}

QSize NodeIssueRow::sizeHint() const {
    return layout()->sizeHint();
}

QSize NodeIssueRow::minimumSizeHint() const {
    return layout()->minimumSize();
}

// The layout subtracts the margins, glyphs and gaps from the width and wraps the message in what
// is left, so the narrower the row, the higher the answer.
int NodeIssueRow::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

// Paints only the highlight of a jump row; the icon, message and chevron are child widgets and
// draw themselves on top of it.
void NodeIssueRow::paintEvent(QPaintEvent *) {
    if (!isJump() || !isHighlighted())
        return;
    QPainter painter(this);
    ui::paintHighlightGround(painter, QRectF(rect()), 4, ui::themeOf(this));
}

// ---- The alert ----

NodeIssueAlert::NodeIssueAlert(const QList<NodeIssueRowData> &rows, QWidget *parent)
    : QWidget(parent)
    , rows_(rows) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::space::lg, ui::space::md, ui::space::lg, ui::space::md);
    column->setSpacing(ui::space::xxs);
    // This layout has no parent widget yet: the glyph and title added to it become children of the
    // alert at addLayout below.
    auto *head = new QHBoxLayout();
    head->setSpacing(ui::space::sm);
    head->addWidget(new IconGlyph(ui::IconKind::info, IconGlyph::Tone::primary));
    title_ = ui::plainLabel(QStringLiteral("此节点有 ") + QString::number(rows.size()) +
                            QStringLiteral(" 项待处理问题"));
    title_->setFont(ui::withPixelSize(title_->font(), 14, true));
    head->addWidget(title_, 1);
    column->addLayout(head);
    // A node may hold thousands (its flows' checks): the first rows show, the rest a scroll
    // away in a box of a few rows' height, each made only near the view.
    QStringList messages;
    for (const NodeIssueRowData &row : rows)
        messages.append(row.message);
    // The messages go in the same order as rows_, so the index handed to makeRow picks the
    // matching entry. The texts stand in for rows that are not made yet, which is why rowInset and
    // rowPadding must agree with NodeIssueRow's layout: a glyph and a gap on both sides of a jump
    // row's message, and 2 + 2 pixels of vertical margin. Change those margins, the spacing or the
    // glyph size there and these values have to follow.
    lines_ = new ui::WrappedLines(
        messages,
        {.linePixelSize = 0,
         .spacing = 0,
         .makeRow = [this](qsizetype index, const QString &, QWidget *parent) -> QWidget * {
             // Reads the member copy, not the constructor's parameter, because rows are still made
             // long after the constructor has returned.
             return new NodeIssueRow(rows_.at(index), parent);
         },
         .rowInset = 2 * (iconBox + ui::space::sm),
         .rowPadding = 4},
        rowsMaxHeight);
    box_ = new ui::WrappedLinesBox(lines_, rowsMaxHeight);
    box_->setObjectName(QStringLiteral("nodeIssueRows"));
    column->addWidget(box_);
}

// Covers only the rows that exist at the moment, so the list can be shorter than the count in the
// title.
QList<NodeIssueRow *> NodeIssueAlert::rows() const {
    QList<NodeIssueRow *> made;
    for (QWidget *row : lines_->madeRows())
        if (auto *issue = qobject_cast<NodeIssueRow *>(row))
            made.append(issue);
    return made;
}

void NodeIssueAlert::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = theme.primary;
    ground.setAlphaF(theme.dark ? 0.14 : 0.07);
    QColor edge = theme.primary;
    edge.setAlphaF(0.45);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(ground);
    // A 1 pixel pen is centred on the outline, so half a pixel is taken off each side to keep the
    // stroke inside the widget. At a width of 200 the outline runs from 0.5 to 199.5 and the
    // stroke fills 0 to 1 and 199 to 200.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ui::metrics::radius,
                            ui::metrics::radius);
}

// ---- The preview ----

namespace detail {

_InlineNodePreviewPane::_InlineNodePreviewPane(node_editing::ContentInitArgsPtr args,
                                               std::function<void()> onEdit, QWidget *parent)
    : QWidget(parent)
    , args_(std::move(args)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new ui::Header(QStringLiteral("预览节点"));
    edit_ = new ui::IconButton(ui::IconKind::edit, ui::ButtonVariant::ghost);
    edit_->setToolTip(ui::plainToolTip(QStringLiteral("编辑")));
    // The callback moves into the connection and lives as long as it does; an empty one makes the
    // button do nothing.
    connect(edit_, &QAbstractButton::clicked, this, [onEdit = std::move(onEdit)] {
        if (onEdit)
            onEdit();
    });
    header->addTrailing(edit_);
    column->addWidget(header);
    // Uses the member, since the parameter was moved from in the initializer list.
    preview_ = new node_content::PreviewContentView(args_);
    // A node's content is often taller than the pane: it scrolls, as on the preview page, rather
    // than squeezing its parts (a flow card's canvas keeps its height) over each other.
    auto *scroll = new QScrollArea(this);
    // The preview takes the viewport's width and is stretched to its height when shorter; only
    // below its minimum size does the area scroll.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(preview_);
    column->addWidget(scroll, 1);
}

void _InlineNodePreviewPane::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::themeOf(this).background);
}

}  // namespace detail

// ---- The lock ----

MissingNodeOverlayToast::MissingNodeOverlayToast(QWidget *parent)
    : QWidget(parent) {
    // Mouse events the barrier does not accept stop here too, rather than passing on to its
    // parent.
    setAttribute(Qt::WA_NoMousePropagation);
    // Key events go to the widget with focus, so the barrier must be able to hold it for its key
    // handling to run.
    setFocusPolicy(Qt::StrongFocus);
    toast_ = new QWidget(this);
    toast_->setObjectName(QStringLiteral("missingNodeToast"));
    // The toast is a child outside any layout of the barrier, so place() has to position it. It
    // lets the mouse through, so a click on the card lands on the barrier like a click beside it.
    toast_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(toast_);
    row->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::lg);
    row->setSpacing(ui::space::lg);
    row->addWidget(new IconGlyph(ui::IconKind::alertCircle, IconGlyph::Tone::primary), 0,
                   Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(ui::space::xxs);
    auto *title = ui::plainLabel(QStringLiteral("当前快照暂无该节点"));
    title->setFont(ui::withPixelSize(title->font(), 14, true));
    auto *description = new ui::ToneLabel(
        QStringLiteral("右侧编辑已临时锁定。可通过重做恢复该节点后继续编辑与保存。"),
        ui::LabelTone::muted);
    description->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(description);
    row->addLayout(texts, 1);
}

// Takes input before QWidget::event sees it. That matters for Tab, which the base class would turn
// into a focus change away from the barrier. Other events, painting and resizing among them, take
// the normal path.
bool MissingNodeOverlayToast::event(QEvent *event) {
    switch (event->type()) {
    // The barrier takes every pointer and key input meant for the editor under it.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void MissingNodeOverlayToast::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

// Centres the toast. A barrier 1000 wide gives the full 420 at x = (1000 - 420) / 2 = 290; a
// narrow one leaves a margin on both sides, and the outer max keeps the width from going negative
// when even the margins do not fit. The width is settled first because the wrapped description's
// height depends on it.
void MissingNodeOverlayToast::place() {
    const int width = std::max(0, std::min(maxToastWidth, this->width() - 2 * ui::space::xl));
    const int height = toast_->layout()->hasHeightForWidth()
                           ? toast_->layout()->heightForWidth(width)
                           : toast_->sizeHint().height();
    toast_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void MissingNodeOverlayToast::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, theme.dark ? 70 : 28));
    painter.setRenderHint(QPainter::Antialiasing);
    // The card is painted here, beneath the toast, whose own widget only carries the icon and
    // texts. It follows the geometry set by place().
    ui::paintCard(painter, toast_->geometry(), theme, ui::metrics::radius);
}

}  // namespace node_editor
