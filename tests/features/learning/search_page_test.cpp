// The product search page on the fake server: searching by Enter and by the button, each access
// state of a row, entering a granted product, requests through the dialog (message trimmed, a
// blank one sent as null, a cancel sending nothing, a failure without the sent toast), and the
// approval watch on the request list fed by real contact events, on the fake clock.

#include "learning_fixture.h"
#include "lib/ui/plain_label.h"
#include "support/hostile_names.h"

#include <QPlainTextEdit>

namespace {

using namespace learning_test;

// Drives the page through the fixture's scripts: a test scripts the server's replies, opens the
// page, searches, and reads the rows back as text. openSearch has to come first, because waitRows
// follows searchPage() without a null check.
class SearchPageTest : public LearningFixture {
protected:
    // The search page pushed from the home's button, as a learner gets there.
    void openSearch(ui::Brightness brightness = ui::Brightness::light, QSize size = {900, 640}) {
        // Scripts an empty list of copies, overriding what a test set earlier, so tests that want
        // a copy script it after openSearch. Scripted requests are not touched and may come
        // before.
        scriptCopies({});
        showWindow(brightness, size);
        ASSERT_TRUE(test_support::waitUntil([&] { return home() != nullptr; }));
        QTest::mouseClick(home()->searchButton(), Qt::LeftButton);
        ASSERT_TRUE(test_support::waitUntil([&] { return searchPage() != nullptr; }));
        test_support::drainEvents();
    }
    // Passes at once if the page already shows `count` rows. A second search with the same number
    // of results therefore needs another sign that its answer has arrived, such as a call count or
    // the row's text.
    bool waitRows(int count) {
        return test_support::waitUntil([&] { return searchPage()->rows().size() == count; });
    }
    // Opens the dialog from a row's button and waits for it.
    ui::Dialog *openDialog(const QString &row) {
        // Yields null after a recorded failure when the row has no button, since a fatal assertion
        // cannot be used in a method that returns a value. Callers assert on the result.
        ui::Button *button = rowButton(row);
        EXPECT_NE(button, nullptr);
        if (!button)
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(test_support::waitUntil([&] { return requestDialog() != nullptr; }));
        return requestDialog();
    }
    // An event can only travel on an open stream, so this waits for one and then takes the latest
    // opened, which is the current one if the client has connected more than once.
    void deliver(const protocol::ContactEvent &event) {
        ASSERT_TRUE(test_support::waitUntil([&] { return !server.streamOpens().isEmpty(); }));
        server.sendValue(server.streamOpens().last(), eventEnvelope(event));
    }
};

TEST_F(SearchPageTest, EnterSearchesTheSubmittedTextAndTheButtonTheCurrentText) {
    openSearch();
    EXPECT_EQ(noticeText(), QStringLiteral("暂无搜索结果")) << "before any search";
    EXPECT_EQ(searchPage()->searchField()->labelWidget()->text(),
              QStringLiteral("输入题谱ID、名称或描述"));
    // The rows combine the products found with the learner's requests, so both replies are
    // scripted before the search starts.
    scriptRequests({});
    scriptResults({product(5, 50, QStringLiteral("代数"), QStringLiteral("第一行"))});
    // The spaces at both ends reach the server as typed; unlike a request's message, the query is
    // not trimmed.
    typeAndSearch(QStringLiteral(" 代数 "));
    ASSERT_TRUE(waitRows(1));
    EXPECT_EQ(bodies("searchSpectrumProducts"),
              QList<QByteArray>{R"({"search":" 代数 ","method":"searchSpectrumProducts"})"});

    // The field's text changes without Enter, so the button must read the field itself. Had it
    // repeated the submitted text, the last body would hold " 代数 " again.
    retypeQuery(QStringLiteral("几何"));
    scriptResults({});
    QTest::mouseClick(searchPage()->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(
        test_support::waitUntil([&] { return noticeText() == QStringLiteral("暂无搜索结果"); }));
    EXPECT_EQ(bodies("searchSpectrumProducts").last(),
              QByteArray(R"({"search":"几何","method":"searchSpectrumProducts"})"));
}

TEST_F(SearchPageTest, ACopyTheSearchFindsThatTheHomeLacksLoadsTheHomesListAgain) {
    // Set up by hand instead of through openSearch, in order to wait until the home has settled.
    // Otherwise its first getAccesses could still be on its way when the calls are counted below.
    scriptCopies({});
    showWindow();
    ASSERT_TRUE(test_support::waitUntil([&] { return home() && home()->settled(); }));
    QTest::mouseClick(home()->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return searchPage() != nullptr; }));
    test_support::drainEvents();
    const int loadsBefore = calls("getAccesses");
    scriptRequests({});
    // The server gains copy 31 of spectrum 10 only after the home has loaded its empty list. The
    // product's spectrum 10 matches it, so the row can be entered while the home does not yet know
    // the copy.
    scriptCopies({learningCopy(31, 10)});
    scriptResults({product(1, 10, QStringLiteral("已开通"))});
    typeAndSearch(QStringLiteral("题"));
    ASSERT_TRUE(waitRows(1));
    EXPECT_EQ(rowTexts(), QStringList{QStringLiteral("已开通|进入学习")});
    // The search's own snapshot, then the home's list.
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("getAccesses") == loadsBefore + 2; }));

    // The list has it now: the next search loads only its own snapshot.
    const auto listed = [&]() -> const protocol::LearningSpectrum * {
        const auto &value = root->read(learner::viewerClientProvider);
        return value.hasData() && !value.isLoading() &&
                       !value.value()->learningSpectrums().isEmpty()
                   ? value.value()->learningSpectrums().first().get()
                   : nullptr;
    };
    ASSERT_TRUE(test_support::waitUntil([&] { return listed() != nullptr; }));
    // The object's address stands for the load that produced it: if the list is fetched again, its
    // entries are new objects. Finding the same address after the second search shows that the
    // list was left alone.
    const protocol::LearningSpectrum *listedBefore = listed();
    retypeQuery(QStringLiteral("已开通"));
    QTest::mouseClick(searchPage()->searchButton(), Qt::LeftButton);
    // One row is already showing from the first search, so the row count proves nothing here. The
    // call count and the end of loading show that the second answer is in.
    ASSERT_TRUE(test_support::waitUntil([&] {
        const auto &search = root->read(learner::searchSpectrumProductProvider);
        return calls("searchSpectrumProducts") == 2 && search.value() &&
               !search.value()->isLoading() && searchPage()->rows().size() == 1;
    }));
    test_support::drainEvents();
    EXPECT_EQ(listed(), listedBefore) << "the list loaded again";
    // Counted from before the first search: its snapshot, the home's reload, and the second
    // search's snapshot make three. A fourth would be a reload nobody needed.
    EXPECT_EQ(calls("getAccesses"), loadsBefore + 3);

    // Back home, the copy has its card.
    router->pop();
    ASSERT_TRUE(test_support::waitUntil([&] {
        return location() == QStringLiteral("/") && home()->settled() &&
               home()->findChild<cards::SpectrumCard *>(
                   QStringLiteral("viewer-client-single-spectrum")) != nullptr;
    }));
}

