// Formulas in an editor: the controller operations that insert, replace and find them, and the
// builders that draw them, in a real editor on the offscreen platform.

#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/theme.h"
#include "shared/formulas/math_embed.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using delta::Delta;
using formulas::MathEmbedSelection;
using rich_text::Controller;
using rich_text::Json;
using rich_text::TextSelection;

// A formula insert in the envelope, with a template id.
Json formula(const char *latex, const char *templateId) {
    // The two empty optionals leave out the size, which the gallery passes as 36.0 in the second
    // place, and one further field, so only LaTeX and template id reach the embed.
    return rich_text::buildMathBlockEmbed(QString::fromUtf8(latex), std::nullopt, std::nullopt,
                                          QString::fromUtf8(templateId));
}

// The formulas of a document in order: (offset, LaTeX, template id).
struct Found {
    // The offset counts document positions, where a formula takes up exactly one, so text after a
    // formula at 1 goes on at 2.
    qsizetype offset;
    QString latex;
    QString templateId;
    friend bool operator==(const Found &, const Found &) = default;
};
// Walks the inserts in document order and keeps those that decode as formulas; text and other
// embeds are skipped. A formula stored without a template id is listed with an empty string, so
// the tests can compare plain strings instead of optionals.
std::vector<Found> formulasOf(const Delta &document) {
    std::vector<Found> found;
    document.eachInsert([&](const delta::Op &op, qsizetype offset) {
        if (op.isEmbed())
            if (const auto data = rich_text::decodeMathInsert(op.embed.get()))
                found.push_back({offset, data->latex, data->templateId.value_or(QString())});
        // True lets the walk go on. The documents here start with text, so stopping at the first
        // insert would miss the formulas behind it.
        return true;
    });
    return found;
}

TEST(MathEmbedOperations, InsertingReplacesTheSelectionEitherWayAndPutsTheCaretAfter) {
    // In "abcd\n" the selection 1 to 3 covers "bc", so both directions must leave "a", the formula
    // and "d", with the formula at the lower end, 1, and the caret one position on, at 2. Without
    // a selection the formula goes in at 4, where the last line feed stood, and the caret lands at
    // 5, still before that line feed.
    const struct {
        const char *name;
        TextSelection selection;
        qsizetype at;
        qsizetype caret;
        QString text;
    } cases[] = {
        {"forward", {1, 3}, 1, 2, QStringLiteral("a\uFFFCd\n")},
        {"backward", {3, 1}, 1, 2, QStringLiteral("a\uFFFCd\n")},
        {"caret", TextSelection::collapsed(2), 2, 3, QStringLiteral("ab\uFFFCcd\n")},
        {"no selection: before the last line feed", TextSelection::none(), 4, 5,
         QStringLiteral("abcd\uFFFC\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case, because the insertion changes both the document and the
        // selection.
        Controller controller(Delta().insert(QStringLiteral("abcd\n")), c.selection);
        formulas::insertMathToEditor(controller, QStringLiteral("x^2"), std::nullopt);
        EXPECT_EQ(controller.document().plainText(), c.text);
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(c.caret));
        const auto found = formulasOf(controller.document());
        // Fatal, since the lines below index the first entry, which must not be done on an empty
        // list.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].offset, c.at);
        EXPECT_EQ(found[0].latex, QStringLiteral("x^2"));
        // A formula inserted without a template id gets a fresh one.
        EXPECT_FALSE(found[0].templateId.isEmpty());
    }
    // A default document without a selection: the formula must go in at 0 rather than at a
    // negative offset worked out from the missing selection.
    Controller empty;
    empty.updateSelection(TextSelection::none());
    formulas::insertMathToEditor(empty, QStringLiteral("y"), std::nullopt);
    EXPECT_EQ(formulasOf(empty.document()).at(0).offset, 0);
}

TEST(MathEmbedOperations, ReplacingKeepsTheTemplateIdItIsGiven) {
    // Offsets: "a" at 0, the formula at 1, "b" at 2 and the line feed at 3.
    Controller controller(Delta()
                              .insert(QStringLiteral("a"))
                              .insertEmbed(formula("x", "t-1"))
                              .insert(QStringLiteral("b\n")));
    // Run on the spot: the caret has to be set to 1 first, because the lookup reads the selection
    // from the controller and takes no offset.
    const auto selected = [&] {
        controller.updateSelection(TextSelection::collapsed(1));
        return formulas::findSelectedMathEmbed(controller);
    }();
    ASSERT_TRUE(selected);
    // The template id found above is handed back in. The new formula takes its id from this
    // argument, which is how it keeps its identity while LaTeX and size change.
    formulas::replaceMathInEditor(controller, selected->offset, QStringLiteral("x+1"), 20.0,
                                  std::nullopt, selected->templateId);
    // Comparing the whole list also shows that the old formula is gone and that no second one was
    // added beside it.
    EXPECT_EQ(formulasOf(controller.document()),
              (std::vector<Found>{{1, QStringLiteral("x+1"), QStringLiteral("t-1")}}));
    // The replaced formula still fills offset 1 only, so the caret moves from 1, before it, to 2,
    // after it.
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(2));
    EXPECT_EQ(
        rich_text::decodeMathInsert(controller.document().leafAt(1).op->embed.get())->fontSize,
        20.0);
}

