#pragma once

// A continuous slider over a range of real values: a thin track filled up to a round thumb. A
// press on the track jumps there and a drag follows the pointer; the arrow keys move it by the
// step, Home and End to the ends.

#include <QWidget>

namespace ui {

class Slider : public QWidget {
    Q_OBJECT

public:
    static constexpr int thumbDiameter = 16;

    explicit Slider(QWidget *parent = nullptr);

    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    // Keeps the value inside the new range (without signalling).
    void setRange(double minimum, double maximum);
    double value() const { return value_; }
    // Clamped into the range; no signal.
    void setValue(double value);
    double step() const { return step_; }
    void setStep(double step) { step_ = step; }

    QSize sizeHint() const override { return {160, 24}; }
    QSize minimumSizeHint() const override { return {48, 24}; }

signals:
    // A change made by the user, never by setValue.
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The track's extent for the thumb's centre, in widget coordinates.
    double trackStart() const;
    double trackEnd() const;
    double valueAt(double x) const;
    void changeByUser(double value);

    double minimum_ = 0;
    double maximum_ = 1;
    double value_ = 0;
    double step_ = 0.1;
    bool dragging_ = false;
};

}  // namespace ui
