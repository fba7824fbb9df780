#pragma once

// A themed window with a state scope and a column for the flow views; PNGs of it for the
// gallery, and a way to find a button of the window (menus included) by its text.

#include "lib/state/state.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "support/drain_events.h"
#include "support/widget_rendering.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace solution_flow_test {

// A wheel turn at the middle of `target` as the window system delivers it: an ignored one goes
// on to the parents, so an enclosing scroll area scrolls.
inline void spontaneousWheel(QWidget *target, int notches) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    // sendEvent would clear the spontaneous mark.
    qApp->notify(target, &event);
    test_support::drainEvents();
}

class FlowWidgetWindow : public ::testing::Test {
protected:
    void TearDown() override {
        test_support::drainEvents();
        window.reset();
        test_support::drainEvents();
        container->dispose();
    }

    QVBoxLayout *showWindow(ui::Brightness brightness = ui::Brightness::light,
                            QSize size = {560, 360},
                            ui::PaletteName paletteName = ui::PaletteName::zinc) {
        window.reset();
        test_support::drainEvents();
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), container);
        (new ui::ThemeHost(window.get()))->setTheme(ui::themeFor(paletteName, brightness), false);
        window->setAutoFillBackground(true);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return column;
    }

    void renderGallery(const QString &name, ui::Brightness brightness) const {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
        test_support::drainEvents();
        const QImage image = test_support::renderWidget(window.get());
        const QString file = QStringLiteral(GALLERY_DIR "/%1-%2.png")
                                 .arg(name, brightness == ui::Brightness::dark ? "dark" : "light");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }

    // The visible button of the window with that text; null when there is none.
    ui::Button *visibleButton(const QString &text) const {
        for (auto *button : window->findChildren<ui::Button *>())
            if (button->text() == text && button->isVisible())
                return button;
        return nullptr;
    }

    // The title and text of the dialog a click on `help` opens; the dialog is closed again.
    std::pair<QString, QString> helpDialogTexts(QWidget *help) const {
        QTest::mouseClick(help, Qt::LeftButton);
        test_support::drainEvents();
        for (auto *dialog : window->findChildren<ui::Dialog *>()) {
            if (dialog->isFinished())
                continue;
            const auto *body = qobject_cast<QLabel *>(dialog->body());
            std::pair<QString, QString> texts{dialog->titleLabel()->text(),
                                              body ? body->text() : QString()};
            dialog->dismiss();
            test_support::drainEvents();
            return texts;
        }
        return {};
    }

    std::shared_ptr<state::Container> container = state::Container::root();
    std::unique_ptr<QWidget> window;
};

}  // namespace solution_flow_test
