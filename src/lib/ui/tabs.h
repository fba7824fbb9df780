#pragma once

// Tabs over a stack of pages.

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

class QStackedWidget;

namespace ui {

// A row of tabs over a stack of pages. Left and Right move between tabs when the bar has focus.
class Tabs : public QWidget {
    Q_OBJECT

public:
    explicit Tabs(QWidget *parent = nullptr);
    int addTab(const QString &title, QWidget *page);
    int count() const { return titles_.size(); }
    QString tabText(int index) const { return titles_.value(index); }
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    QWidget *bar() const { return bar_; }
    QStackedWidget *pages() const { return pages_; }
    // The bar's area of one tab (tests and hit-testing).
    QRect tabRect(int index) const;

signals:
    void currentChanged(int index);

private:
    friend class TabBar;
    QStringList titles_;
    int current_ = -1;
    QWidget *bar_;
    QStackedWidget *pages_;
};

}  // namespace ui
