/*
 * Works out which line breaks an embed needs around it to stand on its own line, then writes the
 * result through the controller. blockEmbedInsertion only computes, from the characters on both
 * sides of the range; insertBlockEmbed clamps the range first and derives the caret from the
 * embed's offset.
 */
#include "lib/rich_text/block_embed.h"

#include "lib/rich_text/controller.h"

#include <algorithm>

namespace rich_text {

namespace {

bool isLineBreakAt(const delta::Delta &document, qsizetype offset) {
    const delta::Delta::Leaf leaf = document.leafAt(offset);
    return leaf.op && !leaf.op->isEmbed() && leaf.op->text.at(leaf.offset) == u'\n';
}

// The attributes of the line break that ends the line holding `offset`.
delta::Json lineAttributesAt(const delta::Delta &document, qsizetype offset) {
    delta::Json found;
    document.eachInsert([&](const delta::Op &insert, qsizetype start) {
        if (start + insert.length() <= offset || insert.isEmbed())
            return true;
        const qsizetype from = std::max<qsizetype>(0, offset - start);
        if (insert.text.indexOf(u'\n', from) < 0)
            return true;
        // An insert has one set of attributes for its whole text, so these are the break's own.
        // Without a break the result stays null.
        found = insert.attributes.get();
        return false;
    });
    return found;
}

}  // namespace

// Expects a range already inside the document. For "ab\n" with index 1 and length 0 neither side
// is a break, so `with` is break, embed, break; embedOffset is 1 + 2 - 1 = 2, and the text becomes
// "a", the embed and "b" on three lines.
BlockEmbedInsertion blockEmbedInsertion(const delta::Delta &document, qsizetype index,
                                        qsizetype length, const delta::Json &embed) {
    const qsizetype end = index + length;
    const bool startsLine = index <= 0 || isLineBreakAt(document, index - 1);
    // Past the document's end the final line break is still to come.
    const bool endsLine = end >= document.length() || isLineBreakAt(document, end);
    BlockEmbedInsertion insertion;
    if (!startsLine)
        insertion.with.insert(QStringLiteral("\n"), lineAttributesAt(document, end));
    insertion.with.insertEmbed(embed);
    insertion.embedOffset = index + insertion.with.length() - 1;
    if (!endsLine)
        insertion.with.insert(QStringLiteral("\n"));
    return insertion;
}

bool insertBlockEmbed(Controller &controller, qsizetype index, qsizetype length,
                      const delta::Json &embed, CaretPlacement caret, ChangeOrigin origin) {
    // The final line break is never replaced. With a length of 3, `last` is 2, so index 5 becomes
    // 2 and the length 0. The index is clamped first because the length's limit depends on it.
    const qsizetype last = std::max<qsizetype>(0, controller.length() - 1);
    index = std::clamp<qsizetype>(index, 0, last);
    length = std::clamp<qsizetype>(length, 0, last - index);
    const BlockEmbedInsertion insertion =
        blockEmbedInsertion(controller.document(), index, length, embed);
    const qsizetype caretOffset =
        caret == CaretPlacement::afterEmbed ? insertion.embedOffset + 1 : insertion.embedOffset;
    return controller.replace(index, length, insertion.with, TextSelection::collapsed(caretOffset),
                              origin);
}

}  // namespace rich_text
