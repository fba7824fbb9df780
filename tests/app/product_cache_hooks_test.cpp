// After errata are published the application drops what it holds of the product: the author's
// products, the dashboard's figures and products, and that product's published map load again;
// other products' maps stay.

#include "app/errata_publish_wiring.h"
#include "features/mindmap_editor/widgets/errata/errata_publish_hooks.h"
#include "features/spectrum_management/dashboard/dashboard_state.h"
#include "features/spectrum_management/products/product_mind_map.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "services/products/production_spectrums.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "widget_test_helpers.h"

#include <gtest/gtest.h>

namespace {

// Runs the application's own hooks in a container whose client talks to the fake server, and
// judges a reload by the requests that arrive: counts are taken once everything has loaded, then
// again after the hook has run for product 4.
TEST(ProductCacheHooks, ErrataReloadTheProductsAndThatProductsMap) {
    test_support::FakeServer server;
    protocol::SpectrumProduct product;
    product.id = 4;
    product.spectrum = std::make_shared<protocol::Spectrum>();
    // Both maps get this same answer, product 4's body, so the two can be told apart only by the
    // id in the request.
    server.replyAlways("spectrumProduct", "findProductSpectrumNodes",
                       {.body = app_test::jsonText(product.toJson())});
    server.replyAlways("spectrumProduct", "getOnesProducts", {.body = "null"});
    // Only the asking counts here: a failed answer is as good as any.
    server.replyAlways("authorAnalytics", "getDashboardStats", {.status = 500, .body = "{}"});
    auto client = std::make_shared<protocol::Client>(server.url());
    auto root = state::Container::root(
        {app::errataPublishHooksOverride(), app::clientProvider.overrideWithValue(client)});
    const auto &mapOf4 = spectrum_management::productMindMapProvider(4);
    const auto &mapOf5 = spectrum_management::productMindMapProvider(5);
    // Held until the end of the test, so each provider still has a listener when the hook
    // invalidates it.
    std::vector<state::Subscription> watches;
    watches.push_back(root->listen(products::productionSpectrumsProvider, [](auto *, auto &) {}));
    watches.push_back(root->listen(mapOf4, [](auto *, auto &) {}));
    watches.push_back(root->listen(mapOf5, [](auto *, auto &) {}));
    watches.push_back(
        root->listen(spectrum_management::authorDashboardProvider, [](auto *, auto &) {}));
    watches.push_back(
        root->listen(spectrum_management::authorDataProductsProvider, [](auto *, auto &) {}));
    // The dashboard's figures are answered with status 500 and never hold data, so for them it is
    // enough that loading has ended.
    const auto loaded = [&] {
        return root->read(products::productionSpectrumsProvider).hasData() &&
               root->read(mapOf4).hasData() && root->read(mapOf5).hasData() &&
               !root->read(spectrum_management::authorDashboardProvider).isLoading() &&
               root->read(spectrum_management::authorDataProductsProvider).hasData();
    };
    ASSERT_TRUE(test_support::waitUntil(loaded));
    // An empty argument is contained in any body, so leaving it out counts every request of the
    // method.
    const auto calls = [&](const char *method, const QByteArray &argument = {}) {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == QLatin1String(method) && request.body.contains(argument);
        return count;
    };
    // The products page's list and the dashboard's grid each ask once.
    ASSERT_EQ(calls("getOnesProducts"), 2);
    ASSERT_EQ(calls("getDashboardStats"), 1);

    root->read(mindmap_editor::errataPublishHooksProvider).invalidateProductCaches(*root, 4);
    // What was loaded before may still satisfy loaded() right after the hook, so the wait also
    // asks for the new requests: two lists asked again make 2 + 2 = 4, the figures 1 + 1 = 2.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return loaded() && calls("getOnesProducts") == 4 && calls("getDashboardStats") == 2;
    }));
    // Lets late events run before the counts are checked again, so that a request beyond the
    // expected ones shows as well.
    test_support::drainEvents();
    EXPECT_EQ(calls("getOnesProducts"), 4);
    EXPECT_EQ(calls("getDashboardStats"), 2) << "the dashboard's figures load again";
    // Map 4 was asked for once at first and once after the hook; map 5 keeps its single request.
    EXPECT_EQ(calls("findProductSpectrumNodes", R"("spectrumProductId":4)"), 2);
    EXPECT_EQ(calls("findProductSpectrumNodes", R"("spectrumProductId":5)"), 1);
    watches.clear();
    root->dispose();
}

}  // namespace
