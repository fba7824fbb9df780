#pragma once

// Delta documents and changes: a list of operations (insert text or an embed, retain, delete),
// each with optional attributes. A document holds inserts only. Lengths count UTF-16 code units,
// as QString does; an embed counts 1. Operations are kept normalised: neighbours of one kind
// with equal attributes merge, an insert goes before an adjacent delete, and empty operations
// vanish.
//
// Copies share their operations: a Delta holds a tree of them whose unchanged parts stay
// shared when a change is composed into it, so a small change costs little however long the
// document. A Delta is a value; copies on other threads are safe as long as each is used by one.
//
//   Delta doc = Delta().insert("Hello").insert("\n", {{"header", 1}});
//   Delta change = Delta().retain(5).insert("!");
//   doc.compose(change);          // "Hello!\n"
//   change.invert(doc);           // the change that takes "Hello!\n" back to doc

#include <QString>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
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
        : box_(value.is_null() ? nullptr : new Box{{1}, std::move(value)}) {}
    SharedJson(const SharedJson &other) noexcept
        : box_(other.box_) {
        if (box_)
            box_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedJson(SharedJson &&other) noexcept
        : box_(std::exchange(other.box_, nullptr)) {}
    SharedJson &operator=(SharedJson other) noexcept {
        std::swap(box_, other.box_);
        return *this;
    }
    ~SharedJson() {
        if (box_ && box_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete box_;
    }

    bool is_null() const { return !box_; }
    const Json &get() const {
        static const Json null;
        return box_ ? box_->value : null;
    }
    operator const Json &() const { return get(); }

    friend bool operator==(const SharedJson &a, const SharedJson &b) {
        return a.box_ == b.box_ || sameJson(a.get(), b.get());
    }

private:
    // One pointer rather than a shared_ptr's two: operations are copied and stored by the
    // thousand.
    struct Box {
        std::atomic<int> refs;
        const Json value;
    };
    Box *box_ = nullptr;
};

struct Op {
    enum class Kind : std::uint8_t { insert, retain, remove };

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
    return &a.get() == &b.get() || sameAttributes(a.get(), b.get());
}

class Delta;

namespace detail {
struct Node;
struct DeltaAccess;
// The operations of one leaf of a Delta's tree: those at [start, end) lie at ops[0, end - start).
struct LeafSpan {
    const Op *ops = nullptr;
    std::size_t start = 0;
    std::size_t end = 0;
};
// The leaf that holds operation `index`; an empty span at `index` past the end.
LeafSpan leafHolding(const Node *root, std::size_t index);
}  // namespace detail

// A Delta's operations in order, read-only. Valid while the Delta lives unchanged. Walking it
// is as cheap as walking a vector; operator[] takes O(log n).
class OpRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Op;
        using difference_type = std::ptrdiff_t;
        using pointer = const Op *;
        using reference = const Op &;

        iterator() = default;
        reference operator*() const { return span_.ops[index_ - span_.start]; }
        pointer operator->() const { return &**this; }
        iterator &operator++() {
            if (++index_ == span_.end)
                span_ = detail::leafHolding(root_, index_);
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const iterator &a, const iterator &b) {
            return a.index_ == b.index_;
        }

    private:
        friend class OpRange;
        iterator(const detail::Node *root, std::size_t index)
            : root_(root)
            , index_(index)
            , span_(detail::leafHolding(root, index)) {}

        const detail::Node *root_ = nullptr;
        std::size_t index_ = 0;
        detail::LeafSpan span_;
    };
    using const_iterator = iterator;
    using value_type = Op;
    using size_type = std::size_t;

    iterator begin() const { return {root_, 0}; }
    iterator end() const { return {root_, size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Op &operator[](std::size_t index) const;
    const Op &front() const { return (*this)[0]; }
    const Op &back() const { return (*this)[size_ - 1]; }

private:
    friend class Delta;
    OpRange(const detail::Node *root, std::size_t size)
        : root_(root)
        , size_(size) {}

    const detail::Node *root_;
    std::size_t size_;
};

class Delta {
public:
    static constexpr qsizetype infinity = std::numeric_limits<qsizetype>::max();
    // Stands for an embed in plain text.
    static constexpr char16_t embedCharacter = u'\uFFFC';

    Delta() = default;
    explicit Delta(std::vector<Op> ops);
    Delta(const Delta &other) noexcept;
    Delta(Delta &&other) noexcept
        : root_(std::exchange(other.root_, nullptr)) {}
    Delta &operator=(const Delta &other) noexcept;
    Delta &operator=(Delta &&other) noexcept;
    ~Delta();

    Delta &insert(const QString &text, Json attributes = nullptr);
    Delta &insertEmbed(Json embed, Json attributes = nullptr);
    Delta &retain(qsizetype count, Json attributes = nullptr);
    Delta &remove(qsizetype count);
    // Appends an operation, merging it into the last one where they are alike.
    Delta &push(Op op);

    OpRange ops() const;
    bool empty() const { return root_ == nullptr; }
    // Of all operations. Lengths are kept with the operations: these take no time.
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

    friend bool operator==(const Delta &a, const Delta &b);

    // Drops a trailing retain without attributes: it changes nothing.
    void chopTrailingRetain();

private:
    friend struct detail::DeltaAccess;
    detail::Node *root_ = nullptr;  // owned; null when empty
};

// Attributes after applying `changes` to `base`: a null value removes the key. With
// keepNull, null values stay (composing two changes).
Json composeAttributes(const Json &base, const Json &changes, bool keepNull);
// The attributes that undo `changes` on `base`.
Json invertAttributes(const Json &changes, const Json &base);

}  // namespace delta
