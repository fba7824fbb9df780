// The one rule for a bonus rate from a reply, which the recharge dialog and the invite page share,
// with the bonus an order gets and the percentage both pages show.

#include "services/core/bonus_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Only a finite rate from 0 up to what every order can pay is offered; the refusal says what was
// wrong for the log, and a refused rate has neither a bonus nor a percentage.
TEST(BonusRate, OneRuleForTheRateItsPercentageAndItsBonus) {
    const double inf = std::numeric_limits<double>::infinity();
    const double pastTheEdge = std::nextafter(app::maxBonusRate, inf);
    const struct {
        double rate;
        const char *refusal;  // a word of it; null when the rate is offered
        const char *percent;
        std::int64_t bonusOf1000;  // the bonus of an order of 1,000 points
    } rows[] = {
        {0.15, nullptr, "15%", 150},
        {0.2, nullptr, "20%", 200},
        {0.0, nullptr, "0%", 0},
        {-0.0, nullptr, "0%", 0},
        {0.29, nullptr, "29%", 290},  // 0.28999… in binary
        {0.285, nullptr, "28%", 285},
        {0.155, nullptr, "15%", 155},
        {0.125, nullptr, "12%", 125},
        {2.5, nullptr, "250%", 2500},
        {app::maxBonusRate, nullptr, "900%", 9000},
        {pastTheEdge, "past what an order can pay", nullptr, 0},
        {1e9, "past what an order can pay", nullptr, 0},
        {1e16, "past what an order can pay", nullptr, 0},
        {1e300, "past what an order can pay", nullptr, 0},
        {-0.5, "negative", nullptr, 0},
        {-1e-9, "negative", nullptr, 0},
        {-inf, "infinite", nullptr, 0},
        {inf, "infinite", nullptr, 0},
        {std::numeric_limits<double>::quiet_NaN(), "not a number", nullptr, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "rate " << row.rate);
        const std::optional<QString> refusal = app::bonusRateRefusal(row.rate);
        if (!row.refusal) {
            EXPECT_EQ(refusal, std::nullopt);
            EXPECT_EQ(app::bonusPercentText(row.rate), QString::fromUtf8(row.percent));
            EXPECT_EQ(app::bonusPoints(1000, row.rate), row.bonusOf1000);
            continue;
        }
        ASSERT_TRUE(refusal.has_value());
        EXPECT_TRUE(refusal->contains(QLatin1String(row.refusal))) << refusal->toStdString();
        EXPECT_FALSE(refusal->contains(u'\n'));
        EXPECT_EQ(app::bonusPercentText(row.rate), std::nullopt);
        EXPECT_EQ(app::bonusPoints(1000, row.rate), std::nullopt);
    }
}

// The edge is what the largest order pays: at every offered rate its points with their bonus fit
// 64 bits, and the bonus never runs past the points times the rate by more than the double's
// rounding of the product.
TEST(BonusRate, TheLargestOrderPaysEveryOfferedRateWithin64Bits) {
    EXPECT_EQ(app::maxRechargePoints, 922337203685477580);
    EXPECT_EQ(app::maxBonusRate, 9.0);
    const double rates[] = {0.0, 0.29, 1.0, 4.99, 8.999999999999998, app::maxBonusRate};
    const std::int64_t orders[] = {
        0, 1, 100, 1'000'000'007, app::maxRechargePoints - 1, app::maxRechargePoints};
    for (const double rate : rates)
        for (const std::int64_t points : orders) {
            SCOPED_TRACE(testing::Message() << points << " points at " << rate);
            const std::optional<std::int64_t> bonus = app::bonusPoints(points, rate);
            ASSERT_TRUE(bonus.has_value());
            EXPECT_GE(*bonus, 0);
            EXPECT_LE(*bonus, int64Max - points);
            const long double exact = (long double)points * rate;
            EXPECT_LE((long double)*bonus, exact + exact * 0x1p-50L + 1);
        }
    EXPECT_EQ(app::bonusPoints(app::maxRechargePoints + 1, 0.1), std::nullopt);
    EXPECT_EQ(app::bonusPoints(-1, 0.1), std::nullopt);
}

}  // namespace
