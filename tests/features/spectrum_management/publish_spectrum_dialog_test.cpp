// The publish dialog against the fake server: the two fetches and the publish byte for byte,
// the counts and the seat-fee text in each state of the quote, the incomplete-node advice, the
// description preview, and every outcome of a publish (markers, success, refusals, moderation
// rejection, failures, a dialog closed meanwhile, a double press, a spectrum without id).

#include "lib/rich_text/controller.h"
#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "publish_dialog_fixture.h"
#include "shared/cards/spectrum_card.h"
#include "support/toast_visibility.h"
#include "support/widget_rendering.h"

#include <QScrollArea>

namespace publish_test {
namespace {

using spectrum_management::PublishSpectrumDialog;

// The row label by which the fee is looked up; it has to match the dialog's own text exactly, as
// does the copy inside fetched().
const QString kFee = QStringLiteral("席位费（积分）");

// Follows one dialog from opening to cancelling and then opens a second, to show that fetches
// belong to a dialog and are neither repeated within it nor carried over to the next.
TEST_F(PublishDialogFixture, AsksForNodesAndQuoteOnceAndShowsWhatWillBePublished) {
    // Nodes without problems: none lacks a flow.
    scriptFetches({.body = editSpectrumJson(spectrumOf({0, 0, 0})->nodes)},
                  {.body = quoteJson(35, 5)});
    PublishSpectrumDialog *shownDialog = open(spectrumOf({0, 0, 0}));
    ASSERT_NE(shownDialog, nullptr);
    ASSERT_TRUE(fetched());
    EXPECT_EQ(shownDialog->titleLabel()->text(), QStringLiteral("发布题谱"));
    ASSERT_EQ(calls(QStringLiteral("findEditSpectrumNodes")).size(), 1);
    // The whole body is compared, so key order counts, and the absent editor session has to be
    // sent as an explicit null.
    EXPECT_EQ(calls(QStringLiteral("findEditSpectrumNodes"))[0].body,
              R"({"spectrumId":9,"editorSessionId":null,"method":"findEditSpectrumNodes"})");
    ASSERT_EQ(calls(QStringLiteral("quoteSeatFeeBySpectrum")).size(), 1);
    EXPECT_EQ(calls(QStringLiteral("quoteSeatFeeBySpectrum"))[0].body,
              R"({"spectrumId":9,"method":"quoteSeatFeeBySpectrum"})");
    EXPECT_EQ(shownDialog->rowValue(QStringLiteral("节点数量")), QStringLiteral("3"));
    EXPECT_EQ(shownDialog->rowValue(QStringLiteral("题目数量")), QStringLiteral("0"));
    EXPECT_EQ(shownDialog->adviceAlert(), nullptr) << "no node is incomplete";
    ASSERT_NE(shownDialog->feeAlert(), nullptr);
    EXPECT_EQ(shownDialog->feeAlert()->title(), QStringLiteral("费用说明"));
    EXPECT_EQ(shownDialog->feeAlert()->text(),
              QStringLiteral("发布操作本身不收费。制作费在同步时收取（每月免费 200 积分，超出部分按"
                             "最终定价收取），编辑阶段显示的是估算值；发布与授权阶段以系统精算值为"
                             "准。"));
    EXPECT_EQ(shownDialog->feeAlert()->tone(), ui::AlertTone::primary);
    // The body may be lower than its limit but never higher.
    EXPECT_LE(shownDialog->body()->height(), PublishSpectrumDialog::bodyMaxHeight);
    EXPECT_TRUE(shownDialog->cancelButton()->isEnabled());
    EXPECT_TRUE(shownDialog->confirmButton()->isEnabled());
    EXPECT_EQ(shownDialog->confirmButton()->text(), QStringLiteral("确定发布"));

    // The card shows the spectrum but a press on it opens nothing.
    cards::SpectrumCard *card = shownDialog->spectrumCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->title()->text(), QStringLiteral("题谱 函数与导数"));
    // A real click in the middle of the card's press area, so that a handler left on it would show
    // up as a further overlay or route.
    QTest::mouseClick(card->tapArea(), Qt::LeftButton, {}, card->tapArea()->rect().center());
    test_support::drainEvents();
    // The one overlay is the publish dialog itself.
    EXPECT_EQ(overlays().size(), 1);
    EXPECT_EQ(router->stack().size(), 1);
    // Without a focus policy the card cannot be reached with the Tab key either, so the keyboard
    // opens nothing.
    EXPECT_EQ(card->tapArea()->focusPolicy(), Qt::NoFocus);

