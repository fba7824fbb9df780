// The author's published products as shared state, against the fake server: the request byte for
// byte, the server's order kept, a null answer read as no products, a failure as the error state
// (which readers see as an empty list), and the state's equality by the records it holds.

#include "app_fakes.h"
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

using products::ProductionSpectrumsState;
using products::SpectrumProductPtr;
using test_support::FakeServer;
using test_support::waitUntil;

SpectrumProductPtr product(std::int64_t id, const QString &name) {
    auto made = std::make_shared<protocol::SpectrumProduct>();
    made->id = id;
    made->name = name;
    return made;
}

// Goes through the protocol type's own toJson, so the scripted reply has the shape the client
// decodes. An empty list still gives a complete reply object.
QByteArray productsJson(const QList<SpectrumProductPtr> &list) {
    protocol::SpectrumProducts products;
    products.spectrumProducts = list;
    return app_test::jsonText(products.toJson());
}

class ProductionSpectrumsTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The subscription goes before its container, and the drain lets work posted by both run
        // while the server and the client still exist.
        watch = {};
        root->dispose();
        test_support::drainEvents();
    }

    // Reads through the container on each call, so a test sees the current state and not one it
    // took earlier.
    const state::AsyncValue<ProductionSpectrumsState> &value() {
        return root->read(products::productionSpectrumsProvider);
    }
    // Watches the products and waits until they have loaded or failed.
    void load() {
        // The callback is empty because only the subscription matters: it keeps the provider held,
        // which a plain read does not. Assigning it also replaces any earlier watch.
        watch = root->listen(products::productionSpectrumsProvider, [](auto *, auto &) {});
        // An ASSERT in a helper leaves only the helper, so the tests check hasData or hasError
        // themselves afterwards. Not loading covers both outcomes.
        ASSERT_TRUE(waitUntil([&] { return !value().isLoading(); }));
    }
    // Counts over the server's whole log, so the number grows through a test: 2 means one fetch
    // and one repeat.
    int fetches() const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == QStringLiteral("getOnesProducts") ? 1 : 0;
        return count;
    }

    // Order matters in these members: the client's initializer needs the server's address and the
    // container's needs the client. Destruction runs the other way, so the watch goes first.
    FakeServer server;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<state::Container> root =
        state::Container::root({app::clientProvider.overrideWithValue(client)});
    state::Subscription watch;
};

TEST_F(ProductionSpectrumsTest, AsksForTheAuthorsOwnProductsAndKeepsTheServersOrder) {
    // The ids go out as 3, 1, so a list sorted by id would show up as 1, 3 below.
    server.replyAlways("spectrumProduct", "getOnesProducts",
                       {.body = productsJson({product(3, QStringLiteral("函数")),
                                              product(1, QStringLiteral("几何"))})});
    EXPECT_TRUE(
        products::productionSpectrumsOrEmpty(root->read(products::productionSpectrumsProvider))
            .isEmpty())
        << "empty while loading";
    load();

    // The read above and the watch in load() share a single request.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].endpoint, QStringLiteral("spectrumProduct"));
    // Compared as bytes, so the order of the keys and the explicit null for userId are part of
    // what is checked.
    EXPECT_EQ(server.requests()[0].body,
              QByteArray(R"({"userId":null,"method":"getOnesProducts"})"));
    ASSERT_TRUE(value().hasData());
    const QList<SpectrumProductPtr> shown = products::productionSpectrumsOrEmpty(value());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0]->id, 3);
    EXPECT_EQ(shown[1]->id, 1);
    EXPECT_EQ(shown[1]->name, QStringLiteral("几何"));
}

TEST_F(ProductionSpectrumsTest, ANullAnswerIsNoProductsRatherThanAnError) {
    // The body is the JSON literal null, which is a valid answer, not an empty body.
    server.replyAlways("spectrumProduct", "getOnesProducts", {.body = "null"});
    load();
    ASSERT_TRUE(value().hasData());
    EXPECT_TRUE(value().value()->spectrumProds().isEmpty());
}

