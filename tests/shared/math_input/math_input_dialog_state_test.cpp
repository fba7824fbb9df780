// The formula dialog's state: where a dialog starts for each kind of formula, what each
// operation changes, the slider's mapping, the LaTeX in force per mode and the formula a
// confirmation writes.

#include "math_trees.h"
#include "shared/math_input/math_expression_latex.h"
#include "shared/math_input/math_input_dialog_state.h"
#include "support/drain_events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>

namespace {

using math_input::MathExpression;
using math_input::MathInputControllers;
using math_input::MathInputDialogController;
using math_input::MathInputDialogInit;
using math_input::MathInputDialogUiState;
using math_input::MathInputMode;
using math_trees::expression;
using math_trees::text;

// A root expression with a single text element "x". The rows below copy it to stand for a formula
// that was saved with its visual tree.
const delta::Json storedTree =
    delta::Json::parse(R"({"elements": [{"type": "text", "value": "x"}]})");

struct InitRow {
    std::string name;
    MathInputDialogInit init;
    MathInputMode mode;
    double fontSize;
    bool hasCustomFontSize;
    bool isEdit;
};

void PrintTo(const InitRow &row, std::ostream *out) {
    *out << row.name;
}

class InitialStateTest : public testing::TestWithParam<InitRow> {};

// initialState is called directly, with no container or provider, as it depends on nothing but the
// init. The size slider starts closed for every row, so that isn't a column of the table.
TEST_P(InitialStateTest, StartsWhereTheFormulaSays) {
    const InitRow &row = GetParam();
    const MathInputDialogUiState state = MathInputDialogController::initialState(row.init);
    EXPECT_EQ(state.mode, row.mode);
    EXPECT_DOUBLE_EQ(state.fontSize, row.fontSize);
    EXPECT_EQ(state.hasCustomFontSize, row.hasCustomFontSize);
    EXPECT_FALSE(state.showFontSizeSlider);
    EXPECT_EQ(row.init.isEdit(), row.isEdit);
}

// A stored tree opens the visual mode, with or without LaTeX beside it; LaTeX alone opens the
// custom mode. Empty LaTeX without a tree counts as no formula, so it starts visual and is not an
// edit. Sizes of zero or less are treated as absent and become 18 without the custom mark, while
// 60 stays 60 even though the slider ends at 48.
INSTANTIATE_TEST_SUITE_P(
    Rows, InitialStateTest,
    testing::Values(InitRow{"NewFormula", {}, MathInputMode::visual, 18, false, false},
                    InitRow{"EmptyLatexIsNew",
                            {QString(), std::nullopt, std::nullopt},
                            MathInputMode::visual,
                            18,
                            false,
                            false},
                    InitRow{"LatexOnly",
                            {QStringLiteral("\\frac{1}{2}"), 24.0, std::nullopt},
                            MathInputMode::custom,
                            24,
                            true,
                            true},
                    InitRow{"VisualWithLatex",
                            {QStringLiteral("x"), 20.0, storedTree},
                            MathInputMode::visual,
                            20,
                            true,
                            true},
                    InitRow{"VisualWithoutLatex",
                            {std::nullopt, std::nullopt, storedTree},
                            MathInputMode::visual,
                            18,
                            false,
                            true},
                    InitRow{"SizeZeroIsNone",
                            {QStringLiteral("x"), 0.0, std::nullopt},
                            MathInputMode::custom,
                            18,
                            false,
                            true},
                    InitRow{"NegativeSizeIsNone",
                            {QStringLiteral("x"), -3.0, std::nullopt},
                            MathInputMode::custom,
                            18,
                            false,
                            true},
                    InitRow{"SizeAboveTheSliderStays",
                            {QStringLiteral("x"), 60.0, std::nullopt},
                            MathInputMode::custom,
                            60,
                            true,
                            true}),
    [](const testing::TestParamInfo<InitRow> &row) { return row.param.name; });

struct SliderRow {
    std::string name;
    double fontSize;
    double position;
};

class SliderTest : public testing::TestWithParam<SliderRow> {};

TEST_P(SliderTest, PositionClampsTheSize) {
    EXPECT_DOUBLE_EQ(math_input::sliderPositionForFontSize(GetParam().fontSize),
                     GetParam().position);
}

// The position is (size - 12) / 36, held between 0 and 1: 18 gives 6 / 36 = 1/6 and 30 gives 18 /
// 36 = 0.5. Sizes outside 12 to 48 land on the nearer end, so 60 shows as 1.
INSTANTIATE_TEST_SUITE_P(Rows, SliderTest,
                         testing::Values(SliderRow{"Below", 0, 0}, SliderRow{"Min", 12, 0},
                                         SliderRow{"Default", 18, 1.0 / 6},
                                         SliderRow{"Middle", 30, 0.5}, SliderRow{"Max", 48, 1},
                                         SliderRow{"Above", 60, 1}),
                         [](const testing::TestParamInfo<SliderRow> &row) {
                             return row.param.name;
                         });

// The way back is 12 + position * 36, so 0.51 gives 12 + 18.36 = 30.36. The fraction is kept, and
// a size picked on the slider need not be a whole number.
TEST(SliderTest, PositionMapsBackToAnUnroundedSize) {
    EXPECT_DOUBLE_EQ(math_input::fontSizeForSliderPosition(0), 12);
    EXPECT_DOUBLE_EQ(math_input::fontSizeForSliderPosition(0.51), 30.36);
    EXPECT_DOUBLE_EQ(math_input::fontSizeForSliderPosition(1), 48);
}

// switchTo and chosenSize are what the author does between opening and confirming; nullopt means
// the step is left out. The fields latex, fontSize and writesTree are what the confirmation must
// produce.
struct ConfirmRow {
    std::string name;
    MathInputDialogInit init;
    std::optional<MathInputMode> switchTo;
    std::optional<double> chosenSize;
    QString fieldText;  // the LaTeX field as the author leaves it
    QString latex;
    std::optional<double> fontSize;
    bool writesTree;
};

void PrintTo(const ConfirmRow &row, std::ostream *out) {
    *out << row.name;
}

class ConfirmTest : public testing::TestWithParam<ConfirmRow> {};

// Goes through the steps of a dialog without any widgets: the initial state, an optional change of
// mode, an optional size, then the LaTeX for the mode in force and the data built from it.
TEST_P(ConfirmTest, WritesTheModeInForce) {
    const ConfirmRow &row = GetParam();
    MathInputDialogUiState state = MathInputDialogController::initialState(row.init);
    // copyWith changes only the fields named in the braces, so a switch of mode keeps the size and
    // its custom mark.
    if (row.switchTo)
        state = state.copyWith({.mode = *row.switchTo});
    // The custom mark has to be set together with the size, as setFontSize does. The size written
    // depends on it: a new formula has 18 in its state, yet is confirmed with no size.
    if (row.chosenSize)
        state = state.copyWith({.fontSize = *row.chosenSize, .hasCustomFontSize = true});
    MathInputControllers controllers;
    controllers.latex.setPlainText(row.fieldText);
    // Stands in for loading the stored tree: the same single "x" when the init has one, otherwise
    // an empty root. The unique pointer owns the tree and must outlive the reference taken from it
    // below.
    const auto tree = row.init.visual ? expression(text("x")) : expression();
    const MathExpression &root = *tree;

    // The tree writer is passed in as a function. The visual mode uses it on the root and ignores
    // the field; the custom mode returns the field's text and ignores the root.
    const QString latex = math_input::generateLatexForMode(state.mode, controllers, root,
                                                           math_input::mathExpressionToLatex);
    const rich_text::MathEmbedData data = math_input::confirmedMathData(state, latex, root);

    EXPECT_EQ(data.latex, row.latex);
    EXPECT_EQ(data.fontSize, row.fontSize);
    EXPECT_FALSE(data.templateId.has_value());
    // Fatal, because the block below reads data.visual. A tree is expected just when the state
    // ends in the visual mode, whatever the init held.
    ASSERT_EQ(data.visual.has_value(), row.writesTree);
    if (row.writesTree) {
        // The size of the written list must match the root, which is 1 for the stored "x" and 0
        // for a new formula: an empty tree is still written.
        EXPECT_EQ(data.visual->at("elements").size(), root.elements.size());
    }
}

// Confirming a new formula at once writes \; and an empty tree, since the visual mode is in force.
// A formula with a tree that is confirmed in custom mode loses the tree and takes "y+1" from the
// field. The row with "ignored" in the field stays visual and gets "x" from the tree. Two spaces
// come back as two spaces, so the field is neither trimmed nor replaced by the placeholder.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConfirmTest,
    testing::Values(
        ConfirmRow{
            "NewFormulaAtOnce", {}, std::nullopt, std::nullopt, "", "\\;", std::nullopt, true},
        ConfirmRow{"LatexOnlyUnchanged",
                   {QStringLiteral("a^2"), 24.0, std::nullopt},
                   std::nullopt,
                   std::nullopt,
                   "a^2",
                   "a^2",
                   24.0,
                   false},
        ConfirmRow{"VisualConfirmedInCustomDropsTheTree",
                   {QStringLiteral("x"), std::nullopt, storedTree},
                   MathInputMode::custom,
                   std::nullopt,
                   "y+1",
                   "y+1",
                   std::nullopt,
                   false},
        ConfirmRow{"CustomConfirmedInVisualWritesTheTree",
                   {QStringLiteral("x"), std::nullopt, storedTree},
                   std::nullopt,
                   std::nullopt,
                   "ignored",
                   "x",
                   std::nullopt,
                   true},
        ConfirmRow{"SizeZeroWritesNoSize",
                   {QStringLiteral("x"), 0.0, std::nullopt},
                   std::nullopt,
                   std::nullopt,
                   "x",
                   "x",
                   std::nullopt,
                   false},
        ConfirmRow{"SizeZeroThenSliderWritesTheSize",
                   {QStringLiteral("x"), 0.0, std::nullopt},
                   std::nullopt,
                   30.36,
                   "x",
                   "x",
                   30.36,
                   false},
        ConfirmRow{"SizeSixtyKept",
                   {QStringLiteral("x"), 60.0, std::nullopt},
                   std::nullopt,
                   std::nullopt,
                   "x",
                   "x",
                   60.0,
                   false},
        ConfirmRow{"SpacesOnlyWrittenAsTyped",
                   {QStringLiteral("x"), std::nullopt, std::nullopt},
                   std::nullopt,
                   std::nullopt,
                   "  ",
                   "  ",
                   std::nullopt,
                   false}),
    [](const testing::TestParamInfo<ConfirmRow> &row) { return row.param.name; });

