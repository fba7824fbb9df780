#pragma once

// Compile-time descriptions of the types the serializer is asked for: which are records or
// enumerations (and whose), which list and map forms exist, and how a type is written in messages.

#include "protocol/serializer/base_value_traits.h"
#include "protocol/serializer/value.h"
#include "protocol/values/enum_traits.h"
#include "protocol/values/ordered_map.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace protocol {

// Specialised for each element type whose list the serializer decodes; `nullable` tells whether
// the list also has a nullable form.
template <class Element>
struct ListForm;

// Specialised for each value type of the maps from text that the serializer decodes.
template <class MapValue>
struct MapForm;

template <class T>
concept KnownListElement = requires {
    ListForm<T>::nullable;
};
template <class T>
concept KnownMapValue = requires {
    sizeof(MapForm<T>);
};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class R>
struct IsSharedPtr<std::shared_ptr<R>> : std::true_type {
    using Element = R;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Inner = T;
};

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<QList<T>> : std::true_type {
    using Element = T;
};

template <class T>
struct IsTextMap : std::false_type {};
template <class V>
struct IsTextMap<OrderedMap<QString, V>> : std::true_type {
    using MapValue = V;
};

// A record type R: generated with its class name, module and run-time type.
template <class R>
concept RecordClass = requires {
    R::className;
    R::module;
    R::recordType;
};

template <class T>
concept RecordPointer = IsSharedPtr<T>::value && RecordClass<typename IsSharedPtr<T>::Element>;

template <class T>
constexpr Module moduleOf() {
    if constexpr (RecordPointer<T>)
        return IsSharedPtr<T>::Element::module;
    else if constexpr (ProtocolEnum<T>)
        return EnumTraits<T>::module;
    else
        return Module::own;
}

// An own record (held by pointer) or enumeration: the types the serializer matches itself.
template <class T>
concept OwnType = (RecordPointer<T> || ProtocolEnum<T>)&&(moduleOf<T>() == Module::own);

// A record or enumeration of one of the sign-in modules.
template <class T>
concept ModuleType = (RecordPointer<T> || ProtocolEnum<T>)&&(moduleOf<T>() != Module::own);

template <class T>
struct StripOptional {
    using type = T;
};
template <class T>
struct StripOptional<std::optional<T>> {
    using type = T;
};

// The forms the serializer decodes; concepts, so that a form's parts are only looked at when the
// outer shape matches.
template <class T>
concept NullableOwnType = IsOptional<T>::value && OwnType<typename StripOptional<T>::type>;
template <class T>
concept KnownList = IsList<T>::value && KnownListElement<typename IsList<T>::Element>;
template <class T>
concept KnownNullableList = IsOptional<T>::value && KnownList<typename StripOptional<T>::type> &&
    ListForm<typename IsList<typename StripOptional<T>::type>::Element>::nullable;
template <class T>
concept KnownMap = IsTextMap<T>::value && KnownMapValue<typename IsTextMap<T>::MapValue>;
template <class T>
concept ModuleTypeOrNullable = ModuleType<typename StripOptional<T>::type>;

template <class T>
constexpr std::string_view bareClassName() {
    if constexpr (RecordPointer<T>)
        return IsSharedPtr<T>::Element::className;
    else
        return EnumTraits<T>::className;
}

// How a type is written in the message of TypeNotFoundError and in envelope errors.
template <class T>
std::string typeName() {
    if constexpr (RecordPointer<T> || ProtocolEnum<T>)
        return std::string(bareClassName<T>());
    else if constexpr (IsOptional<T>::value)
        return typeName<typename IsOptional<T>::Inner>() + "?";
    else if constexpr (IsList<T>::value)
        return "List<" + typeName<typename IsList<T>::Element>() + ">";
    else if constexpr (IsTextMap<T>::value)
        return "Map<String, " + typeName<typename IsTextMap<T>::MapValue>() + ">";
    else if constexpr (std::is_same_v<T, Value>)
        return "dynamic";
    else if constexpr (BaseKind<T>)
        return std::string(BaseValueTraits<T>::name);
    else if constexpr (std::is_integral_v<T>)
        return "int";
    else
        return "Object";
}

template <class T>
concept BaseKindOrNullable = BaseKind<typename StripOptional<T>::type>;

}  // namespace protocol
