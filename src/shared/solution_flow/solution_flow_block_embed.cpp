#include "shared/solution_flow/solution_flow_block_embed.h"

#include "lib/rich_text/json_text.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/values/value_codec.h"

#include <string>

namespace solution_flow {

delta::Json SolutionFlowBlockEmbed::fromScope(protocol::SolutionFlowScopeKind scopeKind,
                                              const QString &scopeRefId) {
    delta::Json payload = delta::Json::object();
    payload["scopeKind"] = std::string(protocol::enumName(scopeKind));
    payload["scopeRefId"] = scopeRefId.toStdString();
    delta::Json inner = delta::Json::object();
    inner[type] = rich_text::compactJson(payload);
    delta::Json envelope = delta::Json::object();
    envelope["custom"] = rich_text::compactJson(inner);
    return envelope;
}

}  // namespace solution_flow
