/*
 * Builds, combines, reads and writes rich-text changes: lists of inserts, retains and deletes,
 * where a document is a list of inserts alone. The operations sit in a counted tree that copies of
 * a delta share through root_, with null standing for the empty delta. New content goes through a
 * Builder, whose finished tree becomes the root of the result. Composing, inverting and slicing
 * walk existing trees by position and hand long runs to the Builder as ranges. JSON input is
 * checked operation by operation before it reaches a Builder, and missing attributes are held as
 * null throughout, which the comparisons and the tests for a plain retain rely on.
 */
#include "lib/delta/delta.h"

#include "lib/delta/op_tree.h"

#include <algorithm>
#include <tuple>

namespace delta {
namespace {

bool noAttributes(const Json &attributes) {
    return attributes.is_null() || (attributes.is_object() && attributes.empty());
}

// Gives "no attributes" the single form null. Code further down tests only is_null(), so an empty
// object left in place would make a plain retain look like a formatting one.
Json normalisedAttributes(Json attributes) {
    return noAttributes(attributes) ? Json(nullptr) : std::move(attributes);
}

Op retainOp(qsizetype count, Json attributes = nullptr) {
    Op op;
    op.kind = Op::Kind::retain;
    op.count = count;
    op.attributes = normalisedAttributes(std::move(attributes));
    return op;
}

Op removeOp(qsizetype count) {
    Op op;
    op.kind = Op::Kind::remove;
    op.count = count;
    return op;
}

[[noreturn]] void malformed(const std::string &what) {
    throw DeltaFormatError("Malformed Delta: " + what);
}

// Accepts 0 up to Delta::infinity - 1, so a count that was read can never be taken for infinity. A
// number with a fraction part, even 3.0, is refused.
qsizetype readCount(const Json &value, const char *key) {
    if (!value.is_number_integer())
        malformed(std::string("\"") + key + "\" is not an integer");
    // Unsigned values are handled first: one above the signed 64-bit range would turn negative if
    // it were read as int64_t below.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::uint64_t(Delta::infinity - 1))
            malformed(std::string("\"") + key + "\" is too large");
        return qsizetype(value.get<std::uint64_t>());
    }
    if (value.get<std::int64_t>() < 0)
        malformed(std::string("\"") + key + "\" is negative");
    return qsizetype(value.get<std::int64_t>());
}

// Whether a value nests deeper than `limit` (a scalar 0, an empty list 1). Recursion stops at
// the limit, so a deeper value cannot exhaust the stack.
bool nestsDeeperThan(const Json &value, int limit) {
    // With limit 1, {"a":[1]} is too deep: the object uses up the limit and the list inside meets
    // limit 0. With limit 2 it passes, since the 1 is a scalar.
    if (!value.is_structured())
        return false;
    if (limit <= 0)
        return true;
    for (const Json &child : value)
        if (nestsDeeperThan(child, limit - 1))
            return true;
    return false;
}

// Turns one JSON object into an operation or throws DeltaFormatError. Keys other than the four
// looked up here are ignored.
Op readOp(const Json &json) {
    if (!json.is_object())
        malformed("an operation is not an object");
    Op op;
    // Counts the kinds found instead of stopping at the first, so that {"insert":"a","retain":1}
    // ends with 2 and {} with 0, and both are refused.
    int kinds = 0;
    if (const auto insert = json.find("insert"); insert != json.end()) {
        ++kinds;
        op.kind = Op::Kind::insert;
        if (insert->is_string()) {
            const auto &text = insert->get_ref<const std::string &>();
            // The size is passed along, so a NUL character inside the text does not cut it short.
            op.text = QString::fromUtf8(text.data(), qsizetype(text.size()));
            // fromUtf8 takes a leading U+FEFF for a byte-order mark and drops it; here it is text.
            if (text.starts_with("\xEF\xBB\xBF"))
                op.text.prepend(QChar(0xFEFF));
        } else if (insert->is_object() && insert->size() == 1) {
            if (nestsDeeperThan(*insert, maxValueNesting))
                malformed("an embed nests too deeply");
            op.embed = *insert;
        } else {
            malformed("\"insert\" is neither a text nor an embed with one entry");
        }
    }
    if (const auto retain = json.find("retain"); retain != json.end()) {
        ++kinds;
        op.kind = Op::Kind::retain;
        op.count = readCount(*retain, "retain");
    }
    if (const auto remove = json.find("delete"); remove != json.end()) {
        ++kinds;
        op.kind = Op::Kind::remove;
        op.count = readCount(*remove, "delete");
    }
    if (kinds != 1)
        malformed("an operation needs exactly one of insert, retain and delete");
    if (const auto attributes = json.find("attributes"); attributes != json.end()) {
        if (!attributes->is_null() && !attributes->is_object())
            malformed("\"attributes\" is not an object");
        if (nestsDeeperThan(*attributes, maxValueNesting))
            malformed("attributes nest too deeply");
        // An attributes entry that is null or {} is still accepted on a delete, because it says
        // nothing.
        if (op.kind == Op::Kind::remove && !noAttributes(*attributes))
            malformed("a delete has no attributes");
        op.attributes = normalisedAttributes(*attributes);
    }
    return op;
}

}  // namespace

