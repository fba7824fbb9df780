// Image and video embeds in real editors: the builder set of a media list, how each source form
// resolves, pictures fetched over loopback HTTP from the fake server, the failure and loading
// boxes, taps handed to the image actions, and players shared per address.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/state/state.h"
#include "lib/ui/overlays.h"
#include "lib/ui/pressable.h"
#include "lib/ui/theme.h"
#include "protocol/features/storage/storage.h"
#include "shared/rich_content/image_embed_view.h"
#include "shared/rich_content/media_embed_builders.h"
#include "shared/rich_content/player_video_view.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "widgets/platform/app_video_player.h"
#include "widgets/shared/app_controls.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using delta::Delta;
using delta::Json;
using rich_content::ImageEmbedView;
using rich_content::ImageSource;
using rich_content::ImageTap;
using rich_content::PlayerVideoView;
using test_support::drainEvents;
using test_support::waitUntil;
using Phase = ImageEmbedView::Phase;

// Makes the stored-file record the builders are fed with. `url` has three distinct cases: a real
// address, an empty string, and `std::nullopt` for a record that has no URL. The pointer is shared
// and not const, so a test can go on changing the record after handing it over, which the snapshot
// test further down relies on.
std::shared_ptr<protocol::CosIndex> record(const QString &key, std::optional<QString> url,
                                           const QString &contentType = QStringLiteral("image")) {
    auto made = std::make_shared<protocol::CosIndex>();
    made->stringUuidKey = key;
    made->stringUrl = std::move(url);
    made->contentType = contentType;
    return made;
}

// A picture with a little drawing on it, so that the gallery shows something recognisable.
QImage picture(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color.lighter(160));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(size.width() * 0.15, size.height() * 0.2, size.width() * 0.35,
                               size.height() * 0.45));
    painter.setBrush(color.darker(160));
    painter.drawRect(QRectF(0, size.height() * 0.75, size.width(), size.height() * 0.25));
    return image;
}

// The requested size is the picture's natural size, so a test that serves `png({64, 32})` can
// expect a 64 × 32 box on the line when no size is given. PNG is needed because the replies and
// data URLs made from these bytes declare `image/png`.
QByteArray png(QSize size, QColor color = QColor(56, 132, 220)) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture(size, color).save(&buffer, "PNG");
    return bytes;
}

