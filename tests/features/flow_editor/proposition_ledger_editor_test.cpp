// The ledger panel as the page mounts it: what it shows for each selection, what each action
// emits (ledger first, segments second, each once), the delete dialog, drag reordering, the
// suggestion panel and the focus request; with its looks.

#include "features/flow_editor/ledger/draft_suggestions_panel.h"
#include "features/flow_editor/ledger/proposition_ledger_editor.h"
#include "features/flow_editor/ledger/proposition_tile.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "flow_editor_fixture.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/math_payload.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/buttons.h"
#include "lib/ui/focus_highlight_frame.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/solution_flow/proposition_content_renderer.h"
#include "support/qt_printers.h"

#include <QApplication>
#include <QLabel>
#include <QLayoutItem>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

namespace flow_ledger_test {
namespace {

using flow_editor::PropositionLedgerEditor;
using flow_editor::PropositionLedgerEditorInputs;
using flow_editor::detail::_DraftSuggestionsPanel;
using flow_editor::detail::_LinkStateChip;
using flow_editor::detail::_PropositionTile;
using node_editing::PropositionLedger;
using node_editing::PropositionPtr;
using node_editing::SegmentList;
using node_editing::SegmentPtr;

// Version 5 UUIDs are computed from the namespace and the name, so the same name gives the same id
// on each call and on each run. Entries and segments can therefore be built anywhere and still
// match by id; within one ledger the texts must differ, or two rows would share an id.
QUuid ledgerIdOf(const QString &name) {
    static const QUuid space = QUuid::fromString(u"0b7f6a52-4f0c-4b0e-8a43-0f5a9d4e2c11");
    return QUuid::createUuidV5(space, name);
}

// The links given here are the ledger's half of a link. The segment's half is its propositionIds,
// which the caller fills in separately, so a test can also build a pair whose halves disagree.
PropositionPtr ledgerEntry(const QString &text, QList<QUuid> links = {}) {
    auto made = std::make_shared<protocol::SolutionProposition>();
    made->id = ledgerIdOf(text);
    made->text = text;
    made->contentDelta = rich_text::plainTextToTitleDelta(text);
    made->linkedSegmentIds = std::move(links);
    return made;
}

// The "segment " prefix keeps a segment's id apart from that of a proposition with the same name.
// Without ids the segment's list stays unset, which the log prints just as it prints an empty one:
// "A[]".
SegmentPtr ledgerSegment(const QString &name, std::optional<QList<QUuid>> ids = std::nullopt) {
    auto made = std::make_shared<protocol::SolutionSegment>();
    made->id = ledgerIdOf(QStringLiteral("segment ") + name);
    made->stepKey = name;
    made->propositionIds = std::move(ids);
    return made;
}

// The smallest claim that cites a proposition: one stage holding one evidence item. Put into a
// segment's matchClaims, it makes the proposition count as in use there.
node_editing::MatchClaimPtr claimCiting(const QUuid &id) {
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->propositionId = id;
    auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
    stage->evidences = {item};
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->stages = {stage};
    return claim;
}

// Stands for the page: stores what the editor emits, logs it, and mounts the editor again.
class LedgerEditorTest : public flow_editor_test::FlowEditorWindow {
protected:
    // The page's state. The editor sees a change made here only after mount() or remount(), since
    // inputs() copies the fields at that moment.
    PropositionLedger ledger;
    SegmentList segments;
    // Has to be one of the objects in `segments`. An emission can bring a new object for the same
    // id, so onSegmentsChanged points this at the new one.
    SegmentPtr selected;
    bool isStem = false;
    std::optional<QString> summaryKey;
    // `pending` is the request to scroll to a field, `active` the field to highlight; tests set
    // them independently to tell the two effects apart.
    std::optional<QString> pending;
    std::optional<QString> active;
    // One line per emission in the order received, so comparing the whole list checks the content,
    // the order and the absence of extra emissions at once. Tests clear it between steps.
    QStringList log;
    QStringList edited;
    int consumed = 0;
    // Not owned: the window's widget tree holds the editor. Null until something is mounted, which
    // remount() relies on.
    PropositionLedgerEditor *editor = nullptr;

    // Looks the id up in the ledger stored last. A new proposition resolves in a segments line
    // just because the ledger was emitted first; with the order reversed, "S[b]" would be logged
    // as "S[?]".
    QString textOf(const QUuid &id) const {
        for (const auto &entry : ledger)
            if (entry->id == id)
                return entry->text;
        return QStringLiteral("?");
    }
    QString nameOfSegment(const SegmentPtr &segment) const {
        return segment->stepKey.value_or(QString());
    }

