// The formula dialog on a real editor: its texts for a new and an existing formula, what the
// confirm button allows, what confirming and cancelling write, its width, and its look.

#include "lib/rich_text/controller.h"
#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"
#include "math_trees.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_expression_json.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/math_input/math_input_logic.h"
#include "support/drain_events.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace {

using math_input::MathInputDialog;
using math_input::MathInputDialogOptions;
using math_input::MathInputMode;

struct Fixture {
    Fixture(ui::Brightness brightness = ui::Brightness::light) {
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window.setAutoFillBackground(true);
        window.resize(1000, 900);
        window.show();
    }
    MathInputDialog *open(MathInputDialogOptions options) {
        auto *dialog = new MathInputDialog(&window, container, &controller, std::move(options));
        dialog->open();
        test_support::drainEvents();
        return dialog;
    }
    QWidget window;
    std::shared_ptr<state::Container> container = state::Container::root();
    rich_text::Controller controller;
};

struct TextsRow {
    std::string name;
    MathInputDialogOptions options;
    QString title;
    QString confirm;
};

void PrintTo(const TextsRow &row, std::ostream *out) {
    *out << row.name;
}

class DialogTextsTest : public testing::TestWithParam<TextsRow> {};

TEST_P(DialogTextsTest, TitleAndConfirmFollowTheFormula) {
    Fixture fixture;
    MathInputDialog *dialog = fixture.open(GetParam().options);
    EXPECT_EQ(dialog->titleLabel()->text(), GetParam().title);
    EXPECT_EQ(dialog->confirmButton()->text(), GetParam().confirm);
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    auto *field = dialog->findChild<QPlainTextEdit *>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->toPlainText(), GetParam().options.initialLatex.value_or(QString()));
    dialog->dismiss();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DialogTextsTest,
    testing::Values(TextsRow{"New", {}, QStringLiteral("插入数学公式"), QStringLiteral("插入")},
                    TextsRow{"Latex",
                             {QStringLiteral("x^2"), std::nullopt, std::nullopt, {}},
                             QStringLiteral("编辑数学公式"),
                             QStringLiteral("更新")}),
    [](const testing::TestParamInfo<TextsRow> &row) { return row.param.name; });

TEST(MathInputDialogTest, ConfirmNeedsLatexInTheCustomMode) {
    Fixture fixture;
    MathInputDialog *dialog = fixture.open({});
    dialog->stateController().setMode(MathInputMode::custom);
    test_support::drainEvents();
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    dialog->controllers().latex.setPlainText(QStringLiteral("  "));
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    dialog->dismiss();
}

TEST(MathInputDialogTest, ConfirmingANewFormulaInsertsAnEmptyOne) {
    Fixture fixture;
    QPointer<MathInputDialog> dialog = fixture.open({});
    dialog->confirm();
    test_support::drainEvents();
    EXPECT_TRUE(dialog.isNull());
    const auto found =
        formulas::findSelectedMathEmbed(rich_text::Controller(fixture.controller.document()));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->latex, QStringLiteral("\\;"));
    EXPECT_FALSE(found->fontSize.has_value());
    ASSERT_TRUE(found->visual.has_value());
    EXPECT_TRUE(found->visual->at("elements").empty());
}

TEST(MathInputDialogTest, CancelWritesNothing) {
    Fixture fixture;
    const delta::Delta before = fixture.controller.document();
    MathInputDialog *dialog = fixture.open({});
    dialog->stateController().setMode(MathInputMode::custom);
    dialog->controllers().latex.setPlainText(QStringLiteral("y"));
    dialog->actions().first()->click();
    test_support::drainEvents();
    EXPECT_EQ(fixture.controller.document(), before);
}

TEST(MathInputDialogTest, ConfirmingAnEditHandsTheResultOver) {
    Fixture fixture;
    std::optional<rich_text::MathEmbedData> submitted;
    MathInputDialog *dialog =
        fixture.open({QStringLiteral("a^2"), 30.0, std::nullopt,
                      [&](const rich_text::MathEmbedData &data) { submitted = data; }});
    dialog->confirmButton()->click();
    test_support::drainEvents();
    ASSERT_TRUE(submitted.has_value());
    EXPECT_EQ(submitted->latex, QStringLiteral("a^2"));
    EXPECT_EQ(submitted->fontSize, 30.0);
    EXPECT_FALSE(submitted->visual.has_value());
    EXPECT_EQ(fixture.controller.length(), 1);
}

TEST(MathInputDialogTest, TheSliderStartsClampedAndMakesTheSizeCustomAfterTheFrame) {
    Fixture fixture;
    MathInputDialog *dialog = fixture.open({QStringLiteral("x"), 60.0, std::nullopt, {}});
    auto *slider = dialog->findChild<QSlider *>();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), slider->maximum());
    EXPECT_DOUBLE_EQ(dialog->uiState().fontSize, 60);

    slider->setValue(slider->maximum() / 2);
    EXPECT_DOUBLE_EQ(dialog->uiState().fontSize, 60);
    test_support::drainEvents();
    EXPECT_DOUBLE_EQ(dialog->uiState().fontSize, 30);
    EXPECT_TRUE(dialog->uiState().hasCustomFontSize);
    dialog->dismiss();
}

TEST(MathInputDialogTest, BodyWidthFollowsTheWindowWithinItsBounds) {
    for (const auto &[window, width] :
         {std::pair{200, 360}, std::pair{391, 360}, std::pair{600, 552}, std::pair{2000, 900}})
        EXPECT_EQ(MathInputDialog::bodyWidth(window), width) << window;
}

TEST(MathInputDialogGallery, VisualGridCellAndCustomErrorLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    math_input::MathExpression tree;
    tree.elements.push_back(
        math_input::createTemplateElement(math_input::MathTemplateKind::matrix));
    static_cast<math_input::MathContainerElement &>(*tree.elements.front())
        .slotExpressions.front()
        ->elements.push_back(math_trees::text("a"));
    const delta::Json visual = math_input::serializeExpression(tree);
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        QImage sheet;
        for (const bool custom : {false, true}) {
            Fixture fixture(brightness);
            MathInputDialog *dialog =
                custom ? fixture.open({QStringLiteral("\\frac{1}{"), 24.0, std::nullopt, {}})
                       : fixture.open({std::nullopt, std::nullopt, visual, {}});
            if (!custom) {
                auto &root = dialog->logic().rootExpression();
                auto *grid =
                    dynamic_cast<math_input::MathContainerElement *>(root.elements.front().get());
                ASSERT_NE(grid, nullptr);
                dialog->logic().enterSlot(*grid, 1);
            } else {
                dialog->stateController().toggleFontSizeSlider();
            }
            test_support::drainEvents();
            const QSize size = fixture.window.size();
            if (sheet.isNull()) {
                sheet = QImage(QSize(size.width() * 2, size.height()) * 2,
                               QImage::Format_ARGB32_Premultiplied);
                sheet.setDevicePixelRatio(2);
                sheet.fill(Qt::transparent);
            }
            QPainter painter(&sheet);
            fixture.window.render(&painter, QPoint(custom ? size.width() : 0, 0));
            painter.end();
            dialog->dismiss();
        }
        const QString file = QStringLiteral(GALLERY_DIR "/formula_dialog-%1.png").arg(mode);
        ASSERT_TRUE(sheet.save(file)) << file.toStdString();
    }
}

}  // namespace
