#pragma once

// The author's products for the data routes, given by the test instead of fetched.

#include "features/spectrum_management/dashboard/dashboard_state.h"

namespace app_test {

class FixedDataProducts : public spectrum_management::AuthorDataProducts {
public:
    explicit FixedDataProducts(spectrum_management::SpectrumProductList list)
        : list_(std::move(list)) {}

protected:
    QCoro::Task<spectrum_management::SpectrumProductList> buildAsync(state::Ref &) override {
        auto list = list_;
        co_return list;
    }

private:
    spectrum_management::SpectrumProductList list_;
};

}  // namespace app_test