QString dataUrl(const QByteArray &bytes) {
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

Json imageInsert(const QString &source) {
    return Json{{"image", source.toStdString()}};
}

// The value under "custom" is itself JSON text, with the record's key as its single name and
// another piece of JSON text as its value, hence the `dump()`. The inner type is always "image",
// yet the same insert is used for the video records `v1` and `v2` and gives video views, so what
// decides the view is the builder registered under the key, not this text.
Json customInsert(const QString &key) {
    return Json{{"custom", Json{{key.toStdString(), R"({"type":"image"})"}}.dump()}};
}

Json style(const char *text) {
    return Json{{"style", text}};
}

// With `held` set the server keeps the answer back until `releaseHeld()`, which lets a test look
// at the loading state for as long as it needs. The body need not be a picture: "/text.png" sends
// words under the `image/png` type, so that its failure has to come from the bytes.
test_support::FakeServer::Reply pngReply(const QByteArray &body, bool held = false) {
    test_support::FakeServer::Reply reply;
    reply.body = body;
    reply.contentType = "image/png";
    reply.held = held;
    return reply;
}

// Video backends that open when a test says so.
class FakeVideoBackend : public app::VideoBackend {
public:
    // Each backend enters itself in `live` and leaves it on destruction, so being in that vector
    // means being alive. The vector is held by reference and must outlive the backends.
    explicit FakeVideoBackend(std::vector<FakeVideoBackend *> &live)
        : live_(live)
        , view_(new QWidget) {
        live_.push_back(this);
    }
    ~FakeVideoBackend() override {
        // Tests compare stored pointers with this list to learn whether a player is gone, so the
        // entry must disappear together with the object.
        std::erase(live_, this);
        // The view may have been given a parent that has already deleted it. `QPointer` is null in
        // that case and the delete does nothing, while a plain pointer would be freed twice.
        delete view_.data();
    }
    QWidget *view() override { return view_; }
    void load(const QUrl &url) override { loaded = url; }
    void setPaused(bool paused) override { paused_ = paused; }
    bool paused() const override { return paused_; }

    // Nothing is opened by `load`; the address is just kept. Tests pick a backend by it and then
    // emit `opened` or `failed` themselves, so a player stays in its opening phase until told
    // otherwise.
    QUrl loaded;

private:
    std::vector<FakeVideoBackend *> &live_;
    QPointer<QWidget> view_;
    // Starts paused, so a check that a press left the player paused holds from the initial state
    // until `setPaused(false)` arrives.
    bool paused_ = true;
};

// Each test calls `open` to build a window around a document and then reaches the embeds by their
// offset. An embed takes one position in the document, as does a newline, so in a document of
// embeds that each end in a newline the embed number i sits at offset 2 * i.
class MediaEmbedsTest : public ::testing::Test {
protected:
    void open(Delta document, rich_text::EmbedBuilders builders, int width = 560,
              ui::Brightness brightness = ui::Brightness::light) {
        // The old window goes before the new one is built, so calling `open` twice in a test never
        // has two editors alive. Pointers to views, nodes, the controller or the editor taken
        // before the call must not be used after it.
        window.reset();
        window = std::make_unique<QWidget>();
        // The container and the theme are put on the window before the editor exists, so that what
        // is built below can find the replaced player factory and the colours from the start.
        state::Container::attach(window.get(), container);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        auto *layout = new QVBoxLayout(window.get());
        controller = new rich_text::Controller(
            std::move(document), rich_text::TextSelection::collapsed(0), window.get());
        rich_text::EditorConfig config;
        // This puts the embed builders into `config`, so it has to come before `config` is moved
        // into the editor.
        rich_content::applyQuillEditorWiring(config, rich_content::buildEditableQuillEditorWiring(),
                                             std::move(builders));
        editor = new rich_text::Editor(controller, std::move(config));
        layout->addWidget(new rich_content::QuillContextMenuRegion(editor));
        window->resize(width, 520);
        window->show();
        // Rectangles and views are read straight after `open` returns, so the window has to be
        // exposed and the pending layout events handled first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        drainEvents();
    }

    const rich_text::EmbedNode *nodeAt(qsizetype offset) const {
        return editor->mirror().embedAt(offset);
    }
    // Gives null when there is no embed at the offset, which lets the helpers below be called on
    // any position of the document.
    rich_text::EmbedView *viewAt(qsizetype offset) const {
        const rich_text::EmbedNode *node = nodeAt(offset);
        return node ? editor->mirror().viewOf(node) : nullptr;
    }
    // Null has two meanings here: no embed at the offset, or an embed shown by some other view,
    // such as the placeholder of an unresolved reference or a video.
    ImageEmbedView *imageAt(qsizetype offset) const {
        return dynamic_cast<ImageEmbedView *>(viewAt(offset));
    }
    // Unlike `viewAt`, this does not check the node, so it is meant for offsets that are known to
    // hold an embed.
    QRectF rectAt(qsizetype offset) const { return editor->mirror().rectOf(nodeAt(offset)); }
    template <class W>
    W *widgetAt(qsizetype offset) const {
        // `findChild` looks below the host widget and does not consider the host itself. The
        // result is null if the embed is missing, has no widget, or has no `W` inside it.
        rich_text::EmbedView *view = viewAt(offset);
        QWidget *host = view ? view->widget() : nullptr;
        return host ? host->findChild<W *>() : nullptr;
    }
    // An offset without an image view counts as not settled, so waiting on a placeholder or a
    // video would run until the timeout. Pass offsets whose embeds become image views;
    // `allImagesSettled` is the one that skips the others.
    bool settled(std::initializer_list<qsizetype> offsets) const {
        for (const qsizetype offset : offsets)
            if (!imageAt(offset) || imageAt(offset)->phase() == Phase::loading)
                return false;
        return true;
    }
    // Every image view of the document has its picture or its failure.
    bool allImagesSettled() const {
        for (qsizetype offset = 0; offset < controller->length(); ++offset)
            if (const ImageEmbedView *image = imageAt(offset);
                image && image->phase() == Phase::loading)
                return false;
        return true;
    }
    // Clicks on the text viewport rather than on an embed widget, so the tap passes through the
    // editor's own hit testing. The centre of the rectangle is used as a viewport position, so the
    // embed should be in view.
    void tapAt(qsizetype offset) {
        QTest::mouseClick(editor->textEdit()->viewport(), Qt::LeftButton, {},
                          rectAt(offset).center().toPoint());
    }

    // The fake server's address of `path` (which starts with "/").
    QString url(const char *path) const {
        // The server's address ends in a slash and `path` starts with one, so the last character
        // is dropped to avoid a double slash.
        return server.url().chopped(1) + QString::fromLatin1(path);
    }

    // Members are destroyed in reverse order, and this vector is declared ahead of the container
    // and the window on purpose of lifetime: backends still alive at the end of a test erase
    // themselves from it as they go.
    std::vector<FakeVideoBackend *> players;
    // Counts the backends ever made, including those already destroyed, whereas `players` holds
    // the living ones. A second player for the same address would show up here even if it had been
    // dropped again.
    int playersMade = 0;
    // The override makes each player a `FakeVideoBackend`, so no stream is touched. The container
    // belongs to the fixture and not to a window, so it stays the same through repeated calls of
    // `open`.
    std::shared_ptr<state::Container> container =
        state::Container::root({rich_content::videoBackendFactoryProvider.overrideWithValue(
            [this](QWidget *) -> std::unique_ptr<app::VideoBackend> {
                ++playersMade;
                return std::make_unique<FakeVideoBackend>(players);
            })});
    test_support::FakeServer server;
    std::unique_ptr<QWidget> window;
    rich_text::Controller *controller = nullptr;
    rich_text::Editor *editor = nullptr;
};

// ---- sources and the signed-URL snapshot

TEST(SignedUrlMap, ResolvesTheKeyOfACosReferenceAndWebAddresses) {
    const rich_content::SignedUrlMap map(
        {record(QStringLiteral("k1"), QStringLiteral("https://s.example/k1?sig=1")),
         record(QStringLiteral("x/y"), QStringLiteral("https://s.example/xy"))});
    const struct {
        const char *source;
        std::optional<QString> signedUrl;
        std::optional<ImageSource> image;
    } cases[] = {
        {"cos://abc/k1", QStringLiteral("https://s.example/k1?sig=1"),
         ImageSource::web(QUrl(QStringLiteral("https://s.example/k1?sig=1")))},
        {"cos://abc/k2", std::nullopt, std::nullopt},
        {"cos:///k1", std::nullopt, std::nullopt},
        {"cos://abc/", std::nullopt, std::nullopt},
        {"cos://abc/x/y", QStringLiteral("https://s.example/xy"),
         ImageSource::web(QUrl(QStringLiteral("https://s.example/xy")))},
        {"COS://abc/k1", std::nullopt, std::nullopt},
        {"https://cdn.example/a.png", std::nullopt,
         ImageSource::web(QUrl(QStringLiteral("https://cdn.example/a.png")))},
        {"http://cdn.example/a.png", std::nullopt,
         ImageSource::web(QUrl(QStringLiteral("http://cdn.example/a.png")))},
        {"data:image/png;base64,AAAA", std::nullopt, std::nullopt},
        {"ftp://cdn.example/a.png", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        const QString source = QString::fromLatin1(c.source);
        EXPECT_EQ(map.resolveCosSchemeToSignedUrl(source), c.signedUrl);
        EXPECT_EQ(map.resolveImageProvider({}, source), c.image);
    }
}

TEST(SignedUrlMap, TakesNonEmptyUrlsTheLaterRecordWinning) {
    // An empty URL and a missing one are both left out, so a lookup never returns an address that
    // cannot be fetched. The content type plays no part, which is why the video record stays. Of
    // the two records named "twice" the second one is kept.
    const rich_content::SignedUrlMap map({
        record(QStringLiteral("empty"), QString()),
        record(QStringLiteral("absent"), std::nullopt),
        record(QStringLiteral("twice"), QStringLiteral("https://s.example/first")),
        record(QStringLiteral("video"), QStringLiteral("https://s.example/v"),
               QStringLiteral("video")),
        record(QStringLiteral("twice"), QStringLiteral("https://s.example/second")),
    });
    const QHash<QString, QString> expected{
        {QStringLiteral("twice"), QStringLiteral("https://s.example/second")},
        {QStringLiteral("video"), QStringLiteral("https://s.example/v")}};
    EXPECT_EQ(map.urls(), expected);
}

TEST(MediaEmbedBuilders, OneBuilderPerRecordAfterTheStandardImageAndTheVideoBuilder) {
    // The result starts with the two general builders and continues with one builder per record in
    // the order of the list. A record without a URL, such as `i2`, still gets its builder, so its
    // embeds can show a loading box instead of being unknown to the editor.
    const auto builders = rich_content::getEmbedBuilder(
        7, {record(QStringLiteral("i1"), QStringLiteral("https://s/i1")),
            record(QStringLiteral("v1"), std::nullopt, QStringLiteral("video")),
            record(QStringLiteral("a1"), QStringLiteral("https://s/a1"), QStringLiteral("audio")),
            record(QStringLiteral("i2"), std::nullopt, QStringLiteral("image"))});
    std::vector<std::string> keys;
    for (const auto &builder : builders)
        keys.push_back(builder->key());
    EXPECT_EQ(keys, (std::vector<std::string>{"image", "video", "i1", "v1", "a1", "i2"}));
    // Anything that is not an image is shown as a video.
    EXPECT_TRUE(dynamic_cast<const rich_content::StandardImageEmbedBuilder *>(builders[0].get()));
    EXPECT_TRUE(dynamic_cast<const rich_content::VideoEmbedBuilder *>(builders[1].get()));
    EXPECT_TRUE(dynamic_cast<const rich_content::CosImageEmbedBuilder *>(builders[2].get()));
    // Positions 3 and 4 are `v1` and `a1`. The 7 given to `getEmbedBuilder` must reach each
    // stored-video builder.
    for (const std::size_t video : {3u, 4u}) {
        const auto *builder =
            dynamic_cast<const rich_content::CosVideoEmbedBuilder *>(builders[video].get());
        ASSERT_NE(builder, nullptr);
        EXPECT_EQ(builder->spectrumId(), 7);
    }
    EXPECT_TRUE(dynamic_cast<const rich_content::CosImageEmbedBuilder *>(builders[5].get()));

    // The same value goes to three builders and gives three texts, so the plain text depends on
    // the builder and not on the embed's content.
    const rich_text::EmbedValue any{"image", "x"};
    EXPECT_EQ(builders[0]->toPlainText(any), QStringLiteral("[图片]"));
    EXPECT_EQ(builders[2]->toPlainText(any), QStringLiteral("[cos_image]"));
    EXPECT_EQ(builders[3]->toPlainText(any), QStringLiteral("[视频]"));
}

TEST(MediaEmbedBuilders, ReadStyleSizesByCssDeclarationsOrByThePattern) {
    // The two readers disagree by design. For "max-width: 100; width: 300;" the standard one looks
    // for the declaration named width and gets 300, while the stored one takes the first match of
    // its pattern, inside "max-width", and gets 100. "320px" is no number to the standard reader
    // but reads as 320 for the stored one. Separate size attributes count for the standard reader
    // alone: width "64" stays, and height 10 gives way to the style's 48.
    const struct {
        const char *name;
        Json attributes;
        rich_content::CssImageSize standard;
        rich_content::CssImageSize stored;
    } cases[] = {
        {"plain numbers", style("width: 320; height: 180;"), {320, 180}, {320, 180}},
        {"pixel units", style("width: 320px; height: 180px;"), {}, {320, 180}},
        {"max-width first", style("max-width: 100; width: 300;"), {300, {}}, {100, {}}},
        {"no style", nullptr, {}, {}},
        {"size attributes, the style's height replacing",
         Json{{"width", "64"}, {"height", 10}, {"style", "height: 48"}},
         {64, 48},
         {{}, 48}},
        {"unreadable attribute", Json{{"width", "wide"}}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rich_content::readStandardImageSize(c.attributes), c.standard);
        EXPECT_EQ(rich_content::readCosImageSize(c.attributes), c.stored);
    }
}

TEST(ImageGeometry, BoxesFollowTheGivenSizeThePicturesProportionsAndTheLine) {
    // For the last check of this test the scale is the smaller of 50 / 200 and 70 / 100, that is
    // 0.25, which makes the picture 50 × 25. The 45 left over in height are split evenly, so its
    // top lies at 10 + 22.5 = 32.5.
    const QSizeF natural(200, 100);
    // A missing side follows from the picture's proportions, here 2 to 1, and the width never
    // exceeds the line. Width 900 on a line of 300 becomes 300, and the height follows as 150. A
    // given height is kept even when the width is cut: height 60 wants 120 across, but on a line
    // of 90 the box is 90 × 60. With both sides given, 50 × 70 is used without regard to
    // proportions.
    const struct {
        std::optional<double> width;
        std::optional<double> height;
        qreal lineWidth;
        QSizeF box;
    } cases[] = {
        {{}, {}, 500, {200, 100}},  {{}, {}, 100, {100, 50}}, {80, {}, 500, {80, 40}},
        {{}, 60, 500, {120, 60}},   {{}, 60, 90, {90, 60}},   {50, 70, 500, {50, 70}},
        {900, {}, 300, {300, 150}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rich_content::imageBoxSize(natural, c.width, c.height, c.lineWidth), c.box)
            << c.width.value_or(-1) << " x " << c.height.value_or(-1) << " in " << c.lineWidth;
    // Fitted without cropping, centred.
    EXPECT_EQ(rich_content::containedImageRect(natural, QRectF(10, 10, 50, 70)),
              QRectF(10, 32.5, 50, 25));
}

// ---- images in an editor

TEST_F(MediaEmbedsTest, EachSourceFormShowsThePictureThePlaceholderOrTheFailureBox) {
    // Replies are registered by path alone. The record's URL also carries "?sig=a", and it still
    // has to meet this reply.
    server.replyOnPath("/signed/k1.png", pngReply(png({40, 30})));
    server.replyOnPath("/web.png", pngReply(png({50, 20})));
    const auto builders = rich_content::getEmbedBuilder(
        std::nullopt, {record(QStringLiteral("k1"), url("/signed/k1.png?sig=a"))});
    const QByteArray bytes = png({24, 12});
    const struct {
        const char *name;
        QString source;
        std::optional<Phase> phase;  // none: the "图片加载中..." placeholder
        QSizeF size;
    } cases[] = {
        {"a data URL of PNG bytes", dataUrl(bytes), Phase::shown, {24, 12}},
        {"bare Base64", QString::fromLatin1(bytes.toBase64()), Phase::shown, {24, 12}},
        {"a data URL without base64,", QStringLiteral("data:image/png,abc"), Phase::failed, {}},
        {"a web address", url("/web.png"), Phase::shown, {50, 20}},
        {"a reference with a signed URL", QStringLiteral("cos://abc/k1"), Phase::shown, {40, 30}},
        {"a reference to an unknown key", QStringLiteral("cos://abc/k2"), std::nullopt, {}},
        {"a reference without a scope", QStringLiteral("cos:///k1"), std::nullopt, {}},
        {"a reference without a key", QStringLiteral("cos://abc/"), std::nullopt, {}},
        {"text that is nothing", QStringLiteral("not an image!"), Phase::failed, {}},
    };
    Delta document;
    for (const auto &c : cases)
        document.insertEmbed(imageInsert(c.source)).insert(QStringLiteral("\n"));
    open(document, builders);
    // Waiting is limited to the cases that expect an image view. The placeholders have no phase,
    // so including them would make the wait below fail.
    std::vector<qsizetype> images;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i)
        if (cases[i].phase)
            images.push_back(2 * i);
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(images.begin(), images.end(), [&](qsizetype offset) {
            return imageAt(offset) && imageAt(offset)->phase() != Phase::loading;
        });
    }));
    // A phase change alters the size of the embed, and the line is laid out again through events,
    // so they are handled before any rectangle is compared.
    drainEvents();
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        rich_text::EmbedView *view = viewAt(2 * i);
        ASSERT_NE(view, nullptr);
        if (!c.phase) {
            EXPECT_TRUE(dynamic_cast<rich_content::ImageLoadingPlaceholderView *>(view));
            EXPECT_FALSE(view->isTappable());
            // As wide as the line allows, 80 high.
            EXPECT_EQ(rectAt(2 * i).height(), 80);
            // The exact width depends on the margins inside the 560 wide window, so the check asks
            // just for most of the line.
            EXPECT_GT(rectAt(2 * i).width(), 400);
            continue;
        }
        ASSERT_TRUE(imageAt(2 * i));
        EXPECT_EQ(imageAt(2 * i)->phase(), *c.phase) << imageAt(2 * i)->failure().toStdString();
        if (*c.phase == Phase::shown) {
            EXPECT_EQ(rectAt(2 * i).size(), c.size);
        } else {
            EXPECT_EQ(rectAt(2 * i).height(), 80);
        }
    }
    EXPECT_EQ(editor->mirror().plainText(0, 2), QStringLiteral("[图片]\n"));
}

