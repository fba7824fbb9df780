#include "app/later/social_services.h"

#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "services/session/session_manager.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>

namespace app {

namespace {

QCoro::AsyncGenerator<std::shared_ptr<protocol::ContactEvent>>
contactEvents(std::shared_ptr<protocol::Client> client, std::shared_ptr<SessionManager> session) {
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
        const std::shared_ptr<SessionManager> session = ref.read(sessionManagerProvider);
        // Signing out ends the subscription; signing in starts it again (the user state does).
        QObject::connect(session.get(), &SessionManager::changed, ref.lifetime(), [&ref, session] {
            if (!session->isSignedIn())
                ref.invalidateSelf();
        });
        return contactEvents(ref.read(clientProvider), session);
    });

const state::FutureProvider<std::int64_t> unreadNotificationCountProvider(
    "unreadNotificationCountProvider", [](state::Ref &ref) -> QCoro::Task<std::int64_t> {
        const UserValue &user = ref.watch(userStateProvider);
        const std::shared_ptr<protocol::Client> client = ref.read(clientProvider);
        if (!ref.read(sessionManagerProvider)->isSignedIn() || !user.hasValue() || !*user.value())
            co_return 0;
        co_return co_await client->notification.getUnreadCount();
    });

QCoro::Task<> showModerationStatusDialog(QWidget *context, std::int64_t spectrumProductId, bool) {
    const DialogBuilder builder = [spectrumProductId](QWidget *window) -> ui::Overlay * {
        auto *dialog = new ui::Dialog(window, QStringLiteral("ModerationStatusDialog"),
                                      ui::plainLabel(QString::number(spectrumProductId)));
        dialog->setObjectName(QStringLiteral("ModerationStatusDialog"));
        dialog->addAction(QStringLiteral("关闭"), ui::ButtonVariant::primary);
        return dialog;
    };
    co_await showAppDialog(context, builder);
}

}  // namespace app
