#include "lib/delta/delta.h"
#include "lib/rich_text/math_payload.h"
#include "lib/rich_text/title_delta.h"
#include "lib/tex/tex.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "support/drain_events.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

using mindmap::layoutTitle;
using mindmap::TitleDeltaRenderer;
using mindmap::TitleLayout;
using mindmap::TitleOverflow;
using mindmap::TitlePiece;

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();
constexpr double width = 240;

struct Formula {
    QString latex;
    std::optional<double> pixelSize;
};

// A title delta as the title editor writes it: texts and formulas, then the closing line feed.
QString titleDelta(const std::vector<std::variant<QString, Formula>> &parts) {
    delta::Delta document;
    for (const auto &part : parts) {
        if (const auto *text = std::get_if<QString>(&part))
            document.insert(*text);
        else
            document.insertEmbed(rich_text::buildMathBlockEmbed(std::get<Formula>(part).latex,
                                                                std::get<Formula>(part).pixelSize));
    }
    document.insert(QStringLiteral("\n"));
    return QString::fromStdString(document.toJsonText());
}

const QString shortTitle = titleDelta(
    {QStringLiteral("求 "), Formula{QStringLiteral("x^2"), 20}, QStringLiteral(" 的最小值")});
const QString longTitle = titleDelta(
    {QStringLiteral("已知函数 f(x) = "), Formula{QStringLiteral("\\frac{x^2+1}{x-1}"), {}},
     QStringLiteral("，求 f(x) 在区间 "), Formula{QStringLiteral("(1, +\\infty)"), 20},
     QStringLiteral(" 上的最小值，并说明取得最小值时 x 的取值。")});

QFont textFont(int pixelSize = 16) {
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

TitleLayout layoutOf(const QString &title, double atWidth, std::optional<int> maxLines = {},
                     TitleOverflow overflow = TitleOverflow::ellipsis) {
    return layoutTitle(rich_text::titleRuns(title), textFont(), atWidth, maxLines, overflow);
}

// What the layout shows, formulas as "{latex}", without white space (lines break at spaces).
QString shownText(const TitleLayout &layout) {
    QString shown;
    for (const auto &line : layout.lines)
        for (const TitlePiece &piece : line.pieces)
            shown += piece.kind == TitlePiece::Kind::formula ? "{" + piece.latex + "}" : piece.text;
    shown.remove(QRegularExpression(QStringLiteral("\\s")));
    return shown;
}

// ---- Layout: line limit x overflow x title -----------------------------------------------------

using LimitCase = std::tuple<std::optional<int>, TitleOverflow, bool /*long title*/>;

class TitleLayoutLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TitleLayoutLimits, LinesCutAndOverflow) {
    const auto [maxLines, overflow, isLong] = GetParam();
    const QString title = isLong ? longTitle : shortTitle;
    const TitleLayout natural = layoutOf(title, unbounded);
    const TitleLayout unlimited = layoutOf(title, width);
    const TitleLayout layout = layoutOf(title, width, maxLines, overflow);

    // The premises: the short title fits on a line, the long one needs more than two.
    ASSERT_EQ(natural.lines.size(), 1u);
    ASSERT_EQ(natural.contentWidth() > width, isLong);
    ASSERT_EQ(unlimited.lines.size() > 2, isLong);
    // Wrapping loses nothing and every wrapped line fits.
    EXPECT_EQ(shownText(unlimited), shownText(natural));
    EXPECT_FALSE(unlimited.cut());
    for (const auto &line : unlimited.lines)
        EXPECT_LE(line.width, width + 0.5);
    for (const auto &line : layout.lines)
        for (const TitlePiece &piece : line.pieces)
            EXPECT_NE(piece.kind, TitlePiece::Kind::formulaError) << piece.latex.toStdString();

    const std::size_t shown =
        std::min<std::size_t>(maxLines.value_or(1000), unlimited.lines.size());
    ASSERT_EQ(layout.lines.size(), shown);
    const bool cut = unlimited.lines.size() > shown;
    EXPECT_EQ(layout.cut(), cut);
    // Lines above the last one break as without a limit.
    for (std::size_t i = 0; i + 1 < shown; ++i)
        EXPECT_EQ(shownText({.lines = {layout.lines[i]}}),
                  shownText({.lines = {unlimited.lines[i]}}));

    const auto &last = layout.lines.back();
    const bool endsInEllipsis =
        !last.pieces.empty() && last.pieces.back().text == QStringLiteral("…");
    EXPECT_EQ(endsInEllipsis, cut && overflow == TitleOverflow::ellipsis);
    // The ellipsis closes a start of the title that fits.
    if (cut && overflow == TitleOverflow::ellipsis) {
        EXPECT_LE(last.width, width + 0.5);
        EXPECT_TRUE(shownText(natural).startsWith(shownText(layout).chopped(1)));
    }
    // Fading and visible text run on: the last line holds the rest of the title.
    if (cut && overflow != TitleOverflow::ellipsis) {
        EXPECT_GT(last.width, width);
        EXPECT_TRUE(shownText(natural).endsWith(shownText({.lines = {last}})));
    }

