/*
 * Checks how AppConfig builds its values from a shipped JSON file and a copy fetched from the
 * server that file names. A load case writes the shipped text to a temporary directory, scripts
 * the fake server's answer, and only then awaits loadConfig, which merges both copies, or
 * loadLocalOnly, which reads the file alone. A remote copy that cannot be used as a JSON object
 * leaves the shipped values standing, while a listed key of the wrong type in either copy ends in
 * AppConfigError. The last two cases leave the fixture aside and look at the file the build ships
 * and at the providers the root scope must override.
 */
#include "app_fakes.h"
#include "services/config/app_config.h"
#include "services/core/core_providers.h"
#include "support/await_task.h"
#include "support/expect_failure.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using app::AppConfig;
using app::AppConfigError;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::waitUntil;

namespace {

const QString remoteEndpoint = QStringLiteral("config.json");  // the fake's name for the GET

// GoogleTest builds a new fixture for each TEST_F, so the request count of `server` starts at zero
// in every case. Loops inside one case share it, which is why rows that count requests create a
// server of their own.
class AppConfigLoad : public test_support::TempDirTest {
protected:
    FakeServer server;
    test_support::FakeClock clock;

    // Each call writes the same relative path, so a loop depends on the newest text being in place
    // when its load starts. The result points at the fixture's clock and must not outlive it; with
    // that clock the 2000 ms limit passes only when a test advances it.
    app::AppConfigSources sources(const QByteArray &shipped) {
        return {.assetPath = writeFile(QStringLiteral("assets/config.json"), shipped),
                .remoteTimeLimit = 2000ms,
                .clock = &clock};
    }
    QByteArray shippedWithServer(const QByteArray &more = {}) {
        return "{\"apiUrl\":\"" + server.url().toUtf8() + "\",\"agreementVersion\":\"v1\"" + more +
               "}";
    }
};

TEST_F(AppConfigLoad, RemoteEntriesReplaceShippedOnesKeyByKey) {
    // One entry per merge rule: a null over a shipped value, a text the shipped file lacks, a text
    // over a shipped one, and a key no field stands for. alipayUniversalLink is left out on
    // purpose to cover the fifth case, a shipped key without a remote partner.
    server.reply(
        remoteEndpoint, {},
        {.body =
             R"({"agreementVersion":null,"agreementText":"条款","apiUrl":"https://x.example/","extra":1})"});
    const AppConfig config = awaitTask(AppConfig::loadConfig(
        sources(shippedWithServer(R"(,"alipayUniversalLink":"alipay://l")"))));
    EXPECT_EQ(config.apiUrl, QStringLiteral("https://x.example/")) << "the server's apiUrl wins";
    EXPECT_EQ(config.agreementVersion, std::nullopt) << "a remote null removes the shipped value";
    EXPECT_EQ(config.agreementText, QStringLiteral("条款"));
    EXPECT_EQ(config.alipayUniversalLink, QStringLiteral("alipay://l"))
        << "shipped keys the server leaves out stay";
    // ASSERT rather than EXPECT, since the next line indexes the list and must not run when it is
    // empty.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/app/assets/assets/config.json");
}

TEST_F(AppConfigLoad, UnusableRemoteCopiesLeaveTheShippedValues) {
    // Brackets balance and the apiUrl after them is well formed, so only the depth can make this
    // copy unusable. A parser that recursed once per level would risk the stack here.
    const QByteArray deep = R"({"x":)" + QByteArray(100'000, '[') + QByteArray(100'000, ']') +
                            R"(,"apiUrl":"https://wrong/"})";
    // Wherever the body can hold one, it carries the wrong apiUrl, so a row that got merged
    // despite its status or shape shows up in the apiUrl check.
    const struct Row {
        const char *name;
        FakeServer::Reply reply;
    } rows[] = {
        {"404", {.status = 404, .body = R"({"apiUrl":"https://wrong/"})"}},
        {"500", {.status = 500, .body = R"({"apiUrl":"https://wrong/"})"}},
        {"empty body", {.body = ""}},
        {"array", {.body = R"([{"apiUrl":"https://wrong/"}])"}},
        {"string", {.body = R"("https://wrong/")"}},
        {"invalid JSON", {.body = R"({"apiUrl":)"}},
        {"nested 100,000 deep", {.body = deep}},
        {"dropped connection", {.drop = true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new server per row keeps the request count to that row. The shipped text must then
        // name this server, so shippedWithServer, which names the fixture's, does not fit.
        FakeServer each;
        each.reply(remoteEndpoint, {}, row.reply);
        const QByteArray shipped =
            "{\"apiUrl\":\"" + each.url().toUtf8() + "\",\"agreementVersion\":\"v1\"}";
        const AppConfig config = awaitTask(AppConfig::loadConfig(sources(shipped)));
        EXPECT_EQ(config.apiUrl, each.url());
        EXPECT_EQ(config.agreementVersion, QStringLiteral("v1"));
        // Shipped values alone would also come out of a load that never asked, so the row has to
        // prove that a request arrived.
        EXPECT_GE(each.requests().size(), 1);  // Qt retries a GET once on a dropped connection
    }
}

TEST_F(AppConfigLoad, ARedirectIsNotFollowedAndLeavesTheShippedValues) {
    for (const int status : {302, 307, 308}) {
        SCOPED_TRACE(status);
        FakeServer each;
        FakeServer elsewhere;
        // Were the redirect followed, its target's copy would be merged.
        elsewhere.reply(remoteEndpoint, {}, {.body = R"({"agreementText":"moved"})"});
        // The redirect's own body and its target both offer an agreementText, and the shipped file
        // has none. An absent text therefore rules out both merging the 3xx body and following the
        // Location.
        each.reply(remoteEndpoint, {},
                   {.status = status,
                    .body = R"({"agreementText":"redirect body"})",
                    .headers = {
                        {"Location", elsewhere.url().toUtf8() + "app/assets/assets/config.json"}}});
        const QByteArray shipped =
            "{\"apiUrl\":\"" + each.url().toUtf8() + "\",\"agreementVersion\":\"v1\"}";
        const AppConfig config = awaitTask(AppConfig::loadConfig(sources(shipped)));
        EXPECT_EQ(config.agreementText, std::nullopt);
        EXPECT_EQ(config.agreementVersion, QStringLiteral("v1"));
        EXPECT_EQ(each.requests().size(), 1);
        // Stricter than counting requests: a connection opened to the target and then left unused
        // would be noticed too.
        EXPECT_EQ(elsewhere.connections(), 0);
        EXPECT_TRUE(elsewhere.requests().isEmpty());
    }
}

TEST_F(AppConfigLoad, ASilentServerIsGivenUpAfterTwoSeconds) {
    server.reply(remoteEndpoint, {}, {.silent = true});
    std::optional<AppConfig> loaded;
    // The coroutine reads its captures through this closure object, so the closure has to live
    // until the load ends. A named local does that; calling a temporary lambda would leave the
    // captures dangling after the first suspension.
    const auto load = [&]() -> QCoro::Task<> {
        loaded = co_await AppConfig::loadConfig(sources(shippedWithServer()));
    };
    // A QCoro task starts running when it is created, so the load is already under way here and
    // waits for the server.
    auto task = load();
    // The clock may move only once the request has arrived; time advanced earlier could pass
    // before the limit began to count.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    clock.advance(1999ms);
    // Gives a load that ended too early its chance to resume and fill `loaded`; without this turn
    // of the event loop the next check could pass for the wrong reason.
    QCoreApplication::processEvents();
    EXPECT_FALSE(loaded) << "gave up before 2 s";
    // 1999 + 1 = 2000 ms, exactly the limit set in sources(), so the two steps pin the boundary
    // from both sides.
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }));
    EXPECT_EQ(loaded->apiUrl, server.url());
    EXPECT_EQ(loaded->agreementVersion, QStringLiteral("v1"));
}

TEST_F(AppConfigLoad, TheSystemClockGivesUpOnASilentServerToo) {
    server.reply(remoteEndpoint, {}, {.silent = true});
    app::AppConfigSources real = sources(shippedWithServer());
    // Without a clock the load falls back to the system's. The limit then passes in real time,
    // hence 50 ms in place of two seconds.
    real.clock = nullptr;
    real.remoteTimeLimit = 50ms;
    const AppConfig config = awaitTask(AppConfig::loadConfig(real));
    EXPECT_EQ(config.apiUrl, server.url());
    QCoreApplication::processEvents();  // the aborted reply and its timer go on the next turn
}

TEST_F(AppConfigLoad, TheRemoteCopyComesFromTheOriginOfAnApiUrlWithPathAndQuery) {
    server.reply(remoteEndpoint, {}, {.body = R"({"agreementText":"t"})"});
    // server.url() ends in a slash, so this apiUrl has the path /api/v1/. The request must start
    // again at the root of that origin: /app/assets/assets/config.json, without the api/v1 prefix.
    const QByteArray shipped =
        "{\"apiUrl\":\"" + server.url().toUtf8() + "api/v1/?token=secret#frag\"}";
    const AppConfig config = awaitTask(AppConfig::loadConfig(sources(shipped)));
    EXPECT_EQ(config.agreementText, QStringLiteral("t"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/app/assets/assets/config.json");
}

TEST_F(AppConfigLoad, NoApiUrlOrAnUnparsableOneMeansNoRequest) {
    for (const QByteArray &shipped :
         {QByteArray(R"({"agreementVersion":"v1"})"), QByteArray(R"({"apiUrl":""})"),
          QByteArray(R"({"apiUrl":"not a url"})")}) {
        SCOPED_TRACE(shipped.toStdString());
        const AppConfig config = awaitTask(AppConfig::loadConfig(sources(shipped)));
        // Comparing whole configurations also shows that an empty or unparsable apiUrl is kept
        // just as the local load reports it, not cleared.
        EXPECT_EQ(config, awaitTask(AppConfig::loadLocalOnly(sources(shipped))));
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AppConfigLoad, LocalLoadReadsTheShippedFileAloneAndTakesTextsAsTheyAre) {
    // An answer stands ready, so a local load that did ask the server would have a wrong apiUrl to
    // pick up.
    server.reply(remoteEndpoint, {}, {.body = R"({"apiUrl":"https://wrong/"})"});
    const AppConfig config = awaitTask(AppConfig::loadLocalOnly(
        sources("{\"apiUrl\":\"  " + server.url().toUtf8() +
                "  \",\"agreementVersion\":\" \",\"agreementText\":null,\"unknownKey\":[1]}")));
    EXPECT_EQ(config.apiUrl, "  " + server.url() + "  ") << "not trimmed";
    EXPECT_EQ(config.agreementVersion, QStringLiteral(" "));
    EXPECT_EQ(config.agreementText, std::nullopt);
    EXPECT_EQ(config.alipayUniversalLink, std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty()) << "the local load made a request";
}

TEST_F(AppConfigLoad, WechatValuesAreTrimmedTextFormsAndBlanksAreAbsent) {
    // `entry` is raw JSON, quotes included: `"  abc  "` is a string, while 12345 and true are a
    // number and a boolean. These two keys turn such values into text, whereas the keys of the
    // next case refuse them.
    const struct Row {
        QByteArray entry;
        std::optional<QString> expected;
    } rows[] = {
        {R"("  abc  ")", QStringLiteral("abc")},
        {R"("   ")", std::nullopt},
        {"12345", QStringLiteral("12345")},
        {"true", QStringLiteral("true")},
        {"null", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.entry.toStdString());
        const QByteArray shipped =
            "{\"wechatAppId\":" + row.entry + ",\"wechatUniversalLink\":" + row.entry + "}";
        const AppConfig config = awaitTask(AppConfig::loadLocalOnly(sources(shipped)));
        EXPECT_EQ(config.wechatAppId, row.expected);
        EXPECT_EQ(config.wechatUniversalLink, row.expected);
    }
}

TEST_F(AppConfigLoad, AListedTextKeyWithAnotherTypeFailsTheLoad) {
    // Four keys times four values make sixteen files. Null is not among the values because it
    // counts as an absent key, not as a wrong type.
    for (const char *key : {"apiUrl", "alipayUniversalLink", "agreementVersion", "agreementText"}) {
        for (const char *value : {"1", "true", "[]", "{}"}) {
            SCOPED_TRACE(std::string(key) + " = " + value);
            const QByteArray shipped = "{\"" + QByteArray(key) + "\":" + value + "}";
            EXPECT_THROW(awaitTask(AppConfig::loadLocalOnly(sources(shipped))), AppConfigError);
            EXPECT_THROW(awaitTask(AppConfig::loadConfig(sources(shipped))), AppConfigError);
        }
    }
}

TEST_F(AppConfigLoad, AServerCopyWithAWronglyTypedKeyFailsTheMergedLoad) {
    // A copy that is no JSON object is ignored as a whole, but this one is an object and gets
    // merged. Its number under agreementVersion then fails the load instead of falling back to the
    // shipped "v1".
    server.reply(remoteEndpoint, {}, {.body = R"({"agreementVersion":2})"});
    EXPECT_THROW(awaitTask(AppConfig::loadConfig(sources(shippedWithServer()))), AppConfigError);
}

TEST_F(AppConfigLoad, AMissingInvalidOrNonObjectShippedFileFailsBothLoads) {
    const app::AppConfigSources missing{.assetPath = path(QStringLiteral("nowhere/config.json"))};
    EXPECT_THROW(awaitTask(AppConfig::loadLocalOnly(missing)), AppConfigError);
    EXPECT_THROW(awaitTask(AppConfig::loadConfig(missing)), AppConfigError);
    // The same depth that is merely ignored in a remote copy is fatal here, since no other values
    // lie beneath the shipped ones.
    const QByteArray deep = R"({"x":)" + QByteArray(100'000, '[') + QByteArray(100'000, ']') +
                            R"(,"agreementVersion":"v1"})";
    for (const QByteArray &shipped :
         {QByteArray("{"), QByteArray("[]"), QByteArray("\"x\""), deep}) {
        EXPECT_THROW(awaitTask(AppConfig::loadLocalOnly(sources(shipped))), AppConfigError);
        EXPECT_THROW(awaitTask(AppConfig::loadConfig(sources(shipped))), AppConfigError);
    }
}

TEST_F(AppConfigLoad, AShippedFileOverOneMegabyteIsRefusedUnread) {
    // Valid JSON, one byte past the limit: reading it whole would hold up the start-up.
    const QByteArray head = "{\"agreementVersion\":\"v1\",\"padding\":\"";
    const QByteArray tail = "\"}";
    const qsizetype limit = 1024 * 1024;
    // head has 36 bytes and tail 2, so the padding is 1,048,576 - 38 = 1,048,538 bytes and the
    // file is exactly as long as the limit, which still loads.
    const QByteArray atLimit = head + QByteArray(limit - head.size() - tail.size(), 'x') + tail;
    EXPECT_EQ(awaitTask(AppConfig::loadLocalOnly(sources(atLimit))).agreementVersion,
              QStringLiteral("v1"));
    const QByteArray over = head + QByteArray(limit + 1 - head.size() - tail.size(), 'x') + tail;
    // EXPECT_THROW would drop the exception, and the message is needed: it has to name the real
    // size, 1,048,576 + 1 = 1048577 bytes.
    try {
        awaitTask(AppConfig::loadLocalOnly(sources(over)));
        ADD_FAILURE() << "an oversized configuration was read";
    } catch (const AppConfigError &error) {
        EXPECT_NE(std::string(error.what()).find("1048577 bytes"), std::string::npos)
            << error.what();
    }
    EXPECT_THROW(awaitTask(AppConfig::loadConfig(sources(over))), AppConfigError);
}

TEST(AppConfigShipped, TheBuildPutsTheShippedFileNextToTheExecutable) {
    const QString found = AppConfig::findShippedFile();
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(QFileInfo(found).absolutePath(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/assets"));
    // Without arguments the load finds its own file, so this reads the configuration the build
    // really put in place and fails if that has no usable apiUrl.
    const AppConfig config = awaitTask(AppConfig::loadLocalOnly());
    ASSERT_TRUE(config.apiUrl);
    EXPECT_FALSE(config.apiUrl->trimmed().isEmpty());
}

TEST(AppConfigProvider, FailsUntilTheRootScopeOverridesIt) {
    auto bare = state::Container::root();
    EXPECT_EQ(test_support::messageOf<state::UnimplementedError>(
                  [&] { bare->read(app::appConfigProvider); }),
              "appConfigProvider must be overridden in the root provider scope");
    EXPECT_EQ(test_support::messageOf<state::UnimplementedError>(
                  [&] { bare->read(app::clientProvider); }),
              "clientProvider must be overridden in the root provider scope");

    // The value is overridden in the root and read through a child, so a scope further down sees
    // the same configuration. The blanks around the URL show that it passes through unchanged.
    AppConfig config;
    config.apiUrl = QStringLiteral(" https://s/ ");
    auto root = state::Container::root({app::appConfigProvider.overrideWithValue(config)});
    auto inner = root->child();
    EXPECT_EQ(inner->read(app::appConfigProvider), config);
}

}  // namespace
