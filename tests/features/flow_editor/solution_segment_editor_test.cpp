// The segment editor as the page mounts it, every report fed back as the page feeds it back:
// the "/todo" shortcut, the to-do count, all three texts written on every edit (and a stored
// text that cannot be read kept until its own editor changes), focus requests handled once per
// segment and field, the highlight, the proposition box, the editor reports and regions, the
// claims with their conditions text, and a new segment making new editors.

#include "features/flow_editor/rich_toolbar_binding.h"
#include "features/flow_editor/segment/solution_segment_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/focus_highlight_frame.h"
#include "segment_fixture.h"
#include "shared/rich_content/embeds/todo/author_todo_embed.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVariantAnimation>

namespace flow_editor_test {
namespace {

using flow_editor::SolutionSegmentEditor;
using Field = SolutionSegmentEditor::Field;

// Sets the type and leaves the rest as the struct's constructor makes it. Tests call it again
// where they need "another segment", so a result must not be shared between two mounts that are
// meant to differ.
flow_editor::SegmentPtr segmentOf(protocol::SolutionSegmentType type) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->type = type;
    return segment;
}

// Compared with stored fields as a plain string, so spacing and key order count as well as the
// content.
const QString emptyDocumentJson = QStringLiteral(R"([{"insert":"\n"}])");

// An unset field is read as an empty string instead of being dereferenced. The plain text of a
// document keeps its closing line break, which is why the expected values look like "ab\n" and not
// "ab".
QString plainOf(const std::optional<QString> &stored) {
    return rich_text::titleToDocument(stored.value_or(QString())).plainText();
}

// Plays the part of the page: the fields below are the page's state, inputs() packs them for the
// editor, and what the editor reports is written back into them. A test changes a field and then
// calls mount() for a new editor or feedBack() for the present one; until then the editor has not
// been told of the change.
class SegmentEditorTest : public SegmentWindow {
protected:
    // The editor in a scrolling pane, as the page's right pane holds it.
    void mount(flow_editor::SegmentPtr segment, QSize size = {620, 520}) {
        QVBoxLayout *column = showView(brightness, size);
        column->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea();
        scroll->setWidgetResizable(true);
        column->addWidget(scroll);
        // Has to come before inputs() on the next line, which hands current to the editor; the
        // other way round the editor would be built on the segment of the previous mount, or on
        // none.
        current = std::move(segment);
        editor = new SolutionSegmentEditor(inputs());
        // The scroll area takes ownership of the editor here, so the fixture keeps a plain pointer
        // and does not delete it.
        scroll->setWidget(editor);
        test_support::drainEvents();
    }
    // Made afresh for each build. The plain values are taken as they stand at the call, while the
    // callbacks hold the fixture itself and see its fields as they are when the callback runs.
    flow_editor::SolutionSegmentEditorInputs inputs() {
        flow_editor::SolutionSegmentEditorInputs made;
        made.segment = current;
        // The new segment is stored before feedBack(), since feedBack() builds its inputs from
        // current; swapped, the editor would be handed its old segment and the edit would be
        // undone. Note that setInputs() therefore runs while the editor is still inside its own
        // report, so the editor has to stand being given new inputs at that point.
        made.onChanged = [this](flow_editor::SegmentPtr next) {
            reports.push_back(next);
            current = next;
            feedBack();
        };
        made.title = QStringLiteral("步骤 2 · 环节 1");
        // Without this the handler stays empty, which is how the delete button test asks for an
        // editor that cannot be deleted.
        if (withDelete)
            made.onDelete = [this] { ++deletes; };
        made.onPreviewNode = [](const flow_editor::PickedNode &) {};
        made.nodeId = owner->id;
        made.stepPropositions = step;
        made.segmentPropositions = linked;
        made.onEditProposition = [this](const node_editing::PropositionPtr &proposition) {
            edited.push_back(proposition);
        };
        // Recorded in order of arrival, so a test reads back() for the latest one and clears the
        // list before a second mount.
        made.onEditorActivated = [this](rich_text::Controller *controller, const QString &key,
                                        const QString &label,
                                        std::optional<flow_editor::ToolbarPropositions> offered) {
            activations.push_back({controller, key, label, std::move(offered)});
        };
        made.onEditorFocusChanged = [this](const QString &key, bool focused) {
            focusReports.push_back({key, focused});
        };
        // Registering inserts and unregistering removes, so regions holds the keys in force at the
        // moment and not a log of calls. Tests can compare its key set directly after a change of
        // kind or segment.
        made.registerEditorRegion = [this](const QString &key, QWidget *anchor) {
            regions.insert(key, anchor);
        };
        made.unregisterEditorRegion = [this](const QString &key) { regions.remove(key); };
        made.buildToolbarSlot = [this](const QString &key) -> QWidget * {
            // The label is made on the first request for a key and handed out again later, so a
            // rebuild with the same key gets the same widget back and the test can find it in
            // toolbarSlots.
            if (!toolbarSlots.contains(key)) {
                auto *slot = new QLabel(QStringLiteral("toolbar ") + key);
                slot->setFixedHeight(28);
                toolbarSlots.insert(key, slot);
            }
            return toolbarSlots.value(key);
        };
        made.pendingFocusField = pending;
        made.activeFocusField = active;
        // Clears the request as well as counting it, so the feedBack() after a handled request
        // carries none. A request the editor ignores stays in pending and goes out again with the
        // next inputs.
        made.consumePendingFieldFocus = [this] {
            ++consumed;
            pending.reset();
        };
        return made;
    }
    // Gives the present editor new inputs without replacing it, as opposed to mount(), which makes
    // a new one.
    void feedBack() { editor->setInputs(inputs()); }
    QTextEdit *edit(Field field) const { return editor->editor(field)->textEdit(); }
    // Sends real key events to the widget, one per character, where other tests change the
    // controller directly. The caret goes to the end first, or the text would land wherever an
    // earlier step left it. Events are drained before returning so that reports sent late have
    // arrived.
    void typeAtEnd(Field field, const QString &text) {
        QTextEdit *target = edit(field);
        target->setFocus();
        target->moveCursor(QTextCursor::End);
        QTest::keyClicks(target, text);
        test_support::drainEvents();
    }
    // Needs at least one report, because back() on an empty vector is undefined; assert that
    // reports is not empty first where an edit might not have been reported.
    const protocol::SolutionSegment &last() const { return *reports.back(); }

