#pragma once

// The bases of the sign-in modules' callers; the callers themselves are generated from
// src/protocol/auth_modules/modules.records.

#include "protocol/client/endpoint_group.h"

#include <QString>

namespace protocol {

class ClientBase;

// A sign-in module's caller: holds the client and hands every call and stream to it unchanged.
class ModuleCaller {
public:
    explicit ModuleCaller(ClientBase *client)
        : client_(client) {}
    virtual ~ModuleCaller() = default;
    ClientBase *client() const { return client_; }

private:
    ClientBase *client_;
};

// A group of a sign-in module, named by the module's name, a dot and the group's name.
class ModuleEndpointGroup : public EndpointGroup {
public:
    ModuleEndpointGroup(ClientBase *client, QString name)
        : EndpointGroup(client)
        , name_(std::move(name)) {}
    QString name() const override { return name_; }

private:
    QString name_;
};

}  // namespace protocol
