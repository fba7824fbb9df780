// The pending embed: where it is written, its builders, its view following its own store entry
// (badges, tooltips, sizes), its menus, and the gallery of the embed and the intake's dialogs.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/clipboard.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/overlays.h"
#include "lib/ui/pressable.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "services/node_editing/pending_media_storage.h"
#include "shared/rich_content/image_zoom_page.h"
#include "shared/rich_content/pending_media/media_intake.h"
#include "shared/rich_content/pending_media/media_intake_dialogs.h"
#include "shared/rich_content/pending_media/pending_media_embed.h"
#include "support/await_task.h"
#include "support/busy_thread_pool.h"
#include "support/drain_events.h"
#include "support/qt_printers.h"
#include "support/temp_dir_fixture.h"
#include "support/widget_test_helpers.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using delta::Delta;
using delta::Json;
using namespace rich_content;
using node_editing::PendingMediaKind;
using node_editing::PendingMediaStatus;
using node_editing::PendingMediaUpload;
using test_support::awaitTask;
using test_support::drainEvents;

// Fixed ids let the expected documents be written out in full. The video's id is also spelled out
// inside the raw JSON literal further down, so changing it here means changing it there.
const QString idA = QStringLiteral("6f1c2a4e-8b7d-4c1e-9a55-0d3b2e7f4a10");
const QString idB = QStringLiteral("0b8e3f7a-1c2d-4e5f-8a9b-7c6d5e4f3a21");
const QString idV = QStringLiteral("d2c4e6f8-0a1b-4c3d-9e5f-6a7b8c9d0e1f");

