// The level navigation of the formula dialog: walks down and up the tree, the labels of the
// path, grid rows and columns, taps matched to containers, the merge that keeps containers by
// id, and the delayed synchronisation of the slot editor into the tree on a fake clock.

#include "math_trees.h"
#include "shared/math_input/math_expression_json.h"
#include "shared/math_input/math_expression_latex.h"
#include "shared/math_input/math_input_logic.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using math_input::MathContainerElement;
using math_input::MathElement;
using math_input::MathExpression;
using math_input::MathGridElement;
using math_input::MathInputLogic;
using math_input::MathTextElement;
using math_trees::expression;
using math_trees::gridOf;
using math_trees::templateOf;
using math_trees::text;
using K = math_input::MathTemplateKind;
using rich_text::TextSelection;

// Decodes as UTF-8, so the Chinese labels in the expectations compare as the same text.
QStringList textsOf(const std::vector<const char *> &texts) {
    QStringList result;
    for (const char *text : texts)
        result << QString::fromUtf8(text);
    return result;
}

// Takes a braced list directly, which keeps expected labels short at the call.
QStringList labelsOf(std::initializer_list<const char *> labels) {
    return textsOf(std::vector<const char *>(labels));
}

// The texts of an expression's elements, "" for an empty expression; a container reads as "#".
QString textOf(const MathExpression &expression) {
    QString result;
    for (const auto &element : expression.elements) {
        const auto *textElement = dynamic_cast<const MathTextElement *>(element.get());
        result += textElement ? textElement->text : QStringLiteral("#");
    }
    return result;
}

// The cells lie in one flat list, row after row: the cell at row r and column c, both from zero,
// has the index r * cols + c.
QStringList cellTexts(const MathGridElement &grid) {
    QStringList result;
    for (const auto &cell : grid.slotExpressions)
        result << textOf(*cell);
    return result;
}

// Edits the slot editor's controller the way a keystroke would: the text goes in at the end of the
// selection, the caret moves behind it, and the change is marked as typing. It reaches the tree
// later, by the delay or when the level is left.
void typeAtCaret(MathInputLogic &logic, const char *typed) {
    auto &controller = logic.slotController();
    const qsizetype caret = controller.selection().end();
    const QString text = QString::fromUtf8(typed);
    controller.replaceText(caret, 0, text, TextSelection::collapsed(caret + text.size()),
                           rich_text::ChangeOrigin::typing);
}

// Throws instead of returning null, so a test with an unexpected tree stops with a message rather
// than reading a bad reference; an index past the end throws from at().
MathContainerElement &containerAt(MathExpression &expression, std::size_t index) {
    auto *container = dynamic_cast<MathContainerElement *>(expression.elements.at(index).get());
    if (!container)
        throw std::logic_error("not a container");
    return *container;
}

// Reports the container with both its id and its current LaTeX, as a tapped embed would. It is
// looked up in the level that is open, so the container must be in it.
void tapContainer(MathInputLogic &logic, const MathContainerElement &container) {
    formulas::MathEmbedSelection selection;
    selection.templateId = container.id;
    selection.latex = math_input::elementToLatex(container);
    logic.handleNestedEmbedTap(selection);
}