TEST_F(ProductionSpectrumsTest, AnAnswerWithoutAListIsNoProductsRatherThanAnError) {
    // The list left out, or sent as null: the reply still says "no products".
    protocol::Json withoutList = protocol::SpectrumProducts().toJson();
    // Guards the erase below: with a wrong key name it would remove nothing, and the first case
    // would quietly test an ordinary empty list.
    ASSERT_TRUE(withoutList.contains("spectrumProducts"));
    withoutList.erase("spectrumProducts");
    protocol::Json nullList = protocol::SpectrumProducts().toJson();
    nullList["spectrumProducts"] = nullptr;
    for (const protocol::Json &body : {withoutList, nullList}) {
        const QByteArray text = app_test::jsonText(body);
        SCOPED_TRACE(text.toStdString());
        server.replyAlways("spectrumProduct", "getOnesProducts", {.body = text});
        // The second round comes without a drain after the watch was dropped, so the first round's
        // value could still be held. Invalidating makes sure the new body is the one fetched.
        root->invalidate(products::productionSpectrumsProvider);
        load();
        ASSERT_TRUE(value().hasData()) << "an error instead of an empty list";
        EXPECT_TRUE(value().value()->spectrumProds().isEmpty());
        watch = {};
    }
}

TEST_F(ProductionSpectrumsTest, AFailureIsTheErrorStateAndReadersSeeNoProducts) {
    // The body is valid JSON, so it is the status that makes this a failure.
    server.replyAlways("spectrumProduct", "getOnesProducts", {.status = 500, .body = "{}"});
    load();
    ASSERT_TRUE(value().hasError());
    EXPECT_TRUE(products::productionSpectrumsOrEmpty(value()).isEmpty());

    // Invalidated, it asks again; the next answer replaces the error.
    server.replyAlways("spectrumProduct", "getOnesProducts",
                       {.body = productsJson({product(8, QStringLiteral("数列"))})});
    // The watch from load() is still active here, so the invalidated provider has a reader and
    // fetches without a new listen.
    root->invalidate(products::productionSpectrumsProvider);
    // Waits for data and not for the end of loading, since the old error could satisfy the latter
    // before the new answer arrives.
    ASSERT_TRUE(waitUntil([&] { return value().hasData(); }));
    EXPECT_EQ(fetches(), 2);
    ASSERT_EQ(products::productionSpectrumsOrEmpty(value()).size(), 1);
}

TEST_F(ProductionSpectrumsTest, UnwatchedItIsDroppedAndTheNextWatcherFetchesAgain) {
    server.replyAlways("spectrumProduct", "getOnesProducts", {.body = productsJson({})});
    load();
    watch = {};
    // Dropping the last watch does not remove the provider on the spot; the removal runs from the
    // event loop.
    test_support::drainEvents();
    EXPECT_FALSE(root->holds(products::productionSpectrumsProvider));
    load();
    EXPECT_EQ(fetches(), 2);
}

TEST(ProductionSpectrumsStateTest, EqualOnlyForTheSameRecordsInTheSameOrder) {
    const SpectrumProductPtr a = product(1, QStringLiteral("甲"));
    const SpectrumProductPtr b = product(2, QStringLiteral("乙"));
    // A record with the same fields is still another record.
    const SpectrumProductPtr aCopy = std::make_shared<protocol::SpectrumProduct>(*a);
    struct Row {
        const char *name;
        QList<SpectrumProductPtr> left, right;
        bool equal;
    };
    // The rows separate identity from content: aCopy has the fields of a but is another pointer,
    // so it counts as different, while {a, b} against itself is equal although the two lists are
    // built separately.
    const Row rows[] = {
        {"same records, same order", {a, b}, {a, b}, true},
        {"both empty", {}, {}, true},
        {"another order", {a, b}, {b, a}, false},
        {"an equal copy", {a}, {aCopy}, false},
        {"one more", {a}, {a, b}, false},
    };
    for (const Row &row : rows) {
        const ProductionSpectrumsState left(row.left), right(row.right);
        EXPECT_EQ(left == right, row.equal) << row.name;
        if (row.equal) {
            EXPECT_EQ(left.hash(), right.hash()) << row.name;
        } else {
            // Stricter than a hash needs to be, as unequal values may share one. Here it shows
            // that order counts: a hash that ignored it would give {a, b} and {b, a} the same
            // number.
            EXPECT_NE(left.hash(), right.hash()) << row.name;
        }
    }
}

TEST(ProductionSpectrumsStateTest, ItsTextFormListsTheProducts) {
    auto unnamed = product(2, QString());
    // Clears the optional id, which the text form must print as null; the null name prints as
    // nothing, giving "id: null, name: ".
    unnamed->id.reset();
    EXPECT_EQ(ProductionSpectrumsState({product(1, QStringLiteral("甲")), unnamed}).toString(),
              QStringLiteral("ProductionSpectrumsState(spectrumProds: [SpectrumProduct(id: 1, "
                             "name: 甲), SpectrumProduct(id: null, name: )])"));
    EXPECT_EQ(ProductionSpectrumsState().toString(),
              QStringLiteral("ProductionSpectrumsState(spectrumProds: [])"));
}

}  // namespace