    // Lines stack without gaps and are at least a line of text tall.
    double top = 0;
    for (const auto &line : layout.lines) {
        EXPECT_DOUBLE_EQ(line.top, top);
        EXPECT_GE(line.height, QFontMetricsF(textFont()).height());
        top += line.height;
    }
    EXPECT_DOUBLE_EQ(layout.height(), top);
}

std::string limitCaseName(const ::testing::TestParamInfo<LimitCase> &param) {
    const auto [maxLines, overflow, isLong] = param.param;
    const char *overflows[] = {"Ellipsis", "Fade", "Visible"};
    return (maxLines ? "Max" + std::to_string(*maxLines) : std::string("NoLimit")) +
           overflows[int(overflow)] + (isLong ? "Long" : "Short");
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TitleLayoutLimits,
    ::testing::Combine(
        ::testing::Values(std::optional<int>(1), std::optional<int>(2), std::optional<int>()),
        ::testing::Values(TitleOverflow::ellipsis, TitleOverflow::fade, TitleOverflow::visible),
        ::testing::Bool()),
    limitCaseName);

// ---- Layout: where lines break and what sits where -------------------------------------------

TEST(TitleLayoutBreaks, WordsWholeCjkAnywhereLongWordsAndLineFeeds) {
    const QFontMetricsF metrics(textFont());
    struct Row {
        const char *name;
        QString title;
        double width;
        QStringList lines;
    };
    const Row rows[] = {
        {"words stay whole",
         QStringLiteral("alpha beta gamma delta"),
         metrics.horizontalAdvance(QStringLiteral("alpha beta gam")),
         {QStringLiteral("alpha beta"), QStringLiteral("gamma delta")}},
        {"CJK breaks between any two characters",
         QStringLiteral("函数的单调性与极值"),
         metrics.horizontalAdvance(QStringLiteral("函数的单")) + 1,
         {QStringLiteral("函数的单"), QStringLiteral("调性与极"), QStringLiteral("值")}},
        // Digits: all of one width.
        {"a word wider than the line breaks inside",
         QStringLiteral("ab 0123456789"),
         metrics.horizontalAdvance(QStringLiteral("01234")) + 1,
         {QStringLiteral("ab"), QStringLiteral("01234"), QStringLiteral("56789")}},
        {"a line feed ends a line",
         QStringLiteral("甲\n\n乙"),
         unbounded,
         {QStringLiteral("甲"), QString(), QStringLiteral("乙")}},
        {"no break before closing punctuation",
         QStringLiteral("一二三，四"),
         metrics.horizontalAdvance(QStringLiteral("一二三")) + 1,
         {QStringLiteral("一二"), QStringLiteral("三，四")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QStringList lines;
        for (const auto &line : layoutOf(row.title, row.width).lines) {
            lines.append(QString());
            for (const TitlePiece &piece : line.pieces)
                lines.back() += piece.text;
        }
        EXPECT_EQ(lines, row.lines);
    }
}

TEST(TitleLayoutBreaks, FormulasAreWholeMiddleAlignedAndSizedByTheirPayload) {
    // A formula wider than the line takes a line of its own, whole; the text goes round it.
    const QString wide = titleDelta({QStringLiteral("设 "),
                                     Formula{QStringLiteral("a_1+a_2+a_3+a_4+a_5+a_6+a_7"), 24},
                                     QStringLiteral(" 为和")});
    const TitleLayout layout = layoutOf(wide, 120);
    ASSERT_EQ(layout.lines.size(), 3u);
    ASSERT_EQ(layout.lines[1].pieces.size(), 1u);
    const TitlePiece &formula = layout.lines[1].pieces[0];
    ASSERT_EQ(formula.kind, TitlePiece::Kind::formula);
    EXPECT_GT(layout.lines[1].width, 120);

    // The payload's size is the formula's; the text keeps the style's.
    const tex::Formula expected = tex::layout(formula.latex, 24);
    EXPECT_DOUBLE_EQ(formula.width, expected.width());
    EXPECT_DOUBLE_EQ(formula.ascent, expected.ascent());
    EXPECT_EQ(formula.font.pixelSize(), 24);
    EXPECT_EQ(layout.lines[0].pieces[0].font.pixelSize(), 16);
    // Without a size the formula takes the text's.
    const TitleLayout plain = layoutOf(titleDelta({Formula{QStringLiteral("x^2"), {}}}), unbounded);
    EXPECT_DOUBLE_EQ(plain.lines[0].pieces[0].width,
                     tex::layout(QStringLiteral("x^2"), 16).width());

    // On a shared line the formula's box and the text's box have the same middle.
    const TitleLayout shared = layoutOf(shortTitle, unbounded);
    ASSERT_EQ(shared.lines[0].pieces.size(), 3u);
    const auto middleOf = [](const TitlePiece &piece) {
        return piece.origin.y() - piece.ascent + (piece.ascent + piece.descent) / 2;
    };
    EXPECT_NEAR(middleOf(shared.lines[0].pieces[1]), middleOf(shared.lines[0].pieces[0]), 1e-9);
    EXPECT_NEAR(middleOf(shared.lines[0].pieces[1]), shared.lines[0].height / 2, 1e-9);
    // Pieces follow each other without gaps.
    EXPECT_DOUBLE_EQ(shared.lines[0].pieces[1].origin.x(), shared.lines[0].pieces[0].width);
}

TEST(TitleLayoutBreaks, AFormulaThatDoesNotParseIsTheErrorTextInTheTextStyle) {
    const TitleLayout layout = layoutOf(
        titleDelta({QStringLiteral("错误 "), Formula{QStringLiteral("\\frac{1"), 30}}), unbounded);
    ASSERT_EQ(layout.lines[0].pieces.size(), 2u);
    const TitlePiece &error = layout.lines[0].pieces[1];
    EXPECT_EQ(error.kind, TitlePiece::Kind::formulaError);
    EXPECT_EQ(error.text, mindmap::titleFormulaErrorText);
    EXPECT_EQ(error.font.pixelSize(), 16);
    EXPECT_DOUBLE_EQ(error.width,
                     QFontMetricsF(textFont()).horizontalAdvance(mindmap::titleFormulaErrorText));
}

// ---- Painting the overflow -------------------------------------------------------------------

// The largest alpha in columns [from, to) of the image.
int inkIn(const QImage &image, int from, int to) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(0, from); x < std::min(to, image.width()); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)));
    return most;
}

