/*
 * Derives a fee estimate from the edit state and swaps the local figure for a server quote when
 * one arrives. build() listens to editMindmapProvider, and later values go through inputOf() to
 * _syncFromEditState(), which compares input keys to decide whether the shown state stands or
 * starts afresh. A quotable input then waits out the debounce before _requestServerQuote() runs,
 * and _canApplyQuoteResult() decides whether the answer still fits. These steps share the clock,
 * so build() must set it before anything is scheduled.
 */
#include "shared/authoring/seat_fee_estimate_controller.h"

#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "shared/authoring/edit_mindmap_notifier.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace authoring {

namespace {

const QString kQuoteUnavailable = QStringLiteral("精算暂不可用");

// The current history entry's nodes and their problems (sections count theirs too).
SeatFeeEstimateInput _extractInput(const EditMindmapState &state) {
    SeatFeeEstimateInput input;
    // The id is the one handed in; building the followed spectrum for it would copy every node.
    const auto &spectrum = state.spectrumSource();
    // A null spectrum gives no id, which makes canQuote() false and keeps the estimate local.
    input.spectrumId = spectrum ? spectrum->id : std::nullopt;
    input.remoteSynced = state.remoteSynced();
    const auto &nodes = state.history().nodes;
    input.nodeCount = nodes.size();
    for (const auto &node : nodes)
        input.problemCount += static_cast<int>(node->problems.size());
    input.localPoints = calculateSeatFeeLocalPoints(input.nodeCount, input.problemCount);
    return input;
}

std::optional<SeatFeeEstimateInput> inputOf(const state::AsyncValue<EditMindmapState> &value) {
    // While the editor reloads it still shows its previous state, and so does the estimate.
    if (!value.value())
        return std::nullopt;
    return _extractInput(*value.value());
}

}  // namespace

int calculateSeatFeeLocalPoints(int nodeCount, int problemCount) {
    // 10 nodes and 5 problems give 10 + 20 + ceil(2.5) = 33; the half point of an odd problem
    // count is rounded up.
    return std::max(nodeCount, 0) + 20 +
           static_cast<int>(std::ceil(std::max(problemCount, 0) * 0.5));
}

QString SeatFeeEstimateInput::inputKey() const {
    // localPoints is left out because it follows from the two counts. 10 nodes and 5 problems of
    // synchronised spectrum 42 give "42:10:5:synced".
    return QStringLiteral("%1:%2:%3:%4")
        .arg(spectrumId ? QString::number(*spectrumId) : QStringLiteral("no-spectrum"))
        .arg(nodeCount)
        .arg(problemCount)
        .arg(remoteSynced ? QStringLiteral("synced") : QStringLiteral("local"));
}

// ---- State ------------------------------------------------------------------------------------

const SeatFeeEstimateState &SeatFeeEstimateState::unavailable() {
    static const SeatFeeEstimateState state;
    return state;
}

SeatFeeEstimateState SeatFeeEstimateState::fromInput(const SeatFeeEstimateInput &input) {
    SeatFeeEstimateState state;
    state.available = true;
    state.inputKey = input.inputKey();
    state.spectrumId = input.spectrumId;
    state.nodeCount = input.nodeCount;
    state.problemCount = input.problemCount;
    state.localEstimatePoints = input.localPoints;
    state.remoteSynced = input.remoteSynced;
    // Set as soon as a quote is due, so the debounce wait already counts as quoting and
    // _syncFromEditState() does not ask twice.
    state.isQuoting = input.canQuote();
    return state;
}

SeatFeeEstimateState SeatFeeEstimateState::copyWith(
    std::optional<std::optional<std::chrono::system_clock::time_point>> quotedAt_,
    std::optional<SeatFeeQuotePtr> serverQuote_,
    std::optional<std::optional<QString>> quoteError_) const {
    // inputKey is copied along, so a state that received a quote still matches the input it was
    // asked for.
    SeatFeeEstimateState next = *this;
    if (quotedAt_)
        next.quotedAt = *quotedAt_;
    if (serverQuote_)
        next.serverQuote = *serverQuote_;
    if (quoteError_)
        next.quoteError = *quoteError_;
    next.isQuoting = false;
    return next;
}

SeatFeeEstimateSource SeatFeeEstimateState::source() const {
    return serverQuote ? SeatFeeEstimateSource::server : SeatFeeEstimateSource::local;
}

QString SeatFeeEstimateState::sourceLabel() const {
    return source() == SeatFeeEstimateSource::server ? QStringLiteral("精算")
                                                     : QStringLiteral("估算");
}

QString SeatFeeEstimateState::basisHint() const {
    return serverQuote ? QStringLiteral("已含媒体加价")
                       : QStringLiteral("不含媒体加价，发布前会精算");
}

