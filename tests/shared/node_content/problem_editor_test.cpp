// One problem opened in its two editors against the fake server: which media are signed, how
// stored statements open, the embed builders, the media removals, the controllers disposed once,
// and the problem editor's answer, media insertion and signed-media refresh.

#include "app_fakes.h"
#include "content_fixture.h"
#include "drain_events.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/ui/toasts.h"
#include "protocol/features/storage/storage.h"
#include "services/node_editing/pending_media.h"
#include "services/node_editing/synced_ids.h"
#include "shared/node_content/problem_editor.h"
#include "shared/rich_content/pending_media/media_intake.h"
#include "shared/rich_content/pending_media/pending_media_embed.h"
#include "widget_test_helpers.h"

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

namespace node_content_test {
namespace {

using delta::Json;
using node_content::ProblemEditor;
using node_content::ProblemEditorInitArgs;
using node_content::problemEditorProvider;
using node_content::ProblemEditorState;
using node_editing::PendingMediaUpload;

// Tests shorten media keys to their first four or eight characters, so this prefix (1a2b) has to
// stay different from the prefix of kImageKey (0f1e), or the shortened lists would no longer tell
// the two items apart.
const QString kVideoKey = QStringLiteral("1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d");

// The statement operation of a custom media embed keyed by `key`.
Json customMedia(const QString &key, const char *type) {
    // The payload is JSON text inside JSON text: the object with the type is dumped to a string,
    // stored under the key, and that object is dumped again as the value of "custom". Leaving out
    // either dump gives an embed of another shape, which no longer stands for a stored one.
    Json inner = Json::object();
    inner[key.toStdString()] = Json{{"type", type}}.dump();
    return Json{{"insert", Json{{"custom", inner.dump()}}}};
}

// Without `url` the item stands for media that has not been given an address yet. Each call builds
// its own object, so a test can later check that the object it handed in was not written into.
std::shared_ptr<protocol::CosIndex> media(const QString &key, const char *type,
                                          std::optional<QString> url = std::nullopt) {
    auto item = std::make_shared<protocol::CosIndex>();
    item->stringUuidKey = key;
    item->contentType = type;
    item->stringUrl = url;
    return item;
}

// Gives one entry per item in list order, such as "1a2b=old-url", or "1a2b=-" when the item has no
// URL, so one comparison covers the order, the keys and the URLs.
QStringList keyedUrlsOf(const node_content::CosIndexList &items) {
    QStringList urls;
    for (const auto &item : items)
        urls.push_back(item->stringUuidKey.left(4) + "=" + item->stringUrl.value_or("-"));
    return urls;
}

// The upload belongs to a problem by its content id or its temporary id; the tests here pass one
// and leave the other empty. Node, owner and delta type together decide whether an editor takes
// the upload as its own.
PendingMediaUpload pendingUpload(const QString &key, const QUuid &nodeId,
                                 std::optional<QUuid> contentId, std::optional<QString> tempId,
                                 protocol::DeltaType type = protocol::DeltaType::problemContent) {
    PendingMediaUpload upload;
    upload.embedId = key;
    upload.nodeId = nodeId;
    // The upload the editor makes itself in APickedImageBecomesAPendingUpload carries 7 as well,
    // so uploads registered by hand sit in the same spectrum.
    upload.spectrumId = 7;
    upload.problemContentId = contentId;
    upload.problemTempId = tempId;
    upload.deltaType = type;
    upload.mimeType = "image/png";
    upload.fileName = "a.png";
    upload.bytes = "png";
    return upload;
}

// Eight characters are the first group of a UUID and leave "image", "video" and "math" whole, but
// cut longer keys: that is why the expected lists below contain "author_t".
QStringList keysOf(const rich_text::EmbedBuilders &builders) {
    QStringList keys;
    for (const auto &builder : builders)
        keys.push_back(QString::fromStdString(builder->key()).left(8));
    return keys;
}

// openNode stores the node's arguments in `args` and returns the editor's key; openEditor
// subscribes to that key and waits for the build; editorState and editor then read the state and
// call the notifier. Uploads that the first build should see must be registered between openNode
// and openEditor.
class ProblemEditorFixture : public ContentFixture {
protected:
    // A problem node of one problem whose content is `content`, opened for editing.
    ProblemEditorInitArgs openNode(std::shared_ptr<protocol::ProblemContent> content,
                                   bool withContentId = true) {
        // The returned key is made from the problem that the opened content state holds, not from
        // this local object, so the editor and the content state speak of the same problem. `args`
        // is replaced on each call, so a test that opens several nodes works with the last one.
        auto problem = std::make_shared<protocol::Problem>();
        problem->name = "题目";
        if (withContentId)
            problem->contentId = content->id;
        problem->content = std::move(content);
        args = argsFor(nodeWith({problem}));
        const auto &opened = open(args);
        EXPECT_TRUE(opened.hasValue());
        return ProblemEditorInitArgs(args, opened.value()->problems.front());
    }

    // Returns the finished state, whether value or error, so callers check hasValue or hasError
    // before reading it.
    const state::AsyncValue<ProblemEditorState> &openEditor(const ProblemEditorInitArgs &key) {
        const auto &provider = problemEditorProvider(key);
        // Subscribing comes before the wait, and the subscription is kept in `watching` so that
        // the editor stays listened to after this method returns. `publishes` adds up over every
        // editor opened in a test and includes the build, so tests compare it with a count taken
        // earlier.
        watching.push_back(root->listen(provider, [this](auto, auto &) { ++publishes; }));
        EXPECT_TRUE(test_support::waitUntil([&] { return !root->read(provider).isLoading(); }));
        return root->read(provider);
    }

