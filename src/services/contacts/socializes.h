#pragma once

// The signed-in user's contacts as the server lists them; the social tab and the seat dialog
// watch them, and an accepted friend request marks them stale.

#include "lib/state/async.h"

#include <QList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace protocol {
struct Contact;
}

namespace contacts {

using ContactPtr = std::shared_ptr<protocol::Contact>;

class SocializesState {
public:
    SocializesState() = default;
    SocializesState(QList<ContactPtr> contacts, bool contactInited)
        : contacts_(std::move(contacts))
        , contactInited_(contactInited) {}

    const QList<ContactPtr> &contacts() const { return contacts_; }
    // Loaded since the last reset.
    bool contactInited() const { return contactInited_; }

    SocializesState copyWith(std::optional<QList<ContactPtr>> contacts = std::nullopt,
                             std::optional<bool> contactInited = std::nullopt) const {
        return SocializesState(contacts ? std::move(*contacts) : contacts_,
                               contactInited.value_or(contactInited_));
    }

    friend bool operator==(const SocializesState &, const SocializesState &) = default;

private:
    QList<ContactPtr> contacts_;
    bool contactInited_ = false;
};

// Raised by the contact lists while the contacts are loading or failed.
class SocializesStateNotLoaded : public std::logic_error {
public:
    SocializesStateNotLoaded()
        : std::logic_error("The contacts are not loaded") {}
};

// A contact whose other user is absent is in neither list.
bool isAuthorContact(const protocol::Contact &contact);
bool isLearnerContact(const protocol::Contact &contact);

class Socializes : public state::AsyncNotifier<SocializesState> {
public:
    // The contacts whose user is an author, then those whose user is not, in list order. Throw
    // SocializesStateNotLoaded unless the state holds data.
    QList<ContactPtr> authors() const;
    QList<ContactPtr> students() const;

    // Empty and not loaded at once, then fetched again: the list a friend acceptance made stale
    // must not wait for the tab to be left and entered again.
    void resetContacts();

protected:
    QCoro::Task<SocializesState> buildAsync(state::Ref &ref) override;

private:
    static QCoro::Task<> refetch(std::shared_ptr<Socializes> self, int fetch);

    // Each build and each reset starts a fetch; only the latest may store its answer.
    int fetch_ = 0;
};

inline const state::NotifierProvider<Socializes> socializesProvider("socializesProvider",
                                                                    state::Lifetime::autoDispose);

}  // namespace contacts
