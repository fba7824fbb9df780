#pragma once

// The lists the data routes' wrappers look their item up in.

#include "protocol/features/spectrum/production/production.h"

#include <QList>

#include <memory>

namespace app {

using SpectrumProductList = QList<std::shared_ptr<protocol::SpectrumProduct>>;
using LearningSpectrumList = QList<std::shared_ptr<protocol::LearningSpectrum>>;

}  // namespace app
