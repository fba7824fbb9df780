/*
 * Holds the observer in a function-local static, which C++ initialises exactly once.
 */
#include "services/node_editing/node_editor_metrics.h"

namespace node_editing {

NodeEditorStage0MetricsObserver &nodeEditorStage0MetricsObserver() {
    static NodeEditorStage0MetricsObserver observer;
    return observer;
}

}  // namespace node_editing
