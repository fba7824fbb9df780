#include "features/node_editor/editor/rich_editor_support.h"

#include "lib/rich_text/controller.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <algorithm>

namespace node_editor {

namespace {

const QString todoTrigger = QStringLiteral("/todo");

}  // namespace

void openTodoInputDialog(QWidget *context, rich_text::Controller *controller) {
    QCoro::connect(rich_content::showTodoInputDialog(context, controller), context, [] {});
}

bool takeTodoTrigger(rich_text::Controller &controller) {
    const rich_text::TextSelection selection = controller.selection();
    if (!selection.isValid() || !selection.isCollapsed() || selection.base < todoTrigger.size())
        return false;
    const qsizetype start = selection.base - todoTrigger.size();
    if (controller.document().slice(start, selection.base).plainText() != todoTrigger)
        return false;
    controller.replaceText(start, todoTrigger.size(), QString(),
                           rich_text::TextSelection::collapsed(start));
    return true;
}

qsizetype blockInsertOffset(const rich_text::Controller &controller) {
    const qsizetype beforeFinalBreak = std::max<qsizetype>(0, controller.length() - 1);
    const qsizetype base = controller.selection().base;
    return base < 0 ? beforeFinalBreak : std::min(base, beforeFinalBreak);
}

void insertBlockAtSelectionBase(rich_text::Controller &controller, const delta::Json &embed) {
    const qsizetype offset = blockInsertOffset(controller);
    delta::Delta block;
    block.insertEmbed(embed);
    controller.replace(offset, 0, block, rich_text::TextSelection::collapsed(offset + 1));
}

void SessionDirtyMark::markOnce(state::Container &container, QWidget *preserveFocusNode,
                                const AfterFrame &afterFrame) {
    if (marked_)
        return;
    const bool hadFocus = preserveFocusNode && preserveFocusNode->hasFocus();
    marked_ = true;
    container.notifier(authoring::editMindmapProvider).markEditorDirty();
    if (!hadFocus)
        return;
    afterFrame([node = QPointer<QWidget>(preserveFocusNode)] {
        if (node && !node->hasFocus())
            node->setFocus();
    });
}

}  // namespace node_editor
