// The focus scope's nesting, the split workspace's layout and shares kept in the preferences
// (real files in a temporary directory), and the pure geometry of the panes.

#include "lib/rich_text/controller.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/workspace/active_scope.h"
#include "services/workspace/workspace_layout.h"
#include "support/drain_events.h"
#include "support/temp_dir_fixture.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tools::ActiveScopeState;
using tools::AppFocusScope;
using tools::WorkspaceLayout;

// ---- Focus scope ---------------------------------------------------------------------------

TEST(ActiveScope, NestedDialogsRestoreTheStateBeforeTheFirstControllerIncluded) {
    auto root = state::Container::root();
    rich_text::Controller title;
    // Nothing listens to the provider, so its notifier lasts only until events are drained. This
    // test never drains them, which keeps the reference valid.
    auto &scope = root->notifier(tools::activeScopeProvider);
    scope.setScope(AppFocusScope::titleEditor, &title);
    const ActiveScopeState before = root->read(tools::activeScopeProvider);

    // Each push saves the current state. After two, the stack holds the title editor and then the
    // first dialog, so the first pop still shows a dialog and the second brings back the editor
    // with its controller.
    scope.pushDialog();
    scope.pushDialog();
    EXPECT_EQ(root->read(tools::activeScopeProvider), ActiveScopeState::dialogState());
    scope.popDialog();
    EXPECT_EQ(root->read(tools::activeScopeProvider).scope, AppFocusScope::dialog);
    scope.popDialog();
    EXPECT_EQ(root->read(tools::activeScopeProvider), before);
    EXPECT_EQ(root->read(tools::activeScopeProvider).controller.data(), &title);

    scope.popDialog();  // nothing saved
    // A pop without a matching push does not leave the title editor in place: the scope falls to
    // the none-state.
    EXPECT_EQ(root->read(tools::activeScopeProvider), ActiveScopeState::noneState());
}

TEST(ActiveScope, SetScopeEndsTheNestingAndAReleasedScopeStartsAgainEmpty) {
    auto root = state::Container::root();
    {
        // The reference is confined to this block because draining events below releases the
        // notifier it refers to.
        auto &scope = root->notifier(tools::activeScopeProvider);
        scope.setScope(AppFocusScope::mindmap);
        scope.pushDialog();
        // Drops the mindmap state saved by pushDialog, so the pop that follows finds an empty
        // stack and gives the none-state, neither mindmap nor contentEditor.
        scope.setScope(AppFocusScope::contentEditor);
        scope.popDialog();  // the dialog opened before setScope restores nothing
        EXPECT_EQ(root->read(tools::activeScopeProvider), ActiveScopeState::noneState());
        // Leaves one saved state behind on purpose: the zero savedCount at the end then proves a
        // new notifier, not an old one whose stack was already empty.
        scope.setScope(AppFocusScope::mindmap);
        scope.pushDialog();
    }
    // Nothing watches it: released, and built again in the none-state with an empty stack.
    test_support::drainEvents();
    EXPECT_FALSE(root->holds(tools::activeScopeProvider));
    EXPECT_EQ(root->read(tools::activeScopeProvider), ActiveScopeState::noneState());
    EXPECT_EQ(root->notifier(tools::activeScopeProvider).savedCount(), 0);
}

TEST(ActiveScope, AControllerThatGoesAwayLeavesNoDanglingPointer) {
    auto root = state::Container::root();
    // The subscription holds the provider for the whole test, so the null pointer read at the end
    // cannot come from a state that was built again.
    auto subscription = root->listen(tools::activeScopeProvider, [](const auto *, const auto &) {});
    auto controller = std::make_unique<rich_text::Controller>();
    root->notifier(tools::activeScopeProvider)
        .setScope(AppFocusScope::answerEditor, controller.get());
    controller.reset();
    EXPECT_EQ(root->read(tools::activeScopeProvider).controller.data(), nullptr);
}

// ---- Pane geometry ---------------------------------------------------------------------------

