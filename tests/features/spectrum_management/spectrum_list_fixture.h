/*
 * Builds the world a spectrum list test runs in and reads back what happened there. A test scripts
 * replies on the fake servers, calls start() to make the provider container, then showWindow() to
 * put widgets on top of it; pickFile() may come before or after start(). Clicks then drive the
 * real widgets, and the query helpers look up pages, overlays, toasts and recorded requests afresh
 * when called. Teardown runs the other way: widgets, subscriptions, container.
 */
#pragma once

// The author's list against the fake server: a signed-in author, the list's scope with a fake
// clock and a scripted image picker, and a themed window whose page stack shows the author
// client on "/" and a stand-in editor on "/mindmap/:spectrumId". Object storage is a second
// fake server, so that its PUTs can be refused or stalled on their own.

#include "app_fakes.h"
#include "features/spectrum_management/spectrum_list/edit_spectrum_dialog_state.h"
#include "features/spectrum_management/spectrum_list/edit_spectrum_view.h"
#include "features/spectrum_management/spectrum_list/spectrum_header_image.h"
#include "features/spectrum_management/spectrum_list/spectrum_list_flows.h"
#include "features/spectrum_management/spectrum_list/spectrum_list_state.h"
#include "features/spectrum_management/spectrum_list/spectrums_edit_pageview.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/user/user.h"
#include "services/core/core_providers.h"
#include "services/session/crash_reporter.h"
#include "services/session/session_manager.h"
#include "shared/rich_content/pending_media/media_intake.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/fake_session.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace spectrum_list_test {

using namespace std::chrono_literals;
using spectrum_management::EditSpectrumPtr;
using spectrum_management::SpectrumPtr;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::waitUntil;

inline const QUuid kUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000e1"));
// A document of one newline is the empty document here. In the raw string \n stays two characters,
// the JSON escape, which is why request bodies that carry this text as a string show it escaped
// once more.
inline const QString kEmptyDocument = QStringLiteral(R"([{"insert":"\n"}])");

// Makes a new record on every call, so a test can change its own, such as by clearing the id,
// without touching the list's.
inline SpectrumPtr spectrumRecord(std::int64_t id, const QString &name,
                                  const QString &description = kEmptyDocument,
                                  std::optional<QString> themeImage = std::nullopt) {
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = id;
    spectrum->spectrumName = name;
    spectrum->description = description;
    spectrum->themeImage = std::move(themeImage);
    return spectrum;
}

// As the server lists it: the item's own id differs from its spectrum's.
inline EditSpectrumPtr editRecord(std::int64_t id, const QString &name,
                                  const QString &description = kEmptyDocument,
                                  std::optional<QString> themeImage = std::nullopt) {
    auto item = std::make_shared<protocol::EditSpectrum>();
    // Record 8 becomes item 1008 with spectrumId 8, so code that took the item's id for the
    // spectrum's would ask for 1008 and be noticed.
    item->id = 1000 + id;
    item->spectrumId = id;
    item->spectrum = spectrumRecord(id, name, description, std::move(themeImage));
    return item;
}

inline QByteArray json(const protocol::Json &value) {
    return app_test::jsonText(value);
}

inline QByteArray listJson(const QList<EditSpectrumPtr> &items) {
    // Made as an array from the start, so that no items give [] and not null.
    protocol::Json list = protocol::Json::array();
    for (const EditSpectrumPtr &item : items)
        list.push_back(item->toJson());
    return json(list);
}

inline QByteArray pngBytes(QSize size = {64, 36}, QColor color = QColor(0x3b, 0x82, 0xf6)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height() / 2), Qt::white);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Replaces a line edit's text as an input method types Chinese: the old text selected and
// cleared by a key, the new one committed.
inline void typeCommitted(QLineEdit *edit, const QString &text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(edit, &commit);
}

