// A publish the server refuses, through the program's window against the fake server: the author
// signs in, opens his list, presses the card's "发布题谱" and then "确定发布". The server answers
// as it does for a spectrum already published; its message shows above the dialog, which stays
// open with both buttons usable and no spinner. A refusal without a message says "发布失败".

#include "author_window_fixture.h"
#include "features/spectrum_management/publishing/publish_spectrum_dialog.h"
#include "features/spectrum_management/spectrum_list/spectrums_edit_pageview.h"
#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/app_theme_settings.h"
#include "shared/cards/spectrum_card.h"
#include "support/toast_visibility.h"
#include "window_walk_steps.h"

namespace {

using test_support::waitUntil;

const QUuid kRefusedAuthUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000d710"));
const QUuid kRefusedAuthorId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000d720"));
const QUuid kRefusedRootId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000d730"));

QByteArray refusalJson(std::optional<protocol::PublishErrorCode> code,
                       std::optional<QString> message) {
    protocol::PublishResult result;
    result.success = false;
    result.errorCode = code;
    result.errorMessage = std::move(message);
    return app_test::jsonText(result.toJson());
}

class PublishRefusalWindowTest : public app_test::AuthorWindowTest,
                                 public testing::WithParamInterface<ui::Brightness> {
protected:
    PublishRefusalWindowTest()
        : AuthorWindowTest(
              kRefusedAuthUserId, kRefusedAuthorId,
              app_test::authorsSpectrum(7, QStringLiteral("函数"),
                                        {app_test::serverNode(kRefusedRootId, "函数的概念")},
                                        {kRefusedRootId})) {}

    // The window's toast with this text, once it shows.
    QWidget *toastSaying(const QString &text) const {
        ui::ToastLayer *layer = ui::ToastLayer::of(window());
        if (!layer)
            return nullptr;
        for (QWidget *toast : layer->toasts())
            if (toast->accessibleName() == text && toast->isVisible())
                return toast;
        return nullptr;
    }
};

TEST_P(PublishRefusalWindowTest, TheServersRefusalShowsAboveTheDialogWhichStaysUsable) {
    protocol::SeatFeeQuoteResult quote;
    quote.seatFeePoints = 21;
    server.replyAlways("spectrumAccess", "quoteSeatFeeBySpectrum",
                       {.body = app_test::jsonText(quote.toJson())});
    const QString alreadyText = QStringLiteral("该题谱已发布，请通过勘误更新已发布的内容");
    server.reply("spectrumProduct", "publishProduct",
                 {.body = refusalJson(protocol::PublishErrorCode::alreadyPublished, alreadyText)});
    server.reply("spectrumProduct", "publishProduct",
                 {.body = refusalJson(protocol::PublishErrorCode::unknown, std::nullopt)});
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1024, 700), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    if (GetParam() == ui::Brightness::dark) {
        // The theme lands at once: a cross-fade still running would tint the toast and the
        // window's painting of it apart.
        ASSERT_TRUE(app_test::switchThemeAtOnce(*running, app::AppThemeModeOption::dark));
    }
    spectrum_management::SpectrumsEditPageview *pager = app_test::openAuthorsList(*running);
    ASSERT_NE(pager, nullptr);
    // Read at leisure: the toasts stay while the test looks.
    ui::ToastLayer *layer = ui::ToastLayer::of(window());
    ASSERT_NE(layer, nullptr);
    layer->setTimings({.fadeMs = 0, .showMs = 600000});

    spectrum_management::PublishSpectrumDialog *dialog = app_test::openPublishDialog(pager, 0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return !dialog->adviceLoading() && !dialog->rowValue(QStringLiteral("席位费（积分）"))
                                                .contains(QStringLiteral("精算中"));
    }));

    for (const QString &told : {alreadyText, QStringLiteral("发布失败")}) {
        SCOPED_TRACE(told.toStdString());
        const int before = calls(QStringLiteral("publishProduct"));
        app_test::clickAt(dialog->confirmButton());
        QWidget *toast = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (toast = toastSaying(told)) != nullptr; }))
            << "the refusal is told";
        test_support::drainEvents();
        EXPECT_TRUE(test_support::seenInItsWindow(toast)) << "above the dialog, not shaded";
        EXPECT_EQ(calls(QStringLiteral("publishProduct")), before + 1);
        EXPECT_EQ(topOverlay<spectrum_management::PublishSpectrumDialog>(), dialog)
            << "the dialog stays open";
        EXPECT_TRUE(dialog->confirmButton()->isEnabled());
        EXPECT_TRUE(dialog->cancelButton()->isEnabled());
        EXPECT_FALSE(dialog->confirmShowsProgress());
        EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("确定发布"));
    }
    // "取消" still closes it.
    app_test::clickAt(dialog->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window()).isEmpty(); }));
    EXPECT_EQ(topPath(), QStringLiteral("/"));
}

INSTANTIATE_TEST_SUITE_P(Themes, PublishRefusalWindowTest,
                         testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const testing::TestParamInfo<ui::Brightness> &info) {
                             return info.param == ui::Brightness::dark ? std::string("Dark")
                                                                       : std::string("Light");
                         });

}  // namespace
