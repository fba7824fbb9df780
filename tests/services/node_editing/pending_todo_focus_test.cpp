/*
 * Checks that a pending focus target can be set, replaced by a later one and cleared, and that it
 * stays in its container after the last listener has gone. Values are written through the
 * notifier, read back from the container and also collected by a subscription. A second, unrelated
 * test checks that the metrics observer is one shared object.
 */
#include "services/node_editing/node_editor_metrics.h"
#include "services/node_editing/pending_todo_focus.h"
#include "support/drain_events.h"

#include <gtest/gtest.h>

using namespace node_editing;

TEST(PendingTodoFocus, TargetIsSetReplacedAndClearedAndOutlivesItsWatchers) {
    const auto root = state::Container::root();
    std::vector<std::optional<PendingTodoFocusTarget>> heard;
    auto subscription = root->listen(pendingTodoFocusProvider,
                                     [&](auto, const auto &next) { heard.push_back(next); });
    EXPECT_FALSE(root->read(pendingTodoFocusProvider)) << "starts empty";

    const PendingTodoFocusTarget inSection{QUuid::createUuid(), QStringLiteral("todo-1"),
                                           std::nullopt};
    const PendingTodoFocusTarget inProblem{QUuid::createUuid(), QStringLiteral("todo-2"),
                                           QUuid::createUuid()};
    root->notifier(pendingTodoFocusProvider).set(inSection);
    root->notifier(pendingTodoFocusProvider).set(inProblem);
    EXPECT_EQ(root->read(pendingTodoFocusProvider), inProblem);

    // The list that set it may close before the editor that acts on it opens.
    subscription.close();
    // Runs whatever closing the subscription may have queued, so a delayed disposal would show in
    // the checks that follow.
    test_support::drainEvents();
    EXPECT_TRUE(root->holds(pendingTodoFocusProvider));
    EXPECT_EQ(root->read(pendingTodoFocusProvider), inProblem);

    root->notifier(pendingTodoFocusProvider).clear();
    EXPECT_FALSE(root->read(pendingTodoFocusProvider));
    // Two values and not three: the clear came after the subscription was closed.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], inSection);
    EXPECT_EQ(heard[1], inProblem);
}

TEST(NodeEditorMetrics, OneObserverForTheProcess) {
    EXPECT_EQ(&nodeEditorStage0MetricsObserver(), &nodeEditorStage0MetricsObserver());
}
