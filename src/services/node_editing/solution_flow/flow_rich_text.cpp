/*
 * Converts between edited documents and the stored pair of rich delta and plain text that
 * propositions and evidence premises carry, and composes display text from them. Writing goes
 * through one helper that derives both fields from the same document; reading prefers the rich
 * field and falls back to the plain one. Evidence that names a proposition is resolved through the
 * ledger first, with its own premise as the fallback. The conditions preview builds on that
 * resolution, and its plain text is turned back into a delta for the first claim.
 */
#include "services/node_editing/solution_flow/flow_rich_text.h"

#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/proposition_text.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace node_editing {

namespace {

using StagePtr = std::shared_ptr<protocol::SolutionEvidenceStage>;

QString deltaJsonOf(const delta::Delta &document) {
    return QString::fromStdString(document.toJsonText());
}

// The content fields of an edited document: its delta or none, and the trimmed plain text.
std::pair<std::optional<QString>, QString> contentFieldsOf(const delta::Delta &document) {
    // The text is read back from the delta, so a blank document gives no delta and an empty text
    // together. It must be read before the delta is moved into the result.
    auto delta = documentToOptionalTitleDelta(document);
    QString text = delta ? rich_text::titleDeltaToPlainText(*delta).trimmed() : QString();
    return {std::move(delta), std::move(text)};
}

// The plain text counts only when the rich field normalises to nothing. It too goes through the
// title reader, so formula markers in it become formulas instead of staying literal characters.
delta::Delta documentOfRichOrPlain(const std::optional<QString> &rich, const QString &plain) {
    if (const auto normalized = normalizeOptionalTitleDelta(rich))
        return rich_text::titleToDocument(*normalized);
    const QString trimmed = plain.trimmed();
    return rich_text::titleToDocument(trimmed);
}

// Text "x > 0" with qualifier " given " becomes "x > 0 (given)"; a missing or blank qualifier
// leaves the text as it is.
QString withQualifier(QString text, const std::optional<QString> &qualifier) {
    const QString trimmed = qualifier.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        text += QStringLiteral(" (") + trimmed + QLatin1Char(')');
    return text;
}

}  // namespace

std::optional<QString> documentToOptionalTitleDelta(const delta::Delta &document) {
    QString json = deltaJsonOf(document);
    // Blankness is judged on the visible text, because the JSON of a document holding just a
    // newline is itself not blank.
    if (rich_text::titleDeltaToPlainText(json).trimmed().isEmpty())
        return std::nullopt;
    return json;
}

std::optional<QString> plainTextToOptionalDelta(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return rich_text::plainTextToTitleDelta(trimmed);
}

delta::Delta propositionToDocument(const protocol::SolutionProposition &proposition) {
    return documentOfRichOrPlain(proposition.contentDelta, proposition.text);
}

PropositionPtr syncPropositionContent(const protocol::SolutionProposition &proposition,
                                      const delta::Delta &document) {
    auto [delta, text] = contentFieldsOf(document);
    return proposition.copyWith({.text = std::move(text), .contentDelta = std::move(delta)});
}

// Each call makes a fresh id, so building twice from one document gives two distinct propositions.
// A blank document still gives a proposition, with empty text and no delta.
PropositionPtr buildPropositionFromDocument(const delta::Delta &document,
                                            const QList<QUuid> &linkedSegmentIds) {
    auto [delta, text] = contentFieldsOf(document);
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->id = QUuid::createUuid();
    proposition->text = std::move(text);
    proposition->contentDelta = std::move(delta);
    proposition->linkedSegmentIds = linkedSegmentIds;
    return proposition;
}

// A linear scan that passes over null entries; with duplicate ids the first one in the ledger
// wins. Null means either no id or no match, which lets callers use a single test before falling
// back to the item's own premise.
PropositionPtr findPropositionInLedger(const PropositionLedger &ledger,
                                       const std::optional<QUuid> &id) {
    if (!id)
        return nullptr;
    for (const auto &proposition : ledger)
        if (proposition && proposition->id == *id)
            return proposition;
    return nullptr;
}

