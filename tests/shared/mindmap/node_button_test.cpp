/*
 * Exercises the mind map chip at two levels. The first builds a NodeButton value, sets its public
 * fields and checks what it derives from them: mode, tooltip lines, colours, marks and layout
 * rectangles. The second hosts that value in a NodeButtonWidget inside a shown window and drives
 * it with synthetic mouse events, so a press travels from widget to button to handler, or on to
 * the parent. Smaller tests cover the label, the dot, the sibling-number check box and the
 * read-only state. Near the end, very long texts are laid out and painted, and two gallery tests
 * render windows to PNG files, failing only on setup or saving, not on how the picture looks.
 */
#include "lib/rich_text/title_delta.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/toggles.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/mindmap/model/enumerations.h"
#include "shared/mindmap/model/non_edit_mind_map_state.h"
#include "shared/mindmap/views/dot.h"
#include "shared/mindmap/views/node_button.h"
#include "shared/mindmap/views/node_button_widget.h"
#include "shared/mindmap/views/node_label.h"
#include "shared/mindmap/views/show_index.h"
#include "support/await_task.h"
#include "support/painted_text.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using mindmap::NodeButton;
using mindmap::NodeButtonArea;
using mindmap::NodeButtonWidget;
using mindmap::NodeDiffStatus;
using mindmap::NodeInteractionMode;
using mindmap::NodeMark;
using mindmap::NodeSyncVisualState;

namespace {

// Expected colours are read from this theme instead of being written out, so a palette change does
// not break the style tests. They check which theme colour is picked, not its value.
const ui::Theme &light() {
    return ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light);
}

// Sets only title and kind. Tests rely on the remaining defaults giving no marks: the "plain" row
// of OnlyThoseThatApplyInOrder expects an empty list from such a node.
std::shared_ptr<protocol::ServerNode>
makeNode(const QString &title = QStringLiteral("函数的单调性"),
         protocol::ServerNodeKind kind = protocol::ServerNodeKind::problem) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->title = title;
    node->kind = kind;
    return node;
}

// Leaves the location at its default, so the message gets no problem prefix in a tooltip. A test
// that wants the prefix fills in location.problemContentId itself.
app::ValidationIssue issue(const QString &message, app::IssueSeverity severity) {
    app::ValidationIssue made;
    made.message = message;
    made.severity = severity;
    return made;
}

// ---- Enumerations ----------------------------------------------------------------------------

TEST(NodeEnumerations, RenderAsTypeDotValue) {
    // The strings are relied on elsewhere too: the gallery titles its diff chips with the part
    // after the dot, so changing this format changes those titles.
    EXPECT_EQ(toString(NodeDiffStatus::unchanged), "NodeDiffStatus.unchanged");
    EXPECT_EQ(toString(NodeDiffStatus::addedBright), "NodeDiffStatus.addedBright");
    EXPECT_EQ(toString(NodeDiffStatus::editedDark), "NodeDiffStatus.editedDark");
    EXPECT_EQ(toString(NodeDiffStatus::removedDark), "NodeDiffStatus.removedDark");
    EXPECT_EQ(toString(NodeSyncVisualState::savedNotSynced), "NodeSyncVisualState.savedNotSynced");
    EXPECT_EQ(toString(NodeSyncVisualState::unsavedDraft), "NodeSyncVisualState.unsavedDraft");
    EXPECT_EQ(toString(NodeInteractionMode::display), "NodeInteractionMode.display");
    EXPECT_EQ(toString(NodeInteractionMode::action), "NodeInteractionMode.action");
    EXPECT_EQ(toString(mindmap::MindmapType::edit), "MindmapType.edit");
    EXPECT_EQ(toString(mindmap::MindmapType::preview), "MindmapType.preview");
    // Pins the numeric value as well as the name. Inserting or reordering enumerators ahead of
    // editedDark would fail here even though the names still match.
    EXPECT_EQ(int(NodeDiffStatus::editedDark), 6);
}

// ---- Mode, presses and tooltip lines ---------------------------------------------------------

struct ModeRow {
    const char *name;
    bool tap, secondary, longPress;
    // Empty means the button works its mode out from the handlers that are set; a value overrides
    // that result.
    std::optional<NodeInteractionMode> given;
    NodeInteractionMode mode;
    bool enabled;
    // Whether the last tooltip line is expected to be the hint about further actions by right
    // click or long press.
    bool contextHint;
};

// With no mode given, a single handler of whichever kind is enough for action mode. The hint needs
// a secondary or long-press handler and action mode together: "tapGivenDisplay" has a secondary
// handler but is forced to display, so it has none. Enabled is false only for action mode with
// nothing to run; a display chip without handlers still counts as enabled.
TEST(NodeButtonMode, FollowsHandlersUnlessGiven) {
    const ModeRow rows[] = {
        {"nothing", false, false, false, std::nullopt, NodeInteractionMode::display, true, false},
        {"tap", true, false, false, std::nullopt, NodeInteractionMode::action, true, false},
        {"longPressOnly", false, false, true, std::nullopt, NodeInteractionMode::action, true,
         true},
        {"secondaryOnly", false, true, false, std::nullopt, NodeInteractionMode::action, true,
         true},
        {"tapGivenDisplay", true, true, false, NodeInteractionMode::display,
         NodeInteractionMode::display, true, false},
        {"actionWithNothing", false, false, false, NodeInteractionMode::action,
         NodeInteractionMode::action, false, false},
    };
    for (const ModeRow &row : rows) {
        SCOPED_TRACE(row.name);
        NodeButton button(makeNode());
        if (row.tap)
            button.onTap = [](const auto &) {};
        if (row.secondary)
            button.onSecondaryTapDown = [](const auto &, const auto &) {};
        if (row.longPress)
            button.onLongPress = [](const auto &) {};
        // Assigned even when empty, which leaves the choice to the handlers set just above.
        button.interactionMode = row.given;
        EXPECT_EQ(button.mode(), row.mode);
        EXPECT_EQ(button.isEnabled(), row.enabled);
        const QStringList lines = button.tooltipLines();
        // The emptiness check must come first, because last() may not be called on an empty list.
        // The first row, with no lines at all, depends on that short circuit.
        EXPECT_EQ(!lines.isEmpty() && lines.last() == QStringLiteral("右键或长按可查看更多操作"),
                  row.contextHint);
    }
}

