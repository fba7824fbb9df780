// The author's way into the editor, as the program runs it against the fake server: signed in
// on the login page of the real window, the author switches the spectrums tab to his list and,
// by clicks and keys only, opens a spectrum under the edit lock, or creates one through the
// create card and lands in its editor, or publishes one from its card.

#include "app/app.h"
#include "app/home/signed_home_page.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/edit_mindmap_page.h"
#include "features/mindmap_editor/widgets/mindmap_back_action.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/spectrum_management/publishing/publish_spectrum_dialog.h"
#include "features/spectrum_management/spectrum_list/edit_spectrum_view.h"
#include "features/spectrum_management/spectrum_list/spectrum_list_flows.h"
#include "features/spectrum_management/spectrum_list/spectrums_edit_pageview.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "lib/ui/toasts.h"
#include "lib/ui/toggles.h"
#include "paste_steps.h"
#include "protocol/features/payment/payment.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/serializer/protocol.h"
#include "protocol/values/json.h"
#include "services/core/app_theme_settings.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/cards/spectrum_card.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/payment/qr_recharge_dialog.h"
#include "shared/payment/recharge_dialog.h"
#include "signed_in_author_script.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/scroll_bar_checks.h"
#include "support/temp_dir_fixture.h"
#include "support/toast_visibility.h"
#include "support/widget_rendering.h"
#include "widget_test_helpers.h"
#include "widgets/commands/context_menu/node_context_menu.h"
#include "widgets/shared/app_controls.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using test_support::awaitTask;
using test_support::waitUntil;

const QUuid kAuthUserId = QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7a20"));

std::shared_ptr<protocol::ServerNode> node(const char *id, const char *title) {
    return app_test::serverNode(QUuid::fromString(QString::fromLatin1(id)), title);
}

// An author's spectrum with one root node, as the list and the editor load it.
std::shared_ptr<protocol::EditSpectrum> editSpectrum(std::int64_t id, const QString &name,
                                                     const char *nodeId, const char *title) {
    return app_test::authorsSpectrum(id, name, {node(nodeId, title)},
                                     {QUuid::fromString(QString::fromLatin1(nodeId))});
}

class AuthorSpectrumsTest : public app_test::AuthorWindowTest {
protected:
    AuthorSpectrumsTest()
        : AuthorWindowTest(kAuthUserId, QUuid::fromString(QStringLiteral(
                                            "00000000-0000-4000-8000-00000000a020"))) {}

    // Starts the program, signs in on its login page and switches the spectrums tab to the
    // author's list, all by clicks and keys. The width decides the editing route's layout
    // (narrow: the single editing page; wide: the workspace of panes).
    void signInAsAuthor(int width = 900) {
        ASSERT_NO_FATAL_FAILURE(launch(QSize(width, 700)));
        ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
        ASSERT_NO_FATAL_FAILURE(openAuthorsList());
    }

    // From the home to the author's list; the first-use manifesto, when it greets him, is
    // closed as he would.
    void openAuthorsList() {
        pager = app_test::openAuthorsList(*running);
        ASSERT_NE(pager, nullptr);
    }

    // The editing page of the spectrum, once its map is drawn.
    mindmap_editor::MindmapEditPage *waitForEditor(const QUuid &rootId) {
        mindmap_editor::MindmapEditPage *page = nullptr;
        const bool shown = waitUntil([&] {
            page = visible<mindmap_editor::MindmapEditPage>();
            return page && page->body() && page->body()->isVisible() && page->body()->editView() &&
                   page->body()->editView()->chipOf(rootId).has_value();
        });
        return shown ? page : nullptr;
    }

