/*
 * Keeps a row of painted tabs in step with a stack of pages. Tabs owns the titles, marks and
 * current index; the bar reads them directly, caches the cut titles and widths, and sends clicks
 * and keys back through setCurrentIndex. A change to a title, mark or font must go through
 * barChanged, because sizes, painting and hit-testing rest on that cache. The bar sits in a
 * scroller that lets it be wider than the space given.
 */
#include "lib/ui/tabs.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

namespace ui {

// Paints the tabs and takes their input, holding no selection of its own. Its pointer to Tabs
// stays valid as the link between them even after the scroller becomes its parent.
class TabBar : public QWidget {
public:
    explicit TabBar(Tabs *tabs)
        : QWidget(tabs)
        , tabs_(tabs) {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // The 4-pixel margins at the left and right, matching the offset where tabRect starts.
        int width = 8;
        for (int i = 0; i < tabs_->count(); ++i)
            width += tabWidth(i);
        return {width, 40};
    }
    // What each tab shows of its title, and how wide it is, measured again whenever a title, a
    // mark or the font changes: layouts and paints ask often.
    void measure() {
        // Must be the font paintEvent draws with, or titles would not fit their tabs.
        const QFontMetrics metrics(withPixelSize(font(), 14, true));
        shown_.clear();
        widths_.clear();
        for (int i = 0; i < tabs_->count(); ++i) {
            const QString shown = elidedLine(metrics, tabs_->titles_.at(i), Tabs::maxTitleWidth);
            const int marker = tabs_->marked_.value(i) ? Tabs::markerGap + Tabs::markerDiameter : 0;
            shown_.append(shown);
            // 32 is 16 pixels of padding on each side. A title 60 wide gives a tab of 92, or 104
            // when marked (4 for the gap, 8 for the dot).
            widths_.append(metrics.horizontalAdvance(shown) + marker + 32);
        }
    }
    // Out-of-range indexes give an empty title here and a zero width below, without an assertion.
    QString shownTitle(int index) const { return shown_.value(index); }
    int tabWidth(int index) const { return widths_.value(index); }
    // Adds up the widths before the tab, so it is right only after measure has run for the present
    // tabs.
    QRect tabRect(int index) const {
        int x = 4;
        for (int i = 0; i < index; ++i)
            x += tabWidth(i);
        return {x, 4, tabWidth(index), height() - 8};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &t = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.muted);
        painter.drawRoundedRect(QRectF(rect()), metrics::radius, metrics::radius);
        painter.setFont(withPixelSize(font(), 14, true));
        for (int i = 0; i < tabs_->count(); ++i) {
            const QRect box = tabRect(i);
            const bool current = i == tabs_->current_;
            if (current) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(t.background);
                painter.drawRoundedRect(QRectF(box), 6, 6);
                if (showsFocusRing(this)) {
                    painter.setPen(QPen(t.ring, 1.5));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 6, 6);
                }
            }
            painter.setPen(current ? t.foreground : t.mutedForeground);
            if (!tabs_->marked_.value(i)) {
                painter.drawText(box, Qt::AlignCenter, shown_.at(i));
                continue;
            }
            // Title, gap and dot centred together.
            const QRect text =
                box.adjusted(16, 0, -(16 + Tabs::markerGap + Tabs::markerDiameter), 0);
            painter.drawText(text, Qt::AlignCenter, shown_.at(i));
            painter.setPen(Qt::NoPen);
            painter.setBrush(t.destructive);
            // QRect::right() is the last pixel inside the rectangle, hence the 1. The text area is
            // exactly as wide as the shown title, so the dot starts one gap after it.
            painter.drawEllipse(QRectF(text.right() + 1 + Tabs::markerGap,
                                       box.center().y() - Tabs::markerDiameter / 2.0 + 0.5,
                                       Tabs::markerDiameter, Tabs::markerDiameter));
        }
    }
    void changeEvent(QEvent *event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            tabs_->barChanged();
    }
    // Any mouse button selects; a press in the margin around the tabs selects nothing.
    void mousePressEvent(QMouseEvent *event) override {
        for (int i = 0; i < tabs_->count(); ++i)
            if (tabRect(i).contains(event->position().toPoint()))
                tabs_->setCurrentIndex(i);
    }
    void keyPressEvent(QKeyEvent *event) override {
        const int n = tabs_->count();
        // Without tabs the modulo below would divide by zero.
        if (n == 0)
            return QWidget::keyPressEvent(event);
        switch (event->key()) {
        case Qt::Key_Left:
            // Adding n keeps the sum from going negative: with 3 tabs, Left from 0 gives (0 + 2) %
            // 3 = 2, the last tab.
            tabs_->setCurrentIndex((tabs_->current_ + n - 1) % n);
            return;
        case Qt::Key_Right:
            tabs_->setCurrentIndex((tabs_->current_ + 1) % n);
            return;
        case Qt::Key_Home:
            tabs_->setCurrentIndex(0);
            return;
        case Qt::Key_End:
            tabs_->setCurrentIndex(n - 1);
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

private:
    Tabs *tabs_;
    QStringList shown_;
    QList<int> widths_;
};

namespace {

// As wide as the bar when there is room, narrower (scrolling sideways) when there is not.
class TabScroller : public QScrollArea {
public:
    explicit TabScroller(QWidget *parent)
        : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The bar keeps its own size instead of being squeezed to the viewport, so Tabs has to
        // resize it whenever its hint changes.
        setWidgetResizable(false);
        viewport()->setAutoFillBackground(false);
    }
    QSize sizeHint() const override {
        const QSize bar = widget() ? widget()->sizeHint() : QSize();
        return {bar.width(), bar.height() + scrollBarHeight()};
    }
    // No minimum width, so long titles do not force the window wide.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QScrollArea::resizeEvent(event);
        // The scroll bar comes and goes with the width: the height follows.
        const int wanted = sizeHint().height();
        if (wanted != height())
            updateGeometry();
    }

private:
    int scrollBarHeight() const {
        // Compares the bar's hint with the present width, so the height hint changes as the
        // scroller is resized.
        return widget() && widget()->sizeHint().width() > width()
                   ? horizontalScrollBar()->sizeHint().height()
                   : 0;
    }
};

}  // namespace

