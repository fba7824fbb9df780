#pragma once

// The friend requests of the signed-in user ("/friend-requests"): one tile per request with the
// sender, the message (one line, or in full), and "同意" for a request to this user that is not
// accepted yet, "已添加" once it is, or an outward arrow for one the user sent.

#include "lib/state_widgets/consumer.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QStackedLayout;
class QVBoxLayout;

namespace protocol {
struct FriendRequest;
}

namespace social {

class FriendRequestTile;

class AddFriendRequestPage : public QWidget {
    Q_OBJECT

public:
    explicit AddFriendRequestPage(QWidget *parent = nullptr);

    // The tiles shown, in list order; empty unless the list shows.
    QList<FriendRequestTile *> tiles() const;

private:
    enum class Shown { none, loading, error, empty, list };

    void refresh();
    void display(Shown kind, QWidget *view);
    void accept(const std::shared_ptr<protocol::FriendRequest> &request);

    state::Consumer consumer_;
    QStackedLayout *body_;
    Shown shown_ = Shown::none;
    QWidget *view_ = nullptr;
    QVBoxLayout *tileColumn_ = nullptr;
    std::vector<FriendRequestTile *> tiles_;
};

// One request; its parts are updated in place when the state changes.
class FriendRequestTile : public QWidget {
    Q_OBJECT

public:
    enum class Action { accept, accepting, accepted, sent };

    explicit FriendRequestTile(QWidget *parent = nullptr);
    ~FriendRequestTile() override;

    void setRequest(const std::shared_ptr<protocol::FriendRequest> &request, bool expanded,
                    Action action);
    QString title() const;
    QString message() const;
    bool expanded() const { return expanded_; }
    Action action() const { return action_; }

signals:
    void toggleRequested();
    void acceptRequested();

private:
    void updateToggle();

    class Parts;
    std::unique_ptr<Parts> parts_;
    std::shared_ptr<protocol::FriendRequest> request_;
    bool expanded_ = false;
    std::optional<Action> shownAction_;
    Action action_ = Action::sent;
};

}  // namespace social