    // The map pane of the wide workspace, once the spectrum's map shows the node.
    mindmap_editor::MindmapPanel *waitForPanel(const QUuid &nodeId) {
        mindmap_editor::MindmapPanel *panel = nullptr;
        const bool shown = waitUntil([&] {
            panel = visible<mindmap_editor::MindmapPanel>();
            return panel && panel->body() && panel->body()->isVisible() &&
                   panel->body()->editView() && panel->syncActions() &&
                   panel->syncActions()->stateLabel() &&
                   panel->body()->editView()->chipOf(nodeId).has_value();
        });
        return shown ? panel : nullptr;
    }
    // The create card's dialog, reached by the list's next-page button and the Enter key on the
    // card; null, with a failure, when it never shows.
    spectrum_management::SpectrumFormDialog *openCreateDialog() {
        QTest::mouseClick(pager->nextButton(), Qt::LeftButton);
        spectrum_management::NewBankCard *card = nullptr;
        if (!waitUntil([&] {
                card = pager->createCard();
                return card && card->isVisible() && !pager->isSliding() &&
                       !pager->nextButton()->isEnabled();
            })) {
            ADD_FAILURE() << "the create card";
            return nullptr;
        }
        card->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card, Qt::Key_Return);
        spectrum_management::SpectrumFormDialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            dialog = topOverlay<spectrum_management::SpectrumFormDialog>();
            return dialog && dialog->form()->nameField();
        }));
        return dialog;
    }
    // Opens the first spectrum of the author's list with the keyboard.
    void openFirstCard() {
        ASSERT_TRUE(app_test::openCard(pager, 0, app_test::CardPress::returnKey));
    }
    bool showsText(const QString &text) const {
        const auto labels = window()->findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(), [&](const QLabel *label) {
            return label->isVisible() && label->text() == text;
        });
    }
    // What the last sync sent.
    QJsonObject lastSyncedSnapshot() const {
        for (auto request = server.requests().rbegin(); request != server.requests().rend();
             ++request)
            if (request->method == "sync")
                return QJsonDocument::fromJson(request->body).object().value("snapshot").toObject();
        return {};
    }
    static QStringList ids(const QJsonValue &list) {
        QStringList result;
        for (const QJsonValue &id : list.toArray())
            result.append(id.toString());
        return result;
    }

    // A spectrum of a root and one child: the author deletes the child by the node's context
    // menu, saves, and the sync is refused for his balance, which opens the recharge dialog with
    // the sync's reason, the points it needs and his balance. The map pane, with the dialog over
    // it.
    mindmap_editor::MindmapPanel *refuseSyncForBalance() {
        const auto spectrum = editSpectrum(7, QStringLiteral("函数"), kRootNode, "函数的概念");
        spectrum->spectrum->nodes.append(node(kChildNode, "定义域"));
        spectrum->spectrum->nodes.first()->childrenIds = {kChildId};
        app_test::replyAuthorsSpectrum(server, *spectrum);
        protocol::SyncResult refused;
        refused.spectrumVersion = 1;
        refused.errorCode = protocol::SyncErrorCode::insufficientBalance;
        refused.requiredPoints = 30;
        server.reply("node", "sync", {.body = app_test::jsonText(refused.toJson())});
        protocol::AuthorBalance balance;
        balance.balance = 12;
        server.replyAlways("user", "getAuthorBalance",
                           {.body = app_test::jsonText(balance.toJson())});

        signInAsAuthor(kWideWindow);
        if (HasFatalFailure())
            return nullptr;
        openFirstCard();
        mindmap_editor::MindmapPanel *panel = waitForPanel(kChildId);
        EXPECT_NE(panel, nullptr);
        if (!panel)
            return nullptr;
        EXPECT_EQ(panel->syncActions()->stateLabel()->text(), "已同步");

        mindmap::MindmapView *map = panel->body()->editView()->mapView();
        const QPoint child = map->chipRectInView(map->rowOf(kChildId)).center().toPoint();
        QTest::mouseClick(map, Qt::RightButton, {}, child);
        commands::NodeContextMenuRow *remove = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            if (auto *menu = topOverlay<commands::NodeContextMenu>())
                for (commands::NodeContextMenuRow *row : menu->rows())
                    if (row->item().id == "node.delete")
                        remove = row;
            return remove != nullptr;
        }));
        if (!remove)
            return nullptr;
        QTest::mouseClick(remove, Qt::LeftButton);
        EXPECT_TRUE(
            waitUntil([&] { return !panel->body()->editView()->chipOf(kChildId).has_value(); }));
        EXPECT_TRUE(
            waitUntil([&] { return panel->syncActions()->stateLabel()->text() == "未保存"; }));

        QTest::mouseClick(panel->syncActions()->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] {
            return panel->syncActions()->stateLabel()->text() == "已保存（未同步）" &&
                   panel->syncActions()->syncButton()->isEnabled();
        }));
        QTest::mouseClick(panel->syncActions()->syncButton(), Qt::LeftButton);
        payment::RechargeDialog *recharge = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            recharge = topOverlay<payment::RechargeDialog>();
            return recharge != nullptr;
        })) << "the sync's refusal opens the recharge dialog";
        if (!recharge)
            return nullptr;
        QStringList warned;
        if (recharge->warning())
            for (const QLabel *label : recharge->warning()->body()->findChildren<QLabel *>())
                warned.append(label->text());
        EXPECT_EQ(warned, (QStringList{QStringLiteral(
                                           "同步需要消耗制作积分（每月免费 200 积分，超出部分按最终"
                                           "定价收取）"),
                                       QStringLiteral("当前余额：12 积分"),
                                       QStringLiteral("本次操作需要：30 积分")}));
        return panel;
    }

    // The refused sync's recharge dialog closed with "返回"; then the program ends and starts
    // again on the same folder, and he opens the spectrum once more on a wide window, where the
    // save state shows.
    mindmap_editor::MindmapPanel *reopenAfterARefusedSync() {
        mindmap_editor::MindmapPanel *panel = refuseSyncForBalance();
        if (!panel)
            return nullptr;
        app_test::clickAt(topOverlay<payment::RechargeDialog>()->backButton());
        EXPECT_TRUE(waitUntil(
            [&] { return showsText(QStringLiteral("余额不足（需 30 积分），同步已中断")); }));
        EXPECT_EQ(calls("sync"), 1);
        EXPECT_EQ(panel->syncActions()->stateLabel()->text(), "已保存（未同步）");

        // The program ends; the server still holds the tree with the child.
        running.reset();
        test_support::drainEvents();
        server.replyAlways("node", "sync", {.body = app_test::jsonText(syncedReply().toJson())});
        EXPECT_NO_FATAL_FAILURE(launch(QSize(kWideWindow, 700)));
        // Still signed in, from the secure store.
        EXPECT_TRUE(waitUntil([&] { return topPath() == "/"; }));
        EXPECT_NO_FATAL_FAILURE(openAuthorsList());
        if (HasFailure())
            return nullptr;
        openFirstCard();
        panel = waitForPanel(kRootId);
        EXPECT_NE(panel, nullptr);
        return panel;
    }
    static protocol::SyncResult syncedReply() {
        protocol::SyncResult result;
        result.spectrumVersion = 2;
        result.solutionFlows = QList<std::shared_ptr<protocol::SolutionFlow>>{};
        result.violationMarkers = QList<std::shared_ptr<protocol::ViolationMarker>>{};
        return result;
    }

    static constexpr const char *kRootNode = "00000000-0000-4000-8000-0000000007a1";
    static constexpr const char *kChildNode = "00000000-0000-4000-8000-0000000007a2";
    static constexpr int kWideWindow = 1300;
    const QUuid kRootId = QUuid::fromString(QLatin1String(kRootNode));
    const QUuid kChildId = QUuid::fromString(QLatin1String(kChildNode));

    spectrum_management::SpectrumsEditPageview *pager = nullptr;
};

