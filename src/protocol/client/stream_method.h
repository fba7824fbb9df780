#pragma once

// Typed method streams: each value's envelope decoded as the stream's value type. For .cpp files.

#include "protocol/client/client_base.h"
#include "protocol/serializer/protocol.h"

#include <QCoro/QCoroAsyncGenerator>

namespace protocol {

namespace detail {
template <class T>
QCoro::AsyncGenerator<T> typedStream(QCoro::AsyncGenerator<Value> values) {
    auto value = co_await values.begin();
    while (value != values.end()) {
        co_yield valueAs<T>(*value);
        co_await ++value;
    }
}
}  // namespace detail

template <class T>
QCoro::AsyncGenerator<T> streamMethod(ClientBase *client, QString endpoint, QString method,
                                      Json arguments, Auth auth = Auth::required) {
    return detail::typedStream<T>(client->callStreamMethod(std::move(endpoint), std::move(method),
                                                           std::move(arguments), auth));
}

}  // namespace protocol
