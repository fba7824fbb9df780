#include "app/later/should_show_manifesto.h"

#include "protocol/features/user/user.h"

namespace app {

bool shouldShowManifesto(const protocol::User &user) {
    // An id, once present, is a UUID and so never an empty text.
    return user.authorId.has_value() && user.id.has_value();
}

}  // namespace app
