#pragma once

// The sheet where a user searches another user and sends them a friend request with a
// verification message.

#include "lib/state_widgets/consumer.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QStackedLayout;

namespace ui {
class Button;
class TextField;
}  // namespace ui

namespace social {

class AddContactSheet : public QWidget {
    Q_OBJECT

public:
    explicit AddContactSheet(QWidget *parent = nullptr);

    // Tall enough for the search and a found user's card whatever the result shows.
    QSize sizeHint() const override;

    ui::TextField *searchField() const { return search_; }
    ui::Button *searchButton() const { return searchButton_; }
    // What the result area shows: "loading", "prompt", "failed", "notFound" or "found".
    QString shown() const { return shown_; }
    // The found user's "添加好友", while one shows.
    ui::Button *addButton() const { return addButton_; }

    // Opens the message dialog for the found user, the message emptied first.
    QCoro::Task<> openMessageDialog();

private:
    void refresh();

    state::Consumer consumer_;
    ui::TextField *search_;
    ui::Button *searchButton_;
    QStackedLayout *result_;
    QWidget *resultView_ = nullptr;
    ui::Button *addButton_ = nullptr;
    QString shown_;
    const void *shownUser_ = nullptr;
    bool shownSending_ = false;
};

// The message dialog's body: the "验证消息" field and "发送好友请求" for the found user.
class FriendRequestMessageView : public QWidget {
    Q_OBJECT

public:
    explicit FriendRequestMessageView(QWidget *parent = nullptr);

    ui::TextField *messageField() const { return message_; }
    ui::Button *sendButton() const { return send_; }

private:
    void refresh();
    void sendEnded(bool taken);

    state::Consumer consumer_;
    ui::TextField *message_;
    ui::Button *send_;
    // A request from this dialog is on its way or was taken by the server.
    bool sent_ = false;
};

}  // namespace social
