// A problem of the preview in its read-only editors: it follows the preview's content state, a
// tab switch builds new controllers, and each replaced controller is disposed exactly once, the
// last ones when no view listens any more.

#include "lib/rich_text/controller.h"
#include "preview_fixture.h"

#include <QObject>

namespace node_content_test {
namespace {

class PreviewProblemTest : public PreviewFixture {};

// How often each controller told that it was disposed.
class DisposalCount {
public:
    void watch(const node_content::ProblemEditorState &state) {
        for (const auto &controller : {state.controller, state.finalAnswerController}) {
            auto *counter = &counts_[controller.get()];
            connections_.push_back(QObject::connect(
                controller.get(), &rich_text::Controller::disposed, [counter] { ++*counter; }));
        }
    }
    int of(const node_content::ControllerPtr &controller) const {
        return counts_.value(controller.get());
    }

private:
    QHash<const rich_text::Controller *, int> counts_;
    QList<QMetaObject::Connection> connections_;
};

TEST_F(PreviewProblemTest, ATabSwitchReplacesTheControllersAndDisposesTheOldOnesOnce) {
    auto first = problemNamed("p1", R"([{"insert":"第一题\n"}])");
    auto second = problemNamed("p2", R"([{"insert":"第二题\n"}])");
    const auto args = previewArgsFor(nodeWith({first, second}));
    const auto &content = openPreview(args);
    ASSERT_TRUE(content.hasData());
    const auto problem = content.value()->problems[0];

    const node_content::ProblemEditorInitArgs key(args, problem);
    const auto &provider = node_content::previewProblemProvider(key);
    auto listening =
        std::make_unique<state::Subscription>(root->listen(provider, [](auto, auto &) {}));
    ASSERT_TRUE(test_support::waitUntil([&] { return root->read(provider).hasData(); }));
    const node_content::ProblemEditorState before = *root->read(provider).value();
    EXPECT_EQ(before.controller->document().plainText(), "第一题\n");
    DisposalCount count;
    count.watch(before);

    root->notifier(node_content::previewContentProvider(args)).updateIndex(1);
    ASSERT_TRUE(test_support::waitUntil([&] {
        const auto &value = root->read(provider);
        return value.hasData() && value.value()->controller != before.controller;
    }));
    const node_content::ProblemEditorState after = *root->read(provider).value();
    EXPECT_EQ(after.controller->document().plainText(), "第一题\n")
        << "found again by its temporary id";
    EXPECT_NE(after.finalAnswerController, before.finalAnswerController);
    EXPECT_EQ(count.of(before.controller), 1);
    EXPECT_EQ(count.of(before.finalAnswerController), 1);
    EXPECT_FALSE(after.controller->isDisposed());
    count.watch(after);

    // Once nobody listens the provider goes, and its last controllers with it.
    listening.reset();
    test_support::drainEvents();
    EXPECT_TRUE(after.controller->isDisposed());
    EXPECT_EQ(count.of(after.controller), 1);
    EXPECT_EQ(count.of(after.finalAnswerController), 1);
    EXPECT_EQ(count.of(before.controller), 1) << "never twice";
    EXPECT_TRUE(server.requests().isEmpty()) << "contents on hand, no media: nothing asked";
}

}  // namespace
}  // namespace node_content_test
