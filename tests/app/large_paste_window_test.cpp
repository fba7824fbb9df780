// A page of megabytes pasted into a problem's final answer, in the program's own window against
// the fake server: signed in on the login page, an empty spectrum opened from his list, a problem
// node added from "添加第一个节点", its final answer written by clicks and keys. Ctrl+V with
// 5 MB of a copied page on the clipboard, its plain text beside it or the page alone, 20 MB of
// it alone (past what the converter reads), or 5 MB of a spreadsheet's rows alone, is refused
// at once with one "最终答案过长", the answer as it was and no conversion begun; a short page
// that fits is converted and taken. A statement, which has no bound, says why once when a page
// alone is past what the converter reads.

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

// About 5 MB of HTML as a browser copies a long page (styled paragraphs, emphasis, a picture
// now and then), and its plain text.
struct CopiedPage {
    QString html;
    QString text;
};

CopiedPage copiedPage() {
    CopiedPage page;
    page.html = QStringLiteral("<html><body>\n<!--StartFragment-->");
    for (int paragraph = 0; paragraph < 40'000; ++paragraph) {
        page.html += QStringLiteral("<p style=\"margin:0 0 8px;line-height:1.6\"><span "
                                    "style=\"color:#333333;font-size:14px\">第%1段：由已知条件"
                                    "可得</span><b> the area is 3&radic;3/4 a<sup>2</sup></b>，"
                                    "<em>证毕</em>。</p>\n")
                         .arg(paragraph);
        if (paragraph % 2000 == 0)
            page.html += QStringLiteral("<p><img src=\"https://img.example.com/%1.png\"></p>\n")
                             .arg(paragraph);
        page.text +=
            QStringLiteral("第%1段：由已知条件可得 the area is 3√3/4 a2，证毕。\n").arg(paragraph);
    }
    page.html += QStringLiteral("<!--EndFragment-->\n</body></html>");
    return page;
}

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

    int refusalsShown() const {
        return int(app_test::toastTextsIn(window()).count(FinalAnswerSection::tooLongTitle));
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

    const CopiedPage page = copiedPage();
    ASSERT_GT(page.html.toUtf8().size(), 5'000'000);
    const QString rows = copiedRows();
    ASSERT_GT(rows.toUtf8().size(), 5'000'000);
    const struct {
        const char *name;
        QString html;
        std::optional<QString> text;
    } pastes[] = {
        {"the page and its text", page.html, page.text},
        {"the page alone", page.html, std::nullopt},
        {"20 MB of the page alone", page.html.repeated(4), std::nullopt},
        {"a spreadsheet's rows alone", rows, std::nullopt},
    };
    const QString description =
        FinalAnswerSection::tooLongDescription(rich_text::restrictedFinalAnswerMaxCharacters);
    ui::ToastArea *toasts = window()->findChild<ui::ToastArea *>();
    ASSERT_NE(toasts, nullptr);
    for (const auto &paste : pastes) {
        SCOPED_TRACE(paste.name);
        app_test::clearToasts(toasts);
        app_test::putOnClipboard(paste.html, paste.text);
        ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_V, Qt::ControlModifier));
        EXPECT_EQ(refusalsShown(), 1) << "one refusal, shown once the key's events are done";
        EXPECT_TRUE(app_test::toastTextsIn(window()).contains(description));
        EXPECT_EQ(controller->document().plainText(), written);
        EXPECT_TRUE(converting.empty()) << "no conversion begun";
    }

    // A short page is converted and taken; only its text stays in an answer.
    app_test::clearToasts(toasts);
    app_test::putOnClipboard(QStringLiteral("<p>结果：<b>x = 1</b></p>"),
                             QStringLiteral("结果：x = 1"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_V, Qt::ControlModifier));
    EXPECT_TRUE(waitUntil([&] {
        return controller->document().plainText() == QStringLiteral("答案是 x结果：x = 1\n");
    })) << controller->document().plainText().toStdString();
    test_support::drainEvents();
    EXPECT_EQ(converting, (std::vector<bool>{true, false}));
    EXPECT_EQ(refusalsShown(), 0);
}

// The statement has no bound: 20 MB of a page alone, past what the converter reads, pastes
// nothing, not its pictures either, and says why once; the same page beside its plain text pastes
// the text.
TEST_F(LargePasteWindowTest, APageAlonePastWhatTheConverterReadsSaysWhyOnceInAStatement) {
    mindmap_editor::EditMindMapView *view = openEmptySpectrum();
    ASSERT_NE(view, nullptr);
    node_editor::ProblemQuillEditor *problem = app_test::addFirstProblem(*running, view);
    ASSERT_NE(problem, nullptr);
    rich_text::Editor *statement = problem->contentEditor();
    rich_text::Controller *controller = statement->controller();
    ASSERT_NO_FATAL_FAILURE(app_test::writeInto(statement, QStringLiteral("已知 a>0")));
    const QString written = QStringLiteral("已知 a>0\n");
    ASSERT_EQ(controller->document().plainText(), written);
    ui::ToastArea *toasts = window()->findChild<ui::ToastArea *>();
    ASSERT_NE(toasts, nullptr);
    const auto refusalsShown = [&] {
        return int(app_test::toastTextsIn(window()).count(rich_text::Editor::pasteRefusedTitle));
    };

    const CopiedPage page = copiedPage();
    const QString pastLimits = page.html.repeated(4);
    ASSERT_GT(pastLimits.toUtf8().size(), 20'000'000);
    app_test::clearToasts(toasts);
    app_test::putOnClipboard(pastLimits, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_V, Qt::ControlModifier));
    ASSERT_TRUE(waitUntil([&] { return refusalsShown() > 0 && !statement->isPasting(); }));
    test_support::drainEvents();
    EXPECT_EQ(refusalsShown(), 1);
    EXPECT_TRUE(
        app_test::toastTextsIn(window()).contains(rich_text::Editor::pasteRefusedDescription));
    EXPECT_EQ(controller->document().plainText(), written) << "not even its pictures";

    app_test::clearToasts(toasts);
    app_test::putOnClipboard(pastLimits, QStringLiteral("第0段：由已知条件可得"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_V, Qt::ControlModifier));
    EXPECT_TRUE(waitUntil([&] {
        return controller->document().plainText() ==
               QStringLiteral("已知 a>0第0段：由已知条件可得\n");
    })) << controller->document().plainText().toStdString();
    test_support::drainEvents();
    EXPECT_EQ(refusalsShown(), 0);
}

}  // namespace
}  // namespace large_paste_window_test