TEST_F(SearchPageTest, ASearchShowsTheSpinnerAndTheFieldStaysEditable) {
    openSearch();
    scriptRequests({});
    // A held reply stays with the server until releaseHeld, which keeps the page in its loading
    // state for as long as the checks below take.
    server.replyAlways("spectrumProduct", "searchSpectrumProducts",
                       {.body = listJson<protocol::SpectrumProductSearchResult>(
                            {product(5, 50, QStringLiteral("代数"))}),
                        .held = true});
    typeAndSearch(QStringLiteral("代数"));
    ASSERT_TRUE(test_support::waitUntil([&] {
        return searchPage()->body() &&
               qobject_cast<ui::CircularProgress *>(
                   searchPage()->body()->findChild<ui::CircularProgress *>()) != nullptr;
    }));
    EXPECT_TRUE(searchPage()->searchField()->lineEdit()->isEnabled());
    EXPECT_FALSE(searchPage()->searchField()->lineEdit()->isReadOnly());
    // Typed behind the text already there while the search is running: "代数" and "式" give "代数式", so
    // starting a search neither clears nor locks the field.
    commitText(searchPage()->searchField()->lineEdit(), QStringLiteral("式"));
    EXPECT_EQ(searchPage()->searchField()->text(), QStringLiteral("代数式"));
    // Waits until the request has arrived and its reply is being held, so that there is something
    // to release.
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    server.releaseHeld();
    ASSERT_TRUE(waitRows(1));
}

