/*
 * Shows the contacts tab from three watched providers: the contacts, the signed-in user and the
 * access requests. refresh() reads all three, leaves the loading and error views to
 * app::showPendingValue, and otherwise compares the contacts, the author flag and the pending
 * count with those last shown. When one differs, buildList() makes the whole list anew and
 * display() swaps it in. Since the sections are replaced with the list, their open state is kept
 * in the view and given to the new ones.
 */
#include "features/social/contacts/contacts_view.h"

#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/badge.h"
#include "lib/ui/buttons.h"
#include "lib/ui/collapsible_section.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/tile.h"
#include "lib/ui/tile_group.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/features/user/user.h"
#include "services/contacts/request.h"
#include "services/contacts/socializes.h"
#include "services/core/errors/error_text.h"
#include "services/core/user_display_name.h"
#include "services/session/providers/session_providers.h"
#include "shared/seats/seat_grant_dialog.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/shown_body.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace social {

namespace {

// A tile whose suffix is a count in a badge before its chevron.
class BadgeTile : public ui::Tile {
public:
    // A count of zero leaves badge_ null, so the tile looks like a plain link. The count is fixed
    // at construction; a new number needs a new tile, which refresh() brings about by rebuilding
    // the list.
    BadgeTile(const QString &title, int count)
        : Tile(title) {
        setTrailingIcon(ui::IconKind::chevronRight);
        if (count > 0) {
            badge_ = new ui::Badge(QString::number(count), ui::BadgeVariant::destructive, this);
            badge_->setObjectName(QStringLiteral("pendingBadge"));
        }
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        Tile::resizeEvent(event);
        if (!badge_)
            return;
        // The badge is in no layout, so it is placed by hand at every resize. In a tile 300 wide
        // and 48 high, a badge of 20 by 18 gets x = 300 - 12 - 16 - 8 - 20 = 244 and y = (48 - 18)
        // / 2 = 15.
        const QSize size = badge_->sizeHint();
        // Left of the chevron (16 wide, 12 from the edge) with the tile's own gap.
        badge_->setGeometry(width() - 12 - 16 - 8 - size.width(), (height() - size.height()) / 2,
                            size.width(), size.height());
    }

private:
    ui::Badge *badge_ = nullptr;
};

ui::Tile *linkTile(const QString &title) {
    auto *tile = new ui::Tile(title);
    tile->setTrailingIcon(ui::IconKind::chevronRight);
    return tile;
}

// Does nothing when no router is found for the widget.
void pushFrom(QWidget *from, const QString &path) {
    if (router::Router *router = router::PageStack::routerOf(from))
        router->push(path);
}

// Gives null while there is no user data, so the caller needs a single null check.
std::shared_ptr<protocol::User> signedInUser(const app::UserValue &value) {
    return value.hasData() && value.value() ? *value.value() : nullptr;
}

// Counts zero until the requests have a value. Null entries are skipped: a pending request, a null
// and one with another status give 1.
int pendingCount(const state::AsyncValue<contacts::RequestState> &value) {
    if (!value.hasValue())
        return 0;
    int count = 0;
    for (const auto &request : value.value()->accessRequests())
        count += request && request->status == protocol::AccessRequestStatus::pending ? 1 : 0;
    return count;
}

// Both sections use this note with the same object name, so a lookup by name has to start from one
// section.
QWidget *emptyNote(const QString &text) {
    auto *holder = new QWidget();
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 12, 16, 12);
    auto *label = new ui::ToneLabel(text, ui::LabelTone::muted);
    label->setObjectName(QStringLiteral("emptyContacts"));
    row->addWidget(label);
    return holder;
}

}  // namespace

ContactsView::ContactsView(QWidget *parent)
    : QWidget(parent)
    // A refresh may build providers that settle at once, which must not happen inside a
    // watcher's update: it runs on the next turn.
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { refresh(); }); })
    , stack_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("ContactsView"));
    // Puts something on screen before any provider is read and sets shown_ to "loading", which the
    // first refresh passes to showPendingValue.
    display(QStringLiteral("loading"), app::centredProgress());
    // The provider scope is known once the view has its place.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Takes over the view and makes it the current page. The old one is deleted later from the event
// loop, and since a QStackedLayout does not switch to an added page by itself, the explicit
// selection is needed.
void ContactsView::display(const QString &kind, QWidget *view) {
    if (view_)
        view_->deleteLater();
    view_ = view;
    shown_ = kind;
    stack_->addWidget(view);
    stack_->setCurrentWidget(view);
}

void ContactsView::refresh() {
    // The three providers are watched before any early return, so a change in each of them leads
    // back here even while the contacts are still loading.
    const auto &contactsValue = consumer_.watch(contacts::socializesProvider);
    const auto &user = consumer_.watch(app::userStateProvider);
    const int pending = pendingCount(consumer_.watch(contacts::requestProvider));
    // Contacts that have arrived but are not yet initialised do not count as ready. hasData() is
    // tested first because value() is read right after it. The first callback is the retry, which
    // invalidates the provider; the second puts up the loading or error view.
    if (app::showPendingValue(
            contactsValue, contactsValue.hasData() && contactsValue.value()->contactInited(),
            shown_, QStringLiteral("error"), QStringLiteral("loading"),
            [this] { consumer_.container().invalidate(contacts::socializesProvider); },
            [this](const QString &kind, QWidget *view) {
                // pendingCount() never goes below 0, so -1 matches no real count and the next
                // ready value builds the list again.
                shownPending_ = -1;
                display(kind, view);
            }))
        return;
    const std::shared_ptr<protocol::User> me = signedInUser(user);
    // Having an author id is what makes the user an author here; with nobody signed in this is
    // false.
    const bool author = me && me->authorId;
    const QList<ContactPtr> &all = contactsValue.value()->contacts();
    // The contact lists compare by pointer, element by element. A record replaced by a new object
    // therefore rebuilds the list, while a change made inside the same object goes unnoticed.
    if (shown_ == QStringLiteral("list") && all == shownContacts_ && author == shownAuthor_ &&
        pending == shownPending_)
        return;
    shownContacts_ = all;
    shownAuthor_ = author;
    shownPending_ = pending;
    display(QStringLiteral("list"), buildList(author, pending));
}