    // Reads the provider anew on each call and dereferences its value, so the editor must have
    // built successfully. Tests that compare with an earlier state take a copy of the result
    // first.
    const ProblemEditorState &editorState(const ProblemEditorInitArgs &key) {
        return *root->read(problemEditorProvider(key)).value();
    }

    ProblemEditor &editor(const ProblemEditorInitArgs &key) {
        return root->notifier(problemEditorProvider(key));
    }

    node_editing::PendingMedia &store() {
        return root->notifier(node_editing::pendingMediaProvider);
    }

    // Lists the signing requests in the order the server received them, named by the media key
    // found in the body. A body with neither key is listed in full, so that a failed comparison
    // shows what was asked instead.
    QStringList signedKeys() const {
        QStringList keys;
        for (const auto &request : server.requests())
            if (request.method == "getSpectrumContentSignedUrl") {
                const QString body = QString::fromUtf8(request.body);
                keys.push_back(body.contains(kImageKey)   ? "image"
                               : body.contains(kVideoKey) ? "video"
                                                          : body);
            }
        return keys;
    }

    // The id is derived from `name`, so a test can get it again with idOf and the same name, as
    // the refresh tests do with idOf("refresh"). No temporary id is set.
    static std::shared_ptr<protocol::ProblemContent> savedContent(const QString &name,
                                                                  QString statement = {}) {
        auto content = std::make_shared<protocol::ProblemContent>();
        content->id = idOf(name);
        content->content = std::move(statement);
        return content;
    }

    node_editing::ContentInitArgsPtr args;
    // Counts notifications, not distinct states; a test for "nothing published" compares the
    // number before and after the call.
    int publishes = 0;
};

// The key compares the identity of the arguments and of the problem, not the problem's text: two
// problem objects with the same content id are one editor, while a second set of arguments built
// by the same calls is another.
TEST(ProblemEditorInitArgs, OneEditorPerContentAndArguments) {
    const auto args = argsFor(nodeWith({}));
    const auto other = argsFor(nodeWith({}));
    const auto saved = problemNamed("p", "s");
    const auto sameContent = problemNamed("p", "another object");
    EXPECT_EQ(ProblemEditorInitArgs(args, saved), ProblemEditorInitArgs(args, sameContent));
    // Equal keys must hash alike, or a lookup by an equal key made from another problem object
    // would miss the existing editor.
    EXPECT_EQ(ProblemEditorInitArgs(args, saved).hash(),
              ProblemEditorInitArgs(args, sameContent).hash());
    EXPECT_NE(ProblemEditorInitArgs(args, saved), ProblemEditorInitArgs(other, sameContent));

    // The key falls back from the problem's content id to its content's id, its temporary id
    // and last the object itself.
    auto contentOnly = problemNamed("q", "s");
    contentOnly->contentId.reset();
    auto unsaved = problemNamed("r", "s", false);
    unsaved->content->tempId = "temp-r";
    // A problem with no content at all has none of the three ids, so its key is the object's
    // address written as a decimal number.
    auto bare = std::make_shared<protocol::Problem>();
    EXPECT_EQ(ProblemEditorInitArgs(args, saved).identityKey(),
              idOf("p").toString(QUuid::WithoutBraces));
    EXPECT_EQ(ProblemEditorInitArgs(args, contentOnly).identityKey(),
              idOf("q").toString(QUuid::WithoutBraces));
    EXPECT_EQ(ProblemEditorInitArgs(args, unsaved).identityKey(), "temp-r");
    EXPECT_EQ(ProblemEditorInitArgs(args, bare).identityKey(),
              QString::number(reinterpret_cast<quintptr>(bare.get())));
    // `bare` is still alive here, so the new object cannot be given its address and the two keys
    // must differ.
    EXPECT_NE(ProblemEditorInitArgs(args, bare),
              ProblemEditorInitArgs(args, std::make_shared<protocol::Problem>()));
    EXPECT_EQ(ProblemEditorInitArgs(args, unsaved).toStdString(), "ProblemEditorInitArgs(temp-r)");
}

// Both fields hold one controller, which makes a double disposal visible: disposing field by field
// without looking at the mark would emit the signal twice. The mark belongs to the controller and
// not to the state, so a second call and a call on a copy of the state find it too.
TEST(ProblemEditorState, ControllersAreDisposedOnce) {
    int disposals = 0;
    auto shared = std::make_shared<rich_text::Controller>();
    QObject::connect(shared.get(), &rich_text::Controller::disposed, [&] { ++disposals; });
    ProblemEditorState state;
    state.controller = shared;
    state.finalAnswerController = shared;
    state.disposeControllers();
    EXPECT_EQ(disposals, 1);
    EXPECT_TRUE(node_content::isMarkedDisposed(shared.get()));
    EXPECT_TRUE(shared->isReadOnly());
    state.disposeControllers();
    state.copyWith(state.content).disposeControllers();
    EXPECT_EQ(disposals, 1);
}

// Each row gives a stored text, the listed media and the content id, and expects the document and
// whether a line was logged. Text that yields no operations opens as a single line break, so the
// editor always has a document to show in these cases.
TEST(DecodeDocument, StoredStatementShapes) {
    struct DecodeCase {
        const char *name;
        QString stored;
        node_content::CosIndexList media;
        std::optional<QUuid> contentId;
        // A plain pointer: the rows for the video point into `cosVideo` and `videoText`, so both
        // strings must be declared before the table and stay unchanged while it is in use.
        const char *document;
        bool logged;
    };
    const QUuid contentId = idOf("content");
    const QString scope = contentId.toString(QUuid::WithoutBraces);
    // The same statement is both the input of the two video rows and the expected output of the
    // row without a content id, where the custom embed has to come through untouched.
    const std::string videoText =
        Json::array({customMedia(kVideoKey, "video"), Json{{"insert", "\n"}}}).dump();
    const QString video = QString::fromStdString(videoText);
    const std::string cosVideo = R"([{"insert":{"video":"cos://)" + scope.toStdString() + "/" +
                                 kVideoKey.toStdString() + R"("}},{"insert":"\n"}])";
    // Valid JSON of the wrong shape, such as 5 or an object without "ops", falls back silently,
    // whereas text that is not JSON and an empty list fall back with a log line. A change to the
    // fallback has to keep these two groups apart.
    const std::vector<DecodeCase> cases{
        {"empty text", "", {}, {}, R"([{"insert":"\n"}])", false},
        {"a list of operations",
         R"([{"insert":"题干\n"}])",
         {},
         {},
         R"([{"insert":"题干\n"}])",
         false},
        {"an object holding the operations",
         R"({"ops":[{"insert":"题干\n"}]})",
         {},
         {},
         R"([{"insert":"题干\n"}])",
         false},
        {"an object without operations",
         R"({"text":"题干"})",
         {},
         {},
         R"([{"insert":"\n"}])",
         false},
        {"a number", "5", {}, {}, R"([{"insert":"\n"}])", false},
        {"not JSON", "题干", {}, {}, R"([{"insert":"\n"}])", true},
        {"an empty list", "[]", {}, {}, R"([{"insert":"\n"}])", true},
        {"a listed video of a saved content",
         video,
         {media(kVideoKey, "video")},
         contentId,
         cosVideo.c_str(),
         false},
        {"a listed video of a content never saved",
         video,
         {media(kVideoKey, "video")},
         {},
         videoText.c_str(),
         false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // A new capture for each row keeps the lines of earlier rows out of the count below.
        app_test::LogCapture log;
        const delta::Delta document = node_content::ProblemQuillNotifierMixin::decodeDocument(
            row.stored, row.media, row.contentId);
        EXPECT_EQ(document.toJsonText(), row.document);
        const bool logged =
            log.lines().filter("ProblemQuillNotifierMixin.decodeDocument").size() == 1;
        EXPECT_EQ(logged, row.logged) << log.lines().join('\n').toStdString();
    }
}

