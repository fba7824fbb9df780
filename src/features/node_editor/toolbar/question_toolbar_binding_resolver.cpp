/*
 * Picks one editor's controller and actions by the focused scope and labels them with the matching
 * toolbar variant.
 */
#include "features/node_editor/toolbar/question_toolbar_binding_resolver.h"

namespace node_editor {

QuestionToolbarBinding resolveQuestionToolbarBinding(const QuestionEditorToolbarActions &answer,
                                                     const QuestionEditorToolbarActions &content,
                                                     tools::AppFocusScope focusedScope) {
    const bool onAnswer = focusedScope == tools::AppFocusScope::answerEditor;
    const QuestionEditorToolbarActions &chosen = onAnswer ? answer : content;
    // One test decides every field, so a controller is never paired with the other editor's
    // actions. The fields are copies and do not refer to the arguments.
    return {chosen.controller,
            onAnswer ? NodeRichToolbarVariant::answer : NodeRichToolbarVariant::content,
            chosen.onInsertImage, chosen.onInsertVideo, chosen.onOpenSolutionFlow};
}

}  // namespace node_editor
