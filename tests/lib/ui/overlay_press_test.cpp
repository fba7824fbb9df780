// A dismissible dialog closes on a press on its barrier, not on one that a label or a gap of
// its card passes up to it.

#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "support/drain_events.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(UiOverlayPress, OnlyAPressOutsideTheCardDismisses) {
    auto window = std::make_unique<QWidget>();
    window->resize(600, 400);
    new ui::ThemeHost(window.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    QLabel *label = ui::plainLabel(QStringLiteral("说明文字"));
    column->addWidget(label);
    column->addSpacing(40);
    auto *dialog = new ui::Dialog(window.get(), QStringLiteral("标题"), body);
    dialog->open();
    test_support::drainEvents();

    QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    QTest::mouseClick(dialog->card(), Qt::LeftButton, {}, QPoint(4, dialog->card()->height() / 2));
    test_support::drainEvents();
    EXPECT_FALSE(dialog->isFinished()) << "a press inside the card";

    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(dialog->isFinished());
}

}  // namespace