    struct Activation {
        rich_text::Controller *controller;
        QString key;
        QString label;
        // No value means that no propositions were offered at all, which the proposition box test
        // tells apart from an offered ledger.
        std::optional<flow_editor::ToolbarPropositions> propositions;
    };

    // Read when mount() opens the view, so a change takes effect with the next mount and not with
    // feedBack().
    ui::Brightness brightness = ui::Brightness::light;
    bool withDelete = true;
    // The tests give step and linked the same content, so what the segment links is also found in
    // the step's ledger.
    node_editing::PropositionLedger step;
    node_editing::PropositionLedger linked;
    std::optional<QString> pending;
    // Stays set until a test resets it; unlike pending, no callback clears it.
    std::optional<QString> active;
    flow_editor::SegmentPtr current;
    std::vector<flow_editor::SegmentPtr> reports;
    std::vector<node_editing::PropositionPtr> edited;
    std::vector<Activation> activations;
    std::vector<std::pair<QString, bool>> focusReports;
    QHash<QString, QWidget *> regions;
    QHash<QString, QWidget *> toolbarSlots;
    int consumed = 0;
    int deletes = 0;
    QScrollArea *scroll = nullptr;
    // Replaced by each mount, like scroll. Pointers to controllers, frames or buttons taken before
    // a second mount belong to the earlier editor and have to be fetched again.
    SolutionSegmentEditor *editor = nullptr;
};

TEST_F(SegmentEditorTest, SlashTodoBeforeACollapsedCaretIsTakenOutAndOpensTheDialog) {
    const struct {
        const char *name;
        // What happens to the derivation's controller.
        std::function<void(rich_text::Controller &)> act;
        bool opens;
        const char *stored;
    } rows[] = {
        {"typed at the end",
         [](rich_text::Controller &c) {
             c.replaceText(0, 0, QStringLiteral("ab/todo"), rich_text::TextSelection::collapsed(7),
                           rich_text::ChangeOrigin::user);
         },
         true, "ab\n"},
        {"with a range selected",
         [](rich_text::Controller &c) {
             // The same text, but 2 to 7 is selected instead of a caret standing at 7. Nothing is
             // taken out, so the stored text keeps the shortcut.
             c.replaceText(0, 0, QStringLiteral("ab/todo"), rich_text::TextSelection{2, 7},
                           rich_text::ChangeOrigin::user);
         },
         false, "ab/todo\n"},
        {"fewer than five characters",
         [](rich_text::Controller &c) {
             c.replaceText(0, 0, QStringLiteral("todo"), rich_text::TextSelection::collapsed(4),
                           rich_text::ChangeOrigin::user);
         },
         false, "todo\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The list outlives the rows of the loop. Left full, the check for a report further down
        // would pass on a report from the row before.
        reports.clear();
        mount(segmentOf(protocol::SolutionSegmentType::logical));
        row.act(*editor->controller(Field::derivation));
        test_support::drainEvents();
        // The search covers the whole window, and the second row expects no dialog after the first
        // row opened one, so a dialog must not be carried over from one mount to the next.
        EXPECT_EQ(window->findChild<rich_content::TodoInputDialog *>() != nullptr, row.opens);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(plainOf(last().derivationDelta), QString::fromUtf8(row.stored));
        // Both sides are compared with the same text: what was reported for storage and what the
        // controller still shows. A shortcut removed from one but not the other fails here.
        EXPECT_EQ(editor->controller(Field::derivation)->document().plainText(),
                  QString::fromUtf8(row.stored));
        if (row.opens) {
            EXPECT_EQ(editor->controller(Field::derivation)->selection(),
                      rich_text::TextSelection::collapsed(2));
        }
    }
}

TEST_F(SegmentEditorTest, TypingSlashTodoThroughTheKeyboardOpensTheDialogToo) {
    mount(segmentOf(protocol::SolutionSegmentType::logical));
    typeAtEnd(Field::derivation, QStringLiteral("x/todo"));
    EXPECT_NE(window->findChild<rich_content::TodoInputDialog *>(), nullptr);
    EXPECT_EQ(plainOf(last().derivationDelta), QStringLiteral("x\n"));
}

// Ctrl+Shift+T in a field opens the to-do dialog for that field, as "/todo" does; the text stays.
TEST_F(SegmentEditorTest, CtrlShiftTInAFieldOpensTheDialog) {
    mount(segmentOf(protocol::SolutionSegmentType::logical));
    typeAtEnd(Field::derivation, QStringLiteral("ab"));
    // Shows that typing "ab" opened nothing, so the dialog found afterwards comes from the key
    // combination.
    ASSERT_EQ(window->findChild<rich_content::TodoInputDialog *>(), nullptr);
    QTest::keyClick(edit(Field::derivation), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    test_support::drainEvents();
    EXPECT_NE(window->findChild<rich_content::TodoInputDialog *>(), nullptr);
    // The shortcut is not text, so there is nothing to take out: "ab" stays and no "T" is added.
    EXPECT_EQ(editor->controller(Field::derivation)->document().plainText(),
              QStringLiteral("ab\n"));
}

TEST_F(SegmentEditorTest, UnresolvedMarksRaiseTheToDoCountAndResolvingLowersIt) {
    mount(segmentOf(protocol::SolutionSegmentType::logical));
    // Both calls give a mark with the same id, text and times; the resolved flag alone differs, so
    // a change in the count can come from nothing else.
    const auto mark = [](bool resolved) {
        return rich_content::AuthorTodoEmbed::fromData(
                   QStringLiteral("t1"), 0, QStringLiteral("核对"), resolved, 7,
                   *rich_content::parseTodoTimestamp(u"2026-01-02T03:04:05.006"))
            .insertValue();
    };
    rich_text::Controller &output = *editor->controller(Field::output);
    delta::Delta open;
    open.insertEmbed(mark(false));
    // Replacing zero characters at 0 inserts. An embed takes up one position, hence the caret at 1
    // behind it.
    output.replace(0, 0, open, rich_text::TextSelection::collapsed(1));
    test_support::drainEvents();
    EXPECT_EQ(last().todoCount, 1);
    delta::Delta resolved;
    resolved.insertEmbed(mark(true));
    // Length 1 covers the embed put in above, so the resolved mark takes its place and does not
    // stand beside it. With both in the text the count would stay at 1.
    output.replace(0, 1, resolved, rich_text::TextSelection::collapsed(1));
    test_support::drainEvents();
    EXPECT_EQ(last().todoCount, 0);
}

TEST_F(SegmentEditorTest, AnEditOfOneTextWritesAllThreeUntouchedOnesAsEmptyDocuments) {
    mount(segmentOf(protocol::SolutionSegmentType::logical));
    typeAtEnd(Field::derivation, QStringLiteral("deriv"));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(plainOf(last().derivationDelta), QStringLiteral("deriv\n"));
    // The segment was made without these two texts. The first edit elsewhere still writes them, as
    // the JSON of a lone line break and not as a missing value.
    EXPECT_EQ(last().outputDelta, emptyDocumentJson);
    EXPECT_EQ(last().narrativeDelta, emptyDocumentJson);
    EXPECT_EQ(last().todoCount, 0);
}

TEST_F(SegmentEditorTest,
       AStoredTextThatCannotBeReadIsWrittenBackAsStoredUntilItsOwnEditorChanges) {
    // Both are valid JSON but not documents: a document is made of inserts, so the retain spoils
    // the first, and in the second the inserted value is a number where text or an embed belongs.
    const QString unreadable[] = {QStringLiteral(R"([{"insert":"算式"},{"retain":3}])"),
                                  QStringLiteral(R"([{"insert":5}])")};
    for (const QString &stored : unreadable) {
        SCOPED_TRACE(stored.toStdString());
        reports.clear();
        auto segment = segmentOf(protocol::SolutionSegmentType::logical);
        segment->derivationDelta = stored;
        mount(segment);
        // The editor shows an empty document for such a text, so what it shows cannot be used to
        // tell what is stored.
        EXPECT_EQ(editor->controller(Field::derivation)->document().plainText(),
                  QStringLiteral("\n"));
        typeAtEnd(Field::output, QStringLiteral("concl"));
        ASSERT_FALSE(reports.empty());
        // Compared with the raw string. An edit writes all three texts, and if the derivation were
        // taken from its empty editor here, typing in the output would wipe out the stored text.
        EXPECT_EQ(last().derivationDelta, stored);
        EXPECT_EQ(plainOf(last().outputDelta), QStringLiteral("concl\n"));
        // Once its own editor changes, the field holds what the editor holds.
        typeAtEnd(Field::derivation, QStringLiteral("new"));
        // From this edit on the editor's content wins and the unreadable text is gone from the
        // segment.
        EXPECT_EQ(plainOf(last().derivationDelta), QStringLiteral("new\n"));
    }
}

TEST_F(SegmentEditorTest, FocusRequestsAreHandledOncePerSegmentAndField) {
    // Tall enough content below that the output field must scroll into view.
    step = linked = {ledgerProposition(QStringLiteral("a=1"))};
    pending = QStringLiteral("derivation");
    mount(segmentOf(protocol::SolutionSegmentType::narrative));
    // The derivation is asked for on a narrative segment, which does not show it. The request is
    // left pending, so the page could still have it handled once a fitting segment arrives.
    EXPECT_EQ(consumed, 0) << "a field of the other kind is not consumed";

    current = segmentOf(protocol::SolutionSegmentType::logical);
    pending = QStringLiteral("narrative");
    feedBack();
    test_support::drainEvents();
    // The narrative field of a logical segment is a case of its own: the request counts as
    // handled, but the checks below find no scroll animation, no focus and the scroll bar still at
    // 0.
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(scroll->findChild<QVariantAnimation *>(QStringLiteral("ui_scrollIntoView")), nullptr);
    EXPECT_FALSE(edit(Field::narrative)->hasFocus());
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);

    pending = QStringLiteral("output");
    feedBack();
    test_support::drainEvents();
    EXPECT_EQ(consumed, 2);
    // Found by object name below the scroll area, the same name whose absence was checked after
    // the narrative request.
    auto *animation = scroll->findChild<QVariantAnimation *>(QStringLiteral("ui_scrollIntoView"));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 220);
    // Jumps to the end of the 220 ms run instead of waiting for it, so the scroll bar can be
    // checked at once.
    animation->setCurrentTime(220);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(edit(Field::output)->hasFocus());

    // The same field of the same segment again: ignored, not consumed, however often rebuilt.
    pending = QStringLiteral("output");
    feedBack();
    // The first feedBack() did not consume the request, so pending is still "output" and this one
    // repeats it. The count has to stay at 2 through both.
    feedBack();
    test_support::drainEvents();
    EXPECT_EQ(consumed, 2);
    // Another field is handled; so is the same field of another segment.
    pending = QStringLiteral("derivation");
    feedBack();
    test_support::drainEvents();
    // The count so far is 0 for the unfitting kind, 1 for narrative, 2 for output, 2 again for the
    // repeats and 3 here.
    EXPECT_EQ(consumed, 3);
    EXPECT_TRUE(edit(Field::derivation)->hasFocus());
    // A second logical segment with the field that was handled last. The count going to 4 shows
    // that handled fields are remembered for one segment and not across segments.
    current = segmentOf(protocol::SolutionSegmentType::logical);
    pending = QStringLiteral("derivation");
    feedBack();
    test_support::drainEvents();
    EXPECT_EQ(consumed, 4);
}

TEST_F(SegmentEditorTest, TheActiveFieldHighlightsItsSectionOnlyWhereItIsShown) {
    // The second row is the telling one: the same active name that lights a frame on a logical
    // segment lights none on a narrative one. The last row uses a name that belongs to no section.
    const struct {
        const char *name;
        protocol::SolutionSegmentType type;
        const char *active;
        const char *lit;  // none: nothing lit
    } rows[] = {
        {"claims on a logical segment", protocol::SolutionSegmentType::logical, "matchClaims",
         "matchClaims"},
        {"claims on a narrative segment", protocol::SolutionSegmentType::narrative, "matchClaims",
         nullptr},
        {"propositions", protocol::SolutionSegmentType::narrative, "propositions", "propositions"},
        {"output", protocol::SolutionSegmentType::logical, "output", "output"},
        {"unknown", protocol::SolutionSegmentType::logical, "title", nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        active = QString::fromUtf8(row.active);
        mount(segmentOf(row.type));
        for (const char *section :
             {"propositions", "matchClaims", "narrative", "derivation", "output"}) {
            // All five frames have to exist for either kind of segment, also where a section is
            // not shown; the null check comes first because the next line uses the frame.
            ui::FocusHighlightFrame *frame = editor->anchor(QString::fromUtf8(section));
            ASSERT_NE(frame, nullptr);
            // A null lit ends the expression at its left side, so it is not compared as a string.
            // Going through all five sections proves that the expected frame is lit and also that
            // the other four are not.
            EXPECT_EQ(frame->isHighlighted(), row.lit && std::string(section) == row.lit)
                << section;
        }
    }
    ui::FocusHighlightFrame *lit = editor->anchor(QStringLiteral("output"));
    active.reset();
    mount(segmentOf(protocol::SolutionSegmentType::logical));
    // Fetched again, because the mount above made a new editor with new frames.
    lit = editor->anchor(QStringLiteral("output"));
    EXPECT_FALSE(lit->isHighlighted());
    EXPECT_EQ(lit->style().durationMs, 180);
    EXPECT_EQ(lit->style().spacing, 8);
}

TEST_F(SegmentEditorTest, ThePropositionBoxAndWhatAnActivatedEditorOffers) {
    // None linked: the empty text, and none offered.
    mount(segmentOf(protocol::SolutionSegmentType::logical));
    EXPECT_TRUE(editor->noPropositionsLabel()->isVisible());
    EXPECT_EQ(editor->noPropositionsLabel()->text(),
              QStringLiteral("当前环节暂无关联命题，可在下方账本中将命题\"引入\"当前环节。"));
    EXPECT_FALSE(editor->propositionRows()->isVisible());
    // Setting the focus is what makes the editor report itself as activated and as focused, so
    // both lists are read only after events are drained.
    edit(Field::derivation)->setFocus();
    test_support::drainEvents();
    ASSERT_FALSE(activations.empty());
    EXPECT_EQ(activations.back().key, editor->ownerKey(Field::derivation));
    EXPECT_EQ(activations.back().label, QStringLiteral("本步解析"));
    EXPECT_EQ(activations.back().controller, editor->controller(Field::derivation));
    // With nothing linked the offer has no value at all; an empty ledger would not pass.
    EXPECT_FALSE(activations.back().propositions.has_value());
    ASSERT_FALSE(focusReports.empty());
    EXPECT_EQ(focusReports.back(), (std::pair{editor->ownerKey(Field::derivation), true}));

    // Two linked (one empty): a row each with its pen, and both offered.
    const auto empty = ledgerProposition(QString());
    // The pointer to the empty proposition is kept so that the click below can be matched to this
    // very object.
    step = linked = {ledgerProposition(QStringLiteral("a=1")), empty};
    // Drops the activation from the first mount, so back() further down can come only from the
    // second editor.
    activations.clear();
    mount(segmentOf(protocol::SolutionSegmentType::logical));
    EXPECT_FALSE(editor->noPropositionsLabel()->isVisible());
    ASSERT_EQ(editor->propositionEditButtons().size(), 2);
    QTest::mouseClick(editor->propositionEditButtons()[1], Qt::LeftButton);
    // Shared pointers compare by address, so this checks that the second pen hands over the object
    // itself and not one with equal content. An empty proposition can be edited like the other.
    EXPECT_EQ(edited, std::vector<node_editing::PropositionPtr>{empty});
    EXPECT_TRUE(editor->propositionRows()->findChildren<QLabel *>().size() > 0);
    edit(Field::output)->setFocus();
    test_support::drainEvents();
    ASSERT_FALSE(activations.empty());
    ASSERT_TRUE(activations.back().propositions.has_value());
    // The empty proposition is counted too; it is not filtered out before the offer is made.
    EXPECT_EQ(activations.back().propositions->size(), 2);
}

TEST_F(SegmentEditorTest, TheDeleteButtonOnlyWithAHandler) {
    withDelete = false;
    mount(segmentOf(protocol::SolutionSegmentType::logical));
    EXPECT_FALSE(editor->deleteButton()->isVisible());
    withDelete = true;
    // The same editor is told of the handler through new inputs, so the button has to appear
    // without a new mount.
    feedBack();
    ASSERT_TRUE(editor->deleteButton()->isVisible());
    QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(editor->deleteButton()->findChild<ui::Tooltip *>(), nullptr);
}

TEST_F(SegmentEditorTest, RegionsFollowTheKindAndAnotherSegmentMakesNewEditors) {
    mount(segmentOf(protocol::SolutionSegmentType::logical));
    const QString id = current->id.toString(QUuid::WithoutBraces);
    // Keys have the form segment:id:field with the id written without braces. A logical segment
    // registers its narrative as well as its derivation and output.
    EXPECT_EQ(QSet<QString>(regions.keyBegin(), regions.keyEnd()),
              (QSet<QString>{"segment:" + id + ":narrative", "segment:" + id + ":derivation",
                             "segment:" + id + ":output"}));
    EXPECT_EQ(regions.value("segment:" + id + ":output"), editor->anchor(QStringLiteral("output")));
    // The toolbar slot stands first in the field's frame.
    QWidget *slot = toolbarSlots.value("segment:" + id + ":derivation");
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(editor->anchor(QStringLiteral("derivation"))->isAncestorOf(slot));
    // Both corners are mapped to the editor before they are compared, since the y of two widgets
    // with different parents says nothing about which stands higher.
    EXPECT_LT(slot->mapTo(editor, QPoint()).y(),
              edit(Field::derivation)->mapTo(editor, QPoint()).y());

    // The type is changed on a copy and the id stays, so for the editor this is the same segment
    // with another kind. The derivation and output regions have to be withdrawn and the narrative
    // one kept.
    current = current->copyWith({.type = protocol::SolutionSegmentType::narrative});
    feedBack();
    EXPECT_EQ(regions.keys(), QList<QString>{"segment:" + id + ":narrative"});

    // A QPointer turns null when its object is deleted, so the check below shows that the old
    // controller is really gone and not merely unused.
    const QPointer<rich_text::Controller> before = editor->controller(Field::narrative);
    current = segmentOf(protocol::SolutionSegmentType::narrative);
    // Stored as bare text without JSON. It is read as a document all the same, with the closing
    // line break added.
    current->narrativeDelta = QStringLiteral("新的叙述");
    feedBack();
    test_support::drainEvents();
    EXPECT_TRUE(before.isNull());
    EXPECT_EQ(editor->controller(Field::narrative)->document().plainText(),
              QStringLiteral("新的叙述\n"));
    const QString newId = current->id.toString(QUuid::WithoutBraces);
    // The key of the earlier segment must be gone as well, or the page would keep an anchor for a
    // field that no longer exists.
    EXPECT_EQ(regions.keys(), QList<QString>{"segment:" + newId + ":narrative"});
}

TEST_F(SegmentEditorTest, ClaimsGoUpWithTheirConditionsText) {
    const auto a = ledgerProposition(QStringLiteral("a=1"));
    step = linked = {a};
    auto segment = segmentOf(protocol::SolutionSegmentType::logical);
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->targetSubtypeNodeId = children[0]->id;
    segment->matchClaims = {claim};
    mount(segment, {620, 900});
    auto *card = editor->claimEditor()->primaryCard();
    ASSERT_NE(card, nullptr);
    // Adding a stage changes the claims alone; no text field is touched, yet the conditions text
    // has to follow.
    QTest::mouseClick(card->stageEditor()->addStageButton(), Qt::LeftButton);
    test_support::drainEvents();
    ASSERT_FALSE(reports.empty());
    ASSERT_EQ(last().matchClaims.size(), 1);
    EXPECT_EQ(last().matchClaims[0]->stages.size(), 1);
    // Recomposed from the claims in the same report and the step's ledger, so the stored text
    // cannot lag behind the claims it describes.
    EXPECT_EQ(last().currentConditionsDelta,
              node_editing::composeConditionsDeltaFromClaims(last().matchClaims, step));
    // Needed next to the comparison above, which would also pass if both sides had no value.
    EXPECT_TRUE(last().currentConditionsDelta.has_value());
}

}  // namespace
}  // namespace flow_editor_test

