/*
 * Answers two yes-or-no questions from the fields of a notification or a user alone.
 */
#include "services/contacts/notification_helpers.h"

#include "protocol/features/socializes/socializes.h"
#include "protocol/features/user/user.h"

namespace contacts {

bool isAccessRequestApproved(const protocol::AppNotification &notification) {
    // A status, when present, decides alone: a title containing the phrase does not make a request
    // with another status approved.
    if (notification.accessRequestStatus)
        return *notification.accessRequestStatus == protocol::AccessRequestStatus::approved;
    return notification.title.trimmed().contains(QStringLiteral("已通过"));
}

bool shouldShowManifesto(const protocol::User &user) {
    return user.authorId.has_value() && user.id.has_value() &&
           !user.id->toString(QUuid::WithoutBraces).isEmpty();
}

}  // namespace contacts
