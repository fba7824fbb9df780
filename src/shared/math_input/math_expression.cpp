/*
 * Describes the template kinds in one table and builds the containers of a formula tree. Names,
 * labels and slot counts are read from the table at the kind's numeric value, so its order has to
 * follow the enum, which a compile-time check enforces. createTemplateElement ties the parts
 * together: the kind decides between grid and template, the table gives a template's slot count,
 * and the constructor generates an id when it is given none. Containers take ownership of the
 * slots handed to them.
 */
#include "shared/math_input/math_expression.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>

namespace math_input {
namespace {

// The views point at string literals, which live as long as the program, so the table can be
// constexpr and owns nothing.
struct KindInfo {
    MathTemplateKind kind;
    std::u16string_view name;
    std::u16string_view displayName;
    // 0 for the grid kinds, whose number of cells comes from their rows and columns instead.
    int slotCount;
    std::array<std::u16string_view, 3> slotLabels;
};

using K = MathTemplateKind;
// In declaration order, so that a kind's entry sits at its own index.
constexpr std::array<KindInfo, mathTemplateKinds.size()> kindTable = {{
    {K::fraction, u"fraction", u"分式", 2, {u"分子", u"分母"}},
    {K::superscript, u"superscript", u"上标", 2, {u"底数", u"指数"}},
    {K::subscript, u"subscript", u"下标", 2, {u"主体", u"下标"}},
    {K::superAndSub, u"superAndSub", u"上下标", 3, {u"主体", u"下标", u"上标"}},
    {K::sqrt, u"sqrt", u"根号", 1, {u"根号内"}},
    {K::nthRoot, u"nthRoot", u"n次根", 2, {u"根次", u"根号内"}},
    {K::sum, u"sum", u"求和", 3, {u"下界", u"上界", u"表达式"}},
    {K::product, u"product", u"连乘", 3, {u"下界", u"上界", u"表达式"}},
    {K::integral, u"integral", u"积分", 3, {u"下界", u"上界", u"表达式"}},
    {K::limit, u"limit", u"极限", 3, {u"变量", u"趋向", u"表达式"}},
    {K::vector, u"vector", u"向量", 1, {u"内容"}},
    {K::absolute, u"absolute", u"绝对值", 1, {u"内容"}},
    {K::parentheses, u"parentheses", u"括号", 1, {u"内容"}},
    {K::logarithm, u"logarithm", u"对数", 2, {u"底数", u"真数"}},
    {K::naturalLog, u"naturalLog", u"自然对数", 1, {u"真数"}},
    {K::trigonometry, u"trigonometry", u"三角函数", 2, {u"函数名", u"自变量"}},
    {K::derivative, u"derivative", u"导数", 2, {u"变量", u"函数"}},
    {K::partialDerivative, u"partialDerivative", u"偏导数", 2, {u"变量", u"函数"}},
    {K::binomial, u"binomial", u"二项式", 2, {u"n", u"k"}},
    {K::norm, u"norm", u"范数", 1, {u"内容"}},
    {K::floor, u"floor", u"下取整", 1, {u"内容"}},
    {K::ceil, u"ceil", u"上取整", 1, {u"内容"}},
    {K::matrix, u"matrix", u"矩阵", 0, {}},
    {K::cases, u"cases", u"分段函数", 0, {}},
    {K::align, u"align", u"多行对齐", 0, {}},
}};

// Each entry at its kind's index, with exactly slotCount labels.
constexpr bool tableIsConsistent() {
    for (std::size_t index = 0; index < kindTable.size(); ++index) {
        const KindInfo &info = kindTable[index];
        if (info.kind != mathTemplateKinds[index] || std::size_t(info.kind) != index)
            return false;
        // A label must be empty exactly from slotCount on: with a count of 2, labels 0 and 1 are
        // filled and label 2 is empty.
        for (std::size_t label = 0; label < info.slotLabels.size(); ++label)
            if (info.slotLabels[label].empty() != (int(label) >= info.slotCount))
                return false;
    }
    return true;
}
// Stops the build when an entry is missing, misplaced or has the wrong number of labels. The check
// goes only as far as mathTemplateKinds, so a new kind has to be added there as well as to the
// enum and the table.
static_assert(tableIsConsistent());

// Indexes without a bounds check, so the kind must be one of the declared values; names from
// outside go through parseTemplateKind first.
const KindInfo &infoOf(MathTemplateKind kind) {
    return kindTable[static_cast<std::size_t>(kind)];
}

// Copies the characters into a string of its own. QChar is a 16-bit wrapper like char16_t, which
// is what the cast relies on.
QString text(std::u16string_view view) {
    return QString(reinterpret_cast<const QChar *>(view.data()), qsizetype(view.size()));
}

// The process-wide counters of the two kinds of container ids; the model runs on the
// user-interface thread, atomics only make the counters safe should that change.
std::atomic<std::uint64_t> templateIdCounter{0};
std::atomic<std::uint64_t> gridIdCounter{0};

// prefix + the counter's value + "_" + microseconds since the Unix epoch.
QString newId(const char *prefix, std::atomic<std::uint64_t> &counter) {
    // fetch_add returns the value before the increment, so the first id carries 0. Two ids made in
    // the same microsecond still differ by the counter, while the time separates ids of different
    // runs, in which the counter starts at 0 again.
    const std::uint64_t value = counter.fetch_add(1);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return QLatin1StringView(prefix) + QString::number(value) + u'_' +
           QString::number(qint64(micros));
}

// Each slot is a separate, non-null expression. A negative count gives an empty list; without the
// max, its conversion to size_t would ask reserve for a huge size.
std::vector<std::unique_ptr<MathExpression>> emptySlots(int count) {
    std::vector<std::unique_ptr<MathExpression>> slotList;
    slotList.reserve(std::size_t(std::max(count, 0)));
    for (int index = 0; index < count; ++index)
        slotList.push_back(std::make_unique<MathExpression>());
    return slotList;
}

}  // namespace

QString templateKindName(MathTemplateKind kind) {
    return text(infoOf(kind).name);
}

std::optional<MathTemplateKind> parseTemplateKind(QStringView name) {
    // Compares case-sensitively with the internal names, not the display names.
    for (const KindInfo &info : kindTable)
        if (name == QStringView(info.name.data(), qsizetype(info.name.size())))
            return info.kind;
    return std::nullopt;
}

QString templateDisplayName(MathTemplateKind kind) {
    return text(infoOf(kind).displayName);
}

QStringList templateSlotLabels(MathTemplateKind kind) {
    QStringList labels;
    const KindInfo &info = infoOf(kind);
    // Stops at slotCount, so the unused empty labels of the table never reach the caller.
    for (int index = 0; index < info.slotCount; ++index)
        labels.append(text(info.slotLabels[std::size_t(index)]));
    return labels;
}

int templateSlotCount(MathTemplateKind kind) {
    return infoOf(kind).slotCount;
}

// Has to agree with the table's rows of slot count 0: createTemplateElement relies on this test to
// give those kinds their cells.
bool isGridKind(MathTemplateKind kind) {
    return kind == MathTemplateKind::matrix || kind == MathTemplateKind::cases ||
           kind == MathTemplateKind::align;
}

// Virtual, so that deleting through a MathElement pointer also frees a container's slots and
// everything beneath them.
MathElement::~MathElement() = default;

MathTextElement::MathTextElement(QString latex)
    : text(std::move(latex)) {}

// Stores the slots as given, neither padding nor checking them; the caller provides non-null
// pointers in slot order.
MathContainerElement::MathContainerElement(QString containerId, MathTemplateKind templateKind,
                                           std::vector<std::unique_ptr<MathExpression>> slotList)
    : id(std::move(containerId))
    , kind(templateKind)
    , slotExpressions(std::move(slotList)) {}

// newId runs only when no id is passed, so rebuilding an element with a known id does not advance
// the counter.
MathTemplateElement::MathTemplateElement(MathTemplateKind templateKind,
                                         std::vector<std::unique_ptr<MathExpression>> slotList,
                                         std::optional<QString> containerId)
    : MathContainerElement(containerId ? std::move(*containerId)
                                       : newId("tmpl_", templateIdCounter),
                           templateKind, std::move(slotList)) {}

// The cells must come in row-major order and match rowCount × columnCount; nothing here adjusts
// either to the other.
MathGridElement::MathGridElement(MathTemplateKind templateKind, int rowCount, int columnCount,
                                 std::vector<std::unique_ptr<MathExpression>> cells,
                                 std::optional<QString> containerId)
    : MathContainerElement(containerId ? std::move(*containerId) : newId("grid_", gridIdCounter),
                           templateKind, std::move(cells))
    , rows(rowCount)
    , cols(columnCount) {}

std::unique_ptr<MathContainerElement> createTemplateElement(MathTemplateKind kind) {
    // Tested first because the table's slot count for a grid kind is 0, which would make a
    // template without any slots. The four cells fill the 2 × 2 grid; a sum, by contrast, gets its
    // 3 slots from the table.
    if (isGridKind(kind))
        return std::make_unique<MathGridElement>(kind, 2, 2, emptySlots(4));
    return std::make_unique<MathTemplateElement>(kind, emptySlots(templateSlotCount(kind)));
}

}  // namespace math_input
