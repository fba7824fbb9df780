/*
 * Checks how a spectrum card obtains and shows its picture, how its title and header are laid out,
 * and when a moderation badge appears. With a user signed in and a picture named, the card asks
 * the fake server for a signed URL, then fetches the picture from that URL, and its header state
 * tells how far this got. Replies therefore have to be scripted before the card is opened or the
 * user changes. The fixture shares one server, client and session between the cards of a test, so
 * recorded requests and the signed-in user carry over from one open() to the next.
 */
#include "app_fakes.h"
#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/user/user.h"
#include "protocol/values/json.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "shared/cards/card_grid.h"
#include "shared/cards/moderation_badge.h"
#include "shared/cards/spectrum_card.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/png_fill_bytes.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using cards::ModerationBadge;
using cards::SpectrumCard;
using test_support::FakeServer;
using test_support::filledPngBytes;
using test_support::waitUntil;

using app_test::jsonText;

namespace {

const QUuid firstUser = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000005a1"));
const QUuid secondUser = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000005a2"));

// All three ids are the same, so the loaded user can be recognised by the id that was signed in.
QByteArray userJson(const QUuid &id) {
    protocol::User user;
    user.id = id;
    user.authUserId = id;
    user.viewerId = id;
    return jsonText(user.toJson());
}

// The id is fixed at 42, which the expected request body repeats. An absent picture name and a
// blank one are different inputs, so the name stays optional.
std::shared_ptr<protocol::Spectrum> spectrum(std::optional<QString> themeImage,
                                             const QString &name = QStringLiteral("函数与导数")) {
    auto made = std::make_shared<protocol::Spectrum>();
    made->id = 42;
    made->spectrumName = name;
    made->themeImage = std::move(themeImage);
    return made;
}

// A card in a shown window of its own provider scope, over a client of the fake server.
class SpectrumCardTest : public test_support::TempDirTest {
protected:
    // The card reaches the fake server and session through these overrides, so they must be in
    // place before a window is attached to the container.
    void SetUp() override {
        TempDirTest::SetUp();
        root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                       app::appConfigProvider.overrideWithValue(app::AppConfig{}),
                                       app::sessionManagerProvider.overrideWithValue(session)});
    }
    // The window goes first, so that its cards are gone before the container they were attached to
    // is disposed.
    void TearDown() override {
        window.reset();
        root->dispose();
        TempDirTest::TearDown();
    }

    // Signs in and waits for the user to load, as a list of cards does before it shows.
    void signIn(const QUuid &user) {
        // Scripted before the sign-in, because that is what sets the loading of the user in
        // motion.
        server.replyAlways("user", "findSelf", {.body = userJson(user)});
        session->signIn(user);
        // The id is compared because a previous user's data may still be there when a second one
        // signs in; having data would then be true too early. A failed assertion leaves this
        // helper but not the test that called it.
        ASSERT_TRUE(waitUntil([&] {
            const app::UserValue &value = root->read(app::userStateProvider);
            return value.hasData() && value.value() && *value.value() &&
                   (*value.value())->id == user;
        }));
    }
    // The URL the server signs points back at itself.
    void scriptUrl(const QString &url) {
        // A null string stands for a server that has no URL and becomes the JSON value null. Other
        // text is put in quotes without escaping, so it must not contain quotes or backslashes.
        server.replyAlways(
            "cos", "getSpectrumThemePicSignedUrl",
            {.body = url.isNull() ? QByteArray("null") : QByteArray("\"" + url.toUtf8() + "\"")});
    }
    QString signedUrl() const {
        return server.url() + QStringLiteral("bucket/theme-42.png?sig=secret-signature");
    }

    // Replaces the window of an earlier call and destroys the card in it, so a pointer from a
    // previous open() must not be used afterwards.
    SpectrumCard *open(std::shared_ptr<protocol::Spectrum> shown, int width = 320,
                       QList<QWidget *> actions = {},
                       ui::Brightness brightness = ui::Brightness::light) {
        window = std::make_unique<QWidget>();
        window->resize(width, 320);
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *card =
            new SpectrumCard(std::move(shown), std::move(actions), true, [this] { ++taps; });
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(card);
        window->show();
        // An expectation and not an assertion, since a fatal assertion needs a function that
        // returns nothing and this one returns the card.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return card;
    }
    // Counts over the whole test, including requests made for cards that have since been replaced.
    int urlRequests() const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == u"getSpectrumThemePicSignedUrl";
        return count;
    }

    // Declared first, so it is built before the server and client and destroyed after them. The
    // server likewise precedes the client, whose initialiser asks for its URL.
    app_test::LogCapture log;
    FakeServer server;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<app_test::FakeSessionManager> session =
        std::make_shared<app_test::FakeSessionManager>();
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    int taps = 0;
};