// ---- Attributes ----------------------------------------------------------------------------

// nlohmann's == on ordered_json compares objects entry by entry in order; one value may be
// written with its keys in any order.
bool sameJson(const Json &a, const Json &b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        // The sizes are equal and keys are unique, so finding every key of `a` in `b` is enough;
        // no second pass from `b` is needed.
        for (const auto &[key, value] : a.items()) {
            const auto found = b.find(key);
            if (found == b.end() || !sameJson(value, *found))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size())
            return false;
        // Order counts in lists, unlike in objects, but objects inside them are again compared
        // without regard to key order.
        for (std::size_t index = 0; index < a.size(); ++index)
            if (!sameJson(a[index], b[index]))
                return false;
        return true;
    }
    return a == b;
}

// Null equals only null here, not {}. Both sides must therefore have been normalised before.
bool sameAttributes(const Json &a, const Json &b) {
    if (a.is_null() || b.is_null())
        return a.is_null() && b.is_null();
    return sameJson(a, b);
}

// All fields are compared whatever the kind, so a field that a kind does not use has to keep its
// default value.
bool operator==(const Op &a, const Op &b) {
    return a.kind == b.kind && a.text == b.text && a.embed == b.embed && a.count == b.count &&
           sameAttributes(a.attributes, b.attributes);
}

// Lays `changes` over `base`; on a shared key `changes` wins. A null value means "remove this
// attribute". With base {"bold":true} and changes {"bold":null}, the result is null when keepNull
// is false and {"bold":null} when it is true.
Json composeAttributes(const Json &base, const Json &changes, bool keepNull) {
    Json result = Json::object();
    if (changes.is_object())
        for (const auto &[key, value] : changes.items())
            if (keepNull || !value.is_null())
                result[key] = value;
    // The test is on the key and not on the value, so a key that `changes` sets to null does not
    // come back from `base`.
    if (base.is_object())
        for (const auto &[key, value] : base.items())
            if (!changes.is_object() || !changes.contains(key))
                result[key] = value;
    return normalisedAttributes(std::move(result));
}

// Finds the attributes that undo `changes` on content that had `base`. For changes
// {"bold":true,"color":null} on base {"color":"red"}, the result is {"color":"red","bold":null}.
Json invertAttributes(const Json &changes, const Json &base) {
    Json result = Json::object();
    if (base.is_object() && changes.is_object())
        for (const auto &[key, value] : base.items())
            if (changes.contains(key) && !sameJson(changes.at(key), value))
                result[key] = value;
    // Keys that `changes` added are taken off again with null. A null for a key that `base` lacked
    // had no effect, so it needs no undoing.
    if (changes.is_object())
        for (const auto &[key, value] : changes.items())
            if ((!base.is_object() || !base.contains(key)) && !value.is_null())
                result[key] = nullptr;
    return normalisedAttributes(std::move(result));
}

