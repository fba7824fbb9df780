#pragma once

// The visual formula: a tree of expressions whose elements are raw LaTeX text or containers
// (templates and grids) with one expression per slot. The formula dialog edits the tree in place
// and keeps pointers to the containers and slot expressions of the levels it has opened, so
// every container owns its slots behind std::unique_ptr: adding or removing a sibling slot (a
// grid's row or column) moves the pointers, never the expressions they point to.
//
// Elements and expressions have no value equality; code that looks for one compares addresses
// or a container's id.

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace math_input {

// Declaration order is the order of lookup by name (parseTemplateKind).
enum class MathTemplateKind {
    fraction,
    superscript,
    subscript,
    superAndSub,
    sqrt,
    nthRoot,
    sum,
    product,
    integral,
    limit,
    vector,
    absolute,
    parentheses,
    logarithm,
    naturalLog,
    trigonometry,
    derivative,
    partialDerivative,
    binomial,
    norm,
    floor,
    ceil,
    matrix,
    cases,
    align,
};

// Every kind, in declaration order.
inline constexpr std::array<MathTemplateKind, 25> mathTemplateKinds = {
    MathTemplateKind::fraction,    MathTemplateKind::superscript,
    MathTemplateKind::subscript,   MathTemplateKind::superAndSub,
    MathTemplateKind::sqrt,        MathTemplateKind::nthRoot,
    MathTemplateKind::sum,         MathTemplateKind::product,
    MathTemplateKind::integral,    MathTemplateKind::limit,
    MathTemplateKind::vector,      MathTemplateKind::absolute,
    MathTemplateKind::parentheses, MathTemplateKind::logarithm,
    MathTemplateKind::naturalLog,  MathTemplateKind::trigonometry,
    MathTemplateKind::derivative,  MathTemplateKind::partialDerivative,
    MathTemplateKind::binomial,    MathTemplateKind::norm,
    MathTemplateKind::floor,       MathTemplateKind::ceil,
    MathTemplateKind::matrix,      MathTemplateKind::cases,
    MathTemplateKind::align,
};

// The name JSON carries ("fraction", "superAndSub", ...).
QString templateKindName(MathTemplateKind kind);
// The kind whose name equals `name` exactly; none when no kind's does.
std::optional<MathTemplateKind> parseTemplateKind(QStringView name);
// The name on the template's button and on its step of the dialog's path ("分式", ...).
QString templateDisplayName(MathTemplateKind kind);
// The names of the kind's slots, in slot order; empty for the grid kinds.
QStringList templateSlotLabels(MathTemplateKind kind);
int templateSlotCount(MathTemplateKind kind);
// matrix, cases and align: their elements are grids of cells rather than labelled slots.
bool isGridKind(MathTemplateKind kind);

class MathElement {
public:
    virtual ~MathElement();
    MathElement(const MathElement &) = delete;
    MathElement &operator=(const MathElement &) = delete;

protected:
    MathElement() = default;
};

struct MathExpression {
    std::vector<std::unique_ptr<MathElement>> elements;
};

// Raw LaTeX as typed: written into the formula unescaped, line breaks included.
class MathTextElement final : public MathElement {
public:
    explicit MathTextElement(QString latex);
    QString text;
};

class MathContainerElement : public MathElement {
public:
    QString id;
    MathTemplateKind kind;
    // Never null. The JSON calls them "slots", a word Qt takes for itself.
    std::vector<std::unique_ptr<MathExpression>> slotExpressions;

protected:
    MathContainerElement(QString containerId, MathTemplateKind templateKind,
                         std::vector<std::unique_ptr<MathExpression>> slotList);
};

// One slot per label of its kind, in label order. A stored one may hold more; one built in code
// with fewer writes the missing ones as empty slots.
class MathTemplateElement final : public MathContainerElement {
public:
    // Without an id, a new "tmpl_" one.
    MathTemplateElement(MathTemplateKind templateKind,
                        std::vector<std::unique_ptr<MathExpression>> slotList,
                        std::optional<QString> containerId = std::nullopt);
};

// Cells in row-major order: cell (r, c), from 0, at r × cols + c; normally rows × cols of them.
class MathGridElement final : public MathContainerElement {
public:
    // Without an id, a new "grid_" one.
    MathGridElement(MathTemplateKind templateKind, int rowCount, int columnCount,
                    std::vector<std::unique_ptr<MathExpression>> cells,
                    std::optional<QString> containerId = std::nullopt);
    int rows = 1;  // at least 1
    int cols = 1;  // at least 1
};

// A new element of a kind, every slot an empty expression: a 2 × 2 grid for the grid kinds,
// else a template with templateSlotCount(kind) slots.
std::unique_ptr<MathContainerElement> createTemplateElement(MathTemplateKind kind);

}  // namespace math_input
