#pragma once

// Rollback mode and its two diff layers. The switches live in the notifier, so every rebuild of
// the state (a new edit session value, a new editor state) keeps them; they reset only when the
// provider goes away with the editing page.

#include "lib/state/state.h"
#include "shared/authoring/model/rollback_state.h"

namespace authoring {

class EditMindmapState;

class RollbackNotifier : public state::Notifier<RollbackState> {
public:
    void toggleRollbackMode();
    // Flip a layer and merge the stored layers again; neither layer is recomputed.
    void toggleLayer1();
    void toggleLayer2();

    // How many times both layers were computed (once per build).
    int layerComputations() const { return layerComputations_; }

protected:
    RollbackState build(state::Ref &ref) override;

private:
    static NodeDiffMap _computeLayer1Diff(const protocol::SyncDiffSummary *syncDiff);
    static NodeDiffMap _computeLayer2Diff(const EditMindmapState *state);
    static NodeDiffMap _mergeDiffMaps(const NodeDiffMap &layer1, const NodeDiffMap &layer2,
                                      bool showLayer1, bool showLayer2);

    bool isActive_ = false;
    bool showLayer1_ = true;
    bool showLayer2_ = true;
    int layerComputations_ = 0;
};

inline const state::NotifierProvider<RollbackNotifier>
    rollbackProvider("rollbackProvider", state::Lifetime::autoDispose);

}  // namespace authoring
