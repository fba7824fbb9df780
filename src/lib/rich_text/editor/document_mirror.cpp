// The mirror itself: the whole document built once, then each change walked into the
// QTextDocument in place. Formats, lists and embeds have their own sources beside this one.

#include "lib/rich_text/editor/document_mirror_internal.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace rich_text {

using delta::Delta;
using delta::Op;
using detail::MirrorEmbedNode;

namespace {

// Characters that QTextCursor::insertText would turn into block boundaries; they are kept one
// for one so that offsets still agree.
QString withoutBlockBreaks(QString piece) {
    // U+2029, the carriage return and U+FDD0/U+FDD1 are swapped in place, so the string keeps its
    // length. Line feeds are left alone here, and apply cuts its pieces at them.
    for (QChar &character : piece) {
        const char16_t unit = character.unicode();
        if (unit == u'\r' || unit == 0x2029)
            character = u' ';
        else if (unit == 0xFDD0 || unit == 0xFDD1)
            character = QChar(QChar::ReplacementCharacter);
    }
    return piece;
}

// The attributes of the line feed at or after `offset`: those of the line holding it.
const Json &lineAttributesAt(const Delta &document, qsizetype offset) {
    // Static, because a reference to it is returned when no op is left at the offset.
    static const Json none;
    while (true) {
        const Delta::Leaf leaf = document.leafAt(offset);
        if (!leaf.op)
            return none;
        // The search begins at the leaf's offset: a line feed earlier in the same op ends a
        // previous line. In "ab\ncd\n" from offset 3, the one at 5 is found, not the one at 2.
        if (!leaf.op->isEmbed() && leaf.op->text.indexOf(u'\n', leaf.offset) >= 0)
            return leaf.op->attributes.get();
        // Moves to the start of the next op. At offset 3 of a first op of length 5, this adds 2
        // and gives 5. An embed is passed over as a length of 1.
        offset += leaf.op->length() - leaf.offset;
    }
}

}  // namespace

// Gives a block the format of its line. Characters already in the block keep their own formats, so
// callers follow with formatRange where the text depends on the line.
void DocumentMirror::Impl::setLine(const QTextBlock &block, const Json &lineAttributes) {
    QTextCursor cursor(block);
    // List membership is the block format's object index; joinLists settles it.
    QTextBlockFormat format = blockFormatFor(lineAttributes);
    // setBlockFormat replaces the whole format, so without this the block would lose its list
    // before joinLists has run.
    format.setObjectIndex(block.blockFormat().objectIndex());
    cursor.setBlockFormat(format);
    cursor.setBlockCharFormat(charFormatFor(nullptr, lineAttributes));
}

// Sets the formats of [start, end) from the mirrored document's attributes.
void DocumentMirror::Impl::formatRange(qsizetype start, qsizetype end) {
    QTextCursor cursor(doc);
    QTextBlock block;
    const Json *lineAttributes = nullptr;
    // Keeps the last block and its line's attributes, so several ops within one line search for
    // the line feed once.
    auto lineOf = [&](qsizetype position) -> const Json & {
        if (!block.isValid() || position < block.position() ||
            position >= block.position() + block.length()) {
            block = doc->findBlock(int(position));
            // A block's length counts its separator, so this is the line feed's offset: a block at
            // 10 holding "abc" has length 4 and its line feed at 13.
            lineAttributes = &lineAttributesAt(document, block.position() + block.length() - 1);
        }
        return *lineAttributes;
    };
    qsizetype at = start;
    while (at < end) {
        const Delta::Leaf leaf = document.leafAt(at);
        if (!leaf.op)
            break;
        const Op &op = *leaf.op;
        const qsizetype stop = std::min(end, at + op.length() - leaf.offset);
        if (op.isEmbed()) {
            if (MirrorEmbedNode *node = nodeAtPosition(at)) {
                // Compared before the node takes the new attributes. When ranges overlap, a second
                // pass finds them equal and does not build the view again.
                const bool changed = !delta::sameAttributes(node->attributes_, op.attributes.get());
                node->attributes_ = op.attributes.get();
                const QTextCharFormat format = embedFormat(*node, lineOf(at));
                cursor.setPosition(int(at));
                cursor.setPosition(int(at) + 1, QTextCursor::KeepAnchor);
                cursor.setCharFormat(format);
                if (changed) {
                    dropView(*node);
                    buildView(*node, format);
                    // The format is taken from the node again, since the view it describes has
                    // just been replaced.
                    cursor.setCharFormat(embedFormat(*node, lineOf(at)));
                    doc->markContentsDirty(int(at), 1);
                }
            }
        } else {
            // Cuts the op at its line feeds, because the character format also depends on the
            // line. With "ab\ncd\nef" entered at index 3 and `at` 20, the line feed at index 5
            // lies at 20 + 5 - 3 = 22, so the pieces are [20, 22) and [23, 25). The line feeds
            // themselves are left to setLine.
            qsizetype pieceStart = at;
            while (pieceStart < stop) {
                qsizetype newline = op.text.indexOf(u'\n', leaf.offset + (pieceStart - at));
                qsizetype pieceEnd =
                    newline < 0 ? stop : std::min(stop, at + newline - leaf.offset);
                if (pieceEnd > pieceStart) {
                    cursor.setPosition(int(pieceStart));
                    cursor.setPosition(int(pieceEnd), QTextCursor::KeepAnchor);
                    cursor.setCharFormat(charFormatFor(op.attributes.get(), lineOf(pieceStart)));
                }
                pieceStart = pieceEnd + 1;  // past the line feed
            }
        }
        at = stop;
    }
}

