// The seat grant dialog's product-fixed list with 5,000 learner contacts: indexing the seats and
// sorting the rows, the first frame of the list, and the repaint of a tick (goal: under 16 ms
// each), offscreen at 480 × 360.

#include "lib/ui/theme.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/features/user/user.h"
#include "shared/seats/seat_lists.h"

#include <QApplication>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

// Both builders below count up to this, so the viewer of every access record is also one of the
// learners.
constexpr int learnerCount = 5'000;

// Pads the index to twelve decimal digits to fill the last group of the UUID: 42 ends in
// 000000000042. Equal indexes give equal ids, which is how an access record built apart from the
// contacts still matches its learner.
QUuid idOf(int index) {
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(index, 12, 10, QChar(u'0')));
}

QList<std::shared_ptr<protocol::Contact>> learners() {
    QList<std::shared_ptr<protocol::Contact>> contacts;
    contacts.reserve(learnerCount);
    for (int index = 0; index < learnerCount; ++index) {
        auto user = std::make_shared<protocol::User>();
        user->id = idOf(index);
        user->authUserId = idOf(index);
        user->viewerId = idOf(index);
        // One in twenty without a profile, as deleted accounts come.
        if (index % 20 != 0) {
            auto profile = std::make_shared<protocol::SignInUserProfile>();
            profile->authUserId = idOf(index);
            // 7919 shares no factor with 5,000, so the numbers are distinct but out of order:
            // index 1 gets 2919, index 2 gets 838. The contacts therefore do not arrive in name
            // order.
            profile->userName = QStringLiteral("学员%1").arg((index * 7919) % learnerCount);
            user->userProfile = profile;
        }
        auto contact = std::make_shared<protocol::Contact>();
        contact->id = index;
        contact->contactedId = idOf(index);
        contact->contacted = user;
        contacts << contact;
    }
    return contacts;
}

// A third granted, a sixth cancelled, the rest without a seat.
QList<seats::AccessPtr> accesses() {
    QList<seats::AccessPtr> list;
    for (int index = 0; index < learnerCount; index += 2) {
        auto access = std::make_shared<protocol::ViewerSpectrumAccess>();
        access->viewerId = idOf(index);
        access->spectrumProductId = 4;
        // Only even indexes reach this line. Multiples of 3 among them are the cancelled seats: 0
        // and 6 lose access, 2 and 4 keep it.
        access->hasAccess = index % 3 != 0;
        access->seatFeePaid = true;
        list << access;
    }
    return list;
}

// Contacts and seats are built before the loop, so that only bankFixedRows is timed. DoNotOptimize
// keeps the compiler from dropping the unused result.
void BM_IndexAndSort(benchmark::State &state) {
    const auto contacts = learners();
    const auto seats = accesses();
    for (auto _ : state) {
        QList<seats::detail::SeatRow> rows = seats::detail::bankFixedRows(contacts, seats, 30);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_IndexAndSort)->Unit(benchmark::kMillisecond);

struct ShownList {
    ShownList() {
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        view = new seats::detail::SeatRowsView(true, nullptr);
        // The layout is installed on the window, so this makes the window the view's parent and
        // owner; the bare pointer must not be deleted separately.
        column->addWidget(view);
        window.resize(480, 360);
        window.show();
        // Handles the events that showing the window has queued, so that they do not fall into the
        // timed loops.
        QApplication::processEvents();
    }
    QWidget window;
    seats::detail::SeatRowsView *view;
};

void BM_FirstFrame(benchmark::State &state) {
    const auto contacts = learners();
    const auto seats = accesses();
    ShownList shown;
    for (auto _ : state) {
        // Building the rows is part of the measured time here, and repaint() paints before it
        // returns, where update() would only queue the work.
        shown.view->setRows(seats::detail::bankFixedRows(contacts, seats, 30));
        shown.view->viewport()->repaint();
    }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond);

void BM_TickRepaint(benchmark::State &state) {
    ShownList shown;
    shown.view->setRows(seats::detail::bankFixedRows(learners(), accesses(), 30));
    // Paints the full list once before the loop, leaving only the change of selection to be timed.
    shown.view->viewport()->repaint();
    seats::SeatGrantDialogState dialogState;
    bool ticked = false;
    for (auto _ : state) {
        // Alternates between the first row selected and nothing selected, so each pass hands the
        // view a selection that differs from the last.
        ticked = !ticked;
        seats::OrderedIds<QUuid> selection;
        if (ticked)
            selection << *shown.view->rows().first().viewerId;
        dialogState = dialogState.copyWith({.selectedViewerIds = selection});
        shown.view->setDialogState(dialogState);
        shown.view->viewport()->repaint();
    }
}
BENCHMARK(BM_TickRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
