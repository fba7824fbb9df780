/*
 * Shows the paged transaction history and lets the user pick rows to export. User actions change
 * the history object, its changed() signal runs refresh(), and refresh() updates the header, the
 * views and the selection bar before syncing the list model. The model keeps its own row counts,
 * so that the view hears of insertions and removals in proper steps, but reads record contents
 * straight from the history. The delegate paints record rows, while the row that stands for the
 * next page holds a real widget. The client has to be set at the first show before the first page
 * is requested.
 */
#include "features/account/transactions/balance_transaction_page.h"

#include "features/account/transactions/balance_transaction_history.h"
#include "features/account/transactions/csv_exporter_io.h"
#include "features/account/widgets/busy_button.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/shown_body.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <chrono>

namespace account {

namespace {

constexpr int rowPaddingX = 16;
constexpr int rowPaddingY = 12;
constexpr int checkBoxSize = 16;
constexpr int progressRowHeight = 56;
// Room for the failure's strip with its "重试".
constexpr int failedPageRowHeight = 96;

// The choices pass through the dialog as ints, and openExportOptions() compares the result with
// the same ints.
enum ExportChoice { chooseRows = 1, exportEverything = 2 };

QFont detailFont(const QFont &base) {
    QFont font = base;
    // A 10 point base gives 9 points. paint() and sizeHint() both take their detail font from
    // here, which keeps the measured height equal to the painted one.
    font.setPointSizeF(base.pointSizeF() * 0.9);
    return font;
}

QFont titleFont(const QFont &base) {
    QFont font = base;
    font.setWeight(QFont::Medium);
    return font;
}

void paintCheckBox(QPainter &painter, const QRectF &box, bool checked, const ui::Theme &theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.primary, 1));
    painter.setBrush(checked ? theme.primary : Qt::transparent);
    // The half-pixel inset centres the 1 unit pen inside the box: a 16 wide box gets a 15 wide
    // path whose stroke ends exactly at the box's edge.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    if (checked) {
        QPainterPath mark;
        // The tick is given in fractions of the box. At size 16 it runs from (4, 8.32) down to
        // (6.88, 11.2) and up to (12.16, 5.12).
        mark.moveTo(box.left() + box.width() * 0.25, box.top() + box.height() * 0.52);
        mark.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.7);
        mark.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
        painter.setPen(
            QPen(theme.primaryForeground, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(mark);
    }
    painter.restore();
}

}  // namespace

SpectrumNameMap spectrumNameMap(const QList<products::SpectrumProductPtr> &products) {
    SpectrumNameMap names;
    // Products without a spectrum or without an id are skipped. If two share an id, the later name
    // replaces the earlier one.
    for (const auto &product : products)
        if (product && product->spectrum && product->spectrum->id)
            names.insert(*product->spectrum->id, product->spectrum->spectrumName);
    return names;
}

QString formatSignedAmount(std::int64_t amount) {
    // Negative numbers bring their own sign, so only the others get a plus: 5 gives "+5", 0 gives
    // "+0" and -5 gives "-5".
    return amount >= 0 ? u'+' + QString::number(amount) : QString::number(amount);
}

// Yields one to three lines: the spectrum if there is one, the time, and the note if it is not
// empty. The delegate's sizeHint() counts these same conditions, so a line added here must be
// counted there too.
QStringList transactionDetailLines(const protocol::BalanceTransaction &record,
                                   const SpectrumNameMap &spectrumNames) {
    QStringList lines;
    if (record.relatedSpectrumId) {
        // An id with no known name is shown as the number itself, which keeps the line count the
        // same whether or not the names have arrived.
        const auto name = spectrumNames.constFind(*record.relatedSpectrumId);
        lines << (name != spectrumNames.constEnd()
                      ? QStringLiteral("题谱：") + *name
                      : QStringLiteral("题谱ID：") + QString::number(*record.relatedSpectrumId));
    }
    lines << QStringLiteral("时间：") + formatTransactionTime(record.timestamp);
    if (record.note && !record.note->isEmpty())
        lines << *record.note;
    return lines;
}