QWidget *ContactsView::buildList(bool author, int pending) {
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(16);

    auto *links = new ui::TileGroup();
    // Invite codes and access requests are for authors. Other users get just the new friends link.
    if (author) {
        ui::Tile *invites = linkTile(QStringLiteral("邀请码管理"));
        invites->setObjectName(QStringLiteral("inviteCodesTile"));
        connect(invites, &QAbstractButton::clicked, this,
                [this] { pushFrom(this, QStringLiteral("/invite-code-management")); });
        links->addRow(invites);
        auto *requests = new BadgeTile(QStringLiteral("访问申请"), pending);
        requests->setObjectName(QStringLiteral("accessRequestsTile"));
        connect(requests, &QAbstractButton::clicked, this,
                [this] { pushFrom(this, QStringLiteral("/access-request-management")); });
        links->addRow(requests);
    }
    ui::Tile *friends = linkTile(QStringLiteral("新的朋友"));
    friends->setObjectName(QStringLiteral("newFriendsTile"));
    connect(friends, &QAbstractButton::clicked, this,
            [this] { pushFrom(this, QStringLiteral("/friend-requests")); });
    links->addRow(friends);
    column->addWidget(links);

    // Builds one section, with a note in place of rows when there are no people. The open state is
    // set before the caller connects expandedChanged, so restoring it does not write back to the
    // remembered flag.
    const auto section = [this](const QString &title, const QList<ContactPtr> &people,
                                const QString &empty, bool seatButtons, bool expanded) {
        auto *group = new ui::TileGroup();
        if (people.isEmpty())
            group->addRow(emptyNote(empty));
        for (const ContactPtr &contact : people)
            group->addRow(contactTile(contact, seatButtons));
        auto *collapsible = new ui::CollapsibleSection(title, group);
        collapsible->setExpanded(expanded);
        return collapsible;
    };
    const auto &notifier = consumer_.container().notifier(contacts::socializesProvider);
    auto *accordion = new ui::TileGroup();
    // The seat button appears in this section alone, and just when the signed-in user is an
    // author.
    learners_ = section(QStringLiteral("用户"), notifier.students(),
                        QStringLiteral("暂无用户联系人"), author, learnersExpanded_);
    learners_->setObjectName(QStringLiteral("learnerContacts"));
    // Remembers the user's choice outside the section, because the next rebuild replaces the
    // section object.
    connect(learners_, &ui::CollapsibleSection::expandedChanged, this,
            [this](bool expanded) { learnersExpanded_ = expanded; });
    authors_ = section(QStringLiteral("作者"), notifier.authors(), QStringLiteral("暂无作者联系人"),
                       false, authorsExpanded_);
    authors_->setObjectName(QStringLiteral("authorContacts"));
    connect(authors_, &ui::CollapsibleSection::expandedChanged, this,
            [this](bool expanded) { authorsExpanded_ = expanded; });
    accordion->addRow(learners_);
    accordion->addRow(authors_);
    column->addWidget(accordion);
    // The fixed room scrolls with the content, so the last tile can be moved clear of the floating
    // button. The stretch after it takes up spare height when the list is short.
    column->addSpacing(floatingButtonRoom);
    column->addStretch(1);

    return ui::verticalScrollArea(content);
}

QWidget *ContactsView::contactTile(const ContactPtr &contact, bool seatButton) {
    auto *tile = new QWidget();
    tile->setObjectName(QStringLiteral("contactTile"));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    const std::shared_ptr<protocol::User> &user = contact->contacted;
    std::optional<QString> picture;
    // A contact may come without a user or without a profile; the avatar then gets no picture.
    if (user && user->userProfile)
        picture = user->userProfile->imageUrl;
    row->addWidget(new app::Avator(picture, 40));
    // Cut to the tile's width: a long name must not push the seat button out of the tile.
    auto *name = new ui::ElidedLabel(app::resolvePublicUserDisplayName(user));
    name->setObjectName(QStringLiteral("contactName"));
    row->addWidget(name, 1);
    if (seatButton) {
        auto *seats = new ui::IconButton(ui::IconKind::school, ui::ButtonVariant::ghost);
        seats->setObjectName(QStringLiteral("manageSeats"));
        // Seats belong to a learner identity, which shows as a viewer id. A contact without one
        // still gets the button, but disabled and with a tooltip that says why.
        const bool learner = user && user->viewerId;
        seats->setEnabled(learner);
        // A disabled button gets no hover events: the tooltip hangs on its holder.
        auto *holder = new QWidget();
        auto *holderRow = new QHBoxLayout(holder);
        holderRow->setContentsMargins(0, 0, 0, 0);
        holderRow->addWidget(seats);
        new ui::Tooltip(holder, learner ? QStringLiteral("管理该用户的学习席位")
                                        : QStringLiteral("该用户暂未绑定学习者身份，无法管理席位"));
        if (learner)
            connect(seats, &QAbstractButton::clicked, this, [this, contact] {
                // The handler holds its own shared pointer to the contact, so the record stays
                // valid for the dialog even after the provider has replaced its list.
                QCoro::connect(seats::showSeatGrantDialog(this, contact), this, [] {});
            });
        row->addWidget(holder);
    }
    return tile;
}

}  // namespace social