// Yields a filled picture with one white diagonal, six pixels wide, from the top-left to the
// bottom-right corner. PNG is lossless, so tests can compare exact colours after decoding.
QByteArray crossedPngBytes(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawLine(0, 0, size.width(), size.height());
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds an upload without registering it. A test that wants a badge must also put it in the
// store; a test that leaves it out gets the view with no entry behind it.
PendingMediaUpload upload(const QString &id, PendingMediaKind kind, QByteArray bytes,
                          PendingMediaStatus status = PendingMediaStatus::awaitingSync,
                          std::optional<QString> error = {}) {
    PendingMediaUpload item;
    item.embedId = id;
    // A version 5 UUID is derived from its inputs, so every upload made here belongs to the same
    // node on every run.
    item.nodeId = QUuid::createUuidV5(QUuid(), QStringLiteral("node"));
    item.spectrumId = 4;
    item.problemTempId = QStringLiteral("t1");
    item.kind = kind;
    item.mimeType = kind == PendingMediaKind::video ? "video/mp4" : "image/png";
    // The image's name contains markup characters, so the later clipboard comparison also shows
    // that the tags are copied as plain text.
    item.fileName = kind == PendingMediaKind::video ? QStringLiteral("第三讲 函数的单调性.mp4")
                                                    : QStringLiteral("<b>图</b>.png");
    item.bytes = std::move(bytes);
    item.status = status;
    item.error = std::move(error);
    return item;
}

// JSON is nested as text twice: the data is dumped to a string stored under the id, and that
// object is dumped again to become the value of "custom". Both levels are strings, not objects, so
// the inner quotes end up escaped twice.
Json pendingInsert(const QString &id, const char *type) {
    Json data = Json::object();
    data["type"] = type;
    Json envelope = Json::object();
    envelope[id.toStdString()] = data.dump();
    return Json{{"custom", envelope.dump()}};
}

// ---- Writing the embed

TEST(InsertPendingMediaEmbed, PlacesTheEmbedAndTheCaretByTheSelection) {
    // The selection is given as base and extent. The last two fields say where the embed must land
    // and how many characters of the text it must replace.
    struct Row {
        const char *name;
        QString text;  // without the final line feed
        rich_text::TextSelection selection;
        qsizetype at;
        qsizetype replaced;
    };
    const QString twenty = QStringLiteral("abcdefghijklmnopqrs");  // 19 + "\n" = 20
    // The selection's ends are put in order, so {10, 4} replaces six characters from 4. An end
    // past the text is cut before the final line feed: {15, 40} replaces 19 - 15 = 4. A negative
    // base counts as no selection even with a valid extent, so the embed goes to the end, at 19.
    const std::vector<Row> rows = {
        {"empty, no selection", {}, rich_text::TextSelection::none(), 0, 0},
        {"backwards selection", twenty, {10, 4}, 4, 6},
        {"collapsed caret", twenty, rich_text::TextSelection::collapsed(7), 7, 0},
        {"past the end", twenty, {15, 40}, 15, 4},
        {"only the base negative", twenty, {-1, 5}, 19, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        rich_text::Controller controller(Delta().insert(row.text + "\n"), row.selection);
        insertPendingMediaEmbed(controller, idA, PendingMediaKind::image);
        // The embed takes a line of its own: a break before it inside a line, one after it
        // before more text.
        const QString before = row.at > 0 ? row.text.left(row.at) + "\n" : QString();
        // For the backwards row this is "klmnopqrs", the text from 4 + 6 = 10 on. It is empty when
        // the embed lands at the end, and then only the document's own final line feed follows.
        const QString rest = row.text.mid(row.at + row.replaced);
        const Delta expected = Delta()
                                   .insert(before)
                                   .insertEmbed(pendingInsert(idA, "image"))
                                   .insert((rest.isEmpty() ? QString() : "\n") + rest + "\n");
        EXPECT_EQ(controller.document(), expected);
        // An embed has length one, so the caret stands directly behind it. In the backwards row
        // "abcd" and the break take five characters, the embed is at 5 and the caret at 6.
        EXPECT_EQ(controller.selection(), rich_text::TextSelection::collapsed(before.size() + 1));
    }
    rich_text::Controller video(Delta().insert("\n"), rich_text::TextSelection::none());
    insertPendingMediaEmbed(video, idV, PendingMediaKind::video);
    // In an empty document no break goes before the embed, so it is the first operation.
    EXPECT_EQ(video.document().ops().front().embed.get(), pendingInsert(idV, "video"));
    // The data is the compact JSON text of {"type": …}.
    EXPECT_EQ(
        video.document().ops().front().embed.get().dump(),
        R"({"custom":"{\"d2c4e6f8-0a1b-4c3d-9e5f-6a7b8c9d0e1f\":\"{\\\"type\\\":\\\"video\\\"}\"}"})");
}

TEST(PendingMediaEmbedBuilders, OnePerUploadKeyedByTheEmbedIdWithItsPlainText) {
    const auto builders = pendingMediaEmbedBuilders(
        {upload(idA, PendingMediaKind::image, "x"), upload(idV, PendingMediaKind::video, {})},
        [](const QString &) {});
    ASSERT_EQ(builders.size(), 2u);
    EXPECT_EQ(builders[0]->key(), idA.toStdString());
    EXPECT_EQ(builders[1]->key(), idV.toStdString());
    // Both builders are given this same image value, yet the second answers with "video". The kind
    // in the plain text therefore comes from the builder's upload, not from the embed's data.
    const rich_text::EmbedValue value = rich_text::openEmbed(pendingInsert(idA, "image"));
    EXPECT_EQ(builders[0]->toPlainText(value), "[pending_media:image]");
    EXPECT_EQ(builders[1]->toPlainText(value), "[pending_media:video]");
    EXPECT_TRUE(builders[0]->isBlock(value));
}

// ---- The view in an editor

class EmbedScriptedClipboard : public rich_text::Clipboard {
public:
    // Starts as an empty object rather than null, so a test can read the text even when nothing
    // has been copied.
    std::unique_ptr<QMimeData> mime = std::make_unique<QMimeData>();
    const QMimeData *mimeData() const override { return mime.get(); }
    // Takes ownership of the data and deletes what was held before, so pointers from an earlier
    // read become invalid.
    void setMimeData(QMimeData *data) override { mime.reset(data); }
    // Refusing images sends the image menu's copy down its other path, where the file name is
    // copied as text.
    bool canCopyImage() const override { return false; }
    QCoro::Task<void> copyImage(QByteArray) override { co_return; }
};

// Holds one state container for the whole test, while the window, controller and editor are built
// by open(), possibly several times. Entries registered in the store therefore survive a
// reopening, and a test that reuses an id has to remove the entry itself.
class PendingMediaEmbedTest : public test_support::TempDirTest {
protected:
    void TearDown() override {
        // The window goes first, because its widgets were attached to the container and must not
        // outlive it. The base class cleans up last.
        window.reset();
        container->dispose();
        TempDirTest::TearDown();
    }

    node_editing::PendingMedia &store() {
        return container->notifier(node_editing::pendingMediaProvider);
    }

    // Builds a fresh window around the document. Calling it again replaces the area, controller
    // and editor, so pointers to views or dialogs from before the call must not be used
    // afterwards.
    void open(const Delta &document, const QList<PendingMediaUpload> &uploads,
              bool readOnly = false, ui::Brightness brightness = ui::Brightness::light,
              QSize size = {560, 520}) {
        window.reset();
        window = std::make_unique<QWidget>();
        // The container and the theme are attached to the window before any child exists, so that
        // the widgets created below can find both from the start.
        state::Container::attach(window.get(), container);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        controller = new rich_text::Controller(document, rich_text::TextSelection::collapsed(0),
                                               window.get());
        controller->setReadOnly(readOnly);
        rich_text::EditorConfig config;
        ImageActionServices services;
        // A fixed size keeps the results independent of the display the tests run on.
        services.screenSize = QSize(1280, 800);
        // The callback only records the id. It leaves the store untouched, so tests can tell the
        // request for removal apart from the removal of an entry.
        config.embedBuilders = pendingMediaEmbedBuilders(
            uploads, [this](const QString &id) { removed.append(id); }, services);
        editor = new rich_text::Editor(controller, std::move(config));
        area->setChild(editor);
        window->resize(size);
        window->show();
        // ASSERT_TRUE returns from the function it stands in, which must return void. On failure
        // it leaves this helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        drainEvents();
    }

    // Offsets count an embed as one character. The result is null both when no embed is at the
    // offset and when its view is of another type.
    PendingMediaEmbedView *viewAt(qsizetype offset) const {
        const rich_text::EmbedNode *node = editor->mirror().embedAt(offset);
        return node ? dynamic_cast<PendingMediaEmbedView *>(editor->mirror().viewOf(node))
                    : nullptr;
    }
    // Expects an embed at the offset, since the node is handed on without a check.
    QRectF rectAt(qsizetype offset) const {
        return editor->mirror().rectOf(editor->mirror().embedAt(offset));
    }
    // Null when no overlay is open, and also when the last one is not a dialog, as with the zoom
    // page.
    ui::Dialog *topDialog() const {
        const auto open = ui::Overlay::openOverlays(window.get());
        return open.isEmpty() ? nullptr : qobject_cast<ui::Dialog *>(open.last());
    }
    // Collects the menu's rows by their texts. Buttons are pressables too, so they are filtered
    // out to leave the entries alone.
    static QStringList entries(const ui::Dialog *menu) {
        QStringList texts;
        for (const ui::Pressable *entry : menu->findChildren<ui::Pressable *>())
            if (!qobject_cast<const ui::Button *>(entry))
                texts.append(entry->text());
        return texts;
    }
    // Finds the first pressable with exactly this text, or null. Unlike the listing above it does
    // not skip buttons.
    static ui::Pressable *entry(const ui::Dialog *menu, const QString &text) {
        for (ui::Pressable *item : menu->findChildren<ui::Pressable *>())
            if (item->text() == text)
                return item;
        return nullptr;
    }
    // The view drawn alone, on the editor's ground.
    QImage paintedAt(qsizetype offset) {
        const QRectF rect = rectAt(offset);
        QImage image(rect.size().toSize(), QImage::Format_ARGB32);
        // A new QImage has undefined contents, so it must be filled before the view is drawn over
        // it.
        image.fill(ui::themeOf(window.get()).background);
        QPainter painter(&image);
        viewAt(offset)->paint(painter, QRectF(QPointF(0, 0), rect.size()));
        return image;
    }

    // The storage provider is overridden with null, so the store runs without a real storage
    // behind it.
    std::shared_ptr<state::Container> container = state::Container::root(
        {node_editing::pendingMediaStorageProvider.overrideWithValue(nullptr)});
    std::shared_ptr<EmbedScriptedClipboard> clipboard = std::make_shared<EmbedScriptedClipboard>();
    // Members are initialised in the order of their declaration, so this must stay below the
    // clipboard it is made from.
    rich_text::ScopedClipboard installed{clipboard};
    std::unique_ptr<QWidget> window;
    ui::ToastArea *area = nullptr;
    rich_text::Controller *controller = nullptr;
    rich_text::Editor *editor = nullptr;
    // Ids passed to the remove callback, in order. Reopening the window does not clear the list.
    QStringList removed;
};

TEST_F(PendingMediaEmbedTest, EachStatusHasItsBadgeAndTheErrorAsTooltip) {
    const ui::Theme &light = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light);
    struct Row {
        PendingMediaStatus status;
        std::optional<QString> error;
        QColor ground;
    };
    const std::vector<Row> rows = {
        {PendingMediaStatus::awaitingSync, {}, light.primary},
        {PendingMediaStatus::waitingForProblemId, {}, light.primary},
        {PendingMediaStatus::readyToUpload, {}, light.primary},
        {PendingMediaStatus::uploading, {}, light.primary},
        {PendingMediaStatus::failed, QStringLiteral("文件过大，已禁止上传"), light.destructive},
    };
    const QByteArray bytes = crossedPngBytes({200, 100}, QColor(0x2a, 0x9d, 0x8f));
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.status));
        const auto item = upload(idA, PendingMediaKind::image, bytes, row.status, row.error);
        // Registered before the window opens, so that the view has an entry, and thus a badge,
        // from its first moment.
        store().registerUpload(item);
        open(Delta().insertEmbed(pendingInsert(idA, "image")).insert("\n"), {item});
        PendingMediaEmbedView *view = viewAt(0);
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->showsBadge());
        EXPECT_EQ(view->content(), PendingMediaEmbedView::Content::image);
        EXPECT_EQ(view->toolTip(), row.error.value_or(QString()));
        // A block: the line is its, the picture keeps its size at the start of it.
        EXPECT_EQ(view->size(rectAt(0).width()), QSizeF(200, 100));
        EXPECT_EQ(rectAt(0).height(), 100);
        // The badge's ground, just inside its rim, at the bottom-right corner.
        const QImage painted = paintedAt(0);
        const QPointF centre(200 - 4 - 11, 100 - 4 - 11);
        // The point checked is (185, 94). At x = 185 the picture's diagonal runs at y = 92.5, and
        // its six-pixel pen covers this point, so without the badge the colour would be white.
        EXPECT_EQ(painted.pixelColor((centre + QPointF(0, 9)).toPoint()), row.ground);
        // Clears the entry so that the next row can register the same id with another status.
        store().remove(idA);
    }
}