TEST(TitlePainting, OverflowClipsFadesOrRunsOn) {
    constexpr int left = 10;
    constexpr int box = 150;
    // The image of the layout's last line, drawn with its top left at (left, 0).
    const auto lastLineOf = [](const TitleLayout &layout) {
        const auto &last = layout.lines.back();
        QImage image(700, int(std::ceil(layout.height())) + 20,
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            mindmap::paintTitle(painter, layout, QPointF(left, 10), Qt::black);
        }
        return image.copy(0, int(10 + last.top), image.width(), int(std::ceil(last.height)));
    };
    for (const int maxLines : {1, 2}) {
        SCOPED_TRACE(maxLines);
        for (const auto &[overflow, inkBeyondTheBox] :
             {std::pair{TitleOverflow::ellipsis, false}, std::pair{TitleOverflow::fade, false},
              std::pair{TitleOverflow::visible, true}}) {
            SCOPED_TRACE(int(overflow));
            const QImage line = lastLineOf(layoutOf(longTitle, box, maxLines, overflow));
            EXPECT_EQ(inkIn(line, left + box + 2, line.width()) > 0, inkBeyondTheBox);
            EXPECT_GE(inkIn(line, left, left + box / 2), 200);
        }
        // Where the line runs on at full ink, the faded one has almost none.
        TitleLayout faded = layoutOf(longTitle, box, maxLines, TitleOverflow::fade);
        const int fadedEnd = inkIn(lastLineOf(faded), left + box - 3, left + box);
        faded.overflow = TitleOverflow::visible;
        const int fullEnd = inkIn(lastLineOf(faded), left + box - 3, left + box);
        EXPECT_GT(fullEnd, 150);
        EXPECT_LT(fadedEnd, fullEnd / 4);
    }
}

// ---- The widget ------------------------------------------------------------------------------

