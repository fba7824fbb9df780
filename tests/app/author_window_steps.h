#pragma once

// The author's way through the program's own window, as the end-to-end tests walk it: signed in
// on the login page, the first-use manifesto closed, his list opened from the home, a spectrum
// opened from its card, and a choice of the card's menu (its form). Every click lands where the
// pointer is and every key where the focus is, so a widget that covers another or a focus left
// elsewhere fails the step.

#include "app/app.h"
#include "app/home/first_use_manifesto.h"
#include "app/home/signed_home_page.h"
#include "features/auth/pages/login_page.h"
#include "features/auth/pages/login_password_view.h"
#include "features/auth/widgets/password_submit_button.h"
#include "features/auth/widgets/password_text_field.h"
#include "features/auth/widgets/permission_agreement_section.h"
#include "features/spectrum_management/dashboard/data_page.h"
#include "features/spectrum_management/publishing/publish_spectrum_dialog.h"
#include "features/spectrum_management/spectrum_list/edit_spectrum_view.h"
#include "features/spectrum_management/spectrum_list/spectrum_list_flows.h"
#include "features/spectrum_management/spectrum_list/spectrums_edit_pageview.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "lib/ui/toggles.h"
#include "shared/cards/spectrum_card.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "widgets/shared/client_switch.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

namespace app_test {

// A press where the pointer is: the window hands it to whatever is on top there.
inline void clickAt(QWidget *widget, Qt::MouseButton button = Qt::LeftButton, QPoint at = {}) {
    QWidget *window = widget->window();
    const QPoint local = at.isNull() ? widget->rect().center() : at;
    QTest::mouseClick(window->windowHandle(), button, {}, widget->mapTo(window, local));
    test_support::drainEvents();
}

// Keys go where the author's would: to the widget with the focus.
inline void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "a key pressed with the focus nowhere";
    QTest::keyClick(focus, key, modifiers);
    test_support::drainEvents();
}

inline void typeKeys(const QString &text) {
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "keys typed with the focus nowhere";
    QTest::keyClicks(focus, text);
    test_support::drainEvents();
}

// Chinese arrives through the input method, committed into the widget with the focus.
inline void commitText(const QString &text) {
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "text committed with the focus nowhere";
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(focus, &commit);
    test_support::drainEvents();
}

inline QString topPath(const app::Running &running) {
    return running.window->app()->pageStack()->router()->top().path;
}

// The first widget of the type that shows in the window.
template <class T>
T *visibleIn(QWidget *window) {
    for (T *found : window->findChildren<T *>())
        if (found->isVisible())
            return found;
    return nullptr;
}

// Laid out and shown, after the pending events: a click at its centre lands on it. The events
// may delete it (a list made again once its load ends): then it is not placed.
inline bool placed(const QWidget *widget) {
    const QPointer<QWidget> kept(const_cast<QWidget *>(widget));
    test_support::drainEvents();
    return kept && kept->isVisible() && !kept->geometry().isEmpty();
}

// Turns the wheel over the scroll area that holds `widget` until it shows whole. False when
// nothing scrolls it or it never comes into view.
inline bool wheelIntoView(QWidget *widget) {
    QScrollArea *area = nullptr;
    for (QWidget *up = widget->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QScrollArea *>(up);
    if (!area)
        return false;
    QWidget *viewport = area->viewport();
    for (int turn = 0; turn < 200; ++turn) {
        const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        if (viewport->rect().contains(shown))
            return true;
        const QPoint at = viewport->rect().center();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(),
                          QPoint(0, shown.top() > 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        test_support::drainEvents();
    }
    return false;
}

// Sizes the program's window and makes it the active one, as the author's own: the focus, and
// so his keys, live only in the active window.
inline void bringWindowToFront(app::Running &running, QSize size) {
    running.window->resize(size);
    running.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(running.window.get()));
}

// On the login page, the author's e-mail and password typed, the agreement ticked and the
// sign-in sent; whatever the server answers.
inline void sendSignInOnLoginPage(app::Running &running) {
    using test_support::waitUntil;
    auth::LoginPage *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = running.window->findChild<auth::LoginPage *>();
        return page && page->emailField() && page->isVisible();
    })) << "the login page shows";
    clickAt(page->emailField()->lineEdit());
    ASSERT_NO_FATAL_FAILURE(typeKeys(QStringLiteral("author@example.com")));
    clickAt(page->passwordView()->field()->lineEdit());
    ASSERT_NO_FATAL_FAILURE(typeKeys(QStringLiteral("Abcdefgh123!")));
    clickAt(page->agreementSection()->checkBox());
    auto *confirm = page->passwordView()->submitButton();
    ASSERT_TRUE(waitUntil([&] { return confirm->isEnabled(); })) << "the sign-in can be sent";
    clickAt(confirm);
}

