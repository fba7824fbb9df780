#pragma once

// One spectrum as the service keeps it between calls, served through the fake server: opening
// it answers with what was last synced, and a sync stores the snapshot it carries and answers
// from it, as the service does: a server id for each new problem content, a new version id for
// a stored content whose text changed, the next spectrum version and the flows as stored. It
// never rewrites the flow blocks in texts; the scopes of flows only when asked to.

#include "support/fake_server.h"

#include <QHash>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <vector>

namespace protocol {
struct EditSpectrum;
struct EditSpectrumSnapshot;
struct ProblemContent;
}  // namespace protocol

namespace app_test {

class FakeSpectrumServer {
public:
    // What a sync does to the scopes of the flows it stores: keeps them as sent, or moves the
    // flows of the ids it replaces to the new ids, as a server may.
    enum class FlowScopes { asSent, followIds };

    // Answers the spectrum's "getEditSpectrumVersion", "findEditSpectrumNodes" and "node.sync"
    // on `server` from now on, starting from `initial` (its problems' contents are kept apart,
    // by content id, and put back into every opening).
    FakeSpectrumServer(test_support::FakeServer &server, const protocol::EditSpectrum &initial,
                       FlowScopes flowScopes = FlowScopes::asSent);

    std::int64_t version() const;
    // Another editor's sync: the version moves on, the spectrum stays as it was.
    void syncedElsewhere();
    // Every snapshot synced so far, in order.
    const std::vector<std::shared_ptr<protocol::EditSpectrumSnapshot>> &snapshots() const;
    // The problem contents held, by id.
    const QHash<QUuid, std::shared_ptr<protocol::ProblemContent>> &contents() const;

    struct Store;

private:
    std::shared_ptr<Store> store_;
};

}  // namespace app_test
