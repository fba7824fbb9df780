#pragma once

// Decodes one text by both of decodeJson's paths, straight from the text and through a JSON
// tree, and tells how they differ. For the tests and the fuzz target: no gtest here.

#include "protocol/serializer/protocol.h"

#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// What a decode made of a text: the value written back as JSON, or the failure.
struct Decoded {
    std::optional<protocol::Json> value;
    std::string failure;  // "TypeName: message"
};

template <class Decode>
Decoded decodedBy(Decode decode) {
    try {
        return {protocol::toJsonValue(decode()), {}};
    } catch (const protocol::ProtocolError &error) {
        return {std::nullopt, std::string(error.typeName()) + ": " + error.what()};
    }
}

// The old path: the whole text parsed into a tree, then decoded.
template <class T>
Decoded decodeThroughTree(std::string_view text) {
    return decodedBy(
        [&] { return protocol::Protocol::instance().deserialize<T>(protocol::parseJson(text)); });
}

// Protocol::decodeJson: straight from the text, else through the tree.
template <class T>
Decoded decodeJson(std::string_view text) {
    return decodedBy([&] { return protocol::Protocol::instance().decodeJson<T>(text); });
}

// Only straight from the text: none when the reader gives the text up.
template <class T>
std::optional<protocol::Json> readFromText(std::string_view text) {
    if (std::optional<T> value = protocol::detail::readFromText<T>(text))
        return protocol::toJsonValue(*value);
    return std::nullopt;
}

namespace detail {

inline bool isDigits(std::string_view text, std::size_t from, std::size_t count) {
    if (text.size() < from + count)
        return false;
    for (std::size_t index = from; index < from + count; ++index)
        if (text[index] < '0' || text[index] > '9')
            return false;
    return true;
}

// What a fresh default writes: a UUID, or a timestamp in UTC.
inline bool looksFresh(const protocol::Json &value) {
    if (!value.is_string())
        return false;
    const std::string &text = value.get_ref<const std::string &>();
    const bool uuid = text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' &&
                      text[23] == '-';
    const bool timestamp =
        isDigits(text, 0, 4) && text.size() > 20 && text[10] == 'T' && text.back() == 'Z';
    return uuid || timestamp;
}

// Fresh defaults (a new UUID, the time of the decode) differ from one decode to the next. Where
// the input has no value for a record's key and the record wrote a UUID or a timestamp there,
// one placeholder stands for it, so that two decodes of one text compare equal.
inline void maskFreshDefaults(protocol::Json &written, const protocol::Json *input) {
    if (written.is_object()) {
        for (auto &[key, value] : written.items()) {
            const protocol::Json *given = nullptr;
            if (input && input->is_object()) {
                const auto found = input->find(key);
                if (found != input->end() && !found->is_null())
                    given = &*found;
            }
            if (!given && looksFresh(value))
                value = "(fresh)";
            else
                maskFreshDefaults(value, given);
        }
    } else if (written.is_array()) {
        for (std::size_t index = 0; index < written.size(); ++index)
            maskFreshDefaults(written[index], input && input->is_array() && index < input->size()
                                                  ? &(*input)[index]
                                                  : nullptr);
    }
}

}  // namespace detail

// How `actual` differs from `expected`, two decodes of `text`; empty when they agree.
inline std::string differenceBetween(const Decoded &expected, const Decoded &actual,
                                     std::string_view text) {
    if (expected.value.has_value() != actual.value.has_value() ||
        expected.failure != actual.failure) {
        const auto describe = [](const Decoded &decoded) {
            return decoded.value ? "a value" : "\"" + decoded.failure + "\"";
        };
        return "expected " + describe(expected) + ", got " + describe(actual);
    }
    if (!expected.value)
        return {};
    protocol::Json left = *expected.value;
    protocol::Json right = *actual.value;
    const protocol::Json input = protocol::parseJson(text);
    detail::maskFreshDefaults(left, &input);
    detail::maskFreshDefaults(right, &input);
    const std::string leftText = protocol::dumpJson(left);
    const std::string rightText = protocol::dumpJson(right);
    if (leftText == rightText)
        return {};
    return "expected " + leftText + "\n     got " + rightText;
}

}  // namespace test_support
