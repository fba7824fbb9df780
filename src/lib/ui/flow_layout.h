#pragma once

// A row of widgets that wraps onto further lines when it runs out of width, each line starting
// at the left, or centred with each widget centred across its line. Its height follows its
// width, so a parent layout gives it the lines it needs.

#include <QLayout>
#include <QList>

namespace ui {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // Lines centred in the width, and each widget centred vertically in its line.
    void setCentred(bool centred);
    bool isCentred() const { return centred_; }

private:
    // Places the items in `rect` (only measuring unless `apply`); returns the height used.
    int arrange(const QRect &rect, bool apply) const;
    int gap() const;

    QList<QLayoutItem *> items_;
    bool centred_ = false;
};

}  // namespace ui
