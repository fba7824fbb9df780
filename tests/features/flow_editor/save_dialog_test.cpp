// The save's dialog: thousands of messages make only the rows near the view, the first ones
// showing as it opens and the last one once scrolled to the end; a few messages give the dialog
// the size a column of wrapped labels gives it; and its gallery with many messages.

#include "features/flow_editor/save_dialog.h"
#include "flow_editor_fixture.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"
#include "support/painted_text.h"
#include "support/scroll_bar_checks.h"

#include <QColor>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace flow_editor_test {
namespace {

// Messages of three lengths, Latin and CJK mixed, so that some wrap and the estimate of a
// line's height is sometimes wrong; the longest at `longestAt`, past the rows the dialog opens
// with.
node_editing::SaveDialogPrompt manyMessages(int count, int longestAt = -1) {
    node_editing::SaveDialogPrompt prompt;
    prompt.title = QStringLiteral("存在未修复提示");
    prompt.intro = QStringLiteral("当前逻辑脉络存在以下问题，确定保存草稿并返回吗？");
    prompt.cancelLabel = QStringLiteral("继续编辑");
    prompt.confirmLabel = QStringLiteral("保存草稿并返回");
    for (int index = 0; index < count; ++index) {
        QString line = QStringLiteral("• 第%1步：").arg(index + 1);
        if (index == longestAt)
            line += QStringLiteral("条件组 1.2.3 引用了已失效的命题，请重新选择。").repeated(4);
        else if (index % 3 == 1)
            line += QStringLiteral("缺少“本步结论”。");
        else if (index % 3 == 2)
            line += QStringLiteral("the derivation cites proposition (1464ee6b…) which this "
                                   "segment never introduced; introduce it or remove it.");
        else
            line += QStringLiteral("条件组 1.%1 为空，请补充至少一条命中条件或复合子条件。")
                        .arg(index % 7);
        prompt.lines.append(line);
    }
    return prompt;
}

class SaveDialogTest : public FlowEditorWindow {
protected:
    ui::Dialog *openDialog(QWidget *onWindow, const node_editing::SaveDialogPrompt &prompt) {
        auto *dialog = flow_editor::saveDialog(onWindow, prompt);
        dialog->addAction(prompt.cancelLabel, ui::ButtonVariant::outline, false);
        dialog->addAction(prompt.confirmLabel, ui::ButtonVariant::primary, true);
        dialog->open();
        test_support::drainEvents();
        return dialog;
    }

    static QScrollArea *scrollOf(ui::Dialog *dialog) {
        return qobject_cast<QScrollArea *>(dialog->body());
    }

    // The rows made for the dialog's lines.
    static QList<QLabel *> madeRows(ui::Dialog *dialog) {
        return dialog->body()->findChildren<QLabel *>();
    }

    static QLabel *rowShowing(ui::Dialog *dialog, const QString &text) {
        for (QLabel *label : madeRows(dialog))
            if (label->text() == text)
                return label;
        return nullptr;
    }

