/*
 * Drives the consent checkbox row and the agreement dialog through real mouse clicks in an
 * offscreen-style page, and checks what reaches the page and the agreement storage. A test sets
 * the configuration and storage first, then calls open(), which builds the provider scope, the
 * window and the row. A click becomes a request; the page callback records it, sets the row and
 * applies the consent to storage, so one click can be checked at three points. The gallery test
 * reuses the same page to save pictures of the row and the dialog in both brightnesses.
 */
#include "app_fakes.h"
#include "features/auth/widgets/agreement_dialog.h"
#include "features/auth/widgets/permission_agreement_section.h"
#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"
#include "lib/ui/toggles.h"
#include "services/core/core_providers.h"
#include "services/session/agreement_storage.h"
#include "support/await_task.h"
#include "support/image_checks.h"
#include "support/qt_printers.h"
#include "support/widget_rendering.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using auth::AgreementDialog;
using auth::PermissionAgreementSection;
using test_support::meanLightness;
using test_support::renderWidget;
using test_support::waitUntil;

namespace {

// A window in a provider scope with the given configuration and agreement storage, holding
// one consent row whose page flag follows every request, as a sign-in page's does.
class ConsentPage : public ::testing::Test {
protected:
    app::AppConfig config;
    // Shared with the provider scope, so a test can seed it before open() and read back what the
    // page stored after a click.
    std::shared_ptr<app_test::FakeAgreementStorage> storage =
        std::make_shared<app_test::FakeAgreementStorage>();
    std::unique_ptr<QWidget> window;
    PermissionAgreementSection *section = nullptr;
    std::shared_ptr<state::Container> root;
    std::vector<bool> requests;
    // Outlives close(): a page opened again starts from the flag the last one left, unless the
    // test sets it first.
    bool pageFlag = false;

    // Set config before calling this, because the scope's override is made from it here.
    // ASSERT_TRUE returns only from this helper, so a failed exposure is recorded but the calling
    // test runs on.
    void open(ui::Brightness brightness = ui::Brightness::light) {
        root = state::Container::root({app::appConfigProvider.overrideWithValue(config),
                                       app::agreementStorageProvider.overrideWithValue(storage)});
        window = std::make_unique<QWidget>();
        window->resize(560, 640);
        // The scope and the theme are attached before the row is built, so the row finds both as
        // soon as it joins the window through the layout.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        // The row does not tick itself; setValue() is what changes the box. The lambda reads the
        // section member when it runs, and by then the assignment on this line is done.
        section = new PermissionAgreementSection(pageFlag, [this](bool value) {
            requests.push_back(value);
            pageFlag = value;
            section->setValue(value);
            app::applyAgreementConsent(value, config, storage);
        });
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(section);
        layout->addStretch(1);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The window goes first, since its widgets still use the scope that root provides. The null
    // check covers a test that did not call open() and a second call from TearDown() after the
    // test has closed the page itself.
    void close() {
        window.reset();
        if (root)
            root->dispose();
        root.reset();
    }
    void TearDown() override { close(); }

    // Returns null when the click opened nothing or when the topmost overlay is of another type,
    // so callers assert on it before use. The list is read straight after the click, without
    // waiting.
    AgreementDialog *openDialog() {
        QTest::mouseClick(section->linkButton(), Qt::LeftButton);
        const auto overlays = ui::Overlay::openOverlays(window.get());
        return overlays.isEmpty() ? nullptr : qobject_cast<AgreementDialog *>(overlays.last());
    }
};

TEST_F(ConsentPage, TheBoxAndItsTextAskForTheOppositeAndShowWhatThePageSets) {
    // The spaces around the version are deliberate input: the same untrimmed string is expected in
    // storage below.
    config.agreementVersion = QStringLiteral(" v2 ");
    open();
    EXPECT_EQ(section->checkBox()->text(), QStringLiteral("我已阅读并同意"));
    EXPECT_EQ(section->linkButton()->text(), QStringLiteral("《用户协议与隐私政策》"));
    EXPECT_FALSE(section->checkBox()->isChecked());

    // The box itself, then its text.
    const int middle = section->checkBox()->height() / 2;
    // Eight pixels from the left edge at mid height lands on the box; the second click, four
    // pixels from the right edge, lands on its text.
    QTest::mouseClick(section->checkBox(), Qt::LeftButton, {}, QPoint(8, middle));
    EXPECT_EQ(requests, std::vector<bool>{true});
    EXPECT_TRUE(section->checkBox()->isChecked());
    EXPECT_EQ(storage->accepted, QStringLiteral(" v2 "));
    QTest::mouseClick(section->checkBox(), Qt::LeftButton, {},
                      QPoint(section->checkBox()->width() - 4, middle));
    EXPECT_EQ(requests, (std::vector<bool>{true, false}));
    EXPECT_FALSE(section->checkBox()->isChecked());
    // Withdrawing consent removes the stored version altogether, leaving no value instead of an
    // empty string.
    EXPECT_EQ(storage->accepted, std::nullopt);
}

TEST_F(ConsentPage, ARequestThePageRefusesLeavesTheBoxAsItWas) {
    // This row's callback records the request but does not call setValue(), which is how a page
    // refuses. It stands alone, without open(), so the fixture's window and root stay null here.
    PermissionAgreementSection refusing(false, [this](bool value) { requests.push_back(value); });
    refusing.show();
    QTest::mouseClick(refusing.checkBox(), Qt::LeftButton, {},
                      QPoint(8, refusing.checkBox()->height() / 2));
    EXPECT_EQ(requests, std::vector<bool>{true});
    EXPECT_FALSE(refusing.checkBox()->isChecked());
}

TEST_F(ConsentPage, TheLinkOpensTheAgreementAndCloseLeavesConsentAlone) {
    open();
    AgreementDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("用户协议与隐私政策"));
    ASSERT_EQ(dialog->actions().size(), 2);
    EXPECT_EQ(dialog->actions().at(0)->text(), QStringLiteral("我知道了"));
    EXPECT_EQ(dialog->actions().at(1)->text(), QStringLiteral("同意并继续"));
    // Nothing configured or cached: the built-in text, longer than the dialog, so it scrolls.
    EXPECT_EQ(dialog->text(), app::builtInAgreementText());
    // The scroll range is known only once the pending layout events have run; a maximum above zero
    // then means the text is taller than the visible area.
    QApplication::processEvents();
    EXPECT_GT(dialog->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(dialog->card()->height(), window->height());

    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    // Closing is not finished when the click returns, so the overlay list is polled until it is
    // empty.
    EXPECT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window.get()).isEmpty(); }));
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(section->checkBox()->isChecked());
}

TEST_F(ConsentPage, AgreeingInTheDialogAcceptsOnceAndCloses) {
    config.agreementVersion = QStringLiteral("2026-05-01");
    config.agreementText = QStringLiteral("第二版条款");
    open();
    AgreementDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), QStringLiteral("第二版条款"));
    QTest::mouseClick(dialog->agreeButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window.get()).isEmpty(); }));
    // Comparing the whole list proves a single request: a second one from the dialog or the row
    // would make it longer.
    EXPECT_EQ(requests, std::vector<bool>{true});
    EXPECT_TRUE(section->checkBox()->isChecked());
    EXPECT_EQ(storage->accepted, QStringLiteral("2026-05-01"));
    // Agreeing also caches the configured text beside the accepted version, which is the text the
    // next test's fallback depends on.
    EXPECT_EQ(storage->cachedText, QStringLiteral("第二版条款"));
}

TEST_F(ConsentPage, TheDialogShowsTheCachedTextWhenTheConfigurationHasNone) {
    storage->cachedText = QStringLiteral("上次同意的条款");
    // Text made only of spaces counts as no text, so the cached copy is expected instead.
    config.agreementText = QStringLiteral("   ");
    open();
    AgreementDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    // The cached text may arrive after the dialog has opened, so the check polls. On failure the
    // first 40 characters show which text was there.
    EXPECT_TRUE(waitUntil([&] { return dialog->text() == QStringLiteral("上次同意的条款"); }))
        << dialog->text().left(40).toStdString();
}

// ---- Gallery ---------------------------------------------------------------------------------

class Gallery : public ConsentPage {};

TEST_F(Gallery, ConsentRowAndAgreementDialogInLightAndDark) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        for (const bool checked : {false, true}) {
            // Must come before open(), which passes the flag to the row's constructor.
            pageFlag = checked;
            open(brightness);
            // Crops from the top left corner to twice the row's size plus 24 pixels each way: a
            // row of 500 by 20 gives a picture of 1024 by 64.
            const QImage row = renderWidget(window.get())
                                   .copy(QRect(QPoint(0, 0), section->size() * 2 + QSize(24, 24)));
            const QString file = QStringLiteral("%1/zinc-%2-consent-%3.png")
                                     .arg(folder, mode, checked ? "checked" : "unchecked");
            ASSERT_TRUE(row.save(file)) << file.toStdString();
            // The limits lie far apart, so a picture drawn in the wrong brightness, or one of
            // middling lightness such as 0.5, fails in either mode.
            if (brightness == ui::Brightness::dark) {
                EXPECT_LT(meanLightness(row), 0.3) << file.toStdString();
            } else {
                EXPECT_GT(meanLightness(row), 0.8) << file.toStdString();
            }
            // Each pass needs its own window. open() replaces root before window, so closing here
            // keeps the old window from outliving its scope.
            close();
        }
        // The flag is still true from the last pass of the inner loop, so the row behind the
        // dialog is drawn checked.
        open(brightness);
        ASSERT_TRUE(openDialog());
        const QString file = QStringLiteral("%1/zinc-%2-agreement-dialog.png").arg(folder, mode);
        ASSERT_TRUE(renderWidget(window.get()).save(file)) << file.toStdString();
        close();
    }
}

}  // namespace
