#pragma once

#include <QString>

namespace protocol {

class ClientBase;

// One endpoint group of the server: a thin object whose methods each make one call or open one
// stream, under the group's wire name.
class EndpointGroup {
public:
    explicit EndpointGroup(ClientBase *client)
        : client_(client) {}
    virtual ~EndpointGroup() = default;
    EndpointGroup(const EndpointGroup &) = delete;
    EndpointGroup &operator=(const EndpointGroup &) = delete;

    virtual QString name() const = 0;
    ClientBase *client() const { return client_; }

private:
    ClientBase *client_;
};

// The bases by which the sign-in code finds its groups; they add nothing else.
class EndpointEmailIdpBase : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;
};
class EndpointJwtRefreshBase : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;
};
class EndpointSmsIdpBase : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;
};
class EndpointSmsPhoneBindBase : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;
};
class EndpointSmsAuthUiBase : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;
};
class EndpointWechatIdpBase : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;
};

}  // namespace protocol
