// The contacts as the social tab and the seat dialog read them: fetched, split into authors and
// learners, and fetched again after a reset.

#include "contacts_fixture.h"
#include "services/contacts/socializes.h"

namespace {

using namespace contacts_fixture;

// Passing null builds a contact whose user is absent, with contactedId left unset as well.
std::shared_ptr<protocol::Contact> contactRecord(std::int64_t id,
                                                 std::shared_ptr<protocol::User> contacted) {
    auto contact = std::make_shared<protocol::Contact>();
    contact->id = id;
    contact->contactById = meId;
    // The id must be read before the pointer is moved below, since the move leaves contacted
    // empty.
    if (contacted)
        contact->contactedId = contacted->id.value_or(QUuid());
    contact->contacted = std::move(contacted);
    return contact;
}

// An authorId is what makes a user an author here; its value does not matter, so a random one will
// do.
std::shared_ptr<protocol::User> authorUser(const QUuid &id, const QString &name) {
    auto user = userRecord(id, name);
    user->authorId = QUuid::createUuid();
    return user;
}

// A contact without an id shows as -1 instead of being skipped, so the length of the list stays
// true.
QList<std::int64_t> contactIds(const QList<contacts::ContactPtr> &list) {
    QList<std::int64_t> ids;
    for (const auto &contact : list)
        ids << contact->id.value_or(-1);
    return ids;
}

class SocializesTest : public ::testing::Test {
protected:
    const state::AsyncValue<contacts::SocializesState> &contactsValue() {
        return scope.root->read(contacts::socializesProvider);
    }
    contacts::Socializes &notifier() { return scope.root->notifier(contacts::socializesProvider); }
    // Both conditions are needed: after a reset the state has data at once, but contactInited()
    // stays false until the answer is stored.
    bool loaded() {
        return waitUntil(
            [&] { return contactsValue().hasData() && contactsValue().value()->contactInited(); });
    }
    void serve(const QList<std::shared_ptr<protocol::Contact>> &list) {
        scope.server.replyAlways("socialize", "getContactsFromDatabase",
                                 {.body = listBody<protocol::Contact>(list)});
    }

    ContactsScope scope;
};

// Contact 3 has no user, so it stays in the full list but belongs to neither half. Both halves
// keep the order of the server's list.
TEST_F(SocializesTest, SplitsTheContactsByTheirUserInListOrder) {
    serve({contactRecord(1, userRecord(QUuid::createUuid(), QStringLiteral("学生甲"))),
           contactRecord(2, authorUser(QUuid::createUuid(), QStringLiteral("作者甲"))),
           contactRecord(3, nullptr),
           contactRecord(4, userRecord(QUuid::createUuid(), QStringLiteral("学生乙"))),
           contactRecord(5, authorUser(QUuid::createUuid(), QStringLiteral("作者乙")))});
    scope.keep(contacts::socializesProvider);
    ASSERT_TRUE(loaded());
    // The whole log of this call is compared, so a second fetch would fail here too.
    EXPECT_EQ(scope.bodies(QStringLiteral("getContactsFromDatabase")),
              QList<QByteArray>{QByteArray(R"({"method":"getContactsFromDatabase"})")});
    EXPECT_EQ(contactIds(contactsValue().value()->contacts()),
              (QList<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(contactIds(notifier().students()), (QList<std::int64_t>{1, 4}));
    EXPECT_EQ(contactIds(notifier().authors()), (QList<std::int64_t>{2, 5}));
}

TEST_F(SocializesTest, TheListsNeedLoadedContacts) {
    scope.server.replyAlways("socialize", "getContactsFromDatabase", {.status = 500, .body = "{}"});
    scope.keep(contacts::socializesProvider);
    // No event loop has run since the provider was kept, so the fetch can't have finished yet.
    // Asking for a half throws instead of returning an empty list that would look like having no
    // contacts.
    EXPECT_THROW(notifier().authors(), contacts::SocializesStateNotLoaded) << "while loading";
    ASSERT_TRUE(waitUntil([&] { return contactsValue().hasError(); }));
    EXPECT_THROW(notifier().students(), contacts::SocializesStateNotLoaded) << "after a failure";
}

// A reset has two steps: the state is emptied at once, then a fetch starts by itself. The held
// reply keeps them apart, so each can be checked.
TEST_F(SocializesTest, AResetShowsNothingLoadedThenFetchesAgainAtOnce) {
    serve({contactRecord(1, userRecord(QUuid::createUuid(), QStringLiteral("学生甲")))});
    scope.keep(contacts::socializesProvider);
    ASSERT_TRUE(loaded());
    scope.server.replyAlways(
        "socialize", "getContactsFromDatabase",
        {.body = listBody<protocol::Contact>(
             {contactRecord(1, userRecord(friendId, QStringLiteral("学生甲"))),
              contactRecord(2, userRecord(otherUserId, QStringLiteral("新朋友")))}),
         .held = true});

    notifier().resetContacts();
    // Checked without waiting, so resetContacts() must have replaced the state before it returned,
    // with data that is empty and not initialized rather than with a loading state.
    ASSERT_TRUE(contactsValue().hasData());
    EXPECT_FALSE(contactsValue().value()->contactInited());
    EXPECT_TRUE(contactsValue().value()->contacts().isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        return scope.calls(QStringLiteral("getContactsFromDatabase")) == 2;
    })) << "the reset fetches again without a rebuild";
    // Pending events get a chance to run, so a state stored too early would show in the next
    // check.
    test_support::drainEvents();
    EXPECT_FALSE(contactsValue().value()->contactInited()) << "nothing stored before the answer";

    scope.server.releaseHeld();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(contactIds(notifier().students()), (QList<std::int64_t>{1, 2}));
    // Still two: storing the answer must not set off another fetch.
    EXPECT_EQ(scope.calls(QStringLiteral("getContactsFromDatabase")), 2);
}

// The reset has already put an empty state with data in place, so the failure must replace it;
// otherwise readers would wait for contacts that never come.
TEST_F(SocializesTest, AFailedRefetchIsAnError) {
    serve({contactRecord(1, userRecord(friendId, QStringLiteral("学生甲")))});
    scope.keep(contacts::socializesProvider);
    ASSERT_TRUE(loaded());
    scope.server.replyAlways("socialize", "getContactsFromDatabase", {.status = 500, .body = "{}"});
    notifier().resetContacts();
    ASSERT_TRUE(waitUntil([&] { return contactsValue().hasError(); }));
    // One call for the first load and one for the reset: the failure has not led to another try by
    // the time the error shows.
    EXPECT_EQ(scope.calls(QStringLiteral("getContactsFromDatabase")), 2);
}

}  // namespace
