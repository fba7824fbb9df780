/*
 * Runs the product pages against scripted replies. SetUp() joins a client, a signed-in session and
 * a state container to the fake server; a test then scripts the product list or the product map,
 * and open() makes the window on first use and pushes a location whose route builds the page. The
 * page loads over the event loop, so waitSettled() comes before anything is read from it, and
 * waitPictures() after that. The builders derive ids from names, which lets scripted data refer to
 * itself by name.
 */
#pragma once

// The published products' pages against the fake server, in a themed window with a toast area
// and a page stack whose routes build the real pages: a signed-in author whose products and
// product maps the test scripts, header pictures served from the same fake.

#include "app_fakes.h"
#include "features/spectrum_management/products/preview_mindmaps.h"
#include "features/spectrum_management/products/production_spectrums_page.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/features/user/user.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "shared/cards/spectrum_card.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/fake_session.h"
#include "widget_test_helpers.h"
#include "widgets/shared/app_controls.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace products_test {

// The same name gives the same id in any test, so a test can work out a node's id from its title
// without holding the node.
inline QUuid idOf(const QString &name) {
    return QUuid::createUuidV5(QUuid(), name);
}

inline const QUuid kUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000d4"));

using ProductPtr = std::shared_ptr<protocol::SpectrumProduct>;

inline std::shared_ptr<protocol::ServerNode>
node(const QString &name, const QStringList &children = {},
     protocol::ServerNodeKind kind = protocol::ServerNodeKind::section) {
    auto made = std::make_shared<protocol::ServerNode>();
    made->id = idOf(name);
    made->title = name;
    made->kind = kind;
    // Children are given by name and turned into ids, so a parent can be made before its children.
    // A child name that no node carries leaves an id that leads nowhere.
    for (const QString &child : children)
        made->childrenIds.push_back(idOf(child));
    return made;
}

inline std::shared_ptr<protocol::SolutionFlow> flow(const QString &name) {
    auto made = std::make_shared<protocol::SolutionFlow>();
    made->id = idOf(name);
    return made;
}

// A published spectrum: "函数" over "定义" and "性质", version 7, one solution flow.
inline std::shared_ptr<protocol::Spectrum> spectrum(std::int64_t id, const QString &name,
                                                    bool withPicture = false) {
    auto made = std::make_shared<protocol::Spectrum>();
    made->id = id;
    made->spectrumName = name;
    made->spectrumVersion = 7;
    made->nodes = {node(QStringLiteral("函数"), {QStringLiteral("定义"), QStringLiteral("性质")}),
                   node(QStringLiteral("定义")), node(QStringLiteral("性质"))};
    // The root alone is listed here; the other two nodes are reached through its children.
    made->rootNodeOrder = {idOf(QStringLiteral("函数"))};
    made->solutionFlows = QList{flow(QStringLiteral("flow"))};
    if (withPicture)
        made->themeImage = QStringLiteral("https://cos.example/theme.png");
    return made;
}

inline ProductPtr product(std::int64_t id, const QString &name,
                          protocol::ModerationStatus status = protocol::ModerationStatus::passed,
                          bool withPicture = false) {
    auto made = std::make_shared<protocol::SpectrumProduct>();
    made->id = id;
    // The product's id and its spectrum's id are kept apart, product 1 having spectrum 101, so
    // code that confuses the two asks for something that does not match.
    made->spectrumId = 100 + id;
    made->name = name;
    made->moderationStatus = status;
    made->spectrum = spectrum(100 + id, name, withPicture);
    return made;
}

inline QByteArray productsJson(const QList<ProductPtr> &list) {
    protocol::SpectrumProducts products;
    products.spectrumProducts = list;
    return app_test::jsonText(products.toJson());
}

// A null product becomes the JSON literal null, which lets a test script a reply that holds no
// product.
inline QByteArray productJson(const ProductPtr &made) {
    return made ? app_test::jsonText(made->toJson()) : QByteArray("null");
}