TEST(MathInputDialogControllerTest, OperationsChangeOnlyTheirFields) {
    auto root = state::Container::root();
    // The size 0 counts as absent, so the state starts at 18 without the custom mark. This lets
    // the test see setFontSize set that mark.
    auto init = std::make_shared<const MathInputDialogInit>(
        MathInputDialogInit{QStringLiteral("x"), 0.0, std::nullopt});
    const auto &provider = math_input::mathInputDialogControllerProvider(init);
    // The subscription is kept in a variable for the whole test, because the state lives only
    // while something listens. The callback does nothing; the values are read from the container.
    auto watching = root->listen(provider, [](const auto *, const auto &) {});
    auto &controller = root->notifier(provider);

    // Leaves the size at 18 and both flags false. In the expected states the order is mode, size,
    // custom size, slider shown.
    controller.setMode(MathInputMode::visual);
    EXPECT_EQ(root->read(provider),
              (MathInputDialogUiState{MathInputMode::visual, 18, false, false}));
    // Opening the slider doesn't choose a size by itself; it is setFontSize that stores 20.5 and
    // marks it as custom.
    controller.toggleFontSizeSlider();
    controller.setFontSize(20.5);
    EXPECT_EQ(root->read(provider),
              (MathInputDialogUiState{MathInputMode::visual, 20.5, true, true}));
    // The second toggle closes the slider again. The chosen 20.5 and its mark survive both that
    // and the change of mode.
    controller.toggleFontSizeSlider();
    controller.setMode(MathInputMode::custom);
    EXPECT_EQ(root->read(provider),
              (MathInputDialogUiState{MathInputMode::custom, 20.5, true, false}));
}