delta::Delta evidencePremiseToDocument(const protocol::SolutionEvidenceItem &item) {
    return documentOfRichOrPlain(item.premiseDelta, item.premiseText);
}

EvidenceItemPtr syncEvidencePremiseFields(const protocol::SolutionEvidenceItem &item,
                                          const delta::Delta &document) {
    auto [delta, text] = contentFieldsOf(document);
    return item.copyWith({.premiseText = std::move(text), .premiseDelta = std::move(delta)});
}

// The premise fields are a snapshot of the proposition's wording with the qualifier folded in. The
// id and the separate qualifier let the display functions rebuild the text from the current
// ledger, so the snapshot shows once the proposition can no longer be found there.
EvidenceItemPtr buildPropositionRefEvidence(const protocol::SolutionProposition &proposition,
                                            const std::optional<QString> &qualifier) {
    const QString text = withQualifier(propositionToPlainText(proposition), qualifier);
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->premiseSource = protocol::SolutionEvidencePremiseSource::currentConditions;
    item->premiseText = text;
    item->premiseDelta = plainTextToOptionalDelta(text);
    item->propositionId = proposition.id;
    // A qualifier that is present but blank is stored as an empty string, not as absent; the
    // readers trim it and treat both alike.
    if (qualifier)
        item->qualifierText = qualifier->trimmed();
    return item;
}

QString resolveEvidenceDisplayText(const protocol::SolutionEvidenceItem &item,
                                   const PropositionLedger &ledger) {
    // The ledger's current wording beats the stored premise. The fallback adds no qualifier, since
    // a premise built from a proposition already contains it and would show it twice.
    if (const auto proposition = findPropositionInLedger(ledger, item.propositionId))
        return withQualifier(propositionToPlainText(*proposition), item.qualifierText);
    return evidencePremiseToPlainText(item);
}

std::optional<QString> resolveEvidenceDisplayDelta(const protocol::SolutionEvidenceItem &item,
                                                   const PropositionLedger &ledger) {
    if (const auto proposition = findPropositionInLedger(ledger, item.propositionId)) {
        // Read as the proposition's document reads it: formula markers of a plain text draw as
        // formulas.
        const auto title = normalizeOptionalTitleDelta(propositionToRenderableTitle(*proposition));
        // Once the proposition is found it decides the result: one without a usable title gives no
        // delta, and the item's stored premise is not consulted.
        if (!title)
            return std::nullopt;
        const QString qualifier = item.qualifierText.value_or(QString()).trimmed();
        if (!qualifier.isEmpty())
            return rich_text::appendTitleSuffix(*title, QStringLiteral(" (") + qualifier +
                                                            QLatin1Char(')'));
        return title;
    }
    if (auto normalized = normalizeOptionalTitleDelta(item.premiseDelta))
        return normalized;
    return normalizeOptionalTitleDelta(item.premiseText.trimmed());
}

