// Which editor a problem's toolbar serves: the answer editor only while it has the focus.

#include "features/node_editor/toolbar/question_toolbar_binding_resolver.h"
#include "lib/rich_text/controller.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(QuestionToolbarBinding, TheAnswerEditorOnlyWhileItHasTheFocus) {
    rich_text::Controller answer;
    rich_text::Controller content;
    // Each callback writes which side it belongs to and what it does, so one list shows both the
    // choice and the order.
    QStringList ran;
    const node_editor::QuestionEditorToolbarActions answerActions{
        &answer, [&](rich_text::Controller *) { ran.push_back("answer image"); },
        [&](rich_text::Controller *) { ran.push_back("answer video"); },
        [&] { ran.push_back("answer flow"); }};
    const node_editor::QuestionEditorToolbarActions contentActions{
        &content, [&](rich_text::Controller *) { ran.push_back("content image"); },
        [&](rich_text::Controller *) { ran.push_back("content video"); },
        [&] { ran.push_back("content flow"); }};
    using tools::AppFocusScope;
    // Goes through the scopes one by one. Only answerEditor may pick the answer side, and the
    // others, a dialog or no focus included, fall back to the content.
    for (const AppFocusScope scope :
         {AppFocusScope::mindmap, AppFocusScope::titleEditor, AppFocusScope::contentEditor,
          AppFocusScope::answerEditor, AppFocusScope::sectionEditor, AppFocusScope::dialog,
          AppFocusScope::none}) {
        SCOPED_TRACE(int(scope));
        ran.clear();
        const auto binding =
            node_editor::resolveQuestionToolbarBinding(answerActions, contentActions, scope);
        const bool onAnswer = scope == AppFocusScope::answerEditor;
        EXPECT_EQ(binding.variant, onAnswer ? node_editor::NodeRichToolbarVariant::answer
                                            : node_editor::NodeRichToolbarVariant::content);
        // Compares addresses: the binding has to point at the very controller of the chosen side.
        EXPECT_EQ(binding.controller.data(), onAnswer ? &answer : &content);
        binding.onInsertImage(binding.controller);
        binding.onInsertVideo(binding.controller);
        binding.onOpenSolutionFlow();
        const QString side = onAnswer ? "answer" : "content";
        // The whole list is compared, so a callback taken from the other side, or run twice, fails
        // too. For the answer it reads \"answer image\", \"answer video\", \"answer flow\".
        EXPECT_EQ(ran, (QStringList{side + " image", side + " video", side + " flow"}));
    }
}

}  // namespace