TEST(MathInputLogic, FractionWalkWritesTheTypedNumeratorIntoTheTree) {
    test_support::FakeClock clock;
    MathInputLogic logic(std::nullopt, clock);
    // The new fraction goes in through the root's slot editor, and the tap that follows has to
    // find it there and in the tree.
    logic.addTemplateToken(K::fraction);

    // The tap finds the formula the way the slot editor's builder does.
    logic.slotController().updateSelection(TextSelection::collapsed(0));
    const auto tapped = formulas::findSelectedMathEmbed(logic.slotController());
    ASSERT_TRUE(tapped);
    logic.handleNestedEmbedTap(*tapped);
    ASSERT_NE(logic.activeTemplate(), nullptr);
    // This reference is used to the end of the test. It stays good because writing a level back
    // keeps the container objects it recognises by id instead of building new ones.
    MathContainerElement &fraction = *logic.activeTemplate();
    EXPECT_EQ(&containerAt(logic.rootExpression(), 0), &fraction);

    std::vector<bool> focusRequests;
    QObject::connect(&logic, &MathInputLogic::slotFocusRequested,
                     [&](bool focus) { focusRequests.push_back(focus); });
    logic.enterSlot(fraction, 0);
    EXPECT_EQ(logic.levelLabels(), labelsOf({"主公式", "分式", "分子"}));
    // The editor takes the focus once the event that entered the slot is over.
    EXPECT_TRUE(focusRequests.empty());
    test_support::drainEvents();
    EXPECT_EQ(focusRequests, std::vector<bool>{true});
    // The same object and not an equal one: edits of this level go straight into the fraction's
    // numerator.
    EXPECT_EQ(logic.activeExpression(), fraction.slotExpressions[0].get());

    typeAtCaret(logic, "1");
    // The first step leaves the numerator for the fraction, the second leaves the fraction for the
    // root. The clock is not advanced, so it is leaving the level that writes the typed "1" into
    // the tree.
    logic.exitLevel();
    logic.exitLevel();

    EXPECT_EQ(logic.levelLabels(), labelsOf({"主公式"}));
    EXPECT_EQ(textOf(*fraction.slotExpressions[0]), "1");
    EXPECT_EQ(textOf(*fraction.slotExpressions[1]), "");
    // The root's editor shows the fraction as the tree now writes it.
    const auto &ops = logic.slotController().document().ops();
    ASSERT_TRUE(ops.front().isEmbed());
    const auto shown = rich_text::decodeMathInsert(ops.front().embed.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->latex, math_input::elementToLatex(fraction));
    EXPECT_TRUE(shown->latex.contains(u"{1}")) << shown->latex.toStdString();
}

// The root level cannot be left, and a jump to an index with no level, past the end or negative,
// is ignored. In neither case may the changed signal go out, as nothing has changed.
TEST(MathInputLogic, NavigationOutsideTheStackDoesNothing) {
    test_support::FakeClock clock;
    MathInputLogic logic(std::nullopt, clock);
    int updates = 0;
    QObject::connect(&logic, &MathInputLogic::changed, [&] { ++updates; });
    logic.exitLevel();
    logic.jumpToLevel(1);
    logic.jumpToLevel(-1);
    EXPECT_EQ(logic.levels().size(), 1u);
    EXPECT_EQ(updates, 0);
}

// Takes the tree over, returns its JSON and lets it go. The logic builds its own objects from that
// JSON, so tests fetch their containers from rootExpression().
std::optional<nlohmann::ordered_json> treeOf(std::unique_ptr<MathExpression> tree) {
    return math_input::serializeExpression(*tree);
}

struct CellLabelCase {
    int rows;
    int cols;
    int index;
    const char *label;
};

void PrintTo(const CellLabelCase &row, std::ostream *out) {
    *out << row.index;
}

class GridCellLabel : public testing::TestWithParam<CellLabelCase> {};

// The label counts from one: row index / cols + 1, column index % cols + 1. Index 4 in a grid of 2
// rows and 3 columns gives 4 / 3 + 1 = 2 and 4 % 3 + 1 = 2, so "(2, 2)".
TEST_P(GridCellLabel, CountsRowAndColumnFromOne) {
    const auto &row = GetParam();
    test_support::FakeClock clock;
    std::vector<const char *> cells(static_cast<std::size_t>(row.rows * row.cols), "");
    MathInputLogic logic(treeOf(expression(gridOf(K::matrix, row.rows, row.cols, cells))), clock);
    auto &grid = containerAt(logic.rootExpression(), 0);
    // The grid is opened before one of its cells, so the path has the levels an author would walk
    // through.
    tapContainer(logic, grid);
    ASSERT_EQ(logic.activeTemplate(), &grid);
    logic.enterSlot(grid, row.index);
    EXPECT_EQ(logic.levelLabels().back(), QString::fromUtf8(row.label));
    EXPECT_EQ(logic.activeExpression(),
              grid.slotExpressions[static_cast<std::size_t>(row.index)].get());
}

