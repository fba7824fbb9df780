#pragma once

// A shown window whose toast area stands over an empty page, its toasts kept until the test has
// read them, parameterised by the theme's brightness; its rendering at twice the pixel density,
// and that rendering saved for the gallery.

#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace toast_test {

constexpr int toastWindowRatio = 2;

class ToastWindowFixture : public ::testing::TestWithParam<ui::Brightness> {
protected:
    // `theme`, when given, is set before anything is built.
    void openToastWindow(QSize size, std::optional<ui::Theme> theme = std::nullopt) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        host = new ui::ThemeHost(window.get());
        if (theme)
            host->setTheme(*theme, false);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        area->setChild(new QWidget());
        column->addWidget(area);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        layer = new ui::ToastLayer(window.get(), {0, 600'000});
    }
    void TearDown() override { window.reset(); }

    QImage render() const {
        QImage image(window->size() * toastWindowRatio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(toastWindowRatio);
        image.fill(Qt::transparent);
        window->render(&image);
        return image;
    }
    // The window's rendering as the gallery's "zinc-<theme>-<what>.png".
    void saveGalleryShot(const char *what) const {
        const QString folder = QStringLiteral(GALLERY_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = QStringLiteral("%1/zinc-%2-%3.png")
                                 .arg(folder,
                                      GetParam() == ui::Brightness::dark ? QStringLiteral("dark")
                                                                         : QStringLiteral("light"),
                                      QString::fromUtf8(what));
        ASSERT_TRUE(render().save(file)) << file.toStdString();
    }

    std::unique_ptr<QWidget> window;
    ui::ThemeHost *host = nullptr;
    ui::ToastArea *area = nullptr;
    ui::ToastLayer *layer = nullptr;
};

}  // namespace toast_test
