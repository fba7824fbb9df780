#pragma once

// Work deferred "after the frame" or "in a microtask": one queued call that runs after the
// current event and the paint already asked for, and never once its owner is gone.

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace ui {

template <class F>
void afterFrame(QWidget *owner, F work) {
    // Queued on the owner: Qt drops the call with it, so "still mounted" needs no check here.
    QMetaObject::invokeMethod(owner, std::move(work), Qt::QueuedConnection);
}

}  // namespace ui
