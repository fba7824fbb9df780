// An author opens the recharge dialog from the account panel in the program's own window against
// the fake server, which answers a first-recharge bonus rate past what any order can pay: the
// dialog shows no bonus row and a points line without a bonus, and says why once in the log.
// Opened again at a rate of 0.29, the row reads 29 % and the line adds 29 % of the points.
// Clicks only.

#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "shared/payment/recharge_dialog.h"
#include "support/app_fakes.h"
#include "window_walk_steps.h"

#include <QLabel>

namespace {

using test_support::waitUntil;

class RechargeBonusWindowTest : public app_test::AuthorWindowTest {
protected:
    RechargeBonusWindowTest()
        : AuthorWindowTest(
              QUuid::fromString(QStringLiteral("3b0d6c1e-5a52-4e0b-9a43-6f1c7b2d8e52")),
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a152")),
              app_test::authorsSpectrum(5, QStringLiteral("函数"),
                                        {app_test::serverNode(kRoot, "函数的概念")}, {kRoot})) {}

    static inline const QUuid kRoot =
        QUuid::fromString(QStringLiteral("9a6f0c1e-2b3d-4e5f-8a9b-0c1d2e3f4a52"));

    // The dialog opened from the home with the server answering `rate`, once the answer has been
    // taken in; the preset 50 元 clicked.
    payment::RechargeDialog *openAt(const QByteArray &rate, const app_test::LogCapture &log) {
        server.replyAlways("user", "checkFirstRechargeBonus", {.body = rate});
        const int asked = calls(QStringLiteral("checkFirstRechargeBonus"));
        payment::RechargeDialog *recharge = app_test::openRechargeDialog(*running);
        if (!recharge)
            return nullptr;
        EXPECT_TRUE(waitUntil([&] {
            return calls(QStringLiteral("checkFirstRechargeBonus")) > asked &&
                   (recharge->bonusRate() || !log.lines().isEmpty());
        }));
        app_test::clickAt(recharge->presetBar(), Qt::LeftButton,
                          recharge->presetBar()->segmentRect(2).center());
        return recharge;
    }

    // Back to the account panel, from which the dialog opens again.
    void closeDialog(payment::RechargeDialog *recharge) {
        app_test::clickAt(recharge->backButton());
        ASSERT_TRUE(waitUntil([&] { return topOverlay<ui::Sheet>() != nullptr; }));
        test_support::finishAnimations(window());
    }
};

TEST_F(RechargeBonusWindowTest, ARateNoOrderCanPayShowsNoBonusAndAnOrdinaryOneItsPercent) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1024, 700)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NE(app_test::openAuthorsList(*running), nullptr);

    for (const QByteArray &rate : {QByteArray("1e16"), QByteArray("1e9")}) {
        SCOPED_TRACE(rate.toStdString());
        app_test::LogCapture log;
        payment::RechargeDialog *recharge = openAt(rate, log);
        ASSERT_NE(recharge, nullptr);
        ASSERT_EQ(recharge->amountField()->text(), QStringLiteral("50"));
        EXPECT_FALSE(recharge->bonusRow()->isVisible());
        EXPECT_EQ(recharge->pointsLabel()->text(), QStringLiteral("可获得 500 积分"));
        const QStringList said = log.lines().filter(QStringLiteral("bonus"));
        ASSERT_EQ(said.size(), 1) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(said[0].contains(QStringLiteral("past what an order can pay")))
            << said[0].toStdString();
        if (rate == "1e16")
            for (const bool dark : {false, true}) {
                ASSERT_TRUE(
                    app_test::switchThemeAtOnce(*running, dark ? app::AppThemeModeOption::dark
                                                               : app::AppThemeModeOption::light));
                ASSERT_NO_FATAL_FAILURE(app_test::saveGalleryShot(
                    window(), QStringLiteral("recharge-unpayable-bonus"), dark));
            }
        ASSERT_NO_FATAL_FAILURE(closeDialog(recharge));
    }

    app_test::LogCapture log;
    payment::RechargeDialog *recharge = openAt("0.29", log);
    ASSERT_NE(recharge, nullptr);
    EXPECT_TRUE(recharge->bonusRow()->isVisible());
    EXPECT_EQ(recharge->bonusLabel()->text(), QStringLiteral("尊享首充特权：额外赠送 29%"));
    EXPECT_EQ(recharge->pointsLabel()->text(),
              QStringLiteral("可获得 500 积分 + 赠送 145 积分 = 645 积分"));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("bonus")).isEmpty());
}

}  // namespace