// ---- Delta ---------------------------------------------------------------------------------

namespace {

using detail::Builder;
using detail::DeltaAccess;
using detail::Measure;
using detail::Ref;
using detail::saturatedSum;

const detail::Node *rootOf(const Delta &delta) {
    return DeltaAccess::root(delta);
}

Delta finished(Builder &builder) {
    return DeltaAccess::make(builder.finish());
}

// Takes a share of the root, so the delta passed in keeps its own hold on the tree.
Builder continuing(const Delta &delta) {
    return Builder(Ref::share(rootOf(delta)));
}

// The piece [from, to) of an operation.
Op piece(const Op &op, qsizetype from, qsizetype to) {
    // Also covers a `to` beyond the end of the operation, which then comes back whole.
    if (from == 0 && to >= op.length())
        return op;
    Op part;
    part.kind = op.kind;
    part.attributes = op.attributes;
    // Fills only the field that belongs to the kind, as the comparison of operations expects. An
    // embed cannot be divided and is copied entire.
    if (op.kind != Op::Kind::insert)
        part.count = to - from;
    else if (!op.embed.is_null())
        part.embed = op.embed;
    else
        part.text = op.text.mid(from, to - from);
    return part;
}

// Where a slice [start, end) of all lengths begins and ends: operation and offset in it. A cut
// between the halves of a surrogate pair moves past the pair.
struct Span {
    std::size_t first = 0;
    qsizetype firstOffset = 0;
    std::size_t last = 0;  // the end: operations before it whole, then lastOffset of it
    qsizetype lastOffset = 0;
};

// Turns a position into an operation index and an offset, with the end of one operation written as
// offset 0 of the next. In a text of "a", a surrogate pair and "b", position 2 falls inside the
// pair and becomes 3. Both ends of a slice use this rule, so neighbouring slices neither lose nor
// repeat the pair.
std::pair<std::size_t, qsizetype> cut(const detail::Node *root, qsizetype position) {
    const detail::Seek found = detail::seek(root, position, Measure::all);
    if (found.index >= detail::operationsIn(root))
        return {found.index, 0};
    const Op &op = detail::operationAt(root, found.index);
    qsizetype offset = position - found.before;
    if (offset > 0 && op.kind == Op::Kind::insert && op.embed.is_null() &&
        op.text[offset - 1].isHighSurrogate())
        ++offset;
    // Also catches a text that ends in a lone high surrogate, where the step above has moved the
    // offset past the end.
    if (offset >= op.length())
        return {found.index + 1, 0};
    return {found.index, offset};
}

std::optional<Span> spanOf(const detail::Node *root, qsizetype start, qsizetype end) {
    if (!root || start >= end)
        return std::nullopt;
    Span span;
    std::tie(span.first, span.firstOffset) = cut(root, std::max<qsizetype>(start, 0));
    std::tie(span.last, span.lastOffset) = cut(root, end);
    // The ends can meet after cutting: a range that covers only the second half of a surrogate
    // pair starts and stops behind the pair. A start beyond the last operation ends here too.
    if (span.first > span.last || (span.first == span.last && span.firstOffset >= span.lastOffset))
        return std::nullopt;
    return span;
}

// Pushes the operations of [start, end) of a tree, sharing long runs.
void appendSlice(Builder &builder, const detail::Node *root, qsizetype start, qsizetype end) {
    const auto span = spanOf(root, start, end);
    if (!span)
        return;
    // Both cuts lie in one operation, so a single piece is the whole slice; the steps below would
    // push its tail and its head separately.
    if (span->first == span->last) {
        const Op &op = detail::operationAt(root, span->first);
        builder.push(piece(op, span->firstOffset, span->lastOffset));
        return;
    }
    // The first index to be taken whole. For operations of lengths 3, 4 and 5, the slice [1, 9)
    // pushes 2 of the first, shares the second, and pushes 2 of the third.
    std::size_t whole = span->first;
    if (span->firstOffset > 0) {
        const Op &op = detail::operationAt(root, span->first);
        builder.push(piece(op, span->firstOffset, op.length()));
        ++whole;
    }
    builder.appendRange(root, whole, span->last);
    if (span->lastOffset > 0)
        builder.push(piece(detail::operationAt(root, span->last), 0, span->lastOffset));
}

// Calls visit(piece) for each piece of [start, end) of a tree.
template <class Visit>
void eachPiece(const detail::Node *root, qsizetype start, qsizetype end, Visit visit) {
    const auto span = spanOf(root, start, end);
    if (!span)
        return;
    // Keeps the current leaf at hand, so the tree is searched again only when the index leaves
    // that leaf.
    detail::LeafSpan leaf = detail::leafHolding(root, span->first);
    // The last operation is visited only if some of it is inside. With lastOffset 0 its index may
    // be one past the end of the tree.
    const std::size_t stop = span->lastOffset > 0 ? span->last + 1 : span->last;
    for (std::size_t index = span->first; index < stop; ++index) {
        if (index == leaf.end)
            leaf = detail::leafHolding(root, index);
        const Op &op = leaf.ops[index - leaf.start];
        const qsizetype from = index == span->first ? span->firstOffset : 0;
        const qsizetype to = index == span->last ? span->lastOffset : op.length();
        visit(piece(op, from, to));
    }
}

}  // namespace