TEST_F(SearchPageTest, EachRowShowsItsAccessAndOnlyAGrantedOneEnters) {
    openSearch();
    // The second argument is the product's id: product 2 is approved, 3 is pending and 4 is
    // rejected. The others have no request.
    scriptRequests({accessRequest(1, 2, AccessRequestStatus::approved),
                    accessRequest(2, 3, AccessRequestStatus::pending),
                    accessRequest(3, 4, AccessRequestStatus::rejected)});
    // Copy 31 belongs to spectrum 10, which is product 1's. Product 2 is approved but has no copy
    // of its spectrum 20, which is what sets "开通中…" apart from "进入学习".
    scriptCopies({learningCopy(31, 10)});
    // One product for each case. The last two lack an id: without a product id there is nothing to
    // put in a request, so the button is off; without a spectrum id access can still be asked for,
    // but there is nothing to enter.
    scriptResults(
        {product(1, 10, QStringLiteral("已开通")), product(2, 20, QStringLiteral("已批准")),
         product(3, 30, QStringLiteral("审批中的")), product(4, 40, QStringLiteral("被拒绝")),
         product(5, 50, QStringLiteral("新的"), QStringLiteral(R"([{"insert":"说明\n"}])")),
         product(std::nullopt, 60, QStringLiteral("无编号")),
         product(7, std::nullopt, QStringLiteral("无题谱"))});
    typeAndSearch(QStringLiteral("题"));
    ASSERT_TRUE(waitRows(7));
    // Each entry is the name and the row's state. Square brackets mark a button, and "off" a
    // disabled one; plain text is a label.
    EXPECT_EQ(rowTexts(), (QStringList{
                              QStringLiteral("已开通|进入学习"),
                              QStringLiteral("已批准|已通过，开通中…"),
                              QStringLiteral("审批中的|审批中"),
                              QStringLiteral("被拒绝|[重新申请]"),
                              QStringLiteral("新的|[申请访问]"),
                              QStringLiteral("无编号|[申请访问 off]"),
                              QStringLiteral("无题谱|[申请访问]"),
                          }));
    EXPECT_EQ(rowButton(QStringLiteral("被拒绝"))->variant(), ui::ButtonVariant::outline);
    EXPECT_EQ(rowButton(QStringLiteral("新的"))->variant(), ui::ButtonVariant::primary);
    // The description as plain text; none for an empty one.
    auto *described = rowNamed(QStringLiteral("新的"))
                          ->findChild<QWidget *>(QStringLiteral("productDescription"));
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(rowNamed(QStringLiteral("已开通"))
                  ->findChild<QWidget *>(QStringLiteral("productDescription")),
              nullptr);

    // Rows that cannot be entered do nothing when tapped.
    for (const QString &name : {QStringLiteral("已批准"), QStringLiteral("无题谱")}) {
        // Pressed near the row's left corner, away from the access control on the right, so that
        // the press is the row's and not its button's.
        QTest::mouseClick(rowNamed(name), Qt::LeftButton, {}, QPoint(4, 4));
        test_support::drainEvents();
        EXPECT_EQ(location(), QStringLiteral("/search")) << name.toStdString();
    }
    // The address takes the id of the learner's copy, 31, and not the product's 1 or the
    // spectrum's 10.
    QTest::mouseClick(rowNamed(QStringLiteral("已开通")), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(
        test_support::waitUntil([&] { return location() == QStringLiteral("/learning/31"); }));
}

// A name or description of any length is cut to the row's room; the row's action stays whole
// and pressable beside it.
TEST_F(SearchPageTest, ALongNameIsElidedAndTheActionStaysInTheRow) {
    // Seven characters repeated 40 times make 280, and two repeated 400 times make 800, more than
    // either width below can show on a line.
    const QString longName = QString(QStringLiteral("很长的题谱名称")).repeated(40);
    const QString longDescription = QString(QStringLiteral("说明")).repeated(400);
    openSearch();
    scriptRequests({});
    scriptResults(
        {product(5, 50, longName, QStringLiteral(R"([{"insert":"%1\n"}])").arg(longDescription)),
         product(6, 60, QStringLiteral("短名"))});
    typeAndSearch(QStringLiteral("题谱"));
    ASSERT_TRUE(waitRows(2));
    // The same rows are measured at both widths, so the narrower pass also checks that a resize
    // cuts the name anew.
    for (const int width : {900, 420}) {
        SCOPED_TRACE(width);
        window->resize(width, 640);
        test_support::drainEvents();
        for (QWidget *row : searchPage()->rows()) {
            auto *control = row->findChild<ui::Button *>(QStringLiteral("accessControl"));
            ASSERT_NE(control, nullptr);
            EXPECT_TRUE(control->isVisible());
            EXPECT_TRUE(row->rect().contains(control->geometry())) << "the action leaves its row";
            // The row could itself reach beyond the window, so the control is measured against the
            // window as well as against its row.
            const QRect inWindow(control->mapTo(window.get(), QPoint(0, 0)), control->size());
            EXPECT_TRUE(window->rect().contains(inWindow)) << "the action leaves the window";
            // Being inside the window is not enough, since another widget could lie on top.
            // childAt gives the topmost child at the point, which must be the control or a part of
            // it for a press to arrive.
            QWidget *hit = window->childAt(inWindow.center());
            EXPECT_TRUE(hit == control || control->isAncestorOf(hit));
            // A layout short of room can shrink a button below its hint, which would cut its text
            // while it still lies within the row.
            EXPECT_GE(control->width(), control->sizeHint().width()) << "the action is squeezed";
            const auto *name = row->findChild<QLabel *>(QStringLiteral("productName"));
            ASSERT_NE(name, nullptr);
            EXPECT_LT(name->geometry().right(), control->geometry().left());
            // The label holds text that is already cut, so the drawn width of that text, not of
            // the full name, has to fit.
            EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
        }
        const auto *name =
            searchPage()->rows()[0]->findChild<QLabel *>(QStringLiteral("productName"));
        // U+2026 is the ellipsis. With it chopped off, what remains must be the beginning of the
        // name, so the cut is at the end and not in the middle.
        EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
        EXPECT_TRUE(longName.startsWith(name->text().chopped(1)));
        EXPECT_EQ(
            searchPage()->rows()[1]->findChild<QLabel *>(QStringLiteral("productName"))->text(),
            QStringLiteral("短名"))
            << "a name that fits shows whole";
    }
}

// A name and a description of 100,000 characters show as the row's room allows: the name on one
// line and the description on two, each cut with an ellipsis; the row keeps to the window.
TEST_F(SearchPageTest, AHundredThousandCharacterNameAndDescriptionShowCut) {
    // Both pieces are ten characters long, spaces included, so 10,000 repeats give 100,000
    // characters.
    const QString longName = QStringLiteral("很长的题谱名称ab ").repeated(10'000);
    const QString longDescription = QStringLiteral("说明文字 text ").repeated(10'000);
    // Guards the test's own sum: an edit to the piece above would otherwise quietly change the
    // size being tested.
    ASSERT_EQ(longName.size(), 100'000);
    openSearch();
    scriptRequests({});
    scriptResults(
        {product(5, 50, longName, QStringLiteral(R"([{"insert":"%1\n"}])").arg(longDescription))});
    typeAndSearch(QStringLiteral("题谱"));
    ASSERT_TRUE(waitRows(1));
    test_support::drainEvents();
    QWidget *row = searchPage()->rows()[0];
    const auto *name = row->findChild<QLabel *>(QStringLiteral("productName"));
    ASSERT_NE(name, nullptr);
    // The label must be given the part that fits and not the whole name, which it would have to
    // shape again whenever it is laid out or painted.
    EXPECT_LT(name->text().size(), 400);
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(longName.startsWith(name->text().chopped(1)));
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
    const auto *description = row->findChild<QWidget *>(QStringLiteral("productDescription"));
    ASSERT_NE(description, nullptr);
    // Checks the height it got and the height it asks for. If only the first held, the layout
    // would be squeezing it, and more room would let it grow past two lines.
    EXPECT_EQ(description->height(), 2 * description->fontMetrics().lineSpacing());
    EXPECT_EQ(description->heightForWidth(description->width()),
              2 * description->fontMetrics().lineSpacing());
    // The casts give the list's elements one common type, which the loop needs to deduce it.
    for (const QWidget *part :
         {static_cast<const QWidget *>(name), static_cast<const QWidget *>(description),
          static_cast<const QWidget *>(row)}) {
        const QRect inWindow(part->mapTo(window.get(), QPoint(0, 0)), part->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << part->objectName().toStdString();
    }
    // The hints are checked as well as the geometry: a row that asks for its full text's width
    // would widen the layout around it, even if it happens to fit at this size.
    EXPECT_LE(row->sizeHint().width(), window->width());
    EXPECT_LE(row->minimumSizeHint().width(), window->width());
}

// A name and description that draw almost nothing yet cost seconds to shape whole (a letter
// under 100,000 combining marks, 100,000 joiners, 100,000 bidi overrides never closed) show a
// bounded start: the name on its line, the description on one line; the action stays in the row.
TEST_F(SearchPageTest, AHostileNameAndDescriptionShowABoundedStart) {
    const auto rows = test_support::hostileNames();
    openSearch();
    scriptRequests({});
    // All names go through one open page, one search after another, so each also replaces the row
    // of the name before it.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        scriptResults({product(5, 50, row.name, row.name)});
        typeAndSearch(QString::fromLatin1(row.label));
        // From the second name on, a single row is showing before the answer arrives. The wait
        // therefore also looks for this name's own start, and fetches the rows anew each time,
        // since the old ones may be gone.
        ASSERT_TRUE(test_support::waitUntil([&] {
            const auto shown = searchPage()->rows();
            if (shown.size() != 1)
                return false;
            const auto *name = shown[0]->findChild<QLabel *>(QStringLiteral("productName"));
            return name && name->isVisible() && name->text().startsWith(row.shownStart);
        }));
        test_support::drainEvents();
        QWidget *found = searchPage()->rows()[0];
        const auto *name = found->findChild<QLabel *>(QStringLiteral("productName"));
        // Measured in characters and not in pixels: marks and joiners take almost no width, so a
        // limit on width alone would let through a text that is still very long.
        EXPECT_LE(name->text().size(), 64) << name->text().size();
        const auto *description = found->findChild<QWidget *>(QStringLiteral("productDescription"));
        ASSERT_NE(description, nullptr);
        // The name is passed as the description too. It draws so little that one line is enough,
        // against the two lines of the long description in the test before.
        EXPECT_EQ(description->heightForWidth(description->width()),
                  description->fontMetrics().lineSpacing())
            << "one line";
        const auto *control = found->findChild<QWidget *>(QStringLiteral("accessControl"));
        ASSERT_NE(control, nullptr);
        const QRect inWindow(control->mapTo(window.get(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(window->rect().contains(inWindow));
    }
}

// A product's name of 100,000 characters keeps to a few lines in the request dialog, at 1024×700
// and 1280×800: the message field below it keeps its three lines and the dialog its window.
TEST_F(SearchPageTest, ALongProductNameLeavesTheRequestsMessageItsLines) {
    const QString longName = QStringLiteral("很长的题谱名称ab ").repeated(10'000);
    openSearch(ui::Brightness::light, {1024, 700});
    scriptRequests({});
    scriptResults({product(5, 50, longName)});
    typeAndSearch(QStringLiteral("题谱"));
    ASSERT_TRUE(waitRows(1));
    // The dialog is opened afresh at each size and cancelled at the end of the pass, so each size
    // gets its own first layout.
    for (const QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "×" << size.height());
        window->resize(size);
        test_support::drainEvents();
        // The row is taken by its position, which avoids looking it up by a name of 100,000
        // characters.
        QTest::mouseClick(qobject_cast<ui::Button *>(searchPage()->rows()[0]->findChild<QWidget *>(
                              QStringLiteral("accessControl"))),
                          Qt::LeftButton);
        ASSERT_TRUE(test_support::waitUntil([&] { return requestDialog() != nullptr; }));
        test_support::drainEvents();
        ui::Dialog *dialog = requestDialog();
        // The card is mapped into the window's coordinates because its own geometry is relative to
        // its parent.
        const QRect card(dialog->card()->mapTo(window.get(), QPoint()), dialog->card()->size());
        EXPECT_TRUE(window->rect().contains(card));
        const auto *name = dialog->findChild<QLabel *>(QStringLiteral("requestProductName"));
        EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
        EXPECT_TRUE(longName.startsWith(name->text().chopped(1)));
        // The limit comes from a real label with Chinese, Latin and an ellipsis on each line.
        // Glyphs taken from substitute fonts can make a line taller than the label's own font
        // suggests, so a multiple of its line spacing could be too strict.
        QLabel threeLines(QStringLiteral("题x…\n题x…\n题x…"));
        threeLines.setFont(name->font());
        EXPECT_LE(name->height(), threeLines.sizeHint().height());
        const QPlainTextEdit *edit =
            dialog->findChild<ui::TextArea *>(QStringLiteral("requestMessage"))->edit();
        // The viewport is the part that shows text, without the frame, so it is what must have
        // room for three lines.
        EXPECT_GE(edit->viewport()->height(), 3 * edit->fontMetrics().lineSpacing());
        QTest::mouseClick(actionNamed(dialog, QStringLiteral("取消")), Qt::LeftButton);
        // The old dialog has to be gone before the next pass, or requestDialog() could return it
        // again.
        ASSERT_TRUE(test_support::waitUntil([&] { return requestDialog() == nullptr; }));
    }
}

TEST_F(SearchPageTest, ARequestSendsTheTrimmedMessageOrNullAndReplacesARejectedOne) {
    openSearch();
    // Product 4 starts with rejected request 3, and product 5 with none, so the two rows cover
    // asking again and asking for the first time.
    scriptRequests({accessRequest(3, 4, AccessRequestStatus::rejected)});
    scriptResults(
        {product(4, 40, QStringLiteral("被拒绝")), product(5, 50, QStringLiteral("新的"))});
    typeAndSearch(QStringLiteral("题"));
    ASSERT_TRUE(waitRows(2));

    // Cancelled: nothing is sent.
    ui::Dialog *dialog = openDialog(QStringLiteral("新的"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("申请访问"));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("requestProductName"))->text(),
              QStringLiteral("新的"));
    auto *message = dialog->findChild<ui::TextArea *>(QStringLiteral("requestMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->edit()->placeholderText(), QStringLiteral("给老师留言说明需求"));
    EXPECT_EQ(actionNamed(dialog, QStringLiteral("取消"))->variant(), ui::ButtonVariant::outline);
    EXPECT_EQ(actionNamed(dialog, QStringLiteral("提交申请"))->variant(),
              ui::ButtonVariant::primary);
    commitText(message->edit(), QStringLiteral("不发"));
    QTest::mouseClick(actionNamed(dialog, QStringLiteral("取消")), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return requestDialog() == nullptr; }));
    // Lets any work the cancel may have queued run first; a count of zero taken straight after the
    // click would say little.
    test_support::drainEvents();
    EXPECT_EQ(calls("requestAccess"), 0);

    // Spaces only: no message.
    server.replyAlways("spectrumAccess", "requestAccess",
                       {.body = recordJson(accessRequest(50, 5, AccessRequestStatus::pending))});
    dialog = openDialog(QStringLiteral("新的"));
    ASSERT_NE(dialog, nullptr);
    commitText(dialog->findChild<ui::TextArea *>(QStringLiteral("requestMessage"))->edit(),
               QStringLiteral("   "));
    QTest::mouseClick(actionNamed(dialog, QStringLiteral("提交申请")), Qt::LeftButton);
    ASSERT_TRUE(
        test_support::waitUntil([&] { return toasts().contains(QStringLiteral("已发送申请")); }));
    // A blank message is sent as an explicit null, neither as "" nor by leaving the field out. As
    // this is the whole list of bodies, it also shows that the cancelled text "不发" never went out.
    EXPECT_EQ(
        bodies("requestAccess"),
        QList<QByteArray>{R"({"spectrumProductId":5,"message":null,"method":"requestAccess"})"});
    // The scripted request list still holds just the rejected request, so the pending state on
    // this row comes from the reply to requestAccess.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return rowTexts().contains(QStringLiteral("新的|审批中")); }));

    // "重新申请" with a message: trimmed, and the new request replaces the rejected one.
    server.replyAlways("spectrumAccess", "requestAccess",
                       {.body = recordJson(accessRequest(51, 4, AccessRequestStatus::pending,
                                                         QStringLiteral("请批准")))});
    dialog = openDialog(QStringLiteral("被拒绝"));
    ASSERT_NE(dialog, nullptr);
    commitText(dialog->findChild<ui::TextArea *>(QStringLiteral("requestMessage"))->edit(),
               QStringLiteral("  请批准 "));
    QTest::mouseClick(actionNamed(dialog, QStringLiteral("提交申请")), Qt::LeftButton);
    // Waits for the row and not for "已发送申请", because that toast may still be up from the request
    // before and would prove nothing about this one.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return rowTexts().contains(QStringLiteral("被拒绝|审批中")); }));
    EXPECT_EQ(bodies("requestAccess").last(),
              QByteArray(R"({"spectrumProductId":4,"message":"请批准","method":"requestAccess"})"));
}

TEST_F(SearchPageTest, AFailedRequestToastsTheErrorWithoutTheSentToast) {
    openSearch();
    scriptRequests({});
    scriptResults({product(5, 50, QStringLiteral("新的"))});
    typeAndSearch(QStringLiteral("新"));
    ASSERT_TRUE(waitRows(1));
    // The dialog itself opens without trouble; it is the submission that meets status 500.
    server.replyAlways("spectrumAccess", "requestAccess", {.status = 500, .body = "{}"});
    ui::Dialog *dialog = openDialog(QStringLiteral("新的"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(actionNamed(dialog, QStringLiteral("提交申请")), Qt::LeftButton);
    // Waits for a toast of any text, then drains events before looking, so that a sent toast
    // coming after the error's would be caught too.
    ASSERT_TRUE(test_support::waitUntil([&] { return !toasts().isEmpty(); }));
    test_support::drainEvents();
    EXPECT_FALSE(toasts().contains(QStringLiteral("已发送申请")));
    // One call: a failed request is not sent again by itself, and the row keeps its button so that
    // the learner can.
    EXPECT_EQ(calls("requestAccess"), 1);
    EXPECT_EQ(rowTexts(), QStringList{QStringLiteral("新的|[申请访问]")});
}

TEST_F(SearchPageTest, AnApprovalArrivingToastsOnceAndRefreshesNowAndTwoSecondsLater) {
    // Scripted before the page opens, because the request list is loaded on opening. Its first
    // load has to see the request as pending for the later approval to be a change.
    scriptRequests({accessRequest(1, 5, AccessRequestStatus::pending)});
    openSearch();
    scriptResults({product(5, 50, QStringLiteral("代数"))});
    typeAndSearch(QStringLiteral("代数"));
    ASSERT_TRUE(waitRows(1));
    ASSERT_EQ(rowTexts(), QStringList{QStringLiteral("代数|审批中")});
    // The request list loaded (the learner's own, pending): nothing new approved yet.
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("getMyAccessRequests") >= 2; }));
    // Runs whatever the loaded list has set off before checking that a pending request raises no
    // toast.
    test_support::drainEvents();
    EXPECT_TRUE(toasts().isEmpty());
    const int accessesBefore = calls("getAccesses");

    // The list must say approved before the event goes out, because the event makes the page read
    // it again; a list still pending would contradict the event.
    scriptRequests({accessRequest(1, 5, AccessRequestStatus::approved)});
    deliver(accessEvent(nullptr, accessRequest(1, 5, AccessRequestStatus::approved)));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return toasts().contains(QStringLiteral("您的申请已被批准")); }));
    // The first pass: one new load of the copies right after the approval, without the clock
    // moving.
    ASSERT_TRUE(
        test_support::waitUntil([&] { return calls("getAccesses") == accessesBefore + 1; }));
    // openSearch left the server with no copies, so the first pass finds the approval but nothing
    // to enter yet.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return rowTexts() == QStringList{QStringLiteral("代数|已通过，开通中…")}; }));
    // The second pass is armed (beside the contact stream's own refresh window).
    ASSERT_TRUE(test_support::waitUntil([&] {
        // Exactly one timer is due after the retry delay. It has to exist before the clock is
        // advanced, since moving the fake clock fires only what is already waiting.
        return clock.pendingDueIn(learner::SearchSpectrumProductNotifier::retryDelay) == 1;
    }));

    // The same approval again is not news.
    deliver(accessEvent(nullptr, accessRequest(1, 5, AccessRequestStatus::approved)));
    // The copy of spectrum 50 appears on the server between the two passes, so it takes the second
    // pass to turn the row into "进入学习".
    scriptCopies({learningCopy(31, 50)});
    clock.advance(learner::SearchSpectrumProductNotifier::retryDelay);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return rowTexts() == QStringList{QStringLiteral("代数|进入学习")}; }));
    // The two passes, then the learner's list, which lacked the granted copy and loads again
    // (its request may leave after the row has changed).
    ASSERT_TRUE(
        test_support::waitUntil([&] { return calls("getAccesses") == accessesBefore + 3; }));
    // The wait above ends as soon as the count reaches three. Draining and counting again catches
    // a further load that comes late.
    test_support::drainEvents();
    EXPECT_EQ(calls("getAccesses"), accessesBefore + 3);
    // The event was delivered twice with the same approved request, and the learner is told once.
    EXPECT_EQ(toasts().count(QStringLiteral("您的申请已被批准")), 1);
    QTest::mouseClick(rowNamed(QStringLiteral("代数")), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(
        test_support::waitUntil([&] { return location() == QStringLiteral("/learning/31"); }));
}

