/*
 * Runs an editing session inside a real widget window and lets a test steer each outside input by
 * hand. The constructor gathers the provider overrides, builds the container from them, attaches
 * it to the window, lays out the toast area with the host inside, and only then listens to the
 * session. The load meets the test through two shared objects, a value and a gate: the value must
 * be in place before the gate opens. The setters and finishLoad() drain pending events before they
 * return, so a test can check the outcome on the next line.
 */
#pragma once

// A window for the editing surfaces: a loaded (or loading, or failed) editing session given by
// the test, the fake clock, the command registry's mind-map group, a scripted add sheet that
// records what it was opened with, the themed toast area and a theme.

#include "features/mindmap_editor/mindmap_commands.h"
#include "features/mindmap_editor/widgets/mindmap_session_notices.h"
#include "lib/async/completion.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "services/core/core_providers.h"
#include "shared/authoring/edit_mindmap_session.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/seat_fee_estimate_controller.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace editing_page_test {

using namespace edit_mindmap_test;

// Loads the given edit spectrum once the gate opens (at once when it is open); none fails.
class GatedInit : public EditMindmapInit {
public:
    GatedInit(std::shared_ptr<EditSpectrumPtr> value, std::shared_ptr<async::Completion> gate)
        : value_(std::move(value))
        , gate_(std::move(gate)) {}

protected:
    QCoro::Task<EditSpectrumPtr> buildAsync(state::Ref &) override {
        // The local copy lives in the coroutine frame and keeps the completion alive for the whole
        // wait.
        const auto gate = gate_;
        co_await gate->wait();
        // Read after the wait, not before it, so a value stored while the load was pending is the
        // one that gets loaded.
        auto value = *value_;
        if (!value)
            throw std::runtime_error("加载失败");
        co_return value;
    }

private:
    std::shared_ptr<EditSpectrumPtr> value_;
    std::shared_ptr<async::Completion> gate_;
};

// A seat-fee estimate the test sets.
class GivenEstimate : public SeatFeeEstimateController {
public:
    explicit GivenEstimate(SeatFeeEstimateState given)
        : given_(std::move(given)) {}
    // Makes the protected setState reachable for tests. given_ stays as it was, so a rebuild of
    // this controller starts again from the first estimate.
    void set(SeatFeeEstimateState next) { setState(std::move(next)); }

protected:
    SeatFeeEstimateState build(state::Ref &) override { return given_; }

private:
    SeatFeeEstimateState given_;
};

// Three roots R1, R2, R3; R1 holds A.
inline EditSpectrumPtr threeRoots() {
    // A is in the node list but not among the root ids, so it is reached only through R1's
    // children.
    return makeEditSpectrum({makeNode("R1", {"A"}), makeNode("R2"), makeNode("R3"), makeNode("A")},
                            idsOf({"R1", "R2", "R3"}));
}

struct FixtureOptions {
    EditSpectrumPtr editSpectrum = threeRoots();
    bool loaded = true;  // false: the session stays loading until open() is called
    // Swaps the editor config only; the session still comes from editSpectrum through the gate.
    bool errata = false;
    // When empty, the estimate provider is not overridden and setEstimate() must not be called.
    std::optional<SeatFeeEstimateState> estimate;
    ui::Brightness brightness = ui::Brightness::light;
    QSize size{900, 640};
    // Appended after the fixture's own overrides, but before those for errata and the estimate.
    std::vector<state::Override> overrides;
};

