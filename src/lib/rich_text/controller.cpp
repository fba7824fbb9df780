#include "lib/rich_text/controller.h"

#include "lib/rich_text/attributes.h"

#include <chrono>
#include <utility>

namespace rich_text {

using delta::Delta;
using delta::Op;

namespace {

// Old steps go first once the history is this long; they share most of their document.
constexpr std::size_t maxUndoSteps = 1000;

std::int64_t steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Where an offset of the document before `change` lands after it. Text inserted at the offset
// pushes it along.
qsizetype transformOffset(const Delta &change, qsizetype offset) {
    qsizetype index = 0;
    qsizetype result = offset;
    for (const Op &op : change.ops()) {
        if (index > offset)
            break;
        switch (op.kind) {
        case Op::Kind::insert:
            result += op.length();
            break;
        case Op::Kind::retain:
            index += op.count;
            break;
        case Op::Kind::remove:
            result -= std::min(op.count, offset - index);
            index += op.count;
            break;
        }
    }
    return result;
}

// Offsets between the two halves of a surrogate pair move past the pair, as the Delta's own
// cuts do: a change cut there would not line up with the document.
qsizetype pastSurrogatePair(const Delta &document, qsizetype offset) {
    if (offset <= 0)
        return offset;
    const Delta::Leaf leaf = document.leafAt(offset);
    if (leaf.op && leaf.op->embed.is_null() && leaf.offset > 0 &&
        leaf.op->text.at(leaf.offset - 1).isHighSurrogate() &&
        leaf.op->text.at(leaf.offset).isLowSurrogate())
        return offset + 1;
    return offset;
}

bool endsWithLineFeed(const Delta &document) {
    if (document.empty())
        return false;
    const Op &last = document.ops().back();
    return last.isInsert() && last.embed.is_null() && last.text.endsWith(u'\n');
}

}  // namespace

Controller::Controller(Delta document, TextSelection selection, QObject *parent)
    : QObject(parent)
    , document_(std::move(document))
    , nowMs_(steadyNowMs) {
    if (!endsWithLineFeed(document_))
        document_.ensureFinalNewline();
    selection_ = clamped(selection);
}

Controller::~Controller() = default;

TextSelection Controller::clamped(TextSelection selection) const {
    if (!selection.isValid())
        return TextSelection::none();
    const qsizetype last = std::max<qsizetype>(0, length() - 1);
    // A caret between the halves of a pair would split the character on the next keystroke.
    return {pastSurrogatePair(document_, std::clamp<qsizetype>(selection.base, 0, last)),
            pastSurrogatePair(document_, std::clamp<qsizetype>(selection.extent, 0, last))};
}

void Controller::setClock(std::function<std::int64_t()> nowMs) {
    nowMs_ = nowMs ? std::move(nowMs) : steadyNowMs;
}

void Controller::updateSelection(TextSelection selection, bool notify) {
    selection = clamped(selection);
    if (selection == selection_) {
        if (notify && unnotified_)
            notifyListeners();
        return;
    }
    selection_ = selection;
    toggled_ = nullptr;
    if (selection != typedSelection_)
        mergeTyping_ = false;
    emit selectionMoved(selection_);
    if (notify)
        notifyListeners();
    else
        unnotified_ = true;
}

bool Controller::replace(qsizetype index, qsizetype length, const Delta &with,
                         std::optional<TextSelection> selection, ChangeOrigin origin, bool notify) {
    if (readOnly_)
        return false;
    // Nothing goes after the final line feed, and it is never removed.
    const qsizetype last = std::max<qsizetype>(0, this->length() - 1);
    index = pastSurrogatePair(document_, std::clamp<qsizetype>(index, 0, last));
    length = std::clamp<qsizetype>(length, 0, last - index);
    length = pastSurrogatePair(document_, index + length) - index;
    // Told before the inserts are gathered: copying megabytes of operations only to refuse
    // them held the window.
    const qsizetype lengthAfter = this->length() - length + with.insertedLength();
    if (exceedsMaximum(lengthAfter, origin)) {
        emit lengthRefused(lengthAfter);
        return false;
    }
    Delta inserts;
    for (const Op &op : with.ops())
        if (op.isInsert())
            inserts.push(op);
    if (length == 0 && inserts.empty()) {
        if (selection)
            updateSelection(*selection, notify);
        return false;
    }
    return compose(Delta::replacing(index, length, inserts), selection, origin, notify);
}

bool Controller::replaceText(qsizetype index, qsizetype length, const QString &text,
                             std::optional<TextSelection> selection, ChangeOrigin origin,
                             bool notify) {
    return replace(index, length, text.isEmpty() ? Delta() : Delta().insert(text), selection,
                   origin, notify);
}

bool Controller::format(qsizetype index, qsizetype length, const Json &attributes,
                        ChangeOrigin origin, bool notify) {
    if (readOnly_ || !attributes.is_object() || attributes.empty())
        return false;
    const qsizetype last = std::max<qsizetype>(0, this->length() - 1);
    index = pastSurrogatePair(document_, std::clamp<qsizetype>(index, 0, last));
    length = std::clamp<qsizetype>(length, 0, this->length() - index);
    length = pastSurrogatePair(document_, index + length) - index;
    if (length == 0) {
        // Inline attributes wait for the text typed next; line attributes apply at once.
        const auto [inlinePart, linePart] = splitAttributes(attributes);
        if (!inlinePart.empty()) {
            toggled_ = delta::composeAttributes(toggled_, inlinePart, /*keepNull=*/true);
            if (linePart.empty()) {
                if (notify)
                    notifyListeners();
                else
                    unnotified_ = true;
                return true;
            }
        }
    }
    const Delta change = formattingChange(document_, index, length, attributes);
    const Json keepToggled = toggled_;
    const bool done = compose(change, std::nullopt, origin, false);
    toggled_ = keepToggled;
    if (notify && (done || !toggled_.is_null()))
        notifyListeners();
    return done;
}

bool Controller::compose(const Delta &change, std::optional<TextSelection> selection,
                         ChangeOrigin origin, bool notify) {
    if (readOnly_)
        return false;
    const Delta before = document_;
    Delta effective = change;
    effective.chopTrailingRetain();
    // A change that reaches past the document would leave retains in it: refuse it whole.
    if (effective.baseLength() > before.length()) {
        if (selection)
            updateSelection(*selection, notify);
        return false;
    }
    // Checked before composing: an oversized paste costs nothing more than its own length.
    const qsizetype lengthAfter =
        before.length() - effective.baseLength() + effective.targetLength();
    if (exceedsMaximum(lengthAfter, origin)) {
        emit lengthRefused(lengthAfter);
        return false;
    }
    Delta after = before.compose(effective);
    const bool restored = !endsWithLineFeed(after);
    if (restored) {
        // A change may not take the final line feed away: put one back.
        const Delta restore = Delta().retain(after.length()).insert(QStringLiteral("\n"));
        effective = effective.compose(restore);
        after = before.compose(effective);
    }
    // Only a change of formats, or one whose removal of the last line feed was put back, can
    // leave the document as it was; comparing costs a walk.
    const bool formatsOnly = std::all_of(effective.ops().begin(), effective.ops().end(),
                                         [](const Op &op) { return op.kind == Op::Kind::retain; });
    if ((formatsOnly || restored) && after == before) {
        if (selection)
            updateSelection(*selection, notify);
        return false;
    }
    const Delta inverse = effective.invert(before);
    const TextSelection selectionBefore = selection_;
    document_ = std::move(after);
    TextSelection next = selection.value_or(selection_);
    if (!selection && selection_.isValid())
        next = {transformOffset(effective, selection_.base),
                transformOffset(effective, selection_.extent)};
    selection_ = clamped(next);
    toggled_ = nullptr;
    emit documentChanged(effective, before, origin);
    record(effective, inverse, selectionBefore, selection_, origin);
    if (selection_ != selectionBefore)
        emit selectionMoved(selection_);
    if (notify)
        notifyListeners();
    else
        unnotified_ = true;
    return true;
}

bool Controller::exceedsMaximum(qsizetype lengthAfter, ChangeOrigin origin) const {
    return maximumLength_ && lengthAfter > *maximumLength_ && lengthAfter > document_.length() &&
           origin != ChangeOrigin::history && origin != ChangeOrigin::silent;
}

std::optional<qsizetype> Controller::insertionRoom(qsizetype removed) const {
    if (!maximumLength_)
        return std::nullopt;
    removed = std::clamp<qsizetype>(removed, 0, document_.length());
    // A change that does not lengthen the document is always taken.
    return std::max(*maximumLength_ - (document_.length() - removed), removed);
}

qsizetype Controller::pasteRoom() const {
    const qsizetype removed = selection_.isValid() ? selection_.end() - selection_.start() : 0;
    return std::min(insertionRoom(removed).value_or(maxPastedLength), maxPastedLength);
}

bool Controller::refusesLength(qsizetype removed, qsizetype inserted, ChangeOrigin origin) {
    if (readOnly_)
        return false;
    const qsizetype lengthAfter = document_.length() - std::min(removed, document_.length()) +
                                  std::max<qsizetype>(inserted, 0);
    if (!exceedsMaximum(lengthAfter, origin))
        return false;
    emit lengthRefused(lengthAfter);
    return true;
}

void Controller::record(const Delta &change, const Delta &inverse, const TextSelection &before,
                        const TextSelection &after, ChangeOrigin origin) {
    if (origin == ChangeOrigin::history)
        return;
    if (origin == ChangeOrigin::silent) {
        // Steps recorded before would no longer line up with the document.
        clearHistory();
        return;
    }
    redo_.clear();
    const std::int64_t now = nowMs_();
    const bool merge = origin == ChangeOrigin::typing && mergeTyping_ && !undo_.empty() &&
                       now - lastTypingMs_ < typingStepPauseMs && before == typedSelection_;
    if (merge) {
        Step &step = undo_.back();
        step.change = step.change.compose(change);
        step.inverse = inverse.compose(step.inverse);
        step.selectionAfter = after;
    } else {
        undo_.push_back({change, inverse, before, after});
        if (undo_.size() > maxUndoSteps)
            undo_.erase(undo_.begin());
    }
    mergeTyping_ = origin == ChangeOrigin::typing;
    lastTypingMs_ = now;
    typedSelection_ = after;
}

void Controller::setDocument(Delta document, TextSelection selection) {
    if (!endsWithLineFeed(document))
        document.ensureFinalNewline();
    const Delta before = document_;
    // As a change, so that views mirror it like any other; the history starts again.
    const Delta change = Delta::replacing(0, before.length(), document);
    document_ = std::move(document);
    ++documentGeneration_;
    selection_ = clamped(selection);
    toggled_ = nullptr;
    clearHistory();
    emit documentChanged(change, before, ChangeOrigin::history);
    emit selectionMoved(selection_);
    notifyListeners();
}

Json Controller::selectionStyle() const {
    return styleAt(document_, selection_, toggled_);
}

void Controller::setReadOnly(bool readOnly) {
    if (readOnly_ == readOnly || disposed_)
        return;
    readOnly_ = readOnly;
    emit readOnlyChanged(readOnly_);
    notifyListeners();
}

void Controller::dispose() {
    if (disposed_)
        return;
    setReadOnly(true);
    disposed_ = true;
    undo_.clear();
    redo_.clear();
    hooks_ = {};
    copiedImage_.reset();
    emit disposed();
}

bool Controller::applyStep(const Step &step, bool forward) {
    mergeTyping_ = false;
    return compose(forward ? step.change : step.inverse,
                   forward ? step.selectionAfter : step.selectionBefore, ChangeOrigin::history);
}

bool Controller::undo() {
    if (readOnly_ || undo_.empty())
        return false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    applyStep(step, false);
    redo_.push_back(std::move(step));
    return true;
}

bool Controller::redo() {
    if (readOnly_ || redo_.empty())
        return false;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    applyStep(step, true);
    undo_.push_back(std::move(step));
    return true;
}

void Controller::clearHistory() {
    undo_.clear();
    redo_.clear();
    mergeTyping_ = false;
}

}  // namespace rich_text
