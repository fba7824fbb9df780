#pragma once

// The base of the sign-in modules' serializers; the serializers themselves are generated from
// src/protocol/auth_modules/modules.records. The template members are defined in protocol.h.

#include "protocol/serializer/class_names.h"
#include "protocol/serializer/value.h"
#include "protocol/values/json_fwd.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

class ModuleProtocol;

namespace detail {
// The serializer of a sign-in module.
const ModuleProtocol &moduleProtocol(Module module);
}  // namespace detail

// The serializer of one sign-in module. Each knows its own records and enumerations by their
// bare names and hands what it does not know along its chain of other modules.
class ModuleProtocol {
public:
    Module module() const { return module_; }

    // Decodes by a class name that has already lost this module's prefix.
    Value deserializeByClassName(std::string_view className, const Json &data) const;

    template <class T>
    T deserialize(const Json &data) const;

    // The "__className__" of a JSON object without this module's prefix, or none.
    std::optional<std::string> getClassNameFromObjectJson(const Json &data) const;

    // The module's own answer: base names, a JSON object's class name without this module's
    // prefix, the bare name of its own types, and the prefixed name of its chain's types.
    template <class T>
    std::optional<std::string> getClassNameForObject(const T &value) const;
    std::optional<std::string> getClassNameForObject(const Json &value) const;

protected:
    ModuleProtocol(Module module, std::initializer_list<Module> chain);

private:
    Module module_;
    const detail::ClassNameTable &ownNames_;
    std::array<Module, longestModuleChain> chain_{};
    std::size_t chainLength_ = 0;
};

}  // namespace protocol
