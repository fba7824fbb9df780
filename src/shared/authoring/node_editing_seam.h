#pragma once

// The mind-map editor's side of the node content seam: the session's problem-editing flag, its
// flow removal as a history step, the current entry's flows and the ids the last sync mapped.
// The editor's container installs it over the stand-alone default.

#include "lib/state/state.h"

namespace authoring {

state::Override mindmapEditingSeamOverride();

}  // namespace authoring