// The grids that are not square matter most: dividing by the number of rows would still pass for 2
// by 2, but would turn index 4 of the 2 by 3 grid into "(3, 1)".
INSTANTIATE_TEST_SUITE_P(Cells, GridCellLabel,
                         testing::Values(CellLabelCase{2, 2, 3, "(2, 2)"},
                                         CellLabelCase{2, 2, 1, "(1, 2)"},
                                         CellLabelCase{2, 2, 2, "(2, 1)"},
                                         CellLabelCase{2, 3, 4, "(2, 2)"},
                                         CellLabelCase{3, 2, 5, "(3, 2)"}));

// The order is relied on by gridShapeName, which uses the value as an index into its names; a new
// operation needs a name at the same place there.
enum class GridOperation { addRow, removeRow, addCol, removeCol };

// A grid before and after one operation, the cells listed row after row.
struct GridCase {
    const char *name;
    int rows;
    int cols;
    std::vector<const char *> cells;
    GridOperation operation;
    int rowsAfter;
    int colsAfter;
    std::vector<const char *> cellsAfter;
};

void PrintTo(const GridCase &row, std::ostream *out) {
    *out << row.name;
}

class GridOperations : public testing::TestWithParam<GridCase> {};

TEST_P(GridOperations, ReshapeTheCells) {
    const auto &row = GetParam();
    test_support::FakeClock clock;
    MathInputLogic logic(treeOf(expression(gridOf(K::matrix, row.rows, row.cols, row.cells))),
                         clock);
    // The cast to a reference throws when the element is not a grid, which ends the test at this
    // point.
    auto &grid = dynamic_cast<MathGridElement &>(containerAt(logic.rootExpression(), 0));
    // The operations take the grid itself, so they work here although it is not open and the logic
    // stands at the root.
    switch (row.operation) {
    case GridOperation::addRow:
        logic.addGridRow(grid);
        break;
    case GridOperation::removeRow:
        logic.removeGridRow(grid);
        break;
    case GridOperation::addCol:
        logic.addGridCol(grid);
        break;
    case GridOperation::removeCol:
        logic.removeGridCol(grid);
        break;
    }
    EXPECT_EQ(grid.rows, row.rowsAfter);
    EXPECT_EQ(grid.cols, row.colsAfter);
    EXPECT_EQ(cellTexts(grid), textsOf(row.cellsAfter));
}

// A new column adds a cell at the end of each row, so the blanks land at 2 and 5 of the new list
// and not both at its end. Removing the last of three columns takes out 2 and 5, "c" and "f". A
// grid keeps its last row and column: removing them changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Shapes, GridOperations,
    testing::Values(
        GridCase{"AddColumn",
                 2,
                 2,
                 {"a", "b", "c", "d"},
                 GridOperation::addCol,
                 2,
                 3,
                 {"a", "b", "", "c", "d", ""}},
        GridCase{"AddRow",
                 2,
                 2,
                 {"a", "b", "c", "d"},
                 GridOperation::addRow,
                 3,
                 2,
                 {"a", "b", "c", "d", "", ""}},
        GridCase{
            "RemoveRow", 2, 2, {"a", "b", "c", "d"}, GridOperation::removeRow, 1, 2, {"a", "b"}},
        GridCase{"RemoveColumn",
                 2,
                 3,
                 {"a", "b", "c", "d", "e", "f"},
                 GridOperation::removeCol,
                 2,
                 2,
                 {"a", "b", "d", "e"}},
        GridCase{"RemoveTheOnlyRow", 1, 2, {"a", "b"}, GridOperation::removeRow, 1, 2, {"a", "b"}},
        GridCase{
            "RemoveTheOnlyColumn", 2, 1, {"a", "c"}, GridOperation::removeCol, 2, 1, {"a", "c"}}),
    [](const testing::TestParamInfo<GridCase> &row) { return std::string(row.param.name); });

