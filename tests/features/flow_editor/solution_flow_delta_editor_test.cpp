// The flow editor's small rich-text field on a caller's controller: its embed builders, the
// formula button, growing or scrolling, the binder that follows the controller, and its look.

#include "features/flow_editor/solution_flow_delta_editor.h"
#include "flow_editor_fixture.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/math_input/math_input_logic.h"
#include "shared/solution_flow/newline_fallback_binder.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

#include <ostream>
#include <string>
#include <vector>

namespace flow_editor_test {
namespace {

using flow_editor::SolutionFlowDeltaEditor;
using flow_editor::SolutionFlowDeltaEditorOptions;
using rich_text::Controller;
using rich_text::TextSelection;

// A builder that only has a key.
class KeyOnlyBuilder : public rich_text::EmbedBuilder {
public:
    // The key differs from "math", so a list holding just this builder still counts as having no
    // formula builder.
    std::string key() const override { return "chip"; }
    QString toPlainText(const rich_text::EmbedValue &) const override { return {}; }
    std::unique_ptr<rich_text::EmbedView> build(const rich_text::EmbedContext &) const override {
        return nullptr;
    }
};

// The keys keep the list's order, because the test checks where the formula builder stands and not
// just that it is there.
std::vector<std::string> keysOf(const rich_text::EmbedBuilders &builders) {
    std::vector<std::string> keys;
    for (const auto &builder : builders)
        keys.push_back(builder->key());
    return keys;
}

// Probes the document with a caret at each offset and keeps a hit only when the embed starts at
// that same offset. A formula reported from two neighbouring offsets is therefore listed once, and
// the result follows document order.
std::vector<QString> formulaLatex(const delta::Delta &document) {
    std::vector<QString> found;
    for (qsizetype offset = 0; offset < document.length(); ++offset) {
        Controller reader(document, TextSelection::collapsed(offset));
        const auto at = formulas::findSelectedMathEmbed(reader);
        if (at && at->offset == offset)
            found.push_back(at->latex);
    }
    return found;
}

class SolutionFlowDeltaEditorTest : public FlowEditorWindow {
protected:
    SolutionFlowDeltaEditor *addField(Controller *controller,
                                      SolutionFlowDeltaEditorOptions options) {
        QVBoxLayout *column = showWindow();
        auto *field = new SolutionFlowDeltaEditor(controller, std::move(options));
        column->addWidget(field);
        // The stretch takes the spare height of the column, so the field's height comes from its
        // own options and content, which the height checks rely on.
        column->addStretch();
        test_support::drainEvents();
        return field;
    }
};

TEST_F(SolutionFlowDeltaEditorTest, AFormulaBuilderGoesFirstOnlyWhenTheListHasNone) {
    const auto todo = std::make_shared<KeyOnlyBuilder>();
    const auto math = std::make_shared<formulas::MathEmbedBuilder>();
    Controller controller;
    const struct {
        rich_text::EmbedBuilders given;
        std::vector<std::string> expected;
    } rows[] = {
        {{}, {"math"}},
        {{todo}, {"math", "chip"}},
        {{todo, math}, {"chip", "math"}},
    };
    // An empty list becomes math alone, and a list with chip gets math in front. The list chip,
    // math already has a formula builder, so its order stays and math is not moved to the front.
    for (const auto &row : rows) {
        auto *field = addField(&controller, {.embedBuilders = row.given});
        EXPECT_EQ(keysOf(field->embedBuilders()), row.expected);
        // The field's list and the one its inner editor is configured with must agree, or the
        // editor would draw embeds with other builders than the field reports.
        EXPECT_EQ(keysOf(field->editor()->config().embedBuilders), row.expected);
        EXPECT_EQ(field->editor()->config().unknownEmbedBuilder->key(),
                  formulas::MathUnknownEmbedBuilder::builderKey);
    }
    // A list that has one is kept as it is, the same builders.
    auto *field = addField(&controller, {.embedBuilders = {todo, math}});
    // Compares pointers, since a new builder with the same key would pass the check on keys.
    EXPECT_EQ(field->embedBuilders()[1], math);
}

struct FormulaRow {
    std::string name;
    // Counts from the start of "ab", the formula and a line break: 2 is right before the formula,
    // 1 is between the two letters.
    qsizetype caret;
    QString title;
    std::vector<QString> latexAfter;  // the document's formulas after confirming "y"
};

void PrintTo(const FormulaRow &row, std::ostream *out) {
    *out << row.name;
}

class DeltaFieldFormulaTest : public SolutionFlowDeltaEditorTest,
                              public ::testing::WithParamInterface<FormulaRow> {};

// With the caret at 2 the dialog edits the formula there, so x turns into y and one formula is
// left. With the caret at 1 the y is inserted between a and b, which moves x from offset 2 to 3,
// and both are found in the order y, x.
TEST_P(DeltaFieldFormulaTest, TheButtonEditsTheFormulaAfterTheCaretElseInsertsOne) {
    Controller controller(delta::Delta()
                              .insert(QStringLiteral("ab"))
                              .insertEmbed(formulaEmbed("x", "t-1"))
                              .insert(QStringLiteral("\n")),
                          TextSelection::collapsed(GetParam().caret));
    auto *field =
        addField(&controller, {.placeholder = QStringLiteral("输入命题文本，可插入公式")});
    EXPECT_EQ(field->formulaButton()->iconKind(), ui::IconKind::functions);
    QTest::mouseClick(field->formulaButton(), Qt::LeftButton);
    test_support::drainEvents();
    auto *dialog = window->findChild<math_input::MathInputDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), GetParam().title);
    dialog->stateController().setMode(math_input::MathInputMode::custom);
    dialog->controllers().latex.setPlainText(QStringLiteral("y"));
    dialog->confirmButton()->click();
    test_support::drainEvents();
    EXPECT_EQ(formulaLatex(controller.document()), GetParam().latexAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeltaFieldFormulaTest,
    ::testing::Values(
        FormulaRow{"CaretBeforeAFormula", 2, QStringLiteral("编辑数学公式"), {QStringLiteral("y")}},
        FormulaRow{"CaretInText",
                   1,
                   QStringLiteral("插入数学公式"),
                   {QStringLiteral("y"), QStringLiteral("x")}}),
    [](const ::testing::TestParamInfo<FormulaRow> &row) { return row.param.name; });

TEST_F(SolutionFlowDeltaEditorTest, GrowsWithLongContentOrStaysAtItsHeightAndScrolls) {
    QString lines;
    for (int line = 0; line < 30; ++line)
        lines += QStringLiteral("第 %1 行\n").arg(line);
    for (const bool grow : {true, false}) {
        SCOPED_TRACE(grow);
        Controller controller(delta::Delta().insert(lines));
        auto *field = addField(&controller, {.height = 84, .growWithContent = grow});
        QTextEdit *edit = field->editor()->textEdit();
        if (grow) {
            // The bound is loose on purpose of font differences: 30 lines pass 300 pixels at
            // little more than 10 pixels a line, far above the given height of 84.
            EXPECT_GT(field->editor()->height(), 300);
            // A maximum of 0 means the scroll bar has no range, so the whole text fits; the
            // fixed-height case must have a range instead.
            EXPECT_EQ(edit->verticalScrollBar()->maximum(), 0);
        } else {
            EXPECT_EQ(field->editor()->height(), 84);
            EXPECT_GT(edit->verticalScrollBar()->maximum(), 0);
        }
        // Short content keeps the given height either way.
        controller.setDocument(delta::Delta().insert(QStringLiteral("短\n")));
        test_support::drainEvents();
        // For a growing field 84 is a lower bound, and the field must also shrink back to it after
        // the long text is replaced.
        EXPECT_EQ(field->editor()->height(), 84);
    }
}

TEST_F(SolutionFlowDeltaEditorTest, AutoFocusTakesTheKeyboardOnceShown) {
    for (const bool autoFocus : {true, false}) {
        SCOPED_TRACE(autoFocus);
        Controller controller;
        auto *field = addField(&controller, {.autoFocus = autoFocus});
        // The window is activated before the check in both rounds. The round without autoFocus
        // shows that activation alone does not put the keyboard into the field.
        QApplication::setActiveWindow(window.get());
        test_support::drainEvents();
        EXPECT_EQ(field->editor()->textEdit()->hasFocus(), autoFocus);
    }
}

TEST_F(SolutionFlowDeltaEditorTest, ANewControllerGetsANewBinderAndLeavesBothControllersAlive) {
    Controller first(delta::Delta().insert(QStringLiteral("hello\n")), TextSelection::collapsed(5));
    Controller second(delta::Delta().insert(QStringLiteral("world\n")),
                      TextSelection::collapsed(2));
    auto *field = addField(&first, {});
    solution_flow::NewlineFallbackBinder *before = field->newlineBinder();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->controller(), &first);
    field->setController(&first);
    // Setting the controller the field already has must not build a new binder.
    EXPECT_EQ(field->newlineBinder(), before);

