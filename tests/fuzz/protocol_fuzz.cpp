// Arbitrary text as a server reply: decoded as a few record types, by class name and as any
// value, then written back both through the tree and straight as text. Every input must end in a
// value or one of the protocol's failures, and both texts must agree; anything else (a crash,
// another exception, a leak, two texts) is a finding.
//
// Records are decoded by both of decodeJson's paths, straight from the text and through the JSON
// tree: the two must give the same value or the same failure, and a text read straight must read
// as the tree reads it. A difference is a finding too.

#include "protocol/serializer/protocol.h"
#include "support/decode_comparison.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace protocol;

// The text written without a tree must be the tree's text, byte for byte.
void requireSameText(const std::string &tree, const std::string &written) {
    if (written != tree)
        std::abort();
}

template <class T>
void write(const T &value) {
    if constexpr (RecordPointer<T>)
        requireSameText(dumpJson(value->toJson()), encodeJson(value));
    else
        requireSameText(dumpJson(toJsonValue(value)), encodeJson(value));
}

template <class T>
void decodeAndWrite(const Json &data) {
    write(Protocol::instance().deserialize<T>(data));
}

template <class T>
void decodeBothWays(std::string_view text) {
    const test_support::Decoded tree = test_support::decodeThroughTree<T>(text);
    std::string difference =
        test_support::differenceBetween(tree, test_support::decodeJson<T>(text), text);
    if (difference.empty())
        if (std::optional<Json> straight = test_support::readFromText<T>(text))
            difference = test_support::differenceBetween(tree, {std::move(straight), {}}, text);
    if (!difference.empty()) {
        std::fprintf(stderr, "The two paths of decodeJson differ as %s: %s\n",
                     typeName<T>().c_str(), difference.c_str());
        std::abort();
    }
    write(Protocol::instance().decodeJson<T>(text));
}

void decode(std::uint8_t selector, std::string_view text) {
    switch (selector % 14) {
    case 0:
        return decodeBothWays<std::shared_ptr<ServerNode>>(text);
    case 1:
        return decodeBothWays<std::shared_ptr<Spectrum>>(text);
    case 2:
        return decodeBothWays<std::shared_ptr<SyncResult>>(text);
    case 3:
        return decodeBothWays<std::shared_ptr<SolutionFlow>>(text);
    case 4:
        return decodeBothWays<QList<std::shared_ptr<ServerNode>>>(text);
    case 5:
        return decodeAndWrite<OrderedMap<QString, Value>>(parseJson(text));
    case 6:
        return decodeAndWrite<std::shared_ptr<SignInRecord>>(parseJson(text));
    case 7: {
        const Value value = Protocol::instance().deserializeByClassName(parseJson(text));
        return requireSameText(dumpJson(toJsonValue(value)), encodeJson(value));
    }
    case 8:
        return decodeBothWays<std::shared_ptr<Problem>>(text);
    case 9:
        return decodeBothWays<std::shared_ptr<CachedSpectrumIndex>>(text);
    case 10:
        return decodeBothWays<std::shared_ptr<CosUploadConfig>>(text);
    case 11:
        return decodeBothWays<std::shared_ptr<InviteStatsResult>>(text);
    case 12:
        return decodeBothWays<std::optional<std::shared_ptr<SolutionEvidenceStage>>>(text);
    default:
        return decodeBothWays<std::optional<QList<std::shared_ptr<SolutionFlow>>>>(text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    if (size == 0)
        return 0;
    try {
        decode(bytes[0], std::string_view(reinterpret_cast<const char *>(bytes + 1), size - 1));
    } catch (const ProtocolError &) {
        // The failures a reply may end in.
    }
    return 0;
}
