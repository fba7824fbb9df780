// A toast in the program's own window, in the dark theme and the light: signed in on the login
// page, the home reached, and a friend request arriving on the contact stream, whose toast shows
// over the home. Read from the window's rendered pixels: in the dark the toast's ground and border
// stand out from the near-black page; in both its texts stand at least 4.5:1 from its ground.

#include "app/home/first_use_manifesto.h"
#include "app/home/signed_home_page.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "learning_records.h"
#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/features/socializes/socializes.h"
#include "services/core/app_theme_settings.h"
#include "services/core/preferences.h"
#include "window_walk_steps.h"

#include <QDir>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace dark_toast_window_test {
namespace {

using test_support::waitUntil;

const QUuid toastUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c510"));
const QUuid toastFriendId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c530"));

// The strongest contrast against `ground` of any pixel of `rect` (window coordinates) in an image
// of the window at twice its size.
double strongestContrastIn(const QImage &image, const QRect &rect, const QColor &ground) {
    double strongest = 1.0;
    const QRect scaled(rect.topLeft() * 2, rect.size() * 2);
    for (int y = std::max(0, scaled.top()); y <= std::min(image.height() - 1, scaled.bottom()); ++y)
        for (int x = std::max(0, scaled.left()); x <= std::min(image.width() - 1, scaled.right());
             ++x)
            strongest = std::max(strongest, ui::contrastRatio(QColor(image.pixel(x, y)), ground));
    return strongest;
}

class DarkToastWindowTest : public app_test::AuthorWindowTest,
                            public testing::WithParamInterface<app::AppThemeModeOption> {
protected:
    DarkToastWindowTest()
        : AuthorWindowTest(toastUserId, QUuid::fromString(QStringLiteral(
                                            "00000000-0000-4000-8000-00000000c520"))) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        app_test::replyQuietHome(server);
    }
};

TEST_P(DarkToastWindowTest, AToastStandsOutAndReadsOnTheHome) {
    const bool dark = GetParam() == app::AppThemeModeOption::dark;
    // The first-use manifesto was met on an earlier day.
    app::openPreferences()->setValue(
        app::firstUseManifestoShownKey(toastUserId.toString(QUuid::WithoutBraces)), true);
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_TRUE(app_test::reachHomeClosingManifesto(*running));
    // The theme the user chose, landed at once.
    ASSERT_TRUE(app_test::switchThemeAtOnce(*running, GetParam()));

    ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
    server.sendValue(server.streamOpens().last(),
                     learning_records::eventEnvelope(app_test::friendRequestEvent(
                         dark ? 602 : 601, toastFriendId, toastUserId, QStringLiteral("小明"))));
    QWidget *toast = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *area : window()->findChildren<ui::ToastArea *>())
            for (QWidget *shown : area->toasts())
                if (shown->isVisible() && shown->findChild<ui::Button *>())
                    toast = shown;
        return toast != nullptr;
    }));
    // Slid in and standing still.
    QPoint last(-1, -1);
    ASSERT_TRUE(waitUntil([&] {
        test_support::drainEvents();
        return std::exchange(last, toast->mapTo(window(), QPoint())) == last;
    }));

    QImage shot(window()->size() * 2, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(2);
    shot.fill(Qt::transparent);
    window()->render(&shot);
    const ui::Theme &theme = ui::themeOf(window());
    const QRect box(toast->mapTo(window(), QPoint()), toast->size());
    const QColor page(shot.pixel((box.topLeft() - QPoint(12, 12)) * 2));
    EXPECT_EQ(page, theme.background) << "the home's ground beside the toast";
    const QColor ground(shot.pixel(QPoint(box.left() + 6, box.center().y()) * 2));
    for (QLabel *label : toast->findChildren<QLabel *>()) {
        const QRect text(label->mapTo(window(), QPoint()), label->size());
        EXPECT_GE(strongestContrastIn(shot, text, ground), 4.5)
            << label->text().toStdString() << " on " << ground.name().toStdString();
    }
    if (dark) {
        EXPECT_GE(ui::contrastRatio(ground, page), 1.3)
            << "the toast's ground " << ground.name().toStdString() << " on the page "
            << page.name().toStdString();
        const QRect edge(box.left() + box.width() / 3, box.top(), box.width() / 3, 1);
        EXPECT_GE(strongestContrastIn(shot, edge, page), 2.0) << "the toast's border";
    }
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QRect around = box.adjusted(-40, -40, 40, 40).intersected(window()->rect());
    const QString file = QStringLiteral("%1/zinc-%2-home-toast.png")
                             .arg(folder, dark ? QStringLiteral("dark") : QStringLiteral("light"));
    ASSERT_TRUE(shot.copy(QRect(around.topLeft() * 2, around.size() * 2)).save(file));
}

INSTANTIATE_TEST_SUITE_P(Themes, DarkToastWindowTest,
                         testing::Values(app::AppThemeModeOption::light,
                                         app::AppThemeModeOption::dark),
                         [](const testing::TestParamInfo<app::AppThemeModeOption> &info) {
                             return std::string(
                                 info.param == app::AppThemeModeOption::dark ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace dark_toast_window_test