// Calls the press methods directly, without a widget. Each returns whether the press was taken,
// and the counters confirm that a false result really left the handler alone.
TEST(NodeButtonMode, HandlersRunOnlyInActionMode) {
    auto node = makeNode();
    int taps = 0, longPresses = 0;
    std::vector<QPointF> secondary;
    NodeButton button(node);
    button.onTap = [&](const auto &tapped) {
        EXPECT_EQ(tapped, node);
        ++taps;
    };
    button.onSecondaryTapDown = [&](const mindmap::TapDownDetails &details, const auto &) {
        secondary.push_back(details.localPosition);
    };
    EXPECT_TRUE(button.tap());
    // The two points differ so that the check at the end can tell them apart: the handler must see
    // (3, 4) as the local position, not (103, 104).
    EXPECT_TRUE(button.secondaryTapDown({QPointF(3, 4), QPointF(103, 104)}));
    // Without onLongPress the long press is not listened for.
    EXPECT_FALSE(button.listensForLongPress());
    EXPECT_FALSE(button.longPress());
    // Set after the button has already refused a long press, which shows that the handler is
    // looked up at the time of the press and not fixed at construction.
    button.onLongPress = [&](const auto &) { ++longPresses; };
    EXPECT_TRUE(button.longPress());
    // The handlers stay in place; only the given mode changes. That alone must stop taps and long
    // presses, so both counters remain at 1 below.
    button.interactionMode = NodeInteractionMode::display;
    EXPECT_FALSE(button.tap());
    EXPECT_FALSE(button.longPress());
    EXPECT_FALSE(button.acceptsPointer());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(longPresses, 1);
    // Must stop the test on failure, since the next line indexes the vector.
    ASSERT_EQ(secondary.size(), 1u);
    EXPECT_EQ(secondary[0], QPointF(3, 4));
}

struct TooltipRow {
    const char *name;
    QString tooltipText;
    // Empty means the sync state is unknown, which differs from synced: it adds no line at all.
    std::optional<NodeSyncVisualState> syncState;
    bool isDirty;
    // When set, the test installs a long-press handler, which is what brings in the hint line.
    bool contextHandler;
    QStringList lines;
};

// The order is the given text, then the sync line, then the hint, and a part that does not apply
// is left out without a blank line. The "draft" row has all three, so tooltip() must be those
// three lines joined by two newlines. An empty text, as in "saved", makes the sync line the first
// one.
TEST(NodeButtonTooltip, LinesInOrder) {
    const QString hint = QStringLiteral("右键或长按可查看更多操作");
    const TooltipRow rows[] = {
        {"none", {}, std::nullopt, false, false, {}},
        {"text", "标题", std::nullopt, false, false, {"标题"}},
        {"synced", "标题", NodeSyncVisualState::synced, false, false, {"标题", "已与云端同步"}},
        {"saved", {}, NodeSyncVisualState::savedNotSynced, false, false, {"已保存，尚未同步"}},
        {"draft",
         "标题",
         NodeSyncVisualState::unsavedDraft,
         false,
         true,
         {"标题", "存在未保存的草稿", hint}},
        // A dirty node without a sync state looks like a draft but says nothing of it.
        {"dirtyOnly", "标题", std::nullopt, true, false, {"标题"}},
    };
    for (const TooltipRow &row : rows) {
        SCOPED_TRACE(row.name);
        NodeButton button(makeNode());
        button.tooltipText = row.tooltipText;
        button.syncState = row.syncState;
        button.isDirty = row.isDirty;
        if (row.contextHandler)
            button.onLongPress = [](const auto &) {};
        EXPECT_EQ(button.tooltipLines(), row.lines);
        EXPECT_EQ(button.tooltip(), row.lines.join('\n'));
    }
}

// ---- Style -----------------------------------------------------------------------------------

struct StyleRow {
    const char *name;
    std::optional<NodeSyncVisualState> syncState;
    bool isDirty;
    std::optional<NodeDiffStatus> diffStatus;
    // A border of "none" is any fully transparent colour; see the comparison in the test.
    QColor ground, text, border;
};

// The rows fix the precedence. A diff status other than unchanged decides first, then the sync
// state, then the dirty flag, and last the default look. "synced" is also marked dirty yet keeps
// the secondary colours, so the sync state beats the flag; "saved" carries the status unchanged
// and is still coloured by its sync state.
TEST(NodeButtonStyle, BySyncStateOrDiffStatus) {
    const ui::Theme &t = light();
    const QColor none = Qt::transparent;
    const StyleRow rows[] = {
        {"default", std::nullopt, false, std::nullopt, t.secondary, t.secondaryForeground, none},
        {"dirty", std::nullopt, true, std::nullopt, t.background, t.foreground, t.border},
        {"synced", NodeSyncVisualState::synced, true, std::nullopt, t.secondary,
         t.secondaryForeground, none},
        {"saved", NodeSyncVisualState::savedNotSynced, false, NodeDiffStatus::unchanged, t.primary,
         t.primaryForeground, none},
        {"draft", NodeSyncVisualState::unsavedDraft, false, std::nullopt, t.background,
         t.foreground, t.border},
        {"diffWins", NodeSyncVisualState::synced, false, NodeDiffStatus::removedBright,
         QColor(0xE5, 0x39, 0x35), Qt::white, none},
    };
    for (const StyleRow &row : rows) {
        SCOPED_TRACE(row.name);
        NodeButton button(makeNode());
        button.syncState = row.syncState;
        button.isDirty = row.isDirty;
        button.diffStatus = row.diffStatus;
        const mindmap::NodeButtonStyle style = button.resolveStyle(t);
        EXPECT_EQ(style.ground, row.ground);
        EXPECT_EQ(style.text, row.text);
        // QColor equality compares the colour channels too, so two invisible borders could differ.
        // Both sides are reduced to the same transparent value when their alpha is 0, and a
        // visible border is compared exactly.
        EXPECT_EQ(style.border.alpha() ? style.border : none,
                  row.border.alpha() ? row.border : none);
    }
}

