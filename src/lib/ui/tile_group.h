#pragma once

// A bordered group of rows (tiles) separated by full-width dividers, with an optional label
// above it, as menus and settings lists show them.

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ui {

class TileGroup : public QWidget {
    Q_OBJECT

public:
    explicit TileGroup(const QString &label = {}, QWidget *parent = nullptr);

    // Adds a row below the others, a divider between it and the row above.
    void addRow(QWidget *row);
    QList<QWidget *> rows() const { return rows_; }
    QLabel *labelWidget() const { return label_; }

private:
    QLabel *label_ = nullptr;
    QWidget *box_;
    QVBoxLayout *boxLayout_;
    QList<QWidget *> rows_;
};

}  // namespace ui
