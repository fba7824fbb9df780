#pragma once

// Whether every mind map numbers each node's place among its siblings, and the check box that
// switches it. The choice holds for all maps at once and lasts while the program runs.

#include "lib/state/state.h"
#include "lib/state_widgets/consumer.h"

#include <QWidget>

namespace ui {
class CheckBox;
}

namespace mindmap {

class ShowNodeIndex : public state::Notifier<bool> {
public:
    void set(bool show) { setState(show); }

protected:
    bool build(state::Ref &) override { return true; }
};

// Kept alive when nothing watches it, so the choice survives closing every map.
inline const state::NotifierProvider<ShowNodeIndex>
    showNodeIndexProvider("showNodeIndexProvider", state::Lifetime::keepAlive);

// A check box showing showNodeIndexProvider with the text "显示排序"; ticking sets it.
class ShowIndex : public QWidget {
    Q_OBJECT

public:
    explicit ShowIndex(QWidget *parent = nullptr);

    ui::CheckBox *checkBox() const { return checkBox_; }

private:
    void refresh();

    ui::CheckBox *checkBox_;
    state::Consumer consumer_;
};

}  // namespace mindmap
