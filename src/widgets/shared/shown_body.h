#pragma once

// The body of a page that shows an asynchronous value: one view at a time, added to a holder's
// layout and told apart by its kind. A view is built only when another kind shows; a view of a
// state, also when that state has changed.

#include "lib/state/async_value.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <optional>

namespace app {

// The error's view (its text, logged with the stack) and the spinner of a body still loading.
QWidget *asyncErrorView(const std::exception_ptr &error, const QString &stack);
QWidget *asyncProgressView();
// Adds the view to the holder's layout with the stretch where that is a box layout.
void addBodyView(QWidget *holder, QWidget *view, int stretch);

// Kind is the page's enumeration of what it shows, with `nothing` for before the first view.
template <class Kind, class State>
class ShownBody {
public:
    explicit ShownBody(QWidget *holder, int stretch = 0)
        : holder_(holder)
        , stretch_(stretch) {}

    QWidget *view() const { return view_; }
    Kind kind() const { return kind_; }

    // Shows a view that does not depend on a state.
    template <class Build>
    void showKind(Kind kind, Build build) {
        if (kind_ != kind)
            replace(kind, build());
        state_.reset();
    }

    // The error's view for an error, the spinner while there is nothing to show; false when
    // the value has something to show.
    template <class T>
    bool showErrorOrProgress(const state::AsyncValue<T> &value, bool showable, Kind errorKind,
                             Kind progressKind) {
        if (value.hasError()) {
            showKind(errorKind, [&] { return asyncErrorView(value.error(), value.stack()); });
            return true;
        }
        if (!showable) {
            showKind(progressKind, [] { return asyncProgressView(); });
            return true;
        }
        return false;
    }

    // Shows the view of a state; an equal state leaves the view on screen.
    template <class Build>
    void showState(Kind kind, const State &state, Build build) {
        if (kind_ == kind && state_ == state)
            return;
        state_ = state;
        replace(kind, build(state));
    }

private:
    void replace(Kind kind, QWidget *view) {
        if (view_)
            view_->deleteLater();
        view_ = view;
        kind_ = kind;
        addBodyView(holder_, view, stretch_);
    }

    QWidget *holder_;
    int stretch_;
    QPointer<QWidget> view_;
    Kind kind_ = Kind::nothing;
    std::optional<State> state_;
};

}  // namespace app
