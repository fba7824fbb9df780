// The four flows in a window against the fake server and object storage: what each sends, byte
// for byte; the dialogs, toasts and the editor's opening that follow; and every failure, which
// keeps the dialog with what was typed, tells the author and is recorded.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/text_field.h"
#include "services/session/email_sign_in_controller.h"
#include "shared/cards/spectrum_card.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "spectrum_list_fixture.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/blurred_barrier.h"

#include <QLineEdit>
#include <QTextEdit>

namespace spectrum_list_test {
namespace {

using spectrum_management::editSpectrumDialogProvider;
using spectrum_management::spectrumListPageIndexProvider;
using spectrum_management::spectrumListProvider;

// The helpers follow a test's usual path: open() shows the list on a given page, chooseMore() or
// openCreate() brings up a dialog, waitForForm() waits for its data, and typeName() and
// pressAction() complete it. Replies are scripted before the step that asks for them.
class SpectrumListFlowsTest : public SpectrumListFixture {
protected:
    void open(QList<EditSpectrumPtr> items, int page = 0) {
        start(items);
        showWindow();
        ASSERT_TRUE(waitForPages());
        // Each click is settled before the next, so page is the number of pages moved and the
        // index ends there: page 1 of a one-record list is the create card.
        for (int i = 0; i < page; ++i) {
            QTest::mouseClick(pager()->nextButton(), Qt::LeftButton);
            settle();
        }
    }
    // Opens a choice of the shown card's "更多操作" menu.
    void chooseMore(const QString &choice) {
        cards::SpectrumCard *card = pager()->cardAt(pager()->shownPage());
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(buttonNamed(card, QStringLiteral("更多操作")), Qt::LeftButton);
        settle();
        // Settled just before, so the menu is open and topmost; the second settle() lets what the
        // choice opens take its place.
        auto *menu = topOverlay<ui::Popover>();
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(buttonNamed(menu, choice), Qt::LeftButton);
        settle();
    }
    // The create card comes after the records: an empty list shows it at once, one record puts it
    // on page 1.
    void openCreate() {
        auto *card = pager()->createCard();
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(card, Qt::LeftButton);
        settle();
    }
    // Goes through the open dialog every time, so a form made again is followed to its new field.
    // The dialog has to be open.
    QLineEdit *nameEdit() { return formDialog()->form()->nameField()->lineEdit(); }
    void typeName(const QString &name) { typeCommitted(nameEdit(), name); }
    void pressAction() { QTest::mouseClick(formDialog()->actionButton(), Qt::LeftButton); }
    QList<std::int64_t> listIds() {
        QList<std::int64_t> ids;
        // A record without a spectrum or without an id appears as -1, so it keeps its place in the
        // list.
        for (const EditSpectrumPtr &item : root->read(spectrumListProvider).value()->spectrums())
            ids.push_back(item->spectrum ? item->spectrum->id.value_or(-1) : -1);
        return ids;
    }
    // With withIds false both places that name the spectrum are cleared, spectrumId and the nested
    // id; the item's own id, 1000 + id, stays.
    QByteArray editSpectrumJson(std::int64_t id, const QString &name,
                                std::optional<QString> theme = std::nullopt, bool withIds = true) {
        EditSpectrumPtr record = editRecord(id, name, kEmptyDocument, std::move(theme));
        if (!withIds) {
            record->spectrumId.reset();
            record->spectrum->id.reset();
        }
        return json(record->toJson());
    }
};

TEST_F(SpectrumListFlowsTest, ACreateWithoutImageSendsTheFormAndOpensTheNewSpectrum) {
    server.replyAlways("spectrum", "addSpectrum", {.body = editSpectrumJson(8, "n")});
    open({editRecord(1, "A")}, 1);
    openCreate();
    ASSERT_NE(waitForForm(), nullptr);
    EXPECT_EQ(formDialog()->title(), "配置题谱");
    EXPECT_EQ(formDialog()->actionButton()->text(), "保存");
    EXPECT_TRUE(nameEdit()->text().isEmpty());
    typeName(QStringLiteral("n"));
    pressAction();
    // The checks below follow without waiting, so the dialog has to be closed and the list
    // extended by the time the editor is on top.
    ASSERT_TRUE(waitUntil([&] { return router->top().path == "/mindmap/8"; }));
    ASSERT_EQ(calls("addSpectrum").size(), 1);
    // The description is JSON carried as a string inside JSON, so its quotes and the \n escape are
    // escaped again. The missing image is sent as an explicit null.
    EXPECT_EQ(
        calls("addSpectrum").first().body,
        R"({"description":"[{\"insert\":\"\\n\"}]","spectrumName":"n","themeImage":null,"method":"addSpectrum"})");
    EXPECT_TRUE(calls("updateSpectrumThemeUrl").isEmpty());
    EXPECT_TRUE(calls("getSpectrumThemePicUploadUrl").isEmpty());
    EXPECT_EQ(formDialog(), nullptr);
    EXPECT_EQ(listIds(), (QList<std::int64_t>{1, 8}));
    // The pager stays on its page, which now shows the new spectrum.
    EXPECT_EQ(root->read(spectrumListPageIndexProvider), 1);
    EXPECT_EQ(calls("touchEditSpectrumLock").size(), 1);
    EXPECT_EQ(crashFiles(), 0);
}

// The upload needs an id, so the spectrum is added first and the image follows: addSpectrum
// answers 8, the upload address is asked for 8, the bytes go out by PUT, and
// updateSpectrumThemeUrl records the address cut before ?sig=abc.
TEST_F(SpectrumListFlowsTest, ACreateWithImageStoresTheUploadedAddressWithoutItsQuery) {
    const QString stored = storage.url() + QStringLiteral("theme/8.png");
    server.replyAlways("spectrum", "addSpectrum", {.body = editSpectrumJson(8, "有图")});
    server.replyAlways("cos", "getSpectrumThemePicUploadUrl",
                       {.body = json(protocol::Json((stored + "?sig=abc").toStdString()))});
    server.replyAlways("cos", "getSpectrumThemePicSignedUrl", {.body = "null"});
    server.replyAlways("cos", "updateSpectrumThemeUrl",
                       {.body = json(spectrumRecord(8, "有图", kEmptyDocument, stored)->toJson())});
    storage.replyOnPath("/theme/8.png", {.status = 200, .body = ""});
    const QByteArray bytes = pngBytes();
    pickFile(QStringLiteral("cover.png"), bytes);
    open({});
    openCreate();
    ASSERT_NE(waitForForm(), nullptr);
    QTest::mouseClick(formDialog()->form()->headerEditor()->editButton(), Qt::LeftButton);
    // Saving before the picture is shown could send a form without an image.
    ASSERT_TRUE(waitUntil([&] {
        return formDialog()->form()->headerEditor()->shown() ==
               spectrum_management::SpectrumHeaderImageNotifierEditor::Shown::picture;
    }));
    typeName(QStringLiteral("有图"));
    pressAction();
    ASSERT_TRUE(waitUntil([&] { return router->top().path == "/mindmap/8"; }));
    EXPECT_EQ(
        calls("getSpectrumThemePicUploadUrl").last().body,
        R"({"spectrumId":8,"fileExtension":"png","contentType":"image/png","method":"getSpectrumThemePicUploadUrl"})");
    ASSERT_EQ(puts().size(), 1);
    EXPECT_EQ(puts().first().body, bytes);
    EXPECT_EQ(puts().first().headers.value("content-type"), "image/png");
    ASSERT_EQ(calls("updateSpectrumThemeUrl").size(), 1);
    EXPECT_EQ(calls("updateSpectrumThemeUrl").first().body,
              QByteArray(R"({"spectrumId":8,"url":")") + stored.toUtf8() +
                  R"(","method":"updateSpectrumThemeUrl"})");
    // The answer of addSpectrum had no image, so the address in the list has to come from the
    // image step after it.
    const EditSpectrumPtr added = root->read(spectrumListProvider).value()->spectrums().last();
    EXPECT_EQ(added->spectrum->themeImage, stored);
}

TEST_F(SpectrumListFlowsTest, TheFormFormatsWithoutInsertionsAndOnlyTheCreateDialogBlursThePage) {
    open({editRecord(1, "A")});
    chooseMore(QStringLiteral("编辑基本信息"));
    ASSERT_NE(waitForForm(), nullptr);
    EXPECT_EQ(window->findChild<app::BlurredBarrier *>(), nullptr);
    auto *toolbar = qobject_cast<node_content::NodeRichToolbar *>(formDialog()->form()->toolbar());
    ASSERT_NE(toolbar, nullptr);
    // The option and the controls are checked separately: the flag shows what was asked of the
    // toolbar, the names what it built.
    EXPECT_FALSE(toolbar->options().insertButtons);
    for (const char *insertion :
         {"todo", "formula", "symbol", "image", "video", "solutionFlow", "propositions"})
        EXPECT_FALSE(toolbar->controlNames().contains(QLatin1String(insertion))) << insertion;
    EXPECT_TRUE(toolbar->controlNames().contains("font"));
    EXPECT_TRUE(toolbar->controlNames().contains("size"));
    QStringList families;
    for (const auto &[label, family] : toolbar->options().fontFamilies)
        families.push_back(label + "=" + family);
    EXPECT_EQ(families,
              (QStringList{"默认=Clear", "黑体（微软雅黑）=Microsoft YaHei", "宋体=SimSun",
                           "楷体=KaiTi", "仿宋=FangSong", "等宽=Consolas"}));
    EXPECT_EQ(toolbar->options().fontDefaultLabel, "默认");
    EXPECT_EQ(toolbar->options().fontSizeDefaultLabel, "正文");
    // The form offers symbols through this button of its own, though the toolbar above has no
    // symbol control.
    EXPECT_EQ(qobject_cast<ui::Button *>(formDialog()->form()->symbolButton())->text(), "符号");
    formDialog()->done();
    settle();

    QTest::mouseClick(pager()->nextButton(), Qt::LeftButton);
    settle();
    openCreate();
    ASSERT_NE(waitForForm(), nullptr);
    auto *barrier = window->findChild<app::BlurredBarrier *>();
    ASSERT_NE(barrier, nullptr);
    // Finding a barrier is not enough; it has to belong to the form dialog now open and not to
    // another overlay.
    EXPECT_EQ(ui::Overlay::enclosing(barrier), formDialog());
    EXPECT_TRUE(barrier->options().tinted);
    EXPECT_DOUBLE_EQ(barrier->blurRadius(), app::blurRadiusForSigma(5));
}

TEST_F(SpectrumListFlowsTest, ACopyPrefillsTheNameOnceAndToastsTheNameSent) {
    server.replyAlways("spectrum", "copySpectrum", {.body = editSpectrumJson(5, "A（副本）")});
    open({editRecord(3, "A", QStringLiteral(R"([{"insert":"导言\n"}])"))});
    chooseMore(QStringLiteral("拷贝题谱"));
    ASSERT_NE(waitForForm(), nullptr);
    EXPECT_EQ(formDialog()->title(), "拷贝题谱");
    EXPECT_EQ(formDialog()->actionButton()->text(), "拷贝");
    // The suffix is waited for on its own, since the form can show its data before the name is
    // filled in.
    ASSERT_TRUE(waitUntil([&] { return nameEdit()->text() == "A（副本）"; }));
    EXPECT_EQ(formDialog()->form()->editor()->controller()->document().toJsonText(),
              R"([{"insert":"导言\n"}])");

    // A name typed afterwards stays; a list change makes the form again from the source, and
    // the name is not suffixed a second time while the dialog is open.
    typeName(QStringLiteral("我的副本"));
    // Gives a late prefill the chance to run, which would overwrite the typed name and fail the
    // next check.
    test_support::drainEvents();
    EXPECT_EQ(nameEdit()->text(), "我的副本");
    // Invalidating makes the list load again, the second findSpectrums call. The form made from it
    // loses the typed name and shows the plain A; after one more drain it still must, which shows
    // that the suffix is not added again.
    root->invalidate(spectrumListProvider);
    ASSERT_TRUE(waitUntil([&] { return calls("findSpectrums").size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return nameEdit()->text() == "A"; }));
    test_support::drainEvents();
    EXPECT_EQ(nameEdit()->text(), "A");
    // The suffix is typed by hand this time; the request and the toast carry the field's text, not
    // a name worked out from the source.
    typeName(QStringLiteral("A（副本）"));

    pressAction();
    ASSERT_TRUE(waitUntil([&] { return formDialog() == nullptr && !areaToasts().isEmpty(); }));
    ASSERT_EQ(calls("copySpectrum").size(), 1);
    EXPECT_EQ(
        calls("copySpectrum").first().body,
        R"({"spectrumId":3,"newName":"A（副本）","newDescription":"[{\"insert\":\"导言\\n\"}]","method":"copySpectrum"})");
    EXPECT_EQ(areaToasts(), QStringList{QStringLiteral("拷贝成功")});
    EXPECT_EQ(areaDescriptions(), QStringList{QStringLiteral("题谱已拷贝为「A（副本）」")});
    EXPECT_EQ(listIds(), (QList<std::int64_t>{3, 5}));
    EXPECT_EQ(router->top().path, "/") << "a copy opens no editor";
}

TEST_F(SpectrumListFlowsTest, AnEditWithoutANewImageSendsANullImageAndReplacesTheItem) {
    // The answer is a bare spectrum, not a list item; the new name has to reach the item at index
    // 1, the place of B.
    server.replyAlways("spectrum", "updateSpectrumInfo",
                       {.body = json(spectrumRecord(2, "B2")->toJson())});
    open({editRecord(1, "A"), editRecord(2, "B")}, 1);
    chooseMore(QStringLiteral("编辑基本信息"));
    ASSERT_NE(waitForForm(), nullptr);
    EXPECT_EQ(formDialog()->title(), "配置题谱");
    EXPECT_EQ(nameEdit()->text(), "B");
    typeName(QStringLiteral("B2"));
    pressAction();
    ASSERT_TRUE(waitUntil([&] { return formDialog() == nullptr && !areaToasts().isEmpty(); }));
    EXPECT_EQ(
        calls("updateSpectrumInfo").first().body,
        R"({"spectrumId":2,"name":"B2","description":"[{\"insert\":\"\\n\"}]","themeImage":null,"method":"updateSpectrumInfo"})");
    EXPECT_EQ(areaToasts(), QStringList{QStringLiteral("修改成功")});
    EXPECT_EQ(areaDescriptions(), QStringList{QStringLiteral("题谱信息已更新")});
    EXPECT_EQ(root->read(spectrumListProvider).value()->spectrums()[1]->spectrum->spectrumName,
              "B2");
    EXPECT_TRUE(calls("getSpectrumThemePicUploadUrl").isEmpty());
}

TEST_F(SpectrumListFlowsTest, APlainPressOfDeleteOnlySaysToHoldIt) {
    open({editRecord(1, "A")});
    chooseMore(QStringLiteral("删除题谱"));
    ui::Dialog *dialog = deleteDialog();
    ASSERT_NE(dialog, nullptr);
    QStringList texts;
    for (ui::Button *button : dialog->actions())
        texts.push_back(button->text());
    EXPECT_EQ(texts, (QStringList{"取消", "确定"}));
    QStringList shownTexts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        if (label->isVisible())
            shownTexts.push_back(label->text());
    EXPECT_EQ(shownTexts, QStringList{"您确定要删除此题谱吗？"});
    QTest::mouseClick(dialog->actions().last(), Qt::LeftButton);
    settle();
    EXPECT_EQ(
        plainToasts(),
        QStringList{QStringLiteral(
            "长按确定\n长按确定按钮以删除题谱。删除后您将再也无法找回题谱及其暂存库中所有节点。")});
    // The same pointer shows that the dialog stayed open and was not closed and asked again.
    EXPECT_EQ(deleteDialog(), dialog) << "still asking";
    EXPECT_TRUE(calls("deleteSpectrum").isEmpty());
    QTest::mouseClick(dialog->actions().first(), Qt::LeftButton);
    settle();
    EXPECT_EQ(deleteDialog(), nullptr);
    EXPECT_TRUE(calls("deleteSpectrum").isEmpty());
}

// Holding "确定" deletes: the answer decides the toast; a failure keeps the question open.
TEST_F(SpectrumListFlowsTest, AHeldConfirmationDeletesAndTheAnswerDecidesTheToast) {
    const QString held = QStringLiteral("题谱 B 已被删除");
    // Whether the server answers true or false, the dialog closes and a themed toast tells the
    // result; only a failed call leaves it open. toast stays empty for that row, whose message is
    // a plain toast.
    const struct Row {
        const char *name;
        FakeServer::Reply reply;
        bool closed;
        QStringList toast;  // title, description
        QList<std::int64_t> left;
    } rows[] = {
        {"deleted", {.body = "true"}, true, {held, {}}, {1}},
        {"refused", {.body = "false"}, true, {"删除失败", "请联系Tesmor官方寻求帮助"}, {1, 2}},
        {"failed", {.status = 500, .body = "down"}, false, {}, {1, 2}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Requests and crash files add up over the rows, so both are compared with counts taken
        // here.
        const int crashesBefore = crashFiles();
        const int deletesBefore = calls("deleteSpectrum").size();
        server.replyAlways("spectrum", "deleteSpectrum", row.reply);
        open({editRecord(1, "A"), editRecord(2, "B")}, 1);
        chooseMore(QStringLiteral("删除题谱"));
        ui::Dialog *dialog = deleteDialog();
        ASSERT_NE(dialog, nullptr);
        ui::Button *confirm = dialog->actions().last();
        ASSERT_TRUE(confirm->longPress());
        const QPoint middle = confirm->rect().center();
        QTest::mousePress(confirm, Qt::LeftButton, {}, middle);
        // A long press takes 499 + 1 = 500 ms. The drain at 499 lets a timer that fired too early
        // send its request before the count is checked.
        clock.advance(499ms);
        test_support::drainEvents();
        EXPECT_EQ(calls("deleteSpectrum").size(), deletesBefore) << "not yet a long press";
        clock.advance(1ms);
        QTest::mouseRelease(confirm, Qt::LeftButton, {}, middle);
        ASSERT_TRUE(waitUntil([&] { return calls("deleteSpectrum").size() == deletesBefore + 1; }));
        EXPECT_EQ(calls("deleteSpectrum").last().body,
                  R"({"spectrumId":2,"method":"deleteSpectrum"})");
        if (row.closed) {
            ASSERT_TRUE(waitUntil([&] { return !areaToasts().isEmpty(); }));
            EXPECT_EQ(deleteDialog(), nullptr);
            EXPECT_EQ(areaToasts(), QStringList{row.toast[0]});
            EXPECT_EQ(areaDescriptions(), QStringList{row.toast[1]});
            EXPECT_EQ(crashFiles(), crashesBefore);
        } else {
            // The failure is recorded and told separately, so each is waited for. The themed area
            // stays empty because the message goes to the toasts that lie above the dialog.
            ASSERT_TRUE(waitUntil([&] { return crashFiles() == crashesBefore + 1; }));
            ASSERT_TRUE(waitUntil([&] { return !plainToasts().isEmpty(); }));
            EXPECT_NE(deleteDialog(), nullptr);
            EXPECT_TRUE(areaToasts().isEmpty());
        }
        settle();
        EXPECT_EQ(listIds(), row.left);
        // The pager keeps its index: page 1 now shows what lies there.
        EXPECT_EQ(pager()->shownPage(), 1);
        EXPECT_EQ(root->read(spectrumListPageIndexProvider), 1);
        // Each row builds its own window and container, torn down here in the order TearDown()
        // uses. root is reset as well, so TearDown() does not dispose it a second time.
        window.reset();
        root->dispose();
        root.reset();
        server.replyAlways("spectrum", "deleteSpectrum", {.body = "true"});
    }
}

TEST_F(SpectrumListFlowsTest, AConfirmationReleasedAt499MsIsAPlainPress) {
    open({editRecord(1, "A")});
    chooseMore(QStringLiteral("删除题谱"));
    ui::Button *confirm = deleteDialog()->actions().last();
    const QPoint middle = confirm->rect().center();
    QTest::mousePress(confirm, Qt::LeftButton, {}, middle);
    // One millisecond short of the limit: the hint appears, the dialog stays and nothing is sent.
    clock.advance(499ms);
    QTest::mouseRelease(confirm, Qt::LeftButton, {}, middle);
    settle();
    EXPECT_EQ(plainToasts().size(), 1);
    EXPECT_TRUE(plainToasts().value(0).startsWith(QStringLiteral("长按确定\n")));
    EXPECT_TRUE(calls("deleteSpectrum").isEmpty());
    EXPECT_NE(deleteDialog(), nullptr);
}

// A failure keeps the dialog and what was typed, tells the author and is recorded.
TEST_F(SpectrumListFlowsTest, AFailedStepKeepsTheDialogAndTellsTheAuthor) {
    // Here method names the one step that fails and reply how it does. A null answer is a failure
    // too, although it arrives as a normal reply.
    const struct Row {
        const char *name;
        const char *method;
        FakeServer::Reply reply;
        bool withImage;
    } rows[] = {
        {"addSpectrum refused", "addSpectrum", {.status = 500, .body = "down"}, false},
        {"addSpectrum answered null", "addSpectrum", {.body = "null"}, false},
        {"updateSpectrumThemeUrl answered null", "updateSpectrumThemeUrl", {.body = "null"}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const int crashesBefore = crashFiles();
        // All steps are first scripted to succeed and then the row's own is replaced, so the order
        // of these calls matters.
        server.replyAlways("spectrum", "addSpectrum", {.body = editSpectrumJson(8, "n")});
        server.replyAlways("cos", "getSpectrumThemePicUploadUrl",
                           {.body = json(protocol::Json((storage.url() + "t.png").toStdString()))});
        server.replyAlways("cos", "getSpectrumThemePicSignedUrl", {.body = "null"});
        storage.replyOnPath("/t.png", {.status = 200, .body = ""});
        // The method decides which service it is scripted on. Comparing with a QString compares
        // the text; two const char pointers would compare addresses.
        server.replyAlways(row.method == QStringLiteral("addSpectrum") ? "spectrum" : "cos",
                           row.method, row.reply);
        if (row.withImage)
            pickFile(QStringLiteral("c.png"), pngBytes());
        open({});
        openCreate();
        ASSERT_NE(waitForForm(), nullptr);
        if (row.withImage) {
            QTest::mouseClick(formDialog()->form()->headerEditor()->editButton(), Qt::LeftButton);
            // Waits until the picked file has reached the form, because saving without it would
            // skip the upload and never reach the failing step.
            ASSERT_TRUE(waitUntil([&] {
                return root->read(spectrum_management::spectrumHeaderImageProvider)
                    .value()
                    ->image.has_value();
            }));
        }
        typeName(QStringLiteral("没存上"));
        pressAction();
        ASSERT_TRUE(waitUntil([&] { return crashFiles() == crashesBefore + 1; }));
        ASSERT_TRUE(waitUntil([&] { return !plainToasts().isEmpty(); }));
        EXPECT_NE(formDialog(), nullptr);
        EXPECT_EQ(nameEdit()->text(), "没存上");
        EXPECT_EQ(router->top().path, "/");
        // This holds in the third row too, where addSpectrum succeeded: the list gets the new
        // record only after the image step has gone through.
        EXPECT_TRUE(listIds().isEmpty());
        window.reset();
        root->dispose();
        root.reset();
        // The picker is a member of the fixture and outlives the row's container, so it goes back
        // to one that picks nothing.
        picker =
            app::AppMediaPicker([](QFileDialog &) -> QCoro::Task<QStringList> { co_return {}; });
    }
}

TEST_F(SpectrumListFlowsTest, ACreatedSpectrumWithoutAnIdCannotBeOpened) {
    server.replyAlways("spectrum", "addSpectrum",
                       {.body = editSpectrumJson(8, "n", std::nullopt, false)});
    open({});
    openCreate();
    ASSERT_NE(waitForForm(), nullptr);
    typeName(QStringLiteral("n"));
    app_test::LogCapture log;
    pressAction();
    // The record is in the list but there is no id to build the editor's path from, so opening
    // fails and is recorded while the page stays at /.
    ASSERT_TRUE(waitUntil([&] { return crashFiles() == 1; }));
    EXPECT_EQ(router->top().path, "/");
    EXPECT_TRUE(std::any_of(log.lines().begin(), log.lines().end(), [](const QString &line) {
        return line.contains("[SpectrumsEditPageview.create]") &&
               line.contains("EditSpectrum.spectrumId is null");
    })) << log.lines().join('\n').toStdString();
    // The record was added: the server created it.
    EXPECT_EQ(listIds(), QList<std::int64_t>{-1});
}

TEST_F(SpectrumListFlowsTest, AnUnreadableIntroductionShowsTheErrorViewAndTheActionFails) {
    open({editRecord(1, "A", QStringLiteral("not a document"))});
    chooseMore(QStringLiteral("编辑基本信息"));
    // waitForForm() would not do here: it waits for a form that shows its data, and this one ends
    // in the error view.
    ASSERT_TRUE(waitUntil([&] { return formDialog() && formDialog()->form()->errorView(); }));
    EXPECT_TRUE(formDialog()->form()->errorView()->isVisible());
    auto *error = qobject_cast<app::OnErrorWidget *>(formDialog()->form()->errorView());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), QStringLiteral("发生错误，请稍后重试"));
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
    // The action can still be pressed; it fails for want of readable data, before any request, and
    // the failure is recorded.
    pressAction();
    ASSERT_TRUE(waitUntil([&] { return crashFiles() == 1; }));
    EXPECT_NE(formDialog(), nullptr);
    EXPECT_TRUE(calls("updateSpectrumInfo").isEmpty());
}

// The stored header image's address fails to load: the box shows the user's message with "重试",
// which asks again; the answer then fills the box.
TEST_F(SpectrumListFlowsTest, AHeaderImageThatFailsToLoadShowsTheMessageAndRetryAsksAgain) {
    using Shown = spectrum_management::SpectrumHeaderImageNotifierEditor::Shown;
    // The failure is scripted before open(), since the stored address makes the list's card and
    // the form ask for a signed one once they are shown.
    server.replyAlways("cos", "getSpectrumThemePicSignedUrl", {.status = 500, .body = "down"});
    open({editRecord(1, "A", kEmptyDocument, storage.url() + QStringLiteral("theme/1.png"))});
    chooseMore(QStringLiteral("编辑基本信息"));
    ASSERT_TRUE(waitUntil([&] {
        return formDialog() && formDialog()->form()->headerEditor() &&
               formDialog()->form()->headerEditor()->shown() == Shown::error;
    }));
    auto *header = formDialog()->form()->headerEditor();
    auto *error = qobject_cast<app::OnErrorWidget *>(header->errorView());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), QStringLiteral("请求失败，请稍后重试"));
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
    // Taken only once the error is showing, so the failed request is already included.
    const qsizetype asked = calls("getSpectrumThemePicSignedUrl").size();

    // Changed before the click, or the retry would meet the 500 again. A null answer is a valid
    // one: the box falls back to the placeholder and the error view goes.
    server.replyAlways("cos", "getSpectrumThemePicSignedUrl", {.body = "null"});
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return header->shown() == Shown::placeholder; }));
    // The list's card behind the dialog asks for the same address in its own time, so only
    // that the retry asked again is certain, not how many calls there were by then.
    EXPECT_GT(calls("getSpectrumThemePicSignedUrl").size(), asked);
    EXPECT_EQ(header->errorView(), nullptr);
    EXPECT_TRUE(header->editButton()->isVisible());
}

}  // namespace
}  // namespace spectrum_list_test
