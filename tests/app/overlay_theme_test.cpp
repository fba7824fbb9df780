// Overlays in the running window: dialogs, sheets, popovers, tooltips and toasts sit outside the
// widget the theme is animated on, yet must show the theme chosen and follow each change.

#include "app/app.h"
#include "app_fakes.h"
#include "lib/router/page_stack.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "services/core/app_theme_settings.h"
#include "services/core/secure_store/file_secure_store.h"
#include "support/await_task.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>

namespace {

using namespace std::chrono_literals;
using test_support::awaitTask;
using test_support::waitUntil;

// Starts the whole application against a fake server, opens overlays in its window and compares
// what they paint with the expected theme. SetUp leaves a running, exposed window whose theme
// changes without animation. The tests then change the stored theme setting through switchTo,
// which returns once the page shows the new theme, so a check made after it looks at a finished
// switch. expectThemed compares a surface's pixel and palettes with the theme that themeFor gives.
// The second test renders the window with an overlay open and saves the images to the gallery
// folder.
class OverlayThemeTest : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        app::StartupOptions options;
        // The server member already exists when SetUp runs, so its address can go into the config
        // that the application starts from.
        options.configSources.assetPath = writeFile(
            QStringLiteral("config.json"), QByteArray(R"({"apiUrl": ")") + server.url().toUtf8() +
                                               R"(", "agreementVersion": "v1"})");
        options.secureStore =
            std::make_shared<app::FileSecureStore>(path(QStringLiteral("secure.json")));
        // A request to exit does nothing here, so it cannot end the test process.
        options.exit = [](int) {};
        // Messages to the user count as dismissed at once; a start that waited for done would
        // otherwise hang until the time limit.
        options.tellUser = [](const QString &, std::function<void()> done) { done(); };
        running = awaitTask(app::startApplication(options), 10s);
        // A start that gave no application stops here, before its window is used.
        ASSERT_TRUE(running);
        window = running->window.get();
        window->resize(1000, 720);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Switches land at once: the tests look at where a theme arrives, not at its animation.
        ui::ThemeHost::of(page())->setAnimationDuration(0);
    }
    void TearDown() override {
        // The application is let go before the base class tears down, since its config and secure
        // store lie under the base's folder.
        running.reset();
        TempDirTest::TearDown();
    }

    QWidget *page() const { return running->window->app()->pageStack(); }

    // Waits on the page's theme and not just on the setting, because the setting is stored before
    // the window has necessarily followed it. A failed ASSERT returns from this helper only: the
    // failure is recorded, but the calling test goes on.
    void switchTo(app::AppThemeModeOption mode) {
        awaitTask(running->root->notifier(app::appThemeSettingsProvider).setMode(mode));
        // Every mode other than dark is expected to end in a light theme.
        const bool dark = mode == app::AppThemeModeOption::dark;
        ASSERT_TRUE(waitUntil([&] { return ui::themeOf(page()).dark == dark; }));
    }

    test_support::FakeServer server;
    app_test::LogCapture log;
    std::shared_ptr<app::Running> running;
    // Borrowed from running, so it must not be used once TearDown has reset that.
    QWidget *window = nullptr;
};

// Nothing in these tests chooses a palette, so the comparisons hold only while the application
// starts with zinc. Both themes are built once and kept, which keeps the returned reference valid.
const ui::Theme &themeFor(app::AppThemeModeOption mode) {
    static const ui::Theme light = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light);
    static const ui::Theme dark = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::dark);
    return mode == app::AppThemeModeOption::dark ? dark : light;
}

// The overlay's painted surface shows the theme's card colour (a toast in a dark theme rises on the
// secondary colour, to stand out from the near-black page), and its widgets read the theme's
// palette (a label's text is WindowText).
void expectThemed(QWidget *surface, const ui::Theme &theme, bool raisedInDark = false) {
    ASSERT_NE(surface, nullptr);
    const QImage shot = surface->grab().toImage();
    // Inside the border, clear of the rounded corners and of the texts' margins.
    const QColor pixel = shot.pixelColor(QPoint(4, shot.height() / 2) * shot.devicePixelRatio());
    // Colours are compared as "#rrggbb" text, which leaves alpha out and makes a failure readable.
    const auto name = [](const QColor &color) { return color.name().toStdString(); };
    // For a toast this gives secondary in dark and card in light; for the other overlays it gives
    // card in both.
    const QColor ground = raisedInDark && theme.dark ? theme.secondary : theme.card;
    EXPECT_EQ(name(pixel), name(ground)) << "surface";
    const QPalette palette = surface->palette();
    EXPECT_EQ(name(palette.color(QPalette::WindowText)), name(theme.foreground)) << "text";
    EXPECT_EQ(name(palette.color(QPalette::Window)), name(theme.background)) << "ground";
    // The search goes through all levels of children; a surface without labels passes this part
    // with nothing compared.
    for (QLabel *label : surface->findChildren<QLabel *>())
        EXPECT_EQ(name(label->palette().color(QPalette::WindowText)), name(theme.foreground))
            << label->text().toStdString();
}

