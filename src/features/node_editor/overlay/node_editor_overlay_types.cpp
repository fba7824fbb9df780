/*
 * Implements the value operations on a page's overlay state: creating it, copying it with changes,
 * finding the rich binding of a scope and comparing layouts. Every change goes through copyWith,
 * which edits a copy and leaves the source as it was. Layout equality is split into a raw and a
 * resolved half, both built on sameRect and sameReal, so a change in one half does not show up in
 * the other.
 */
#include "features/node_editor/overlay/node_editor_overlay_types.h"

namespace node_editor {

bool isOverlayEditorScope(tools::AppFocusScope scope) {
    using tools::AppFocusScope;
    return scope == AppFocusScope::contentEditor || scope == AppFocusScope::answerEditor ||
           scope == AppFocusScope::sectionEditor;
}

bool sameRect(const std::optional<QRectF> &a, const std::optional<QRectF> &b) {
    if (!a || !b)
        return !a && !b;
    // Exact edges: QRectF's own == forgives small differences.
    return a->left() == b->left() && a->top() == b->top() && a->right() == b->right() &&
           a->bottom() == b->bottom();
}

bool sameReal(const std::optional<double> &a, const std::optional<double> &b) {
    if (!a || !b)
        return !a && !b;
    // There is no tolerance, and a NaN is unequal even to itself, so it would count as a change on
    // every comparison.
    return *a == *b;
}

NodeEditorOverlaySessionState NodeEditorOverlaySessionState::create(QString sessionId,
                                                                    bool embedded) {
    NodeEditorOverlaySessionState state;
    state.sessionId = std::move(sessionId);
    state.embedded = embedded;
    return state;
}

namespace {

template <class T>
void take(std::optional<T> &field, const std::optional<T> &value, bool clear) {
    if (clear)
        field.reset();
    else if (value)
        field = value;
}

}  // namespace

NodeEditorOverlaySessionState
NodeEditorOverlaySessionState::copyWith(const NodeEditorOverlaySessionChanges &changes) const {
    NodeEditorOverlaySessionState next = *this;
    if (changes.embedded)
        next.embedded = *changes.embedded;
    take(next.rawPrimaryToolbarRect, changes.rawPrimaryToolbarRect,
         changes.clearRawPrimaryToolbarRect);
    take(next.rawMeasuredSecondaryRect, changes.rawMeasuredSecondaryRect,
         changes.clearRawMeasuredSecondaryRect);
    // These two have no clear flag, so once set they can be replaced but not emptied through
    // copyWith; the same holds for viewportTopGlobal below.
    take(next.rawViewportTopGlobal, changes.rawViewportTopGlobal, false);
    take(next.rawScrollOffset, changes.rawScrollOffset, false);
    take(next.primaryToolbarRect, changes.primaryToolbarRect, changes.clearPrimaryToolbarRect);
    take(next.secondaryBlockRect, changes.secondaryBlockRect, changes.clearSecondaryBlockRect);
    // The field is a plain shared pointer, not an optional, so take does not fit. A present change
    // that holds a null pointer also empties it.
    if (changes.clearSecondaryOverlayBuilder)
        next.secondaryOverlayBuilder.reset();
    else if (changes.secondaryOverlayBuilder)
        next.secondaryOverlayBuilder = *changes.secondaryOverlayBuilder;
    if (changes.secondaryDocked)
        next.secondaryDocked = *changes.secondaryDocked;
    if (changes.handleBand)
        next.handleBand = *changes.handleBand;
    take(next.viewportTopGlobal, changes.viewportTopGlobal, false);
    // The list is replaced whole, not merged: a change naming one scope drops the bindings of the
    // others.
    if (changes.richBindings)
        next.richBindings = *changes.richBindings;
    return next;
}

// Returns null when the scope has no entry. The result shares ownership, so the binding outlives
// its removal from the session, but its controller and editor are QPointers and may be null by
// then.
NodeEditorRichBindingRef
NodeEditorOverlaySessionState::bindingFor(tools::AppFocusScope scope) const {
    for (const auto &[bound, binding] : richBindings)
        if (bound == scope)
            return binding;
    return nullptr;
}

bool NodeEditorOverlaySessionState::hasRawLayoutEqual(
    const NodeEditorOverlaySessionState &other) const {
    return sameRect(rawPrimaryToolbarRect, other.rawPrimaryToolbarRect) &&
           sameRect(rawMeasuredSecondaryRect, other.rawMeasuredSecondaryRect) &&
           sameReal(rawViewportTopGlobal, other.rawViewportTopGlobal) &&
           sameReal(rawScrollOffset, other.rawScrollOffset);
}

// Docking and the handle band are not compared: states that differ only in secondaryDocked or
// handleBand are equal here.
bool NodeEditorOverlaySessionState::hasResolvedLayoutEqual(
    const NodeEditorOverlaySessionState &other) const {
    return sameRect(primaryToolbarRect, other.primaryToolbarRect) &&
           sameRect(secondaryBlockRect, other.secondaryBlockRect) &&
           sameReal(viewportTopGlobal, other.viewportTopGlobal);
}

}  // namespace node_editor