    // Takes a fresh snapshot of the fields for each call. The callbacks capture `this`, so the
    // fixture has to outlive any use the editor makes of them.
    PropositionLedgerEditorInputs inputs() {
        PropositionLedgerEditorInputs made;
        made.ledger = ledger;
        made.segments = segments;
        // Logs an entry with its links after "@", joined by "+": 甲 linked to A and B gives
        // "甲@A+B", an unlinked 乙 gives "乙". A link id that matches no current segment adds nothing
        // to the line.
        made.onLedgerChanged = [this](const PropositionLedger &next) {
            QStringList texts;
            for (const auto &entry : next) {
                QStringList links;
                for (const QUuid &id : entry->linkedSegmentIds)
                    for (const auto &segment : segments)
                        if (segment->id == id)
                            links.append(nameOfSegment(segment));
                texts.append(links.isEmpty() ? entry->text
                                             : entry->text + "@" + links.join(QLatin1Char('+')));
            }
            log.append(QStringLiteral("ledger:") + texts.join(QLatin1Char(',')));
            // Stored before remounting, because inputs() reads the field. The remount happens
            // inside the editor's own emission, so between the two emissions of one action the
            // editor is handed the new ledger together with the old segments; it must still emit
            // the segments correctly afterwards.
            ledger = next;
            remount();
        };
        // Logs a segment as its name and the texts of its propositions, for example "A[甲,丙]".
        made.onSegmentsChanged = [this](const SegmentList &next) {
            QStringList texts;
            for (const auto &segment : next) {
                QStringList ids;
                for (const QUuid &id : segment->propositionIds.value_or(QList<QUuid>()))
                    ids.append(textOf(id));
                texts.append(nameOfSegment(segment) + "[" + ids.join(QLatin1Char(',')) + "]");
            }
            log.append(QStringLiteral("segments:") + texts.join(QLatin1Char(',')));
            segments = next;
            // Follows the selection by id to the object just emitted. Without this the next inputs
            // would carry a selected segment with the old proposition list beside a segment list
            // with the new one.
            if (selected)
                for (const auto &segment : segments)
                    if (segment->id == selected->id)
                        selected = segment;
            remount();
        };
        // The co_return makes this lambda a coroutine; it records the text and finishes without
        // suspending, so nothing is left running when the test goes on.
        made.onEditProposition = [this](PropositionPtr proposition) -> QCoro::Task<> {
            edited.append(proposition->text);
            co_return;
        };
        made.selectedSegment = selected;
        made.isStemSegment = isStem;
        made.selectedSummaryStepKey = summaryKey;
        made.pendingFocusField = pending;
        made.activeFocusField = active;
        // Counts the acknowledgement and leaves `pending` set, so a test can see whether the
        // editor would answer the same request twice. Tests reset the field themselves.
        made.onFocusConsumed = [this] { ++consumed; };
        return made;
    }
    // Hands new inputs to the existing widget instead of making another, so what the editor keeps
    // itself, such as open suggestions or an already answered focus request, survives. Does
    // nothing before the first mount.
    void remount() {
        if (editor)
            editor->setInputs(inputs());
    }
    // Makes a new editor, with none of the previous one's state. The stretch below it takes the
    // spare height, and draining the events lets the layout settle before a test reads sizes or
    // visibility.
    PropositionLedgerEditor *mount(ui::Brightness brightness = ui::Brightness::light,
                                   QSize size = {560, 640}) {
        QVBoxLayout *column = showWindow(brightness, size);
        editor = new PropositionLedgerEditor(inputs());
        column->addWidget(editor);
        column->addStretch();
        test_support::drainEvents();
        return editor;
    }
    // The editor in a scrolling pane, as the page hosts it.
    QScrollArea *mountInScrollingPane() {
        QVBoxLayout *column = showWindow(ui::Brightness::light, {560, 640});
        auto *area = new QScrollArea;
        // The pane then resizes the editor to the viewport's width, so resizing the window reaches
        // the rows.
        area->setWidgetResizable(true);
        editor = new PropositionLedgerEditor(inputs());
        area->setWidget(editor);
        column->addWidget(area);
        // A widget has the keyboard focus only while its window is active, and the tests of held
        // rows check hasFocus().
        QApplication::setActiveWindow(window.get());
        test_support::drainEvents();
        return area;
    }
    // Gives the rows that are made, which for a long ledger are a part of it: a position in this
    // list is then no ledger index, and tile->index() has to be asked. Read it again after an
    // action, since rows can be made anew or move.
    QList<_PropositionTile *> tiles() const {
        QList<_PropositionTile *> rows;
        for (QWidget *tile : editor->tiles())
            rows.append(static_cast<_PropositionTile *>(tile));
        return rows;
    }
    // Null while no suggestions are open, as the cast keeps a null pointer null.
    _DraftSuggestionsPanel *panel() const {
        return static_cast<_DraftSuggestionsPanel *>(editor->suggestionsPanel());
    }
    // ASSERT_NE leaves this helper but not the test calling it: a null widget is recorded as a
    // failure and the test runs on. The drain afterwards lets posted work, such as layout, finish
    // before the next check.
    void click(QWidget *widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        test_support::drainEvents();
    }
};

TEST_F(LedgerEditorTest, WithoutASelectionTilesCountLinksAndNothingCanBeCreatedOrSuggested) {
    // One entry with no link and one with two, so the counts 0 and 2 come from linkedSegmentIds;
    // the segments' own lists are unset here.
    segments = {ledgerSegment("A"), ledgerSegment("B")};
    ledger = {ledgerEntry("甲"), ledgerEntry("乙", {segments[0]->id, segments[1]->id})};
    mount();
    ASSERT_EQ(tiles().size(), 2);
    EXPECT_EQ(tiles()[0]->linkCount()->text(), QStringLiteral("0 步引入"));
    EXPECT_EQ(tiles()[1]->linkCount()->text(), QStringLiteral("2 步引入"));
    // A chip tells how a row relates to the selected segment, so with no selection there is none
    // and the link count stands instead.
    EXPECT_EQ(tiles()[0]->chip(), nullptr);
    EXPECT_FALSE(editor->creationArea()->isVisible());
    EXPECT_FALSE(editor->stemNote()->isVisible());
    EXPECT_FALSE(editor->conclusionHint()->isVisible());
    EXPECT_EQ(editor->hint()->text(), QStringLiteral("请先在左侧画布中选中一个环节。"));
    EXPECT_FALSE(editor->suggestButton()->isEnabled());
    EXPECT_EQ(editor->suggestTooltip()->text(), QString());
    EXPECT_FALSE(editor->emptyLedgerLabel()->isVisible());

    // Two changes in one remount: an empty ledger brings up its label, and a selected summary
    // changes the hint although there is still no selected segment.
    ledger = {};
    summaryKey = QStringLiteral("A");
    remount();
    test_support::drainEvents();
    EXPECT_TRUE(editor->emptyLedgerLabel()->isVisible());
    EXPECT_EQ(editor->emptyLedgerLabel()->text(),
              QStringLiteral("尚无命题。在下方输入并创建第一条命题。"));
    EXPECT_EQ(editor->hint()->text(),
              QStringLiteral("当前选中了结论汇总。若需管理命题引入，请先选中该步骤中的具体环节。"));
    // Mounting and remounting must not emit anything; an emission from setInputs would feed back
    // through the handlers.
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(LedgerEditorTest, TheStemSegmentGetsTheNoteChipsAndNoSuggestions) {
    segments = {ledgerSegment("Stem")};
    // Gives the stem a conclusion with text, so that the disabled suggest button below is due to
    // isStem and not to a missing conclusion.
    segments[0]->outputDelta = rich_text::plainTextToTitleDelta(QStringLiteral("甲。"));
    selected = segments[0];
    isStem = true;
    ledger = {ledgerEntry("甲", {selected->id}), ledgerEntry("乙")};
    mount();
    EXPECT_FALSE(editor->creationArea()->isVisible());
    EXPECT_TRUE(editor->stemNote()->isVisible());
    EXPECT_FALSE(editor->suggestButton()->isEnabled());
    EXPECT_FALSE(editor->conclusionHint()->isVisible());
    EXPECT_EQ(
        editor->hint()->text(),
        QStringLiteral("题干命题请在上方专用区域创建；下方账本仍可用于排序、删除和跨环节引入。"));
    ASSERT_EQ(tiles().size(), 2);
    // The segment's propositionIds are unset, yet 甲 shows as linked: the chip's state follows the
    // entry's linkedSegmentIds.
    EXPECT_EQ(tiles()[0]->chip()->label(), QStringLiteral("已引入"));
    EXPECT_EQ(tiles()[1]->chip()->label(), QStringLiteral("未引入"));
}

TEST_F(LedgerEditorTest, CreatingLinksBothSidesEmptiesTheInputAndBlankCreatesNothing) {
    segments = {ledgerSegment("A"), ledgerSegment("S")};
    // The second segment is selected, so a link to simply the first one would show in the log.
    selected = segments[1];
    ledger = {ledgerEntry("甲")};
    mount();
    EXPECT_TRUE(editor->creationArea()->isVisible());
    EXPECT_TRUE(editor->conclusionHint()->isVisible()) << "no conclusion yet";
    QTextEdit *input = editor->inputField()->editor()->textEdit();
    EXPECT_EQ(editor->inputField()->editor()->height(), 88);
    EXPECT_EQ(editor->inputField()->embedBuilders().size(), 1u);

    // Three spaces count as blank: nothing is emitted and the text stays in the field. The "\n" in
    // the expected text is the newline that closes the document.
    QTest::keyClicks(input, QStringLiteral("   "));
    click(editor->createButton());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(editor->inputController()->document().plainText(), QStringLiteral("   \n"));

    // Typed behind the three spaces still in the field, so the input reads "   b ". The new entry
    // is "b", which shows that blanks are trimmed at both ends.
    QTest::keyClicks(input, QStringLiteral("b "));
    click(editor->createButton());
    // One action, two emissions: the entry arrives in the ledger already linked to S, then S lists
    // it. A comes through with an empty list.
    EXPECT_EQ(log, (QStringList{"ledger:甲,b@S", "segments:A[],S[b]"}));
    // The caret has to return to 0 with the text, since a position kept from the old input would
    // lie outside the empty document.
    EXPECT_EQ(editor->inputController()->document(), delta::Delta::emptyDocument());
    EXPECT_EQ(editor->inputController()->selection(), rich_text::TextSelection::collapsed(0));
}

TEST_F(LedgerEditorTest, ChipsShowTheSelectedSegmentsStateAndAnInUseChipIsInert) {
    // One proposition per case for segment A: 甲 is linked and cited by A's claim, 乙 is linked but
    // not cited, 丙 is not linked, and 丁 names A in its links while A's list lacks it.
    const PropositionPtr cited = ledgerEntry("甲");
    const PropositionPtr linked = ledgerEntry("乙");
    const PropositionPtr loose = ledgerEntry("丙");
    const PropositionPtr unlisted = ledgerEntry("丁");
    SegmentPtr a = ledgerSegment("A", QList<QUuid>{cited->id, linked->id});
    a->matchClaims = {claimCiting(cited->id)};
    SegmentPtr b = ledgerSegment("B");
    // Set once the segments exist, as their ids are needed. The entries are shared pointers, so
    // the ledger built below sees these links.
    cited->linkedSegmentIds = {a->id, b->id};
    linked->linkedSegmentIds = {a->id};
    unlisted->linkedSegmentIds = {a->id};
    segments = {a, b};
    selected = a;
    ledger = {cited, linked, loose, unlisted};
    mount();
    ASSERT_EQ(tiles().size(), 4);
    _LinkStateChip *inUse = tiles()[0]->chip();
    EXPECT_EQ(inUse->label(), QStringLiteral("使用中"));
    EXPECT_EQ(inUse->tooltip()->text(),
              QStringLiteral("该命题仍被当前环节的条件引用，请先移除条件引用后再解绑"));
    EXPECT_EQ(tiles()[1]->chip()->tooltip()->text(),
              QStringLiteral("点击移出当前环节，该命题将不可插入"));
    EXPECT_EQ(tiles()[2]->chip()->tooltip()->text(),
              QStringLiteral("点击引入当前环节，使该命题可插入到正文中"));
    // Unlinking a cited proposition would leave A's claim pointing at something A no longer has,
    // so the click must emit nothing.
    click(inUse);
    EXPECT_TRUE(log.isEmpty());

    // Here just the ledger's half of the link exists. Removing it changes no segment, so no
    // segments line may follow.
    click(tiles()[3]->chip());
    EXPECT_EQ(log, QStringList{"ledger:甲@A+B,乙@A,丙,丁"}) << "not in the segment's ids";
    log.clear();
    // Kept to compare object identity after the next click: the same pointer means the row was not
    // rebuilt.
    _PropositionTile *const untouched = tiles()[0];
    // Both halves exist for 乙, so both lists are emitted: the entry loses "@A", and A goes from
    // [甲,乙] to [甲].
    click(tiles()[1]->chip());
    EXPECT_EQ(log, (QStringList{"ledger:甲@A+B,乙,丙,丁", "segments:A[甲],B[]"}));
    EXPECT_EQ(tiles()[0], untouched) << "only the changed row is made again";
    EXPECT_EQ(tiles()[1]->chip()->label(), QStringLiteral("未引入"));
    log.clear();
    // Linking appends: 丙 comes after 甲 in A's list and keeps its place in the ledger.
    click(tiles()[2]->chip());
    EXPECT_EQ(log, (QStringList{"ledger:甲@A+B,乙,丙@A,丁", "segments:A[甲,丙],B[]"}));

    // 甲 is linked to B too, but the claim citing it belongs to A. In use is decided per selected
    // segment, so the chip changes from inert to linked.
    selected = b;
    remount();
    test_support::drainEvents();
    EXPECT_EQ(tiles()[0]->chip()->label(), QStringLiteral("已引入"))
        << "B does not cite it: it can be unlinked from B";
}

TEST_F(LedgerEditorTest, DeletingAsksWithTheDialogAndOnlyDeleteChangesTheLists) {
    const PropositionPtr cited = ledgerEntry("甲");
    // 甲 is tied to A in three places: A's list, A's claim and its own links. Deleting it has to
    // deal with all of them.
    SegmentPtr a = ledgerSegment("A", QList<QUuid>{cited->id});
    a->matchClaims = {claimCiting(cited->id)};
    SegmentPtr b = ledgerSegment("B");
    cited->linkedSegmentIds = {a->id};
    segments = {a, b};
    ledger = {cited, ledgerEntry("乙")};
    mount();

    // Finishes the opening animation before looking the dialog up by its object name. Dialogs
    // closed earlier must be gone by then, which is why each closing step below finishes the
    // animations too; otherwise the search could return an old one.
    const auto openDialog = [this](int row) -> ui::Dialog * {
        click(tiles()[row]->deleteButton());
        test_support::finishAnimations(window.get());
        return window->findChild<ui::Dialog *>(QStringLiteral("PropositionDeleteDialog"));
    };
    // Finds an action by its label, so the order of the buttons does not matter. A missing label
    // gives null, which click() reports.
    const auto button = [](ui::Dialog *dialog, const QString &text) -> ui::Button * {
        for (ui::Button *action : dialog->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    };
    ui::Dialog *dialog = openDialog(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("确认删除命题"));
    const auto labels = dialog->body()->findChildren<QLabel *>();
    // The dialog's body is itself the label, hence the cast in place of a search among its
    // children; the count of child labels serves just as the message if the cast fails.
    const QLabel *content = qobject_cast<QLabel *>(dialog->body());
    ASSERT_NE(content, nullptr) << labels.size();
    EXPECT_EQ(content->text(),
              QStringLiteral("删除后，该命题会从账本中移除，正文中引用的该命题也会同步失效。"));
    click(button(dialog, QStringLiteral("取消")));
    test_support::finishAnimations(window.get());
    EXPECT_TRUE(log.isEmpty());

    dialog = openDialog(0);
    // Closing without choosing a button has to count as a refusal, the same as the cancel button.
    dialog->dismiss();
    test_support::finishAnimations(window.get());
    EXPECT_TRUE(log.isEmpty());

    // The unused one: the ledger only.
    dialog = openDialog(1);
    click(button(dialog, QStringLiteral("删除")));
    test_support::finishAnimations(window.get());
    // No segment lists or cites 乙, so deleting it leaves the segments alone and emits no segments
    // line.
    EXPECT_EQ(log, QStringList{"ledger:甲@A"});
    log.clear();

    // Works on the lists it started with, whatever the page mounted meanwhile.
    dialog = openDialog(0);
    const PropositionLedger before = ledger;
    // Added while the dialog is open, so the page's ledger is now 甲 and 后来, while the dialog was
    // opened on 甲 alone.
    ledger.append(ledgerEntry("后来"));
    remount();
    click(button(dialog, QStringLiteral("删除")));
    test_support::finishAnimations(window.get());
    // The dialog's own ledger minus 甲 is empty, hence "ledger:" with nothing after it; had it used
    // the page's newer list, 后来 would appear here.
    EXPECT_EQ(log, (QStringList{"ledger:", "segments:A[],B[]"}));
    // Compares pointers, not contents: B had nothing to remove, so the very same object must come
    // back.
    EXPECT_EQ(segments[1], b) << "an unchanged segment keeps its identity";
    // The claim, its stage and the evidence item all remain; just the reference inside the item is
    // cleared, so the author's structure is not lost with the proposition.
    EXPECT_TRUE(segments[0]->matchClaims[0]->stages[0]->evidences[0]->propositionId ==
                std::nullopt);
}

TEST_F(LedgerEditorTest, EditingByButtonOrDoubleClickAndReorderingByDraggingTheHandle) {
    ledger = {ledgerEntry("1"), ledgerEntry("2"), ledgerEntry("3")};
    mount();
    // The middle row by its button and the last by a double click, so the record "2","3" tells
    // which gesture worked and on which row.
    click(tiles()[1]->editButton());
    QTest::mouseDClick(tiles()[2]->content(), Qt::LeftButton, {},
                       tiles()[2]->content()->rect().center());
    test_support::drainEvents();
    EXPECT_EQ(edited, (QStringList{"2", "3"}));

    // The first row's handle dragged below the last row: (0, 3).
    QWidget *handle = tiles()[0]->dragHandle();
    QWidget *last = tiles()[2];
    // Mouse positions are given in the handle's own coordinates, also for points far outside it:
    // the widget that took the press receives the moves until the release.
    const QPoint below = handle->mapFromGlobal(last->mapToGlobal(QPoint(10, last->height() - 2)));
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(handle, below);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, below);
    test_support::drainEvents();
    // The target counts gaps with the dragged row still in place. Gap 3 of 1,2,3 lies behind the
    // 3, so taking out 1 and putting it there gives 2,3,1.
    EXPECT_EQ(log, QStringList{"ledger:2,3,1"});
    log.clear();

    // The last row's handle dragged above the first: (2, 0).
    handle = tiles()[2]->dragHandle();
    // The handle was fetched again because the rows have moved: the last row is now 1. Dropped in
    // gap 0 it goes in front of 2 and 3, which restores the first order.
    const QPoint above = handle->mapFromGlobal(tiles()[0]->mapToGlobal(QPoint(10, 2)));
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(handle, above);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, above);
    test_support::drainEvents();
    EXPECT_EQ(log, QStringList{"ledger:1,2,3"});
}

TEST_F(LedgerEditorTest, SuggestionsOneByOneThenAllGoToTheSegmentTheyWereMadeFor) {
    SegmentPtr a = ledgerSegment("A");
    // Three different marks separate four sentences. 乙 is in the ledger already, so three
    // suggestions remain: 甲, 丙 and 丁.
    a->outputDelta = rich_text::plainTextToTitleDelta(QStringLiteral("甲。乙；丙！丁"));
    SegmentPtr b = ledgerSegment("B");
    segments = {a, b};
    selected = a;
    ledger = {ledgerEntry("乙")};
    mount();
    EXPECT_TRUE(editor->suggestButton()->isEnabled());
    EXPECT_EQ(editor->suggestTooltip()->text(), QStringLiteral("从本步结论建议命题"));
    click(editor->suggestButton());
    ASSERT_NE(panel(), nullptr);
    ASSERT_EQ(panel()->rows().size(), 3);
    EXPECT_EQ(panel()->rows()[0].text->text(), QStringLiteral("甲"));
    EXPECT_NE(panel()->confirmAllButton(), nullptr);

    // Another segment selected meanwhile: the suggestions still go to A.
    selected = b;
    remount();
    // The target is fixed when the suggestions are made, so A gets the link although B is selected
    // by now; B's list stays empty.
    click(panel()->rows()[0].button);
    EXPECT_EQ(log, (QStringList{"ledger:乙,甲@A", "segments:A[甲],B[]"}));
    log.clear();
    // Fetched again after the click, since accepting one changes the panel. The accepted row stays
    // in the list, struck out and disabled, so the positions of the others do not shift.
    auto rows = panel()->rows();
    EXPECT_EQ(rows[0].button->text(), QStringLiteral("已加入"));
    EXPECT_FALSE(rows[0].button->isEnabled());
    EXPECT_TRUE(rows[0].text->font().strikeOut());
    EXPECT_FALSE(rows[1].text->font().strikeOut());
    // Adds just the ones not yet accepted, both in one pair of emissions: 甲 is not added twice.
    // With none left to accept, the button disappears but the panel stays open.
    click(panel()->confirmAllButton());
    EXPECT_EQ(log, (QStringList{"ledger:乙,甲@A,丙@A,丁@A", "segments:A[甲,丙,丁],B[]"}));
    EXPECT_EQ(panel()->confirmAllButton(), nullptr);
    EXPECT_EQ(editor->acceptedDrafts(), (QSet<QString>{"甲", "丙", "丁"}));

    // Closing drops the candidates and the accepted set together, so the next suggestions start
    // with nothing marked as accepted.
    click(panel()->closeButton());
    EXPECT_EQ(panel(), nullptr);
    EXPECT_FALSE(editor->draftCandidates().has_value());
    EXPECT_TRUE(editor->acceptedDrafts().isEmpty());
}

TEST_F(LedgerEditorTest, SuggestionsForAGoneTargetAreUnlinkedAndAnEmptyConclusionSaysSo) {
    SegmentPtr a = ledgerSegment("A");
    a->outputDelta = rich_text::plainTextToTitleDelta(QStringLiteral("甲。乙"));
    segments = {a};
    selected = a;
    mount();
    click(editor->suggestButton());
    // The segment the suggestions were made for leaves the list while the panel is open.
    segments = {ledgerSegment("B")};
    selected = nullptr;
    remount();
    // The second row, 乙, still becomes an entry. There is no segment to link, so just the ledger
    // is emitted.
    click(panel()->rows()[1].button);
    EXPECT_EQ(log, QStringList{"ledger:乙"});
    log.clear();
    click(panel()->confirmAllButton());
    // Accepting the rest appends in order of acceptance: 甲 lands behind 乙 although it comes first
    // in the conclusion.
    EXPECT_EQ(log, QStringList{"ledger:乙,甲"});

    SegmentPtr blank = ledgerSegment("C");
    // A stored conclusion holding nothing but the closing newline. The button is enabled all the
    // same, and the panel says that there is nothing to take from it.
    blank->outputDelta = QStringLiteral(R"([{"insert":"\n"}])");
    segments = {blank};
    selected = blank;
    remount();
    EXPECT_TRUE(editor->suggestButton()->isEnabled());
    // The panel of the earlier suggestions is still open, so this click also has to replace its
    // rows with the empty state.
    click(editor->suggestButton());
    ASSERT_NE(panel(), nullptr);
    ASSERT_NE(panel()->emptyLabel(), nullptr);
    EXPECT_EQ(panel()->emptyLabel()->text(), QStringLiteral("当前环节暂无可提取的结论文本"));
    EXPECT_EQ(panel()->confirmAllButton(), nullptr);
}

TEST_F(LedgerEditorTest, AFocusRequestScrollsAndIsAcknowledgedOncePerEditor) {
    QVBoxLayout *column = showWindow(ui::Brightness::light, {560, 400});
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *inner = new QVBoxLayout(content);
    auto *spacer = new QWidget;
    // Taller than the 400 high window, so the editor starts out of view and just a scroll can
    // bring it in.
    spacer->setFixedHeight(900);
    inner->addWidget(spacer);
    segments = {ledgerSegment("A")};
    selected = segments[0];
    editor = new PropositionLedgerEditor(inputs());
    inner->addWidget(editor);
    area->setWidget(content);
    column->addWidget(area);
    test_support::drainEvents();
    ASSERT_EQ(area->verticalScrollBar()->value(), 0);

    // Both fields at once, as for a request that scrolls to the ledger and highlights it.
    pending = QStringLiteral("propositions");
    active = pending;
    remount();
    test_support::finishAnimations(window.get());
    EXPECT_EQ(consumed, 1);
    // The editor starts below the 900 high spacer. In a window 400 high, a scroll past 800 means
    // the spacer has mostly gone and the ledger's top is in view.
    EXPECT_GT(area->verticalScrollBar()->value(), 800);
    EXPECT_TRUE(editor->highlightFrame()->isHighlighted());

    // The request is withdrawn and made again with the same key. The editor remembers across
    // setInputs() that it answered this key, so the count stays 1.
    pending.reset();
    remount();
    pending = QStringLiteral("propositions");
    remount();
    test_support::finishAnimations(window.get());
    EXPECT_EQ(consumed, 1) << "the same key again does nothing";

    // A request meant for another field must not be acknowledged here, or its real receiver would
    // miss it. With no active field the highlight also has to fade out fully, to a progress of 0.
    pending = QStringLiteral("segment");
    active.reset();
    remount();
    test_support::finishAnimations(window.get());
    EXPECT_EQ(consumed, 1);
    EXPECT_FALSE(editor->highlightFrame()->isHighlighted());
    EXPECT_EQ(editor->highlightFrame()->highlightProgress(), 0.0);
}

// A long ledger in a scrolling pane, as the page hosts it: only the rows in and near the view
// are made, each where a column of all the rows would stand it; a scroll makes the rows of the
// new place and lets the far ones go; a change of width keeps the rows made.
TEST_F(LedgerEditorTest, ALongLedgerMakesOnlyTheRowsNearTheViewAndAScrollShowsTheNewOnes) {
    // Far more rows than any view holds, so making them all would break the bound on the made rows
    // below.
    constexpr int count = 3000;
    segments = {ledgerSegment("A")};
    selected = segments[0];
    for (int i = 0; i < count; ++i)
        ledger.append(ledgerEntry(QStringLiteral("命题 %1").arg(i)));
    // Among the first rows, one taller than its buttons and one without wording.
    ledger[1]->contentDelta =
        QString::fromStdString(delta::Delta()
                                   .insert(QStringLiteral("高 "))
                                   .insertEmbed(rich_text::buildMathBlockEmbed(
                                       QStringLiteral("\\frac{\\frac{a}{b}}{\\frac{c}{d}}"), 24))
                                   .insert(QStringLiteral("\n"))
                                   .toJsonText());
    // An entry with neither text nor content; its row still needs a height, which the positions of
    // all later rows depend on.
    ledger[2] = std::make_shared<protocol::SolutionProposition>();
    ledger[2]->id = ledgerIdOf(QStringLiteral("empty"));

    QScrollArea *area = mountInScrollingPane();
    QWidget *viewport = area->viewport();
    QScrollBar *bar = area->verticalScrollBar();

    ASSERT_GT(tiles().size(), 5);
    ASSERT_EQ(tiles()[3]->index(), 3);
    QWidget *list = tiles()[0]->parentWidget();
    const int plainHeight = tiles()[3]->height();
    // The distance from one plain row's top to the next: its height plus the gap of 6.
    const int step = plainHeight + 6;
    // From the fourth row on, every row is a plain one.
    const int fourthTop = tiles()[3]->y();
    // Rows 0 to 2 differ in height, so places are counted from row 3: row 1500 stands at fourthTop
    // + 1497 * step.
    const auto topOf = [&](int index) { return fourthTop + (index - 3) * step; };
    EXPECT_GT(tiles()[1]->height(), plainHeight) << "the formula's row is taller";
    // The list is as tall as if all its rows were made, so the scroll bar's range and the place of
    // a row do not depend on which rows exist.
    EXPECT_EQ(list->height(), topOf(count - 1) + plainHeight);
    // The view and one view's height above and below it, and the list's first view.
    const qsizetype bound = 4 * (viewport->height() / step + 2);

    // The made rows show the entry of their place, as tall as a column layout makes them, 6
    // apart, as wide as the list.
    const auto checkMadeRows = [&](const char *where) {
        SCOPED_TRACE(where);
        const QList<_PropositionTile *> made = tiles();
        EXPECT_LE(made.size(), bound);
        for (qsizetype i = 0; i < made.size(); ++i) {
            const _PropositionTile *tile = made[i];
            // Compares addresses: a row has to show the very entry at its index, not one that
            // merely looks the same.
            EXPECT_EQ(&tile->proposition(), ledger[tile->index()].get());
            // What a column layout gives the row.
            EXPECT_EQ(tile->height(),
                      QWidgetItem(const_cast<_PropositionTile *>(tile)).sizeHint().height())
                << tile->index();
            EXPECT_EQ(tile->width(), list->width());
            if (tile->index() >= 3)
                EXPECT_EQ(tile->y(), topOf(tile->index())) << tile->index();
            // The made rows can have a hole between the first view and the current one, so the gap
            // is checked just between neighbouring indexes. The + 1 is there because
            // QRect::bottom() is top + height - 1.
            if (i > 0 && made[i - 1]->index() == tile->index() - 1)
                EXPECT_EQ(tile->y(), made[i - 1]->geometry().bottom() + 1 + 6) << tile->index();
        }
    };
    // Scrolls row `index` to 200 below the view's top, as far as the bar goes, and returns the
    // row found where that row stands in the view.
    const auto rowSeenAt = [&](int index) -> _PropositionTile * {
        const int rowTop = list->mapTo(editor, QPoint(0, 0)).y() + topOf(index);
        bar->setValue(rowTop - 200);
        test_support::drainEvents();
        QWidget *hit = viewport->childAt(QPoint(100, rowTop - bar->value() + plainHeight / 2));
        // childAt() gives the innermost widget, perhaps a label within the row, so the search
        // climbs to the row. It ends in null if no row was made there.
        while (hit && !qobject_cast<_PropositionTile *>(hit))
            hit = hit->parentWidget();
        return static_cast<_PropositionTile *>(hit);
    };
    checkMadeRows("at the top");

    // Long jumps down, to the very end, back near the top and down again, so no target is reached
    // by moving past its neighbours.
    for (const int index : {1500, count - 1, 40, 2200}) {
        SCOPED_TRACE(index);
        _PropositionTile *seen = rowSeenAt(index);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->index(), index);
        EXPECT_EQ(seen->content()->titleView()->title(),
                  ledger[index]->contentDelta.value_or(QString()));
        checkMadeRows("scrolled");
    }

