// The recharge's arithmetic and its contract, as pure functions.

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/features/user/user.h"
#include "shared/payment/qr_recharge_dialog.h"
#include "shared/payment/recharge_contract.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace payment_test {
namespace {

TEST(RechargeAmount, AcceptsWholePositiveYuanWhoseCentsFit64Bits) {
    // The limit follows from the cents: the largest 64-bit value is 9223372036854775807, so
    // 92233720368547758 yuan still fits as 9223372036854775800 cents and one yuan more does not.
    // The last row is too long for 64 bits even as yuan. Spaces around the number and leading
    // zeros are accepted, but a zero amount is not.
    const struct {
        const char *text;
        std::optional<std::int64_t> yuan;
    } rows[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {" 25 ", 25},
        {"0", std::nullopt},
        {"00", std::nullopt},
        {"1", 1},
        {"007", 7},
        {"2.5", std::nullopt},
        {"-3", std::nullopt},
        {"12a", std::nullopt},
        {"92233720368547758", 92233720368547758},
        {"92233720368547759", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(payment::parseAmountYuan(QString::fromUtf8(row.text)), row.yuan)
            << "amount \"" << row.text << '"';
}

TEST(RechargeAmount, PointsLineInItsThreeForms) {
    // The bonus is cut, not rounded: 3 yuan gives 30 points, and 15% of that is 4.5, shown as 4.
    // Yet 0.29 × 100 comes out as 28.999999999999996 in doubles and must still give 29. A rate of
    // 0.0 differs from no rate, as it keeps the bonus part with a 0. In the largest order the
    // bonus takes all the room left, so the total is exactly the 64-bit maximum.
    const struct {
        const char *amount;
        std::optional<double> rate;
        const char *line;
    } rows[] = {
        {"", std::nullopt, "1 积分 = ¥0.1"},
        {"0", 0.15, "1 积分 = ¥0.1"},
        {"50", std::nullopt, "可获得 500 积分"},
        {"50", 0.15, "可获得 500 积分 + 赠送 75 积分 = 575 积分"},
        {"3", 0.15, "可获得 30 积分 + 赠送 4 积分 = 34 积分"},
        {"10", 0.29, "可获得 100 积分 + 赠送 29 积分 = 129 积分"},
        {"10", 0.0, "可获得 100 积分 + 赠送 0 积分 = 100 积分"},
        {"92233720368547758", std::nullopt, "可获得 922337203685477580 积分"},
        // The largest order at the highest rate fits 64 bits; a rate past it shows no bonus.
        {"92233720368547758", 9.0,
         "可获得 922337203685477580 积分 + 赠送 8301034833169298227 积分 = 9223372036854775807 "
         "积分"},
        {"1", 9.0, "可获得 10 积分 + 赠送 90 积分 = 100 积分"},
        {"10", 1e9, "可获得 100 积分"},
        {"10", 1e16, "可获得 100 积分"},
        {"10", 1e300, "可获得 100 积分"},
        {"10", -0.5, "可获得 100 积分"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(payment::rechargePointsLine(QString::fromUtf8(row.amount), row.rate),
                  QString::fromUtf8(row.line))
            << row.amount;
}

TEST(RechargeAmount, BonusRowShowsTheRateCutToWholePercent) {
    EXPECT_EQ(payment::firstRechargeBonusText(0.15), QStringLiteral("尊享首充特权：额外赠送 15%"));
    EXPECT_EQ(payment::firstRechargeBonusText(0.2), QStringLiteral("尊享首充特权：额外赠送 20%"));
    // In doubles 0.29 × 100 falls just short of 29, so a bare cut would show 28%.
    EXPECT_EQ(payment::firstRechargeBonusText(0.29), QStringLiteral("尊享首充特权：额外赠送 29%"));
    // 12.5% tells cutting from rounding up, which would show 13%.
    EXPECT_EQ(payment::firstRechargeBonusText(0.125), QStringLiteral("尊享首充特权：额外赠送 12%"));
}

// A rate the bonus rule refuses has no bonus row, whatever double it is.
TEST(RechargeAmount, NoBonusRowForARateNoOrderCanPay) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN is false in every ordered comparison, so a check that only asks whether the rate is too
    // low or too high would let it through. 9.000000000000002 is the next double above 9 and pins
    // the limit from outside.
    for (const double rate : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e308, -1e308,
                              -0.15, 9.000000000000002, 1e9, 1e16})
        EXPECT_EQ(payment::firstRechargeBonusText(rate), std::nullopt) << rate;
    // The limit itself is allowed: 9.0 is 900%.
    EXPECT_EQ(payment::firstRechargeBonusText(9.0), QStringLiteral("尊享首充特权：额外赠送 900%"));
}

// Cents with the sign once in front and two digits after the point, whatever the amount.
TEST(QrAmountText, SignedAmountsKeepTwoDecimals) {
    // The sign needs care of its own: -5 / 100 is 0 in integers, which would lose the minus of
    // "-0.05". The smallest 64-bit value has no positive counterpart, so it cannot simply be
    // negated before its digits are taken.
    const struct {
        std::int64_t cents;
        const char *yuan;
    } rows[] = {
        {2500, "25.00"},
        {0, "0.00"},
        {5, "0.05"},
        {-5, "-0.05"},
        {-150, "-1.50"},
        {-100, "-1.00"},
        {std::numeric_limits<std::int64_t>::max(), "92233720368547758.07"},
        {std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08"},
    };
    // The points stay at -3 in each row, which also shows that a negative count is printed with
    // its sign.
    for (const auto &row : rows)
        EXPECT_EQ(payment::qrAmountText(row.cents, -3),
                  QStringLiteral("金额：¥%1（-3 积分）").arg(QLatin1String(row.yuan)))
            << row.cents;
}

TEST(RechargeContract, TimeFromLocalFieldsPaddedButTheYear) {
    // Month, day, hour, minute and second all have a single digit, so each one shows its padding.
    // Built in local time, the expected text holds in every time zone.
    const QDateTime time(QDate(2026, 3, 5), QTime(9, 7, 3), Qt::LocalTime);
    EXPECT_EQ(payment::detail::formatContractTime(time), QStringLiteral("2026-03-05 09:07:03"));
    // A UTC time is shown in local fields.
    EXPECT_EQ(payment::detail::formatContractTime(time.toUTC()),
              QStringLiteral("2026-03-05 09:07:03"));
    EXPECT_EQ(payment::detail::formatContractTime(
                  QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::LocalTime)),
              QStringLiteral("2026-12-31 23:59:59"));
}

// Fixes the order number and the time, so that the texts its callers get differ only in the user's
// line.
QString contractFor(const std::optional<QString> &email, const std::optional<QUuid> &id,
                    const std::optional<QString> &name) {
    return payment::buildRechargeContractText(
        QStringLiteral("T20260305"), QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3), Qt::LocalTime),
        email, id, name);
}

TEST(RechargeContract, TheWholeTextForANamedUser) {
    const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000a1"));
    // The full text is spelled out, so any change of wording, blank lines or order in the contract
    // has to be made here too.
    const QString expected = QStringLiteral(
        "《积分充值交易合同》\n"
        "\n"
        "合同编号：T20260305\n"
        "签署时间：2026-03-05 09:07:03\n"
        "甲方（Vorlin）：Tesmor工作室\n"
        "乙方（用户）：小林 / lin@example.com / ID: 00000000-0000-4000-8000-0000000000a1\n"
        "\n"
        "一、交易目的\n"
        "本次交易用于为账号充值虚拟积分，积分仅可在本应用内使用，不可转让、提现或兑换现金。\n"
        "\n"
        "二、积分用途\n"
        "充值获得的虚拟积分可用于支付本应用数字化服务，包括但不限于：\n"
        "1. 教师系统使用服务费；\n"
        "2. 学生席位开通/恢复席位等席位费用；\n"
        "3. 应用内其他数字化服务或功能。\n"
        "\n"
        "三、交付说明\n"
        "支付成功后，积分会在系统处理完成后入账（可能存在短暂延迟）。\n"
        "\n"
        "四、退费说明\n"
        "鉴于虚拟积分及数字化服务的特殊性，依据适用法律法规与本应用规则，本次交易不支持 7 "
        "天无理由退货。\n"
        "\n"
        "五、其他\n"
        "如对交易或服务有疑问，可联系技术支持。\n");
    const QString text = contractFor(QStringLiteral("lin@example.com"), id, QStringLiteral("小林"));
    EXPECT_EQ(text, expected);
    // Splitting at 24 line feeds gives 25 pieces, the last one empty because the text ends with a
    // line feed.
    EXPECT_EQ(text.split(u'\n').size(), 25) << "24 lines, each ended by a line feed";
}

// Keeps "no name" (nullopt) and "empty name" (an empty QString) apart, a difference the party
// rules depend on.
std::shared_ptr<protocol::User> userWith(std::optional<QString> userName,
                                         std::optional<QString> fullName) {
    auto user = std::make_shared<protocol::User>();
    user->userProfile = std::make_shared<protocol::SignInUserProfile>();
    user->userProfile->userName = std::move(userName);
    user->userProfile->fullName = std::move(fullName);
    return user;
}

TEST(RechargeContract, PartyRules) {
    const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000a1"));
    const auto partyLine = [](const QString &text) { return text.split(u'\n').value(5); };

    // The full name stands in only when there is no user name at all.
    EXPECT_EQ(payment::contractUserName(userWith(QString(), QStringLiteral("林晓")).get()),
              QString());
    EXPECT_EQ(payment::contractUserName(userWith(std::nullopt, QStringLiteral("林晓")).get()),
              QStringLiteral("林晓"));
    EXPECT_EQ(payment::contractUserName(nullptr), std::nullopt);
    // A user without a profile gives no name, just like a null user.
    EXPECT_EQ(payment::contractUserName(std::make_shared<protocol::User>().get()), std::nullopt);

    // Passes the result of one function on to the other: the empty name is kept here and dropped
    // only when the line is put together, which then starts with the email.
    const std::optional<QString> emptyName =
        payment::contractUserName(userWith(QString(), QStringLiteral("林晓")).get());
    EXPECT_EQ(partyLine(contractFor(QStringLiteral("lin@example.com"), id, emptyName)),
              QStringLiteral("乙方（用户）：lin@example.com / ID: "
                             "00000000-0000-4000-8000-0000000000a1"));
    // Empty and absent parts are left out together with their " / ", so a lone name stands without
    // separators.
    EXPECT_EQ(partyLine(contractFor(QString(), std::nullopt, QStringLiteral("林晓"))),
              QStringLiteral("乙方（用户）：林晓"));
    EXPECT_EQ(partyLine(contractFor(std::nullopt, std::nullopt, std::nullopt)),
              QStringLiteral("乙方（用户）：当前登录账号"));
    EXPECT_EQ(partyLine(contractFor(QString(), std::nullopt, QString())),
              QStringLiteral("乙方（用户）：当前登录账号"));
}

}  // namespace
}  // namespace payment_test
