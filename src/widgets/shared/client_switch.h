#pragma once

// The author/learner switch of the home's tabs: a track with a round knob that carries the
// author's icon when on and the learner's when off. It holds no state of its own: a tap asks
// the owner for the opposite value, and only the value the owner passes moves the knob.

#include "lib/ui/pressable.h"

#include <functional>

class QVariantAnimation;

namespace app {

class ClientSwitch : public ui::Pressable {
    Q_OBJECT

public:
    static constexpr int moveMs = 200;
    static constexpr int trackWidth = 52;
    static constexpr int trackHeight = 28;

    // `value`: true for the author client.
    ClientSwitch(bool value, std::function<void(bool)> onChanged, QWidget *parent = nullptr);

    bool value() const { return value_; }
    // The owner's new value; the knob slides there.
    void setValue(bool value);
    // Where the knob stands: 0 at the learner's end, 1 at the author's.
    double knobPosition() const { return position_; }
    QVariantAnimation *animation() const { return animation_; }

    QSize sizeHint() const override { return {trackWidth, trackHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool value_;
    double position_;
    std::function<void(bool)> onChanged_;
    QVariantAnimation *animation_;
};

}  // namespace app