Tabs::Tabs(QWidget *parent)
    : QWidget(parent)
    , bar_(new TabBar(this))
    , scroller_(new TabScroller(this))
    , pages_(new QStackedWidget(this)) {
    // Reparents the bar into the scroller's viewport.
    scroller_->setWidget(bar_);
    bar_->resize(bar_->sizeHint());
    column({Item(scroller_, 0), Item(pages_, 1)}).layout(this);
}

// The order matters: the size hint adds up the widths that measure has just cached. The repaint is
// asked for separately, since a change can leave the size as it was.
void Tabs::barChanged() {
    static_cast<TabBar *>(bar_)->measure();
    bar_->resize(bar_->sizeHint());
    scroller_->updateGeometry();
    bar_->update();
}

int Tabs::addTab(const QString &title, QWidget *page) {
    titles_.append(title);
    marked_.append(false);
    pages_->addWidget(page);
    barChanged();
    // The first tab becomes current at once, so currentChanged(0) is emitted before addTab
    // returns.
    if (current_ < 0)
        setCurrentIndex(0);
    return titles_.size() - 1;
}

void Tabs::removeTab(int index) {
    if (index < 0 || index >= count())
        return;
    titles_.removeAt(index);
    marked_.removeAt(index);
    QWidget *page = pages_->widget(index);
    // QStackedWidget only lets go of the page, so it is deleted here; pointers to it are dead
    // afterwards.
    pages_->removeWidget(page);
    delete page;
    barChanged();
    if (current_ < index)
        return;
    // With tabs 0 to 3, removing 0 while 2 is current gives 1, the same page under its new index.
    // Removing 2 itself keeps 2, the tab that followed; removing a current 3 gives 2.
    const int next = current_ > index || current_ >= count() ? current_ - 1 : current_;
    // Otherwise setCurrentIndex would take an unchanged number for no change and neither switch
    // nor signal.
    current_ = -1;
    if (next >= 0)
        setCurrentIndex(next);
    else
        emit currentChanged(-1);
}

void Tabs::setTabText(int index, const QString &title) {
    if (index < 0 || index >= count() || titles_.at(index) == title)
        return;
    titles_[index] = title;
    barChanged();
}

void Tabs::setTabMarked(int index, bool marked) {
    if (index < 0 || index >= count() || marked_.at(index) == marked)
        return;
    marked_[index] = marked;
    barChanged();
}

void Tabs::setCurrentIndex(int index) {
    if (index < 0 || index >= count() || index == current_)
        return;
    current_ = index;
    pages_->setCurrentIndex(index);
    bar_->update();
    // The margin is half the tab plus 4, so the whole tab is brought in and not just its centre. A
    // tab 100 wide at x 4 has its centre at 53 and a margin of 54.
    scroller_->ensureVisible(tabRect(index).center().x(), 0, tabRect(index).width() / 2 + 4, 0);
    // Emitted last, so that a handler finds the index and the page already switched.
    emit currentChanged(index);
}

QString Tabs::shownTabText(int index) const {
    return static_cast<TabBar *>(bar_)->shownTitle(index);
}

QRect Tabs::tabRect(int index) const {
    return static_cast<TabBar *>(bar_)->tabRect(index);
}

}  // namespace ui