TEST_F(SpectrumCardTest, WithoutAPictureOrSignedOutNothingIsAsked) {
    const struct {
        const char *name;
        std::optional<QString> themeImage;
        bool signedIn;
    } rows[] = {
        {"BlankPicture", QStringLiteral("   "), true},
        {"NoPicture", std::nullopt, true},
        {"SignedOut", QStringLiteral("theme/42.png"), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The session carries over between rows, so the last row has to sign out the user of the
        // rows before it.
        if (row.signedIn)
            signIn(firstUser);
        else
            session->signOut();
        SpectrumCard *card = open(spectrum(row.themeImage));
        // Gives a request the chance to go out. A count taken straight after opening would be zero
        // even for a card that was about to ask.
        test_support::drainEvents();
        EXPECT_EQ(card->header(), SpectrumCard::Header::unavailable);
        EXPECT_EQ(urlRequests(), 0);
    }
}

TEST_F(SpectrumCardTest, ThePictureComesThroughTheSignedUrlWhichIsNeverLogged) {
    signIn(firstUser);
    scriptUrl(signedUrl());
    // Replies are scripted by path alone, while the recorded request checked further down keeps
    // the query with the signature.
    server.replyOnPath("/bucket/theme-42.png",
                       {.body = filledPngBytes({64, 32}, Qt::red), .contentType = "image/png"});
    SpectrumCard *card = open(spectrum(QStringLiteral("theme/42.png")));
    ASSERT_TRUE(waitUntil([&] { return card->header() == SpectrumCard::Header::picture; }));
    EXPECT_EQ(card->picture().size(), QSize(64, 32));
    ASSERT_EQ(urlRequests(), 1);
    const auto &asked = server.requests();
    // Guards the index of the last but one request below. The two final entries have to be the
    // question for the URL and then the fetch of the picture.
    ASSERT_GE(asked.size(), 2);
    EXPECT_EQ(asked[asked.size() - 2].body,
              R"({"spectrumId":42,"method":"getSpectrumThemePicSignedUrl"})");
    EXPECT_EQ(asked.last().verb, "GET");
    EXPECT_EQ(asked.last().path, "/bucket/theme-42.png?sig=secret-signature");
    // The capture belongs to the fixture, so signing in and both requests are covered, not just
    // the lines after the picture arrived.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("secret-signature"))) << line.toStdString();
}

TEST_F(SpectrumCardTest, NoUrlOrABrokenPictureShowsTheImageIcon) {
    signIn(firstUser);
    // The first way to end without a picture: the server answers, but with null in place of a URL.
    scriptUrl(QString());
    SpectrumCard *card = open(spectrum(QStringLiteral("theme/42.png")));
    ASSERT_TRUE(waitUntil([&] { return card->header() == SpectrumCard::Header::missing; }));

    scriptUrl(signedUrl());
    // The second way: a URL is given and the fetch succeeds, but the bytes do not decode despite
    // their content type. The picture has to stay null, not become an empty image of some size.
    server.replyOnPath("/bucket/theme-42.png",
                       {.body = "not a picture", .contentType = "image/png"});
    card = open(spectrum(QStringLiteral("theme/43.png")));
    ASSERT_TRUE(waitUntil([&] { return card->header() == SpectrumCard::Header::missing; }));
    EXPECT_TRUE(card->picture().isNull());
}

TEST_F(SpectrumCardTest, AnotherUserAsksAgainAndThePictureStaysMeanwhile) {
    signIn(firstUser);
    scriptUrl(signedUrl());
    server.replyOnPath("/bucket/theme-42.png",
                       {.body = filledPngBytes({40, 40}, Qt::blue), .contentType = "image/png"});
    SpectrumCard *card = open(spectrum(QStringLiteral("theme/42.png")));
    ASSERT_TRUE(waitUntil([&] { return card->header() == SpectrumCard::Header::picture; }));
    ASSERT_EQ(urlRequests(), 1);

    // Held back so that the time between question and answer can be observed. It has to be
    // scripted before the second sign-in, which triggers the question. The user's own reply is not
    // held, so signIn can still finish.
    server.replyAlways("cos", "getSpectrumThemePicSignedUrl",
                       {.body = "\"" + signedUrl().toUtf8() + "\"", .held = true});
    signIn(secondUser);
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // The header reports loading while the 40 by 40 picture of the first user is kept, so the card
    // does not go blank in between.
    EXPECT_EQ(card->header(), SpectrumCard::Header::loading);
    EXPECT_EQ(card->picture().size(), QSize(40, 40));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return card->header() == SpectrumCard::Header::picture; }));
    // One question for each user: the second did not reuse the first one's URL, and the change of
    // user did not ask twice.
    EXPECT_EQ(urlRequests(), 2);
}

