/*
 * Keeps a check box and showNodeIndexProvider in step: a toggle writes the provider, and refresh()
 * brings its value back to the box. Both compare before writing, so neither sets the other off
 * again.
 */
#include "shared/mindmap/views/show_index.h"

#include "lib/ui/toggles.h"

#include <QHBoxLayout>

namespace mindmap {

ShowIndex::ShowIndex(QWidget *parent)
    : QWidget(parent)
    , checkBox_(new ui::CheckBox(QStringLiteral("显示排序"), this))
    , consumer_(this, [this] { refresh(); }) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(checkBox_);
    checkBox_->setCheckable(true);
    connect(checkBox_, &QAbstractButton::toggled, this, [this](bool checked) {
        if (consumer_.container().read(showNodeIndexProvider) != checked)
            consumer_.container().notifier(showNodeIndexProvider).set(checked);
    });
    // Sets the box's first state and begins the watch.
    refresh();
}

void ShowIndex::refresh() {
    const bool shown = consumer_.watch(showNodeIndexProvider);
    if (checkBox_->isChecked() != shown)
        checkBox_->setChecked(shown);
}

}  // namespace mindmap
