// The one rule for a bonus rate from a reply, which the recharge dialog and the invite page share.

#include "services/core/bonus_rate.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Only a finite rate of at least 0 is offered; the refusal says what was wrong for the log.
TEST(BonusRate, RefusesNegativeAndNonFiniteRates) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double rate;
        const char *refusal;  // a word of it; null when the rate is offered
    } rows[] = {
        {0.15, nullptr},
        {0.0, nullptr},
        {-0.0, nullptr},
        {3.0, nullptr},
        {-0.5, "negative"},
        {-1e-9, "negative"},
        {-inf, "infinite"},
        {inf, "infinite"},
        {std::numeric_limits<double>::quiet_NaN(), "not a number"},
    };
    for (const auto &row : rows) {
        const std::optional<QString> refusal = app::bonusRateRefusal(row.rate);
        if (!row.refusal) {
            EXPECT_EQ(refusal, std::nullopt) << row.rate;
            continue;
        }
        ASSERT_TRUE(refusal.has_value()) << row.rate;
        EXPECT_TRUE(refusal->contains(QLatin1String(row.refusal))) << refusal->toStdString();
    }
}

}  // namespace
