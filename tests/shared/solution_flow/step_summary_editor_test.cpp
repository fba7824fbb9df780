// The step summary's right-pane editor on the offscreen platform: what shows for an empty text,
// the text going out once per change and coming back without touching the caret, an outside text
// taken in, a new step with a new controller, the delete button and its confirmation, the focus
// request carried out once per step, the binding's calls; and its gallery PNGs.

#include "lib/rich_text/editor/editor.h"
#include "lib/ui/overlays.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/solution_flow/flow_widget_fixture.h"
#include "shared/solution_flow/newline_fallback_binder.h"
#include "shared/solution_flow/step_summary_editor.h"
#include "widgets/shared/app_controls.h"

#include <QLabel>
#include <QTextEdit>

namespace solution_flow_test {
namespace {

using solution_flow::StepSummaryEditor;
using solution_flow::StepSummaryEditorOptions;

// Every call builds a fresh object, so two summaries with the same key and text are still
// different pointers; what the tests expect to stay unchanged therefore rests on key and text, not
// on identity. A left-out delta means no text at all, which is not the same as a delta holding an
// empty document.
node_editing::StepSummaryPtr stepSummary(const QString &stepKey,
                                         std::optional<QString> delta = std::nullopt) {
    auto summary = std::make_shared<protocol::SolutionStepSummary>();
    summary->stepKey = stepKey;
    summary->summaryDelta = std::move(delta);
    return summary;
}

// Needs an editor that has a controller. The text comes back with the document's closing newline,
// so a summary of "第二步" reads as "第二步\n".
QString documentText(const StepSummaryEditor &editor) {
    return editor.controller()->document().plainText();
}

class StepSummaryEditorTest : public FlowWidgetWindow {
protected:
    // Options for a writable editor of step K. The change handler notes every outgoing text in
    // `sent` and fails on any other step key, so a test that moves on to step L clears `onChanged`
    // first.
    StepSummaryEditorOptions editable(node_editing::StepSummaryPtr summary) {
        StepSummaryEditorOptions options;
        options.summary = std::move(summary);
        options.flat = true;
        options.onChanged = [this](node_editing::StepSummaryPtr changed) {
            sent << changed->summaryDelta.value_or(QStringLiteral("<none>"));
            EXPECT_EQ(changed->stepKey, QStringLiteral("K"));
        };
        return options;
    }

    // Puts a new editor into a newly shown window and drains the event queue, so work the editor
    // put off until after its construction has run on return. `editor` is assigned only once the
    // constructor is done; a callback fired during construction still sees the former value, null
    // on the first call.
    StepSummaryEditor *show(StepSummaryEditorOptions options,
                            ui::Brightness brightness = ui::Brightness::light,
                            QSize size = {480, 320}) {
        QVBoxLayout *column = showWindow(brightness, size);
        column->setContentsMargins(16, 16, 16, 16);
        editor = new StepSummaryEditor(std::move(options), window.get());
        column->addWidget(editor);
        column->addStretch(1);
        test_support::drainEvents();
        return editor;
    }

    // Gives the first dialog still open in the window, or null. A finished dialog can still be
    // among the window's children, so it is skipped rather than taken for the open one.
    ui::Dialog *openDialog() const {
        for (auto *dialog : window->findChildren<ui::Dialog *>())
            if (!dialog->isFinished())
                return dialog;
        return nullptr;
    }

    // The editor of the latest `show()`. The window owns it as its parent, so this pointer never
    // frees it; a test that deletes the editor itself must set it back to null.
    StepSummaryEditor *editor = nullptr;
    // Outgoing texts in order, one entry per `onChanged` call.
    QStringList sent;
};

TEST_F(StepSummaryEditorTest, AnEmptyTextShowsThePlaceholderOrTheNoSummaryLine) {
    struct Row {
        const char *name;
        std::optional<QString> delta;
    };
    // Four spellings of blank: no delta, a document of one newline, a document of spaces, and bare
    // spaces that are no Delta. Each must look the same on screen.
    const Row rows[] = {
        {"no text", std::nullopt},
        {"an empty document", QStringLiteral(R"([{"insert":"\n"}])")},
        {"spaces only", QStringLiteral(R"([{"insert":"   \n"}])")},
        {"plain spaces", QStringLiteral("  ")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        show(editable(stepSummary(QStringLiteral("K"), row.delta)));
        // Asserted, not just expected, since the next lines dereference it.
        ASSERT_NE(editor->editor(), nullptr);
        EXPECT_EQ(editor->editor()->textEdit()->placeholderText(),
                  QStringLiteral("在此输入该步骤的结论汇总..."));
        EXPECT_GE(editor->editor()->height(), 140);
        EXPECT_EQ(editor->emptyLabel(), nullptr);

        // Built from defaults instead of `editable()`, so the reader has no change handler and is
        // not flat.
        StepSummaryEditorOptions reader;
        reader.summary = stepSummary(QStringLiteral("K"), row.delta);
        reader.readOnly = true;
        show(reader);
        // A blank reader gets the label in place of the editor, while a writable one gets the
        // editor and no label; the two are never there together in these rows.
        EXPECT_EQ(editor->editor(), nullptr);
        ASSERT_NE(editor->emptyLabel(), nullptr);
        EXPECT_EQ(editor->emptyLabel()->text(), QStringLiteral("（此步骤暂无结论汇总）"));
        EXPECT_TRUE(editor->emptyLabel()->font().italic());
        EXPECT_EQ(editor->emptyLabel()->font().pixelSize(), 13);
    }

    // Plain text that is no Delta opens as that text, and a reader shows it.
    StepSummaryEditorOptions reader;
    // Starts like a Delta but does not parse as JSON, so it has to be taken as the literal
    // characters, with the closing newline added.
    reader.summary = stepSummary(QStringLiteral("K"), QStringLiteral("[{ not json"));
    reader.readOnly = true;
    show(reader);
    EXPECT_EQ(editor->emptyLabel(), nullptr);
    ASSERT_NE(editor->editor(), nullptr);
    EXPECT_EQ(documentText(*editor), QStringLiteral("[{ not json\n"));
    EXPECT_TRUE(editor->controller()->isReadOnly());
    // The placeholder invites typing, so a reader does not get it even though it has an editor
    // here.
    EXPECT_TRUE(editor->editor()->textEdit()->placeholderText().isEmpty());
}

TEST_F(StepSummaryEditorTest, EachChangeGoesOutOnceAndItsEchoLeavesTheCaret) {
    show(editable(stepSummary(QStringLiteral("K"))));
    QTextEdit *text = editor->editor()->textEdit();
    text->setFocus();
    // Sends one key press per character, so two separate changes are expected from "ab".
    QTest::keyClicks(text, QStringLiteral("ab"));
    test_support::drainEvents();
    // Each entry is the whole document after that key, not the piece added: first "a\n", then
    // "ab\n".
    EXPECT_EQ(sent, (QStringList{QStringLiteral(R"([{"insert":"a\n"}])"),
                                 QStringLiteral(R"([{"insert":"ab\n"}])")}));
    EXPECT_EQ(editor->lastEmittedText(), sent.last());

    rich_text::Controller *controller = editor->controller();
    const rich_text::TextSelection caret = controller->selection();
    EXPECT_EQ(caret, rich_text::TextSelection::collapsed(2));
    // Plays the page's part: the text that just went out comes back in a new summary object. Were
    // it taken as an outside text, the document would be reloaded and the caret at 2 could be
    // lost.
    editor->setOptions(editable(stepSummary(QStringLiteral("K"), sent.last())));
    EXPECT_EQ(editor->controller(), controller);
    EXPECT_EQ(controller->selection(), caret);
    // The count rises when an outside text is taken in, so 0 shows that the echo was recognised.
    EXPECT_EQ(editor->revision(), 0);

    // Emptied, the text goes out as the empty document, not as none.
    sent.clear();
    // Removes "ab" and leaves the closing newline, so the document is "\n" and not nothing. The
    // origin is `user`, so the change counts as the user's and goes out.
    controller->replaceText(0, 2, QString(), rich_text::TextSelection::collapsed(0),
                            rich_text::ChangeOrigin::user);
    EXPECT_EQ(sent, QStringList{QStringLiteral(R"([{"insert":"\n"}])")});
}

TEST_F(StepSummaryEditorTest, AnOutsideTextIsShownAndANewStepGetsANewController) {
    show(editable(stepSummary(QStringLiteral("K"), QStringLiteral(R"([{"insert":"旧的\n"}])"))));
    rich_text::Controller *controller = editor->controller();
    // Same step, other text: the controller stays and only its document is replaced, which takes
    // the revision from 0 to 1.
    editor->setOptions(
        editable(stepSummary(QStringLiteral("K"), QStringLiteral(R"([{"insert":"新的汇总\n"}])"))));
    EXPECT_EQ(editor->controller(), controller);
    EXPECT_EQ(documentText(*editor), QStringLiteral("新的汇总\n"));
    EXPECT_EQ(editor->revision(), 1);
    EXPECT_TRUE(sent.isEmpty()) << "a text from outside is not sent back";

    // The same document in another spelling changes nothing.
    editor->setOptions(editable(stepSummary(QStringLiteral("K"), QStringLiteral("新的汇总"))));
    // The plain string and the Delta differ as strings but give the same document, so the
    // comparison has to be made on documents.
    EXPECT_EQ(editor->revision(), 1);

    // Typing still goes out after the outside text.
    editor->editor()->textEdit()->setFocus();
    // An empty range at 0 makes this a pure insertion in front of the outside text. The single
    // entry in `sent` afterwards holds the joined document, which also shows that the editor
    // listens to the controller it kept.
    controller->replaceText(0, 0, QStringLiteral("甲"), rich_text::TextSelection::collapsed(1),
                            rich_text::ChangeOrigin::typing);
    EXPECT_EQ(sent, QStringList{QStringLiteral(R"([{"insert":"甲新的汇总\n"}])")});

    // A QPointer turns null when its object is destroyed, so the check below proves the old
    // controller was deleted, not merely swapped out.
    QPointer<rich_text::Controller> old = controller;
    auto other = editable(stepSummary(QStringLiteral("K"), QStringLiteral("第二步")));
    // Changing the key in place is harmless because this summary was made for `other` alone. The
    // key, not the text, is what makes this a new step.
    other.summary->stepKey = QStringLiteral("L");
    other.onChanged = nullptr;
    editor->setOptions(other);
    EXPECT_TRUE(old.isNull()) << "the replaced controller is gone with its step";
    EXPECT_EQ(documentText(*editor), QStringLiteral("第二步\n"));
    EXPECT_EQ(editor->ownerKey(), QStringLiteral("summary:L"));
    ASSERT_NE(editor->newlineBinder(), nullptr);
    // The binder must move along with the step; left on the old controller it would point at a
    // destroyed object.
    EXPECT_EQ(editor->newlineBinder()->controller(), editor->controller());
}

TEST_F(StepSummaryEditorTest, OnlyDeleteInTheDialogRemoves) {
    show(editable(stepSummary(QStringLiteral("K"))));
    EXPECT_EQ(editor->removeButton(), nullptr) << "no handler, no button";
    EXPECT_EQ(
        helpDialogTexts(editor->helpButton()),
        std::make_pair(
            QStringLiteral("结论汇总与本步结论的区别"),
            QStringLiteral("\"本步结论\"是每个环节内部的推导结果，属于单个环节。\n\n\"结论汇总\"是"
                           "步骤级的总结，汇聚同一步骤下所有并列环节的结论，用于在画布中呈现"
                           "该步骤的整体推演成果。\n\n你可以在汇总中引用已引入的命题，也可以"
                           "直接撰写综合性描述。")));

    int removed = 0;
    auto options = editable(stepSummary(QStringLiteral("K")));
    options.onRemove = [&removed] { ++removed; };
    // The handler arrives through `setOptions` on a live editor, so the button has to appear
    // without the widget being built anew.
    editor->setOptions(options);
    ASSERT_NE(editor->removeButton(), nullptr);

    // Cancel comes first, then delete, on the same editor and counter. The second round also shows
    // that the dialog can be opened again after a cancel, and the two rounds together may add only
    // one removal.
    for (const char *choice : {"取消", "删除"}) {
        SCOPED_TRACE(choice);
        QTest::mouseClick(editor->removeButton(), Qt::LeftButton);
        test_support::drainEvents();
        ui::Dialog *dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("确认删除结论汇总"));
        ASSERT_EQ(dialog->actions().size(), 2);
        EXPECT_EQ(dialog->actions()[0]->text(), QStringLiteral("取消"));
        EXPECT_EQ(dialog->actions()[1]->text(), QStringLiteral("删除"));
        // Index 0 is cancel and index 1 is delete, as the two checks above have just confirmed.
        ui::Button *button = dialog->actions()[QString::fromUtf8(choice) == "删除" ? 1 : 0];
        QTest::mouseClick(button, Qt::LeftButton);
        test_support::drainEvents();
    }
    EXPECT_EQ(removed, 1);

    // Dismissed without a choice: nothing.
    QTest::mouseClick(editor->removeButton(), Qt::LeftButton);
    test_support::drainEvents();
    ASSERT_NE(openDialog(), nullptr);
    // Closes the dialog without pressing either action; the count must stay at the 1 reached
    // above.
    openDialog()->dismiss();
    test_support::drainEvents();
    EXPECT_EQ(removed, 1);

    // `onRemove` is still set, so it is the read-only flag alone that takes the button away.
    options.readOnly = true;
    editor->setOptions(options);
    EXPECT_EQ(editor->removeButton(), nullptr) << "a reader cannot delete";
}

TEST_F(StepSummaryEditorTest, AFocusRequestRunsOncePerStepAndTheBindingHearsTheFocus) {
    // One log shared by all the callbacks, so the lists below check the order between them as well
    // as the calls themselves.
    QStringList calls;
    int consumed = 0;
    auto options = editable(stepSummary(QStringLiteral("K"), QStringLiteral("x")));
    options.pendingFocusField = QStringLiteral("summary");
    options.onFocusConsumed = [&consumed] { ++consumed; };
    options.scrollIntoView = [&calls, this](QWidget *frame) {
        calls << QStringLiteral("scroll");
        // Holds only once `show()` has assigned `editor`, so the scroll has to come after
        // construction, while events are drained.
        EXPECT_EQ(frame, editor);
    };
    options.onEditorFocusChanged = [&calls](const QString &key, bool focused) {
        calls << QStringLiteral("focus %1 %2").arg(key).arg(focused);
    };
    options.onEditorActivated = [&calls](rich_text::Controller *controller, const QString &key,
                                         const QString &label,
                                         std::optional<node_editing::PropositionLedger> props) {
        calls << QStringLiteral("activated %1 %2 %3 %4")
                     .arg(key, label)
                     .arg(controller != nullptr)
                     .arg(props ? props->size() : -1);
    };
    options.registerEditorRegion = [&calls, this](const QString &key, QWidget *region) {
        calls << QStringLiteral("register %1").arg(key);
        // Registration may happen inside the constructor, when `editor` is still null, hence the
        // last alternative.
        EXPECT_TRUE(region == nullptr || region == editor || editor == nullptr);
    };
    options.unregisterEditorRegion = [&calls](const QString &key) {
        calls << QStringLiteral("unregister %1").arg(key);
    };
    show(options);
    // The region is registered before the scroll, and the scroll comes before the focus, so the
    // page knows the editor by the time it is activated.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("register summary:K"), QStringLiteral("scroll"),
                                  QStringLiteral("focus summary:K 1"),
                                  QStringLiteral("activated summary:K 结论汇总 1 -1")}));
    EXPECT_EQ(consumed, 1);
    EXPECT_TRUE(editor->editor()->textEdit()->hasFocus());

    // The page rebuilds with the request still pending: not again.
    calls.clear();
    editor->setOptions(options);
    test_support::drainEvents();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(consumed, 1);

    // Another step: its own request, its own registration.
    auto next = options;
    next.summary = stepSummary(QStringLiteral("L"));
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    next.propositions = {proposition};
    next.onChanged = nullptr;
    // The focus is given up before the log is cleared, so the loss of focus on step K does not
    // turn up in the list expected for step L.
    editor->editor()->textEdit()->clearFocus();
    test_support::drainEvents();
    calls.clear();
    editor->setOptions(next);
    test_support::drainEvents();
    // The old key is released before the new one is registered. The last 1 is the size of the
    // ledger with its single proposition.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("unregister summary:K"),
                                  QStringLiteral("register summary:L"), QStringLiteral("scroll"),
                                  QStringLiteral("focus summary:L 1"),
                                  QStringLiteral("activated summary:L 结论汇总 1 1")}));
    EXPECT_EQ(consumed, 2);

    calls.clear();
    // The callbacks refer to `calls` and `consumed`, which are locals, while the window belongs to
    // the fixture and outlives them. Deleting the editor here lets its unregister call land while
    // the log still exists.
    delete editor;
    editor = nullptr;
    EXPECT_TRUE(calls.contains(QStringLiteral("unregister summary:L")));
}