// Every operation goes through the same Builder step as push(), so a list given at once and one
// grown step by step are built alike.
Delta::Delta(std::vector<Op> ops) {
    Builder builder;
    for (Op &op : ops)
        builder.push(std::move(op));
    *this = finished(builder);
}

// Copying shares the tree and adds a hold, so its cost does not grow with the number of
// operations.
Delta::Delta(const Delta &other) noexcept
    : root_(other.root_) {
    if (root_)
        detail::holdNode(root_);
}

Delta &Delta::operator=(const Delta &other) noexcept {
    // The new root is held before the old one is dropped. In a self-assignment the other order
    // could release the tree that is about to be kept.
    if (other.root_)
        detail::holdNode(other.root_);
    detail::dropNode(std::exchange(root_, other.root_));
    return *this;
}

// The source is left with a null root, that is, as an empty delta.
Delta &Delta::operator=(Delta &&other) noexcept {
    if (this != &other)
        detail::dropNode(std::exchange(root_, std::exchange(other.root_, nullptr)));
    return *this;
}

Delta::~Delta() {
    detail::dropNode(root_);
}

// Keep the delta alive and unchanged while the range is in use.
OpRange Delta::ops() const {
    return {root_, detail::operationsIn(root_)};
}

const Op &OpRange::operator[](std::size_t index) const {
    return detail::operationAt(root_, index);
}

// Compares the operations, not their effect: an additional plain retain at the end makes two
// deltas unequal. Copies that share a root are equal without a walk.
bool operator==(const Delta &a, const Delta &b) {
    if (a.root_ == b.root_)
        return true;
    const OpRange left = a.ops();
    const OpRange right = b.ops();
    // The sizes come first because this form of std::equal does not know where the right side
    // ends.
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin());
}

Delta &Delta::insert(const QString &text, Json attributes) {
    Op op;
    op.text = text;
    op.attributes = normalisedAttributes(std::move(attributes));
    return push(std::move(op));
}

Delta &Delta::insertEmbed(Json embed, Json attributes) {
    // The same shape that reading JSON demands, checked before the delta is touched.
    if (!embed.is_object() || embed.size() != 1)
        throw DeltaFormatError("An embed is an object with one entry");
    Op op;
    op.embed = std::move(embed);
    op.attributes = normalisedAttributes(std::move(attributes));
    return push(std::move(op));
}

Delta &Delta::retain(qsizetype count, Json attributes) {
    return push(retainOp(count, std::move(attributes)));
}

Delta &Delta::remove(qsizetype count) {
    return push(removeOp(count));
}