// A failed search with no rows shows the user's message and "重试" rather than "暂无搜索结果";
// with rows found before, they stay under a strip that says the same; "重试" searches again.
TEST_F(SearchPageTest, AFailedSearchShowsTheFailureWithRetryAndKeepsTheRowsItHad) {
    openSearch();
    scriptRequests({});
    server.replyAlways("spectrumProduct", "searchSpectrumProducts", {.status = 500, .body = "{}"});
    typeAndSearch(QStringLiteral("代数"));
    app::OnErrorWidget *error = nullptr;
    // The search for the widget and its assignment happen inside the wait, so `error` is set for
    // the checks that follow.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return (error = searchPage()->findChild<app::OnErrorWidget *>()) != nullptr; }));
    EXPECT_EQ(error->errorText(), QStringLiteral("请求失败，请稍后重试"));
    EXPECT_NE(noticeText(), QStringLiteral("暂无搜索结果"));
    ASSERT_NE(error->retryButton(), nullptr);

    // The server recovers before "重试" is pressed, so the retry is what brings the row.
    scriptResults({product(5, 50, QStringLiteral("代数"))});
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitRows(1));
    // The failed search and the retry make two, so nothing was repeated without the press. The
    // retry also sends the text that was searched for, without it being typed again.
    EXPECT_EQ(bodies("searchSpectrumProducts").size(), 2);
    EXPECT_EQ(bodies("searchSpectrumProducts").last(),
              QByteArray(R"({"search":"代数","method":"searchSpectrumProducts"})"));
    EXPECT_EQ(searchPage()->findChild<QWidget *>(QStringLiteral("loadFailureStrip")), nullptr);

    // The same failure once more, now with a row on the page: this time it must show as a strip
    // above the row instead of taking the page's place.
    server.replyAlways("spectrumProduct", "searchSpectrumProducts", {.status = 500, .body = "{}"});
    QTest::mouseClick(searchPage()->searchButton(), Qt::LeftButton);
    QWidget *strip = nullptr;
    // Strip and row are required in the same poll, so a page that drops its rows when the failure
    // shows does not pass.
    ASSERT_TRUE(test_support::waitUntil([&] {
        strip = searchPage()->findChild<QWidget *>(QStringLiteral("loadFailureStrip"));
        return strip && searchPage()->rows().size() == 1;
    }));
    EXPECT_EQ(strip->findChild<QLabel *>(QStringLiteral("loadFailureText"))->text(),
              QStringLiteral("请求失败，请稍后重试"));
    EXPECT_EQ(rowTexts(), QStringList{QStringLiteral("代数|[申请访问]")});
}

