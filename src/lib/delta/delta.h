#pragma once

// Delta documents and changes: a list of operations (insert text or an embed, retain, delete),
// each with optional attributes. A document holds inserts only. Lengths count UTF-16 code units,
// as QString does; an embed counts 1. Operations are kept normalised: neighbours of one kind
// with equal attributes merge, and empty operations vanish.
//
//   Delta doc = Delta().insert("Hello").insert("\n", {{"header", 1}});
//   Delta change = Delta().retain(5).insert("!");
//   doc.compose(change);          // "Hello!\n"
//   change.invert(doc);           // the change that takes "Hello!\n" back to doc

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace delta {

using Json = nlohmann::ordered_json;

// Embeds and attributes nest at most this deep; deeper ones are refused as malformed, before
// recursive JSON code (comparison, writing) could exhaust the stack on them.
inline constexpr int maxValueNesting = 100;

// A Delta's JSON that cannot be read.
class DeltaFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether two JSON values are one value: objects hold the same entries in any order, at every
// depth; lists hold equal elements in the same order.
bool sameJson(const Json &a, const Json &b);

// An immutable JSON value shared between copies (attributes, embeds): copying an operation
// copies a pointer. Reads as the value, or as null when there is none.
class SharedJson {
public:
    SharedJson() = default;
    SharedJson(std::nullptr_t) {}
    SharedJson(Json value)
        : value_(value.is_null() ? nullptr : std::make_shared<const Json>(std::move(value))) {}

    bool is_null() const { return !value_; }
    const Json &get() const {
        static const Json null;
        return value_ ? *value_ : null;
    }
    operator const Json &() const { return get(); }

    friend bool operator==(const SharedJson &a, const SharedJson &b) {
        return a.value_ == b.value_ || sameJson(a.get(), b.get());
    }

private:
    std::shared_ptr<const Json> value_;
};

struct Op {
    enum class Kind { insert, retain, remove };

    Kind kind = Kind::insert;
    QString text;           // an insert of text
    SharedJson embed;       // an insert of an embed: an object with one entry; else null
    qsizetype count = 0;    // a retain or a delete
    SharedJson attributes;  // an object, or null for none

    bool isInsert() const { return kind == Kind::insert; }
    bool isEmbed() const { return kind == Kind::insert && !embed.is_null(); }
    // The kind of an embed: the key of its one entry. Empty for anything else.
    std::string embedType() const { return isEmbed() ? embed.get().begin().key() : std::string(); }
    qsizetype length() const {
        if (kind != Kind::insert)
            return count;
        return embed.is_null() ? text.size() : 1;
    }

    // Attributes and embeds compare as sameJson does: key order does not matter.
    friend bool operator==(const Op &a, const Op &b);
};

// Whether two attribute objects (or nulls) hold the same entries, in any order.
bool sameAttributes(const Json &a, const Json &b);
inline bool sameAttributes(const SharedJson &a, const SharedJson &b) {
    return a == b || sameAttributes(a.get(), b.get());
}

class Delta {
public:
    static constexpr qsizetype infinity = std::numeric_limits<qsizetype>::max();
    // Stands for an embed in plain text.
    static constexpr char16_t embedCharacter = u'\uFFFC';

    Delta() = default;
    explicit Delta(std::vector<Op> ops);

    Delta &insert(const QString &text, Json attributes = nullptr);
    Delta &insertEmbed(Json embed, Json attributes = nullptr);
    Delta &retain(qsizetype count, Json attributes = nullptr);
    Delta &remove(qsizetype count);
    // Appends an operation, merging it into the last one where they are alike.
    Delta &push(Op op);

    const std::vector<Op> &ops() const { return ops_; }
    bool empty() const { return ops_.empty(); }
    // Of all operations.
    qsizetype length() const;
    // The length of the document this change applies to (retains and deletes).
    qsizetype baseLength() const;
    // The length after applying (inserts and retains).
    qsizetype targetLength() const;
    // The length of the inserts alone: what pasting this change adds.
    qsizetype insertedLength() const;

    // The document of one empty line: [{"insert":"\n"}].
    static Delta emptyDocument() { return Delta().insert(QStringLiteral("\n")); }
    // Whether this holds inserts only.
    bool isDocument() const;
    // Makes the last insert end a line: a line feed without attributes is appended unless the
    // last operation is text ending in one. It merges into plain text and stands alone after
    // an embed or formatted text; an empty delta becomes emptyDocument().
    Delta &ensureFinalNewline();

    // The change that replaces `length` characters at `index` with `with`.
    static Delta replacing(qsizetype index, qsizetype length, const Delta &with);
    // The change that sets attributes on a range; a null value removes its key.
    static Delta formatting(qsizetype index, qsizetype length, Json attributes);

    // This document or change followed by `other`: (a.compose(b)) applied equals b after a.
    Delta compose(const Delta &other) const;
    // The change that takes compose(base) back to base.
    Delta invert(const Delta &base) const;
    // The operations between two offsets.
    Delta slice(qsizetype start, qsizetype end = infinity) const;
    Delta concat(const Delta &other) const;

    // The text of a document, each embed as embedCharacter.
    QString plainText() const;
    // The text of a document, each embed as embedText(embed) says.
    QString plainText(const std::function<QString(const Json &embed)> &embedText) const;
    // Calls visit(insert, offset) for every insert in order; offsets count inserts only. Stops
    // when visit answers false.
    void eachInsert(const std::function<bool(const Op &insert, qsizetype offset)> &visit) const;
    // Calls visit(line, line attributes, index) for every line of a document ("\n" ends a line;
    // its attributes are the line's). Stops when visit answers false.
    void eachLine(const std::function<bool(const Delta &line, const Json &attributes,
                                           qsizetype index)> &visit) const;

    // The operation that holds `offset` of a document, and the offset inside it; an offset at
    // the end of an operation belongs to the next one. None past the end.
    struct Leaf {
        const Op *op = nullptr;
        qsizetype offset = 0;
    };
    Leaf leafAt(qsizetype offset) const;

    // The stored shapes a reader accepts: a list of operations, or also an object with "ops".
    enum class Shapes { listOrObject, listOnly };
    // Fail with DeltaFormatError on anything else.
    static Delta fromJson(const Json &json, Shapes shapes = Shapes::listOrObject);
    static Delta fromJsonText(std::string_view text, Shapes shapes = Shapes::listOrObject);
    // None for text that cannot be read.
    static std::optional<Delta> tryFromJsonText(std::string_view text,
                                                Shapes shapes = Shapes::listOrObject);
    // A list of operations, keys in the order insert/retain/delete, attributes.
    Json toJson() const;
    std::string toJsonText() const;

    friend bool operator==(const Delta &, const Delta &) = default;

    // Drops a trailing retain without attributes: it changes nothing.
    void chopTrailingRetain() {
        if (!ops_.empty() && ops_.back().kind == Op::Kind::retain &&
            ops_.back().attributes.is_null())
            ops_.pop_back();
    }

private:
    friend class OpIterator;
    std::vector<Op> ops_;
};

// Walks a Delta's operations, taking pieces of a given length.
class OpIterator {
public:
    explicit OpIterator(const std::vector<Op> &ops)
        : ops_(ops) {}

    bool hasNext() const { return peekLength() < Delta::infinity; }
    qsizetype peekLength() const;
    Op::Kind peekKind() const;  // retain past the end
    // The next piece, at most `length` long (never splitting a surrogate pair).
    Op next(qsizetype length = Delta::infinity);
    // Appends what is left to `target` in normal form, copying whole operations where the
    // target's end cannot change them.
    void appendRest(Delta &target);
    // Moves past whole operations.
    void skip(std::size_t operations);

private:
    const std::vector<Op> &ops_;
    std::size_t index_ = 0;
    qsizetype offset_ = 0;
};

// Attributes after applying `changes` to `base`: a null value removes the key. With
// keepNull, null values stay (composing two changes).
Json composeAttributes(const Json &base, const Json &changes, bool keepNull);
// The attributes that undo `changes` on `base`.
Json invertAttributes(const Json &changes, const Json &base);

}  // namespace delta
