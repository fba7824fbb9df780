/*
 * Pairs a label with a toggle and passes each change to the callback given at construction.
 */
#include "app/later/client_switch.h"

#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/toggles.h"

#include <QLabel>

namespace app {

ClientSwitch::ClientSwitch(bool value, std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent)
    , toggle_(new ui::Switch()) {
    setObjectName(QStringLiteral("ClientSwitch"));
    // Set before the connection below, so the starting value does not reach the callback.
    toggle_->setChecked(value);
    toggle_->setAccessibleName(QStringLiteral("作者模式"));
    connect(toggle_, &ui::Switch::toggled, this, [onChanged = std::move(onChanged)](bool checked) {
        if (onChanged)
            onChanged(checked);
    });
    ui::row({ui::plainLabel(QStringLiteral("作者模式")), toggle_}).layout(this);
}

}  // namespace app
