// The JSON form of visual formulas: the written form and its key order, round trips, the
// lenient reading of stored trees, new ids for stored containers without one, and the bounds
// that keep a stored tree from costing more than its own size (grid extents, padded cells,
// nesting depth).

#include "math_trees.h"
#include "shared/math_input/math_expression_json.h"
#include "shared/math_input/math_expression_latex.h"
#include "support/allocation_count.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace math_trees;
using Json = nlohmann::ordered_json;
using math_input::MathContainerElement;
using math_input::MathGridElement;
using K = MathTemplateKind;
using test_support::bytesAllocatedDuring;

// What an element reads as, written back; "null" for no element.
std::string readBack(const char *element) {
    // Malformed text makes the parser throw, so each case must be valid JSON even where the
    // element it describes is unreadable.
    const auto read = math_input::deserializeElement(Json::parse(element));
    return read ? math_input::serializeElement(*read).dump() : "null";
}

TEST(MathExpressionJson, WrittenFormKeepsItsKeyOrder) {
    // The empty second slot of the fraction and the empty second cell of the grid must both be
    // written as {"elements":[]}, so that a slot keeps its position.
    MathExpression root;
    root.elements.push_back(text("x="));
    root.elements.push_back(
        templateOf(K::fraction, "tmpl_1_5", expression(text("1")), expression()));
    root.elements.push_back(gridOf(K::cases, 1, 2, {"a", ""}, "grid_3_7"));
    // Compares the text rather than the values, as the order of the keys is part of what is fixed
    // here. The ordered JSON type writes them in the order they were added.
    EXPECT_EQ(math_input::serializeExpression(root).dump(),
              R"({"elements":[{"type":"text","text":"x="},)"
              R"({"type":"template","id":"tmpl_1_5","kind":"fraction","slots":[)"
              R"({"elements":[{"type":"text","text":"1"}]},{"elements":[]}]},)"
              R"({"type":"grid","id":"grid_3_7","kind":"cases","rows":1,"cols":2,"slots":[)"
              R"({"elements":[{"type":"text","text":"a"}]},{"elements":[]}]}]})");
}

