// Arbitrary text as a stored Delta: it reads into a document or fails with DeltaFormatError,
// the streaming reader agrees with the reader of parsed JSON, and what it reads writes back
// into the same document. Then slices, compose and invert of what was read keep their
// identities.

#include "lib/delta/delta.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(bytes), size);
    delta::Delta document;
    bool read = true;
    try {
        document = delta::Delta::fromJsonText(text);
    } catch (const delta::DeltaFormatError &) {
        read = false;
    }
    if (read && delta::Delta::fromJsonText(document.toJsonText()) != document)
        std::abort();
    // The JSON parser takes a NUL byte for the end of the text, where the reader refuses what
    // follows; the two are compared on texts without one.
    if (text.find('\0') != std::string_view::npos)
        return 0;
    std::optional<delta::Delta> throughTree;
    std::optional<delta::Delta> listThroughTree;
    try {
        const auto json = delta::Json::parse(text.begin(), text.end());
        throughTree = delta::Delta::fromJson(json);
        listThroughTree = delta::Delta::fromJson(json, delta::Delta::Shapes::listOnly);
    } catch (const std::exception &) {
    }
    if (read != throughTree.has_value() || (read && *throughTree != document))
        std::abort();
    if (delta::Delta::tryFromJsonText(text, delta::Delta::Shapes::listOnly) != listThroughTree)
        std::abort();
    if (!read)
        return 0;
    const qsizetype length = document.length();
    const qsizetype third = length / 3;
    const delta::Delta middle = document.slice(third, 2 * third);
    if (document.slice(0, third).concat(middle).concat(document.slice(2 * third)) != document)
        std::abort();
    delta::Delta chopped = document;
    chopped.chopTrailingRetain();
    if (document.compose(delta::Delta()) != chopped)
        std::abort();
    (void)document.compose(document.slice(0, length / 2));
    document.eachLine([](const delta::Delta &, const delta::Json &, qsizetype) { return true; });
    // A document loses its middle third and gets it back, where the cuts split no surrogate
    // pair.
    const QString units = document.plainText();
    const auto splitsPair = [&](qsizetype at) {
        return at > 0 && at < units.size() && units[at - 1].isHighSurrogate();
    };
    if (document.isDocument() && !splitsPair(third) && !splitsPair(2 * third)) {
        const delta::Delta cut = delta::Delta().retain(third).remove(third).insert("x");
        const delta::Delta undo = cut.invert(document);
        if (document.compose(cut).compose(undo) != document)
            std::abort();
    }
    return 0;
}
