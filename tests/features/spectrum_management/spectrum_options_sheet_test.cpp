// A product's options sheet: its entries by moderation status, where each leads and only while
// its opener is shown, the free grant, and the withdrawal of a rejected product from the sheet
// and from the preview page.

#include "dashboard_fixture.h"
#include "features/spectrum_management/products/spectrum_options_sheet.h"
#include "features/spectrum_management/products/unpublish_confirm_dialog.h"
#include "features/spectrum_management/publishing/button_spinner.h"
#include "lib/ui/tile.h"
#include "services/products/production_spectrums.h"
#include "support/toast_visibility.h"

namespace products_test {
namespace {

using namespace spectrum_management;
using protocol::ModerationStatus;
using test_support::waitUntil;

// Works the product options sheet and the withdrawal dialog with real mouse clicks, then checks
// the routes reached, the overlays, the toasts and the request bodies. A test calls
// showPlainHome() first, because the top page is the default opener. openSheet() then starts the
// sheet's task and choose() clicks an entry and waits until that task has ended, which sheetsDone
// counts. WithdrawalTest builds on the same fixture, but opens the dialog directly and can hold
// back the server's answer to look at the state in between.
class OptionsSheetTest : public DashboardFixture {
protected:
    // The home is a plain page: what the sheet opens is all that happens.
    void showPlainHome() {
        showHome([] {
            auto *page = new QWidget();
            page->setObjectName(QStringLiteral("opener"));
            return page;
        });
        ASSERT_TRUE(waitUntil([&] { return topPage() != nullptr; }));
    }

    // Searched by object name on every call, so a sheet that was deleted gives null and not a
    // stale pointer.
    QWidget *sheet() const {
        return window ? window->findChild<QWidget *>(QStringLiteral("SpectrumOptionsSheet"))
                      : nullptr;
    }
    // The order is that of findChildren(), and the tests compare it too. Without a sheet the list
    // is empty.
    QStringList entries() const {
        QStringList titles;
        if (QWidget *shown = sheet())
            for (const ui::Tile *tile : shown->findChildren<ui::Tile *>())
                titles.push_back(tile->text());
        return titles;
    }
    // Finds the tile by its object name, so this works only as long as a tile's object name equals
    // its title.
    ui::Tile *entry(const QString &title) const {
        return sheet() ? sheet()->findChild<ui::Tile *>(title) : nullptr;
    }

    void openSheet(const ProductPtr &made, QWidget *context = nullptr) {
        // The task ends when the sheet is closed, so opening waits for visibility instead. The
        // window is the context of the continuation, not the opener: the count still goes up when
        // the opener has been deleted.
        QCoro::connect(showSpectrumOptionsSheet(context ? context : topPage(), made), window.get(),
                       [this] { ++sheetsDone; });
        ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); }));
        test_support::drainEvents();
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    void choose(const QString &title) {
        ui::Tile *tile = entry(title);
        ASSERT_NE(tile, nullptr) << title.toStdString();
        // Read before the click, so that a task ending during the click itself is counted as well.
        const int before = sheetsDone;
        QTest::mouseClick(tile, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return sheetsDone > before; }));
        test_support::drainEvents();
    }

    ui::Dialog *unpublishDialog() const {
        return qobject_cast<ui::Dialog *>(overlayNamed(QStringLiteral("UnpublishConfirmDialog")));
    }

    // Sheet tasks that have ended. It is never reset within a test, so compare it with an earlier
    // reading.
    int sheetsDone = 0;
};

