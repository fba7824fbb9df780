/*
 * Turns a restriction into the texts that explain it, in two steps: textFor reduces level, error,
 * mode and scene to one Text, and copyOf builds the strings for it. The tests in textFor run from
 * the most to the least specific reason, so their order decides which text wins when several
 * apply. Nothing is kept between calls.
 */
#include "services/learner/restriction_copy.h"

#include "protocol/features/learning/learning.h"
#include "protocol/shared/shared.h"

namespace learner {
namespace {

const QString understood = QStringLiteral("我知道了");
const QString goReview = QStringLiteral("去复习");

// Each text once; the rules below only pick one.
enum class Text { locked, banned, banner, review1, review2, review3, learn1, learn2, learn3 };

RestrictionCopy copyOf(Text text) {
    switch (text) {
    case Text::locked:
        return {QStringLiteral("账号受限"), QStringLiteral("账号已锁定，请完成身份核验后继续。"),
                understood, std::nullopt};
    case Text::banned:
        return {QStringLiteral("账号受限"), QStringLiteral("账号已封禁，请联系客服。"), understood,
                std::nullopt};
    case Text::banner:
        return {
            QStringLiteral("学习受限"),
            QStringLiteral("系统检测到学习行为异常，部分功能已受限。前往复习模式完成到期任务可恢"
                           "复学习能力。"),
            goReview, std::nullopt};
    case Text::review1:
        return {QStringLiteral("积分不足"),
                QStringLiteral("请仔细阅读并自行推导，认真复习可逐步恢复积分。"), understood,
                std::nullopt};
    case Text::review2:
        return {QStringLiteral("下钻受限"), QStringLiteral("当前下钻功能受限，请先完成复习任务。"),
                understood, std::nullopt};
    case Text::review3:
        return {QStringLiteral("操作受限"),
                QStringLiteral("当前操作暂时不可用，请继续完成复习任务。"), understood,
                std::nullopt};
    // The learn texts carry both labels: the way to review is the primary one, and the plain
    // acknowledgement is the secondary one, which the dialog puts before it.
    case Text::learn1:
        return {
            QStringLiteral("积分不足"),
            QStringLiteral("您的学习积分已不足以执行此操作。前往复习模式完成到期任务可恢复积分。"),
            goReview, understood};
    case Text::learn2:
        return {QStringLiteral("探索受限"),
                QStringLiteral("当前下钻功能受限。前往复习模式完成到期任务可恢复探索能力。"),
                goReview, understood};
    case Text::learn3:
        return {QStringLiteral("操作受限"),
                QStringLiteral("当前操作暂时不可用。前往复习模式完成到期任务可恢复学习能力。"),
                goReview, understood};
    }
    // Reached only by a value outside the enumerators; it gives that path a defined result.
    return copyOf(Text::learn3);
}

Text textFor(protocol::DegradeLevel level, protocol::ErrorType errorType,
             protocol::LearningMode mode, RestrictionScene scene) {
    using protocol::DegradeLevel;
    // Locked and banned come before the scene, so a banned account's banner tells the learner to
    // contact support instead of promising that review restores access.
    if (level == DegradeLevel::locked)
        return Text::locked;
    if (level == DegradeLevel::banned)
        return Text::banned;
    if (scene == RestrictionScene::banner)
        return Text::banner;
    // Missing credits outrank the degrade level in both modes: depthLimit with
    // InsufficientCreditsError gives review1 in review mode and learn1 otherwise.
    const bool noCredits = errorType == protocol::ErrorType::InsufficientCreditsError;
    if (mode == protocol::LearningMode::review) {
        if (noCredits)
            return Text::review1;
        return level == DegradeLevel::depthLimit ? Text::review2 : Text::review3;
    }
    if (noCredits)
        return Text::learn1;
    // A refused answer is never explained as restricted drilling down.
    if (scene == RestrictionScene::blockedDrillDown && level == DegradeLevel::depthLimit)
        return Text::learn2;
    return Text::learn3;
}

}  // namespace

RestrictionCopy getRestrictionCopy(protocol::DegradeLevel degradeLevel,
                                   protocol::ErrorType errorType, protocol::LearningMode mode,
                                   RestrictionScene scene) {
    return copyOf(textFor(degradeLevel, errorType, mode, scene));
}

}  // namespace learner
