/*
 * Puts callbacks off to the event loop with repeats merged, marks and recognises a loading body by
 * its object name, and hands out the edited mind map's index. The functions are independent and
 * keep no state between them.
 */
#include "features/node_editor/editor/editor_view_support.h"

#include "lib/state/async.h"
#include "lib/state_widgets/consumer.h"
#include "lib/ui/progress.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/mindmap_editor_config.h"

#include <QMetaObject>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace node_editor {

std::function<void()> queuedUpdate(QObject *owner, std::function<void()> update) {
    // Shared, because a copied function must see the same pending run as its original.
    auto queued = std::make_shared<bool>(false);
    return [owner, queued, update = std::move(update)] {
        if (*queued)
            return;
        *queued = true;
        QMetaObject::invokeMethod(
            owner,
            [queued, update] {
                *queued = false;
                // The flag is already down, so a call made inside update queues another run.
                update();
            },
            Qt::QueuedConnection);
    };
}

QWidget *addLoadingBody(QBoxLayout *layout, QWidget *parent) {
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("loading"));
    auto *center = new QVBoxLayout(body);
    center->addWidget(new ui::CircularProgress(32, body), 0, Qt::AlignCenter);
    layout->addWidget(body);
    return body;
}

bool isLoadingBody(const QWidget *body) {
    return body && body->objectName() == QLatin1String("loading");
}

node_editing::ConstIndexPtr watchMindmapIndex(state::Consumer &consumer,
                                              node_editing::ConstIndexPtr current) {
    const auto &mindmap = consumer.watch(authoring::editMindmapProvider);
    if (!mindmap.hasValue())
        return nullptr;
    // Object identity decides, not content, so the caller can compare pointers to see whether the
    // index was replaced.
    if (current && current.get() == &mindmap.value()->index())
        return current;
    return authoring::sharedIndexOf(*mindmap.value());
}

}  // namespace node_editor
