/*
 * Loads the user's contacts and splits them into authors and learners when asked. Two paths fill
 * the list, the provider's build and a reset that empties it and fetches again, and both take a
 * number from the counter fetch_. A fetched list is stored only while its number is the latest, so
 * a slow older answer cannot overwrite a newer one.
 */
#include "services/contacts/socializes.h"

#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/user/user.h"
#include "services/contacts/signed_in_user.h"
#include "services/core/core_providers.h"

namespace contacts {

// A contact without its contacted record counts as neither author nor learner.
bool isAuthorContact(const protocol::Contact &contact) {
    return contact.contacted && contact.contacted->authorId.has_value();
}

bool isLearnerContact(const protocol::Contact &contact) {
    return contact.contacted && !contact.contacted->authorId.has_value();
}

namespace {

// Throws while no data is held, so callers can tell that from an empty result. Keeps the order and
// drops null entries.
template <class Keep>
QList<ContactPtr> contactsWhere(const state::AsyncValue<SocializesState> &value, Keep keep) {
    if (!value.hasData() || !value.value())
        throw SocializesStateNotLoaded();
    QList<ContactPtr> kept;
    for (const ContactPtr &contact : value.value()->contacts())
        if (contact && keep(*contact))
            kept << contact;
    return kept;
}

}  // namespace

QList<ContactPtr> Socializes::authors() const {
    return contactsWhere(state(), isAuthorContact);
}

QList<ContactPtr> Socializes::students() const {
    return contactsWhere(state(), isLearnerContact);
}

void Socializes::resetContacts() {
    // Outdates the fetches still running: if the build took 4, this takes 5, and the answer to 4
    // is discarded.
    const int fetch = ++fetch_;
    setState(state::AsyncValue<SocializesState>::data(SocializesState({}, false)));
    // Nobody awaits this task, so refetch turns a failed fetch into an error state itself; the
    // shared pointer keeps the notifier alive until it ends.
    refetch(std::static_pointer_cast<Socializes>(shared_from_this()), fetch);
}

QCoro::Task<> Socializes::refetch(std::shared_ptr<Socializes> self, int fetch) {
    QList<ContactPtr> fetched;
    try {
        const std::shared_ptr<protocol::Client> client = self->ref().read(app::clientProvider);
        fetched = co_await client->socialize.getContactsFromDatabase();
    } catch (...) {
        if (self->fetch_ == fetch && self->mounted())
            self->setState(state::AsyncValue<SocializesState>::error(std::current_exception(), {},
                                                                     self->state().value()));
        co_return;
    }
    if (self->fetch_ == fetch && self->mounted())
        self->setState(
            state::AsyncValue<SocializesState>::data(SocializesState(std::move(fetched), true)));
}

QCoro::Task<SocializesState> Socializes::buildAsync(state::Ref &ref) {
    const int fetch = ++fetch_;
    // Watched before the wait, so a change of user during the fetch also leads to a new build.
    ref.watch(signedInUserIdProvider);
    const std::shared_ptr<protocol::Client> client = ref.read(app::clientProvider);
    QList<ContactPtr> fetched = co_await client->socialize.getContactsFromDatabase();
    // A reset since this build started holds the newer answer.
    if (fetch != fetch_)
        co_return state().value().value_or(SocializesState());
    co_return SocializesState(std::move(fetched), true);
}

}  // namespace contacts