namespace detail {

// Keeps a reference, not a copy, so the history must outlive any use of the model by a view.
BalanceTransactionListModel::BalanceTransactionListModel(const BalanceTransactionHistory &history,
                                                         QObject *parent)
    : QAbstractListModel(parent)
    , history_(history) {}

int BalanceTransactionListModel::rowCount(const QModelIndex &parent) const {
    // A list has no children, hence 0 for a valid parent. With 20 records, more to load and select
    // mode on, the count is 20 + 1 + 1 = 22.
    return parent.isValid() ? 0 : records_ + int(progress_) + int(endSpace_);
}

QVariant BalanceTransactionListModel::data(const QModelIndex &index, int role) const {
    // The progress and end-space rows carry no data of their own.
    if (!index.isValid() || kind(index.row()) != RowKind::record)
        return {};
    const protocol::BalanceTransaction &shown = record(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return balanceTransactionTypeLabel(shown.transactionType);
    case Qt::ToolTipRole:
        // The painted lines are elided to the row's width; the tooltip gives them uncut.
        return ui::plainToolTip(transactionDetailLines(shown, names_).join(u'\n'));
    default:
        return {};
    }
}

BalanceTransactionListModel::RowKind BalanceTransactionListModel::kind(int row) const {
    // Decided from the counts of the last sync(), not from the live history. With 20 records, rows
    // 0 to 19 are records, row 20 is the progress row and row 21 the end space; once the history
    // has ended, the end space moves up to row 20. Callers check the range, since a negative row
    // would count as a record.
    if (row < records_)
        return RowKind::record;
    if (progress_ && row == records_)
        return RowKind::progress;
    return RowKind::endSpace;
}

const protocol::BalanceTransaction &BalanceTransactionListModel::record(int row) const {
    // Valid for record rows only: the row doubles as the index into the history, which holds at
    // least as many records as the last sync() saw.
    return *history_.records().at(row);
}

bool BalanceTransactionListModel::isSelected(int row) const {
    // The key is built from the record and its row, the same pair that toggleSelectAll() and
    // selectedRecords() use, so all of them agree on a row's key.
    return history_.selectedKeys().contains(recordKey(record(row), row));
}

bool BalanceTransactionListModel::nextPageFailed() const {
    return history_.failure() != nullptr;
}

bool BalanceTransactionListModel::selectMode() const {
    return history_.selectMode();
}

void BalanceTransactionListModel::setSpectrumNames(SpectrumNameMap names) {
    if (names == names_)
        return;
    names_ = std::move(names);
    // Names change the text of a record row but not its number of lines, so a data change is
    // enough and no rows are moved.
    if (records_ > 0)
        emit dataChanged(index(0), index(records_ - 1));
}

// Brings the counts in line with the history one step at a time. Each member changes between its
// begin and end call, because the view reads rowCount() around them. From 20 records with a
// progress row to 27 records and no more pages, row 20 is removed and rows 20 to 26 are inserted.
void BalanceTransactionListModel::sync() {
    const int records = int(history_.records().size());
    const bool progress = history_.hasMore();
    const bool endSpace = history_.selectMode();
    if (records < records_) {
        // The history only grows; anything else starts the rows again.
        beginResetModel();
        records_ = records;
        progress_ = progress;
        endSpace_ = endSpace;
        endResetModel();
        return;
    }
    // Removed from the bottom up: the end space comes after the progress row, so its position is
    // worked out while progress_ still has its old value.
    if (endSpace_ && !endSpace) {
        const int row = records_ + int(progress_);
        beginRemoveRows({}, row, row);
        endSpace_ = false;
        endRemoveRows();
    }
    if (progress_ && !progress) {
        // The progress row sits directly after the records, whether or not an end space follows
        // it.
        beginRemoveRows({}, records_, records_);
        progress_ = false;
        endRemoveRows();
    }
    if (records > records_) {
        // New records go in before a progress row that stays. Growing from 20 to 40 with more to
        // come inserts rows 20 to 39, and the progress row moves from 20 to 40 without being
        // recreated.
        beginInsertRows({}, records_, records - 1);
        records_ = records;
        endInsertRows();
    }
    if (!progress_ && progress) {
        beginInsertRows({}, records_, records_);
        progress_ = true;
        endInsertRows();
    }
    if (!endSpace_ && endSpace) {
        // By now records_ and progress_ have their final values, so this is the position just past
        // the last row.
        const int row = records_ + int(progress_);
        beginInsertRows({}, row, row);
        endSpace_ = true;
        endInsertRows();
    }
    // Selection and select mode alter no row counts for the records, so their rows are announced
    // as changed on each sync to get them repainted.
    if (records_ > 0)
        emit dataChanged(index(0), index(records_ - 1));
}

void BalanceTransactionDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const {
    // The cast expects the view to use this model directly. Rows of the other kinds are left
    // unpainted: one holds a widget, the other is blank.
    const auto *model = qobject_cast<const BalanceTransactionListModel *>(index.model());
    if (!model || model->kind(index.row()) != BalanceTransactionListModel::RowKind::record)
        return;
    const ui::Theme &theme = ui::themeOf(option.widget);
    const protocol::BalanceTransaction &record = model->record(index.row());
    const QRect row = option.rect;
    const bool selectMode = model->selectMode();
    const bool selected = selectMode && model->isSelected(index.row());
    painter->save();
    // A selected row gets the full accent colour, and a row under the mouse the same colour at
    // alpha 128, about half. Outside select mode neither is drawn.
    if (selected)
        painter->fillRect(row, theme.accent);
    else if (selectMode && (option.state & QStyle::State_MouseOver))
        painter->fillRect(
            row, QColor(theme.accent.red(), theme.accent.green(), theme.accent.blue(), 128));
    // Drawn after the fills, so the separator stays visible on a tinted row. bottom() is the row's
    // last pixel line.
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), theme.border);
    if (selectMode && (option.state & QStyle::State_HasFocus)) {
        painter->setPen(QPen(theme.ring, 2));
        // The 2 wide pen is centred on this rectangle, so the insets keep the ring inside the row
        // and clear of the separator on the last pixel line.
        painter->drawRect(QRectF(row).adjusted(1, 1, -1, -2));
    }

    int left = row.left() + rowPaddingX;
    if (selectMode) {
        paintCheckBox(
            *painter,
            QRectF(left, row.center().y() - checkBoxSize / 2.0, checkBoxSize, checkBoxSize),
            selected, theme);
        // Moves the text start from 16 to 16 + 16 + 16 = 48 from the row's left edge.
        left += checkBoxSize + rowPaddingX;
    }

    const QFont amountFontBase = [&] {
        QFont font = option.font;
        font.setWeight(QFont::DemiBold);
        return font;
    }();
    const QString amount = formatSignedAmount(record.amount);
    const QFontMetrics amountMetrics(amountFontBase);
    // The amount is measured first because it is shown whole; the texts on the left share what
    // remains.
    const int amountWidth = amountMetrics.horizontalAdvance(amount);
    const int right = row.right() - rowPaddingX;
    painter->setFont(amountFontBase);
    painter->setPen(record.amount < 0 ? theme.destructive : theme.primary);
    painter->drawText(QRect(right - amountWidth, row.top(), amountWidth, row.height()),
                      Qt::AlignVCenter | Qt::AlignRight, amount);

    // For a row 360 wide at x 0, right is 359 - 16 = 343. An amount 40 wide leaves 343 - 40 - 16 -
    // 16 = 271 for the text, or 239 in select mode. The lower bound of 0 covers rows too narrow
    // for both.
    const int textWidth = std::max(0, right - amountWidth - rowPaddingX - left);
    const QFont title = titleFont(option.font);
    const QFontMetrics titleMetrics(title);
    int y = row.top() + rowPaddingY;
    painter->setFont(title);
    painter->setPen(theme.foreground);
    painter->drawText(QRect(left, y, textWidth, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(balanceTransactionTypeLabel(record.transactionType),
                                              Qt::ElideRight, textWidth));
    // The gap of 4 between title and details appears in sizeHint() as well; the two must change
    // together.
    y += titleMetrics.height() + 4;
    const QFont detail = detailFont(option.font);
    const QFontMetrics detailMetrics(detail);
    painter->setFont(detail);
    painter->setPen(theme.mutedForeground);
    for (QString line : transactionDetailLines(record, model->spectrumNames())) {
        // A note may hold line breaks; the row keeps one line per item.
        line.replace(u'\n', u' ');
        painter->drawText(QRect(left, y, textWidth, detailMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          ui::elidedLine(detailMetrics, line, textWidth));
        // Advances by lineSpacing(), the same measure that sizeHint() multiplies by the number of
        // lines.
        y += detailMetrics.lineSpacing();
    }
    painter->restore();
}

QSize BalanceTransactionDelegate::sizeHint(const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const {
    const auto *model = qobject_cast<const BalanceTransactionListModel *>(index.model());
    if (!model)
        return {};
    switch (model->kind(index.row())) {
    case BalanceTransactionListModel::RowKind::progress:
        // The height depends on the history's failure, which the view can't notice by itself;
        // refresh() forces a new layout when that changes.
        return {0, model->nextPageFailed() ? failedPageRowHeight : progressRowHeight};
    case BalanceTransactionListModel::RowKind::endSpace:
        // Blank room after the last row while select mode is on.
        return {0, BalanceTransactionPage::selectModeEndSpace};
    case BalanceTransactionListModel::RowKind::record:
        break;
    }
    const protocol::BalanceTransaction &record = model->record(index.row());
    // Lines are counted without building their texts: this runs for every row on each layout.
    const int lines =
        1 + int(record.relatedSpectrumId.has_value()) + int(record.note && !record.note->isEmpty());
    // Adds up what paint() lays out. With a title 20 high, a detail spacing of 16 and three lines,
    // that is 24 + 20 + 4 + 48 = 96.
    const int height = rowPaddingY * 2 + QFontMetrics(titleFont(option.font)).height() + 4 +
                       lines * QFontMetrics(detailFont(option.font)).lineSpacing();
    return {0, height};
}

}  // namespace detail

BalanceTransactionSelectionBar::BalanceTransactionSelectionBar(std::function<void()> onCancel,
                                                               std::function<void()> onExport,
                                                               QWidget *parent)
    : QWidget(parent)
    , count_(ui::plainLabel(QString()))
    , cancel_(new ui::Button(QStringLiteral("取消"), ui::ButtonVariant::outline))
    , export_(new BusyButton(QStringLiteral("导出 CSV"))) {
    setObjectName(QStringLiteral("BalanceTransactionSelectionBar"));
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::lg);
    line->setSpacing(ui::space::sm);
    line->addWidget(count_, 1);
    line->addWidget(cancel_);
    line->addWidget(export_);
    // The bar is the context object of both connections, so the callbacks stop with it.
    connect(cancel_, &ui::Button::clicked, this, std::move(onCancel));
    connect(export_, &ui::Button::clicked, this, std::move(onExport));
    // Starts with nothing selected, which leaves the export button disabled until the page reports
    // a count.
    setState(0, false);
}

