/*
 * Asks the server about this device's sign-in: each call takes its client and endpoint name from
 * the given group, sends an empty argument object and passes on callMethod's outcome.
 */
#include "protocol/client/sign_in_status.h"

#include "protocol/client/call_method.h"
#include "protocol/client/module_caller.h"

namespace protocol {

QCoro::Task<bool> isSignedIn(const ModuleEndpointGroup &status) {
    co_return co_await callMethod<bool>(status.client(), status.name(),
                                        QStringLiteral("isSignedIn"), Json::object());
}

QCoro::Task<> signOutDevice(const ModuleEndpointGroup &status) {
    co_await callMethod<void>(status.client(), status.name(), QStringLiteral("signOutDevice"),
                              Json::object());
}

}  // namespace protocol