TEST_F(MediaEmbedsTest, ASetOfBuildersKeepsTheSignedUrlsKnownWhenItWasMade) {
    // The pointer is kept so that the record can be changed in place later, while the list and the
    // builder set already refer to it.
    const auto later = record(QStringLiteral("k1"), std::nullopt);
    rich_content::CosIndexes list{later};
    const auto builders = rich_content::getEmbedBuilder(std::nullopt, list);
    server.replyOnPath("/late.png", pngReply(png({10, 10})));
    // The URL is supplied in both ways open to a caller, by changing the old record and by adding
    // a new one to the list. Neither may reach the existing set, since the signed URLs were copied
    // out when it was made.
    later->stringUrl = url("/late.png");
    list.push_back(record(QStringLiteral("k1"), url("/late.png")));
    open(
        Delta().insertEmbed(imageInsert(QStringLiteral("cos://s/k1"))).insert(QStringLiteral("\n")),
        builders);
    EXPECT_TRUE(dynamic_cast<rich_content::ImageLoadingPlaceholderView *>(viewAt(0)));
    // A set made now sees the URL.
    open(
        Delta().insertEmbed(imageInsert(QStringLiteral("cos://s/k1"))).insert(QStringLiteral("\n")),
        rich_content::getEmbedBuilder(std::nullopt, list));
    // An image view instead of the placeholder is proof enough that the reference resolved; the
    // picture itself may still be loading, so the phase is not checked.
    EXPECT_TRUE(imageAt(0));
}