// The list reloaded after an approval fails: the row cannot say "审批中" as if nothing happened.
// It says what the event told, the failure shows over it, and "重试" brings the learning copy.
TEST_F(SearchPageTest, AFailedReloadAfterAnApprovalShowsTheFailureAndRetryBringsTheGrant) {
    scriptRequests({accessRequest(1, 5, AccessRequestStatus::pending)});
    openSearch();
    scriptResults({product(5, 50, QStringLiteral("代数"))});
    typeAndSearch(QStringLiteral("代数"));
    ASSERT_TRUE(waitRows(1));
    // Both loads of the request list must be through before the server is made to fail, so that
    // the failure falls on the reload after the approval.
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("getMyAccessRequests") >= 2; }));
    test_support::drainEvents();

    // Just the list of copies fails. The request list still answers and says approved, so the
    // strip is owed to the copies alone.
    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}"});
    scriptRequests({accessRequest(1, 5, AccessRequestStatus::approved)});
    deliver(accessEvent(nullptr, accessRequest(1, 5, AccessRequestStatus::approved)));
    QWidget *strip = nullptr;
    ASSERT_TRUE(test_support::waitUntil([&] {
        strip = searchPage()->findChild<QWidget *>(QStringLiteral("loadFailureStrip"));
        return strip != nullptr;
    }));
    EXPECT_TRUE(toasts().contains(QStringLiteral("您的申请已被批准")));
    EXPECT_EQ(strip->findChild<QLabel *>(QStringLiteral("loadFailureText"))->text(),
              QStringLiteral("请求失败，请稍后重试"));
    test_support::drainEvents();
    EXPECT_EQ(rowTexts(), QStringList{QStringLiteral("代数|已通过，开通中…")})
        << "the row agrees with the toast over it";
    EXPECT_EQ(clock.pendingDueIn(learner::SearchSpectrumProductNotifier::retryDelay), 0)
        << "a failed first pass schedules no second";

    // The server is well again and has the copy before the press.
    scriptCopies({learningCopy(31, 50)});
    QTest::mouseClick(strip->findChild<ui::Button *>(QStringLiteral("loadFailureRetry")),
                      Qt::LeftButton);
    // The clock is never advanced in this test, so the copy comes from the retry itself and not
    // from a delayed second pass.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return rowTexts() == QStringList{QStringLiteral("代数|进入学习")}; }));
    EXPECT_EQ(searchPage()->findChild<QWidget *>(QStringLiteral("loadFailureStrip")), nullptr);
    QTest::mouseClick(rowNamed(QStringLiteral("代数")), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(
        test_support::waitUntil([&] { return location() == QStringLiteral("/learning/31"); }));
}

