#pragma once

#include "protocol/generated/modules.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace protocol {

// The run-time description of an enumeration, for values whose type is known only at run time.
struct EnumType {
    std::string_view className;
    const std::string_view *names;
    std::size_t count;
    Module module;
};

// Specialised for every enumeration of the protocol:
//   static constexpr std::string_view className;
//   static constexpr std::array<std::string_view, N> names;   // in declaration order
//   static constexpr std::optional<E> fallback;               // for unknown names, or none
//   static constexpr Module module;
template <class E>
struct EnumTraits;

// The run-time description of each enumeration, specialised next to its traits.
template <class E>
inline constexpr EnumType enumType{};

template <class E>
concept ProtocolEnum = std::is_enum_v<E> && requires {
    EnumTraits<E>::className;
    EnumTraits<E>::names;
    EnumTraits<E>::fallback;
};

}  // namespace protocol