TEST_F(OptionsSheetTest, EntriesFollowTheModerationStatus) {
    // Errata comes with the two passing statuses, a status entry with every status but passed, and
    // republishing with rejected alone.
    const struct {
        ModerationStatus status;
        QStringList entries;
    } rows[] = {
        {ModerationStatus::passed,
         {"浏览数据", "树图预览", "发布勘误", "管理席位", "免费授予教师本人"}},
        {ModerationStatus::pending,
         {"浏览数据", "树图预览", "管理席位", "免费授予教师本人", "审核中"}},
        {ModerationStatus::suspiciousPass,
         {"浏览数据", "树图预览", "发布勘误", "管理席位", "免费授予教师本人", "疑似通过"}},
        {ModerationStatus::rejected,
         {"浏览数据", "树图预览", "管理席位", "免费授予教师本人", "审核未通过", "修改并重新发布"}},
    };
    showPlainHome();
    for (const auto &row : rows) {
        openSheet(product(4, QStringLiteral("函数"), row.status));
        EXPECT_EQ(entries(), row.entries) << int(row.status);
        // Null for the pending and rejected rows; the comparison above has already settled whether
        // the entry belongs there.
        if (ui::Tile *errata = entry(QStringLiteral("发布勘误"))) {
            EXPECT_EQ(errata->subtitle(), QStringLiteral("进入勘误会话，仅允许内容级修订"));
        }
        // Closed without a choice. The wait keeps the next openSheet() from taking the old sheet
        // for the new one.
        ui::Overlay::enclosing(sheet())->dismiss();
        ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }));
    }

    // Without an id there is no sheet at all.
    auto noId = product(4, QStringLiteral("函数"));
    noId->id = std::nullopt;
    const int before = sheetsDone;
    // Called directly, since openSheet() would wait for a sheet that never appears. The task must
    // still end, or whoever awaits it would hang.
    QCoro::connect(showSpectrumOptionsSheet(topPage(), noId), window.get(),
                   [this] { ++sheetsDone; });
    ASSERT_TRUE(waitUntil([&] { return sheetsDone == before + 1; }));
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_TRUE(overlays().isEmpty());
}

TEST_F(OptionsSheetTest, EachEntryClosesTheSheetThenLeadsWhereItSays) {
    scriptProductMap(productJson(product(4, QStringLiteral("函数"))));
    showPlainHome();
    const auto made = product(4, QStringLiteral("函数"), ModerationStatus::rejected);
    made->spectrum->spectrumVersion = 9;

    openSheet(made);
    choose(QStringLiteral("浏览数据"));
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(reached.value(0), QStringLiteral("/data/author/4"));
    // Back to the home page, because openSheet() uses the top page as the opener. The entries in
    // reached stay, so the next visit is index 1.
    router->go(QStringLiteral("/"));
    test_support::drainEvents();

    openSheet(made);
    choose(QStringLiteral("树图预览"));
    EXPECT_EQ(reached.value(1), QStringLiteral("/preview/4"));
    router->go(QStringLiteral("/"));
    test_support::drainEvents();

    // Errata: a passed product, the published version in the route's extra.
    const auto passed = product(4, QStringLiteral("函数"));
    passed->spectrum->spectrumVersion = 9;
    openSheet(passed);
    choose(QStringLiteral("发布勘误"));
    ASSERT_EQ(reached.value(2), QStringLiteral("/errata/4"));
    // The pointer form of any_cast gives null for another type instead of throwing. Index 2 is the
    // errata visit, as in reached.
    const auto *extra = std::any_cast<app::MindmapEditRouteExtra>(&extras[2]);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->mode, app::MindmapEditorMode::errata);
    EXPECT_EQ(extra->spectrumProductId, 4);
    EXPECT_EQ(extra->publishedSpectrumVersion, 9);
    router->go(QStringLiteral("/"));
    test_support::drainEvents();

    // An entry's title with the object name of the dialog it opens.
    const std::pair<const char16_t *, const char *> dialogs[] = {
        {u"管理席位", "SeatGrantDialog"},
        {u"审核未通过", "ModerationStatusDialog"},
        {u"修改并重新发布", "UnpublishConfirmDialog"},
    };
    for (const auto &row : dialogs) {
        const QString name = QString::fromLatin1(row.second);
        openSheet(made);
        choose(QString::fromUtf16(row.first));
        ui::Overlay *opened = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            opened = overlayNamed(name);
            return opened != nullptr;
        })) << row.second;
        EXPECT_EQ(sheet(), nullptr);
        opened->dismiss();
        // The next pass looks overlays up by name, so this one has to be gone first.
        ASSERT_TRUE(waitUntil([&] { return overlays().isEmpty(); }));
    }
    // The three visits from the steps above; the dialog entries added no route.
    EXPECT_EQ(reached.size(), 3);
}

