// The formula dialog on a real editor: its texts for a new and an existing formula, what the
// confirm button allows, what confirming and cancelling write in either mode, the slot buttons,
// the ways editors open it (a tap on a formula, the toolbar button), which presses close it,
// where keys typed at once go, its width, and its look.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"
#include "math_trees.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_expression_json.h"
#include "shared/math_input/math_expression_latex.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/math_input/math_input_logic.h"
#include "shared/math_input/math_slot_button.h"
#include "shared/rich_content/toolbar/special_character_buttons.h"
#include "support/drain_events.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>
#include <string>

namespace {

using math_input::MathInputDialog;
using math_input::MathInputDialogOptions;
using math_input::MathInputMode;
using rich_text::Json;

// Builds the payload through buildMathBlockEmbed, so test documents hold formulas in the shape the
// dialog and the search read. With no visual given the formula carries LaTeX alone, which is why
// tapping one of these opens the dialog in the custom mode.
Json formulaEmbed(const char *latex, std::optional<double> fontSize, const char *templateId,
                  std::optional<Json> visual = std::nullopt) {
    return rich_text::buildMathBlockEmbed(QString::fromUtf8(latex), fontSize, std::move(visual),
                                          QString::fromUtf8(templateId));
}

// The formulas of a document in order, as found by the editor's own search.
std::vector<formulas::MathEmbedSelection> formulasIn(const delta::Delta &document) {
    std::vector<formulas::MathEmbedSelection> found;
    // The search works from a selection, so a collapsed caret is tried at each offset in turn, on
    // a separate controller that leaves the tested controller's selection alone.
    for (qsizetype offset = 0; offset < document.length(); ++offset) {
        rich_text::Controller reader(document, rich_text::TextSelection::collapsed(offset));
        auto at = formulas::findSelectedMathEmbed(reader);
        // A hit counts where its own offset is the probed one. Should the search also report a
        // formula from a neighbouring caret position, it still enters the list once.
        if (at && at->offset == offset)
            found.push_back(*at);
    }
    return found;
}

// The dialog open on a window, once the events that opened it are done.
MathInputDialog *openDialogOn(QWidget &window) {
    // Editors may open the dialog from a queued event, so pending events run before the lookup.
    // The result is null when no dialog came up; callers assert on it before use.
    test_support::drainEvents();
    return window.findChild<MathInputDialog *>();
}

// A themed window, a state container and a rich text controller, which is what a dialog is built
// on. Members are destroyed in reverse order, so the controller goes before the window and the
// widgets the window parents.
struct Fixture {
    // Members declared below are already initialised when this body runs, so the container is the
    // root one by the time it is attached. Theme and container are in place before a dialog is
    // built on the window.
    Fixture(ui::Brightness brightness = ui::Brightness::light) {
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        // The window paints its own background, so the gallery pictures rendered from it do not
        // stay transparent behind the dialog.
        window.setAutoFillBackground(true);
        state::Container::attach(&window, container);
        // The press test relies on this size leaving shade around the card, down to the point (3,
        // 3).
        window.resize(1000, 900);
        // Showing creates the native window that window-level clicks need, and lets the window
        // become active for the focus tests.
        window.show();
    }
    // Returns a bare pointer to a dialog that deletes itself after confirming. A test that looks
    // at it after a possible close keeps it in a QPointer instead. Draining lets work queued by
    // opening, such as taking the focus, finish before the test goes on.
    MathInputDialog *open(MathInputDialogOptions options) {
        auto *dialog = new MathInputDialog(&window, container, &controller, std::move(options));
        dialog->open();
        test_support::drainEvents();
        return dialog;
    }
    QWidget window;
    std::shared_ptr<state::Container> container = state::Container::root();
    rich_text::Controller controller;
};

// One way to open the dialog, with the title and the confirm button's text it must then show.
struct TextsRow {
    std::string name;
    MathInputDialogOptions options;
    QString title;
    QString confirm;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// row type; otherwise a failure would print the row's raw bytes.
void PrintTo(const TextsRow &row, std::ostream *out) {
    *out << row.name;
}

class DialogTextsTest : public testing::TestWithParam<TextsRow> {};

TEST_P(DialogTextsTest, TitleAndConfirmFollowTheFormula) {
    Fixture fixture;
    MathInputDialog *dialog = fixture.open(GetParam().options);
    EXPECT_EQ(dialog->titleLabel()->text(), GetParam().title);
    EXPECT_EQ(dialog->confirmButton()->text(), GetParam().confirm);
    // Both rows can be confirmed at once: the new formula opens in the visual mode, where an empty
    // tree is accepted, and the existing one already has LaTeX.
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    auto *field = dialog->findChild<QPlainTextEdit *>();
    // The field exists in either mode, merely hidden in the visual one, so this holds for the new
    // formula too.
    ASSERT_NE(field, nullptr);
    // Without initial LaTeX the field must start empty, hence the empty string as the fallback.
    EXPECT_EQ(field->toPlainText(), GetParam().options.initialLatex.value_or(QString()));
    dialog->dismiss();
}

// The options are filled by position: LaTeX, font size, visual tree, submit callback. A row
// without LaTeX and tree is a new formula.
INSTANTIATE_TEST_SUITE_P(
    Rows, DialogTextsTest,
    testing::Values(TextsRow{"New", {}, QStringLiteral("插入数学公式"), QStringLiteral("插入")},
                    TextsRow{"Latex",
                             {QStringLiteral("x^2"), std::nullopt, std::nullopt, {}},
                             QStringLiteral("编辑数学公式"),
                             QStringLiteral("更新")}),
    [](const testing::TestParamInfo<TextsRow> &row) { return row.param.name; });

TEST(MathInputDialogTest, ConfirmNeedsLatexInTheCustomMode) {
    Fixture fixture;
    MathInputDialog *dialog = fixture.open({});
    // A new formula starts in the visual mode, so the custom mode has to be set before the empty
    // field can matter to the button.
    dialog->stateController().setMode(MathInputMode::custom);
    test_support::drainEvents();
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    // Two spaces are enough: the button asks whether the field is empty and does not trim it. No
    // events run before the next check, so the button must follow the text within this call.
    dialog->controllers().latex.setPlainText(QStringLiteral("  "));
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    dialog->dismiss();
}

TEST(MathInputDialogTest, ConfirmingANewFormulaInsertsAnEmptyOne) {
    Fixture fixture;
    // Confirming destroys the dialog once events run, and the QPointer turns null then, which is
    // what the test checks.
    QPointer<MathInputDialog> dialog = fixture.open({});
    dialog->confirm();
    test_support::drainEvents();
    EXPECT_TRUE(dialog.isNull());
    // The search runs on a fresh controller with its own initial selection, so the result does not
    // depend on where confirming left the caret in the fixture's controller.
    const auto found =
        formulas::findSelectedMathEmbed(rich_text::Controller(fixture.controller.document()));
    ASSERT_TRUE(found.has_value());
    // An empty tree is written as the LaTeX space "\;", so the embed's LaTeX is not an empty
    // string.
    EXPECT_EQ(found->latex, QStringLiteral("\\;"));
    // The font size was not touched, so none is stored with the formula and it stays free to
    // follow the default.
    EXPECT_FALSE(found->fontSize.has_value());
    // The tree is stored even though it has no elements; that is what lets a later edit open in
    // the visual mode again.
    ASSERT_TRUE(found->visual.has_value());
    EXPECT_TRUE(found->visual->at("elements").empty());
}

TEST(MathInputDialogTest, CancelWritesNothing) {
    Fixture fixture;
    // A copy taken before the dialog opens, so a write at opening would be noticed as well as one
    // at cancelling.
    const delta::Delta before = fixture.controller.document();
    MathInputDialog *dialog = fixture.open({});
    dialog->stateController().setMode(MathInputMode::custom);
    // The field gets text first, so that cancelling has something it could write.
    dialog->controllers().latex.setPlainText(QStringLiteral("y"));
    // The first action is the cancel button.
    dialog->actions().first()->click();
    test_support::drainEvents();
    EXPECT_EQ(fixture.controller.document(), before);
}

// With a submit callback in the options the dialog passes the result to it and leaves the
// controller's document alone; without one, confirming writes the formula into the document
// itself.
TEST(MathInputDialogTest, ConfirmingAnEditHandsTheResultOver) {
    Fixture fixture;
    std::optional<rich_text::MathEmbedData> submitted;
    MathInputDialog *dialog =
        fixture.open({QStringLiteral("a^2"), 30.0, std::nullopt,
                      [&](const rich_text::MathEmbedData &data) { submitted = data; }});
    dialog->confirmButton()->click();
    test_support::drainEvents();
    ASSERT_TRUE(submitted.has_value());
    EXPECT_EQ(submitted->latex, QStringLiteral("a^2"));
    // The size given at opening comes back unchanged when the slider is not moved.
    EXPECT_EQ(submitted->fontSize, 30.0);
    // Opened from LaTeX alone, the dialog is in the custom mode, and that mode hands over no tree.
    EXPECT_FALSE(submitted->visual.has_value());
    // The length 1 is the closing line feed of an empty document, so nothing was inserted beside
    // the callback.
    EXPECT_EQ(fixture.controller.length(), 1);
}

// The mode buttons to press and what confirming must then hand over: the LaTeX, and whether the
// tree comes with it.
struct ModeRow {
    std::string name;
    std::vector<MathInputMode> switches;  // pressed in order before confirming
    QString latex;
    bool keepsTree;
};

void PrintTo(const ModeRow &row, std::ostream *out) {
    *out << row.name;
}

class DialogModeTest : public testing::TestWithParam<ModeRow> {};

// The tree and the field live side by side; only the mode at confirmation decides what is
// written, and switching converts nothing.
TEST_P(DialogModeTest, OnlyTheModeInForceAtConfirmationIsWritten) {
    Fixture fixture;
    // The tree and the initial LaTeX both say "a+b", while the field is changed to "z^2" below.
    // The submitted LaTeX therefore tells which of the two sides it was taken from.
    auto tree = math_trees::expression(math_trees::text("a+b"));
    std::optional<rich_text::MathEmbedData> submitted;
    MathInputDialog *dialog =
        fixture.open({QStringLiteral("a+b"), std::nullopt, math_input::serializeExpression(*tree),
                      [&](const rich_text::MathEmbedData &data) { submitted = data; }});
    // When both LaTeX and a tree are given, the tree decides the mode the dialog opens in.
    ASSERT_EQ(dialog->uiState().mode, MathInputMode::visual);
    auto *field = dialog->findChild<QPlainTextEdit *>();
    ASSERT_NE(field, nullptr);
    // The field is still hidden here; changing it must leave the tree as it is.
    field->setPlainText(QStringLiteral("z^2"));
    for (MathInputMode mode : GetParam().switches) {
        const QString text =
            mode == MathInputMode::visual ? QStringLiteral("UI 搭建") : QStringLiteral("代码生成");
        ui::Button *button = nullptr;
        // The mode buttons are found by their text, so renaming them in the dialog means changing
        // the texts here too. The assertion below catches a text that matches no button.
        for (auto *candidate : dialog->findChildren<ui::Button *>())
            if (candidate->text() == text)
                button = candidate;
        ASSERT_NE(button, nullptr);
        button->click();
        test_support::drainEvents();
        EXPECT_EQ(dialog->uiState().mode, mode);
        // Visibility is asked relative to the dialog, so the answer depends on the mode alone and
        // not on whether the window is on screen.
        EXPECT_EQ(field->isVisibleTo(dialog), mode == MathInputMode::custom);
        // The button of the mode in force takes the primary look, which is how an author sees
        // which mode will be written.
        EXPECT_EQ(button->variant(), ui::ButtonVariant::primary);
    }
    dialog->confirmButton()->click();
    test_support::drainEvents();
    ASSERT_TRUE(submitted.has_value());
    EXPECT_EQ(submitted->latex, GetParam().latex);
    EXPECT_EQ(submitted->visual.has_value(), GetParam().keepsTree);
    // The tree must come back as the same JSON it was loaded from: neither the field's text nor
    // the switches may have altered it.
    if (GetParam().keepsTree) {
        EXPECT_EQ(*submitted->visual, math_input::serializeExpression(*tree));
    }
}

// In the last row the field still holds "z^2" when the visual mode returns, and the result must be
// "a+b" with its tree, because coming back to the visual mode does not read the field.
INSTANTIATE_TEST_SUITE_P(
    Rows, DialogModeTest,
    testing::Values(ModeRow{"StaysVisual", {}, QStringLiteral("a+b"), true},
                    ModeRow{"ToCustom", {MathInputMode::custom}, QStringLiteral("z^2"), false},
                    ModeRow{"ToCustomAndBack",
                            {MathInputMode::custom, MathInputMode::visual},
                            QStringLiteral("a+b"),
                            true}),
    [](const testing::TestParamInfo<ModeRow> &row) { return row.param.name; });

// ---- Presses and keys as the window system delivers them ------------------------------------

// A press where the pointer is: the window hands it to the widget under it.
void pressInFormulaWindow(QWidget &window, QPoint at) {
    // The window handle exists once the fixture has shown the window. The point is in window
    // coordinates, so callers map a widget's own point with mapTo first.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    test_support::drainEvents();
}

// Keys go where an author's would: to the widget with the focus.
void typeIntoFocus(const QString &text) {
    // A fatal assertion here leaves this helper and not the calling test; the focus widget is null
    // while no window of the application is active.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), text);
    test_support::drainEvents();
}

// Waits until the window system reports the window active, or gives up and returns false. Without
// an active window there is no focus widget for the keys to go to, so callers assert on the
// result.
bool activateFormulaWindow(QWidget &window) {
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Hidden labels are skipped, because the parts of the mode not in force may carry the same text.
// Null means that no visible label has it.
QWidget *labelNamed(QWidget *in, const QString &text) {
    for (QLabel *label : in->findChildren<QLabel *>())
        if (label->text() == text && label->isVisible())
            return label;
    return nullptr;
}

// A new formula typed in the custom mode: "代码生成" pressed, a click into the field, the keys.
MathInputDialog *openWithTypedLatex(Fixture &fixture, const QString &latex) {
    // Goes by real presses instead of setMode, so the focus moves the way it does for an author
    // before the keys are sent.
    MathInputDialog *dialog = fixture.open({});
    ui::Button *custom = nullptr;
    for (ui::Button *button : dialog->findChildren<ui::Button *>())
        if (button->text() == QStringLiteral("代码生成"))
            custom = button;
    // Callers assert on null, which keeps a missing button from crashing the run.
    if (!custom)
        return nullptr;
    pressInFormulaWindow(fixture.window, custom->mapTo(&fixture.window, custom->rect().center()));
    auto *field = dialog->findChild<QPlainTextEdit *>();
    // The field became visible with the press on the mode button, so its centre is now a spot that
    // a press can reach.
    pressInFormulaWindow(fixture.window, field->mapTo(&fixture.window, field->rect().center()));
    typeIntoFocus(latex);
    return dialog;
}

// Presses on the card's title, its labels and its gaps are the author's, not a dismissal: the
// dialog stays with what was typed. Only the shade around the card closes it.
TEST(MathInputDialogTest, OnlyAPressOutsideTheCardClosesItAndItsFormulaGoesWithIt) {
    Fixture fixture;
    ASSERT_TRUE(activateFormulaWindow(fixture.window));
    const QString typed = QStringLiteral("\\frac{a}{b}");
    // A press that closed the dialog would also delete it; the QPointer lets the loop below notice
    // that instead of reading a dead object.
    QPointer<MathInputDialog> dialog = openWithTypedLatex(fixture, typed);
    ASSERT_NE(dialog, nullptr);
    auto *field = dialog->findChild<QPlainTextEdit *>();
    // The text has to be in the field before the presses start, or the later comparisons would say
    // nothing about keeping it.
    ASSERT_EQ(field->toPlainText(), typed);

    QWidget *card = dialog->card();
    // A spot is a point in its widget's own coordinates; the name goes into the failure message.
    struct Spot {
        const char *name;
        QWidget *widget;
        QPoint at;
    };
    QWidget *heading = labelNamed(card, QStringLiteral("总览"));
    QWidget *fieldLabel = labelNamed(card, QStringLiteral("LaTeX 代码"));
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(fieldLabel, nullptr);
    // The spots avoid the controls. For the gap between the actions the last button's top left
    // corner is moved half the spacing to the left and, as the y part is subtracted from -4, 4
    // pixels down. That point lies between two buttons and within their height.
    const Spot spots[] = {
        {"title", dialog->titleLabel(), dialog->titleLabel()->rect().center()},
        {"heading", heading, heading->rect().center()},
        {"field label", fieldLabel, QPoint(2, fieldLabel->height() / 2)},
        {"margin of the card", card, QPoint(4, card->height() / 2)},
        {"gap between the actions", card,
         dialog->actions().last()->geometry().topLeft() - QPoint(ui::space::sm / 2, -4)},
    };
    for (const Spot &spot : spots) {
        const QPoint at = spot.widget->mapTo(&fixture.window, spot.at);
        // First makes sure the spot is on the card. The card's geometry is relative to the dialog,
        // so the window point is mapped into the dialog before the comparison.
        ASSERT_TRUE(card->geometry().contains(dialog->mapFrom(&fixture.window, at))) << spot.name;
        pressInFormulaWindow(fixture.window, at);
        // Ends the test if the dialog is gone, because the checks after this one read the dialog
        // and its field.
        ASSERT_FALSE(dialog.isNull()) << spot.name;
        EXPECT_FALSE(dialog->isFinished()) << spot.name;
        EXPECT_EQ(field->toPlainText(), typed) << spot.name;
    }

    // A point near the window's corner, on the shade outside the card.
    pressInFormulaWindow(fixture.window, QPoint(3, 3));
    // After a dismissal the dialog may be deleted already or just marked finished. The null test
    // comes first, so a deleted dialog is not read.
    EXPECT_TRUE(dialog.isNull() || dialog->isFinished());
    EXPECT_TRUE(formulasIn(fixture.controller.document()).empty()) << "dismissed: nothing written";
}

// How the dialog is opened, what is typed without a click beforehand, and the LaTeX that must come
// out. An absent initial LaTeX opens the visual mode.
struct FocusRow {
    std::string name;
    std::optional<QString> initialLatex;
    QString typed;
    QString written;
};

void PrintTo(const FocusRow &row, std::ostream *out) {
    *out << row.name;
}

class DialogFocusTest : public testing::TestWithParam<FocusRow> {};

// The dialog opens with the focus in the formula's input, so keys typed at once are formula:
// the slot editor of the visual mode, or the LaTeX field (caret at the end) of the custom one.
TEST_P(DialogFocusTest, KeysTypedAtOnceGoIntoTheFormula) {
    const FocusRow &row = GetParam();
    Fixture fixture;
    // The window is made active before the dialog opens, so that the dialog's request for the
    // focus can take effect.
    ASSERT_TRUE(activateFormulaWindow(fixture.window));
    std::optional<rich_text::MathEmbedData> submitted;
    MathInputDialogOptions options;
    options.initialLatex = row.initialLatex;
    options.onSubmitted = [&](const rich_text::MathEmbedData &data) { submitted = data; };
    MathInputDialog *dialog = fixture.open(std::move(options));
    // There is deliberately no click between opening and typing: the keys go wherever opening has
    // put the focus.
    typeIntoFocus(row.typed);
    // Nothing here waits for the delay after which typing reaches the tree by itself, so
    // confirming has to bring the last keys of the slot editor along.
    dialog->confirmButton()->click();
    test_support::drainEvents();
    ASSERT_TRUE(submitted.has_value());
    EXPECT_EQ(submitted->latex, row.written);
}

// The second row also fixes the caret: typing "+1" at the end of "y^2" gives "y^2+1", while a
// caret at the start would give "+1y^2".
INSTANTIATE_TEST_SUITE_P(Rows, DialogFocusTest,
                         testing::Values(FocusRow{"NewFormulaVisual", std::nullopt,
                                                  QStringLiteral("x+1"), QStringLiteral("x+1")},
                                         FocusRow{"LatexOnlyCustom", QStringLiteral("y^2"),
                                                  QStringLiteral("+1"), QStringLiteral("y^2+1")}),
                         [](const testing::TestParamInfo<FocusRow> &row) {
                             return row.param.name;
                         });

TEST(MathInputDialogTest, SlotButtonsDrawTheirFormulaAndFallBackToTextOnAnError) {
    Fixture fixture;
    // A fraction whose numerator is LaTeX that cannot be parsed, "\frac{1}{", and whose
    // denominator is empty. One tree thus covers both the text fallback and the placeholder.
    auto tree = math_trees::expression(math_trees::templateOf(
        math_input::MathTemplateKind::fraction, "frac_1",
        math_trees::expression(math_trees::text("\\frac{1}{")), math_trees::expression()));
    MathInputDialog *dialog =
        fixture.open({std::nullopt, std::nullopt, math_input::serializeExpression(*tree), {}});
    // The element is taken from the dialog's own tree. The dialog was given JSON and built its own
    // objects, so those in the local tree are different ones.
    auto &fraction = static_cast<math_input::MathContainerElement &>(
        *dialog->logic().rootExpression().elements.front());
    formulas::MathEmbedSelection tapped;
    tapped.latex = math_input::mathExpressionToLatex(dialog->logic().rootExpression());
    tapped.templateId = QStringLiteral("frac_1");
    // Plays the tap without a mouse: the selection carries the id and the LaTeX that a tapped
    // embed would report, and the logic opens the matching container.
    dialog->logic().handleNestedEmbedTap(tapped);
    test_support::drainEvents();
    ASSERT_EQ(dialog->logic().activeTemplate(), &fraction);

    const auto buttons = dialog->findChildren<math_input::MathSlotButton *>();
    // One button for each slot of the open fraction, the numerator first.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->label(), QStringLiteral("分子："));
    EXPECT_EQ(buttons[0]->latex(), QStringLiteral("\\frac{1}{"));
    // The button keeps the numerator's LaTeX but cannot draw it, so it shows text instead.
    EXPECT_FALSE(buttons[0]->showsFormula());
    EXPECT_EQ(buttons[1]->label(), QStringLiteral("分母："));
    // An empty slot is offered as "\square", which parses, so this button draws a formula.
    EXPECT_EQ(buttons[1]->latex(), QStringLiteral("\\square"));
    EXPECT_TRUE(buttons[1]->showsFormula());
    // A parse error is cut to its room rather than widening the dialog.
    EXPECT_LE(buttons[0]->sizeHint().width(), math_input::MathSlotButton::maxFormulaWidth + 200);

    // A slot button opens its slot in the editor, with the symbol button beside it.
    buttons[1]->click();
    test_support::drainEvents();
    EXPECT_EQ(dialog->logic().levelLabels().back(), QStringLiteral("分母"));
    auto *symbols = dialog->findChild<rich_content::QuillSymbolPortalButton *>();
    ASSERT_NE(symbols, nullptr);
    EXPECT_TRUE(symbols->isVisibleTo(dialog));
    dialog->dismiss();
}

// An editable editor whose formulas open the dialog when tapped.
struct EditorFixture : Fixture {
    explicit EditorFixture(delta::Delta document) {
        // The document is set before the editor is created, so the editor comes up with the
        // formulas already in it.
        controller.setDocument(std::move(document));
        auto *layout = new QVBoxLayout(&window);
        rich_text::EditorConfig config;
        config.embedBuilders = {math_input::editableMathEmbedBuilder()};
        // Covers embeds that the builders in the list above do not handle.
        config.unknownEmbedBuilder = std::make_shared<formulas::MathUnknownEmbedBuilder>();
        editor = new rich_text::Editor(&controller, std::move(config));
        layout->addWidget(editor);
        toolbar = new math_input::MathToolbarButton(&controller);
        layout->addWidget(toolbar);
        test_support::drainEvents();
        // Renders the viewport once, so the formulas have been laid out and drawn before tapAt
        // asks for their rectangles.
        editor->textEdit()->viewport()->grab();
    }
    // The offset must be that of a formula; for any other the assertion fails and leaves this
    // helper, not the test. The click goes to the centre of the formula's rectangle in the
    // viewport.
    void tapAt(qsizetype offset) {
        const rich_text::EmbedNode *node = editor->mirror().embedAt(offset);
        ASSERT_NE(node, nullptr);
        QTest::mouseClick(editor->textEdit()->viewport(), Qt::LeftButton, {},
                          editor->mirror().rectOf(node).center().toPoint());
    }
    rich_text::Editor *editor = nullptr;
    math_input::MathToolbarButton *toolbar = nullptr;
};

// The two formulas have the same LaTeX and size, so the offset and the template id are all that
// tell them apart.
TEST(MathInputDialogTest, ATapOnAFormulaEditsItInPlaceKeepingItsTemplateId) {
    EditorFixture fixture(delta::Delta()
                              .insert(QStringLiteral("a "))
                              .insertEmbed(formulaEmbed("x^2", 30.0, "t-1"))
                              .insert(QStringLiteral(" "))
                              .insertEmbed(formulaEmbed("x^2", 30.0, "t-2"))
                              .insert(QStringLiteral("\n")));
    // "a " takes offsets 0 and 1, the first formula 2, the space 3, so offset 4 is the formula
    // with the id "t-2".
    fixture.tapAt(4);
    MathInputDialog *dialog = openDialogOn(fixture.window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("编辑数学公式"));
    // The embed has no tree, so the dialog can offer its LaTeX just in the custom mode.
    EXPECT_EQ(dialog->uiState().mode, MathInputMode::custom);
    EXPECT_DOUBLE_EQ(dialog->uiState().fontSize, 30);
    dialog->controllers().latex.setPlainText(QStringLiteral("y"));
    dialog->confirmButton()->click();
    test_support::drainEvents();

    const auto found = formulasIn(fixture.controller.document());
    ASSERT_EQ(found.size(), 2u);
    // The untouched twin shows that the edit went to the tapped formula and not to the first one
    // with that LaTeX.
    EXPECT_EQ(found[0].latex, QStringLiteral("x^2"));
    EXPECT_EQ(found[1].latex, QStringLiteral("y"));
    // The id and the size were not edited and have to survive the replacement of the embed.
    EXPECT_EQ(found[1].templateId, QStringLiteral("t-2"));
    EXPECT_EQ(found[1].fontSize, 30.0);
}

// After "插入" (or "更新") the keyboard is back in the editor, its caret right after the
// formula: keys typed at once land there, whether the dialog was opened from the toolbar
// button (which took the focus with the click) or by a tap on a formula.
TEST(MathInputDialogTest, KeysTypedAfterConfirmingLandAfterTheFormula) {
    for (const bool tapped : {false, true}) {
        SCOPED_TRACE(tapped ? "a formula tapped" : "the toolbar button");
        EditorFixture fixture(delta::Delta()
                                  .insert(QStringLiteral("ab "))
                                  .insertEmbed(formulaEmbed("x", std::nullopt, "t-1"))
                                  .insert(QStringLiteral("\n")));
        fixture.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));
        QTextEdit *edit = fixture.editor->textEdit();
        edit->setFocus();
        // The caret goes between "a" and "b", where the toolbar button will insert. A tap works on
        // the formula at offset 3 whatever the caret was.
        fixture.controller.updateSelection(rich_text::TextSelection::collapsed(1));
        test_support::drainEvents();
        if (tapped) {
            // tapAt can fail inside the helper; this wrapper ends the test then, instead of going
            // on without a dialog.
            ASSERT_NO_FATAL_FAILURE(fixture.tapAt(3));
        } else {
            // A mouse event rather than click(), because the event also moves the focus to the
            // button, and the dialog has to give it back to the editor.
            QTest::mouseClick(fixture.toolbar->button(), Qt::LeftButton);
        }
        MathInputDialog *dialog = openDialogOn(fixture.window);
        ASSERT_NE(dialog, nullptr);
        dialog->stateController().setMode(MathInputMode::custom);
        dialog->controllers().latex.setPlainText(QStringLiteral("y"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        test_support::drainEvents();
        // The dialog has to be gone before the focus is checked, or its own widgets could still
        // hold it.
        ASSERT_EQ(fixture.window.findChild<MathInputDialog *>(), nullptr);

        EXPECT_EQ(QApplication::focusWidget(), edit) << "the keyboard is back in the editor";
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cd"));
        test_support::drainEvents();
        const auto found = formulasIn(fixture.controller.document());
        // A tapped formula is edited where it stands, at 3. The toolbar's new one goes in at the
        // caret, at 1, and pushes the old formula on to 4.
        const qsizetype formulaAt = tapped ? 3 : 1;
        ASSERT_FALSE(found.empty());
        // Found by its LaTeX, since after an insertion the document holds two formulas, "y" and
        // the old "x".
        const auto written = std::find_if(found.begin(), found.end(), [](const auto &formula) {
            return formula.latex == QStringLiteral("y");
        });
        ASSERT_NE(written, found.end());
        EXPECT_EQ(written->offset, formulaAt);
        // For the toolbar the document reads "a", formula, "cd", "b " and the old formula: the new
        // formula is at 1, the keys are at 2 and 3, and the caret ends at 4.
        EXPECT_EQ(fixture.controller.document().slice(formulaAt + 1, formulaAt + 3).plainText(),
                  QStringLiteral("cd"))
            << "typed right after the formula";
        EXPECT_EQ(fixture.controller.selection(),
                  rich_text::TextSelection::collapsed(formulaAt + 3));
    }
}

// A caret position, the title that tells an edit from an insertion, and the LaTeX of the formulas
// left in document order.
struct ToolbarRow {
    std::string name;
    qsizetype caret;
    QString title;
    std::vector<QString> latexAfter;  // the document's formulas after confirming "y"
};

void PrintTo(const ToolbarRow &row, std::ostream *out) {
    *out << row.name;
}

class MathToolbarButtonTest : public testing::TestWithParam<ToolbarRow> {};

TEST_P(MathToolbarButtonTest, EditsTheFormulaAtTheCaretElseInsertsOne) {
    EditorFixture fixture(delta::Delta()
                              .insert(QStringLiteral("ab"))
                              .insertEmbed(formulaEmbed("x", std::nullopt, "t-1"))
                              .insert(QStringLiteral("\n")));
    // "ab" takes offsets 0 and 1 and the formula 2. A caret at 2 stands right before the formula
    // and edits it; a caret at 1 stands in the text and inserts.
    fixture.controller.updateSelection(rich_text::TextSelection::collapsed(GetParam().caret));
    EXPECT_EQ(fixture.toolbar->button()->text(), QStringLiteral("插入公式"));
    EXPECT_EQ(fixture.toolbar->button()->iconKind(), ui::IconKind::functions);
    fixture.toolbar->button()->click();
    MathInputDialog *dialog = openDialogOn(fixture.window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), GetParam().title);
    dialog->stateController().setMode(MathInputMode::custom);
    dialog->controllers().latex.setPlainText(QStringLiteral("y"));
    dialog->confirmButton()->click();
    test_support::drainEvents();

    std::vector<QString> latex;
    for (const auto &formula : formulasIn(fixture.controller.document()))
        latex.push_back(formula.latex);
    // The order matters: a formula inserted at offset 1 comes before the old one, giving "y", "x",
    // while an edit leaves the single "y".
    EXPECT_EQ(latex, GetParam().latexAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MathToolbarButtonTest,
    testing::Values(
        ToolbarRow{"CaretBeforeAFormula", 2, QStringLiteral("编辑数学公式"), {QStringLiteral("y")}},
        ToolbarRow{"CaretInText",
                   1,
                   QStringLiteral("插入数学公式"),
                   {QStringLiteral("y"), QStringLiteral("x")}}),
    [](const testing::TestParamInfo<ToolbarRow> &row) { return row.param.name; });

// Opening with a size at the end of the slider's range must not rewrite the size, and moving the
// slider takes effect later than the slider's own signal.
TEST(MathInputDialogTest, TheSliderStartsClampedAndMakesTheSizeCustomAfterTheFrame) {
    Fixture fixture;
    MathInputDialog *dialog = fixture.open({QStringLiteral("x"), 60.0, std::nullopt, {}});
    auto *slider = dialog->findChild<QSlider *>();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), slider->maximum());
    // The state keeps the size it was opened with; the slider's starting position is not fed back
    // into it.
    EXPECT_DOUBLE_EQ(dialog->uiState().fontSize, 60);