// The content has a temporary id only. Its image is listed without a URL, yet nothing is signed,
// since a signed URL is asked for under a content id.
TEST_F(ProblemEditorFixture, ANewProblemBuildsWithoutTheServer) {
    auto content = std::make_shared<protocol::ProblemContent>();
    content->tempId = "temp-1";
    content->content = QString::fromStdString(
        Json::array({customMedia(kImageKey, "image"), Json{{"insert", "\n"}}}).dump());
    content->cosIndexes = {media(kImageKey, "image")};
    const auto key = openNode(content, false);
    // Three uploads share the temporary id, and just the first may reach the statement's builders:
    // the second belongs to the answer and the third to another node. They are registered before
    // the editor opens so that the build has to sort them out.
    store().registerUpload(pendingUpload(kImageKey, args->node->id, {}, "temp-1"));
    store().registerUpload(pendingUpload("answer-upload", args->node->id, {}, "temp-1",
                                         protocol::DeltaType::problemAnswer));
    store().registerUpload(pendingUpload("elsewhere", idOf("other node"), {}, "temp-1"));

    const auto &opened = openEditor(key);
    ASSERT_TRUE(opened.hasValue());
    EXPECT_TRUE(signedKeys().isEmpty());
    const ProblemEditorState &state = *opened.value();
    EXPECT_EQ(state.controller->document().toJsonText(), content->content.toStdString())
        << "custom media embeds stay for the pending builders";
    EXPECT_NE(state.controller, state.finalAnswerController);
    EXPECT_EQ(state.finalAnswerController->document().toJsonText(), R"([{"insert":"\n"}])");
    // The image key appears twice: the first entry comes from the pending upload, the second from
    // the stored list. The pending one has to stand first for it to win when builders are looked
    // up in order.
    EXPECT_EQ(keysOf(state.embedBuilders), (QStringList{kImageKey.left(8), "image", "video",
                                                        kImageKey.left(8), "math", "author_t"}))
        << "this content's pending upload first, then standard and stored media, formulas and "
           "to-dos";
    // The pending upload for the answer adds no builder here either: the answer takes formulas and
    // no media.
    EXPECT_EQ(keysOf(state.finalAnswerEmbedBuilders), QStringList{"math"});
}

