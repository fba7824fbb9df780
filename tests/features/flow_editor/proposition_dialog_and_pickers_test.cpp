// The proposition dialog, started as the page starts it and answered through its buttons, and
// the two pickers: what they offer for an empty list, an empty proposition and real ones, and
// what a choice calls; with their looks.

#include "features/flow_editor/proposition_edit_dialog.h"
#include "features/flow_editor/proposition_pickers.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "flow_editor_fixture.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/solution_flow/proposition_content_renderer.h"
#include "support/await_task.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTextDocument>
#include <QTextEdit>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace flow_editor_test {
namespace {

using flow_editor::detail::_PropositionEditDialog;
using flow_editor::detail::_PropositionPickerButton;
using flow_editor::detail::_PropositionPickerEmpty;
using flow_editor::detail::PropositionPickerRow;

// Builds one ledger entry for the tests. Without a second argument contentDelta stays nullopt, so
// the entry has only its plain text. The result is a shared pointer, so the same entry can sit in
// a picker's list or be dereferenced for the dialog.
std::shared_ptr<protocol::SolutionProposition>
propositionOf(const QString &text, std::optional<QString> contentDelta = std::nullopt) {
    auto made = std::make_shared<protocol::SolutionProposition>();
    made->text = text;
    made->contentDelta = std::move(contentDelta);
    return made;
}

// The adjacent raw literals join into one JSON array of three inserts, whose plain text is "对称轴 x
// = 1" and a newline. Tests pair it with the different text "旧文本", so what is shown tells which of
// the two fields was read.
const QString richWording =
    QStringLiteral(R"([{"insert":"对称轴 "},{"insert":"x = 1","attributes":{"bold":true}},)"
                   R"({"insert":"\n"}])");

// Holds the pending dialog task beside the window, so a test can open the dialog, work its buttons
// and only then await the answer.
class PropositionDialogTest : public FlowEditorWindow {
protected:
    // Starts the dialog in a fresh window and drains events so that it exists before the lookup.
    // The result is null if no dialog turned up, so callers assert on it first. An earlier task
    // should be awaited before the next call, because showWindow destroys the old window and
    // emplace then replaces the old task.
    _PropositionEditDialog *openDialog(const protocol::SolutionProposition &proposition) {
        showWindow(ui::Brightness::light, {760, 560});
        task.emplace(flow_editor::showPropositionEditDialog(window.get(), proposition));
        test_support::drainEvents();
        return window->findChild<_PropositionEditDialog *>();
    }
    // Finds a button by its visible text. ADD_FAILURE is used because the fatal assertions return
    // void and can't stand in a function that returns a pointer.
    ui::Button *action(_PropositionEditDialog *dialog, const QString &text) {
        for (ui::Button *button : dialog->actions())
            if (button->text() == text)
                return button;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }

    // Empty until openDialog fills it. As a member it outlives that call, which keeps the
    // coroutine alive while the test clicks. Awaiting moves the task out.
    std::optional<QCoro::Task<std::optional<delta::Delta>>> task;
};

// Each row drops one more source: content with text, text alone, then neither. The first row
// proves that content wins, as its two wordings differ. The expected strings end in a newline even
// for the empty entry, whose document is "\n" rather than "".
TEST_F(PropositionDialogTest, OpensOnTheContentElseTheTextElseEmptyWithThePlaceholder) {
    const struct {
        std::shared_ptr<protocol::SolutionProposition> proposition;
        QString shown;
    } rows[] = {
        {propositionOf(QStringLiteral("旧文本"), richWording), QStringLiteral("对称轴 x = 1\n")},
        {propositionOf(QStringLiteral("只有文本")), QStringLiteral("只有文本\n")},
        {propositionOf(QString()), QStringLiteral("\n")},
    };
    for (const auto &row : rows) {
        // Names the current row in a failure message, since all rows share the same assertions.
        SCOPED_TRACE(row.shown.toStdString());
        _PropositionEditDialog *dialog = openDialog(*row.proposition);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("编辑命题"));
        EXPECT_EQ(dialog->controller()->document().plainText(), row.shown);
        rich_text::Editor *editor = dialog->field()->editor();
        EXPECT_EQ(editor->config().placeholder, QStringLiteral("输入命题文本，可插入公式"));
        // Qt draws the placeholder exactly while the text edit's document is empty.
        EXPECT_EQ(editor->textEdit()->document()->isEmpty(), row.shown == u"\n");
        EXPECT_EQ(dialog->field()->width(), 520);
        EXPECT_EQ(editor->height(), 180);
        EXPECT_TRUE(editor->textEdit()->hasFocus());
        // Fatal, because the next line indexes the first builder.
        ASSERT_EQ(dialog->field()->embedBuilders().size(), 1u);
        EXPECT_EQ(dialog->field()->embedBuilders()[0]->key(), "math");
        // Dismissing completes the task with no value. It is awaited here so that the next row
        // starts with no dialog pending.
        dialog->dismiss();
        EXPECT_EQ(test_support::awaitTask(std::move(*task)), std::nullopt);
    }
}

