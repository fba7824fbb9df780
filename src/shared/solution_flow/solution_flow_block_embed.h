#pragma once

// A solution flow shown inside rich text: the custom block embed "solution_flow", whose data is
// the JSON text {"scopeKind": <kind name>, "scopeRefId": <reference>} naming the flow's scope.

#include "lib/delta/delta.h"

#include <QString>

namespace protocol {
enum class SolutionFlowScopeKind;
}  // namespace protocol

namespace solution_flow {

struct SolutionFlowBlockEmbed {
    static constexpr const char *type = "solution_flow";

    // The insert value of a flow block, in the custom envelope.
    static delta::Json fromScope(protocol::SolutionFlowScopeKind scopeKind,
                                 const QString &scopeRefId);
};

}  // namespace solution_flow
