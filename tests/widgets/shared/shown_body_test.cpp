// The one switch of a page between loading, failure and data: which view it hands over and when,
// the failure's message as the error handler words it with "重试" that loads again, and the
// failure's strip over a body that stays, also through a reload of the value it shows.

#include "error_expectations.h"
#include "lib/state/async_value.h"
#include "lib/ui/buttons.h"
#include "protocol/client/client_exceptions.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/shown_body.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using app_test::thrown;
using Value = state::AsyncValue<int>;

// Keys the views in all the tests below. `nothing` is passed as the kind on screen when no view
// has been handed over yet.
enum class ShownKind { nothing, loading, error, data };

// Each row is one call. The callback is due only when the kind the value asks for differs from the
// one on screen: loading over `nothing` hands over a view, loading over `loading` hands over none,
// yet both return true because there is still no data to show.
TEST(ShowPendingValue, HandsTheViewOfEachStateOnceAndLeavesDataToThePage) {
    const std::exception_ptr failure = thrown(
        protocol::ClientInternalServerErrorException(QStringLiteral("Internal server error")));
    const struct Row {
        const char *name;
        Value value;
        // A showable value does not hide a failure: the row with 3 kept passes true here and still
        // expects pending and an error view.
        bool showable;
        ShownKind shown;
        bool pending;                     // what the switch gives
        // An empty optional means that the callback must not run at all.
        std::optional<ShownKind> handed;  // the kind of the view handed over, if any
    } rows[] = {
        {"loading", Value::loading(), false, ShownKind::nothing, true, ShownKind::loading},
        {"loading again", Value::loading(), false, ShownKind::loading, true, std::nullopt},
        {"failed", Value::error(failure), false, ShownKind::loading, true, ShownKind::error},
        {"failed again", Value::error(failure), false, ShownKind::error, true, std::nullopt},
        {"failed with a value kept", Value::error(failure, {}, 3), true, ShownKind::data, true,
         ShownKind::error},
        {"data", Value::data(3), true, ShownKind::loading, false, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh for each row, so a callback that never runs leaves both this and `view` empty for
        // the checks below.
        std::optional<ShownKind> handed;
        std::unique_ptr<QWidget> view;
        const bool pending = app::showPendingValue(
            row.value, row.showable, row.shown, ShownKind::error, ShownKind::loading, [] {},
            [&](ShownKind kind, QWidget *made) {
                handed = kind;
                // The widget arrives as a raw pointer without a parent being given, so the test
                // takes ownership and deletes it at the end of the row.
                view.reset(made);
            });
        EXPECT_EQ(pending, row.pending);
        EXPECT_EQ(handed, row.handed);
        // Compares two booleans, so it covers rows without an error too: a null `view` casts to
        // null, and an empty `handed` is not equal to `error`, giving false on both sides.
        EXPECT_EQ(qobject_cast<app::OnErrorWidget *>(view.get()) != nullptr,
                  row.handed == ShownKind::error);
    }
}

// The expected messages follow the type of the exception. The texts inside, such as "refused" or
// "broken", must not reach the user.
TEST(ShowPendingValue, TheErrorViewSaysWhatTheErrorHandlerSaysAndRetryLoadsAgain) {
    const struct Row {
        const char *name;
        std::exception_ptr error;
        QString message;
    } rows[] = {
        {"a server failing",
         thrown(
             protocol::ClientInternalServerErrorException(QStringLiteral("Internal server error"))),
         QStringLiteral("请求失败，请稍后重试")},
        {"no server", thrown(protocol::ClientRequestException(QStringLiteral("refused"), -1)),
         QStringLiteral("网络连接出现问题，请检查网络后重试")},
        {"anything else", thrown(std::runtime_error("broken")),
         QStringLiteral("发生错误，请稍后重试")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int retried = 0;
        std::unique_ptr<QWidget> view;
        // With `nothing` on screen, a failure always differs from the shown kind, so a view is
        // made in each row.
        app::showPendingValue(
            Value::error(row.error), false, ShownKind::nothing, ShownKind::error,
            ShownKind::loading, [&] { ++retried; },
            [&](ShownKind, QWidget *made) { view.reset(made); });
        auto *error = qobject_cast<app::OnErrorWidget *>(view.get());
        // An assertion rather than an expectation, since the lines below dereference the pointer;
        // a failure here also ends the remaining rows.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->errorText(), row.message);
        ASSERT_NE(error->retryButton(), nullptr);
        EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        EXPECT_EQ(retried, 1);
    }
}

// The steps build on one another: a body with data, a failure over it, the same failure again, a
// click on retry, and last a failure that replaces the body.
TEST(ShownBodyFailure, AKeptBodyGetsTheStripAboveItAndAFailureWithoutOneTakesItsPlace) {
    QWidget holder;
    auto *column = new QVBoxLayout(&holder);
    column->addWidget(new QLabel(QStringLiteral("标题")));
    // Declared after `holder`, so it is destroyed first, while the layout and its widgets still
    // exist.
    app::ShownBody<ShownKind, int> body(&holder, 1);
    body.showState(ShownKind::data, 3, [](int) { return new QLabel(QStringLiteral("三")); });
    QWidget *data = body.view();

    const std::exception_ptr failure = thrown(std::runtime_error("broken"));
    int retried = 0;
    body.showFailure(
        failure, {}, ShownKind::error, [&] { ++retried; }, true);
    QWidget *strip = body.failureStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(body.view(), data) << "the body stays";
    EXPECT_EQ(column->indexOf(strip) + 1, column->indexOf(data)) << "just above the body";
    // Passes the same exception with an empty retry. The click below must still raise `retried` to
    // 1, so the strip keeps the callback of the first call.
    body.showFailure(
        failure, {}, ShownKind::error, [] {}, true);
    EXPECT_EQ(body.failureStrip(), strip) << "the same failure keeps its strip";
    QTest::mouseClick(strip->findChild<ui::Button *>(QStringLiteral("loadFailureRetry")),
                      Qt::LeftButton);
    EXPECT_EQ(retried, 1);

    // A failure with nothing to keep: the error view in place of the body, without a strip.
    body.showFailure(
        failure, {}, ShownKind::error, [] {}, false);
    // The last argument was false this time, so the data's view gives way. `data` and `strip` are
    // not used from here on, as their widgets may be gone.
    EXPECT_EQ(body.kind(), ShownKind::error);
    EXPECT_EQ(body.failureStrip(), nullptr);
    EXPECT_NE(qobject_cast<app::OnErrorWidget *>(body.view()), nullptr);
}

// A reload of a value on screen keeps its view: while loading, and with its failure in the strip
// over it; anything else is left to the switch.
TEST(ShownBodyReload, AViewOnScreenStaysThroughItsReloadAndItsFailure) {
    const std::exception_ptr failure = thrown(
        protocol::ClientInternalServerErrorException(QStringLiteral("Internal server error")));
    const struct Row {
        const char *name;
        Value value;
        bool dataShown;  // the data's view on screen, else the spinner
        // False leaves the value to the caller. That includes "loaded": 4 has arrived while the
        // view still shows 3, so keeping that view would leave an old number on screen.
        bool kept;       // what keepThroughReload gives
        bool strip;
    } rows[] = {
        {"reloading", Value::loading(3), true, true, false},
        {"failed with the value kept", Value::error(failure, {}, 3), true, true, true},
        {"failed with nothing kept", Value::error(failure), true, false, false},
        {"a first load's failure", Value::error(failure, {}, 3), false, false, false},
        {"loaded", Value::data(4), true, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget holder;
        auto *column = new QVBoxLayout(&holder);
        column->addWidget(new QLabel(QStringLiteral("标题")));
        app::ShownBody<ShownKind, int> body(&holder, 1);
        // What is on screen matters as much as the value: two rows hold the same failure with 3
        // kept, but only the one showing data is kept and gets a strip. Over the spinner there is
        // no data to preserve.
        if (row.dataShown)
            body.showState(ShownKind::data, 3,
                           [](int) { return new QLabel(QStringLiteral("三")); });
        else
            body.showKind(ShownKind::loading, [] { return new QLabel(QStringLiteral("…")); });
        QWidget *shown = body.view();
        int retried = 0;
        EXPECT_EQ(body.keepThroughReload(row.value, ShownKind::data, [&] { ++retried; }), row.kept);
        // Holds for rows that are not kept as well: a false result must not have removed or
        // replaced the view.
        EXPECT_EQ(body.view(), shown);
        // Must stop on a mismatch, because rows expecting a strip go on to dereference it.
        ASSERT_EQ(body.failureStrip() != nullptr, row.strip);
        if (!row.strip)
            continue;
        EXPECT_EQ(column->indexOf(body.failureStrip()) + 1, column->indexOf(shown));
        EXPECT_EQ(
            body.failureStrip()->findChild<QLabel *>(QStringLiteral("loadFailureText"))->text(),
            QStringLiteral("请求失败，请稍后重试"));
        QTest::mouseClick(
            body.failureStrip()->findChild<ui::Button *>(QStringLiteral("loadFailureRetry")),
            Qt::LeftButton);
        EXPECT_EQ(retried, 1);
        // The retry's load takes the strip away; the view stays.
        EXPECT_TRUE(body.keepThroughReload(Value::loading(3), ShownKind::data, [] {}));
        // The strip belongs to the failure, not to the view, so a value that is loading again
        // clears it although the same 3 stays shown.
        EXPECT_EQ(body.failureStrip(), nullptr);
        EXPECT_EQ(body.view(), shown);
    }
}

}  // namespace
