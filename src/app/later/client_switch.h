#pragma once

// The author/learner switch of the home's spectrum tab; its own look comes later.

#include <QWidget>

#include <functional>

namespace ui {
class Switch;
}

namespace app {

class ClientSwitch : public QWidget {
    Q_OBJECT

public:
    // `value`: true for the author's workspace.
    ClientSwitch(bool value, std::function<void(bool)> onChanged, QWidget *parent = nullptr);
    ui::Switch *toggle() const { return toggle_; }

private:
    ui::Switch *toggle_;
};

}  // namespace app
