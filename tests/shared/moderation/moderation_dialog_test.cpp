// The moderation status dialog against the fake server on a fake clock: its three views, the
// status rows and violations, the polling while pending and its end, and the gallery of it.

#include "app_fakes.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "protocol/client/client.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "shared/moderation/moderation_status_dialog.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "widget_test_helpers.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using protocol::ModerationStatus;
using test_support::FakeServer;
using test_support::waitUntil;

// Label, sub label and media type are optional so that a caller can tell a missing value (nullopt)
// from a blank one such as "  ". Strings are stored untrimmed, which leaves all trimming to the
// code under test.
std::shared_ptr<protocol::PublishModerationViolation>
violationRecord(const QString &field, std::optional<QString> label, std::optional<QString> subLabel,
                const QString &decision, std::optional<QString> mediaType = {}) {
    auto violation = std::make_shared<protocol::PublishModerationViolation>();
    violation->field = field;
    violation->label = std::move(label);
    violation->subLabel = std::move(subLabel);
    violation->decision = decision;
    violation->mediaType = std::move(mediaType);
    return violation;
}

// Builds the reply body through the protocol type's own toJson, so the tests never spell out its
// field names. The id 4 matches the product that open() asks for. Violations left out stay
// nullopt, which is not the same as passing an empty list.
QByteArray detailJson(ModerationStatus status, int completed = 3, int total = 5,
                      std::optional<QList<std::shared_ptr<protocol::PublishModerationViolation>>>
                          violations = std::nullopt) {
    protocol::ModerationStatusDetail detail;
    detail.spectrumProductId = 4;
    detail.moderationStatus = status;
    detail.totalTasks = total;
    detail.completedTasks = completed;
    detail.violations = std::move(violations);
    return app_test::jsonText(detail.toJson());
}

// The padding and blanks are deliberate. The first record must come out trimmed, with all its
// parts. The second has a blank label, no sub label, a blank decision and no media type, so it
// exercises every fallback. The records are shared pointers reused by several tests, so no test
// may change them.
const QList<std::shared_ptr<protocol::PublishModerationViolation>> twoViolations{
    violationRecord(QStringLiteral("title"), QStringLiteral(" 辱骂 "), QStringLiteral("人身攻击"),
                    QStringLiteral("block"), QStringLiteral(" image ")),
    violationRecord(QStringLiteral("stem"), QStringLiteral("  "), std::nullopt,
                    QStringLiteral(" ")),
};

