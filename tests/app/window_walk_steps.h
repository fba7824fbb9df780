#pragma once

// Small steps the author's end-to-end tests take again and again in the program's window: an
// entry of the sheet that slid in, a widget arrived where it slides to, a button wheeled into
// view and pressed, the page on top, the home reached past the first-use manifesto, the recharge
// dialog and the account page from the account panel, the home's social tab, its add-contact sheet
// and its contacts' links, what the toasts say, a picture of the window, the system's clipboard
// filled as a browser fills it, the theme switched at once.

#include "app/app.h"
#include "app/home/first_use_manifesto.h"
#include "app/home/signed_home_page.h"
#include "author_window_steps.h"
#include "features/account/settings/edit_account_info.h"
#include "features/account/settings/settings_center_page.h"
#include "features/social/contacts/add_contact_sheet.h"
#include "features/social/contacts/contacts_view.h"
#include "features/social/socializes.h"
#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/overlays.h"
#include "lib/ui/tabs.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "lib/ui/toasts.h"
#include "services/core/app_theme_settings.h"
#include "shared/account_panel/account_view.h"
#include "shared/payment/recharge_dialog.h"
#include "support/await_task.h"
#include "support/drain_events.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace app_test {

// The entry that reads `text` of the sheet (or any overlay) on top of the window, once the sheet
// has slid in; null while there is none.
inline QAbstractButton *sheetEntryOnTop(QWidget *window, const QString &text) {
    const auto open = ui::Overlay::openOverlays(window);
    ui::Overlay *top = open.isEmpty() ? nullptr : open.last();
    if (!top)
        return nullptr;
    test_support::finishAnimations(top);
    for (QAbstractButton *entry : top->findChildren<QAbstractButton *>())
        if (entry->text() == text && entry->isVisible())
            return entry;
    return nullptr;
}