// Every shape from 1x1 to 4x3 under each operation, against a model that keeps the matrix as a
// list of rows: a cell must stay in its row and column whatever the shape.
struct GridShape {
    int rows;
    int cols;
    GridOperation operation;
};

void PrintTo(const GridShape &shape, std::ostream *out) {
    *out << shape.rows << "x" << shape.cols << " op " << static_cast<int>(shape.operation);
}

class GridShapes : public testing::TestWithParam<GridShape> {};

TEST_P(GridShapes, KeepEveryCellInItsRowAndColumn) {
    const auto &shape = GetParam();
    std::vector<QStringList> model;
    // Each cell's text names its own row and column, as in "r1c0", so a cell that ends up
    // elsewhere shows in the comparison.
    for (int r = 0; r < shape.rows; ++r) {
        QStringList cells;
        for (int c = 0; c < shape.cols; ++c)
            cells << QStringLiteral("r%1c%2").arg(r).arg(c);
        model.push_back(cells);
    }
    // Owns the bytes that the pointers below refer to. The pointers are taken in a second pass,
    // when the list has stopped growing: growing it moves the strings, and pointers taken earlier
    // would dangle.
    std::vector<std::string> storage;
    for (const auto &cells : model)
        for (const auto &cell : cells)
            storage.push_back(cell.toStdString());
    std::vector<const char *> cells;
    for (const auto &cell : storage)
        cells.push_back(cell.c_str());

    test_support::FakeClock clock;
    MathInputLogic logic(treeOf(expression(gridOf(K::matrix, shape.rows, shape.cols, cells))),
                         clock);
    auto &grid = dynamic_cast<MathGridElement &>(containerAt(logic.rootExpression(), 0));
    // Each branch does the same thing twice, once to the grid and once to the model, where a row
    // is a list of its own and no index arithmetic is involved.
    switch (shape.operation) {
    case GridOperation::addRow:
        logic.addGridRow(grid);
        model.push_back(QStringList(shape.cols, QString()));
        break;
    case GridOperation::removeRow:
        logic.removeGridRow(grid);
        // The model keeps its last row, as the grid must; this also makes front() below valid for
        // all shapes.
        if (model.size() > 1)
            model.pop_back();
        break;
    case GridOperation::addCol:
        logic.addGridCol(grid);
        for (auto &rowCells : model)
            rowCells << QString();
        break;
    case GridOperation::removeCol:
        logic.removeGridCol(grid);
        // Every row of the model has the same length, so the check for a last column gives the
        // same answer in each of them.
        for (auto &rowCells : model)
            if (rowCells.size() > 1)
                rowCells.removeLast();
        break;
    }
    // Flattening the model row after row gives the order in which the grid stores its cells.
    QStringList expected;
    for (const auto &rowCells : model)
        expected << rowCells;
    EXPECT_EQ(grid.rows, static_cast<int>(model.size()));
    EXPECT_EQ(grid.cols, static_cast<int>(model.front().size()));
    EXPECT_EQ(cellTexts(grid), expected);
}

// Four operations on 4 times 3 shapes make 48 cases. The single row and single column shapes are
// among them, where removal has to do nothing.
std::vector<GridShape> everyGridShape() {
    std::vector<GridShape> shapes;
    for (GridOperation operation : {GridOperation::addRow, GridOperation::removeRow,
                                    GridOperation::addCol, GridOperation::removeCol})
        for (int rows = 1; rows <= 4; ++rows)
            for (int cols = 1; cols <= 3; ++cols)
                shapes.push_back(GridShape{rows, cols, operation});
    return shapes;
}