QImage paintAt(TitleDeltaRenderer &renderer, int atWidth) {
    renderer.resize(atWidth, std::max(1, renderer.heightForWidth(atWidth)));
    QImage image(renderer.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    renderer.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST(TitleDeltaRenderer, HeightFollowsWidthAndTheLineLimit) {
    std::vector<int> heights;
    for (const std::optional<int> maxLines :
         {std::optional<int>(1), std::optional<int>(2), std::optional<int>()}) {
        TitleDeltaRenderer renderer(longTitle, {.maxLines = maxLines});
        renderer.setFont(textFont());
        EXPECT_TRUE(renderer.hasHeightForWidth());
        EXPECT_EQ(renderer.heightForWidth(width),
                  int(std::ceil(renderer.titleLayout(width).height())));
        // Wide enough for the title on one line, it needs one line's height.
        EXPECT_EQ(renderer.heightForWidth(renderer.sizeHint().width()),
                  renderer.sizeHint().height());
        heights.push_back(renderer.heightForWidth(width));
    }
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);

    // In a layout it gets the height of its lines at the width it is given.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *renderer = new TitleDeltaRenderer(longTitle);
    renderer->setFont(textFont());
    column->addWidget(renderer);
    column->addStretch();
    window.resize(int(width), 400);
    window.show();
    test_support::drainEvents();
    EXPECT_EQ(renderer->width(), int(width));
    EXPECT_EQ(renderer->height(), heights[2]);

    // An empty title takes no room and draws nothing.
    for (const QString &empty : {QString(), QStringLiteral("[]"), titleDelta({})}) {
        TitleDeltaRenderer nothing(empty);
        EXPECT_EQ(nothing.sizeHint(), QSize(0, 0));
        EXPECT_EQ(nothing.heightForWidth(200), 0);
        EXPECT_EQ(inkIn(paintAt(nothing, 200), 0, 200), 0);
    }
}

TEST(TitleDeltaRenderer, TheStyleMergesOverTheWidgetFontAndTheThemeForeground) {
    const QColor red(220, 20, 20);
    struct Row {
        const char *name;
        std::optional<int> pixelSize;
        std::optional<QColor> color;
    };
    for (const Row &row : {Row{"no style", {}, {}}, Row{"size", 22, {}}, Row{"colour", {}, red},
                           Row{"both", 22, red}}) {
        SCOPED_TRACE(row.name);
        QWidget window;
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::dark), false);
        auto *renderer = new TitleDeltaRenderer(shortTitle, &window);
        QFont ambient = textFont();
        ambient.setItalic(true);
        renderer->setFont(ambient);
        if (row.pixelSize || row.color) {
            mindmap::TitleTextStyle style;
            if (row.pixelSize)
                style.font.setPixelSize(*row.pixelSize);
            style.color = row.color;
            renderer->setTextStyle(style);
        }
        const QFont font = renderer->effectiveFont();
        EXPECT_EQ(font.pixelSize(), row.pixelSize.value_or(16));
        EXPECT_TRUE(font.italic());
        EXPECT_EQ(font.family(), ambient.family());
        const QColor expected = row.color.value_or(ui::themeOf(renderer).foreground);
        EXPECT_EQ(renderer->effectiveColor(), expected);

        // Text takes the style's size, the formula its payload's.
        const TitleLayout layout = renderer->titleLayout(unbounded);
        EXPECT_EQ(layout.lines[0].pieces[0].font.pixelSize(), row.pixelSize.value_or(16));
        EXPECT_EQ(layout.lines[0].pieces[1].font.pixelSize(), 20);

        // Drawn in the effective colour.
        const QImage image = paintAt(*renderer, renderer->sizeHint().width());
        int matching = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255 && QColor(image.pixel(x, y)) == expected)
                    ++matching;
        EXPECT_GT(matching, 10);
    }
}

// Records what the formula layer is asked to draw, at a fixed width per formula.
struct RecordingFormulas {
    QStringList painted;
    QList<int> pixelSizes;

    RecordingFormulas() {
        mindmap::setTitleFormulaPainter(
            {.width = [](const QString &, const QFont &) { return 30.0; },
             .paint =
                 [this](QPainter &, const QString &latex, const QFont &font, const QPointF &,
                        const QColor &) {
                     painted.push_back(latex);
                     pixelSizes.push_back(font.pixelSize());
                 }});
    }
    ~RecordingFormulas() { mindmap::setTitleFormulaPainter({}); }
};

TEST(TitleDeltaRenderer, DrawsFormulasInlineThroughTheFormulaLayer) {
    RecordingFormulas formulas;
    TitleDeltaRenderer renderer(shortTitle, {.maxLines = 1});
    renderer.setFont(textFont(14));
    const QFontMetricsF metrics(textFont(14));
    EXPECT_EQ(renderer.sizeHint().width(),
              int(std::ceil(metrics.horizontalAdvance(QStringLiteral("求 ")) + 30 +
                            metrics.horizontalAdvance(QStringLiteral(" 的最小值")))));
    paintAt(renderer, renderer.sizeHint().width());
    EXPECT_EQ(formulas.painted, QStringList{QStringLiteral("x^2")});
    EXPECT_EQ(formulas.pixelSizes, QList<int>{20});

    // Too narrow for the formula on the one line: the line ends in an ellipsis before it.
    formulas.painted.clear();
    paintAt(renderer, int(metrics.horizontalAdvance(QStringLiteral("求 ")) + 10));
    EXPECT_TRUE(formulas.painted.isEmpty());

    // A marker in a plain title is a formula too.
    formulas.painted.clear();
    TitleDeltaRenderer marked(QStringLiteral("a [[math:x%2By]] b"));
    paintAt(marked, 400);
    EXPECT_EQ(formulas.painted, QStringList{QStringLiteral("x+y")});
}

// ---- Layout: every line measured as it is drawn ----------------------------------------------

// Formulas as the layout reads them: one object character, 30 px wide under RecordingFormulas.
constexpr QChar formulaMark(u'\uFFFC');

