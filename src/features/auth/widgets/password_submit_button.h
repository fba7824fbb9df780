#pragma once

// The button under a new password: enabled, and acting, only while every rule holds.

#include "lib/ui/buttons.h"

#include <functional>
#include <memory>

namespace state {
class Consumer;
}

namespace auth {

class PasswordSubmitButton : public ui::Button {
    Q_OBJECT

public:
    PasswordSubmitButton(std::function<void()> onSubmit, const QString &label,
                         QWidget *parent = nullptr);
    ~PasswordSubmitButton() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    std::unique_ptr<state::Consumer> consumer_;
    std::function<void()> onSubmit_;
};

}  // namespace auth
