// The points history: the CSV text of 100,000 seeded records whose notes and names hold commas,
// quotes, line breaks and formula starts (goal: under 100 ms), and one scroll frame of the
// history's painted list with 10,000 rows loaded (goal: under 16 ms), offscreen at 720 × 900.

#include "features/account/transactions/balance_transaction_history.h"
#include "features/account/transactions/balance_transaction_page.h"
#include "features/account/transactions/balance_transaction_utils.h"
#include "lib/ui/theme.h"
#include "protocol/features/socializes/socializes.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// The generator's fixed seed makes each run time the same records. Draws are taken in sequence,
// some only when a field is filled, so adding or reordering one changes every value after it.
account::BalanceTransactionList seededRecords(int count) {
    std::mt19937 random(88);
    const QStringList notes = {
        QStringLiteral("新增 12 个节点、3 道题目"),
        QStringLiteral("发布 \"函数\", 第 2 版"),
        QStringLiteral("=SUM(A1:A9)"),
        QStringLiteral("第一行\n第二行"),
        QStringLiteral("-退还 @客服"),
        QStringLiteral("\t制表开头"),
    };
    account::BalanceTransactionList records;
    records.reserve(count);
    for (int index = 0; index < count; ++index) {
        auto record = std::make_shared<protocol::BalanceTransaction>();
        // Indexes 0, 7, 14 and so on keep an unset id, so the records cover both cases.
        if (index % 7 != 0)
            record->id = index + 1;
        record->transactionType = protocol::BalanceTransactionType(random() % 12);
        // The draw is unsigned, so it becomes an int before 1,000 is taken off; a draw of 0 then
        // gives -1000 rather than wrapping.
        record->amount = int(random() % 2001) - 1000;
        record->balanceAfter = int(random() % 100'000);
        // Records lie one minute apart, oldest first. The index is widened first because 99,999 ×
        // 60,000 exceeds a 32-bit int.
        record->timestamp = protocol::Timestamp::fromMillisecondsSinceEpoch(
            1'741'338'300'000 + std::int64_t(index) * 60'000);
        if (random() % 4 != 0)
            record->note = notes[int(random() % notes.size())];
        if (random() % 3 != 0)
            record->relatedSpectrumId = std::int64_t(random() % 50);
        records << record;
    }
    return records;
}

// Only even ids get a name, while records draw from 0 to 49, so some point at a spectrum absent
// from the map. Id 2 gives a name with a comma, id 4 one with a leading plus and quotes.
account::SpectrumNameMap seededNames() {
    account::SpectrumNameMap names;
    for (int id = 0; id < 50; id += 2)
        names.insert(id, id % 4 ? QStringLiteral("函数, 导数 %1").arg(id)
                                : QStringLiteral("+题谱 \"%1\"").arg(id));
    return names;
}

void BM_BuildCsv(benchmark::State &state) {
    const account::BalanceTransactionList records = seededRecords(100'000);
    const account::SpectrumNameMap names = seededNames();
    for (auto _ : state) {
        QString csv = account::buildBalanceTransactionCsv(records, names);
        benchmark::DoNotOptimize(csv);
    }
}
BENCHMARK(BM_BuildCsv)->Unit(benchmark::kMillisecond);

void BM_HistoryScrollFrame(benchmark::State &state) {
    account::BalanceTransactionHistory history(nullptr, nullptr);
    history.appendPage(seededRecords(10'000));
    history.enterSelectMode();
    // Toggles keys 1, 4, 7 up to 9,997, which is 3,333 of them.
    for (int key = 1; key < 10'000; key += 3)
        history.toggleRecord(key);
    account::detail::BalanceTransactionListModel model(history);
    model.setSpectrumNames(seededNames());
    model.sync();

    // Declared after the model and the history, so the window and its list are destroyed before
    // both.
    QWidget window;
    (new ui::ThemeHost(&window))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    auto *column = new QVBoxLayout(&window);
    auto *list = new QListView();
    list->setModel(&model);
    list->setItemDelegate(new account::detail::BalanceTransactionDelegate(list));
    // Scroll bar values are pixels in this mode, which makes the step of 40 a distance rather than
    // 40 rows.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(list);
    window.resize(720, 900);
    window.show();
    // Layout must finish here, since the bar's maximum is read next.
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    QScrollBar *bar = list->verticalScrollBar();
    int offset = bar->maximum() / 2;
    int step = 40;
    for (auto _ : state) {
        // Sweeps 4,000 pixels down from the middle and back, 100 steps each way, so every frame
        // moves.
        if (offset + step > bar->maximum() / 2 + 4'000 || offset + step < bar->maximum() / 2)
            step = -step;
        offset += step;
        bar->setValue(offset);
        // Paints at once; a queued update would not run, as the loop processes no events.
        list->viewport()->repaint();
    }
    list->setModel(nullptr);
}
BENCHMARK(BM_HistoryScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace
