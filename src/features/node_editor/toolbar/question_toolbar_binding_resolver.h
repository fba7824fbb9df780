#pragma once

// Which of a problem's two editors the toolbar serves: the answer editor while it has the
// focus, else the content (stem) editor.

#include "services/workspace/active_scope.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"

#include <QPointer>

#include <functional>

namespace node_editor {

enum class NodeRichToolbarVariant { answer, content };

struct QuestionToolbarBinding {
    QPointer<rich_text::Controller> controller;
    NodeRichToolbarVariant variant = NodeRichToolbarVariant::content;
    node_content::ToolbarControllerAction onInsertImage;
    node_content::ToolbarControllerAction onInsertVideo;
    std::function<void()> onOpenSolutionFlow;
};

// One editor's controller and actions.
struct QuestionEditorToolbarActions {
    QPointer<rich_text::Controller> controller;
    node_content::ToolbarControllerAction onInsertImage;
    node_content::ToolbarControllerAction onInsertVideo;
    std::function<void()> onOpenSolutionFlow;
};

QuestionToolbarBinding resolveQuestionToolbarBinding(const QuestionEditorToolbarActions &answer,
                                                     const QuestionEditorToolbarActions &content,
                                                     tools::AppFocusScope focusedScope);

}  // namespace node_editor