TEST_F(OptionsSheetTest, AnOpenerGoneMeanwhileGetsNoAction) {
    showPlainHome();
    // Two entries that would change the route and one that would open a dialog, so both kinds of
    // action are covered.
    for (const char16_t *title : {u"浏览数据", u"树图预览", u"修改并重新发布"}) {
        // A child of the page rather than the page itself: it can be deleted alone while the page
        // and the sheet stay.
        auto *opener = new QWidget(topPage());
        opener->show();
        openSheet(product(4, QStringLiteral("函数"), ModerationStatus::rejected), opener);
        // Deleted while the sheet is still open. The sheet outlives it, as choose() needs its
        // tile.
        delete opener;
        choose(QString::fromUtf16(title));
        // Nothing is expected to happen, so there is nothing to wait for; pending events get their
        // turn before the checks.
        test_support::drainEvents();
        EXPECT_TRUE(reached.isEmpty());
        EXPECT_TRUE(overlays().isEmpty()) << "no dialog after the sheet";
    }
}

TEST_F(OptionsSheetTest, TheFreeGrantGivesTheAuthorALearningCopyAndRefetchesTheDashboard) {
    scriptStats(dashboardStats());
    scriptProducts({});
    showPlainHome();
    // The dashboard's two providers stay alive, so that their invalidation fetches again.
    const state::Subscription stats =
        root->listen(authorDashboardProvider, [](const auto *, const auto &) {});
    const state::Subscription products =
        root->listen(authorDataProductsProvider, [](const auto *, const auto &) {});
    // The first fetch has to be counted before the grant, so that the 2 awaited below means a
    // fetch caused by it.
    ASSERT_TRUE(waitUntil([&] { return bodiesOf("getDashboardStats").size() == 1; }));

    protocol::LearningSpectrum copy;
    copy.id = 31;
    copy.spectrumId = 12;
    server.replyAlways("spectrumProduct", "addOwnSpectrumToSelf",
                       {.body = app_test::jsonText(copy.toJson())});
    auto made = product(4, QStringLiteral("函数"));
    // Differs from the product's id 4, so the request body shows that the spectrum's id is sent.
    made->spectrum->id = 12;
    openSheet(made);
    choose(QStringLiteral("免费授予教师本人"));
    ASSERT_TRUE(
        waitUntil([&] { return areaToasts().contains(QStringLiteral("已免费授予教师本人")); }));
    // Comparing the whole list also proves that the grant was requested exactly once.
    EXPECT_EQ(bodiesOf("addOwnSpectrumToSelf"),
              (QList<QByteArray>{R"({"spectrumId":12,"method":"addOwnSpectrumToSelf"})"}));
    ASSERT_TRUE(waitUntil([&] { return bodiesOf("getDashboardStats").size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return bodiesOf("getOnesProducts").size() == 2; }));

    // A product without its spectrum asks nothing.
    auto bare = product(5, QStringLiteral("数列"));
    bare->spectrum = nullptr;
    openSheet(bare);
    choose(QStringLiteral("免费授予教师本人"));
    ASSERT_TRUE(waitUntil(
        [&] { return areaToasts().contains(QStringLiteral("题谱信息不完整，无法授予")); }));
    // Still the single request of the first grant.
    EXPECT_EQ(bodiesOf("addOwnSpectrumToSelf").size(), 1);

    // A refusal goes to the error handler; nothing is fetched again.
    server.replyAlways("spectrumProduct", "addOwnSpectrumToSelf",
                       {.status = 500, .body = R"({"message":"授予失败"})"});
    // The toasts of the earlier grants would otherwise end the wait at once, and the success text
    // among them would fail the check after it.
    app_test::clearToasts(area);
    openSheet(made);
    choose(QStringLiteral("免费授予教师本人"));
    ASSERT_TRUE(waitUntil([&] { return !areaToasts().isEmpty(); }));
    EXPECT_FALSE(areaToasts().contains(QStringLiteral("已免费授予教师本人")));
    test_support::drainEvents();
    // The count stays at the 2 left by the successful grant; draining first would have let a
    // further fetch show.
    EXPECT_EQ(bodiesOf("getDashboardStats").size(), 2);
}

// ---- The withdrawal ---------------------------------------------------------------------

