#pragma once

// The ground the author's end-to-end tests stand on: a fake server that knows him and his
// spectrums, the program started on the test's own folder and secure store, and the lookups the
// tests make in its window.

#include "app/app.h"
#include "author_window_steps.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/overlays.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/json.h"
#include "services/core/secure_store/file_secure_store.h"
#include "signed_in_author_script.h"
#include "support/await_task.h"
#include "support/crash_file_checks.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"

#include <QSize>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

namespace app_test {

// A node of a spectrum as the server sends it.
inline std::shared_ptr<protocol::ServerNode> serverNode(const QUuid &id, const char *title,
                                                        QList<QUuid> children = {}) {
    auto made = std::make_shared<protocol::ServerNode>();
    made->id = id;
    made->title = QString::fromUtf8(title);
    made->childrenIds = std::move(children);
    return made;
}

// An author's spectrum at version 1 with an empty description, as his list and the editor load
// it; its edit copy is numbered 100 above it.
inline std::shared_ptr<protocol::EditSpectrum>
authorsSpectrum(std::int64_t id, const QString &name,
                QList<std::shared_ptr<protocol::ServerNode>> nodes, QList<QUuid> roots) {
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = id;
    spectrum->spectrumName = name;
    spectrum->description = QStringLiteral(R"([{"insert":"\n"}])");
    spectrum->spectrumVersion = 1;
    spectrum->nodes = std::move(nodes);
    spectrum->rootNodeOrder = std::move(roots);
    auto edit = std::make_shared<protocol::EditSpectrum>();
    edit->id = 100 + id;
    edit->spectrumId = id;
    edit->spectrum = spectrum;
    return edit;
}

// The author's list holds this one spectrum, and opening it loads it.
inline void replyAuthorsSpectrum(test_support::FakeServer &server,
                                 const protocol::EditSpectrum &spectrum) {
    server.replyAlways("spectrum", "findSpectrums",
                       {.body = jsonText(protocol::Json::array({spectrum.toJson()}))});
    server.replyAlways("spectrum", "findEditSpectrumNodes", {.body = jsonText(spectrum.toJson())});
}

// Which clock the program runs on: heartbeats and the time limits of server calls follow it.
enum class RunClock { system, fake };

// The program run for a signed-in author against the fake server, in a temporary folder. No
// crash file may be left behind: a throw that escaped an event handler writes one.
class AuthorWindowTest : public test_support::TempDirTest {
protected:
    // The author's list holds `spectrum`, when there is one, from the start.
    AuthorWindowTest(const QUuid &authUserId, const QUuid &authorId,
                     std::shared_ptr<protocol::EditSpectrum> spectrum = nullptr)
        : authUserId_(authUserId)
        , authorId_(authorId)
        , spectrum_(std::move(spectrum)) {}

    void SetUp() override {
        TempDirTest::SetUp();
        store = std::make_shared<app::FileSecureStore>(path(QStringLiteral("secure.json")));
        scriptSignedInAuthor(server, authUserId_, authorId_);
        if (spectrum_)
            replyAuthorsSpectrum(server, *spectrum_);
    }
    void TearDown() override {
        EXPECT_EQ(test_support::crashFiles(), 0) << "something escaped an event handler";
        // The client outlives the window in the calls the program leaves running (the edit
        // lock's release on leaving the map). On this test's clock they must end while the
        // clock is here: one that goes on into the next test schedules on a destroyed clock.
        const std::weak_ptr<protocol::Client> client =
            running && onFakeClock_ ? running->client : std::shared_ptr<protocol::Client>();
        running.reset();
        EXPECT_TRUE(test_support::waitUntil([&] { return client.expired(); }))
            << "the program still holds its client, and with it this test's clock";
        test_support::drainEvents();
        TempDirTest::TearDown();
    }

    // Starts the program on this test's folder and secure store, in a window of this size made
    // the active one.
    void launch(QSize size, RunClock runClock = RunClock::system,
                protocol::ClientTimeouts timeouts = {}) {
        using namespace std::chrono_literals;
        app::StartupOptions options;
        options.configSources.assetPath = writeFile(
            QStringLiteral("config.json"), QByteArray(R"({"apiUrl": ")") + server.url().toUtf8() +
                                               R"(", "agreementVersion": "v1"})");
        options.secureStore = store;
        options.exit = [](int) {};
        options.tellUser = [](const QString &, std::function<void()> done) { done(); };
        options.clientTimeouts = timeouts;
        onFakeClock_ = runClock == RunClock::fake;
        if (onFakeClock_)
            options.clock = &clock;
        running = test_support::awaitTask(app::startApplication(options), 10s);
        ASSERT_TRUE(running);
        ASSERT_NO_FATAL_FAILURE(bringWindowToFront(*running, size));
    }

    QWidget *window() const { return running->window.get(); }
    QString topPath() const { return running->window->app()->pageStack()->router()->top().path; }
    int calls(const QString &method) const {
        return int(std::count_if(server.requests().begin(), server.requests().end(),
                                 [&](const auto &request) { return request.method == method; }));
    }
    // The first widget of the type that shows in the window.
    template <class T>
    T *visible() const {
        return visibleIn<T>(window());
    }
    // The overlay on top, when it is of the type.
    template <class T = ui::Overlay>
    T *topOverlay() const {
        const auto open = ui::Overlay::openOverlays(window());
        return open.isEmpty() ? nullptr : qobject_cast<T *>(open.last());
    }

    test_support::FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<app::FileSecureStore> store;
    std::shared_ptr<app::Running> running;

private:
    QUuid authUserId_;
    QUuid authorId_;
    std::shared_ptr<protocol::EditSpectrum> spectrum_;
    bool onFakeClock_ = false;
};

}  // namespace app_test