TEST_F(ProblemEditorFixture, StoredMediaAreSignedUnlessTheirUploadIsPending) {
    auto content = savedContent("saved");
    content->cosIndexes = {media(kImageKey, "image"), media(kVideoKey, "video", "old-url")};
    const auto key = openNode(content);
    // The video already has an upload waiting for this content, so it is left out of the signing
    // and keeps "old-url", while the image, which has no upload, is asked for.
    store().registerUpload(pendingUpload(kVideoKey, args->node->id, content->id, {}));
    server.reply("cos", "getSpectrumContentSignedUrl", {.body = R"("https://signed/image")"});

    const auto &opened = openEditor(key);
    ASSERT_TRUE(opened.hasValue());
    EXPECT_EQ(signedKeys(), QStringList{"image"});
    EXPECT_EQ(
        keyedUrlsOf(opened.value()->content->cosIndexes),
        (QStringList{kImageKey.left(4) + "=https://signed/image", kVideoKey.left(4) + "=old-url"}));
    EXPECT_EQ(content->cosIndexes.front()->stringUrl, std::nullopt)
        << "the stored content is not written into";
    // savedContent leaves the temporary id empty, so this one was supplied while opening.
    EXPECT_TRUE(opened.value()->content->tempId.has_value());
}

TEST_F(ProblemEditorFixture, BuildFailures) {
    // One failing signature fails the whole build: the editor ends in an error and does not open
    // with a part of its media.
    server.reply("cos", "getSpectrumContentSignedUrl", {.status = 500, .body = "{}"});
    auto content = savedContent("failing");
    content->cosIndexes = {media(kImageKey, "image")};
    EXPECT_TRUE(openEditor(openNode(content)).hasError()) << "a failing signed URL";

    // `args` was filled by the openNode call above, so this key has a valid node and the missing
    // content is the one reason for the error.
    auto bare = std::make_shared<protocol::Problem>();
    const auto &missing = openEditor(ProblemEditorInitArgs(args, bare));
    ASSERT_TRUE(missing.hasError());
    try {
        std::rethrow_exception(missing.error());
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "题目缺少内容");
    }
}

// Pending uploads are matched by node id, and with no node the statement gets an empty builder
// list, not even standard media. The answer's list does not depend on the node and still holds the
// formula builder.
TEST_F(ProblemEditorFixture, WithoutANodeIdTheStatementHasNoBuilders) {
    auto problem = problemNamed("lonely", "[]", false);
    const auto nodeless = argsFor(nullptr);
    const auto &opened = openEditor(ProblemEditorInitArgs(nodeless, problem));
    ASSERT_TRUE(opened.hasValue());
    EXPECT_TRUE(opened.value()->embedBuilders.empty());
    EXPECT_EQ(keysOf(opened.value()->finalAnswerEmbedBuilders), QStringList{"math"});
}

// Three ways of removing media are run one after another on the same list: by the source of a
// standard image, by a pending upload and by a synced key. They differ in whether the pending
// store is touched, which is why every item also has an upload registered.
TEST_F(ProblemEditorFixture, MediaRemovalsRepublishWithTheSameControllers) {
    const QString third = QStringLiteral("2b3c4d5e-6f70-4a1b-8c2d-3e4f5a6b7c8d");
    auto content = savedContent("removals");
    content->cosIndexes = {media(kImageKey, "image", "u1"), media(kVideoKey, "video", "u2"),
                           media(third, "image", "u3")};
    const auto key = openNode(content);
    // With an upload pending for each item, opening signs none of them, so the test needs no reply
    // from the server and the URLs stay as given.
    store().registerUpload(pendingUpload(kImageKey, args->node->id, content->id, {}));
    store().registerUpload(pendingUpload(kVideoKey, args->node->id, content->id, {}));
    store().registerUpload(pendingUpload(third, args->node->id, content->id, {}));
    ASSERT_TRUE(openEditor(key).hasValue());
    const auto controller = editorState(key).controller;
    // Reads the current state at every call, so it shows the list after the latest removal.
    auto remaining = [&] {
        QStringList keys;
        for (const auto &item : editorState(key).content->cosIndexes)
            keys.push_back(item->stringUuidKey.left(4));
        return keys.join(',');
    };

    const QString scope = content->id->toString(QUuid::WithoutBraces);
    // None of these sources names a stored item of a content: the first has no content id, the
    // second no key, the third contains the key under another scheme, and the last holds the image
    // data itself. Looking for the key anywhere in the text would wrongly remove the image for the
    // first and third.
    for (const QString &source :
         QStringList{"cos:///" + kImageKey, "cos://" + scope + "/",
                     "https://example.com/" + kImageKey, "data:image/png;base64,AA"}) {
        editor(key).onStandardImageRemoved(source);
        EXPECT_EQ(remaining(), "0f1e,1a2b,2b3c") << source.toStdString();
    }
    editor(key).onStandardImageRemoved("cos://" + scope + "/" + kImageKey);
    EXPECT_EQ(remaining(), "1a2b,2b3c");
    EXPECT_TRUE(store().state().contains(kImageKey)) << "a stored image leaves the store alone";

    // Here the list entry and the upload go together; an upload left in the store would still be
    // waiting for a sync although its media is gone from the problem.
    editor(key).removePendingMedia(kVideoKey);
    EXPECT_EQ(remaining(), "2b3c");
    EXPECT_FALSE(store().state().contains(kVideoKey));
    EXPECT_EQ(editorState(key).controller, controller);
    EXPECT_EQ(keysOf(editorState(key).embedBuilders).count(kVideoKey.left(8)), 0)
        << "the builders follow the list";

    // Removes by key alone and leaves the upload in place, unlike removePendingMedia just above.
    editor(key).removeSyncedMediaByCosKey(third);
    EXPECT_EQ(remaining(), "");
    EXPECT_TRUE(store().state().contains(third));
}

TEST_F(ProblemEditorFixture, ControllersAreDisposedWithTheContainerOnly) {
    const auto key = openNode(savedContent("disposal", R"([{"insert":"题干\n"}])"));
    ASSERT_TRUE(openEditor(key).hasValue());
    // A copy, since the state is replaced twice below. It also keeps the first controllers alive,
    // so their signals and marks can still be examined after the rebuild and after the container
    // is gone.
    const ProblemEditorState first = editorState(key);
    int disposals = 0;
    for (const auto &controller : {first.controller, first.finalAnswerController})
        QObject::connect(controller.get(), &rich_text::Controller::disposed, [&] { ++disposals; });

    // An ordinary publish first: the new state must carry the same controller, or the text being
    // edited would be cut off from its view.
    editor(key).updateProblemAnswer("答案");
    EXPECT_EQ(editorState(key).controller, first.controller);

    // A rebuild replaces the controllers but never disposes the ones in use before.
    root->invalidate(problemEditorProvider(key));
    ASSERT_TRUE(
        test_support::waitUntil([&] { return editorState(key).controller != first.controller; }));
    EXPECT_EQ(disposals, 0);
    const ProblemEditorState second = editorState(key);
    // The counter is now connected to four controllers, two of each build. A final count of 2,
    // together with the marks checked at the end, shows that the second pair was disposed and the
    // first was not.
    for (const auto &controller : {second.controller, second.finalAnswerController})
        QObject::connect(controller.get(), &rich_text::Controller::disposed, [&] { ++disposals; });

    // The subscriptions are dropped before the container they listen to is disposed, and the event
    // loop is drained afterwards so that deferred work has run before the count is read.
    watching.clear();
    root->dispose();
    test_support::drainEvents();
    EXPECT_EQ(disposals, 2) << "the tracked state's two controllers, once each";
    EXPECT_TRUE(node_content::isMarkedDisposed(second.controller.get()));
    EXPECT_FALSE(node_content::isMarkedDisposed(first.controller.get()));
}

TEST_F(ProblemEditorFixture, TheAnswerIsKeptCanonical) {
    const auto key = openNode(savedContent("answer"));
    ASSERT_TRUE(openEditor(key).hasValue());
    const int before = publishes;
    // The canonical form ends in a line break: the operation "42" is stored as "42\n".
    editor(key).updateProblemAnswer(R"([{"insert":"42"}])");
    EXPECT_EQ(editorState(key).content->answer, R"([{"insert":"42\n"}])");
    EXPECT_EQ(publishes, before + 1);
    editor(key).updateProblemAnswer(R"([{"insert":"42\n"}])");
    // The bare text 42 would also parse as a JSON number, but an answer takes it as text. The
    // statement decoder tested above treats a bare number differently and opens an empty document
    // for it.
    editor(key).updateProblemAnswer("42");
    EXPECT_EQ(publishes, before + 1) << "answers with the same canonical form publish nothing";
}

// Adds a file picker that answers from the test instead of opening a dialog, a real file to pick,
// and a window with a child widget that serves as context and shows the toasts.
class ProblemEditorInsertion : public ProblemEditorFixture {
protected:
    void SetUp() override {
        // The override list is filled before the base SetUp runs. The lambda returns the member
        // `overridePicker` at each build instead of a fixed picker, which lets pick() change the
        // answer in the middle of a test.
        extraOverrides = {rich_content::mediaPickerProvider.overrideWithBuild(
            [this](state::Ref &) { return overridePicker; })};
        ProblemEditorFixture::SetUp();
        // A tiny PNG: no compression offer and no fee, so no dialog at all.
        picked = folder.filePath("shot.png");
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(64, 'x'));
        // Closing flushes the 72 bytes (8 of header, 64 of filler) to disk, so the picker's reader
        // finds the whole file.
        file.close();
        window.setChild(view = new QWidget());
        window.resize(400, 300);
        // Ties the container to the window, so that code given a widget inside the window can get
        // from it to the same providers as the test.
        state::Container::attach(&window, root);
    }

    // The picker answers `path`, or cancels for none; `dialogShown` false: the platform has no
    // file dialog.
    void pick(std::optional<QString> path, bool dialogShown = true) {
        // Invalidating makes the provider build again at a later read, and by then the new picker
        // has been stored below. Without it the picker built earlier would go on answering.
        root->invalidate(rich_content::mediaPickerProvider);
        // The path is kept in the closure and not in the coroutine's own frame, so the picker has
        // to outlive the task. insert() waits for the task to end, which keeps a later pick() from
        // replacing it too early.
        overridePicker = app::AppMediaPicker(
            [path](QFileDialog &) -> QCoro::Task<QStringList> {
                co_return path ? QStringList{*path} : QStringList();
            },
            [dialogShown] { return dialogShown; });
    }

    // Runs the insertion to its end and returns its result: true when an upload was made, false
    // when the user cancelled or the pick failed.
    bool insert(const ProblemEditorInitArgs &key, bool video = false) {
        rich_text::Controller *controller = editorState(key).controller.get();
        // The getter looks the widget up each time it is called, so code that resumes after a wait
        // gets a null pointer instead of a dangling one if the widget has gone.
        node_content::ContextGetter context = [this] { return view.data(); };
        auto task = video ? editor(key).insertVideo(controller, context,
                                                    node_editing::MediaDeltaTarget::content)
                          : editor(key).insertImage(controller, context,
                                                    node_editing::MediaDeltaTarget::content);
        return test_support::awaitTask(std::move(task));
    }

    QTemporaryDir folder;
    QString picked;
    ui::ToastArea window;
    // The widget is owned by `window`, its parent; this guarded pointer only watches it and
    // becomes null when it is deleted.
    QPointer<QWidget> view;
    app::AppMediaPicker overridePicker;
};

