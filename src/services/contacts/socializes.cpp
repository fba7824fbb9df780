#include "services/contacts/socializes.h"

#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "services/contacts/signed_in_user.h"
#include "services/core/core_providers.h"

namespace contacts {

void Socializes::resetContacts() {
    setState(state::AsyncValue<SocializesState>::data(SocializesState({}, false)));
}

QCoro::Task<SocializesState> Socializes::buildAsync(state::Ref &ref) {
    ref.watch(signedInUserIdProvider);
    const std::shared_ptr<protocol::Client> client = ref.read(app::clientProvider);
    co_return SocializesState(co_await client->socialize.getContactsFromDatabase(), true);
}

}  // namespace contacts
