// The signed-in user's notifications with 10,000 loaded: the merge that a next page of 20 goes
// through, and one scroll frame of the list view (goal: under 16 ms), offscreen at 720 × 900.

#include "features/social/notifications/notification_list_view.h"
#include "lib/state/state.h"
#include "lib/ui/theme.h"
#include "protocol/features/socializes/socializes.h"
#include "services/contacts/notifications.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using contacts::NotificationPtr;

QList<NotificationPtr> notifications(int first, int count) {
    QList<NotificationPtr> list;
    list.reserve(count);
    for (int index = first; index < first + count; ++index) {
        auto item = std::make_shared<protocol::AppNotification>();
        // One in ten without an id, as a server that has not stored it yet sends it.
        if (index % 10 != 0)
            item->id = index;
        item->type = protocol::NotificationType(index % 5);
        item->title = QStringLiteral("通知 %1：题谱「函数与导数」有新的动态").arg(index);
        if (index % 2 == 0)
            item->body = QStringLiteral("  第 %1 条通知的正文，说明发生了什么  ").arg(index);
        item->read = index % 3 != 0;
        item->createdAt = protocol::Timestamp::fromMillisecondsSinceEpoch(
            1'767'225'600'000 - std::int64_t(index) * 600'000);
        list << item;
    }
    return list;
}

void BM_MergeNextPage(benchmark::State &state) {
    const QList<NotificationPtr> loaded = notifications(0, 10'000);
    // The next page repeats the last two shown, as when two arrived at the top meanwhile.
    const QList<NotificationPtr> page = notifications(9'998, 20);
    for (auto _ : state) {
        QList<NotificationPtr> merged = contacts::detail::mergeUniqueNotifications(loaded + page);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(BM_MergeNextPage)->Unit(benchmark::kMicrosecond);

// The list as loaded, without a server.
class LoadedList : public contacts::NotificationList {
protected:
    QCoro::Task<QList<NotificationPtr>> buildAsync(state::Ref &) override {
        co_return notifications(0, 10'000);
    }
};
class NoneUnread : public contacts::UnreadNotificationCount {
protected:
    QCoro::Task<std::int64_t> buildAsync(state::Ref &) override { co_return 0; }
};

void settle() {
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
}

void BM_ListScrollFrame(benchmark::State &state) {
    auto root = state::Container::root({contacts::notificationListProvider.overrideWith(
                                            [] { return std::make_shared<LoadedList>(); }),
                                        contacts::unreadNotificationCountProvider.overrideWith(
                                            [] { return std::make_shared<NoneUnread>(); })});
    QWidget window;
    state::Container::attach(&window, root);
    (new ui::ThemeHost(&window))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    auto *column = new QVBoxLayout(&window);
    auto *view = new social::NotificationListView();
    column->addWidget(view);
    window.resize(720, 900);
    window.show();
    for (int turn = 0; turn < 50 && view->list()->model()->rowCount() < 10'001; ++turn)
        settle();
    if (view->list()->model()->rowCount() != 10'001)
        throw std::runtime_error("the list did not load");
    QScrollBar *bar = view->list()->verticalScrollBar();
    // In the middle, far from the end: no page is asked for.
    int offset = bar->maximum() / 2;
    int step = 40;
    for (auto _ : state) {
        if (offset + step > bar->maximum() / 2 + 4'000 || offset + step < bar->maximum() / 2)
            step = -step;
        offset += step;
        bar->setValue(offset);
        view->list()->viewport()->repaint();
    }
    root->dispose();
}
BENCHMARK(BM_ListScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace
