#pragma once

// Reading and writing the protocol's values: the JSON forms of integers, reals, booleans, texts,
// UUIDs, timestamps, enumerations, bytes, durations and URIs, and the generic encoding of records,
// lists, sets and maps. For .cpp files: it pulls in the full JSON header.

#include "enum_traits.h"
#include "errors.h"
#include "json.h"
#include "json_writer.h"
#include "ordered_map.h"
#include "timestamp.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace protocol {

using Duration = std::chrono::microseconds;

// ---- Reading -------------------------------------------------------------------------------

// A JSON integer that fits in 64 signed bits; a real, a larger number or another kind is a
// TypeError.
std::int64_t readInt(const Json &value);
// Any JSON number.
double readDouble(const Json &value);
// true, false, 0 or 1; anything else (no value included) is a TypeNotFoundError.
bool readBool(const Json &value);
QString readString(const Json &value);
// A text that passes the UUID check; held in lower case.
QUuid readUuid(const Json &value);
// An ISO-8601 text, or an integer of milliseconds since the epoch.
Timestamp readTimestamp(const Json &value);
// The text "decode('<standard base64>', 'base64')".
QByteArray readByteData(const Json &value);
// An integer of milliseconds.
Duration readDuration(const Json &value);
// A text parsed as a URI.
QUrl readUri(const Json &value);

// The UUID check: lower-cased, the nil and max UUIDs, else version digit 0-8 and variant digit
// 8, 9, a or b. Failures are FormatError.
QUuid parseUuid(std::string_view text);

// A new random version-4 UUID from the system's secure random source.
QUuid newUuidV4();

// No value gives none; anything else goes to the reader.
template <class Read>
auto readNullable(const Json &value, Read read) -> std::optional<decltype(read(value))> {
    if (value.is_null())
        return std::nullopt;
    return read(value);
}

// ---- Enumerations --------------------------------------------------------------------------

[[noreturn]] void throwUnknownEnumName(std::string_view name, std::string_view className);
[[noreturn]] void throwTypeError(const char *expected, const Json &actual);

template <ProtocolEnum E>
std::string_view enumName(E value) {
    return EnumTraits<E>::names[static_cast<std::size_t>(value)];
}

