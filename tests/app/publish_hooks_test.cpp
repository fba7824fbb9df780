// The publication's hooks as the application fills them: publishing a spectrum opens the
// stand-in publish dialog, which names the spectrum.

#include "app/errata_publish_wiring.h"
#include "features/mindmap_editor/widgets/errata/errata_publish_hooks.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "protocol/features/spectrum/general/general.h"
#include "support/drain_events.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(PublishHooks, PublishingASpectrumOpensThePublishDialogWithItsName) {
    auto root = state::Container::root({app::errataPublishHooksOverride()});
    QWidget window;
    state::Container::attach(&window, root);
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = 7;
    spectrum->spectrumName = QStringLiteral("函数");

    const mindmap_editor::ErrataPublishHooks hooks =
        root->read(mindmap_editor::errataPublishHooksProvider);
    ASSERT_TRUE(hooks.showPublishDialog);
    bool closed = false;
    auto run = [&]() -> QCoro::Task<> {
        auto shown = hooks.showPublishDialog(&window, spectrum);
        co_await std::move(shown);
        closed = true;
    };
    auto task = run();
    test_support::drainEvents();

    const auto open = ui::Overlay::openOverlays(&window);
    ASSERT_EQ(open.size(), 1);
    auto *dialog = qobject_cast<ui::Dialog *>(open[0]);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "PublishSpectrumDialog");
    auto *name = qobject_cast<QLabel *>(dialog->body());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "函数");
    EXPECT_FALSE(closed);

    dialog->actions().last()->click();
    test_support::drainEvents();
    EXPECT_TRUE(closed);
    root->dispose();
}

}  // namespace