class SpectrumListFixture : public test_support::TempDirTest {
protected:
    // Scripts the replies that do not depend on a test's records, and signs in before start()
    // hands the session manager to the container. findSpectrums is left to start(), which knows
    // the list.
    void SetUp() override {
        TempDirTest::SetUp();
        server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
        server.replyAlways("spectrum", "touchEditSpectrumLock", {.body = "true"});
        protocol::User user;
        user.id = kUserId;
        user.authUserId = kUserId;
        user.authorId = kUserId;
        server.replyAlways("user", "findSelf", {.body = json(user.toJson())});
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        sessions->signIn(kUserId);
    }
    // Widgets go first because they read from the container, then the subscriptions, then the
    // container itself. Draining events in between lets deferred deletions run while the container
    // still exists. Tests that dispose the container themselves also reset root, hence the check.
    void TearDown() override {
        window.reset();
        test_support::drainEvents();
        holds.clear();
        if (root)
            root->dispose();
        test_support::drainEvents();
        TempDirTest::TearDown();
    }

    // The scope, with the list the server gives (none: the test scripts findSpectrums).
    void start(std::optional<QList<EditSpectrumPtr>> spectrums = QList<EditSpectrumPtr>{},
               std::vector<state::Override> more = {}) {
        if (spectrums)
            server.replyAlways("spectrum", "findSpectrums", {.body = listJson(*spectrums)});
        // Most overrides are fixed values, but the picker is built from the fixture's member each
        // time the provider is made, so that pickFile() can exchange it later.
        std::vector<state::Override> overrides{
            app::clientProvider.overrideWithValue(client),
            app::appConfigProvider.overrideWithValue(app::AppConfig{}),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
            app::clockProvider.overrideWithValue(&clock),
            rich_content::mediaPickerProvider.overrideWithBuild(
                [this](state::Ref &) { return picker; }),
        };
        overrides.insert(overrides.end(), more.begin(), more.end());
        root = state::Container::root(std::move(overrides));
    }

