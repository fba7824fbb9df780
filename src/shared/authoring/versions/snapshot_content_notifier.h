#pragma once

// A node's problems in three versions for the snapshot comparison: as in the server's previous
// snapshot, as last synchronised, and as edited now. Contents that are not on hand are fetched,
// at most one call per version; a problem whose content cannot be had shows an empty
// placeholder.

#include "lib/state/async.h"
#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace protocol {
class Client;
struct Problem;
struct ServerNode;
}  // namespace protocol

namespace authoring {

// The family key. Equal (and hashed alike) by node id, spectrum id and dirty flag only: the
// flag separates entries so that the versions are built again when the node's dirty state
// changes.
struct SnapshotContentArgs {
    std::shared_ptr<const protocol::ServerNode> node;
    std::int64_t spectrumId = 0;
    bool dirty = false;

    QUuid nodeId() const;
    std::size_t hash() const;
    // "SnapshotContentArgs(nodeId: …, spectrumId: …, dirty: …)"
    std::string toStdString() const;

    friend bool operator==(const SnapshotContentArgs &a, const SnapshotContentArgs &b);
    friend bool operator<(const SnapshotContentArgs &a, const SnapshotContentArgs &b);
};

// Copies of the given node that differ only in their problems.
struct SnapshotContentState {
    std::shared_ptr<const protocol::ServerNode> previous;
    std::shared_ptr<const protocol::ServerNode> synced;
    std::shared_ptr<const protocol::ServerNode> current;
};

using ProblemPtr = std::shared_ptr<protocol::Problem>;
using ProblemList = QList<ProblemPtr>;

class SnapshotContentNotifier : public state::AsyncNotifier<SnapshotContentState> {
public:
    explicit SnapshotContentNotifier(SnapshotContentArgs args)
        : args_(std::move(args)) {}

    const SnapshotContentArgs &args() const { return args_; }

    // The signed-in user's id; throws state::StateError without a sign-in record.
    using UserIdReader = std::function<QUuid()>;

protected:
    QCoro::Task<SnapshotContentState> buildAsync(state::Ref &ref) override;

private:
    // The problems of each version before their contents are fetched.
    static ProblemList _buildPreviousProblems(const ProblemList &problems,
                                              const UserIdReader &userId);
    static ProblemList _buildSyncedProblems(const ProblemList &problems,
                                            const UserIdReader &userId);
    static ProblemList _buildCurrentProblems(const ProblemList &problems,
                                             const UserIdReader &userId);
    // Gives every problem its content: fetched by contentId in one call when any is missing,
    // a placeholder where none can be had.
    static QCoro::Task<ProblemList>
    _ensureProblemsWithContents(std::shared_ptr<protocol::Client> client, ProblemList problems,
                                std::int64_t spectrumId, UserIdReader userId);
    static ProblemPtr _placeholderProblem(const protocol::Problem &problem,
                                          const UserIdReader &userId);

    SnapshotContentArgs args_;
};

// The family. Keys equal by id may carry different node objects: an entry is built from the
// node of the latest call for its key, so a page opened again sees the node as it is now.
class SnapshotContentFamily {
public:
    using Member = state::NotifierProvider<SnapshotContentNotifier>;

    explicit SnapshotContentFamily(std::string name);

    const Member &operator()(const SnapshotContentArgs &args) const;
    const std::string &name() const { return family_.name(); }

private:
    std::shared_ptr<std::map<SnapshotContentArgs, SnapshotContentArgs>> latest_;
    state::Family<SnapshotContentArgs, Member> family_;
};

extern const SnapshotContentFamily snapshotContentProvider;

}  // namespace authoring

template <>
struct std::hash<authoring::SnapshotContentArgs> {
    std::size_t operator()(const authoring::SnapshotContentArgs &args) const { return args.hash(); }
};
