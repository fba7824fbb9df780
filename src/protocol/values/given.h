#pragma once

#include <concepts>
#include <optional>
#include <utility>

namespace protocol {

// Marker for "given as absent" in copyWith: clears an optional field in the copy.
struct Absent {
    explicit constexpr Absent() = default;
};
inline constexpr Absent absent{};

// One field of a copyWith call: not given (keep the source's value), given as absent, or given a
// value. Records take their changes as a struct of these, so a call names only what changes:
//   node->copyWith({.title = QStringLiteral("x"), .ps = protocol::absent});
template <class T>
class Given {
public:
    Given() = default;
    Given(Absent)
        : given_(true) {}
    template <class U>
    requires std::constructible_from<T, U &&> &&(!std::same_as<std::remove_cvref_t<U>, Absent>)&&(
        !std::same_as<std::remove_cvref_t<U>, Given>)Given(U &&value)
        : value_(std::forward<U>(value))
        , given_(true) {}
    // An optional value: present gives the value, empty gives "absent".
    Given(std::optional<T> value)
        : value_(std::move(value))
        , given_(true) {}

    bool isGiven() const { return given_; }
    bool isAbsent() const { return given_ && !value_; }
    bool hasValue() const { return value_.has_value(); }
    const T &value() const { return *value_; }

    // A required field cannot be cleared: only a given value replaces the source's copy.
    T resolveRequired(const T &source) const;

    // An optional field: not given keeps a copy of the source's, absent clears, a value replaces.
    std::optional<T> resolveOptional(const std::optional<T> &source) const;

    // An optional field held as a pointer (records): absent gives null.
    T resolveNullable(const T &source) const;

private:
    std::optional<T> value_;
    bool given_ = false;
};

template <class P>
concept CopyableRecordPointer = requires(const P &pointer) {
    { pointer->copyWith({}) } -> std::convertible_to<P>;
};

template <class T>
concept RecordPointerList = requires {
    typename T::value_type;
}
&&CopyableRecordPointer<typename T::value_type>;

// The copy that copyWith keeps for a field that was not given: nested records are copied with
// nothing changed and lists of records into new lists of copies, so a copy shares no record with
// its source. Other values are taken over (Qt's containers copy on write).
template <class T>
T copyValue(const T &value) {
    if constexpr (CopyableRecordPointer<T>) {
        return value ? T(value->copyWith({})) : value;
    } else if constexpr (RecordPointerList<T>) {
        T copy;
        copy.reserve(value.size());
        for (const auto &element : value)
            copy.push_back(copyValue(element));
        return copy;
    } else {
        return value;
    }
}

template <class T>
T Given<T>::resolveRequired(const T &source) const {
    return value_ ? *value_ : copyValue(source);
}

template <class T>
std::optional<T> Given<T>::resolveOptional(const std::optional<T> &source) const {
    if (given_)
        return value_;
    return source ? std::optional<T>(copyValue(*source)) : std::nullopt;
}

template <class T>
T Given<T>::resolveNullable(const T &source) const {
    if (given_)
        return value_ ? *value_ : T{};
    return copyValue(source);
}

}  // namespace protocol