TEST_F(StepSummaryEditorTest, Gallery) {
    const QString filled =
        QStringLiteral(R"([{"insert":"由 "},{"insert":"a>0","attributes":{"bold":true}},)"
                       R"({"insert":" 与 b>0 得：两种情形的结论一致，原式恒大于零。\n"}])");
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        // These options build up through the round: empty, then filled, then filled and
        // highlighted, each picture keeping what the one before it set.
        auto options = editable(stepSummary(QStringLiteral("K")));
        // Does nothing, but having a handler is what makes the delete button appear.
        options.onRemove = [] {};
        options.flat = false;
        show(options, brightness);
        renderGallery(QStringLiteral("step_summary_editor-empty"), brightness);

        options.summary = stepSummary(QStringLiteral("K"), filled);
        show(options, brightness);
        renderGallery(QStringLiteral("step_summary_editor-filled"), brightness);

        options.activeFocusField = QStringLiteral("summary");
        show(options, brightness);
        renderGallery(QStringLiteral("step_summary_editor-highlighted"), brightness);

        StepSummaryEditorOptions reader;
        reader.summary = stepSummary(QStringLiteral("K"));
        reader.readOnly = true;
        show(reader, brightness, {480, 160});
        renderGallery(QStringLiteral("step_summary_editor-read_only_empty"), brightness);

        // The reader shown just before has no delete button, so the filled, highlighted editor is
        // put back before the click.
        show(options, brightness);
        QTest::mouseClick(editor->removeButton(), Qt::LeftButton);
        test_support::drainEvents();
        renderGallery(QStringLiteral("step_summary_editor-delete_dialog"), brightness);
        if (ui::Dialog *dialog = openDialog())
            dialog->dismiss();
        test_support::drainEvents();
    }
}

}  // namespace
}  // namespace solution_flow_test
