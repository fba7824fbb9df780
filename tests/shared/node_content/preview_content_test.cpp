// The preview's content state against the fake server: an author's section media signed with
// the pending uploads left out, a viewer's section body from the learning or analytics
// endpoints (or the node as stored), and updateNode.

#include "preview_fixture.h"
#include "protocol/features/learning/learning.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace node_content_test {
namespace {

using node_editing::ViewerPreviewSource;
using node_editing::ViewerPreviewSourceKind;

// These tests check the state the preview content provider builds. Server replies are queued
// first, openPreview then runs the build to its end, and the checks read the resulting state, the
// requests the fake server recorded and the captured log lines. The updateNode test listens by
// hand instead, because it needs the provider while it is still loading.
class PreviewContentTest : public PreviewFixture {};

// Flattens the section's media into "key=url" strings, with "-" for an item that has no URL, so
// one list comparison covers order, keys and URLs. An item k2 without a URL gives "k2=-". The
// state must hold a node with a media list, as both are dereferenced unchecked.
QStringList urlsOf(const node_editing::ContentState &state) {
    QStringList urls;
    for (const auto &item : *state.node->introBodyCosIndexes)
        urls.push_back(item->stringUuidKey + "=" + item->stringUrl.value_or("-"));
    return urls;
}

TEST_F(PreviewContentTest, AnAuthorsSectionSignsItsMediaButThePendingOnes) {
    const auto node = sectionNode({mediaItem("k1"), mediaItem("k2", "old"), mediaItem("k3")});
    // k2 is pending for this section, while "elsewhere" is pending for another node, so one of the
    // three media items is left out of signing.
    addPendingSectionUpload("k2", node->id);
    addPendingSectionUpload("elsewhere", idOf("other node"));
    // The replies are used in order: the first goes to k1, the second to k3. The quotes inside the
    // raw literal belong to the body, which is a JSON string.
    server.reply("cos", "getSectionContentSignedUrl", {.body = R"("https://signed/a")"});
    server.reply("cos", "getSectionContentSignedUrl", {.body = R"("https://signed/b")"});

    const auto &value = openPreview(previewArgsFor(node));
    ASSERT_TRUE(value.hasData());
    EXPECT_EQ(requestsOf("cos.getSectionContentSignedUrl"), 2);
    // k2 started with the URL "old" and ends with none, so a pending item loses its stored URL as
    // well as being skipped.
    EXPECT_EQ(urlsOf(*value.value()),
              (QStringList{"k1=https://signed/a", "k2=-", "k3=https://signed/b"}));
    for (const auto &request : server.requests()) {
        const QString body = QString::fromUtf8(request.body);
        // The key is searched with its JSON quotes, so it matches as a whole string and not as
        // part of a longer one.
        EXPECT_FALSE(body.contains("\"k2\"")) << "the pending upload has no stored copy yet";
        EXPECT_TRUE(body.contains(node->id.toString(QUuid::WithoutBraces)));
    }
    // k1 has a signed URL in the state but still none here, which proves that the build filled in
    // a copy of the item.
    EXPECT_EQ((*node->introBodyCosIndexes)[0]->stringUrl, std::nullopt)
        << "the opener's node is not changed";
}

TEST_F(PreviewContentTest, ASectionWhoseMediaAreAllPendingAsksNothing) {
    // k1 starts with a URL, so the expected "k1=-" shows that it is cleared even though no request
    // is made.
    const auto node = sectionNode({mediaItem("k1", "u1"), mediaItem("k2")});
    addPendingSectionUpload("k1", node->id);
    addPendingSectionUpload("k2", node->id);
    const auto &value = openPreview(previewArgsFor(node));
    ASSERT_TRUE(value.hasData());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(urlsOf(*value.value()), (QStringList{"k1=-", "k2=-"}));
}

TEST_F(PreviewContentTest, AFailedSigningIsLoggedAndTheSectionShownAsItWas) {
    const auto node = sectionNode({mediaItem("k1", "kept")});
    server.reply("cos", "getSectionContentSignedUrl", {.status = 500, .body = "{}"});
    const auto &value = openPreview(previewArgsFor(node));
    ASSERT_TRUE(value.hasData()) << "signing never fails the preview";
    EXPECT_EQ(urlsOf(*value.value()), QStringList{"k1=kept"});
    // This has to be an ASSERT, since front() on an empty list is undefined.
    ASSERT_FALSE(logLines.isEmpty());
    EXPECT_TRUE(logLines.front().startsWith("[section_preview] hydrate author section failed: "))
        << logLines.front().toStdString();
}

TEST_F(PreviewContentTest, AViewersSectionBodyComesFromItsSource) {
    // One row of the table. `replaced` means that title, note and body come from the server's
    // reply instead of the stored node; `logged` means that a failure line is expected. The keys
    // are checked for presence, not for their values.
    struct SourceCase {
        const char *name;
        std::optional<ViewerPreviewSource> source;
        QString expectedCall;  // empty: none
        QStringList expectedKeys;
        bool replaced = false;
        bool logged = false;
    };
    // The last two rows both send nothing and show the stored node, but differ in the log:
    // analytics without a product id counts as a failed load, while having no source at all is a
    // normal case and stays silent.
    const std::vector<SourceCase> cases{
        {"a learner's own page",
         ViewerPreviewSource{ViewerPreviewSourceKind::viewer, 31, {}},
         "viewerLearning.getSectionPreviewNode",
         {"learningSpectrumId", "nodeId"},
         true,
         false},
        {"an author's page about a learner",
         ViewerPreviewSource{ViewerPreviewSourceKind::authorAnalytics, 31, 55},
         "authorAnalytics.getSectionPreviewNode",
         {"spectrumProductId", "learningSpectrumId", "nodeId"},
         true,
         false},
        {"analytics without a product id",
         ViewerPreviewSource{ViewerPreviewSourceKind::authorAnalytics, 31, std::nullopt},
         "",
         {},
         false,
         true},
        {"no source", std::nullopt, "", {}, false, false},
    };
    // contentDelta is JSON text inside a JSON string, hence the doubled escapes. Decoding the
    // reply once turns `\\n` into `\n` and leaves [{"insert":"学\n"}], the exact text expected of
    // introBody below.
    const QByteArray reply =
        R"({"__className__":"ViewerNodeView","nodeToken":"t","kind":"section",)"
        R"("title":"服务器标题","ps":"附注","contentDelta":"[{\"insert\":\"学\\n\"}]",)"
        R"("drillOptions":[],"problemTokens":[]})";
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture and one server, so the log is emptied and the request count
        // noted before each row; otherwise a row would see what earlier ones left behind.
        logLines.clear();
        const auto before = server.requests().size();
        if (!row.expectedCall.isEmpty()) {
            const QStringList parts = row.expectedCall.split('.');
            server.reply(parts[0], parts[1], {.body = reply});
        }
        // previewArgsFor hands out a pointer to const, but the object itself was created
        // non-const, so casting back is allowed. The source must be set before the args reach
        // openPreview.
        auto args = std::const_pointer_cast<node_editing::ContentInitArgs>(
            previewArgsFor(sectionNode({}), true));
        args->viewerPreviewSource = row.source;
        const auto &value = openPreview(args);
        ASSERT_TRUE(value.hasData());
        const auto &node = *value.value()->node;
        if (row.expectedCall.isEmpty()) {
            EXPECT_EQ(server.requests().size(), before);
        } else {
            // An ASSERT, so that back() below is sure to read the request of this row.
            ASSERT_EQ(server.requests().size(), before + 1);
            const auto &request = server.requests().back();
            EXPECT_EQ(request.endpoint + "." + request.method, row.expectedCall);
            const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
            for (const QString &key : row.expectedKeys)
                EXPECT_TRUE(sent.contains(key)) << key.toStdString();
        }
        EXPECT_EQ(node.title, row.replaced ? "服务器标题" : "一节");
        EXPECT_EQ(value.value()->title, node.title);
        EXPECT_EQ(node.ps, row.replaced ? std::optional<QString>("附注") : std::nullopt);
        EXPECT_EQ(node.introBody,
                  row.replaced ? R"([{"insert":"学\n"}])" : R"([{"insert":"正文\n"}])");
        EXPECT_EQ(!logLines.isEmpty(), row.logged);
        if (row.logged) {
            EXPECT_TRUE(logLines.front().startsWith(
                "[section_preview] load viewer section preview failed: "));
        }
    }
}

TEST_F(PreviewContentTest, UpdateNodeBeforeTheFirstBuildChangesNothing) {
    auto problem = problemNamed("p1", R"([{"insert":"题\n"}])");
    const auto node = nodeWith({problem});
    const auto args = previewArgsFor(node);
    const auto &provider = node_content::previewContentProvider(args);
    // Listening starts the build and keeps the provider watched; openPreview is not used because
    // it would wait until loading is over.
    watching.push_back(root->listen(provider, [](auto, auto &) {}));
    ASSERT_TRUE(root->read(provider).isLoading());
    // The edit is made on a copy, so the node in the args keeps its title and the two can be told
    // apart.
    auto edited = std::make_shared<protocol::ServerNode>(*node);
    edited->title = "改过";
    test_support::awaitTask(root->notifier(provider).updateNode(edited));
    ASSERT_TRUE(test_support::waitUntil([&] { return !root->read(provider).isLoading(); }));
    // The early update was dropped, not queued: the finished build shows the title of the node in
    // the args.
    EXPECT_EQ(root->read(provider).value()->title, "标题");

    // Once built, the saved node shows at once, its tab kept in range.
    root->notifier(provider).updateIndex(3);
    test_support::awaitTask(root->notifier(provider).updateNode(edited));
    const auto &value = root->read(provider);
    EXPECT_EQ(value.value()->title, "改过");
    // Shared pointers compare by address, so the state must hold the very object that was passed
    // in.
    EXPECT_EQ(value.value()->node, edited);
    // The node has one problem, so 0 is the one valid tab and the 3 asked for above does not
    // survive.
    EXPECT_EQ(value.value()->problemIndex, 0);
}

}  // namespace
}  // namespace node_content_test
