#include "json.h"

#include "errors.h"
#include "lib/json/parse.h"
#include "lib/json/scanner.h"

namespace protocol {

Json parseJson(std::string_view text) {
    try {
        return json::parse(text);
    } catch (const nlohmann::json::exception &error) {
        // Syntax errors, and numbers beyond a double's range ("1e400").
        throw FormatError(std::string("Invalid JSON: ") + error.what());
    } catch (const json::SyntaxError &error) {
        throw FormatError(std::string("Invalid JSON: ") + error.what());
    }
}

std::string dumpJson(const Json &value) {
    // Texts reach here from QString, whose UTF-8 is always valid; replace rather than throw if a
    // raw byte string ever slips in.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char *jsonKindName(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return "null";
    case Json::value_t::boolean:
        return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "int";
    case Json::value_t::number_float:
        return "double";
    case Json::value_t::string:
        return "String";
    case Json::value_t::array:
    case Json::value_t::binary:
        return "List";
    case Json::value_t::object:
        return "Map";
    }
    return "null";
}

}  // namespace protocol
