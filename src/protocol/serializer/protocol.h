#pragma once

// The serializer: decodes JSON into typed values of the protocol (by requested type or by the
// class name the data carries), names values on the wire and wraps them in the class-name
// envelope {"className": …, "data": …}. Values it does not know go to the sign-in modules'
// serializers in a fixed order. For .cpp files: it pulls in every record.

#include "protocol/generated/module_protocols.h"
#include "protocol/generated/record_readers.h"
#include "protocol/generated/records.h"
#include "protocol/serializer/base_value_traits.h"
#include "protocol/serializer/class_names.h"
#include "protocol/serializer/type_info.h"
#include "protocol/serializer/value.h"
#include "protocol/values/value_codec.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

namespace detail {

[[noreturn]] void throwWrongValueType(const std::string &expected, const Value &actual);

// The base value rules: the value kinds that are not records, plain or nullable.
template <class T>
T decodeBase(const Json &data) {
    if constexpr (IsOptional<T>::value) {
        if (data.is_null())
            return std::nullopt;
        return decodeBase<typename IsOptional<T>::Inner>(data);
    } else {
        return BaseValueTraits<T>::read(data);
    }
}

// Decoding by the base names "null", "int", "double", …; any other name is a FormatError.
Value decodeBaseByName(std::string_view className, const Json &data);

[[noreturn]] void throwNoDeserializationForName(std::string_view className);

// A value decoded by name, given back as the requested type; another type is a TypeError.
template <class T>
T valueAs(Value value) {
    if constexpr (std::is_same_v<T, Value>) {
        return value;
    } else if constexpr (IsOptional<T>::value) {
        if (value.isNull())
            return std::nullopt;
        return valueAs<typename IsOptional<T>::Inner>(std::move(value));
    } else if constexpr (RecordPointer<T>) {
        if (auto record = value.record<typename IsSharedPtr<T>::Element>())
            return record;
        throwWrongValueType(typeName<T>(), value);
    } else if constexpr (ProtocolEnum<T>) {
        if (const EnumValue *enumValue = value.get<EnumValue>())
            if (auto typed = enumValue->as<T>())
                return *typed;
        throwWrongValueType(typeName<T>(), value);
    } else if constexpr (BaseKind<T>) {
        if (const T *typed = value.get<T>())
            return *typed;
        throwWrongValueType(typeName<T>(), value);
    } else {
        throwWrongValueType(typeName<T>(), value);
    }
}

// Counts how deeply records nest while one value is decoded, so that hostile data cannot
// exhaust the stack; the protocol's own records nest a handful of levels.
class NestingGuard {
public:
    static constexpr int maxDepth = 200;
    NestingGuard();
    ~NestingGuard() { --depth_; }
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;

    // How many levels are open now.
    static int depth() { return depth_; }

private:
    static inline int depth_ = 0;
};

template <class T>
T decodeOwnType(const Json &data) {
    if constexpr (RecordPointer<T>) {
        using R = typename IsSharedPtr<T>::Element;
        if (!data.is_object())
            throwTypeError(R::className.data(), data);
        const NestingGuard guard;
        return R::fromJson(data);
    } else {
        return readEnum<T>(data);
    }
}

template <class R>
Value decodeRecordAs(const Json &data);
template <class E>
Value decodeEnumAs(const Json &data);

// The types that decodeJson reads straight from the text: own records, their lists and the
// nullable forms of both.
template <class T>
constexpr bool readsFromText() {
    if constexpr (RecordPointer<T>)
        return OwnType<T>;
    else if constexpr (KnownList<T>)
        return RecordPointer<typename IsList<T>::Element> && OwnType<typename IsList<T>::Element>;
    else if constexpr (NullableOwnType<T> || KnownNullableList<T>)
        return readsFromText<typename StripOptional<T>::type>();
    else
        return false;
}
template <class T>
concept ReadsFromText = readsFromText<T>();

// `text` read straight into a T, with no JSON tree; none when the reader gives up, which leaves
// the text to the tree path (see json_reader.h).
template <ReadsFromText T>
std::optional<T> readFromText(std::string_view text) {
    std::optional<T> value(std::in_place);
    const auto read = [](JsonReader &in, void *out) {
        T &target = *static_cast<T *>(out);
        if constexpr (IsOptional<T>::value) {
            if (!in.readNull())
                readValue(in, target.emplace());
        } else {
            readValue(in, target);
        }
    };
    if (!readText(text, NestingGuard::maxDepth - NestingGuard::depth(), read, &*value))
        return std::nullopt;
    return value;
}

}  // namespace detail

class Protocol {
public:
    // The one shared serializer.
    static const Protocol &instance();

    // Decodes `data` as T: a record (std::shared_ptr<R>), an enumeration, their nullable forms
    // (std::optional<…>), the known list and map forms, the base kinds, or Value for any value
    // that carries a class name.
    template <class T>
    T deserialize(const Json &data) const;

    // Decodes the envelope {"className": …, "data": …} by its class name.
    Value deserializeByClassName(const Json &envelope) const;
    Value deserializeByClassName(std::string_view className, const Json &data) const;

    // The bare class name of an own record or enumeration type; none for any other type.
    template <class T>
    static std::optional<std::string_view> getClassNameForType() {
        if constexpr (OwnType<T>)
            return bareClassName<T>();
        else
            return std::nullopt;
    }

    // The "__className__" of a JSON object, unchanged; none when there is none. An entry that is
    // not a text is a TypeError.
    static std::optional<std::string> getClassNameFromObjectJson(const Json &data);

    template <class T>
    std::optional<std::string> getClassNameForObject(const T &value) const;
    std::optional<std::string> getClassNameForObject(const Value &value) const;
    std::optional<std::string> getClassNameForObject(const Json &value) const;

    // Records and their lists are read straight from the text when it holds what the reader
    // reads exactly as the tree path; anything else goes through the tree, as every error does.
    template <class T>
    T decodeJson(std::string_view text) const {
        if constexpr (detail::ReadsFromText<T>)
            if (std::optional<T> value = detail::readFromText<T>(text))
                return std::move(*value);
        return deserialize<T>(parseJson(text));
    }
    Value decodeJsonByClassName(std::string_view text) const;

    // {"className": the value's class name, "data": the value}; a value without a class name
    // (a list, a plain map) is an ArgumentError.
    template <class T>
    Json wrapInEnvelope(const T &value) const;

private:
    Protocol() = default;

    template <class T>
    T deserializeByType(const Json &data) const;
};

Json toJsonValue(const Value &value);
Json toJsonValue(const AnyRecord &value);
Json toJsonValue(const EnumValue &value);

// The same texts as the tree's, written straight into a JsonWriter.
void writeJsonValue(JsonWriter &writer, const Value &value);
void writeJsonValue(JsonWriter &writer, const AnyRecord &value);
void writeJsonValue(JsonWriter &writer, const EnumValue &value);

namespace detail {

[[noreturn]] void throwNoClassName(const std::string &typeName);
[[noreturn]] void throwClassNameNotText();

template <class T>
std::optional<std::string> moduleClassName() {
    return std::string(modulePrefix(moduleOf<T>())) + std::string(bareClassName<T>());
}

template <class T>
std::optional<std::string> staticClassName(const T &value) {
    if constexpr (IsOptional<T>::value) {
        if (!value)
            return std::string("null");
        return staticClassName(*value);
    } else if constexpr (RecordPointer<T>) {
        if (!value)
            return std::string("null");
        return moduleClassName<T>();
    } else if constexpr (RecordClass<T>) {
        return moduleClassName<std::shared_ptr<T>>();
    } else if constexpr (ProtocolEnum<T>) {
        return moduleClassName<T>();
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        return std::string("int");
    } else if constexpr (BaseKind<T>) {
        return typeName<T>();
    } else {
        return std::nullopt;
    }
}

}  // namespace detail

template <class T>
std::optional<std::string> Protocol::getClassNameForObject(const T &value) const {
    return detail::staticClassName(value);
}

template <class T>
Json Protocol::wrapInEnvelope(const T &value) const {
    const std::optional<std::string> className = getClassNameForObject(value);
    if (!className)
        detail::throwNoClassName(typeName<T>());
    Json envelope = Json::object();
    envelope["className"] = *className;
    if constexpr (RecordClass<T>)
        envelope["data"] = value.toJson();
    else
        envelope["data"] = toJsonValue(value);
    return envelope;
}

template <class T>
T Protocol::deserialize(const Json &data) const {
    // A class name in the data that differs from the requested type's is decoded by that name;
    // a name nobody knows leaves the data to be decoded by type.
    if (data.is_object()) {
        const auto entry = data.find("__className__");
        if (entry != data.end()) {
            if (!entry->is_string())
                detail::throwClassNameNotText();
            const std::string &className = entry->template get_ref<const std::string &>();
            bool sameType = false;
            if constexpr (OwnType<T>)
                sameType = className == bareClassName<T>();
            if (!sameType) {
                std::optional<Value> byName;
                try {
                    byName.emplace(deserializeByClassName(className, data));
                } catch (const FormatError &) {
                }
                if (byName)
                    return detail::valueAs<T>(std::move(*byName));
            }
        }
    }
    return deserializeByType<T>(data);
}

