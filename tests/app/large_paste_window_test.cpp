// A page of megabytes pasted into a problem's final answer, in the program's own window against
// the fake server: signed in on the login page, an empty spectrum opened from his list, a problem
// node added from "添加第一个节点", its final answer written by clicks and keys. Ctrl+V with
// 5 MB of a copied page on the clipboard, its plain text beside it or the page alone, 20 MB of
// it alone (past what the converter reads), or 5 MB of a spreadsheet's rows alone, is refused
// at once with one "最终答案过长", the answer as it was and no conversion begun; a short page
// that fits is converted and taken. A statement, which has no bound of its own, refuses the same
// pages past what one paste may add with its own one message, and takes a page within it.

#include "app/app.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem/final_answer_editor.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "flow_entry_window_steps.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/ui/toasts.h"
#include "new_node_steps.h"
#include "paste_steps.h"
#include "support/drain_events.h"
#include "support/widget_test_helpers.h"
#include "window_walk_steps.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace large_paste_window_test {
namespace {

using app_test::pressKey;
using node_editor::FinalAnswerSection;
using test_support::waitUntil;

const QUuid largePasteAuthUserId =
    QUuid::fromString(QStringLiteral("3b0c9f1e-6a52-4c1d-8e2f-5d7a9c4b1e61"));

// About 5 MB of a spreadsheet's rows as it copies them: one table, each cell's text styled.
QString copiedRows() {
    QString html = QStringLiteral("<html><body>\n<!--StartFragment--><table><tbody>\n");
    for (int row = 0; row < 26'000; ++row)
        html += QStringLiteral("<tr><td style=\"padding:4px;border:1px solid #ccc\">第%1行</td>"
                               "<td style=\"padding:4px;border:1px solid #ccc\">由已知条件可得"
                               "</td><td><b>3&radic;3/4 a<sup>2</sup></b></td><td>证毕</td>"
                               "</tr>\n")
                    .arg(row);
    html += QStringLiteral("</tbody></table><!--EndFragment-->\n</body></html>");
    return html;
}

class LargePasteWindowTest : public app_test::NewSpectrumWindowTest {
protected:
    LargePasteWindowTest()
        : NewSpectrumWindowTest(
              largePasteAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000af73")),
              QStringLiteral("长答案题谱")) {}

    // The pages past every editor's bound, as the clipboard holds them.
    struct Paste {
        const char *name;
        QString html;
        std::optional<QString> text;
    };
    static std::vector<Paste> pagesOfMegabytes() {
        const app_test::CopiedPage page = app_test::copiedPage();
        EXPECT_GT(page.html.toUtf8().size(), 5'000'000);
        const QString rows = copiedRows();
        EXPECT_GT(rows.toUtf8().size(), 5'000'000);
        return {
            {"the page and its text", page.html, page.text},
            {"the page alone", page.html, std::nullopt},
            {"20 MB of the page alone, past what the converter reads", page.html.repeated(4),
             std::nullopt},
            {"a spreadsheet's rows alone", rows, std::nullopt},
        };
    }
};

TEST_F(LargePasteWindowTest, APageOfMegabytesIsRefusedAtOnceAndAPageThatFitsIsTaken) {
    mindmap_editor::EditMindMapView *view = openEmptySpectrum();
    ASSERT_NE(view, nullptr);
    node_editor::ProblemQuillEditor *problem = app_test::addFirstProblem(*running, view);
    ASSERT_NE(problem, nullptr);
    rich_text::Editor *answer = problem->finalAnswer()->editor();
    rich_text::Controller *controller = answer->controller();
    ASSERT_NO_FATAL_FAILURE(app_test::writeInto(answer, QStringLiteral("答案是 x")));
    const QString written = QStringLiteral("答案是 x\n");
    ASSERT_EQ(controller->document().plainText(), written);
    std::vector<bool> converting;
    QObject::connect(answer, &rich_text::Editor::pastingChanged,
                     [&converting](bool pasting) { converting.push_back(pasting); });

    const QStringList refused{
        FinalAnswerSection::tooLongTitle,
        FinalAnswerSection::tooLongDescription(rich_text::restrictedFinalAnswerMaxCharacters)};
    for (const Paste &paste : pagesOfMegabytes()) {
        SCOPED_TRACE(paste.name);
        EXPECT_EQ(app_test::toastsOfRefusedPaste(answer, paste.html, paste.text), refused)
            << "one refusal, shown once the key's events are done";
        EXPECT_EQ(controller->document().plainText(), written);
        EXPECT_TRUE(converting.empty()) << "no conversion begun";
    }

    // A short page is converted and taken; only its text stays in an answer.
    ui::ToastArea *toasts = window()->findChild<ui::ToastArea *>();
    ASSERT_NE(toasts, nullptr);
    app_test::clearToasts(toasts);
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_End, Qt::ControlModifier));
    app_test::putOnClipboard(QStringLiteral("<p>结果：<b>x = 1</b></p>"),
                             QStringLiteral("结果：x = 1"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_V, Qt::ControlModifier));
    EXPECT_TRUE(waitUntil([&] {
        return controller->document().plainText() == QStringLiteral("答案是 x结果：x = 1\n");
    })) << controller->document().plainText().toStdString();
    test_support::drainEvents();
    EXPECT_EQ(converting, (std::vector<bool>{true, false}));
    EXPECT_TRUE(app_test::toastTextsIn(window()).isEmpty());
}

