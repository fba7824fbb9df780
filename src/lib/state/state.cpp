/*
 * Runs the lifecycle of a graph of provider elements: a container maps provider addresses to
 * elements, which are built when read and torn down before a rebuild or disposal. Edges are stored
 * on both sides, in dependencies_ and dependents_, so the two must change together. A state change
 * marks direct dependents dirty; those with listeners of their own join a set that one queued
 * flush() works through, while the others wait for ensureBuilt(). The same flush disposes
 * auto-dispose elements left without listeners, so both jobs need a running Qt event loop.
 */
#include "lib/state/state.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>

namespace state {

// ---- ElementBase ---------------------------------------------------------------------------

ElementBase::ElementBase(Container &container, const ProviderBase &provider)
    : container_(container)
    , provider_(provider)
    , ref_(std::make_unique<Ref>(*this)) {}

ElementBase::~ElementBase() {
    ref_->element_ = nullptr;
}

void ElementBase::ensureBuilt() {
    if (!built_ || dirty_)
        rebuild();
}

// The rebuild is queued rather than run here, so repeated calls before the next flush cost one
// rebuild.
void ElementBase::invalidate() {
    dirty_ = true;
    if (hasListeners())
        container_.scheduleRebuild(this);
}

void ElementBase::rebuild() {
    if (building_)
        throw StateError(provider_.name() + " depends on itself");
    tearDown();
    building_ = true;
    // Cleared before build(), so that an invalidation arriving during the build is kept and leads
    // to another one.
    dirty_ = false;
    try {
        build(*ref_);
    } catch (...) {
        // Dependencies watched before the throw stay registered, so a change in one of them still
        // queues a retry if this element has listeners.
        building_ = false;
        built_ = false;  // the next read tries again and raises the failure again
        throw;
    }
    building_ = false;
    built_ = true;
}

// The callbacks run first, while the subscriptions, dependencies and lifetime object still exist.
// Taking the list out with std::exchange lets a callback register another without disturbing the
// loop.
void ElementBase::tearDown() {
    for (auto &callback : std::exchange(disposeCallbacks_, {}))
        callback();
    subscriptions_.clear();
    for (ElementBase *dependency : std::exchange(dependencies_, {})) {
        dependency->dependents_.erase(this);
        // The check waits for a flush, so a dependency that the coming build watches again keeps
        // its state.
        dependency->container_.scheduleDisposeCheck(dependency);
    }
    // Deleting the object also drops calls still queued on it, such as an asynchronous build that
    // has not started.
    lifetime_.reset();
}

void ElementBase::dispose() {
    tearDown();
    for (ElementBase *dependent : std::exchange(dependents_, {}))
        dependent->dependencies_.erase(this);
}

// Marks direct dependents only. If B watches A and C watches B, C is marked once B has rebuilt to
// a state that counts as changed: when A goes from 2 to 4 and B computes its parity, B stays equal
// and C is left alone.
void ElementBase::notifyChanged(const std::function<void()> &callListeners) {
    callListeners();
    for (ElementBase *dependent : dependents_) {
        dependent->dirty_ = true;
        if (dependent->hasListeners())
            dependent->container_.scheduleRebuild(dependent);
    }
}

void ElementBase::removeListener() {
    --listenerCount_;
    container_.scheduleDisposeCheck(this);
}

// ---- Ref -----------------------------------------------------------------------------------

ElementBase &Ref::element() const {
    if (!element_)
        throw StateError("The provider that owned this ref was disposed");
    return *element_;
}

std::shared_ptr<Container> Ref::container() const {
    return element().container().shared_from_this();
}

void Ref::invalidate(const ProviderBase &provider) {
    element().container().invalidate(provider);
}

void Ref::invalidateSelf() {
    element().invalidate();
}

// A callback runs once, at the next teardown, so a build has to register it again each time.
void Ref::onDispose(std::function<void()> callback) {
    element().disposeCallbacks_.push_back(std::move(callback));
}

QObject *Ref::lifetime() {
    ElementBase &self = element();
    if (!self.lifetime_)
        self.lifetime_ = std::make_unique<QObject>();
    return self.lifetime_.get();
}

// ---- Container -----------------------------------------------------------------------------

namespace {

// Widgets that carry a container for themselves and their children.
QHash<const QObject *, std::weak_ptr<Container>> &attachedContainers() {
    // The entries are weak: attaching does not keep a container alive, so someone else must own
    // it.
    static QHash<const QObject *, std::weak_ptr<Container>> containers;
    return containers;
}

}  // namespace

Container::Container(std::shared_ptr<Container> parent, std::vector<Override> overrides)
    : parent_(std::move(parent))
    , overrides_(std::move(overrides))
    , queue_(std::make_unique<QObject>()) {}

Container::~Container() {
    dispose();
}

std::shared_ptr<Container> Container::root(std::vector<Override> overrides) {
    return std::shared_ptr<Container>(new Container(nullptr, std::move(overrides)));
}

std::shared_ptr<Container> Container::child(std::vector<Override> overrides) {
    return std::shared_ptr<Container>(new Container(shared_from_this(), std::move(overrides)));
}

// The first match in list order wins, so an override for one member must come before an override
// for its whole family.
const Override *Container::overrideFor(const ProviderBase &provider) const {
    for (const Override &override : overrides_)
        if (override.target == &provider ||
            (provider.family() != nullptr && override.target == provider.family()))
            return &override;
    return nullptr;
}

// An element lives in the nearest container that overrides its provider, else in the root, and its
// own watches resolve from there. If a child overrides only counterProvider, reading
// doubledProvider through the child still reaches the root's element, which watches the root's
// counter.
ElementBase &Container::element(const ProviderBase &provider) {
    if (disposed_)
        throw StateError("The container was disposed; " + provider.name() + " cannot be read");
    if (const auto found = elements_.find(&provider); found != elements_.end())
        return *found->second;
    const Override *override = overrideFor(provider);
    if (!override && parent_)
        return parent_->element(provider);
    std::unique_ptr<ElementBase> created =
        override ? override->create(*this, provider) : provider.createElement(*this);
    ElementBase &element = *created;
    elements_.emplace(&provider, std::move(created));
    return element;
}

// Follows the lookup path of element(). A dirty element still counts as built; one whose last
// build threw does not.
bool Container::isBuilt(const ProviderBase &provider) const {
    if (disposed_)
        return false;
    if (const auto found = elements_.find(&provider); found != elements_.end())
        return found->second->built_;
    if (!overrideFor(provider) && parent_)
        return parent_->isBuilt(provider);
    return false;
}

void Container::invalidate(const ProviderBase &provider) {
    if (disposed_)
        throw StateError("The container was disposed; " + provider.name() +
                         " cannot be invalidated");
    if (const auto found = elements_.find(&provider); found != elements_.end()) {
        found->second->invalidate();
        return;
    }
    if (!overrideFor(provider) && parent_)
        parent_->invalidate(provider);
}

void Container::scheduleDisposeCheck(ElementBase *element) {
    // A read through a child scope reaches an element its ancestor holds: only the holder can
    // dispose it, and one that never does keeps everything the element watches alive.
    if (&element->container() != this) {
        element->container().scheduleDisposeCheck(element);
        return;
    }
    if (element->provider().lifetime() != Lifetime::autoDispose || disposed_)
        return;
    pendingDisposeChecks_.insert(element);
    if (!flushScheduled_) {
        flushScheduled_ = true;
        // With queue_ as context, a flush still pending when the container is destroyed never
        // runs.
        QMetaObject::invokeMethod(
            queue_.get(), [this] { flush(); }, Qt::QueuedConnection);
    }
}

void Container::scheduleRebuild(ElementBase *element) {
    if (disposed_)
        return;
    pendingRebuilds_.insert(element);
    if (!flushScheduled_) {
        flushScheduled_ = true;
        QMetaObject::invokeMethod(
            queue_.get(), [this] { flush(); }, Qt::QueuedConnection);
    }
}

void Container::flush() {
    // Reset first, so that work added during this flush queues another.
    flushScheduled_ = false;
    for (ElementBase *element : std::exchange(pendingRebuilds_, {})) {
        // A rebuild may dispose others; those leave the pending set as they go.
        if (!element->dirty_)
            continue;
        try {
            element->ensureBuilt();
        } catch (...) {
            // The next read raises the failure again.
        }
    }
    // Checked after the rebuilds, which may have started watching a candidate again. Disposing an
    // element queues checks for its dependencies, so a chain of three can take three flushes.
    for (ElementBase *element : std::exchange(pendingDisposeChecks_, {}))
        if (!element->hasListeners())
            disposeElement(element);
}

void Container::disposeElement(ElementBase *element) {
    const auto found = elements_.find(&element->provider());
    if (found == elements_.end() || found->second.get() != element)
        return;
    pendingRebuilds_.erase(element);
    // Disposing a dependent earlier in the same flush may have queued this element again; a
    // pointer left here would dangle.
    pendingDisposeChecks_.erase(element);
    // Taken out of the map before its callbacks run, so a callback that reads this provider gets a
    // new element, not the one being torn down.
    std::unique_ptr<ElementBase> owned = std::move(found->second);
    elements_.erase(found);
    owned->dispose();
}

void Container::dispose() {
    if (disposed_)
        return;
    // Set before the teardown, so callbacks can neither add elements to the map during the loop
    // nor schedule work.
    disposed_ = true;
    pendingRebuilds_.clear();
    pendingDisposeChecks_.clear();
    for (auto &[provider, element] : elements_)
        element->dispose();
    // Freed only after the whole loop, because each teardown reaches into the elements it depended
    // on.
    elements_.clear();
}

void Container::attach(QObject *widget, std::shared_ptr<Container> container) {
    attachedContainers().insert(widget, container);
    // Without this, a later object at the same address would inherit the entry.
    QObject::connect(widget, &QObject::destroyed,
                     [widget] { attachedContainers().remove(widget); });
}

std::shared_ptr<Container> Container::of(const QObject *widget) {
    for (const QObject *current = widget; current; current = current->parent())
        if (const auto found = attachedContainers().find(current);
            found != attachedContainers().end())
            if (auto container = found->lock())
                return container;
    throw StateError("No state container is attached to this widget or its parents");
}

}  // namespace state