// The fill is the status colour itself, and the text is white on the added and removed fills but
// black on both edited ones, in the bright and the dark variant alike.
TEST(NodeButtonStyle, TextColourFollowsFillBrightness) {
    const std::pair<NodeDiffStatus, QColor> rows[] = {
        {NodeDiffStatus::addedBright, Qt::white},  {NodeDiffStatus::removedBright, Qt::white},
        {NodeDiffStatus::editedBright, Qt::black}, {NodeDiffStatus::addedDark, Qt::white},
        {NodeDiffStatus::removedDark, Qt::white},  {NodeDiffStatus::editedDark, Qt::black},
    };
    for (const auto &[status, text] : rows) {
        SCOPED_TRACE(toString(status).toStdString());
        NodeButton button(makeNode());
        button.diffStatus = status;
        const auto style = button.resolveStyle(light());
        EXPECT_EQ(style.ground, NodeButton::diffStatusColor(status));
        EXPECT_EQ(style.text, text);
    }
    // rgba() packs the channels as 0xAARRGGBB, so the leading FF also asserts that the fill is
    // opaque. These two literals anchor the loop above, which only compares the style with the
    // same function.
    EXPECT_EQ(NodeButton::diffStatusColor(NodeDiffStatus::editedBright).rgba(), 0xFFFDD835u);
    EXPECT_EQ(NodeButton::diffStatusColor(NodeDiffStatus::addedDark).rgba(), 0xFF1B5E20u);
}

// ---- Marks -----------------------------------------------------------------------------------

const QString kFace = QString::fromUtf8("\xF0\x9F\x98\x80");

struct TagRow {
    const char *name;
    // Both an absent list and an empty one are valid on a node, and neither may produce a badge.
    std::optional<QList<QString>> tags;
    // Text of the first badge after shortening; empty when no badge is expected at all.
    std::optional<QString> first;
    // Text of the second badge, which counts the tags not shown: three tags give "+2". Empty when
    // there is just one tag.
    std::optional<QString> more;
};

// The limit is ten characters, counted as graphemes. "0123456789" stays whole, while one more
// character cuts it back to ten plus three dots. The row with "a" and five faces has 6 graphemes
// but 1 + 5 * 2 = 11 UTF-16 units, so counting units would wrongly shorten it. In the accent row
// each "e" with its mark is two units, and a cut must not separate them.
TEST(NodeButtonMarks, TagBadges) {
    const TagRow rows[] = {
        {"none", std::nullopt, std::nullopt, std::nullopt},
        {"empty", QList<QString>{}, std::nullopt, std::nullopt},
        {"one", QList<QString>{"导数"}, "导数", std::nullopt},
        {"tenWhole", QList<QString>{"0123456789", "b"}, "0123456789", "+1"},
        {"elevenCut", QList<QString>{"0123456789A", "b", "c"}, "0123456789...", "+2"},
        // Characters as the reader sees them, whatever their UTF-16 length.
        {"sixEmojiWhole", QList<QString>{"a" + kFace.repeated(5)}, "a" + kFace.repeated(5),
         std::nullopt},
        {"elevenEmojiCut", QList<QString>{kFace.repeated(11)}, kFace.repeated(10) + "...",
         std::nullopt},
        {"combiningMarksCut", QList<QString>{QString("e\u0301").repeated(11)},
         QString("e\u0301").repeated(10) + "...", std::nullopt},
    };
    for (const TagRow &row : rows) {
        SCOPED_TRACE(row.name);
        auto node = makeNode();
        node->tags = row.tags;
        NodeButton button(node);
        const auto badges = button.tagBadges();
        // Stops the test on a mismatch, because the expected text is dereferenced below once a
        // badge is known to exist.
        ASSERT_EQ(badges.has_value(), row.first.has_value());
        EXPECT_EQ(button.marks().contains(NodeMark::tags), row.first.has_value());
        if (!badges)
            continue;
        EXPECT_EQ(badges->first, *row.first);
        EXPECT_EQ(badges->more, row.more);
        // The tooltip joins the tags in full, including a first tag that the badge shows
        // shortened.
        EXPECT_EQ(badges->tooltip, QStringList(*row.tags).join(", "));
    }
}

struct MarkRow {
    const char *name;
    std::function<void(NodeButton &, protocol::ServerNode &)> set;
    QList<NodeMark> marks;
};

TEST(NodeButtonMarks, OnlyThoseThatApplyInOrder) {
    const auto warning = issue(QStringLiteral("标签格式有误"), app::IssueSeverity::warning);
    const auto hint = issue(QStringLiteral("建议补充"), app::IssueSeverity::hint);
    const MarkRow rows[] = {
        {"plain", [](auto &, auto &) {}, {}},
        {"todoZero", [](auto &, auto &node) { node.todoCount = 0; }, {}},
        {"todoOne", [](auto &, auto &node) { node.todoCount = 1; }, {NodeMark::todo}},
        {"flagNotShown", [](auto &button, auto &) { button.flagged = true; }, {}},
        {"flagNotFlagged", [](auto &button, auto &) { button.showWorkflowFlag = true; }, {}},
        {"hintsOnly",
         [&](auto &button, auto &) {
             button.issues = {hint, hint};
         },
         {}},
        {"all",
         [&](auto &button, auto &node) {
             node.todoCount = 3;
             node.tags = QList<QString>{"a"};
             button.lectureBookmark = true;
             button.issues = {hint, warning};
             button.showWorkflowFlag = button.flagged = true;
         },
         {NodeMark::tags, NodeMark::workflowFlag, NodeMark::issues, NodeMark::lectureBookmark,
          NodeMark::todo}},
    };
    for (const MarkRow &row : rows) {
        SCOPED_TRACE(row.name);
        auto node = makeNode();
        NodeButton button(node);
        // Runs after the button was built. The rows that change the node therefore also show that
        // the button reads the shared node when asked for its marks.
        row.set(button, *node);
        EXPECT_EQ(button.marks(), row.marks);
    }
}

