/*
 * Checks how saved logins are split between a secure store, which takes the encoded passwords, and
 * a preferences file, which takes the account list, the remember flags and the bound user ids. The
 * tests act through the storage object and then look into both stores directly, so they see the
 * raw entries as well as what the storage reads back. The guard tests add a fake session to the
 * same fixture: a session change queues guard work, settle() waits for it to drain, and then the
 * log, the recorded store calls and the preferences are compared. Passwords passed to save() are
 * collected for the log check at tear-down.
 */
#include "app_fakes.h"
#include "services/session/auth_password_cache_guard.h"
#include "services/session/credentials_storage.h"
#include "support/await_task.h"
#include "support/qt_printers.h"
#include "support/temp_dir_fixture.h"

#include <QFile>
#include <QSettings>
#include <QUuid>

#include <gtest/gtest.h>

namespace app {
// GoogleTest finds this function through the namespace of its argument, so it has to stay in
// namespace app. It prints a missing password as none and an empty one as "", two cases the tests
// below treat as different results.
void PrintTo(const SavedCredentials &credentials, std::ostream *out) {
    *out << "{password: "
         << (credentials.password ? '"' + credentials.password->toStdString() + '"' : "none")
         << ", remember: " << credentials.rememberPassword << '}';
}
}  // namespace app

using app::CredentialsStorage;
using app::SavedCredentials;
using test_support::awaitTask;
using test_support::waitUntil;

namespace {

// Every test captures the log and checks, at its end, that no password it used shows up in it,
// neither as typed nor in its stored form.
class RememberedAccounts : public test_support::TempDirTest {
protected:
    // Shared with the storage, so a test can read its entries, make a call fail or plant a raw
    // value behind the storage's back. It has to be declared before the storage, whose initializer
    // uses it.
    std::shared_ptr<app_test::FakeSecureStore> secure =
        std::make_shared<app_test::FakeSecureStore>();
    std::shared_ptr<CredentialsStorage> storage = std::make_shared<CredentialsStorage>(secure);
    // Capturing starts when the fixture is constructed, so it covers the test body from its first
    // line. The pointer lets TearDown end the capture at a chosen moment.
    std::unique_ptr<app_test::LogCapture> log = std::make_unique<app_test::LogCapture>();
    // The plain passwords TearDown looks for. save() adds its own; a test that writes a stored
    // password directly has to add the plain one by hand.
    QStringList passwords;

    void TearDown() override {
        for (const QString &line : log->lines())
            for (const QString &password : passwords) {
                // Each string contains the empty string, so an empty password would make the
                // checks below fail on the first log line.
                if (password.isEmpty())
                    continue;
                EXPECT_FALSE(line.contains(password)) << line.toStdString();
                EXPECT_FALSE(line.contains(app::encodeStoredPassword(password)))
                    << line.toStdString();
            }
        // The loop above reads the capture, so it may end only now, and it ends before the base
        // class takes its own fixture down.
        log.reset();
        TempDirTest::TearDown();
    }

    // Notes the password before the attempt, so the log check covers it even when saving throws.
    // The task is awaited, so both stores can be inspected as soon as this returns.
    void save(const QString &email, const QString &password, bool remember) {
        passwords.push_back(password);
        awaitTask(storage->saveLoginAttempt(email, password, remember));
    }

