/*
 * Supports validation issues with copies, hashes and the texts shown in the editor.
 * IssueUiDisplayContext::node maps each problem's key to a numbered prefix, and
 * buildIssueUiDisplayData passes each warning through formatMessage, which looks that prefix up by
 * the issue's problem content id. The lookup works only while both sides write their keys in the
 * same form.
 */
#include "services/core/validation_issue.h"

#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"

#include <QHashFunctions>

namespace app {

namespace {

// An absent value hashes apart from every present one, the first enumerator included.
template <class T>
size_t hashOptional(const std::optional<T> &value, size_t seed) {
    if (!value)
        return ::qHash(0, seed);
    size_t valueHash = 0;
    if constexpr (std::is_enum_v<T>)
        valueHash = ::qHash(static_cast<int>(*value), seed);
    else
        valueHash = ::qHash(*value, seed);
    // The 1 marks a present value: an enumerator equal to 0 is hashed together with this mark,
    // while an absent value gives the plain hash of 0.
    return QtPrivate::QHashCombine()(::qHash(1, seed), valueHash);
}

QString uuidKey(const QUuid &id) {
    // The lower-case form without braces is used both to store and to look up prefixes, so a
    // change here affects both.
    return id.toString(QUuid::WithoutBraces);
}

// A saved problem by its content id; one not saved yet by its content's temporary id.
std::optional<QString> problemContentKey(const protocol::Problem &problem) {
    if (problem.contentId)
        return uuidKey(*problem.contentId);
    if (problem.content && problem.content->tempId) {
        // Trimmed and lower-cased to match uuidKey, so a temporary id written as an upper-case
        // UUID without braces is still found by the issue's QUuid.
        const QString temporary = problem.content->tempId->trimmed().toLower();
        if (!temporary.isEmpty())
            return temporary;
    }
    return std::nullopt;
}

}  // namespace

IssueLocation IssueLocation::copyWith(std::optional<QUuid> nodeId_,
                                      std::optional<QUuid> problemContentId_) const {
    IssueLocation next = *this;
    // An absent argument keeps the present id, so this method cannot clear one.
    if (nodeId_)
        next.nodeId = nodeId_;
    if (problemContentId_)
        next.problemContentId = problemContentId_;
    return next;
}

// Folds the fields in one after another, so a value's place matters as well as the value: the same
// id as node or as problem content takes a different path through the hash. The caller's seed
// enters at the first step.
size_t qHash(const IssueLocation &location, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, hashOptional(location.nodeId, 0));
    seed = combine(seed, hashOptional(location.problemContentId, 0));
    seed = combine(seed, hashOptional(location.scopeKind, 0));
    seed = combine(seed, hashOptional(location.scopeRefId, 0));
    seed = combine(seed, hashOptional(location.segmentId, 0));
    seed = combine(seed, hashOptional(location.stepKey, 0));
    return combine(seed, hashOptional(location.field, 0));
}

// Replaces the location as a whole; ids absent from the new one are not carried over from the old.
ValidationIssue ValidationIssue::copyWith(IssueLocation location_) const {
    ValidationIssue next = *this;
    next.location = std::move(location_);
    return next;
}

std::optional<QString> IssueUiDisplayData::tooltipMessage() const {
    if (messages.isEmpty())
        return std::nullopt;
    return messages.join(u'\n');
}

IssueUiDisplayContext IssueUiDisplayContext::node(const protocol::ServerNode &node) {
    IssueUiDisplayContext context;
    // A lone problem needs no number, so the context stays empty and messages pass unchanged.
    if (node.problems.size() <= 1)
        return context;
    for (qsizetype i = 0; i < node.problems.size(); ++i) {
        if (!node.problems[i])
            continue;
        // The number is the place in the list, and skipped entries still use theirs up: with a
        // null second entry, the third problem is "题目 3：".
        if (const std::optional<QString> key = problemContentKey(*node.problems[i]))
            context.prefixes_.insert(*key,
                                     QStringLiteral("题目 ") + QString::number(i + 1) + u'：');
    }
    return context;
}

QString IssueUiDisplayContext::formatMessage(const ValidationIssue &issue) const {
    if (!issue.location.problemContentId)
        return issue.message;
    const QString prefix = prefixes_.value(uuidKey(*issue.location.problemContentId));
    // An unknown problem has no prefix, and a message that already starts with its own prefix is
    // not given it twice.
    if (prefix.isEmpty() || issue.message.startsWith(prefix))
        return issue.message;
    return prefix + issue.message;
}

IssueUiDisplayData buildIssueUiDisplayData(const QList<ValidationIssue> &issues,
                                           const std::optional<IssueUiDisplayContext> &context) {
    IssueUiDisplayData data;
    for (const ValidationIssue &issue : issues) {
        // Issues of other severities are left out of both lists, which therefore stay in step:
        // messages[i] is the text of issues[i].
        if (issue.severity != IssueSeverity::warning)
            continue;
        data.issues.push_back(issue);
        data.messages.push_back(context ? context->formatMessage(issue) : issue.message);
    }
    return data;
}

// Folds fields as the IssueLocation hash does, but starts from the spectrum's id, so equal places
// in two spectrums are told apart.
size_t qHash(const IssueJumpTarget &target, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, ::qHash(qint64(target.spectrumId), 0));
    seed = combine(seed, hashOptional(target.nodeId, 0));
    seed = combine(seed, hashOptional(target.problemContentId, 0));
    seed = combine(seed, hashOptional(target.field, 0));
    seed = combine(seed, hashOptional(target.scopeKind, 0));
    seed = combine(seed, hashOptional(target.scopeRefId, 0));
    seed = combine(seed, hashOptional(target.segmentId, 0));
    return combine(seed, hashOptional(target.stepKey, 0));
}

}  // namespace app
