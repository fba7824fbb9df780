/*
 * Gives a problem a stable key, so that newly created objects of the same problem find the same
 * editors, and handles the lifetime of controllers that several states share. The key is worked
 * out once, at construction; equality, order and hash use it together with the address of the
 * content arguments. Copying a state shares its controllers, and disposal goes through a mark on
 * the controller, so several states may ask for it.
 */
#include "shared/node_content/problem_editor_state.h"

#include "lib/rich_text/controller.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"

#include <QHash>
#include <QVariant>

#include <functional>

namespace node_content {

namespace {

// The registry of disposed controllers is a property on each one: it vanishes with it.
constexpr const char *kDisposedMark = "problem_editor_state_disposed_controllers";

QString identityKeyOf(const protocol::Problem *problem) {
    if (!problem)
        return QStringLiteral("0");
    // Saved ids come first: a problem with content id A and temporary id T is keyed A, and stays
    // so when T changes.
    if (problem->contentId)
        return problem->contentId->toString(QUuid::WithoutBraces);
    if (problem->content) {
        if (problem->content->id)
            return problem->content->id->toString(QUuid::WithoutBraces);
        if (problem->content->tempId && !problem->content->tempId->isEmpty())
            return *problem->content->tempId;
    }
    // The address as decimal text. The arguments own the problem, so the address cannot be reused
    // for another object while they live.
    return QString::number(reinterpret_cast<quintptr>(problem));
}

}  // namespace

ProblemEditorInitArgs::ProblemEditorInitArgs(ContentInitArgsPtr contentArgs,
                                             std::shared_ptr<const protocol::Problem> problem)
    : contentArgs_(std::move(contentArgs))
    , problem_(std::move(problem))
    , identityKey_(identityKeyOf(problem_.get())) {}

std::size_t ProblemEditorInitArgs::hash() const {
    const std::size_t args = std::hash<const void *>()(contentArgs_.get());
    // Mixes just the two parts that equality compares, so equal arguments hash alike even when
    // their problem objects differ.
    return args ^ (qHash(identityKey_) + 0x9e3779b97f4a7c15ULL + (args << 6) + (args >> 2));
}

std::string ProblemEditorInitArgs::toStdString() const {
    return "ProblemEditorInitArgs(" + identityKey_.toStdString() + ")";
}

ProblemEditorState
ProblemEditorState::copyWith(ContentPtr nextContent,
                             std::optional<rich_text::EmbedBuilders> nextEmbedBuilders) const {
    ProblemEditorState next = *this;
    next.content = std::move(nextContent);
    // Leaving the builders out keeps the present ones, which suits changes that do not touch the
    // media list.
    if (nextEmbedBuilders)
        next.embedBuilders = std::move(*nextEmbedBuilders);
    return next;
}

void ProblemEditorState::disposeControllers() const {
    disposeControllerOnce(controller.get());
    if (finalAnswerController != controller)
        disposeControllerOnce(finalAnswerController.get());
}

void disposeControllerOnce(rich_text::Controller *controller) {
    if (!controller || isMarkedDisposed(controller))
        return;
    // Marked before disposing, so a call that comes back here during dispose() returns at once.
    controller->setProperty(kDisposedMark, true);
    controller->dispose();
}

bool isMarkedDisposed(const rich_text::Controller *controller) {
    return controller && controller->property(kDisposedMark).toBool();
}

}  // namespace node_content