// Calls the formatting function directly, without a dialog. The label is "x" in every row and
// appears in no expected text, which pins that the subtitle leaves the label out.
TEST(ModerationViolationSubtitle, FieldThenSubLabelThenDecision) {
    struct Row {
        std::optional<QString> subLabel;
        QString decision;
        QString expected;
    };
    // Parts are trimmed and joined with " · ", and a part that is missing or blank disappears
    // together with its separator. So " 辱骂 " with "block" gives all three parts, while " " with an
    // empty decision leaves just the field.
    const QList<Row> rows{
        {QStringLiteral(" 辱骂 "), QStringLiteral("block"),
         QStringLiteral("字段: title · 辱骂 · 判定: block")},
        {QStringLiteral("辱骂"), QStringLiteral("  "), QStringLiteral("字段: title · 辱骂")},
        {std::nullopt, QStringLiteral(" review "), QStringLiteral("字段: title · 判定: review")},
        {QStringLiteral(" "), QString(), QStringLiteral("字段: title")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(moderation::detail::violationSubtitle(*violationRecord(
                      QStringLiteral("title"), QStringLiteral("x"), row.subLabel, row.decision)),
                  row.expected);
}

// Fixture for one window holding one dialog at a time. A test sets the server's reply, calls
// open(), waits with settledWith() until the reply is on screen, then reads the widgets. Time
// moves only when a test advances the clock, so polling can be checked to the millisecond without
// real waiting.
class ModerationDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The overrides must be in place before a dialog opens: they send its requests to the fake
        // server and its timers to the fake clock. The clock is handed over as a plain pointer, so
        // it has to outlive the container.
        root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                       app::clockProvider.overrideWithValue(&clock)});
        window = std::make_unique<QWidget>();
        window->resize(760, 640);
        window->setAutoFillBackground(true);
        state::Container::attach(window.get(), root);
        themeHost = new ui::ThemeHost(window.get());
        themeHost->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        window->show();
        // A fatal failure in SetUp skips the test body, but TearDown still runs, so the window and
        // container are created before this point.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Order matters: overlays are finished and their queued events run while the window and
    // container still exist. Then the window goes, then the container its widgets were attached
    // to, and a last drain runs whatever that destruction queued.
    void TearDown() override {
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            overlay->done();
        test_support::drainEvents();
        window.reset();
        root->dispose();
        test_support::drainEvents();
    }

    // Starts the dialog's task without waiting for its end; closed turns true when the task
    // finishes. The flag is reset first because loops reopen the dialog, and a leftover true would
    // satisfy the next wait at once. It returns as soon as the view exists, possibly before any
    // reply.
    void open(bool autoRefresh) {
        closed = false;
        QCoro::connect(moderation::showModerationStatusDialog(window.get(), 4, autoRefresh),
                       window.get(), [this] { closed = true; });
        ASSERT_TRUE(waitUntil([&] { return view() != nullptr; }));
    }
    // Searched afresh on each call rather than cached, since tests close and reopen the dialog.
    // Null when no open overlay has the name.
    ui::Dialog *dialog() const {
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            if (overlay->objectName() == QStringLiteral("ModerationStatusDialog"))
                return qobject_cast<ui::Dialog *>(overlay);
        return nullptr;
    }
    // Null while no dialog is open, which open() and settledWith() rely on when they wait. The
    // helpers below that read buttons and labels dereference the result, so they need an open
    // dialog.
    moderation::ModerationStatusView *view() const {
        ui::Dialog *shown = dialog();
        return shown ? shown->findChild<moderation::ModerationStatusView *>() : nullptr;
    }
    // The texts of the buttons shown, "(off)" after a disabled one.
    QStringList buttons() const {
        // Events are drained first so that queued widget changes are in place. Buttons without
        // text are skipped. A disabled loading button reads "加载中(off)", so one list comparison
        // covers presence, order and enabled state.
        QStringList texts;
        test_support::drainEvents();
        for (auto *button : view()->findChildren<ui::Button *>())
            if (!button->isHidden() && !button->text().isEmpty())
                texts << button->text() +
                             (button->isEnabled() ? QString() : QStringLiteral("(off)"));
        return texts;
    }
    // Matches the exact text and ignores whether the button is hidden or disabled. A null result
    // is meaningful: the waits use it to tell which view is up.
    ui::Button *button(const QString &text) const {
        for (auto *found : view()->findChildren<ui::Button *>())
            if (found->text() == text)
                return found;
        return nullptr;
    }
    // The visible texts of the content, in order.
    QStringList shownTexts() const {
        test_support::drainEvents();
        QStringList texts;
        // isVisibleTo also takes hidden parents between the label and the view into account, so a
        // label inside a hidden section is left out.
        for (auto *label : view()->findChildren<QLabel *>())
            if (label->isVisibleTo(view()) && !label->text().isEmpty())
                texts << label->text();
        return texts;
    }
    // Counts across the whole test, not per dialog. Tests that open several dialogs therefore
    // compare with a count taken beforehand.
    int requests() const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == QStringLiteral("getProductModerationStatus") ? 1 : 0;
        return count;
    }
    // Both conditions are needed: the count is reached when the request arrives, which can be
    // before its reply is shown, and the loading button covers that gap. The count must match
    // exactly, so one request too many makes the wait fail.
    bool settledWith(int count) {
        return waitUntil([&] {
            test_support::drainEvents();
            return requests() == count && view() && !button(QStringLiteral("加载中"));
        });
    }
    // Saves a picture for people to look at; nothing is compared with a reference, and the checks
    // cover only creating the folder and saving the file. "loading" in the dark theme becomes
    // moderation-loading-dark.png.
    void renderGallery(const QString &name, ui::Brightness brightness) {
        test_support::drainEvents();
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
        // Twice the pixels with a device pixel ratio of 2 keeps the layout and doubles the
        // sharpness: a 760 by 640 window gives a 1520 by 1280 image.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        window->render(&painter);
        // The painter has to let go of the image before it is saved.
        painter.end();
        const QString file = QStringLiteral(GALLERY_DIR "/moderation-%1-%2.png")
                                 .arg(name, brightness == ui::Brightness::dark ? "dark" : "light");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }

    // Declaration order counts: the client's initializer reads server.url(), so the server must be
    // constructed first.
    FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    ui::ThemeHost *themeHost = nullptr;
    bool closed = false;
};