    // A later look does not fetch again; another dialog does.
    test_support::drainEvents();
    EXPECT_EQ(calls(QStringLiteral("findEditSpectrumNodes")).size(), 1);
    shownDialog->cancelButton()->click();
    test_support::drainEvents();
    EXPECT_EQ(dialog(), nullptr);
    open(spectrumOf({0, 0, 0}));
    // Requests of the cancelled dialog still count, so the second dialog brings each total to two.
    ASSERT_TRUE(fetched(2));
    EXPECT_EQ(calls(QStringLiteral("findEditSpectrumNodes")).size(), 2);
    EXPECT_EQ(calls(QStringLiteral("quoteSeatFeeBySpectrum")).size(), 2);
    // Opening and cancelling must not publish anything.
    EXPECT_TRUE(calls(QStringLiteral("publishProduct")).isEmpty());
}

// Each row opens its own dialog in one shared window. The caller's record and the fetched copy
// have the same nodes here, so the rows differ in the quote and in the size of the spectrum alone.
TEST_F(PublishDialogFixture, TheSeatFeeTextFollowsTheQuote) {
    // The estimates fit 20 plus one per node plus one per two problems, rounded up: 10 nodes with
    // 7 problems give 20 + 10 + 4 = 34, one node with 3 problems gives 20 + 1 + 2 = 23. The price
    // per person is a tenth of the points, so 34 reads ¥3.4 and 20 reads ¥2 without a decimal. A
    // quote replaces the estimate; a failed and a null quote read the same.
    const struct {
        const char *name;
        QList<int> problems;
        FakeServer::Reply quote;
        QString expected;
    } rows[] = {
        {"no nodes, quoting", {}, {.held = true}, "20（¥2/人，估算）（精算中...）"},
        {"10 nodes, 7 problems, quoting",
         {1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
         {.held = true},
         "34（¥3.4/人，估算）（精算中...）"},
        {"one problem adds one", {1}, {.held = true}, "22（¥2.2/人，估算）（精算中...）"},
        {"two problems add one", {2}, {.held = true}, "22（¥2.2/人，估算）（精算中...）"},
        {"three problems add two", {3}, {.held = true}, "23（¥2.3/人，估算）（精算中...）"},
        {"quoted",
         {1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
         {.body = quoteJson(35, 5)},
         "35（¥3.5/人，含媒体加价 5）"},
        {"quote failed",
         {1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
         {.status = 500, .body = serverException("报价失败", "InvalidOperationError")},
         "34（¥3.4/人，估算）（精算暂不可用，不含媒体加价）"},
        {"quote null",
         {1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
         {.body = "null"},
         "34（¥3.4/人，估算）（精算暂不可用，不含媒体加价）"},
    };
    showWindow();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        scriptFetches({.body = editSpectrumJson(spectrumOf(row.problems)->nodes)}, row.quote);
        // Taken before opening, so that a larger count proves this row's dialog has asked,
        // whatever earlier rows sent.
        const auto before = calls(QStringLiteral("quoteSeatFeeBySpectrum")).size();
        PublishSpectrumDialog *shownDialog = open(spectrumOf(row.problems));
        ASSERT_NE(shownDialog, nullptr);
        if (row.quote.held) {
            // The estimate needs the fetched counts, so the wait covers the node fetch as well as
            // the arrival of the held quote.
            ASSERT_TRUE(test_support::waitUntil(
                [&] { return server.heldReplies() == 1 && !shownDialog->adviceLoading(); }));
            test_support::drainEvents();
            EXPECT_EQ(shownDialog->rowValue(kFee), row.expected);
            EXPECT_TRUE(shownDialog->confirmButton()->isEnabled())
                << "a running quote blocks nothing";
            // Has to happen in each held row: the next one waits for exactly one held reply.
            server.releaseHeld();
        } else {
            // Waits for the text itself, because a request that has arrived may not have its
            // answer on screen yet. On a timeout the text last shown is printed.
            ASSERT_TRUE(test_support::waitUntil([&] {
                return calls(QStringLiteral("quoteSeatFeeBySpectrum")).size() > before &&
                       shownDialog->rowValue(kFee) == row.expected;
            })) << shownDialog->rowValue(kFee).toStdString();
        }
        shownDialog->cancelButton()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return dialog() == nullptr; }));
    }
}

// The counts are those of the spectrum as the server holds it now, as the quote is, not those of
// the caller's record (fetched with the list, before the author's last sync); while they are
// fetched, or when they cannot be had, no figure stands in for them.
TEST_F(PublishDialogFixture, TheCountsAreTheSpectrumsAsTheServerHoldsItNow) {
    // Three nodes with 2 + 0 + 3 = 5 problems. The name refers to what the server stores, not to a
    // reply being held back.
    const QByteArray held = editSpectrumJson(spectrumOf({2, 0, 3})->nodes);
    // Serves as the failing reply of either fetch.
    const FakeServer::Reply failed{
        .status = 500, .body = serverException("暂时无法读取", "InvalidOperationError")};
    const QString loading = PublishSpectrumDialog::countsLoadingText;
    const QString missing = PublishSpectrumDialog::countsFailedText;
    // Shows which figure may appear from which source. With counts and no quote the fee is
    // estimated, 20 + 3 + 3 = 26. A quote of 13 stands even when the counts are missing. With
    // neither, the text has no number at all.
    const struct {
        const char *name;
        FakeServer::Reply nodes;
        FakeServer::Reply quote;
        QString nodeCount;
        QString problemCount;
        QString fee;
    } rows[] = {
        {"fetched, quoting",
         {.body = held},
         {.held = true},
         "3",
         "5",
         "26（¥2.6/人，估算）（精算中...）"},
        {"fetched, quoted",
         {.body = held},
         {.body = quoteJson(13, 0)},
         "3",
         "5",
         "13（¥1.3/人，含媒体加价 0）"},
        {"fetched, no quote",
         {.body = held},
         failed,
         "3",
         "5",
         "26（¥2.6/人，估算）（精算暂不可用，不含媒体加价）"},
        {"fetching, quoting", {.held = true}, {.held = true}, loading, loading, "精算中..."},
        {"fetch failed, quoted",
         failed,
         {.body = quoteJson(13, 0)},
         missing,
         missing,
         "13（¥1.3/人，含媒体加价 0）"},
        {"no spectrum, no quote", {.body = "null"}, failed, missing, missing, "精算暂不可用"},
    };
    showWindow();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        scriptFetches(row.nodes, row.quote);
        // The author's list fetched the record before his nodes were synced: it holds none.
        PublishSpectrumDialog *shownDialog = open(spectrumOf({}));
        ASSERT_NE(shownDialog, nullptr);
        // The number of replies that stay open in this row: 2 when both are held, 0 when both are
        // answered.
        const int heldReplies = int(row.nodes.held) + int(row.quote.held);
        // A held fetch never leaves its loading state, so waiting for that would time out; each of
        // the last two conditions is therefore waived for a fetch that is held.
        ASSERT_TRUE(test_support::waitUntil([&] {
            return server.heldReplies() == heldReplies &&
                   (row.nodes.held || !shownDialog->adviceLoading()) &&
                   (row.quote.held ||
                    !shownDialog->rowValue(kFee).contains(QStringLiteral("精算中")));
        }));
        test_support::drainEvents();
        EXPECT_EQ(shownDialog->rowValue(QStringLiteral("节点数量")).toStdString(),
                  row.nodeCount.toStdString());
        EXPECT_EQ(shownDialog->rowValue(QStringLiteral("题目数量")).toStdString(),
                  row.problemCount.toStdString());
        EXPECT_EQ(shownDialog->rowValue(kFee).toStdString(), row.fee.toStdString());
        shownDialog->cancelButton()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return dialog() == nullptr; }));
        // Released after the dialog has closed, so the texts checked above cannot change, and the
        // next row starts with no held replies.
        server.releaseHeld();
        test_support::drainEvents();
    }
}

