// The stem editor as the page mounts it: the stem read-only (or the no-content text), drafts
// cut from a mouse selection or by the sentence splitter, never twice, confirmed through the
// host or deleted, edited in place; the focus request; with its looks.

#include "features/flow_editor/ledger/stem_proposition_segment_editor.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "flow_editor_fixture.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/buttons.h"
#include "lib/ui/focus_highlight_frame.h"
#include "lib/ui/plain_label.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "shared/formulas/math_embed.h"
#include "support/qt_printers.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

namespace flow_stem_test {
namespace {

using flow_editor::StemPropositionSegmentEditor;
using flow_editor::StemPropositionSegmentEditorInputs;
using flow_editor::detail::_StemRichDraftField;

// Gives the stem in the form the editor's inputs carry it, as JSON text.
QString stemOf(const delta::Delta &document) {
    return QString::fromStdString(document.toJsonText());
}

// Adds the line break that a document has to end with.
QString plainStem(const QString &text) {
    return stemOf(delta::Delta().insert(text + QStringLiteral("\n")));
}

// Stands in for the page: the fields are its state, inputs() packs them, and confirmed grows when
// the editor hands over a draft. Change a field, then call mount() for a new editor or remount()
// to update the present one.
class StemEditorTest : public flow_editor_test::FlowEditorWindow {
protected:
    // Unset and blank are two different cases for the editor: the second still leaves the
    // extraction button enabled.
    std::optional<QString> stem;
    node_editing::PropositionLedger confirmed;
    std::optional<QString> pending;
    std::optional<QString> active;
    rich_text::EmbedBuilders builders;
    QList<delta::Delta> created;
    QStringList edited;
    int consumed = 0;
    StemPropositionSegmentEditor *editor = nullptr;

