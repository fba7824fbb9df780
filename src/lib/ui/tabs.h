#pragma once

// Tabs over a stack of pages.

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

class QScrollArea;
class QStackedWidget;

namespace ui {

// A row of tabs over a stack of pages. Left and Right move between tabs when the bar has focus.
// A bar wider than the space given scrolls sideways. A marked tab shows a small dot in the
// destructive colour after its title (something in that tab needs attention). A title wider than
// maxTitleWidth (a name from outside can be 100,000 characters) shows its start cut with an
// ellipsis: its tab stays a tab's width, and the bar measures only what it shows.
class Tabs : public QWidget {
    Q_OBJECT

public:
    static constexpr int markerGap = 4;
    static constexpr int markerDiameter = 8;
    static constexpr int maxTitleWidth = 320;

    explicit Tabs(QWidget *parent = nullptr);
    int addTab(const QString &title, QWidget *page);
    // The page goes with the tab. Removing the current tab selects its neighbour (the one
    // before it when it was the last) and says so.
    void removeTab(int index);
    int count() const { return titles_.size(); }
    QString tabText(int index) const { return titles_.value(index); }
    // What the tab shows of its title.
    QString shownTabText(int index) const;
    void setTabText(int index, const QString &title);
    bool isTabMarked(int index) const { return marked_.value(index); }
    void setTabMarked(int index, bool marked);
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    QWidget *bar() const { return bar_; }
    QScrollArea *barScroller() const { return scroller_; }
    QStackedWidget *pages() const { return pages_; }
    // The bar's area of one tab (tests and hit-testing).
    QRect tabRect(int index) const;

signals:
    void currentChanged(int index);

private:
    friend class TabBar;
    void barChanged();

    QStringList titles_;
    QList<bool> marked_;
    int current_ = -1;
    QWidget *bar_;
    QScrollArea *scroller_;
    QStackedWidget *pages_;
};

}  // namespace ui
