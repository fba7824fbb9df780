// Signed URLs for stored media against the fake server: one request per item under the problem
// or node id, the answers written into the items, and a failure passed on once every request
// has ended.

#include "content_fixture.h"
#include "protocol/features/storage/storage.h"
#include "shared/node_content/cos_content.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace node_content_test {
namespace {

using node_content::CosIndexList;

// The items start without a URL, so a URL found later must have come from an answer.
CosIndexList itemsKeyed(const QStringList &keys) {
    CosIndexList items;
    for (const auto &key : keys) {
        auto item = std::make_shared<protocol::CosIndex>();
        item->stringUuidKey = key;
        item->contentType = "image";
        items.push_back(item);
    }
    return items;
}

// An item without a URL gives "-", which keeps its place in the list and so shows which item went
// unanswered.
QStringList urlsOf(const CosIndexList &items) {
    QStringList urls;
    for (const auto &item : items)
        urls.push_back(item->stringUrl.value_or("-"));
    return urls;
}

class CosContent : public ContentFixture {};

TEST_F(CosContent, EveryItemIsSignedUnderTheGivenScope) {
    struct ScopeCase {
        const char *name;
        const char *method;
        const char *scopeKey;
        std::function<QCoro::Task<CosIndexList>(CosIndexList)> sign;
    };
    // The lambdas below capture this by reference, so it has to outlive the table.
    const QUuid scope = idOf("scope");
    const std::vector<ScopeCase> cases{
        {"a problem", "getSpectrumContentSignedUrl", "problemId",
         [&](CosIndexList items) { return node_content::getCosContent(client, items, scope, 7); }},
        {"a section", "getSectionContentSignedUrl", "nodeId",
         [&](CosIndexList items) {
             return node_content::getSectionCosContent(client, items, scope, 7);
         }},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The two replies are used in order, one per request: the first item gets a URL, and the
        // null answer leaves the second without one.
        server.reply("cos", row.method, {.body = R"("https://signed/1")"});
        server.reply("cos", row.method, {.body = "null"});
        // The server is shared by both rows, so the second row starts at 2 requests and its own
        // are found from this offset.
        const auto before = server.requests().size();
        const CosIndexList items = itemsKeyed({"k1", "k2"});
        const CosIndexList answered = test_support::awaitTask(row.sign(items));
        // Comparing lists of shared pointers compares the pointers, so equal copies of the items
        // would fail here.
        EXPECT_EQ(answered, items) << "the same items, changed in place";
        EXPECT_EQ(urlsOf(items), (QStringList{"https://signed/1", "-"}));
        ASSERT_EQ(server.requests().size(), before + 2);
        // The requests are expected in the order of the items: k1 first, then k2. The scope's key
        // differs by method, problemId or nodeId, while spectrumId is sent by both.
        for (int sent = 0; sent < 2; ++sent) {
            const QString body = QString::fromUtf8(server.requests()[before + sent].body);
            EXPECT_TRUE(body.contains(
                QString("\"%1\":\"%2\"").arg(row.scopeKey, scope.toString(QUuid::WithoutBraces))))
                << body.toStdString();
            EXPECT_TRUE(body.contains("\"spectrumId\":7")) << body.toStdString();
            EXPECT_TRUE(body.contains(sent == 0 ? "\"k1\"" : "\"k2\"")) << body.toStdString();
        }
    }
}

TEST_F(CosContent, AFailureComesAfterEveryRequestEnded) {
    // The failing reply comes first on purpose: stopping at the first error would leave the second
    // item unsigned and only one request on the server.
    server.reply("cos", "getSpectrumContentSignedUrl", {.status = 500, .body = "{}"});
    server.reply("cos", "getSpectrumContentSignedUrl", {.body = R"("https://signed/2")"});
    const CosIndexList items = itemsKeyed({"k1", "k2"});
    EXPECT_ANY_THROW(
        test_support::awaitTask(node_content::getCosContent(client, items, idOf("p"), 7)));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(urlsOf(items), (QStringList{"-", "https://signed/2"}))
        << "the answered request was written before the failure was passed on";
    // An empty list gives an empty list without an error, although no reply is queued for it.
    EXPECT_TRUE(
        test_support::awaitTask(node_content::getCosContent(client, {}, idOf("p"), 7)).isEmpty());
}

}  // namespace
}  // namespace node_content_test