TEST_F(MediaEmbedsTest, FetchedPicturesShowTheFailureBoxOnAnyFaultAndTheSpinnerWhileSlow) {
    server.replyOnPath("/ok.png", pngReply(png({64, 32})));
    test_support::FakeServer::Reply missing;
    missing.status = 404;
    server.replyOnPath("/missing.png", missing);
    server.replyOnPath("/text.png", pngReply("this is not a picture"));
    server.replyOnPath("/slow.png", pngReply(png({30, 60}), true));
    server.replyOnPath("/stored-missing.png", missing);
    const auto builders = rich_content::getEmbedBuilder(
        std::nullopt, {record(QStringLiteral("s1"), url("/stored-missing.png"))});
    // A failed picture has no natural size. With this style its box takes the given 120 × 90, and
    // without one it falls back to a height of 80, as the missing picture shows.
    const Json sized = style("width: 120; height: 90;");
    open(Delta()
             .insertEmbed(imageInsert(url("/ok.png")))
             .insertEmbed(imageInsert(url("/missing.png")))
             .insertEmbed(imageInsert(url("/text.png")), sized)
             .insertEmbed(imageInsert(url("/slow.png")))
             .insertEmbed(customInsert(QStringLiteral("s1")))
             .insert(QStringLiteral("\n")),
         builders);
    // Offset 3 is left out because its reply is held and it cannot settle yet. The count of held
    // replies makes sure that the slow request has reached the server; otherwise `releaseHeld()`
    // could run before there is anything to release.
    ASSERT_TRUE(waitUntil([&] { return settled({0, 1, 2, 4}) && server.heldReplies() == 1; }));
    drainEvents();
    EXPECT_EQ(imageAt(0)->phase(), Phase::shown);
    EXPECT_EQ(rectAt(0).size(), QSizeF(64, 32));
    EXPECT_EQ(imageAt(1)->phase(), Phase::failed);
    EXPECT_EQ(rectAt(1).height(), 80);
    EXPECT_EQ(imageAt(2)->phase(), Phase::failed);
    EXPECT_EQ(rectAt(2).size(), QSizeF(120, 90));
    EXPECT_EQ(imageAt(4)->phase(), Phase::failed);

    // The failure boxes: red at alpha 60 for a standard image, 80 for a stored one.
    for (const auto &[offset, alpha] : {std::pair{2, 60}, std::pair{4, 80}}) {
        // The box is painted on a transparent image instead of being read from the window, where
        // the background would mix with the half-transparent red and hide its alpha. The pixel at
        // (2, 2) is near the corner, away from whatever is drawn in the middle.
        QImage painted(120, 90, QImage::Format_ARGB32);
        painted.fill(Qt::transparent);
        QPainter painter(&painted);
        imageAt(offset)->paint(painter, QRectF(0, 0, 120, 90));
        painter.end();
        EXPECT_EQ(painted.pixelColor(2, 2), QColor(255, 0, 0, alpha)) << offset;
    }

    // The slow one holds its place with a spinner until its picture arrives.
    EXPECT_EQ(imageAt(3)->phase(), Phase::loading);
    EXPECT_EQ(rectAt(3).size(), QSizeF(80, 80));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return imageAt(3)->phase() == Phase::shown; }));
    drainEvents();
    EXPECT_EQ(rectAt(3).size(), QSizeF(30, 60));
}

