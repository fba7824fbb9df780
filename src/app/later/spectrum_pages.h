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

struct AuthorSpectrumDataDetailPage : later::LaterPage {
    explicit AuthorSpectrumDataDetailPage(std::shared_ptr<protocol::SpectrumProduct> productValue)
        : LaterPage(QStringLiteral("AuthorSpectrumDataDetailPage"))
        , product(std::move(productValue)) {}
    std::shared_ptr<protocol::SpectrumProduct> product;
};

using SpectrumProductList = QList<std::shared_ptr<protocol::SpectrumProduct>>;
using LearningSpectrumList = QList<std::shared_ptr<protocol::LearningSpectrum>>;

}  // namespace app
