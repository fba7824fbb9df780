#pragma once

// Validation findings about a node, shared by the validators, the mind map's node buttons and
// the node editor: what is wrong, where, and how it is shown; and the request to open a node at
// the place of a finding.

#include "lib/state/state.h"
#include "protocol/generated/model_fwd.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace protocol {
struct ServerNode;
}

namespace app {

// Only warnings reach node badges.
enum class IssueSeverity { hint, warning };

enum class IssueSource { serverModeration, dirtyRef, solutionFlow, nodeTag };

struct IssueLocation {
    std::optional<QUuid> nodeId;
    std::optional<QUuid> problemContentId;
    std::optional<protocol::SolutionFlowScopeKind> scopeKind;
    std::optional<QString> scopeRefId;
    std::optional<QUuid> segmentId;
    std::optional<QString> stepKey;
    // The field path inside the target: "tags", "problemContentNodeRef", "refs", …
    std::optional<QString> field;

    // The given ids replace the old ones; an id not given keeps the old one.
    IssueLocation copyWith(std::optional<QUuid> nodeId_ = {},
                           std::optional<QUuid> problemContentId_ = {}) const;

    friend bool operator==(const IssueLocation &, const IssueLocation &) = default;
};
size_t qHash(const IssueLocation &location, size_t seed = 0);

struct ValidationIssue {
    QString message;
    IssueSource source = IssueSource::nodeTag;
    IssueSeverity severity = IssueSeverity::warning;
    IssueLocation location;

    ValidationIssue copyWith(IssueLocation location_) const;

    friend bool operator==(const ValidationIssue &, const ValidationIssue &) = default;
};

struct IssueUiDisplayData {
    // The warnings only, each with its message in the same order.
    QList<ValidationIssue> issues;
    QStringList messages;

    // The messages, one per line; none without messages.
    std::optional<QString> tooltipMessage() const;
};

// Message prefixes by problem content key, so that a node with several problems says which
// one a finding concerns.
class IssueUiDisplayContext {
public:
    IssueUiDisplayContext() = default;

    // "题目 <n>：" for each of the node's problems that has a key, when it has more than one.
    static IssueUiDisplayContext node(const protocol::ServerNode &node);

    QString formatMessage(const ValidationIssue &issue) const;
    const QHash<QString, QString> &prefixes() const { return prefixes_; }

private:
    QHash<QString, QString> prefixes_;
};

IssueUiDisplayData
buildIssueUiDisplayData(const QList<ValidationIssue> &issues,
                        const std::optional<IssueUiDisplayContext> &context = {});

struct IssueJumpTarget {
    std::int64_t spectrumId = 0;
    std::optional<QUuid> nodeId;
    std::optional<QUuid> problemContentId;
    std::optional<QString> field;
    std::optional<protocol::SolutionFlowScopeKind> scopeKind;
    std::optional<QString> scopeRefId;
    std::optional<QUuid> segmentId;
    std::optional<QString> stepKey;

    friend bool operator==(const IssueJumpTarget &, const IssueJumpTarget &) = default;
};
size_t qHash(const IssueJumpTarget &target, size_t seed = 0);

// Whoever acts on the target clears it.
class IssueJumpTargetNotifier : public state::Notifier<std::optional<IssueJumpTarget>> {
public:
    void clear() { setState(std::nullopt); }
    void set(IssueJumpTarget target) { setState(std::move(target)); }

protected:
    std::optional<IssueJumpTarget> build(state::Ref &) override { return std::nullopt; }
};

inline const state::NotifierProvider<IssueJumpTargetNotifier>
    issueJumpTargetProvider("issueJumpTargetProvider");

}  // namespace app