TEST_F(AuthorSpectrumsTest, AnAuthorOpensASpectrumFromHisListUnderTheEditLock) {
    const auto spectrum = editSpectrum(7, QStringLiteral("函数"),
                                       "00000000-0000-4000-8000-0000000007a1", "函数的概念");
    app_test::replyAuthorsSpectrum(server, *spectrum);
    signInAsAuthor();
    ASSERT_NE(pager, nullptr);
    EXPECT_EQ(pager->pageCount(), 2);

    // The card of the first page, opened with the keyboard.
    ASSERT_NO_FATAL_FAILURE(openFirstCard());
    ASSERT_TRUE(waitUntil([&] { return topPath() == "/mindmap/7"; }));
    mindmap_editor::MindmapEditPage *page =
        waitForEditor(QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000007a1")));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->header()->title(), "题谱 函数");

    // The lock was asked for this spectrum under the session id the editor then uses.
    const auto lock =
        std::find_if(server.requests().begin(), server.requests().end(),
                     [](const auto &request) { return request.method == "touchEditSpectrumLock"; });
    ASSERT_NE(lock, server.requests().end());
    const QJsonObject lockCall = QJsonDocument::fromJson(lock->body).object();
    EXPECT_EQ(lockCall.value("spectrumId").toInt(), 7);
    EXPECT_FALSE(lockCall.value("editorSessionId").toString().isEmpty());
    // Taken once: the editor loads under the lock the card's check took.
    EXPECT_EQ(calls("touchEditSpectrumLock"), 1);
    const auto load =
        std::find_if(server.requests().begin(), server.requests().end(),
                     [](const auto &request) { return request.method == "findEditSpectrumNodes"; });
    ASSERT_NE(load, server.requests().end());
    EXPECT_EQ(QJsonDocument::fromJson(load->body).object().value("editorSessionId"),
              lockCall.value("editorSessionId"));

    // Leaving gives the lock back and shows the list again.
    QTest::mouseClick(page->backAction()->backButton()->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topPath() == "/"; }));
    ASSERT_TRUE(waitUntil([&] { return calls("releaseEditSpectrumLock") == 1; }));
}

