#pragma once

// The product search, "搜索题谱": a query field, one row per product found with the learner's
// access to it, access requests with an optional message, and a toast when a request of the
// learner is approved while the page is open.

#include "lib/state_widgets/consumer.h"
#include "services/learner/search_spectrum_product.h"
#include "widgets/shared/shown_body.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace ui {
class IconButton;
class TextField;
}  // namespace ui

namespace learning {

class SearchSpectrumProductPage : public QWidget {
    Q_OBJECT

public:
    explicit SearchSpectrumProductPage(QWidget *parent = nullptr);

    ui::TextField *searchField() const { return field_; }
    ui::IconButton *searchButton() const { return searchButton_; }
    // The rows on screen, in order; empty while none show.
    QList<QWidget *> rows() const;
    // What the body shows now.
    QWidget *body() const { return body_.view(); }

private:
    enum class Shown { nothing, providerLoading, error, searching, empty, rows };

    void refresh();
    void search(const QString &query);
    // The last search once more; before any, the access refresh.
    void searchAgain();
    void watchApprovals();
    QWidget *buildRows(const learner::SearchSpectrumProductState &state);
    QWidget *buildRow(const learner::SearchSpectrumProductState &state,
                      const learner::SearchResultPtr &result);
    QCoro::Task<> requestFor(learner::SearchResultPtr result);
    learner::SearchSpectrumProductNotifier &notifier();

    state::Consumer consumer_;
    ui::TextField *field_;
    ui::IconButton *searchButton_;
    QWidget *bodyHolder_;
    app::ShownBody<Shown, learner::SearchSpectrumProductState> body_;
    bool watching_ = false;
    std::optional<QString> lastQuery_;
};

// The request dialog for one product: the trimmed message when "提交申请" closed it (possibly
// empty), none when it was cancelled or dismissed.
QCoro::Task<std::optional<QString>> showRequestDialog(QWidget *context, QString productName);

}  // namespace learning
