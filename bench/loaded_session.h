#pragma once

// An editing session whose edit spectrum is given: the benchmarks that work on a loaded
// session override editMindmapInitProvider with it.

#include "shared/authoring/session/edit_mindmap_init.h"

#include <utility>

namespace bench {

class LoadedInit : public authoring::EditMindmapInit {
public:
    explicit LoadedInit(authoring::EditSpectrumPtr value)
        : value_(std::move(value)) {}

protected:
    QCoro::Task<authoring::EditSpectrumPtr> buildAsync(state::Ref &) override {
        auto value = value_;
        co_return value;
    }

private:
    authoring::EditSpectrumPtr value_;
};

}  // namespace bench