enum class Close { cancel, dismiss, save };

// GoogleTest finds this overload through the enum's namespace and prints the parameter with it.
// The suite below also builds test names from it, so the words must stay alphanumeric and
// distinct.
void PrintTo(Close close, std::ostream *out) {
    *out << (close == Close::cancel ? "cancel" : close == Close::dismiss ? "dismiss" : "save");
}

class PropositionDialogCloseTest : public PropositionDialogTest,
                                   public ::testing::WithParamInterface<Close> {};

// Types into the dialog, closes it in one of three ways, and compares both the answer and the
// entry it was opened on.
TEST_P(PropositionDialogCloseTest, OnlySaveHandsOutTheEditAndTheLedgerEntryStaysAsItWas) {
    const auto proposition = propositionOf(QStringLiteral("旧文本"), richWording);
    // A copy of the value, not of the pointer, so a change made to the entry through the dialog
    // would show up in the comparison at the end.
    const protocol::SolutionProposition before = *proposition;
    _PropositionEditDialog *dialog = openDialog(*proposition);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->field()->editor()->textEdit(), QStringLiteral("ab"));
    // Confirms the typing reached the controller, at the start of the text. Without this, an empty
    // answer after cancel could merely mean that nothing had been edited.
    ASSERT_EQ(dialog->controller()->document().plainText(), QStringLiteral("ab对称轴 x = 1\n"));
    switch (GetParam()) {
    case Close::cancel:
        action(dialog, QStringLiteral("取消"))->click();
        break;
    case Close::dismiss:
        dialog->dismiss();
        break;
    case Close::save:
        action(dialog, QStringLiteral("保存"))->click();
        break;
    }
    const std::optional<delta::Delta> result = test_support::awaitTask(std::move(*task));
    // Lets deferred deletion run, so the lookup below can show that the dialog is gone.
    test_support::drainEvents();
    EXPECT_EQ(window->findChild<_PropositionEditDialog *>(), nullptr);
    if (GetParam() == Close::save) {
        ASSERT_TRUE(result.has_value());
        // Read after the dialog and its controller are gone.
        EXPECT_EQ(result->plainText(), QStringLiteral("ab对称轴 x = 1\n"));
    } else {
        EXPECT_EQ(result, std::nullopt);
    }
    EXPECT_EQ(proposition->text, before.text);
    EXPECT_EQ(proposition->contentDelta, before.contentDelta);
}

INSTANTIATE_TEST_SUITE_P(Closes, PropositionDialogCloseTest,
                         ::testing::Values(Close::cancel, Close::dismiss, Close::save),
                         [](const ::testing::TestParamInfo<Close> &row) {
                             std::ostringstream name;
                             PrintTo(row.param, &name);
                             return name.str();
                         });

class PropositionPickerTest : public FlowEditorWindow {
protected:
    QVBoxLayout *column = nullptr;
    // The texts of the chosen propositions in call order, so one comparison checks both which were
    // chosen and how often.
    std::vector<QString> chosen;
    // The callback captures the fixture. That holds because TearDown destroys the window, and the
    // pickers in it, before the fixture goes.
    flow_editor::PropositionChosen record() {
        return [this](const protocol::SolutionProposition &proposition) {
            chosen.push_back(proposition.text);
        };
    }
    // Shows a picker in a new window and clicks it open. Events are drained before the click so
    // the button has its place in the layout, and after it so the popup is up. Each call destroys
    // the previous window, so menus and rows from an earlier call must not be used again.
    ui::Popover *openMenu(const flow_editor::PickerPropositions &propositions) {
        column = showWindow();
        auto *picker = new _PropositionPickerButton(QStringLiteral("更换命题"), ui::IconKind::sync,
                                                    propositions, record());
        column->addWidget(picker);
        column->addStretch();
        test_support::drainEvents();
        QTest::mouseClick(picker->button(), Qt::LeftButton);
        test_support::drainEvents();
        return picker->menu();
    }
};

TEST_F(PropositionPickerTest, ThePopupOffersNothingForAnEmptyListAndNoEmptyProposition) {
    ui::Popover *menu = openMenu({});
    ASSERT_NE(menu, nullptr);
    const auto buttons = menu->findChildren<ui::Button *>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("暂无可用命题"));
    EXPECT_FALSE(buttons[0]->isEnabled());

    // Two spaces count as an empty proposition. Unlike an empty list, it still gets a row, but a
    // disabled one that says why.
    menu = openMenu({propositionOf(QStringLiteral("  "))});
    ASSERT_NE(menu, nullptr);
    const auto rows = menu->findChildren<PropositionPickerRow *>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0]->isEmptyProposition());
    EXPECT_FALSE(rows[0]->isEnabled());
    ASSERT_NE(rows[0]->content()->emptyLabel(), nullptr);
    EXPECT_EQ(rows[0]->content()->emptyLabel()->text(), QStringLiteral("（空命题，请先编辑内容）"));
    QTest::mouseClick(rows[0], Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_TRUE(chosen.empty());
}

