/*
 * Shows the user's notifications as a scrolling list that loads further pages near its end, with
 * loading, error and empty views in its place when there is no list to show. The providers hold
 * the data: refresh() watches the list and the unread count, fills the model and picks the view,
 * and the delegate paints each row straight from the model's items. The footer is an extra last
 * row covered by a widget, which updateFooter() swaps as paging goes on. Taps, scrolling and
 * pull-to-refresh call the notifiers, whose changes return through refresh().
 */
#include "features/social/notifications/notification_list_view.h"

#include "lib/async/clock.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "protocol/features/socializes/socializes.h"
#include "services/contacts/notification_helpers.h"
#include "services/contacts/notifications.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/learner/viewer_client_state.h"
#include "services/session/providers/session_providers.h"
#include "shared/moderation/moderation_status_dialog.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/refresh_area.h"
#include "widgets/shared/shown_body.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace social {

namespace {

using protocol::NotificationType;
using NotificationPtr = std::shared_ptr<protocol::AppNotification>;

// Row heights in pixels. They differ by content, so the list must not be told that its rows are
// uniform.
constexpr int rowHeightWithBody = 64;
constexpr int rowHeightWithoutBody = 48;
// Leaves room for the 20 pixel spinner and the 24 pixel spacer that updateFooter() puts there; the
// end room is added on top.
constexpr int footerHeight = 40;
constexpr int iconBox = 20;
constexpr int iconSize = 18;
constexpr int dotSize = 8;

ui::IconKind iconOf(NotificationType type) {
    switch (type) {
    case NotificationType::moderationResult:
        return ui::IconKind::shield;
    case NotificationType::friendRequest:
        return ui::IconKind::personAdd;
    case NotificationType::accessRequest:
        return ui::IconKind::key;
    case NotificationType::accessRequestReview:
        return ui::IconKind::personCheck;
    case NotificationType::becomeFriends:
        return ui::IconKind::people;
    }
    // The switch has no default, so a compiler can warn when a new type lacks an icon; this return
    // serves values outside the enumeration.
    return ui::IconKind::info;
}

// A missing body and one of only white space both give an empty string, so sizeHint() and paint()
// agree on which rows have a second line.
QString trimmedBody(const protocol::AppNotification &notification) {
    return notification.body ? notification.body->trimmed() : QString();
}

}  // namespace

// Picks the largest unit that fits and rounds down: 3599 seconds give 59 minutes, 3600 give 1
// hour. From 604800 seconds, seven days, it gives the local date, with the year only when it
// differs from the current one. A creation time ahead of now gives a negative difference and so
// reads as just now.
QString detail::formatRelativeTime(const QDateTime &createdAt, const QDateTime &now) {
    const QDateTime created = createdAt.toLocalTime();
    const QDateTime current = now.toLocalTime();
    const qint64 seconds = created.secsTo(current);
    if (seconds < 60)
        return QStringLiteral("刚刚");
    if (seconds < 60 * 60)
        return QString::number(seconds / 60) + QStringLiteral(" 分钟前");
    if (seconds < 24 * 60 * 60)
        return QString::number(seconds / 3600) + QStringLiteral(" 小时前");
    if (seconds < 7 * 24 * 60 * 60)
        return QString::number(seconds / 86400) + QStringLiteral(" 天前");
    const QDate date = created.date();
    if (date.year() == current.date().year())
        return QStringLiteral("%1/%2").arg(date.month()).arg(date.day());
    return QStringLiteral("%1/%2/%3").arg(date.year()).arg(date.month()).arg(date.day());
}