TEST_F(SpectrumCardTest, TheTitleFollowsTheWidthAndTheCardTakesPressesAndEnter) {
    signIn(firstUser);
    const QString name =
        QStringLiteral("高中数学函数与导数综合专题复习训练营第一阶段核心考点精讲与高频题型突破");
    // The title is offered the card's width less 32 of padding: one line from 300.
    const struct {
        // At 400 the title is offered 368 and stays on one line; at 320 it is offered 288, below
        // 300, and may take two. At 180 it is offered 148, and the text shrinks from 16 to 14
        // pixels.
        int width;
        int pixelSize;
        int lines;
    } rows[] = {{400, 16, 1}, {320, 16, 2}, {250, 16, 2}, {180, 14, 2}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.width);
        SpectrumCard *card = open(spectrum(std::nullopt, name), row.width);
        QApplication::processEvents();
        EXPECT_EQ(card->title()->pixelSize(), row.pixelSize);
        // The name is too long for each of the four widths, so the last line shown ends in an
        // ellipsis, even where there is a single line.
        const QStringList lines = card->title()->shownLines();
        EXPECT_EQ(lines.size(), row.lines);
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("题谱 ")));
    }
    // At the default width of 320 two lines are allowed, but a short name takes one and gets no
    // ellipsis.
    SpectrumCard *card = open(spectrum(std::nullopt, QStringLiteral("短")));
    QApplication::processEvents();
    EXPECT_EQ(card->title()->shownLines(), QStringList{QStringLiteral("题谱 短")});
    // One press and one Return make the two taps. No card was pressed earlier in the test, so the
    // count starts from zero.
    QTest::mouseClick(card->tapArea(), Qt::LeftButton);
    card->tapArea()->setFocus();
    QTest::keyClick(card->tapArea(), Qt::Key_Return);
    EXPECT_EQ(taps, 2);
}

TEST(ModerationBadge, ShowsOnlyWaitingAndFailedProducts) {
    const struct {
        protocol::ModerationStatus status;
        QString text;
    } rows[] = {
        {protocol::ModerationStatus::passed, {}},
        {protocol::ModerationStatus::suspiciousPass, {}},
        {protocol::ModerationStatus::pending, QStringLiteral("审核中")},
        {protocol::ModerationStatus::rejected, QStringLiteral("未通过")},
    };
    // Where there is no text the size hint must be empty as well, so the badge asks for no room.
    // Being transparent for the mouse, it lets presses through to what lies beneath.
    for (const auto &row : rows) {
        ModerationBadge badge(row.status);
        EXPECT_EQ(badge.text(), row.text);
        EXPECT_EQ(badge.sizeHint().isEmpty(), row.text.isEmpty());
        EXPECT_TRUE(badge.testAttribute(Qt::WA_TransparentForMouseEvents));
    }
}