// Test names must be unique and may hold just letters, digits and underscores here; an example is
// "RemoveCol_2x3".
std::string gridShapeName(const testing::TestParamInfo<GridShape> &info) {
    static const char *const operations[] = {"AddRow", "RemoveRow", "AddCol", "RemoveCol"};
    return std::string(operations[static_cast<int>(info.param.operation)]) + "_" +
           std::to_string(info.param.rows) + "x" + std::to_string(info.param.cols);
}

INSTANTIATE_TEST_SUITE_P(UpToFourByThree, GridShapes, testing::ValuesIn(everyGridShape()),
                         gridShapeName);

// Index 3 is the second cell of the last row, so the open cell goes away with the row. The path
// has to fall back to the root and the grid, since its last level would otherwise point to an
// expression that no longer exists.
TEST(MathInputLogic, RemovingTheOpenCellsRowReturnsToTheGrid) {
    test_support::FakeClock clock;
    MathInputLogic logic(treeOf(expression(gridOf(K::matrix, 2, 2, {"a", "b", "c", "d"}))), clock);
    auto &grid = dynamic_cast<MathGridElement &>(containerAt(logic.rootExpression(), 0));
    tapContainer(logic, grid);
    logic.enterSlot(grid, 3);
    // The typed text is still waiting for its delay when the row is removed.
    typeAtCaret(logic, "x");
    logic.removeGridRow(grid);
    EXPECT_EQ(logic.activeTemplate(), &grid);
    EXPECT_EQ(logic.levels().size(), 2u);
    EXPECT_EQ(logic.levelLabels().size(), 2);
    EXPECT_EQ(cellTexts(grid), labelsOf({"a", "b"}));
    // No alarm may stay behind: it would later try to write the slot editor's text into the cell
    // that was removed.
    EXPECT_EQ(clock.pendingAlarms(), 0);
}

// What a tapped embed reports, and which element of the tree it must open.
struct TapCase {
    const char *name;
    std::optional<QString> templateId;
    const char *latexOf;  // "a", "b": the LaTeX of that fraction; else this text
    int entered;          // the index of the fraction entered, -1 for none
};

void PrintTo(const TapCase &row, std::ostream *out) {
    *out << row.name;
}

class NestedEmbedTap : public testing::TestWithParam<TapCase> {};

TEST_P(NestedEmbedTap, MatchesByIdThenByLatex) {
    const auto &row = GetParam();
    test_support::FakeClock clock;
    // The elements are the first fraction at 0, the text "+" at 1 and the second fraction at 2.
    // The fractions differ in their numerators, so their LaTeX differs too.
    MathInputLogic logic(
        treeOf(expression(templateOf(K::fraction, "tmpl_a", expression(text("x")), expression()),
                          text("+"),
                          templateOf(K::fraction, "tmpl_b", expression(text("p")), expression()))),
        clock);
    auto &first = containerAt(logic.rootExpression(), 0);
    auto &second = containerAt(logic.rootExpression(), 2);
    const QString latexOf = QString::fromUtf8(row.latexOf);
    formulas::MathEmbedSelection selection;
    selection.templateId = row.templateId;
    // The row's "a" and "b" are replaced by the LaTeX the tree writes for the fraction, so the
    // rows do not depend on its exact spelling; other text is used as it stands.
    selection.latex = latexOf == "a"   ? math_input::elementToLatex(first)
                      : latexOf == "b" ? math_input::elementToLatex(second)
                                       : latexOf;
    logic.handleNestedEmbedTap(selection);

    // An index of -1 means that nothing is entered: there is no active template, and the root
    // stays the one level.
    MathContainerElement *expected = row.entered == 0   ? &first
                                     : row.entered == 2 ? &second
                                                        : nullptr;
    EXPECT_EQ(logic.activeTemplate(), expected);
    EXPECT_EQ(logic.levels().size(), expected ? 2u : 1u);
}

