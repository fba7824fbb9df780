#pragma once

// Citations of a flow's ledger propositions in rich text: the direct "proposition" embed, and
// its chip, which shows the start of the ledger's current wording (of the wording frozen into
// the embed when the proposition has left the ledger), cut as every chip and card cuts a
// proposition, and starts proposition tracking when tapped.

#include "lib/rich_text/editor/embed_builder.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace protocol {
struct SolutionFlow;
struct SolutionProposition;
}  // namespace protocol

namespace node_editing {
class PropositionTracker;
}

namespace solution_flow {

struct PropositionBlockEmbed {
    static constexpr const char *type = "proposition";
    QString data;

    // The direct insert value: {"proposition": JSON text of id, plainText, text, contentDelta}.
    static delta::Json fromProposition(const protocol::SolutionProposition &proposition);
    // An embed's data: a text as it is, an object written back to JSON text, anything else "".
    static PropositionBlockEmbed fromValue(const rich_text::EmbedValue &value);

    // The members; empty for data that is no JSON object.
    delta::Json propData() const;
    QString propositionId() const;
    // "plainText", else "text" (an empty text counts as present), else "".
    QString propositionText() const;
    // "contentDelta" when it is not blank.
    std::optional<QString> propositionContentDelta() const;

    // The three above from one reading of the data, which carries the wording whole (three
    // times): a view reads it once.
    struct Members {
        QString id;
        QString text;
        std::optional<QString> contentDelta;
    };
    Members members() const;

    // members() of fromValue(value), read straight from the stored text when it is a plain
    // object of texts: no JSON tree, and with `Texts::skipped` no text decoded but the id, the
    // rest of the wording passed over. Anything else is read as members() reads it.
    enum class Texts { read, skipped };
    static Members membersOf(const rich_text::EmbedValue &value, Texts texts = Texts::read);
};

class PropositionEmbedBuilder : public rich_text::EmbedBuilder {
public:
    // Without a tracker the chips are never active and a tap does nothing; with segment ids a tap
    // tracks only inside them.
    PropositionEmbedBuilder(std::shared_ptr<node_editing::PropositionTracker> tracker,
                            std::shared_ptr<const protocol::SolutionFlow> flow,
                            std::optional<QSet<QUuid>> segmentIds = std::nullopt);

    std::string key() const override { return PropositionBlockEmbed::type; }
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

    // The wording: the ledger's, else the embed's content delta, else its plain text. A chip
    // shows its start.
    QString wordingOf(const PropositionBlockEmbed &embed) const;
    QString wordingOf(const PropositionBlockEmbed::Members &members) const;
    // What a chip of the embed shows: the id cited and the start of its wording.
    struct Cited {
        QString id;
        QString start;
    };
    const Cited &citedBy(const rich_text::EmbedValue &value) const;
    bool isActive(const PropositionBlockEmbed &embed) const;
    bool isActive(const QString &propositionId) const;
    // What a tap runs.
    void activate(const PropositionBlockEmbed &embed) const;
    void activate(const QString &propositionId) const;

private:
    const protocol::SolutionProposition *resolveLedgerProposition(const QString &id) const;

    std::shared_ptr<node_editing::PropositionTracker> tracker_;
    std::shared_ptr<const protocol::SolutionFlow> flow_;
    std::optional<QSet<QUuid>> segmentIds_;
    // By the embed's data as stored.
    mutable std::unordered_map<std::string, Cited> cited_;
};

}  // namespace solution_flow
