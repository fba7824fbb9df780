#pragma once

// The learning page's notifier against the fake server: the route's access id 7 with its
// learning copy, the fake clock, and a view context that records what it was asked to show.

#include "app_fakes.h"
#include "learning_records.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/learner/learning_page_notifier.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace learning_page_test {

using namespace learning_records;
using learner::LearningPageState;
using protocol::DegradeLevel;
using protocol::LearningMode;
using protocol::TraversalMode;
using protocol::UnderstandType;
using test_support::awaitTask;
using test_support::waitUntil;

// Records toasts and dialogs in the order shown ("toast title|description", "dialog title");
// each dialog is answered with the next scripted answer, none when the script is empty.
class RecordingViewContext : public learner::LearningViewContext {
public:
    bool mounted() const override { return isMounted; }
    void showToast(const QString &title, const QString &description) override {
        events << QStringLiteral("toast ") + title + u'|' + description;
    }
    QCoro::Task<std::optional<int>> showDialog(learner::LearningDialog dialog) override {
        events << QStringLiteral("dialog ") + dialog.title;
        dialogs << dialog;
        if (onDialog)
            onDialog(dialog);
        std::optional<int> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        co_return answer;
    }

    bool isMounted = true;
    QStringList events;
    QList<learner::LearningDialog> dialogs;
    std::deque<std::optional<int>> answers;
    std::function<void(const learner::LearningDialog &)> onDialog;
};

class LearningPageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server.replyAlways("viewerAccess", "getAccesses",
                           {.body = listJson<protocol::LearningSpectrum>(
                                {learningCopy(5, 50), learningCopy(7, 70)})});
        server.replyAlways("viewerProblem", "getProblemByToken",
                           {.body = recordJson(problemContent(QStringLiteral("p")))});
        // Held as the route's wrapper holds it while the page is shown.
        routeWatch = root->listen(app::routeLearningAccessIdProvider, [](auto *, auto &) {});
        root->notifier(app::routeLearningAccessIdProvider).set(7);
    }
    void TearDown() override {
        watch.close();
        routeWatch.close();
        test_support::drainEvents();
        root->dispose();
        test_support::drainEvents();
    }

    // The page's value, kept alive by a watcher.
    const state::AsyncValue<LearningPageState> &value() {
        if (!watching) {
            watching = true;
            watch = root->listen(learner::learningPageProvider, [](auto *, auto &) {});
        }
        return root->read(learner::learningPageProvider);
    }
    // The notifier once its build finished.
    learner::LearningPageNotifier &page() {
        EXPECT_TRUE(waitUntil([&] { return !value().isLoading(); }));
        return root->notifier(learner::learningPageProvider);
    }
    LearningPageState current() {
        EXPECT_TRUE(waitUntil([&] { return value().hasValue(); }));
        return value().hasValue() ? *value().value() : LearningPageState();
    }

    int calls(const char *method) const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == QLatin1String(method) ? 1 : 0;
        return count;
    }
    QList<QByteArray> bodies(const char *method) const {
        QList<QByteArray> result;
        for (const auto &request : server.requests())
            if (request.method == QLatin1String(method))
                result << request.body;
        return result;
    }
    QByteArray lastBody(const char *method) const {
        const QList<QByteArray> all = bodies(method);
        return all.isEmpty() ? QByteArray() : all.last();
    }
    // Requests of the learning page's own methods, the learner's list left out.
    int pageRequests() const { return int(server.requests().size()) - calls("getAccesses"); }

    template <class R>
    void script(const char *endpoint, const char *method, const std::shared_ptr<R> &record,
                bool held = false) {
        server.replyAlways(endpoint, method, {.body = recordJson(record), .held = held});
    }
    void fail(const char *endpoint, const char *method, int status = 500) {
        server.replyAlways(endpoint, method, {.status = status, .body = "{}"});
    }
    void refuse(const char *endpoint, const char *method, const char *errorType) {
        server.replyAlways(endpoint, method, {.status = 400, .body = refusalJson(errorType)});
    }

    // Starts learning at `node` and waits for its first problem.
    void learnFrom(std::shared_ptr<protocol::ViewerNodeView> node,
                   DegradeLevel level = DegradeLevel::normal) {
        script("viewerLearning", "getLearningSpectrumTokenized", learningReply(node, 10, level));
        awaitTask(page().startLearning(context));
    }

    // Runs an operation that waits on held replies; `done` tells when it ended.
    std::shared_ptr<bool> launch(QCoro::Task<> task) {
        auto done = std::make_shared<bool>(false);
        QCoro::connect(std::move(task), &server, [done] { *done = true; });
        return done;
    }

    test_support::FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<state::Container> root =
        state::Container::root({app::clientProvider.overrideWithValue(client),
                                app::clockProvider.overrideWithValue(&clock)});
    std::shared_ptr<RecordingViewContext> context = std::make_shared<RecordingViewContext>();
    state::Subscription watch;
    state::Subscription routeWatch;
    bool watching = false;
};

inline const QString networkMessage = QStringLiteral("网络连接出现问题，请检查网络后重试");
inline const QString failedMessage = QStringLiteral("请求失败，请稍后重试");

}  // namespace learning_page_test