// The first row has the id of one fraction and the LaTeX of the other, and the id decides. An id
// that is not in the tree does not end the search: the LaTeX is tried next, and a tap that matches
// neither leaves the path alone.
INSTANTIATE_TEST_SUITE_P(
    Taps, NestedEmbedTap,
    testing::Values(TapCase{"IdWinsOverLatex", QStringLiteral("tmpl_b"), "a", 2},
                    TapCase{"LatexWithoutId", std::nullopt, "b", 2},
                    TapCase{"LatexAfterUnknownId", QStringLiteral("tmpl_z"), "b", 2},
                    TapCase{"FirstOfTheLatex", std::nullopt, "a", 0},
                    TapCase{"PlainLatexMatchesNothing", QStringLiteral("tmpl_z"), "x^2", -1}),
    [](const testing::TestParamInfo<TapCase> &row) { return std::string(row.param.name); });

// Edits made to the formulas in the slot editor, as pasting or moving them would do.
enum class EditorEdit { duplicateFirst, swap };

struct MergeCase {
    const char *name;
    EditorEdit edit;
    const char *ids;   // the containers' ids after the edit, in order
    const char *kept;  // for each: "k" the object the tree held, "c" a fresh copy
};

void PrintTo(const MergeCase &row, std::ostream *out) {
    *out << row.name;
}

class MergeByContainerId : public testing::TestWithParam<MergeCase> {};

// Leaving a level reads the slot editor's document back into the tree. Containers recognised by id
// keep their objects, so pointers held to them stay good; the rest are built from the embeds.
TEST_P(MergeByContainerId, KeepsExistingContainersInOrderOnly) {
    const auto &row = GetParam();
    test_support::FakeClock clock;
    MathInputLogic logic(
        treeOf(expression(templateOf(K::fraction, "tmpl_a", expression(text("x")), expression()),
                          templateOf(K::sqrt, "tmpl_b", expression(text("y"))))),
        clock);
    // The addresses are compared later to tell a kept object from a new one with the same content.
    const std::vector<const MathElement *> before = {logic.rootExpression().elements[0].get(),
                                                     logic.rootExpression().elements[1].get()};
    auto &controller = logic.slotController();
    // Copies of the two operations, because the replacement below changes the document they come
    // from.
    const delta::Op first = controller.document().ops()[0];
    const delta::Op second = controller.document().ops()[1];
    ASSERT_TRUE(first.isEmbed() && second.isEmbed());
    switch (row.edit) {
    case EditorEdit::duplicateFirst:
        // Each formula takes one offset, so offset 2 is right behind both, and a second copy of
        // the first one goes in there.
        controller.replace(2, 0, delta::Delta().insertEmbed(first.embed.get()),
                           TextSelection::collapsed(3));
        break;
    case EditorEdit::swap:
        // Replaces both formulas in one change, so no state with just one of them comes in
        // between.
        controller.replace(
            0, 2, delta::Delta().insertEmbed(second.embed.get()).insertEmbed(first.embed.get()),
            TextSelection::collapsed(2));
        break;
    }
    // Writes the level back at once, without the delay, so the clock is not needed.
    logic.syncCurrentLevelBeforeLeave();

    QString ids;
    QString kept;
    // For the swapped case the second fraction's id is replaced by "b", found at old place 1, so
    // it is kept; nothing is left after it to match "a", which comes in new. That gives "ba" and
    // "kc".
    for (const auto &element : logic.rootExpression().elements) {
        const auto *container = dynamic_cast<const MathContainerElement *>(element.get());
        ASSERT_NE(container, nullptr);
        // Cuts off the five characters of "tmpl_", leaving "a" or "b".
        ids += container->id.mid(5);
        const bool wasHeld = std::find(before.begin(), before.end(), element.get()) != before.end();
        kept += wasHeld ? u'k' : u'c';
    }
    EXPECT_EQ(ids, QString::fromUtf8(row.ids));
    EXPECT_EQ(kept, QString::fromUtf8(row.kept));
}

