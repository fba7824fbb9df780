#pragma once

// A themed window with a state scope (the formula dialog reads its providers from there) and a
// column to put the flow editor's views on; PNGs of it for the gallery.

#include "lib/rich_text/math_payload.h"
#include "lib/state/state.h"
#include "lib/ui/theme.h"
#include "support/drain_events.h"
#include "support/widget_rendering.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace flow_editor_test {

inline delta::Json formulaEmbed(const char *latex, const char *templateId) {
    return rich_text::buildMathBlockEmbed(QString::fromUtf8(latex), std::nullopt, std::nullopt,
                                          QString::fromUtf8(templateId));
}

class FlowEditorWindow : public ::testing::Test {
protected:
    void TearDown() override {
        test_support::drainEvents();
        window.reset();
        test_support::drainEvents();
        container->dispose();
    }

    // A fresh window holding an empty column.
    QVBoxLayout *showWindow(ui::Brightness brightness = ui::Brightness::light,
                            QSize size = {560, 360}) {
        window.reset();
        test_support::drainEvents();
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), container);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return column;
    }

    // Writes the window as "<name>-light.png" or "<name>-dark.png".
    void renderGallery(const QString &name, ui::Brightness brightness) const {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
        test_support::drainEvents();
        const QImage image = test_support::renderWidget(window.get());
        const QString file = QStringLiteral(GALLERY_DIR "/%1-%2.png")
                                 .arg(name, brightness == ui::Brightness::dark ? "dark" : "light");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }

    std::shared_ptr<state::Container> container = state::Container::root();
    std::unique_ptr<QWidget> window;
};

}  // namespace flow_editor_test