// A statement has no bound of its own, but one paste adds at most so much: Ctrl+V with 5 MB of a
// copied page, its plain text beside it or the page alone, 5 MB of a spreadsheet's rows, or
// 20 MB of the page (past what the converter reads) is refused at once with one "粘贴内容过长"
// that says how much a paste may add, the statement as it was and no conversion begun. A page
// within the bound is converted and taken whole; the 20 MB page beside a short plain text
// pastes that text.
TEST_F(LargePasteWindowTest, APageOfMegabytesIsRefusedInAStatementAndOneWithinTheBoundTaken) {
    mindmap_editor::EditMindMapView *view = openEmptySpectrum();
    ASSERT_NE(view, nullptr);
    node_editor::ProblemQuillEditor *problem = app_test::addFirstProblem(*running, view);
    ASSERT_NE(problem, nullptr);
    rich_text::Editor *statement = problem->contentEditor();
    rich_text::Controller *controller = statement->controller();
    ASSERT_NO_FATAL_FAILURE(app_test::writeInto(statement, QStringLiteral("已知 a>0")));
    const QString written = QStringLiteral("已知 a>0\n");
    ASSERT_EQ(controller->document().plainText(), written);
    std::vector<bool> converting;
    QObject::connect(statement, &rich_text::Editor::pastingChanged,
                     [&converting](bool pasting) { converting.push_back(pasting); });

    const std::vector<Paste> pastes = pagesOfMegabytes();
    for (const Paste &paste : pastes) {
        SCOPED_TRACE(paste.name);
        EXPECT_EQ(app_test::toastsOfRefusedPaste(statement, paste.html, paste.text),
                  app_test::pasteTooLongToast());
        EXPECT_EQ(controller->document().plainText(), written);
        EXPECT_TRUE(converting.empty()) << "no conversion begun";
    }

    // How the refusal shows over the statement, light and dark.
    app_test::keepToastsShowing(window());
    for (const bool dark : {false, true}) {
        ASSERT_TRUE(app_test::switchThemeAtOnce(*running, dark ? app::AppThemeModeOption::dark
                                                               : app::AppThemeModeOption::light));
        EXPECT_EQ(app_test::toastsOfRefusedPaste(statement, pastes[1].html, pastes[1].text),
                  app_test::pasteTooLongToast());
        test_support::finishAnimations(window());
        ASSERT_NO_FATAL_FAILURE(
            app_test::saveGalleryShot(window(), QStringLiteral("statement-paste-too-long"), dark));
    }

    // 700 paragraphs of the page, within the bound, are converted and taken whole.
    ui::ToastArea *toasts = window()->findChild<ui::ToastArea *>();
    ASSERT_NE(toasts, nullptr);
    app_test::clearToasts(toasts);
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_End, Qt::ControlModifier));
    const app_test::CopiedPage within = app_test::copiedPage(700);
    ASSERT_GT(within.text.size(), rich_text::maxPastedLength * 4 / 5);
    app_test::putOnClipboard(within.html, within.text);
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_V, Qt::ControlModifier));
    EXPECT_TRUE(waitUntil([&] {
        return controller->document().plainText().contains(
            QStringLiteral("第699段：由已知条件可得 the area is 3√3/4 a2，证毕。"));
    })) << "the page's last paragraph";
    test_support::drainEvents();
    const QString taken = controller->document().plainText();
    EXPECT_TRUE(taken.startsWith(QStringLiteral("已知 a>0第0段：由已知条件可得"))) << "its first";
    EXPECT_GT(taken.size(), within.text.size());
    EXPECT_EQ(converting, (std::vector<bool>{true, false}));
    EXPECT_TRUE(app_test::toastTextsIn(window()).isEmpty());

    // Beside a short plain text, the page past what the converter reads pastes that text.
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_End, Qt::ControlModifier));
    const qsizetype before = controller->length();
    app_test::putOnClipboard(pastes[2].html, QStringLiteral("第0段：由已知条件可得"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_V, Qt::ControlModifier));
    EXPECT_TRUE(waitUntil([&] {
        return controller->document().plainText().endsWith(
            QStringLiteral("第0段：由已知条件可得\n"));
    }));
    test_support::drainEvents();
    EXPECT_EQ(controller->length(), before + 11);
    EXPECT_TRUE(app_test::toastTextsIn(window()).isEmpty());
}

}  // namespace
}  // namespace large_paste_window_test
