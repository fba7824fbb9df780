#pragma once

// The core sign-in module's status group ("sign_in_core_module.status"): whether the server
// still counts this device as signed in, and signing the device out there. Both are
// authenticated calls.

#include <QCoro/QCoroTask>

namespace protocol {

class ModuleEndpointGroup;

QCoro::Task<bool> isSignedIn(const ModuleEndpointGroup &status);
QCoro::Task<> signOutDevice(const ModuleEndpointGroup &status);

}  // namespace protocol
