#pragma once

// A learner's own data: the learning copies they can open, their own drill-downs in one
// spectrum and one copy with its review statuses, each fetched while a view watches it.

#include "lib/state/async.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <cstdint>
#include <memory>

namespace protocol {
struct DrillDownStats;
struct LearningSpectrum;
}  // namespace protocol

namespace spectrum_management {

using LearningSpectrumList = QList<std::shared_ptr<protocol::LearningSpectrum>>;

class StudentDataAccesses : public state::AsyncNotifier<LearningSpectrumList> {
protected:
    QCoro::Task<LearningSpectrumList> buildAsync(state::Ref &ref) override;
};

// The data tab's grid and the detail route's wrapper watch the same list, so opening a card
// reuses it.
inline const state::NotifierProvider<StudentDataAccesses>
    studentDataAccessesProvider("studentDataAccessesProvider", state::Lifetime::autoDispose);

class StudentDataDrillStats
    : public state::AsyncNotifier<std::shared_ptr<protocol::DrillDownStats>> {
public:
    explicit StudentDataDrillStats(std::int64_t spectrumId)
        : spectrumId_(spectrumId) {}

protected:
    QCoro::Task<std::shared_ptr<protocol::DrillDownStats>> buildAsync(state::Ref &ref) override;

private:
    std::int64_t spectrumId_;
};

inline const auto studentDataDrillStatsProvider =
    state::notifierFamily<std::int64_t, StudentDataDrillStats>(
        "studentDataDrillStatsProvider",
        [](const std::int64_t &id) { return std::make_shared<StudentDataDrillStats>(id); });

class StudentDataLearningSpectrum
    : public state::AsyncNotifier<std::shared_ptr<protocol::LearningSpectrum>> {
public:
    explicit StudentDataLearningSpectrum(std::int64_t learningSpectrumId)
        : learningSpectrumId_(learningSpectrumId) {}

protected:
    // Any failure gives none: the page then says there is no progress yet.
    QCoro::Task<std::shared_ptr<protocol::LearningSpectrum>> buildAsync(state::Ref &ref) override;

private:
    std::int64_t learningSpectrumId_;
};

inline const auto studentDataLearningSpectrumProvider =
    state::notifierFamily<std::int64_t, StudentDataLearningSpectrum>(
        "studentDataLearningSpectrumProvider",
        [](const std::int64_t &id) { return std::make_shared<StudentDataLearningSpectrum>(id); });

}  // namespace spectrum_management
