#pragma once

// The server content ids that the last successful sync gave to temporary problem ids; the
// problem editors watch the entry of their own temporary id.

#include "lib/state/state.h"

#include <QHash>
#include <QString>
#include <QUuid>

namespace authoring {

using ProblemIdMap = QHash<QString, QUuid>;

class ProblemIdMapping : public state::Notifier<ProblemIdMap> {
public:
    void clear() { setState({}); }
    void replace(ProblemIdMap mappings) { setState(std::move(mappings)); }

protected:
    ProblemIdMap build(state::Ref &) override { return {}; }
};

inline const state::NotifierProvider<ProblemIdMapping>
    problemIdMappingProvider("problemIdMappingProvider", state::Lifetime::autoDispose);

}  // namespace authoring
