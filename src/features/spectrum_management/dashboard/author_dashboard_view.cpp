/*
 * Shows an author's statistics and published products, watched through two providers, as one
 * scrolling page. AuthorDashboardView::refresh runs once the view stands in its scope and again
 * when a watched value changes; it puts up a pending or error view, or hands both values to
 * DashboardContent. That widget builds a column of cards, tabs and grid, and on new data deletes
 * and rebuilds the whole column, so pointers taken from it last only until the next setData. A
 * user's refresh goes the other way: it invalidates both providers and waits, while the new values
 * arrive through the view's own watch.
 */
#include "features/spectrum_management/dashboard/author_dashboard_view.h"

#include "features/spectrum_management/dashboard/consumption_chart_view.h"
#include "features/spectrum_management/dashboard/dashboard_parts.h"
#include "features/spectrum_management/dashboard/dashboard_state.h"
#include "features/spectrum_management/dashboard/student_activity_view.h"
#include "features/spectrum_management/products/product_grid.h"
#include "features/spectrum_management/products/spectrum_options_sheet.h"
#include "lib/async/completion.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/tabs.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile_group.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/errors/error_text.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/refresh_area.h"
#include "widgets/shared/shown_body.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace spectrum_management {

namespace detail {

namespace {

// A tab's page that counts in the tabs' height only while it shows. The stack under the tabs
// sizes itself by every page, hidden ones too, and asks each for its height at a width directly:
// the tallest tab (the consumption chart) would leave empty bands through the shorter ones.
class DashboardTabPage : public QWidget {
public:
    // The page becomes a child of this wrapper, so the tabs hide and show the wrapper, and the
    // size answers below follow that state.
    explicit DashboardTabPage(QWidget *page) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
    }

    // isHidden() rather than !isVisible(): the selected page still counts while only an ancestor
    // is off screen.
    QSize sizeHint() const override { return isHidden() ? QSize(0, 0) : QWidget::sizeHint(); }
    QSize minimumSizeHint() const override {
        return isHidden() ? QSize(0, 0) : QWidget::minimumSizeHint();
    }
    // QWidget would take this value from the wrapper's layout, which gives a hidden page its full
    // height.
    int heightForWidth(int width) const override {
        return isHidden() ? 0 : QWidget::heightForWidth(width);
    }
};

}  // namespace

// The dashboard once both have data; later data replaces what it shows in place, keeping the
// selected tab and the scroll position.
class DashboardContent : public QWidget {
public:
    DashboardContent(AuthorDashboardStatsPtr stats, SpectrumProductList products,
                     QWidget *parent = nullptr);

    // Takes both values together and rebuilds the column even if only one changed; the caller asks
    // shows() first to spare an unneeded rebuild.
    void setData(AuthorDashboardStatsPtr stats, SpectrumProductList products);
    // Compares the statistics by pointer, not by content: a newly fetched object with the same
    // figures counts as different.
    bool shows(const AuthorDashboardStatsPtr &stats, const SpectrumProductList &products) const {
        return stats == stats_ && products == products_;
    }

    app::RefreshArea *refreshArea() const { return refresh_; }
    ui::Tabs *tabs() const { return tabs_; }
    StatSummaryCards *cards() const { return cards_; }
    ProductGrid *grid() const { return grid_; }

private:
    // Builds a fresh column from stats_ and products_, with the tab at index `tab` selected, and
    // points tabs_, cards_ and grid_ at its parts. The caller must give the column to scroll_,
    // which then owns it.
    QWidget *buildColumn(int tab);
    QCoro::Task<> refreshBoth();

    // Must not be null: buildColumn reads its parts without a check, so the view passes an empty
    // object where the provider has none.
    AuthorDashboardStatsPtr stats_;
    SpectrumProductList products_;
    QScrollArea *scroll_;
    app::RefreshArea *refresh_;
    // These three point into the column now in scroll_ and are stale between its deletion and the
    // next buildColumn.
    ui::Tabs *tabs_ = nullptr;
    StatSummaryCards *cards_ = nullptr;
    ProductGrid *grid_ = nullptr;
};