// The notifications and one footer row after them.
class NotificationModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The extra row is the footer, present even with no items. A valid parent has no children, as
    // a flat list model requires.
    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : int(items_.size()) + 1;
    }
    // Empty for each role, because the delegate fetches the notification itself through at().
    QVariant data(const QModelIndex &, int) const override { return {}; }

    // Null for the footer row and for rows out of range; painting and tapping rely on this to pass
    // over the footer.
    NotificationPtr at(int row) const {
        return row >= 0 && row < items_.size() ? items_.at(row) : nullptr;
    }
    bool isFooter(int row) const { return row == items_.size(); }
    int footerRow() const { return int(items_.size()); }

    // Tells the view only what changed: appended rows, or replaced ones at the same places.
    void setItems(const QList<NotificationPtr> &next) {
        // Items are compared by pointer, so this holds only when the old objects all stay in
        // front. Going from 20 to 40 items inserts rows 20 to 39 and moves the footer from row 20
        // to 40, along with its widget, while the scroll position stays.
        if (next.size() > items_.size() && std::equal(items_.begin(), items_.end(), next.begin())) {
            beginInsertRows({}, int(items_.size()), int(next.size()) - 1);
            items_ = next;
            endInsertRows();
            return;
        }
        if (next.size() == items_.size()) {
            // With equal sizes only the span from the first to the last differing pointer is
            // repainted. If items 3 and 7 were replaced, rows 3 to 7 are reported; if none were,
            // nothing is emitted. A notification changed in place keeps its pointer and would go
            // unnoticed here.
            int first = -1;
            int last = -1;
            for (int row = 0; row < next.size(); ++row) {
                if (next.at(row) != items_.at(row)) {
                    first = first < 0 ? row : first;
                    last = row;
                }
            }
            items_ = next;
            if (first >= 0)
                emit dataChanged(index(first), index(last));
            return;
        }
        // Any other change, such as a shorter list or a new item at the front, resets the view.
        // That drops its index widgets, so updateFooter() has to run afterwards.
        beginResetModel();
        items_ = next;
        endResetModel();
    }

private:
    QList<NotificationPtr> items_;
};

// Paints the rows; the footer row is an index widget over its place.
class NotificationDelegate : public QStyledItemDelegate {
public:
    // The model is borrowed and must outlive the delegate. The view is both the delegate's parent
    // and the source of the theme.
    NotificationDelegate(const NotificationModel *model, QWidget *view,
                         std::function<QDateTime()> now)
        : QStyledItemDelegate(view)
        , model_(model)
        , view_(view)
        , now_(std::move(now)) {}

    // Free space under the footer, where a button floating over the list's end stands.
    void setEndRoom(int pixels) { endRoom_ = pixels; }

    // The width is zero because the list stretches its rows over the viewport. The heights must
    // match what paint() assumes about the body.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
        if (model_->isFooter(index.row()))
            return {0, footerHeight + endRoom_};
        const NotificationPtr item = model_->at(index.row());
        return {0,
                item && !trimmedBody(*item).isEmpty() ? rowHeightWithBody : rowHeightWithoutBody};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        // The footer row has no notification and is left to its index widget.
        const NotificationPtr item = model_->at(index.row());
        if (!item)
            return;
        const ui::Theme &theme = ui::themeOf(view_);
        // The painter is shared by the rows of one pass, so its font, pen, brush and hints must be
        // put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect box = option.rect;
        if (!item->read) {
            QColor ground = theme.secondary;
            ground.setAlphaF(0.2f);
            painter->fillRect(box, ground);
        }
        const int left = box.left() + 16;
        const QRect iconRect(left, box.center().y() - iconBox / 2, iconBox, iconBox);
        // The 18 pixel glyph is centred in the 20 pixel box, one pixel in from each side.
        const QRectF glyph(iconRect.left() + (iconBox - iconSize) / 2.0,
                           iconRect.top() + (iconBox - iconSize) / 2.0, iconSize, iconSize);
        ui::paintIcon(*painter, iconOf(item->type), glyph, theme.foreground);
        if (!item->read) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme.destructive);
            // QRect::right() is the last pixel inside, hence the added 1. In a row starting at 0
            // the icon spans 16 to 36 and the dot 29 to 37, so it stands out one pixel to the
            // right and one above.
            painter->drawEllipse(
                QRectF(iconRect.right() + 1 - dotSize + 1, iconRect.top() - 1, dotSize, dotSize));
        }

        QFont small = option.font;
        small.setPointSizeF(option.font.pointSizeF() * 0.85);
        const QFontMetrics smallMetrics(small);
        const QString time = detail::formatRelativeTime(item->createdAt.toDateTime(), now_());
        const int timeWidth = smallMetrics.horizontalAdvance(time);
        const int right = box.right() - 16;
        const int textLeft = iconRect.right() + 12;
        // The time keeps its full width and the text gets the rest. In a row 400 wide with a time
        // of 50, right is 383 and textLeft 47, which leaves 383 - 50 - 12 - 47 = 274. The bound at
        // 0 covers very narrow views.
        const int textWidth = std::max(0, right - timeWidth - 12 - textLeft);

        const QString body = trimmedBody(*item);
        const QFontMetrics metrics(option.font);
        // A lone title is centred; with a body, the two lines and their gap of 4 are centred as
        // one block. For line heights of 20 and 17 in a 64 pixel row the title starts (64 - 20 -
        // 17 - 4) / 2 = 11 pixels down.
        const int titleTop =
            body.isEmpty()
                ? box.center().y() - metrics.height() / 2
                : box.top() + (box.height() - metrics.height() - smallMetrics.height() - 4) / 2;
        painter->setFont(option.font);
        painter->setPen(theme.foreground);
        painter->drawText(QRect(textLeft, titleTop, textWidth, metrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          ui::elidedLine(metrics, item->title, textWidth));
        painter->setFont(small);
        painter->setPen(theme.mutedForeground);
        if (!body.isEmpty()) {
            // The body has one line of space, so its line breaks become spaces before it is
            // shortened.
            QString line = body;
            line.replace(u'\n', u' ');
            painter->drawText(
                QRect(textLeft, titleTop + metrics.height() + 4, textWidth, smallMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter, ui::elidedLine(smallMetrics, line, textWidth));
        }
        painter->drawText(QRect(right - timeWidth, box.top(), timeWidth, box.height()),
                          Qt::AlignRight | Qt::AlignVCenter, time);
        painter->restore();
    }

private:
    const NotificationModel *model_;
    QWidget *view_;
    std::function<QDateTime()> now_;
    int endRoom_ = 0;
};

