/*
 * Derives new page states from old ones, answers questions about position and time on a node, and
 * gives the state and its snapshots a log text and a hash. A changed state is a full copy with the
 * given fields laid over it, so the source stays intact for whoever still holds it. Records such
 * as the node or the answer are shared between copies by pointer; hashing uses their address,
 * while the log text prints their JSON. The copy, text and hash functions each list the fields by
 * hand, so a new field has to be added to each list.
 */
#include "services/learner/learning_page_state.h"

#include "protocol/features/learning/learning.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/values/json.h"
#include "protocol/values/value_codec.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <typeinfo>

namespace learner {

// Qt's own overloads beside the two declared for this namespace's records.
using ::qHash;

namespace {

// A record field of a copy: kept by identity unless given (nullptr or absent clears it).
template <class T>
std::shared_ptr<T> recordOf(const protocol::Given<std::shared_ptr<T>> &given,
                            const std::shared_ptr<T> &source) {
    // Three cases: not given keeps the source's pointer, given with a value takes that pointer,
    // given without one yields nullptr. Testing only for a value would make "leave alone" and
    // "clear" the same.
    if (!given.isGiven())
        return source;
    return given.hasValue() ? given.value() : nullptr;
}

// The test is on presence, not on the value, so a given `false`, 0 or empty list replaces the old
// one. Absence already means "keep", which is why fields that can themselves be cleared don't go
// through here.
template <class T>
T valueOf(const std::optional<T> &given, const T &source) {
    return given ? *given : source;
}

std::size_t hashInstant(const std::optional<Instant> &instant, std::size_t seed) {
    // An absent instant still mixes a marker into the seed, so the position of later fields in the
    // chain is kept.
    return instant ? qHash(qint64(instant->time_since_epoch().count()), seed) : qHash(-1, seed);
}

std::size_t hashTokens(const QSet<QString> &tokens, std::size_t seed) {
    // Equal sets may iterate in different orders, so the elements are combined commutatively; an
    // order-dependent hash could differ for two sets that compare equal.
    return qHashRangeCommutative(tokens.cbegin(), tokens.cend(), seed);
}

QString instantText(const std::optional<Instant> &instant) {
    if (!instant)
        return QStringLiteral("null");
    // Cut to milliseconds: two instants less than a millisecond apart can compare unequal and
    // still print the same text. The text is in the machine's local time zone.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(instant->time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(milliseconds.count())
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString textOf(const std::optional<QString> &text) {
    return text ? *text : QStringLiteral("null");
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

template <class R>
QString recordText(const std::shared_ptr<R> &record) {
    // Prints the whole record by content, so two states holding different pointers to equal
    // records are unequal and yet read alike in a log.
    return record ? QString::fromStdString(protocol::dumpJson(record->toJson()))
                  : QStringLiteral("null");
}

// Sorted, so that a log line does not depend on the set's hashing.
QString tokensText(const QSet<QString> &tokens) {
    QStringList sorted(tokens.cbegin(), tokens.cend());
    std::sort(sorted.begin(), sorted.end());
    return u'{' + sorted.join(QStringLiteral(", ")) + u'}';
}

// Type "A" with x = 1 and y = 2 gives "A(x: 1, y: 2)". Values are inserted without quoting or
// escaping, so the result is for reading, not for parsing back.
QString fieldsText(const char *type, const QList<std::pair<const char *, QString>> &fields) {
    QStringList parts;
    for (const auto &[name, value] : fields)
        parts << QString::fromLatin1(name) + QStringLiteral(": ") + value;
    return QString::fromLatin1(type) + u'(' + parts.join(QStringLiteral(", ")) + u')';
}

}  // namespace

// ---- LearningNodeSessionSnapshot ----------------------------------------------------------------

QString LearningNodeSessionSnapshot::toString() const {
    return fieldsText(
        "LearningNodeSessionSnapshot",
        {
            {"sourceStackDepth", QString::number(sourceStackDepth_)},
            {"currentProblemIndex", QString::number(currentProblemIndex_)},
            {"completedProblemTokens", tokensText(completedProblemTokens_)},
            {"isShowAnswer", boolText(isShowAnswer_)},
            {"isNodePreviouslyLearned", boolText(isNodePreviouslyLearned_)},
            {"hasPendingCurrentProblemDraft", boolText(hasPendingCurrentProblemDraft_)},
            {"nodeEnterTime", instantText(nodeEnterTime_)},
        });
}

// Each field's hash seeds the next, and the type's name goes in first to set these hashes apart
// from another type's. The name is implementation-defined, so the result is not fit for storing.
// Only fields that `==` compares may enter here, or equal snapshots could hash differently.
std::size_t qHash(const LearningNodeSessionSnapshot &snapshot, std::size_t seed) {
    seed = qHash(QByteArrayView(typeid(LearningNodeSessionSnapshot).name()), seed);
    seed = qHash(snapshot.sourceStackDepth(), seed);
    seed = qHash(snapshot.currentProblemIndex(), seed);
    seed = hashTokens(snapshot.completedProblemTokens(), seed);
    seed = qHash(snapshot.isShowAnswer(), seed);
    seed = qHash(snapshot.isNodePreviouslyLearned(), seed);
    seed = qHash(snapshot.hasPendingCurrentProblemDraft(), seed);
    return hashInstant(snapshot.nodeEnterTime(), seed);
}

// ---- LearningPageState --------------------------------------------------------------------------

LearningPageState::LearningPageState(std::int64_t learningSpectrumId)
    : learningSpectrumId_(learningSpectrumId)
    , degradeLevel_(protocol::DegradeLevel::normal)
    , mode_(protocol::LearningMode::learn)
    , traversalMode_(protocol::TraversalMode::dfs) {}

// Fields are merged independently: giving a new node does not reset the problem index, the
// completed tokens, the content or the answer, so the caller has to pass those in the same
// Changes. A field left out of the assignments below would silently keep its old value.
LearningPageState LearningPageState::copyWith(const Changes &changes) const {
    LearningPageState next = *this;
    next.learningSpectrumId_ = valueOf(changes.learningSpectrumId, learningSpectrumId_);
    next.currentNode_ = recordOf(changes.currentNode, currentNode_);
    next.credits_ = valueOf(changes.credits, credits_);
    next.degradeLevel_ = valueOf(changes.degradeLevel, degradeLevel_);
    // Optional fields need Given rather than std::optional, which could not tell "keep the
    // message" from "clear it".
    next.degradeMessage_ = changes.degradeMessage.resolveOptional(degradeMessage_);
    next.learningStack_ = valueOf(changes.learningStack, learningStack_);
    next.snapshotStack_ = valueOf(changes.snapshotStack, snapshotStack_);
    next.currentProblemIndex_ = valueOf(changes.currentProblemIndex, currentProblemIndex_);
    next.completedProblemTokens_ = valueOf(changes.completedProblemTokens, completedProblemTokens_);
    next.isShowAnswer_ = valueOf(changes.isShowAnswer, isShowAnswer_);
    next.mode_ = valueOf(changes.mode, mode_);
    next.traversalMode_ = valueOf(changes.traversalMode, traversalMode_);
    next.nodeEnterTime_ = changes.nodeEnterTime.resolveOptional(nodeEnterTime_);
    next.isLoading_ = valueOf(changes.isLoading, isLoading_);
    next.errorMessage_ = changes.errorMessage.resolveOptional(errorMessage_);
    next.currentProblemContent_ = recordOf(changes.currentProblemContent, currentProblemContent_);
    next.currentAnswerFlow_ = recordOf(changes.currentAnswerFlow, currentAnswerFlow_);
    next.isNodePreviouslyLearned_ =
        valueOf(changes.isNodePreviouslyLearned, isNodePreviouslyLearned_);
    next.hasPendingCurrentProblemDraft_ =
        valueOf(changes.hasPendingCurrentProblemDraft, hasPendingCurrentProblemDraft_);
    next.reviewWrongGrantFlow_ = recordOf(changes.reviewWrongGrantFlow, reviewWrongGrantFlow_);
    next.pendingReviewJump_ = recordOf(changes.pendingReviewJump, pendingReviewJump_);
    return next;
}

std::optional<QString> LearningPageState::currentProblemToken() const {
    // With three tokens, index 2 gives the last one and index 3 gives none.
    if (!currentNode_ || currentProblemIndex_ < 0 ||
        currentProblemIndex_ >= currentNode_->problemTokens.size())
        return std::nullopt;
    return currentNode_->problemTokens.at(currentProblemIndex_);
}

bool LearningPageState::hasNextProblem() const {
    // With three problems, index 1 has a next one and index 2 has not.
    return currentNode_ && currentProblemIndex_ < currentNode_->problemTokens.size() - 1;
}

std::int64_t LearningPageState::dwellTimeMs(Instant now) const {
    if (!nodeEnterTime_)
        return 0;
    const auto microseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(now - *nodeEnterTime_).count();
    // The division drops the fraction: 1999 microseconds count as 1 ms. A negative span is raised
    // to 0.
    return std::max<std::int64_t>(0, microseconds / 1000);
}

QString LearningPageState::toString() const {
    QStringList snapshots;
    for (const LearningNodeSessionSnapshot &snapshot : snapshotStack_)
        snapshots << snapshot.toString();
    return fieldsText(
        "LearningPageState",
        {
            {"learningSpectrumId", QString::number(learningSpectrumId_)},
            {"currentNode", recordText(currentNode_)},
            {"credits", QString::number(credits_)},
            {"degradeLevel", protocol::enumText(degradeLevel_)},
            {"degradeMessage", textOf(degradeMessage_)},
            {"learningStack", u'[' + learningStack_.join(QStringLiteral(", ")) + u']'},
            {"snapshotStack", u'[' + snapshots.join(QStringLiteral(", ")) + u']'},
            {"currentProblemIndex", QString::number(currentProblemIndex_)},
            {"completedProblemTokens", tokensText(completedProblemTokens_)},
            {"isShowAnswer", boolText(isShowAnswer_)},
            {"mode", protocol::enumText(mode_)},
            {"traversalMode", protocol::enumText(traversalMode_)},
            {"nodeEnterTime", instantText(nodeEnterTime_)},
            {"isLoading", boolText(isLoading_)},
            {"errorMessage", textOf(errorMessage_)},
            {"currentProblemContent", recordText(currentProblemContent_)},
            {"currentAnswerFlow", recordText(currentAnswerFlow_)},
            {"isNodePreviouslyLearned", boolText(isNodePreviouslyLearned_)},
            {"hasPendingCurrentProblemDraft", boolText(hasPendingCurrentProblemDraft_)},
            {"reviewWrongGrantFlow", recordText(reviewWrongGrantFlow_)},
            {"pendingReviewJump", recordText(pendingReviewJump_)},
        });
}

std::size_t qHash(const LearningPageState &state, std::size_t seed) {
    // Hashes the address, matching the identity comparison of shared pointers in `==`; it also
    // keeps the hash independent of the record's contents.
    const auto pointer = [](const auto &record, std::size_t into) {
        return qHash(quintptr(record.get()), into);
    };
    const auto optionalText = [](const std::optional<QString> &text, std::size_t into) {
        return text ? qHash(*text, into) : qHash(-1, into);
    };
    seed = qHash(QByteArrayView(typeid(LearningPageState).name()), seed);
    seed = qHash(state.learningSpectrumId(), seed);
    seed = pointer(state.currentNode(), seed);
    seed = qHash(state.credits(), seed);
    seed = qHash(int(state.degradeLevel()), seed);
    seed = optionalText(state.degradeMessage(), seed);
    // Both stacks are hashed in order, since the same tokens in another order are a different
    // path; the snapshots go through their own qHash above.
    seed = qHashRange(state.learningStack().cbegin(), state.learningStack().cend(), seed);
    seed = qHashRange(state.snapshotStack().cbegin(), state.snapshotStack().cend(), seed);
    seed = qHash(state.currentProblemIndex(), seed);
    seed = hashTokens(state.completedProblemTokens(), seed);
    seed = qHash(state.isShowAnswer(), seed);
    seed = qHash(int(state.mode()), seed);
    seed = qHash(int(state.traversalMode()), seed);
    seed = hashInstant(state.nodeEnterTime(), seed);
    seed = qHash(state.isLoading(), seed);
    seed = optionalText(state.errorMessage(), seed);
    seed = pointer(state.currentProblemContent(), seed);
    seed = pointer(state.currentAnswerFlow(), seed);
    seed = qHash(state.isNodePreviouslyLearned(), seed);
    seed = qHash(state.hasPendingCurrentProblemDraft(), seed);
    seed = pointer(state.reviewWrongGrantFlow(), seed);
    return pointer(state.pendingReviewJump(), seed);
}

}  // namespace learner
