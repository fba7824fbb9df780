/*
 * Turns a title delta into a short list of distinct sentences, and cuts ranges out of documents.
 * The delta is brought to the form the plain-text reader takes, scanned for separators, and each
 * piece is trimmed, shortened and checked against those already kept. The ledger side reads
 * propositions as trimmed plain text too, so that a caller can tell by string comparison whether a
 * candidate exists already.
 */
#include "services/node_editing/solution_flow/proposition_candidates.h"

#include "lib/delta/delta.h"
#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_text.h"
#include "services/node_editing/solution_flow/solution_delta_text.h"

namespace node_editing {

namespace {

bool isCandidateSeparator(QChar character) {
    switch (character.unicode()) {
    case 0x3002:  // 。
    case 0xFF1B:  // ；
    case 0xFF01:  // ！
    case 0xFF1F:  // ？
    case u'\n':
        return true;
    default:
        return false;
    }
}

// The ellipsis comes on top of the limit: 201 units become 200 plus "…", or 199 plus "…" when the
// 200th unit is a high surrogate.
QString cutCandidate(const QString &piece) {
    if (piece.size() <= maxCandidatePropositionLength)
        return piece;
    qsizetype keep = maxCandidatePropositionLength;
    // A high surrogate as the last kept unit would lose its partner to the cut.
    if (piece.at(keep - 1).isHighSurrogate())
        --keep;
    return piece.left(keep) + QChar(0x2026);
}

// A stem may come as {"ops": [...]}, which the stem's view reads; the plain-text reading takes
// only the list, so the object is handed over as its list first.
QString asOperationList(const QString &deltaJson) {
    if (rich_text::isTitleDelta(deltaJson))
        return deltaJson;
    // Needs its own variable, since the string view passed to the parser only borrows these bytes.
    // Text that does not parse is handed on unchanged.
    const QByteArray utf8 = deltaJson.toUtf8();
    const std::optional<delta::Delta> document =
        delta::Delta::tryFromJsonText(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    return document ? QString::fromStdString(document->toJsonText()) : deltaJson;
}

}  // namespace

QList<QString> extractCandidatePropositions(const std::optional<QString> &deltaJson) {
    if (!deltaJson || deltaJson->isEmpty())
        return {};
    const QString text = solutionDeltaToPlainText(asOperationList(*deltaJson));
    QList<QString> kept;
    QSet<QString> seen;
    // Scanned piece by piece, so that a long text stops being read once ten are kept.
    qsizetype begin = 0;
    const qsizetype length = text.size();
    // Example: "A。B\n\nA" gives the pieces "A", "B", "" and "A", of which "A" and "B" are kept. A
    // separator at the very end leaves begin equal to length, which yields one last empty piece
    // and then ends the loop.
    while (begin <= length && kept.size() < maxCandidatePropositions) {
        qsizetype end = begin;
        while (end < length && !isCandidateSeparator(text.at(end)))
            ++end;
        const QString piece = QStringView(text).mid(begin, end - begin).trimmed().toString();
        begin = end + 1;
        if (piece.isEmpty())
            continue;
        QString candidate = cutCandidate(piece);
        // Compared after the cut, so two long sentences that agree in their kept part count as
        // one.
        if (seen.contains(candidate))
            continue;
        seen.insert(candidate);
        kept.append(std::move(candidate));
    }
    return kept;
}

QList<delta::Delta> extractCandidatePropositionDocuments(const std::optional<QString> &deltaJson) {
    QList<delta::Delta> documents;
    for (const QString &candidate : extractCandidatePropositions(deltaJson))
        documents.append(rich_text::titleToDocument(candidate));
    return documents;
}

// Offsets count the lengths of insert operations. With "abc" then "defg" and the range [2, 5), the
// first text gives mid(2, 1) = "c" and the second, starting at offset 3, gives mid(0, 2) = "de"; a
// line break is then added. A reversed or empty range never satisfies from < to and ends in the
// empty document.
delta::Delta extractDocumentRangeAsDraftDocument(const delta::Delta &document, qsizetype start,
                                                 qsizetype end) {
    delta::Delta copied;
    bool any = false;
    bool lastIsEmbed = false;
    QString lastText;
    qsizetype offset = 0;
    for (const delta::Op &op : document.ops()) {
        if (!op.isInsert())
            continue;
        const qsizetype length = op.length();
        const qsizetype from = std::max(offset, start);
        const qsizetype to = std::min(end, offset + length);
        if (from < to) {
            if (op.isEmbed()) {
                copied.push(op);
                any = true;
                lastIsEmbed = true;
            } else {
                const QString cut = op.text.mid(from - offset, to - from);
                if (!cut.isEmpty()) {
                    delta::Op part = op;
                    part.text = cut;
                    copied.push(std::move(part));
                    any = true;
                    lastIsEmbed = false;
                    lastText = cut;
                }
            }
        }
        offset += length;
        if (offset >= end)
            break;
    }
    if (!any)
        return delta::Delta::emptyDocument();
    // Only the last copied piece decides, and an embed cannot end a line, so it gets a break as
    // well.
    if (lastIsEmbed || !lastText.endsWith(QLatin1Char('\n')))
        copied.insert(QStringLiteral("\n"));
    return delta::Delta::fromJson(copied.toJson());
}

QString propositionCandidateText(const protocol::SolutionProposition &proposition) {
    if (const std::optional<QString> content =
            normalizeOptionalTitleDelta(proposition.contentDelta))
        return rich_text::titleDeltaToPlainText(*content).trimmed();
    return proposition.text.trimmed();
}

QSet<QString>
propositionCandidateTexts(const QList<std::shared_ptr<protocol::SolutionProposition>> &ledger) {
    // Null entries are skipped. A proposition without text adds an empty string, which matches no
    // candidate because candidates are never blank.
    QSet<QString> texts;
    texts.reserve(ledger.size());
    for (const auto &proposition : ledger)
        if (proposition)
            texts.insert(propositionCandidateText(*proposition));
    return texts;
}

}  // namespace node_editing