TEST(MathEmbedOperations, TheSelectedFormulaIsTheOneAtTheSelectionsBase) {
    Controller controller(Delta()
                              .insert(QStringLiteral("a"))
                              .insertEmbed(formula("x", "t-1"))
                              .insert(QStringLiteral("b\n")));
    // Only the base counts, and it must be exactly 1. The selection {3, 1} covers the formula too,
    // but its base is on the line feed at 3, so nothing is found.
    const struct {
        TextSelection selection;
        bool found;
    } cases[] = {
        {TextSelection::collapsed(1), true},   // just before it
        {TextSelection::collapsed(2), false},  // just after it
        {{1, 3}, true},                        // a selection whose base lies on it
        {{3, 1}, false},                       // the other way round
        {TextSelection::collapsed(0), false},
        {TextSelection::none(), false},
    };
    // One controller serves all cases, as the lookup is only expected to read; each round
    // overwrites the selection of the one before.
    for (const auto &c : cases) {
        controller.updateSelection(c.selection);
        const auto selected = formulas::findSelectedMathEmbed(controller);
        EXPECT_EQ(selected.has_value(), c.found) << c.selection.base << "," << c.selection.extent;
        if (selected) {
            EXPECT_EQ(selected->offset, 1);
            EXPECT_EQ(selected->templateId, QStringLiteral("t-1"));
        }
    }
}

