#pragma once

// The loaded editing session: the author's edit spectrum of the route's spectrum.

#include "lib/state/async.h"
#include "protocol/generated/model_fwd.h"

#include <memory>

namespace protocol {
struct EditSpectrum;
}

namespace edit_mindmap {

using EditSpectrumPtr = std::shared_ptr<protocol::EditSpectrum>;

class EditMindmapInit : public state::AsyncNotifier<EditSpectrumPtr> {
protected:
    // The session loader (edit lock, local draft against the server's version) replaces this.
    QCoro::Task<EditSpectrumPtr> buildAsync(state::Ref &ref) override;
};

inline const state::NotifierProvider<EditMindmapInit>
    editMindmapInitProvider("editMindmapInitProvider", state::Lifetime::autoDispose);

}  // namespace edit_mindmap
