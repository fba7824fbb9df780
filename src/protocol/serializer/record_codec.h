#pragma once

// Helpers of the generated record codecs: reading fields by their rules, writing keys in order.

#include "protocol/serializer/protocol.h"
#include "protocol/values/value_codec.h"

#include <QString>

#include <string>
#include <string_view>
#include <type_traits>

namespace protocol::detail {

inline void requireObject(const Json &json, const char *recordName) {
    if (!json.is_object())
        throwTypeError(recordName, json);
}

// A missing key and a null value are the same: no value.
inline const Json *fieldOf(const Json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// The base kinds that read their own fields and enumerations by their own rules; records, lists,
// maps and the other kinds through the serializer.
template <class T>
T readFieldValue(const Json &value) {
    if constexpr (BaseKind<T>) {
        if constexpr (BaseValueTraits<T>::readsOwnField)
            return BaseValueTraits<T>::read(value);
        else
            return Protocol::instance().deserialize<T>(value);
    } else if constexpr (ProtocolEnum<T>) {
        return readEnum<T>(value);
    } else {
        return Protocol::instance().deserialize<T>(value);
    }
}

// A set travels as a list; a repeated item is kept once, in the place it first had.
template <class T>
QList<T> readSetField(const Json &value) {
    if (!value.is_array())
        throwTypeError("List", value);
    QList<T> items;
    items.reserve(qsizetype(value.size()));
    for (const Json &item : value) {
        T read = readFieldValue<T>(item);
        if (!items.contains(read))
            items.push_back(std::move(read));
    }
    return items;
}

template <class Read>
auto requiredField(const Json &object, const char *key, const char *recordName, Read read)
    -> decltype(read(object)) {
    if (const Json *value = fieldOf(object, key))
        return read(*value);
    // A missing boolean fails as an unknown type, like any other non-boolean value.
    if constexpr (std::is_same_v<decltype(read(object)), bool>)
        return readBool(Json());
    throw TypeError(std::string("Missing required field \"") + key + "\" of " + recordName);
}

template <class Read, class MakeDefault>
auto defaultedField(const Json &object, const char *key, Read read, MakeDefault makeDefault)
    -> decltype(read(object)) {
    if (const Json *value = fieldOf(object, key))
        return read(*value);
    return makeDefault();
}

template <class Read>
auto optionalField(const Json &object, const char *key, Read read)
    -> std::optional<decltype(read(object))> {
    if (const Json *value = fieldOf(object, key))
        return read(*value);
    return std::nullopt;
}

template <class Read>
auto nullableField(const Json &object, const char *key, Read read) -> decltype(read(object)) {
    if (const Json *value = fieldOf(object, key))
        return read(*value);
    return nullptr;
}

// Keys are unique by construction, so they are appended without the map's lookup.
inline void appendField(Json::object_t &object, const char *key, Json value) {
    object.emplace_back(key, std::move(value));
}

// "__className__" first, with the module's prefix for a sign-in module's record.
inline void appendClassName(Json::object_t &object, std::string_view className, Module module) {
    std::string name(modulePrefix(module));
    name += className;
    appendField(object, "__className__", std::move(name));
}

// The run-time description of record type R; exception records can also be thrown through it.
template <class R>
constexpr RecordType recordTypeOf() {
    void (*raise)(const void *record) = nullptr;
    if constexpr (std::is_base_of_v<ExceptionRecord, R>)
        raise = [](const void *record) { throw *static_cast<const R *>(record); };
    return {R::className, R::module,
            [](const void *record) { return static_cast<const R *>(record)->toJson(); }, raise,
            [](const void *record, JsonWriter &writer) {
                if constexpr (TextWritableRecord<R>)
                    static_cast<const R *>(record)->writeJson(writer);
                else
                    writer.raw(dumpJson(static_cast<const R *>(record)->toJson()));
            }};
}

// The text form of a field value inside an exception's text form.
inline QString textForm(const QString &value) {
    return value;
}
template <ProtocolEnum E>
QString textForm(E value) {
    return enumText(value);
}
template <class T>
QString textForm(const std::optional<T> &value) {
    return value ? textForm(*value) : QStringLiteral("null");
}
inline QString textForm(std::int64_t value) {
    return QString::number(value);
}

}  // namespace protocol::detail
