// An overlay is parented to the top-level window, outside the state scopes of the page below;
// what it holds reads the container of the widget that opened it.

#include "lib/state/state.h"
#include "lib/ui/overlays.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(UiOverlayScope, WhatAnOverlayHoldsReadsItsOpenersContainer) {
    QWidget window;
    window.resize(600, 400);
    // The window's own scope and a nested one for the page, as the application sets them.
    auto *holder = new QWidget(&window);
    auto *page = new QWidget(holder);
    auto *opener = new QWidget(page);
    const auto root = state::Container::root();
    const auto pageScope = root->child();
    state::Container::attach(holder, root);
    state::Container::attach(page, pageScope);

    auto *body = new QLabel(QStringLiteral("正文"));
    auto *dialog = new ui::Dialog(opener, QStringLiteral("标题"), body);
    ASSERT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(state::Container::of(body), pageScope);

    // A sheet opened from inside the dialog reads the same scope.
    auto *inner = new QLabel(QStringLiteral("内层"));
    new ui::Sheet(body, ui::SheetSide::bottom, inner);
    EXPECT_EQ(state::Container::of(inner), pageScope);

    // The opener may go first (a menu row closing its menu): the scope stays.
    delete opener;
    EXPECT_EQ(state::Container::of(body), pageScope);

    // Opened on the window itself, an overlay has no scope to take.
    auto *stray = new QLabel(QStringLiteral("无"));
    new ui::Dialog(&window, QString(), stray);
    EXPECT_THROW(state::Container::of(stray), state::StateError);
}

}  // namespace