INSTANTIATE_TEST_SUITE_P(
    Merges, MergeByContainerId,
    testing::Values(
        // Two embeds of one id: only the first is matched to the element the tree held.
        MergeCase{"TwoEmbedsOfOneId", EditorEdit::duplicateFirst, "aba", "kkc"},
        // The search goes on after the last match: a container moved before it comes in new.
        MergeCase{"Swapped", EditorEdit::swap, "ba", "kc"}),
    [](const testing::TestParamInfo<MergeCase> &row) { return std::string(row.param.name); });

// The delay runs on the fake clock, so the test sets the time itself and the borders at 299 and
// 300 ms are exact.
TEST(MathInputLogic, TypingReachesTheTree300MsAfterTheLastChangeAndCaretMovesNever) {
    test_support::FakeClock clock;
    MathInputLogic logic(std::nullopt, clock);
    int updates = 0;
    QObject::connect(&logic, &MathInputLogic::changed, [&] { ++updates; });
    const auto preview = [&] { return math_input::mathExpressionToLatex(logic.rootExpression()); };
    // What an empty formula is written as, kept for comparison because it need not be an empty
    // string.
    const QString emptyPreview = preview();

    typeAtCaret(logic, "x");
    test_support::drainEvents();
    // One millisecond short of the delay: neither the signal nor the tree may have moved.
    clock.advance(299ms);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(preview(), emptyPreview);

    // A second keystroke starts the wait again.
    typeAtCaret(logic, "y");
    // By now 598 ms have passed since "x" but 299 since "y", so an update here would mean that the
    // second key did not restart the wait.
    clock.advance(299ms);
    test_support::drainEvents();
    EXPECT_EQ(updates, 0);
    clock.advance(1ms);
    // Both keys arrive in one update, because the wait was restarted and not doubled.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(preview(), "xy");

    logic.slotController().updateSelection(TextSelection::collapsed(0));
    test_support::drainEvents();
    // A caret move changes the selection and not the text, so it must not start a wait; the next
    // check confirms it by letting a full second pass.
    EXPECT_EQ(clock.pendingAlarms(), 0);
    clock.advance(1000ms);
    EXPECT_EQ(updates, 1);
}

// Loading a level replaces the slot editor's document, which looks like a change of text. It must
// not be taken for an edit, or each step through the levels would write the tree again and
// announce a change.
TEST(MathInputLogic, LoadingALevelSchedulesNoSynchronisation) {
    test_support::FakeClock clock;
    MathInputLogic logic(
        treeOf(expression(templateOf(K::fraction, "tmpl_a", expression(text("x")), expression()))),
        clock);
    EXPECT_EQ(clock.pendingAlarms(), 0);
    auto &fraction = containerAt(logic.rootExpression(), 0);
    tapContainer(logic, fraction);
    logic.enterSlot(fraction, 0);
    // The slot's text with the line feed that closes a document; the tree itself holds "x" alone.
    EXPECT_EQ(logic.slotController().document().plainText(), "x\n");
    EXPECT_EQ(clock.pendingAlarms(), 0);
}

// A document ends with a line feed that the tree does not store. Leaving a slot has to take it off
// and entering has to put it back; if it stayed in the text, each visit would add one more line.
TEST(MathInputLogic, RevisitingASlotAddsNoLineFeed) {
    test_support::FakeClock clock;
    MathInputLogic logic(
        treeOf(expression(templateOf(K::fraction, "tmpl_a", expression(), expression()))), clock);
    auto &fraction = containerAt(logic.rootExpression(), 0);
    tapContainer(logic, fraction);
    logic.enterSlot(fraction, 0);
    typeAtCaret(logic, "1");
    for (int visit = 1; visit <= 3; ++visit) {
        SCOPED_TRACE(visit);
        // One step out leads to the open fraction, so its slot can be entered again without
        // another tap.
        logic.exitLevel();
        EXPECT_EQ(textOf(*fraction.slotExpressions[0]), "1");
        logic.enterSlot(fraction, 0);
        EXPECT_EQ(logic.slotController().document().plainText(), "1\n");
    }
}

