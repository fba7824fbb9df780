/*
 * Checks how a user's consent to the agreement is derived from the configuration, kept in the
 * preferences and read back. A configuration gives the version and text in force; applying consent
 * writes them through a storage object without handing back a task, so the fixture polls the
 * preferences until the change shows. Reads then go two ways, through the storage's tasks and
 * straight from the preferences keys, so both the answers and the stored form are pinned. Two
 * tests replace the settings factory with one whose file cannot be used and expect log lines and
 * empty answers in place of exceptions.
 */
#include "app_fakes.h"
#include "services/config/app_config.h"
#include "services/session/agreement_storage.h"
#include "support/await_task.h"
#include "support/qt_printers.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

using app::AgreementStorage;
using app::AppConfig;
using app::PreferencesAgreementStorage;
using test_support::awaitTask;
using test_support::waitUntil;

namespace {

// Leaving out the text gives no value at all, which is a different input from a blank text; the
// tests below use both.
AppConfig configWith(std::optional<QString> version, std::optional<QString> text = {}) {
    AppConfig config;
    config.agreementVersion = std::move(version);
    config.agreementText = std::move(text);
    return config;
}

class AgreementConsent : public test_support::TempDirTest {
protected:
    std::shared_ptr<AgreementStorage> storage = std::make_shared<PreferencesAgreementStorage>();

    // What another part of the program reads from the preferences file.
    std::optional<QString> stored(const char *key) const {
        const auto preferences = app::openPreferences();
        // Tells a missing key from an empty text. Without the check, toString would turn both into
        // an empty string and a withdrawal could not be seen.
        if (!preferences->contains(QLatin1String(key)))
            return std::nullopt;
        return preferences->value(QLatin1String(key)).toString();
    }

