#pragma once

// Progress indicators: a spinning circle and a bar.

#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace ui {

// A spinning arc; indeterminate.
class CircularProgress : public QWidget {
    Q_OBJECT

public:
    explicit CircularProgress(int diameter = 32, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }
    bool spinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int diameter_;
    QVariantAnimation *spin_;
};

// A bar, 4 high, filled to a fraction; indeterminate when no value is set.
class LinearProgress : public QWidget {
    Q_OBJECT

public:
    explicit LinearProgress(QWidget *parent = nullptr);
    void setValue(std::optional<double> fraction);
    std::optional<double> value() const { return value_; }
    QSize sizeHint() const override { return {200, 4}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> value_;
    QVariantAnimation *sweep_;
};

}  // namespace ui