    slider->setValue(slider->maximum() / 2);
    // Read before events run, the state still has the old size. The new one arrives with the
    // queued event, and this pair of checks holds that order in place.
    EXPECT_DOUBLE_EQ(dialog->uiState().fontSize, 60);
    test_support::drainEvents();
    EXPECT_DOUBLE_EQ(dialog->uiState().fontSize, 30);
    // From now on the size counts as chosen by the author; an untouched one is not written with
    // the formula.
    EXPECT_TRUE(dialog->uiState().hasCustomFontSize);
    dialog->dismiss();
}

// The samples fit 92 percent of the window's width kept between 360 and 900: 600 gives 552, 391
// gives 359.72 and comes out as 360, 200 is raised to 360, and 2000 is cut to 900.
TEST(MathInputDialogTest, BodyWidthFollowsTheWindowWithinItsBounds) {
    for (const auto &[window, width] :
         {std::pair{200, 360}, std::pair{391, 360}, std::pair{600, 552}, std::pair{2000, 900}})
        EXPECT_EQ(MathInputDialog::bodyWidth(window), width) << window;
}

// Draws pictures for a person to look at. The assertions cover just the setup and the saving, so a
// changed look does not fail this test.
TEST(MathInputDialogGallery, GridSlotsGridCellAndCustomErrorLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    // Four different cells: plain text, an empty one, a fraction and a power, so the slot buttons
    // show a placeholder as well as drawn formulas.
    auto tree = math_trees::expression(math_trees::gridOf(
        math_input::MathTemplateKind::matrix, 2, 2, {"a", "", "\\frac{1}{2}", "x^2"}, "grid_1"));
    const delta::Json visual = math_input::serializeExpression(*tree);
    enum class Shot { gridSlots, gridCell, customError };
    const Shot shots[] = {Shot::gridSlots, Shot::gridCell, Shot::customError};
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        // One sheet for each brightness, with the three shots side by side from left to right.
        QImage sheet;
        for (int index = 0; index < 3; ++index) {
            Fixture fixture(brightness);
            const Shot shot = shots[index];
            MathInputDialog *dialog =
                shot == Shot::customError
                    ? fixture.open({QStringLiteral("\\frac{1}{"), 24.0, std::nullopt, {}})
                    : fixture.open({std::nullopt, std::nullopt, visual, {}});
            // Broken LaTeX brings up the error in the custom mode; the size slider is opened as
            // well to appear in the same picture.
            if (shot == Shot::customError) {
                dialog->stateController().toggleFontSizeSlider();
            } else {
                auto &root = dialog->logic().rootExpression();
                auto *grid =
                    dynamic_cast<math_input::MathContainerElement *>(root.elements.front().get());
                ASSERT_NE(grid, nullptr);
                if (shot == Shot::gridSlots) {
                    // The LaTeX stays empty here, because the id alone is enough to find the grid.
                    formulas::MathEmbedSelection tapped;
                    tapped.templateId = QStringLiteral("grid_1");
                    dialog->logic().handleNestedEmbedTap(tapped);
                } else {
                    // Index 1 is the first row's second cell, the empty one.
                    dialog->logic().enterSlot(*grid, 1);
                }
            }
            test_support::drainEvents();
            const QSize size = fixture.window.size();
            if (sheet.isNull()) {
                // Two device pixels for each logical one: with a window of 1000 by 900 the sheet
                // has 6000 by 1800 pixels. It is made on the first pass, once the window's actual
                // size is known.
                sheet = QImage(QSize(size.width() * 3, size.height()) * 2,
                               QImage::Format_ARGB32_Premultiplied);
                sheet.setDevicePixelRatio(2);
                sheet.fill(Qt::transparent);
            }
            QPainter painter(&sheet);
            // The offset is in logical pixels, because the sheet's device pixel ratio already
            // scales the painter; the second shot starts at the width of one window.
            fixture.window.render(&painter, QPoint(index * size.width(), 0));
            painter.end();
            dialog->dismiss();
        }
        const QString file = QStringLiteral(GALLERY_DIR "/formula_dialog-%1.png").arg(mode);
        ASSERT_TRUE(sheet.save(file)) << file.toStdString();
    }
}