QString SeatFeeEstimateState::quoteStatusHint() const {
    // The order matters: a running request hides an earlier error, and an error hides the quote
    // text.
    if (isQuoting)
        return QStringLiteral("精算中...");
    if (quoteError && !quoteError->isEmpty())
        return *quoteError;
    return serverQuote ? QStringLiteral("精算已更新") : QStringLiteral("基于当前编辑即时估算");
}

int SeatFeeEstimateState::perSeatPoints() const {
    return serverQuote ? static_cast<int>(serverQuote->seatFeePoints) : localEstimatePoints;
}

// ---- Controller -------------------------------------------------------------------------------

SeatFeeEstimateState SeatFeeEstimateController::build(state::Ref &ref) {
    // A flag left set by an earlier disposal would make _requestServerQuote() return at once.
    disposed_ = false;
    clock_ = ref.read(app::clockProvider);
    debounce_ = ref.read(seatFeeQuoteDebounceProvider);
    ref.listen(editMindmapProvider, [this](const state::AsyncValue<EditMindmapState> *,
                                           const state::AsyncValue<EditMindmapState> &next) {
        _syncFromEditState(inputOf(next));
    });
    ref.onDispose([this] {
        // Resetting the timer stops only a request not yet sent; the flag makes one already
        // awaiting its reply drop the result.
        disposed_ = true;
        cancelTimer();
    });

    const auto input = inputOf(ref.read(editMindmapProvider));
    if (!input)
        return SeatFeeEstimateState::unavailable();
    auto initial = SeatFeeEstimateState::fromInput(*input);
    if (input->canQuote())
        _requestServerQuoteDebounced(*input, initial.inputKey);
    return initial;
}

void SeatFeeEstimateController::_syncFromEditState(
    const std::optional<SeatFeeEstimateInput> &input) {
    if (!input) {
        cancelTimer();
        if (state().available)
            setState(SeatFeeEstimateState::unavailable());
        return;
    }
    const QString key = input->inputKey();
    const auto &current = state();
    // An edit that changes neither count, id nor sync flag lands here and leaves the state alone.
    // A retry after a failure does not set isQuoting, so the error text stays until the new
    // result, and further edits restart the wait.
    if (current.available && current.inputKey == key) {
        // Same figures: the quote (or the pending one) stays; after a failure, ask again.
        if (input->canQuote() && !current.serverQuote && !current.isQuoting)
            _requestServerQuoteDebounced(*input, key);
        return;
    }
    cancelTimer();
    // The fresh state drops the old quote, which was priced for other figures, and shows the local
    // estimate meanwhile.
    setState(SeatFeeEstimateState::fromInput(*input));
    if (input->canQuote())
        _requestServerQuoteDebounced(*input, key);
}

void SeatFeeEstimateController::_requestServerQuoteDebounced(const SeatFeeEstimateInput &input,
                                                             const QString &key) {
    cancelTimer();
    // Raising the number also outdates a request already sent, which cancelling the timer cannot
    // reach.
    const int requestNumber = ++requestCounter_;
    // The rung alarm stays until the next one replaces it: it must not go away while it rings.
    debounceTimer_ = clock_->schedule(debounce_, [this, input, key, requestNumber] {
        _requestServerQuote(input, key, requestNumber);
    });
}

// Input and key are taken by value: the alarm's captures may be destroyed by a newer alarm while
// this coroutine is suspended.
QCoro::Task<> SeatFeeEstimateController::_requestServerQuote(SeatFeeEstimateInput input,
                                                             QString key, int requestNumber) {
    // canQuote() also guarantees the id that is dereferenced below.
    if (!input.canQuote() || disposed_)
        co_return;
    // Keeps the controller alive across the await, since the code after it uses members.
    const auto keep = shared_from_this();
    SeatFeeQuotePtr quote;
    try {
        const auto client = ref().read(app::clientProvider);
        auto request = client->spectrumAccess.quoteSeatFeeBySpectrum(*input.spectrumId);
        quote = co_await std::move(request);
    } catch (...) {
        // A thrown error and a null reply end the same way, as an unavailable quote.
        quote.reset();
    }
    // Checked after the await, because the input may have changed or the controller been disposed
    // meanwhile.
    if (!_canApplyQuoteResult(key, requestNumber))
        co_return;
    if (quote) {
        // The empty inner optional clears an earlier error; leaving the argument out would keep
        // it.
        setState(state().copyWith(clock_->now(), quote, std::optional<QString>{}));
    } else {
        setState(state().copyWith(std::optional<std::chrono::system_clock::time_point>{},
                                  SeatFeeQuotePtr{}, std::optional<QString>(kQuoteUnavailable)));
    }
}

bool SeatFeeEstimateController::_canApplyQuoteResult(const QString &key, int requestNumber) const {
    // The number rejects an older request even when its key matches again. The key catches changes
    // that start no request: going from "42:10:5:synced" to "42:10:5:local" leaves the number as
    // it was.
    if (disposed_ || requestNumber != requestCounter_)
        return false;
    const auto &current = state();
    return current.available && current.inputKey == key;
}

}  // namespace authoring
