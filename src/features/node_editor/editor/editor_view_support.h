#pragma once

// What the node editor's views do alike around their fields: updates deferred out of a
// provider's notification, the loading body, and the mind map's index kept while it is the same.

#include "services/node_editing/content_init_args.h"

#include <functional>

class QBoxLayout;
class QObject;
class QWidget;

namespace state {
class Consumer;
}  // namespace state

namespace node_editor {

// A call of `update` queued on `owner`; calls made before it runs coalesce into it. Views made
// in an update may start providers, which must never happen while a provider notifies.
std::function<void()> queuedUpdate(QObject *owner, std::function<void()> update);

// A progress ring centred in a body named "loading", added to `layout`.
QWidget *addLoadingBody(QBoxLayout *layout, QWidget *parent);
bool isLoadingBody(const QWidget *body);

// Watches the edited mind map; its index, the current one while the map keeps it, none while
// the map is not there.
node_editing::ConstIndexPtr watchMindmapIndex(state::Consumer &consumer,
                                              node_editing::ConstIndexPtr current);

}  // namespace node_editor
