/*
 * Constructs the client by passing server URL and timeouts straight to ClientGroups.
 */
#include "protocol/client/client.h"

namespace protocol {

Client::Client(const QString &serverUrl, ClientTimeouts timeouts)
    : ClientGroups(serverUrl, timeouts) {}

}  // namespace protocol
