// The learner's pages in the component gallery, light and dark: the home's notice, one card at
// 800 and 1100 wide, a grid of five (also kept under a failed reload) and an error; the search
// page empty, with every access state, with the request dialog, while a search runs and with an
// approval under a failed reload.

#include "learning_fixture.h"

namespace {

using namespace learning_test;

// The parameter is the brightness: each test runs once per mode and passes it on to the window and
// to the file name.
class LearningGallery : public LearningFixture,
                        public ::testing::WithParamInterface<ui::Brightness> {
protected:
    // The first drain lets queued updates start their animations, the second handles what the
    // animations' end sets off. Without both, a picture could catch a half-finished transition.
    void settle() {
        test_support::drainEvents();
        test_support::finishAnimations(window.get());
        test_support::drainEvents();
    }
    void showHome(QSize size = {900, 640}) {
        showWindow(GetParam(), size);
        // The second half of the condition must also come true for a load that failed, since the
        // error picture goes through here as well.
        ASSERT_TRUE(test_support::waitUntil([&] { return home() && home()->settled(); }));
        settle();
    }
    // The search pushed from the home's button.
    void showSearch() {
        // A failed assertion in showHome returns from showHome alone; without this check the click
        // below would use a home that may be null.
        ASSERT_NO_FATAL_FAILURE(showHome());
        QTest::mouseClick(home()->searchButton(), Qt::LeftButton);
        ASSERT_TRUE(test_support::waitUntil([&] { return searchPage() != nullptr; }));
        settle();
    }
    // Takes down the widgets but keeps the container and the scripted replies, so one test can
    // show several windows in turn. The area and stack pointers must not be used until showWindow
    // sets them again.
    void reset() {
        router.reset();
        window.reset();
        test_support::drainEvents();
    }
};

TEST_P(LearningGallery, Home) {
    scriptCopies({});
    showHome();
    renderGallery(QStringLiteral("learner-home-empty"), GetParam());
    reset();

    scriptCopies({learningCopy(12, 3, QStringLiteral("函数与导数"))});
    // Gives "learner-home-one-800" and "learner-home-one-1100", each followed by the mode.
    for (const int width : {800, 1100}) {
        showHome({width, 640});
        renderGallery(QStringLiteral("learner-home-one-%1").arg(width), GetParam());
        reset();
    }

    scriptCopies({learningCopy(1, 1, QStringLiteral("函数")),
                  learningCopy(2, 2, QStringLiteral("几何")),
                  learningCopy(3, 3, QStringLiteral("数列")),
                  learningCopy(4, 4, QStringLiteral("概率与统计")), learningCopy(5, 5)});
    showHome({1100, 720});
    renderGallery(QStringLiteral("learner-home-grid"), GetParam());
    // A reload that fails keeps the cards under its message and "重试".
    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}"});
    // Makes the provider load again while the window stays open, so the failure meets cards that
    // are already shown.
    root->invalidate(learner::viewerClientProvider);
    ASSERT_TRUE(test_support::waitUntil([&] {
        return home()->findChild<QWidget *>(QStringLiteral("loadFailureStrip")) != nullptr;
    }));
    settle();
    renderGallery(QStringLiteral("learner-home-grid-failed-kept"), GetParam());
    reset();

    // The same failure, but met by a window that opens on it rather than by one with cards on
    // show.
    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}"});
    showHome();
    renderGallery(QStringLiteral("learner-home-error"), GetParam());
}