namespace flow_editor_test {
namespace {

// Keeps the state and helpers of the base fixture, but sends the editor's toolbar reports to a
// real binding where the base records them.
class SegmentEditorGallery : public SegmentEditorTest {
protected:
    // The page's shared toolbar serves the editor's fields, as on the flow page.
    void mountWithToolbar(flow_editor::SegmentPtr segment, QSize size) {
        QVBoxLayout *column = showView(brightness, size);
        column->setContentsMargins(0, 0, 0, 0);
        auto *pane = new QWidget();
        auto *paneColumn = new QVBoxLayout(pane);
        paneColumn->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(pane);
        scroll->setWidgetResizable(true);
        paneColumn->addWidget(scroll);
        column->addWidget(pane);
        // Made before the editor, because the callbacks below use the binding without a check, and
        // the editor may call them as soon as it is built.
        binding = new flow_editor::RichToolbarBinding(
            window.get(), view, pane, scroll,
            {.onInsertImage = {},
             .onInsertVideo = {},
             .selectedSegmentId =
                 [this] {
                     return std::optional<QString>(current->id.toString(QUuid::WithoutBraces));
                 },
             .selectedSummaryStepKey = [] { return std::optional<QString>(); }});
        current = std::move(segment);
        // Starts from the recording callbacks and replaces the five that concern the toolbar; the
        // others stay as the base fixture sets them.
        flow_editor::SolutionSegmentEditorInputs made = inputs();
        made.onEditorActivated = [this](rich_text::Controller *controller, const QString &key,
                                        const QString &label,
                                        std::optional<flow_editor::ToolbarPropositions> offered) {
            binding->onEditorActivated(controller, key, label, std::move(offered));
        };
        made.onEditorFocusChanged = [this](const QString &key, bool focused) {
            binding->onEditorFocusChanged(key, focused);
        };
        made.registerEditorRegion = [this](const QString &key, QWidget *anchor) {
            binding->registerEditorRegion(key, anchor);
        };
        made.unregisterEditorRegion = [this](const QString &key) {
            // The binding is held in a QPointer, which is null once the binding is deleted. An
            // editor that withdraws its regions later than that, as while a window is torn down,
            // is ignored instead of calling into a dead object.
            if (binding)
                binding->unregisterEditorRegion(key);
        };
        made.buildToolbarSlot = [this](const QString &key) {
            return binding->buildToolbarSlot(key);
        };
        editor = new SolutionSegmentEditor(made);
        scroll->setWidget(editor);
        test_support::drainEvents();
    }