// Drops hints, keeps the warnings in their given order and puts each on its own line. The problem
// prefix appears only once an issue context is set, because the button needs it to turn a content
// id into a position.
TEST(NodeButtonMarks, WarningTooltipKeepsWarningsWithTheirPrefix) {
    auto node = makeNode();
    for (int i = 0; i < 2; ++i) {
        auto problem = std::make_shared<protocol::Problem>();
        // Both problems get their own id; the lookup that yields the number in the prefix depends
        // on telling them apart.
        problem->contentId = QUuid::createUuid();
        node->problems.append(problem);
    }
    auto located = issue(QStringLiteral("缺少答案"), app::IssueSeverity::warning);
    // Points at index 1, which the tooltip shows as number 2, since problems are counted from one
    // for the reader. The second warning has no location and so stays without a prefix.
    located.location.problemContentId = *node->problems[1]->contentId;
    NodeButton button(node);
    button.issues = {issue(QStringLiteral("提示"), app::IssueSeverity::hint), located,
                     issue(QStringLiteral("未添加逻辑脉络"), app::IssueSeverity::warning)};
    EXPECT_EQ(button.issueTooltip(), QStringLiteral("缺少答案\n未添加逻辑脉络"));
    button.issueContext = app::IssueUiDisplayContext::node(*node);
    EXPECT_EQ(button.issueTooltip(), QStringLiteral("题目 2：缺少答案\n未添加逻辑脉络"));
}

// ---- Geometry --------------------------------------------------------------------------------

NodeButton everyMark(std::shared_ptr<protocol::ServerNode> node) {
    node->tags = QList<QString>{QStringLiteral("函数图像与性质综合"), "b", "c"};
    node->todoCount = 12;
    NodeButton button(node);
    button.showWorkflowFlag = button.flagged = true;
    button.lectureBookmark = true;
    button.issues = {
        issue(QStringLiteral("存在失效的节点引用，请重新绑定"), app::IssueSeverity::warning)};
    // Together with the sync state this gives a chip tooltip of exactly two lines. No handler is
    // set here, so the hint line stays out until a test adds a secondary or long-press handler.
    button.tooltipText = QStringLiteral("函数的单调性");
    button.syncState = NodeSyncVisualState::synced;
    return button;
}

// Returns a pointer into the layout's own list, or null when the chip has no such area. The layout
// must outlive the pointer, so keep it in a variable instead of passing a temporary.
const NodeButtonArea *areaOf(const mindmap::NodeButtonLayout &geometry, NodeButtonArea::Kind kind) {
    for (const auto &area : geometry.areas)
        if (area.kind == kind)
            return &area;
    return nullptr;
}

// Lays the same button out twice, once with room to spare and once 120 short, and compares the
// two. Only the title may absorb the missing width; the marks keep their size and their order from
// left to right.
TEST(NodeButtonGeometry, TitleShrinksFirstAndMarksKeepTheirPlace) {
    const QFont font = QApplication::font();
    NodeButton button =
        everyMark(makeNode(QStringLiteral("一个相当长的节点标题，用来看它如何收缩")));
    // The limit is far above what the chip needs, so the size that comes back is its natural
    // width. The narrow layout is derived from that result, which keeps the test independent of
    // the font in use.
    const auto wide = button.layout(font, 2000);
    const auto narrow = button.layout(font, wide.size.width() - 120);
    EXPECT_EQ(narrow.size.width(), wide.size.width() - 120);
    EXPECT_DOUBLE_EQ(narrow.title.width(), wide.title.width() - 120);
    const NodeButtonArea::Kind order[] = {
        NodeButtonArea::Kind::tags, NodeButtonArea::Kind::workflowFlag,
        NodeButtonArea::Kind::issues, NodeButtonArea::Kind::lectureBookmark,
        NodeButtonArea::Kind::todo};
    // Holds the right edge of the area before the current one, starting from the title. The strict
    // comparison in the loop therefore demands a real gap between neighbours, not just no overlap.
    double left = narrow.title.right();
    for (const auto kind : order) {
        const auto *wideArea = areaOf(wide, kind);
        const auto *narrowArea = areaOf(narrow, kind);
        // Ends the test if an area is absent. The lookups after the loop dereference their result
        // directly and lean on this check for the wide layout.
        ASSERT_TRUE(wideArea && narrowArea);
        EXPECT_EQ(narrowArea->rect.size(), wideArea->rect.size());
        EXPECT_GT(narrowArea->rect.left(), left);
        left = narrowArea->rect.right();
    }
    // The last mark must stay inside the right padding; the 0.01 only absorbs floating-point
    // rounding from adding up the widths.
    EXPECT_LE(left, narrow.size.width() - NodeButton::paddingX + 0.01);
    EXPECT_EQ(areaOf(wide, NodeButtonArea::Kind::workflowFlag)->rect.width(), 18);
    EXPECT_EQ(areaOf(wide, NodeButtonArea::Kind::issues)->rect.width(), 14);
    EXPECT_EQ(areaOf(wide, NodeButtonArea::Kind::lectureBookmark)->rect.width(), 16);
    // The gap before the flag is 12, before the others 8.
    EXPECT_DOUBLE_EQ(areaOf(wide, NodeButtonArea::Kind::workflowFlag)->rect.left() -
                         areaOf(wide, NodeButtonArea::Kind::tags)->rect.right(),
                     12);
    EXPECT_DOUBLE_EQ(areaOf(wide, NodeButtonArea::Kind::issues)->rect.left() -
                         areaOf(wide, NodeButtonArea::Kind::workflowFlag)->rect.right(),
                     8);
    // Nothing can make the chip narrower than its marks and padding.
    const auto squeezed = button.layout(font, 0);
    EXPECT_EQ(squeezed.title.width(), 0);
    EXPECT_GT(squeezed.size.width(), 0);
}

TEST(NodeButtonGeometry, TooltipOfEachArea) {
    const QFont font = QApplication::font();
    NodeButton button = everyMark(makeNode());
    const auto geometry = button.layout(font, 2000);
    // Asks at the centre of an area. It dereferences the lookup unchecked, so it fits only areas
    // the layout is sure to have, which everyMark provides.
    const auto at = [&](NodeButtonArea::Kind kind) {
        return button.tooltipAt(geometry, areaOf(geometry, kind)->rect.center());
    };
    const QString chip = QStringLiteral("函数的单调性\n已与云端同步");
    EXPECT_EQ(at(NodeButtonArea::Kind::tags), QStringLiteral("函数图像与性质综合, b, c"));
    EXPECT_EQ(at(NodeButtonArea::Kind::issues), QStringLiteral("存在失效的节点引用，请重新绑定"));
    EXPECT_EQ(at(NodeButtonArea::Kind::lectureBookmark), QStringLiteral("上次讲到这里"));
    EXPECT_EQ(at(NodeButtonArea::Kind::workflowFlag), chip);
    EXPECT_EQ(at(NodeButtonArea::Kind::todo), chip);
    EXPECT_EQ(at(NodeButtonArea::Kind::title), chip);
    EXPECT_EQ(button.tooltipAt(geometry, QPointF(-1, 5)), QString());
}