TEST_F(MediaEmbedsTest, ATapHandsTheImageToTheHandlerWithItsSourceSizeAndRemoval) {
    server.replyOnPath("/tap.png", pngReply(png({40, 40})));
    const QByteArray bytes = png({30, 20});
    const QString base64 = QString::fromLatin1(bytes.toBase64());
    std::vector<ImageTap> taps;
    QStringList removed;
    // Makes callbacks that write down their argument behind a prefix, so that one list shows both
    // which callback ran and for which image. `prefix` is captured by value because the callback
    // is called long after this function has returned.
    const auto removal = [&removed](const QString &prefix) {
        return [&removed, prefix](const QString &argument) { removed << prefix + argument; };
    };
    // The order of the two removal callbacks matters, as they have the same type: the first is for
    // stored images, the second for standard ones. Swapping them would compile, and the "cos:" and
    // "standard:" prefixes are there to catch it.
    const auto builders = rich_content::getEmbedBuilder(
        std::nullopt, {record(QStringLiteral("k9"), url("/tap.png"))},
        removal(QStringLiteral("cos:")), removal(QStringLiteral("standard:")),
        [&taps](const ImageTap &tap) { taps.push_back(tap); });
    // The space takes offset 1, so the two images are at 0 and 2. The first style would read as
    // 100 with the stored-image reader, so the 300 expected in the tap also shows that the
    // standard reader was used.
    open(Delta()
             .insertEmbed(imageInsert(dataUrl(bytes)), style("max-width: 100; width: 300;"))
             .insert(QStringLiteral(" "))
             .insertEmbed(customInsert(QStringLiteral("k9")), style("width: 120px; height: 90px;"))
             .insert(QStringLiteral("\n")),
         builders, 640);
    ASSERT_TRUE(waitUntil([&] { return settled({0, 2}); }));
    drainEvents();
    EXPECT_EQ(viewAt(0)->toolTip(), QStringLiteral("点击图片查看更多操作"));

    // A standard image reports the bare Base64 text as its source, without the
    // "data:image/png;base64," in front, and has no signed URL. A stored image reports its key,
    // and its signed URL is also the address of the picture shown.
    const struct {
        qsizetype offset;
        ImageTap::Kind kind;
        QString source;
        ImageSource shown;
        std::optional<QString> signedUrl;
        std::optional<double> width;
        std::optional<double> height;
        QString removal;
    } cases[] = {
        {0, ImageTap::Kind::standard, base64, ImageSource::memory(bytes), std::nullopt, 300,
         std::nullopt, QStringLiteral("standard:") + base64},
        {2, ImageTap::Kind::cos, QStringLiteral("k9"), ImageSource::web(QUrl(url("/tap.png"))),
         url("/tap.png"), 120, 90, QStringLiteral("cos:k9")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        taps.clear();
        removed.clear();
        tapAt(c.offset);
        ASSERT_EQ(taps.size(), 1u);
        const ImageTap &tap = taps[0];
        EXPECT_EQ(tap.kind, c.kind);
        EXPECT_EQ(tap.context.node, nodeAt(c.offset));
        EXPECT_EQ(tap.context.controller, controller);
        EXPECT_EQ(tap.view, editor);
        EXPECT_EQ(tap.source, c.source);
        EXPECT_EQ(tap.shown, c.shown);
        EXPECT_EQ(tap.signedUrl, c.signedUrl);
        EXPECT_EQ(tap.width, c.width);
        EXPECT_EQ(tap.height, c.height);
        // Calling an empty `std::function` throws, so the callback is checked before it is run.
        ASSERT_TRUE(tap.onRemoved);
        tap.onRemoved();
        EXPECT_EQ(removed, QStringList{c.removal});
    }

    // Without removal callbacks a tap carries none.
    taps.clear();
    open(Delta().insertEmbed(imageInsert(dataUrl(bytes))).insert(QStringLiteral("\n")),
         rich_content::getEmbedBuilder(std::nullopt, {}, {}, {},
                                       [&taps](const ImageTap &tap) { taps.push_back(tap); }));
    tapAt(0);
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_FALSE(taps[0].onRemoved);

    // By default a tap opens the image's menu, each entry wired to the image.
    open(Delta().insertEmbed(imageInsert(dataUrl(bytes))).insert(QStringLiteral("\n")),
         rich_content::getEmbedBuilder(std::nullopt, {}));
    EXPECT_TRUE(viewAt(0)->isTappable());
    EXPECT_EQ(viewAt(0)->toolTip(), QStringLiteral("点击图片查看更多操作"));
    tapAt(0);
    drainEvents();
    const QList<ui::Overlay *> overlays = ui::Overlay::openOverlays(window.get());
    ASSERT_FALSE(overlays.isEmpty());
    auto *menu = qobject_cast<ui::Dialog *>(overlays.last());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->titleLabel()->text(), QStringLiteral("图片"));
    // The entries are compared as a whole list, so adding, dropping or reordering a menu entry has
    // to be matched here.
    QStringList entries;
    for (const ui::Pressable *entry : menu->findChildren<ui::Pressable *>())
        entries << entry->text();
    EXPECT_EQ(entries, QStringList({QStringLiteral("调整大小"), QStringLiteral("复制"),
                                    QStringLiteral("删除"), QStringLiteral("保存"),
                                    QStringLiteral("放大")}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drainEvents();
}

// ---- videos

TEST_F(MediaEmbedsTest, OnlyWebAddressesReachAPlayerOthersShowTheRefusal) {
    const auto builders = rich_content::getEmbedBuilder(
        std::nullopt, {record(QStringLiteral("v1"), QStringLiteral("https://signed.example/v1"),
                              QStringLiteral("video")),
                       record(QStringLiteral("v2"), std::nullopt, QStringLiteral("video"))});
    const struct {
        const char *name;
        Json insert;
        QString played;  // empty: refused
        QString refusal;
    } cases[] = {
        {"a reference with a signed URL",
         Json{{"video", "cos://s/v1"}},
         QStringLiteral("https://signed.example/v1"),
         {}},
        {"a web address",
         Json{{"video", "https://cdn.example/a.mp4"}},
         QStringLiteral("https://cdn.example/a.mp4"),
         {}},
        {"an unresolved reference",
         Json{{"video", "cos://s/v2"}},
         {},
         QStringLiteral("不支持的视频地址")},
        {"a local file",
         Json{{"video", "file:///etc/passwd"}},
         {},
         QStringLiteral("不支持的视频地址")},
        {"no address", Json{{"video", ""}}, {}, QStringLiteral("视频地址为空")},
        {"a stored video with its URL",
         customInsert(QStringLiteral("v1")),
         QStringLiteral("https://signed.example/v1"),
         {}},
    };
    Delta document;
    for (const auto &c : cases)
        document.insertEmbed(c.insert).insert(QStringLiteral("\n"));
    // Kept out of the table because it gives no `AppVideoPlayer` at all, and the loop below
    // requires one for each case.
    document.insertEmbed(customInsert(QStringLiteral("v2"))).insert(QStringLiteral("\n"));
    open(document, builders);
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        auto *player = widgetAt<app::AppVideoPlayer>(2 * i);
        ASSERT_NE(player, nullptr);
        // Null when the player holds no player view, which is how a refused address is told apart
        // from one that was accepted.
        auto *view = qobject_cast<PlayerVideoView *>(player->playerView());
        if (c.played.isEmpty()) {
            EXPECT_EQ(view, nullptr);
            EXPECT_EQ(player->placeholderText(), c.refusal);
            EXPECT_EQ(rectAt(2 * i).height(), 200);
        } else {
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->url(), c.played);
        }
    }
    // Two distinct addresses were opened, and nothing else reached a player.
    EXPECT_EQ(playersMade, 2);
    std::vector<QUrl> loaded;
    for (const FakeVideoBackend *player : players)
        loaded.push_back(player->loaded);
    std::sort(loaded.begin(), loaded.end(),
              [](const QUrl &a, const QUrl &b) { return a.toString() < b.toString(); });
    EXPECT_EQ(loaded, (std::vector<QUrl>{QUrl(QStringLiteral("https://cdn.example/a.mp4")),
                                         QUrl(QStringLiteral("https://signed.example/v1"))}));

    // A stored video without a URL: the 300 × 200 "加载中..." box.
    const qsizetype last = 2 * qsizetype(std::size(cases));
    EXPECT_TRUE(dynamic_cast<rich_content::MediaLoadingBoxView *>(viewAt(last)));
    EXPECT_EQ(rectAt(last).height(), 200);
    EXPECT_EQ(editor->mirror().plainText(last, last + 1), QStringLiteral("[视频]"));
}

