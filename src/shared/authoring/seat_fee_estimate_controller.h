#pragma once

// The seat fee of the spectrum being edited: a local estimate from the numbers of nodes and
// problems at once, and, while the edited map is synchronised, the server's exact quote (which
// adds a surcharge for media), asked for 800 ms after the last change of the input.

#include "lib/async/clock.h"
#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace protocol {
struct SeatFeeQuoteResult;
}

namespace authoring {

// max(nodeCount, 0) + 20 + ceil(max(problemCount, 0) × 0.5).
int calculateSeatFeeLocalPoints(int nodeCount, int problemCount);

// What the estimate depends on, taken from the editor state.
struct SeatFeeEstimateInput {
    std::optional<std::int64_t> spectrumId;
    bool remoteSynced = false;
    int nodeCount = 0;
    int problemCount = 0;
    int localPoints = 20;

    // "<spectrum id or no-spectrum>:<nodes>:<problems>:<synced|local>".
    QString inputKey() const;
    bool canQuote() const { return remoteSynced && spectrumId.has_value(); }

    friend bool operator==(const SeatFeeEstimateInput &, const SeatFeeEstimateInput &) = default;
};

enum class SeatFeeEstimateSource { local, server };

using SeatFeeQuotePtr = std::shared_ptr<const protocol::SeatFeeQuoteResult>;

struct SeatFeeEstimateState {
    bool available = false;
    QString inputKey = QStringLiteral("unavailable");
    std::optional<std::int64_t> spectrumId;
    int nodeCount = 0;
    int problemCount = 0;
    int localEstimatePoints = 20;
    bool remoteSynced = false;
    SeatFeeQuotePtr serverQuote;
    bool isQuoting = false;
    std::optional<QString> quoteError;
    std::optional<std::chrono::system_clock::time_point> quotedAt;

    // The one state without input.
    static const SeatFeeEstimateState &unavailable();
    // A fresh state of the input: quoting when a quote can be asked, no quote, error or time.
    static SeatFeeEstimateState fromInput(const SeatFeeEstimateInput &input);

    // The outer optional tells "keep" (none) from "set", the inner one may set nothing.
    // Keeps the first seven fields and always ends quoting.
    SeatFeeEstimateState
    copyWith(std::optional<std::optional<std::chrono::system_clock::time_point>> quotedAt_ = {},
             std::optional<SeatFeeQuotePtr> serverQuote_ = {},
             std::optional<std::optional<QString>> quoteError_ = {}) const;

    SeatFeeEstimateSource source() const;
    QString sourceLabel() const;
    QString basisHint() const;
    QString quoteStatusHint() const;
    // The per-seat fee shown: the quote's points when there is one, else the local estimate.
    int perSeatPoints() const;

    friend bool operator==(const SeatFeeEstimateState &, const SeatFeeEstimateState &) = default;
};

// How long the input must stay still before the server is asked for a quote.
inline const state::Provider<std::chrono::milliseconds>
    seatFeeQuoteDebounceProvider("seatFeeQuoteDebounceProvider",
                                 [](state::Ref &) { return std::chrono::milliseconds(800); });

class SeatFeeEstimateController : public state::Notifier<SeatFeeEstimateState>,
                                  public std::enable_shared_from_this<SeatFeeEstimateController> {
protected:
    SeatFeeEstimateState build(state::Ref &ref) override;

private:
    void _syncFromEditState(const std::optional<SeatFeeEstimateInput> &input);
    void _requestServerQuoteDebounced(const SeatFeeEstimateInput &input, const QString &key);
    QCoro::Task<> _requestServerQuote(SeatFeeEstimateInput input, QString key, int requestNumber);
    bool _canApplyQuoteResult(const QString &key, int requestNumber) const;
    void cancelTimer() { debounceTimer_.reset(); }

    async::Clock *clock_ = nullptr;
    std::chrono::milliseconds debounce_{800};
    std::unique_ptr<async::Alarm> debounceTimer_;
    int requestCounter_ = 0;
    bool disposed_ = false;
};

inline const state::NotifierProvider<SeatFeeEstimateController>
    seatFeeEstimateProvider("seatFeeEstimateProvider", state::Lifetime::autoDispose);

}  // namespace authoring