    // A "newline" the editor has not acted on yet, then the controller changes under it.
    field->editor()->config().onInputAction(QStringLiteral("newline"));
    field->setController(&second);
    EXPECT_NE(field->newlineBinder(), before);
    EXPECT_EQ(field->newlineBinder()->controller(), &second);
    EXPECT_EQ(field->editor()->controller(), &second);
    // Draining gives a stale check its chance to run. If the old binder were still at work,
    // "hello" would gain a line break here.
    test_support::drainEvents();
    EXPECT_EQ(first.document().plainText(), QStringLiteral("hello\n"));

    // The same on the way out: the field goes before its check runs.
    field->editor()->config().onInputAction(QStringLiteral("newline"));
    // The field is deleted with the check still pending, before the events are drained. A check
    // that outlived the field would show in the text of the second controller.
    delete field;
    test_support::drainEvents();
    EXPECT_EQ(second.document().plainText(), QStringLiteral("world\n"));
    // The field borrows its controllers, so neither switching away from one nor deleting the field
    // disposes it.
    EXPECT_FALSE(first.isDisposed());
    EXPECT_FALSE(second.isDisposed());
}

TEST_F(SolutionFlowDeltaEditorTest, AReturnTypedInTheFieldGivesOneLineBreak) {
    Controller controller(delta::Delta().insert(QStringLiteral("ab\n")),
                          TextSelection::collapsed(1));
    auto *field = addField(&controller, {});
    QTest::keyClick(field->editor()->textEdit(), Qt::Key_Return);
    test_support::drainEvents();
    // The editor handles the key and the binder watches for a missed line break. If both inserted
    // one, the text would be "a", an empty line and "b".
    EXPECT_EQ(controller.document().plainText(), QStringLiteral("a\nb\n"));
    // The caret moves from 1 to 2, the start of the new second line.
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(2));
}

TEST_F(SolutionFlowDeltaEditorTest, GalleryEmptyAndWithAFormula) {
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        Controller empty;
        Controller withFormula(delta::Delta()
                                   .insert(QStringLiteral("已知 "))
                                   .insertEmbed(formulaEmbed("x^2+y^2=1", "t-1"))
                                   .insert(QStringLiteral("，求 y 的取值范围。\n")));
        QVBoxLayout *column = showWindow(brightness, {520, 330});
        column->addWidget(new SolutionFlowDeltaEditor(
            &empty, {.placeholder = QStringLiteral("输入命题文本，可插入公式"), .height = 88}));
        column->addWidget(new SolutionFlowDeltaEditor(
            &withFormula, {.placeholder = QStringLiteral("编辑命题草稿"),
                           .height = 84,
                           .growWithContent = true}));
        column->addStretch();
        renderGallery(QStringLiteral("solution-flow-delta-editor"), brightness);
        // The fields point at the two controllers declared in this loop body, so the window with
        // the fields goes before they do.
        window.reset();
    }
}

}  // namespace
}  // namespace flow_editor_test
