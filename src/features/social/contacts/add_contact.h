#pragma once

// The add-contact sheet's state: the user searched for and the friend request sent to them.

#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class QWidget;

namespace protocol {
struct User;
}

namespace social {

class TextController;

using UserPtr = std::shared_ptr<protocol::User>;

class AddContactState {
public:
    AddContactState() = default;
    AddContactState(bool searched, UserPtr searchedUser, QString messageText, bool loading,
                    bool sendingRequest, QString searchFailure = {})
        : searched_(searched)
        , searchedUser_(std::move(searchedUser))
        , messageText_(std::move(messageText))
        , loading_(loading)
        , sendingRequest_(sendingRequest)
        , searchFailure_(std::move(searchFailure)) {}

    // A search has finished at least once.
    bool searched() const { return searched_; }
    // None when the last search found nobody.
    const UserPtr &searchedUser() const { return searchedUser_; }
    const QString &messageText() const { return messageText_; }
    bool loading() const { return loading_; }
    bool sendingRequest() const { return sendingRequest_; }
    // What the last search's failure says to the user; empty when it did not fail.
    const QString &searchFailure() const { return searchFailure_; }

    struct Changes {
        std::optional<bool> searched;
        // Given as nullptr: found nobody.
        std::optional<UserPtr> searchedUser;
        std::optional<QString> messageText;
        std::optional<bool> loading;
        std::optional<bool> sendingRequest;
        std::optional<QString> searchFailure;
    };
    AddContactState copyWith(const Changes &changes) const {
        return AddContactState(
            changes.searched.value_or(searched_), changes.searchedUser.value_or(searchedUser_),
            changes.messageText.value_or(messageText_), changes.loading.value_or(loading_),
            changes.sendingRequest.value_or(sendingRequest_),
            changes.searchFailure.value_or(searchFailure_));
    }

    // The user record compares by identity.
    friend bool operator==(const AddContactState &, const AddContactState &) = default;

private:
    bool searched_ = false;
    UserPtr searchedUser_;
    QString messageText_;
    bool loading_ = false;
    bool sendingRequest_ = false;
    QString searchFailure_;
};

class AddContact : public state::Notifier<AddContactState>,
                   public std::enable_shared_from_this<AddContact> {
public:
    // Both live as long as the notifier; valid after its first build.
    TextController *searchController() const { return searchController_.get(); }
    TextController *messageController() const { return messageController_.get(); }

    // Searches the search field's text as typed. Each search replaces the last one's answer: a
    // failure leaves no user found, keeps its message in the state and goes to the error
    // handler (tag "AddContact.searchUser") in `context`.
    QCoro::Task<> searchUser(QPointer<QWidget> context = {});
    // One request at a time; toasts in `context`. True once the server took the request; a
    // failure other than the server's refusal is passed on to the caller.
    QCoro::Task<bool> sendFriendRequest(QUuid sendToUserId, QString message,
                                        QPointer<QWidget> context);

protected:
    AddContactState build(state::Ref &ref) override;

private:
    void _onMessageChanged();
    void forgetControllers();

    std::unique_ptr<TextController> searchController_;
    std::unique_ptr<TextController> messageController_;
    QMetaObject::Connection messageConnection_;
    bool disposed_ = false;
};

inline const state::NotifierProvider<AddContact> addContactProvider("addContactProvider",
                                                                    state::Lifetime::autoDispose);

}  // namespace social
