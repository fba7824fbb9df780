// The canvas toolbar on the offscreen platform: the menus work only with a target, each of the
// four choices inserts with its flags, a second press closes the menu, the stem offers only the
// next step; and its gallery PNGs.

#include "lib/ui/overlays.h"
#include "shared/solution_flow/flow_canvas_toolbar.h"
#include "shared/solution_flow/flow_widget_fixture.h"
#include "widgets/shared/app_controls.h"

#include <QLabel>

namespace solution_flow_test {
namespace {

using solution_flow::FlowCanvasToolbar;
using solution_flow::FlowToolbarTarget;

// Fixed id that the insert callback compares against, so a recorded entry begins with "target"
// only when the toolbar passed this id back. Another id would be written out in full and fail the
// comparison.
const QUuid kTarget = QUuid::fromString(u"7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6");
const QString kBothHint = QStringLiteral(
    "\"插入下一步\"在当前步骤后新增独立步骤；\"添加并列环节\"在当前步骤内追加并列环节。");

// Runs the toolbar against a callback that turns each insert request into one line of text in
// inserts, so a test can compare the whole log at once instead of checking separate flags. Tests
// call showToolbar first, since toolbar is null until then.
class FlowCanvasToolbarTest : public FlowWidgetWindow {
protected:
    // Puts a new toolbar into a 560 by 200 window and makes it the current one. Calling it again,
    // as the gallery does, repoints the toolbar member, so pointers to buttons taken before that
    // call belong to the previous toolbar.
    FlowCanvasToolbar *showToolbar(const FlowToolbarTarget &target,
                                   ui::Brightness brightness = ui::Brightness::light) {
        QVBoxLayout *column = showWindow(brightness, {560, 200});
        toolbar = new FlowCanvasToolbar(
            target,
            [this](const QUuid &id, bool asBranch, bool narrative) {
                // The two bools are formatted as numbers: a branch insert of a logical step for
                // kTarget is logged as "target branch=1 narrative=0".
                inserts << QStringLiteral("%1 branch=%2 narrative=%3")
                               .arg(id == kTarget ? QStringLiteral("target") : id.toString())
                               .arg(asBranch)
                               .arg(narrative);
            },
            window.get());
        column->addWidget(toolbar);
        column->addStretch(1);
        test_support::drainEvents();
        return toolbar;
    }

