#pragma once

// A value of the protocol whose type is known only at run time: what decoding by class name
// gives, and what a map from text to any value holds.

#include "protocol/values/enum_traits.h"
#include "protocol/values/json_fwd.h"
#include "protocol/values/timestamp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace protocol {

using Duration = std::chrono::microseconds;

class JsonWriter;

// The run-time description of a record type.
struct RecordType {
    std::string_view className;
    Module module;
    Json (*toJson)(const void *record);
    // Exception records only: throws the record by value, as its own type.
    void (*raise)(const void *record);
    void (*writeJson)(const void *record, JsonWriter &writer);
};

// A record of any type, shared like every record.
class AnyRecord {
public:
    template <class R>
    static AnyRecord of(std::shared_ptr<R> record) {
        return AnyRecord(std::move(record), &R::recordType);
    }

    const RecordType &type() const { return *type_; }
    std::string_view className() const { return type_->className; }

    template <class R>
    std::shared_ptr<R> as() const {
        return type_ == &R::recordType ? std::static_pointer_cast<R>(record_) : nullptr;
    }

    Json toJson() const;
    void writeJson(JsonWriter &writer) const { type_->writeJson(record_.get(), writer); }
    const void *get() const { return record_.get(); }

    // Whether the record is an exception record, and throwing it as its own type.
    bool isException() const { return type_->raise != nullptr; }
    [[noreturn]] void raise() const {
        type_->raise(record_.get());
        std::terminate();  // raise always throws
    }

    friend bool operator==(const AnyRecord &a, const AnyRecord &b) {
        return a.record_ == b.record_;
    }

private:
    AnyRecord(std::shared_ptr<void> record, const RecordType *type)
        : record_(std::move(record))
        , type_(type) {}

    std::shared_ptr<void> record_;
    const RecordType *type_;
};

// A value of any enumeration.
class EnumValue {
public:
    template <ProtocolEnum E>
    static EnumValue of(E value) {
        return EnumValue(&enumType<E>, static_cast<std::size_t>(value));
    }

    const EnumType &type() const { return *type_; }
    std::string_view name() const { return type_->names[index_]; }

    template <ProtocolEnum E>
    std::optional<E> as() const {
        return type_ == &enumType<E> ? std::optional<E>(static_cast<E>(index_)) : std::nullopt;
    }

    friend bool operator==(const EnumValue &, const EnumValue &) = default;

private:
    EnumValue(const EnumType *type, std::size_t index)
        : type_(type)
        , index_(index) {}

    const EnumType *type_;
    std::size_t index_;
};

// The value kinds the protocol knows but no record uses; callers may pass or receive them.
struct Vector {
    QList<double> values;
    friend bool operator==(const Vector &, const Vector &) = default;
};
struct SparseVector {
    std::int64_t dimensions = 0;
    QList<std::pair<std::int64_t, double>> entries;  // (position, value), values not zero
    friend bool operator==(const SparseVector &, const SparseVector &) = default;
};
struct HalfVector {
    QList<float> values;
    friend bool operator==(const HalfVector &, const HalfVector &) = default;
};
struct Bit {
    QList<bool> bits;
    friend bool operator==(const Bit &, const Bit &) = default;
};
// An integer of any size, held as its canonical decimal text.
struct BigInt {
    QString decimal;
    friend bool operator==(const BigInt &, const BigInt &) = default;
};

using ValueVariant = std::variant<std::monostate, std::int64_t, double, QString, bool, Timestamp,
                                  QByteArray, Duration, QUuid, QUrl, Vector, SparseVector,
                                  HalfVector, Bit, BigInt, AnyRecord, EnumValue>;

class Value : public ValueVariant {
public:
    using ValueVariant::ValueVariant;
    Value() = default;

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }

    template <class T>
    const T *get() const {
        return std::get_if<T>(this);
    }

    // The record this value holds when it is of type R, else null.
    template <class R>
    std::shared_ptr<R> record() const {
        const AnyRecord *any = get<AnyRecord>();
        return any ? any->as<R>() : nullptr;
    }
};

// The base of the records that are also exceptions: thrown by value, caught by type.
class ExceptionRecord : public std::exception {
public:
    // "Name(field: value, ...)".
    virtual QString toString() const = 0;
    const char *what() const noexcept override;

private:
    mutable std::string what_;
};

}  // namespace protocol