ui::Button *BalanceTransactionSelectionBar::cancelButton() const {
    return cancel_;
}

// The page calls this on each refresh. During an export both buttons are disabled, so the
// selection can't be cancelled from the bar while its file is being written.
void BalanceTransactionSelectionBar::setState(int selectedCount, bool exporting) {
    count_->setText(QStringLiteral("已选 ") + QString::number(selectedCount) +
                    QStringLiteral(" 条"));
    cancel_->setEnabled(!exporting);
    export_->setEnabled(!exporting && selectedCount > 0);
    export_->setBusy(exporting);
}

void BalanceTransactionSelectionBar::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    // The bar paints its own background, and then the top border over it.
    painter.fillRect(rect(), theme.background);
    painter.fillRect(QRect(0, 0, width(), 1), theme.border);
}

// model_ dereferences history_ during initialisation, so history_ has to be declared before it.
// The history starts without a client, as the page is not in a provider scope yet, and reports
// failures through errors_.
BalanceTransactionPage::BalanceTransactionPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refreshNames(); })
    , errors_(this)
    , history_(new BalanceTransactionHistory(nullptr, &errors_, this))
    , model_(new detail::BalanceTransactionListModel(*history_, this))
    , header_(new ui::Header(QStringLiteral("交易记录")))
    , back_(new app::FBackButton({.onPress = [this] { leaveOrExitSelectMode(); }}))
    , cancelAction_(new ui::Button(QStringLiteral("取消"), ui::ButtonVariant::ghost))
    , exportAction_(new ui::Button(QStringLiteral("导出"), ui::ButtonVariant::ghost))
    , selectAllAction_(new ui::Button(QStringLiteral("全选"), ui::ButtonVariant::ghost))
    , loadingView_(app::centredProgress())
    , listView_(new QWidget())
    , list_(new QListView())
    , bar_(new BalanceTransactionSelectionBar([this] { history_->exitSelectMode(); },
                                              [this] { exportSelected(); })) {
    setObjectName(QStringLiteral("BalanceTransactionPage"));
    header_->addLeading(back_);
    header_->addLeading(cancelAction_);
    header_->addTrailing(exportAction_);
    header_->addTrailing(selectAllAction_);
    connect(cancelAction_, &ui::Button::clicked, this, [this] { history_->exitSelectMode(); });
    connect(exportAction_, &ui::Button::clicked, this, [this] { openExportOptions(); });
    connect(selectAllAction_, &ui::Button::clicked, this, [this] { history_->toggleSelectAll(); });

    auto *alert = new ui::Alert(
        ui::IconKind::info, QStringLiteral("制作费说明"),
        QStringLiteral(
            "制作费按最终定价收取：节点 1 积分/个、题目 0.5 积分/个（按本次新增总量向上取"
            "整），每月免费 200 积分。"));
    list_->setObjectName(QStringLiteral("balanceTransactionList"));
    list_->setModel(model_);
    // setItemDelegate() does not take ownership, so the list is made the delegate's parent.
    list_->setItemDelegate(new detail::BalanceTransactionDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view's own selection is off because chosen rows are kept as keys in the history, and the
    // delegate paints them from there.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Mouse moves without a pressed button are needed for the hover tint that the delegate paints
    // in select mode.
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    // Connected for good, since toggleRow() itself ignores clicks outside select mode and on rows
    // that are not records.
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex &index) { toggleRow(index.row()); });
    // Lets eventFilter() see the space key before the list handles it.
    list_->installEventFilter(this);
    QScrollBar *scroll = list_->verticalScrollBar();
    // The maximum is read at the time of the signal, because it grows as pages are appended.
    connect(scroll, &QScrollBar::valueChanged, this,
            [this, scroll](int value) { history_->handleScroll(value, scroll->maximum()); });

    auto *alertHolder = new QWidget();
    auto *alertMargin = new QVBoxLayout(alertHolder);
    alertMargin->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::sm);
    alertMargin->addWidget(alert);
    auto *column = new QVBoxLayout(listView_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(alertHolder);
    column->addWidget(list_, 1);
    column->addWidget(bar_);

    auto *body = new QWidget();
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addWidget(loadingView_, 1);
    bodyColumn->addWidget(listView_, 1);
    // Kept so that refresh() can add the view of a failed first page beside the other two.
    bodyColumn_ = bodyColumn;
    auto *scaffold = new ui::Scaffold();
    scaffold->setHeader(header_);
    scaffold->setBody(body);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    connect(history_, &BalanceTransactionHistory::changed, this, [this] { refresh(); });
    // The history has not emitted anything yet; this sets the header, bar and views to their
    // starting state.
    refresh();
}

