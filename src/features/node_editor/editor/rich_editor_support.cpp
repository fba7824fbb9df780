#include "features/node_editor/editor/rich_editor_support.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"

#include <QAbstractTextDocumentLayout>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace node_editor {

void fitEditorToDocument(rich_text::Editor *editor, int minimumHeight) {
    QTextEdit *edit = editor->textEdit();
    edit->setFrameShape(QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const auto fit = [editor, edit, minimumHeight] {
        const int height =
            int(std::ceil(edit->document()->size().height())) + 2 * edit->frameWidth();
        editor->setFixedHeight(std::max(minimumHeight, height));
    };
    QObject::connect(edit->document()->documentLayout(),
                     &QAbstractTextDocumentLayout::documentSizeChanged, editor, fit);
    fit();
}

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
