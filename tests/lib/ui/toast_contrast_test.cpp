// Both kinds of toast read from what they paint, over a page of the theme's background, in every
// palette, light and dark: their texts stand at least 4.5:1 from the toast's ground, and on a dark
// page the toast's ground and border stand out from the page.

#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "support/drain_events.h"
#include "toast_window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int toastShotRatio = toast_test::toastWindowRatio;

// The colour a rendering has at a point of the window.
QColor toastPixel(const QImage &image, QPoint at) {
    return QColor(image.pixel(at * toastShotRatio));
}

// The strongest contrast against `ground` of any pixel of `rect` (window coordinates): a glyph's
// stems are drawn in the text's full colour.
double strongestContrast(const QImage &image, const QRect &rect, const QColor &ground) {
    double strongest = 1.0;
    const QRect scaled(rect.topLeft() * toastShotRatio, rect.size() * toastShotRatio);
    for (int y = std::max(0, scaled.top()); y <= std::min(image.height() - 1, scaled.bottom()); ++y)
        for (int x = std::max(0, scaled.left()); x <= std::min(image.width() - 1, scaled.right());
             ++x)
            strongest = std::max(strongest, ui::contrastRatio(QColor(image.pixel(x, y)), ground));
    return strongest;
}

QRect inWindow(const QWidget *widget) {
    return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

class ToastContrastTest : public toast_test::ToastWindowFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openToastWindow(QSize(760, 420))); }
};

TEST_P(ToastContrastTest, TextsReadOnTheToastAndTheToastStandsOutFromADarkPage) {
    const bool dark = GetParam() == ui::Brightness::dark;
    for (const ui::PaletteName palette : ui::allPalettes) {
        SCOPED_TRACE(ui::paletteNameText(palette).toStdString());
        const ui::Theme &theme = ui::themeFor(palette, GetParam());
        host->setTheme(theme, false);
        QWidget *themed = area->showToast({QStringLiteral("已保存"),
                                           QStringLiteral("本地草稿已保存，同步后其他设备可见"),
                                           {},
                                           {},
                                           600'000});
        QWidget *plain = layer->showToast(QStringLiteral("已复制到剪贴板"));
        test_support::drainEvents();
        const QImage shot = render();
        const QColor page = toastPixel(shot, QPoint(4, 4));
        ASSERT_EQ(page, theme.background) << "the page is the theme's background";

        struct Shown {
            const char *what;
            QWidget *toast;
            QList<QRect> texts;
        };
        QList<QRect> themedTexts;
        for (QLabel *label : themed->findChildren<QLabel *>())
            themedTexts.append(inWindow(label));
        ASSERT_EQ(themedTexts.size(), 2) << "the title and the description";
        const QRect plainBox = inWindow(plain);
        const Shown shown[] = {
            {"the themed toast", themed, themedTexts},
            {"the plain toast", plain, {plainBox.adjusted(16, 10, -16, -10)}},
        };
        for (const Shown &toast : shown) {
            SCOPED_TRACE(toast.what);
            const QRect box = inWindow(toast.toast);
            // Inside the border, in the padding left of the texts.
            const QColor ground = toastPixel(shot, QPoint(box.left() + 6, box.center().y()));
            for (const QRect &text : toast.texts)
                EXPECT_GE(strongestContrast(shot, text, ground), 4.5)
                    << "a text on the toast's ground " << ground.name().toStdString();
            if (!dark)
                continue;
            EXPECT_GE(ui::contrastRatio(ground, page), 1.3)
                << "the toast's ground " << ground.name().toStdString() << " on the page "
                << page.name().toStdString();
            // The border: the strongest pixel of the top edge's middle third.
            const QRect edge(box.left() + box.width() / 3, box.top(), box.width() / 3, 1);
            EXPECT_GE(strongestContrast(shot, edge, page), 2.0) << "the toast's border";
        }
        if (palette == ui::PaletteName::zinc) {
            const QString folder = QStringLiteral(GALLERY_DIR);
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString file =
                QStringLiteral("%1/zinc-%2-toasts-on-page.png")
                    .arg(folder, dark ? QStringLiteral("dark") : QStringLiteral("light"));
            ASSERT_TRUE(shot.save(file)) << file.toStdString();
        }
        delete themed;
        delete plain;
        test_support::drainEvents();
    }
}

INSTANTIATE_TEST_SUITE_P(Brightness, ToastContrastTest,
                         testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const testing::TestParamInfo<ui::Brightness> &info) {
                             return std::string(info.param == ui::Brightness::dark ? "Dark"
                                                                                   : "Light");
                         });

}  // namespace
