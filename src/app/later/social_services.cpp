/*
 * Gives the home an unread count, fetched through the client only for a signed-in user, and a
 * dialog that shows the product id as plain text above a single close action.
 */
#include "app/later/social_services.h"

#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "protocol/client/client.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "services/session/session_manager.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>

namespace app {

const state::FutureProvider<std::int64_t> unreadNotificationCountProvider(
    "unreadNotificationCountProvider", [](state::Ref &ref) -> QCoro::Task<std::int64_t> {
        // Only the user is watched, so a change of user runs this again; the client and the
        // session manager are merely read.
        const UserValue &user = ref.watch(userStateProvider);
        const std::shared_ptr<protocol::Client> client = ref.read(clientProvider);
        // hasValue() comes before the dereference: a user still loading, or loaded as null, counts
        // as 0 without a request.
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