    // Not owned here: the toolbar is created with the window as its parent, and Qt deletes it
    // along with that parent.
    FlowCanvasToolbar *toolbar = nullptr;
    QStringList inserts;
};

TEST_F(FlowCanvasToolbarTest, WithoutATargetTheMenusStayShut) {
    showToolbar({std::nullopt, false, QStringLiteral("点击环节选中，然后再进行后续操作。")});
    EXPECT_EQ(toolbar->hintLabel()->text(), QStringLiteral("点击环节选中，然后再进行后续操作。"));
    EXPECT_EQ(toolbar->hintLabel()->font().pixelSize(), 11);
    EXPECT_EQ(toolbar->hintLabel()->palette().color(QPalette::WindowText),
              ui::themeOf(toolbar).mutedForeground);
    EXPECT_FALSE(toolbar->insertNextButton()->isEnabled());
    EXPECT_FALSE(toolbar->addParallelButton()->isEnabled());
    EXPECT_FALSE(toolbar->addParallelButton()->isVisible());
    // The click goes to the disabled button itself, so this checks behaviour and not just the
    // enabled flag: afterwards there is no open menu and no choice button on show.
    QTest::mouseClick(toolbar->insertNextButton(), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(toolbar->openMenu(), nullptr);
    EXPECT_EQ(visibleButton(QStringLiteral("逻辑环节")), nullptr);

    // A summary whose step lost its segments: the summary hint, still no target.
    toolbar->setTarget(
        {std::nullopt, false, QStringLiteral("当前将从该汇总对应步骤继续向后插入下一步。")});
    EXPECT_FALSE(toolbar->insertNextButton()->isEnabled());
    EXPECT_EQ(toolbar->hintLabel()->text(),
              QStringLiteral("当前将从该汇总对应步骤继续向后插入下一步。"));
}

TEST_F(FlowCanvasToolbarTest, EachChoiceInsertsWithItsFlagsAndClosesTheMenu) {
    showToolbar({kTarget, true, kBothHint});
    EXPECT_TRUE(toolbar->addParallelButton()->isVisible());
    EXPECT_EQ(toolbar->helpButton()->sizeHint(), QSize(16, 16));
    EXPECT_EQ(
        helpDialogTexts(toolbar->helpButton()),
        std::make_pair(QStringLiteral("\"逻辑环节\"与\"叙述环节\"的区别"),
                       QStringLiteral("逻辑环节：用于建立严密的推导因果树，包含当前条件、推导过程、"
                                      "本步结论和命题引用，支持分支。\n\n叙述环节：仅包含纯富"
                                      "文本流，用于补充说明或附加分析，不参与逻辑分支计算。")));
    struct Row {
        ui::Button *anchor;
        const char *choice;
        const char *expected;
    };
    // The anchor button decides the branch flag and the choice decides the narrative flag, so the
    // four rows cover each combination. Both menus use the same two labels, so only the logged
    // branch value tells which menu was really open.
    const Row rows[] = {
        {toolbar->insertNextButton(), "逻辑环节", "target branch=0 narrative=0"},
        {toolbar->insertNextButton(), "叙述环节", "target branch=0 narrative=1"},
        {toolbar->addParallelButton(), "逻辑环节", "target branch=1 narrative=0"},
        {toolbar->addParallelButton(), "叙述环节", "target branch=1 narrative=1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected);
        inserts.clear();
        QTest::mouseClick(row.anchor, Qt::LeftButton);
        test_support::drainEvents();
        ASSERT_NE(toolbar->openMenu(), nullptr);
        // The choice is looked up by its label after the menu has opened, and looked up again for
        // every row because the previous row closed its menu. The assertions stop the test before
        // a null button could be clicked.
        ui::Button *choice = visibleButton(QString::fromUtf8(row.choice));
        ASSERT_NE(choice, nullptr);
        // Opening the menu alone must not insert; the log may change only after the choice is
        // pressed.
        EXPECT_TRUE(inserts.isEmpty());
        QTest::mouseClick(choice, Qt::LeftButton);
        test_support::drainEvents();
        // Comparing the full list also catches a choice that fires twice, which a check of the
        // last entry would let through.
        EXPECT_EQ(inserts, QStringList{QString::fromUtf8(row.expected)});
        EXPECT_EQ(toolbar->openMenu(), nullptr);
    }

    // A second press on the button closes its menu without inserting.
    inserts.clear();
    QTest::mouseClick(toolbar->insertNextButton(), Qt::LeftButton);
    test_support::drainEvents();
    ASSERT_NE(toolbar->openMenu(), nullptr);
    QTest::mouseClick(toolbar->insertNextButton(), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(toolbar->openMenu(), nullptr);
    EXPECT_TRUE(inserts.isEmpty());

    // Losing the target closes an open menu.
    QTest::mouseClick(toolbar->insertNextButton(), Qt::LeftButton);
    test_support::drainEvents();
    toolbar->setTarget({std::nullopt, false, QStringLiteral("点击环节选中，然后再进行后续操作。")});
    test_support::drainEvents();
    EXPECT_EQ(toolbar->openMenu(), nullptr);
}

TEST_F(FlowCanvasToolbarTest, TheStemOffersOnlyTheNextStep) {
    showToolbar(
        {kTarget, false, QStringLiteral("题干命题解析是一切推导的起点，只能继续插入下一步。")});
    EXPECT_TRUE(toolbar->insertNextButton()->isEnabled());
    // Here a target is set, so the hidden button follows from the false flag alone. In the first
    // test the target was missing as well.
    EXPECT_FALSE(toolbar->addParallelButton()->isVisible());
    EXPECT_EQ(visibleButton(QStringLiteral("添加并列环节")), nullptr);
}

TEST_F(FlowCanvasToolbarTest, Gallery) {
    // Each brightness gives three pictures: no target, target, and open menu. The menu picture
    // reuses the toolbar from the second showToolbar call, because the parallel button can be
    // pressed only when the target allows it.
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        showToolbar({std::nullopt, false, QStringLiteral("点击环节选中，然后再进行后续操作。")},
                    brightness);
        renderGallery(QStringLiteral("flow_canvas_toolbar-none"), brightness);
        showToolbar({kTarget, true, kBothHint}, brightness);
        renderGallery(QStringLiteral("flow_canvas_toolbar-target"), brightness);
        QTest::mouseClick(toolbar->addParallelButton(), Qt::LeftButton);
        test_support::drainEvents();
        renderGallery(QStringLiteral("flow_canvas_toolbar-menu"), brightness);
    }
}

}  // namespace
}  // namespace solution_flow_test
