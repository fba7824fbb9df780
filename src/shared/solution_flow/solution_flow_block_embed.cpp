/*
 * Writes, reads and searches for the rich-text block that stands for a solution flow. Writing
 * nests JSON texts: the scope object becomes a string inside an object keyed by the embed type,
 * and that object becomes a string under "custom". Reading keeps the opened embed's data as text;
 * the getters parse it anew on each call and fall back to an empty reference or the problem kind.
 * The document search ties these together, opening embeds one by one until a block of the wanted
 * kind and reference turns up.
 */
#include "shared/solution_flow/solution_flow_block_embed.h"

#include "lib/json/parse.h"
#include "lib/rich_text/embed_envelope.h"
#include "lib/rich_text/json_text.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/values/value_codec.h"

#include <nlohmann/json.hpp>

#include <string>

namespace solution_flow {

QString SolutionFlowBlockEmbed::plainText() {
    return QStringLiteral("[逻辑脉络]");
}

delta::Json SolutionFlowBlockEmbed::fromScope(protocol::SolutionFlowScopeKind scopeKind,
                                              const QString &scopeRefId) {
    delta::Json payload = delta::Json::object();
    payload["scopeKind"] = std::string(protocol::enumName(scopeKind));
    payload["scopeRefId"] = scopeRefId.toStdString();
    delta::Json inner = delta::Json::object();
    // The inner objects go in as text, not as nested objects, so a reader has to parse once per
    // level.
    inner[type] = rich_text::compactJson(payload);
    delta::Json envelope = delta::Json::object();
    envelope["custom"] = rich_text::compactJson(inner);
    return envelope;
}

SolutionFlowBlockEmbed SolutionFlowBlockEmbed::fromValue(const rich_text::EmbedValue &value) {
    if (value.data.is_string())
        return {QString::fromStdString(value.data.get<std::string>())};
    if (value.data.is_object())
        return {QString::fromStdString(value.data.dump())};
    return {};
}

delta::Json SolutionFlowBlockEmbed::flowData() const {
    if (data.isEmpty())
        return delta::Json::object();
    // Text that does not parse, or parses to an array or a number, ends as an empty object, so the
    // getters need no error path.
    std::optional<delta::Json> parsed = json::parseOrNone(data.toStdString());
    return parsed && parsed->is_object() ? std::move(*parsed) : delta::Json::object();
}

QString SolutionFlowBlockEmbed::scopeRefId() const {
    const delta::Json members = flowData();
    const auto found = members.find("scopeRefId");
    if (found == members.end() || found->is_null())
        return {};
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    // A reference written as a number still reads as text: 42 gives "42".
    return QString::fromStdString(found->dump());
}

protocol::SolutionFlowScopeKind SolutionFlowBlockEmbed::scopeKind() const {
    const delta::Json members = flowData();
    const auto found = members.find("scopeKind");
    // The type test comes before get, which throws for a value that is not a string.
    const bool section =
        found != members.end() && found->is_string() && found->get<std::string>() == "section";
    return section ? protocol::SolutionFlowScopeKind::section
                   : protocol::SolutionFlowScopeKind::problem;
}

bool holdsFlowBlock(const delta::Delta &document, protocol::SolutionFlowScopeKind scopeKind,
                    const QStringList &scopeRefs) {
    for (const delta::Op &op : document.ops()) {
        if (!op.isEmbed())
            continue;
        const rich_text::EmbedValue value = rich_text::openEmbed(op.embed.get());
        if (value.type != SolutionFlowBlockEmbed::type)
            continue;
        const SolutionFlowBlockEmbed block = SolutionFlowBlockEmbed::fromValue(value);
        // Trimming is done on the block's side alone, so the entries of `scopeRefs` must come
        // without surrounding spaces. A block without a reference yields "", which matches only if
        // the list holds "".
        if (block.scopeKind() == scopeKind &&
            scopeRefs.contains(block.scopeRefId().trimmed(), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

}  // namespace solution_flow