TEST_F(ProblemEditorInsertion, APickedImageBecomesAPendingUpload) {
    auto content = savedContent("insert", R"([{"insert":"题干\n"}])");
    // The content has both a saved id and a temporary id, so the test can see that the upload
    // carries the two of them.
    content->tempId = "temp-9";
    const auto key = openNode(content);
    ASSERT_TRUE(openEditor(key).hasValue());
    const auto controller = editorState(key).controller;

    // Cancelling leaves the store and the media list as they were.
    pick(std::nullopt);
    EXPECT_FALSE(insert(key));
    EXPECT_TRUE(store().state().empty());
    EXPECT_TRUE(editorState(key).content->cosIndexes.isEmpty());

    pick(folder.filePath("missing.png"));
    EXPECT_FALSE(insert(key));
    EXPECT_EQ(app_test::toastTitles(&window), QStringList{"媒体选择出错"});
    EXPECT_TRUE(store().state().empty());

    // Toasts stay in the window until cleared; otherwise the next comparison would also find the
    // title from the missing file.
    app_test::clearToasts(&window);
    // The file is a good one this time, so the refusal can come from nothing but the platform
    // having no file dialog. The video path is used to cover it as well.
    pick(picked, false);
    EXPECT_FALSE(insert(key, true));
    EXPECT_EQ(app_test::toastTitles(&window), QStringList{"当前运行环境不支持媒体选择"});
    EXPECT_TRUE(store().state().empty());

    pick(picked);
    EXPECT_TRUE(insert(key));
    ASSERT_EQ(store().state().size(), 1);
    const PendingMediaUpload upload = store().state().values().front();
    // A new media item gets a random UUID as its key, and the same key links the upload, the list
    // entry, the builder and the embed in the statement, as the checks below follow it.
    EXPECT_EQ(QUuid::fromString(upload.embedId).version(), QUuid::Random);
    EXPECT_EQ(upload.nodeId, args->node->id);
    EXPECT_EQ(upload.spectrumId, 7);
    EXPECT_EQ(upload.problemContentId, content->id);
    EXPECT_EQ(upload.problemTempId, "temp-9");
    EXPECT_EQ(upload.deltaType, protocol::DeltaType::problemContent);
    EXPECT_EQ(upload.kind, node_editing::PendingMediaKind::image);
    EXPECT_EQ(upload.status, node_editing::PendingMediaStatus::awaitingSync);
    EXPECT_EQ(upload.fileName, "shot.png");

    const ProblemEditorState &state = editorState(key);
    ASSERT_EQ(state.content->cosIndexes.size(), 1);
    EXPECT_EQ(state.content->cosIndexes.front()->stringUuidKey, upload.embedId);
    EXPECT_EQ(state.content->cosIndexes.front()->contentType, "image");
    // No URL yet: the file still waits for a sync, so there is nothing on the server to sign.
    EXPECT_FALSE(state.content->cosIndexes.front()->stringUrl.has_value());
    EXPECT_EQ(state.controller, controller);
    EXPECT_EQ(keysOf(state.embedBuilders).front(), upload.embedId.left(8));
    EXPECT_NE(QString::fromStdString(controller->document().toJsonText()).indexOf(upload.embedId),
              -1)
        << "the pending embed is in the statement";
}

