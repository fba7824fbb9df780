/*
 * Shows a signed-in user's home and turns contact events into toasts. SignedHomePage::refresh()
 * puts one page of a stacked layout in front: progress or an error while the user is pending, the
 * role page while the user has no role, then the tabs. Controls do not switch views themselves:
 * the bar and the author switch write to providers, and the change comes back through refresh().
 * EduClient, the middle tab, works the same way on a smaller scale. Both classes make their first
 * refresh from the event loop, after construction.
 */
#include "app/home/signed_home_page.h"

#include "app/app.h"
#include "app/home/first_use_manifesto.h"
#include "app/home/pick_user_type_view.h"
#include "features/learning/viewer_client.h"
#include "features/social/socializes.h"
#include "features/spectrum_management/dashboard/data_page.h"
#include "features/spectrum_management/spectrum_list/spectrums_edit_pageview.h"
#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/toasts.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/features/user/user.h"
#include "services/contacts/event_stream.h"
#include "services/contacts/notifications.h"
#include "services/contacts/request.h"
#include "services/core/errors/error_text.h"
#include "services/core/user_display_name.h"
#include "services/learner/viewer_client_state.h"
#include "services/session/providers/session_providers.h"
#include "shared/account_panel/account_view.h"
#include "shared/moderation/moderation_status_dialog.h"
#include "widgets/commands/menu/app_menu_host.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/client_switch.h"
#include "widgets/shared/shown_body.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QPointer>
#include <QSet>
#include <QStackedLayout>
#include <QTimer>

#include <deque>