TEST(NodeButtonGeometry, SubtitleWrapsToTwoLinesWithEllipsis) {
    const QFont font = QApplication::font();
    NodeButton button(makeNode());
    // Measured before the subtitle is set, to serve as the height that the same chip must exceed
    // once it has one.
    const auto plain = button.layout(font, 2000);
    button.subtitle = QStringLiteral("待审核：请补充第二题的解析，并检查第三题的图像是否清晰可辨，"
                                     "另外第四题的答案格式需要统一");
    const auto geometry = button.layout(font, 220);
    // The subtitle rectangle is optional and is dereferenced below, and the next check guards the
    // index 1 in the same way.
    ASSERT_TRUE(geometry.subtitle);
    ASSERT_EQ(geometry.subtitleLines.size(), 2);
    // The subtitle ends in the single ellipsis character, unlike a shortened tag, which ends in
    // three separate dots.
    EXPECT_TRUE(geometry.subtitleLines[1].endsWith(QStringLiteral("…")));
    EXPECT_GT(geometry.size.height(), plain.size.height());
    EXPECT_GE(geometry.subtitle->top(), geometry.title.bottom() + 2);
}

// ---- The hosting widget ----------------------------------------------------------------------

// A parent that counts the presses a chip lets through.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    // Qt hands a mouse press that a child ignores on to its parent, so this count rises only for
    // presses the chip did not accept.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// Keeps the window alive for the whole test, and the window owns the chip. The handlers given to a
// chip often capture locals of the test body by reference, so events must be sent only while that
// body runs.
class NodeButtonWidgetTest : public ::testing::Test {
protected:
    // Takes the button by value and moves it into the widget; later changes to the test's own
    // variable do not reach the chip. The returned pointer is not owned and dies with the window,
    // so a second call in the same test would leave the first pointer dangling.
    NodeButtonWidget *show(NodeButton button) {
        window = std::make_unique<PressCounter>();
        (new ui::ThemeHost(window.get()))->setTheme(light(), false);
        auto *layout = new QVBoxLayout(window.get());
        auto *chip = new NodeButtonWidget(std::move(button));
        layout->addWidget(chip);
        // Takes up the spare height below the chip, which would otherwise be shared out to it in
        // the 120 high window.
        layout->addStretch();
        window->resize(400, 120);
        window->show();
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a pointer; a failure is recorded here and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return chip;
    }
    QPoint middle(NodeButtonWidget *chip) const { return chip->rect().center(); }

    std::unique_ptr<PressCounter> window;
};

// The tap handler would put the chip in action mode, but the given mode overrides it. The press
// must then reach the parent exactly once and leave the handler untouched.
TEST_F(NodeButtonWidgetTest, DisplayChipLetsPressesThrough) {
    int taps = 0;
    NodeButton button(makeNode());
    button.onTap = [&](const auto &) { ++taps; };
    button.interactionMode = NodeInteractionMode::display;
    auto *chip = show(button);
    QTest::mouseClick(chip, Qt::LeftButton, {}, middle(chip));
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(window->presses, 1);
}

TEST_F(NodeButtonWidgetTest, ClickTapsWithTheNode) {
    auto node = makeNode();
    // Stores plain pointers to compare identity: the handler must receive the very node the button
    // was built with, not an equal copy.
    std::vector<const protocol::ServerNode *> tapped;
    NodeButton button(node);
    button.onTap = [&](const auto &which) { tapped.push_back(which.get()); };
    auto *chip = show(button);
    // Press and release are sent separately, since a combined click would give no moment at which
    // the pressed state could be seen.
    QTest::mousePress(chip, Qt::LeftButton, {}, middle(chip));
    EXPECT_TRUE(chip->isPressed());
    QTest::mouseRelease(chip, Qt::LeftButton, {}, middle(chip));
    EXPECT_FALSE(chip->isPressed());
    ASSERT_EQ(tapped.size(), 1u);
    EXPECT_EQ(tapped[0], node.get());
    EXPECT_EQ(window->presses, 0);
    // A release outside the chip is no tap.
    QTest::mousePress(chip, Qt::LeftButton, {}, middle(chip));
    QTest::mouseRelease(chip, Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_EQ(tapped.size(), 1u);
}

// There is no long-press handler here, yet holding the button still uses the press up: the release
// that follows must not count as a tap.
TEST_F(NodeButtonWidgetTest, PressHeldLongIsNoTap) {
    int taps = 0;
    NodeButton button(makeNode());
    button.onTap = [&](const auto &) { ++taps; };
    auto *chip = show(button);
    QTest::mousePress(chip, Qt::LeftButton, {}, middle(chip));
    // Held past the long-press time the chip lets go of its pressed look.
    ASSERT_TRUE(test_support::waitUntil([&] { return !chip->isPressed(); }));
    QTest::mouseRelease(chip, Qt::LeftButton, {}, middle(chip));
    EXPECT_EQ(taps, 0);
    // A normal click afterwards must work again, which shows that the abandoned press left no
    // state behind in the widget.
    QTest::mouseClick(chip, Qt::LeftButton, {}, middle(chip));
    EXPECT_EQ(taps, 1);
}

// Without a tap handler the chip is still in action mode, so it takes the short press for itself
// although it has nothing to run for it.
TEST_F(NodeButtonWidgetTest, LongPressOnlyChip) {
    int longPresses = 0;
    NodeButton button(makeNode());
    button.onLongPress = [&](const auto &) { ++longPresses; };
    auto *chip = show(button);
    EXPECT_TRUE(chip->tooltip()->text().endsWith(QStringLiteral("右键或长按可查看更多操作")));
    // A short press does nothing, and is not passed on.
    QTest::mouseClick(chip, Qt::LeftButton, {}, middle(chip));
    EXPECT_EQ(longPresses, 0);
    EXPECT_EQ(window->presses, 0);
    QTest::mousePress(chip, Qt::LeftButton, {}, middle(chip));
    // Waits before any release is sent, so the handler has to run while the button is still held
    // down. The release that follows must not trigger it a second time.
    EXPECT_TRUE(test_support::waitUntil([&] { return longPresses == 1; }));
    QTest::mouseRelease(chip, Qt::LeftButton, {}, middle(chip));
    EXPECT_EQ(longPresses, 1);
}

// The position arrives in the chip's own coordinates: a click at (20, 10) on the widget is
// reported as (20, 10), without the offset of the chip in its window. A right click must not count
// as a tap as well.
TEST_F(NodeButtonWidgetTest, SecondaryPressGivesDetailsAndNode) {
    auto node = makeNode();
    std::vector<QPointF> positions;
    int taps = 0;
    NodeButton button(node);
    button.onTap = [&](const auto &) { ++taps; };
    button.onSecondaryTapDown = [&](const mindmap::TapDownDetails &details, const auto &which) {
        EXPECT_EQ(which, node);
        positions.push_back(details.localPosition);
    };
    auto *chip = show(button);
    QTest::mouseClick(chip, Qt::RightButton, {}, QPoint(20, 10));
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0], QPointF(20, 10));
    EXPECT_EQ(taps, 0);
}