// The history, the model and the list are children of the page, deleted by the base class after
// this body. The history was made first and would go before the list that still reads it through
// the model.
BalanceTransactionPage::~BalanceTransactionPage() {
    // The model reads the history: end the view's use of it first.
    list_->setModel(nullptr);
}

void BalanceTransactionPage::leaveOrExitSelectMode() {
    // Escape reaches the page's back control even while "取消" stands in its place: it ends
    // select mode first, as "取消" does.
    if (history_->selectMode()) {
        history_->exitSelectMode();
        return;
    }
    QCoro::connect(app::popWithAdaptiveNavigator(this), this, [](bool) {});
}

void BalanceTransactionPage::toggleRow(int row) {
    // The lower bound matters because kind() takes a negative row for a record; an invalid index
    // has row -1.
    if (!history_->selectMode() || row < 0 || row >= model_->rowCount() ||
        model_->kind(row) != detail::BalanceTransactionListModel::RowKind::record)
        return;
    // The toggle emits changed(), and the refresh that follows repaints the row and updates the
    // count in the title and the bar.
    history_->toggleRecord(recordKey(model_->record(row), row));
}

bool BalanceTransactionPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space && history_->selectMode() &&
        list_->currentIndex().isValid()) {
        toggleRow(list_->currentIndex().row());
        // Consumes the key, so the list does not act on it a second time. Outside select mode, or
        // without a current row, the key goes on to the list.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

const SpectrumNameMap &BalanceTransactionPage::spectrumNames() const {
    return model_->spectrumNames();
}

void BalanceTransactionPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Later shows keep the loaded rows, the selection and the scroll position's data as they are.
    if (started_)
        return;
    started_ = true;
    refreshNames();
    // Has to precede loadNextPage(), which does nothing while the client is null.
    history_->setClient(state::Container::of(this)->read(app::clientProvider));
    QCoro::connect(history_->loadNextPage(), this, [] {});
}

