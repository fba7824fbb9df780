// The blurred page under an overlay: it grows with the entrance, blurs the page by the amount
// asked (a dialog's by a Gaussian of sigma 5, measured on an edge), tints it only when asked,
// and follows its overlay's size.

#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "support/drain_events.h"
#include "widgets/shared/blurred_barrier.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// White on the left half, black on the right: one sharp vertical edge.
class EdgePage : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::black);
    }
};

class BlurredBarrierTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new EdgePage());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The lightness of the barrier's row y, from x = 0 on.
    static QList<double> row(QWidget *barrier, int y) {
        const QImage image = barrier->grab().toImage();
        QList<double> values;
        for (int x = 0; x < image.width(); ++x)
            values.push_back(qGray(image.pixel(x, y)) / 255.0);
        return values;
    }

    // How far apart the edge's 84 % and 16 % points lie: 2 sigma for a Gaussian blur.
    static double edgeSpread(const QList<double> &values) {
        const double left = values.first();
        const double right = values.last();
        std::optional<int> high, low;
        for (int x = 0; x < values.size(); ++x) {
            const double share = (values[x] - right) / (left - right);
            if (!high && share < 0.841)
                high = x;
            if (!low && share < 0.159)
                low = x;
        }
        return high && low ? *low - *high : -1;
    }

    std::unique_ptr<QWidget> window;
    test_support::FrozenAnimations frozen;
};

TEST_F(BlurredBarrierTest, BehindADialogThePageIsTintedAndBlurredToSigmaFive) {
    auto *dialog = new ui::Dialog(window.get(), QStringLiteral("配置题谱"),
                                  ui::plainLabel(QStringLiteral("内容")));
    app::BlurredBarrier *barrier = app::blurPageUnderDialog(dialog);
    dialog->open();
    test_support::drainEvents();
    EXPECT_EQ(barrier->parentWidget(), dialog);
    EXPECT_EQ(barrier->geometry(), dialog->rect());
    EXPECT_TRUE(barrier->options().tinted);

    // At the start the page is tinted but sharp: the edge is one pixel wide.
    EXPECT_EQ(barrier->progress(), 0);
    const QList<double> sharp = row(barrier, 10);
    EXPECT_LE(edgeSpread(sharp), 1);
    const QColor tint = ui::themeOf(window.get()).barrier;
    const double tintedWhite = (1 - tint.alphaF()) + tint.alphaF() * tint.lightnessF();
    EXPECT_NEAR(sharp.first(), tintedWhite, 0.02);

    test_support::finishAnimations(window.get());
    EXPECT_EQ(barrier->progress(), 1);
    EXPECT_EQ(barrier->blurRadius(), app::blurRadiusForSigma(5));
    const QList<double> soft = row(barrier, 10);
    // Qt's blur at that radius spreads the edge as a Gaussian of sigma 5 does (2 sigma = 10).
    EXPECT_GE(edgeSpread(soft), 8);
    EXPECT_LE(edgeSpread(soft), 13);
    EXPECT_NEAR(soft.first(), tintedWhite, 0.02);
    dialog->done();
}

TEST_F(BlurredBarrierTest, UnderASheetThePageIsBlurredWithoutATintAndFollowsTheWindow) {
    const QPixmap page = window->grab();
    auto *sheet =
        new ui::Sheet(window.get(), ui::SheetSide::bottom, ui::plainLabel(QStringLiteral("节点")));
    sheet->open();
    app::BlurredBarrier *barrier = app::installBlurredBarrier(sheet, page, ui::Sheet::slideMs);
    test_support::drainEvents();
    EXPECT_FALSE(barrier->options().tinted);
    EXPECT_EQ(barrier->options().finalBlurRadius, 5);
    EXPECT_TRUE(barrier->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Lowest: the sheet's panel stays above it.
    EXPECT_LT(sheet->children().indexOf(barrier), sheet->children().indexOf(sheet->content()));

    test_support::finishAnimations(window.get());
    EXPECT_EQ(barrier->progress(), 1);
    const QList<double> soft = row(barrier, 10);
    // Away from the edge the page shows as it is, to the window's borders; across it, blurred.
    EXPECT_NEAR(soft.first(), 1.0, 0.02);
    EXPECT_NEAR(soft.last(), 0.0, 0.02);
    EXPECT_GT(soft[199], 0.05);
    EXPECT_LT(soft[199], 0.95);
    EXPECT_GE(edgeSpread(soft), 3);

    window->resize(500, 320);
    test_support::drainEvents();
    EXPECT_EQ(barrier->geometry(), sheet->rect());
    EXPECT_EQ(barrier->size(), QSize(500, 320));
    sheet->done();
}

}  // namespace