TEST_P(LearningGallery, Search) {
    // The numbers tie the records together. The copy's 10 is the second number of product(1, 10),
    // and the requests' 2, 3 and 4 are the first numbers of the products approved, pending and
    // rejected. Products 8 and 5 have neither a copy nor a request, and the last product has no
    // first number at all.
    scriptCopies({learningCopy(31, 10)});
    scriptRequests({accessRequest(1, 2, AccessRequestStatus::approved),
                    accessRequest(2, 3, AccessRequestStatus::pending),
                    accessRequest(3, 4, AccessRequestStatus::rejected)});

    ASSERT_NO_FATAL_FAILURE(showSearch());
    renderGallery(QStringLiteral("learner-search-empty"), GetParam());

    scriptResults(
        {product(8, 80,
                 QStringLiteral("一个很长很长的题谱名称，长到一行放不下，要在按钮前面用省略号"
                                "截断，而申请按钮仍然完整地显示在这一行的右边")
                     .repeated(2)),
         product(1, 10, QStringLiteral("函数与导数"), QStringLiteral("高一上学期的函数专题")),
         product(2, 20, QStringLiteral("立体几何"), QString()),
         product(3, 30, QStringLiteral("数列"), QStringLiteral("等差与等比数列")),
         product(4, 40, QStringLiteral("概率"),
                 QStringLiteral("一段很长的说明文字，用来看两行之后的省略号是否出现在"
                                "正确的位置上，而不是把整段文字都显示出来，这一段会"
                                "继续写下去直到超过两行的宽度为止。")),
         product(5, 50, QStringLiteral("解析几何")),
         product(std::nullopt, 60, QStringLiteral("无编号的题谱"))});
    retypeQuery(QStringLiteral("题谱"));
    QTest::keyClick(searchPage()->searchField()->lineEdit(), Qt::Key_Return);
    // Seven products were scripted, so the one without a number must get a row too.
    ASSERT_TRUE(test_support::waitUntil([&] { return searchPage()->rows().size() == 7; }));
    // The request list holds an approval, which the page toasts when it sees the list load;
    // whether the page is open by then depends on timing. Not shown here either way.
    settle();
    // The settle before lets a toast that is on its way appear, so that clearing catches it; the
    // one after lets its removal finish.
    app_test::clearToasts(area);
    settle();
    renderGallery(QStringLiteral("learner-search-states"), GetParam());

    // This is product 5, which has no request yet, so its row holds a button to click.
    QTest::mouseClick(rowButton(QStringLiteral("解析几何")), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return requestDialog() != nullptr; }));
    // The text goes to the inner edit, which handles input events, not to the control around it.
    commitText(requestDialog()->findChild<ui::TextArea *>(QStringLiteral("requestMessage"))->edit(),
               QStringLiteral("老师好，我想学习这个题谱。"));
    settle();
    renderGallery(QStringLiteral("learner-search-dialog"), GetParam());
    QTest::mouseClick(actionNamed(requestDialog(), QStringLiteral("取消")), Qt::LeftButton);
    // Without this wait the next wait for a dialog could be met by the one still closing.
    ASSERT_TRUE(test_support::waitUntil([&] { return requestDialog() == nullptr; }));

    // A name and a description of 100,000 characters: one line and two, cut.
    scriptResults(
        {product(9, 90, QStringLiteral("名字极长的题谱 ").repeated(12'500),
                 QStringLiteral("说明极长，").repeated(20'000)),
         product(1, 10, QStringLiteral("函数与导数"), QStringLiteral("高一上学期的函数专题"))});
    // Eight characters taken 12'500 times and five taken 20'000 times both make 100'000. The query
    // is still in the field, so Return alone searches again, and the count falling from seven rows
    // to two shows that the new results are in.
    QTest::keyClick(searchPage()->searchField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(test_support::waitUntil([&] { return searchPage()->rows().size() == 2; }));
    settle();
    renderGallery(QStringLiteral("learner-search-long-name"), GetParam());
    // Found by position, as the long name is the first result scripted.
    QTest::mouseClick(qobject_cast<ui::Button *>(searchPage()->rows()[0]->findChild<QWidget *>(
                          QStringLiteral("accessControl"))),
                      Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return requestDialog() != nullptr; }));
    settle();
    renderGallery(QStringLiteral("learner-search-dialog-long-name"), GetParam());
    QTest::mouseClick(actionNamed(requestDialog(), QStringLiteral("取消")), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return requestDialog() == nullptr; }));

    // A failed search keeps the rows under its message and "重试".
    server.replyAlways("spectrumProduct", "searchSpectrumProducts", {.status = 500, .body = "{}"});
    QTest::keyClick(searchPage()->searchField()->lineEdit(), Qt::Key_Return);
    // Two rows were there before this search, so the strip is what tells that it failed; the count
    // then checks that the rows were kept.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return searchPage()->findChild<QWidget *>(QStringLiteral("loadFailureStrip")) &&
               searchPage()->rows().size() == 2;
    }));
    settle();
    app_test::clearToasts(area);
    settle();
    renderGallery(QStringLiteral("learner-search-failed-kept"), GetParam());

    server.replyAlways("spectrumProduct", "searchSpectrumProducts", {.held = true});
    QTest::keyClick(searchPage()->searchField()->lineEdit(), Qt::Key_Return);
    // The reply is held back, so the wait is on the server: one held reply means that the search
    // has gone out and is still unanswered.
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    settle();
    renderGallery(QStringLiteral("learner-search-running"), GetParam());
    // Lets the search finish, so no request is left hanging when the fixture is taken down.
    server.releaseHeld();
}