class WithdrawalTest : public OptionsSheetTest {
protected:
    void SetUp() override {
        OptionsSheetTest::SetUp();
        scriptProducts({});
    }
    // Returns a value, so it can't use ASSERT: after a timeout it returns null, and callers have
    // to check.
    ui::Dialog *openWithdrawal() {
        QCoro::connect(showUnpublishConfirmDialog(topPage(), 4), window.get(), [] {});
        ui::Dialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            dialog = unpublishDialog();
            return dialog != nullptr;
        }));
        test_support::drainEvents();
        return dialog;
    }
    // With held set, the server keeps the request open until releaseHeld(), which gives a test
    // time to look at the submitting dialog.
    void answer(const QByteArray &body, bool held = false) {
        server.replyAlways("spectrumProduct", "unpublishRejectedProduct",
                           {.body = body, .held = held});
    }
    // The cast is unchecked, so pass only a dialog found by unpublishDialog().
    ui::Button *confirmOf(ui::Dialog *dialog) const {
        return static_cast<UnpublishConfirmDialog *>(dialog)->confirmButton();
    }
};

TEST_F(WithdrawalTest, SuccessClosesInvalidatesTheProductsAndOpensTheSourceInTheEditor) {
    showPlainHome();
    // The published products stay alive, so that their invalidation fetches again.
    const state::Subscription products =
        root->listen(products::productionSpectrumsProvider, [](const auto *, const auto &) {});
    ASSERT_TRUE(waitUntil([&] { return bodiesOf("getOnesProducts").size() == 1; }));
    answer(R"({"success":true,"sourceSpectrumId":77})", true);
    ui::Dialog *dialog = openWithdrawal();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("修改并重新发布"));
    auto *withdrawal = static_cast<UnpublishConfirmDialog *>(dialog);

    QTest::mouseClick(confirmOf(dialog), Qt::LeftButton);
    // From here until releaseHeld() the request is under way, so the submitting state below can't
    // end early.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_TRUE(withdrawal->submitting());
    EXPECT_FALSE(withdrawal->cancelButton()->isEnabled());
    EXPECT_FALSE(withdrawal->confirmButton()->isEnabled());
    EXPECT_TRUE(withdrawal->spinner()->spinning());
    // A second press while submitting calls nothing.
    QCoro::connect(withdrawal->confirm(), window.get(), [] {});
    test_support::drainEvents();
    EXPECT_EQ(
        bodiesOf("unpublishRejectedProduct"),
        (QList<QByteArray>{R"({"spectrumProductId":4,"method":"unpublishRejectedProduct"})"}));

    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return unpublishDialog() == nullptr; }));
    // Closing the dialog and changing the route are awaited separately, as the second may come on
    // a later turn. The 77 is the sourceSpectrumId of the answer.
    ASSERT_TRUE(waitUntil([&] { return router->top().path == QStringLiteral("/mindmap/77"); }));
    EXPECT_FALSE(router->canPop()) << "the editor replaced the page";
    ASSERT_TRUE(waitUntil(
        [&] { return plainToasts().contains(QStringLiteral("已进入编辑区，请修改后重新发布")); }));
    // The invalidated list is fetched again on a turn of its own.
    EXPECT_TRUE(waitUntil([&] { return bodiesOf("getOnesProducts").size() == 2; }));
    // The wait above ends as soon as the count is 2; draining and counting again would reveal a
    // third fetch.
    test_support::drainEvents();
    EXPECT_EQ(bodiesOf("getOnesProducts").size(), 2);
}

