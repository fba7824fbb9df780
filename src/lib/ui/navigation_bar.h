#pragma once

// A bottom navigation bar: items of an icon over a label, one of them current, each with an
// optional dot that tells of something new behind it.

#include "lib/ui/icons.h"
#include "lib/ui/pressable.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace ui {

class NavigationBarItem : public Pressable {
    Q_OBJECT

public:
    NavigationBarItem(const QString &label, IconKind icon, QWidget *parent = nullptr);
    IconKind icon() const { return icon_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool hasDot() const { return dot_; }
    void setDot(bool dot);
    QSize sizeHint() const override { return {96, 56}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconKind icon_;
    bool selected_ = false;
    bool dot_ = false;
};

class NavigationBar : public QWidget {
    Q_OBJECT

public:
    explicit NavigationBar(QWidget *parent = nullptr);
    int addItem(const QString &label, IconKind icon);
    int count() const { return int(items_.size()); }
    NavigationBarItem *item(int index) const { return items_.value(index); }
    int currentIndex() const { return current_; }
    // Only marks the item: choosing one is the owner's decision.
    void setCurrentIndex(int index);

signals:
    // The user chose an item (also the current one).
    void itemChosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<NavigationBarItem *> items_;
    int current_ = -1;
};

}  // namespace ui
