#pragma once

// Users as the server sends them.

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/features/user/user.h"

#include <QString>
#include <QUuid>

#include <memory>

namespace test_support {

// A user of that id (as its account and sign-in id) with a profile of that name.
inline std::shared_ptr<protocol::User> userRecord(const QUuid &id, const QString &name) {
    auto user = std::make_shared<protocol::User>();
    user->id = id;
    user->authUserId = id;
    auto profile = std::make_shared<protocol::SignInUserProfile>();
    profile->authUserId = id;
    profile->userName = name;
    user->userProfile = profile;
    return user;
}

// The same user with a learner identity.
inline std::shared_ptr<protocol::User> learnerRecord(const QUuid &id, const QString &name) {
    auto user = userRecord(id, name);
    user->viewerId = id;
    return user;
}

}  // namespace test_support
