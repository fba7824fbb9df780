/*
 * Holds the state behind looking up a user and sending a friend request, along with the two text
 * inputs it owns. Message edits flow into the state through a signal, while the search text is
 * read only when a search starts. Both requests are coroutines that may still be waiting when the
 * notifier is disposed, so disposal drops the controllers and sets a flag that each coroutine
 * checks before it touches the state again. A sent request is also handed to the contacts request
 * list.
 */
#include "features/social/contacts/add_contact.h"

#include "features/social/contacts/text_controller.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/user/user.h"
#include "protocol/shared/shared.h"
#include "services/contacts/request.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/error_display.h"

#include <QWidget>

namespace social {

AddContactState AddContact::build(state::Ref &ref) {
    if (!searchController_)
        searchController_ = std::make_unique<TextController>();
    if (!messageController_)
        messageController_ = std::make_unique<TextController>();
    // Detached first, so a rebuild never attaches it twice.
    QObject::disconnect(messageConnection_);
    messageConnection_ =
        QObject::connect(messageController_.get(), &TextController::textChanged,
                         messageController_.get(), [this] { _onMessageChanged(); });
    ref.onDispose([this] { forgetControllers(); });
    return AddContactState();
}

void AddContact::forgetControllers() {
    QObject::disconnect(messageConnection_);
    searchController_.reset();
    messageController_.reset();
    disposed_ = true;
}

void AddContact::_onMessageChanged() {
    setState(state().copyWith({.messageText = messageController_->text()}));
}

QCoro::Task<> AddContact::searchUser(QPointer<QWidget> context) {
    // Keeps this object alive while the coroutine is suspended, even if its other owners let go.
    const auto self = shared_from_this();
    if (disposed_ || !searchController_)
        co_return;
    setState(state().copyWith({.loading = true, .searchFailure = QString()}));
    const QString value = searchController_->text();
    const std::shared_ptr<protocol::Client> client = ref().read(app::clientProvider);
    UserPtr found;
    std::exception_ptr failure;
    try {
        found = co_await client->socialize.searchUser(value);
    } catch (...) {
        // Kept for later, so the disposal check comes before the failure is written to the state
        // or shown.
        failure = std::current_exception();
    }
    if (disposed_)
        co_return;
    if (failure) {
        const std::shared_ptr<app::AppException> error = app::ErrorHandler::classify(failure);
        setState(state().copyWith({.searched = true,
                                   .searchedUser = UserPtr(),
                                   .loading = false,
                                   .searchFailure = error->userMessage()}));
        // The widget may have been destroyed during the wait, in which case the pointer is null
        // and no display is passed.
        app::WidgetErrorDisplay display(context);
        app::ErrorHandler::handleAppException(*error, QStringLiteral("AddContact.searchUser"),
                                              context ? &display : nullptr);
        co_return;
    }
    setState(state().copyWith({.searched = true, .searchedUser = found, .loading = false}));
}

// Gives true once the request is sent, and false when the server refuses it, when another send is
// running or after disposal. Any other failure is rethrown to the caller, unlike in a search,
// which reports its own.
QCoro::Task<bool> AddContact::sendFriendRequest(QUuid sendToUserId, QString message,
                                                QPointer<QWidget> context) {
    const auto self = shared_from_this();
    if (disposed_ || state().sendingRequest())
        co_return false;
    setState(state().copyWith({.sendingRequest = true}));
    const std::shared_ptr<protocol::Client> client = ref().read(app::clientProvider);
    // Taken before the wait, so that the list can still be updated if this object is disposed
    // meanwhile.
    const std::shared_ptr<state::Container> container = ref().container();
    std::shared_ptr<protocol::FriendRequest> sent;
    std::exception_ptr failure;
    bool refused = false;
    try {
        sent = co_await client->socialize.sendFriendRequest(sendToUserId, message);
    } catch (const protocol::ServerException &refusal) {
        refused = true;
        app::showThemedToast(context, QStringLiteral("发送失败"), refusal.message);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!refused && !failure) {
        app::showThemedToast(context, QStringLiteral("请求已发送"),
                             QStringLiteral("好友请求已发送成功"));
        // An answer without a request leaves the list as it is.
        if (sent && container && !container->disposed() &&
            container->holds(contacts::requestProvider)) {
            try {
                container->notifier(contacts::requestProvider).addFriendRequest(sent);
            } catch (const contacts::RequestStateNotLoaded &) {
                // The list still loading fetches the request with the rest.
            }
        }
    }
    // Cleared on success, refusal and failure alike, and before the rethrow; left set, it would
    // turn away every later send.
    if (!disposed_)
        setState(state().copyWith({.sendingRequest = false}));
    if (failure)
        std::rethrow_exception(failure);
    co_return !refused;
}

}  // namespace social