// Moves this delta's own hold into the Builder instead of adding one. Until finish() hands back
// the new tree, root_ is null.
Delta &Delta::push(Op op) {
    Builder builder(Ref(std::exchange(root_, nullptr)));
    builder.push(std::move(op));
    root_ = builder.finish().release();
    return *this;
}

// Drops a last retain without attributes: what follows the last operation is kept anyway, so it
// says nothing. One with attributes stays, since it formats.
void Delta::chopTrailingRetain() {
    if (!root_)
        return;
    const Op &last = detail::lastOperation(root_);
    if (last.kind == Op::Kind::retain && last.attributes.is_null()) {
        // Read first, because the next statement sets root_ to null.
        const std::size_t count = detail::operationsIn(root_);
        root_ = detail::prefix(Ref(std::exchange(root_, nullptr)), count - 1).release();
    }
}

// The three lengths are read from the sums stored at the root, without a walk. Inserting "ab",
// retaining 3 and deleting 4 gives 9 here, 7 for the base and 5 for the target.
qsizetype Delta::length() const {
    return root_ ? detail::measureOf(root_->sums, Measure::all) : 0;
}

qsizetype Delta::baseLength() const {
    return root_ ? detail::measureOf(root_->sums, Measure::base) : 0;
}

qsizetype Delta::targetLength() const {
    return root_ ? detail::measureOf(root_->sums, Measure::target) : 0;
}

qsizetype Delta::insertedLength() const {
    return root_ ? root_->sums.inserted : 0;
}

// The empty delta counts as a document.
bool Delta::isDocument() const {
    return !root_ || (root_->sums.retained == 0 && root_->sums.removed == 0);
}

// Adds a newline unless the last operation is a text that ends in one, so an empty delta becomes
// "\n" and a closing embed gets a newline after it. The added newline carries no attributes.
Delta &Delta::ensureFinalNewline() {
    if (root_) {
        const Op &last = detail::lastOperation(root_);
        if (last.kind == Op::Kind::insert && last.embed.is_null() && last.text.endsWith(u'\n'))
            return *this;
    }
    return insert(QStringLiteral("\n"));
}

Delta Delta::replacing(qsizetype index, qsizetype length, const Delta &with) {
    Builder builder;
    builder.push(retainOp(index));
    builder.push(removeOp(length));
    builder.append(Ref::share(with.root_));
    // `with` may itself end in a plain retain.
    builder.chopTrailingRetain();
    return finished(builder);
}

Delta Delta::formatting(qsizetype index, qsizetype length, Json attributes) {
    return Delta().retain(index).retain(length, std::move(attributes));
}