DashboardContent::DashboardContent(AuthorDashboardStatsPtr stats, SpectrumProductList products,
                                   QWidget *parent)
    : QWidget(parent)
    , stats_(std::move(stats))
    , products_(std::move(products))
    , scroll_(new QScrollArea()) {
    setObjectName(QStringLiteral("DashboardContent"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // buildColumn needs stats_ and products_, which the initialiser list has set by now; the first
    // tab starts selected.
    scroll_->setWidget(buildColumn(0));
    // The refresh area is built around the scroll area, not the column, so it stays when setData
    // replaces the column.
    refresh_ = new app::RefreshArea(scroll_, [this] { return refreshBoth(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(refresh_);
}

void DashboardContent::setData(AuthorDashboardStatsPtr stats, SpectrumProductList products) {
    stats_ = std::move(stats);
    products_ = std::move(products);
    // Tab and scroll position are read before the old column goes, since the tabs die with it and
    // the scroll range changes with its replacement.
    const int tab = tabs_ ? tabs_->currentIndex() : 0;
    const int scrolled = scroll_->verticalScrollBar()->value();
    // takeWidget() hands the column over to the caller, hence the delete; the old cards, tabs and
    // grid go with it.
    delete scroll_->takeWidget();
    scroll_->setWidget(buildColumn(tab));
    // The new column lays out first; then the place the author was reading comes back.
    QTimer::singleShot(0, scroll_, [scroll = scroll_, scrolled] {
        // The bar clamps the value to its range: with 900 saved and a shorter new column whose
        // maximum is 600, the page ends up at 600.
        scroll->verticalScrollBar()->setValue(scrolled);
    });
}

QWidget *DashboardContent::buildColumn(int tab) {
    auto *column = new QWidget();
    column->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(ui::space::xl, ui::space::xl, ui::space::xl, ui::space::xl);
    layout->setSpacing(ui::space::xl);

    cards_ = new StatSummaryCards(stats_);
    layout->addWidget(cards_);

    tabs_ = new ui::Tabs();
    tabs_->setObjectName(QStringLiteral("dashboardTabs"));
    // The tabs take the height of the page shown, not of the tallest page.
    tabs_->addTab(QStringLiteral("席位使用"),
                  new DashboardTabPage(new SeatUsageView(stats_->seatStats)));
    tabs_->addTab(QStringLiteral("消费统计"),
                  new DashboardTabPage(new ConsumptionChartView(stats_->consumptionStats)));
    tabs_->addTab(QStringLiteral("学生活跃"),
                  new DashboardTabPage(new StudentActivityView(stats_->activityStats)));
    // Set after the pages are added, as an index needs its page to exist.
    tabs_->setCurrentIndex(tab);
    layout->addWidget(tabs_);

    layout->addWidget(heading(QStringLiteral("我的题谱")));
    // Reset first, so that grid() gives null, not the grid of the deleted column, when the product
    // list has become empty.
    grid_ = nullptr;
    if (products_.isEmpty()) {
        layout->addWidget(mutedLine(QStringLiteral("暂无已发布题谱")));
    } else {
        grid_ = new ProductGrid(products_, [this](const ProductPtr &product) -> QWidget * {
            // The sheet is opened on this widget and its task is tied to it, not to the cell,
            // which a rebuild may delete in the meantime. The product pointer is captured as a
            // copy, because the click comes long after the reference parameter has ended.
            return new ProductCell(product, {}, [this, product] {
                QCoro::connect(showSpectrumOptionsSheet(this, product), this, [] {});
            });
        });
        layout->addWidget(grid_);
    }
    layout->addStretch(1);
    return column;
}

// Invalidates both providers, then suspends until check() finds data in both or an error in one.
// The new values reach the page through AuthorDashboardView::refresh, not through here. Nothing
// after the wait touches `this`, which may have been replaced by then.
QCoro::Task<> DashboardContent::refreshBoth() {
    // The local shared pointer keeps the container alive for the whole wait. Without a live
    // container there is nothing to fetch, and the task ends at once.
    const std::shared_ptr<state::Container> container = state::Container::of(this);
    if (!container || container->disposed())
        co_return;
    container->invalidate(authorDashboardProvider);
    container->invalidate(authorDataProductsProvider);
    // Both have their new values, or one of them failed.
    const auto settled = std::make_shared<async::Completion>();
    // The callbacks hold the container weakly, so that a listener does not keep alive the very
    // container it listens to.
    const std::weak_ptr<state::Container> scope = container;
    const auto check = [scope, settled] {
        const auto held = scope.lock();
        // A container that is gone or disposed brings no more values, so the wait ends here
        // instead of hanging.
        if (!held || held->disposed()) {
            settled->complete();
            return;
        }
        const auto &stats = held->read(authorDashboardProvider);
        const auto &products = held->read(authorDataProductsProvider);
        if (stats.hasError() || products.hasError() || (stats.hasData() && products.hasData()))
            settled->complete();
    };
    // Both subscriptions live in the coroutine's frame and so last as long as the wait.
    const state::Subscription statsWatch = container->listen(
        authorDashboardProvider, [check](const auto *, const auto &) { check(); });
    const state::Subscription productsWatch = container->listen(
        authorDataProductsProvider, [check](const auto *, const auto &) { check(); });
    // Checks once by hand, for a state that is already settled when the listeners are in place and
    // might bring no further call.
    check();
    co_await settled->wait();
}

}  // namespace detail

// ---- StatSummaryCards ------------------------------------------------------------------------

namespace {

// An icon in a small tinted square.
class IconSquare : public QWidget {
public:
    explicit IconSquare(ui::IconKind icon, QWidget *parent = nullptr)
        : QWidget(parent)
        , icon_(icon) {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.secondary);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        // Ten pixels off each side of the 40-pixel square leave a 20 by 20 icon.
        ui::paintIcon(painter, icon_, QRectF(rect()).adjusted(10, 10, -10, -10), theme.primary);
    }

private:
    ui::IconKind icon_;
};

// Builds one card, the icon beside the title and its figure. The title doubles as the card's
// object name and the figure label is named "value", so a figure can be found by way of its card.
QWidget *summaryCard(const QString &title, const QString &value, ui::IconKind icon) {
    auto *card = new detail::CardFrame();
    card->setObjectName(title);
    card->setMinimumWidth(0);
    // The layout ignores the card's own width, so a long figure cannot claim more than its share;
    // with equal stretch the cards come out equally wide in a row.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::lg);
    row->setSpacing(ui::space::lg);
    row->addWidget(new IconSquare(icon));
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *caption = new ui::ToneLabel(title, ui::LabelTone::muted);
    // Both sizes scale the label's own font: from 10 points the caption gets 8.5 and the figure
    // 16.
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    auto *figure = new ui::ToneLabel(value, ui::LabelTone::foreground);
    figure->setObjectName(QStringLiteral("value"));
    QFont large = figure->font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    figure->setFont(large);
    texts->addWidget(caption);
    texts->addWidget(figure);
    row->addLayout(texts, 1);
    return card;
}

}  // namespace

StatSummaryCards::StatSummaryCards(std::shared_ptr<const protocol::AuthorDashboardStats> stats,
                                   QWidget *parent)
    : QWidget(parent)
    , layout_(new QBoxLayout(QBoxLayout::TopToBottom, this)) {
    setObjectName(QStringLiteral("StatSummaryCards"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(gap);
    // A missing object or a missing part counts as 0, so the cards appear in any case.
    const std::int64_t balance =
        stats && stats->consumptionStats ? stats->consumptionStats->currentBalance : 0;
    const std::int64_t seats = stats && stats->seatStats ? stats->seatStats->activeSeats : 0;
    const std::int64_t active =
        stats && stats->activityStats ? stats->activityStats->activeStudentsLast7d : 0;
    cards_ = {
        summaryCard(QStringLiteral("可用余额"), QString::number(balance), ui::IconKind::wallet),
        summaryCard(QStringLiteral("有效席位"), QString::number(seats), ui::IconKind::personCheck),
        summaryCard(QStringLiteral("7天活跃"), QString::number(active), ui::IconKind::people),
    };
    for (QWidget *card : cards_)
        layout_->addWidget(card, 1);
}

bool StatSummaryCards::inOneRow() const {
    return layout_->direction() == QBoxLayout::LeftToRight;
}

// Switches between stack and row by the new width. The row starts at 720 pixels, where two gaps of
// 12 leave 696, or 232 for each card; at 719 the cards stack.
void StatSummaryCards::resizeEvent(QResizeEvent *event) {
    const auto direction =
        width() >= rowFromWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (layout_->direction() != direction) {
        layout_->setDirection(direction);
        // Setting the direction only marks the layout as dirty; activate() places the cards at
        // once.
        layout_->activate();
    }
    QWidget::resizeEvent(event);
}

// ---- SeatUsageView ---------------------------------------------------------------------------

namespace {

// The orange banner of pending seat requests; it does not react to taps.
class PendingBanner : public QWidget {
public:
    explicit PendingBanner(const QString &text, QWidget *parent = nullptr)
        : QWidget(parent)
        , text_(text) {
        setObjectName(QStringLiteral("pendingBanner"));
        setAccessibleName(text);
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent *) override {
        const QColor orange(0xFF, 0x8F, 0x3D);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ground = orange;
        ground.setAlphaF(0.14f);
        painter.setPen(QPen(orange, 1));
        painter.setBrush(ground);
        // Half a pixel in on each side puts the one-pixel border on pixel centres, so it is drawn
        // whole and not cut at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // The icon spans 12 to 30 from the left and, at the fixed height of 44, 13 to 31 from the
        // top.
        ui::paintIcon(painter, ui::IconKind::alertCircle, QRectF(12, (height() - 18) / 2.0, 18, 18),
                      orange);
        painter.setPen(ui::themeOf(this).foreground);
        // The text begins at 40, ten pixels after the icon, and ends 12 before the right edge,
        // since 40 + (width - 52) is width - 12.
        painter.drawText(QRect(40, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text_);
    }

private:
    QString text_;
};

}  // namespace

SeatUsageView::SeatUsageView(std::shared_ptr<const protocol::SeatUsageStats> stats, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("SeatUsageView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::lg);
    // Null statistics are read through this default-built object, which must outlive the reference
    // below and does so as a local of the constructor.
    const protocol::SeatUsageStats empty;
    const protocol::SeatUsageStats &seats = stats ? *stats : empty;
    if (seats.pendingRequests > 0) {
        banner_ =
            new PendingBanner(QStringLiteral("有 %1 条待审批席位申请").arg(seats.pendingRequests));
        column->addWidget(banner_);
    }
    column->addWidget(detail::metricsCard({
        {QStringLiteral("总授权"), QString::number(seats.totalSeatsGranted)},
        {QStringLiteral("有效席位"), QString::number(seats.activeSeats)},
        {QStringLiteral("待审批"), QString::number(seats.pendingRequests)},
    }));
    // Null entries are dropped before the emptiness test, so a list of nothing but nulls gives the
    // muted line, not an empty group.
    QList<std::shared_ptr<protocol::SpectrumSeatSummary>> entries;
    for (const auto &entry : seats.perSpectrumSeats)
        if (entry)
            entries.push_back(entry);
    if (entries.isEmpty()) {
        column->addWidget(detail::mutedLine(QStringLiteral("暂无席位数据")));
        return;
    }
    auto *group = new ui::TileGroup();
    for (const auto &entry : entries) {
        auto *row = new detail::StatRow(
            entry->spectrumName,
            QStringLiteral("有效 %1 · 已撤销 %2").arg(entry->activeSeats).arg(entry->revokedSeats));
        row->setLeadingIcon(ui::IconKind::personCheck);
        row->setTrailing(QStringLiteral("%1 积分").arg(entry->totalSeatFeeSpent));
        rows_.push_back(row);
        group->addRow(row);
    }
    column->addWidget(group);
}

// ---- AuthorDashboardView ---------------------------------------------------------------------

AuthorDashboardView::AuthorDashboardView(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("AuthorDashboardView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The provider scope is the page's, reached once the view stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

AuthorDashboardView::~AuthorDashboardView() = default;

app::RefreshArea *AuthorDashboardView::refreshArea() const {
    return content_ ? content_->refreshArea() : nullptr;
}

ui::Tabs *AuthorDashboardView::tabs() const {
    return content_ ? content_->tabs() : nullptr;
}

StatSummaryCards *AuthorDashboardView::summaryCards() const {
    return content_ ? content_->cards() : nullptr;
}

ProductGrid *AuthorDashboardView::grid() const {
    return content_ ? content_->grid() : nullptr;
}

void AuthorDashboardView::display(Shown kind, QWidget *view) {
    // deleteLater() rather than delete, since the swap may be asked for from a handler of the view
    // being replaced, which still has to return.
    if (view_)
        view_->deleteLater();
    // Cleared whatever the new kind is, as it points to the view just given up.
    content_ = nullptr;
    shown_ = kind;
    view_ = view;
    layout()->addWidget(view);
}

// Chooses between a pending view, an update in place and new content. It can run any number of
// times: content for which shows() finds nothing new is left alone.
void AuthorDashboardView::refresh() {
    // Both are watched before any return, so a change of the products calls refresh() even while
    // the statistics still block.
    const auto &stats = consumer_.watch(authorDashboardProvider);
    const auto &products = consumer_.watch(authorDataProductsProvider);
    // The statistics first: while they load or failed, the products' state does not show. A
    // value being fetched again keeps showing the previous one.
    const auto blocks = [this](const auto &value) {
        return app::showPendingValue(
            value, value.hasValue(), shown_, Shown::error, Shown::loading,
            [this] {
                // Whichever value blocks, the callback invalidates both providers, so the two are
                // fetched again as a pair.
                consumer_.container().invalidate(authorDashboardProvider);
                consumer_.container().invalidate(authorDataProductsProvider);
            },
            [this](Shown kind, QWidget *view) { display(kind, view); });
    };
    // Both values are dereferenced below, so showPendingValue must return true for one that is not
    // there. The || stops at the statistics, so the products cannot replace the view just set for
    // them.
    if (blocks(stats) || blocks(products))
        return;
    // A loaded value may itself be a null pointer; the content then gets an empty object, which
    // buildColumn can read.
    const AuthorDashboardStatsPtr figures =
        *stats.value() ? *stats.value() : std::make_shared<protocol::AuthorDashboardStats>();
    const SpectrumProductList &list = *products.value();
    if (shown_ == Shown::content && content_) {
        if (!content_->shows(figures, list))
            content_->setData(figures, list);
        return;
    }
    auto *content = new detail::DashboardContent(figures, list);
    display(Shown::content, content);
    // Set only after display(), which clears it.
    content_ = content;
}

}  // namespace spectrum_management