TEST_F(AuthorSpectrumsTest, AnAuthorCreatesASpectrumThroughTheCreateCardAndLandsInItsEditor) {
    const auto existing = editSpectrum(7, QStringLiteral("函数"),
                                       "00000000-0000-4000-8000-0000000007a1", "函数的概念");
    const auto created =
        editSpectrum(8, QStringLiteral("数列"), "00000000-0000-4000-8000-0000000008a1", "数列");
    server.replyAlways("spectrum", "findSpectrums",
                       {.body = app_test::jsonText(protocol::Json::array({existing->toJson()}))});
    server.replyAlways("spectrum", "addSpectrum", {.body = app_test::jsonText(created->toJson())});
    server.replyAlways("spectrum", "findEditSpectrumNodes",
                       {.body = app_test::jsonText(created->toJson())});
    signInAsAuthor();
    ASSERT_NE(pager, nullptr);

    // To the create card's page and its dialog, by the next-page button and the Enter key.
    spectrum_management::SpectrumFormDialog *dialog = openCreateDialog();
    ASSERT_NE(dialog, nullptr);
    QLineEdit *name = dialog->form()->nameField()->lineEdit();
    QTest::mouseClick(name, Qt::LeftButton);
    // Typed through the input method, as Chinese is.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("数列"));
    QCoreApplication::sendEvent(name, &commit);
    QTest::mouseClick(dialog->actionButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return topPath() == "/mindmap/8"; }));
    ASSERT_NE(
        waitForEditor(QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000008a1"))),
        nullptr);
    const auto add =
        std::find_if(server.requests().begin(), server.requests().end(),
                     [](const auto &request) { return request.method == "addSpectrum"; });
    ASSERT_NE(add, server.requests().end());
    EXPECT_EQ(
        add->body,
        R"({"description":"[{\"insert\":\"\\n\"}]","spectrumName":"数列","themeImage":null,"method":"addSpectrum"})");
    EXPECT_EQ(calls("touchEditSpectrumLock") >= 1, true);
}

// The new spectrum's description, in the create dialog over the window, refuses a page of
// megabytes pasted into it with the one message of a paste past what it may add, shown over the
// dialog; the description stays empty.
TEST_F(AuthorSpectrumsTest, TheNewSpectrumsDescriptionRefusesAPageOfMegabytes) {
    const auto existing = editSpectrum(7, QStringLiteral("函数"),
                                       "00000000-0000-4000-8000-0000000007a1", "函数的概念");
    server.replyAlways("spectrum", "findSpectrums",
                       {.body = app_test::jsonText(protocol::Json::array({existing->toJson()}))});
    signInAsAuthor();
    ASSERT_NE(pager, nullptr);
    spectrum_management::SpectrumFormDialog *dialog = openCreateDialog();
    ASSERT_NE(dialog, nullptr);
    test_support::finishAnimations(dialog);
    const QList<rich_text::Editor *> texts = app_test::editableTextsIn(dialog);
    ASSERT_EQ(texts.size(), 1);
    const app_test::CopiedPage page = app_test::copiedPage();
    EXPECT_EQ(app_test::toastsOfRefusedPaste(texts.front(), page.html, page.text),
              app_test::pasteTooLongToast());
    EXPECT_EQ(texts.front()->controller()->document().plainText(), QStringLiteral("\n"));
    QWidget *toast = app_test::toastWithText(window(), rich_text::Editor::pasteTooLongTitle);
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(test_support::seenInItsWindow(toast)) << "over the dialog";
}

// The card's "发布题谱" button, or none.
ui::IconButton *publishButtonOf(cards::SpectrumCard *card) {
    for (ui::IconButton *button : card->findChildren<ui::IconButton *>())
        if (button->accessibleName() == QStringLiteral("发布题谱"))
            return button;
    return nullptr;
}

TEST_F(AuthorSpectrumsTest, AnAuthorPublishesASpectrumFromTheButtonOnItsCard) {
    const auto spectrum = editSpectrum(7, QStringLiteral("函数"),
                                       "00000000-0000-4000-8000-0000000007a1", "函数的概念");
    app_test::replyAuthorsSpectrum(server, *spectrum);
    protocol::SeatFeeQuoteResult quote;
    quote.seatFeePoints = 21;
    server.replyAlways("spectrumAccess", "quoteSeatFeeBySpectrum",
                       {.body = app_test::jsonText(quote.toJson())});
    protocol::PublishResult published;
    published.success = true;
    server.replyAlways("spectrumProduct", "publishProduct",
                       {.body = app_test::jsonText(published.toJson())});
    signInAsAuthor();
    ASSERT_NE(pager, nullptr);

    cards::SpectrumCard *card = pager->cardAt(0);
    ASSERT_NE(card, nullptr);
    ui::IconButton *publish = publishButtonOf(card);
    ASSERT_NE(publish, nullptr);
    QTest::mouseClick(publish, Qt::LeftButton);
    spectrum_management::PublishSpectrumDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = topOverlay<spectrum_management::PublishSpectrumDialog>();
        return dialog && calls("quoteSeatFeeBySpectrum") == 1 &&
               !dialog->rowValue(QStringLiteral("席位费（积分）"))
                    .contains(QStringLiteral("精算中"));
    }));
    EXPECT_EQ(dialog->spectrum()->spectrumName, "函数");
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window()).isEmpty(); }));
    const auto publishCall =
        std::find_if(server.requests().begin(), server.requests().end(),
                     [](const auto &request) { return request.method == "publishProduct"; });
    ASSERT_NE(publishCall, server.requests().end());
    EXPECT_EQ(publishCall->body, R"({"spectrumId":7,"method":"publishProduct"})");
    EXPECT_EQ(calls("publishProduct"), 1);
    EXPECT_EQ(topPath(), "/") << "publishing leaves the author on his list";
}

