#pragma once

#include <QUuid>

#include <optional>

namespace app {

// Tells one sign-in session from the next, so that an answer asked for one session is not
// applied to another. The count moves on whenever the signed-in user changes: at a sign-out, at
// a sign-in, and at a switch to another account; a token update of the same user keeps it.
class SessionEpoch {
public:
    // The epoch of the session whose user is `userId` (none: signed out).
    int observe(const std::optional<QUuid> &userId) {
        if (!started_) {
            started_ = true;
            user_ = userId;
        } else if (userId != user_) {
            user_ = userId;
            ++epoch_;
        }
        return epoch_;
    }

private:
    std::optional<QUuid> user_;
    bool started_ = false;
    int epoch_ = 0;
};

}  // namespace app
