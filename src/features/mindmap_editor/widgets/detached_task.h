#pragma once

// Work a press starts that goes on after the view that started it has closed.

#include <QCoro/QCoroTask>

namespace mindmap_editor {

// Runs the task to its end without an awaiter; what escapes it is recorded as an uncaught
// failure.
void runDetached(QCoro::Task<> task);

}  // namespace mindmap_editor
