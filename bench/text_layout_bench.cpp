// A title or flow text laid out without a line limit: the time must grow with the text's length
// as a plain pass over the text does (one advance per character, or one over the whole text).
// With a line limit the layout stops at the limit, however long the text.

#include "lib/rich_text/title_delta.h"
#include "shared/mindmap/views/title_delta_renderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

constexpr double lineWidth = 320;

QFont textFont() {
    QFont font;
    font.setPixelSize(16);
    return font;
}

// One paragraph of `length` UTF-16 units: Latin words and CJK sentences with their punctuation,
// numbers, and a formula now and then, drawn from a seeded generator.
std::vector<rich_text::TitleRun> textOf(int length) {
    static std::map<int, std::vector<rich_text::TitleRun>> made;
    if (const auto found = made.find(length); found != made.end())
        return found->second;
    static const QStringList latin =
        QStringLiteral(
            "the function is increasing on the interval so its minimum value is reached at the "
            "left "
            "end point derivative sign changes where tangent slope equals zero consider both cases "
            "prove that inequality holds for every positive integer n and find all real solutions")
            .split(u' ');
    static const QString cjk = QStringLiteral(
        "已知函数的单调性与极值求参数取值范围在区间上讨论导数符号并说明理由设数列通项公式前项和"
        "证明不等式成立对任意正整数都有解方程组直线与圆相切求切线方程概率分布期望方差");
    static const QStringList formulas = {QStringLiteral("x^2+1"), QStringLiteral("\\frac{a}{b}"),
                                         QStringLiteral("\\sqrt{n}"), QStringLiteral("a_n=2n-1"),
                                         QStringLiteral("f'(x)>0")};
    std::uint32_t seed = 12345;
    const auto next = [&](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    std::vector<rich_text::TitleRun> runs;
    QString text;
    qsizetype total = 0;
    while (total + text.size() < length) {
        switch (next(8)) {
        case 0:
            runs.push_back({.text = text});
            total += text.size() + 1;
            text.clear();
            runs.push_back({.kind = rich_text::TitleRun::Kind::formula,
                            .latex = formulas[qsizetype(next(formulas.size()))]});
            break;
        case 1:
        case 2:
        case 3:
            for (std::uint32_t i = 0, count = 3 + next(12); i < count; ++i)
                text += cjk.at(qsizetype(next(std::uint32_t(cjk.size()))));
            text += next(2) ? QStringLiteral("，") : QStringLiteral("。");
            break;
        case 4:
            text += QString::number(next(100000)) + QLatin1Char(' ');
            break;
        default:
            for (std::uint32_t i = 0, count = 2 + next(8); i < count; ++i)
                text += latin[qsizetype(next(std::uint32_t(latin.size())))] + QLatin1Char(' ');
        }
    }
    runs.push_back({.text = text.left(length - total)});
    return made[length] = runs;
}

QString plainTextOf(const std::vector<rich_text::TitleRun> &runs) {
    QString text;
    for (const auto &run : runs)
        text +=
            run.kind == rich_text::TitleRun::Kind::formula ? QStringLiteral("\uFFFC") : run.text;
    return text;
}

void BM_LayoutWithoutLimit(benchmark::State &state) {
    const auto runs = textOf(int(state.range(0)));
    const QFont font = textFont();
    std::size_t lines = 0;
    for (auto _ : state) {
        const mindmap::TitleLayout layout = mindmap::layoutTitle(runs, font, lineWidth);
        lines = layout.lines.size();
        benchmark::DoNotOptimize(layout.lines.data());
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_LayoutWithoutLimit)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

// The reference: one advance per character of the same text.
void BM_ReferenceAdvancePerCharacter(benchmark::State &state) {
    const QString text = plainTextOf(textOf(int(state.range(0))));
    const QFontMetricsF metrics(textFont());
    for (auto _ : state) {
        double width = 0;
        for (const QChar character : text)
            width += metrics.horizontalAdvance(character);
        benchmark::DoNotOptimize(width);
    }
}
BENCHMARK(BM_ReferenceAdvancePerCharacter)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

// The reference: one advance over the whole text, shaped as one line.
void BM_ReferenceAdvanceOfWholeText(benchmark::State &state) {
    const QString text = plainTextOf(textOf(int(state.range(0))));
    const QFontMetricsF metrics(textFont());
    for (auto _ : state)
        benchmark::DoNotOptimize(metrics.horizontalAdvance(text));
}
BENCHMARK(BM_ReferenceAdvanceOfWholeText)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

// A "word" without a break opportunity (a pasted key, a long link): every line breaks between
// graphemes.
void BM_LayoutWordWithoutSpaces(benchmark::State &state) {
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789+/");
    QString word;
    for (qsizetype i = 0; i < state.range(0); ++i)
        word += alphabet.at(i * 7 % alphabet.size());
    const std::vector<rich_text::TitleRun> runs = {{.text = word}};
    const QFont font = textFont();
    for (auto _ : state)
        benchmark::DoNotOptimize(mindmap::layoutTitle(runs, font, lineWidth).lines.data());
}
BENCHMARK(BM_LayoutWordWithoutSpaces)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

// Three lines of the 1 MB text, the last ending in an ellipsis.
void BM_LayoutWithLineLimit(benchmark::State &state) {
    const auto runs = textOf(int(state.range(0)));
    const QFont font = textFont();
    for (auto _ : state) {
        const mindmap::TitleLayout layout = mindmap::layoutTitle(runs, font, lineWidth, 3);
        benchmark::DoNotOptimize(layout.lines.data());
    }
}
BENCHMARK(BM_LayoutWithLineLimit)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
