#pragma once

// A solution flow shown inside rich text: the custom block embed "solution_flow", whose data is
// the JSON text {"scopeKind": <kind name>, "scopeRefId": <reference>} naming the flow's scope.

#include "lib/delta/delta.h"

#include <QString>
#include <QStringList>

namespace protocol {
enum class SolutionFlowScopeKind;
}  // namespace protocol

namespace rich_text {
struct EmbedValue;
}  // namespace rich_text

namespace solution_flow {

struct SolutionFlowBlockEmbed {
    static constexpr const char *type = "solution_flow";
    // What the block reads as in plain text.
    static QString plainText();

    QString data;

    // The insert value of a flow block, in the custom envelope.
    static delta::Json fromScope(protocol::SolutionFlowScopeKind scopeKind,
                                 const QString &scopeRefId);
    // An embed's data: a text as it is, an object written back to JSON text, anything else "".
    static SolutionFlowBlockEmbed fromValue(const rich_text::EmbedValue &value);

    // The data as a JSON object; empty for data that is no JSON object.
    delta::Json flowData() const;
    // The text form of "scopeRefId"; "" when absent.
    QString scopeRefId() const;
    // `section` only for the exact text "section"; anything else is a problem's flow.
    protocol::SolutionFlowScopeKind scopeKind() const;
};

// Whether the document holds a flow block of `scopeKind` naming one of `scopeRefs` (compared
// trimmed and in any letter case, as ids are written).
bool holdsFlowBlock(const delta::Delta &document, protocol::SolutionFlowScopeKind scopeKind,
                    const QStringList &scopeRefs);

}  // namespace solution_flow
