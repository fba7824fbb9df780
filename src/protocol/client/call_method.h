#pragma once

// Typed method calls: the body of a 200 reply decoded as the method's result type. For .cpp
// files (it pulls in the serializer).

#include "protocol/client/client_base.h"
#include "protocol/serializer/protocol.h"

#include <string_view>
#include <type_traits>

namespace protocol {

template <class Result>
QCoro::Task<Result> callMethod(ClientBase *client, QString endpoint, QString method, Json arguments,
                               Auth auth = Auth::required) {
    const QByteArray body = co_await client->callMethodRaw(std::move(endpoint), std::move(method),
                                                           std::move(arguments), auth);
    if constexpr (!std::is_void_v<Result>)
        co_return client->serializer().decodeJson<Result>(
            std::string_view(body.constData(), std::size_t(body.size())));
}

}  // namespace protocol
