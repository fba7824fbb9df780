#pragma once

// What the previews show of views that other parts of the program will give: the embed builders
// of the learning viewer, one function that the real view replaces; until then it shows the
// least the previews need.

#include "lib/rich_text/editor/embed_builder.h"

#include <memory>

namespace state {
class Container;
}

namespace node_content {

// The learning viewer's builders: images and videos, node references (taps only with
// `enableNodeTap`, which nothing answers yet), formulas and to-do marks.
rich_text::EmbedBuilders buildViewerEmbedBuilders(std::weak_ptr<state::Container> container,
                                                  bool enableNodeTap = true);

}  // namespace node_content