void BalanceTransactionPage::refreshNames() {
    // Runs at the first show and as the consumer's callback. The model ignores a map equal to the
    // one it has, so a repeated call costs no repaint.
    model_->setSpectrumNames(spectrumNameMap(products::productionSpectrumsOrEmpty(
        consumer_.watch(products::productionSpectrumsProvider))));
}

// The one place where the widgets follow the history. It runs on each changed(), so it must be
// cheap to repeat and must leave alone what has not changed.
void BalanceTransactionPage::refresh() {
    const BalanceTransactionHistory &history = *history_;
    const bool selectMode = history.selectMode();
    const int selected = int(history.selectedKeys().size());
    back_->setVisible(!selectMode);
    cancelAction_->setVisible(selectMode);
    exportAction_->setVisible(!selectMode);
    selectAllAction_->setVisible(selectMode);
    selectAllAction_->setText(history.allSelected() ? QStringLiteral("取消全选")
                                                    : QStringLiteral("全选"));
    selectAllAction_->setEnabled(!history.records().isEmpty());
    if (!selectMode)
        header_->setTitle(QStringLiteral("交易记录"));
    else if (selected == 0)
        header_->setTitle(QStringLiteral("选择记录"));
    else
        header_->setTitle(QStringLiteral("选择记录（") + QString::number(selected) +
                          QStringLiteral("）"));

    // Applies to the first page only. While later pages load, the rows stay and the spinner sits
    // in the list's last row.
    const bool onlySpinner = history.records().isEmpty() && history.loading();
    // A first page that failed leaves nothing to list: its failure shows instead.
    const std::exception_ptr failedFirst =
        history.records().isEmpty() && !history.loading() ? history.failure() : nullptr;
    // Exception pointers compare by identity, so the failure view is rebuilt for a new failure but
    // kept through refreshes caused by something else. A retry clears the failure, and the view is
    // removed here.
    if (failedFirst != shownFailure_) {
        // Deletion is deferred because the view's own retry button can lead here: retryLoading()
        // emits changed() at once, while the click is still being handled inside that view.
        if (failureView_)
            failureView_->deleteLater();
        failureView_ = nullptr;
        if (failedFirst) {
            failureView_ = app::asyncErrorView(failedFirst, {}, [this] { retryLoading(); });
            bodyColumn_->addWidget(failureView_, 1);
        }
        shownFailure_ = failedFirst;
    }
    loadingView_->setVisible(onlySpinner);
    listView_->setVisible(!onlySpinner && !failedFirst);
    bar_->setVisible(selectMode);
    bar_->setState(selected, history.exporting());

    // Must run before the code below, which asks the model for the row after the last record;
    // until the sync that row may be missing or be a different one.
    model_->sync();
    if (history.hasMore()) {
        // The row after the last record: the spinner of the next page, or the failure of it
        // with "重试", the rows above kept.
        const QModelIndex progressRow = model_->index(int(history.records().size()));
        const bool failed = history.failure() != nullptr;
        // Stored as the widget's object name, this tells on the next refresh what the row
        // currently holds.
        const QString kind =
            failed ? QStringLiteral("nextPageFailure") : QStringLiteral("nextPageProgress");
        if (failed != shownPageFailed_) {
            // The row's height follows what it holds.
            shownPageFailed_ = failed;
            // Makes the view ask for size hints again, since the row changes between 56 and 96 in
            // height without any change in the row count.
            list_->doItemsLayout();
        }
        QWidget *shown = list_->indexWidget(progressRow);
        // Comparing the name is enough to avoid a stale failure: a retry clears the old one first,
        // so the spinner stands in the row between two failures.
        if (!shown || shown->objectName() != kind) {
            QWidget *holder = nullptr;
            if (failed) {
                holder = app::loadFailureStrip(history.failure(), {}, [this] { retryLoading(); });
            } else {
                holder = new QWidget();
                auto *centre = new QHBoxLayout(holder);
                centre->addStretch(1);
                centre->addWidget(new ui::CircularProgress(24));
                centre->addStretch(1);
            }
            holder->setObjectName(kind);
            // The view takes ownership of the holder and deletes the widget it replaces.
            list_->setIndexWidget(progressRow, holder);
        }
    }
}

