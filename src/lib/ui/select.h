#pragma once

// A labelled drop-down choice.

#include <QString>
#include <QVariant>
#include <QWidget>

class QComboBox;
class QLabel;

namespace ui {

// A labelled choice among items (text shown, value kept).
class Select : public QWidget {
    Q_OBJECT

public:
    explicit Select(const QString &label = {}, QWidget *parent = nullptr);
    void addItem(const QString &text, const QVariant &value = {});
    int count() const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    QVariant currentValue() const;
    QString currentText() const;
    QComboBox *comboBox() const { return combo_; }

signals:
    void currentIndexChanged(int index);

private:
    QLabel *label_;
    QComboBox *combo_;
};

}  // namespace ui