QString detail::conditionsPreviewText(const protocol::SolutionMatchClaim &claim,
                                      const PropositionLedger &ledger) {
    struct Pending {
        StagePtr stage;
        QString label;
        int depth = 0;
    };
    // Pre-order, children in order: pushed in reverse onto an explicit stack, so that stages
    // nested thousands deep cannot exhaust the call stack.
    std::vector<Pending> stack;
    for (qsizetype i = claim.stages.size() - 1; i >= 0; --i)
        stack.push_back({claim.stages[i], QString::number(i + 1), 0});
    QStringList lines;
    while (!stack.empty()) {
        // Moved out before the pop, not held by reference: pushing the child stages below may
        // reallocate the vector while the label and depth are still in use.
        Pending pending = std::move(stack.back());
        stack.pop_back();
        // Labels come from list positions, so a skipped null stage leaves a gap in the numbering:
        // with the second of three null, the labels are 1 and 3.
        if (!pending.stage)
            continue;
        const auto &stage = *pending.stage;
        const QString indent(pending.depth * 2, QLatin1Char(' '));
        lines.append(indent + QStringLiteral("复合条件 ") + pending.label + QStringLiteral("（") +
                     (stage.relation == protocol::SolutionEvidenceRelation::any
                          ? QStringLiteral("满足任意")
                          : QStringLiteral("满足所有")) +
                     QStringLiteral("）"));
        // Tracks whether this stage printed an evidence line of its own. Null items and items with
        // empty text do not count, nor do child stages, so a stage that merely groups others still
        // shows the placeholder line.
        bool any = false;
        for (const auto &item : stage.evidences) {
            if (!item)
                continue;
            const QString text = resolveEvidenceDisplayText(*item, ledger);
            if (text.isEmpty())
                continue;
            lines.append(indent + QStringLiteral("  - ") + text);
            any = true;
        }
        if (!any)
            lines.append(indent + QStringLiteral("  - （空命中条件）"));
        // With top stages 1 and 2 and two children under 1, the stack holds 2, 1.2, 1.1 after this
        // loop, so the lines come out as 1, 1.1, 1.2, 2. Each level indents by two more spaces.
        if (stage.childStages)
            for (qsizetype k = stage.childStages->size() - 1; k >= 0; --k)
                stack.push_back({(*stage.childStages)[k],
                                 pending.label + QLatin1Char('.') + QString::number(k + 1),
                                 pending.depth + 1});
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> composeConditionsDeltaFromClaims(const QList<MatchClaimPtr> &claims,
                                                        const PropositionLedger &ledger) {
    // The first claim alone is previewed; when it is null the result is empty even if later claims
    // exist. A claim without stages also ends as no delta, because its preview text is empty.
    if (claims.isEmpty() || !claims.first())
        return std::nullopt;
    return plainTextToOptionalDelta(detail::conditionsPreviewText(*claims.first(), ledger));
}

// Splices the titles' operations into one document, keeping their formatting and embeds. Titles
// "a" and "b" with prefix "(", separator ", " and suffix ")" give "(a, b)" and one closing
// newline.
QString joinTitleDeltas(const QList<QString> &titles, const QString &prefix,
                        const QString &separator, const QString &suffix) {
    delta::Delta joined;
    if (!prefix.isEmpty())
        joined.insert(prefix);
    bool first = true;
    for (const auto &title : titles) {
        // Placed by position, not by content: a title that contributes no text still has its
        // separator before it.
        if (!first && !separator.isEmpty())
            joined.insert(separator);
        first = false;
        const delta::Delta document = rich_text::titleToDocument(title);
        const auto ops = document.ops();
        const std::size_t count = ops.size();
        std::size_t index = 0;
        for (const delta::Op &op : ops) {
            // Newlines are stripped from the end of the last operation alone. Left in, a title's
            // closing newline would break the line before the next separator, while newlines
            // inside a title are kept.
            const bool last = ++index == count;
            if (op.isEmbed()) {
                joined.push(op);
                continue;
            }
            QString text = op.text;
            if (last) {
                qsizetype end = text.size();
                while (end > 0 && text[end - 1] == u'\n')
                    --end;
                text.truncate(end);
            }
            if (text.isEmpty())
                continue;
            // Copying the whole operation and replacing just its text carries its attributes over
            // to the joined title.
            delta::Op copy = op;
            copy.text = std::move(text);
            joined.push(std::move(copy));
        }
    }
    if (!suffix.isEmpty())
        joined.insert(suffix);
    // A delta document ends with a newline; the titles lost theirs above, so one is added for the
    // whole, even when the list is empty.
    joined.insert(QStringLiteral("\n"));
    return deltaJsonOf(joined);
}

}  // namespace node_editing
