#pragma once

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/features/user/user.h"
#include "support/fake_server.h"
#include "widget_test_helpers.h"

#include <QUuid>

namespace app_test {

// What the server answers an e-mail sign-in of this user.
inline QByteArray signInRecordJson(const QUuid &authUserId) {
    protocol::SignInRecord record;
    record.authStrategy = QStringLiteral("jwt");
    record.token = QStringLiteral("signed-token");
    record.refreshToken = QStringLiteral("refresh-token");
    record.authUserId = authUserId;
    record.scopeNames = {QStringLiteral("user")};
    return jsonText(record.toJson());
}

// The fake server's side of an author who signs in by e-mail and opens spectrums to edit: the
// sign-in, the user, the home's counters and the edit lock's calls.
inline void scriptSignedInAuthor(test_support::FakeServer &server, const QUuid &authUserId,
                                 const QUuid &authorId) {
    server.reply("emailIdp", "login", {.body = signInRecordJson(authUserId)});
    server.replyAlways("sign_in_core_module.status", "isSignedIn", {.body = "true"});
    server.replyAlways("phoneBind", "isPhoneBound", {.body = "true"});
    protocol::User user;
    user.id = authUserId;
    user.authUserId = authUserId;
    user.authorId = authorId;
    server.replyAlways("user", "findSelf", {.body = jsonText(user.toJson())});
    server.replyAlways("notification", "getUnreadCount", {.body = "0"});
    server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
    server.replyAlways("spectrum", "touchEditSpectrumLock", {.body = "true"});
    server.replyAlways("spectrum", "releaseEditSpectrumLock", {.body = "true"});
    server.replyAlways("spectrum", "getEditSpectrumVersion", {.body = "1"});
}

}  // namespace app_test