void BalanceTransactionPage::retryLoading() {
    // Asks for the same page again, because the page number moves on only after a reply has been
    // appended.
    QCoro::connect(history_->loadNextPage(), this, [] {});
}

QCoro::Task<> BalanceTransactionPage::openExportOptions() {
    const QPointer<BalanceTransactionPage> self(this);
    // Suspends until the dialog closes. The function given here builds the dialog for the window
    // it is handed.
    const QVariant choice = co_await app::showAppDialog(this, [](QWidget *window) {
        auto *dialog = new ui::Dialog(window, QStringLiteral("导出交易记录"),
                                      ui::plainLabel(QStringLiteral("请选择导出方式")));
        dialog->setObjectName(QStringLiteral("balanceTransactionExportOptions"));
        dialog->addAction(QStringLiteral("选择记录导出"), ui::ButtonVariant::primary,
                          int(chooseRows));
        dialog->addAction(QStringLiteral("全量导出"), ui::ButtonVariant::secondary,
                          int(exportEverything));
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
        return static_cast<ui::Overlay *>(dialog);
    });
    // The page may have been destroyed while the dialog was open.
    if (!self)
        co_return;
    // Cancelling matches neither choice, and nothing happens.
    if (choice == QVariant(int(chooseRows))) {
        history_->enterSelectMode();
    } else if (choice == QVariant(int(exportEverything))) {
        // A page that is not inside a page stack may have no router, in which case the choice has
        // no effect.
        if (router::Router *router = router::PageStack::routerOf(this))
            router->push(QStringLiteral("/balance-transaction-export"));
    }
}