namespace {

// The stretch at the end keeps the bell and its text at the top of the area. The caller takes
// ownership of the returned widget.
QWidget *emptyBell() {
    class Bell : public QWidget {
    public:
        Bell() { setFixedSize(48, 48); }

    protected:
        void paintEvent(QPaintEvent *) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            ui::paintIcon(painter, ui::IconKind::bellOff, QRectF(rect()),
                          ui::themeOf(this).mutedForeground);
        }
    };
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("notificationsEmpty"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);
    column->addSpacing(0);
    column->addWidget(new Bell(), 0, Qt::AlignHCenter);
    auto *text = new ui::ToneLabel(QStringLiteral("暂无消息"), ui::LabelTone::muted);
    text->setObjectName(QStringLiteral("notificationsEmptyText"));
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return content;
}

}  // namespace

NotificationListView::NotificationListView(Height height, QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , height_(height)
    , markAll_(new ui::Button(QStringLiteral("全部标记已读"), ui::ButtonVariant::outline))
    , loadingView_(app::centredProgress())
    , list_(new QListView())
    , model_(new NotificationModel(this)) {
    setObjectName(QStringLiteral("NotificationListView"));
    markAll_->setObjectName(QStringLiteral("markAllRead"));
    markAll_->hide();
    // The button does not hide itself: refresh() does that once the unread count it watches is no
    // longer above 0.
    connect(markAll_, &ui::Button::clicked, this, [this] {
        QCoro::connect(
            consumer_.container().notifier(contacts::notificationListProvider).markAllAsRead(),
            this, [] {});
    });

    list_->setObjectName(QStringLiteral("notificationList"));
    list_->setModel(model_);
    list_->setFrameShape(QFrame::NoFrame);
    // Scroll bar values are then pixels, the unit in which onScroll() measures its distance to the
    // end.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    // The clock is read anew for each painted row, so relative times are right at each repaint and
    // follow whatever clock the provider holds.
    delegate_ = new NotificationDelegate(model_, list_, [this]() -> QDateTime {
        const async::Clock *clock = consumer_.container().read(app::clockProvider);
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch())
                .count());
    });
    list_->setItemDelegate(delegate_);
    // Shared by mouse and keyboard. The footer gives a null item and is ignored.
    const auto tap = [this](const QModelIndex &index) {
        if (const NotificationPtr item = model_->at(index.row()))
            QCoro::connect(onTapNotification(item), this, [] {});
    };
    connect(list_, &QListView::clicked, this, tap);
    connect(list_, &QListView::activated, this, tap);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });

    // Both the list and the empty view get it, so an empty list can be refreshed too.
    const auto refresher = [this] { return onRefresh(); };
    listView_ = new app::RefreshArea(list_, refresher);
    auto *emptyScroll = new QScrollArea();
    emptyScroll->setFrameShape(QFrame::NoFrame);
    emptyScroll->setWidgetResizable(true);
    emptyScroll->viewport()->setAutoFillBackground(false);
    QWidget *empty = emptyBell();
    empty->setAutoFillBackground(false);
    emptyScroll->setWidget(empty);
    emptyView_ = new app::RefreshArea(emptyScroll, refresher);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *top = new QHBoxLayout();
    top->setContentsMargins(16, 0, 16, 0);
    top->addStretch(1);
    top->addWidget(markAll_);
    layout->addLayout(top);
    auto *bodyHolder = new QWidget();
    body_ = new QStackedLayout(bodyHolder);
    body_->addWidget(loadingView_);
    body_->addWidget(emptyView_);
    body_->addWidget(listView_);
    layout->addWidget(bodyHolder, 1);
    // The provider scope is the page's, reached once the view stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

