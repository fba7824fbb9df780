#pragma once

// The base value kinds: the values that are neither records nor enumerations. Each kind is
// described once here, and the serializer's readers, names and checks all ask this table, so a
// new kind is one specialisation (and one alternative of ValueVariant). For .cpp files: it pulls
// in the full JSON header.

#include "protocol/serializer/value.h"
#include "protocol/values/value_codec.h"

#include <cstdint>
#include <string_view>

namespace protocol {

namespace detail {
// The readers of the kinds that no record uses; defined with the serializer.
Vector decodeVector(const Json &data);
SparseVector decodeSparseVector(const Json &data);
HalfVector decodeHalfVector(const Json &data);
Bit decodeBit(const Json &data);
BigInt decodeBigInt(const Json &data);
}  // namespace detail

Json toJsonValue(const Vector &value);
Json toJsonValue(const SparseVector &value);
Json toJsonValue(const HalfVector &value);
Json toJsonValue(const Bit &value);
Json toJsonValue(const BigInt &value);
void writeJsonValue(JsonWriter &writer, const Vector &value);
void writeJsonValue(JsonWriter &writer, const SparseVector &value);
void writeJsonValue(JsonWriter &writer, const HalfVector &value);
void writeJsonValue(JsonWriter &writer, const Bit &value);
void writeJsonValue(JsonWriter &writer, const BigInt &value);

// Specialised once per base kind:
//   name             the kind's class name on the wire and its name in messages
//   read, write      its JSON form
//   readsOwnField    whether a record field of the kind is read by `read` itself; the other
//                    kinds go through the serializer, which honours a "__className__" inside
template <class T>
struct BaseValueTraits;

// The kinds the records use.
template <>
struct BaseValueTraits<std::int64_t> {
    static constexpr std::string_view name = "int";
    static constexpr bool readsOwnField = true;
    static std::int64_t read(const Json &data) { return readInt(data); }
    static Json write(std::int64_t value) { return toJsonValue(value); }
};
template <>
struct BaseValueTraits<double> {
    static constexpr std::string_view name = "double";
    static constexpr bool readsOwnField = true;
    static double read(const Json &data) { return readDouble(data); }
    static Json write(double value) { return toJsonValue(value); }
};
template <>
struct BaseValueTraits<QString> {
    static constexpr std::string_view name = "String";
    static constexpr bool readsOwnField = true;
    static QString read(const Json &data) { return readString(data); }
    static Json write(const QString &value) { return toJsonValue(value); }
};
template <>
struct BaseValueTraits<bool> {
    static constexpr std::string_view name = "bool";
    static constexpr bool readsOwnField = true;
    static bool read(const Json &data) { return readBool(data); }
    static Json write(bool value) { return toJsonValue(value); }
};
template <>
struct BaseValueTraits<Timestamp> {
    static constexpr std::string_view name = "DateTime";
    static constexpr bool readsOwnField = true;
    static Timestamp read(const Json &data) { return readTimestamp(data); }
    static Json write(Timestamp value) { return toJsonValue(value); }
};
template <>
struct BaseValueTraits<QUuid> {
    static constexpr std::string_view name = "UuidValue";
    static constexpr bool readsOwnField = true;
    static QUuid read(const Json &data) { return readUuid(data); }
    static Json write(const QUuid &value) { return toJsonValue(value); }
};

// The kinds that callers may pass or receive but no record uses.
template <>
struct BaseValueTraits<QByteArray> {
    static constexpr std::string_view name = "ByteData";
    static constexpr bool readsOwnField = false;
    static QByteArray read(const Json &data) { return readByteData(data); }
    static Json write(const QByteArray &value) { return toJsonValue(value); }
};
template <>
struct BaseValueTraits<Duration> {
    static constexpr std::string_view name = "Duration";
    static constexpr bool readsOwnField = false;
    static Duration read(const Json &data) { return readDuration(data); }
    static Json write(Duration value) { return toJsonValue(value); }
};
template <>
struct BaseValueTraits<QUrl> {
    static constexpr std::string_view name = "Uri";
    static constexpr bool readsOwnField = false;
    static QUrl read(const Json &data) { return readUri(data); }
    static Json write(const QUrl &value) { return toJsonValue(value); }
};
template <>
struct BaseValueTraits<Vector> {
    static constexpr std::string_view name = "Vector";
    static constexpr bool readsOwnField = false;
    static Vector read(const Json &data) { return detail::decodeVector(data); }
    static Json write(const Vector &value) { return toJsonValue(value); }
};
template <>
struct BaseValueTraits<SparseVector> {
    static constexpr std::string_view name = "SparseVector";
    static constexpr bool readsOwnField = false;
    static SparseVector read(const Json &data) { return detail::decodeSparseVector(data); }
    static Json write(const SparseVector &value) { return toJsonValue(value); }
};
template <>
struct BaseValueTraits<HalfVector> {
    static constexpr std::string_view name = "HalfVector";
    static constexpr bool readsOwnField = false;
    static HalfVector read(const Json &data) { return detail::decodeHalfVector(data); }
    static Json write(const HalfVector &value) { return toJsonValue(value); }
};
template <>
struct BaseValueTraits<Bit> {
    static constexpr std::string_view name = "Bit";
    static constexpr bool readsOwnField = false;
    static Bit read(const Json &data) { return detail::decodeBit(data); }
    static Json write(const Bit &value) { return toJsonValue(value); }
};
template <>
struct BaseValueTraits<BigInt> {
    static constexpr std::string_view name = "BigInt";
    static constexpr bool readsOwnField = false;
    static BigInt read(const Json &data) { return detail::decodeBigInt(data); }
    static Json write(const BigInt &value) { return toJsonValue(value); }
};

// A value kind that is not a record: one with an entry in the table above.
template <class T>
concept BaseKind = requires {
    BaseValueTraits<T>::name;
};

}  // namespace protocol
