// Search: every match highlighted, one selected; embeds match through their plain text when
// the configuration asks for it.

#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor_internal.h"

#include <QPalette>
#include <QTextCursor>

#include <algorithm>

namespace rich_text {

using delta::Delta;
using delta::Op;

// Rebuilds the match list in document order: text gathers in a run until an embed or the end of
// the document closes it, and flush() searches that run. Positions are document offsets, in which
// an embed counts as one.
void Editor::findMatches() {
    d->matches.clear();
    const QString query = d->searchQuery;
    if (query.isEmpty())
        return;
    const Delta &document = controller_->document();
    // Text runs are searched across operation boundaries: formats split text but not words.
    QString text;
    qsizetype textStart = 0;
    auto flush = [&] {
        // The next search starts after the whole match, so matches never overlap: "aa" in "aaaa"
        // gives 0 and 2, not 1.
        for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(query, at + query.size(), Qt::CaseInsensitive))
            d->matches.push_back({textStart + at, query.size()});
        text.clear();
    };
    document.eachInsert([&](const Op &op, qsizetype offset) {
        if (op.isEmbed()) {
            flush();
            // The embed takes one offset, so the next run starts just after it and no text match
            // spans an embed.
            textStart = offset + 1;
            if (config_.embedSearch) {
                if (const EmbedNode *node = d->mirror->embedAt(offset)) {
                    const EmbedBuilder *builder = findEmbedBuilder(
                        config_.embedBuilders, config_.unknownEmbedBuilder.get(), node->value());
                    if (builder &&
                        builder->toPlainText(node->value()).contains(query, Qt::CaseInsensitive))
                        d->matches.push_back({offset, 1});
                }
            }
            return true;
        }
        if (text.isEmpty())
            textStart = offset;
        text += op.text;
        return true;
    });
    flush();
    // A rebuild keeps the selected index while it still fits; otherwise it falls back to the first
    // match, or to -1 when there is none.
    if (d->currentMatch >= int(d->matches.size()))
        d->currentMatch = d->matches.empty() ? -1 : 0;
    showMatches();
}

void Editor::showMatches() {
    QList<QTextEdit::ExtraSelection> selections;
    const QPalette palette = d->edit->palette();
    QColor all = palette.color(QPalette::Highlight);
    all.setAlphaF(0.25f);
    QColor current = palette.color(QPalette::Highlight);
    current.setAlphaF(0.6f);
    for (int i = 0; i < int(d->matches.size()); ++i) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(d->edit->document());
        // Match offsets are used unchanged as QTextDocument positions, so the two must stay one to
        // one.
        selection.cursor.setPosition(int(d->matches[i].start));
        selection.cursor.setPosition(int(d->matches[i].start + d->matches[i].length),
                                     QTextCursor::KeepAnchor);
        selection.format.setBackground(i == d->currentMatch ? current : all);
        selections.push_back(selection);
    }
    d->edit->setExtraSelections(selections);
}

void Editor::selectMatch(int index) {
    if (d->matches.empty()) {
        d->currentMatch = -1;
        showMatches();
        return;
    }
    const int count = int(d->matches.size());
    // Wraps both ways, since a C++ remainder can be negative: with 3 matches, -1 gives 2 and 3
    // gives 0.
    d->currentMatch = ((index % count) + count) % count;
    const auto &match = d->matches[d->currentMatch];
    showMatches();
    controller_->updateSelection({match.start, match.start + match.length});
}

int Editor::search(const QString &query) {
    d->searchQuery = query;
    d->currentMatch = -1;
    findMatches();
    if (d->matches.empty())
        return 0;
    const qsizetype caret = std::max<qsizetype>(0, controller_->selection().start());
    int first = 0;
    // Stops at the first match at or after the selection's start; when all lie before it, match 0
    // is taken.
    while (first < int(d->matches.size()) && d->matches[first].start < caret)
        ++first;
    selectMatch(first == int(d->matches.size()) ? 0 : first);
    return int(d->matches.size());
}

// With nothing selected the index is -1, so this goes to match 0.
void Editor::searchNext() {
    selectMatch(d->currentMatch + 1);
}

void Editor::searchPrevious() {
    // With nothing selected, -1 wraps to the last match; subtracting first would give -2, the one
    // before it.
    selectMatch(d->currentMatch < 0 ? -1 : d->currentMatch - 1);
}

void Editor::clearSearch() {
    d->searchQuery.clear();
    d->matches.clear();
    d->currentMatch = -1;
    d->edit->setExtraSelections({});
}

int Editor::searchMatchCount() const {
    return int(d->matches.size());
}

int Editor::searchCurrentIndex() const {
    return d->currentMatch;
}

}  // namespace rich_text