TEST(MathInputDialogControllerTest, EachDialogHasItsOwnStateAndLosesItWhenClosed) {
    auto root = state::Container::root();
    // Both dialogs get inits with the same content, each behind its own shared pointer. The
    // provider goes by the pointer and not by the content, so two dialogs opened on equal formulas
    // don't share state.
    const MathInputDialogInit same{QStringLiteral("x"), std::nullopt, std::nullopt};
    auto first = std::make_shared<const MathInputDialogInit>(same);
    auto second = std::make_shared<const MathInputDialogInit>(same);
    const auto &firstProvider = math_input::mathInputDialogControllerProvider(first);
    const auto &secondProvider = math_input::mathInputDialogControllerProvider(second);
    ASSERT_NE(&firstProvider, &secondProvider);
    {
        // The two subscriptions end with this block, which plays the part of closing both dialogs.
        // Within it, 40 is set on the first and the second must still read 18.
        auto watchingFirst = root->listen(firstProvider, [](const auto *, const auto &) {});
        auto watchingSecond = root->listen(secondProvider, [](const auto *, const auto &) {});
        root->notifier(firstProvider).setFontSize(40);
        EXPECT_DOUBLE_EQ(root->read(secondProvider).fontSize, 18);
    }
    // Events are run before the check so that a release waiting in the event loop has taken place;
    // only then must the container no longer hold the state.
    test_support::drainEvents();
    EXPECT_FALSE(root->holds(firstProvider));
    // Listening again with the same init builds the state afresh. It reads 18, the default for an
    // init without a size, and not the 40 set before the close.
    auto watchingAgain = root->listen(firstProvider, [](const auto *, const auto &) {});
    EXPECT_DOUBLE_EQ(root->read(firstProvider).fontSize, 18);
}

}  // namespace