    // Applying consent returns before its writes need be done, hence the wait. It looks for the
    // effective version, not the configured one: a configured "   " is stored as 2026-03-10, and
    // waiting for the blanks would time out.
    void accept(const AppConfig &config) {
        app::applyAgreementConsent(true, config, storage);
        const QString version = app::getEffectiveAgreementVersion(config);
        ASSERT_TRUE(waitUntil([&] { return stored(app::acceptedAgreementVersionKey) == version; }));
    }
};

TEST(AgreementVersion, BlankConfiguredVersionsGiveTheDefaultOthersAreKeptAsConfigured) {
    // Trimming only decides whether a version is blank; the result is not trimmed. So "\t\n" falls
    // back to the default while " v2 " comes out with both its spaces.
    const struct Row {
        std::optional<QString> configured;
        QString effective;
    } rows[] = {
        {std::nullopt, QStringLiteral("2026-03-10")},
        {QString(), QStringLiteral("2026-03-10")},
        {QStringLiteral("   "), QStringLiteral("2026-03-10")},
        {QStringLiteral("\t\n"), QStringLiteral("2026-03-10")},
        {QStringLiteral(" v2 "), QStringLiteral(" v2 ")},
        {QStringLiteral("2026-04-01"), QStringLiteral("2026-04-01")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(app::getEffectiveAgreementVersion(configWith(row.configured)), row.effective)
            << row.configured.value_or(QStringLiteral("<none>")).toStdString();
}

TEST_F(AgreementConsent, AVersionWithSpacesIsStoredAndComparedWithItsSpaces) {
    // The same spaces must survive three steps: working out the version, storing it and comparing
    // it. Trimming at any one of them would fail a check below.
    accept(configWith(QStringLiteral(" v2 ")));
    EXPECT_EQ(stored(app::acceptedAgreementVersionKey), QStringLiteral(" v2 "));
    EXPECT_TRUE(awaitTask(storage->hasAcceptedVersion(QStringLiteral(" v2 "))));
    EXPECT_FALSE(awaitTask(storage->hasAcceptedVersion(QStringLiteral("v2"))));
    // A later version in the configuration is not accepted yet.
    EXPECT_FALSE(awaitTask(storage->hasAcceptedVersion(QStringLiteral("v3"))));
}

TEST_F(AgreementConsent, ANewVersionInTheConfigurationAsksAgain) {
    accept(configWith(QStringLiteral("v1")));
    EXPECT_TRUE(
        awaitTask(app::hasAcceptedEffectiveVersion(configWith(QStringLiteral("v1")), storage)));
    EXPECT_FALSE(
        awaitTask(app::hasAcceptedEffectiveVersion(configWith(QStringLiteral("v2")), storage)));
    // With no configured version the default 2026-03-10 is in force, and the stored v1 does not
    // match it.
    EXPECT_FALSE(awaitTask(app::hasAcceptedEffectiveVersion(configWith({}), storage)))
        << "the default version is another version";
}

TEST_F(AgreementConsent, NothingStoredMeansNotAccepted) {
    // No value, rather than an empty text, is how the storage says that nothing was stored.
    EXPECT_EQ(awaitTask(storage->getAcceptedVersion()), std::nullopt);
    EXPECT_FALSE(awaitTask(storage->hasAcceptedVersion(QStringLiteral("2026-03-10"))));
    EXPECT_EQ(awaitTask(storage->getCachedAgreementText()), std::nullopt);
}

TEST_F(AgreementConsent, AcceptingStoresTheVersionInForceAndTheConfiguredText) {
    accept(configWith(QStringLiteral("   "), QStringLiteral("条款全文")));
    EXPECT_EQ(stored(app::acceptedAgreementVersionKey), QStringLiteral("2026-03-10"));
    // accept() waits for the version alone, so this read counts on the text being stored no later
    // than the version.
    EXPECT_EQ(stored(app::cachedAgreementTextKey), QStringLiteral("条款全文"));
    // A new instance reads the same store.
    EXPECT_TRUE(awaitTask(PreferencesAgreementStorage().hasAcceptedVersion(
        app::getEffectiveAgreementVersion(AppConfig{}))));
}

TEST_F(AgreementConsent, WithdrawingForgetsTheVersionAndKeepsTheCachedText) {
    const AppConfig config = configWith(QStringLiteral("v1"), QStringLiteral("第一版条款"));
    accept(config);
    app::applyAgreementConsent(false, config, storage);
    // Withdrawal is not awaitable either; the key has to disappear, not turn empty.
    ASSERT_TRUE(waitUntil([&] { return !stored(app::acceptedAgreementVersionKey); }));
    EXPECT_FALSE(awaitTask(storage->hasAcceptedVersion(QStringLiteral("v1"))));
    EXPECT_EQ(stored(app::cachedAgreementTextKey), QStringLiteral("第一版条款"));
    // The empty configuration brings no text, so the answer can only come from the cache that the
    // withdrawal left in place.
    EXPECT_EQ(awaitTask(app::getEffectiveAgreementText(AppConfig{}, storage)),
              QStringLiteral("第一版条款"));
}

TEST_F(AgreementConsent, AcceptingWithoutAConfiguredTextKeepsTheEarlierCachedText) {
    accept(configWith(QStringLiteral("v1"), QStringLiteral("旧条款")));
    // A missing text and a blank one must both leave the cache alone. The version moves from v1 to
    // v2 meanwhile, which shows that the acceptance itself went through.
    for (const std::optional<QString> &text :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("  \n "))}) {
        accept(configWith(QStringLiteral("v2"), text));
        EXPECT_EQ(stored(app::acceptedAgreementVersionKey), QStringLiteral("v2"));
        EXPECT_EQ(stored(app::cachedAgreementTextKey), QStringLiteral("旧条款"));
    }
}

TEST_F(AgreementConsent, TheTextInForceIsTheConfiguredThenTheCachedThenTheBuiltInText) {
    const QString builtIn = app::builtInAgreementText();
    // Each source counts only if it is more than white space: "  " over a cached text gives the
    // cached text, and " \n" in the cache with nothing configured gives the built-in one.
    const struct Row {
        std::optional<QString> configured;
        std::optional<QString> cached;
        QString expected;
    } rows[] = {
        {QStringLiteral("配置条款"), QStringLiteral("缓存条款"), QStringLiteral("配置条款")},
        {QStringLiteral("  "), QStringLiteral("缓存条款"), QStringLiteral("缓存条款")},
        {std::nullopt, QStringLiteral("缓存条款"), QStringLiteral("缓存条款")},
        {std::nullopt, QStringLiteral(" \n"), builtIn},
        {QStringLiteral(""), std::nullopt, builtIn},
    };
    for (const Row &row : rows) {
        // Writes the key directly, because accepting a blank text leaves the cache untouched and
        // the row with " \n" could not be set up that way. The remove keeps one row's text from
        // reaching the next.
        auto preferences = app::openPreferences();
        if (row.cached)
            preferences->setValue(QLatin1String(app::cachedAgreementTextKey), *row.cached);
        else
            preferences->remove(QLatin1String(app::cachedAgreementTextKey));
        // Pushes the change out before the storage under test reads the key through its own
        // settings object.
        preferences->sync();
        EXPECT_EQ(
            awaitTask(app::getEffectiveAgreementText(configWith({}, row.configured), storage)),
            row.expected)
            << row.configured.value_or(QStringLiteral("<none>")).toStdString() << " / "
            << row.cached.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST_F(AgreementConsent, EveryOperationOnAFailingStoreLogsItsLineAndAnswersNothing) {
    // A settings path that is a directory can be neither read nor written, even by root.
    const QString blocked = path(QStringLiteral("blocked.ini"));
    // Creates a folder under the very name the settings file would have.
    ASSERT_TRUE(QDir().mkpath(blocked));
    // The storage takes a factory for its settings, which is how a test can point it at another
    // file. The path is captured by value, so the factory does not depend on the local variable.
    auto failing = std::make_shared<PreferencesAgreementStorage>(
        [blocked] { return std::make_unique<QSettings>(blocked, QSettings::IniFormat); });
    app_test::LogCapture log;

    // Each call below must finish normally. Reads answer with no value, and the writes and the
    // clear simply end.
    EXPECT_EQ(awaitTask(failing->getAcceptedVersion()), std::nullopt);
    awaitTask(failing->saveAcceptedVersion(QStringLiteral("v1")));
    awaitTask(failing->cacheAgreementText(QStringLiteral("条款")));
    EXPECT_EQ(awaitTask(failing->getCachedAgreementText()), std::nullopt);
    awaitTask(failing->clear());
    // Asking about a version reads the stored one first, so it logs the same line as
    // getAcceptedVersion.
    EXPECT_FALSE(awaitTask(failing->hasAcceptedVersion(QStringLiteral("v1"))));

    const QString cause = QStringLiteral("PreferencesError: the preferences store cannot be read");
    // Six calls give six lines in the order of the calls, with the read failure as both the first
    // and the last.
    EXPECT_EQ(log.lines(), QStringList({
                               QStringLiteral("获取协议同意版本失败: ") + cause,
                               QStringLiteral("保存协议同意版本失败: ") + cause,
                               QStringLiteral("缓存协议文本失败: ") + cause,
                               QStringLiteral("获取协议文本缓存失败: ") + cause,
                               QStringLiteral("清除协议同意版本失败: ") + cause,
                               QStringLiteral("获取协议同意版本失败: ") + cause,
                           }));

    // The text in force still comes through, from the built-in text.
    EXPECT_EQ(awaitTask(app::getEffectiveAgreementText(AppConfig{}, failing)),
              app::builtInAgreementText());
}

TEST_F(AgreementConsent, AWriteThatCannotReachTheDiskIsLoggedAsSuch) {
    // The folder of the file is a plain file: reading finds nothing, writing fails.
    writeFile(QStringLiteral("plain"), "x");
    // Here prefs.ini would lie inside "plain", which is a file, so it cannot be created. A file
    // that is merely absent is no read error, which is why the message speaks of writing and not
    // of reading.
    auto failing = std::make_shared<PreferencesAgreementStorage>([this] {
        return std::make_unique<QSettings>(path(QStringLiteral("plain/prefs.ini")),
                                           QSettings::IniFormat);
    });
    app_test::LogCapture log;
    awaitTask(failing->saveAcceptedVersion(QStringLiteral("v1")));
    EXPECT_EQ(log.lines(),
              QStringList(QStringLiteral("保存协议同意版本失败: PreferencesError: the preferences "
                                         "store cannot be written")));
}

TEST(BuiltInAgreement, HasTheTitleTheDateAndTheTwelveSectionsInOrder) {
    const QString &text = app::builtInAgreementText();
    // QString counts UTF-16 units. Any edit to the text that changes its length has to change this
    // number too.
    EXPECT_EQ(text.size(), 2003);
    EXPECT_TRUE(text.startsWith(QStringLiteral("用户协议与隐私政策\n\n更新日期：2026-03-10\n\n")));
    const QStringList lines = text.split(u'\n');
    const QStringList headings{
        QStringLiteral("一、我们可能收集的信息"),
        QStringLiteral("二、我们如何使用这些信息"),
        QStringLiteral("三、信息共享与披露"),
        QStringLiteral("四、权限使用说明与授权确认"),
        QStringLiteral("五、授权的可选性与后果"),
        QStringLiteral("六、授权与撤回方式"),
        QStringLiteral("七、服务变更、中断与终止"),
        QStringLiteral("八、免责声明与责任限制（请特别注意）"),
        QStringLiteral("九、您的权利"),
        QStringLiteral("十、未成年人保护"),
        QStringLiteral("十一、管辖与法律适用"),
        QStringLiteral("十二、政策更新"),
    };
    qsizetype previous = -1;
    for (const QString &heading : headings) {
        const qsizetype at = lines.indexOf(heading);
        EXPECT_GT(at, previous) << heading.toStdString() << " missing or out of order";
        // Each heading follows a blank line and has its content under it.
        EXPECT_TRUE(at > 0 && lines.at(at - 1).isEmpty()) << heading.toStdString();
        EXPECT_TRUE(at + 1 < lines.size() && !lines.at(at + 1).isEmpty()) << heading.toStdString();
        previous = at;
    }
    const QString introduction = lines.value(4);
    for (const QString &part :
         {QStringLiteral("「Vorlin®」"), QStringLiteral("Tesmor工作室"), QStringLiteral("“我们”"),
          QStringLiteral("移动端"), QStringLiteral("桌面端"), QStringLiteral("网页端")})
        EXPECT_TRUE(introduction.contains(part)) << part.toStdString();
    // The permission section lists six numbered items.
    const qsizetype permissions = lines.indexOf(headings[3]);
    // Looks at the heading and the eight lines after it. The newline in front of the number means
    // that it must begin a line, so a number inside a sentence does not count.
    for (int item = 1; item <= 6; ++item)
        EXPECT_TRUE(
            lines.mid(permissions, 9).join(u'\n').contains(QStringLiteral("\n%1. ").arg(item)))
            << "permission item " << item;
}

}  // namespace
