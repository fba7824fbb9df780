#pragma once

// Builds the edit spectrum of an errata session from a product's published spectrum: no lock,
// no local draft, every node a copy so that corrections never touch the fetched product.

#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace protocol {
class Client;
struct EditSpectrum;
}  // namespace protocol

namespace authoring {

class ErrataSessionLoader {
public:
    // The signed-in user's auth user id; none when nobody is signed in.
    using CurrentUserId = std::function<std::optional<QUuid>()>;

    ErrataSessionLoader(std::shared_ptr<protocol::Client> client, CurrentUserId currentUserId);

    QCoro::Task<std::shared_ptr<protocol::EditSpectrum>> load(std::int64_t spectrumProductId);

private:
    std::shared_ptr<protocol::Client> client_;
    CurrentUserId currentUserId_;
};

extern const state::Provider<std::shared_ptr<ErrataSessionLoader>> errataSessionLoaderProvider;

}  // namespace authoring