namespace app {

namespace {

// Bounds the memory of a long run; a request whose key has been dropped can be toasted again.
constexpr std::size_t shownFriendRequestLimit = 200;

// The keys of the friend requests toasted lately, for the whole run.
QSet<QString> &shownFriendRequestToastKeys() {
    // Static, so a home page built later in the same run still knows what an earlier one toasted.
    static QSet<QString> keys;
    return keys;
}
// The set answers whether a key is known and this queue tells which is oldest; both must change
// together.
std::deque<QString> &shownFriendRequestToastOrder() {
    static std::deque<QString> order;
    return order;
}

QWidget *centredProgress() {
    return ui::column(
               {ui::Stretch{}, {new ui::CircularProgress(), 0, Qt::AlignHCenter}, ui::Stretch{}})
        .widget();
}

// Either id is enough, and a null user has no role.
bool hasRole(const std::shared_ptr<protocol::User> &user) {
    return user && (user->authorId || user->viewerId);
}

// A user the state holds as data, else none.
std::shared_ptr<protocol::User> userOf(const UserValue &value) {
    // Null stands for loading, failure and a state without a user alike, so callers need a single
    // check.
    return value.hasData() && value.value() ? *value.value() : nullptr;
}

}  // namespace

// The button is created without a parent, and the caller places it in a header. The click is tied
// to the from widget, which also opens the sheet, so the connection ends with it.
ui::IconButton *detail::accountMenuButton(QWidget *from) {
    auto *menu = new ui::IconButton(ui::IconKind::menu);
    menu->setAccessibleName(QStringLiteral("账户"));
    QObject::connect(menu, &ui::Button::clicked, from, [from] {
        // The opener is a parameter and not a capture: a coroutine copies its parameters into its
        // frame, while captures would die with this temporary lambda.
        runDetached([](QPointer<QWidget> opener) -> QCoro::Task<> {
            if (opener)
                co_await showAppSheet([] { return new account_panel::AccountView(); }, opener,
                                      ui::SheetSide::left);
        }(from));
    });
    return menu;
}

// A repeated request does not move its key to the back, so keys leave in the order they were first
// seen.
bool shouldShowFriendRequestToast(const protocol::FriendRequest &request) {
    const QString key = contacts::friendRequestEventKey(request);
    QSet<QString> &keys = shownFriendRequestToastKeys();
    std::deque<QString> &order = shownFriendRequestToastOrder();
    if (keys.contains(key))
        return false;
    keys.insert(key);
    order.push_back(key);
    // The 201st key pushes out the first one, from the set as well as the queue.
    while (order.size() > shownFriendRequestLimit) {
        keys.remove(order.front());
        order.pop_front();
    }
    return true;
}

// ---- EduClient -------------------------------------------------------------------------------

EduClient::EduClient(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , stack_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("EduClient"));
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

// Rebuilds the header and body when the user gains or loses the author role; otherwise it keeps
// them and swaps at most the client below. A change of user data that affects neither leaves the
// open client and its state alone.
void EduClient::refresh() {
    const std::shared_ptr<protocol::User> user = userOf(consumer_.watch(userStateProvider));
    const bool author = consumer_.watch(isAuthorProvider);
    const bool canAuthor = user && user->authorId;
    // Both are needed: a user without an author id gets the learner's client even while
    // isAuthorProvider holds true.
    const bool authorClient = canAuthor && author;
    if (scaffold_ && int(canAuthor) == shownCanAuthor_) {
        // The switch stays and slides to the new value; only the client below changes.
        if (switch_)
            switch_->setValue(author);
        if (authorClient != shownAuthorClient_) {
            shownAuthorClient_ = authorClient;
            scaffold_->setBody(authorClient
                                   ? static_cast<QWidget *>(new spectrum_management::AuthorClient())
                                   : new learning::ViewerClient());
        }
        return;
    }
    shownCanAuthor_ = int(canAuthor);
    shownAuthorClient_ = authorClient;

    auto *scaffold = new ui::Scaffold();
    auto *header = new ui::Header();
    header->addLeading(detail::accountMenuButton(this));
    // The old switch goes away with the old scaffold, and a user who cannot author gets none, so
    // the pointer must not outlive this point.
    switch_ = nullptr;
    if (canAuthor) {
        // Writes the provider and leaves the body alone; the refresh that follows changes the
        // client.
        switch_ = new ClientSwitch(author, [this](bool value) {
            consumer_.container().notifier(isAuthorProvider).setState(value);
        });
        header->addTrailing(switch_);
    }
    scaffold->setHeader(header);
    if (authorClient)
        scaffold->setBody(new spectrum_management::AuthorClient());
    else
        scaffold->setBody(new learning::ViewerClient());
    stack_->addWidget(scaffold);
    stack_->setCurrentWidget(scaffold);
    // Removed after the new scaffold is in front, and through the event loop, so code still
    // running in the old one can finish.
    if (scaffold_)
        scaffold_->deleteLater();
    scaffold_ = scaffold;
}

// ---- SignedHomePage --------------------------------------------------------------------------

SignedHomePage::SignedHomePage(QWidget *parent)
    : QWidget(parent)
    // A refresh may build providers that settle at once (the unread count while signed out),
    // which must not happen inside a watcher's update: it runs on the next turn.
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { refresh(); }); })
    , stack_(new QStackedLayout(this))
    , progress_(centredProgress()) {
    setObjectName(QStringLiteral("SignedHomePage"));
    // The first widget of a stacked layout becomes current, so progress shows until the first
    // refresh.
    stack_->addWidget(progress_);
    // The provider scope is known once the page has its place.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

// Runs again for each watched change, so every step must cope with pages that already exist. The
// order matters: a pending user returns before the role is judged, and a missing role returns
// before the tabs are built.
void SignedHomePage::refresh() {
    // Listening again on a later refresh would toast each event twice.
    if (!listening_) {
        listening_ = true;
        // New values only: what the stream held before the home showed was not for it.
        consumer_.listen(contacts::eventStreamProvider, [this](const auto *, const auto &value) {
            if (value.hasData() && value.value() && *value.value())
                showContactEvent(**value.value());
        });
        // Once per change of user: a reload of the same user, registering a role included,
        // keeps its id.
        consumer_.listen(userStateProvider,
                         [this](const UserValue *previous, const UserValue &next) {
                             const std::shared_ptr<protocol::User> user = userOf(next);
                             if (!user)
                                 return;
                             // The earlier state is read without asking whether it is data, so a
                             // reloading state that still carries the old user counts as the same
                             // user.
                             const std::shared_ptr<protocol::User> before =
                                 previous && previous->value() ? *previous->value() : nullptr;
                             // Two users match when both have an id and the ids are equal; a
                             // missing id counts as a change.
                             if (before && before->id && user->id && *before->id == *user->id)
                                 return;
                             runDetached(detail::maybeShowFirstUseManifestoDialog(this, user));
                         });
    }
    // All three are watched ahead of the early returns, so each refresh watches the same set
    // whichever page it ends on.
    const UserValue &user = consumer_.watch(userStateProvider);
    const int index = consumer_.watch(signedHomePageIndexProvider);
    const auto &unread = consumer_.watch(contacts::unreadNotificationCountProvider);

    // Adds a page on its first showing and then just brings it forward, as setCurrentWidget needs
    // a widget the layout already holds.
    const auto show = [this](QWidget *page) {
        if (stack_->indexOf(page) < 0)
            stack_->addWidget(page);
        stack_->setCurrentWidget(page);
    };
    const bool pending = showPendingValue(
        user, !user.isLoading(), shown_, HomeShown::error, HomeShown::loading,
        [this] { consumer_.container().invalidate(userStateProvider); },
        [&](HomeShown kind, QWidget *view) {
            // The view handed in is dropped in favour of the one progress page the stack already
            // holds, so repeated loading adds no pages.
            if (kind == HomeShown::loading) {
                delete view;
                view = progress_;
                // The role page comes back as a new page after a registration.
                if (rolePage_)
                    std::exchange(rolePage_, nullptr)->deleteLater();
            } else {
                if (error_)
                    error_->deleteLater();
                error_ = view;
            }
            shown_ = kind;
            show(view);
        });
    // Tabs built earlier stay in the stack behind the progress or error page, so a reload returns
    // to the same tab view.
    if (pending)
        return;
    shown_ = HomeShown::page;
    if (!hasRole(userOf(user))) {
        // The page is reused across refreshes, which keeps a half-typed invite code.
        if (!rolePage_)
            rolePage_ = new PickUserTypeView();
        show(rolePage_);
        return;
    }
    if (rolePage_)
        std::exchange(rolePage_, nullptr)->deleteLater();
    if (!tabs_) {
        auto *menuHost = new commands::AppMenuHost(buildTabs());
        stack_->addWidget(menuHost);
    }
    // Relies on the menu host being the scaffold's direct parent, since it is the host that was
    // added to the stack.
    show(tabs_->parentWidget());
    // The index starts at -1, so the first pass builds a view. Each later change of tab builds a
    // new one, and what the old view held in its widgets is lost.
    if (index != tabIndex_) {
        tabIndex_ = index;
        QWidget *content = nullptr;
        switch (index) {
        // The numbers follow the order of the items in buildTabs(). EduClient adds its own menu
        // button, which is why index 1 is left out of the insertion below.
        case 0:
            content = new spectrum_management::DataPage();
            break;
        case 2:
            content = new social::Socializes();
            break;
        default:
            content = new EduClient();
            break;
        }
        // Every tab opens the account panel from its header's menu button.
        if (index != 1)
            if (auto *header = content->findChild<ui::Header *>())
                header->insertLeading(0, detail::accountMenuButton(content));
        if (tab_)
            tab_->deleteLater();
        tab_ = content;
        tabs_->setBody(content);
    }
    // Set on each refresh so the bar follows the provider, also when something other than a tap
    // changed the tab.
    bar_->setCurrentIndex(index);
    // Item 2 is the social tab; a count that is not known yet shows no dot, just like zero.
    bar_->item(2)->setDot(unread.hasValue() && *unread.value() > 0);
}

// Creates the scaffold and bar that refresh() uses from then on. It runs once, guarded there by
// tabs_, and the order of addItem calls sets the tab indices.
QWidget *SignedHomePage::buildTabs() {
    tabs_ = new ui::Scaffold();
    bar_ = new ui::NavigationBar();
    bar_->addItem(QStringLiteral("数据界面"), ui::IconKind::analytics);
    bar_->addItem(QStringLiteral("题谱"), ui::IconKind::books);
    bar_->addItem(QStringLiteral("社交"), ui::IconKind::people);
    // A tap writes the index alone; refresh() builds the view.
    connect(bar_, &ui::NavigationBar::itemChosen, this, [this](int chosen) {
        consumer_.container().notifier(signedHomePageIndexProvider).setState(chosen);
    });
    tabs_->setFooter(bar_);
    // The bar gives way to an on-screen keyboard.
    QInputMethod *input = QGuiApplication::inputMethod();
    connect(input, &QInputMethod::visibleChanged, bar_,
            [bar = bar_, input] { bar->setVisible(!input->isVisible()); });
    // The signal reports changes, so a keyboard already open needs this first check.
    bar_->setVisible(!input->isVisible());
    // Toasts would otherwise cover the social tab and its dot.
    if (ui::ToastArea *area = ui::ToastArea::of(this))
        area->keepClearOf(bar_);
    return tabs_;
}

void SignedHomePage::showContactEvent(const protocol::ContactEvent &event) {
    // A granted request brings a learning copy: the learner's list, when shown, loads again.
    if (const auto &review = event.accessRequestReview;
        review && review->status == protocol::AccessRequestStatus::approved)
        consumer_.container().invalidate(learner::viewerClientProvider);
    // The check also records the request, so it must run just once per event, right before the
    // toast.
    if (event.friendRequest) {
        if (!shouldShowFriendRequestToast(*event.friendRequest))
            return;
        // The toast can outlast the home, so its action holds a guarded pointer.
        const QPointer<SignedHomePage> home = this;
        showThemedToast(
            this, QStringLiteral("新的好友"),
            QStringLiteral("您收到了来自 ") +
                ui::nameInSentence(resolvePublicUserDisplayName(event.friendRequest->sendBy)) +
                QStringLiteral(" 的好友请求"),
            QStringLiteral("点击查看"),
            [home] {
                if (router::Router *router = router::PageStack::routerOf(home))
                    router->push(QStringLiteral("/friend-requests"));
            },
            ui::ButtonVariant::quiet);
    }
    if (const auto &result = event.moderationResult) {
        // Any status other than passed takes the failure wording and offers the details.
        const bool passed = result->moderationStatus == protocol::ModerationStatus::passed;
        // However long the name, the sentence's end shows within the toast's lines.
        const QString description =
            QStringLiteral("题谱「") + ui::nameInSentence(result->spectrumName) +
            (passed ? QStringLiteral("」已通过内容审核") : QStringLiteral("」内容审核未通过"));
        if (passed) {
            showThemedToast(this, QStringLiteral("审核通过"), description);
        } else {
            const QPointer<SignedHomePage> home = this;
            // Copied because the click comes after this call, when the event may be gone.
            const std::int64_t productId = result->spectrumProductId;
            showThemedToast(this, QStringLiteral("审核未通过"), description,
                            QStringLiteral("查看详情"), [home, productId] {
                                if (home)
                                    runDetached(
                                        moderation::showModerationStatusDialog(home, productId));
                            });
        }
    }
}

}  // namespace app