TEST_F(PublishDialogFixture, TheAdviceListsIncompleteNodesInFetchedOrderAndDoesNotBlock) {
    // Problems without their solution flow make a node incomplete; a node without problems is
    // complete. Titles are Delta or plain text, shown as plain text.
    auto formulaTitle = node(3,
                             QStringLiteral(R"([{"insert":"极限 "},{"insert":{"math":"x^2"}},)"
                                            R"({"insert":"\n"}])"),
                             2);
    // Markup in a plain title must come out as typed, tags included.
    auto plainTitle = node(1, QStringLiteral("<b>导数</b>"), 1);
    auto complete = node(2, QStringLiteral("完整节点"));
    // The fetched order is node 3, node 2, node 1, with the complete node in the middle. Sorting
    // by id or following the caller's record would therefore give a different list.
    scriptFetches({.body = editSpectrumJson({formulaTitle, complete, plainTitle}), .held = true},
                  {.body = quoteJson(30, 0)});
    server.replyAlways("spectrumProduct", "publishProduct", {.body = resultJson()});
    PublishSpectrumDialog *shownDialog = open(spectrumOf({1, 0, 2}));
    ASSERT_NE(shownDialog, nullptr);
    // The quote is not held, so the one held reply is the node fetch; until it is released there
    // must be no advice, not even a preliminary one.
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_TRUE(shownDialog->adviceLoading());
    EXPECT_EQ(shownDialog->adviceAlert(), nullptr);
    server.releaseHeld();
    ASSERT_TRUE(fetched());

    ui::Alert *advice = shownDialog->adviceAlert();
    ASSERT_NE(advice, nullptr);
    EXPECT_EQ(advice->title(), QStringLiteral("您的题谱中存在 2 个结构不完整的节点"));
    EXPECT_EQ(advice->tone(), ui::AlertTone::warning);
    EXPECT_EQ(advice->icon(), ui::IconKind::warning);
    EXPECT_NE(advice->findChild<QLabel *>(), nullptr);
    // Gathers the labels' texts so that the introduction is found wherever it stands in the alert.
    QStringList texts;
    for (const QLabel *label : advice->findChildren<QLabel *>())
        texts.push_back(label->text());
    EXPECT_TRUE(
        texts.contains(QStringLiteral("建议您先完善以下内容，然后再发布本题谱（不拦截）：")));
    // A formula is shown as a bracketed token with its source percent-encoded, ^ becoming %5E, and
    // the closing line break of the Delta is dropped.
    EXPECT_EQ(shownDialog->adviceTitles(),
              (QStringList{QStringLiteral("极限 [[math:x%5E2]]"), QStringLiteral("<b>导数</b>")}));
    // One message per listed node, in the order of the titles. The first node has two problems and
    // so two lines; the last has one.
    const QStringList messages = shownDialog->adviceMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].split(u'\n').size(), 2) << "one line per problem without its flow";
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("题目 1：")));
    EXPECT_EQ(messages[1].split(u'\n').size(), 1);
    // QLabel guesses the format by default and would render the <b> title as bold, so plain text
    // has to be set on each label.
    for (const QLabel *label : advice->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    // Found by object name. Its height is fixed, so the number of incomplete nodes does not change
    // the size of the dialog.
    const auto *list = advice->findChild<QWidget *>(QStringLiteral("adviceList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->height(), PublishSpectrumDialog::adviceListHeight);

    // Advice only: publishing goes ahead.
    publishAndSettle();
    ASSERT_EQ(calls(QStringLiteral("publishProduct")).size(), 1);
    EXPECT_EQ(published, 1);
}

// Covers both ways of ending without a fetched spectrum. The fetch runs without the author's
// doing, so its failure is kept quiet here.
TEST_F(PublishDialogFixture, NoFetchedSpectrumOrAFailedFetchGivesNoAdvice) {
    const struct {
        const char *name;
        FakeServer::Reply nodes;
    } rows[] = {
        {"null", {.body = "null"}},
        {"failed", {.status = 500, .body = serverException("无权限", "InvalidOperationError")}},
    };
    showWindow();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        scriptFetches(row.nodes, {.body = quoteJson(21, 0)});
        // The caller's record has a problem without a flow, so falling back to that record would
        // produce advice and fail the check below.
        PublishSpectrumDialog *shownDialog = open(spectrumOf({1}));
        ASSERT_NE(shownDialog, nullptr);
        ASSERT_TRUE(fetched());
        EXPECT_EQ(shownDialog->adviceAlert(), nullptr);
        EXPECT_FALSE(shownDialog->adviceLoading());
        EXPECT_TRUE(plainToasts().isEmpty()) << "a failed fetch waits for the publish to tell";
        shownDialog->cancelButton()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return dialog() == nullptr; }));
    }
}

