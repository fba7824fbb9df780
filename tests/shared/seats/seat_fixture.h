/*
 * Builds everything a seat dialog test needs: record and reply builders turn a few arguments into
 * the JSON the fake server sends, and the fixture joins server, client, session, state container
 * and window. A test first calls `serve`, then opens a dialog, waits for its list and reads rows,
 * toasts and recorded requests. Small integers tie the records together, since the same number
 * always gives the same user and viewer ids. The window takes its state from the container, so it
 * is destroyed before the container is disposed.
 */
#pragma once

// The seat grant dialog in a themed window over the fake server: the author's products and
// contacts served, a toast area, and a recharge dialog that records what it was asked.

#include "app_fakes.h"
#include "lib/state/state.h"
#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/select.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/features/user/user.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "shared/authoring/sync/recharge_dialog_hook.h"
#include "shared/seats/seat_grant_dialog.h"
#include "shared/seats/seat_lists.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/qt_printers.h"
#include "support/widget_rendering.h"
#include "widget_test_helpers.h"
#include "widgets/shared/app_controls.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace seats_test {

using test_support::FakeServer;
using test_support::waitUntil;

// The author's id, shared by the session, the signed-in user and each contact record, so that they
// all speak of one person.
inline const QUuid meId{QStringLiteral("{00000000-0000-4000-8000-0000000000a1}")};

// The number fills the last two digits, padded with zero: 3 ends in "03". Keep it between 0 and
// 99, as a third digit would not fit the form of a UUID.
inline QUuid viewerOf(int n) {
    return QUuid(
        QStringLiteral("{00000000-0000-4000-8000-0000000001%1}").arg(n, 2, 10, QChar(u'0')));
}
// Differs from the viewer id of the same number in the digit before the last two, so a mix-up of
// user and viewer ids shows up in a test.
inline QUuid userOf(int n) {
    return QUuid(
        QStringLiteral("{00000000-0000-4000-8000-0000000002%1}").arg(n, 2, 10, QChar(u'0')));
}

// A contact of the author; `viewer` and `author` give the other user those identities.
inline std::shared_ptr<protocol::Contact> contactRecord(int n, std::optional<QString> name,
                                                        bool viewer = true, bool author = false,
                                                        std::optional<QString> email = {}) {
    auto user = std::make_shared<protocol::User>();
    user->id = userOf(n);
    user->authUserId = userOf(n);
    // Without a name there is no profile at all, and an email passed along is then dropped.
    if (name) {
        auto profile = std::make_shared<protocol::SignInUserProfile>();
        profile->authUserId = userOf(n);
        profile->userName = *name;
        profile->email = email;
        user->userProfile = profile;
    }
    // A contact who is no viewer has no viewer id, which is the id that access records are keyed
    // by.
    if (viewer)
        user->viewerId = viewerOf(n);
    if (author)
        user->authorId = userOf(n);
    // The contact points from the author to the other user, and the full user record is embedded
    // next to its id.
    auto contact = std::make_shared<protocol::Contact>();
    contact->id = n;
    contact->contactById = meId;
    contact->contactedId = userOf(n);
    contact->contacted = user;
    return contact;
}

inline std::shared_ptr<protocol::SpectrumProduct> productRecord(std::optional<std::int64_t> id,
                                                                const QString &name) {
    auto product = std::make_shared<protocol::SpectrumProduct>();
    // May be empty, to stand for a product that has no id.
    product->id = id;
    product->name = QStringLiteral("product");
    // The given name goes into the spectrum, while the product's own name is a fixed word. A null
    // string leaves the spectrum out; an empty but non-null one still creates it with an empty
    // name.
    if (!name.isNull()) {
        auto spectrum = std::make_shared<protocol::Spectrum>();
        spectrum->spectrumName = name;
        product->spectrum = spectrum;
    }
    return product;
}

// A learner's seat on a product: granted, cancelled (paid, not granted) or neither.
inline std::shared_ptr<protocol::ViewerSpectrumAccess>
accessRecord(const QUuid &viewer, std::int64_t product, bool granted, bool paid) {
    // The two flags are independent: granted is `hasAccess`, cancelled is `seatFeePaid` without
    // it, and with both false the seat is neither.
    auto access = std::make_shared<protocol::ViewerSpectrumAccess>();
    access->viewerId = viewer;
    access->spectrumProductId = product;
    access->hasAccess = granted;
    access->seatFeePaid = paid;
    return access;
}

template <class T>
QByteArray listBody(const QList<std::shared_ptr<T>> &items) {
    // Starting from an array makes an empty list come out as "[]"; a default JSON value would be
    // null.
    protocol::Json list = protocol::Json::array();
    for (const auto &item : items)
        list.push_back(item->toJson());
    return app_test::jsonText(list);
}

inline QByteArray productsBody(const QList<std::shared_ptr<protocol::SpectrumProduct>> &items) {
    // Products travel inside an object, unlike contacts, which are sent as a bare array.
    protocol::SpectrumProducts products;
    products.spectrumProducts = items;
    return app_test::jsonText(products.toJson());
}

