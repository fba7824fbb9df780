/*
 * Turns a set of attributes into a change over a document and reads back those that hold at a
 * selection. Both directions walk the document's inserts and cut text at line feeds, because a
 * line's formats sit on the feed that closes it. formattingChange builds an inline and a line
 * change side by side and composes them; styleAt intersects what runs and feeds carry, starting
 * from typingAttributes at a caret.
 */
#include "lib/rich_text/attributes.h"

#include <array>

namespace rich_text {

using delta::Delta;
using delta::Op;

namespace {

// A key that is neither listed here nor "style" counts as inline, so a line format left out would
// be set on text instead of line feeds.
constexpr std::array<std::string_view, 8> lineKeys{
    "header", "align", "line-height", "list", "indent", "blockquote", "code-block", "direction"};

// Gives "no attributes" one form, null, which formattingChange tests to see whether there is line
// work.
Json orNull(Json object) {
    return object.is_object() && !object.empty() ? std::move(object) : Json(nullptr);
}

// Keeps the entries of `common` that `next` holds with the same value.
void intersect(std::optional<Json> &common, const Json &next) {
    // Unset means nothing was seen yet, so the first set is taken whole; an empty object means
    // nothing is shared and stays empty. {bold, italic} and then {bold} leave {bold}.
    if (!common) {
        common = next.is_object() ? next : Json::object();
        return;
    }
    Json kept = Json::object();
    for (auto it = common->begin(); it != common->end(); ++it)
        if (next.is_object() && next.contains(it.key()) &&
            delta::sameJson(next.at(it.key()), it.value()))
            kept[it.key()] = it.value();
    common = std::move(kept);
}

Json inlineOnly(const Json &attributes) {
    Json result = Json::object();
    if (attributes.is_object())
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            if (!isLineAttribute(it.key()) && !isEmbedAttribute(it.key()))
                result[it.key()] = it.value();
    return result;
}

}  // namespace

bool isLineAttribute(std::string_view key) {
    for (std::string_view lineKey : lineKeys)
        if (key == lineKey)
            return true;
    return false;
}

bool isEmbedAttribute(std::string_view key) {
    return key == "style";
}

std::pair<Json, Json> splitAttributes(const Json &attributes) {
    Json inlinePart = Json::object();
    Json linePart = Json::object();
    if (attributes.is_object())
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            (isLineAttribute(it.key()) ? linePart : inlinePart)[it.key()] = it.value();
    return {std::move(inlinePart), std::move(linePart)};
}

Delta formattingChange(const Delta &document, qsizetype index, qsizetype length,
                       const Json &attributes) {
    const auto [inlinePart, linePart] = splitAttributes(attributes);
    const Json textAttributes = orNull(inlineOnly(inlinePart));
    // inlinePart still holds "style", which embeds take and text must not.
    const Json embedAttributes = orNull(inlinePart);
    const Json lineAttributes = orNull(linePart);
    const qsizetype end = index + length;
    // The line feed that ends the last line the range touches.
    const qsizetype lastCharacter = length > 0 ? end - 1 : index;

    // Both changes count offsets in the original document. They hold retains alone, so the first
    // shifts nothing and the second still fits when composed after it.
    Delta inlineChange;
    Delta lineChange;
    inlineChange.retain(index);
    lineChange.retain(index);
    bool lineDone = lineAttributes.is_null();
    document.eachInsert([&](const Op &op, qsizetype offset) {
        const qsizetype opEnd = offset + op.length();
        if (opEnd <= index)
            return true;
        if (offset >= end && lineDone)
            return false;
        const qsizetype from = std::max(offset, index);
        if (op.isEmbed()) {
            if (from < end)
                inlineChange.retain(1, embedAttributes);
            lineChange.retain(1);
            return true;
        }
        for (qsizetype at = from; at < opEnd;) {
            const qsizetype feed = op.text.indexOf(u'\n', at - offset);
            const qsizetype runEnd = feed < 0 ? opEnd : offset + feed;
            if (runEnd > at) {
                // A run can reach past the range while the walk looks for the closing feed; just
                // the part before `end` is formatted. After that inlineChange may fall behind the
                // walk, which is harmless as it sets no more attributes.
                const qsizetype inRange = std::max<qsizetype>(0, std::min(runEnd, end) - at);
                if (inRange > 0)
                    inlineChange.retain(inRange, textAttributes);
                lineChange.retain(runEnd - at);
            }
            if (feed < 0)
                break;
            inlineChange.retain(1);
            if (!lineDone) {
                lineChange.retain(1, lineAttributes);
                // In "ab\ncd\n" with index 0 and length 3, lastCharacter is 2, the first feed, so
                // the second line stays untouched. With length 4 it is 3, and the feed at 5 is
                // formatted too.
                if (runEnd >= lastCharacter)
                    lineDone = true;
            } else {
                lineChange.retain(1);
            }
            at = runEnd + 1;
            if (lineDone && at >= end)
                return false;
        }
        return true;
    });
    inlineChange.chopTrailingRetain();
    lineChange.chopTrailingRetain();
    return inlineChange.compose(lineChange);
}

Json typingAttributes(const Delta &document, qsizetype offset, const Json &toggled) {
    Json inherited = Json::object();
    if (offset > 0) {
        const Delta::Leaf before = document.leafAt(offset - 1);
        // After a line feed or an embed nothing is inherited, and `toggled` alone decides.
        if (before.op && before.op->embed.is_null() && before.op->text.at(before.offset) != u'\n')
            inherited = inlineOnly(before.op->attributes.get());
        if (inherited.contains("link")) {
            // A link goes on only if the next character carries the same one; at the link's end,
            // or with nothing after it, typed text falls outside.
            const Delta::Leaf after = document.leafAt(offset);
            const Json afterAttributes = after.op ? after.op->attributes.get() : Json();
            if (!afterAttributes.is_object() || !afterAttributes.contains("link") ||
                !delta::sameJson(afterAttributes.at("link"), inherited.at("link")))
                inherited.erase("link");
        }
    }
    return orNull(delta::composeAttributes(orNull(inherited), toggled, /*keepNull=*/false));
}

Json styleAt(const Delta &document, const TextSelection &selection, const Json &toggled) {
    if (!selection.isValid())
        return Json::object();
    const qsizetype start = selection.start();
    const qsizetype end = selection.end();
    std::optional<Json> inlineCommon;
    std::optional<Json> lineCommon;
    if (start == end) {
        const Json typed = typingAttributes(document, start, toggled);
        // At a caret this is the whole inline answer: no run or embed below lies before `end`, so
        // the walk adds line attributes alone.
        inlineCommon = typed.is_object() ? typed : Json::object();
    }
    bool lineSeen = false;
    document.eachInsert([&](const Op &op, qsizetype offset) {
        const qsizetype opEnd = offset + op.length();
        if (opEnd <= start)
            return true;
        if (op.isEmbed()) {
            if (offset < end)
                intersect(inlineCommon, inlineOnly(op.attributes.get()));
            return true;
        }
        const Json &attributes = op.attributes.get();
        for (qsizetype at = std::max(offset, start); at < opEnd;) {
            const qsizetype feed = op.text.indexOf(u'\n', at - offset);
            const qsizetype runEnd = feed < 0 ? opEnd : offset + feed;
            // The feed's own attributes stay out of the inline set, so an empty line inside a bold
            // selection does not hide bold.
            if (runEnd > at && at < end)
                intersect(inlineCommon, attributes);
            if (feed < 0)
                break;
            intersect(lineCommon, attributes);
            lineSeen = true;
            at = runEnd + 1;
            // Selecting 0 to 3 in "ab\ncd\n" stops at the feed at 2, leaving the second line's
            // formats out.
            if (runEnd >= std::max(start, end - 1))
                return false;
        }
        return true;
    });
    Json result = inlineCommon ? inlineOnly(*inlineCommon) : Json::object();
    if (lineSeen && lineCommon)
        for (auto it = lineCommon->begin(); it != lineCommon->end(); ++it)
            if (isLineAttribute(it.key()))
                result[it.key()] = it.value();
    return result;
}

}  // namespace rich_text