// Advances the caller's position by the piece's length, which holds because withoutBlockBreaks
// swaps characters one for one. An empty piece changes nothing.
void DocumentMirror::Impl::insertPiece(QTextCursor &cursor, qsizetype &position, const Op &op,
                                       const QString &piece, const Json &lineAttributes) {
    if (piece.isEmpty())
        return;
    cursor.setPosition(int(position));
    cursor.insertText(withoutBlockBreaks(piece),
                      charFormatFor(op.attributes.get(), lineAttributes));
    position += piece.size();
}

// An embed is one object replacement character in the QTextDocument, matching its length of 1 in
// the Delta, so offsets agree after it.
void DocumentMirror::Impl::insertEmbed(QTextCursor &cursor, qsizetype &position, const Op &op,
                                       const Json &lineAttributes) {
    MirrorEmbedNode *node = createNode(op, position, lineAttributes);
    cursor.setPosition(int(position));
    cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                      embedFormat(*node, lineAttributes));
    // Set after the insertion, because text inserted at a cursor's position by default pushes that
    // cursor along. The node's cursor has to stand before its character, where rebuildEmbeds looks
    // for it.
    node->cursor.setPosition(int(position));
    position += 1;
}

// Retires the old nodes while their text is still in place, then clears the text and builds it
// line by line. The nodes move to removedNodes, so they outlive this loop.
void DocumentMirror::Impl::reset(const Delta &whole) {
    for (auto &[id, node] : nodes) {
        retire(*node);
        removedNodes.push_back(std::move(node));
    }
    nodes.clear();
    document = whole;
    doc->clear();
    QFont font = doc->defaultFont();
    // A pixel size has to be above zero, so a font size of 0.3, which rounds to 0, becomes 1.
    font.setPixelSize(qMax(1, qRound(config->fontSize)));
    doc->setDefaultFont(font);
    doc->setIndentWidth(2 * config->fontSize);

    QTextCursor cursor(doc);
    // One edit block around the whole build, so that the layout hears of one change instead of one
    // per insertion.
    cursor.beginEditBlock();
    qsizetype position = 0;
    const qsizetype total = whole.length();
    whole.eachLine([&](const Delta &line, const Json &attributes, qsizetype) {
        cursor.setBlockFormat(blockFormatFor(attributes));
        cursor.setBlockCharFormat(charFormatFor(nullptr, attributes));
        for (const Op &op : line.ops()) {
            if (op.isEmbed())
                insertEmbed(cursor, position, op, attributes);
            else
                insertPiece(cursor, position, op, op.text, attributes);
        }
        // The line feed; the document's last one is the end of its last block.
        if (position + 1 < total) {
            // For "a\nb\n" the total is 4: after "a" the position is 1 and 2 < 4 adds a block;
            // after "b" it is 3 and 4 < 4 adds none. The new block starts with empty formats, so
            // it inherits nothing from the line above.
            cursor.setPosition(int(position));
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        }
        position += 1;
        return true;
    });
    // Lists are joined once all blocks exist, since membership depends on neighbouring lines.
    joinLists(doc->begin(), doc->blockCount());
    cursor.endEditBlock();
    queuePlacement();
}

// True when nothing is retained and the removed counts add up to the whole length. It compares
// with the mirrored document, so it has to be asked before apply replaces that. On a document of
// length 0, a change of inserts alone also counts.
bool DocumentMirror::Impl::replacesEverything(const Delta &change) const {
    qsizetype removed = 0;
    for (const Op &op : change.ops()) {
        if (op.kind == Op::Kind::retain)
            return false;
        if (op.kind == Op::Kind::remove)
            removed += op.count;
    }
    return removed == document.length();
}