    // Opens a new settings object for each call. QSettings writes its pending changes when it is
    // destroyed, so a caller that sets values must let the object go before it counts on them
    // being in the file.
    std::unique_ptr<QSettings> preferences() const { return app::openPreferences(); }
    QVariant preference(const QString &key) const { return preferences()->value(key); }
    // Looks past the storage and returns the encoded form, not the password as typed. No value
    // means there is no entry; an entry with an empty text comes back as an empty string.
    std::optional<QString> securePassword(const QString &email) const {
        const auto found = secure->entries.find(CredentialsStorage::passwordKey(email));
        if (found == secure->entries.end())
            return std::nullopt;
        return found->second;
    }
};

TEST_F(RememberedAccounts, AnEmailIsOneAccountWhateverItsSpacesAndCapitals) {
    save(QStringLiteral(" Foo@Bar.COM "), QStringLiteral("pässwörd"), true);
    // Compares the whole map, so an additional entry under the address as typed would fail here
    // too.
    EXPECT_EQ(secure->entries,
              (std::map<QString, QString>{{QStringLiteral("acct:foo@bar.com:password"),
                                           QStringLiteral("cMLxe8B9a3CyEM==")}}));
    EXPECT_EQ(awaitTask(storage->getSavedAccounts()), QStringList{QStringLiteral("foo@bar.com")});
    EXPECT_EQ(preference(QStringLiteral("acct:foo@bar.com:remember")).toBool(), true);
    for (const QString &typed : {QStringLiteral("foo@bar.com"), QStringLiteral("FOO@bar.com  ")})
        EXPECT_EQ(awaitTask(storage->getAccountCredentials(typed)),
                  (SavedCredentials{QStringLiteral("pässwörd"), true}));
    // An address that was not saved gives no credentials at all, unlike a saved account without a
    // password, which gives credentials with an empty password field.
    EXPECT_EQ(awaitTask(storage->getAccountCredentials(QStringLiteral("other@bar.com"))),
              std::nullopt);
    // The preferences file holds no trace of the password.
    QFile file(preferences()->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Finding the list key shows that this is the file the storage wrote and that its data has
    // reached the disk. Without that, the two absence checks below would also pass on an empty
    // file.
    EXPECT_TRUE(content.contains("saved_accounts"));
    EXPECT_FALSE(content.contains("cMOkc3N3w7ZyZA"));
    // A piece from the middle of the stored form, which would still be found if the password had
    // been written in part.
    EXPECT_FALSE(content.contains("w7Zy"));
}

TEST_F(RememberedAccounts, AnEleventhAccountEvictsEveryEntryOfTheOldest) {
    for (int index = 0; index < 10; ++index) {
        const QString email = QStringLiteral("user%1@x.com").arg(index);
        // Ten accounts fill the list exactly. Each gets a password, a remember flag and a user id,
        // so the eviction has an entry of each kind to remove.
        save(email, QStringLiteral("secret-%1").arg(index), true);
        awaitTask(storage->setAccountAuthUserId(email, QStringLiteral("id-%1").arg(index)));
    }
    // Ten still fit. If one had already been dropped here, the checks after the eleventh save
    // would say nothing about that save.
    ASSERT_EQ(awaitTask(storage->getSavedAccounts()).size(), 10);
    save(QStringLiteral("user10@x.com"), QStringLiteral("secret-10"), true);

    QStringList expected;
    // The list runs from newest to oldest: user10, user9 and so on down to user1, with user0 gone.
    for (int index = 10; index >= 1; --index)
        expected.push_back(QStringLiteral("user%1@x.com").arg(index));
    EXPECT_EQ(awaitTask(storage->getSavedAccounts()), expected);
    const QString oldest = QStringLiteral("user0@x.com");
    EXPECT_EQ(securePassword(oldest), std::nullopt);
    EXPECT_FALSE(preferences()->contains(CredentialsStorage::rememberKey(oldest)));
    EXPECT_FALSE(preferences()->contains(CredentialsStorage::authUserIdKey(oldest)));
    // The next oldest keeps everything.
    const QString kept = QStringLiteral("user1@x.com");
    EXPECT_TRUE(securePassword(kept));
    EXPECT_EQ(preference(CredentialsStorage::authUserIdKey(kept)).toString(),
              QStringLiteral("id-1"));
    // Eleven passwords were written and the one of user0 was removed, which leaves ten.
    EXPECT_EQ(secure->entries.size(), 10u);
}

TEST_F(RememberedAccounts, SavingAgainMovesTheAccountToTheFrontWithoutADuplicate) {
    for (const char *email : {"a@x.com", "b@x.com", "c@x.com", " A@X.com"})
        save(QString::fromLatin1(email), QStringLiteral("pw"), false);
    EXPECT_EQ(awaitTask(storage->getSavedAccounts()),
              QStringList({QStringLiteral("a@x.com"), QStringLiteral("c@x.com"),
                           QStringLiteral("b@x.com")}));
    // The most recent address is the head of the same list, so saving an account again also
    // changes this answer.
    EXPECT_EQ(awaitTask(storage->getMostRecentEmail()), QStringLiteral("a@x.com"));
}

TEST_F(RememberedAccounts, RememberOffRemovesThePasswordAndTheBindingButKeepsTheAccount) {
    const QString email = QStringLiteral("a@x.com");
    save(email, QStringLiteral("first-secret"), true);
    // The id is trimmed before it is stored, so later comparisons with a session's id don't depend
    // on stray spaces.
    awaitTask(storage->setAccountAuthUserId(email, QStringLiteral("  id-1 ")));
    EXPECT_EQ(preference(CredentialsStorage::authUserIdKey(email)).toString(),
              QStringLiteral("id-1"));
    // Turning remember off does more than skip the new password: it also deletes the one from the
    // earlier save, and the user id bound to it.
    save(email, QStringLiteral("second-secret"), false);
    EXPECT_EQ(securePassword(email), std::nullopt);
    EXPECT_FALSE(preferences()->contains(CredentialsStorage::authUserIdKey(email)));
    // The account is still known, so there are credentials, but they hold no password and a
    // cleared flag.
    EXPECT_EQ(awaitTask(storage->getAccountCredentials(email)),
              (SavedCredentials{std::nullopt, false}));
    EXPECT_EQ(awaitTask(storage->getSavedAccounts()), QStringList{email});
}

TEST_F(RememberedAccounts, AnEmptyRememberedPasswordIsStoredButNeverBound) {
    const QString email = QStringLiteral("a@x.com");
    // Remember is on and the password is empty, which is a different case from having no password.
    save(email, QString(), true);
    // A null QString equals an empty one, so this demands an entry with empty text; a missing
    // entry would be std::nullopt and fail.
    EXPECT_EQ(securePassword(email), QString());
    EXPECT_EQ(awaitTask(storage->getAccountCredentials(email)),
              (SavedCredentials{QString(), true}));
    // Binding reports false because an empty password counts as nothing to bind, although the
    // remember flag is set.
    EXPECT_FALSE(awaitTask(storage->bindPasswordCacheToAuthUserId(QStringLiteral("id-1"))));
    EXPECT_FALSE(preferences()->contains(CredentialsStorage::authUserIdKey(email)));
}

TEST_F(RememberedAccounts, StoredPasswordsThatDoNotDecodeReadAsNone) {
    const QString email = QStringLiteral("a@x.com");
    // Puts the account in the list with its flag set, so the rows below need to change nothing but
    // the stored text.
    save(email, QStringLiteral("old-secret"), true);
    // The first two rows decode and the rest fail at different stages: the base64 step, the UTF-8
    // step, or characters outside ASCII.
    const struct Row {
        QString stored;
        std::optional<QString> password;
    } rows[] = {
        {QStringLiteral("cMLxe8B9a3CyEM=="), QStringLiteral("pässwörd")},
        {QStringLiteral("77u/YQ=="), QStringLiteral("\uFEFFa")},  // a leading U+FEFF stays
        {QStringLiteral("not base64!"), std::nullopt},
        {QStringLiteral("/w=="), std::nullopt},   // 0xFF is not UTF-8
        {QStringLiteral("wg=="), std::nullopt},   // a cut sequence
        {QStringLiteral("cMOk€"), std::nullopt},  // not even ASCII
    };
    for (const Row &row : rows) {
        // Written straight into the store, because these texts must reach the decoder unchanged.
        secure->entries[CredentialsStorage::passwordKey(email)] = row.stored;
        const auto credentials = awaitTask(storage->getAccountCredentials(email));
        // A text that can't be decoded costs just the password. The account and its credentials
        // are still returned, and nothing is thrown.
        ASSERT_TRUE(credentials);
        EXPECT_EQ(credentials->password, row.password) << row.stored.toStdString();
    }
}

TEST_F(RememberedAccounts, BindingNeedsARememberedNonEmptyPasswordOnTheMostRecentAccount) {
    // With no saved account the call answers false instead of throwing.
    EXPECT_FALSE(awaitTask(storage->bindPasswordCacheToAuthUserId(QStringLiteral("id-0"))))
        << "no account at all";
    save(QStringLiteral("a@x.com"), QStringLiteral("secret-a"), true);
    // Saved last, so b is now the most recent account, and it has no password. Account a has one
    // but is no longer at the front.
    save(QStringLiteral("b@x.com"), QStringLiteral("secret-b"), false);
    EXPECT_FALSE(awaitTask(storage->bindPasswordCacheToAuthUserId(QStringLiteral("id-1"))))
        << "the most recent account does not remember its password";
    // Binding looks at the front of the list alone and doesn't fall back to an older account that
    // would qualify.
    EXPECT_FALSE(preferences()->contains(QStringLiteral("acct:a@x.com:auth_user_id")));
    // The same account is saved again, this time with its password remembered, which was the
    // missing condition, so the next bind succeeds.
    save(QStringLiteral("b@x.com"), QStringLiteral("secret-b"), true);
    EXPECT_TRUE(awaitTask(storage->bindPasswordCacheToAuthUserId(QStringLiteral("id-2"))));
    EXPECT_EQ(preference(QStringLiteral("acct:b@x.com:auth_user_id")).toString(),
              QStringLiteral("id-2"));
}

// ---- The keys of the single remembered account of earlier versions -------------------------

TEST_F(RememberedAccounts, LegacyKeysAreAlwaysRemovedAndMigratedOnlyWithoutAnAccountList) {
    // In the last two columns no value means that the key must be absent, which is not the same as
    // a flag stored as false.
    const struct Row {
        const char *name;
        std::optional<QStringList> accounts;  // "saved_accounts" before
        QString legacyEmail;
        QStringList accountsAfter;
        std::map<QString, QString> secureAfter;
        std::optional<bool> legacyRemember;  // "acct:old@mail.com:remember" after
        std::optional<QString> legacyOwner;  // "acct:old@mail.com:auth_user_id" after
    } rows[] = {
        {"no list: migrated",
         std::nullopt,
         QStringLiteral(" Old@Mail.COM "),
         {QStringLiteral("old@mail.com")},
         {{QStringLiteral("acct:old@mail.com:password"), QStringLiteral("cMLxe8B9a3CyEM==")}},
         true,
         QStringLiteral("owner-1")},
        {"a list exists: dropped",
         QStringList{QStringLiteral("new@mail.com")},
         QStringLiteral("old@mail.com"),
         {QStringLiteral("new@mail.com")},
         {},
         std::nullopt,
         std::nullopt},
        {"a blank e-mail: dropped",
         std::nullopt,
         QStringLiteral("   "),
         {},
         {},
         std::nullopt,
         std::nullopt},
    };
    // The rows write the stored form directly instead of going through save(), so the log check
    // has to be told of the password here.
    passwords.push_back(QStringLiteral("pässwörd"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share both stores, so what one row migrated must not be there for the next. An
        // account list left behind would turn a migration into a drop.
        preferences()->clear();
        secure->entries.clear();
        {
            // The inner block destroys this object before the storage is used, which writes the
            // old keys out first.
            auto settings = preferences();
            if (row.accounts)
                settings->setValue(QLatin1String(app::savedAccountsKey), *row.accounts);
            settings->setValue(QStringLiteral("saved_email"), row.legacyEmail);
            settings->setValue(QStringLiteral("saved_password"),
                               QStringLiteral("cMLxe8B9a3CyEM=="));
            settings->setValue(QStringLiteral("remember_password"), true);
            settings->setValue(QStringLiteral("saved_password_owner_auth_user_id"),
                               QStringLiteral("owner-1"));
        }
        // A fresh storage, as at the first start of a new version.
        CredentialsStorage fresh(secure);
        EXPECT_EQ(awaitTask(fresh.getSavedAccounts()), row.accountsAfter);
        EXPECT_EQ(secure->entries, row.secureAfter);
        const auto settings = preferences();
        for (const char *key : {"saved_email", "saved_password", "remember_password",
                                "saved_password_owner_auth_user_id"})
            EXPECT_FALSE(settings->contains(QLatin1String(key))) << key;
        const QString remember = QStringLiteral("acct:old@mail.com:remember");
        // The presence of the key is asked first, since reading a missing key as a boolean gives
        // false and would hide the difference between absent and off.
        EXPECT_EQ(settings->contains(remember) ? std::optional(settings->value(remember).toBool())
                                               : std::nullopt,
                  row.legacyRemember);
        const QString owner = QStringLiteral("acct:old@mail.com:auth_user_id");
        EXPECT_EQ(settings->contains(owner) ? std::optional(settings->value(owner).toString())
                                            : std::nullopt,
                  row.legacyOwner);
        // Reads the bytes on disk, because a key removed from the settings object alone would
        // leave the old password in the file.
        QFile file(settings->fileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("cMOkc3N3w7ZyZA")) << "the password stays on disk";
    }
}

TEST_F(RememberedAccounts, AMigrationTheSecureStoreRefusesKeepsTheLegacyPasswordForTheNextTry) {
    passwords.push_back(QStringLiteral("pässwörd"));
    {
        auto settings = preferences();
        settings->setValue(QStringLiteral("saved_email"), QStringLiteral("old@mail.com"));
        settings->setValue(QStringLiteral("saved_password"), QStringLiteral("cMLxe8B9a3CyEM=="));
    }
    // Names the exact call the fake refuses: writing the password under its new key.
    secure->failNext = QStringLiteral("write acct:old@mail.com:password");
    EXPECT_THROW(awaitTask(storage->getSavedAccounts()), std::runtime_error);
    // The old password must outlive the failed write, as it is the one copy left.
    EXPECT_TRUE(preferences()->contains(QStringLiteral("saved_password")));
    // No list may be written before the password is safely moved. A list that exists makes the
    // next attempt drop the old keys instead of migrating them, and the password would be lost.
    EXPECT_FALSE(preferences()->contains(QLatin1String(app::savedAccountsKey)));

    // The next call tries again and succeeds, since the refusal applied to one call. The flag is
    // false because this test wrote no remember_password key.
    EXPECT_EQ(awaitTask(storage->getAccountCredentials(QStringLiteral("old@mail.com"))),
              (SavedCredentials{QStringLiteral("pässwörd"), false}));
    EXPECT_FALSE(preferences()->contains(QStringLiteral("saved_password")));
}

// ---- The password cache guard -------------------------------------------------------------

TEST(PasswordCacheSwitch, ClearsOnSignOutAndOnAnotherUserOnly) {
    using Id = std::optional<QString>;
    // The first argument is the user after the change, the second the one before it. So (none, a)
    // is a sign-out and clears, (b, a) is a switch and clears, while (a, none) is a first sign-in
    // and (a, a) a token update.
    const Id a = QStringLiteral("a"), b = QStringLiteral("b"), none;
    EXPECT_FALSE(app::shouldClearPasswordCacheOnAuthSwitch(a, none));
    EXPECT_FALSE(app::shouldClearPasswordCacheOnAuthSwitch(none, none));
    EXPECT_TRUE(app::shouldClearPasswordCacheOnAuthSwitch(none, a));
    EXPECT_TRUE(app::shouldClearPasswordCacheOnAuthSwitch(b, a));
    EXPECT_FALSE(app::shouldClearPasswordCacheOnAuthSwitch(a, a));
}

// Drives the guard with a fake session on top of the same two stores. Each test chooses when to
// set the guard up, because a user who is already signed in at that moment is handled as an
// initial bind.
class PasswordCacheGuard : public RememberedAccounts {
protected:
    app_test::FakeSessionManager session;
    const QUuid userA = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
    const QUuid userB = QUuid::fromString(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"));
    // The form without braces is the one that appears in the guard's log lines and in the stored
    // binding.
    const QString idA = userA.toString(QUuid::WithoutBraces);
    const QString idB = userB.toString(QUuid::WithoutBraces);
    app::AuthPasswordCacheGuard *guard = nullptr;

    // Keeps the guard's own lines, so messages from the storage or elsewhere can't disturb the
    // exact comparisons.
    QStringList guardLines() const {
        return log->lines().filter(QStringLiteral("[AuthCacheGuard]"));
    }
    // Waits until the guard has finished the work queued so far. The guard must have been set up
    // first, since the condition calls through the pointer.
    void settle() {
        ASSERT_TRUE(waitUntil([this] { return guard->isIdle(); }));
    }
};

TEST_F(PasswordCacheGuard, TasksRunOneAfterAnotherAndAFailureDoesNotStopTheChain) {
    save(QStringLiteral("a@x.com"), QStringLiteral("secret-a"), true);
    // Forgets the call made by the save, so the list at the end holds just what the guard asked
    // for.
    secure->calls.clear();
    // Set after the save. From here on a store call doesn't finish at once, so later guard tasks
    // are queued while an earlier one is still under way.
    secure->asynchronous = true;
    session.signIn(userA, QStringLiteral("t1"));
    guard = app::setupAuthPasswordCacheGuard(session, storage);
    // All queued before the first has finished.
    session.refresh(QStringLiteral("t2"));
    // Aimed at the clear that the switch from A to B is about to queue. The two binds before it
    // only read and are not touched.
    secure->failNext = QStringLiteral("remove acct:a@x.com:password");
    session.signIn(userB);
    EXPECT_FALSE(guard->isIdle());
    settle();

    // Four tasks in the order they were queued: the initial bind for A, the bind after the token
    // update, the clear that is refused, and the bind for B, which runs in spite of the failure.
    EXPECT_EQ(guardLines(),
              QStringList({
                  QStringLiteral("[AuthCacheGuard] initial bind applied for authUserId=") + idA,
                  QStringLiteral("[AuthCacheGuard] password cache bound to authUserId=") + idA,
                  QStringLiteral("[AuthCacheGuard] guard task failed: secure store refused: "
                                 "remove acct:a@x.com:password"),
                  QStringLiteral("[AuthCacheGuard] password cache bound to authUserId=") + idB,
              }));
    EXPECT_EQ(secure->maxActive, 1) << "two guard tasks overlapped";
    // Each bind reads the password to learn whether there is one to bind, and the clear removes
    // it: read, read, remove, read.
    EXPECT_EQ(secure->calls, QStringList({
                                 QStringLiteral("read acct:a@x.com:password"),
                                 QStringLiteral("read acct:a@x.com:password"),
                                 QStringLiteral("remove acct:a@x.com:password"),
                                 QStringLiteral("read acct:a@x.com:password"),
                             }));
    // The clear failed before it touched the flags, so the last bind holds.
    EXPECT_EQ(preference(QStringLiteral("acct:a@x.com:auth_user_id")).toString(), idB);
}

TEST_F(PasswordCacheGuard, SignOutClearsOnlyTheMostRecentAccount) {
    save(QStringLiteral("a@x.com"), QStringLiteral("secret-a"), true);
    save(QStringLiteral("b@x.com"), QStringLiteral("secret-b"), true);
    // Nobody is signed in yet, so the sign-in of B that follows is a session change and not the
    // initial bind.
    guard = app::setupAuthPasswordCacheGuard(session, storage);
    session.signIn(userB);
    settle();
    EXPECT_EQ(preference(QStringLiteral("acct:b@x.com:auth_user_id")).toString(), idB);

    session.signOut();
    settle();
    EXPECT_EQ(guardLines().last(), QStringLiteral("[AuthCacheGuard] account switched: ") + idB +
                                       QStringLiteral(" -> null, password cache cleared."));
    // The clear takes the password and the flag but leaves the account in the list, which is why
    // there still are credentials to return.
    EXPECT_EQ(awaitTask(storage->getAccountCredentials(QStringLiteral("b@x.com"))),
              (SavedCredentials{std::nullopt, false}));
    EXPECT_FALSE(preferences()->contains(QStringLiteral("acct:b@x.com:auth_user_id")));
    EXPECT_EQ(awaitTask(storage->getAccountCredentials(QStringLiteral("a@x.com"))),
              (SavedCredentials{QStringLiteral("secret-a"), true}));
    EXPECT_EQ(awaitTask(storage->getSavedAccounts()).size(), 2);
}

TEST_F(PasswordCacheGuard, ASecondUserSigningInClearsThenBinds) {
    save(QStringLiteral("a@x.com"), QStringLiteral("secret-a"), true);
    session.signIn(userA);
    guard = app::setupAuthPasswordCacheGuard(session, storage);
    settle();
    ASSERT_EQ(preference(QStringLiteral("acct:a@x.com:auth_user_id")).toString(), idA);
    // Drops the read of the initial bind, so the list below belongs to the switch alone.
    secure->calls.clear();

    session.signIn(userB);
    settle();
    EXPECT_EQ(guardLines(),
              QStringList({
                  QStringLiteral("[AuthCacheGuard] initial bind applied for authUserId=") + idA,
                  QStringLiteral("[AuthCacheGuard] account switched: ") + idA +
                      QStringLiteral(" -> ") + idB + QStringLiteral(", password cache cleared."),
              }));
    // The clear ran first, so the bind found nothing to bind.
    EXPECT_EQ(secure->calls, QStringList(QStringLiteral("remove acct:a@x.com:password")));
    EXPECT_FALSE(preferences()->contains(QStringLiteral("acct:a@x.com:auth_user_id")));
    // The clear also turned the flag off. That is why the bind for B stopped without even reading
    // the password.
    EXPECT_FALSE(preference(QStringLiteral("acct:a@x.com:remember")).toBool());

    // B's own sign-in attempt with "remember" is bound at B's next session change.
    save(QStringLiteral("b@x.com"), QStringLiteral("secret-b"), true);
    session.refresh(QStringLiteral("t3"));
    settle();
    EXPECT_EQ(guardLines().last(),
              QStringLiteral("[AuthCacheGuard] password cache bound to authUserId=") + idB);
    EXPECT_EQ(preference(QStringLiteral("acct:b@x.com:auth_user_id")).toString(), idB);
}

TEST_F(PasswordCacheGuard, NobodySignedInAtSetUpBindsNothingAndClearsNothing) {
    save(QStringLiteral("a@x.com"), QStringLiteral("secret-a"), true);
    // Forgets the write made by the save, so an empty list at the end means that the guard left
    // the store alone.
    secure->calls.clear();
    guard = app::setupAuthPasswordCacheGuard(session, storage);
    settle();
    session.signOut();  // a change that keeps nobody signed in
    settle();
    EXPECT_TRUE(guardLines().isEmpty());
    EXPECT_TRUE(secure->calls.isEmpty());
    // The entry still holds the encoded password written by the save.
    EXPECT_EQ(securePassword(QStringLiteral("a@x.com")),
              app::encodeStoredPassword(QStringLiteral("secret-a")));
}

}  // namespace