    // The window with the author client on "/" of a page stack.
    void showWindow(ui::Brightness brightness = ui::Brightness::light, QSize size = {900, 700}) {
        window = std::make_unique<QWidget>();
        // Attached before the page stack is filled, so that the pages built below can find their
        // container.
        state::Container::attach(window.get(), root);
        themeHost = new ui::ThemeHost(window.get());
        themeHost->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        // Ten minutes, so that a toast does not leave before the test has read it; the plain
        // toasts of layer last as long.
        area->setDefaultDuration(600'000);
        layout->addWidget(area);
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {QStringLiteral("/"), QStringLiteral("home"),
                 [](const router::RouteMatch &) -> QWidget * {
                     return new spectrum_management::AuthorClient();
                 }},
                {QStringLiteral("/mindmap/:spectrumId"), QStringLiteral("mindmapEdit"),
                 [this](const router::RouteMatch &match) -> QWidget * {
                     // The real editor is not opened; the extra passed along is kept for the test
                     // and the label shows the id, such as editor 8 for /mindmap/8.
                     editorExtras.push_back(match.extra);
                     auto *page = ui::plainLabel(QStringLiteral("editor ") +
                                                 match.pathParameters.value("spectrumId"));
                     page->setObjectName(QStringLiteral("EditorStub"));
                     return page;
                 }},
            },
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        layer = new ui::ToastLayer(window.get(), {.fadeMs = 0, .showMs = 600'000});
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    spectrum_management::SpectrumsEditPageview *pager() const {
        return window ? window->findChild<spectrum_management::SpectrumsEditPageview *>() : nullptr;
    }
    bool waitForPages() {
        // An empty list passes too, since the card for creating a spectrum is a page of its own.
        return waitUntil(
            [&] { return pager() && pager()->pageCount() > 0 && !pager()->isSliding(); });
    }
    void settle() {
        // Animations are ended first, so that what their end sets off is still handled by the
        // drain.
        test_support::finishAnimations(window.get());
        test_support::drainEvents();
    }

    QList<ui::Overlay *> overlays() const { return ui::Overlay::openOverlays(window.get()); }
    template <class T>
    T *topOverlay() const {
        const auto open = overlays();
        // Null both when nothing is open and when the topmost overlay is of another type, so
        // formDialog() does not find a form lying under another overlay.
        return open.isEmpty() ? nullptr : qobject_cast<T *>(open.last());
    }
    spectrum_management::SpectrumFormDialog *formDialog() const {
        return topOverlay<spectrum_management::SpectrumFormDialog>();
    }
    ui::Dialog *deleteDialog() const {
        // Searched by name through all open overlays, so the dialog is found even when it is not
        // on top.
        for (ui::Overlay *overlay : overlays())
            if (overlay->objectName() == spectrum_management::deleteBankDialogName)
                return qobject_cast<ui::Dialog *>(overlay);
        return nullptr;
    }
    static ui::Button *buttonNamed(const QWidget *within, const QString &text) {
        for (ui::Button *button : within->findChildren<ui::Button *>())
            if (button->text() == text || button->accessibleName() == text)
                return button;
        return nullptr;
    }
    // Waits until the form of the open dialog shows its data.
    spectrum_management::EditSpectrumView *waitForForm() {
        spectrum_management::EditSpectrumView *form = nullptr;
        // Dialog and form are looked up again on each pass, since neither need exist yet. A header
        // image that failed to load counts as ready, because only its loading state is waited out;
        // on a timeout the result is null.
        const bool ready = waitUntil([&] {
            auto *dialog = formDialog();
            form = dialog ? dialog->form() : nullptr;
            return form && form->nameField() && !form->isLoading() &&
                   form->headerEditor()->shown() !=
                       spectrum_management::SpectrumHeaderImageNotifierEditor::Shown::loading;
        });
        return ready ? form : nullptr;
    }

    // The picker answers with this file of the temporary folder (none: cancelled).
    void pickFile(const QString &name, const QByteArray &bytes) {
        const QString file = writeFile(QStringLiteral("picked/") + name, bytes);
        // The path is captured by value because the picker runs after this function has returned.
        picker = app::AppMediaPicker(
            [file](QFileDialog &) -> QCoro::Task<QStringList> { co_return QStringList{file}; });
        // A container already running has to rebuild its picker; before start() changing the
        // member is enough.
        if (root)
            root->invalidate(rich_content::mediaPickerProvider);
    }

    QList<FakeServer::Request> calls(const QString &method) const {
        QList<FakeServer::Request> found;
        // Here method is the service's own method name, not the HTTP verb, and the whole history
        // is searched; tests that repeat a call compare counts.
        for (const FakeServer::Request &request : server.requests())
            if (request.method == method)
                found.push_back(request);
        return found;
    }
    QList<FakeServer::Request> puts() const {
        QList<FakeServer::Request> found;
        for (const FakeServer::Request &request : storage.requests())
            if (request.verb == "PUT")
                found.push_back(request);
        return found;
    }
    QStringList areaToasts() const { return app_test::toastTitles(area); }
    // The window's plain toasts (above dialogs): title, then the description on a second line.
    QStringList plainToasts() const {
        QStringList texts;
        for (QWidget *toast : layer->toasts())
            texts.push_back(toast->accessibleName());
        return texts;
    }
    // The descriptions of the themed toasts, oldest first.
    QStringList areaDescriptions() const {
        QStringList texts;
        for (QWidget *toast : area->toasts()) {
            // The title is the first label and the description the second. A toast without one
            // adds an empty text, so the list stays in step with areaToasts().
            const auto labels = toast->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
            texts.push_back(labels.value(1) ? labels.value(1)->text() : QString());
        }
        return texts;
    }
    // Tests compare this count before and after a step to see that a failure was recorded, one
    // file for each.
    static int crashFiles() {
        return int(QDir(app::CrashReporter::crashDirectory()).entryList(QDir::Files).size());
    }

    FakeServer server;
    FakeServer storage;
    test_support::FakeClock clock;
    // Reads server.url() while the members are built, so server has to stay declared above it.
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<app_test::FakeSessionManager> sessions =
        std::make_shared<app_test::FakeSessionManager>();
    app::AppMediaPicker picker{[](QFileDialog &) -> QCoro::Task<QStringList> { co_return {}; }};
    std::shared_ptr<state::Container> root;
    std::vector<state::Subscription> holds;
    std::unique_ptr<QWidget> window;
    ui::ThemeHost *themeHost = nullptr;
    // The window owns this through its layout, so the pointer is stale once the window is reset,
    // until showWindow() sets it again.
    ui::ToastArea *area = nullptr;
    ui::ToastLayer *layer = nullptr;
    // The page stack is given only the bare pointer, so the window must go first, as it does in
    // TearDown().
    std::unique_ptr<router::Router> router;
    router::PageStack *stack = nullptr;
    QList<std::any> editorExtras;
};

}  // namespace spectrum_list_test