TEST_F(WithdrawalTest, RefusalsAndFailuresKeepTheDialogOpenForAnotherTry) {
    // Only a refusal with its own errorMessage shows the server's words. The others fall back to
    // one general text, and that includes a success without a sourceSpectrumId, since there is no
    // editor route to build from it.
    const struct {
        const char *name;
        test_support::FakeServer::Reply reply;
        QString toast;
    } rows[] = {
        {"refused with a message",
         {.body = R"({"success":false,"errorMessage":"该题谱不是被拒绝状态"})"},
         QStringLiteral("该题谱不是被拒绝状态")},
        {"refused without a message",
         {.body = R"({"success":false})"},
         QStringLiteral("取消发布失败，请稍后重试")},
        {"success without a source",
         {.body = R"({"success":true})"},
         QStringLiteral("取消发布失败，请稍后重试")},
        {"server failure",
         {.status = 500, .body = R"({"message":"boom"})"},
         QStringLiteral("取消发布失败，请稍后重试")},
        {"dropped", {.drop = true}, QStringLiteral("取消发布失败，请稍后重试")},
    };
    showPlainHome();
    for (const auto &row : rows) {
        // Four of the rows expect the same text, so a toast left from the row before would satisfy
        // the wait.
        app_test::clearToasts(area);
        server.replyAlways("spectrumProduct", "unpublishRejectedProduct", row.reply);
        ui::Dialog *dialog = openWithdrawal();
        ASSERT_NE(dialog, nullptr) << row.name;
        QTest::mouseClick(confirmOf(dialog), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return areaToasts().contains(row.toast); })) << row.name;
        // Told where the author looks: above the dialog, not shaded by its barrier.
        EXPECT_TRUE(test_support::seenInItsWindow(area->toasts().last())) << row.name;
        // All of the submitting state has to be undone: with a button still disabled the author
        // could not try again.
        auto *withdrawal = static_cast<UnpublishConfirmDialog *>(dialog);
        EXPECT_FALSE(withdrawal->submitting()) << row.name;
        EXPECT_TRUE(withdrawal->confirmButton()->isEnabled()) << row.name;
        EXPECT_TRUE(withdrawal->cancelButton()->isEnabled()) << row.name;
        EXPECT_FALSE(withdrawal->spinner()->spinning()) << row.name;
        EXPECT_EQ(withdrawal->confirmButton()->text(), QStringLiteral("确认"));
        // The same pointer, so the dialog stayed open and was not closed and built anew.
        EXPECT_EQ(unpublishDialog(), dialog) << row.name << ": stays open";
        EXPECT_EQ(router->top().path, QStringLiteral("/")) << row.name;
        dialog->dismiss();
        // Otherwise the next openWithdrawal() could find this dialog and press its button.
        ASSERT_TRUE(waitUntil([&] { return unpublishDialog() == nullptr; }));
    }
}

TEST_F(WithdrawalTest, AnOpenerGoneBeforeTheAnswerOnlyClosesTheDialog) {
    showPlainHome();
    // Again a child that can be deleted without taking the page along.
    auto *opener = new QWidget(topPage());
    answer(R"({"success":true,"sourceSpectrumId":77})", true);
    QCoro::connect(showUnpublishConfirmDialog(opener, 4), window.get(), [] {});
    ASSERT_TRUE(waitUntil([&] { return unpublishDialog() != nullptr; }));
    QTest::mouseClick(confirmOf(unpublishDialog()), Qt::LeftButton);
    // Makes sure that the request is out before the opener goes, so the deletion falls between the
    // question and the answer.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    delete opener;
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return unpublishDialog() == nullptr; }));
    // The dialog closing is the only visible sign. A late route change or toast needs this drain
    // to appear before the checks.
    test_support::drainEvents();
    EXPECT_EQ(router->top().path, QStringLiteral("/"));
    EXPECT_TRUE(reached.isEmpty());
    EXPECT_TRUE(plainToasts().isEmpty());
}

TEST_F(WithdrawalTest, ThePreviewPagesButtonRunsTheSameWithdrawal) {
    scriptProductMap(productJson(product(4, QStringLiteral("函数"), ModerationStatus::rejected)));
    answer(R"({"success":true,"sourceSpectrumId":104})");
    showPlainHome();
    router->push(QStringLiteral("/preview/4"));
    // The page can be on top before its button exists, so the wait asks for both and looks up the
    // top page on every try.
    ASSERT_TRUE(waitUntil([&] {
        auto *page = qobject_cast<PreviewMindmaps *>(topPage());
        return page && page->unpublishButton();
    }));
    QTest::mouseClick(qobject_cast<PreviewMindmaps *>(topPage())->unpublishButton(),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return unpublishDialog() != nullptr; }));
    QTest::mouseClick(confirmOf(unpublishDialog()), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return router->top().path == QStringLiteral("/mindmap/104"); }));
    // The body carries the product id 4 from the preview route, just as when the dialog is opened
    // directly.
    EXPECT_EQ(
        bodiesOf("unpublishRejectedProduct"),
        (QList<QByteArray>{R"({"spectrumProductId":4,"method":"unpublishRejectedProduct"})"}));
}

}  // namespace
}  // namespace products_test
