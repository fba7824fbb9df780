/*
 * Shows friend requests as a column of reusable tiles kept in step with two providers, the
 * signed-in user and the request state. refresh() picks the view, adds or removes tiles at the end
 * until their number matches the requests, and then hands each tile its request, expansion and
 * action through setRequest(). A press in a tile only emits a signal; the page passes it to the
 * request notifier, and the new state comes back through refresh(). A tile's index in tiles_ is
 * its request's position in the list, so the two orders must stay the same.
 */
#include "features/social/requests/add_friend_request_page.h"

#include "features/social/requests/request_list_parts.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/user/user.h"
#include "services/contacts/request.h"
#include "services/core/errors/error_text.h"
#include "services/core/user_display_name.h"
#include "services/session/providers/session_providers.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/error_display.h"
#include "widgets/shared/shown_body.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace social {

namespace {

constexpr int crossFadeMs = 200;

// A message on one line with an ellipsis, or expanded over its lines, whole unless it is longer
// than any message.
class MessageLabel : public ui::ClampedLabel {
public:
    static constexpr ui::LineClamp collapsed{.maxLines = 1};

    MessageLabel()
        : ClampedLabel(QString(), collapsed) {
        setObjectName(QStringLiteral("friendRequestMessage"));
    }
    // Told after each layout of the text whether there is more to show than one line holds.
    std::function<void()> onFitChanged;

    void setMessage(const QString &message, bool expanded) {
        expanded_ = expanded;
        setFullText(message);
        setClamp(expanded ? ui::messageClamp : collapsed);
        updateFit();
    }
    // Cut short on its line: the collapsed form hides part of the message.
    bool cutShort() const { return cutShort_; }

protected:
    // The base class lays the text out for the new width first; measuring before that would look
    // at the old elision.
    void resizeEvent(QResizeEvent *event) override {
        ClampedLabel::resizeEvent(event);
        updateFit();
    }

private:
    // Compares the text as displayed with the full text; they differ when the label has cut it.
    // While expanded nothing is measured, so cutShort_ keeps the last answer of the collapsed
    // form.
    void updateFit() {
        if (expanded_)
            return;
        const bool cut = text() != fullText();
        if (cut != cutShort_) {
            cutShort_ = cut;
            if (onFitChanged)
                onFitChanged();
        }
    }

    bool expanded_ = false;
    bool cutShort_ = false;
};

// The outward arrow of a sent request, in the muted colour.
class ArrowIcon : public QWidget {
public:
    ArrowIcon() {
        setObjectName(QStringLiteral("sentArrow"));
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintIcon(painter, ui::IconKind::arrowOutward, QRectF(rect()),
                      ui::themeOf(this).mutedForeground);
    }
};

}  // namespace

// ---- FriendRequestTile -----------------------------------------------------------------------

class FriendRequestTile::Parts {
public:
    QHBoxLayout *row = nullptr;
    QWidget *avatar = nullptr;
    ui::ElidedLabel *title = nullptr;
    MessageLabel *message = nullptr;
    ui::Button *toggle = nullptr;
    QWidget *suffix = nullptr;
    QHBoxLayout *suffixHolder = nullptr;
    // The outer optional is empty until an avatar has been made, the inner one when the sender has
    // no picture. That keeps "nothing built yet" apart from "built without a picture".
    std::optional<std::optional<QString>> avatarUrl;
};

FriendRequestTile::FriendRequestTile(QWidget *parent)
    : QWidget(parent)
    , parts_(std::make_unique<Parts>()) {
    setObjectName(QStringLiteral("friendRequestTile"));
    Parts &parts = *parts_;
    parts.row = new QHBoxLayout(this);
    parts.row->setContentsMargins(16, 12, 16, 12);
    parts.row->setSpacing(12);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    parts.title = new ui::ElidedLabel(QString());
    parts.title->setObjectName(QStringLiteral("friendRequestTitle"));
    QFont titleFont = parts.title->font();
    titleFont.setBold(true);
    parts.title->setFont(titleFont);
    texts->addWidget(parts.title);
    parts.message = new MessageLabel();
    texts->addWidget(parts.message);
    parts.toggle = new ui::Button(QStringLiteral("展开"), ui::ButtonVariant::ghost);
    parts.toggle->setButtonSize(ui::ButtonSize::small);
    parts.toggle->setObjectName(QStringLiteral("friendRequestToggle"));
    // A press changes nothing in the tile itself. The page flips the expansion in the request
    // state, and setRequest() then brings the new value back.
    connect(parts.toggle, &ui::Button::clicked, this, &FriendRequestTile::toggleRequested);
    texts->addWidget(parts.toggle, 0, Qt::AlignLeft);
    // "展开" only when the line hides part of the message; "收起" whenever it is expanded.
    parts.toggle->hide();
    parts.message->onFitChanged = [this] { updateToggle(); };
    parts.row->addLayout(texts, 1);
    parts.suffixHolder = new QHBoxLayout();
    parts.row->addLayout(parts.suffixHolder);
}

FriendRequestTile::~FriendRequestTile() = default;

