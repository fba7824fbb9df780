// Arbitrary text as a server reply: decoded as a few record types, by class name and as any
// value. Every input must end in a value or one of the protocol's failures; anything else
// (a crash, another exception, a leak) is a finding.

#include "protocol/serializer/protocol.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace protocol;

template <class T>
void decodeAndWrite(const Json &data) {
    const T value = Protocol::instance().deserialize<T>(data);
    if constexpr (RecordPointer<T>)
        (void)dumpJson(value->toJson());
    else
        (void)dumpJson(toJsonValue(value));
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
    default:
        (void)dumpJson(toJsonValue(Protocol::instance().deserializeByClassName(data)));
        break;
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
