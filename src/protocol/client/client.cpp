#include "protocol/client/client.h"

#include "protocol/generated/model_fwd.h"

namespace protocol {
namespace {

// A module's name: its class-name prefix without the dot.
QString moduleName(Module module) {
    const std::string_view prefix = modulePrefix(module);
    return QString::fromLatin1(prefix.data(), qsizetype(prefix.size()) - 1);
}

}  // namespace

AuthCoreCaller::AuthCoreCaller(ClientBase *client)
    : ModuleCaller(client)
    , status(client, moduleName(Module::signInCore) + QStringLiteral(".status"))
    , userProfileInfo(client, moduleName(Module::signInCore) + QStringLiteral(".userProfileInfo")) {
}

Client::Client(const QString &serverUrl, ClientTimeouts timeouts)
    : ClientBase(serverUrl, timeouts) {
    for (EndpointGroup *group : std::initializer_list<EndpointGroup *>{&emailIdp,
                                                                       &jwtRefresh,
                                                                       &passwordReset,
                                                                       &phoneBind,
                                                                       &profile,
                                                                       &smsAuthUi,
                                                                       &smsIdp,
                                                                       &wechatIdp,
                                                                       &adminSpectrumExport,
                                                                       &adminSpectrumLock,
                                                                       &aiSpectrum,
                                                                       &problem,
                                                                       &feedbackAdmin,
                                                                       &feedbackDev,
                                                                       &feedback,
                                                                       &health,
                                                                       &viewerAccess,
                                                                       &viewerLearning,
                                                                       &viewerMedia,
                                                                       &viewerProblem,
                                                                       &viewerReview,
                                                                       &moderationProbe,
                                                                       &moderationQuery,
                                                                       &payment,
                                                                       &notification,
                                                                       &socialize,
                                                                       &authorAnalytics,
                                                                       &node,
                                                                       &lectureBookmark,
                                                                       &spectrumAccess,
                                                                       &spectrum,
                                                                       &spectrumProduct,
                                                                       &cos,
                                                                       &telemetryAdmin,
                                                                       &telemetry,
                                                                       &todoType,
                                                                       &user})
        endpoints_.insertOrAssign(group->name(), group);

    const QString server = QStringLiteral("_server");
    modules_.insertOrAssign(moduleName(Module::signInCore), &modules.authCore);
    modules_.insertOrAssign(moduleName(Module::signInIdp), &modules.authIdp);
    modules_.insertOrAssign(moduleName(Module::smsCore) + server, &modules.smsCore);
    modules_.insertOrAssign(moduleName(Module::smsHash) + server, &modules.smsHash);
    modules_.insertOrAssign(moduleName(Module::smsCrypto) + server, &modules.smsCrypto);
    modules_.insertOrAssign(moduleName(Module::wechatCore) + server, &modules.wechatCore);
}

}  // namespace protocol
