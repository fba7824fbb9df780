#pragma once

// How a ledger proposition reads: its wording is a title delta when it has one with visible
// text, else its plain text. None of these fails.

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace protocol {
struct SolutionProposition;
}

namespace node_editing {

// None for absent or blank text; else the title delta of the text (plain text becomes one, a
// delta is written again), none when that reads as blank.
std::optional<QString> normalizeOptionalTitleDelta(const std::optional<QString> &text);

// The trimmed plain text of the normalised content delta; without one, the trimmed text.
QString propositionToPlainText(const protocol::SolutionProposition &proposition);

// The normalised content delta; without one, the trimmed text when not empty; else none.
std::optional<QString>
propositionToRenderableTitle(const protocol::SolutionProposition &proposition);

// How much of a proposition the cards, chips and rows that cite it show: a start of at most
// this many characters on at most this many lines, its cut marked with "…". A proposition of
// any length then costs them what a short one does; its whole wording is in its editor (the
// ledger's edit dialog) and in the tracking panel's row while it is followed.
inline constexpr int propositionStartCharacters = 80;
inline constexpr int propositionStartLines = 3;

struct PropositionStart {
    // A title (delta or plain text), as propositionToRenderableTitle gives one.
    QString title;
    // The wording goes on beyond the start.
    bool cut = false;
};
// The start of a wording (a renderable title) as those views show it: the wording itself when
// it fits.
PropositionStart propositionStartOf(const QString &wording);
// The start of the renderable title; none when it has none.
std::optional<PropositionStart>
propositionToStartTitle(const protocol::SolutionProposition &proposition);

// The ledger as the cards read it (their conditions cite propositions): each proposition that
// goes on beyond its start stands as a copy holding only the start; the same list when none
// does.
QList<std::shared_ptr<protocol::SolutionProposition>>
ledgerOfPropositionStarts(const QList<std::shared_ptr<protocol::SolutionProposition>> &ledger);

}  // namespace node_editing
