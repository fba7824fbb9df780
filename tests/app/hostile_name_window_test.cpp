// A product named by one letter under 100,000 combining marks, through the program's own window
// against the fake server: the learner signs in, finds it from the home's search by clicks and
// keys, and its row, the request dialog and the home's card show a bounded start of the name
// while the page goes on answering clicks.

#include "author_window_fixture.h"
#include "features/learning/search_spectrum_product_page.h"
#include "features/learning/viewer_client.h"
#include "learner_search_steps.h"
#include "learning_records.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "shared/cards/spectrum_card.h"

#include <QLabel>

namespace {

using learning_records::accessRequest;
using learning_records::learningCopy;
using learning_records::listJson;
using learning_records::product;
using test_support::waitUntil;

// One grapheme: a letter and 100,000 combining acute accents.
const QString kOneGraphemeName = QStringLiteral("a") + QString(QChar(0x0301)).repeated(100'000);
// What shows of it: the letter and the first few accents.
const QString kShownStart =
    QStringLiteral("a") + QString(QChar(0x0301)).repeated(ui::zeroWidthRunLength);

class HostileNameWindowTest : public app_test::AuthorWindowTest {
protected:
    HostileNameWindowTest()
        : AuthorWindowTest(
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000b710")),
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000b720"))) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        app_test::replyLearnerHome(
            server, listJson<protocol::LearningSpectrum>({learningCopy(12, 3, kOneGraphemeName)}));
        server.replyAlways("spectrumProduct", "searchSpectrumProducts",
                           {.body = listJson<protocol::SpectrumProductSearchResult>(
                                {product(5, 50, kOneGraphemeName, kOneGraphemeName)})});
        server.replyAlways("spectrumAccess", "requestAccess",
                           {.body = learning_records::recordJson(
                                accessRequest(40, 5, protocol::AccessRequestStatus::pending))});
    }
};

TEST_F(HostileNameWindowTest, AOneGraphemeNameShowsBoundedAndThePagesKeepAnswering) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);

    // The home's card of the learning copy that bears the name.
    cards::SpectrumCard *card = app_test::singleSpectrumCard(home);
    ASSERT_NE(card, nullptr);
    const QString cardTitle = card->title()->shownLines().join(QLatin1Char('\n'));
    EXPECT_LE(cardTitle.size(), 64) << cardTitle.size();
    EXPECT_TRUE(cardTitle.startsWith(QStringLiteral("题谱 ") + kShownStart));

    // The search from the home lists the product: its name and description show their start.
    learning::SearchSpectrumProductPage *search =
        app_test::sendSearchFromHome(*running, home, QStringLiteral("a"));
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(waitUntil([&] { return search->rows().size() == 1; }));
    QWidget *row = search->rows().first();
    auto *name = row->findChild<QLabel *>(QStringLiteral("productName"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(name); }));
    EXPECT_LE(name->text().size(), 64) << name->text().size();
    EXPECT_TRUE(name->text().startsWith(kShownStart));
    const auto *description = row->findChild<QWidget *>(QStringLiteral("productDescription"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->heightForWidth(description->width()),
              description->fontMetrics().lineSpacing())
        << "one line";

    // The next click answers: "申请访问" opens the dialog, which names the product by its start.
    ui::Dialog *dialog = app_test::openAccessDialogOnRow(*running, search);
    ASSERT_NE(dialog, nullptr);
    const auto *named = dialog->findChild<QLabel *>(QStringLiteral("requestProductName"));
    ASSERT_NE(named, nullptr);
    // The label reads no more than its bound of the name: its start, then an ellipsis.
    EXPECT_TRUE(named->text().startsWith(kShownStart));
    EXPECT_LE(named->text().size(), kShownStart.size() + 1);
    ui::Button *submit = app_test::dialogAction(dialog, QStringLiteral("提交申请"));
    ASSERT_NE(submit, nullptr);
    app_test::clickAt(submit);
    ASSERT_TRUE(waitUntil([&] { return app_test::rowAccess(search) == QStringLiteral("审批中"); }));
    EXPECT_EQ(calls(QStringLiteral("requestAccess")), 1);
}

}  // namespace