class ProblemEditorRefresh : public ProblemEditorFixture {
protected:
    // A content with the image and the video, URLs and statement as given.
    ProblemEditorInitArgs openWith(bool saved, std::optional<QString> imageUrl,
                                   std::optional<QString> videoUrl,
                                   Json statement = Json::array()) {
        auto content =
            saved ? savedContent("refresh") : std::make_shared<protocol::ProblemContent>();
        content->tempId = "temp-r";
        // `statement` is taken by value, so adding the closing line break does not change the
        // caller's document.
        statement.push_back(Json{{"insert", "\n"}});
        content->content = QString::fromStdString(statement.dump());
        content->cosIndexes = {media(kImageKey, "image", imageUrl),
                               media(kVideoKey, "video", videoUrl)};
        // The reply must be in place before the editor opens, since the build of a saved content
        // signs its media straight away.
        answer(R"("https://first")");
        const auto key = openNode(content, saved);
        EXPECT_TRUE(openEditor(key).hasValue());
        answer(R"("https://fresh")");
        // Marks where the requests made by opening end: 2 for a saved content with both items, 0
        // for one without an id. newlySigned() skips that many.
        signedBefore = signedKeys().size();
        return key;
    }

    // What the endpoint answers from now on.
    void answer(QByteArray body, bool held = false) {
        // A held reply leaves the request unanswered until releaseHeld(), which lets a test act
        // while a refresh is still under way.
        server.replyAlways("cos", "getSpectrumContentSignedUrl", {.body = body, .held = held});
    }

    // `mapped` is the content id that a sync has just given to the problem; without it the refresh
    // relies on the id the content already has.
    void refresh(const ProblemEditorInitArgs &key, std::optional<QUuid> mapped = std::nullopt) {
        test_support::awaitTask(editor(key).refreshSignedMediaIfReady(mapped));
    }

    QStringList newlySigned() const { return signedKeys().mid(signedBefore); }
    QStringList urls(const ProblemEditorInitArgs &key) {
        return keyedUrlsOf(editorState(key).content->cosIndexes);
    }

    qsizetype signedBefore = 0;
};

TEST_F(ProblemEditorRefresh, AProblemWithoutAnyIdAsksNothing) {
    const auto key = openWith(false, std::nullopt, std::nullopt);
    refresh(key);
    // Checks every request and not just the signing ones. The temporary id "temp-r" is not enough
    // to ask under.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ProblemEditorRefresh, AMappedIdIsPublishedThenSignedUnder) {
    const auto key = openWith(false, std::nullopt, std::nullopt);
    const QUuid mapped = idOf("mapped");
    std::vector<std::optional<QUuid>> ids;
    // Records the content id at each publish. The subscription is held in `seen`, as dropping it
    // would end the recording.
    auto seen = root->listen(problemEditorProvider(key), [&](auto, const auto &next) {
        if (next.hasValue())
            ids.push_back(next.value()->content->id);
    });
    refresh(key, mapped);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids.front(), mapped) << "the id comes first, before any URL";
    EXPECT_EQ(newlySigned(), (QStringList{"image", "video"}));
    // Looking at the whole request log works because opening a content without an id sent nothing,
    // so each request in it came from this refresh.
    for (const auto &request : server.requests())
        EXPECT_TRUE(request.body.contains(mapped.toString(QUuid::WithoutBraces).toUtf8()));
    EXPECT_EQ(urls(key), (QStringList{kImageKey.left(4) + "=https://fresh",
                                      kVideoKey.left(4) + "=https://fresh"}));
    EXPECT_EQ(editorState(key).content->id, mapped);
}

TEST_F(ProblemEditorRefresh, WhatIsSignedAgain) {
    const QString self = idOf("refresh").toString(QUuid::WithoutBraces);
    // Written in upper case, so the id in the embed must be recognised whatever the case of its
    // hex digits.
    const QString other = idOf("someone else").toString(QUuid::WithoutBraces).toUpper();
    // The image's embed names another problem, the video's this one.
    const Json statement = Json::array(
        {Json{{"insert", Json{{"image", ("cos://" + other + "/" + kImageKey).toStdString()}}}},
         Json{{"insert", Json{{"video", ("cos://" + self + "/" + kVideoKey).toStdString()}}}}});
    const auto key = openWith(true, "https://old-image", "https://old-video", statement);
    EXPECT_EQ(signedBefore, 2) << "opening signs every stored item";
    refresh(key);
    EXPECT_EQ(newlySigned(), QStringList{"image"});
    EXPECT_EQ(urls(key), (QStringList{kImageKey.left(4) + "=https://fresh",
                                      kVideoKey.left(4) + "=https://first"}));
}

TEST_F(ProblemEditorRefresh, PendingItemsAndEmptyAnswers) {
    const auto key = openWith(true, std::nullopt, std::nullopt);
    EXPECT_EQ(signedBefore, 2);
    // Signed once on opening; the video's upload is pending now and its URL taken away.
    store().registerUpload(pendingUpload(kVideoKey, args->node->id, idOf("refresh"), {}));
    // Publishing the list without URLs undoes what opening signed; with a URL present the image
    // would not be asked for and the test would prove nothing.
    editor(key).emitProblemEditorState(editorState(key).copyWith(node_content::withCosIndexes(
        *editorState(key).content, {media(kImageKey, "image"), media(kVideoKey, "video")})));

    // A JSON null is a successful reply that carries no URL, which is different from a failed
    // request.
    answer("null");
    const int before = publishes;
    refresh(key);
    EXPECT_EQ(newlySigned(), QStringList{"image"}) << "the pending video is not asked for";
    EXPECT_EQ(publishes, before) << "no URL came back: nothing is published";

    answer(R"("https://fresh")");
    // The image was left without a URL by the empty reply, so it is asked for once more and now
    // gets one; the pending video still has none.
    refresh(key);
    EXPECT_EQ(urls(key),
              (QStringList{kImageKey.left(4) + "=https://fresh", kVideoKey.left(4) + "=-"}));
}

TEST_F(ProblemEditorRefresh, OneRefreshAtATime) {
    const auto key = openWith(true, std::nullopt, std::nullopt);
    // Without URLs again, so that both are asked for.
    editor(key).emitProblemEditorState(editorState(key).copyWith(node_content::withCosIndexes(
        *editorState(key).content, {media(kImageKey, "image"), media(kVideoKey, "video")})));
    answer(R"("https://held")", true);
    // The task is started but not awaited: it runs up to the held replies. That two are held at
    // once shows that both items are requested together and not one after the other.
    auto running = editor(key).refreshSignedMediaIfReady(std::nullopt);
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 2; }));
    // This call returns although the first refresh is still waiting, so it neither queues behind
    // it nor sends anything. Draining the events afterwards gives a late request the chance to
    // show up in the count.
    refresh(key);
    test_support::drainEvents();
    EXPECT_EQ(server.heldReplies(), 2) << "the second call asked nothing";
    server.releaseHeld();
    test_support::awaitTask(std::move(running));
    EXPECT_EQ(urls(key), (QStringList{kImageKey.left(4) + "=https://held",
                                      kVideoKey.left(4) + "=https://held"}));
}