// Signs the author in on the login page, by e-mail and password with the agreement ticked,
// and waits for the home.
inline void signInOnLoginPage(app::Running &running) {
    ASSERT_NO_FATAL_FAILURE(sendSignInOnLoginPage(running));
    ASSERT_TRUE(test_support::waitUntil([&] { return topPath(running) == "/"; }))
        << "signed in, at home";
}

// From the home to the author's list of spectrums: the first-use manifesto, when it greets
// him, is closed as he would, and the switch is turned to the author's side unless his list
// already shows. The list once its first card shows; null, with a failure, when it never does.
inline spectrum_management::SpectrumsEditPageview *openAuthorsList(app::Running &running) {
    using test_support::waitUntil;
    QWidget *window = running.window.get();
    app::ClientSwitch *clientSwitch = nullptr;
    if (!waitUntil([&] {
            const auto open = ui::Overlay::openOverlays(window);
            if (!open.isEmpty())
                if (auto *manifesto = qobject_cast<app::FirstUseManifestoDialog *>(open.last()))
                    clickAt(manifesto->actions().first());
            clientSwitch = visibleIn<app::ClientSwitch>(window);
            return clientSwitch && ui::Overlay::openOverlays(window).isEmpty();
        })) {
        ADD_FAILURE() << "the home with its author switch and nothing over it, at "
                      << topPath(running).toStdString();
        return nullptr;
    }
    if (!visibleIn<spectrum_management::SpectrumsEditPageview>(window))
        clickAt(clientSwitch);
    spectrum_management::SpectrumsEditPageview *pager = nullptr;
    if (!waitUntil([&] {
            pager = visibleIn<spectrum_management::SpectrumsEditPageview>(window);
            return pager && pager->pageCount() > 0 && pager->cardAt(0) &&
                   pager->cardAt(0)->isVisible();
        })) {
        ADD_FAILURE() << "the author's list with its first card";
        return nullptr;
    }
    return pager;
}

// From the home to its data tab: the first-use manifesto, when it greets the user, closed as he
// would, then the tab's item in the home's bar. The data page once it shows; null, with a
// failure, when it never does.
inline spectrum_management::DataPage *openDataTab(app::Running &running) {
    using test_support::waitUntil;
    QWidget *window = running.window.get();
    app::SignedHomePage *home = nullptr;
    if (!waitUntil([&] {
            const auto open = ui::Overlay::openOverlays(window);
            if (!open.isEmpty())
                if (auto *manifesto = qobject_cast<app::FirstUseManifestoDialog *>(open.last()))
                    clickAt(manifesto->actions().first());
            home = visibleIn<app::SignedHomePage>(window);
            return home && home->navigationBar() && placed(home->navigationBar()->item(0)) &&
                   ui::Overlay::openOverlays(window).isEmpty();
        })) {
        ADD_FAILURE() << "the home with its tabs and nothing over it";
        return nullptr;
    }
    clickAt(home->navigationBar()->item(0));
    spectrum_management::DataPage *page = nullptr;
    if (!waitUntil([&] {
            page = visibleIn<spectrum_management::DataPage>(window);
            return page && placed(page->clientSwitch());
        })) {
        ADD_FAILURE() << "the data tab with its switch";
        return nullptr;
    }
    return page;
}

enum class CardPress { click, returnKey };

// Opens the spectrum of the list's card at `index`: a click on the card, or the card given the
// focus as Tab would and Return pressed. False, with a failure, when there is no such card.
inline bool openCard(spectrum_management::SpectrumsEditPageview *pager, int index,
                     CardPress press) {
    cards::SpectrumCard *card = pager ? pager->cardAt(index) : nullptr;
    if (!card) {
        ADD_FAILURE() << "no card at " << index << " in the author's list";
        return false;
    }
    if (press == CardPress::click) {
        clickAt(card->tapArea());
        return true;
    }
    card->tapArea()->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Return);
    return !testing::Test::HasFatalFailure();
}