// Merges two changes into one that acts like this followed by `other`. The other's retains and
// deletes are measured on the output of this one. Inserting "abc", composed with retain 1 and
// delete 1, gives an insert of "ac". The loop runs until both are used up, so an iterator that has
// ended must read as an endless plain retain.
Delta Delta::compose(const Delta &other) const {
    detail::OpIterator thisIter(root_);
    detail::OpIterator otherIter(other.root_);
    Builder result;
    while (thisIter.hasNext() || otherIter.hasNext()) {
        // New content of the other consumes nothing of this one. It is taken first, and so lands
        // ahead of a delete of this one at the same place.
        if (otherIter.peekKind() == Op::Kind::insert) {
            result.push(otherIter.next());
            continue;
        }
        // The other never saw what this one deleted, so the delete passes through without using up
        // any of the other.
        if (thisIter.peekKind() == Op::Kind::remove) {
            result.push(thisIter.next());
            continue;
        }
        // A plain retain of the other keeps this one's operations as they are: whole ones are
        // taken in one go, shared where they are many.
        if (otherIter.peekPlainRetain() && thisIter.offset() == 0 && thisIter.hasNext()) {
            // The target position where the other's retain ends. If it retains 10 over inserts of
            // 4, 4 and 4, the first two are taken whole (8) and the remaining 2 are cut from the
            // third by the steps below.
            const qsizetype goal = saturatedSum(thisIter.targetBefore(), otherIter.peekLength());
            const detail::Seek end = detail::seek(root_, goal, Measure::target);
            // (Lengths that saturated near Delta::infinity can say nothing was taken.)
            const qsizetype taken = end.before - thisIter.targetBefore();
            // Without a whole operation to take, this path would make no progress, so the
            // piecewise path does the work.
            if (end.index > thisIter.index() && taken > 0) {
                result.appendRange(root_, thisIter.index(), end.index);
                thisIter.jumpTo(end.index, end.before);
                if (otherIter.hasNext())
                    otherIter.next(taken);
                continue;
            }
        }
        const qsizetype length = std::min(thisIter.peekLength(), otherIter.peekLength());
        const Op thisOp = thisIter.next(length);
        // The other advances by what was really taken from this one, which keeps the two in step.
        const Op otherOp = otherIter.next(thisOp.length());
        if (otherOp.kind == Op::Kind::retain) {
            if (otherOp.attributes.is_null()) {
                result.push(thisOp);
            } else {
                Op composed = thisOp;
                // A null attribute is kept only over a retain, where it must still strip
                // formatting from the base. On an insert the attribute is simply left out.
                composed.attributes = composeAttributes(thisOp.attributes, otherOp.attributes,
                                                        thisOp.kind == Op::Kind::retain);
                result.push(std::move(composed));
            }
        } else if (otherOp.kind == Op::Kind::remove && thisOp.kind == Op::Kind::retain) {
            // Content that this one only retained belongs to the base, so its deletion must stay
            // in the result.
            result.push(otherOp);
        }
        // An insert of this one deleted by the other: both vanish.
    }
    result.chopTrailingRetain();
    return finished(result);
}

// Builds the change that undoes this one; `base` must be the document this one applies to, as
// deleted content and old attributes are read from it. For base "abcd" and retain 1, delete 2,
// insert "X", the result is retain 1, insert "bc", delete 1.
Delta Delta::invert(const Delta &base) const {
    Builder inverted;
    qsizetype baseIndex = 0;
    for (const Op &op : ops()) {
        if (op.kind == Op::Kind::insert) {
            // baseIndex stays put, since inserted content has no place in the base.
            inverted.push(removeOp(op.length()));
        } else if (op.kind == Op::Kind::retain && op.attributes.is_null()) {
            inverted.push(retainOp(op.count));
            baseIndex = saturatedSum(baseIndex, op.count);
        } else {
            const qsizetype end = saturatedSum(baseIndex, op.count);
            if (op.kind == Op::Kind::remove) {
                appendSlice(inverted, base.root_, baseIndex, end);
            } else {
                // A formatted stretch can cover base operations with different attributes, so each
                // piece gets a retain of its own with its own old values.
                eachPiece(base.root_, baseIndex, end, [&](const Op &baseOp) {
                    inverted.push(retainOp(baseOp.length(),
                                           invertAttributes(op.attributes, baseOp.attributes)));
                });
            }
            baseIndex = end;
        }
    }
    inverted.chopTrailingRetain();
    return finished(inverted);
}

// Positions count the lengths of all kinds, deletes included. A negative start is read as 0, and a
// range that holds nothing gives an empty delta.
Delta Delta::slice(qsizetype start, qsizetype end) const {
    Builder result;
    appendSlice(result, root_, start, end);
    return finished(result);
}

Delta Delta::concat(const Delta &other) const {
    Builder result = continuing(*this);
    result.append(Ref::share(other.root_));
    return finished(result);
}

// Retains and deletes contribute nothing, and each embed is represented by a single character.
QString Delta::plainText() const {
    QString text;
    for (const Op &op : ops())
        if (op.kind == Op::Kind::insert)
            text += op.embed.is_null() ? op.text : QString(QChar(embedCharacter));
    return text;
}

// `embedText` may return a text of any length, so positions in this result need not match offsets
// in the delta.
QString Delta::plainText(const std::function<QString(const Json &)> &embedText) const {
    QString text;
    for (const Op &op : ops())
        if (op.kind == Op::Kind::insert)
            text += op.embed.is_null() ? op.text : embedText(op.embed.get());
    return text;
}