TEST(MathEmbedOperations, FindingAFormulaPrefersTheHintThenTheNearestThenTheEarlier) {
    // Offsets: x(t-1) at 1, x(t-2) at 3, y(t-3) at 5, x(t-4) at 7.
    Controller controller(Delta()
                              .insert(QStringLiteral("a"))
                              .insertEmbed(formula("x", "t-1"))
                              .insert(QStringLiteral("b"))
                              .insertEmbed(formula("x", "t-2"))
                              .insert(QStringLiteral("c"))
                              .insertEmbed(formula("y", "t-3"))
                              .insert(QStringLiteral("d"))
                              .insertEmbed(formula("x", "t-4"))
                              .insert(QStringLiteral("\n")));
    // Hint 2 is one away from the x at 1 and from the x at 3, so the earlier wins. Hint 6 is one
    // away from the y at 5 and from the x at 7, but y is the wrong LaTeX, so 7 is expected. With a
    // template id neither hint nor LaTeX matters: "t-9" finds nothing although an x sits right at
    // the hint, so there is no falling back to LaTeX.
    const struct {
        const char *name;
        const char *latex;
        qsizetype hint;
        std::optional<QString> templateId;
        std::optional<qsizetype> expected;
    } cases[] = {
        {"at the hint", "x", 3, std::nullopt, 3},
        {"equal distances: the earlier", "x", 2, std::nullopt, 1},
        {"the nearest", "x", 6, std::nullopt, 7},
        {"a hint past the end is clamped", "x", 100, std::nullopt, 7},
        {"by template id, ignoring equal LaTeX", "x", 1, QStringLiteral("t-4"), 7},
        {"a template id wins over the LaTeX asked", "zzz", 0, QStringLiteral("t-2"), 3},
        {"no such formula", "q", 0, std::nullopt, std::nullopt},
        {"no such template id", "x", 1, QStringLiteral("t-9"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formulas::findMathEmbedOffset(controller, QString::fromUtf8(c.latex), c.hint,
                                                c.templateId),
                  c.expected);
    }
}

TEST(MathEmbedOperations, TheBuilderListGetsAFormulaBuilderOnlyWhenItHasNone) {
    const auto math = std::make_shared<formulas::MathEmbedBuilder>();
    const auto unknown = std::make_shared<formulas::MathUnknownEmbedBuilder>();
    const rich_text::EmbedBuilders withMath = {unknown, math};
    // The formula builder is second in this list, so the check has to look at the whole list and
    // not just its head; the list comes back with the same builders in the same order.
    EXPECT_EQ(formulas::ensureMathEmbedBuilder(withMath), withMath);
    const auto added = formulas::ensureMathEmbedBuilder({unknown});
    ASSERT_EQ(added.size(), 2u);
    // The new builder goes in front, and the one already there keeps its place behind it.
    EXPECT_EQ(added[0]->key(), "math");
    EXPECT_EQ(added[1], unknown);
}

TEST(MathEmbedOperations, PlainTextCarriesFormulasAsMarkers) {
    const formulas::MathEmbedBuilder math;
    const formulas::MathUnknownEmbedBuilder unknown;
    const rich_text::EmbedValue value =
        rich_text::openEmbed(rich_text::buildMathBlockEmbed(QStringLiteral("a b")));
    // The LaTeX is percent-encoded inside the marker, so the space of "a b" becomes %20. Both
    // builders must write the same marker for the same value.
    EXPECT_EQ(math.toPlainText(value), QStringLiteral("[[math:a%20b]]"));
    EXPECT_EQ(unknown.toPlainText(value), QStringLiteral("[[math:a%20b]]"));
    // An embed that is no formula becomes the single character U+FFFC. The next check expects the
    // same for an embed with the right key whose payload holds no LaTeX.
    EXPECT_EQ(unknown.toPlainText({"image", "https://x/i.png"}), QString(QChar(u'\uFFFC')));
    EXPECT_EQ(math.toPlainText({"math", Json::object()}), QString(QChar(u'\uFFFC')));
}

// ---- in an editor

class MathEditorTest : public ::testing::Test {
protected:
    // Puts an editor with the given document into a shown window and paints it once, so that embed
    // rectangles can be asked for afterwards. It returns void because a fatal assertion can only
    // be used in such a function.
    void open(Delta document, bool readOnly, formulas::MathTap onTap = {}) {
        // A second call in the same test destroys the earlier window here, and with it the
        // controller and editor that are its children. Pointers taken from an earlier call must
        // not be used after this.
        window = std::make_unique<QWidget>();
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *layout = new QVBoxLayout(window.get());
        controller = new Controller(std::move(document), TextSelection::collapsed(0), window.get());
        controller->setReadOnly(readOnly);
        rich_text::EditorConfig config;
        // With the default, empty handler the builder has nothing to call on a tap, which is one
        // of the cases the framing test needs.
        config.embedBuilders = {std::make_shared<formulas::MathEmbedBuilder>(std::move(onTap))};
        config.unknownEmbedBuilder = std::make_shared<formulas::MathUnknownEmbedBuilder>();
        editor = new rich_text::Editor(controller, std::move(config), window.get());
        layout->addWidget(editor);
        window->resize(520, 260);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The picture is thrown away. Grabbing it makes the viewport paint now instead of whenever
        // the event loop gets to it, so the rectangles read next belong to a finished layout.
        editor->textEdit()->viewport()->grab();
    }
    // Gives the rectangle in viewport coordinates, as the clicks below use it without converting,
    // or an empty one when no embed sits at that offset.
    QRectF rectAt(qsizetype offset) const {
        const rich_text::EmbedNode *node = editor->mirror().embedAt(offset);
        return node ? editor->mirror().rectOf(node) : QRectF();
    }

    // Owns everything the two raw pointers below refer to; those are null until open has run.
    std::unique_ptr<QWidget> window;
    Controller *controller = nullptr;
    rich_text::Editor *editor = nullptr;
};

TEST_F(MathEditorTest, APlaceholderIsFramedOnlyWhereATapCanEditIt) {
    // Offsets: the placeholder at 0, the space at 1 and the ordinary formula at 2.
    const Delta document = Delta()
                               .insertEmbed(formula("\\square", "p"))
                               .insert(QStringLiteral(" "))
                               .insertEmbed(formula("x", "q"))
                               .insert(QStringLiteral("\n"));
    // The handler does nothing, as only its presence matters here; co_return makes the lambda a
    // coroutine, as its return type demands.
    const auto tap = [](QWidget *, Controller *, MathEmbedSelection) -> QCoro::Task<void> {
        co_return;
    };
    open(document, false, tap);
    const QRectF framed = rectAt(0);
    const QRectF plain = rectAt(2);
    // At the body size (16 px) a frame is at least 1.5 and 1.2 times that.
    EXPECT_GE(framed.width(), 24);
    EXPECT_GE(framed.height(), 19.2);
    // The minimum width is for the placeholder alone: an ordinary x keeps its natural width
    // although it can be tapped as well.
    EXPECT_LT(plain.width(), 16);

    // Each of the two conditions is taken away in turn: first the editor is read-only but has a
    // handler, then it is editable but has none. Below 20 means the 24 px minimum of the frame was
    // not applied.
    open(document, true, tap);
    EXPECT_LT(rectAt(0).width(), 20);
    open(document, false);
    EXPECT_LT(rectAt(0).width(), 20);
}

TEST_F(MathEditorTest, ATapFindsTheFormulaByItsTemplateIdAndHandsItOver) {
    std::vector<MathEmbedSelection> taps;
    const auto tap = [&taps](QWidget *context, Controller *target,
                             MathEmbedSelection selection) -> QCoro::Task<void> {
        EXPECT_NE(context, nullptr);
        EXPECT_NE(target, nullptr);
        // The body never suspends, so the selection is recorded by the time the simulated click
        // returns and can be checked straight away.
        taps.push_back(std::move(selection));
        co_return;
    };
    open(Delta()
             .insert(QStringLiteral("ab "))
             .insertEmbed(formula("\\frac{1}{2}", "t-7"))
             .insert(QStringLiteral("\n")),
         false, tap);
    // Three characters go in ahead of the formula after the editor has drawn it, moving it from 3
    // to 6. An offset remembered from the first drawing would now be out of date.
    controller->replaceText(0, 0, QStringLiteral("xyz"), std::nullopt);
    const QRectF rect = rectAt(6);
    // The center of an empty rectangle would send the click somewhere else, and the failure would
    // look like a broken handler.
    ASSERT_FALSE(rect.isEmpty());
    QTest::mouseClick(editor->textEdit()->viewport(), Qt::LeftButton, {}, rect.center().toPoint());
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].offset, 6);
    EXPECT_EQ(taps[0].latex, QStringLiteral("\\frac{1}{2}"));
    EXPECT_EQ(taps[0].templateId, QStringLiteral("t-7"));
    QTest::mouseMove(editor->textEdit()->viewport(), rect.center().toPoint());
    EXPECT_EQ(editor->textEdit()->viewport()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(MathEditorTest, AFormulaStandsOnTheTextBaselineAndErrorsShowTheirText) {
    open(Delta()
             .insert(QStringLiteral("文字 "))
             .insertEmbed(formula("\\frac{a}{b}", "f"))
             .insert(QStringLiteral(" "))
             .insertEmbed(formula("\\frac{", "e"))
             .insert(QStringLiteral(" "))
             .insertEmbed(Json{{"math", Json::object()}})
             .insert(QStringLiteral(" "))
             .insertEmbed(Json{{"mystery", "1"}})
             .insert(QStringLiteral("\n")),
         false);
    // Offsets: the fraction at 3, the unfinished LaTeX at 5, the formula without LaTeX at 7 and
    // the unknown embed at 9, with single spaces between them.
    const QRectF fraction = rectAt(3);
    const QTextBlock block = editor->textEdit()->document()->findBlock(3);
    // The position is relative to the block. Passing 3 unchanged works only because this block is
    // the first and starts at 0.
    const QTextLine line = block.layout()->lineForTextPosition(3);
    // Adds the top of the block, the line's place in it and the ascent to get the baseline in
    // document coordinates, then takes off the scroll offset to match the viewport coordinates of
    // the rectangles.
    const qreal baseline =
        editor->textEdit()->document()->documentLayout()->blockBoundingRect(block).top() +
        line.y() + line.ascent() - editor->textEdit()->verticalScrollBar()->value();
    // The fraction reaches above and below the baseline, the bar on the math axis between.
    EXPECT_LT(fraction.top(), baseline - 8);
    EXPECT_GT(fraction.bottom(), baseline + 3);

    // The error texts are expected in the default font of the document, so their widths can be
    // measured here; the tolerance of one pixel leaves room for rounding.
    const QFontMetricsF metrics(editor->textEdit()->document()->defaultFont());
    EXPECT_NEAR(rectAt(5).width(),
                metrics.horizontalAdvance(QStringLiteral("公式渲染错误: \\frac{")), 1);
    EXPECT_NEAR(rectAt(7).width(),
                metrics.horizontalAdvance(QStringLiteral("公式渲染错误: 未识别的公式类型")), 1);
    EXPECT_NEAR(rectAt(9).width(), metrics.horizontalAdvance(QStringLiteral("[embed]")), 1);

    // Copying carries the formula as its marker, the others as the replacement character.
    controller->updateSelection({3, 10});
    editor->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("[[math:%5Cfrac%7Ba%7D%7Bb%7D]] [[math:%5Cfrac%7B]] \uFFFC \uFFFC"));
}