TEST_F(PropositionPickerTest, ThePopupCallsBackWithTheChoiceAndNothingWhenClosedOtherwise) {
    const flow_editor::PickerPropositions offered = {propositionOf(QStringLiteral("甲")),
                                                     propositionOf(QString()),
                                                     propositionOf(QStringLiteral("丙"))};
    ui::Popover *menu = openMenu(offered);
    ASSERT_NE(menu, nullptr);
    menu->dismiss();
    test_support::drainEvents();
    EXPECT_TRUE(chosen.empty());

    menu = openMenu(offered);
    // The choice destroys the popup, and a QPointer turns null when that happens, where the raw
    // pointer would dangle. The row pointers are likewise not touched after the click.
    QPointer<ui::Popover> open = menu;
    const auto rows = menu->findChildren<PropositionPickerRow *>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ((std::vector<bool>{rows[0]->isEnabled(), rows[1]->isEnabled(), rows[2]->isEnabled()}),
              (std::vector<bool>{true, false, true}));
    QTest::mouseClick(rows[2], Qt::LeftButton);
    test_support::drainEvents();
    // Comparing the whole vector also proves that the callback ran exactly once and that the
    // dismissal before it added nothing.
    EXPECT_EQ(chosen, std::vector<QString>{QStringLiteral("丙")});
    EXPECT_TRUE(open.isNull()) << "the popup closes on a choice";
}

TEST_F(PropositionPickerTest, TheInlinePickerHintsOrListsAndEmptyRowsAreFadedAndInert) {
    column = showWindow();
    auto *none = new _PropositionPickerEmpty(record(), {});
    column->addWidget(none);
    EXPECT_EQ(none->dropdown(), nullptr);
    const auto hints = none->findChildren<ui::ToneLabel *>();
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints[0]->text(),
              QStringLiteral("请先在命题账本中创建命题，然后引入当前环节后即可在此选择。"));
    EXPECT_TRUE(hints[0]->font().italic());

    auto *some = new _PropositionPickerEmpty(
        record(), {propositionOf(QString()), propositionOf(QStringLiteral("乙"))});
    column->addWidget(some);
    test_support::drainEvents();
    ASSERT_NE(some->dropdown(), nullptr);
    const auto rows = some->dropdown()->rows();
    ASSERT_EQ(rows.size(), 2);
    // The fade is an opacity effect on the row itself, so a row with a real proposition is
    // recognised by having no effect at all.
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(rows[0]->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.4);
    EXPECT_EQ(rows[1]->graphicsEffect(), nullptr);
    // Both rows are clicked, the empty one first. Only "乙" being recorded shows that the first
    // click had no result.
    QTest::mouseClick(rows[0], Qt::LeftButton);
    QTest::mouseClick(rows[1], Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(chosen, std::vector<QString>{QStringLiteral("乙")});
}

// Writes four images, two scenes in each of two brightnesses. The list mixes a rich wording, an
// empty entry and a long text so that each look is visible at once.
TEST_F(PropositionPickerTest, GalleryDialogAndBothPickersOpen) {
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const flow_editor::PickerPropositions offered = {
            propositionOf(QStringLiteral("甲"), richWording), propositionOf(QString()),
            propositionOf(QStringLiteral("二次函数在区间 [0, 2] 上单调递增，且最大值为 f(2)"))};
        column = showWindow(brightness, {560, 420});
        auto *picker = new _PropositionPickerButton(QStringLiteral("替换为命题"),
                                                    ui::IconKind::link, offered, record());
        column->addWidget(picker);
        column->addWidget(new _PropositionPickerEmpty(record(), offered));
        column->addWidget(new _PropositionPickerEmpty(record(), {}));
        column->addStretch();
        test_support::drainEvents();
        QTest::mouseClick(picker->button(), Qt::LeftButton);
        // Brings the popup to its final state, so the image doesn't catch it halfway through
        // opening.
        test_support::finishAnimations(window.get());
        renderGallery(QStringLiteral("flow-proposition-pickers"), brightness);

        window.reset();
        const auto proposition = propositionOf(QStringLiteral("旧文本"), richWording);
        showWindow(brightness, {760, 480});
        auto shown = flow_editor::showPropositionEditDialog(window.get(), *proposition);
        test_support::finishAnimations(window.get());
        renderGallery(QStringLiteral("flow-proposition-edit-dialog"), brightness);
        if (auto *dialog = window->findChild<_PropositionEditDialog *>())
            dialog->dismiss();
        // The answer is discarded, but the task has to finish while the window and the proposition
        // still exist.
        test_support::awaitTask(std::move(shown));
        window.reset();
    }
}

}  // namespace
}  // namespace flow_editor_test
