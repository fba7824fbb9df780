#pragma once

// The body of a page that shows an asynchronous value: one view at a time, added to a holder's
// layout and told apart by its kind. A view is built only when another kind shows; a view of a
// state, also when that state has changed. A failed load shows the user's message with "重试";
// when something was shown before, it stays, under a strip that says the same.

#include "lib/state/async_value.h"

#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

namespace app {

// The message a user reads for a failed load: the error handler's, else the error's text.
QString loadFailureMessage(const std::exception_ptr &error, const QString &stack = {});
// The error's view in place of a body: the user's message (the error, its text and stack
// logged) and, with a retry, "重试" under it.
QWidget *asyncErrorView(const std::exception_ptr &error, const QString &stack,
                        std::function<void()> retry);
// The strip over a view kept after a failed load: the user's message and "重试".
QWidget *loadFailureStrip(const std::exception_ptr &error, const QString &stack,
                          std::function<void()> retry);
QWidget *asyncProgressView();
// Adds the view to the holder's layout with the stretch where that is a box layout.
void addBodyView(QWidget *holder, QWidget *view, int stretch);
// Puts the strip just before the view in the holder's layout (at its end without a view).
void insertStripBefore(QWidget *holder, QWidget *strip, QWidget *view);

// The one switch of a page between loading, failure and data. Hands `display(kind, view)` the
// error's view (the user's message, "重试" running `retry`) or the spinner while the value is
// not `showable`, each only when `shown` is not that kind already, and gives true; gives false
// when the page has the value to show.
template <class Value, class Kind, class Display>
bool showPendingValue(const Value &value, bool showable, Kind shown, Kind errorKind,
                      Kind loadingKind, std::function<void()> retry, Display &&display) {
    if (value.hasError()) {
        if (shown != errorKind)
            display(errorKind, asyncErrorView(value.error(), value.stack(), std::move(retry)));
        return true;
    }
    if (!showable) {
        if (shown != loadingKind)
            display(loadingKind, asyncProgressView());
        return true;
    }
    return false;
}

// The `display` of showPendingValue for a page whose views stand in a stacked layout with a
// spinner of its own: an error's view takes the place of the last one in the stack, the given
// spinner is brought back for a load (the one handed over is dropped), and `shown` follows.
template <class Kind>
auto displayInStack(QStackedLayout *stack, QWidget *spinner, QWidget *&error, Kind &shown,
                    Kind loadingKind) {
    return [stack, spinner, &error, &shown, loadingKind](Kind kind, QWidget *view) {
        if (kind == loadingKind) {
            delete view;
            view = spinner;
        } else {
            if (error)
                error->deleteLater();
            error = view;
            stack->addWidget(error);
        }
        shown = kind;
        stack->setCurrentWidget(view);
    };
}

// Kind is the page's enumeration of what it shows, with `nothing` for before the first view.
template <class Kind, class State>
class ShownBody {
public:
    explicit ShownBody(QWidget *holder, int stretch = 0)
        : holder_(holder)
        , stretch_(stretch) {}

    QWidget *view() const { return view_; }
    Kind kind() const { return kind_; }
    // The strip of a failed load shown over the kept view, if any.
    QWidget *failureStrip() const { return strip_; }

    // Shows a view that does not depend on a state.
    template <class Build>
    void showKind(Kind kind, Build build) {
        if (kind_ != kind)
            replace(kind, build());
        state_.reset();
    }

    // A failed load: the error's view in place of the body, or, with `keepShown`, the failure's
    // strip over the body, which the page goes on showing. `retry` loads again.
    void showFailure(const std::exception_ptr &error, const QString &stack, Kind errorKind,
                     std::function<void()> retry, bool keepShown) {
        if (keepShown) {
            if (strip_ && stripError_ == error)
                return;
            clearFailureStrip();
            strip_ = loadFailureStrip(error, stack, std::move(retry));
            stripError_ = error;
            insertStripBefore(holder_, strip_, view_);
            return;
        }
        clearFailureStrip();
        if (kind_ != errorKind || shownError_ != error) {
            replace(errorKind, asyncErrorView(error, stack, std::move(retry)));
            shownError_ = error;
        }
        state_.reset();
    }

    void clearFailureStrip() {
        if (strip_)
            strip_->deleteLater();
        strip_ = nullptr;
        stripError_ = nullptr;
    }

    // The error's view for an error, the spinner while there is nothing to show; false when
    // the value has something to show, which the page then shows.
    template <class T>
    bool showErrorOrProgress(const state::AsyncValue<T> &value, bool showable, Kind errorKind,
                             Kind progressKind, std::function<void()> retry) {
        clearFailureStrip();
        return showPendingValue(value, showable, kind_, errorKind, progressKind, std::move(retry),
                                [this](Kind kind, QWidget *view) {
                                    replace(kind, view);
                                    state_.reset();
                                });
    }

    // A reload of the value whose view of `keptKind` shows: the view stays, a failure shows in
    // the strip over it (its "重试" running `retry`) and a load under way clears that strip;
    // true then. False for anything else, which showErrorOrProgress shows.
    template <class T>
    bool keepThroughReload(const state::AsyncValue<T> &value, Kind keptKind,
                           std::function<void()> retry) {
        if (kind_ != keptKind || !value.hasValue() || value.hasData())
            return false;
        if (value.hasError())
            showFailure(value.error(), value.stack(), keptKind, std::move(retry), true);
        else
            clearFailureStrip();
        return true;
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
        shownError_ = nullptr;
        addBodyView(holder_, view, stretch_);
    }

    QWidget *holder_;
    int stretch_;
    QPointer<QWidget> view_;
    QPointer<QWidget> strip_;
    std::exception_ptr stripError_;
    std::exception_ptr shownError_;
    Kind kind_ = Kind::nothing;
    std::optional<State> state_;
};

}  // namespace app