TEST_F(PublishDialogFixture, TheDescriptionIsAReadOnlyDocumentOrTheFailureText) {
    // The description must be a JSON array of inserts. Empty or blank text becomes a document of a
    // single line break. Plain prose, an object wrapping the list under "ops" and a list holding a
    // retain are refused, although the last two are valid JSON.
    const struct {
        const char *name;
        QString description;
        std::optional<QString> shownText;  // none: the failure text
    } rows[] = {
        {"empty", QString(), QStringLiteral("\n")},
        {"blank", QStringLiteral("  \n "), QStringLiteral("\n")},
        {"a document", QStringLiteral(R"([{"insert":"导数 <b>定义</b>\n"}])"),
         QStringLiteral("导数 <b>定义</b>\n")},
        {"not JSON", QStringLiteral("导数的定义"), std::nullopt},
        {"an object", QStringLiteral(R"({"ops":[{"insert":"x\n"}]})"), std::nullopt},
        {"a change, not a document", QStringLiteral(R"([{"retain":3}])"), std::nullopt},
    };
    // Scripted once for the whole loop, as these replies stay in force until replaced.
    scriptFetches({.body = "null"}, {.body = quoteJson(21, 0)});
    showWindow();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto spectrum = spectrumOf({});
        spectrum->description = row.description;
        // The log grows over all rows, so the lines written for this description are those after
        // this point.
        const auto linesBefore = log.lines().size();
        PublishSpectrumDialog *shownDialog = open(spectrum);
        ASSERT_NE(shownDialog, nullptr);
        const QStringList newLines = log.lines().mid(linesBefore);
        // The tag names the place that logged, which tells the parse failure apart from other
        // lines written while the dialog opens.
        const bool logged = std::any_of(newLines.begin(), newLines.end(), [](const QString &line) {
            return line.contains(QStringLiteral("PublishSpectrumDialog.descriptionPreview"));
        });
        if (row.shownText) {
            ASSERT_NE(shownDialog->descriptionController(), nullptr);
            // None of the readable rows contains an embed, so the placeholder would appear only if
            // the text had been misread.
            EXPECT_EQ(shownDialog->descriptionController()->document().plainText(
                          [](const auto &) { return QStringLiteral("[embed]"); }),
                      *row.shownText);
            EXPECT_TRUE(shownDialog->descriptionController()->isReadOnly());
            EXPECT_TRUE(shownDialog->descriptionFailureText().isEmpty());
            EXPECT_FALSE(logged);
        } else {
            // No controller is left behind after a failure; the failure text takes the place of
            // the preview.
            EXPECT_EQ(shownDialog->descriptionController(), nullptr);
            EXPECT_EQ(shownDialog->descriptionFailureText(), QStringLiteral("题谱描述解析失败"));
            EXPECT_TRUE(logged) << newLines.join(u'\n').toStdString();
        }
        EXPECT_TRUE(plainToasts().isEmpty()) << "silent";
        EXPECT_TRUE(areaToasts().isEmpty()) << "silent";
        shownDialog->cancelButton()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return dialog() == nullptr; }));
    }
}

// ---- handlePublish ------------------------------------------------------------------------

TEST_F(PublishDialogFixture, ViolationMarkersRefuseWithoutCallingPublish) {
    // Markers that name no node: no node is listed as incomplete, yet they block.
    scriptFetches({.body = editSpectrumJson({node(1, QStringLiteral("A"))}, 3)},
                  {.body = quoteJson(21, 0)});
    // A success is scripted on purpose: if the refusal let the call through, the dialog would
    // close and the callback would run.
    server.replyAlways("spectrumProduct", "publishProduct", {.body = resultJson()});
    PublishSpectrumDialog *shownDialog = open(spectrumOf({0}));
    ASSERT_TRUE(fetched());
    EXPECT_EQ(shownDialog->adviceAlert(), nullptr);
    // Awaited directly because this refusal sends no request, which publishAndSettle() would wait
    // for in vain.
    test_support::awaitTask(shownDialog->handlePublish());
    // The number in the text is the number of markers in the fetched copy.
    EXPECT_EQ(plainToasts(),
              QStringList{QStringLiteral("仍有 3 个违规标记未处理，请修改后再发布")});
    EXPECT_TRUE(calls(QStringLiteral("publishProduct")).isEmpty());
    EXPECT_EQ(calls(QStringLiteral("findEditSpectrumNodes")).size(), 1) << "never fetched again";
    EXPECT_FALSE(loading());
    // The same dialog stays open with its button usable, so the author can return to it after
    // reading the toast.
    EXPECT_EQ(dialog(), shownDialog);
    EXPECT_TRUE(shownDialog->confirmButton()->isEnabled());
    EXPECT_EQ(published, 0);
}