void Delta::eachInsert(const std::function<bool(const Op &, qsizetype)> &visit) const {
    qsizetype offset = 0;
    for (const Op &op : ops()) {
        if (op.kind != Op::Kind::insert)
            continue;
        if (!visit(op, offset))
            return;
        // Counts inserted content only; retains and deletes in between do not move the offset. A
        // visitor that returns false ends the walk.
        offset += op.length();
    }
}

// Splits a document at its newlines. A line's attributes are those of the operation holding its
// newline, and the newline is not part of the line passed on. Inserting "ab\ncd" visits "ab" with
// that operation's attributes and index 0, then "cd" with none and index 1.
void Delta::eachLine(
    const std::function<bool(const Delta &, const Json &, qsizetype)> &visit) const {
    Delta line;
    qsizetype index = 0;
    // Visitors get an object even where the attributes are null, so they can look up keys without
    // a test.
    static const Json none = Json::object();
    for (const Op &piece : ops()) {
        // At the first retain or delete the walk stops, and a line begun but not finished is not
        // visited.
        if (piece.kind != Op::Kind::insert)
            return;
        qsizetype from = 0;
        while (true) {
            // An embed holds no newline, so -1 sends it whole into the current line.
            const qsizetype newline = piece.embed.is_null() ? piece.text.indexOf(u'\n', from) : -1;
            if (newline < 0) {
                Op rest = piece;
                if (piece.embed.is_null())
                    rest.text = piece.text.mid(from);
                if (rest.length() > 0)
                    line.push(std::move(rest));
                break;
            }
            // Two newlines in a row leave nothing between them, and the visitor gets an empty
            // line.
            if (newline > from) {
                Op before = piece;
                before.text = piece.text.mid(from, newline - from);
                line.push(std::move(before));
            }
            if (!visit(line, piece.attributes.is_null() ? none : piece.attributes.get(), index))
                return;
            ++index;
            line = Delta();
            from = newline + 1;
        }
    }
    // Only content after the last newline makes a further line: "a\n" is visited once, and an
    // empty delta not at all.
    if (line.length() > 0)
        visit(line, none, index);
}

// Finds the operation at an offset and the offset within it, or a default Leaf outside [0,
// length()). The pointer leads into the tree, so it must not be used after the delta changes or
// goes away.
Delta::Leaf Delta::leafAt(qsizetype offset) const {
    if (offset < 0 || offset >= length())
        return {};
    const detail::Seek found = detail::seek(root_, offset, Measure::all);
    if (found.index >= detail::operationsIn(root_))
        return {};
    return {&detail::operationAt(root_, found.index), offset - found.before};
}

Delta Delta::fromJson(const Json &json, Shapes shapes) {
    const Json *list = &json;
    // Where only a list is allowed, an object skips this step and is refused by the array check
    // below.
    if (json.is_object() && shapes == Shapes::listOrObject) {
        const auto ops = json.find("ops");
        if (ops == json.end())
            malformed("an object without \"ops\"");
        list = &*ops;
    }
    if (!list->is_array())
        malformed("neither a list of operations nor an object with \"ops\"");
    Builder builder;
    // The first malformed operation throws, so no partly read delta is returned.
    for (const Json &op : *list)
        builder.push(readOp(op));
    return finished(builder);
}

// Writes the bare list, without an object around it, which fromJson accepts under either setting
// of `shapes`. Attributes appear only where there are some.
Json Delta::toJson() const {
    Json list = Json::array();
    for (const Op &op : ops()) {
        Json json = Json::object();
        switch (op.kind) {
        case Op::Kind::insert:
            json["insert"] = op.embed.is_null() ? Json(op.text.toStdString()) : op.embed.get();
            break;
        case Op::Kind::retain:
            json["retain"] = op.count;
            break;
        case Op::Kind::remove:
            json["delete"] = op.count;
            break;
        }
        if (!op.attributes.is_null())
            json["attributes"] = op.attributes.get();
        list.push_back(std::move(json));
    }
    return list;
}

}  // namespace delta
