#pragma once

// The signed-in user's notifications ("消息"): rows painted as they come into view, with a type
// icon, an unread dot and ground, the trimmed body and a relative time; "全部标记已读" while
// anything is unread; the next page when the user scrolls near the end; pull-to-refresh of the
// list and the count; a tap marks the row read and leads to what it is about.

#include "lib/state_widgets/consumer.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <cstdint>
#include <memory>

class QListView;
class QStackedLayout;

namespace protocol {
struct AppNotification;
}
namespace ui {
class Button;
}

namespace social {

namespace detail {
// "刚刚" under a minute (and for the future), then minutes, hours and days ago up to a week,
// then "M/d" in the current year and "yyyy/M/d" before it; both times in local time.
QString formatRelativeTime(const QDateTime &createdAt, const QDateTime &now);
}  // namespace detail

class NotificationModel;
class NotificationDelegate;

class NotificationListView : public QWidget {
    Q_OBJECT

public:
    // Within 200 px of the end the next page is asked for.
    static constexpr int loadMoreDistance = 200;
    // Placed where the height is not given, the list takes at most this share of the window.
    static constexpr double unboundedHeightShare = 0.72;
    enum class Height { bounded, unbounded };

    explicit NotificationListView(Height height = Height::bounded, QWidget *parent = nullptr);
    ~NotificationListView() override;

    QListView *list() const { return list_; }
    ui::Button *markAllButton() const { return markAll_; }
    bool loadingMore() const { return loadingMore_; }
    // The footer as shown: "spinner", "space" or "end"; empty without a list.
    QString footer() const;

    // Free space kept after the last row, so that a button floating over the list's end covers
    // none of it once the list is scrolled to its end.
    void setEndRoom(int pixels);

    QCoro::Task<> onTapNotification(std::shared_ptr<protocol::AppNotification> notification);
    // Starts the refresh of the list and of the count; done when both are.
    QCoro::Task<> onRefresh();

    QSize sizeHint() const override;

private:
    enum class Shown { none, loading, error, empty, list };

    void refresh();
    void showState(Shown kind);
    void onScroll();
    QCoro::Task<> loadMore();
    void updateFooter();

    state::Consumer consumer_;
    Height height_;
    ui::Button *markAll_;
    QStackedLayout *body_;
    QWidget *loadingView_;
    QWidget *errorView_ = nullptr;
    QWidget *emptyView_;
    QWidget *listView_;
    QListView *list_;
    NotificationModel *model_;
    NotificationDelegate *delegate_ = nullptr;
    QWidget *footerWidget_ = nullptr;
    int endRoom_ = 0;
    Shown shown_ = Shown::none;
    bool loadingMore_ = false;
    bool hasMoreAtBuild_ = false;
};

}  // namespace social