// The overlay on top of the window, when it is of the type.
template <class T>
T *overlayOnTop(QWidget *window) {
    const auto open = ui::Overlay::openOverlays(window);
    return open.isEmpty() ? nullptr : qobject_cast<T *>(open.last());
}

// The button of the list's card at `index` that reads `name` to a screen reader ("发布题谱",
// "更多操作"), placed; null, with a failure, when the card or the button never shows.
inline ui::IconButton *cardButton(spectrum_management::SpectrumsEditPageview *pager, int index,
                                  const QString &name) {
    cards::SpectrumCard *card = pager ? pager->cardAt(index) : nullptr;
    ui::IconButton *found = nullptr;
    if (card)
        for (ui::IconButton *button : card->findChildren<ui::IconButton *>())
            if (button->accessibleName() == name)
                found = button;
    if (!placed(found)) {
        ADD_FAILURE() << "no " << name.toStdString() << " on the card at " << index
                      << " in the author's list";
        return nullptr;
    }
    return found;
}

// The "发布题谱" of the list's card at `index` pressed: the publish dialog on top once its
// buttons are placed; null, with a failure, when the card, its button or the dialog never shows.
inline spectrum_management::PublishSpectrumDialog *
openPublishDialog(spectrum_management::SpectrumsEditPageview *pager, int index) {
    ui::IconButton *publish = cardButton(pager, index, QStringLiteral("发布题谱"));
    if (!publish)
        return nullptr;
    clickAt(publish);
    spectrum_management::PublishSpectrumDialog *dialog = nullptr;
    if (!test_support::waitUntil([&] {
            dialog = overlayOnTop<spectrum_management::PublishSpectrumDialog>(publish->window());
            return dialog && placed(dialog->confirmButton());
        })) {
        ADD_FAILURE() << "the publish dialog";
        return nullptr;
    }
    return dialog;
}

// A choice of the "更多操作" menu of the list's card at `index` ("删除题谱", "编辑基本信息",
// "拷贝题谱") pressed once the menu has come in; false, with a failure, when the card, its button
// or the choice never shows.
inline bool chooseOnCardMenu(spectrum_management::SpectrumsEditPageview *pager, int index,
                             const QString &choice) {
    ui::IconButton *more = cardButton(pager, index, QStringLiteral("更多操作"));
    if (!more)
        return false;
    clickAt(more);
    ui::Button *chosen = nullptr;
    if (!test_support::waitUntil([&] {
            auto *menu = overlayOnTop<ui::Popover>(more->window());
            if (!menu)
                return false;
            test_support::finishAnimations(menu);
            for (ui::Button *button : menu->findChildren<ui::Button *>())
                if (button->text() == choice && placed(button))
                    chosen = button;
            return chosen != nullptr;
        })) {
        ADD_FAILURE() << "no " << choice.toStdString() << " in the card's menu";
        return false;
    }
    clickAt(chosen);
    return true;
}

// The form of the list's card at `index` ("编辑基本信息" on its menu) once its buttons are
// placed; null, with a failure, when it never shows.
inline spectrum_management::SpectrumFormDialog *
openSpectrumForm(spectrum_management::SpectrumsEditPageview *pager, int index) {
    if (!chooseOnCardMenu(pager, index, QStringLiteral("编辑基本信息")))
        return nullptr;
    spectrum_management::SpectrumFormDialog *dialog = nullptr;
    if (!test_support::waitUntil([&] {
            dialog = overlayOnTop<spectrum_management::SpectrumFormDialog>(pager->window());
            return dialog && dialog->form()->nameField() && placed(dialog->actionButton());
        })) {
        ADD_FAILURE() << "the spectrum's form";
        return nullptr;
    }
    test_support::finishAnimations(pager->window());
    return dialog;
}

// The whole way from the home to the spectrum of the author's card at `index`; the caller
// waits for the page it expects.
inline bool openAuthorsSpectrum(app::Running &running, int index, CardPress press) {
    return openCard(openAuthorsList(running), index, press);
}

}  // namespace app_test
