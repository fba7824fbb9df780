// The kinds of templates and the elements made for them: names read back exactly, slot labels,
// new elements' shapes, and the two counters behind container ids.

#include "shared/math_input/math_expression.h"
#include "support/qt_printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using math_input::MathContainerElement;
using math_input::MathGridElement;
using math_input::MathTemplateElement;
using K = math_input::MathTemplateKind;

// Parsing must be the exact inverse of templateKindName. It neither folds case nor trims, so the
// upper-case name and the name with a trailing space are both refused for every kind.
TEST(MathTemplateKinds, NamesReadBackExactly) {
    for (const K kind : math_input::mathTemplateKinds) {
        const QString name = math_input::templateKindName(kind);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(math_input::parseTemplateKind(name), kind);
        EXPECT_EQ(math_input::parseTemplateKind(name.toUpper()), std::nullopt);
        EXPECT_EQ(math_input::parseTemplateKind(name + u' '), std::nullopt);
    }
    EXPECT_EQ(math_input::parseTemplateKind(u"superAndSub"), K::superAndSub);
    // "aligned" is the LaTeX environment that the align kind writes, not the name of the kind, so
    // it must not parse. Unknown and empty names give nullopt and no default kind.
    EXPECT_EQ(math_input::parseTemplateKind(u"aligned"), std::nullopt);
    EXPECT_EQ(math_input::parseTemplateKind(u""), std::nullopt);
}

// The slot count must equal the number of labels. Grid kinds have no labels and a count of 0
// although their elements do hold cells, so the count can't be used to size a grid.
TEST(MathTemplateKinds, SlotLabelsAndDisplayNames) {
    const struct {
        K kind;
        const char *displayName;
        QStringList labels;
    } cases[] = {
        {K::fraction, "分式", {"分子", "分母"}},
        {K::superAndSub, "上下标", {"主体", "下标", "上标"}},
        {K::nthRoot, "n次根", {"根次", "根号内"}},
        {K::limit, "极限", {"变量", "趋向", "表达式"}},
        {K::trigonometry, "三角函数", {"函数名", "自变量"}},
        {K::binomial, "二项式", {"n", "k"}},
        {K::ceil, "上取整", {"内容"}},
        {K::matrix, "矩阵", {}},
        {K::cases, "分段函数", {}},
        {K::align, "多行对齐", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.displayName);
        EXPECT_EQ(math_input::templateDisplayName(c.kind), QString::fromUtf8(c.displayName));
        EXPECT_EQ(math_input::templateSlotLabels(c.kind), c.labels);
        EXPECT_EQ(math_input::templateSlotCount(c.kind), c.labels.size());
    }
}

// Walks every kind, so a new one is covered as soon as it is in mathTemplateKinds. Slots must
// exist and be empty: a null slot fails just as a filled one does.
TEST(MathTemplateKinds, NewElementsHaveEmptySlots) {
    for (const K kind : math_input::mathTemplateKinds) {
        SCOPED_TRACE(math_input::templateKindName(kind).toStdString());
        const auto element = math_input::createTemplateElement(kind);
        EXPECT_EQ(element->kind, kind);
        for (const auto &slot : element->slotExpressions)
            EXPECT_TRUE(slot && slot->elements.empty());
        // A grid takes its size from rows and columns, 2 × 2 and thus 4 cells, while the other
        // kinds take theirs from templateSlotCount and must have at least one slot.
        if (math_input::isGridKind(kind)) {
            const auto *grid = dynamic_cast<const MathGridElement *>(element.get());
            // Fatal, because the lines below read through the pointer, which is null if the
            // factory made some other element type.
            ASSERT_NE(grid, nullptr);
            EXPECT_EQ(grid->rows, 2);
            EXPECT_EQ(grid->cols, 2);
            EXPECT_EQ(grid->slotExpressions.size(), 4u);
            EXPECT_TRUE(grid->id.startsWith(u"grid_"));
        } else {
            EXPECT_NE(dynamic_cast<const MathTemplateElement *>(element.get()), nullptr);
            EXPECT_EQ(int(element->slotExpressions.size()), math_input::templateSlotCount(kind));
            EXPECT_GT(element->slotExpressions.size(), 0u);
            EXPECT_TRUE(element->id.startsWith(u"tmpl_"));
        }
    }
}

// The counter and time of an id "<prefix><counter>_<microseconds>".
struct IdParts {
    qulonglong counter = 0;
    qint64 micros = 0;
};
// The expectations here are not fatal. For an id of another form the captures are empty and both
// numbers come back as 0, so the caller's comparisons go on and fail as well, next to the message
// that names the id.
IdParts partsOf(const QString &id, const QString &prefix) {
    static const QRegularExpression form(QStringLiteral("^([a-z]+_)(\\d+)_(\\d+)$"));
    const auto match = form.match(id);
    EXPECT_TRUE(match.hasMatch()) << id.toStdString();
    EXPECT_EQ(match.captured(1), prefix);
    return {match.captured(2).toULongLong(), match.captured(3).toLongLong()};
}

// Uses the system clock because the time part of an id is compared with it directly, as
// microseconds since the epoch.
qint64 nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The counters are shared by the whole process and other tests also create elements, so the first
// value seen here is unknown. Only the steps between ids are checked: if the first template got 7,
// the next two must get 8 and 9, whatever grids were made between them.
TEST(MathContainerIds, EachKindCountsOnItsOwnCounter) {
    // Read before the first element is made, and again after the last, so that the time in every
    // generated id must lie between the two readings, ends included.
    const qint64 before = nowMicros();
    const auto firstTemplate = math_input::createTemplateElement(K::sqrt);
    const auto firstGrid = math_input::createTemplateElement(K::cases);
    const auto secondTemplate = math_input::createTemplateElement(K::fraction);
    const MathGridElement secondGrid(K::matrix, 1, 1, {});
    // Stands between the second and third template on purpose: had the element with a given id
    // used up a number, the third counter would be two above the second instead of one.
    const MathTemplateElement kept(K::sum, {}, QStringLiteral("stored"));
    const MathTemplateElement thirdTemplate(K::sum, {});
    const qint64 after = nowMicros();

    const IdParts t1 = partsOf(firstTemplate->id, QStringLiteral("tmpl_"));
    const IdParts t2 = partsOf(secondTemplate->id, QStringLiteral("tmpl_"));
    const IdParts t3 = partsOf(thirdTemplate.id, QStringLiteral("tmpl_"));
    const IdParts g1 = partsOf(firstGrid->id, QStringLiteral("grid_"));
    const IdParts g2 = partsOf(secondGrid.id, QStringLiteral("grid_"));
    // A grid between two templates takes nothing from the template counter, nor does an
    // element given its id.
    EXPECT_EQ(t2.counter, t1.counter + 1);
    EXPECT_EQ(t3.counter, t2.counter + 1);
    EXPECT_EQ(g2.counter, g1.counter + 1);
    EXPECT_EQ(kept.id, QStringLiteral("stored"));
    for (const IdParts &parts : {t1, t2, t3, g1, g2}) {
        EXPECT_GE(parts.micros, before);
        EXPECT_LE(parts.micros, after);
    }
}

}  // namespace