inline QByteArray quoteBody(int points) {
    protocol::SeatFeeQuoteResult quote;
    quote.seatFeePoints = points;
    return app_test::jsonText(quote.toJson());
}

// Arguments left out stay unset in the result, so a test names just the fields its case is about,
// such as the required points and the balance.
inline QByteArray grantBody(bool success, std::optional<protocol::GrantAccessErrorCode> code = {},
                            std::optional<QString> message = {},
                            std::optional<std::int64_t> required = {},
                            std::optional<std::int64_t> balance = {}) {
    protocol::GrantAccessResult result;
    result.success = success;
    result.errorCode = code;
    result.errorMessage = message;
    result.requiredPoints = required;
    result.currentBalance = balance;
    return app_test::jsonText(result.toJson());
}

// One request to recharge, with the values as they were handed over; an empty optional means the
// caller gave none.
struct RechargeCall {
    std::optional<int> requiredPoints;
    std::optional<std::int64_t> currentBalance;
    QString reason;
};

// The signed-in author, known at once.
class KnownAuthor : public app::UserState {
protected:
    // Returns data directly rather than a loading state, so what depends on the user can go ahead
    // on first read.
    app::UserValue build(state::Ref &) override {
        auto user = std::make_shared<protocol::User>();
        user->id = meId;
        user->authUserId = meId;
        user->authorId = meId;
        return app::UserValue::data(user);
    }
};

class SeatFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The server is a member and already exists here, so its address can be given to the
        // client.
        client = std::make_shared<protocol::Client>(server.url());
        session = std::make_shared<app_test::FakeSessionManager>();
        // Signed in before the container is made, so no provider gets to see a signed-out session.
        session->signIn(meId);
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(session)),
            app::clockProvider.overrideWithValue(&clock),
            app::userStateProvider.overrideWith([] { return std::make_shared<KnownAuthor>(); }),
            authoring::showRechargeDialogProvider.overrideWithValue(
                [this](QPointer<QWidget>, std::optional<int> required,
                       std::optional<std::int64_t> balance,
                       QString reason) -> QCoro::Task<std::optional<bool>> {
                    // Stands in for the real dialog: it notes the request, shows nothing and
                    // answers true at once, so the calling code carries on straight away.
                    recharges.push_back({required, balance, reason});
                    co_return true;
                }),
        });
        window = std::make_unique<QWidget>();
        // The container is attached before any child is added, so each widget put into the window
        // later can find it there.
        state::Container::attach(window.get(), root);
        theme = new ui::ThemeHost(window.get());
        theme->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        // So long a duration keeps toasts on screen until a test has read them.
        area->setDefaultDuration(600'000);
        layout->addWidget(area);
        // An empty widget inside the toast area that plays the part of the control a dialog is
        // opened from.
        opener = new QWidget();
        area->setChild(opener);
        window->resize(720, 720);
    }
    // The order matters: widgets may still use the container, so the window goes first and
    // `dispose` comes after. The draining between the steps lets deferred deletions and queued
    // work finish while what they refer to still exists.
    void TearDown() override {
        test_support::drainEvents();
        window.reset();
        test_support::drainEvents();
        root->dispose();
        test_support::drainEvents();
    }

    // Sets standing replies for both lists, good for any number of requests. Call it before
    // opening a dialog, which may ask for them at once.
    void serve(const QList<std::shared_ptr<protocol::SpectrumProduct>> &products,
               const QList<std::shared_ptr<protocol::Contact>> &contacts) {
        server.replyAlways("spectrumProduct", "getOnesProducts", {.body = productsBody(products)});
        server.replyAlways("socialize", "getContactsFromDatabase",
                           {.body = listBody<protocol::Contact>(contacts)});
    }

    void setBrightness(ui::Brightness brightness) {
        theme->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
    }

    // Opens the dialog as an opener would and gives its body once shown.
    seats::SeatGrantDialog *open(std::shared_ptr<const protocol::SpectrumProduct> product,
                                 std::shared_ptr<const protocol::Contact> contact = nullptr) {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // A product takes precedence if both are given. With a null product the contact is used,
        // even if it is null as well.
        if (product)
            QCoro::connect(seats::showSeatGrantDialog(opener, product), opener, [] {});
        else
            QCoro::connect(seats::showSeatGrantDialog(opener, contact), opener, [] {});
        seats::SeatGrantDialog *dialog = nullptr;
        // The dialog appears asynchronously, so it is looked up again on each try. After a timeout
        // the result may be null or not yet visible, and the failure is only recorded.
        EXPECT_TRUE(waitUntil([&] {
            dialog = window->findChild<seats::SeatGrantDialog *>();
            return dialog && dialog->isVisible();
        }));
        return dialog;
    }
    // A dialog given neither a product nor a contact, in the window's own overlay.
    seats::SeatGrantDialog *openGeneral() {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Built directly instead of through the functions that show a dialog, because those start
        // from a product or a contact.
        auto *body = new seats::SeatGrantDialog(nullptr, nullptr);
        auto *overlay = new ui::Dialog(opener, QStringLiteral("授予学习席位"), body);
        overlay->open();
        EXPECT_TRUE(waitUntil([&] { return body->isVisible(); }));
        return body;
    }

    // The list may not exist yet when the dialog is shown, so the wait covers both its creation
    // and its loading. A timeout still returns whatever is there, possibly null.
    seats::detail::SeatListBase *loadedList(seats::SeatGrantDialog *dialog) {
        EXPECT_TRUE(waitUntil([&] { return dialog->list() && dialog->list()->loaded(); }));
        return dialog->list();
    }
    // The rows in view, as "title|subtitle|buttons".
    QStringList rowTexts(seats::detail::SeatListBase *list) {
        test_support::drainEvents();
        QStringList texts;
        for (QWidget *row : list->rowsView()->rowWidgets()) {
            // Both labels are used without a null check, so a row lacking either one would crash
            // here rather than give a wrong text.
            QStringList parts{row->findChild<QLabel *>(QStringLiteral("seatTitle"))->text(),
                              row->findChild<QLabel *>(QStringLiteral("seatSubtitle"))->text()};
            QStringList buttons;
            for (auto *button : row->findChildren<ui::Button *>())
                buttons << button->text();
            // A spinner is listed after the buttons as if it were one. A row A with subtitle B, a
            // button OK and a spinner reads "A|B|OK+spinner"; with neither it ends in a bare bar,
            // "A|B|".
            if (row->findChild<QWidget *>(QStringLiteral("seatSpinner")))
                buttons << QStringLiteral("spinner");
            parts << buttons.join(u'+');
            texts << parts.join(u'|');
        }
        return texts;
    }
    ui::Button *rowButton(seats::detail::SeatListBase *list, int row, const QString &text) {
        test_support::drainEvents();
        // An index beyond the rows shown gives null instead of failing, so callers can test for a
        // missing row or button in the same way.
        QWidget *shown = list->rowsView()->rowWidgets().value(row);
        if (!shown)
            return nullptr;
        for (auto *button : shown->findChildren<ui::Button *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    QWidget *rowCheck(seats::detail::SeatListBase *list, int row) {
        test_support::drainEvents();
        QWidget *shown = list->rowsView()->rowWidgets().value(row);
        // Null covers both a missing row and a row without a check mark.
        return shown ? shown->findChild<QWidget *>(QStringLiteral("seatCheck")) : nullptr;
    }

    // Counts by method name alone, whatever service it belongs to, over all requests since the
    // server was made. To measure one action, compare the counts before and after it.
    int calls(const char *method) const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == QLatin1String(method) ? 1 : 0;
        return count;
    }
    // Keeps the order in which the server lists its requests, so the last entry belongs to the
    // latest call.
    QList<QByteArray> bodies(const char *method) const {
        QList<QByteArray> result;
        for (const auto &request : server.requests())
            if (request.method == QLatin1String(method))
                result << request.body;
        return result;
    }
    QStringList toasts() const { return app_test::toastTitles(area); }
    // The open confirmation dialog's text, answered yes or no.
    QString answerConfirmation(bool yes) {
        ui::Dialog *confirmation = nullptr;
        // A confirmation that has already been answered may still be in the window, so a finished
        // one does not end the wait.
        EXPECT_TRUE(waitUntil([&] {
            confirmation = window->findChild<ui::Dialog *>(QStringLiteral("seatBatchConfirmation"));
            return confirmation && confirmation->isVisible() && !confirmation->isFinished();
        }));
        if (!confirmation)
            return {};
        // Read before the click, since answering closes the dialog.
        const QString text = qobject_cast<QLabel *>(confirmation->body())->text();
        // The actions stand in the order no, yes, so yes is index 1.
        QTest::mouseClick(confirmation->actions().at(yes ? 1 : 0), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return confirmation->isFinished(); }));
        return text;
    }

    void renderGallery(const QString &name, ui::Brightness brightness) {
        // The first pass lets pending changes start their animations, which are then run to the
        // end; the second handles what that brought about, so the picture shows a settled window.
        test_support::drainEvents();
        test_support::finishAnimations(window.get());
        test_support::drainEvents();
        // The brightness is part of the name, so "list" in the dark theme becomes
        // "seats-list-dark" and does not overwrite the light one.
        const QString file =
            QStringLiteral("seats-%1-%2")
                .arg(name, brightness == ui::Brightness::dark ? QStringLiteral("dark")
                                                              : QStringLiteral("light"));
        EXPECT_TRUE(test_support::saveRendering(window.get(), QStringLiteral(GALLERY_DIR), file))
            << file.toStdString();
    }

    FakeServer server;
    // The container holds this clock by address, so it is declared before `root` and outlives it.
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app_test::FakeSessionManager> session;
    std::shared_ptr<state::Container> root;
    // Filled by the recharge hook in the order of the calls.
    std::vector<RechargeCall> recharges;
    // Owns the theme host, toast area and opener below, which are plain pointers and dangle once
    // `TearDown` has reset it.
    std::unique_ptr<QWidget> window;
    ui::ThemeHost *theme = nullptr;
    ui::ToastArea *area = nullptr;
    QWidget *opener = nullptr;
};

}  // namespace seats_test