TEST_F(PublishDialogFixture, ASuccessCallsBackOnceClosesAndToastsAfterTheDialog) {
    scriptFetches({.body = editSpectrumJson({})}, {.body = quoteJson(21, 0)});
    server.replyAlways("spectrumProduct", "publishProduct", {.body = resultJson()});
    PublishSpectrumDialog *shownDialog = open(spectrumOf({0}));
    ASSERT_TRUE(fetched());
    // The dialog closes in here, so its pointer is not used for the checks that follow.
    publishAndSettle();
    ASSERT_EQ(calls(QStringLiteral("publishProduct")).size(), 1);
    EXPECT_EQ(calls(QStringLiteral("publishProduct"))[0].body,
              R"({"spectrumId":9,"method":"publishProduct"})");
    EXPECT_EQ(calls(QStringLiteral("findEditSpectrumNodes")).size(), 1) << "the fetch is reused";
    // Counted by the callback given in open(); a second run would make it 2.
    EXPECT_EQ(published, 1);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(overlays().isEmpty());
    // The toast belongs to the window's layer and not to the dialog, which is why it can still be
    // read after the dialog has gone.
    EXPECT_EQ(plainToasts(), QStringList{QStringLiteral("题谱发布成功")});
    // The task from opening the dialog ends once the dialog has closed.
    EXPECT_TRUE(test_support::waitUntil([&] { return shown.isReady(); }));
    Q_UNUSED(shownDialog);
}

TEST_F(PublishDialogFixture, EveryOtherRefusalToastsItsMessageAndKeepsTheDialog) {
    // The toast is the server's message as it stands, tags included, or a general failure text
    // when there is no message. The code does not change that, and its absence is no obstacle.
    const struct {
        const char *name;
        std::optional<PublishErrorCode> code;
        std::optional<QString> message;
        QString toast;
    } rows[] = {
        {"insufficient balance", PublishErrorCode::insufficientBalance, QStringLiteral("积分不足"),
         QStringLiteral("积分不足")},
        {"already published", PublishErrorCode::alreadyPublished, QStringLiteral("已发布"),
         QStringLiteral("已发布")},
        {"not found", PublishErrorCode::notFoundOrNoPermission, std::nullopt,
         QStringLiteral("发布失败")},
        {"invalid operation", PublishErrorCode::invalidOperation, QStringLiteral("<b>操作无效</b>"),
         QStringLiteral("<b>操作无效</b>")},
        {"unknown", PublishErrorCode::unknown, std::nullopt, QStringLiteral("发布失败")},
        {"no code", std::nullopt, QStringLiteral("服务器繁忙"), QStringLiteral("服务器繁忙")},
    };
    scriptFetches({.body = editSpectrumJson({})}, {.body = quoteJson(21, 0)});
    showWindow();
    // No fade and ten minutes on screen keep the toasts of earlier rows in place, so each row can
    // be checked as exactly one more. It has to follow showWindow(), which creates the layer.
    layer->setTimings({.fadeMs = 0, .showMs = 600000});
    // One dialog serves all rows, which also shows that a refusal leaves it ready for another
    // attempt.
    PublishSpectrumDialog *shownDialog = open(spectrumOf({0}));
    ASSERT_TRUE(fetched());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // row is captured by reference, which holds because resultJson runs the function at once.
        server.replyAlways("spectrumProduct", "publishProduct", {.body = resultJson([&](auto &r) {
                                                                     r.success = false;
                                                                     r.errorCode = row.code;
                                                                     r.errorMessage = row.message;
                                                                 })});
        const auto toastsBefore = plainToasts().size();
        publishAndSettle();
        ASSERT_EQ(plainToasts().size(), toastsBefore + 1);
        EXPECT_EQ(plainToasts().last(), row.toast);
        // Told where the author looks: above the dialog, not shaded by its barrier.
        EXPECT_TRUE(test_support::seenInItsWindow(layer->toasts().last()));
        EXPECT_EQ(dialog(), shownDialog);
        EXPECT_EQ(rejectedDialog(), nullptr);
        EXPECT_TRUE(shownDialog->confirmButton()->isEnabled());
        EXPECT_TRUE(shownDialog->cancelButton()->isEnabled());
        // The button has to return fully from its waiting state: enabled, without progress and
        // with its usual text.
        EXPECT_FALSE(shownDialog->confirmShowsProgress());
        EXPECT_EQ(shownDialog->confirmButton()->text(), QStringLiteral("确定发布"));
        EXPECT_EQ(published, 0);
    }
    // One call for each row: no press was swallowed and none was sent twice.
    EXPECT_EQ(calls(QStringLiteral("publishProduct")).size(), qsizetype(std::size(rows)));
}