// "SyncErrorCode.unknown": the form put into message texts.
template <ProtocolEnum E>
QString enumText(E value) {
    const std::string_view className = EnumTraits<E>::className;
    const std::string_view name = enumName(value);
    return QString::fromLatin1(className.data(), qsizetype(className.size())) + u'.' +
           QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// Exact comparison in declaration order; an unknown name gives the fallback where the
// enumeration has one, else an ArgumentError.
template <ProtocolEnum E>
E enumFromName(std::string_view name) {
    const auto &names = EnumTraits<E>::names;
    for (std::size_t index = 0; index < names.size(); ++index)
        if (names[index] == name)
            return static_cast<E>(index);
    if (EnumTraits<E>::fallback)
        return *EnumTraits<E>::fallback;
    throwUnknownEnumName(name, EnumTraits<E>::className);
}

template <ProtocolEnum E>
E readEnum(const Json &value) {
    if (!value.is_string())
        throwTypeError("String", value);
    return enumFromName<E>(value.get_ref<const std::string &>());
}

// ---- Writing -------------------------------------------------------------------------------

template <class T>
concept JsonRecord = requires(const T &record) {
    { record.toJson() } -> std::convertible_to<Json>;
};

template <class T>
concept TextKey = std::same_as<T, QString> || std::same_as<T, std::string>;

template <class T>
requires std::same_as<T, Json> Json toJsonValue(const T &value) {
    return value;
}
inline Json toJsonValue(bool value) {
    return value;
}
template <std::integral T>
requires(!std::same_as<T, bool>) Json toJsonValue(T value) {
    return value;
}
// A real that is not finite has no JSON form: EncodeError.
Json toJsonValue(double value);
Json toJsonValue(const QString &value);
Json toJsonValue(const std::string &value);
Json toJsonValue(const QUuid &value);
Json toJsonValue(Timestamp value);
Json toJsonValue(const QByteArray &value);
Json toJsonValue(Duration value);
Json toJsonValue(const QUrl &value);

template <ProtocolEnum E>
Json toJsonValue(E value) {
    return std::string(enumName(value));
}

template <JsonRecord R>
Json toJsonValue(const std::shared_ptr<R> &record) {
    return record ? Json(record->toJson()) : Json(nullptr);
}

// Declared ahead so that nested containers find one another.
template <class T>
Json toJsonValue(const std::optional<T> &value);
template <class T>
Json toJsonValue(const QList<T> &list);
template <class T>
Json toJsonValue(const std::vector<T> &list);
template <class T>
Json toJsonValue(const std::set<T> &set);
template <class T>
Json toJsonValue(const QSet<T> &set);
template <class K, class V>
Json toJsonValue(const OrderedMap<K, V> &map);
template <class K, class V>
Json toJsonValue(const std::map<K, V> &map);
template <class K, class V>
Json toJsonValue(const QMap<K, V> &map);

template <class T>
Json toJsonValue(const std::optional<T> &value) {
    return value ? toJsonValue(*value) : Json(nullptr);
}

namespace detail {
template <class Range>
Json encodeList(const Range &range) {
    Json list = Json::array();
    for (const auto &item : range)
        list.push_back(toJsonValue(item));
    return list;
}

// Text keys give an object; any other key a list of {"k": key, "v": value} pairs, both in the
// map's own order.
template <class Key, class Entries>
Json encodeMap(const Entries &entries) {
    if constexpr (TextKey<Key>) {
        Json object = Json::object();
        for (const auto &[key, value] : entries) {
            if constexpr (std::same_as<Key, QString>)
                object[key.toStdString()] = toJsonValue(value);
            else
                object[key] = toJsonValue(value);
        }
        return object;
    } else {
        Json pairs = Json::array();
        for (const auto &[key, value] : entries) {
            Json pair = Json::object();
            pair["k"] = toJsonValue(key);
            pair["v"] = toJsonValue(value);
            pairs.push_back(std::move(pair));
        }
        return pairs;
    }
}
}  // namespace detail

template <class T>
Json toJsonValue(const QList<T> &list) {
    return detail::encodeList(list);
}
template <class T>
Json toJsonValue(const std::vector<T> &list) {
    return detail::encodeList(list);
}
// Sets are written as lists in iteration order.
template <class T>
Json toJsonValue(const std::set<T> &set) {
    return detail::encodeList(set);
}
template <class T>
Json toJsonValue(const QSet<T> &set) {
    return detail::encodeList(set);
}
template <class K, class V>
Json toJsonValue(const OrderedMap<K, V> &map) {
    return detail::encodeMap<K>(map);
}
template <class K, class V>
Json toJsonValue(const std::map<K, V> &map) {
    return detail::encodeMap<K>(map);
}
template <class K, class V>
Json toJsonValue(const QMap<K, V> &map) {
    return detail::encodeMap<K>(map.asKeyValueRange());
}

// ---- Writing text without a tree -------------------------------------------------------------
// writeJsonValue writes the text of dumpJson(toJsonValue(value)) straight into a JsonWriter.
// A record with no writeJson of its own (a hand-written one) and a Json value go through their
// tree.

template <class T>
concept TextWritableRecord = requires(const T &record, JsonWriter &writer) {
    record.writeJson(writer);
};

template <class T>
requires std::same_as<T, Json>
void writeJsonValue(JsonWriter &writer, const T &value) {
    writer.raw(dumpJson(value));
}
inline void writeJsonValue(JsonWriter &writer, bool value) {
    writer.boolean(value);
}
template <std::integral T>
requires(!std::same_as<T, bool>) void writeJsonValue(JsonWriter &writer, T value) {
    if constexpr (std::is_signed_v<T>)
        writer.integer(value);
    else
        writer.unsignedInteger(value);
}
inline void writeJsonValue(JsonWriter &writer, double value) {
    writer.real(value);
}
inline void writeJsonValue(JsonWriter &writer, const QString &value) {
    writer.string(value);
}
inline void writeJsonValue(JsonWriter &writer, const std::string &value) {
    writer.utf8String(value);
}
inline void writeJsonValue(JsonWriter &writer, const QUuid &value) {
    writer.uuid(value);
}
inline void writeJsonValue(JsonWriter &writer, Timestamp value) {
    writer.timestamp(value);
}
inline void writeJsonValue(JsonWriter &writer, const QByteArray &value) {
    writer.bytes(value);
}
inline void writeJsonValue(JsonWriter &writer, Duration value) {
    writer.integer(std::chrono::duration_cast<std::chrono::milliseconds>(value).count());
}
inline void writeJsonValue(JsonWriter &writer, const QUrl &value) {
    writer.url(value);
}
template <ProtocolEnum E>
void writeJsonValue(JsonWriter &writer, E value) {
    writer.utf8String(enumName(value));
}
template <JsonRecord R>
void writeJsonValue(JsonWriter &writer, const std::shared_ptr<R> &record) {
    if (!record)
        writer.null();
    else if constexpr (TextWritableRecord<R>)
        record->writeJson(writer);
    else
        writer.raw(dumpJson(record->toJson()));
}

// The containers find one another, and the serializer's kinds, through the writer's namespace.
template <class T>
void writeJsonValue(JsonWriter &writer, const std::optional<T> &value) {
    if (value)
        writeJsonValue(writer, *value);
    else
        writer.null();
}

namespace detail {
template <class Range>
void writeList(JsonWriter &writer, const Range &range) {
    writer.raw('[');
    bool first = true;
    for (const auto &item : range) {
        if (!first)
            writer.raw(',');
        first = false;
        writeJsonValue(writer, item);
    }
    writer.raw(']');
}

template <class Key, class Entries>
void writeMap(JsonWriter &writer, const Entries &entries) {
    bool first = true;
    if constexpr (TextKey<Key>) {
        if constexpr (std::same_as<Key, QString>) {
            // Keys that differ only in lone surrogates are one key in the tree.
            for (const auto &entry : entries) {
                if (JsonWriter::hasLoneSurrogate(entry.first)) {
                    writer.raw(dumpJson(encodeMap<Key>(entries)));
                    return;
                }
            }
        }
        writer.raw('{');
        for (const auto &[key, value] : entries) {
            if (!first)
                writer.raw(',');
            first = false;
            writeJsonValue(writer, key);
            writer.raw(':');
            writeJsonValue(writer, value);
        }
        writer.raw('}');
    } else {
        writer.raw('[');
        for (const auto &[key, value] : entries) {
            writer.raw(first ? std::string_view(R"({"k":)") : std::string_view(R"(,{"k":)"));
            first = false;
            writeJsonValue(writer, key);
            writer.raw(R"(,"v":)");
            writeJsonValue(writer, value);
            writer.raw('}');
        }
        writer.raw(']');
    }
}

// A generated record's field: its key (with the comma before it) and value.
template <class T>
void writeField(JsonWriter &writer, std::string_view key, const T &value) {
    writer.raw(key);
    writeJsonValue(writer, value);
}

// An optional field (a std::optional, or a record pointer), left out when it has no value.
template <class T>
void writeOptionalField(JsonWriter &writer, std::string_view key, const T &value) {
    if (value) {
        writer.raw(key);
        writeJsonValue(writer, value);
    }
}
}  // namespace detail

template <class T>
void writeJsonValue(JsonWriter &writer, const QList<T> &list) {
    detail::writeList(writer, list);
}
template <class T>
void writeJsonValue(JsonWriter &writer, const std::vector<T> &list) {
    detail::writeList(writer, list);
}
template <class T>
void writeJsonValue(JsonWriter &writer, const std::set<T> &set) {
    detail::writeList(writer, set);
}
template <class T>
void writeJsonValue(JsonWriter &writer, const QSet<T> &set) {
    detail::writeList(writer, set);
}
template <class K, class V>
void writeJsonValue(JsonWriter &writer, const OrderedMap<K, V> &map) {
    detail::writeMap<K>(writer, map);
}
template <class K, class V>
void writeJsonValue(JsonWriter &writer, const std::map<K, V> &map) {
    detail::writeMap<K>(writer, map);
}
template <class K, class V>
void writeJsonValue(JsonWriter &writer, const QMap<K, V> &map) {
    detail::writeMap<K>(writer, map.asKeyValueRange());
}

// Compact JSON text of any encodable value, keys in insertion order: the text of
// dumpJson(toJsonValue(value)), written without the tree.
template <class T>
std::string encodeJson(const T &value) {
    JsonWriter writer;
    writeJsonValue(writer, value);
    return writer.take();
}

}  // namespace protocol