    // Whether the label lies wholly in the scroll area's view and its text is painted there on
    // the window's rendering: pixels in its place stand apart from the card's ground.
    static bool shownOnTheImage(QWidget *window, ui::Dialog *dialog, QLabel *label) {
        QWidget *viewport = scrollOf(dialog)->viewport();
        const QRect inView(label->mapTo(viewport, QPoint(0, 0)), label->size());
        if (!label->isVisible() || !viewport->rect().contains(inView))
            return false;
        const QImage image = test_support::renderWidget(window);
        const QRect place(label->mapTo(window, QPoint(0, 0)) * 2, label->size() * 2);
        const QColor ground = image.pixelColor(place.topLeft() + QPoint(0, -4));
        int ink = 0;
        for (int y = place.top(); y <= place.bottom(); ++y)
            for (int x = place.left(); x <= place.right(); ++x)
                if (std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > 80)
                    ++ink;
        return ink > 20;
    }
};

TEST_F(SaveDialogTest, ThousandsOfMessagesMakeOnlyTheRowsNearTheView) {
    showWindow(ui::Brightness::light, {1100, 720});
    const auto prompt = manyMessages(3000);
    ui::Dialog *dialog = openDialog(window.get(), prompt);
    QScrollArea *scroll = scrollOf(dialog);
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(scroll->height(), int(720 * 0.6));
    EXPECT_GE(scroll->height(), int(720 * 0.6) - 1) << "as tall as the dialog lets it be";

    // A view of about 430 pixels holds some 15 rows; with one view above and below, a bound of
    // a hundred leaves room and is far below the 3,001 rows of a label per line.
    EXPECT_LE(madeRows(dialog).size(), 100);
    const QStringList painted = test_support::paintedTexts(dialog->card());
    const QString shown = painted.join(QString());
    EXPECT_TRUE(shown.contains(prompt.intro.left(10))) << painted.join('|').toStdString();
    for (int index = 0; index < 3; ++index) {
        QLabel *row = rowShowing(dialog, prompt.lines[index]);
        ASSERT_NE(row, nullptr) << index;
        EXPECT_EQ(row->textFormat(), Qt::PlainText);
        EXPECT_TRUE(row->wordWrap());
        EXPECT_EQ(row->font().pixelSize(), 13);
        EXPECT_TRUE(shownOnTheImage(window.get(), dialog, row)) << index;
    }
    EXPECT_EQ(rowShowing(dialog, prompt.lines.last()), nullptr) << "far out of view";

    // Dragged to the end: the rows there are measured as they come, and the view stays at the
    // end while they take their height.
    QScrollBar *bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    test_support::drainEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LE(madeRows(dialog).size(), 100);
    QLabel *last = rowShowing(dialog, prompt.lines.last());
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(shownOnTheImage(window.get(), dialog, last));
    EXPECT_EQ(rowShowing(dialog, prompt.intro), nullptr) << "the head let go";
    const QStringList unthemed = test_support::unthemedScrollBars(dialog);
    EXPECT_TRUE(unthemed.isEmpty()) << unthemed.join(u'\n').toStdString();
    EXPECT_EQ(test_support::shownScrollBars(dialog).size(), 1);

    // Back at the top, the first rows are made again.
    bar->setValue(0);
    test_support::drainEvents();
    QLabel *first = rowShowing(dialog, prompt.lines.first());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(shownOnTheImage(window.get(), dialog, first));
}

// The dialog as a column of wrapped labels in a scroll area makes it, built here as a reference:
// the card's place must be the same for few and for more lines than fit, and for the longest line
// far down.
TEST_F(SaveDialogTest, TheDialogTakesTheSizeOfAColumnOfLabels) {
    const auto referenceBody = [](const node_editing::SaveDialogPrompt &prompt, QSize window) {
        const int maxHeight = int(window.height() * 0.6);
        auto *inner = new QWidget;
        auto *column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        const auto label = [](const QString &text, int pixelSize) {
            QLabel *made = ui::plainLabel(text);
            made->setWordWrap(true);
            if (pixelSize > 0) {
                QFont font = made->font();
                font.setPixelSize(pixelSize);
                made->setFont(font);
            }
            return made;
        };
        column->addWidget(label(prompt.intro, 0));
        for (const QString &line : prompt.lines)
            column->addWidget(label(line, 13));
        column->addStretch();
        auto *area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(inner);
        const int width = ui::Dialog::cardWidth(ui::Dialog::maxWidth, window.width()) - 64;
        area->setMaximumHeight(maxHeight);
        area->setMinimumHeight(std::min(inner->heightForWidth(width), maxHeight));
        return area;
    };
    const struct {
        const char *what;
        int lines;
        int longestAt;
        QSize window;
    } rows[] = {
        {"no line", 0, -1, {1100, 720}},
        {"two short lines", 2, -1, {1100, 720}},
        {"a long line among short ones", 5, 3, {1100, 720}},
        {"more than fit, the longest far down", 60, 50, {1100, 720}},
        {"a narrow window", 4, 1, {420, 640}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        showWindow(ui::Brightness::light, row.window);
        const auto prompt = manyMessages(row.lines, row.longestAt);
        ui::Dialog *dialog = openDialog(window.get(), prompt);
        const QRect card = dialog->card()->geometry();
        const QRect body = dialog->body()->geometry();
        QHash<QString, std::pair<QFont, QRect>> made;
        for (QLabel *label : madeRows(dialog))
            made.insert(label->text(), {label->font(), label->geometry()});
        dialog->done();
        test_support::drainEvents();

        auto *reference =
            new ui::Dialog(window.get(), prompt.title, referenceBody(prompt, window->size()));
        reference->addAction(prompt.cancelLabel, ui::ButtonVariant::outline, false);
        reference->addAction(prompt.confirmLabel, ui::ButtonVariant::primary, true);
        reference->open();
        test_support::drainEvents();
        EXPECT_EQ(card, reference->card()->geometry());
        EXPECT_EQ(body, reference->body()->geometry());
        // Each row made stands where the reference's label stands, in its font.
        int compared = 0;
        for (QLabel *label : reference->body()->findChildren<QLabel *>()) {
            const auto found = made.constFind(label->text());
            if (found == made.cend())
                continue;
            ++compared;
            EXPECT_EQ(found->first, label->font()) << label->text().toStdString();
            EXPECT_EQ(found->second, label->geometry()) << label->text().toStdString();
        }
        EXPECT_EQ(compared, made.size());
        EXPECT_GE(compared, std::min(row.lines + 1, 10)) << "the rows in and near view";
        reference->done();
        test_support::drainEvents();
    }
}

// Many messages in both themes: at the top and scrolled to the end.
TEST_F(SaveDialogTest, Gallery) {
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        showWindow(brightness, {1100, 720});
        ui::Dialog *dialog = openDialog(window.get(), manyMessages(2500));
        renderGallery(QStringLiteral("flow-save-dialog-many-warnings"), brightness);
        QScrollBar *bar = scrollOf(dialog)->verticalScrollBar();
        bar->setValue(bar->maximum());
        test_support::drainEvents();
        renderGallery(QStringLiteral("flow-save-dialog-many-warnings-end"), brightness);
    }
}

}  // namespace
}  // namespace flow_editor_test