// The event's approved request shows on its row before the reload answers, on that row only;
// the reload's snapshot then replaces it, whatever it says.
TEST_F(SearchPageTest, AnApprovalShowsOnItsRowAtOnceAndTheReloadHasTheLastWord) {
    // Two pending requests for two rows: the event concerns product 5, and product 6 is there to
    // show that no other row changes with it.
    scriptRequests({accessRequest(1, 5, AccessRequestStatus::pending),
                    accessRequest(2, 6, AccessRequestStatus::pending)});
    openSearch();
    scriptResults({product(5, 50, QStringLiteral("代数")), product(6, 60, QStringLiteral("几何"))});
    typeAndSearch(QStringLiteral("代数"));
    ASSERT_TRUE(waitRows(2));
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("getMyAccessRequests") >= 2; }));
    test_support::drainEvents();
    ASSERT_EQ(rowTexts(),
              (QStringList{QStringLiteral("代数|审批中"), QStringLiteral("几何|审批中")}));

    // The reload stays unanswered while the row changes.
    server.replyAlways(
        "viewerAccess", "getAccesses",
        {.body = listJson<protocol::LearningSpectrum>({learningCopy(31, 50)}), .held = true});
    // The reloaded request list agrees with the event on product 5 and still has product 6
    // pending.
    scriptRequests({accessRequest(1, 5, AccessRequestStatus::approved),
                    accessRequest(2, 6, AccessRequestStatus::pending)});
    deliver(accessEvent(nullptr, accessRequest(1, 5, AccessRequestStatus::approved)));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return toasts().contains(QStringLiteral("您的申请已被批准")); }));
    // The reload's request has now reached the server and waits for its answer, so the row read
    // below shows what the page knew from the event alone.
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    EXPECT_EQ(rowTexts(),
              (QStringList{QStringLiteral("代数|已通过，开通中…"), QStringLiteral("几何|审批中")}));
    EXPECT_EQ(searchPage()->findChild<QWidget *>(QStringLiteral("loadFailureStrip")), nullptr);

    // With the answer comes copy 31 of spectrum 50, and the first row moves on from "开通中…" to
    // "进入学习".
    server.releaseHeld();
    ASSERT_TRUE(test_support::waitUntil([&] {
        return rowTexts() ==
               QStringList{QStringLiteral("代数|进入学习"), QStringLiteral("几何|审批中")};
    }));
    // The second pass finds the approval withdrawn: the server's word stands.
    server.replyAlways("viewerAccess", "getAccesses", {.body = "[]"});
    // The home's list, which lacked the copy, may have asked meanwhile.
    server.releaseHeld();
    // Together with the empty list of copies this withdraws everything: no copy for spectrum 50,
    // and request 1 rejected.
    scriptRequests({accessRequest(1, 5, AccessRequestStatus::rejected),
                    accessRequest(2, 6, AccessRequestStatus::pending)});
    // The replies above must be in place and the timer armed before the clock moves, or the second
    // pass would not meet them.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return clock.pendingDueIn(learner::SearchSpectrumProductNotifier::retryDelay) == 1;
    }));
    clock.advance(learner::SearchSpectrumProductNotifier::retryDelay);
    // The row goes from "进入学习" back to "[重新申请]", so neither the approval told by the event nor the
    // copy seen earlier outlives a newer snapshot.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return rowTexts() ==
               QStringList{QStringLiteral("代数|[重新申请]"), QStringLiteral("几何|审批中")};
    })) << rowTexts().join(u',').toStdString();
}

