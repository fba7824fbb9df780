/*
 * Takes a snapshot of the document when a newline action arrives and compares it on a zero-delay
 * timer. Only if generation, selection and text are all unchanged does check insert the line break
 * itself; a difference in one of them drops the request.
 */
#include "shared/solution_flow/newline_fallback_binder.h"

#include "lib/rich_text/editor/editor_config.h"

namespace solution_flow {

NewlineFallbackBinder::NewlineFallbackBinder(rich_text::Controller *controller)
    : controller_(controller) {
    // Zero delay: it fires on a later turn of the event loop, after the editor's own edit for
    // the same key press.
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
}

NewlineFallbackBinder::~NewlineFallbackBinder() {
    dispose();
}

std::function<void(const QString &action)> NewlineFallbackBinder::inputActionCallback() {
    return [this](const QString &action) { _onPerformAction(action); };
}

void NewlineFallbackBinder::_onPerformAction(const QString &action) {
    if (action != rich_text::input_actions::newline || disposed_ || !controller_)
        return;
    const rich_text::TextSelection selection = controller_->selection();
    if (!selection.isValid())
        return;
    // Replaces an earlier snapshot still waiting, so several actions before the timer fires lead
    // to one check.
    pending_ =
        Pending{controller_->documentGeneration(), selection, controller_->document().toJsonText(),
                selection.start(), selection.end() - selection.start()};
    // Only the last action counts.
    timer_.start();
}

void NewlineFallbackBinder::dispose() {
    disposed_ = true;
    timer_.stop();
    pending_.reset();
}

void NewlineFallbackBinder::check() {
    std::optional<Pending> pending = std::move(pending_);
    // Moving from an optional leaves it engaged, so without the reset hasPendingCheck would stay
    // true.
    pending_.reset();
    if (disposed_ || !pending || !controller_)
        return;
    // The cheap comparisons come first; the text is serialized again only when they match.
    if (controller_->documentGeneration() != pending->documentGeneration)
        return;
    const rich_text::TextSelection selection = controller_->selection();
    if (selection.base != pending->selection.base || selection.extent != pending->selection.extent)
        return;
    if (controller_->document().toJsonText() != pending->deltaJson)
        return;
    // With 3 to 5 selected, two characters give way to the break and the caret lands at 4; a bare
    // caret has length 0, so nothing is removed.
    controller_->replaceText(pending->start, pending->length, QStringLiteral("\n"),
                             rich_text::TextSelection::collapsed(pending->start + 1),
                             rich_text::ChangeOrigin::user);
}

}  // namespace solution_flow