TEST_F(ModerationDialogTest, LoadingThenFailureThenRetryThenTheReply) {
    // A held reply keeps the request unanswered until releaseHeld(), which leaves the loading view
    // standing long enough to inspect.
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.status = 500, .body = "{}", .held = true});
    open(false);
    EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("审核状态"));
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_EQ(server.requests().last().body,
              QByteArray(R"({"spectrumProductId":4,"method":"getProductModerationStatus"})"));
    EXPECT_EQ(buttons(), (QStringList{"加载中(off)", "关闭"}));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("重试")) != nullptr; }));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("加载审核详情失败，请稍后重试。")));

    // Replaced before the click, so the retry is the first request to get the good reply.
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.body = detailJson(ModerationStatus::passed, 5, 5)});
    QTest::mouseClick(button(QStringLiteral("重试")), Qt::LeftButton);
    ASSERT_TRUE(settledWith(2));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("刷新")) != nullptr; }));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("审核通过")));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("已完成 5/5")));
    // Covers the path from the button to the end of the dialog's task, which is what sets closed.
    QTest::mouseClick(button(QStringLiteral("关闭")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
}

TEST_F(ModerationDialogTest, EachStatusItsLabelAndViolationsOnlyForRejectionsAndSuspiciousPasses) {
    struct Row {
        ModerationStatus status;
        QString label;
        bool hint;
        bool violations;
    };
    const QList<Row> rows{
        {ModerationStatus::passed, QStringLiteral("审核通过"), false, false},
        {ModerationStatus::pending, QStringLiteral("审核中"), true, false},
        {ModerationStatus::rejected, QStringLiteral("审核未通过"), false, true},
        {ModerationStatus::suspiciousPass, QStringLiteral("疑似通过"), false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label.toStdString());
        const int before = requests();
        // Every status gets the same two violations, so their absence for passed and pending shows
        // that the view decides by status and not by whether the list is there.
        server.replyAlways("moderationQuery", "getProductModerationStatus",
                           {.body = detailJson(row.status, 2, 7, twoViolations)});
        // Without auto refresh even the pending row makes a single request, so the count stays at
        // before + 1.
        open(false);
        ASSERT_TRUE(settledWith(before + 1));
        const QStringList texts = shownTexts();
        EXPECT_TRUE(texts.contains(row.label)) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("已完成 2/7")));
        EXPECT_EQ(texts.contains(QStringLiteral("审核进行中，可点击刷新查看最新状态。")), row.hint);
        EXPECT_EQ(texts.contains(QStringLiteral("违规详情")), row.violations);
        if (row.violations) {
            // Everything after the heading must be violation text: label, subtitle, then the media
            // type if there is one. The first record gives three lines and the second two, with
            // "未知违规" standing in for its blank label.
            const int heading = int(texts.indexOf(QStringLiteral("违规详情")));
            EXPECT_EQ(texts.mid(heading + 1),
                      (QStringList{"辱骂", "字段: title · 人身攻击 · 判定: block", "image",
                                   "未知违规", "字段: stem"}));
        }
        EXPECT_EQ(buttons(), (QStringList{"刷新", "关闭"}));
        dialog()->done();
        // The next row must not start while this dialog is still up, or the lookups could find the
        // old one.
        ASSERT_TRUE(waitUntil([&] { return closed; }));
    }

    // A rejection without a violation list has no heading.
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.body = detailJson(ModerationStatus::rejected)});
    open(false);
    // Four rows made one request each, and this dialog makes the fifth.
    ASSERT_TRUE(settledWith(5));
    EXPECT_FALSE(shownTexts().contains(QStringLiteral("违规详情")));
}

TEST_F(ModerationDialogTest, WithoutPollingAPendingProductStaysUntilRefreshIsPressed) {
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.body = detailJson(ModerationStatus::pending)});
    open(false);
    ASSERT_TRUE(settledWith(1));
    EXPECT_FALSE(view()->polling());
    // Thirty seconds is ten polling intervals, so a timer left running would show up as extra
    // requests.
    clock.advance(30s);
    test_support::drainEvents();
    EXPECT_EQ(requests(), 1);
    QTest::mouseClick(button(QStringLiteral("刷新")), Qt::LeftButton);
    ASSERT_TRUE(settledWith(2));
}