// Wholly inside its window: a sheet that slides in has arrived.
inline bool insideItsWindow(const QWidget *widget) {
    const QRect box(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    return widget->window()->rect().contains(box);
}

// Waits until what slides in (a sheet, a toast) stands still, so that a click lands where it
// aims; false when it never does.
inline bool standsStill(const QWidget *widget) {
    QPoint last(-1, -1);
    return test_support::waitUntil([&] {
        test_support::drainEvents();
        const QPoint now = widget->mapTo(widget->window(), widget->rect().center());
        return std::exchange(last, now) == now;
    });
}

// Wheels the button into view and presses it; false, pressing nothing, when it never shows.
inline bool pressInView(QWidget *button) {
    if (!button || !wheelIntoView(button))
        return false;
    clickAt(button);
    return true;
}

// The first shown widget of the type on the page on top of the stack.
template <class T>
T *visibleOnTopPage(const app::Running &running) {
    QWidget *page = running.window->app()->pageStack()->topPage();
    if (!page)
        return nullptr;
    for (T *found : page->findChildren<T *>())
        if (found->isVisible())
            return found;
    return nullptr;
}

// Waits for the home with nothing over it, closing the first-use manifesto as the user would
// when it greets him.
inline bool reachHomeClosingManifesto(const app::Running &running) {
    QWidget *window = running.window.get();
    return test_support::waitUntil([&] {
        const auto open = ui::Overlay::openOverlays(window);
        if (!open.isEmpty())
            if (auto *manifesto = qobject_cast<app::FirstUseManifestoDialog *>(open.last()))
                clickAt(manifesto->actions().first());
        return visibleIn<app::SignedHomePage>(window) &&
               ui::Overlay::openOverlays(window).isEmpty();
    });
}

// The account panel, opened from the spectrum tab's "账户" menu button; null, with a failure,
// when it never shows.
inline account_panel::AccountView *openAccountPanel(const app::Running &running) {
    QWidget *window = running.window.get();
    ui::IconButton *menu = nullptr;
    EXPECT_TRUE(test_support::waitUntil([&] {
        for (auto *button : window->findChildren<ui::IconButton *>())
            if (button->accessibleName() == QStringLiteral("账户") && button->isVisible())
                menu = button;
        return menu != nullptr;
    }));
    if (!menu)
        return nullptr;
    clickAt(menu);
    account_panel::AccountView *panel = nullptr;
    EXPECT_TRUE(test_support::waitUntil([&] {
        panel = visibleIn<account_panel::AccountView>(window);
        const auto open = ui::Overlay::openOverlays(window);
        return panel && panel->rechargeTile() && !open.isEmpty() &&
               qobject_cast<ui::Sheet *>(open.last());
    }));
    test_support::finishAnimations(window);
    return panel;
}

// The recharge dialog from the account panel's recharge tile, the panel opened first from the
// spectrum tab's "账户" menu button unless it is on top, once the dialog has come in; null, with a
// failure, when it never shows.
inline payment::RechargeDialog *openRechargeDialog(const app::Running &running) {
    QWidget *window = running.window.get();
    const auto open = ui::Overlay::openOverlays(window);
    account_panel::AccountView *panel = !open.isEmpty() && qobject_cast<ui::Sheet *>(open.last())
                                            ? open.last()->findChild<account_panel::AccountView *>()
                                            : nullptr;
    if (!panel)
        panel = openAccountPanel(running);
    if (!panel)
        return nullptr;
    clickAt(panel->rechargeTile());
    payment::RechargeDialog *recharge = nullptr;
    EXPECT_TRUE(test_support::waitUntil([&] {
        const auto open = ui::Overlay::openOverlays(window);
        return (recharge = open.isEmpty() ? nullptr
                                          : qobject_cast<payment::RechargeDialog *>(open.last()));
    }));
    test_support::finishAnimations(window);
    return recharge;
}

// The account page from the account panel's "设置" tile, then the settings' account row, each
// wheeled into view and pressed, the panel opened first from the spectrum tab's "账户" menu
// button; null, with a failure, when it never shows.
inline account::EditAccountInfoPage *openAccountPage(const app::Running &running) {
    account_panel::AccountView *panel = openAccountPanel(running);
    ui::Tile *settingsTile = nullptr;
    for (ui::Tile *tile : panel ? panel->tiles() : QList<ui::Tile *>())
        if (tile->text() == QStringLiteral("设置"))
            settingsTile = tile;
    if (!pressInView(settingsTile)) {
        ADD_FAILURE() << "the account panel's 设置";
        return nullptr;
    }
    QWidget *window = running.window.get();
    account::SettingsCenterPage *settings = nullptr;
    if (!test_support::waitUntil([&] {
            settings = visibleIn<account::SettingsCenterPage>(window);
            return settings && placed(settings->accountRow());
        }) ||
        !pressInView(settings->accountRow())) {
        ADD_FAILURE() << "the settings' account row";
        return nullptr;
    }
    account::EditAccountInfoPage *page = nullptr;
    if (!test_support::waitUntil([&] {
            page = visibleIn<account::EditAccountInfoPage>(window);
            return page && placed(page->nameTile());
        })) {
        ADD_FAILURE() << "the account page";
        return nullptr;
    }
    return page;
}

// The home's social tab opened by a press on its item, once its header is placed; null, with a
// failure, when it never shows.
inline social::Socializes *openSocialTab(const app::Running &running) {
    QWidget *window = running.window.get();
    app::SignedHomePage *home = nullptr;
    if (!test_support::waitUntil([&] {
            home = visibleIn<app::SignedHomePage>(window);
            return home && home->navigationBar() && placed(home->navigationBar()->item(2));
        })) {
        ADD_FAILURE() << "the home's navigation bar";
        return nullptr;
    }
    // The toast layer over the home lets presses through to the bar, so the press goes to the
    // item itself.
    QTest::mouseClick(home->navigationBar()->item(2), Qt::LeftButton);
    social::Socializes *tab = nullptr;
    if (!test_support::waitUntil([&] {
            tab = visibleIn<social::Socializes>(window);
            return tab && placed(tab->addButton());
        })) {
        ADD_FAILURE() << "the social tab";
        return nullptr;
    }
    return tab;
}

// The social tab's "+": the add-contact sheet once it has slid in and stands still, its search
// field focused by a click; null, with a failure, when it never shows.
inline social::AddContactSheet *openAddContactSheet(const app::Running &running,
                                                    social::Socializes *tab) {
    clickAt(tab->addButton());
    social::AddContactSheet *sheet = nullptr;
    if (!test_support::waitUntil([&] {
            sheet = visibleIn<social::AddContactSheet>(running.window.get());
            return sheet && placed(sheet->searchButton()) && insideItsWindow(sheet->searchButton());
        }) ||
        !standsStill(sheet->searchButton())) {
        ADD_FAILURE() << "the add-contact sheet";
        return nullptr;
    }
    clickAt(sheet->searchField()->lineEdit());
    return sheet;
}

// The found user's "添加好友": the message dialog once its send button has arrived and stands
// still; null, with a failure, when it never shows.
inline social::FriendRequestMessageView *openFriendRequestMessage(const app::Running &running,
                                                                  social::AddContactSheet *sheet) {
    if (!test_support::waitUntil([&] {
            return sheet->addButton() && placed(sheet->addButton()) &&
                   insideItsWindow(sheet->addButton());
        })) {
        ADD_FAILURE() << "the found user's add button";
        return nullptr;
    }
    clickAt(sheet->addButton());
    social::FriendRequestMessageView *message = nullptr;
    if (!test_support::waitUntil([&] {
            message = visibleIn<social::FriendRequestMessageView>(running.window.get());
            return message && placed(message->sendButton()) &&
                   insideItsWindow(message->sendButton());
        }) ||
        !standsStill(message->sendButton())) {
        ADD_FAILURE() << "the friend request's message dialog";
        return nullptr;
    }
    return message;
}

// The theme mode chosen as in the settings, landed at once: a look at the window is of the theme,
// not of its cross-fade. False when the window never takes it.
inline bool switchThemeAtOnce(const app::Running &running, app::AppThemeModeOption mode) {
    ui::ThemeHost::of(running.window->app()->pageStack())->setAnimationDuration(0);
    test_support::awaitTask(running.root->notifier(app::appThemeSettingsProvider).setMode(mode));
    const bool dark = mode == app::AppThemeModeOption::dark;
    const bool landed =
        test_support::waitUntil([&] { return ui::themeOf(running.window.get()).dark == dark; });
    test_support::drainEvents();
    return landed;
}

// On the social tab, its "联系人" tab, then the link tile of that object name ("newFriendsTile",
// "accessRequestsTile", "inviteCodesTile") pressed; false, with a failure, when it never shows.
inline bool openContactsLink(QWidget *window, const QString &tileName) {
    social::Socializes *tab = nullptr;
    // Nothing over the tab (a dialog) takes the press.
    if (!test_support::waitUntil([&] {
            tab = visibleIn<social::Socializes>(window);
            return tab && placed(tab->tabs()->bar()) &&
                   window->childAt(tab->tabs()->bar()->mapTo(
                       window, tab->tabs()->tabRect(1).center())) == tab->tabs()->bar();
        })) {
        ADD_FAILURE() << "the social tab's bar, uncovered";
        return false;
    }
    clickAt(tab->tabs()->bar(), Qt::LeftButton, tab->tabs()->tabRect(1).center());
    ui::Tile *link = nullptr;
    if (!test_support::waitUntil([&] {
            auto *contacts = visibleIn<social::ContactsView>(window);
            link = contacts ? contacts->findChild<ui::Tile *>(tileName) : nullptr;
            return placed(link);
        })) {
        ADD_FAILURE() << "the contacts' link " << tileName.toStdString();
        return false;
    }
    clickAt(link);
    return true;
}

// Toasts stay until the test has read them.
inline void keepToastsShowing(QWidget *window) {
    if (ui::ToastArea *area = window->findChild<ui::ToastArea *>())
        area->setDefaultDuration(3'600'000);
}

// The toast on screen with a label of this text, and that label; null when none shows it.
inline QWidget *toastWithText(QWidget *window, const QString &text, QLabel **label = nullptr) {
    for (auto *area : window->findChildren<ui::ToastArea *>())
        for (QWidget *toast : area->toasts())
            for (auto *shown : toast->findChildren<QLabel *>())
                if (shown->text() == text) {
                    if (label)
                        *label = shown;
                    return toast;
                }
    return nullptr;
}

// Every label of every toast on screen.
inline QStringList toastTextsIn(QWidget *window) {
    QStringList texts;
    if (ui::ToastArea *area = window->findChild<ui::ToastArea *>())
        for (QWidget *toast : area->toasts())
            for (const QLabel *label : toast->findChildren<QLabel *>())
                texts.append(label->text());
    return texts;
}

// The system's clipboard holding HTML, and plain text beside it when given.
inline void putOnClipboard(const QString &html, const std::optional<QString> &text) {
    auto *mime = new QMimeData;
    mime->setHtml(html);
    if (text)
        mime->setText(*text);
    QGuiApplication::clipboard()->setMimeData(mime);
}

// The window painted at twice its size into `file`.
inline void saveWindowShot(QWidget *window, const QString &file) {
    QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        window->render(&painter);
    }
    ASSERT_TRUE(image.save(file)) << file.toStdString();
}

// The window as the gallery's "zinc-<theme>-<name>.png".
inline void saveGalleryShot(QWidget *window, const QString &name, bool dark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    ASSERT_NO_FATAL_FAILURE(saveWindowShot(
        window, QStringLiteral(GALLERY_DIR "/zinc-%1-%2.png").arg(dark ? "dark" : "light", name)));
}

}  // namespace app_test
