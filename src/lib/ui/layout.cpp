/*
 * Provides the frame of a page: a title bar, a column with three replaceable slots, splitter panes
 * and a scroll area. Header keeps the full title apart from its label, which holds a shortened
 * form recomputed on title changes and resizes. Scaffold's setters share replace(), which swaps
 * the widget held in a slot. ResizablePanes reports the first pane's share after a drag and after
 * setRatio.
 */
#include "lib/ui/layout.h"

#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ui {

// ---- Header ------------------------------------------------------------------------------

Header::Header(const QString &title, QWidget *parent)
    : QWidget(parent)
    , fullTitle_(title)
    , leading_(new QHBoxLayout())
    , title_(plainLabel(unlaidText(title)))
    , trailing_(new QHBoxLayout()) {
    leading_->setSpacing(space::xxs);
    trailing_->setSpacing(space::xxs);
    // The bottom pixel is the border line.
    row({leading_, Item(title_, 1), trailing_})
        .margins(QMargins(space::lg, 0, space::lg, 1))
        .layout(this);
    QFont f = title_->font();
    f.setPixelSize(18);
    f.setBold(true);
    title_->setFont(f);
    title_->setMinimumWidth(0);
    // The title must not set the header's width: with this policy and a minimum of 0 the label
    // takes what the actions leave, and elide() fits the text to that.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->setToolTip(QString());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Header::setTitle(const QString &title) {
    fullTitle_ = title;
    elide();
}

QString Header::title() const {
    return fullTitle_;
}

void Header::setTitleWidget(QWidget *widget) {
    if (widget == titleWidget_)
        return;
    // The previous view goes at once. If it was already destroyed elsewhere, the QPointer gives
    // null and the delete does nothing.
    delete titleWidget_.data();
    titleWidget_ = widget;
    title_->setVisible(!widget);
    if (!widget)
        return;
    // The constructor built this layout with row(), so it is a QBoxLayout. The view goes right
    // after the hidden label, with the same stretch of 1.
    auto *box = static_cast<QBoxLayout *>(layout());
    box->insertWidget(box->indexOf(title_) + 1, widget, 1);
}

void Header::addLeading(QWidget *action) {
    leading_->addWidget(action);
}

void Header::insertLeading(int index, QWidget *action) {
    leading_->insertWidget(index, action);
}

void Header::addTrailing(QWidget *action) {
    trailing_->addWidget(action);
}

QSize Header::sizeHint() const {
    return {QWidget::sizeHint().width(), metrics::headerHeight};
}

void Header::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), t.background);
    painter.fillRect(QRect(0, height() - 1, width(), 1), t.border);
}

void Header::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    elide();
}

void Header::elide() {
    // Always shortens from fullTitle_, not from the label's text, so widening the header brings
    // the cut part back.
    title_->setText(elidedLine(title_->fontMetrics(), fullTitle_, std::max(0, title_->width())));
}

// ---- Scaffold ----------------------------------------------------------------------------

Scaffold::Scaffold(QWidget *parent)
    : QWidget(parent)
    , layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void Scaffold::replace(QWidget *&slot, QWidget *widget, int index, int stretch) {
    if (slot) {
        layout_->removeWidget(slot);
        // Deletion waits for the event loop, so a slot can be replaced from a handler of the old
        // widget. A null replacement leaves the slot empty.
        slot->deleteLater();
    }
    slot = widget;
    if (widget)
        layout_->insertWidget(index, widget, stretch);
}

void Scaffold::setHeader(QWidget *header) {
    replace(header_, header, 0, 0);
}

void Scaffold::setBody(QWidget *body) {
    // Goes below the header if there is one, else on top. The stretch of 1 gives the body the
    // height that header and footer, at 0, leave over.
    replace(body_, body, header_ ? 1 : 0, 1);
}

void Scaffold::setFooter(QWidget *footer) {
    replace(footer_, footer, layout_->count(), 0);
}

void Scaffold::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), themeOf(this).background);
}

// ---- ResizablePanes ----------------------------------------------------------------------

namespace {

class PaneHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &t = themeOf(this);
        QPainter painter(this);
        const bool horizontal = orientation() == Qt::Horizontal;
        // The line is 1 px in the middle of the handle: at a width of 7 it sits at 3, with 3 px to
        // grab on either side.
        const QRect line =
            horizontal ? QRect(width() / 2, 0, 1, height()) : QRect(0, height() / 2, width(), 1);
        painter.fillRect(line, underMouse() ? t.ring : t.border);
    }
};

}  // namespace

ResizablePanes::ResizablePanes(Qt::Orientation orientation, QWidget *parent)
    : QSplitter(orientation, parent) {
    setHandleWidth(7);
    setChildrenCollapsible(false);
    connect(this, &QSplitter::splitterMoved, this, [this] { emit ratioChanged(ratio()); });
}

QSplitterHandle *ResizablePanes::createHandle() {
    auto *handle = new PaneHandle(orientation(), this);
    // Hover tracking repaints the handle as the pointer enters and leaves; without it the
    // underMouse() colour could stay stale.
    handle->setAttribute(Qt::WA_Hover);
    return handle;
}

void ResizablePanes::setMinimumExtents(const QList<int> &extents) {
    // Applies to panes already added, so call it after adding them; surplus extents or panes are
    // ignored.
    for (int i = 0; i < count() && i < extents.size(); ++i) {
        if (orientation() == Qt::Horizontal)
            widget(i)->setMinimumWidth(extents.at(i));
        else
            widget(i)->setMinimumHeight(extents.at(i));
    }
}

double ResizablePanes::ratio() const {
    const QList<int> s = sizes();
    if (s.size() < 2)
        return 1.0;
    const int total = s.at(0) + s.at(1);
    // With no space yet, as before the first layout, an even split is reported instead of dividing
    // by zero.
    return total > 0 ? double(s.at(0)) / total : 0.5;
}

void ResizablePanes::setRatio(double ratio) {
    QList<int> s = sizes();
    if (s.size() < 2)
        return;
    ratio = std::clamp(ratio, 0.0, 1.0);
    const int total = s.at(0) + s.at(1);
    // Rounds the first pane and gives the second the rest, so the sum holds: 401 at 0.5 becomes
    // 201 and 200, and further panes keep their sizes.
    s[0] = int(total * ratio + 0.5);
    s[1] = total - s[0];
    setSizes(s);
    // setSizes does not emit splitterMoved, so the signal is sent here. It carries the ratio read
    // back, since minimum sizes may have changed the one asked for.
    emit ratioChanged(this->ratio());
}

QScrollArea *verticalScrollArea(QWidget *content) {
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the view's width. With the horizontal bar off, content whose minimum is
    // wider than the view is cut off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The scroll area now owns the content, but has no parent itself: the caller must place it.
    scroll->setWidget(content);
    return scroll;
}

}  // namespace ui
