#pragma once

// The session's state as the page would hand it to the remote and the tools panel, and a mode
// setter that feeds each change back, as the page does through the session.

#include "features/presentation/presentation_floating_remote.h"
#include "presentation_view_fixture.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "support/temp_dir_fixture.h"

namespace presentation_view_test {

using presentation::PresentationFloatingRemote;
using presentation_state::PresentationState;

// A state teaching a node whose flow has `steps` steps, `revealed` of them shown.
inline PresentationState teaching(int steps, int revealed, BlackboardMode mode) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    for (int i = 0; i < steps; ++i) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->role = protocol::SolutionSegmentRole::main;
        segment->outputDelta = QStringLiteral("[{\"insert\":\"x\\n\"}]");
        flow->segments.append(segment);
    }
    auto node = std::make_shared<protocol::ServerNode>();
    return PresentationState::initial(5).copyWith({.currentNode = node,
                                                   .currentFlow = flow,
                                                   .nodeStack = QList<QUuid>{node->id},
                                                   .revealedSegmentCount = revealed,
                                                   .blackboardMode = mode,
                                                   .isLoading = false});
}

class RemoteFixture : public PresentationViewFixture {
protected:
    // A body of `size` in the window holding a remote over `state`.
    PresentationFloatingRemote *showRemote(QSize size, PresentationState state,
                                           ui::Brightness brightness = ui::Brightness::light) {
        makeWindow(size, brightness);
        current = std::move(state);
        remote = new PresentationFloatingRemote(
            &controller,
            {.previous = [this] { ++previous; },
             .next = [this] { ++next; },
             .setMode =
                 [this](BlackboardMode mode) {
                     modes.append(mode);
                     setState(current.copyWith({.blackboardMode = mode}));
                 }},
            window.get());
        remote->setPresentationState(current);
        showWindow();
        return remote;
    }
    void setState(PresentationState state) {
        current = std::move(state);
        remote->setPresentationState(current);
    }
    void clickQuickToggle() {
        QTest::mouseClick(remote->quickToggle()->button(), Qt::LeftButton);
        test_support::finishAnimations(window.get());
    }

    test_support::ScopedPreferences preferences;
    PresentationState current = PresentationState::initial(5);
    PresentationFloatingRemote *remote = nullptr;
    QList<BlackboardMode> modes;
    int previous = 0;
    int next = 0;
};

}  // namespace presentation_view_test
