#pragma once

// The points history "交易记录" ("/balance-transactions"): the rows loaded 20 at a time as the
// list nears its end, painted lazily, and the export of chosen rows as a CSV file.

#include "features/account/transactions/balance_transaction_utils.h"
#include "lib/state_widgets/consumer.h"
#include "services/products/production_spectrums.h"
#include "widgets/platform/app_file_saver.h"
#include "widgets/shared/error_display.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <exception>
#include <functional>

class QLabel;
class QListView;
class QVBoxLayout;

namespace ui {
class Button;
class Header;
}  // namespace ui

namespace app {
class FBackButton;
}

namespace account {

class BalanceTransactionHistory;
class BusyButton;

// The saver of both transaction pages' CSV files; tests script its dialog.
inline const state::Provider<app::AppFileSaver>
    csvFileSaverProvider("csvFileSaverProvider", [](state::Ref &) { return app::AppFileSaver(); });

// Spectrum id to name from the published products: products whose spectrum has an id, later
// products overwriting earlier ones.
SpectrumNameMap spectrumNameMap(const QList<products::SpectrumProductPtr> &products);
// "+0", "+20", "-15".
QString formatSignedAmount(std::int64_t amount);
// A row's lines under its title: the spectrum (by name when known, else by id), the time and the
// note when there is one.
QStringList transactionDetailLines(const protocol::BalanceTransaction &record,
                                   const SpectrumNameMap &spectrumNames);

namespace detail {

// The history's rows, then a progress row while more may come, then in select mode an empty
// row that keeps the end of the list clear of the selection bar.
class BalanceTransactionListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class RowKind { record, progress, endSpace };

    explicit BalanceTransactionListModel(const BalanceTransactionHistory &history,
                                         QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    RowKind kind(int row) const;
    const protocol::BalanceTransaction &record(int row) const;
    bool isSelected(int row) const;
    bool selectMode() const;
    // The next page failed: its row holds the failure and "重试" rather than a spinner.
    bool nextPageFailed() const;
    const SpectrumNameMap &spectrumNames() const { return names_; }
    void setSpectrumNames(SpectrumNameMap names);

    // Brings the rows in line with the history: rows appended, the progress and end rows
    // added or removed, and every row repainted for the selection.
    void sync();

private:
    const BalanceTransactionHistory &history_;
    SpectrumNameMap names_;
    int records_ = 0;
    bool progress_ = false;
    bool endSpace_ = false;
};

class BalanceTransactionDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

}  // namespace detail

// The strip along the bottom in select mode: the count chosen, "取消" and "导出 CSV".
class BalanceTransactionSelectionBar : public QWidget {
    Q_OBJECT

public:
    BalanceTransactionSelectionBar(std::function<void()> onCancel, std::function<void()> onExport,
                                   QWidget *parent = nullptr);

    void setState(int selectedCount, bool exporting);
    QLabel *countLabel() const { return count_; }
    ui::Button *cancelButton() const;
    BusyButton *exportButton() const { return export_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *count_;
    ui::Button *cancel_;
    BusyButton *export_;
};

class BalanceTransactionPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int selectModeEndSpace = 72;

    explicit BalanceTransactionPage(QWidget *parent = nullptr);
    ~BalanceTransactionPage() override;

    BalanceTransactionHistory &history() const { return *history_; }
    QListView *list() const { return list_; }
    detail::BalanceTransactionListModel *model() const { return model_; }
    ui::Header *header() const { return header_; }
    // "导出" outside select mode; "全选" or "取消全选" and "取消" in it.
    ui::Button *exportAction() const { return exportAction_; }
    ui::Button *selectAllAction() const { return selectAllAction_; }
    ui::Button *cancelAction() const { return cancelAction_; }
    BalanceTransactionSelectionBar *selectionBar() const { return bar_; }
    const SpectrumNameMap &spectrumNames() const;

    // The dialog "导出交易记录": chosen rows (select mode), the whole history (its page), or
    // nothing.
    QCoro::Task<> openExportOptions();
    QCoro::Task<> exportSelected();

protected:
    void showEvent(QShowEvent *event) override;
    // Space on the list toggles the current row in select mode.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void refreshNames();
    void toggleRow(int row);
    void retryLoading();
    void leaveOrExitSelectMode();

    state::Consumer consumer_;
    app::WidgetErrorDisplay errors_;
    BalanceTransactionHistory *history_;
    detail::BalanceTransactionListModel *model_;
    ui::Header *header_;
    app::FBackButton *back_;
    ui::Button *cancelAction_;
    ui::Button *exportAction_;
    ui::Button *selectAllAction_;
    QWidget *loadingView_;
    QWidget *listView_;
    // The failure of a first page, in place of the list.
    QPointer<QWidget> failureView_;
    std::exception_ptr shownFailure_;
    bool shownPageFailed_ = false;
    QVBoxLayout *bodyColumn_ = nullptr;
    QListView *list_;
    BalanceTransactionSelectionBar *bar_;
    bool started_ = false;
};

}  // namespace account