TEST_F(PublishDialogFixture, AFailedFetchOrCallGoesToTheErrorHandlerWithTheTag) {
    // Both rows fail with the same message, so the same toast is expected whether the error comes
    // from the earlier fetch or from the publish. After a failed fetch no publish is sent, unlike
    // after a null spectrum.
    const struct {
        const char *name;
        FakeServer::Reply nodes;
        FakeServer::Reply publish;
        int publishCalls;
    } rows[] = {
        {"node fetch",
         {.status = 500, .body = serverException("节点读取失败", "InvalidOperationError")},
         {.body = resultJson()},
         0},
        {"publish call",
         {.body = editSpectrumJson({})},
         {.status = 500, .body = serverException("节点读取失败", "InvalidOperationError")},
         1},
    };
    showWindow();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        scriptFetches(row.nodes, {.body = quoteJson(21, 0)});
        server.replyAlways("spectrumProduct", "publishProduct", row.publish);
        // Totals include earlier rows, so the expected value is this one plus the row's own calls.
        const auto publishesBefore = calls(QStringLiteral("publishProduct")).size();
        PublishSpectrumDialog *shownDialog = open(spectrumOf({0}));
        ASSERT_TRUE(fetched());
        // Taken after the fetches have been answered, so that lines logged while the dialog loaded
        // cannot pass for those of handlePublish().
        const auto linesBefore = log.lines().size();
        // The end of the task is awaited instead of a new request, since the first row makes no
        // publish call.
        test_support::awaitTask(shownDialog->handlePublish());
        EXPECT_EQ(calls(QStringLiteral("publishProduct")).size(),
                  publishesBefore + row.publishCalls);
        // The last toast is read because one from the previous row may still be shown.
        EXPECT_EQ(plainToasts().last(), QStringLiteral("节点读取失败"));
        const QStringList lines = log.lines().mid(linesBefore);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.contains(QStringLiteral("PublishSpectrumDialog.handlePublish"));
        })) << lines.join(u'\n').toStdString();
        EXPECT_FALSE(loading());
        EXPECT_EQ(dialog(), shownDialog);
        EXPECT_EQ(published, 0);
        shownDialog->cancelButton()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return dialog() == nullptr; }));
    }
}

TEST_F(PublishDialogFixture, ADialogClosedDuringTheCallDoesNothingMore) {
    scriptFetches({.body = editSpectrumJson({})}, {.body = quoteJson(21, 0)});
    // The held reply is a success, so anything done with it after the dialog has closed would show
    // as a callback or a toast.
    server.replyAlways("spectrumProduct", "publishProduct", {.body = resultJson(), .held = true});
    PublishSpectrumDialog *shownDialog = open(spectrumOf({0}));
    ASSERT_TRUE(fetched());
    shownDialog->confirmButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_TRUE(loading());
    // "取消" is disabled meanwhile; Escape still closes the dialog.
    EXPECT_FALSE(shownDialog->cancelButton()->isEnabled());
    // The key is sent to the dialog itself, which must accept it even with both buttons disabled.
    QTest::keyClick(shownDialog, Qt::Key_Escape);
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog() == nullptr; }));
    // The answer is let through after the dialog has gone; the draining further down gives it time
    // to be handled before the checks.
    server.releaseHeld();
    ASSERT_TRUE(test_support::waitUntil([&] { return shown.isReady(); }));
    test_support::drainEvents();
    // The request had already left when the dialog closed, so it is counted although its result is
    // ignored.
    EXPECT_EQ(calls(QStringLiteral("publishProduct")).size(), 1);
    EXPECT_EQ(published, 0);
    EXPECT_TRUE(plainToasts().isEmpty());
    EXPECT_TRUE(areaToasts().isEmpty());
    EXPECT_TRUE(overlays().isEmpty());
}

TEST_F(PublishDialogFixture, ADialogClosedWhileTheNodesAreFetchedSendsNothing) {
    // With the node fetch held, the publish stops at its first step and has sent nothing yet when
    // the dialog closes.
    scriptFetches({.body = editSpectrumJson({}), .held = true}, {.body = quoteJson(21, 0)});
    server.replyAlways("spectrumProduct", "publishProduct", {.body = resultJson()});
    PublishSpectrumDialog *shownDialog = open(spectrumOf({0}));
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    // Pressed while the fetch runs: the publish waits for it.
    shownDialog->confirmButton()->click();
    test_support::drainEvents();
    EXPECT_TRUE(loading());
    QTest::keyClick(shownDialog, Qt::Key_Escape);
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog() == nullptr; }));
    server.releaseHeld();
    // Two requests are the two fetches; a publish would be the third. Draining events afterwards
    // gives a late one the chance to appear before the count is checked.
    ASSERT_TRUE(
        test_support::waitUntil([&] { return server.requests().size() == 2 && shown.isReady(); }));
    test_support::drainEvents();
    EXPECT_TRUE(calls(QStringLiteral("publishProduct")).isEmpty());
    EXPECT_EQ(published, 0);
    EXPECT_TRUE(plainToasts().isEmpty());
}

TEST_F(PublishDialogFixture, ADoublePressMakesOneCallWhileTheButtonsWait) {
    scriptFetches({.body = editSpectrumJson({})}, {.body = quoteJson(21, 0)});
    server.replyAlways("spectrumProduct", "publishProduct", {.body = resultJson(), .held = true});
    PublishSpectrumDialog *shownDialog = open(spectrumOf({0}));
    ASSERT_TRUE(fetched());
    // QCoro tasks start running when they are created, so the first publish is under way before
    // the second call and the click arrive. Calling the method directly also gets round the
    // disabled button, so the method itself has to turn the second call away.
    auto first = shownDialog->handlePublish();
    auto second = shownDialog->handlePublish();
    shownDialog->confirmButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    // Checked while the first call is still open, when a second one would be most likely to slip
    // in.
    EXPECT_EQ(calls(QStringLiteral("publishProduct")).size(), 1);
    EXPECT_FALSE(shownDialog->confirmButton()->isEnabled());
    EXPECT_FALSE(shownDialog->cancelButton()->isEnabled());
    EXPECT_TRUE(shownDialog->confirmShowsProgress());
    server.releaseHeld();
    // Both tasks have to end; the one turned away must not be left waiting.
    test_support::awaitTask(std::move(first));
    test_support::awaitTask(std::move(second));
    EXPECT_EQ(calls(QStringLiteral("publishProduct")).size(), 1);
    EXPECT_EQ(published, 1);
}

TEST_F(PublishDialogFixture, ASpectrumWithoutIdAsksNothingAndCannotBePublished) {
    PublishSpectrumDialog *shownDialog = open(spectrumOf({1, 2}, std::nullopt));
    ASSERT_NE(shownDialog, nullptr);
    EXPECT_FALSE(shownDialog->adviceLoading());
    // With nothing fetched, the caller's own record supplies the counts: two nodes and three
    // problems give 20 + 2 + 2 = 24. The quote counts as unavailable and not as running, since
    // none was asked for.
    EXPECT_EQ(shownDialog->rowValue(kFee),
              QStringLiteral("24（¥2.4/人，估算）（精算暂不可用，不含媒体加价）"));
    test_support::awaitTask(shownDialog->handlePublish());
    EXPECT_EQ(plainToasts(), QStringList{QStringLiteral("题谱标识缺失，暂时无法发布")});
    EXPECT_FALSE(loading());
    // Covers the whole life of the dialog: neither opening it nor trying to publish reached the
    // server.
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- The moderation rejection ---------------------------------------------------------------

TEST_F(PublishDialogFixture, ARejectionListsAtMostSixFindingsOverThePublishDialog) {
    auto summarised = finding(QStringLiteral("problem"), idOf(1));
    // Expected as a、b、c: keywords are trimmed, empty ones dropped and the first three kept, so d
    // is left out.
    summarised->keywords = {QStringLiteral(" a "), QString(), QStringLiteral("b"),
                            QStringLiteral("c"), QStringLiteral("d")};
    // The snippet loses its outer spaces but keeps its tags as plain characters.
    summarised->snippet = QStringLiteral(" <b>x</b> ");
    // Puts the detailed finding first and fills up with title findings that have no ids, so the
    // first one alone makes the jump possible.
    const auto many = [&](int count) {
        QList<std::shared_ptr<PublishModerationViolation>> list{summarised};
        while (list.size() < count)
            list.push_back(finding(QStringLiteral("title")));
        return list;
    };
    // Six findings fit exactly; with seven, the first six are listed and a closing line counts the
    // one left over. A rejection without a message gets a general one, and one without findings
    // says so. The jump is offered when some finding carries an id.
    const struct {
        const char *name;
        QByteArray reply;
        QString message;
        QStringList lines;  // besides the message; first line and count checked
        bool locate;
    } rows[] = {
        {"six", rejectedJson(many(6), QStringLiteral("审核未通过")), "审核未通过",
         QStringList{QStringLiteral("• 题目内容（命中词：a、b、c） 片段：<b>x</b>")} +
             QStringList(5, QStringLiteral("• 标题（命中词：词）")),
         true},
        {"seven", rejectedJson(many(7)), "内容审核未通过，请根据提示修改后重试。",
         QStringList{QStringLiteral("• 题目内容（命中词：a、b、c） 片段：<b>x</b>")} +
             QStringList(5, QStringLiteral("• 标题（命中词：词）")) +
             QStringList{QStringLiteral("... 还有 1 项违规内容")},
         true},
        {"none",
         rejectedJson({}),
         "内容审核未通过，请根据提示修改后重试。",
         {QStringLiteral("未返回具体违规项，请检查后重试。")},
         false},
        {"nothing to locate",
         rejectedJson({finding(QStringLiteral("name"))}),
         "内容审核未通过，请根据提示修改后重试。",
         {QStringLiteral("• 题目名称（命中词：词）")},
         false},
    };
    scriptFetches({.body = editSpectrumJson({})}, {.body = quoteJson(21, 0)});
    showWindow();
    layer->setTimings({.fadeMs = 0, .showMs = 600000});
    PublishSpectrumDialog *shownDialog = open(spectrumOf({0}));
    ASSERT_TRUE(fetched());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        server.replyAlways("spectrumProduct", "publishProduct", {.body = row.reply});
        // Kept as a task because the publish stays unfinished for as long as the rejection is
        // open.
        auto publishing = shownDialog->handlePublish();
        ASSERT_TRUE(test_support::waitUntil([&] { return rejectedDialog() != nullptr; }));
        ui::Dialog *rejected = rejectedDialog();
        EXPECT_EQ(rejected->titleLabel()->text(), QStringLiteral("发布未通过审核"));
        EXPECT_EQ(overlays().last(), rejected) << "over the publish dialog";
        EXPECT_EQ(dialog(), shownDialog);
        // Loading has ended although the task has not: waiting for the author to read the findings
        // is no longer publishing.
        EXPECT_FALSE(loading());
        QStringList texts;
        for (const QLabel *label : rejected->body()->findChildren<QLabel *>()) {
            texts.push_back(label->text());
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
        // Compares the complete list in order, so an additional label in the body fails as well.
        EXPECT_EQ(texts, QStringList{row.message} + row.lines);
        QStringList actions;
        for (const ui::Button *button : rejected->actions())
            actions.push_back(button->text());
        EXPECT_EQ(actions,
                  row.locate ? (QStringList{"我知道了", "一键定位"}) : QStringList{"我知道了"});
        EXPECT_LE(rejected->card()->width(), PublishSpectrumDialog::rejectedMaxWidth);
        EXPECT_FALSE(publishing.isReady()) << "the publish waits for the rejection to close";
        // The first action merely dismisses the rejection; awaiting the task before this press
        // would never finish.
        rejected->actions().first()->click();
        test_support::awaitTask(std::move(publishing));
        EXPECT_EQ(rejectedDialog(), nullptr);
        EXPECT_EQ(dialog(), shownDialog) << "the publish dialog stays";
        EXPECT_TRUE(plainToasts().isEmpty());
    }
    EXPECT_EQ(published, 0);
    // Dismissing must not have led to the editor route.
    EXPECT_TRUE(extras.isEmpty());
}

// The pixels of a toast's rendering within a few steps of a colour.
int pixelsNear(const QImage &image, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Each channel may differ by at most 23: against a red of 200, 223 still counts and
            // 224 does not. This admits slightly blended edges of the icon; transparency is not
            // looked at.
            if (std::abs(pixel.red() - colour.red()) < 24 &&
                std::abs(pixel.green() - colour.green()) < 24 &&
                std::abs(pixel.blue() - colour.blue()) < 24)
                ++count;
        }
    return count;
}

// A refusal is told with an icon in the theme's error colour before its text: an error icon for a
// missing id and a server's refusal, a warning icon for violation markers left.
TEST_F(PublishDialogFixture, RefusalToastsShowTheirIconInTheErrorColour) {
    showWindow();
    layer->setTimings({.fadeMs = 0, .showMs = 600000});
    // Read from the shown window, so the expectation follows the theme in use instead of a fixed
    // colour.
    const QColor error = ui::themeOf(window.get()).destructive;
    // Looks at the newest toast, since earlier ones stay on screen with the long timing. The
    // ASSERT leaves the lambda alone, not the test.
    const auto lastToastShows = [&](ui::IconKind icon, const QString &text) {
        ASSERT_FALSE(layer->toasts().isEmpty());
        QWidget *toast = layer->toasts().last();
        EXPECT_EQ(toast->accessibleName(), text);
        EXPECT_EQ(ui::ToastLayer::iconOf(toast), icon);
        const QImage painted = test_support::renderWidget(toast);
        // The 18-pixel icon drawn at twice the size: well over a hundred error-coloured pixels,
        // where a text alone on the toast's black ground has none.
        EXPECT_GT(pixelsNear(painted, error), 100);
        // The strip where the icon belongs, in doubled pixels: it starts at 16 * 2 = 32, is 18 * 2
        // = 36 wide and spans the full height. An icon placed after the text would fall outside
        // it.
        const QImage iconArea = painted.copy(QRect(16 * 2, 0, 18 * 2, painted.height()));
        EXPECT_GT(pixelsNear(iconArea, error), 100) << "the icon stands before the text";
    };

    {
        SCOPED_TRACE("no id");
        // No wait for the fetches here: without an id none is sent, and fetched() would time out.
        PublishSpectrumDialog *shownDialog = open(spectrumOf({1}, std::nullopt));
        test_support::awaitTask(shownDialog->handlePublish());
        lastToastShows(ui::IconKind::alertCircle, QStringLiteral("题谱标识缺失，暂时无法发布"));
        shownDialog->cancelButton()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return dialog() == nullptr; }));
    }
    {
        SCOPED_TRACE("markers");
        scriptFetches({.body = editSpectrumJson({}, 2)}, {.body = quoteJson(21, 0)});
        PublishSpectrumDialog *shownDialog = open(spectrumOf({0}));
        // One fetch of each kind is enough although this is the second dialog, because the first
        // one asked for nothing.
        ASSERT_TRUE(fetched());
        test_support::awaitTask(shownDialog->handlePublish());
        lastToastShows(ui::IconKind::warning,
                       QStringLiteral("仍有 2 个违规标记未处理，请修改后再发布"));
        shownDialog->cancelButton()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return dialog() == nullptr; }));
    }
    {
        SCOPED_TRACE("refused");
        scriptFetches({.body = editSpectrumJson({})}, {.body = quoteJson(21, 0)});
        open(spectrumOf({0}));
        // Two and not three, for the same reason: of the three dialogs opened so far, two have
        // fetched.
        ASSERT_TRUE(fetched(2));
        // The result has a message but no error code, which is enough for the icon of a server's
        // refusal.
        server.replyAlways("spectrumProduct", "publishProduct", {.body = resultJson([](auto &r) {
                                                                     r.success = false;
                                                                     r.errorMessage =
                                                                         QStringLiteral("积分不足");
                                                                 })});
        // This refusal comes from the server, so there is a request to wait for, unlike in the two
        // blocks above.
        publishAndSettle();
        lastToastShows(ui::IconKind::alertCircle, QStringLiteral("积分不足"));
    }
}

}  // namespace
}  // namespace publish_test