NotificationListView::~NotificationListView() = default;

// The kind of footer, which is also the object name updateFooter() compares. A running load wins
// over the other kinds, and without a list on show the name is empty.
QString NotificationListView::footer() const {
    if (shown_ != Shown::list)
        return {};
    if (loadingMore_)
        return QStringLiteral("spinner");
    return hasMoreAtBuild_ ? QStringLiteral("space") : QStringLiteral("end");
}

// For an unbounded height the view asks for the sum of its rows, limited to a share of the window.
// One row with a body, one without and the footer make 64 + 48 + 40 = 152 pixels when there is no
// end room and no button; the 8 is the layout's spacing under the button.
QSize NotificationListView::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    if (height_ == Height::unbounded && window()) {
        int content = markAll_->isVisible() ? markAll_->sizeHint().height() + 8 : 0;
        for (int row = 0; row < model_->rowCount(); ++row)
            content += list_->sizeHintForRow(row);
        hint.setHeight(std::min(content, int(window()->height() * unboundedHeightShare)));
    }
    return hint;
}

// refresh() calls this with empty or list only; the loading and error views are put up through
// showPendingValue().
void NotificationListView::showState(Shown kind) {
    if (kind == shown_)
        return;
    shown_ = kind;
    body_->setCurrentWidget(kind == Shown::empty ? emptyView_ : listView_);
}

void NotificationListView::setEndRoom(int pixels) {
    if (pixels == endRoom_)
        return;
    endRoom_ = pixels;
    delegate_->setEndRoom(pixels);
    // The spinner and end footers have a layout whose bottom margin keeps their content above the
    // end room. The plain spacer has none.
    if (footerWidget_ && footerWidget_->layout())
        footerWidget_->layout()->setContentsMargins(0, 0, 0, pixels);
    // The footer row changes height: the view measures its rows again.
    list_->doItemsLayout();
    updateGeometry();
}

// Runs at start and again whenever a watched provider changes. Both watches stand before the first
// return, so the view stays subscribed to both even while the list is pending.
void NotificationListView::refresh() {
    const auto &value = consumer_.watch(contacts::notificationListProvider);
    const auto &count = consumer_.watch(contacts::unreadNotificationCountProvider);
    // An unread count that has not arrived counts as 0 and keeps the button hidden.
    markAll_->setVisible(count.value().value_or(0) > 0);
    const contacts::NotificationList &notifier =
        consumer_.container().notifier(contacts::notificationListProvider);
    // When this returns true, the pending view is on show and the model keeps its rows. The
    // callback invalidates the list provider so that it is fetched anew.
    if (app::showPendingValue(
            value, value.hasData(), shown_, Shown::error, Shown::loading,
            [this] { consumer_.container().invalidate(contacts::notificationListProvider); },
            app::displayInStack(body_, loadingView_, errorView_, shown_, Shown::loading)))
        return;
    if (value.value()->isEmpty()) {
        model_->setItems({});
        showState(Shown::empty);
        return;
    }
    // The order matters: footer() reads hasMoreAtBuild_ and shown_, and the footer's row number
    // comes from the model's items, so all three must be set before updateFooter().
    hasMoreAtBuild_ = notifier.hasMore();
    model_->setItems(*value.value());
    showState(Shown::list);
    updateFooter();
    updateGeometry();
}

void NotificationListView::updateFooter() {
    const QString kind = footer();
    // An unchanged footer is kept, so the spinner does not restart at each refresh. The kind alone
    // is not enough, since a model reset removes the widget from its row; then a new one is built.
    if (footerWidget_ && footerWidget_->objectName() == kind &&
        list_->indexWidget(model_->index(model_->footerRow())) == footerWidget_)
        return;
    QWidget *widget = nullptr;
    if (kind == QStringLiteral("spinner")) {
        widget = new QWidget();
        auto *centre = new QHBoxLayout(widget);
        centre->setContentsMargins(0, 0, 0, endRoom_);
        centre->addWidget(new ui::CircularProgress(20), 0, Qt::AlignCenter);
    } else if (kind == QStringLiteral("end")) {
        widget = new QWidget();
        auto *centre = new QHBoxLayout(widget);
        centre->setContentsMargins(0, 0, 0, endRoom_);
        centre->addWidget(new ui::ToneLabel(QStringLiteral("没有更多通知"), ui::LabelTone::muted),
                          0, Qt::AlignCenter);
    } else {
        widget = new QWidget();
        widget->setFixedHeight(24);
    }
    widget->setObjectName(kind);
    widget->setAutoFillBackground(false);
    footerWidget_ = widget;
    // The list takes ownership of the widget and deletes the one it replaces on that row.
    list_->setIndexWidget(model_->index(model_->footerRow()), widget);
}

