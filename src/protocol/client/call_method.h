#pragma once

// Typed method calls: the body of a 200 reply decoded as the method's result type. For .cpp
// files (it pulls in the serializer).

#include "protocol/client/client_base.h"
#include "protocol/protocol/protocol.h"

#include <string_view>
#include <type_traits>

namespace protocol {

template <class Result>
QCoro::Task<Result> callMethod(ClientBase *client, QString endpoint, QString method, Json arguments,
                               bool authenticated = true) {
    const QByteArray body = co_await client->callMethodRaw(std::move(endpoint), std::move(method),
                                                           std::move(arguments), authenticated);
    if constexpr (!std::is_void_v<Result>)
        co_return client->serializer().decodeJson<Result>(
            std::string_view(body.constData(), std::size_t(body.size())));
}

}  // namespace protocol
