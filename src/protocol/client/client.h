#pragma once

// The one client of the service's server: its endpoint groups (client.spectrum, client.node, …)
// and the callers of the sign-in modules.

#include "protocol/client/client_base.h"
#include "protocol/client/endpoint_group.h"
#include "protocol/generated/endpoints.h"
#include "protocol/values/ordered_map.h"

#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace protocol {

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

// A group of the core sign-in module, named by the module's name, a dot and the group's name.
class ModuleEndpointGroup : public EndpointGroup {
public:
    ModuleEndpointGroup(ClientBase *client, QString name)
        : EndpointGroup(client)
        , name_(std::move(name)) {}
    QString name() const override { return name_; }

private:
    QString name_;
};

class AuthCoreCaller : public ModuleCaller {
public:
    explicit AuthCoreCaller(ClientBase *client);
    ModuleEndpointGroup status;
    ModuleEndpointGroup userProfileInfo;
};

class AuthIdpCaller : public ModuleCaller {
public:
    using ModuleCaller::ModuleCaller;
};
class SmsCoreCaller : public ModuleCaller {
public:
    using ModuleCaller::ModuleCaller;
};
class SmsHashCaller : public ModuleCaller {
public:
    using ModuleCaller::ModuleCaller;
};
class SmsCryptoCaller : public ModuleCaller {
public:
    using ModuleCaller::ModuleCaller;
};
class WechatCoreCaller : public ModuleCaller {
public:
    using ModuleCaller::ModuleCaller;
};

struct Modules {
    explicit Modules(ClientBase *client)
        : authCore(client)
        , authIdp(client)
        , smsCore(client)
        , smsHash(client)
        , smsCrypto(client)
        , wechatCore(client) {}

    AuthCoreCaller authCore;
    AuthIdpCaller authIdp;
    SmsCoreCaller smsCore;
    SmsHashCaller smsHash;
    SmsCryptoCaller smsCrypto;
    WechatCoreCaller wechatCore;
};

class Client : public ClientBase {
public:
    explicit Client(const QString &serverUrl, ClientTimeouts timeouts = {});

    EndpointEmailIdp emailIdp{this};
    EndpointJwtRefresh jwtRefresh{this};
    EndpointPasswordReset passwordReset{this};
    EndpointPhoneBind phoneBind{this};
    EndpointProfile profile{this};
    EndpointSmsAuthUi smsAuthUi{this};
    EndpointSmsIdp smsIdp{this};
    EndpointWechatIdp wechatIdp{this};
    EndpointAdminSpectrumExport adminSpectrumExport{this};
    EndpointAdminSpectrumLock adminSpectrumLock{this};
    EndpointAiSpectrum aiSpectrum{this};
    EndpointProblem problem{this};
    EndpointFeedbackAdmin feedbackAdmin{this};
    EndpointFeedbackDev feedbackDev{this};
    EndpointFeedback feedback{this};
    EndpointHealth health{this};
    EndpointViewerAccess viewerAccess{this};
    EndpointViewerLearning viewerLearning{this};
    EndpointViewerMedia viewerMedia{this};
    EndpointViewerProblem viewerProblem{this};
    EndpointViewerReview viewerReview{this};
    EndpointModerationProbe moderationProbe{this};
    EndpointModerationQuery moderationQuery{this};
    EndpointPayment payment{this};
    EndpointNotification notification{this};
    EndpointSocialize socialize{this};
    EndpointAuthorAnalytics authorAnalytics{this};
    EndpointNode node{this};
    EndpointLectureBookmark lectureBookmark{this};
    EndpointSpectrumAccess spectrumAccess{this};
    EndpointSpectrum spectrum{this};
    EndpointSpectrumProduct spectrumProduct{this};
    EndpointCos cos{this};
    EndpointTelemetryAdmin telemetryAdmin{this};
    EndpointTelemetry telemetry{this};
    EndpointTodoType todoType{this};
    EndpointUser user{this};
    Modules modules{this};

    // Every group by its wire name, in field order.
    const OrderedMap<QString, EndpointGroup *> &endpointRefLookup() const { return endpoints_; }
    // Every module caller by its module's name, in field order.
    const OrderedMap<QString, ModuleCaller *> &moduleLookup() const { return modules_; }

    // The one group of type G; none or several is a programming failure.
    template <class G>
    G &endpointOfType() const {
        std::vector<G *> matches;
        QStringList names;
        for (const auto &[name, group] : endpoints_)
            if (auto *typed = dynamic_cast<G *>(group)) {
                matches.push_back(typed);
                names.push_back(name);
            }
        if (matches.size() == 1)
            return *matches.front();
        if (matches.empty())
            throw std::logic_error(std::string("No endpoint group of type ") + typeid(G).name());
        throw std::logic_error(std::string("Several endpoint groups of type ") + typeid(G).name() +
                               ": " + names.join(QStringLiteral(", ")).toStdString());
    }

private:
    OrderedMap<QString, EndpointGroup *> endpoints_;
    OrderedMap<QString, ModuleCaller *> modules_;
};

}  // namespace protocol