    StemPropositionSegmentEditorInputs inputs() {
        StemPropositionSegmentEditorInputs made;
        made.problemContentDelta = stem;
        made.stepPropositions = confirmed;
        // As the page does: a proposition from the document, listed on the next build.
        made.onCreateProposition = [this](const delta::Delta &document) {
            // The document is recorded, the proposition built from it joins the confirmed ones,
            // and the editor gets its new inputs while it is still handling the click. A confirmed
            // draft thus appears in the confirmed list before click() returns.
            created.append(document);
            confirmed.append(node_editing::buildPropositionFromDocument(document, {}));
            remount();
        };
        // A coroutine that records the text and ends at once, so there is no dialog to wait for.
        // The proposition is taken by value and so lives as long as the coroutine does.
        made.onEditProposition = [this](node_editing::PropositionPtr proposition) -> QCoro::Task<> {
            edited.append(proposition->text);
            co_return;
        };
        made.embedBuilders = builders;
        made.pendingFocusField = pending;
        made.activeFocusField = active;
        // Counts and leaves pending as it is, so a later remount() repeats the request unless the
        // test resets it. That the count stays at 1 is then the editor's own doing.
        made.onFocusConsumed = [this] { ++consumed; };
        return made;
    }
    // Hands new inputs to the same editor; nothing is created again. Before the first mount, or
    // after the pointer is cleared, it does nothing.
    void remount() {
        if (editor)
            editor->setInputs(inputs());
    }
    StemPropositionSegmentEditor *mount(ui::Brightness brightness = ui::Brightness::light,
                                        QSize size = {600, 900}) {
        QVBoxLayout *column = showWindow(brightness, size);
        editor = new StemPropositionSegmentEditor(inputs());
        column->addWidget(editor);
        // Takes up the spare height, so the editor keeps its own height at the top instead of
        // being stretched over the window.
        column->addStretch();
        test_support::drainEvents();
        return editor;
    }
    QStringList draftTexts() const {
        QStringList texts;
        for (const auto &draft : editor->drafts())
            texts.append(node_editing::detail::_draftToPlainText(draft));
        return texts;
    }
    // An index out of range gives null, because value() returns a default then. The cast is not
    // checked and relies on the draft fields being of this type.
    _StemRichDraftField *field(int index) const {
        return static_cast<_StemRichDraftField *>(editor->draftFields().value(index));
    }
    void click(QWidget *widget) {
        // A fatal assertion in a helper ends the helper and not the test, so after a null widget
        // the test goes on with the failure recorded.
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        test_support::drainEvents();
    }
};

TEST_F(StemEditorTest, AMouseSelectionInTheStemEnablesExtractionOfThatRangeInEitherDirection) {
    // Two runs of text: positions 0 to 4 are bold, the rest is plain. Cutting out 0 to 2 therefore
    // shows whether the format comes along.
    stem = stemOf(delta::Delta()
                      .insert(QStringLiteral("你好世界"), delta::Json{{"bold", true}})
                      .insert(QStringLiteral("，再见。\n")));
    mount();
    ASSERT_NE(editor->stemView(), nullptr);
    EXPECT_FALSE(editor->noStemLabel()->isVisible());
    EXPECT_GE(editor->stemView()->height(), 120);
    EXPECT_LE(editor->stemView()->height(), 220);
    EXPECT_FALSE(editor->extractSelectionButton()->isEnabled());
    EXPECT_TRUE(editor->heuristicButton()->isEnabled());

    // Drag over the first two characters.
    QTextEdit *text = editor->stemView()->textEdit();
    QTextCursor cursor(text->document());
    cursor.setPosition(0);
    // cursorRect() answers in viewport coordinates, which is why the mouse events below go to the
    // viewport and not to the text edit. One pixel to the right places the press just inside the
    // first character.
    const QPoint from = text->cursorRect(cursor).center() + QPoint(1, 0);
    cursor.setPosition(2);
    const QPoint to = text->cursorRect(cursor).center();
    QWidget *viewport = text->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    test_support::drainEvents();
    ASSERT_EQ(editor->stemController()->selection().end(), 2);
    EXPECT_TRUE(editor->extractSelectionButton()->isEnabled());
    click(editor->extractSelectionButton());
    ASSERT_EQ(editor->drafts().size(), 1);
    // The two characters keep their bold, and a plain line break is added to make the piece a
    // document of its own.
    const delta::Delta expected = delta::Delta()
                                      .insert(QStringLiteral("你好"), delta::Json{{"bold", true}})
                                      .insert(QStringLiteral("\n"));
    EXPECT_EQ(node_editing::detail::_draftToDocument(editor->drafts()[0]), expected);

    // Right to left over the same range: the same text, so nothing new.
    editor->stemController()->updateSelection({2, 0});
    test_support::drainEvents();
    EXPECT_TRUE(editor->extractSelectionButton()->isEnabled());
    click(editor->extractSelectionButton());
    EXPECT_EQ(draftTexts(), QStringList{"你好"});
    // Also backwards, over 2 to 4. This text is new, so it becomes the second draft behind the
    // first.
    editor->stemController()->updateSelection({4, 2});
    click(editor->extractSelectionButton());
    EXPECT_EQ(draftTexts(), (QStringList{"你好", "世界"}));
    editor->stemController()->updateSelection(rich_text::TextSelection::collapsed(3));
    test_support::drainEvents();
    EXPECT_FALSE(editor->extractSelectionButton()->isEnabled());
}

TEST_F(StemEditorTest, SuggestionsAreAddedOnceAtMostTenAndNeverAgainOnceConfirmed) {
    QString text;
    // Twelve sentences, two more than the ten that one extraction may give.
    for (int i = 1; i <= 12; ++i)
        text += QStringLiteral("句%1。").arg(i);
    stem = plainStem(text);
    mount();
    click(editor->heuristicButton());
    ASSERT_EQ(editor->drafts().size(), 10);
    // The full stop that ends a sentence is not part of the draft.
    EXPECT_EQ(draftTexts().first(), QStringLiteral("句1"));
    EXPECT_EQ(editor->draftFields().size(), 10);
    EXPECT_FALSE(editor->draftHint()->isVisible());
    click(editor->heuristicButton());
    // Sentences 11 and 12 do not move up on the second press: the limit is applied to the
    // sentences found, before those already drafted are left out.
    EXPECT_EQ(editor->drafts().size(), 10) << "the second press adds nothing";

    // Confirming hands the draft's document to the host and drops the draft.
    const auto first = editor->drafts()[0];
    click(field(0)->createButton());
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0], node_editing::detail::_draftToDocument(first));
    EXPECT_EQ(draftTexts().first(), QStringLiteral("句2"));
    // The entry comes back through the host: the callback added the proposition and fed the editor
    // again.
    ASSERT_EQ(editor->confirmedEditButtons().size(), 1);
    click(editor->confirmedEditButtons()[0]);
    EXPECT_EQ(edited, QStringList{"句1"});