inline QString modeName(ui::Brightness brightness) {
    return brightness == ui::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Gives the signed-in user at once as loaded data, without a request. The author id equals the
// user id, so the user counts as an author.
class FixedUserState : public app::UserState {
protected:
    app::UserValue build(state::Ref &) override {
        auto user = std::make_shared<protocol::User>();
        user->id = kUserId;
        user->authorId = kUserId;
        return app::UserValue::data(user);
    }
};

class ProductsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        sessions = std::make_shared<app_test::FakeSessionManager>();
        sessions->signIn(kUserId);
        // The overrides put the fake server's client, the fake session and the fixed user in place
        // of the application's own, so pages read them through the usual providers. The user state
        // is given as a factory, which makes a new object when it is called.
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
            app::userStateProvider.overrideWith([] { return std::make_shared<FixedUserState>(); }),
        });
        // A 16:9 header picture behind a signed URL.
        QImage picture(320, 180, QImage::Format_RGB32);
        picture.fill(QColor(0x3b, 0x82, 0xf6));
        QByteArray png;
        QBuffer buffer(&png);
        // QImage::save() needs a device that is open for writing; the buffer writes straight into
        // the byte array that is served below.
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        server.replyOnPath("/theme.png", {.body = png, .contentType = "image/png"});
        // The body is a JSON string, hence the quotes around the address. It leads back to this
        // server, to the picture registered just above, with a query added. The path follows the
        // server's address directly, so that address has to end in a slash.
        server.replyAlways("cos", "getSpectrumThemePicSignedUrl",
                           {.body = '"' + server.url().toUtf8() + "theme.png?sign=1\""});
    }

    void TearDown() override {
        // Going home first lets the pages close while their window and state still exist. A test
        // that never showed a window has no router, hence the check.
        if (router)
            router->go(QStringLiteral("/"));
        test_support::drainEvents();
        // The widgets go before the container they are attached to, with the events drained after
        // each step. The page stack holds a plain pointer to the router, which lives until the
        // fixture itself is destroyed.
        window.reset();
        test_support::drainEvents();
        root->dispose();
        test_support::drainEvents();
    }

    // Call this before open(), since a page may ask for its products as soon as it is built.
    void scriptProducts(const QList<ProductPtr> &list) {
        server.replyAlways("spectrumProduct", "getOnesProducts", {.body = productsJson(list)});
    }
    // Takes the raw body, so a test can send productJson(), a null or text that does not parse.
    void scriptProductMap(const QByteArray &body) {
        server.replyAlways("spectrumProduct", "findProductSpectrumNodes", {.body = body});
    }

    // The window on the home page; the routes build the real pages.
    void showWindow(ui::Brightness brightness = ui::Brightness::light, QSize size = {900, 640}) {
        window = std::make_unique<QWidget>();
        // The container is attached before any page exists, so pages built under this window can
        // find their providers from the start.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        const auto idOfMatch = [](const router::RouteMatch &match) {
            // toLongLong() gives 0 for text that is not a number, so a location with such an id
            // opens the page for product 0.
            return match.pathParameters.value(QStringLiteral("spectrumProductId")).toLongLong();
        };
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {QStringLiteral("/"), QStringLiteral("home"),
                 [](const router::RouteMatch &) { return new QWidget(); }},
                {QStringLiteral("/production-spectrums"), QStringLiteral("productionSpectrums"),
                 [](const router::RouteMatch &) {
                     return new spectrum_management::ProductionSpectrumsPage();
                 }},
                {QStringLiteral("/preview/:spectrumProductId"), QStringLiteral("previewMindmap"),
                 [idOfMatch](const router::RouteMatch &match) {
                     // The helper is captured by value: the router keeps this callback after
                     // showWindow() has returned, when a reference to the local would dangle.
                     return new spectrum_management::PreviewMindmaps(idOfMatch(match));
                 }},
                {QStringLiteral("/errata/:spectrumProductId"), QStringLiteral("mindmapErrata"),
                 [](const router::RouteMatch &) {
                     // The errata route opens an empty widget known by its object name, which is
                     // enough to see that a page led there.
                     auto *page = new QWidget();
                     page->setObjectName(QStringLiteral("errataPage"));
                     return page;
                 }},
            },
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        window->resize(size);
        window->show();
        // An ASSERT leaves this method only; the calling test goes on unless it checks for the
        // failure itself.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Pushes a location from the home page, as the application's pages do, and lets it build.
    void open(const QString &location) {
        // The window made here is light and 900 by 640. A test that wants another brightness or
        // size calls showWindow() first, and the window is then kept.
        if (!window)
            showWindow();
        router->push(location);
        test_support::drainEvents();
    }

    QWidget *topPage() const { return stack->topPage(); }
    template <class Page>
    Page *top() const {
        // The cast gives null when another kind of page is on top, so the result also tells
        // whether the navigation happened.
        return qobject_cast<Page *>(topPage());
    }
    spectrum_management::ProductionSpectrumsPage *productsPage() const {
        return top<spectrum_management::ProductionSpectrumsPage>();
    }
    spectrum_management::PreviewMindmaps *previewPage() const {
        return top<spectrum_management::PreviewMindmaps>();
    }

    // Waits for the top page to show its data or its error view.
    bool waitSettled() {
        return test_support::waitUntil([&] {
            QWidget *page = topPage();
            // The stack may have no page yet, which counts as not settled. A header means the data
            // is shown and an error widget that loading failed, so a true result does not say
            // which of the two it was.
            return page &&
                   (page->findChild<ui::Header *>() || page->findChild<app::OnErrorWidget *>());
        });
    }
    // Waits until no card of the page is still loading its header picture.
    bool waitPictures() {
        test_support::drainEvents();
        // A page without cards passes at once, so wait for the page to settle first. A picture
        // that failed is no longer loading and ends the wait as well.
        return test_support::waitUntil([&] {
            for (auto *card : topPage()->findChildren<cards::SpectrumCard *>())
                if (card->header() == cards::SpectrumCard::Header::loading)
                    return false;
            return true;
        });
    }

    QList<ui::Overlay *> overlays() const { return ui::Overlay::openOverlays(window.get()); }
    ui::Overlay *overlayNamed(const QString &name) const {
        // Gives the first open overlay of that name, or null when none is open.
        for (ui::Overlay *overlay : overlays())
            if (overlay->objectName() == name)
                return overlay;
        return nullptr;
    }
    static ui::Button *buttonWithText(const QWidget *root, const QString &text) {
        for (ui::Button *button : root->findChildren<ui::Button *>())
            if (button->text() == text && button->isVisible())
                return button;
        return nullptr;
    }
    static QStringList labelTexts(const QWidget *root) {
        QStringList texts;
        for (const QLabel *label : root->findChildren<QLabel *>())
            if (label->isVisible() && !label->text().isEmpty())
                texts.push_back(label->text());
        return texts;
    }

    // Writes the window to the gallery as "<name>-light.png" or "<name>-dark.png".
    void renderGallery(const QString &name, ui::Brightness brightness) const {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
        // Two image pixels are used for each window pixel, so 900 by 640 becomes 1800 by 1280.
        // Without the matching pixel ratio the window would fill just a quarter of the picture.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        window->render(&painter);
        // The painter has to let go of the image before it is saved.
        painter.end();
        const QString file =
            QStringLiteral(GALLERY_DIR "/%1-%2.png").arg(name, modeName(brightness));
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }

    // Declared first and so destroyed last: the server outlives the client, the container and the
    // window that talk to it.
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app_test::FakeSessionManager> sessions;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    // This pointer and the stack's are plain ones to widgets inside the window. They are null
    // until showWindow() and no longer valid once the window is reset.
    ui::ToastArea *area = nullptr;
    std::unique_ptr<router::Router> router;
    router::PageStack *stack = nullptr;
};

}  // namespace products_test