    // Narrower: the made rows stay and take the new width.
    rowSeenAt(1500);
    // A QPointer turns null when its widget is destroyed, so rows made anew on the resize would be
    // noticed even if they looked the same.
    QList<QPointer<_PropositionTile>> before;
    for (_PropositionTile *tile : tiles())
        before.append(tile);
    window->resize(480, 640);
    test_support::drainEvents();
    for (const QPointer<_PropositionTile> &tile : before) {
        ASSERT_FALSE(tile.isNull());
        EXPECT_EQ(tile->width(), list->width());
    }
    EXPECT_LT(list->width(), 480);
    checkMadeRows("narrower");

    // A row made by the scroll works as any: its chip links it.
    click(rowSeenAt(1500)->chip());
    ASSERT_EQ(log.size(), 2);
    // The commas on both sides make the match cover one whole entry with its link. On failure the
    // start of the line is printed, since it names 3000 entries.
    EXPECT_TRUE(log[0].contains(QStringLiteral(",命题 1500@A,"))) << log[0].left(80).toStdString();
    EXPECT_EQ(log[1], QStringLiteral("segments:A[命题 1500]"));
}

// A row the author works in stays made when the pane scrolls it far away, at its place in the
// column: one whose edit button holds the focus, one whose handle a drag holds. Once let go,
// a scroll lets it go as any other.
TEST_F(LedgerEditorTest, ARowHeldByTheFocusOrADragStaysMadeWhenScrolledFarAway) {
    segments = {ledgerSegment("A")};
    selected = segments[0];
    for (int i = 0; i < 400; ++i)
        ledger.append(ledgerEntry(QStringLiteral("命题 %1").arg(i)));
    QScrollBar *bar = mountInScrollingPane()->verticalScrollBar();
    // Null means that the row is not made at present, which is how the tests tell that a row was
    // let go.
    const auto tileOf = [&](int index) -> _PropositionTile * {
        for (_PropositionTile *tile : tiles())
            if (tile->index() == index)
                return tile;
        return nullptr;
    };
    const auto scrollTo = [&](int value) {
        bar->setValue(value);
        test_support::drainEvents();
    };

    // Row 60, past the list's first view, which is always made.
    const auto scrollToRow60 = [&] {
        // Multiplying works because all the rows here are plain and equally tall. tiles()[0] is
        // row 0 at any scroll position, since the first view stays made.
        scrollTo(tiles()[0]->mapTo(editor, QPoint(0, 0)).y() + 60 * (tiles()[0]->height() + 6));
    };
    scrollToRow60();
    QPointer<_PropositionTile> focused = tileOf(60);
    ASSERT_NE(focused, nullptr);
    const QPoint placeOfFocused = focused->pos();
    // From here the focus is the one thing that holds the row; the scroll to the far end takes it
    // well out of the view.
    focused->editButton()->setFocus(Qt::TabFocusReason);
    scrollTo(bar->maximum());
    ASSERT_FALSE(focused.isNull()) << "the focused row was let go";
    EXPECT_TRUE(focused->editButton()->hasFocus());
    EXPECT_TRUE(focused->isVisible());
    EXPECT_EQ(focused->pos(), placeOfFocused);
    // Row 61 was as near and as far as row 60, so its absence shows that the focus kept row 60,
    // not a generous margin.
    EXPECT_EQ(tileOf(61), nullptr) << "its neighbour went";
    // The focus leaves: the next scroll lets the row go.
    focused->editButton()->clearFocus();
    // Has to differ from the current value: a scroll bar set to the value it has reports no
    // change, and no row would be let go.
    scrollTo(bar->maximum() - 20);
    EXPECT_TRUE(focused.isNull());

    scrollToRow60();
    QPointer<_PropositionTile> dragged = tileOf(60);
    ASSERT_NE(dragged, nullptr);
    QWidget *handle = dragged->dragHandle();
    // Pressing the handle is enough to count as dragging; no move is needed for the row to be
    // held.
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    ASSERT_TRUE(dragged->isDragging());
    scrollTo(bar->maximum());
    ASSERT_FALSE(dragged.isNull()) << "the dragged row was let go";
    EXPECT_TRUE(dragged->isVisible());
    // Same index, same place: the position noted for the focused row holds for the dragged one,
    // although the row was destroyed and made again in between.
    EXPECT_EQ(dragged->pos(), placeOfFocused);
    // The drag ends where it began: the next scroll lets the row go.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->rect().center());
    test_support::drainEvents();
    scrollTo(bar->maximum() - 20);
    EXPECT_EQ(tileOf(60), nullptr);
}

TEST_F(LedgerEditorTest, GalleryTilesSuggestionsEmptyHighlightAndDeleteDialog) {
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const PropositionPtr cited = ledgerEntry("抛物线的对称轴为 x = 1");
        // The tiles of the picture cover an in-use, a linked and an unlinked entry and one without
        // wording.
        const PropositionPtr linked = ledgerEntry("f(x) 在 [1, +∞) 上单调递增");
        const PropositionPtr loose = ledgerEntry("f(0) = 3");
        auto empty = std::make_shared<protocol::SolutionProposition>();
        empty->id = ledgerIdOf(QStringLiteral("empty"));
        SegmentPtr a = ledgerSegment("A", QList<QUuid>{cited->id, linked->id});
        a->matchClaims = {claimCiting(cited->id)};
        a->outputDelta = rich_text::plainTextToTitleDelta(
            QStringLiteral("函数的最小值为 2。最大值在端点取得；因此值域为 [2, 3]"));
        cited->linkedSegmentIds = {a->id};
        linked->linkedSegmentIds = {a->id};
        // Built anew for each brightness, because accepting a suggestion below changes the ledger,
        // the segments and the selection.
        segments = {a};
        selected = a;
        isStem = false;
        pending.reset();
        active.reset();
        ledger = {cited, linked, loose, empty};
        mount(brightness, {560, 900});
        click(editor->suggestButton());
        // One suggestion is accepted before the picture is taken, so it shows an accepted row
        // beside an open one.
        click(panel()->rows()[0].button);
        test_support::finishAnimations(window.get());
        renderGallery(QStringLiteral("flow-ledger-tiles-suggestions"), brightness);

        click(tiles()[0]->deleteButton());
        test_support::finishAnimations(window.get());
        renderGallery(QStringLiteral("flow-ledger-delete-dialog"), brightness);
        if (auto *dialog =
                window->findChild<ui::Dialog *>(QStringLiteral("PropositionDeleteDialog")))
            dialog->dismiss();
        // Lets the dialog finish closing before the next mount.
        test_support::finishAnimations(window.get());

        // Makes remount() do nothing until the next mount sets the new editor.
        editor = nullptr;
        ledger = {};
        selected = nullptr;
        // Highlight without a pending request, so the frame is drawn and no scroll is asked for.
        active = QStringLiteral("propositions");
        mount(brightness, {560, 360});
        test_support::finishAnimations(window.get());
        renderGallery(QStringLiteral("flow-ledger-empty-highlighted"), brightness);
        editor = nullptr;
        active.reset();
    }
}

}  // namespace
}  // namespace flow_ledger_test