// On a 1024 by 700 window in dark theme, reached by clicks: the publish dialog scrolls as one
// body with the theme's bar, and the spectrum card inside it stands whole, with no scroll area
// of its own.
TEST_F(AuthorSpectrumsTest, ThePublishDialogAt1024By700InDarkScrollsAsOneWithTheThemedBar) {
    const auto spectrum = editSpectrum(7, QStringLiteral("函数"),
                                       "00000000-0000-4000-8000-0000000007a1", "函数的概念");
    // A description of thirty lines: the body is taller than the dialog.
    QString lines;
    for (int line = 1; line <= 30; ++line)
        lines += QStringLiteral("第 %1 行说明\\n").arg(line);
    spectrum->spectrum->description = QStringLiteral(R"([{"insert":"%1"}])").arg(lines);
    app_test::replyAuthorsSpectrum(server, *spectrum);
    protocol::SeatFeeQuoteResult quote;
    quote.seatFeePoints = 21;
    server.replyAlways("spectrumAccess", "quoteSeatFeeBySpectrum",
                       {.body = app_test::jsonText(quote.toJson())});
    signInAsAuthor(1024);
    ASSERT_NE(pager, nullptr);
    ASSERT_EQ(window()->size(), QSize(1024, 700));
    awaitTask(running->root->notifier(app::appThemeSettingsProvider)
                  .setMode(app::AppThemeModeOption::dark));
    ASSERT_TRUE(waitUntil([&] { return ui::themeOf(pager).dark; }));
    test_support::finishAnimations(window());

    cards::SpectrumCard *listed = pager->cardAt(0);
    ASSERT_NE(listed, nullptr);
    ui::IconButton *publish = publishButtonOf(listed);
    ASSERT_NE(publish, nullptr);
    ASSERT_TRUE(app_test::placed(publish));
    app_test::clickAt(publish);
    spectrum_management::PublishSpectrumDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = topOverlay<spectrum_management::PublishSpectrumDialog>();
        return dialog && calls("quoteSeatFeeBySpectrum") == 1 &&
               !dialog->rowValue(QStringLiteral("席位费（积分）"))
                    .contains(QStringLiteral("精算中"));
    }));
    test_support::finishAnimations(window());

    // One scroll bar in the whole dialog: the body's, and the theme's.
    auto *body = dialog->findChild<QScrollArea *>(QStringLiteral("PublishSpectrumBody"));
    ASSERT_NE(body, nullptr);
    const QList<QScrollBar *> bars = test_support::shownScrollBars(dialog);
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0], body->verticalScrollBar());
    EXPECT_GT(bars[0]->maximum(), 0) << "at 700 high the body scrolls";
    const QStringList unthemed = test_support::unthemedScrollBars(window());
    EXPECT_TRUE(unthemed.isEmpty()) << unthemed.join(u'\n').toStdString();

    // The card has no scroll area of its own and, scrolled to, shows whole in the body.
    auto *card = dialog->findChild<cards::SpectrumCard *>();
    ASSERT_NE(card, nullptr);
    for (const QAbstractScrollArea *inner : card->findChildren<QAbstractScrollArea *>())
        EXPECT_FALSE(inner->isVisibleTo(card)) << "the card scrolls on its own";
    EXPECT_GE(card->height(), card->sizeHint().height());
    EXPECT_TRUE(card->rect().contains(
        QRect(card->tapArea()->mapTo(card, QPoint()), card->tapArea()->size())));
    ASSERT_TRUE(app_test::wheelIntoView(card));
    const QRect inViewport(card->mapTo(body->viewport(), QPoint()), card->size());
    EXPECT_TRUE(body->viewport()->rect().contains(inViewport));

    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    EXPECT_TRUE(test_support::saveRendering(window(), QStringLiteral(GALLERY_DIR),
                                            QStringLiteral("zinc-dark-publish-dialog-1024x700")));
    body->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(
        test_support::saveRendering(window(), QStringLiteral(GALLERY_DIR),
                                    QStringLiteral("zinc-dark-publish-dialog-1024x700-top")));
}