    // Deleting all drafts and extracting again leaves out the confirmed sentence.
    while (!editor->drafts().isEmpty())
        click(field(0)->deleteButton());
    EXPECT_TRUE(editor->draftHint()->isVisible());
    click(editor->heuristicButton());
    EXPECT_EQ(draftTexts().first(), QStringLiteral("句2"));
    // The ten sentences considered are 1 to 10, and 1 is confirmed already, which leaves nine.
    // Sentence 11 does not fill the gap.
    EXPECT_EQ(draftTexts().size(), 9);
}

TEST_F(StemEditorTest, EditingADraftKeepsItsFieldAndCaretAndAClearedOneCannotBeConfirmed) {
    // The last piece has no full stop and still counts as a sentence.
    stem = plainStem(QStringLiteral("ab。cd"));
    mount();
    click(editor->heuristicButton());
    ASSERT_EQ(editor->drafts().size(), 2);
    _StemRichDraftField *first = field(0);
    rich_text::Controller *controller = first->controller();
    EXPECT_EQ(first->objectName(), QStringLiteral("stem-draft-rich-") + editor->drafts()[0].id);
    // The document is "ab" and a line break, so position 2 is the end of the visible text; behind
    // the break typing would start a new line.
    EXPECT_EQ(controller->selection(), rich_text::TextSelection::collapsed(2))
        << "before the break";
    // Kept as a copy, because the draft it comes from is replaced by the edit below.
    const QString id = editor->drafts()[0].id;

    QTextEdit *text = first->field()->editor()->textEdit();
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("x"));
    test_support::drainEvents();
    EXPECT_EQ(draftTexts(), (QStringList{"abx", "cd"}));
    EXPECT_EQ(editor->drafts()[0].id, id);
    // Comparing addresses shows that the field was kept and not rebuilt. A new field with equal
    // text would lose the caret and the keyboard after each character.
    EXPECT_EQ(field(0), first);
    EXPECT_EQ(first->controller(), controller);
    EXPECT_EQ(controller->selection(), rich_text::TextSelection::collapsed(3));
    EXPECT_TRUE(text->hasFocus()) << "the field keeps the keyboard while its draft is replaced";

    // Cleared: the check does nothing; the cross deletes it.
    controller->replaceText(0, 3, QString(), rich_text::TextSelection::collapsed(0));
    test_support::drainEvents();
    EXPECT_EQ(draftTexts(), (QStringList{"", "cd"}));
    // A cleared draft stores no document at all, not the JSON of an empty one.
    EXPECT_FALSE(editor->drafts()[0].deltaJson.has_value());
    click(first->createButton());
    EXPECT_TRUE(created.isEmpty());
    EXPECT_EQ(editor->drafts().size(), 2);
    click(first->deleteButton());
    EXPECT_EQ(draftTexts(), QStringList{"cd"});
    // One draft is left, so index 0 is the sole valid one. Both 5 and -1 are ignored without
    // reaching the host.
    editor->createDraftAt(5);
    editor->createDraftAt(-1);
    EXPECT_TRUE(created.isEmpty());
}

TEST_F(StemEditorTest, WithoutAReadableStemTheViewSaysSoOrStaysEmpty) {
    mount();
    EXPECT_TRUE(editor->noStemLabel()->isVisible());
    EXPECT_EQ(editor->noStemLabel()->text(), QStringLiteral("当前题目暂无可用题干内容。"));
    EXPECT_EQ(editor->stemView(), nullptr);
    EXPECT_FALSE(editor->heuristicButton()->isEnabled());
    EXPECT_EQ(editor->noConfirmedLabel()->text(), QStringLiteral("尚未从题干确认任何命题。"));

    // There is a controller even while no stem is shown. The signal is watched because the editor
    // is expected to dispose of it during the remount() below, with no events drained in between.
    QPointer<rich_text::Controller> old = editor->stemController();
    bool disposed = false;
    QObject::connect(old, &rich_text::Controller::disposed, [&disposed] { disposed = true; });
    stem = QStringLiteral("   ");
    remount();
    EXPECT_TRUE(disposed) << "the old controller goes with the old stem";
    EXPECT_TRUE(editor->noStemLabel()->isVisible());
    // A blank stem shows the same text as a missing one, but the button stays enabled, while it
    // was disabled above with no stem at all.
    EXPECT_TRUE(editor->heuristicButton()->isEnabled());

    // Three ways to fail: not JSON, an object without a list of operations, and a list with an
    // operation that a document cannot hold.
    for (const QString &bad : {QStringLiteral("{not json"), QStringLiteral(R"({"x":1})"),
                               QStringLiteral(R"([{"retain":3}])")}) {
        SCOPED_TRACE(bad.toStdString());
        stem = bad;
        remount();
        test_support::drainEvents();
        ASSERT_NE(editor->stemView(), nullptr);
        EXPECT_FALSE(editor->noStemLabel()->isVisible());
        // An unreadable stem falls back to an empty read-only document and is treated as present,
        // so the view is there and the no-content text is not.
        EXPECT_EQ(editor->stemController()->document(), delta::Delta::emptyDocument());
        EXPECT_TRUE(editor->stemController()->isReadOnly());
    }
    // An object that holds its list under "ops" is read like a bare list.
    stem = QStringLiteral(R"({"ops":[{"insert":"甲\n"}]})");
    remount();
    EXPECT_EQ(editor->stemController()->document().plainText(), QStringLiteral("甲\n"));
}