TEST_F(PendingMediaEmbedTest, TheViewFollowsOnlyItsOwnEntryAndKeepsThePictureWithoutABadge) {
    const auto a = upload(idA, PendingMediaKind::image, crossedPngBytes({120, 80}, Qt::darkBlue));
    store().registerUpload(a);
    store().registerUpload(upload(idB, PendingMediaKind::image, "b"));

    // A view built by hand, to count what it asks of its editor.
    class Node : public rich_text::EmbedNode {
    public:
        const Json &insertValue() const override { return insert_; }
        const rich_text::EmbedValue &value() const override { return value_; }
        const Json &attributes() const override { return attributes_; }
        qsizetype offset() const override { return 0; }

    private:
        Json insert_ = pendingInsert(idA, "image");
        // Made from the insert above it, so the order of these two members matters.
        rich_text::EmbedValue value_ = rich_text::openEmbed(insert_);
        Json attributes_ = Json();
    } node;
    // A plain widget stands in for the editor. It carries the container, through which the view
    // reaches the same store that the test changes.
    QWidget host;
    state::Container::attach(&host, container);
    int repaints = 0;
    int relayouts = 0;
    rich_text::EmbedContext context;
    context.node = &node;
    context.editor = &host;
    context.repaint = [&] { ++repaints; };
    context.relayout = [&] { ++relayouts; };
    PendingMediaEmbedView view(a, context, {}, {});
    EXPECT_TRUE(view.showsBadge());

    // Two changes of the other entry, with events drained afterwards so that a delayed
    // notification would be counted too.
    store().markFailed(idB, QStringLiteral("other"));
    store().markReady(idB);
    drainEvents();
    EXPECT_EQ(repaints + relayouts, 0);

    store().markFailed(idA, QStringLiteral("网络错误"));
    // Checked without draining events: the view must ask for its repaint within the store's call.
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(view.toolTip(), "网络错误");
    EXPECT_EQ(view.upload().status, PendingMediaStatus::failed);

    store().remove(idA);
    EXPECT_EQ(repaints, 2);
    EXPECT_FALSE(view.showsBadge());
    EXPECT_EQ(view.toolTip(), "");
    // The entry is gone, but the view still has the upload it was built with, so the picture and
    // its natural size remain while the badge and tooltip disappear.
    EXPECT_EQ(view.content(), PendingMediaEmbedView::Content::image);
    EXPECT_EQ(view.size(1000), QSizeF(120, 80));

    // Another entry's change after that still leaves the view alone.
    store().remove(idB);
    // Two repaints were counted before, so a sum of two also proves that no relayout was ever
    // requested.
    EXPECT_EQ(repaints + relayouts, 2);
}