TEST_F(ModerationDialogTest, PollingReloadsEveryThreeSecondsUntilTheStatusChanges) {
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.body = detailJson(ModerationStatus::pending)});
    open(true);
    ASSERT_TRUE(settledWith(1));
    for (int reload = 2; reload <= 3; ++reload) {
        // Stopping one millisecond short and then stepping over the edge pins the interval at
        // exactly 3 s. For reload 2 the count is still 1 at 2999 ms and becomes 2 at 3000 ms.
        // Waiting for the reply before the next round keeps the clock still while it arrives.
        clock.advance(2999ms);
        test_support::drainEvents();
        EXPECT_EQ(requests(), reload - 1);
        clock.advance(1ms);
        ASSERT_TRUE(settledWith(reload));
    }
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.body = detailJson(ModerationStatus::passed, 5, 5)});
    clock.advance(3s);
    ASSERT_TRUE(settledWith(4));
    EXPECT_FALSE(view()->polling());
    clock.advance(30s);
    test_support::drainEvents();
    // One initial load, two pending reloads and the reload that brought the pass make four; the 30
    // s after it add none.
    EXPECT_EQ(requests(), 4);
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("审核通过")));
}

TEST_F(ModerationDialogTest, AFailureStopsPollingAndRetryArmsItAgain) {
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.body = detailJson(ModerationStatus::pending)});
    open(true);
    ASSERT_TRUE(settledWith(1));
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.status = 500, .body = "{}"});
    clock.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("重试")) != nullptr; }));
    EXPECT_FALSE(view()->polling());
    clock.advance(30s);
    test_support::drainEvents();
    // The first load and the failed poll; a failure is not retried by itself.
    EXPECT_EQ(requests(), 2);

    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.body = detailJson(ModerationStatus::pending)});
    QTest::mouseClick(button(QStringLiteral("重试")), Qt::LeftButton);
    ASSERT_TRUE(settledWith(3));
    EXPECT_TRUE(view()->polling());
    // polling() only reports the state, so the clock is advanced once more to show that the timer
    // really fires after the retry.
    clock.advance(3s);
    ASSERT_TRUE(settledWith(4));
}

TEST_F(ModerationDialogTest, ClosingCancelsTheTimer) {
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.body = detailJson(ModerationStatus::pending)});
    open(true);
    ASSERT_TRUE(settledWith(1));
    // Makes the later zero meaningful: the polling alarm is known to exist before the dialog is
    // closed.
    ASSERT_EQ(clock.pendingAlarms(), 1);
    QTest::mouseClick(button(QStringLiteral("关闭")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    test_support::drainEvents();
    EXPECT_EQ(clock.pendingAlarms(), 0);
    clock.advance(10s);
    test_support::drainEvents();
    EXPECT_EQ(requests(), 1);
}

// Adds a brightness parameter to the existing fixture, so its setup and helpers are reused and
// each TEST_P body runs once per theme.
class ModerationGallery : public ModerationDialogTest,
                          public ::testing::WithParamInterface<ui::Brightness> {};

TEST_P(ModerationGallery, EveryView) {
    // SetUp always starts with the light theme, so the parameter's theme is applied before any
    // dialog opens.
    themeHost->setTheme(ui::themeFor(ui::PaletteName::zinc, GetParam()), false);
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.body = "{}", .held = true});
    open(false);
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    renderGallery(QStringLiteral("loading"), GetParam());
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.status = 500, .body = "{}"});
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("重试")) != nullptr; }));
    renderGallery(QStringLiteral("failure"), GetParam());
    dialog()->done();

    const QList<std::pair<ModerationStatus, QString>> statuses{
        {ModerationStatus::passed, QStringLiteral("passed")},
        {ModerationStatus::pending, QStringLiteral("pending")},
        {ModerationStatus::rejected, QStringLiteral("rejected")},
        {ModerationStatus::suspiciousPass, QStringLiteral("suspicious")},
    };
    for (const auto &[status, name] : statuses) {
        server.replyAlways("moderationQuery", "getProductModerationStatus",
                           {.body = detailJson(status, 3, 5, twoViolations)});
        // Includes the request of the loading and failure pictures: for the first status before is
        // 1 and the wait is for 2.
        const int before = requests();
        open(false);
        ASSERT_TRUE(settledWith(before + 1));
        renderGallery(name, GetParam());
        dialog()->done();
        test_support::drainEvents();
    }
}

// Six pictures per theme, twelve in all.
INSTANTIATE_TEST_SUITE_P(Themes, ModerationGallery,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) {
                             // Names the runs by theme, as in
                             // Themes/ModerationGallery.EveryView/Dark, where the default would be
                             // an index. The names must be unique and hold only characters that
                             // GoogleTest accepts.
                             return row.param == ui::Brightness::dark ? "Dark" : "Light";
                         });

}  // namespace