TEST_F(MediaEmbedsTest, ViewsOfOneAddressShareOnePlayerThatGoesWithTheLastView) {
    const QString address = QStringLiteral("https://cdn.example/shared.mp4");
    const QString other = QStringLiteral("https://cdn.example/other.mp4");
    const Json shared{{"video", address.toStdString()}};
    open(Delta()
             .insertEmbed(shared)
             .insert(QStringLiteral("\n"))
             .insertEmbed(shared)
             .insert(QStringLiteral("\n"))
             .insertEmbed(Json{{"video", other.toStdString()}})
             .insert(QStringLiteral("\n")),
         rich_content::getEmbedBuilder(std::nullopt, {}));
    EXPECT_EQ(rich_content::playerProvider(address).name(),
              "playerProvider(" + address.toStdString() + ")");
    // Three video embeds but two addresses, so two backends. This must be an assertion, since both
    // elements are indexed below.
    ASSERT_EQ(players.size(), 2u);
    auto *first = qobject_cast<PlayerVideoView *>(widgetAt<app::AppVideoPlayer>(0)->playerView());
    auto *second = qobject_cast<PlayerVideoView *>(widgetAt<app::AppVideoPlayer>(2)->playerView());
    auto *third = qobject_cast<PlayerVideoView *>(widgetAt<app::AppVideoPlayer>(4)->playerView());
    ASSERT_TRUE(first && second && third);
    // Opening: a 200-pixel-high box.
    EXPECT_EQ(first->phase(), PlayerVideoView::Phase::opening);
    EXPECT_EQ(rectAt(0).height(), 200);

    // The shared player is recognised by its address and not by its place in the list, so the test
    // does not depend on which view asked for its player first.
    FakeVideoBackend *sharedPlayer = players[0]->loaded == QUrl(address) ? players[0] : players[1];
    FakeVideoBackend *otherPlayer = sharedPlayer == players[0] ? players[1] : players[0];
    emit sharedPlayer->opened();
    emit otherPlayer->failed(QStringLiteral("no such stream"));
    drainEvents();
    EXPECT_EQ(first->phase(), PlayerVideoView::Phase::playing);
    EXPECT_EQ(first->player(), sharedPlayer);
    EXPECT_EQ(second->player(), sharedPlayer);
    // The surface shows in one view; the line lays the playing view out at 16:9.
    EXPECT_NE(first->showsSurface(), second->showsSurface());
    EXPECT_NEAR(rectAt(0).height(), rectAt(0).width() * 9 / 16, 1);
    // A press on the other view brings the picture there.
    PlayerVideoView *without = first->showsSurface() ? second : first;
    // Sends the press straight to the widget, past the window and the text viewport, and returns
    // once it has been handled. No release follows, so the view has to act on the press itself.
    const auto press = [](QWidget *target) {
        const QPointF centre = QRectF(target->rect()).center();
        QMouseEvent event(QEvent::MouseButtonPress, centre, target->mapToGlobal(centre),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    // A press has two meanings depending on the view. On the view without the surface it just
    // moves the surface there and leaves the player paused; on the view that already has it, as in
    // the second press below, it starts playback.
    press(without);
    EXPECT_TRUE(without->showsSurface());
    EXPECT_FALSE((without == first ? second : first)->showsSurface());
    EXPECT_TRUE(sharedPlayer->paused());
    // A press on the view showing it plays.
    press(without);
    EXPECT_FALSE(sharedPlayer->paused());

    // An open that fails shows the error view.
    EXPECT_EQ(third->phase(), PlayerVideoView::Phase::failed);
    EXPECT_EQ(third->errorText(), QStringLiteral("no such stream"));
    EXPECT_TRUE(third->findChild<app::OnErrorWidget *>());

    // The player goes once no view watches its address.
    const auto alive = [this](const FakeVideoBackend *player) {
        // Compares addresses without dereferencing them, so it may be asked about a backend that
        // has already been deleted.
        return std::find(players.begin(), players.end(), player) != players.end();
    };
    // Removes the first embed together with its newline. The second view of the same address moves
    // up to offset 0, so the identical call further down removes that one. `first` and `second`
    // are not to be used from here on.
    controller->replaceText(0, 2, QString(), std::nullopt);
    drainEvents();
    EXPECT_TRUE(alive(sharedPlayer));
    EXPECT_TRUE(container->holds(rich_content::playerProvider(address)));
    controller->replaceText(0, 2, QString(), std::nullopt);
    drainEvents();
    EXPECT_FALSE(alive(sharedPlayer));
    EXPECT_FALSE(container->holds(rich_content::playerProvider(address)));
    // The view of the other address is still in the document, so its player must survive, even
    // though its open has failed.
    EXPECT_TRUE(alive(otherPlayer));
}

// ---- gallery

// Media embeds in an editor, light and dark, for review by eye.
TEST_F(MediaEmbedsTest, GalleryLightAndDark) {
    // The folder comes from a macro set by the build and must be a string literal for
    // `QStringLiteral` to accept it.
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    server.replyOnPath("/stored.png", pngReply(png({320, 200}, QColor(64, 160, 120))));
    const auto builders = rich_content::getEmbedBuilder(
        std::nullopt, {record(QStringLiteral("k1"), url("/stored.png")),
                       record(QStringLiteral("v1"), std::nullopt, QStringLiteral("video"))});
    // Puts the states side by side: shown, sized, unresolved and broken images, then a stored
    // video without a URL, a refused address, and three players that the loop below brings into
    // different states.
    const Delta document =
        Delta()
            .insert(QStringLiteral("粘贴的图片 "))
            .insertEmbed(imageInsert(dataUrl(png({96, 64}, QColor(220, 120, 60)))))
            .insert(QStringLiteral(" 与存储的图片（120 × 75）"))
            .insertEmbed(customInsert(QStringLiteral("k1")), style("width: 120; height: 75;"))
            .insert(QStringLiteral("\n"))
            .insertEmbed(imageInsert(QStringLiteral("cos://s/unsigned")))
            .insert(QStringLiteral("\n"))
            .insertEmbed(imageInsert(QStringLiteral("data:image/png,broken")),
                         style("width: 240; height: 60;"))
            .insert(QStringLiteral("\n"))
            .insertEmbed(customInsert(QStringLiteral("v1")))
            .insert(QStringLiteral("\n"))
            .insertEmbed(Json{{"video", "cos://s/unknown"}})
            .insert(QStringLiteral("\n"))
            .insertEmbed(Json{{"video", "https://cdn.example/opening.mp4"}})
            .insert(QStringLiteral("\n"))
            .insertEmbed(Json{{"video", "https://cdn.example/playing.mp4"}})
            .insert(QStringLiteral("\n"))
            .insertEmbed(Json{{"video", "https://cdn.example/failing.mp4"}})
            .insert(QStringLiteral("\n"));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        open(document, builders, 560, brightness);
        // `open` makes the window 520 high, which is too low for this document. The extra height
        // lets all of it appear in one picture without scrolling.
        window->resize(560, 1540);
        ASSERT_TRUE(waitUntil([&] { return allImagesSettled(); }));
        // The players: one still opening, one open (paused, its surface blank), one failed.
        for (FakeVideoBackend *player : std::vector(players)) {
            // The loop runs over a copy of `players`, because a backend destroyed in response to a
            // signal would erase itself from the vector being walked. "/opening.mp4" matches
            // neither name, gets no signal and so stays in its opening phase.
            if (player->loaded.path() == u"/playing.mp4")
                emit player->opened();
            if (player->loaded.path() == u"/failing.mp4")
                emit player->failed(QStringLiteral("连接失败"));
        }
        drainEvents();
        // Twice the size together with a device pixel ratio of 2 gives a sharper picture with the
        // same layout: a window of 560 × 1540 becomes 1120 × 3080 pixels, while `render` still
        // works in window coordinates.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        window->render(&image);
        const QString file =
            QStringLiteral("%1/media_embeds-%2.png")
                .arg(folder, brightness == ui::Brightness::dark ? QStringLiteral("dark")
                                                                : QStringLiteral("light"));
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
}

}  // namespace