TEST_F(PendingMediaEmbedTest, SizesComeFromTheStyleAttribute) {
    const QByteArray bytes = crossedPngBytes({400, 200}, Qt::darkRed);
    const auto item = upload(idA, PendingMediaKind::image, bytes);
    struct Row {
        const char *style;
        QSizeF size;
    };
    // With one side given, the other follows the picture's 400 to 200 proportion: a width of 320
    // gives 160, a height of 50 gives 100. With both given they are taken as they are, even though
    // 320 by 180 distorts the picture.
    const std::vector<Row> rows = {
        {nullptr, {400, 200}},
        {"width: 320px; height: 180px", {320, 180}},
        {"width: 320px", {320, 160}},
        {"height: 50px", {100, 50}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.style ? row.style : "none");
        // Without a style the attributes are a null JSON value, not an empty object.
        Json attributes = row.style ? Json{{"style", row.style}} : Json();
        open(Delta().insertEmbed(pendingInsert(idA, "image"), attributes).insert("\n"), {item});
        EXPECT_EQ(viewAt(0)->size(rectAt(0).width()), row.size);
        EXPECT_EQ(rectAt(0).height(), row.size.height());
    }
    // A change of the attribute by any edit is adopted.
    controller->format(0, 1, Json{{"style", "width: 100px; height: 90px"}});
    drainEvents();
    EXPECT_EQ(viewAt(0)->width(), 100);
    EXPECT_EQ(viewAt(0)->height(), 90);
    EXPECT_EQ(viewAt(0)->size(rectAt(0).width()), QSizeF(100, 90));
}

