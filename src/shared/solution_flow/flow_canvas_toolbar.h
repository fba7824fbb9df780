#pragma once

// The bar above an editable flow canvas: "插入下一步" and, for a segment that may get a parallel
// one, "添加并列环节", each with a menu of "逻辑环节" and "叙述环节"; a help button; the hint
// below. The menu buttons work only while there is a target segment.

#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "shared/solution_flow/flow_canvas_logic.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;

namespace app {
class QuestionHelpButton;
}  // namespace app

namespace solution_flow {

class FlowCanvasToolbar : public QWidget {
    Q_OBJECT

public:
    // (target segment, asBranch, isNarrative)
    using InsertHandler =
        std::function<void(const QUuid &segmentId, bool asBranch, bool isNarrative)>;

    FlowCanvasToolbar(FlowToolbarTarget target, InsertHandler onInsert, QWidget *parent = nullptr);

    void setTarget(const FlowToolbarTarget &target);
    void setOnInsert(InsertHandler onInsert) { onInsert_ = std::move(onInsert); }

    ui::Button *insertNextButton() const { return insertNext_; }
    ui::Button *addParallelButton() const { return addParallel_; }
    app::QuestionHelpButton *helpButton() const { return help_; }
    QLabel *hintLabel() const { return hint_; }
    // The open menu, if any.
    ui::Popover *openMenu() const { return menu_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void toggleMenu(ui::Button *anchor, bool asBranch);

    FlowToolbarTarget target_;
    InsertHandler onInsert_;
    ui::Button *insertNext_;
    ui::Button *addParallel_;
    app::QuestionHelpButton *help_;
    QLabel *hint_;
    QPointer<ui::Popover> menu_;
    QPointer<ui::Button> menuAnchor_;
};

}  // namespace solution_flow
