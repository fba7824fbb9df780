#include "services/node_editing/solution_flow/proposition_text.h"

#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/development/development.h"

namespace node_editing {

std::optional<QString> normalizeOptionalTitleDelta(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const QString delta = QString::fromStdString(rich_text::titleToDocument(*text).toJsonText());
    if (rich_text::titleDeltaToPlainText(delta).trimmed().isEmpty())
        return std::nullopt;
    return delta;
}

QString propositionToPlainText(const protocol::SolutionProposition &proposition) {
    if (const auto delta = normalizeOptionalTitleDelta(proposition.contentDelta))
        return rich_text::titleDeltaToPlainText(*delta).trimmed();
    return proposition.text.trimmed();
}

std::optional<QString>
propositionToRenderableTitle(const protocol::SolutionProposition &proposition) {
    if (auto delta = normalizeOptionalTitleDelta(proposition.contentDelta))
        return delta;
    const QString text = proposition.text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

namespace {

// A text (plain or a delta's JSON) that shows no more characters and lines than a start holds,
// whatever it says.
bool fitsAnyStart(const QString &text) {
    return text.size() <= propositionStartCharacters &&
           text.count(u'\n') + text.count(QLatin1String("\\n")) < propositionStartLines;
}

}  // namespace

PropositionStart propositionStartOf(const QString &wording) {
    rich_text::TitleStart start =
        rich_text::titleStart(wording, propositionStartCharacters, propositionStartLines);
    return {std::move(start.title), start.cut};
}

std::optional<PropositionStart>
propositionToStartTitle(const protocol::SolutionProposition &proposition) {
    // A long content delta's start is its normalised form's start: read it without writing the
    // whole again, unless the start reads as blank (the content may, and then the text shows).
    if (proposition.contentDelta && !fitsAnyStart(*proposition.contentDelta)) {
        PropositionStart start = propositionStartOf(*proposition.contentDelta);
        if (start.cut &&
            !rich_text::titleDeltaToPlainText(start.title).chopped(1).trimmed().isEmpty())
            return start;
    }
    const std::optional<QString> wording = propositionToRenderableTitle(proposition);
    if (!wording)
        return std::nullopt;
    return propositionStartOf(*wording);
}

QList<std::shared_ptr<protocol::SolutionProposition>>
ledgerOfPropositionStarts(const QList<std::shared_ptr<protocol::SolutionProposition>> &ledger) {
    QList<std::shared_ptr<protocol::SolutionProposition>> starts = ledger;
    for (qsizetype at = 0; at < ledger.size(); ++at) {
        const auto &proposition = ledger[at];
        // The stored texts bound what is shown: most propositions are short and cost no parse.
        if (!proposition || (fitsAnyStart(proposition->text) &&
                             fitsAnyStart(proposition->contentDelta.value_or(QString()))))
            continue;
        const std::optional<PropositionStart> start = propositionToStartTitle(*proposition);
        if (!start || !start->cut)
            continue;
        auto copy = std::make_shared<protocol::SolutionProposition>(*proposition);
        copy->contentDelta = start->title;
        copy->text = rich_text::titleDeltaToPlainText(start->title);
        starts[at] = std::move(copy);
    }
    return starts;
}

}  // namespace node_editing