// An approval arrives while the learner's copies cannot be reloaded: the row says it was
// approved, under the reload's message and "重试".
TEST_P(LearningGallery, SearchGrantedUnderAFailedReload) {
    scriptCopies({});
    scriptRequests({accessRequest(1, 5, AccessRequestStatus::pending)});
    ASSERT_NO_FATAL_FAILURE(showSearch());
    scriptResults({product(5, 50, QStringLiteral("代数初步"), QStringLiteral("方程与不等式")),
                   product(6, 60, QStringLiteral("立体几何"), QStringLiteral("空间向量"))});
    retypeQuery(QStringLiteral("题谱"));
    QTest::keyClick(searchPage()->searchField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(test_support::waitUntil([&] { return searchPage()->rows().size() == 2; }));
    // The scripted list says pending to the end, so a fetch made after the event could bring the
    // old status back. Waiting for the second call keeps the early fetches ahead of the approval.
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("getMyAccessRequests") >= 2; }));

    // Scripted after the page has opened, so the first load of the copies succeeds with an empty
    // list and the later one fails.
    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}"});
    // The event needs an open stream to travel on, and last() needs a list that is not empty.
    ASSERT_TRUE(test_support::waitUntil([&] { return !server.streamOpens().isEmpty(); }));
    server.sendValue(
        server.streamOpens().last(),
        eventEnvelope(accessEvent(nullptr, accessRequest(1, 5, AccessRequestStatus::approved))));
    // Nothing is clicked or searched after the event, so the strip shows that the approval itself
    // set off the reload.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return searchPage()->findChild<QWidget *>(QStringLiteral("loadFailureStrip")) != nullptr;
    }));
    settle();
    app_test::clearToasts(area);
    settle();
    renderGallery(QStringLiteral("learner-search-granted-failed-reload"), GetParam());
}

// Names that draw almost nothing: a letter under 100,000 combining marks, and 100,000 joiners or
// right-to-left overrides before a word; a start of each shows.
TEST_P(LearningGallery, SearchHostileNames) {
    scriptCopies({});
    scriptRequests({});
    ASSERT_NO_FATAL_FAILURE(showSearch());
    // Typing may come before the results are scripted because the search is sent on Return,
    // further down.
    retypeQuery(QStringLiteral("题谱"));
    scriptResults(
        {product(11, 110, QStringLiteral("a") + QString(QChar(0x0301)).repeated(100'000),
                 QStringLiteral("a") + QString(QChar(0x0301)).repeated(100'000)),
         product(12, 120, QString(QChar(0x200D)).repeated(100'000) + QStringLiteral("连接符"),
                 QStringLiteral("连接符") + QString(QChar(0x200D)).repeated(100'000)),
         product(13, 130, QString(QChar(0x202E)).repeated(100'000) + QStringLiteral("反转题谱"),
                 QString(QChar(0x202E)).repeated(100'000) + QStringLiteral("反转说明")),
         product(1, 10, QStringLiteral("函数与导数"), QStringLiteral("高一上学期的函数专题"))});
    QTest::keyClick(searchPage()->searchField()->lineEdit(), Qt::Key_Return);
    // Three odd names and one ordinary row, which gives the picture a normal height and text to
    // compare with.
    ASSERT_TRUE(test_support::waitUntil([&] { return searchPage()->rows().size() == 4; }));
    settle();
    renderGallery(QStringLiteral("learner-search-hostile-names"), GetParam());
}

TEST_P(LearningGallery, SearchFailed) {
    scriptCopies({});
    scriptRequests({});
    ASSERT_NO_FATAL_FAILURE(showSearch());
    server.replyAlways("spectrumProduct", "searchSpectrumProducts", {.status = 500, .body = "{}"});
    retypeQuery(QStringLiteral("题谱"));
    QTest::keyClick(searchPage()->searchField()->lineEdit(), Qt::Key_Return);
    // No earlier rows exist to keep, so the failure shows as an error widget in place of results,
    // not as the strip above kept rows.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return searchPage()->findChild<app::OnErrorWidget *>() != nullptr; }));
    settle();
    app_test::clearToasts(area);
    settle();
    renderGallery(QStringLiteral("learner-search-failed"), GetParam());
}

// The last argument names the runs, as in "Modes/LearningGallery.Home/dark". GoogleTest wants
// these suffixes unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Modes, LearningGallery,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) { return modeName(row.param).toStdString(); });

}  // namespace
