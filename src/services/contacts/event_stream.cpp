#include "services/contacts/event_stream.h"

#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "services/session/session_manager.h"

namespace contacts {

namespace {

QCoro::AsyncGenerator<std::shared_ptr<protocol::ContactEvent>>
contactEvents(std::shared_ptr<protocol::Client> client,
              std::shared_ptr<app::SessionManager> session) {
    while (session->isSignedIn()) {
        try {
            auto stream = client->socialize.subscribe();
            auto event = co_await stream.begin();
            while (event != stream.end()) {
                co_yield *event;
                co_await ++event;
            }
        } catch (...) {
            // A broken subscription is taken up again below, while still signed in.
        }
        if (!session->isSignedIn())
            break;
        co_await state::delay(contactStreamRetryDelay);
    }
}

}  // namespace

const state::StreamProvider<std::shared_ptr<protocol::ContactEvent>>
    eventStreamProvider("eventStreamProvider", [](state::Ref &ref) {
        const std::shared_ptr<app::SessionManager> session = ref.read(app::sessionManagerProvider);
        // Signing out ends the subscription; signing in starts it again (the user state does).
        QObject::connect(session.get(), &app::SessionManager::changed, ref.lifetime(),
                         [&ref, session] {
                             if (!session->isSignedIn())
                                 ref.invalidateSelf();
                         });
        return contactEvents(ref.read(app::clientProvider), session);
    });

}  // namespace contacts