void expectNear(const QList<double> &actual, const QList<double> &expected, const char *row) {
    // Stops before the loop could index past the shorter list. ASSERT leaves only this function,
    // so the caller goes on with its next row.
    ASSERT_EQ(actual.size(), expected.size()) << row;
    for (int i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << row << " [" << i << "]";
}

TEST(WorkspaceGeometry, NormalizeRatios) {
    // The list is first brought to the count, by cutting or by adding ones, then values of zero or
    // less become 1, and each is divided by the sum. So {0.5} becomes {0.5, 1} with the sum 1.5,
    // giving 1/3 and 2/3, while {1, 1, 2} is cut to {1, 1} before the sum is taken.
    const struct {
        const char *name;
        QList<double> ratios;
        int count;
        QList<double> expected;
    } rows[] = {
        {"defaults", {0.42, 0.58}, 2, {0.42, 0.58}},
        {"three to one", {3, 1}, 2, {0.75, 0.25}},
        {"a zero counts as one", {0, 1}, 2, {0.5, 0.5}},
        {"a negative counts as one", {-2, 1}, 2, {0.5, 0.5}},
        {"padded", {0.5}, 2, {1.0 / 3, 2.0 / 3}},
        {"cut to the count", {1, 1, 2}, 2, {0.5, 0.5}},
        {"empty", {}, 2, {0.5, 0.5}},
    };
    for (const auto &row : rows)
        expectNear(tools::detail::_normalizeRatios(row.ratios, row.count), row.expected, row.name);
}

TEST(WorkspaceGeometry, ResolveExtents) {
    // Minimums are fractions of the width, not pixels: 0.25 of 1000 is 250.
    const QList<double> minimums{0.25, 0.25};
    // With {0.1, 0.9} at 1000 the panes start at 100 and 900; the first is raised to 250 and the
    // 150 it gained comes off the other, leaving 750. With {0.3, 0.3} only 600 is used, and the
    // missing 400 goes to the first pane, giving 700.
    const struct {
        const char *name;
        QList<double> shares;
        double width;
        QList<double> expected;
    } rows[] = {
        {"defaults at 1200", {0.42, 0.58}, 1200, {504, 696}},
        {"a share under its minimum is raised", {0.1, 0.9}, 1000, {250, 750}},
        {"and on the right", {0.95, 0.05}, 1000, {750, 250}},
        {"a shortfall goes to the first pane", {0.3, 0.3}, 1000, {700, 300}},
        {"no width counts as one", {0.5, 0.5}, 0, {0.5, 0.5}},
    };
    for (const auto &row : rows)
        expectNear(tools::detail::_resolveExtents(minimums, row.shares, row.width), row.expected,
                   row.name);
    // Three panes: the raised first pane's overflow comes out of the two with room, the wider
    // giving more, until the extents fill the width again.
    const QList<double> three =
        tools::detail::_resolveExtents({0.25, 0.25, 0.25}, {0.1, 0.3, 0.6}, 1000);
    ASSERT_EQ(three.size(), 3);
    // The panes start at 100, 300 and 600. Raising the first to 250 makes 1150, so 150 must come
    // off the others, which have 50 and 350 to spare above their minimum. The checks fix the total
    // and the bounds, not the exact split.
    EXPECT_NEAR(three[0] + three[1] + three[2], 1000, 0.001);
    EXPECT_NEAR(three[0], 250, 0.001);
    EXPECT_GE(three[1], 250);
    EXPECT_LT(three[1], 300);
    EXPECT_GT(300 - three[1], 0);
    EXPECT_GT(600 - three[2], 300 - three[1]);
}

TEST(WorkspaceGeometry, RatiosFromRegions) {
    // Each extent is divided by the total: 300 of 1200 is 0.25. With no regions, or a total of
    // zero, there is nothing to divide by and no ratios come back.
    expectNear(*tools::detail::_ratiosFromRegions({300, 900}), {0.25, 0.75}, "regions");
    EXPECT_EQ(tools::detail::_ratiosFromRegions({}), std::nullopt);
    EXPECT_EQ(tools::detail::_ratiosFromRegions({0, 0}), std::nullopt);
}

// ---- Stored values ---------------------------------------------------------------------------

TEST(WorkspaceStoredValues, LayoutNames) {
    // "triple" is still accepted and read as dual. Matching is exact and case-sensitive, and an
    // unknown name gives nullopt rather than a default, which leaves the choice to the caller.
    const struct {
        QString text;
        std::optional<WorkspaceLayout> expected;
    } rows[] = {{"single", WorkspaceLayout::single},
                {"dual", WorkspaceLayout::dual},
                {"triple", WorkspaceLayout::dual},
                {"quad", std::nullopt},
                {"Dual", std::nullopt},
                {"", std::nullopt}};
    for (const auto &row : rows)
        EXPECT_EQ(tools::decodeWorkspaceLayout(row.text), row.expected) << row.text.toStdString();
}

TEST(WorkspaceStoredValues, SplitRatios) {
    // Two kinds of bad input are kept apart. Text that is not one complete JSON array gives
    // nullopt, while inside a valid array only the unusable elements are skipped, so "[]" is an
    // empty list and not a failure. Nested arrays are not flattened, and the values are not
    // normalised here: {1, 2} stays as it is.
    const struct {
        QString text;
        std::optional<QList<double>> expected;
    } rows[] = {
        {"[0.3,0.7]", QList<double>{0.3, 0.7}},
        {"[1, \"x\", null, 2]", QList<double>{1, 2}},
        // One infinity would make every share NaN: skipped like a non-number.
        {"[1e400, 0.5]", QList<double>{0.5}},
        {"[-1e400, [2], {\"a\": 3}, 0.5]", QList<double>{0.5}},
        {" [0.5 , 1e-3] ", QList<double>{0.5, 0.001}},
        {"[]", QList<double>{}},
        {"", std::nullopt},
        {"[0.3,", std::nullopt},
        {"{\"a\": 1}", std::nullopt},
        {"0.5", std::nullopt},
        {"[0.5] x", std::nullopt},
        {"[0.5 0.5]", std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(tools::decodeSplitRatios(row.text), row.expected) << row.text.toStdString();
}

// Imitates restarts of the application: each run() has its own container, and the preferences file
// is what they have in common. store() and stored() go to that file directly, past the provider.
class WorkspaceLayoutTest : public test_support::TempDirTest {
protected:
    // A fresh session: a new root scope over the same preferences file.
    std::shared_ptr<state::Container> run() {
        auto root = state::Container::root();
        runs.push_back(root);
        // Keeps the layout provider in use while events are drained, so the state a test reads
        // later is the one the stored values were loaded into.
        keep.push_back(
            root->listen(tools::workspaceLayoutProvider, [](const auto *, const auto &) {}));
        return root;
    }
    void store(const char *key, const QString &value) {
        // The object is local because its destructor writes pending changes out, so the value is
        // saved when store() returns.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                           QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
        settings.setValue(QString::fromLatin1(key), value);
    }
    QString stored(const char *key) {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                           QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
        // A key that was never written reads as an empty string.
        return settings.value(QString::fromLatin1(key)).toString();
    }
    void TearDown() override {
        // Subscriptions end before their containers are disposed, and the base class comes last,
        // since the containers work with files in its directory.
        keep.clear();
        for (auto &root : runs)
            root->dispose();
        TempDirTest::TearDown();
    }
    std::vector<std::shared_ptr<state::Container>> runs;
    std::vector<state::Subscription> keep;
};

TEST_F(WorkspaceLayoutTest, NothingStoredGivesTheDualDefaultsAndTheStoreIsReadALaterTurn) {
    store(tools::workspaceSplitRatiosKey, QStringLiteral("[0.3, 0.7]"));
    store(tools::workspaceLayoutKey, QStringLiteral("triple"));
    auto root = run();
    // The file already holds other shares, yet the first read gives the defaults: loading waits
    // for the event loop, so users of this state see the defaults first and a change afterwards.
    EXPECT_EQ(root->read(tools::workspaceLayoutProvider), tools::WorkspaceLayoutState{});
    test_support::drainEvents();
    // "triple" becomes dual, which is also the default, so it is the shares below that prove the
    // store was read.
    EXPECT_EQ(root->read(tools::workspaceLayoutProvider).layout, WorkspaceLayout::dual);
    EXPECT_EQ(root->read(tools::workspaceLayoutProvider).splitRatios, (QList<double>{0.3, 0.7}));

    store(tools::workspaceLayoutKey, QStringLiteral("unknown"));
    store(tools::workspaceSplitRatiosKey, QStringLiteral("not json"));
    auto second = run();
    test_support::drainEvents();
    // Neither stored value can be decoded, and each falls back to its default.
    EXPECT_EQ(second->read(tools::workspaceLayoutProvider), tools::WorkspaceLayoutState{});
}

TEST_F(WorkspaceLayoutTest, ToggleStartsFromTheStoredLayoutAndSingleSetsThePaneToEdit) {
    auto root = run();
    auto pane =
        root->listen(tools::workspaceRightPaneModeProvider, [](const auto *, const auto &) {});
    // Preview is set first, so the checks can tell a toggle that leaves the mode alone from one
    // that resets it to edit.
    root->notifier(tools::workspaceRightPaneModeProvider).setPreview();

    // Stored single, state still the default dual: the toggle goes from the stored value.
    store(tools::workspaceLayoutKey, QStringLiteral("single"));
    root->notifier(tools::workspaceLayoutProvider).toggleLayout();
    // Starting from the state's dual would have given single here. Events have not been drained,
    // so the toggle reads the store itself.
    EXPECT_EQ(root->read(tools::workspaceLayoutProvider).layout, WorkspaceLayout::dual);
    EXPECT_EQ(stored(tools::workspaceLayoutKey), QStringLiteral("dual"));
    EXPECT_EQ(root->read(tools::workspaceRightPaneModeProvider),
              tools::WorkspaceRightPaneMode::preview)
        << "to dual leaves the mode alone";

    root->notifier(tools::workspaceLayoutProvider).toggleLayout();
    EXPECT_EQ(root->read(tools::workspaceLayoutProvider).layout, WorkspaceLayout::single);
    EXPECT_EQ(stored(tools::workspaceLayoutKey), QStringLiteral("single"));
    EXPECT_EQ(root->read(tools::workspaceRightPaneModeProvider),
              tools::WorkspaceRightPaneMode::edit);

    root->notifier(tools::workspaceLayoutProvider).setLayout(WorkspaceLayout::dual);
    EXPECT_EQ(stored(tools::workspaceLayoutKey), QStringLiteral("dual"));
}

TEST_F(WorkspaceLayoutTest, SavedSharesAreReadBackByTheNextRun) {
    auto first = run();
    test_support::drainEvents();
    // Updates the state and the file within the call; the checks below need no turn of the event
    // loop.
    first->notifier(tools::workspaceLayoutProvider).saveSplitRatios({0.25, 0.75});
    EXPECT_EQ(stored(tools::workspaceSplitRatiosKey), QStringLiteral("[0.25,0.75]"));
    EXPECT_EQ(first->read(tools::workspaceLayoutProvider).splitRatios, (QList<double>{0.25, 0.75}));

    // The new container has only the file to get the shares from, and draining events lets its
    // delayed load run.
    auto next = run();
    test_support::drainEvents();
    EXPECT_EQ(next->read(tools::workspaceLayoutProvider).splitRatios, (QList<double>{0.25, 0.75}));
}

TEST_F(WorkspaceLayoutTest, ClearingTheSelectionSetsThePaneBackToEdit) {
    auto root = run();
    auto pane =
        root->listen(tools::workspaceRightPaneModeProvider, [](const auto *, const auto &) {});
    auto selection =
        root->listen(tools::workspaceSelectedNodeProvider, [](const auto *, const auto &) {});
    auto node = std::make_shared<protocol::ServerNode>();
    auto parent = std::make_shared<protocol::ServerNode>();
    root->notifier(tools::workspaceSelectedNodeProvider).set(node, parent);
    // Set after the selection, so the edit mode found at the end can only come from clear().
    root->notifier(tools::workspaceRightPaneModeProvider).setPreview();
    EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider)->parentNode, parent);
    root->notifier(tools::workspaceSelectedNodeProvider).clear();
    // A cleared selection is an empty optional, not a pair of null nodes.
    EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider), std::nullopt);
    EXPECT_EQ(root->read(tools::workspaceRightPaneModeProvider),
              tools::WorkspaceRightPaneMode::edit);
}

}  // namespace
