#pragma once

// The author's dashboard on the data tab: summary cards, the tabs of seat usage, consumption and
// learner activity, and the grid of published products, whose cards open their options. F5 or a
// pull at the top fetches both again.

#include "lib/state_widgets/consumer.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QBoxLayout;

namespace protocol {
struct AuthorDashboardStats;
struct SeatUsageStats;
}  // namespace protocol

namespace app {
class RefreshArea;
}

namespace ui {
class Tabs;
}

namespace spectrum_management {

class ProductGrid;
namespace detail {
class StatRow;
class DashboardContent;
}  // namespace detail

// Three cards: "可用余额", "有效席位", "7天活跃". From 720 px on they share one row, each
// (W − 24) / 3 wide; narrower, each takes the full width and they stack.
class StatSummaryCards : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowFromWidth = 720;
    static constexpr int gap = 12;

    explicit StatSummaryCards(std::shared_ptr<const protocol::AuthorDashboardStats> stats,
                              QWidget *parent = nullptr);

    QList<QWidget *> cards() const { return cards_; }
    bool inOneRow() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *layout_;
    QList<QWidget *> cards_;
};

// "席位使用": the pending requests' banner, the three seat metrics and a row per product.
class SeatUsageView : public QWidget {
    Q_OBJECT

public:
    explicit SeatUsageView(std::shared_ptr<const protocol::SeatUsageStats> stats,
                           QWidget *parent = nullptr);

    // Null without pending requests.
    QWidget *banner() const { return banner_; }
    QList<detail::StatRow *> rows() const { return rows_; }

private:
    QWidget *banner_ = nullptr;
    QList<detail::StatRow *> rows_;
};

class AuthorDashboardView : public QWidget {
    Q_OBJECT

public:
    explicit AuthorDashboardView(QWidget *parent = nullptr);
    ~AuthorDashboardView() override;

    // Null unless both have data.
    app::RefreshArea *refreshArea() const;
    ui::Tabs *tabs() const;
    StatSummaryCards *summaryCards() const;
    // Null without products.
    ProductGrid *grid() const;

private:
    enum class Shown { none, loading, error, content };

    void refresh();
    void display(Shown kind, QWidget *view);

    state::Consumer consumer_;
    Shown shown_ = Shown::none;
    QPointer<QWidget> view_;
    detail::DashboardContent *content_ = nullptr;
};

}  // namespace spectrum_management
