#pragma once

// A large spectrum built in memory for the benchmarks: 5,000 nodes, 8,000 problems whose
// statements are Delta documents of about 2 KB, and 3,000 solution flows.

#include "protocol/generated/records.h"

#include <memory>

namespace bench {

std::shared_ptr<protocol::Spectrum> makeLargeSpectrum();

}  // namespace bench
