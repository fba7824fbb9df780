#include "shared/math_input/math_expression_json.h"

#include "lib/delta/delta.h"
#include "lib/rich_text/json_text.h"
#include "lib/tex/tex.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace math_input {

using Json = delta::Json;

namespace {

using Slots = std::vector<std::unique_ptr<MathExpression>>;

// The writer recurses once per container level: trees read here nest at most
// tex::maxNestingDepth containers deep, and the dialog builds deeper ones one level per click.
Json writeSlots(const Slots &slotList) {
    Json list = Json::array();
    for (const auto &slot : slotList)
        list.push_back(serializeExpression(*slot));
    return list;
}

// What one read may still allocate, shared by every level of it.
struct ReadBudget {
    int paddedCells = maxPaddedCells;
};

std::unique_ptr<MathElement> readElement(const Json &value, int depth, ReadBudget &budget);

// Elements of a readable "elements" list, unreadable ones dropped; none without such a list.
std::optional<MathExpression> readExpression(const Json &map, int depth, ReadBudget &budget) {
    if (!map.is_object())
        return std::nullopt;
    const auto elements = map.find("elements");
    if (elements == map.end() || !elements->is_array())
        return std::nullopt;
    MathExpression expression;
    for (const Json &entry : *elements)
        if (auto element = readElement(entry, depth, budget))
            expression.elements.push_back(std::move(element));
    return expression;
}

// Each entry one slot, in order; an entry that is not a readable expression an empty one.
Slots readSlots(const Json &object, int depth, ReadBudget &budget) {
    Slots slotList;
    const auto list = object.find("slots");
    if (list == object.end() || !list->is_array())
        return slotList;
    slotList.reserve(list->size());
    for (const Json &entry : *list) {
        std::optional<MathExpression> expression = readExpression(entry, depth + 1, budget);
        slotList.push_back(std::make_unique<MathExpression>(expression ? std::move(*expression)
                                                                       : MathExpression()));
    }
    return slotList;
}

std::optional<QString> stringMember(const Json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return rich_text::jsonText(found->get_ref<const std::string &>());
}

// A stated row or column count: a number truncated, anything else 1, then at least 1; none when
// it states more than maxGridExtent.
std::optional<int> gridExtent(const Json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return 1;
    // Compared as a double, which every JSON number converts to without overflow; only a
    // count within bounds becomes an int. NaN, which no JSON text holds, counts as 1.
    const double number = std::trunc(found->get<double>());
    if (number > maxGridExtent)
        return std::nullopt;
    return number >= 1 ? int(number) : 1;
}

std::unique_ptr<MathElement> readContainer(const Json &object, bool grid, int depth,
                                           ReadBudget &budget) {
    if (depth > tex::maxNestingDepth)
        return nullptr;
    const std::optional<QString> kindName = stringMember(object, "kind");
    const std::optional<MathTemplateKind> kind =
        kindName ? parseTemplateKind(*kindName) : std::nullopt;
    if (!kind)
        return nullptr;
    std::optional<int> rows;
    std::optional<int> cols;
    if (grid) {
        // Before the slots: an oversized grid costs nothing to refuse.
        rows = gridExtent(object, "rows");
        cols = gridExtent(object, "cols");
        if (!rows || !cols)
            return nullptr;
    }
    Slots slotList = readSlots(object, depth, budget);
    const std::size_t wanted =
        grid ? std::size_t(*rows) * std::size_t(*cols) : std::size_t(templateSlotCount(*kind));
    if (slotList.size() < wanted) {
        const std::size_t missing = wanted - slotList.size();
        if (grid) {
            if (missing > std::size_t(budget.paddedCells))
                return nullptr;
            budget.paddedCells -= int(missing);
        }
        slotList.reserve(wanted);
        while (slotList.size() < wanted)
            slotList.push_back(std::make_unique<MathExpression>());
    }
    std::optional<QString> id = stringMember(object, "id");
    if (grid)
        return std::make_unique<MathGridElement>(*kind, *rows, *cols, std::move(slotList),
                                                 std::move(id));
    return std::make_unique<MathTemplateElement>(*kind, std::move(slotList), std::move(id));
}

// `depth`: how many containers the element sits in, plus one.
std::unique_ptr<MathElement> readElement(const Json &value, int depth, ReadBudget &budget) {
    if (!value.is_object())
        return nullptr;
    const std::optional<QString> type = stringMember(value, "type");
    if (!type)
        return nullptr;
    if (*type == u"text") {
        std::optional<QString> text = stringMember(value, "text");
        if (!text || text->isEmpty())
            return nullptr;
        return std::make_unique<MathTextElement>(std::move(*text));
    }
    if (*type == u"template" || *type == u"grid")
        return readContainer(value, *type == u"grid", depth, budget);
    return nullptr;
}

}  // namespace

Json serializeExpression(const MathExpression &expression) {
    Json elements = Json::array();
    for (const auto &element : expression.elements)
        elements.push_back(serializeElement(*element));
    Json object = Json::object();
    object["elements"] = std::move(elements);
    return object;
}

Json serializeElement(const MathElement &element) {
    Json object = Json::object();
    if (const auto *text = dynamic_cast<const MathTextElement *>(&element)) {
        object["type"] = "text";
        object["text"] = text->text.toStdString();
    } else if (const auto *grid = dynamic_cast<const MathGridElement *>(&element)) {
        object["type"] = "grid";
        object["id"] = grid->id.toStdString();
        object["kind"] = templateKindName(grid->kind).toStdString();
        object["rows"] = grid->rows;
        object["cols"] = grid->cols;
        object["slots"] = writeSlots(grid->slotExpressions);
    } else {
        const auto &container = dynamic_cast<const MathContainerElement &>(element);
        object["type"] = "template";
        object["id"] = container.id.toStdString();
        object["kind"] = templateKindName(container.kind).toStdString();
        object["slots"] = writeSlots(container.slotExpressions);
    }
    return object;
}

std::optional<MathExpression> deserializeExpression(const Json &map) {
    ReadBudget budget;
    return readExpression(map, 1, budget);
}

std::unique_ptr<MathElement> deserializeElement(const Json &value) {
    ReadBudget budget;
    return readElement(value, 1, budget);
}

}  // namespace math_input