// An expanded message keeps its toggle even if it would now fit on one line, otherwise it could
// not be collapsed again.
void FriendRequestTile::updateToggle() {
    parts_->toggle->setVisible(expanded_ || parts_->message->cutShort());
}

QString FriendRequestTile::title() const {
    return parts_->title->text();
}

QString FriendRequestTile::message() const {
    return parts_->message->fullText();
}

// Can be called again with the same values: avatar and suffix are rebuilt only when their input
// changed, the rest is set in place. The request must not be null, and it may differ from the
// previous one, because tiles stand for positions.
void FriendRequestTile::setRequest(const std::shared_ptr<protocol::FriendRequest> &request,
                                   bool expanded, Action action) {
    Parts &parts = *parts_;
    const bool first = !request_;
    request_ = request;
    action_ = action;
    std::optional<QString> url;
    if (request->sendBy && request->sendBy->userProfile)
        url = request->sendBy->userProfile->imageUrl;
    if (!parts.avatar || parts.avatarUrl != std::optional<std::optional<QString>>(url)) {
        parts.avatarUrl = std::optional<std::optional<QString>>(url);
        if (parts.avatar)
            parts.avatar->deleteLater();
        parts.avatar = new app::Avator(url, 40);
        parts.avatar->setObjectName(QStringLiteral("friendRequestAvatar"));
        parts.row->insertWidget(0, parts.avatar, 0, Qt::AlignTop);
    }
    parts.title->setFullText(app::resolvePublicUserDisplayName(request->sendBy));
    // Worked out before expanded_ is overwritten. The first fill does not count as a toggle, so a
    // tile that starts out expanded appears without a fade.
    const bool toggled = !first && expanded != expanded_;
    expanded_ = expanded;
    parts.message->setMessage(request->message, expanded);
    parts.toggle->setText(expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
    updateToggle();
    if (toggled) {
        // The new form fades in over the old one's place.
        auto *effect = new QGraphicsOpacityEffect(parts.message);
        // The label owns its effect and deletes the previous one when a new one is set. Once the
        // fade ends the effect is removed, so that the label is painted directly again.
        parts.message->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", parts.message);
        fade->setDuration(crossFadeMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        connect(fade, &QPropertyAnimation::finished, parts.message,
                [message = parts.message] { message->setGraphicsEffect(nullptr); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // shownAction_ starts empty, unlike action_, so the first call gets past this even for
    // Action::sent and builds the suffix.
    if (shownAction_ == action)
        return;
    shownAction_ = action;
    if (parts.suffix)
        parts.suffix->deleteLater();
    switch (action) {
    case Action::accepted:
        parts.suffix = new ui::ToneLabel(QStringLiteral("已添加"), ui::LabelTone::muted);
        break;
    case Action::sent:
        parts.suffix = new ArrowIcon();
        break;
    case Action::accept:
    // Both forms share the holder and the button; while accepting, the button is disabled, so a
    // second press emits nothing, and a spinner stands before it.
    case Action::accepting: {
        auto *holder = new QWidget();
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto *button = new ui::Button(QStringLiteral("同意"), ui::ButtonVariant::secondary);
        button->setObjectName(QStringLiteral("acceptButton"));
        if (action == Action::accepting) {
            button->setEnabled(false);
            auto *spinner = new ui::CircularProgress(16);
            spinner->setObjectName(QStringLiteral("acceptingSpinner"));
            line->addWidget(spinner);
        } else {
            button->setIconKind(ui::IconKind::personAdd);
        }
        connect(button, &ui::Button::clicked, this, &FriendRequestTile::acceptRequested);
        line->addWidget(button);
        parts.suffix = holder;
        break;
    }
    }
    // Keeps a name the suffix already has: the arrow stays "sentArrow", while the label and the
    // button holder get the common name.
    parts.suffix->setObjectName(parts.suffix->objectName().isEmpty()
                                    ? QStringLiteral("friendRequestSuffix")
                                    : parts.suffix->objectName());
    parts.suffixHolder->addWidget(parts.suffix, 0, Qt::AlignVCenter);
}

// ---- AddFriendRequestPage --------------------------------------------------------------------

AddFriendRequestPage::AddFriendRequestPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("AddFriendRequestPage"));
    auto *scaffold = new ui::Scaffold();
    auto *header = new ui::Header();
    header->addLeading(new app::FBackButton());
    scaffold->setHeader(header);
    auto *bodyHolder = new QWidget();
    body_ = new QStackedLayout(bodyHolder);
    scaffold->setBody(bodyHolder);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // The provider scope is the page stack's, reached once the page stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

QList<FriendRequestTile *> AddFriendRequestPage::tiles() const {
    if (shown_ != Shown::list)
        return {};
    return QList<FriendRequestTile *>(tiles_.begin(), tiles_.end());
}

// The tiles live inside the old view, so the pointers to them are dropped here before that view is
// deleted. A caller that needs tileColumn_ must set it after this call.
void AddFriendRequestPage::display(Shown kind, QWidget *view) {
    if (view_)
        view_->deleteLater();
    tiles_.clear();
    tileColumn_ = nullptr;
    view_ = view;
    shown_ = kind;
    body_->addWidget(view);
    body_->setCurrentWidget(view);
}

void AddFriendRequestPage::refresh() {
    // Both values are watched ahead of the early returns, so each run depends on both, whichever
    // view it ends in.
    const app::UserValue &userValue = consumer_.watch(app::userStateProvider);
    const auto &value = consumer_.watch(contacts::requestProvider);
    if (app::showPendingValue(
            value, value.hasData(), shown_, Shown::error, Shown::loading,
            [this] { consumer_.container().invalidate(contacts::requestProvider); },
            [this](Shown kind, QWidget *view) { display(kind, view); }))
        return;
    const contacts::RequestState &state = *value.value();
    if (state.friendRequests().isEmpty()) {
        if (shown_ != Shown::empty)
            display(Shown::empty,
                    detail::centredNotice(QStringLiteral("暂无新的好友请求"),
                                          QStringLiteral("friendRequestsNotice"), 16));
        return;
    }
    if (shown_ != Shown::list) {
        auto *content = new QWidget();
        tileColumn_ = new QVBoxLayout(content);
        tileColumn_->setContentsMargins(0, 8, 0, 16);
        tileColumn_->setSpacing(0);
        tileColumn_->addStretch(1);
        auto *scroll = new QScrollArea();
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        scroll->setWidget(content);
        display(Shown::list, scroll);
        // display() has just cleared tileColumn_, so it is fetched again from the content's
        // layout.
        tileColumn_ = qobject_cast<QVBoxLayout *>(content->layout());
    }
    const std::shared_ptr<protocol::User> user =
        userValue.value() ? *userValue.value() : std::shared_ptr<protocol::User>();
    const QList<contacts::FriendRequestPtr> &requests = state.friendRequests();
    // Tiles and their dividers sit in pairs before the trailing stretch.
    while (tiles_.size() < std::size_t(requests.size())) {
        const int position = int(tiles_.size());
        if (position > 0) {
            auto *divider = new detail::RowDivider();
            divider->setObjectName(QStringLiteral("friendRequestDivider"));
            // count() - 1 is the place just before the stretch. With one tile the column holds
            // tile and stretch, count 2, so the divider goes in at 1; the count is then 3 and the
            // second tile lands at 2.
            tileColumn_->insertWidget(tileColumn_->count() - 1, divider);
        }
        auto *tile = new FriendRequestTile();
        // The position is captured, not the request, because the tile may show another request by
        // the time it is pressed.
        connect(tile, &FriendRequestTile::toggleRequested, this, [this, position] {
            consumer_.container().notifier(contacts::requestProvider).toggleExpanded(position);
        });
        connect(tile, &FriendRequestTile::acceptRequested, this, [this, position] {
            // The state is read at the moment of the press, and the position is checked against it
            // because the list may have shrunk since the tile was made.
            const auto &current = consumer_.container().read(contacts::requestProvider);
            if (current.hasData() && position < current.value()->friendRequests().size())
                accept(current.value()->friendRequests().at(position));
        });
        tileColumn_->insertWidget(tileColumn_->count() - 1, tile);
        tiles_.push_back(tile);
    }
    while (tiles_.size() > std::size_t(requests.size())) {
        // The tile and the divider before it.
        const int index = tileColumn_->indexOf(tiles_.back());
        tiles_.back()->deleteLater();
        tiles_.pop_back();
        // The tile is still in the layout until its deferred deletion, so its divider is at index
        // - 1: in tile, divider, tile, divider, tile, stretch the last tile is at 4 and its
        // divider at 3. takeAt() hands over the layout item but does not delete the widget, so
        // each is disposed of separately.
        if (index > 0)
            if (QLayoutItem *item = tileColumn_->takeAt(index - 1)) {
                if (item->widget())
                    item->widget()->deleteLater();
                delete item;
            }
    }
    for (int position = 0; position < requests.size(); ++position) {
        const contacts::FriendRequestPtr &request = requests.at(position);
        FriendRequestTile::Action action = FriendRequestTile::Action::sent;
        // Only a request addressed to this user can be answered. For user 7, a request to 7 that
        // is not accepted and whose id is in the accepting set gives accepting; one from 7 to 9
        // keeps sent, accepted or not. Without a loaded user all requests keep sent.
        if (user && user->id && request->sendToId == *user->id) {
            if (request->accepted)
                action = FriendRequestTile::Action::accepted;
            else if (request->id && state.acceptingSet().contains(*request->id))
                action = FriendRequestTile::Action::accepting;
            else
                action = FriendRequestTile::Action::accept;
        }
        tiles_[std::size_t(position)]->setRequest(
            request, state.expandedRequestIndexes().contains(position), action);
    }
}

// Nothing is done on completion, as the tile's new look arrives through the watched state. The
// error display is bound to this page.
void AddFriendRequestPage::accept(const std::shared_ptr<protocol::FriendRequest> &request) {
    QCoro::connect(
        consumer_.container()
            .notifier(contacts::requestProvider)
            .acceptFriendRequest(request, std::make_shared<app::WidgetErrorDisplay>(this)),
        this, [] {});
}

}  // namespace social