void NotificationListView::onScroll() {
    if (loadingMore_ || shown_ != Shown::list)
        return;
    const QScrollBar *bar = list_->verticalScrollBar();
    // What is left to scroll, in pixels: a maximum of 1500 and a value of 1400 leave 100.
    if (bar->maximum() - bar->value() > loadMoreDistance)
        return;
    const contacts::NotificationList &notifier =
        consumer_.container().notifier(contacts::notificationListProvider);
    // The notifier is asked as well as loadingMore_, because a load may be running that this view
    // did not start.
    if (notifier.hasMore() && !notifier.isLoadingMore())
        QCoro::connect(loadMore(), this, [] {});
}

// The flag is set before the first suspension, so scroll events that arrive during the load find
// it and start no second one.
QCoro::Task<> NotificationListView::loadMore() {
    if (loadingMore_)
        co_return;
    loadingMore_ = true;
    updateFooter();
    // The view may be destroyed while the load is awaited. The weak pointer tells whether members
    // may still be touched, and the shared pointer to the container keeps that alive until the
    // coroutine ends.
    const QPointer<NotificationListView> self = this;
    auto &notifier = consumer_.container().notifier(contacts::notificationListProvider);
    const auto keep = consumer_.container().shared_from_this();
    std::exception_ptr failure;
    try {
        co_await notifier.loadMore();
    } catch (...) {
        // The failure is held back so the flag and the footer are restored first. Otherwise the
        // spinner would stay and loadingMore_ would block each later load.
        failure = std::current_exception();
    }
    if (self) {
        loadingMore_ = false;
        hasMoreAtBuild_ = notifier.hasMore();
        updateFooter();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// QCoro tasks start when they are called, so both fetches run side by side and the refresh ends
// after the slower one. If the list fails, its exception leaves here without waiting for the
// count. No member is used after the first await, since the view may be gone by then.
QCoro::Task<> NotificationListView::onRefresh() {
    state::Container &container = consumer_.container();
    auto list = container.notifier(contacts::notificationListProvider).refresh();
    auto count = container.notifier(contacts::unreadNotificationCountProvider).refresh();
    co_await std::move(list);
    co_await std::move(count);
}

// The notification is taken by value, so the coroutine shares ownership and the item survives a
// list replaced during the dialog.
QCoro::Task<> NotificationListView::onTapNotification(NotificationPtr notification) {
    if (!notification)
        co_return;
    const QPointer<NotificationListView> self = this;
    state::Container &container = consumer_.container();
    // Marking as read is started but not awaited, so the dialog or page opens without waiting for
    // it. A notification without an id skips this step and still opens its target.
    if (notification->id)
        QCoro::connect(
            container.notifier(contacts::notificationListProvider).markAsRead(*notification->id),
            this, [] {});
    switch (notification->type) {
    case NotificationType::moderationResult:
        if (notification->relatedProductId && self)
            co_await moderation::showModerationStatusDialog(this, *notification->relatedProductId,
                                                            false);
        break;
    case NotificationType::friendRequest:
        if (router::Router *router = router::PageStack::routerOf(this))
            router->push(QStringLiteral("/friend-requests"));
        break;
    case NotificationType::accessRequest:
        if (router::Router *router = router::PageStack::routerOf(this))
            router->push(QStringLiteral("/access-request-management"));
        break;
    case NotificationType::accessRequestReview:
        // The providers are changed before the move to "/", so the page opened there finds the new
        // values. An access request that was not approved leaves them alone and shows a message in
        // place of navigating.
        if (contacts::isAccessRequestApproved(*notification)) {
            container.notifier(app::isAuthorProvider).setState(false);
            container.notifier(app::signedHomePageIndexProvider).setState(1);
            container.invalidate(learner::viewerClientProvider);
            if (router::Router *router = router::PageStack::routerOf(this))
                router->go(QStringLiteral("/"));
        } else {
            app::showThemedToast(this, QStringLiteral("访问申请未通过"),
                                 QStringLiteral("该通知无需跳转预览页面"));
        }
        break;
    // Nothing to open: the tap only marks the notification as read.
    case NotificationType::becomeFriends:
        break;
    }
}

}  // namespace social
