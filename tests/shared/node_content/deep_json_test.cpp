// Outside JSON nested far deeper than the stack allows recursive code to go, through each reader
// that meets such text: a node title, a final answer, a problem statement, a custom embed and a
// server's error reply. Each reads the same text nested a few levels deep as usual, and refuses it
// at 100,000 levels as it refuses any unreadable text, without exhausting the stack.

#include "lib/rich_text/embed_envelope.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/rich_text/title_delta.h"
#include "protocol/client/client_base.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/shared/shared.h"
#include "shared/node_content/embeds/nodes_embed.h"
#include "shared/node_content/problem_quill_notifier.h"
#include "support/await_task.h"
#include "support/fake_server.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace node_content_test {
namespace {

using namespace std::chrono_literals;

// An object whose first member holds lists `depth` deep and which has a member after it: adding
// that member copies the lists, where a parser's own recursion first shows.
std::string deepMember(std::size_t depth) {
    return R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"b":1})";
}

// A Delta of the text "t" whose attributes hold the deep member.
QString deltaWithDeepAttributes(std::size_t depth) {
    return QString::fromStdString(R"([{"insert":"t","attributes":)" + deepMember(depth) +
                                  R"(},{"insert":"\n"}])");
}

// What the server's error reply made of the call: the exception raised, with its message.
QString failureOfReply(std::size_t depth) {
    test_support::FakeServer server;
    protocol::ClientBase client(server.url(), {.connection = 2s, .replyStart = 1s});
    const std::string envelope =
        R"({"className":"ServerException","data":{"__className__":"ServerException",)"
        R"("message":"m","errorType":"InsufficientCreditsError"},"extra":)" +
        deepMember(depth) + "}";
    server.reply("user", "m", {.status = 500, .body = QByteArray::fromStdString(envelope)});
    try {
        test_support::awaitTask(client.callMethodRaw("user", "m", protocol::Json::object()));
    } catch (const protocol::ServerException &error) {
        return "ServerException: " + error.message;
    } catch (const protocol::ClientRequestException &error) {
        return QString::fromUtf8(error.typeName()) + ": " + error.message();
    }
    return "no failure";
}

TEST(DeepJson, EveryReaderOfOutsideTextRefusesItInsteadOfExhaustingTheStack) {
    const struct {
        const char *name;
        std::function<QString(std::size_t depth)> read;
        QString shallow;  // nested 3 deep
        QString deep;     // nested 100,000 deep, about 200 KB
    } rows[] = {
        {"a node title",
         [](std::size_t depth) {
             const QString title = deltaWithDeepAttributes(depth);
             const QString plain = rich_text::titleDeltaToPlainText(title);
             return rich_text::isTitleDelta(title) ? "title delta: " + plain
                    : plain == title               ? QStringLiteral("plain title")
                                                   : "plain text: " + plain;
         },
         "title delta: t", "plain title"},
        {"a final answer",
         [](std::size_t depth) {
             const QString answer = deltaWithDeepAttributes(depth);
             const QString text =
                 rich_text::decodeRestrictedFinalAnswerDocument(answer).plainText();
             return text == answer + "\n" ? QStringLiteral("plain text") : "document: " + text;
         },
         "document: t\n", "plain text"},
        {"a problem statement",
         [](std::size_t depth) {
             const auto decoded = node_content::ProblemQuillNotifierMixin::decodeStatement(
                 deltaWithDeepAttributes(depth), {}, std::nullopt);
             return (decoded.unreadable ? "unreadable, " : "read, ") + decoded.document.plainText();
         },
         "read, t\n", "unreadable, \n"},
        {"a custom embed",
         [](std::size_t depth) {
             std::string payload = deepMember(depth);
             payload.insert(1, R"("title":"t",)");
             const nlohmann::ordered_json inner{{"nodes", payload}};
             const rich_text::EmbedValue opened =
                 rich_text::openEmbed(delta::Json{{"custom", inner.dump()}});
             const delta::Json data =
                 node_content::NodesBlockEmbed{
                     QString::fromStdString(opened.data.get<std::string>())}
                     .nodeData();
             return QString::fromStdString(opened.type + ": " + data.dump());
         },
         R"(nodes: {"title":"t","a":[[[]]],"b":1})", "nodes: {}"},
        {"a server's error reply", failureOfReply, "ServerException: m",
         "ClientInternalServerErrorException: Internal server error"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.read(3), row.shallow);
        EXPECT_EQ(row.read(100'000), row.deep);
    }
}

}  // namespace
}  // namespace node_content_test
