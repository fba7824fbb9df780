#include "drain_events.h"

#include <QAbstractAnimation>
#include <QAbstractEventDispatcher>
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

namespace test_support {
namespace {

// Counts every event delivered to an object of this thread: a filter on the application
// object sees them all, posted or sent, timers and socket activations included.
class EventCounter : public QObject {
public:
    int delivered = 0;

protected:
    bool eventFilter(QObject *, QEvent *) override {
        ++delivered;
        return false;
    }
};

// More passes than any real cascade needs; only a timer of interval 0 that never stops (or an
// object that reposts itself for ever) gets there.
constexpr int kMostPasses = 10'000;

}  // namespace

void drainEvents() {
    EventCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
    bool quiet = false;
    for (int pass = 0; pass < kMostPasses && !quiet; ++pass) {
        counter.delivered = 0;
        QCoreApplication::sendPostedEvents();
        // deleteLater() waits for the loop level it was called in; asked for by name, it runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool dispatched = dispatcher->processEvents(QEventLoop::AllEvents);
        quiet = !dispatched && counter.delivered == 0;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    if (!quiet)
        ADD_FAILURE() << "the event loop never went quiet";
}

void finishAnimations(QObject *root) {
    drainEvents();
    for (QAbstractAnimation *animation : root->findChildren<QAbstractAnimation *>()) {
        // A group runs its members; one that ends may start or delete others, hence the check.
        if (animation->group() == nullptr && animation->state() == QAbstractAnimation::Running &&
            animation->totalDuration() >= 0)
            animation->setCurrentTime(animation->totalDuration());
    }
    drainEvents();
}

namespace {

// A driver that never ticks by itself: Qt's default one ticks from a wall-clock timer.
class StillDriver : public QAnimationDriver {
public:
    qint64 elapsed() const override { return 0; }
};

}  // namespace

FrozenAnimations::FrozenAnimations()
    : driver_(std::make_unique<StillDriver>()) {
    driver_->install();
}

FrozenAnimations::~FrozenAnimations() {
    driver_->uninstall();
}

}  // namespace test_support