// A sync refused for the balance, then a relaunch: the map shows the author's changes, says
// they are saved but not synced, and the next "同步" sends them.
TEST_F(AuthorSpectrumsTest, APaidRechargeAfterARefusedSyncSyncsAgain) {
    mindmap_editor::MindmapPanel *panel = refuseSyncForBalance();
    ASSERT_NE(panel, nullptr);
    server.replyAlways("node", "sync", {.body = app_test::jsonText(syncedReply().toJson())});
    protocol::AlipayPrecreateOrderInfo order;
    order.qrCode = QStringLiteral("https://qr.alipay.example/T30");
    order.outTradeNo = QStringLiteral("T30");
    order.amountCents = 1000;
    order.points = 100;
    server.reply("payment", "createAlipayQrRechargeOrder",
                 {.body = app_test::jsonText(order.toJson())});

    payment::RechargeDialog *recharge = topOverlay<payment::RechargeDialog>();
    app_test::clickAt(recharge->presetBar(), Qt::LeftButton,
                      recharge->presetBar()->segmentRect(0).center());
    QScrollBar *bar = recharge->contract()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return recharge->payButton()->isEnabled(); }));
    app_test::clickAt(recharge->payButton());
    ASSERT_TRUE(waitUntil([&] { return topOverlay<payment::QrRechargeDialog>() != nullptr; }));
    QJsonObject open;
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonObject &each : server.streamOpens())
            if (each["m"].toString() == QStringLiteral("subscribePaymentNotification"))
                open = each;
        return !open.isEmpty();
    }));
    protocol::PaymentNotification paid;
    paid.outTradeNo = QStringLiteral("T30");
    paid.points = 100;
    paid.newBalance = 112;
    server.sendValue(open, app_test::jsonText(protocol::Protocol::instance().wrapInEnvelope(paid)));
    // True to the save service: it syncs once more, and this time the server takes it.
    ASSERT_TRUE(waitUntil([&] { return calls("sync") == 2; }));
    ASSERT_TRUE(waitUntil([&] { return panel->syncActions()->stateLabel()->text() == "已同步"; }));
    EXPECT_EQ(topOverlay<payment::RechargeDialog>(), nullptr);
}