// The home's list failed to reload under the search (a grant reloads it while the server fails):
// the search's snapshot, read once the server is back, reloads it too, so that the home and the
// learning page opened from the row find the copy rather than the old failure.
TEST_F(SearchPageTest, ASnapshotReadAfterTheHomesListFailedLoadsTheListAgain) {
    // Here the home begins with a copy of its own, which openSearch would have overridden with an
    // empty list, so the steps are written out.
    scriptCopies({learningCopy(12, 3, QStringLiteral("函数"))});
    scriptRequests({});
    showWindow();
    ASSERT_TRUE(test_support::waitUntil([&] { return home() && home()->settled(); }));
    QTest::mouseClick(home()->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return searchPage() != nullptr; }));
    // The order matters: the server starts failing first, then the invalidation makes the home's
    // list load again and run into the failure.
    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}"});
    root->invalidate(learner::viewerClientProvider);
    // The list must hold its error before the server recovers; a reload still on its way could
    // otherwise succeed and leave nothing to repair.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return root->read(learner::viewerClientProvider).hasError(); }));

    // The server now returns the old copy 12 and the new copy 31, so a list of two below can only
    // come from a fresh load.
    scriptCopies({learningCopy(12, 3, QStringLiteral("函数")), learningCopy(31, 50)});
    scriptResults({product(5, 50, QStringLiteral("代数"))});
    typeAndSearch(QStringLiteral("代数"));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return rowTexts() == QStringList{QStringLiteral("代数|进入学习")}; }));
    // Nothing here invalidates the list again, and the search page is still on top: the search's
    // snapshot is what sets off the reload.
    ASSERT_TRUE(test_support::waitUntil([&] {
        const auto &list = root->read(learner::viewerClientProvider);
        return list.hasData() && list.value()->learningSpectrums().size() == 2;
    }));

    router->pop();
    // Two cards and no strip: the home shows the new list and has let go of the old failure.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return location() == QStringLiteral("/") &&
               home()->findChildren<cards::SpectrumCard *>().size() == 2 &&
               !home()->findChild<QWidget *>(QStringLiteral("loadFailureStrip"));
    }));
}