// Edits the text first, collecting changed lines and ranges, and then sets line formats, character
// formats and lists in that order. The change must be based on the document the mirror holds, as
// its offsets are used unchecked.
void DocumentMirror::Impl::apply(const Delta &change) {
    if (change.empty())
        return;
    const Delta after = document.compose(change);
    if (replacesEverything(change)) {
        // A new document (Controller::setDocument): building it whole is cheaper.
        reset(after);
        return;
    }
    // Replaced before the edits: formatRange reads the attributes from here, at offsets of the new
    // text.
    document = after;

    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    std::vector<qsizetype> changedLines;  // a position in each block whose line changed
    std::vector<std::pair<qsizetype, qsizetype>> formatted;  // ranges retained with attributes
    // Inserted text, already formatted as it went in: a line wholly inside needs its line
    // format only (a large paste would otherwise format every character twice).
    std::vector<std::pair<qsizetype, qsizetype>> inserted;
    // Counts in the new document: retain 3, insert "ab", remove 2 takes it to 3, then 5, and
    // leaves it at 5.
    qsizetype position = 0;
    // Must run before the insertion moves `position`. Adjoining inserts grow one range: "ab" and
    // then "c" at 4 give [4, 6), then [4, 7).
    const auto markInserted = [&inserted, &position](qsizetype length) {
        if (!inserted.empty() && inserted.back().second == position)
            inserted.back().second += length;
        else
            inserted.emplace_back(position, position + length);
    };
    for (const Op &op : change.ops()) {
        switch (op.kind) {
        case Op::Kind::retain:
            // Noted now and formatted later, when the blocks have their final shape.
            if (!op.attributes.is_null())
                formatted.emplace_back(position, position + op.count);
            position += op.count;
            break;
        case Op::Kind::insert:
            if (op.isEmbed()) {
                markInserted(1);
                insertEmbed(cursor, position, op, lineAttributesAt(after, position));
                break;
            }
            markInserted(op.text.size());
            for (qsizetype from = 0; from < op.text.size();) {
                const qsizetype newline = op.text.indexOf(u'\n', from);
                const qsizetype pieceEnd = newline < 0 ? op.text.size() : newline;
                const QString piece = op.text.mid(from, pieceEnd - from);
                const qsizetype pieceAt = position;
                // A piece followed by a line feed in the same op takes that op's attributes as its
                // line's. The last piece has none, so its line feed is looked up further on in the
                // new document.
                insertPiece(cursor, position, op, piece,
                            newline < 0 ? lineAttributesAt(after, pieceAt + piece.size())
                                        : op.attributes.get());
                if (newline < 0)
                    break;
                cursor.setPosition(int(position));
                cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
                // The break splits a line in two, and both halves now end in a different line feed
                // or block than before, so both are formatted again.
                changedLines.push_back(position);
                changedLines.push_back(position + 1);
                position += 1;
                from = newline + 1;
            }
            break;
        case Op::Kind::remove: {
            qsizetype start = position;
            qsizetype end = position + op.count;
            // The count includes the final block's separator, so this is the last position a
            // cursor can take.
            const qsizetype documentEnd = doc->characterCount() - 1;
            // The Delta's last line feed is the document's implicit end: remove the line
            // break before the range instead, which leaves the same text.
            if (end > documentEnd) {
                // For "ab\ncd\n", removing "cd\n" asks for [3, 6) where the last position is 5.
                // One too many, so [2, 5) goes instead and "ab" stays.
                const qsizetype over = end - documentEnd;
                start = std::max<qsizetype>(0, start - over);
                end = documentEnd;
            }
            // Nodes are found by position, so they have to go before their characters do.
            for (MirrorEmbedNode *node : nodesIn(start, end))
                removeNode(node);
            const int blocksBefore = doc->blockCount();
            cursor.setPosition(int(start));
            cursor.setPosition(int(end), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            // Fewer blocks means lines were merged, and the merged line takes the attributes of
            // the line feed that is left.
            if (doc->blockCount() != blocksBefore)
                changedLines.push_back(start);
            break;
        }
        }
    }

    // Lines whose line feed was formatted.
    for (const auto &[start, end] : formatted)
        for (QTextBlock block = doc->findBlock(int(start));
             block.isValid() && block.position() < end; block = block.next())
            if (block.position() + block.length() - 1 < end)
                changedLines.push_back(block.position());

    int firstChanged = -1;
    int lastChanged = -1;
    if (!changedLines.empty()) {
        std::vector<int> numbers;
        numbers.reserve(changedLines.size());
        for (const qsizetype at : changedLines)
            if (const QTextBlock block = doc->findBlock(int(at)); block.isValid())
                numbers.push_back(block.blockNumber());
        // Several positions can fall in one block: two line feeds inserted at 0 note 0, 1, 1 and
        // 2, which become blocks 0, 1 and 2.
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        // The ranges are in ascending order, so the last one starting at or before `start` is the
        // one that can hold the line. Its end must lie beyond the line feed: [4, 10) covers a line
        // whose line feed is at 9, but not one at 10.
        const auto wholeInserted = [&inserted](qsizetype start, qsizetype end) {
            const auto next =
                std::upper_bound(inserted.begin(), inserted.end(), start,
                                 [](qsizetype at, const auto &range) { return at < range.first; });
            return next != inserted.begin() && std::prev(next)->second > end;
        };
        for (const int number : numbers) {
            const QTextBlock block = doc->findBlockByNumber(number);
            const qsizetype end = block.position() + block.length() - 1;
            setLine(block, lineAttributesAt(after, end));
            if (!wholeInserted(block.position(), end))
                formatted.emplace_back(block.position(), end);
        }
        if (!numbers.empty()) {
            firstChanged = numbers.front();
            lastChanged = numbers.back();
        }
    }
    for (const auto &[start, end] : formatted)
        formatRange(start, end);
    // Comes after setLine, which kept the old list membership of these blocks.
    if (firstChanged >= 0)
        joinLists(doc->findBlockByNumber(firstChanged), lastChanged);
    cursor.endEditBlock();
    queuePlacement();
}

// The view is the parent and owns the text document. The configuration is read again on later
// calls, so it has to outlive the mirror.
DocumentMirror::DocumentMirror(QTextEdit *view, const EditorConfig *config, Controller *controller)
    : QObject(view)
    , d(std::make_unique<Impl>()) {
    d->q = this;
    d->edit = view;
    d->doc = view->document();
    d->config = config;
    d->controller = controller;
    // Undo inside the QTextDocument would change its text without changing the mirrored Delta, and
    // their offsets would part.
    d->doc->setUndoRedoEnabled(false);
    // The text edit hands its font to the document whenever the font changes: give it the body
    // size so that the two agree.
    QFont font = view->font();
    font.setPixelSize(qMax(1, qRound(config->fontSize)));
    view->setFont(font);
    d->doc->setDefaultFont(font);
    d->doc->setIndentWidth(2 * config->fontSize);
    d->hostEmbeds();
}

DocumentMirror::~DocumentMirror() {
    d->unhostEmbeds();
}

void DocumentMirror::reset(const delta::Delta &document) {
    d->reset(document);
}

void DocumentMirror::apply(const delta::Delta &change) {
    d->apply(change);
}

// Embeds become whatever text their builder gives, so offsets into the result need not match
// document offsets.
QString DocumentMirror::plainText(qsizetype start, qsizetype end) const {
    const EmbedBuilder *unknown =
        d->config->unknownEmbedBuilder ? d->config->unknownEmbedBuilder.get() : &d->builtInUnknown;
    return d->document.slice(start, end).plainText([&](const Json &embed) {
        const EmbedValue value = openEmbed(embed);
        return findEmbedBuilder(d->config->embedBuilders, unknown, value)->toPlainText(value);
    });
}

// Builds every embed's view again even where attributes are unchanged, which formatRange alone
// would not do.
void DocumentMirror::rebuildEmbeds() {
    QTextCursor cursor(d->doc);
    cursor.beginEditBlock();
    // Formats take colours from the palette (code, links, quotes): set them all again.
    for (QTextBlock block = d->doc->begin(); block.isValid(); block = block.next())
        d->setLine(block, lineAttributesAt(d->document, block.position() + block.length() - 1));
    d->formatRange(0, d->document.length());
    for (auto &[id, node] : d->nodes) {
        d->dropView(*node);
        const int position = node->cursor.position();
        QTextCursor at(d->doc);
        // A cursor reports the format of the character before it, so it stands past the embed to
        // read the embed's own. Moving back with the anchor kept then selects that one character.
        at.setPosition(position + 1);
        d->buildView(*node, at.charFormat());
        at.setPosition(position, QTextCursor::KeepAnchor);
        const QTextBlock block = d->doc->findBlock(position);
        at.setCharFormat(d->embedFormat(
            *node, lineAttributesAt(d->document, block.position() + block.length() - 1)));
        d->doc->markContentsDirty(position, 1);
    }
    cursor.endEditBlock();
    d->queuePlacement();
}

}  // namespace rich_text