TEST_F(AuthorSpectrumsTest, ARelaunchAfterARefusedSyncReopensTheDraftAsUnsyncedAndSyncsIt) {
    mindmap_editor::MindmapPanel *panel = reopenAfterARefusedSync();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->body()->editView()->chipOf(kChildId).has_value())
        << "the local draft, not the server's tree, is shown";
    mindmap_editor::MindmapSyncActions *actions = panel->syncActions();
    EXPECT_EQ(actions->stateLabel()->text(), "已保存（未同步）");
    ASSERT_TRUE(actions->syncButton()->isEnabled());

    QTest::mouseClick(actions->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return calls("sync") == 2; }));
    ASSERT_TRUE(waitUntil([&] { return actions->stateLabel()->text() == "已同步"; }));
    EXPECT_FALSE(actions->syncButton()->isEnabled());
    // The tree without the deleted child, which went to the paste board.
    const QJsonObject snapshot = lastSyncedSnapshot();
    EXPECT_EQ(ids(snapshot.value("rootNodeOrder")), QStringList{kRootNode});
    QStringList rootChildren{"(root not sent)"};
    for (const QJsonValue &sent : snapshot.value("nodes").toArray())
        if (sent.toObject().value("id").toString() == kRootNode)
            rootChildren = ids(sent.toObject().value("childrenIds"));
    EXPECT_EQ(rootChildren, QStringList{});
    EXPECT_EQ(ids(snapshot.value("pastedNodes")), QStringList{kChildNode});
}

TEST_F(AuthorSpectrumsTest, GalleryRendersTheRelaunchedUnsyncedDraftInLightAndDark) {
    mindmap_editor::MindmapPanel *panel = reopenAfterARefusedSync();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    auto &theme = running->root->notifier(app::appThemeSettingsProvider);
    for (auto mode : {app::AppThemeModeOption::light, app::AppThemeModeOption::dark}) {
        awaitTask(theme.setMode(mode));
        const bool dark = mode == app::AppThemeModeOption::dark;
        ASSERT_TRUE(waitUntil([&] { return ui::themeOf(panel).dark == dark; }));
        test_support::finishAnimations(window());
        ASSERT_TRUE(waitUntil(
            [&] { return panel->syncActions()->stateLabel()->text() == "已保存（未同步）"; }));
        QImage image(window()->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            window()->render(&painter);
        }
        const QString file = QStringLiteral(GALLERY_DIR "/zinc-%1-unsynced-draft-relaunched.png")
                                 .arg(dark ? "dark" : "light");
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
}

}  // namespace