// Each approval's toast says which product it opens: by the name its request carries (the
// spectrum's, else the product's), else by the name the search found, else by its ID.
TEST_F(SearchPageTest, AnApprovalsToastNamesItsProduct) {
    using Request = std::shared_ptr<protocol::SpectrumAccessRequest>;
    // Gives a request the product data the server may send along. With an empty spectrum name the
    // product gets no spectrum at all, a null pointer and not a nameless one. It changes the
    // request passed in and returns the same pointer.
    const auto carrying = [](Request request, const QString &spectrumName, const QString &name) {
        request->spectrumProduct = std::make_shared<protocol::SpectrumProduct>();
        request->spectrumProduct->name = name;
        if (!spectrumName.isEmpty()) {
            request->spectrumProduct->spectrum = std::make_shared<protocol::Spectrum>();
            request->spectrumProduct->spectrum->spectrumName = spectrumName;
        }
        return request;
    };
    const auto approved = [](std::int64_t id, std::int64_t productId) {
        return accessRequest(id, productId, AccessRequestStatus::approved);
    };
    // The order of preference, one row at a time. Product 5 is the one the search finds, as "几何".
    // Request 2 carries both names, and the spectrum's "函数与导数" wins over the product's "函数".
    // Product 9 is known nowhere, so its ID has to do.
    const struct {
        const char *what;
        Request granted;
        const char *description;
    } rows[] = {
        {"found by the search", approved(1, 5), "题谱「几何」的访问申请已通过"},
        {"the spectrum's name",
         carrying(approved(2, 6), QStringLiteral("函数与导数"), QStringLiteral("函数")),
         "题谱「函数与导数」的访问申请已通过"},
        {"the product's name", carrying(approved(3, 7), QString(), QStringLiteral("代数")),
         "题谱「代数」的访问申请已通过"},
        {"nothing known", approved(4, 9), "题谱 ID 9 的访问申请已通过"},
    };
    scriptRequests({});
    openSearch();
    scriptResults({product(5, 50, QStringLiteral("几何"))});
    typeAndSearch(QStringLiteral("几何"));
    ASSERT_TRUE(waitRows(1));
    // The page must have seen the empty request list first, so that each approval below is new
    // when it comes.
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("getMyAccessRequests") >= 2; }));
    // Gathers the text of every label on every toast showing, so a match does not depend on how
    // many earlier toasts are still up or on their order.
    const auto descriptions = [&] {
        QStringList texts;
        for (QWidget *toast : area->toasts())
            for (const QLabel *label : toast->findChildren<QLabel *>())
                texts.append(label->text());
        return texts;
    };
    // The scripted list grows with each row instead of being replaced, as a server's would: the
    // earlier approvals stay in it and just the latest is new.
    QList<Request> listed;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        listed.append(row.granted);
        scriptRequests(listed);
        deliver(accessEvent(nullptr, row.granted));
        ASSERT_TRUE(test_support::waitUntil([&] {
            return descriptions().contains(QString::fromUtf8(row.description));
        })) << descriptions().join(u'|').toStdString();
    }
}

TEST_F(SearchPageTest, AFirstLoadOfTheRequestListCountsItsApprovalsAsNew) {
    // Both are approved from the start, so there is no pending state to compare with; the first
    // load alone has to count them as news.
    scriptRequests({accessRequest(1, 5, AccessRequestStatus::approved),
                    accessRequest(2, 6, AccessRequestStatus::approved)});
    // No search is made, so no product names are known and the toast below has to fall back on an
    // ID.
    openSearch();
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return toasts().contains(QStringLiteral("您的申请已被批准")); }));
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("getAccesses") == 2; }))
        << "the home's load, then the refresh";
    test_support::drainEvents();
    // Comparing the whole list shows that two approvals found in one load share a single toast.
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("您的申请已被批准")}) << "once for both";
    // The toast's description is on one of its labels. It names the first product, 5, and the
    // number of products in all, 2, instead of listing both.
    QStringList texts;
    for (const QLabel *label : area->toasts().first()->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("题谱 ID 5 等 2 个题谱的访问申请已通过")))
        << texts.join(u'|').toStdString();
}

}  // namespace