TEST_F(StemEditorTest, AMathBuilderLeadsUnlessOneIsGivenAndTheFocusRequestRunsOnce) {
    mount();
    ASSERT_FALSE(editor->effectiveEmbedBuilders().empty());
    EXPECT_EQ(editor->effectiveEmbedBuilders()[0]->key(), "math");
    auto math = std::make_shared<formulas::MathEmbedBuilder>();
    // The given builder already handles math, so none is put in front of it and the list keeps one
    // entry, the very object passed in.
    builders = {math};
    remount();
    ASSERT_EQ(editor->effectiveEmbedBuilders().size(), 1u);
    EXPECT_EQ(editor->effectiveEmbedBuilders()[0], math);

    QVBoxLayout *column = showWindow(ui::Brightness::light, {600, 400});
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *inner = new QVBoxLayout(content);
    auto *spacer = new QWidget;
    // Taller than the window's 400, so the editor starts out of sight and has to be scrolled to.
    spacer->setFixedHeight(900);
    inner->addWidget(spacer);
    // From here on remount() feeds this second editor; it starts with no request, as pending is
    // still unset.
    editor = new StemPropositionSegmentEditor(inputs());
    inner->addWidget(editor);
    area->setWidget(content);
    column->addWidget(area);
    test_support::drainEvents();
    pending = QStringLiteral("propositions");
    active = pending;
    remount();
    test_support::finishAnimations(window.get());
    EXPECT_EQ(consumed, 1);
    // With 900 pixels of spacer above it, the editor comes into view only after a long scroll.
    EXPECT_GT(area->verticalScrollBar()->value(), 800);
    EXPECT_TRUE(editor->highlightFrame()->isHighlighted());
    pending.reset();
    // Feeds a round without a request, then asks again. The count must stay at 1, so a gap between
    // two requests does not make the second one new.
    remount();
    pending = QStringLiteral("propositions");
    remount();
    test_support::finishAnimations(window.get());
    EXPECT_EQ(consumed, 1);
}

TEST_F(StemEditorTest, GalleryDraftsAndConfirmedNoStemAndHighlighted) {
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        delta::Delta document;
        document.insert(QStringLiteral("已知二次函数 f(x) = x² − 2x + 3，"));
        document.insert(QStringLiteral("定义域为 [0, 3]"), delta::Json{{"bold", true}});
        document.insert(QStringLiteral("。求 f(x) 的值域；并说明取得最小值时 x 的值。\n"));
        stem = stemOf(document);
        // One proposition with text and one left as constructed, so the picture shows both kinds
        // of row in the confirmed list.
        confirmed = {node_editing::buildPropositionFromDocument(
                         rich_text::titleToDocument(QStringLiteral("f(x) 的对称轴为 x = 1")), {}),
                     std::make_shared<protocol::SolutionProposition>()};
        active.reset();
        pending.reset();
        mount(brightness, {600, 1100});
        click(editor->heuristicButton());
        test_support::finishAnimations(window.get());
        renderGallery(QStringLiteral("flow-stem-editor-drafts"), brightness);

        // Cleared before the state changes, so that no call to remount() can feed the next scene's
        // inputs to the editor of this one.
        editor = nullptr;
        stem.reset();
        confirmed = {};
        active = QStringLiteral("propositions");
        mount(brightness, {600, 560});
        test_support::finishAnimations(window.get());
        renderGallery(QStringLiteral("flow-stem-editor-no-stem-highlighted"), brightness);
        editor = nullptr;
    }
}

}  // namespace
}  // namespace flow_stem_test