// Pictures the dialog after a press on its title, with a typed formula, so one can see that
// neither the card nor the formula went away.
TEST(MathInputDialogGallery, AfterAClickOnItsTitleLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        Fixture fixture(brightness);
        ASSERT_TRUE(activateFormulaWindow(fixture.window));
        QPointer<MathInputDialog> dialog =
            openWithTypedLatex(fixture, QStringLiteral("\\frac{a}{b}+\\sqrt{2}"));
        // openWithTypedLatex returns null when it finds no custom mode button.
        ASSERT_NE(dialog, nullptr);
        QLabel *title = dialog->titleLabel();
        pressInFormulaWindow(fixture.window, title->mapTo(&fixture.window, title->rect().center()));
        // The press must have left the dialog open; a picture of a closing one would be of no use.
        ASSERT_FALSE(dialog.isNull());
        ASSERT_FALSE(dialog->isFinished());
        QImage shot(fixture.window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(2);
        shot.fill(Qt::transparent);
        QPainter painter(&shot);
        fixture.window.render(&painter);
        // The painter has to let go of the image before it is saved.
        painter.end();
        const QString file = QStringLiteral(GALLERY_DIR "/formula_dialog_title_pressed-%1.png")
                                 .arg(brightness == ui::Brightness::dark ? "dark" : "light");
        ASSERT_TRUE(shot.save(file)) << file.toStdString();
        dialog->dismiss();
    }
}

}  // namespace
