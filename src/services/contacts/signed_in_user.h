#pragma once

// The id of the signed-in user as the session holds it, changing only when the user changes:
// the per-user social states rebuild on it, so a second account never sees the first's.

#include "lib/state/async_value.h"
#include "lib/state/state.h"

#include <QUuid>

#include <optional>

namespace contacts {

class SignedInUserId : public state::Notifier<std::optional<QUuid>> {
protected:
    std::optional<QUuid> build(state::Ref &ref) override;
};

// None while nobody is signed in.
inline const state::NotifierProvider<SignedInUserId>
    signedInUserIdProvider("signedInUserIdProvider");

}  // namespace contacts

namespace contacts {

// Called from an asynchronous notifier's build: when the signed-in user changes, the notifier
// drops what it holds, so that no previous value is carried into the next user's load, and
// builds again.
template <class T>
void rebuildForEachUser(state::Ref &ref, state::Notifier<state::AsyncValue<T>> &notifier) {
    ref.listen(signedInUserIdProvider, [&ref, &notifier](const auto *, const auto &) {
        notifier.setState(state::AsyncValue<T>::loading());
        ref.invalidateSelf();
    });
}

}  // namespace contacts
