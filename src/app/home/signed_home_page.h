#pragma once

// The home of a signed-in user ("/"): the role page until the user has a role, then the data,
// spectrum and social tabs. While it shows, contact events become toasts and an author meets
// the first-use manifesto once.

#include "lib/state_widgets/consumer.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QStackedLayout;

namespace protocol {
struct FriendRequest;
struct ContactEvent;
}  // namespace protocol

namespace ui {
class NavigationBar;
class IconButton;
class Scaffold;
}  // namespace ui

namespace app {

class ClientSwitch;

namespace detail {
// The header's menu button that opens the account panel in a sheet from the left.
ui::IconButton *accountMenuButton(QWidget *from);
}  // namespace detail

// Records the request's key (contacts::friendRequestEventKey) among the last 200 toasted; false
// when it was already there.
bool shouldShowFriendRequestToast(const protocol::FriendRequest &request);

// The spectrum tab: the account menu and, for an author, the author/learner switch over the
// author's workspace or the learner's list.
class EduClient : public QWidget {
    Q_OBJECT

public:
    explicit EduClient(QWidget *parent = nullptr);

private:
    void refresh();

    state::Consumer consumer_;
    QStackedLayout *stack_;
    ui::Scaffold *scaffold_ = nullptr;
    ClientSwitch *switch_ = nullptr;
    // -1 before the first build.
    int shownCanAuthor_ = -1;
    bool shownAuthorClient_ = false;
};

class SignedHomePage : public QWidget {
    Q_OBJECT

public:
    static constexpr int tabCount = 3;

    explicit SignedHomePage(QWidget *parent = nullptr);

    ui::NavigationBar *navigationBar() const { return bar_; }
    // The view of the current tab; none before the tabs show.
    QWidget *tabContent() const { return tab_; }

private:
    void refresh();
    void showContactEvent(const protocol::ContactEvent &event);
    QWidget *buildTabs();

    state::Consumer consumer_;
    QStackedLayout *stack_;
    QWidget *progress_;
    QWidget *error_ = nullptr;
    enum class HomeShown { nothing, loading, error, page };
    HomeShown shown_ = HomeShown::nothing;
    QWidget *rolePage_ = nullptr;
    ui::Scaffold *tabs_ = nullptr;
    ui::NavigationBar *bar_ = nullptr;
    QWidget *tab_ = nullptr;
    int tabIndex_ = -1;
    bool listening_ = false;
};

}  // namespace app