// A slot editor's document and the elements that must be read from it.
struct DocumentCase {
    const char *name;
    delta::Json document;
    const char *elements;  // as textOf reads them
};

void PrintTo(const DocumentCase &row, std::ostream *out) {
    *out << row.name;
}

class DocumentToExpression : public testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentToExpression, ReadsTextAndFormulas) {
    const auto &row = GetParam();
    const auto expression = math_input::documentToExpression(delta::Delta::fromJson(row.document));
    EXPECT_EQ(textOf(expression), QString::fromUtf8(row.elements));
}

// A formula as a document stores it, with the id "tmpl_q" and, if given, a tree. Leaving the tree
// out makes a formula known by its LaTeX alone.
delta::Json mathInsert(const char *latex, std::optional<delta::Json> visual = {}) {
    return {{"insert", rich_text::buildLegacySafeMathInsert(QString::fromUtf8(latex), {},
                                                            QStringLiteral("tmpl_q"), visual)}};
}

// A tree with the text "t", while the row using it has the LaTeX "y", so the result shows which of
// the two was read.
delta::Json textTree() {
    return math_input::serializeExpression(*expression(text("t")));
}

// An empty fraction with an id of its own, "tmpl_other", different from the ids its embeds carry.
delta::Json fractionTree() {
    return math_input::serializeExpression(
        *expression(templateOf(K::fraction, "tmpl_other", expression(), expression())));
}

// Just a tree that holds a container becomes a container. A formula without a tree, or with a tree
// of plain text, comes in as its LaTeX, and one with empty LaTeX adds nothing. In the container
// row "a" and the fraction read as "a#".
INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentToExpression,
    testing::Values(
        DocumentCase{"ClosingLineFeedDropped", delta::Json::parse(R"([{"insert":"1\n"}])"), "1"},
        DocumentCase{"InnerLineBreaksKept", delta::Json::parse(R"([{"insert":"a\nb\n"}])"), "a\nb"},
        DocumentCase{"PlainLatexFormulaIsText",
                     delta::Json::array({mathInsert("x^2"), {{"insert", "\n"}}}), "x^2"},
        DocumentCase{"TreeOfTextIsTheLatex",
                     delta::Json::array({mathInsert("y", textTree()), {{"insert", "\n"}}}), "y"},
        DocumentCase{"EmptyLatexIsNothing",
                     delta::Json::array({mathInsert(""), {{"insert", "\n"}}}), ""},
        DocumentCase{"ContainerFromTheTree",
                     delta::Json::array({{{"insert", "a"}},
                                         mathInsert("\\frac{\\;}{\\;}", fractionTree()),
                                         {{"insert", "\n"}}}),
                     "a#"},
        DocumentCase{"OtherEmbedsIgnored",
                     delta::Json::parse(R"([{"insert":{"image":"x.png"}},{"insert":"\n"}])"), ""}),
    [](const testing::TestParamInfo<DocumentCase> &row) { return std::string(row.param.name); });

// The tree in the payload says "tmpl_other" and the payload itself "tmpl_payload". The element
// takes the payload's id, because taps and merges find a container by the id its embed carries.
TEST(ElementFromMathData, TakesThePayloadsTemplateId) {
    rich_text::MathEmbedData data;
    data.latex = QStringLiteral("\\frac{\\;}{\\;}");
    data.visual = fractionTree();
    data.templateId = QStringLiteral("tmpl_payload");
    const auto element = math_input::elementFromMathData(data);
    const auto *container = dynamic_cast<const math_input::MathTemplateElement *>(element.get());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->id, "tmpl_payload");
    EXPECT_EQ(container->kind, K::fraction);
    // Both slots are there although they are empty, so each of them can be entered.
    EXPECT_EQ(container->slotExpressions.size(), 2u);
}

}  // namespace
