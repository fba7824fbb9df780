/*
 * Tests derive from the fixture and drive the page through real window events, reading the outcome
 * from the session state and from the recorded platform calls. open() builds a fresh window around
 * the shared scope, and openLoaded() goes on until the page has its remote. The click and key
 * helpers then send input and drain the event queue, so assertions after them see settled state. A
 * test that needs other overrides must replace the scope before it opens the page, because open()
 * attaches whichever scope is current.
 */
#pragma once

// The presentation page of spectrum 5 in a themed window on the offscreen platform, its session
// served by the fake server (the spectrum of the session's own tests), its blackboard on the
// fake clock and its platform requests recorded.

#include "features/presentation/presentation_floating_remote.h"
#include "features/presentation/presentation_flow_view.h"
#include "features/presentation/presentation_page.h"
#include "features/presentation/presentation_platform.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "services/core/core_providers.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/presentation_state/presentation_fixture.h"
#include "support/fake_clock.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace presentation_page_test {

using presentation::PresentationPage;
using presentation_state::BlackboardMode;

struct PlatformCall {
    QString what;
    bool operator==(const PlatformCall &) const = default;
};

class RecordingPlatform : public presentation::PresentationPlatform {
public:
    void setPreferredOrientations(
        const QList<presentation::PresentationOrientation> &orientations) override {
        using presentation::PresentationOrientation;
        QStringList names;
        for (const auto orientation : orientations)
            names << (orientation == PresentationOrientation::portraitUp      ? "portraitUp"
                      : orientation == PresentationOrientation::portraitDown  ? "portraitDown"
                      : orientation == PresentationOrientation::landscapeLeft ? "landscapeLeft"
                                                                              : "landscapeRight");
        // One request becomes one entry, with its orientations in the order given: landscapeLeft
        // then landscapeRight is recorded as "landscapeLeft+landscapeRight". An empty list still
        // adds an entry, the empty string.
        calls << names.join(QLatin1Char('+'));
    }
    void setSystemUiMode(presentation::SystemUiMode mode, QWidget *window) override {
        calls << (mode == presentation::SystemUiMode::immersiveSticky ? "immersive" : "edgeToEdge");
        // Mode changes are passed on as well as recorded, while orientation requests are just
        // recorded.
        desktop.setSystemUiMode(mode, window);
    }
    QStringList calls;
    // What the desktop does with the same requests, so a test sees the window go full screen.
    presentation::DesktopPresentationPlatform desktop;
};

class PresentationPageFixture : public presentation_test::PresentationFixture {
protected:
    void TearDown() override {
        // The window goes first, and the page with it, so the page's own clean-up still finds a
        // live scope and can record its last platform calls.
        window.reset();
        scope->dispose();
        presentation_test::PresentationFixture::TearDown();
    }

    PresentationPage *open(QSize size = {1280, 800},
                           ui::Brightness brightness = ui::Brightness::light) {
        // A second open() in one test destroys the earlier window and its page at this assignment;
        // pointers taken from them are dead afterwards.
        window = std::make_unique<QWidget>();
        // The container and the theme are put on the window before the page is built as its child.
        state::Container::attach(window.get(), scope);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        window->resize(size);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        page = new PresentationPage(presentation_test::spectrumId, window.get());
        column->addWidget(page);
        // Created after the page, the layer is the later sibling and so stacks above it. The
        // window owns both.
        new ui::ToastLayer(window.get());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        test_support::drainEvents();
        return page;
    }
    void openLoaded(QSize size = {1280, 800}, ui::Brightness brightness = ui::Brightness::light) {
        open(size, brightness);
        // The remote is null until the session has loaded, which makes it the sign of a finished
        // load.
        ASSERT_TRUE(test_support::waitUntil([&] { return page->remote() != nullptr; }));
        test_support::drainEvents();
    }
    const presentation_state::PresentationState &shown() {
        // Read afresh on each call, so a lambda polled by waitUntil sees the newest state.
        return scope->read(presentation_state::presentationProvider(presentation_test::spectrumId));
    }

    // A press and release where the pointer is: the window hands it to what is on top there.
    void clickAt(QWidget *widget, QPoint at = {}) {
        // The default point (0, 0) counts as null and means the centre, so the exact top-left
        // corner cannot be asked for.
        const QPoint local = at.isNull() ? widget->rect().center() : at;
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          widget->mapTo(window.get(), local));
        test_support::drainEvents();
    }
    void key(Qt::Key key) {
        // The key goes to whatever holds the focus, not straight to the page, so the page's focus
        // handling is tested too.
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key);
        test_support::drainEvents();
    }
    // Selects a node by its chip on the map, then waits for it to be taught.
    void tapOnMap(const QUuid &id) {
        auto *view = page->sidebar()->mapView();
        ASSERT_NE(view, nullptr);
        // An id without a row on the map ends the helper at the next check.
        const int row = view->rowOf(id);
        ASSERT_GE(row, 0);
        clickAt(view, view->chipRectInView(row).center().toPoint());
        // Selecting is asynchronous: the click returns before the node is current.
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return shown().currentNode() && shown().currentNode()->id == id; }));
        test_support::drainEvents();
    }
    void renderGallery(const QString &name, ui::Brightness brightness) {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
        test_support::drainEvents();
        QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it is cleared before the window is drawn on
        // it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        window->render(&painter);
        // Painting must be finished before the image is saved.
        painter.end();
        const QString file = QStringLiteral(GALLERY_DIR "/zinc-%1-%2.png")
                                 .arg(brightness == ui::Brightness::dark ? "dark" : "light", name);
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }

    // The page's scope: the fake clock, the recording platform and `extra`.
    std::shared_ptr<state::Container> pageScope(std::vector<state::Override> extra = {}) {
        // The container gets a plain pointer to the fixture's clock and does not own it, whereas
        // the platform is shared.
        extra.push_back(app::clockProvider.overrideWithValue(static_cast<async::Clock *>(&clock)));
        extra.push_back(presentation::presentationPlatformProvider.overrideWithValue(
            std::shared_ptr<presentation::PresentationPlatform>(platform)));
        return root->child(std::move(extra));
    }

    test_support::FakeClock clock;
    std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
    // Must stay declared below clock and platform: members are initialised in order of
    // declaration, and pageScope() uses both.
    std::shared_ptr<state::Container> scope = pageScope();
    std::unique_ptr<QWidget> window;
    PresentationPage *page = nullptr;
};

}  // namespace presentation_page_test
