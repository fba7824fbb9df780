// HTML that made the HTML parser abort the whole program, pasted into a problem's statement in
// the program's own window against the fake server: signed in on the login page, an empty
// spectrum opened from his list, a problem node added from "添加第一个节点", its statement
// written by clicks and keys. Ctrl+V with such HTML and its plain text on the clipboard: the
// program lives on, the conversion refuses the HTML and the plain text is pasted; a copied page
// pasted next is converted with its formatting.

#include "app/app.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "flow_entry_window_steps.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "new_node_steps.h"
#include "support/drain_events.h"
#include "window_walk_steps.h"

#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <vector>

namespace hostile_html_paste_window_test {
namespace {

using app_test::pressKey;
using test_support::waitUntil;

const QUuid hostileHtmlAuthUserId =
    QUuid::fromString(QStringLiteral("7d2e5a90-3c41-4b8f-9e06-1f4a8b2c6d53"));

class HostileHtmlPasteWindowTest : public app_test::NewSpectrumWindowTest {
protected:
    HostileHtmlPasteWindowTest()
        : NewSpectrumWindowTest(
              hostileHtmlAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000051a7")),
              QStringLiteral("粘贴题谱")) {}
};

TEST_F(HostileHtmlPasteWindowTest, PasteOfHtmlThatAbortedTheParserGivesItsPlainText) {
    mindmap_editor::EditMindMapView *view = openEmptySpectrum();
    ASSERT_NE(view, nullptr);
    node_editor::ProblemQuillEditor *problem = app_test::addFirstProblem(*running, view);
    ASSERT_NE(problem, nullptr);
    rich_text::Editor *statement = problem->contentEditor();
    rich_text::Controller *controller = statement->controller();
    ASSERT_NO_FATAL_FAILURE(app_test::writeInto(statement, QStringLiteral("已知：")));
    QString expected = QStringLiteral("已知：\n");
    ASSERT_EQ(controller->document().plainText(), expected);
    std::vector<bool> converting;
    QObject::connect(statement, &rich_text::Editor::pastingChanged,
                     [&converting](bool pasting) { converting.push_back(pasting); });

    const struct {
        const char *name;
        QString html;
        QString text;
    } pastes[] = {
        {"an SVG select in a copied table",
         QStringLiteral("<html><body><!--StartFragment--><table><tr><td>单价</td><td>"
                        "<svg viewBox=\"0 0 8 8\"><select><title>图标<select><tr><td>9</td>"
                        "</tr></table><!--EndFragment--></body></html>"),
         QStringLiteral("单价\t9")},
        {"CDATA in an SVG description",
         QStringLiteral("<table><svg><desc><![CDATA[说明]]>甲乙</desc></svg></table>"),
         QStringLiteral("说明甲乙")},
    };
    for (const auto &paste : pastes) {
        SCOPED_TRACE(paste.name);
        converting.clear();
        app_test::putOnClipboard(paste.html, paste.text);
        ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_V, Qt::ControlModifier));
        expected.insert(expected.size() - 1, paste.text);
        EXPECT_TRUE(waitUntil([&] { return controller->document().plainText() == expected; }))
            << controller->document().plainText().toStdString();
        test_support::drainEvents();
        EXPECT_EQ(converting, (std::vector<bool>{true, false})) << "converted aside, then done";
        EXPECT_EQ(controller->document().plainText(), expected);
    }

    // A copied page pasted next converts, its bold kept.
    app_test::putOnClipboard(QStringLiteral("<p>结果：<b>x = 1</b></p>"),
                             QStringLiteral("结果：x = 1"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_V, Qt::ControlModifier));
    expected.insert(expected.size() - 1, QStringLiteral("结果：x = 1"));
    EXPECT_TRUE(waitUntil([&] { return controller->document().plainText() == expected; }))
        << controller->document().plainText().toStdString();
    const delta::Delta document = controller->document();
    const qsizetype bold = expected.indexOf(QStringLiteral("x = 1"));
    EXPECT_EQ(document.slice(bold, bold + 5).toJsonText(),
              R"([{"insert":"x = 1","attributes":{"bold":true}}])");
    EXPECT_EQ(document.slice(0, bold).toJsonText().find("bold"), std::string::npos)
        << "nothing before it bold";
}

}  // namespace
}  // namespace hostile_html_paste_window_test
