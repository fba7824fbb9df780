#pragma once

// The author's pastes in the program's own window: a long page as a browser puts it on the
// clipboard, every rich text of a page or dialog that takes typing, and Ctrl+V into one of them
// after a click into it, with what the toasts then say.

#include "author_window_steps.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/toasts.h"
#include "support/drain_events.h"
#include "support/widget_test_helpers.h"
#include "window_walk_steps.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <optional>

namespace app_test {

// HTML as a browser copies a long page (styled paragraphs, emphasis, a picture now and then), and
// its plain text: about 5 MB of it in 40,000 paragraphs, each 41 characters of text.
struct CopiedPage {
    QString html;
    QString text;
};

inline CopiedPage copiedPage(int paragraphs = 40'000) {
    CopiedPage page;
    page.html = QStringLiteral("<html><body>\n<!--StartFragment-->");
    for (int paragraph = 0; paragraph < paragraphs; ++paragraph) {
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

// Every rich text shown in `scope` that takes typing.
inline QList<rich_text::Editor *> editableTextsIn(const QWidget *scope) {
    QList<rich_text::Editor *> texts;
    for (rich_text::Editor *text : scope->findChildren<rich_text::Editor *>())
        if (text->isVisible() && text->controller() && !text->controller()->isReadOnly())
            texts.append(text);
    return texts;
}

// A click into `text`, wheeled into view first, then Ctrl+V with `html` and `plain` on the
// clipboard: what the toasts of the window say once the key's events are done (the toasts shown
// before are cleared first). Fails the test where the paste changed the text or began a
// conversion.
inline QStringList toastsOfRefusedPaste(rich_text::Editor *text, const QString &html,
                                        const std::optional<QString> &plain) {
    QWidget *window = text->window();
    for (ui::ToastArea *area : window->findChildren<ui::ToastArea *>())
        clearToasts(area);
    QWidget *viewport = text->textEdit()->viewport();
    wheelIntoView(viewport);
    clickAt(viewport, Qt::LeftButton, QPoint(16, 12));
    EXPECT_TRUE(text->textEdit()->hasFocus()) << "the click gave the text the focus";
    const delta::Delta before = text->controller()->document();
    putOnClipboard(html, plain);
    pressKey(Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(text->isPasting()) << "no conversion begun";
    EXPECT_EQ(text->controller()->document().toJsonText(), before.toJsonText())
        << "the text as it was";
    return toastTextsIn(window);
}

// What a paste past what one paste may add says.
inline QStringList pasteTooLongToast() {
    return {rich_text::Editor::pasteTooLongTitle, rich_text::Editor::pasteTooLongDescription()};
}

}  // namespace app_test