class Fixture {
public:
    explicit Fixture(FixtureOptions options = {})
        : loaded_(std::make_shared<EditSpectrumPtr>(options.editSpectrum)) {
        // Opened before the container exists, so a load that starts during construction finds no
        // wait ahead of it.
        if (options.loaded)
            gate_->complete();
        // The opener captures this shared pointer instead of the fixture, and sheets() later reads
        // the same vector.
        auto sheets = sheets_;
        std::vector<state::Override> overrides{
            editMindmapInitProvider.overrideWith([loaded = loaded_, gate = gate_] {
                return std::make_shared<GatedInit>(loaded, gate);
            }),
            app::clockProvider.overrideWithValue(&clock),
            mindmap_editor::editMindmapToastPresenterOverride(),
            commands::commandGroupsProvider.overrideWithValue(
                commands::CommandGroups{mindmap_editor::registerMindmapCommands,
                                        mindmap_editor::registerNodeCommands,
                                        {},
                                        {}}),
            mindmap_editor::addNodeSheetOpenerProvider.overrideWithValue(
                [sheets](QWidget *, mindmap_editor::AddConfigure configure) -> QCoro::Task<> {
                    // Stands in for showing a sheet: the configuration is kept and the task ends
                    // at once, as if the sheet had closed. The body never suspends, so the
                    // captured pointer is not needed after the call.
                    sheets->push_back(std::move(configure));
                    co_return;
                }),
        };
        for (auto &more : options.overrides)
            overrides.push_back(std::move(more));
        if (options.errata)
            overrides.push_back(
                mindmapEditorConfigProvider.overrideWithValue(&MindmapEditorConfig::errata));
        estimate_ = options.estimate;
        if (estimate_) {
            overrides.push_back(seatFeeEstimateProvider.overrideWith(
                [given = *estimate_] { return std::make_shared<GivenEstimate>(given); }));
        }
        root = state::Container::root(std::move(overrides));
        // Attached before any child widget is built, so that views placed below the window can
        // find the container through it.
        state::Container::attach(&window, root);
        themeHost = new ui::ThemeHost(&window);
        themeHost->setTheme(ui::themeFor(ui::PaletteName::zinc, options.brightness), false);
        window.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        toasts = new ui::ToastArea(&window);
        layout->addWidget(toasts);
        // Created without a parent; it joins the window's tree through setChild below. Its own
        // layout is what show() adds views to.
        host = new QWidget();
        (new QVBoxLayout(host))->setContentsMargins(0, 0, 0, 0);
        toasts->setChild(host);
        window.resize(options.size);
        // The editing page keeps these alive while it is shown.
        holds_.push_back(root->listen(editMindmapProvider, [](auto, auto &) {}));
        holds_.push_back(root->listen(rollbackProvider, [](auto, auto &) {}));
        // Lets a load with an open gate finish, so that with the default options the session is
        // ready when the constructor returns.
        test_support::drainEvents();
    }
    ~Fixture() {
        // A loading session is ended as a failure, so that no coroutine waits for ever.
        *loaded_ = nullptr;
        // The null is stored first because a waiting load reads the value as soon as it resumes.
        // When the session has loaded already, this changes nothing in it, since the load took its
        // own copy of the pointer.
        gate_->complete();
        test_support::drainEvents();
    }

    template <class View>
    View *show(View *view) {
        // Adding the view to the layout makes host its parent, so the caller must not delete it as
        // an owner. A second view lands below the first instead of replacing it.
        host->layout()->addWidget(view);
        window.show();
        test_support::drainEvents();
        return view;
    }

    // Ends the load: with the edit spectrum, or failed when it is none.
    void finishLoad(EditSpectrumPtr value) {
        *loaded_ = std::move(value);
        // Opens the gate only after the new value is stored; in the other order the load could
        // pick up the spectrum from the options. The first call decides the result, as a finished
        // load does not wait on the gate again.
        gate_->complete();
        test_support::drainEvents();
    }

    EditMindmapNotifier &notifier() { return root->notifier(editMindmapProvider); }
    // Dereferences the value without a check, so call it only once the session has loaded.
    const EditMindmapState &state() { return *root->read(editMindmapProvider).value(); }
    void setHeartbeat(MindmapLockHeartbeatState next) {
        root->notifier(mindmapLockHeartbeatProvider).set(next);
        test_support::drainEvents();
    }
    void setEstimate(SeatFeeEstimateState next) {
        // The cast is unchecked and holds only when FixtureOptions::estimate was set, because only
        // then does the provider create a GivenEstimate.
        static_cast<GivenEstimate &>(root->notifier(seatFeeEstimateProvider)).set(std::move(next));
        test_support::drainEvents();
    }
    QStringList toastTitles() const {
        QStringList titles;
        // Collects the text of every label inside each toast. A toast with a title and a second
        // line of text therefore gives two entries, which matters when a test compares the whole
        // list.
        for (QWidget *toast : toasts->toasts())
            for (auto *label : toast->findChildren<QLabel *>())
                titles.push_back(label->text());
        return titles;
    }
    const std::vector<mindmap_editor::AddConfigure> &sheets() const { return *sheets_; }

    // The container's override holds a plain pointer to this clock. It is declared before root so
    // that it is destroyed after it.
    test_support::FakeClock clock;
    std::shared_ptr<state::Container> root;
    // Declared after root, so the window and its child widgets are destroyed while the fixture
    // still holds the container.
    QWidget window;
    ui::ThemeHost *themeHost = nullptr;
    ui::ToastArea *toasts = nullptr;
    QWidget *host = nullptr;

private:
    std::shared_ptr<EditSpectrumPtr> loaded_;
    std::shared_ptr<async::Completion> gate_ = std::make_shared<async::Completion>();
    std::shared_ptr<std::vector<mindmap_editor::AddConfigure>> sheets_ =
        std::make_shared<std::vector<mindmap_editor::AddConfigure>>();
    std::optional<SeatFeeEstimateState> estimate_;
    // Declared last and so destroyed first: the subscriptions end before the window and the
    // container go.
    std::vector<state::Subscription> holds_;
};

}  // namespace editing_page_test
