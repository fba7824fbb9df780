#pragma once

// Pages built later; each shows its name until then.

#include "app/later/later_page.h"
#include "lib/state/async.h"
#include "protocol/features/spectrum/production/production.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace app {

struct TeacherStudentSpectrumDetailPage : later::LaterPage {
    TeacherStudentSpectrumDetailPage(std::int64_t spectrumProductIdValue,
                                     std::int64_t learningSpectrumIdValue,
                                     std::optional<QString> displayNameValue,
                                     std::optional<QString> spectrumNameValue)
        : LaterPage(QStringLiteral("TeacherStudentSpectrumDetailPage"))
        , spectrumProductId(spectrumProductIdValue)
        , learningSpectrumId(learningSpectrumIdValue)
        , displayName(std::move(displayNameValue))
        , spectrumName(std::move(spectrumNameValue)) {}
    std::int64_t spectrumProductId;
    std::int64_t learningSpectrumId;
    std::optional<QString> displayName;
    std::optional<QString> spectrumName;
};

struct StudentSpectrumDataDetailPage : later::LaterPage {
    explicit StudentSpectrumDataDetailPage(std::shared_ptr<protocol::LearningSpectrum> accessValue)
        : LaterPage(QStringLiteral("StudentSpectrumDataDetailPage"))
        , access(std::move(accessValue)) {}
    std::shared_ptr<protocol::LearningSpectrum> access;
};

using SpectrumProductList = QList<std::shared_ptr<protocol::SpectrumProduct>>;
using LearningSpectrumList = QList<std::shared_ptr<protocol::LearningSpectrum>>;

// The author's products ("spectrumProduct"."getOnesProducts"; none from the server: empty).
extern const state::FutureProvider<SpectrumProductList> authorDataProductsProvider;

// The home's data tab.
struct DataPage : later::LaterPage {
    DataPage()
        : LaterPage(QStringLiteral("DataPage")) {}
};

}  // namespace app
