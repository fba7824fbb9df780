/*
 * Ends the load of an editing session with an UnimplementedError that names the provider.
 */
#include "app/features/edu/author_client/edit_mindmap_page/services/edit_mindmap_init.h"

namespace edit_mindmap {

QCoro::Task<EditSpectrumPtr> EditMindmapInit::buildAsync(state::Ref &) {
    throw state::UnimplementedError("UnimplementedError: editMindmapInitProvider has no loader");
    // Never reached, but a co_return makes this function a coroutine, so the error is carried by
    // the returned task and raised when it is awaited.
    co_return EditSpectrumPtr{};
}

}  // namespace edit_mindmap
