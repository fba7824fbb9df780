#pragma once

// The author's steps between a node editor and its problem's flow editor, in the program's own
// window: the node editor on top of the page stack, its statement's "逻辑脉络", its flow card,
// the flow page's "插入下一步" and its way back, a dialog's answer, a chip on a flow card. Each
// press lands where the pointer is, after the wheel has brought its target into view.

#include "app/app.h"
#include "author_window_steps.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "features/node_editor/node_editor_navigation.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/embed_envelope.h"
#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/drain_events.h"
#include "support/flow_canvas_points.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <optional>

namespace app_test {

// The page on top of the window's page stack.
inline QWidget *topPageOf(const app::Running &running) {
    return running.window->app()->pageStack()->topPage();
}

inline flow_editor::SolutionFlowEditPage *topFlowPage(const app::Running &running) {
    return qobject_cast<flow_editor::SolutionFlowEditPage *>(topPageOf(running));
}

// The node editor of the page on top whose header reads `title`; null while none shows.
inline node_editor::NodeEditPageScaffold *topNodeEditor(const app::Running &running,
                                                        const QString &title) {
    QWidget *page = topPageOf(running);
    if (!page)
        return nullptr;
    for (auto *scaffold : page->findChildren<node_editor::NodeEditPageScaffold *>())
        if (scaffold->isVisible() && scaffold->header()->title() == title && scaffold->page() &&
            scaffold->page()->saveButton())
            return scaffold;
    return nullptr;
}

// The editor of the first problem of a node editor; null while it is not built.
inline node_editor::ProblemQuillEditor *problemEditorOf(QWidget *editor) {
    for (auto *problem : editor->findChildren<node_editor::ProblemQuillEditor *>())
        if (problem->isVisible() && problem->contentEditor())
            return problem;
    return nullptr;
}

// A click into a rich text, scrolled into view first: the text has the focus.
inline void clickInto(rich_text::Editor *text) {
    ASSERT_NE(text, nullptr);
    QWidget *viewport = text->textEdit()->viewport();
    wheelIntoView(viewport);
    clickAt(viewport, Qt::LeftButton, QPoint(16, 12));
    ASSERT_TRUE(text->textEdit()->hasFocus()) << "the click gave the text the focus";
}

// A click into a rich text, then the text committed at its end, as the input method does.
inline void writeInto(rich_text::Editor *text, const QString &written) {
    ASSERT_NO_FATAL_FAILURE(clickInto(text));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_End, Qt::ControlModifier));
    ASSERT_NO_FATAL_FAILURE(commitText(written));
}

// A click into a rich text, then Ctrl+A and Ctrl+C: all of it copied, blocks and all.
inline void copyAllOf(rich_text::Editor *text) {
    ASSERT_NO_FATAL_FAILURE(clickInto(text));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_A, Qt::ControlModifier));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_C, Qt::ControlModifier));
}

// A click into a rich text, then Ctrl+End and Ctrl+V: what was copied pasted at its end.
inline void pasteAtEndOf(rich_text::Editor *text) {
    ASSERT_NO_FATAL_FAILURE(clickInto(text));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_End, Qt::ControlModifier));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_V, Qt::ControlModifier));
}

// The statement toolbar's control `name` of a problem editor ("formula", "solutionFlow"...), in
// view.
inline QAbstractButton *statementToolbarButton(node_editor::ProblemQuillEditor *problem,
                                               const QString &name) {
    if (!problem || !problem->toolbar())
        return nullptr;
    QWidget *control = problem->toolbar()->control(name);
    if (!control)
        return nullptr;
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (!button)
        button = control->findChild<QAbstractButton *>();
    if (button)
        wheelIntoView(button);
    return button;
}

// The statement toolbar's "逻辑脉络" of a problem editor, in view.
inline QAbstractButton *statementFlowButton(node_editor::ProblemQuillEditor *problem) {
    return statementToolbarButton(problem, QStringLiteral("solutionFlow"));
}

// The flow card of a problem editor's "详细解析"; null while none shows.
inline solution_flow::SolutionFlowPreview *flowCardOf(node_editor::ProblemQuillEditor *problem) {
    if (!problem || !problem->flowSection())
        return nullptr;
    return problem->flowSection()->findChild<solution_flow::SolutionFlowPreview *>();
}