QStringView withoutTrailingSpaces(QStringView text) {
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// Texts between formulas are shaped whole, as they are drawn.
double drawnWidth(QStringView line, const QFontMetricsF &metrics) {
    double total = 0;
    for (QStringView part : line.split(formulaMark))
        total += metrics.horizontalAdvance(part.toString());
    return total + 30 * double(line.count(formulaMark));
}

// The paragraphs the runs make: formulas as marks, split at line feeds ("\r\n" as one).
QStringList paragraphsOf(const std::vector<rich_text::TitleRun> &runs) {
    QString text;
    for (const auto &run : runs)
        text += run.kind == rich_text::TitleRun::Kind::formula ? QString(formulaMark) : run.text;
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
}

// A title from a text in which formula marks stand for formulas and "[embed]" for an image.
std::vector<rich_text::TitleRun> runsOf(const QString &text) {
    delta::Delta document;
    static const QRegularExpression objects(QStringLiteral("\uFFFC|\\[embed\\]"));
    qsizetype at = 0;
    for (auto found = objects.globalMatch(text); found.hasNext();) {
        const auto match = found.next();
        if (match.capturedStart() > at)
            document.insert(text.mid(at, match.capturedStart() - at));
        document.insertEmbed(match.captured() == QStringLiteral("[embed]")
                                 ? delta::Json{{"image", "a.png"}}
                                 : rich_text::buildMathBlockEmbed(QStringLiteral("x^2"), {}));
        at = match.capturedEnd();
    }
    document.insert(text.mid(at) + QStringLiteral("\n"));
    return rich_text::titleRuns(QString::fromStdString(document.toJsonText()));
}

// A line as breaking sees it: [from, end) of its paragraph, shown without the trailing spaces.
struct ExpectedLine {
    qsizetype paragraph = 0;
    qsizetype from = 0;
    qsizetype end = 0;
};

// What a greedy breaker finds when it measures every candidate line whole: the line ends at the
// last break opportunity at which it fits, else after as many graphemes as fit, at least one.
std::vector<ExpectedLine> expectedLines(const QStringList &paragraphs, double atWidth,
                                        const QFontMetricsF &metrics) {
    std::vector<ExpectedLine> lines;
    for (qsizetype index = 0; index < paragraphs.size(); ++index) {
        const QString &text = paragraphs[index];
        if (text.isEmpty()) {
            lines.push_back({index, 0, 0});
            continue;
        }
        QList<qsizetype> breaks;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
        for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary())
            breaks.push_back(at);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        for (qsizetype from = 0; from < text.size();) {
            const auto fits = [&](qsizetype to, bool trimmed) {
                const QStringView line = QStringView(text).mid(from, to - from);
                return drawnWidth(trimmed ? withoutTrailingSpaces(line) : line, metrics) <=
                       atWidth + 0.5;
            };
            qsizetype end = from;
            for (auto at = std::upper_bound(breaks.begin(), breaks.end(), from);
                 at != breaks.end() && fits(*at, true); ++at)
                end = *at;
            if (end == from) {
                graphemes.setPosition(from);
                end = graphemes.toNextBoundary();
                for (qsizetype next = graphemes.toNextBoundary(); next != -1 && fits(next, false);
                     next = graphemes.toNextBoundary())
                    end = next;
            }
            lines.push_back({index, from, end});
            from = end;
        }
    }
    return lines;
}

// The last line a limit allows: the rest of its paragraph when that fits and nothing follows;
// else the longest start of the rest, cut between graphemes, that leaves room for "…", then "…".
QString expectedLastLine(QStringView rest, bool more, double atWidth,
                         const QFontMetricsF &metrics) {
    rest = withoutTrailingSpaces(rest);
    if (!more && drawnWidth(rest, metrics) <= atWidth + 0.5)
        return rest.toString();
    const QString ellipsis = QStringLiteral("…");
    const double room = atWidth - metrics.horizontalAdvance(ellipsis) + 0.5;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, rest.toString());
    qsizetype kept = 0;
    for (qsizetype next = graphemes.toNextBoundary();
         next != -1 && drawnWidth(rest.left(next), metrics) <= room;
         next = graphemes.toNextBoundary())
        kept = next;
    QString shown = withoutTrailingSpaces(rest.left(kept)).toString();
    if (metrics.horizontalAdvance(ellipsis) <= atWidth + 0.5)
        shown += ellipsis;
    return shown;
}

QString textOf(const mindmap::TitleLine &line) {
    QString text;
    for (const TitlePiece &piece : line.pieces)
        text += piece.kind == TitlePiece::Kind::formula ? QString(formulaMark) : piece.text;
    return text;
}

