#pragma once

// One spectrum kept between calls, served through the fake server: opening it answers with what
// was last synced, and a sync stores the snapshot it carries and answers from it: a server id for
// each new problem content, a new version id for a stored content whose text changed, the next
// spectrum version and the flows as stored. What it does with the flows and the flow blocks of
// the ids it replaces is the mode's (FlowScopes): how the service does it is not known, so the
// tests run against each.

#include "support/fake_server.h"

#include <QHash>
#include <QUuid>

#include <cstdint>
#include <functional>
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
    // What a sync does with the flows and flow blocks of the ids it replaces.
    enum class FlowScopes {
        // Nothing: the flows stay under the scopes they were sent with, every text as sent.
        asSent,
        // Moves the flows scoped to them to the new ids; every text as sent.
        followIds,
        // Moves the flows, and points every flow block of every text it holds (statements,
        // answers, section bodies) at the new ids.
        followIdsAndBlocks,
        // Moves the flows, and points at its new id only the blocks of a content's own flow in
        // the content it stores under that id: a block of another problem's flow, and a
        // section's body, stay as sent.
        followIdsAndOwnBlocks,
    };
    // Answers the spectrum's "getEditSpectrumVersion", "findEditSpectrumNodes" and "node.sync"
    // on `server` from now on, starting from `initial` (its problems' contents are kept apart,
    // by content id, and put back into every opening).
    FakeSpectrumServer(test_support::FakeServer &server, const protocol::EditSpectrum &initial,
                       FlowScopes flowScopes = FlowScopes::asSent);

    // Each call it answers ("getEditSpectrumVersion", "findEditSpectrumNodes", "sync") is shown
    // to the watcher as it arrives, before it changes anything, and once taken, before the reply
    // leaves. False on arrival drops the connection, and the call is never taken; false once
    // taken answers a server error in place of the reply (a dropped connection would be sent
    // again by the client's network layer, and taken twice).
    enum class Moment { received, taken };
    using CallWatcher = std::function<bool(const QString &method, Moment moment)>;
    void watchCalls(CallWatcher watcher);

    // From now on also answers the publishing of the spectrum and its learning: "publishProduct"
    // freezes what is held now (nodes, contents, flows) into product `productId`, which
    // "getOnesProducts" lists, "findProductSpectrumNodes" opens and "getProductProblemContents"
    // fills; a learner holds its learning copy ("getAccesses"), is handed its first problem node
    // and that problem's texts, and its answer shows the flow its statement's block names
    // ("showAnswer"; none when it names no flow the product holds).
    void servePublishing(test_support::FakeServer &server, std::int64_t productId);

    // From now on an opening sends the problems without their texts, as the service may; the
    // texts come from "getOwnedProblemContents", answered from the start.
    void leaveTextsOutOfOpenings();

    std::int64_t version() const;
    // Another editor's sync: the version moves on, the spectrum stays as it was.
    void syncedElsewhere();
    // Every snapshot synced so far, in order.
    const std::vector<std::shared_ptr<protocol::EditSpectrumSnapshot>> &snapshots() const;
    // The problem contents held, by id.
    const QHash<QUuid, std::shared_ptr<protocol::ProblemContent>> &contents() const;
    // What an opening answers now: the spectrum held, its problems' contents put back.
    std::shared_ptr<protocol::EditSpectrum> opened() const;

    struct Store;

private:
    std::shared_ptr<Store> store_;
};

}  // namespace app_test
