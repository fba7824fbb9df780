#pragma once

// The signed-in author's points balance, as the account panel shows it.

#include "lib/state/async.h"

#include <memory>

namespace protocol {
struct AuthorBalance;
}

namespace account_panel {

using AuthorBalancePtr = std::shared_ptr<protocol::AuthorBalance>;

// None while nobody is signed in and on any failure, never an error. It starts afresh
// whenever the signed-in user changes, so one user's balance never shows to the next.
extern const state::FutureProvider<AuthorBalancePtr> authorBalanceProvider;

}  // namespace account_panel
