// The flow block's data: written by scope and read back through the editor's envelope, and
// every malformed form read as an empty object with a problem scope.

#include "lib/rich_text/embed_envelope.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/solution_flow/solution_flow_block_embed.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace solution_flow_test {
namespace {

using protocol::SolutionFlowScopeKind;
using solution_flow::SolutionFlowBlockEmbed;

TEST(SolutionFlowBlockEmbed, AScopeWrittenIntoTheEnvelopeReadsBackInOrder) {
    const delta::Json insert =
        SolutionFlowBlockEmbed::fromScope(SolutionFlowScopeKind::section, QStringLiteral("Ab-1"));
    // Opening the envelope gives back the type and the stored data, the pair that fromValue reads.
    const rich_text::EmbedValue opened = rich_text::openEmbed(insert);
    EXPECT_EQ(opened.type, SolutionFlowBlockEmbed::type);
    const SolutionFlowBlockEmbed embed = SolutionFlowBlockEmbed::fromValue(opened);
    // Compared as text, so the kind must come before the reference, with no spaces. The mixed case
    // of Ab-1 shows that the reference is kept as given.
    EXPECT_EQ(embed.data, QStringLiteral(R"({"scopeKind":"section","scopeRefId":"Ab-1"})"));
    EXPECT_EQ(embed.scopeKind(), SolutionFlowScopeKind::section);
    EXPECT_EQ(embed.scopeRefId(), QStringLiteral("Ab-1"));
    EXPECT_EQ(SolutionFlowBlockEmbed::plainText(), QStringLiteral("[逻辑脉络]"));
}

TEST(SolutionFlowBlockEmbed, MalformedDataReadsAsAnEmptyProblemScope) {
    struct Row {
        const char *name;
        // A string literal here becomes a JSON string that holds the text unparsed, as stored data
        // does. Only the last row calls parse, to pass a real object instead.
        delta::Json data;
        const char *scopeRefId;
        SolutionFlowScopeKind kind;
        bool emptyObject;
    };
    // The two members fall back independently. An unknown kind such as "chapter" reads as problem
    // but keeps the reference x, and a missing reference reads as empty but keeps the kind
    // section. A numeric reference 12 becomes "12". Only data that is no object at all loses both.
    const Row rows[] = {
        {"not json", "{scope", "", SolutionFlowScopeKind::problem, true},
        {"a list", "[1,2]", "", SolutionFlowScopeKind::problem, true},
        {"a number value", 42, "", SolutionFlowScopeKind::problem, true},
        {"no reference", R"({"scopeKind":"section"})", "", SolutionFlowScopeKind::section, false},
        {"unknown kind", R"({"scopeKind":"chapter","scopeRefId":"x"})", "x",
         SolutionFlowScopeKind::problem, false},
        {"kind not text", R"({"scopeKind":1,"scopeRefId":"x"})", "x",
         SolutionFlowScopeKind::problem, false},
        {"numeric reference", R"({"scopeRefId":12})", "12", SolutionFlowScopeKind::problem, false},
        {"an object value", delta::Json::parse(R"({"scopeKind":"section","scopeRefId":"s"})"), "s",
         SolutionFlowScopeKind::section, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto embed = SolutionFlowBlockEmbed::fromValue({"solution_flow", row.data});
        EXPECT_EQ(embed.flowData().empty(), row.emptyObject);
        // Checked as well as emptiness, because a null value and an empty array also count as
        // empty in this JSON library.
        EXPECT_TRUE(embed.flowData().is_object());
        EXPECT_EQ(embed.scopeRefId(), QString::fromUtf8(row.scopeRefId));
        EXPECT_EQ(embed.scopeKind(), row.kind);
    }
}

}  // namespace
}  // namespace solution_flow_test