QCoro::Task<> BalanceTransactionPage::exportSelected() {
    if (history_->exporting())
        co_return;
    // A copy taken before the await, so the exported rows stay the same even if the selection
    // changes while the file is being saved.
    const BalanceTransactionList chosen = history_->selectedRecords();
    if (chosen.isEmpty()) {
        app::showThemedToast(this, QStringLiteral("请选择要导出的记录"));
        co_return;
    }
    const QPointer<BalanceTransactionPage> self(this);
    const std::shared_ptr<state::Container> scope = state::Container::of(this);
    const app::AppFileSaver saver = scope->read(csvFileSaverProvider);
    const auto now = scope->read(app::clockProvider)->now();
    // Milliseconds since the epoch turn into a date in the local time zone.
    const QDateTime localNow = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    // Raised before the await so that the bar's buttons are disabled at once and a second call
    // returns early.
    history_->setExporting(true);
    const bool written = co_await exportBalanceTransactionsCsv(
        this, saver, QStringLiteral("交易记录"), chosen, spectrumNames(), localNow);
    // The history is a child of the page, so it must not be used once the page is gone.
    if (!self)
        co_return;
    history_->setExporting(false);
    // If no file was written, select mode and the selection stay, and the user can try again
    // without choosing the rows anew.
    if (written)
        history_->exitSelectMode();
}

}  // namespace account
