/*
 * Readies a themed window for a test on top of the server, container and override list that come
 * from ContentFixture. SetUp puts its reply and user override in place before the base set-up
 * runs. A test then calls showWindow, which makes the page that freshPage empties and the window
 * that renderGallery paints. TearDown takes the window down before disposing of the container it
 * is attached to.
 */
#pragma once

// The rich toolbar in a themed window against the fake server: a signed-in author with no to-do
// types of their own (the to-do dialog asks for them), and an empty page to put views on.

#include "content_fixture.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/features/user/user.h"
#include "services/session/providers/session_providers.h"
#include "support/drain_events.h"
#include "support/widget_rendering.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace node_content_test {

class ToolbarUserState : public app::UserState {
protected:
    app::UserValue build(state::Ref &) override {
        auto user = std::make_shared<protocol::User>();
        user->id = kUserId;
        user->authorId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000005a1"));
        return app::UserValue::data(user);
    }
};

inline std::shared_ptr<protocol::SolutionProposition> propositionNamed(const QString &name,
                                                                       const QString &text) {
    auto made = std::make_shared<protocol::SolutionProposition>();
    made->id = idOf(name);
    made->text = text;
    return made;
}

class ToolbarFixture : public ContentFixture {
protected:
    void SetUp() override {
        server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
        // Added before the base SetUp so that the list is complete by the time that runs.
        extraOverrides.push_back(app::userStateProvider.overrideWith(
            [] { return std::make_shared<ToolbarUserState>(); }));
        ContentFixture::SetUp();
    }

    void TearDown() override {
        // The first drain runs pending events while their widgets still exist; the second runs
        // what the window's destruction queued, before the container goes.
        test_support::drainEvents();
        window.reset();
        test_support::drainEvents();
        root->dispose();
    }

    // A window holding one empty page in a toast area.
    void showWindow(ui::Brightness brightness = ui::Brightness::light, QSize size = {900, 640}) {
        // A repeated call destroys the old window and, with it, the old page; pointers to either
        // must not be kept across calls.
        window.reset();
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *area = new ui::ToastArea();
        layout->addWidget(area);
        page = new QWidget();
        area->setChild(page);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The page's column, emptied.
    QVBoxLayout *freshPage() {
        // A widget takes one layout at a time, so the old one goes first; on a fresh page this
        // deletes null, which does nothing. Deleting a layout leaves its widgets alive, hence the
        // loop. Direct children suffice, as each takes its own descendants along.
        delete page->layout();
        for (QWidget *child : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            delete child;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        return column;
    }

    // Writes the window to the gallery as "<name>-light.png" or "<name>-dark.png".
    void renderGallery(const QString &name, ui::Brightness brightness) const {
        const QString file = name + (brightness == ui::Brightness::dark ? QStringLiteral("-dark")
                                                                        : QStringLiteral("-light"));
        EXPECT_TRUE(test_support::saveRendering(window.get(), QStringLiteral(GALLERY_DIR), file))
            << file.toStdString();
    }

    std::unique_ptr<QWidget> window;
    // Null until showWindow runs.
    QWidget *page = nullptr;
};

}  // namespace node_content_test