TEST_F(ProblemEditorRefresh, AnotherProblemIdMeanwhileDropsTheAnswers) {
    const auto key = openWith(false, std::nullopt, std::nullopt);
    answer(R"("https://held")", true);
    auto running = editor(key).refreshSignedMediaIfReady(idOf("first id"));
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 2; }));
    // Works on a copy, so the published content keeps "first id", the one the running refresh
    // asked under.
    auto moved = std::make_shared<protocol::ProblemContent>(*editorState(key).content);
    moved->id = idOf("second id");
    editor(key).emitProblemEditorState(editorState(key).copyWith(moved));
    server.releaseHeld();
    test_support::awaitTask(std::move(running));
    // The URLs were signed for "first id" and arrive when the problem is already "second id", so
    // both are thrown away and the items stay without a URL.
    EXPECT_EQ(urls(key), (QStringList{kImageKey.left(4) + "=-", kVideoKey.left(4) + "=-"}));
}

// ---- a sync while the editor is open ----

// A text: `text` on its line, then a block of the problem flow of each scope.
QString withFlowBlocks(const QString &text, const QStringList &scopes) {
    // Two scopes give five operations: the text line, then a block and a line break for each
    // scope. The block's payload is JSON text inside JSON text, like that of customMedia.
    Json ops = Json::array({Json{{"insert", (text + "\n").toStdString()}}});
    for (const QString &scope : scopes) {
        const Json payload{{"scopeKind", "problem"}, {"scopeRefId", scope.toStdString()}};
        ops.push_back({{"insert", {{"custom", Json{{"solution_flow", payload.dump()}}.dump()}}}});
        ops.push_back({{"insert", "\n"}});
    }
    return QString::fromStdString(ops.dump());
}