// Formulas in an editor, light and dark, for review by eye: inline in Chinese text on its
// baseline, at a payload size, a framed placeholder, the error forms and an unknown embed.
TEST(MathEditorGallery, FormulasInAnEditorLightAndDark) {
    // GALLERY_DIR has to be defined by the build as a string literal, since QStringLiteral accepts
    // nothing else.
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Needed for the picture: without a tap handler the placeholder would be drawn unframed.
    const auto tap = [](QWidget *, Controller *, MathEmbedSelection) -> QCoro::Task<void> {
        co_return;
    };
    const Delta document =
        Delta()
            .insert(QStringLiteral("已知 "))
            .insertEmbed(formula("f(x)=\\frac{x^2+1}{x-1}", "a"))
            .insert(QStringLiteral("，求 "))
            .insertEmbed(formula("\\lim_{x \\to 1} f(x)", "b"))
            .insert(QStringLiteral(" 的值。\n积分 "))
            .insertEmbed(formula("\\int_{0}^{1} x^2 dx", "c"))
            .insert(QStringLiteral(" 与求和 "))
            .insertEmbed(formula("\\sum_{i=1}^{n} i^2", "d"))
            .insert(QStringLiteral(" 并列。\n大号 "))
            .insertEmbed(rich_text::buildMathBlockEmbed(QStringLiteral("\\sqrt{x^2+y^2}"), 36.0,
                                                        std::nullopt, QStringLiteral("e")))
            .insert(QStringLiteral(" 占位 "))
            .insertEmbed(formula("\\square", "f"))
            .insert(QStringLiteral(" 和 "))
            .insertEmbed(formula("a+\\;", "g"))
            .insert(QStringLiteral("\n错误 "))
            .insertEmbed(formula("\\frac{1", "h"))
            .insert(QStringLiteral(" 未知 "))
            .insertEmbed(Json{{"mystery", "1"}})
            .insert(QStringLiteral("\n"));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        // Lives on the stack, so the theme host, controller and editor created below as its
        // children go with it before the next brightness starts.
        QWidget window;
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        auto *layout = new QVBoxLayout(&window);
        auto *controller = new Controller(document, TextSelection::collapsed(0), &window);
        rich_text::EditorConfig config;
        config.embedBuilders = {std::make_shared<formulas::MathEmbedBuilder>(tap)};
        config.unknownEmbedBuilder = std::make_shared<formulas::MathUnknownEmbedBuilder>();
        layout->addWidget(new rich_text::Editor(controller, std::move(config), &window));
        window.resize(560, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Handles the events still waiting after the window appeared, so that the picture shows
        // the settled layout.
        QApplication::processEvents();
        // Twice the pixels in each direction, 1120 by 600 for a window of 560 by 300. The ratio
        // set next makes the drawing scale up to fill them.
        QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // A new QImage holds uninitialized pixels, so it is cleared before anything is drawn over
        // it.
        image.fill(Qt::transparent);
        window.render(&image);
        const QString file =
            QStringLiteral("%1/formulas-editor-%2.png")
                .arg(folder, brightness == ui::Brightness::dark ? QStringLiteral("dark")
                                                                : QStringLiteral("light"));
        // The test fails only if a window does not appear or a file cannot be written; how the
        // formulas look is left to the eye.
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
}

}  // namespace