// Lines are found from widths added up run by run, but each must break where measuring it whole
// says, at every width: in Latin words with kerned pairs, CJK with its punctuation rules, words
// longer than any line, formulas and embeds between texts, marks and emoji, runs of spaces, line
// feeds, and texts long enough to be read a part at a time.
TEST(TitleLayoutBreaks, EveryLineBreaksWhereMeasuringItWholeSays) {
    RecordingFormulas formulas;
    const QFont font = textFont();
    const QFontMetricsF metrics(font);
    const QString latin = QStringLiteral(
        "The quick brown fox jumps over the lazy dog; AVA WAVE To Ty Wa kerning, \"quoted\" "
        "(parenthesised) words - and dashes. ");
    const QString cjk = QStringLiteral("已知函数的单调性与极值，求参数的取值范围。在区间上讨论导数"
                                       "的符号，并说明理由；「引号」（括号）");
    const struct {
        const char *name;
        QString text;
    } rows[] = {
        {"Latin words", latin.repeated(5)},
        {"CJK", cjk.repeated(6)},
        // Longer than the stretch of text whose break opportunities are read at once.
        {"a long paragraph", (latin + cjk + QStringLiteral("(  12,345.67  )  ")).repeated(40)},
        {"words without spaces",
         QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis https://example.com/") +
             QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789").repeated(12) +
             QStringLiteral(" end")},
        {"formulas and embeds",
         QStringLiteral("设 \uFFFC 与 \uFFFC\uFFFC 的和为[embed]，求\uFFFC的最小值 x\uFFFCy ")
             .repeated(8)},
        {"mixed scripts and numbers",
         QStringLiteral("第3章 Chapter 3：函数 f(x)=x²+1 的 minimum value 是 1,000.25 元（约 "
                        "$1,234）。")
             .repeated(6)},
        {"line feeds", QStringLiteral("first line\nthe second paragraph is a little longer than "
                                      "the first\r\n\n  indented after an empty one")},
        {"marks, emoji and runs of spaces",
         QStringLiteral(
             "e\u0301te\u0301    naïve café 👍🏽👨‍👩‍👧 🇨🇳🇺🇸   ") +
             QStringLiteral("a\u0301\u0302").repeated(150) + QStringLiteral("   end")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<rich_text::TitleRun> runs = runsOf(row.text);
        const QStringList paragraphs = paragraphsOf(runs);
        for (double atWidth = 1; atWidth < 420; atWidth += 13) {
            SCOPED_TRACE(atWidth);
            const std::vector<ExpectedLine> expected = expectedLines(paragraphs, atWidth, metrics);
            const auto shown = [&](const ExpectedLine &line) {
                return withoutTrailingSpaces(QStringView(paragraphs[line.paragraph])
                                                 .mid(line.from, line.end - line.from))
                    .toString();
            };
            QStringList wanted;
            for (const ExpectedLine &line : expected)
                wanted.append(shown(line));
            QStringList lines;
            for (const auto &line : layoutTitle(runs, font, atWidth).lines) {
                lines.append(textOf(line));
                EXPECT_DOUBLE_EQ(line.width, drawnWidth(lines.back(), metrics));
            }
            ASSERT_EQ(lines, wanted);

            // With a limit the lines above the last break alike; the last holds the rest of its
            // paragraph, elided to what fits, or, where it fades, as far as lines of that width
            // can show of the paragraph, then "…".
            for (const int maxLines : {1, 2, 3}) {
                for (const TitleOverflow overflow :
                     {TitleOverflow::ellipsis, TitleOverflow::fade}) {
                    SCOPED_TRACE(::testing::Message()
                                 << maxLines << " lines, overflow " << int(overflow));
                    const TitleLayout limited =
                        layoutTitle(runs, font, atWidth, maxLines, overflow);
                    QStringList shownLines;
                    for (const auto &line : limited.lines)
                        shownLines.append(textOf(line));
                    if (expected.size() <= std::size_t(maxLines)) {
                        EXPECT_EQ(shownLines, wanted);
                        EXPECT_FALSE(limited.cut());
                        continue;
                    }
                    const ExpectedLine &last = expected[std::size_t(maxLines) - 1];
                    const QStringView rest = withoutTrailingSpaces(
                        QStringView(paragraphs[last.paragraph]).mid(last.from));
                    const bool more = last.paragraph + 1 < paragraphs.size();
                    QString runOn = rest.toString();
                    const qsizetype shownLength = maxLines * ui::lineTextLength(atWidth);
                    if (paragraphs[last.paragraph].size() > shownLength)
                        runOn = paragraphs[last.paragraph].mid(last.from, shownLength - last.from) +
                                QStringLiteral("…");
                    QStringList want = wanted.mid(0, maxLines - 1);
                    want.append(overflow == TitleOverflow::ellipsis
                                    ? expectedLastLine(rest, more, atWidth, metrics)
                                    : runOn);
                    EXPECT_EQ(shownLines, want);
                    EXPECT_EQ(limited.cut(), more || drawnWidth(rest, metrics) > atWidth + 0.5);
                }
            }
        }
    }
}

// ---- Layout: titles from outside are bounded before they are shaped --------------------------

// Characters that draw almost nothing cost seconds to shape by the hundred thousand: a title
// shows only a few of each run of them, and no more of its text than its lines can hold,
// wherever it is laid out. Ordinary titles show whole.
TEST(TitleLayoutBounds, RunsOfMarksAndControlsAndLongTextAreCutBeforeShaping) {
    const QString accents = QString(QChar(0x0301)).repeated(100'000);
    // The same marks as inserts of their own, their attributes alternating: a bound taken one
    // insert at a time would keep them all.
    delta::Delta split;
    split.insert(QStringLiteral("a"));
    for (int i = 0; i < 1'000; ++i)
        split.insert(QString(QChar(0x0301)), i % 2 ? delta::Json{{"bold", true}} : delta::Json());
    split.insert(QStringLiteral("\n"));
    const struct {
        const char *name;
        QString title;
        qsizetype mostShown;  // UTF-16 units of the laid-out text, at any width and limit
    } hostile[] = {
        {"one grapheme of 100,000 accents", titleDelta({QStringLiteral("a") + accents}),
         1 + ui::zeroWidthRunLength + 1},
        {"100,000 zero-width joiners", titleDelta({QString(QChar(0x200D)).repeated(100'000)}),
         ui::zeroWidthRunLength + 1},
        // Closed again at the end, so that nothing after the title turns.
        {"100,000 right-to-left overrides", titleDelta({QString(QChar(0x202E)).repeated(100'000)}),
         2 * ui::zeroWidthRunLength + 1},
        {"accents split over 1,000 inserts", QString::fromStdString(split.toJsonText()),
         1 + ui::zeroWidthRunLength + 1},
    };
    const auto laidOutLength = [](const TitleLayout &layout) {
        qsizetype length = 0;
        for (const auto &line : layout.lines)
            for (const TitlePiece &piece : line.pieces)
                length += piece.text.size();
        return length;
    };
    const struct {
        const char *name;
        double width;
        std::optional<int> maxLines;
        TitleOverflow overflow;
    } layouts[] = {
        {"natural width, one line (a chip measuring)", unbounded, 1, TitleOverflow::ellipsis},
        {"natural width, no limit", unbounded, {}, TitleOverflow::ellipsis},
        {"one line, ellipsis (a chip drawing)", width, 1, TitleOverflow::ellipsis},
        {"two lines, fading", width, 2, TitleOverflow::fade},
        {"wrapping without a limit", width, {}, TitleOverflow::visible},
    };
    for (const auto &title : hostile) {
        SCOPED_TRACE(title.name);
        const std::vector<rich_text::TitleRun> runs = rich_text::titleRuns(title.title);
        for (const auto &at : layouts) {
            SCOPED_TRACE(at.name);
            const TitleLayout layout =
                layoutTitle(runs, textFont(), at.width, at.maxLines, at.overflow);
            EXPECT_EQ(layout.lines.size(), 1u);
            EXPECT_GT(laidOutLength(layout), 0);
            EXPECT_LE(laidOutLength(layout), title.mostShown);
        }
    }

    // A long ordinary title shows what a line holds, wherever a line has no width to stop at.
    const QString words = QStringLiteral("函数的单调性与极值 abc ").repeated(10'000);
    const TitleLayout natural = layoutOf(titleDelta({words}), unbounded, 1);
    ASSERT_EQ(natural.lines.size(), 1u);
    EXPECT_LE(laidOutLength(natural), ui::lineTextLength(unbounded) + 1);
    EXPECT_EQ(natural.lines[0].pieces.back().text.back(), QChar(0x2026));
    EXPECT_TRUE(words.startsWith(natural.lines[0].pieces.front().text.chopped(1)));
    // Wrapping without a limit, every line of it shows.
    const QString wrapped = words.left(5'000);
    EXPECT_EQ(shownText(layoutOf(titleDelta({wrapped}), width)),
              QString(wrapped).remove(QLatin1Char(' ')));
}

// A view without a line limit of its own lays out at most wrappedTitleLineLimit lines of a title
// of any length (100,000 units of Chinese, of emoji with skin tones, of mixed text), the last
// closed with an ellipsis, its height and natural size bounded alike; a short title shows whole
// on its line; where a reader asked for the whole, every line shows.
TEST(TitleDeltaRenderer, AWrappingViewLaysOutABoundedStartOfAnyTitle) {
    const struct {
        const char *name;
        QString text;
        bool cut;
    } rows[] = {
        {"100,000 Chinese characters", QStringLiteral("函数的单调性与极值").repeated(11'111), true},
        {"100,000 units of emoji with skin tones",
         QStringLiteral("\U0001F44D\U0001F3FD\U0001F44B\U0001F3FF\U0001F64C\U0001F3FB")
             .repeated(8'333),
         true},
        {"100,000 units of mixed text",
         QStringLiteral("很长的名字 abc \U0001F44D\U0001F3FD Zoe\u0308 ").repeated(5'000), true},
        {"a short title", QStringLiteral("求函数的最小值"), false},
    };
    const double viewWidth = 300;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TitleDeltaRenderer view(titleDelta({row.text}), {.overflow = TitleOverflow::visible});
        view.setFont(textFont());
        const TitleLayout layout = view.titleLayout(viewWidth);
        const double lineHeight = QFontMetricsF(textFont()).height();
        if (row.cut) {
            EXPECT_EQ(layout.lines.size(), std::size_t(mindmap::wrappedTitleLineLimit));
            EXPECT_TRUE(layout.cut());
            EXPECT_EQ(layout.lines.back().pieces.back().text, QStringLiteral("…"));
            const QString shown = shownText(layout);
            EXPECT_TRUE(shown.isValidUtf16());
            EXPECT_TRUE(QString(row.text).remove(QLatin1Char(' ')).startsWith(shown.chopped(1)));
        } else {
            EXPECT_EQ(layout.lines.size(), 1u);
            EXPECT_FALSE(layout.cut());
            EXPECT_EQ(shownText(layout), row.text);
        }
        const int mostHeight = int(std::ceil(mindmap::wrappedTitleLineLimit * (lineHeight + 1)));
        EXPECT_LE(view.heightForWidth(int(viewWidth)), mostHeight);
        EXPECT_LE(view.sizeHint().height(), mostHeight);
        for (const mindmap::TitleLine &line : layout.lines)
            EXPECT_LE(line.width, viewWidth + 1) << "no line runs on past the view's edge";
    }

    const QString words = QStringLiteral("函数的单调性与极值 ").repeated(400);
    TitleDeltaRenderer whole(titleDelta({words}), {.whole = true});
    whole.setFont(textFont());
    const TitleLayout all = whole.titleLayout(viewWidth);
    EXPECT_GT(all.lines.size(), std::size_t(mindmap::wrappedTitleLineLimit));
    EXPECT_FALSE(all.cut());
    EXPECT_EQ(shownText(all), QString(words).remove(QLatin1Char(' ')));
}

TEST(TitleLayoutBounds, OrdinaryTitlesShowWhole) {
    RecordingFormulas formulas;
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    const struct {
        const char *name;
        QString title;
        QString shown;  // as shownText gives it
    } rows[] = {
        {"CJK", titleDelta({QStringLiteral("已知函数的单调性与极值，求参数的取值范围。")}),
         QStringLiteral("已知函数的单调性与极值，求参数的取值范围。")},
        {"emoji joined by zero-width joiners, with skin tones and flags",
         titleDelta({QStringLiteral("家庭 ") + family + QStringLiteral(" 👍🏽 🇨🇳")}),
         QStringLiteral("家庭") + family + QStringLiteral("👍🏽🇨🇳")},
        {"accented letters, a few marks each",
         titleDelta({QStringLiteral("e\u0301te\u0301 ") +
                     QStringLiteral("a\u0301\u0302\u0303").repeated(20)}),
         QStringLiteral("e\u0301te\u0301") + QStringLiteral("a\u0301\u0302\u0303").repeated(20)},
        {"formulas between texts", longTitle,
         QStringLiteral(
             "已知函数f(x)={\\frac{x^2+1}{x-1}}，求f(x)在区间{(1,+\\infty)}上的最小值，并说明"
             "取得最小值时x的取值。")},
        // An object character written in the text stays text; the formula after it keeps its
        // place.
        {"an object character in the text",
         titleDelta(
             {QStringLiteral("a\uFFFCb "), Formula{QStringLiteral("y"), {}}, QStringLiteral(" c")}),
         QStringLiteral("a\uFFFCb{y}c")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shownText(layoutOf(row.title, unbounded)), row.shown);
        EXPECT_EQ(shownText(layoutOf(row.title, unbounded, 1)), row.shown);
        EXPECT_EQ(shownText(layoutOf(row.title, 120)), row.shown);
    }
}

// ---- Gallery ---------------------------------------------------------------------------------

// A thin frame shows where each title's box ends.
class Boxed : public QWidget {
public:
    explicit Boxed(QWidget *content) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(QPen(ui::themeOf(this).border, 1, Qt::DashLine));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

TEST(TitleDeltaRendererGallery, LimitsOverflowsErrorsLightAndDark) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString withError =
        titleDelta({QStringLiteral("公式无法解析时 "), Formula{QStringLiteral("\\frac{1"), 30},
                    QStringLiteral(" 仍显示其余文字")});
    const char *overflows[] = {"ellipsis", "fade", "visible"};
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        QWidget window;
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        column->setSpacing(6);
        const auto add = [&](const QString &caption, const QString &title,
                             mindmap::TitleRendererOptions options) {
            auto *label = new QLabel(caption);
            label->setTextFormat(Qt::PlainText);
            column->addWidget(label);
            auto *renderer = new TitleDeltaRenderer(title, std::move(options));
            renderer->setFont(textFont());
            auto *boxed = new Boxed(renderer);
            boxed->setFixedWidth(262);
            column->addWidget(boxed);
        };
        for (const int maxLines : {1, 2})
            for (const TitleOverflow overflow :
                 {TitleOverflow::ellipsis, TitleOverflow::fade, TitleOverflow::visible})
                add(QStringLiteral("maxLines %1, %2").arg(maxLines).arg(overflows[int(overflow)]),
                    longTitle, {.maxLines = maxLines, .overflow = overflow});
        add(QStringLiteral("no limit"), longTitle, {});
        add(QStringLiteral("short, maxLines 1"), shortTitle, {.maxLines = 1});
        add(QStringLiteral("formula error, maxLines 2"), withError, {.maxLines = 2});
        add(QStringLiteral("style: 20 px, primary colour"), shortTitle,
            {.style = mindmap::TitleTextStyle{
                 .font = textFont(20),
                 .color = ui::themeFor(ui::PaletteName::blue, brightness).primary}});
        add(QStringLiteral("empty title"), QString(), {});
        window.resize(300, column->totalHeightForWidth(300));
        window.show();
        test_support::drainEvents();
        QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        window.render(&image);
        const QString file =
            QStringLiteral("%1/titles-%2.png")
                .arg(folder, brightness == ui::Brightness::dark ? "dark" : "light");
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
}

}  // namespace