// The scopes the flow blocks of a document name, in order.
QStringList blockScopesOf(const delta::Delta &document) {
    // Undoes the nesting of withFlowBlocks layer by layer. It expects each embed in the document
    // to be a flow block; any other embed makes `at` throw and the test fail.
    QStringList scopes;
    for (const delta::Op &op : document.ops())
        if (op.isEmbed()) {
            const QString inner =
                QString::fromStdString(op.embed.get().at("custom").get<std::string>());
            const Json flow = Json::parse(
                Json::parse(inner.toStdString()).at("solution_flow").get<std::string>());
            scopes.push_back(QString::fromStdString(flow.at("scopeRefId").get<std::string>()));
        }
    return scopes;
}

struct FollowRow {
    const char *name;
    std::shared_ptr<protocol::ProblemContent> content;
    // Whether the problem itself carries the content id, passed to openNode as `withContentId`.
    bool stored;
    node_editing::SyncedIds ids;
    // What the problem is after the sync: its id, the one before it.
    std::optional<QUuid> contentId;
    std::optional<QUuid> previousContentId;
};

// A sync assigns ids while the problem's editor is open and typed into: the content state's
// problem and the editor's content take them, the flow blocks of its statement are renamed
// where the author left them, and the editor goes on with the same controllers under the
// problem's new identity, what was typed kept; the editor it leaves lets them go undisposed.
TEST_F(ProblemEditorFixture, AnOpenEditorTakesTheIdsASyncGaveAndKeepsWhatWasTyped) {
    const QString temporary = idText("temporary");
    const QString other = idText("another problem's temporary id");
    // The first block names the problem itself, by its temporary id or, when it has none, by the
    // id of C1. The second names another problem by its temporary id, so a sync can rename one,
    // the other or both.
    const auto contentOf = [&](std::optional<QUuid> id, std::optional<QString> tempId) {
        auto content = std::make_shared<protocol::ProblemContent>();
        content->id = id;
        content->tempId = tempId;
        content->content = withFlowBlocks("题干", {tempId.value_or(idText("C1")), other});
        return content;
    };
    // In the first row the problem goes from its temporary id to X and has no previous id. In the
    // second its version C1 becomes C2 and C1 is kept as the previous id. In the third its own id
    // stays C1, so the key before and after is equal and one editor serves both.
    const FollowRow rows[] = {
        {"a temporary id mapped",
         contentOf(std::nullopt, temporary),
         false,
         {.problemIds = {{temporary, idOf("X")}, {other, idOf("Y")}}},
         idOf("X"),
         std::nullopt},
        {"a version mapped",
         contentOf(idOf("C1"), std::nullopt),
         true,
         {.problemIds = {{other, idOf("Y")}}, .versionIds = {{idOf("C1"), idOf("C2")}}},
         idOf("C2"),
         idOf("C1")},
        {"another problem's block renamed, the same editor",
         contentOf(idOf("C1"), std::nullopt),
         true,
         {.problemIds = {{other, idOf("Y")}}},
         idOf("C1"),
         std::nullopt},
    };
    for (const FollowRow &row : rows) {
        SCOPED_TRACE(row.name);
        const ProblemEditorInitArgs before = openNode(row.content, row.stored);
        ASSERT_TRUE(openEditor(before).hasValue());
        // Copied before the sync, so the controllers compared below are certain to be those the
        // user typed into.
        const ProblemEditorState opened = editorState(before);
        const auto namesItsViews = open(args).value()->problems.front()->content->tempId;
        // "typed " is six characters long and goes in at position 0, which puts the cursor at 6.
        // Renaming the blocks further down must not move it.
        opened.controller->replaceText(0, 0, QStringLiteral("typed "),
                                       rich_text::TextSelection::collapsed(6),
                                       rich_text::ChangeOrigin::typing);
        // The statement's own block names the problem by its id after the sync.
        const QString renamedOwn = row.contentId.value_or(QUuid()).toString(QUuid::WithoutBraces);

        notifier(args).followSync(row.ids);
        const auto &content = *open(args).value();
        const auto &problem = *content.problems.front();
        EXPECT_EQ(problem.contentId, row.contentId);
        EXPECT_EQ(problem.previousContentId, row.previousContentId);
        EXPECT_EQ(problem.content->tempId, namesItsViews) << "it names the problem's views";
        // The key has to be made again from the synced problem, as its identity follows the
        // content id: in the first row it changes from the temporary id to X.
        const ProblemEditorInitArgs after(args, content.problems.front());
        // Read at once, without openEditor and its wait: the editor under the new key must already
        // have a value when followSync returns, or the open view would fall back to loading.
        const ProblemEditorState &followed = editorState(after);
        EXPECT_EQ(followed.controller, opened.controller);
        EXPECT_EQ(followed.finalAnswerController, opened.finalAnswerController);
        EXPECT_EQ(followed.content->id, row.contentId);
        // The editor's content gives up a temporary id that the sync has mapped, while the problem
        // in the content state keeps its own for naming the views, as checked above.
        EXPECT_FALSE(followed.content->tempId.has_value() &&
                     row.ids.problemIds.contains(*followed.content->tempId));
        EXPECT_TRUE(
            followed.controller->document().plainText().startsWith(QStringLiteral("typed ")));
        EXPECT_EQ(followed.controller->selection(), rich_text::TextSelection::collapsed(6));
        // The first block names X, C2 or C1 depending on the row, and the second names Y in each
        // of them, in the order they had before.
        EXPECT_EQ(blockScopesOf(followed.controller->document()),
                  (QStringList{renamedOwn, idText("Y")}));

        // Rebuilds the editor that was left behind. Its controllers are now in use under the new
        // key, so letting go of them must not dispose them.
        root->invalidate(problemEditorProvider(before));
        test_support::drainEvents();
        EXPECT_FALSE(node_content::isMarkedDisposed(opened.controller.get()));
        // Ends the subscriptions of this row, so the next one starts with its own editor alone.
        watching.clear();
    }
}

}  // namespace
}  // namespace node_content_test