// The flow page once it shows, after a press that opens it.
inline flow_editor::SolutionFlowEditPage *awaitFlowPage(const app::Running &running) {
    flow_editor::SolutionFlowEditPage *page = nullptr;
    if (!test_support::waitUntil([&] {
            page = topFlowPage(running);
            return page && page->isVisible() && page->controller()->flow();
        })) {
        ADD_FAILURE() << "the flow page did not open";
        return nullptr;
    }
    test_support::drainEvents();
    return page;
}

// The dialog on top of the window; its opening animation finished.
inline ui::Dialog *topDialogOf(QWidget *window) {
    const auto open = ui::Overlay::openOverlays(window);
    auto *dialog = open.isEmpty() ? nullptr : qobject_cast<ui::Dialog *>(open.last());
    if (dialog)
        test_support::finishAnimations(dialog);
    return dialog;
}

// Waits for a dialog and presses its action `text`.
inline void answerDialog(QWidget *window, const QString &text) {
    ui::Dialog *dialog = nullptr;
    ASSERT_TRUE(test_support::waitUntil([&] { return (dialog = topDialogOf(window)) != nullptr; }));
    for (ui::Button *button : dialog->actions())
        if (button->text() == text) {
            clickAt(button);
            return;
        }
    FAIL() << "no " << text.toStdString() << " in " << dialog->titleLabel()->text().toStdString();
}

// Scrolled into the flow page's right pane first, as the author would.
inline void clickInRightPane(flow_editor::SolutionFlowEditPage *page, QWidget *target) {
    ASSERT_NE(target, nullptr);
    page->rightScroll()->ensureWidgetVisible(target);
    test_support::drainEvents();
    clickAt(target);
}

// "插入下一步" with "逻辑环节": the new step, selected.
inline void insertLogicalStep(flow_editor::SolutionFlowEditPage *page) {
    clickAt(page->canvas()->toolbar()->insertNextButton());
    ui::Button *logical = nullptr;
    ASSERT_TRUE(test_support::waitUntil([&] {
        logical = test_support::flowMenuEntry(page->canvas(), QStringLiteral("逻辑环节"));
        return logical != nullptr;
    }));
    clickAt(logical);
    ASSERT_EQ(page->controller()->selectedSegmentId(),
              page->controller()->flow()->segments.last()->id);
}

// "保存并返回", and "保存草稿并返回" when the page asks about its open issues; back on the
// page below.
inline void saveFlowAndReturn(const app::Running &running,
                              flow_editor::SolutionFlowEditPage *page) {
    clickAt(page->saveButton());
    test_support::waitUntil(
        [&] { return topDialogOf(running.window.get()) != nullptr || !topFlowPage(running); });
    if (topFlowPage(running))
        ASSERT_NO_FATAL_FAILURE(
            answerDialog(running.window.get(), QStringLiteral("保存草稿并返回")));
    ASSERT_TRUE(test_support::waitUntil([&] { return topFlowPage(running) == nullptr; }))
        << "back from the flow page";
    test_support::drainEvents();
}

// The scope payloads of the flow blocks in a document, in order.
inline QStringList flowBlocksIn(const rich_text::Controller &controller) {
    QStringList blocks;
    for (const delta::Op &op : controller.document().ops()) {
        if (!op.isEmbed())
            continue;
        const rich_text::EmbedValue value = rich_text::openEmbed(op.embed.get());
        if (value.type == "solution_flow")
            blocks.push_back(QString::fromStdString(value.data.get<std::string>()));
    }
    return blocks;
}

// Where the author presses the child chip of a step's card on a flow card's canvas; none while
// the chip is not drawn or stands outside the canvas's view.
inline std::optional<QPoint> childChipPoint(const solution_flow::SolutionFlowCanvas *canvas,
                                            const QUuid &segmentId) {
    const auto *card = canvas->cardFor(segmentId);
    if (!card || !card->body())
        return std::nullopt;
    const auto chip = card->body()->matchedNodeChipRect();
    if (!chip)
        return std::nullopt;
    return test_support::onFlowSurface(canvas, chip->center() + card->bodyRect().topLeft());
}

}  // namespace app_test