TEST_F(NodeButtonWidgetTest, ActionWithoutHandlersIsDisabledAndInert) {
    NodeButton button(makeNode());
    // Has to be given, since a button without handlers would otherwise settle on display mode,
    // which counts as enabled.
    button.interactionMode = NodeInteractionMode::action;
    auto *chip = show(button);
    EXPECT_FALSE(chip->button().isEnabled());
    QTest::mouseClick(chip, Qt::LeftButton, {}, middle(chip));
    EXPECT_FALSE(chip->isPressed());
}

TEST_F(NodeButtonWidgetTest, TooltipFollowsTheAreaUnderThePointer) {
    auto *chip = show(everyMark(makeNode()));
    const auto &geometry = chip->chipLayout();
    // Area rectangles are relative to the chip's layout, which sits vertically centred in the
    // widget. Half of the spare height, rounded down, converts between the two: a widget 41 high
    // around a layout 30 high gives 5.5 and so an offset of 5.
    const int top = int(std::floor((chip->height() - geometry.size.height()) / 2));
    const auto pointOf = [&](NodeButtonArea::Kind kind) {
        return areaOf(geometry, kind)->rect.center().toPoint() + QPoint(0, top);
    };
    // Moves with no button pressed. The widget must swap its tooltip text on each move, from the
    // tags to the bookmark and then to the text of the whole chip.
    QTest::mouseMove(chip, pointOf(NodeButtonArea::Kind::tags));
    EXPECT_EQ(chip->tooltip()->text(), QStringLiteral("函数图像与性质综合, b, c"));
    QTest::mouseMove(chip, pointOf(NodeButtonArea::Kind::lectureBookmark));
    EXPECT_EQ(chip->tooltip()->text(), QStringLiteral("上次讲到这里"));
    QTest::mouseMove(chip, pointOf(NodeButtonArea::Kind::title));
    EXPECT_EQ(chip->tooltip()->text(), QStringLiteral("函数的单调性\n已与云端同步"));
}

// ---- Label, dot, sibling numbers, read-only state ---------------------------------------------

TEST_F(NodeButtonWidgetTest, NodeLabelIsDotAndSyncedChip) {
    // Builds the window by hand because show() wraps a NodeButton, while the label creates its own
    // chip and dot.
    window = std::make_unique<PressCounter>();
    (new ui::ThemeHost(window.get()))->setTheme(light(), false);
    int taps = 0;
    auto *label = new mindmap::NodeLabel(
        makeNode(QStringLiteral("导数"), protocol::ServerNodeKind::section),
        [&](const auto &) { ++taps; }, std::nullopt, window.get());
    // No layout manages the label here, so nothing else would give it its preferred size, and the
    // distances checked below depend on it.
    label->resize(label->sizeHint());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The sync line alone: the label marks its chip as synced and passes no text. Its tap handler
    // adds no hint, as only secondary and long-press handlers do.
    EXPECT_EQ(label->chip()->tooltip()->text(), QStringLiteral("已与云端同步"));
    EXPECT_EQ(label->dot()->size(), QSize(10, 10));
    EXPECT_EQ(label->dot()->kind(), protocol::ServerNodeKind::section);
    // QRect::right() is the last column inside the rectangle, one less than the true edge, hence
    // the extra 1. A dot at x 0 with width 10 has right() 9, so a chip at x 14 gives 14 - 9 - 1 =
    // 4.
    EXPECT_EQ(label->chip()->x() - label->dot()->geometry().right() - 1, 4);
    QTest::mouseClick(label->chip(), Qt::LeftButton, {}, label->chip()->rect().center());
    EXPECT_EQ(taps, 1);
}

// A section takes the primary colour and a problem the muted one, unless a colour is passed in,
// which then wins over the kind.
TEST(NodeDot, ColourByKind) {
    const ui::Theme &t = light();
    EXPECT_EQ(mindmap::dotColor(protocol::ServerNodeKind::section, t), t.primary);
    EXPECT_EQ(mindmap::dotColor(protocol::ServerNodeKind::problem, t), t.mutedForeground);
    EXPECT_EQ(mindmap::dotColor(protocol::ServerNodeKind::problem, t, QColor(Qt::red)),
              QColor(Qt::red));
    // A section's square reaches its corners' neighbourhood; a circle leaves them empty.
    for (const auto kind : {protocol::ServerNodeKind::section, protocol::ServerNodeKind::problem}) {
        // Starts fully transparent, so the alpha read back comes from the dot alone. The pixel
        // near the corner tells the two shapes apart, and the one in the middle shows that both
        // are filled.
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        mindmap::paintDot(painter, QRectF(0, 0, 10, 10), kind, Qt::black);
        // Finishes the drawing before the pixels are read from the same image.
        painter.end();
        EXPECT_EQ(qAlpha(image.pixel(1, 1)) > 128, kind == protocol::ServerNodeKind::section);
        EXPECT_EQ(qAlpha(image.pixel(5, 5)), 255);
    }
}