TEST(MathExpressionJson, RoundTripKeepsStructureKindsIdsTextsAndSizes) {
    MathExpression root;
    // A leading U+FEFF is text, not a byte-order mark.
    root.elements.push_back(
        std::make_unique<math_input::MathTextElement>(QStringLiteral(u"\uFEFFa\n\\text{面积}")));
    // Two rows of three need six cells; the seventh is surplus and has to survive the round trip
    // as well.
    auto grid = gridOf(K::align, 2, 3, {"a", "", "c", "d", "e", "f", "surplus"}, "g");
    // Cell 1 was created from an empty string and so has no elements; the template becomes its
    // only content, with an empty middle slot of its own.
    grid->slotExpressions[1]->elements.push_back(templateOf(
        K::superAndSub, "s", expression(text("x")), expression(), expression(text("2"))));
    root.elements.push_back(std::move(grid));
    root.elements.push_back(
        templateOf(K::trigonometry, "", expression(text("\\cos")),
                   expression(text("t"), templateOf(K::sqrt, "inner", expression()))));
    // A template of a grid kind and a grid of a template kind only come from stored trees.
    root.elements.push_back(templateOf(K::matrix, "odd"));
    // Kind and element type are stored separately, so neither may be corrected to fit the other on
    // reading.
    root.elements.push_back(gridOf(K::limit, 1, 1, {"q"}, "odd grid"));

    const Json written = math_input::serializeExpression(root);
    const auto read = math_input::deserializeExpression(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(math_input::serializeExpression(*read), written);
    // The JSON comparison cannot notice anything the writer itself leaves out. Producing LaTeX
    // walks both trees by another route.
    EXPECT_EQ(math_input::mathExpressionToLatex(*read), math_input::mathExpressionToLatex(root));
    // Through the text form too, as the payload stores it.
    const auto reparsed = math_input::deserializeExpression(Json::parse(written.dump()));
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(math_input::serializeExpression(*reparsed), written);
    // Looks at the text itself, so that a mark dropped by both reading and writing would still be
    // noticed.
    const auto *first = dynamic_cast<const math_input::MathTextElement *>(read->elements[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text, QStringLiteral(u"\uFEFFa\n\\text{面积}"));
    const auto *readGrid = dynamic_cast<const MathGridElement *>(read->elements[1].get());
    ASSERT_NE(readGrid, nullptr);
    EXPECT_EQ(readGrid->rows, 2);
    EXPECT_EQ(readGrid->cols, 3);
    // Seven and not 2 × 3 = 6: rows and columns do not cut off the surplus cell.
    EXPECT_EQ(readGrid->slotExpressions.size(), 7u);
}

TEST(MathExpressionJson, ReadingIsLenient) {
    // An element is dropped only if its type or kind is unknown, or its text is missing, empty or
    // not a string; kinds are case-sensitive. Everything else is repaired. Missing slots are added
    // up to the number the kind needs, two for a fraction and one for a square root, and extra
    // ones stay. Grid sizes lose their fraction, so 2.7 rows become 2, while a size below 1,
    // absent or not a number counts as 1.
    const struct {
        const char *name;
        const char *element;
        const char *read;  // written back; "null": no element
    } cases[] = {
        {"text", R"({"type":"text","text":"a\nb"})", R"({"type":"text","text":"a\nb"})"},
        {"empty text", R"({"type":"text","text":""})", "null"},
        {"text not a string", R"({"type":"text","text":1})", "null"},
        {"text missing", R"({"type":"text"})", "null"},
        {"not an object", R"(["text"])", "null"},
        {"a string", R"("x")", "null"},
        {"unknown type", R"({"type":"image","text":"x"})", "null"},
        {"type missing", R"({"kind":"sqrt"})", "null"},
        {"unknown kind", R"({"type":"template","id":"t","kind":"Fraction"})", "null"},
        {"kind not a string", R"({"type":"template","id":"t","kind":0})", "null"},
        {"grid kind missing", R"({"type":"grid","id":"g","rows":1,"cols":1})", "null"},
        {"keys in any order", R"({"slots":[],"kind":"sqrt","id":"t","type":"template"})",
         R"({"type":"template","id":"t","kind":"sqrt","slots":[{"elements":[]}]})"},
        {"fewer slots padded",
         R"({"type":"template","id":"t","kind":"fraction","slots":[{"elements":[{"type":"text","text":"1"}]}]})",
         R"({"type":"template","id":"t","kind":"fraction","slots":[{"elements":[{"type":"text","text":"1"}]},{"elements":[]}]})"},
        {"surplus slots kept",
         R"({"type":"template","id":"t","kind":"sqrt","slots":[{"elements":[]},{"elements":[{"type":"text","text":"2"}]}]})",
         R"({"type":"template","id":"t","kind":"sqrt","slots":[{"elements":[]},{"elements":[{"type":"text","text":"2"}]}]})"},
        {"slot entries that are not expressions are empty slots in place",
         R"({"type":"template","id":"t","kind":"superAndSub","slots":[5,{"elements":"x"},{"elements":[{"type":"text","text":"c"}]}]})",
         R"({"type":"template","id":"t","kind":"superAndSub","slots":[{"elements":[]},{"elements":[]},{"elements":[{"type":"text","text":"c"}]}]})"},
        {"slots not a list", R"({"type":"template","id":"t","kind":"binomial","slots":{}})",
         R"({"type":"template","id":"t","kind":"binomial","slots":[{"elements":[]},{"elements":[]}]})"},
        {"unreadable elements of a slot dropped",
         R"({"type":"template","id":"t","kind":"sqrt","slots":[{"elements":[{"type":"text","text":""},7,{"type":"text","text":"x"}]}]})",
         R"({"type":"template","id":"t","kind":"sqrt","slots":[{"elements":[{"type":"text","text":"x"}]}]})"},
        {"a grid kind as a template", R"({"type":"template","id":"t","kind":"matrix"})",
         R"({"type":"template","id":"t","kind":"matrix","slots":[]})"},
        {"a template kind as a grid", R"({"type":"grid","id":"g","kind":"sum"})",
         R"({"type":"grid","id":"g","kind":"sum","rows":1,"cols":1,"slots":[{"elements":[]}]})"},
        {"rows 0 and cols absent", R"({"type":"grid","id":"g","kind":"matrix","rows":0})",
         R"({"type":"grid","id":"g","kind":"matrix","rows":1,"cols":1,"slots":[{"elements":[]}]})"},
        {"rows 2.7, cols a string",
         R"({"type":"grid","id":"g","kind":"cases","rows":2.7,"cols":"3"})",
         R"({"type":"grid","id":"g","kind":"cases","rows":2,"cols":1,"slots":[{"elements":[]},{"elements":[]}]})"},
        {"negative rows, cols true",
         R"({"type":"grid","id":"g","kind":"align","rows":-4,"cols":true})",
         R"({"type":"grid","id":"g","kind":"align","rows":1,"cols":1,"slots":[{"elements":[]}]})"},
        {"cells padded to rows × cols",
         R"({"type":"grid","id":"g","kind":"matrix","rows":1,"cols":3,"slots":[{"elements":[{"type":"text","text":"a"}]}]})",
         R"({"type":"grid","id":"g","kind":"matrix","rows":1,"cols":3,"slots":[{"elements":[{"type":"text","text":"a"}]},{"elements":[]},{"elements":[]}]})"},
        {"surplus cells kept",
         R"({"type":"grid","id":"g","kind":"matrix","rows":1,"cols":1,"slots":[{"elements":[]},{"elements":[{"type":"text","text":"b"}]}]})",
         R"({"type":"grid","id":"g","kind":"matrix","rows":1,"cols":1,"slots":[{"elements":[]},{"elements":[{"type":"text","text":"b"}]}]})"},
        {"an empty id is a string", R"({"type":"template","id":"","kind":"vector","slots":[]})",
         R"({"type":"template","id":"","kind":"vector","slots":[{"elements":[]}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text always has the writer's key order, whatever the order in the stored
        // element, as the case with its keys reversed shows.
        EXPECT_EQ(readBack(c.element), c.read);
    }
}

TEST(MathExpressionJson, ExpressionNeedsAnElementsList) {
    // Only an object with a list under "elements" is an expression. A bare list of elements is
    // refused even though its entries could be read.
    for (const char *unreadable : {R"({})", R"({"elements":{}})", R"({"elements":"x"})",
                                   R"([{"type":"text","text":"x"}])", "null"}) {
        SCOPED_TRACE(unreadable);
        EXPECT_FALSE(math_input::deserializeExpression(Json::parse(unreadable)));
    }
    // The rest of an expression is read past an element that is not.
    const auto read = math_input::deserializeExpression(
        Json::parse(R"({"elements":[{"type":"video"},{"type":"text","text":"x"},)"
                    R"({"type":"template","kind":"nope"},{"type":"text","text":"y"}],"other":1})"));
    ASSERT_TRUE(read);
    // The two texts stay separate and in order, and the unknown key "other" is not written back.
    EXPECT_EQ(math_input::serializeExpression(*read).dump(),
              R"({"elements":[{"type":"text","text":"x"},{"type":"text","text":"y"}]})");
    // An empty list is a readable expression, unlike a missing one, and its LaTeX is a space
    // command rather than an empty string.
    EXPECT_EQ(math_input::mathExpressionToLatex(
                  *math_input::deserializeExpression(Json::parse(R"({"elements":[]})"))),
              QStringLiteral("\\;"));
}

TEST(MathExpressionJson, ContainersWithoutAStringIdGetANewOne) {
    // A number, null or a list counts as no id. The prefix follows the element type and not the
    // kind: a template of kind matrix gets "tmpl_", a grid of kind fraction gets "grid_".
    const struct {
        const char *element;
        const char *prefix;
    } cases[] = {
        {R"({"type":"template","kind":"sqrt"})", "tmpl_"},
        {R"({"type":"template","kind":"sqrt","id":17})", "tmpl_"},
        {R"({"type":"template","kind":"matrix","id":null})", "tmpl_"},
        {R"({"type":"grid","kind":"matrix"})", "grid_"},
        {R"({"type":"grid","kind":"fraction","id":["g"]})", "grid_"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        const auto first = math_input::deserializeElement(Json::parse(c.element));
        // The same JSON is read twice on purpose: the ids must differ, so they cannot be derived
        // from the content.
        const auto second = math_input::deserializeElement(Json::parse(c.element));
        const auto *a = dynamic_cast<const MathContainerElement *>(first.get());
        const auto *b = dynamic_cast<const MathContainerElement *>(second.get());
        // The cast gives null both for an unreadable element and for one that is no container, so
        // this catches either before the ids are used.
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(a->id.startsWith(QString::fromUtf8(c.prefix))) << a->id.toStdString();
        EXPECT_NE(a->id, b->id);
    }
}

// A stored grid's size is refused before anything is allocated for it.
TEST(MathExpressionJsonBounds, OversizedGridsAreUnreadable) {
    // The limit is 100 for each side, applied after the fraction is dropped, so 100.9 passes as
    // 100. The huge values do not fit a signed 64-bit integer and must be refused without being
    // converted into a small or negative size. The most negative one is below 1 and becomes 1,
    // which leaves a readable grid of 1 × 3.
    const struct {
        const char *rows;
        const char *cols;
        bool readable;
    } cases[] = {
        {"100", "100", true},
        {"100.9", "1", true},
        {"101", "1", false},
        {"1", "101", false},
        {"100000", "100000", false},
        {"1e300", "2", false},
        {"2", "18446744073709551615", false},
        {"-9223372036854775808", "3", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.rows) + " × " + c.cols);
        // The sizes are pasted in as text so that the parser picks the number type itself:
        // floating point for 1e300, unsigned for 18446744073709551615.
        const Json element =
            Json::parse(std::string(R"({"type":"grid","id":"g","kind":"matrix","rows":)") + c.rows +
                        R"(,"cols":)" + c.cols + "}");
        // The text behind the grid must be read in every case, so a refused grid leaves one
        // element and a readable one leaves two.
        const Json root = {{"elements", Json::array({element, {{"type", "text"}, {"text", "x"}}})}};
        std::optional<MathExpression> read;
        // Only the reading is measured; the input has been built before and is not counted.
        const std::size_t bytes =
            bytesAllocatedDuring([&] { read = math_input::deserializeExpression(root); });
        ASSERT_TRUE(read);
        ASSERT_EQ(read->elements.size(), c.readable ? 2u : 1u);
        // A readable grid may allocate far more, up to 10,000 cells, so the limit holds for
        // refused ones only.
        if (!c.readable) {
            EXPECT_LT(bytes, 4096u);
        }
    }
}

// Padding turns a few bytes of a stored grid into as many as 10,000 cells: one read pads at most
// that many in all, and a grid that would pad past it is unreadable.
TEST(MathExpressionJsonBounds, PaddingIsBoundedOverTheWholeTree) {
    // Stored without any cells, so all 100 × 100 = 10,000 have to be padded, which is the whole
    // allowance of one read.
    const Json full =
        Json::parse(R"({"type":"grid","id":"g","kind":"matrix","rows":100,"cols":100})");
    const Json small = Json::parse(R"({"type":"grid","id":"s","kind":"matrix","rows":2,"cols":2})");
    Json given = Json::parse(R"({"type":"grid","id":"given","kind":"matrix","rows":1,"cols":2})");
    // Both cells of the 1 × 2 grid are supplied, so it costs none of the allowance and stays
    // readable after that is used up.
    given["slots"] = Json::array(
        {Json::object({{"elements", Json::array()}}), Json::object({{"elements", Json::array()}})});
    // The order matters: the full grid comes first and leaves nothing, so even the four cells of
    // the small one are too many. The other way round, the small grid would be read and the full
    // one refused.
    Json elements = Json::array({full, small, given});
    for (int index = 0; index < 200; ++index)
        elements.push_back(full);
    // A nested grid counts against the same budget.
    Json nested = Json::parse(R"({"type":"template","id":"t","kind":"sqrt"})");
    // The square root gets its one slot from the stored tree, so the grid inside is the only thing
    // here that needs padding.
    nested["slots"] = Json::array({Json::object({{"elements", Json::array({full})}})});
    elements.push_back(nested);

    std::optional<MathExpression> read;
    const std::size_t bytes = bytesAllocatedDuring([&] {
        read = math_input::deserializeExpression(Json::object({{"elements", elements}}));
    });
    ASSERT_TRUE(read);
    // The first full grid uses the whole budget; the small one cannot pad, the one whose cells
    // are given needs no padding; the nested one's template stays with an empty slot.
    QStringList ids;
    // The cast to a reference throws if something other than a container was read, which would
    // fail the test.
    for (const auto &element : read->elements)
        ids.append(dynamic_cast<const MathContainerElement &>(*element).id);
    EXPECT_EQ(ids, QStringList({"g", "given", "t"}));
    // The slot itself remains; only the refused grid in it is missing.
    EXPECT_TRUE(dynamic_cast<const MathContainerElement &>(*read->elements[2])
                    .slotExpressions[0]
                    ->elements.empty());
    // One full grid's cells, not two hundred of them (each cell some 40 bytes).
    EXPECT_LT(bytes, 2'000'000u);
}

// A chain of square roots, each in the slot of the one before; `depth` of them.
Json nestedRoots(int depth) {
    Json element = Json::parse(R"({"type":"text","text":"x"})");
    // Builds from the inside out, so the outermost root ends up as r1 and the innermost carries
    // the highest number. Moving the element hands the growing tree on instead of copying it at
    // each of up to 5000 levels.
    for (int level = depth; level >= 1; --level) {
        Json slot = Json::object({{"elements", Json::array({std::move(element)})}});
        element = Json::object({{"type", "template"},
                                {"id", "r" + std::to_string(level)},
                                {"kind", "sqrt"},
                                {"slots", Json::array({std::move(slot)})}});
    }
    return Json::object({{"elements", Json::array({std::move(element)})}});
}

// The number of containers down the first slots, and the text at the bottom, if any.
std::pair<int, QString> chainOf(const MathExpression &root) {
    int depth = 0;
    const MathExpression *level = &root;
    while (!level->elements.empty()) {
        const auto *container =
            dynamic_cast<const MathContainerElement *>(level->elements[0].get());
        if (!container)
            return {depth,
                    dynamic_cast<const math_input::MathTextElement &>(*level->elements[0]).text};
        ++depth;
        // Needs a container with at least one slot, which holds for square roots, as reading pads
        // them to one.
        level = container->slotExpressions[0].get();
    }
    return {depth, QString()};
}

TEST(MathExpressionJsonBounds, ContainersNestAtMost64Deep) {
    // With 64 roots the innermost is still allowed and so is the text in it, because text does not
    // count as a level. One more root takes the text down with it.
    const struct {
        int depth;
        int read;
        const char *bottom;
    } cases[] = {
        {64, 64, "x"},
        {65, 64, ""},    // the 65th container is dropped: its parent's slot reads empty
        {5000, 64, ""},  // and nothing deeper is visited
    };
    std::vector<std::size_t> bytes;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.depth);
        // Built outside the measured call, so the 5000 stored levels do not count towards the
        // bytes of reading them.
        const Json stored = nestedRoots(c.depth);
        std::optional<MathExpression> read;
        bytes.push_back(
            bytesAllocatedDuring([&] { read = math_input::deserializeExpression(stored); }));
        ASSERT_TRUE(read);
        EXPECT_EQ(chainOf(*read), std::make_pair(c.read, QString::fromUtf8(c.bottom)));
    }
    // What lies below the bound costs the reader nothing.
    EXPECT_EQ(bytes[2], bytes[1]);
    // A lone element counts from 1 as well.
    const Json deepest = nestedRoots(65)["elements"][0];
    auto element = math_input::deserializeElement(deepest);
    ASSERT_TRUE(element);
    // chainOf starts from an expression, so the element is put into one only to be counted; this
    // happens after reading and does not affect the limit.
    MathExpression holder;
    holder.elements.push_back(std::move(element));
    EXPECT_EQ(chainOf(holder).first, 64);
}

}  // namespace