// Cards of one grid row stand as tall as each other; whatever each header shows, a missing
// picture's icon, an unavailable one's or a picture, the titles line up, and so do the headers
// of the two icons, whose own heights differ.
TEST_F(SpectrumCardTest, CardsOfOneGridRowLineUpTheirHeadersAndTitles) {
    signIn(firstUser);
    server.replyOnPath(
        "/bucket/theme-42.png",
        {.body = filledPngBytes({480, 120}, QColor(0x60, 0xa5, 0xfa)), .contentType = "image/png"});
    const struct {
        const char *what;
        QString url;
        SpectrumCard::Header first;
    } rows[] = {
        {"a missing picture beside an unavailable one", QString(), SpectrumCard::Header::missing},
        {"a picture beside an unavailable one", signedUrl(), SpectrumCard::Header::picture},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Replaces the reply of the row before. The window is new in each row too, so both cards
        // start over with the new answer.
        scriptUrl(row.url);
        window = std::make_unique<QWidget>();
        window->resize(700, 400);
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *withTheme = new SpectrumCard(spectrum(QStringLiteral("theme/42.png")));
        auto *without = new SpectrumCard(spectrum(std::nullopt, QStringLiteral("立体几何")));
        // The answer ignores the width it is given, so the columns do not depend on how wide the
        // grid turns out to be.
        auto *grid = new cards::CardGrid({withTheme, without}, [](int) {
            return cards::GridColumns{2, 320, 16, 16};
        });
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(grid);
        layout->addStretch(1);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The header has to reach its final state before measuring, since an icon and a picture
        // can ask for different heights. Draining the events afterwards lets the layout settle.
        ASSERT_TRUE(waitUntil([&] { return withTheme->header() == row.first; }));
        ASSERT_EQ(without->header(), SpectrumCard::Header::unavailable);
        test_support::drainEvents();

        EXPECT_EQ(withTheme->height(), without->height());
        // Each title sits inside its own card, so positions are mapped to the grid to be
        // comparable.
        const auto titleTop = [&](SpectrumCard *card) {
            return card->title()->mapTo(grid, QPoint()).y();
        };
        EXPECT_EQ(titleTop(withTheme), titleTop(without));
        // Finds the header as the first item of the layout that holds the title. Putting something
        // above the header, or the title in a container of its own, would make this measure the
        // wrong widget.
        const auto headerOf = [&](SpectrumCard *card) {
            QWidget *header = card->title()->parentWidget()->layout()->itemAt(0)->widget();
            return QRect(header->mapTo(grid, QPoint()), header->size());
        };
        EXPECT_EQ(headerOf(withTheme).top(), headerOf(without).top());
        EXPECT_EQ(headerOf(withTheme).height(), headerOf(without).height());
    }
}

TEST_F(SpectrumCardTest, GalleryLightAndDark) {
    const QString folder = QStringLiteral(GALLERY_DIR "/../mindmap");
    ASSERT_TRUE(QDir().mkpath(folder));
    signIn(firstUser);
    scriptUrl(signedUrl());
    server.replyOnPath(
        "/bucket/theme-42.png",
        {.body = filledPngBytes({480, 200}, QColor(0x60, 0xa5, 0xfa)), .contentType = "image/png"});
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        for (const int width : {180, 250, 320}) {
            // Made inside the loop because each open() destroys the previous window with its card,
            // so a button cannot serve two of them.
            auto *action = new ui::Button(QStringLiteral("编辑"), ui::ButtonVariant::outline);
            SpectrumCard *card = open(spectrum(QStringLiteral("theme/42.png"),
                                               QStringLiteral("高中数学函数与导数综合专题复习")),
                                      width, {action}, brightness);
            ASSERT_TRUE(waitUntil([&] { return card->header() == SpectrumCard::Header::picture; }));
            // The badges are children of the window but not part of its layout, and the window is
            // already visible. They have to be placed, sized and shown by hand.
            auto *badge = new ModerationBadge(protocol::ModerationStatus::pending, window.get());
            badge->move(16, 16);
            badge->resize(badge->sizeHint());
            badge->show();
            auto *rejected =
                new ModerationBadge(protocol::ModerationStatus::rejected, window.get());
            // The left margin of 16, the first badge's width and a gap of 8 give this position.
            rejected->move(24 + badge->width(), 16);
            rejected->resize(rejected->sizeHint());
            rejected->show();
            QApplication::processEvents();
            // A window 180 wide and 320 high gives an image of 360 by 640 pixels, still laid out
            // at its own size thanks to the ratio of 2.
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            window->render(&image);
            const QString file =
                QStringLiteral("%1/zinc-%2-spectrum-card-%3.png").arg(folder, mode).arg(width);
            ASSERT_TRUE(image.save(file)) << file.toStdString();
        }
    }
}

}  // namespace