template <class T>
T Protocol::deserializeByType(const Json &data) const {
    if constexpr (OwnType<T>) {
        return detail::decodeOwnType<T>(data);
    } else if constexpr (NullableOwnType<T>) {
        if (data.is_null())
            return std::nullopt;
        return detail::decodeOwnType<typename StripOptional<T>::type>(data);
    } else if constexpr (KnownList<T>) {
        if (!data.is_array())
            throwTypeError("List", data);
        T list;
        list.reserve(qsizetype(data.size()));
        for (const Json &item : data)
            list.push_back(deserialize<typename IsList<T>::Element>(item));
        return list;
    } else if constexpr (KnownNullableList<T>) {
        if (data.is_null())
            return std::nullopt;
        return deserializeByType<typename StripOptional<T>::type>(data);
    } else if constexpr (KnownMap<T>) {
        if (!data.is_object())
            throwTypeError("Map", data);
        T map;
        map.reserve(data.size());
        for (const auto &[key, item] : data.items())
            map.insertOrAssign(QString::fromStdString(key),
                               deserialize<typename IsTextMap<T>::MapValue>(item));
        return map;
    } else if constexpr (ModuleTypeOrNullable<T>) {
        return detail::moduleProtocol(moduleOf<typename StripOptional<T>::type>())
            .template deserialize<T>(data);
    } else if constexpr (BaseKindOrNullable<T>) {
        return detail::decodeBase<T>(data);
    } else {
        throw TypeNotFoundError("No deserialization found for type " + typeName<T>());
    }
}

template <class T>
T ModuleProtocol::deserialize(const Json &data) const {
    if (const std::optional<std::string> className = getClassNameFromObjectJson(data)) {
        std::string_view bare;
        if constexpr (ModuleType<T>)
            if (moduleOf<T>() == module_)
                bare = bareClassName<T>();
        if (*className != bare) {
            std::optional<Value> byName;
            try {
                byName.emplace(deserializeByClassName(*className, data));
            } catch (const FormatError &) {
            }
            if (byName)
                return detail::valueAs<T>(std::move(*byName));
        }
    }
    using Inner = typename StripOptional<T>::type;
    if constexpr (ModuleType<Inner>) {
        if (moduleOf<Inner>() == module_) {
            if constexpr (IsOptional<T>::value) {
                if (data.is_null())
                    return std::nullopt;
            }
            return detail::decodeOwnType<Inner>(data);
        }
        // Another module's type: the module that owns it answers along the chain.
        for (std::size_t index = 0; index < chainLength_; ++index)
            if (chain_[index] == moduleOf<Inner>())
                return detail::moduleProtocol(chain_[index]).template deserialize<T>(data);
    } else if constexpr (BaseKind<Inner>) {
        return detail::decodeBase<T>(data);
    }
    throw TypeNotFoundError("No deserialization found for type " + typeName<T>());
}

template <class T>
std::optional<std::string> ModuleProtocol::getClassNameForObject(const T &value) const {
    using Inner = typename StripOptional<typename std::conditional_t<
        RecordClass<T>, std::type_identity<std::shared_ptr<T>>, std::type_identity<T>>::type>::type;
    if constexpr (ModuleType<Inner>) {
        if constexpr (IsOptional<T>::value || RecordPointer<T>)
            if (!value)
                return std::string("null");
        if (moduleOf<Inner>() == module_)
            return std::string(bareClassName<Inner>());
        for (std::size_t index = 0; index < chainLength_; ++index)
            if (chain_[index] == moduleOf<Inner>())
                return detail::moduleClassName<Inner>();
        return std::nullopt;
    } else if constexpr (OwnType<Inner>) {
        return std::nullopt;
    } else {
        return detail::staticClassName(value);
    }
}

namespace detail {

template <class R>
Value decodeRecordAs(const Json &data) {
    if constexpr (R::module == Module::own)
        return AnyRecord::of(Protocol::instance().deserialize<std::shared_ptr<R>>(data));
    else
        return AnyRecord::of(
            moduleProtocol(R::module).template deserialize<std::shared_ptr<R>>(data));
}

template <class E>
Value decodeEnumAs(const Json &data) {
    if constexpr (EnumTraits<E>::module == Module::own)
        return EnumValue::of(Protocol::instance().deserialize<E>(data));
    else
        return EnumValue::of(moduleProtocol(EnumTraits<E>::module).template deserialize<E>(data));
}

}  // namespace detail

}  // namespace protocol
