#include "lib/delta/delta.h"

#include <algorithm>

namespace delta {
namespace {

bool noAttributes(const Json &attributes) {
    return attributes.is_null() || (attributes.is_object() && attributes.empty());
}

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

qsizetype readCount(const Json &value, const char *key) {
    if (!value.is_number_integer())
        malformed(std::string("\"") + key + "\" is not an integer");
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
    if (!value.is_structured())
        return false;
    if (limit <= 0)
        return true;
    for (const Json &child : value)
        if (nestsDeeperThan(child, limit - 1))
            return true;
    return false;
}

Op readOp(const Json &json) {
    if (!json.is_object())
        malformed("an operation is not an object");
    Op op;
    int kinds = 0;
    if (const auto insert = json.find("insert"); insert != json.end()) {
        ++kinds;
        op.kind = Op::Kind::insert;
        if (insert->is_string()) {
            const auto &text = insert->get_ref<const std::string &>();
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
        if (op.kind == Op::Kind::remove && !noAttributes(*attributes))
            malformed("a delete has no attributes");
        op.attributes = normalisedAttributes(*attributes);
    }
    return op;
}

bool isHighSurrogate(QChar c) {
    return c.isHighSurrogate();
}

}  // namespace

// ---- Attributes ----------------------------------------------------------------------------

// nlohmann's == on ordered_json compares objects entry by entry in order; one value may be
// written with its keys in any order.
bool sameJson(const Json &a, const Json &b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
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
        for (std::size_t index = 0; index < a.size(); ++index)
            if (!sameJson(a[index], b[index]))
                return false;
        return true;
    }
    return a == b;
}

bool sameAttributes(const Json &a, const Json &b) {
    if (a.is_null() || b.is_null())
        return a.is_null() && b.is_null();
    return sameJson(a, b);
}

bool operator==(const Op &a, const Op &b) {
    return a.kind == b.kind && a.text == b.text && a.embed == b.embed && a.count == b.count &&
           sameAttributes(a.attributes, b.attributes);
}

Json composeAttributes(const Json &base, const Json &changes, bool keepNull) {
    Json result = Json::object();
    if (changes.is_object())
        for (const auto &[key, value] : changes.items())
            if (keepNull || !value.is_null())
                result[key] = value;
    if (base.is_object())
        for (const auto &[key, value] : base.items())
            if (!changes.is_object() || !changes.contains(key))
                result[key] = value;
    return normalisedAttributes(std::move(result));
}

Json invertAttributes(const Json &changes, const Json &base) {
    Json result = Json::object();
    if (base.is_object() && changes.is_object())
        for (const auto &[key, value] : base.items())
            if (changes.contains(key) && !sameJson(changes.at(key), value))
                result[key] = value;
    if (changes.is_object())
        for (const auto &[key, value] : changes.items())
            if ((!base.is_object() || !base.contains(key)) && !value.is_null())
                result[key] = nullptr;
    return normalisedAttributes(std::move(result));
}

// ---- Iterator ------------------------------------------------------------------------------

qsizetype OpIterator::peekLength() const {
    if (index_ >= ops_.size())
        return Delta::infinity;
    return ops_[index_].length() - offset_;
}

Op::Kind OpIterator::peekKind() const {
    return index_ < ops_.size() ? ops_[index_].kind : Op::Kind::retain;
}

Op OpIterator::next(qsizetype length) {
    // Past the end, a change keeps the rest of the document as it is.
    if (index_ >= ops_.size())
        return retainOp(length);
    const Op &op = ops_[index_];
    const qsizetype start = offset_;
    const qsizetype remaining = op.length() - start;
    if (length >= remaining) {
        length = remaining;
        ++index_;
        offset_ = 0;
    } else {
        // A cut between the two halves of a surrogate pair moves past the pair.
        if (op.kind == Op::Kind::insert && op.embed.is_null() &&
            isHighSurrogate(op.text[start + length - 1]))
            ++length;
        offset_ += length;
        if (offset_ >= op.length()) {
            ++index_;
            offset_ = 0;
        }
    }
    Op piece;
    piece.kind = op.kind;
    piece.attributes = op.attributes;
    if (op.kind != Op::Kind::insert)
        piece.count = length;
    else if (!op.embed.is_null())
        piece.embed = op.embed;
    else
        piece.text = op.text.mid(start, length);
    return piece;
}

void OpIterator::skip(std::size_t operations) {
    index_ = std::min(ops_.size(), index_ + operations);
    offset_ = 0;
}

void OpIterator::appendRest(Delta &target) {
    // Operations are pushed one by one while they merge or move in front of a delete the
    // target ends with; once one stays last, the rest follows it in normal form already.
    while (index_ < ops_.size()) {
        const Op::Kind kind = peekKind();
        target.push(next());
        if (target.ops_.back().kind == kind)
            break;
    }
    target.ops_.insert(target.ops_.end(), ops_.begin() + std::ptrdiff_t(index_), ops_.end());
    index_ = ops_.size();
}

// ---- Delta ---------------------------------------------------------------------------------

Delta::Delta(std::vector<Op> ops) {
    ops_.reserve(ops.size());
    for (Op &op : ops)
        push(std::move(op));
}

Delta &Delta::insert(const QString &text, Json attributes) {
    Op op;
    op.text = text;
    op.attributes = normalisedAttributes(std::move(attributes));
    return push(std::move(op));
}

Delta &Delta::insertEmbed(Json embed, Json attributes) {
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

Delta &Delta::push(Op op) {
    if (!op.attributes.is_null() && op.attributes.get().is_object() && op.attributes.get().empty())
        op.attributes = nullptr;
    if (op.length() <= 0)
        return *this;
    auto position = ops_.size();
    if (position > 0) {
        Op *last = &ops_[position - 1];
        if (op.kind == Op::Kind::remove && last->kind == Op::Kind::remove) {
            last->count += op.count;
            return *this;
        }
        // An insert goes before a delete at the same place: the same change, one form.
        if (last->kind == Op::Kind::remove && op.kind == Op::Kind::insert) {
            --position;
            if (position == 0) {
                ops_.insert(ops_.begin(), std::move(op));
                return *this;
            }
            last = &ops_[position - 1];
        }
        if (sameAttributes(op.attributes, last->attributes)) {
            if (op.kind == Op::Kind::insert && last->kind == Op::Kind::insert &&
                op.embed.is_null() && last->embed.is_null()) {
                last->text += op.text;
                return *this;
            }
            if (op.kind == Op::Kind::retain && last->kind == Op::Kind::retain) {
                last->count =
                    (last->count >= infinity - op.count) ? infinity : last->count + op.count;
                return *this;
            }
        }
    }
    ops_.insert(ops_.begin() + std::ptrdiff_t(position), std::move(op));
    return *this;
}

qsizetype Delta::length() const {
    qsizetype total = 0;
    for (const Op &op : ops_)
        total += op.length();
    return total;
}

qsizetype Delta::baseLength() const {
    qsizetype total = 0;
    for (const Op &op : ops_)
        if (op.kind != Op::Kind::insert)
            total += op.length();
    return total;
}

qsizetype Delta::targetLength() const {
    qsizetype total = 0;
    for (const Op &op : ops_)
        if (op.kind != Op::Kind::remove)
            total += op.length();
    return total;
}

qsizetype Delta::insertedLength() const {
    qsizetype total = 0;
    for (const Op &op : ops_)
        if (op.kind == Op::Kind::insert)
            total += op.length();
    return total;
}

bool Delta::isDocument() const {
    return std::all_of(ops_.begin(), ops_.end(), [](const Op &op) { return op.isInsert(); });
}

Delta &Delta::ensureFinalNewline() {
    if (!ops_.empty()) {
        const Op &last = ops_.back();
        if (last.kind == Op::Kind::insert && last.embed.is_null() && last.text.endsWith(u'\n'))
            return *this;
    }
    return insert(QStringLiteral("\n"));
}

Delta Delta::replacing(qsizetype index, qsizetype length, const Delta &with) {
    Delta change = Delta().retain(index).remove(length);
    for (const Op &op : with.ops_)
        change.push(op);
    change.chopTrailingRetain();
    return change;
}

Delta Delta::formatting(qsizetype index, qsizetype length, Json attributes) {
    return Delta().retain(index).retain(length, std::move(attributes));
}

namespace {
// Drops a trailing plain retain: it changes nothing.
Delta chop(Delta delta) {
    delta.chopTrailingRetain();
    return delta;
}
}  // namespace

Delta Delta::compose(const Delta &other) const {
    OpIterator thisIter(ops_);
    OpIterator otherIter(other.ops_);
    Delta result;
    result.ops_.reserve(ops_.size() + other.ops_.size());
    // A leading plain retain of the other keeps this one's inserts as they are: whole
    // operations, normalised already, copied in one go.
    if (!other.ops_.empty() && other.ops_.front().kind == Op::Kind::retain &&
        other.ops_.front().attributes.is_null()) {
        qsizetype firstLeft = other.ops_.front().count;
        std::size_t kept = 0;
        while (kept < ops_.size() && ops_[kept].kind == Op::Kind::insert &&
               ops_[kept].length() <= firstLeft) {
            firstLeft -= ops_[kept].length();
            ++kept;
        }
        result.ops_.assign(ops_.begin(), ops_.begin() + std::ptrdiff_t(kept));
        if (kept > 0)
            thisIter.skip(kept);
        if (other.ops_.front().count - firstLeft > 0)
            otherIter.next(other.ops_.front().count - firstLeft);
    }
    while (thisIter.hasNext() || otherIter.hasNext()) {
        if (otherIter.peekKind() == Op::Kind::insert) {
            result.push(otherIter.next());
        } else if (thisIter.peekKind() == Op::Kind::remove) {
            result.push(thisIter.next());
        } else {
            const qsizetype length = std::min(thisIter.peekLength(), otherIter.peekLength());
            const Op thisOp = thisIter.next(length);
            const Op otherOp = otherIter.next(thisOp.length());
            if (otherOp.kind == Op::Kind::retain) {
                Op composed = thisOp;
                if (!otherOp.attributes.is_null())
                    composed.attributes = composeAttributes(thisOp.attributes, otherOp.attributes,
                                                            thisOp.kind == Op::Kind::retain);
                result.push(std::move(composed));
                // Nothing more to change: the rest of this one stays as it is.
                if (!otherIter.hasNext()) {
                    thisIter.appendRest(result);
                    return chop(std::move(result));
                }
            } else if (otherOp.kind == Op::Kind::remove && thisOp.kind == Op::Kind::retain) {
                result.push(otherOp);
            }
            // An insert of this one deleted by the other: both vanish.
        }
    }
    return chop(std::move(result));
}

Delta Delta::invert(const Delta &base) const {
    Delta inverted;
    qsizetype baseIndex = 0;
    for (const Op &op : ops_) {
        if (op.kind == Op::Kind::insert) {
            inverted.remove(op.length());
        } else if (op.kind == Op::Kind::retain && op.attributes.is_null()) {
            inverted.retain(op.count);
            baseIndex += op.count;
        } else {
            const qsizetype length = op.count;
            const Delta removed = base.slice(baseIndex, baseIndex + length);
            for (const Op &baseOp : removed.ops_) {
                if (op.kind == Op::Kind::remove)
                    inverted.push(baseOp);
                else
                    inverted.retain(baseOp.length(),
                                    invertAttributes(op.attributes, baseOp.attributes));
            }
            baseIndex += length;
        }
    }
    return chop(std::move(inverted));
}

Delta Delta::slice(qsizetype start, qsizetype end) const {
    Delta result;
    OpIterator iter(ops_);
    qsizetype index = 0;
    while (index < end && iter.hasNext()) {
        Op piece;
        if (index < start) {
            piece = iter.next(start - index);
        } else {
            piece = iter.next(end - index);
            result.push(piece);
        }
        index += piece.length();
    }
    return result;
}

Delta Delta::concat(const Delta &other) const {
    Delta result = *this;
    for (const Op &op : other.ops_)
        result.push(op);
    return result;
}

QString Delta::plainText() const {
    QString text;
    for (const Op &op : ops_)
        if (op.kind == Op::Kind::insert)
            text += op.embed.is_null() ? op.text : QString(QChar(embedCharacter));
    return text;
}

QString Delta::plainText(const std::function<QString(const Json &)> &embedText) const {
    QString text;
    for (const Op &op : ops_)
        if (op.kind == Op::Kind::insert)
            text += op.embed.is_null() ? op.text : embedText(op.embed.get());
    return text;
}

void Delta::eachInsert(const std::function<bool(const Op &, qsizetype)> &visit) const {
    qsizetype offset = 0;
    for (const Op &op : ops_) {
        if (op.kind != Op::Kind::insert)
            continue;
        if (!visit(op, offset))
            return;
        offset += op.length();
    }
}

void Delta::eachLine(
    const std::function<bool(const Delta &, const Json &, qsizetype)> &visit) const {
    OpIterator iter(ops_);
    Delta line;
    qsizetype index = 0;
    static const Json none = Json::object();
    while (iter.hasNext()) {
        if (iter.peekKind() != Op::Kind::insert)
            return;
        const Op piece = iter.next();
        qsizetype from = 0;
        while (true) {
            const qsizetype newline = piece.embed.is_null() ? piece.text.indexOf(u'\n', from) : -1;
            if (newline < 0) {
                Op rest = piece;
                if (piece.embed.is_null())
                    rest.text = piece.text.mid(from);
                if (rest.length() > 0)
                    line.push(std::move(rest));
                break;
            }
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
    if (line.length() > 0)
        visit(line, none, index);
}

Delta::Leaf Delta::leafAt(qsizetype offset) const {
    if (offset < 0)
        return {};
    qsizetype start = 0;
    for (const Op &op : ops_) {
        const qsizetype length = op.length();
        if (offset < start + length)
            return {&op, offset - start};
        start += length;
    }
    return {};
}

Delta Delta::fromJson(const Json &json, Shapes shapes) {
    const Json *list = &json;
    if (json.is_object() && shapes == Shapes::listOrObject) {
        const auto ops = json.find("ops");
        if (ops == json.end())
            malformed("an object without \"ops\"");
        list = &*ops;
    }
    if (!list->is_array())
        malformed("neither a list of operations nor an object with \"ops\"");
    Delta delta;
    for (const Json &op : *list)
        delta.push(readOp(op));
    return delta;
}

Json Delta::toJson() const {
    Json list = Json::array();
    for (const Op &op : ops_) {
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
