/*
 * Shows one of three views, a spinner, a failure with a retry button, or the export controls, and
 * lets the user save the loaded history as CSV. The first show reads the client from the provider
 * scope, hands it to the state and starts the load. The state then emits changed(), and refresh()
 * derives visibility, texts and button states from it, so widgets are not switched by the load
 * itself. exportAll() passes the loaded records, with the spectrum names kept by refreshNames(),
 * to the CSV writer. A load needs the client to be set first.
 */
#include "features/account/transactions/balance_transaction_export_page.h"

#include "features/account/transactions/balance_transaction_export_state.h"
#include "features/account/transactions/balance_transaction_page.h"
#include "features/account/transactions/csv_exporter_io.h"
#include "features/account/widgets/busy_button.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "services/core/core_providers.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace account {

namespace {

constexpr int errorMessageLines = 3;

// The message cut to three lines at the label's width, the last ending in an ellipsis.
QString firstLines(const QString &text, const QFontMetrics &metrics, int width, int lines) {
    // Breaks the text by hand, taking one line at a time off the front of rest. With three lines
    // at width 200, the second limit below comes to 8 * 3 * 200 = 4800.
    QStringList shown;
    // No such lines show more than a few units a pixel.
    QString rest =
        ui::displayedText(text, std::max(ui::unlaidTextLength, 8 * qsizetype(lines) * width));
    while (!rest.isEmpty() && shown.size() < lines) {
        // The last permitted line receives the whole remainder, so its line breaks turn into
        // spaces and the elision decides where it ends.
        if (shown.size() == lines - 1) {
            shown << ui::elidedLine(metrics, QString(rest).replace(u'\n', u' '), width);
            break;
        }
        // Starting at one character guarantees progress: even a glyph wider than the label is
        // taken, so rest shrinks on each pass and the loop ends.
        int cut = 1;
        // A line ends just after a line break or before the character that would overflow. For
        // "ab\ncd" in a wide label, cut grows to 3, the line becomes "ab" once its break is
        // removed, and rest is "cd".
        while (cut < rest.size() && rest.at(cut - 1) != u'\n' &&
               metrics.horizontalAdvance(rest.left(cut + 1)) <= width)
            ++cut;
        const QString line = rest.left(cut);
        shown << QString(line).remove(u'\n');
        rest = rest.mid(cut);
    }
    return shown.join(u'\n');
}

}  // namespace

// The state is made without a client because the page is not yet in a provider scope; showEvent()
// supplies it. Widgets created here without a parent get one when the layouts, header and scaffold
// take them in.
BalanceTransactionExportPage::BalanceTransactionExportPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refreshNames(); })
    , state_(new BalanceTransactionExportState(nullptr, this))
    , loadingView_(app::centredProgress())
    , errorView_(new QWidget())
    , contentView_(new QScrollArea())
    , errorMessage_(new ui::ToneLabel(QString(), ui::LabelTone::muted))
    , errorRetry_(new ui::Button(QStringLiteral("重新获取"), ui::ButtonVariant::outline))
    , count_(ui::plainLabel(QString()))
    , refreshing_(new ui::ToneLabel(QStringLiteral("正在刷新记录..."), ui::LabelTone::muted))
    , hint_(new ui::ToneLabel(
          QStringLiteral("导出内容包含：交易类型、金额、余额、时间、备注、题谱信息。"),
          ui::LabelTone::muted))
    , reload_(new ui::Button(QStringLiteral("重新获取"), ui::ButtonVariant::outline))
    , export_(new BusyButton(QStringLiteral("导出全部 CSV"))) {
    setObjectName(QStringLiteral("BalanceTransactionExportPage"));
    auto *header = new ui::Header(QStringLiteral("交易记录导出"));
    header->addLeading(new app::FBackButton());

    auto *failed = ui::plainLabel(QStringLiteral("加载失败，请稍后重试"));
    failed->setAlignment(Qt::AlignCenter);
    errorMessage_->setAlignment(Qt::AlignCenter);
    errorMessage_->setObjectName(QStringLiteral("exportErrorMessage"));
    auto *errorColumn = new QVBoxLayout(errorView_);
    errorColumn->setContentsMargins(ui::space::xxl, ui::space::xxl, ui::space::xxl, ui::space::xxl);
    errorColumn->setSpacing(ui::space::md);
    errorColumn->addStretch(1);
    errorColumn->addWidget(failed);
    errorColumn->addWidget(errorMessage_);
    errorColumn->addWidget(errorRetry_, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);

    auto *intro = ui::plainLabel(
        QStringLiteral("全量导出会一次性拉取所有交易记录，记录较多时可能需要等待。"));
    intro->setWordWrap(true);
    hint_->setWordWrap(true);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(ui::space::sm);
    reload_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    export_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(reload_, 1);
    buttons->addWidget(export_, 1);
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(ui::space::xl, ui::space::xl, ui::space::xl, ui::space::xl);
    column->setSpacing(ui::space::lg);
    column->addWidget(intro);
    column->addWidget(count_);
    column->addWidget(refreshing_);
    column->addLayout(buttons);
    column->addWidget(hint_);
    column->addStretch(1);
    // contentView_ is held as a plain QWidget, but the initialiser list created it as a
    // QScrollArea, which is what makes this static_cast valid.
    auto *scroll = static_cast<QScrollArea *>(contentView_);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);

    auto *body = new QWidget();
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addWidget(loadingView_, 1);
    bodyColumn->addWidget(errorView_, 1);
    bodyColumn->addWidget(contentView_, 1);
    auto *scaffold = new ui::Scaffold();
    scaffold->setHeader(header);
    scaffold->setBody(body);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    connect(errorRetry_, &ui::Button::clicked, this, [this] { loadAll(); });
    connect(reload_, &ui::Button::clicked, this, [this] { loadAll(); });
    // The returned task is dropped on purpose: a QCoro task starts running at the call and
    // continues without its handle.
    connect(export_, &ui::Button::clicked, this, [this] { exportAll(); });
    connect(state_, &BalanceTransactionExportState::changed, this, [this] { refresh(); });
    // Nothing has been emitted yet, so this first call puts the three views and the buttons into a
    // state that matches an empty history.
    refresh();
}

void BalanceTransactionExportPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A widget is shown again whenever it returns to the screen; the flag keeps that from fetching
    // the history anew.
    if (started_)
        return;
    started_ = true;
    refreshNames();
    // Must come before loadAll(), which returns at once while the client is null.
    state_->setClient(state::Container::of(this)->read(app::clientProvider));
    loadAll();
}

void BalanceTransactionExportPage::loadAll() {
    // Serves the first load and both retry buttons. A call during a running load does nothing, as
    // the state checks its own loading flag.
    QCoro::connect(state_->loadAll(), this, [] {});
}

void BalanceTransactionExportPage::refreshNames() {
    // Runs at the first show and again as the consumer's callback, so names that arrive after the
    // records still reach a later export.
    names_ = spectrumNameMap(products::productionSpectrumsOrEmpty(
        consumer_.watch(products::productionSpectrumsProvider)));
}

void BalanceTransactionExportPage::refresh() {
    const BalanceTransactionExportState &state = *state_;
    // The three conditions exclude one another. A reload with 50 records already present keeps the
    // content on screen and shows the refreshing line; the same reload with no records shows the
    // spinner alone.
    const bool onlySpinner = state.loading() && state.records().isEmpty();
    // A failed reload puts the error view in front even when older records are still held, and the
    // next load clears the message, which brings them back.
    const bool failed = !onlySpinner && state.errorMessage().has_value();
    loadingView_->setVisible(onlySpinner);
    errorView_->setVisible(failed);
    contentView_->setVisible(!onlySpinner && !failed);
    if (failed) {
        // The floor of 200 keeps the text from being cut to slivers while the label is still
        // narrow or has no layout.
        const int width = std::max(200, errorMessage_->width());
        errorMessage_->setText(firstLines(*state.errorMessage(), errorMessage_->fontMetrics(),
                                          width, errorMessageLines));
        // The label holds a shortened message, so the tooltip carries the full one.
        errorMessage_->setToolTip(ui::plainToolTip(*state.errorMessage()));
    }
    count_->setText(QStringLiteral("已加载 ") + QString::number(state.records().size()) +
                    QStringLiteral(" 条记录"));
    refreshing_->setVisible(state.loading());
    reload_->setEnabled(!state.loading());
    export_->setEnabled(!state.exporting() && !state.records().isEmpty());
    export_->setBusy(state.exporting());
    hint_->setVisible(!state.records().isEmpty());
}

QCoro::Task<> BalanceTransactionExportPage::exportAll() {
    // The button is disabled in this state too, but the method is public and can be called
    // directly.
    if (state_->exporting())
        co_return;
    if (state_->records().isEmpty()) {
        app::showThemedToast(this, QStringLiteral("暂无可导出的记录"));
        co_return;
    }
    // The page can be destroyed while the file is being saved; this pointer turns null then.
    const QPointer<BalanceTransactionExportPage> self(this);
    const std::shared_ptr<state::Container> scope = state::Container::of(this);
    const app::AppFileSaver saver = scope->read(csvFileSaverProvider);
    const auto now = scope->read(app::clockProvider)->now();
    // The clock's time point becomes milliseconds since the epoch, from which Qt builds a date in
    // the local time zone.
    const QDateTime localNow = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    // Set before the await, so that the button is disabled and busy for as long as the save takes.
    state_->setExporting(true);
    co_await exportBalanceTransactionsCsv(this, saver, QStringLiteral("交易记录_全量"),
                                          state_->records(), names_, localNow);
    // state_ is a child of the page and goes with it, so it may be touched after the await only if
    // the page still exists.
    if (self)
        state_->setExporting(false);
}

}  // namespace account