TEST_F(OverlayThemeTest, EveryOverlayTakesTheThemeWhenOpenedAndFollowsASwitch) {
    using Mode = app::AppThemeModeOption;
    // Each opens its overlay in the window and gives the surface it paints.
    const struct {
        const char *name;
        std::function<QWidget *()> open;
    } rows[] = {
        {"dialog",
         [this]() -> QWidget * {
             auto *dialog = new ui::Dialog(page(), QStringLiteral("用户协议"),
                                           new QLabel(QStringLiteral("请阅读并同意")));
             dialog->open();
             return dialog->card();
         }},
        {"sheet",
         [this]() -> QWidget * {
             auto *account = new QLabel(QStringLiteral("账户"));
             // Its text at the top, clear of the pixel looked at.
             account->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
             auto *sheet = new ui::Sheet(page(), ui::SheetSide::right, account);
             // Without a slide the sheet stands at its final place as soon as it is opened.
             sheet->setSlideDuration(0);
             sheet->open();
             return sheet->content();
         }},
        {"popover",
         [this]() -> QWidget * {
             auto *popover = new ui::Popover(page(), new QLabel(QStringLiteral("更多")));
             popover->open();
             return popover->content();
         }},
        {"tooltip",
         [this]() -> QWidget * {
             auto *tooltip =
                 new ui::Tooltip(page(), QStringLiteral("提示"), ui::Tooltip::Timings{0, 0, 0});
             // The entering pointer is simulated with an event sent straight to the widget the
             // tooltip was made for, so the real cursor's position does not matter.
             QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
             QApplication::sendEvent(page(), &enter);
             // EXPECT and not ASSERT, since an ASSERT cannot be used in a lambda that returns a
             // value.
             EXPECT_TRUE(waitUntil([&] { return tooltip->isShowing(); }));
             return tooltip->bubble();
         }},
        {"toast",
         [this]() -> QWidget * {
             ui::ToastArea *area = running->window->app()->toastArea();
             // Long enough that the toast does not expire during the switches that follow.
             area->setDefaultDuration(60'000);
             return area->showToast({QStringLiteral("已保存")});
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        switchTo(Mode::dark);
        // The pointer turns null if the surface is destroyed, so the checks after each switch also
        // prove that the same widget survived and was recoloured, not replaced.
        QPointer<QWidget> surface = row.open();
        ASSERT_TRUE(surface);
        QApplication::processEvents();
        const bool toast = std::string_view(row.name) == "toast";
        expectThemed(surface, themeFor(Mode::dark), toast);

        switchTo(Mode::light);
        ASSERT_TRUE(surface);
        expectThemed(surface, themeFor(Mode::light), toast);

        switchTo(Mode::dark);
        ASSERT_TRUE(surface);
        expectThemed(surface, themeFor(Mode::dark), toast);

        // Overlays close themselves; the bubble and the toast go with their widget.
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window))
            overlay->done();
        // Deletions asked for with deleteLater are carried out now, so that the next row starts
        // without this row's overlay.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Null when the surface went with its overlay, and deleting null does nothing; a surface
        // still alive is removed here.
        delete surface.data();
    }
}

TEST_F(OverlayThemeTest, GalleryRendersADialogAndASheetOpenedAfterASwitch) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    using Mode = app::AppThemeModeOption;
    // Each entry builds its overlay without opening it; the loop opens it once the theme has been
    // switched.
    const std::pair<const char *, std::function<ui::Overlay *()>> shots[] = {
        {"overlay-dialog",
         [this] {
             auto *dialog = new ui::Dialog(page(), QStringLiteral("用户协议与隐私政策"),
                                           new QLabel(QStringLiteral("请阅读并同意后继续使用。")));
             dialog->addAction(QStringLiteral("不同意"), ui::ButtonVariant::outline);
             dialog->addAction(QStringLiteral("同意"), ui::ButtonVariant::primary, true);
             return dialog;
         }},
        {"overlay-sheet",
         [this] {
             auto *account = new QLabel(QStringLiteral("账户与设置"));
             account->setAlignment(Qt::AlignTop | Qt::AlignLeft);
             account->setMargin(24);
             auto *sheet = new ui::Sheet(page(), ui::SheetSide::right, account);
             sheet->setSlideDuration(0);
             return sheet;
         }},
    };
    // Each shot follows a switch; the last dark one follows a switch back from light.
    for (Mode mode : {Mode::dark, Mode::light, Mode::dark}) {
        switchTo(mode);
        const bool dark = mode == Mode::dark;
        for (const auto &[name, make] : shots) {
            ui::Overlay *overlay = make();
            overlay->open();
            QApplication::processEvents();
            // Twice the window's size at a pixel ratio of 2 keeps the layout and doubles the
            // detail: a 1000 by 720 window gives 2000 by 1440 pixels.
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            // A new QImage holds undefined pixels, so it is cleared before the window is drawn on
            // it.
            image.fill(Qt::transparent);
            window->render(&image);
            // Three modes and two overlays make six renders but four files, as the second dark
            // pass overwrites the first.
            const QString file =
                QStringLiteral("%1/zinc-%2-%3.png").arg(folder, dark ? "dark" : "light", name);
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            // Closed and deleted before the next shot, which would otherwise show two overlays.
            overlay->done();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

}  // namespace