    QPointer<flow_editor::RichToolbarBinding> binding;
};

TEST_F(SegmentEditorGallery, GalleryLogicalNarrativeHighlightAndToolbar) {
    const auto a = ledgerProposition(QStringLiteral("抛物线开口向上"));
    const auto b = ledgerProposition(QStringLiteral("对称轴为 x = 1"));
    // The third proposition has no text, so the picture also shows how an empty row looks.
    step = linked = {a, b, ledgerProposition(QString())};
    for (ui::Brightness shade : {ui::Brightness::light, ui::Brightness::dark}) {
        SCOPED_TRACE(shade == ui::Brightness::dark ? "dark" : "light");
        brightness = shade;
        auto logical = segmentOf(protocol::SolutionSegmentType::logical);
        logical->derivationDelta = QStringLiteral("由顶点式可知开口方向与对称轴。");
        logical->outputDelta = QStringLiteral("函数在 x = 1 处取最小值。");
        auto claim = std::make_shared<protocol::SolutionMatchClaim>();
        claim->targetSubtypeNodeId = children[0]->id;
        auto stage = flow_editor::newEvidenceStage();
        // The stage refers to the first proposition of the ledger, so the claim card has a
        // condition to show.
        stage->evidences = {node_editing::buildPropositionRefEvidence(*a, QStringLiteral("a>0"))};
        claim->stages = {stage};
        logical->matchClaims = {claim};

        // A logical segment with its claim, texts and propositions, the output highlighted.
        active = QStringLiteral("output");
        mountWithToolbar(logical, {640, 1500});
        renderGallery(QStringLiteral("flow-segment-logical"), shade);

        // The toolbar in place above the derivation while it has the focus.
        active.reset();
        mountWithToolbar(logical, {640, 900});
        // The focus makes the derivation the active editor, which is what brings the shared
        // toolbar to it.
        edit(Field::derivation)->setFocus();
        test_support::drainEvents();
        // Puts the top of the derivation's frame 40 pixels below the top of the pane, so the
        // toolbar is in the picture. The scroll bar limits the value to its own range.
        scroll->verticalScrollBar()->setValue(
            editor->anchor(QStringLiteral("derivation"))->mapTo(editor, QPoint()).y() - 40);
        test_support::drainEvents();
        renderGallery(QStringLiteral("flow-segment-toolbar"), shade);

        // A narrative segment, without a delete button and without propositions.
        withDelete = false;
        step = linked = {};
        auto narrative = segmentOf(protocol::SolutionSegmentType::narrative);
        narrative->narrativeDelta = QStringLiteral("补充说明：本题也可用配方法求解。");
        mountWithToolbar(narrative, {640, 560});
        renderGallery(QStringLiteral("flow-segment-narrative"), shade);
        // Put back for the dark round of the loop, whose logical pictures need the delete button
        // and the propositions again.
        withDelete = true;
        step = linked = {a, b, ledgerProposition(QString())};
    }
}

}  // namespace
}  // namespace flow_editor_test
