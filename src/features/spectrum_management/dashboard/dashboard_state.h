#pragma once

// The author's dashboard data: the summary statistics and the published products, each fetched
// while a view watches it and fetched again by the next watcher.

#include "lib/state/async.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>

namespace protocol {
struct AuthorDashboardStats;
struct SpectrumProduct;
}  // namespace protocol

namespace spectrum_management {

using AuthorDashboardStatsPtr = std::shared_ptr<protocol::AuthorDashboardStats>;
using SpectrumProductList = QList<std::shared_ptr<protocol::SpectrumProduct>>;

class AuthorDashboard : public state::AsyncNotifier<AuthorDashboardStatsPtr> {
protected:
    QCoro::Task<AuthorDashboardStatsPtr> buildAsync(state::Ref &ref) override;
};

inline const state::NotifierProvider<AuthorDashboard>
    authorDashboardProvider("authorDashboardProvider", state::Lifetime::autoDispose);

// The signed-in author's products; none from the server gives an empty list. The statistics
// route's wrapper looks its product up here too.
class AuthorDataProducts : public state::AsyncNotifier<SpectrumProductList> {
protected:
    QCoro::Task<SpectrumProductList> buildAsync(state::Ref &ref) override;
};

inline const state::NotifierProvider<AuthorDataProducts>
    authorDataProductsProvider("authorDataProductsProvider", state::Lifetime::autoDispose);

}  // namespace spectrum_management
