#pragma once

// The signed-in user's contacts as the server lists them; the social tab and the seat dialog
// watch them, and an accepted friend request marks them stale.

#include "lib/state/async.h"

#include <QList>

#include <memory>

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

    friend bool operator==(const SocializesState &, const SocializesState &) = default;

private:
    QList<ContactPtr> contacts_;
    bool contactInited_ = false;
};

class Socializes : public state::AsyncNotifier<SocializesState> {
public:
    // Empty and not loaded, until the next build fetches them.
    void resetContacts();

protected:
    QCoro::Task<SocializesState> buildAsync(state::Ref &ref) override;
};

inline const state::NotifierProvider<Socializes> socializesProvider("socializesProvider",
                                                                    state::Lifetime::autoDispose);

}  // namespace contacts