TEST_F(PendingMediaEmbedTest, CardsForVideosAndImagesWithoutBytesAndAFailureForBrokenBytes) {
    const auto video = upload(idV, PendingMediaKind::video, {});
    const auto noBytes = upload(idA, PendingMediaKind::image, {});
    const auto broken = upload(idB, PendingMediaKind::image, "not a picture");
    // The embeds follow each other without text between them, so they sit at offsets 0, 1 and 2.
    open(Delta()
             .insertEmbed(pendingInsert(idV, "video"))
             .insertEmbed(pendingInsert(idA, "image"))
             .insertEmbed(pendingInsert(idB, "image"))
             .insert("\n"),
         {video, noBytes, broken});
    EXPECT_EQ(viewAt(0)->content(), PendingMediaEmbedView::Content::card);
    EXPECT_EQ(viewAt(1)->content(), PendingMediaEmbedView::Content::card);
    // Missing bytes give a card, whereas bytes that are present but cannot be decoded give a
    // failure with a message.
    EXPECT_EQ(viewAt(2)->content(), PendingMediaEmbedView::Content::failedImage);
    EXPECT_FALSE(viewAt(2)->failure().isEmpty());
    // Nothing in the store: no badges.
    EXPECT_FALSE(viewAt(0)->showsBadge());
}