// Follows the value both ways, from a click to the provider and from the provider back to the
// check box, then destroys the widget and reads the value again.
TEST(ShowIndexTest, StartsTrueAndTheChoiceOutlivesTheCheckBox) {
    auto root = state::Container::root();
    EXPECT_TRUE(root->read(mindmap::showNodeIndexProvider));
    {
        // Lives in its own block so that the window, and the check box in it, are destroyed before
        // the final read.
        QWidget window;
        // Done before ShowIndex is created, so that the widget has the container in its window
        // from the start and shares the value this test reads through root.
        state::Container::attach(&window, root);
        auto *showIndex = new mindmap::ShowIndex(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(showIndex->checkBox()->isChecked());
        EXPECT_EQ(showIndex->checkBox()->text(), QStringLiteral("显示排序"));
        QTest::mouseClick(showIndex->checkBox(), Qt::LeftButton);
        EXPECT_FALSE(root->read(mindmap::showNodeIndexProvider));
        // Changes the value from outside the widget. The check box may catch up a little later, so
        // the next line waits for it instead of checking at once.
        root->notifier(mindmap::showNodeIndexProvider).set(true);
        EXPECT_TRUE(test_support::waitUntil([&] { return showIndex->checkBox()->isChecked(); }));
        // Leaves the value at false on purpose. It starts as true, so a provider that was reset
        // along with its last watcher would be caught by the final read.
        QTest::mouseClick(showIndex->checkBox(), Qt::LeftButton);
    }
    // Gives work queued by the destroyed window a chance to run, so that a late clean-up would
    // show before the value is read.
    QApplication::processEvents();
    // Nothing watches it now; the choice stays.
    EXPECT_FALSE(root->read(mindmap::showNodeIndexProvider));
    root->dispose();
}

// The state is built from the product and the spectrum only; no index is handed in. It keeps both
// pointers as given and derives the tree itself.
TEST(NonEditMindMapStateTest, IndexFromTheSpectrumAlone) {
    auto spectrum = std::make_shared<protocol::Spectrum>();
    auto parent = makeNode(QStringLiteral("A"));
    auto child = makeNode(QStringLiteral("B"));
    parent->childrenIds = {child->id};
    // The child is listed before its parent, so the index cannot take the first node as the root.
    // It has to find that B is named in A's childrenIds, which leaves A as the only root.
    spectrum->nodes = {child, parent};
    auto product = std::make_shared<protocol::SpectrumProduct>();
    product->name = QStringLiteral("函数专题");
    const mindmap::NonEditMindMapState state(product, spectrum);
    EXPECT_EQ(state.product, product);
    EXPECT_EQ(state.spectrum, spectrum);
    ASSERT_EQ(state.index.getRoot().size(), 1);
    EXPECT_EQ(state.index.getRoot()[0]->title, QStringLiteral("A"));
    ASSERT_EQ(state.index.getChildren(*parent).size(), 1);
    EXPECT_EQ(state.index.getChildren(*parent)[0], child);
}

// ---- Text from outside ---------------------------------------------------------------------

// A title, a tag or a remark can be a letter under 100,000 marks, 100,000 joiners or 100,000
// bidi overrides: each a few characters to show, seconds to shape whole. The chip measures and
// paints a bounded start of each.
TEST(NodeButtonHostileText, TitleTagAndRemarkArePaintedBounded) {
    // The limit of 64 used below is in UTF-16 units, not graphemes: "a" with all its accents is
    // one grapheme of 100,001 units, so a limit on graphemes alone would let it through whole.
    const QString accents = QString(QChar(0x0301)).repeated(100'000);
    // The least that must still be visible of the accent row: the letter with as many marks as
    // ui::zeroWidthRunLength allows. It keeps the bound from being met by painting nothing.
    const QString shownAccents =
        QStringLiteral("a") + QString(QChar(0x0301)).repeated(ui::zeroWidthRunLength);
    const struct {
        const char *name;
        QString text;
    } rows[] = {
        {"one grapheme", QStringLiteral("a") + accents},
        {"zero-width joiners", QString(QChar(0x200D)).repeated(100'000)},
        {"bidi overrides", QString(QChar(0x202E)).repeated(100'000)},
    };
    const QFont font = QApplication::font();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto node = makeNode(rich_text::plainTextToTitleDelta(row.text));
        // The same text goes into the title, the first tag and the remark, so a single pass covers
        // three separate paths to the painter. The second tag adds the "+1" badge.
        node->tags = QList<QString>{row.text, QStringLiteral("导数")};
        NodeButton button(node);
        button.subtitle = row.text;
        const auto geometry = button.layout(font, 320);
        EXPECT_LE(geometry.size.width(), 320);
        ASSERT_TRUE(button.tagBadges());
        EXPECT_LE(button.tagBadges()->first.size(), 64);
        for (const QString &line : geometry.subtitleLines)
            EXPECT_LE(line.size(), 64);

        // Stands in for a screen and collects the strings drawn on it, so the test sees what
        // reached the painter and not only what was measured.
        test_support::PaintedTextRecorder recorder(geometry.size.toSize());
        {
            // The painter is destroyed at the end of this block, which completes the painting
            // before the recorder is read.
            QPainter painter(&recorder);
            button.paint(painter, geometry, light(), font, {});
        }
        ASSERT_FALSE(recorder.texts().isEmpty());
        for (const QString &text : recorder.texts())
            EXPECT_LE(text.size(), 64) << text.size();
        // Only the accent row starts with a letter. The other two consist of characters with no
        // shape of their own, so just the upper bound is checked for them.
        if (row.text.startsWith(u'a')) {
            // The title, the tag and the remark each show the letter and its first accents.
            EXPECT_GE(
                std::count_if(recorder.texts().begin(), recorder.texts().end(),
                              [&](const QString &text) { return text.startsWith(shownAccents); }),
                3)
                << recorder.texts().join(u'|').toStdString();
        }
    }
}

// ---- Gallery ---------------------------------------------------------------------------------

TEST(NodeButtonGallery, ChipsAndLabelsLightAndDark) {
    // GALLERY_DIR is a string literal supplied by the build and joined to the rest at compile
    // time. mkpath also creates missing parent folders and succeeds if the folder is already
    // there, so the test can be run repeatedly.
    const QString folder = QStringLiteral(GALLERY_DIR "/../mindmap");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The formula inside the brackets is percent-encoded: %5E is ^ and %2B is +, which makes it
    // x^2+1.
    const QString formulaTitle = QStringLiteral("求 [[math:x%5E2%2B1]] 的最小值");
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        // A fresh window for each brightness; it owns the theme host and the chips, so nothing of
        // the light pass carries over into the dark one.
        QWidget window;
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        column->setSpacing(10);
        // Gives each chip a tap handler, which puts it in action mode, and aligns it left so that
        // it keeps its natural width instead of filling the column.
        const auto add = [&](NodeButton button) {
            button.onTap = [](const auto &) {};
            column->addWidget(new NodeButtonWidget(std::move(button)), 0, Qt::AlignLeft);
        };
        add(everyMark(makeNode()));
        {
            NodeButton saved = everyMark(makeNode(QStringLiteral("正在讲解的节点")));
            saved.syncState = NodeSyncVisualState::savedNotSynced;
            add(saved);
        }
        {
            NodeButton draft(makeNode(QStringLiteral("未保存的草稿")));
            draft.isDirty = true;
            draft.showEditIcon = true;
            draft.subtitle = QStringLiteral("待审核：请补充第二题的解析，并检查图像是否清晰");
            add(draft);
        }
        add(NodeButton(makeNode(formulaTitle)));
        for (const auto status : {NodeDiffStatus::addedBright, NodeDiffStatus::removedBright,
                                  NodeDiffStatus::editedBright, NodeDiffStatus::addedDark,
                                  NodeDiffStatus::removedDark, NodeDiffStatus::editedDark}) {
            // Titles the chip with its status: "NodeDiffStatus.addedBright" split at the dot
            // leaves "addedBright".
            NodeButton diff(makeNode(toString(status).section('.', 1)));
            diff.diffStatus = status;
            diff.dimmed = status == NodeDiffStatus::removedDark;
            add(diff);
        }
        {
            // Does not go through add(), because the widget itself is needed to fix its width. It
            // therefore has no tap handler and is drawn as a display chip.
            NodeButton narrow = everyMark(
                makeNode(QStringLiteral("一个很长很长的节点标题，在窄的地方会被省略号截断显示")));
            auto *chip = new NodeButtonWidget(narrow);
            chip->setFixedWidth(420);
            column->addWidget(chip, 0, Qt::AlignLeft);
        }
        column->addWidget(new mindmap::NodeLabel(makeNode(QStringLiteral("函数与导数"),
                                                          protocol::ServerNodeKind::section)),
                          0, Qt::AlignLeft);
        column->addWidget(new mindmap::NodeLabel(makeNode(QStringLiteral("例题 1"))), 0,
                          Qt::AlignLeft);
        // Has to follow the last addWidget, since the height comes from the finished column.
        window.resize(560, window.sizeHint().height());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Twice the window's size in pixels with a device pixel ratio of 2, so the content keeps
        // its proportions and is drawn in finer detail: a 560 wide window gives an image 1120
        // pixels wide.
        QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        window.render(&image);
        // The theme's mode is part of the name, so the two passes write separate files, and a
        // later run replaces them.
        const QString file = QStringLiteral("%1/zinc-%2-node-button.png").arg(folder, mode);
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
}

}  // namespace

namespace {

// Titles, tags and remarks from outside that draw almost nothing yet would cost seconds to
// shape: each chip shows a bounded start, and the chip after the overrides reads left to right
// as any other.
TEST(NodeButtonGallery, HostileTextsLightAndDark) {
    const QString folder = QStringLiteral(GALLERY_DIR "/../mindmap");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Used by the last row alone, where the title is ordinary and the long text sits in the tag
    // and the remark instead.
    const QString accents = QStringLiteral("a") + QString(QChar(0x0301)).repeated(100'000);
    const struct {
        // Shown above the chip so that the picture explains itself. The sizes match the rows: the
        // words row repeats a text of ten characters 10,000 times, which makes 100,000.
        const char *caption;
        QString title;
        // Rows that leave it out get an empty string, which below means no tags on the node and an
        // empty subtitle.
        QString tagAndRemark;
    } rows[] = {
        {"a + 100,000 combining accents",
         QStringLiteral("a") + QString(QChar(0x0301)).repeated(100'000)},
        {"100,000 zero-width joiners", QStringLiteral("连接") +
                                           QString(QChar(0x200D)).repeated(100'000) +
                                           QStringLiteral("之后")},
        {"100,000 right-to-left overrides", QStringLiteral("覆盖") +
                                                QString(QChar(0x202E)).repeated(100'000) +
                                                QStringLiteral("之后")},
        {"an ordinary title after them", QStringLiteral("函数的单调性 abc")},
        {"100,000 characters of words", QStringLiteral("很长的标题 abc ").repeated(10'000)},
        {"a tag and a remark of a + 100,000 accents", QStringLiteral("函数的单调性"), accents},
    };
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        QWidget window;
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        column->setSpacing(6);
        for (const auto &row : rows) {
            auto *caption = new QLabel(QString::fromUtf8(row.caption));
            // Keeps QLabel from guessing the format, so a caption is shown exactly as written.
            caption->setTextFormat(Qt::PlainText);
            column->addWidget(caption);
            auto node = makeNode(rich_text::plainTextToTitleDelta(row.title));
            // Without this check a row with no tag text would get a list whose first tag is empty,
            // followed by a second one, and would show badges its caption does not mention.
            if (!row.tagAndRemark.isEmpty())
                node->tags = QList<QString>{row.tagAndRemark, QStringLiteral("导数")};
            NodeButton button(node);
            button.subtitle = row.tagAndRemark;
            button.onTap = [](const auto &) {};
            auto *chip = new NodeButtonWidget(std::move(button));
            // An upper limit and not a fixed width: long titles are cut at 420, while the ordinary
            // one keeps its natural size.
            chip->setMaximumWidth(420);
            column->addWidget(chip, 0, Qt::AlignLeft);
        }
        window.resize(460, window.sizeHint().height());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        window.render(&image);
        // Shares its folder with the other gallery test, so the file name needs its own ending to
        // keep the two from overwriting each other.
        const QString file =
            QStringLiteral("%1/zinc-%2-node-button-hostile-texts.png").arg(folder, mode);
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
}

}  // namespace
