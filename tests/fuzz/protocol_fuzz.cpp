// Arbitrary text as a server reply: decoded as a few record types, by class name and as any
// value, then written back both through the tree and straight as text. Every input must end in a
// value or one of the protocol's failures, and both texts must agree; anything else (a crash,
// another exception, a leak, two texts) is a finding.

#include "protocol/serializer/protocol.h"

#include <cstddef>
#include <cstdint>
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
void decodeAndWrite(const Json &data) {
    const T value = Protocol::instance().deserialize<T>(data);
    if constexpr (RecordPointer<T>)
        requireSameText(dumpJson(value->toJson()), encodeJson(value));
    else
        requireSameText(dumpJson(toJsonValue(value)), encodeJson(value));
}

void decode(std::uint8_t selector, std::string_view text) {
    const Json data = parseJson(text);
    switch (selector % 8) {
    case 0:
        decodeAndWrite<std::shared_ptr<ServerNode>>(data);
        break;
    case 1:
        decodeAndWrite<std::shared_ptr<Spectrum>>(data);
        break;
    case 2:
        decodeAndWrite<std::shared_ptr<SyncResult>>(data);
        break;
    case 3:
        decodeAndWrite<std::shared_ptr<SolutionFlow>>(data);
        break;
    case 4:
        decodeAndWrite<QList<std::shared_ptr<ServerNode>>>(data);
        break;
    case 5:
        decodeAndWrite<OrderedMap<QString, Value>>(data);
        break;
    case 6:
        decodeAndWrite<std::shared_ptr<SignInRecord>>(data);
        break;
    default: {
        const Value value = Protocol::instance().deserializeByClassName(data);
        requireSameText(dumpJson(toJsonValue(value)), encodeJson(value));
        break;
    }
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