TEST_F(PendingMediaEmbedTest, TheVideoMenuCopiesTheNameAndRemovesWithoutAsking) {
    const auto video = upload(idV, PendingMediaKind::video, {});
    store().registerUpload(video);
    const Delta document =
        Delta().insert("前").insertEmbed(pendingInsert(idV, "video")).insert("后\n");

    // Read-only: the menu must offer copying but no removal.
    open(document, {video}, true);
    viewAt(1)->openMenu();
    drainEvents();
    ASSERT_TRUE(topDialog());
    EXPECT_EQ(topDialog()->titleLabel()->text(), "视频");
    EXPECT_EQ(entries(topDialog()), QStringList{"复制"});
    QTest::mouseClick(entry(topDialog(), "复制"), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(topDialog());
    EXPECT_EQ(clipboard->mime->text(), video.fileName);
    EXPECT_EQ(app_test::toastTitles(area), QStringList{"已复制文件名"});

    // The new window brings a new toast area, so the toast from the first half is not seen below.
    // The document is editable this time, which adds the removal entry.
    open(document, {video});
    viewAt(1)->openMenu();
    drainEvents();
    EXPECT_EQ(entries(topDialog()), (QStringList{"复制", "删除"}));
    QTest::mouseClick(entry(topDialog(), "删除"), Qt::LeftButton);
    drainEvents();
    // One click removes the embed and joins the text around it. No confirming dialog comes in
    // between, unlike for images.
    EXPECT_EQ(controller->document(), Delta().insert("前后\n"));
    EXPECT_EQ(removed, QStringList{idV});
    EXPECT_TRUE(app_test::toastTitles(area).contains("已移除待同步媒体"));
}

TEST_F(PendingMediaEmbedTest, TheImageMenuGoesThroughTheCoordinator) {
    const auto item = upload(idA, PendingMediaKind::image, crossedPngBytes({60, 40}, Qt::darkCyan));
    store().registerUpload(item);
    // Two embeds share one id and thus one upload, which is what the removal rounds below depend
    // on.
    const Json twice = pendingInsert(idA, "image");
    open(Delta().insertEmbed(twice).insertEmbed(twice).insert("\n"), {item});
    // A real click on the embed's centre must open the menu; the later rounds call the view
    // directly.
    QTest::mouseClick(editor->textEdit()->viewport(), Qt::LeftButton, {},
                      rectAt(0).center().toPoint());
    drainEvents();
    ASSERT_TRUE(topDialog());
    EXPECT_EQ(entries(topDialog()), (QStringList{"调整大小", "复制", "删除", "保存", "放大"}));
    // Copy where images cannot be copied: the file name instead.
    QTest::mouseClick(entry(topDialog(), "复制"), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(clipboard->mime->text(), item.fileName);
    EXPECT_TRUE(app_test::toastTitles(area).contains("已复制文件名"));

    // Removing one of two equal embeds keeps the upload; the second one goes with it.
    for (int round = 0; round < 2; ++round) {
        // Offset 0 serves both rounds, because the second embed moves there once the first is
        // gone.
        viewAt(0)->openMenu();
        drainEvents();
        QTest::mouseClick(entry(topDialog(), "删除"), Qt::LeftButton);
        drainEvents();
        ASSERT_TRUE(topDialog());
        EXPECT_EQ(topDialog()->titleLabel()->text(), "确认删除图片");
        // The second action is the one that confirms the deletion.
        topDialog()->actions().at(1)->click();
        drainEvents();
        // Round 0 expects no id yet, as an equal embed is still in the document. Round 1 expects
        // one.
        EXPECT_EQ(removed.size(), round);
    }
    EXPECT_EQ(removed, QStringList{idA});
    EXPECT_EQ(controller->document(), Delta().insert("\n"));
}

TEST_F(PendingMediaEmbedTest, ZoomShowsThePictureInMemoryAndNothingWithoutBytes) {
    const auto shown =
        upload(idA, PendingMediaKind::image, crossedPngBytes({60, 40}, Qt::darkCyan));
    const auto empty = upload(idB, PendingMediaKind::image, {});
    open(Delta()
             .insertEmbed(pendingInsert(idA, "image"))
             .insertEmbed(pendingInsert(idB, "image"))
             .insert("\n"),
         {shown, empty});
    for (const qsizetype offset : {1, 0}) {
        SCOPED_TRACE(offset);
        viewAt(offset)->openMenu();
        drainEvents();
        QTest::mouseClick(entry(topDialog(), "放大"), Qt::LeftButton);
        drainEvents();
        const auto open = ui::Overlay::openOverlays(window.get());
        if (offset == 1) {
            // Empty means two things here: no zoom page was opened, and the menu has closed as
            // well.
            EXPECT_TRUE(open.isEmpty());
        } else {
            ASSERT_EQ(open.size(), 1);
            EXPECT_TRUE(qobject_cast<EmbedImageZoomPage *>(open.last()));
            open.last()->dismiss();
            drainEvents();
        }
    }
}

// ---- Gallery

QImage shot(QWidget *window) {
    // Dropping the focus keeps a blinking caret or a focus mark from making the pictures differ
    // between runs.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    drainEvents();
    // Twice the pixels with a device pixel ratio of 2 gives a sharp picture while the window is
    // still laid out in its own coordinates.
    QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    window->render(&image);
    return image;
}

// Writes one sheet of pictures per brightness for people to look at. Nothing is compared with a
// stored picture; the test fails only when a dialog does not appear in time or a file cannot be
// written.
TEST_F(PendingMediaEmbedTest, GalleryOfTheEmbedAndTheIntakeDialogsLightAndDark) {
    const QByteArray picture = crossedPngBytes({200, 100}, QColor(0x2a, 0x9d, 0x8f));
    const QList<PendingMediaUpload> uploads = {
        upload(QStringLiteral("a"), PendingMediaKind::image, picture),
        upload(QStringLiteral("b"), PendingMediaKind::image, picture,
               PendingMediaStatus::uploading),
        upload(QStringLiteral("c"), PendingMediaKind::image, picture, PendingMediaStatus::failed,
               QStringLiteral("网络错误")),
        upload(QStringLiteral("d"), PendingMediaKind::video, {}, PendingMediaStatus::readyToUpload),
        upload(QStringLiteral("e"), PendingMediaKind::image, "broken"),
    };
    // Matched to the uploads by index, so both lists must keep the same order and length.
    const QStringList captions{"等待同步：", "上传中：", "上传失败：", "视频：", "无法解码："};
    Delta document;
    for (int index = 0; index < uploads.size(); ++index) {
        const PendingMediaUpload &item = uploads[index];
        store().registerUpload(item);
        document.insert(captions[index] + "\n");
        document.insertEmbed(
            pendingInsert(item.embedId, item.kind == PendingMediaKind::video ? "video" : "image"));
    }
    document.insert("\n");
    // The picture is decoded from PNG and encoded again as JPEG, because the compression dialog is
    // given a JPEG below.
    const QImage jpegImage =
        QImage::fromData(crossedPngBytes({900, 700}, QColor(0xf4, 0xa2, 0x61)));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        jpegImage.save(&buffer, "JPEG", 100);
    }

    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        open(document, uploads, false, brightness, {520, 640});
        std::vector<QImage> parts{shot(window.get())};
        window->resize(520, 720);
        // Expects a task whose dialog is already on its way. The order matters: the dialog is
        // photographed, then dismissed, and only then is the task awaited, since it cannot finish
        // while its dialog is open.
        const auto dialog = [&](auto task) {
            drainEvents();
            parts.push_back(shot(window.get()));
            topDialog()->dismiss();
            awaitTask(std::move(task));
        };
        {
            // The spinner over the window while the variants are made, then their dialog.
            const test_support::FrozenAnimations frozen;
            // Keeps the compression workers occupied, so the variants cannot be ready before the
            // spinner has been photographed. Releasing them lets the work run, and the wait below
            // picks up the dialog.
            test_support::BusyThreadPool busy(detail::compressionWorkers());
            auto compressing =
                showImageCompressDialog(QStringLiteral("image/jpeg"), editor,
                                        QStringLiteral("课堂板书 2026-03-10.jpg"), jpeg);
            drainEvents();
            parts.push_back(shot(window.get()));
            busy.release();
            ASSERT_TRUE(test_support::waitUntil([this] { return topDialog() != nullptr; }));
            dialog(std::move(compressing));
        }
        // Sizes are in bytes, written as a count of 1,048,576, so this one is 900 MiB.
        dialog(showUploadBlockedDialog(900LL * 1'048'576, editor));
        dialog(showLargeVideoWarningDialog(150LL * 1'048'576, editor, 20));
        dialog(showUploadFeeConfirmDialog(10LL * 1'048'576, editor, 3));
        dialog(showUploadFeeConfirmDialog(300LL * 1'048'576, editor, 20));

        // Side by side, two rows.
        const int columns = 3;
        QSize cell;
        // Each cell takes the largest width and height found, as the first picture was shot at a
        // height of 640 and the others at 720.
        for (const QImage &part : parts)
            cell = cell.expandedTo(part.size());
        // Division rounded up: the seven pictures in three columns give (7 + 2) / 3 = 3 rows.
        const int rowsCount = int((parts.size() + columns - 1) / columns);
        QImage sheet(cell.width() * columns, cell.height() * rowsCount, QImage::Format_ARGB32);
        sheet.fill(brightness == ui::Brightness::dark ? QColor(0x20, 0x20, 0x24) : Qt::white);
        QPainter painter(&sheet);
        for (std::size_t index = 0; index < parts.size(); ++index) {
            QImage part = parts[index];
            // With the ratio back at 1 the picture is drawn at its full pixel size and fills its
            // cell; at 2 it would take up half of it. The picture is a copy, so the list stays
            // unchanged.
            part.setDevicePixelRatio(1);
            painter.drawImage(
                QPoint(int(index % columns) * cell.width(), int(index / columns) * cell.height()),
                part);
        }
        // The painter has to let go of the sheet before it is saved.
        painter.end();
        const QString folder = QStringLiteral(GALLERY_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file =
            QStringLiteral("%1/pending_media-%2.png")
                .arg(folder, brightness == ui::Brightness::dark ? QStringLiteral("dark")
                                                                : QStringLiteral("light"));
        EXPECT_TRUE(sheet.save(file)) << file.toStdString();
    }
}

}  // namespace
