// The wiring every editor shares, in real editors: builder lists composed from groups and looked
// up first-wins, the unknown-embed builder, and the shortcut map reaching intents through the
// action scopes around an editor.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/rich_content/toolbar/quill_toolbar_tables.h"
#include "support/drain_events.h"

#include <QKeySequence>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using delta::Delta;
using delta::Json;
using rich_content::InsertTodoIntent;
using rich_text::EmbedBuilders;

// A painted box whose tooltip names the builder that made it.
class LabelledBuilder : public rich_text::EmbedBuilder {
public:
    // The label takes no part in lookup: builders are found by `key_`, so two of them can share a
    // key and still be told apart by their labels.
    LabelledBuilder(std::string key, QString label)
        : key_(std::move(key))
        , label_(std::move(label)) {}
    std::string key() const override { return key_; }
    // Each call returns a fresh view with its own copy of the label, so the view needs nothing
    // from the builder later. The context is ignored and the size stays 20 by 14 whatever width is
    // offered.
    std::unique_ptr<rich_text::EmbedView> build(const rich_text::EmbedContext &) const override {
        struct View : rich_text::EmbedView {
            QString label;
            QSizeF size(qreal) override { return {20, 14}; }
            QString toolTip() const override { return label; }
        };
        auto view = std::make_unique<View>();
        view->label = label_;
        return view;
    }

private:
    std::string key_;
    QString label_;
};

// Returns a new object on each call. Shared pointers compare by address, so two builders made with
// the same key are still unequal in the list comparisons below.
std::shared_ptr<const rich_text::EmbedBuilder> builder(std::string key, const char *label) {
    return std::make_shared<LabelledBuilder>(std::move(key), QString::fromLatin1(label));
}

class WiredEditorTest : public ::testing::Test {
protected:
    // Puts together the same nesting an app would have: window, then region, then editor. The
    // controller is owned by the window and its caret starts at 1, inside the text. A second call
    // replaces the window, which destroys the earlier controller, editor and region before the
    // pointers are used again.
    void open(Delta document, const rich_content::QuillEditorWiring &wiring,
              EmbedBuilders builders) {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        controller = new rich_text::Controller(
            std::move(document), rich_text::TextSelection::collapsed(1), window.get());
        rich_text::EditorConfig config;
        // The wiring and the builders go into the config before the editor is made, because the
        // editor takes the config over by move.
        rich_content::applyQuillEditorWiring(config, wiring, std::move(builders));
        editor = new rich_text::Editor(controller, std::move(config));
        region = new rich_content::QuillContextMenuRegion(editor);
        layout->addWidget(region);
        window->resize(420, 200);
        window->show();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        test_support::drainEvents();
    }
    // Gives a null string both when there is no embed at the offset and when the embed has no
    // view, so a comparison with a label fails cleanly instead of dereferencing null.
    QString labelAt(qsizetype offset) const {
        const rich_text::EmbedNode *node = editor->mirror().embedAt(offset);
        rich_text::EmbedView *view = node ? editor->mirror().viewOf(node) : nullptr;
        return view ? view->toolTip() : QString();
    }
    // The key goes to the inner text widget, so it travels outwards from where typing lands and
    // has to find its intent on the way.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(editor->textEdit(), k, modifiers);
    }

    // Owns everything the raw pointers below refer to; they hold until `open` runs again or the
    // fixture goes away.
    std::unique_ptr<QWidget> window;
    rich_text::Controller *controller = nullptr;
    rich_text::Editor *editor = nullptr;
    rich_content::QuillContextMenuRegion *region = nullptr;
};

// The result runs leading groups, then base, then extra, with nothing merged. In the first case
// `pendingA` sits in both leading groups and appears twice, giving 3 + 2 + 2 = 7 entries.
TEST(ComposeEmbedBuilders, KeepsEveryBuilderInGroupOrderDuplicatesIncluded) {
    const auto pendingA = builder("u1", "pending a"), pendingB = builder("u2", "pending b");
    // `stored` has the key of `pendingA` but is another object, so dropping or swapping either one
    // would show in the comparison.
    const auto image = builder("image", "image"), stored = builder("u1", "stored");
    const auto math = builder("math", "math"), todo = builder("author_todo", "todo");
    const struct {
        const char *name;
        std::vector<EmbedBuilders> leading;
        EmbedBuilders base;
        EmbedBuilders extra;
        EmbedBuilders expected;
    } cases[] = {
        {"two leading groups, base and extra",
         {{pendingA}, {pendingB, pendingA}},
         {image, stored},
         {math, todo},
         {pendingA, pendingB, pendingA, image, stored, math, todo}},
        {"no leading groups", {}, {image}, {math}, {image, math}},
        {"empty base and extra", {{pendingA}}, {}, {}, {pendingA}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The leading groups are the last argument although they come first in the result.
        EXPECT_EQ(rich_content::composeEmbedBuilders(c.base, c.extra, c.leading), c.expected);
    }
}

TEST(QuillEditorWiring, BothBuildersShareTheShortcutMapTheUnknownBuilderAndNoActions) {
    const auto editable = rich_content::buildEditableQuillEditorWiring();
    const auto readOnly = rich_content::buildReadonlyCopyFixQuillEditorWiring();
    // Both maps are dereferenced next, so a null one has to stop the test here.
    ASSERT_TRUE(editable.shortcuts && readOnly.shortcuts);
    // Compares the contents of the two maps; they need not be one object.
    EXPECT_EQ(*editable.shortcuts, *readOnly.shortcuts);
    // Ten is five intents (copy, paste, cut, select all, insert to-do), each bound once with
    // Control and once with Meta.
    EXPECT_EQ(editable.shortcuts->size(), 10u);
    EXPECT_FALSE(editable.customActions);
    EXPECT_FALSE(readOnly.customActions);
    // The bare wiring joins in here because it also carries the unknown builder, and the last
    // check in the loop demands the very same instance in all three. What it lacks is shortcuts
    // and actions, checked after the loop.
    for (const auto *wiring : {&editable, &readOnly, &rich_content::bareQuillEditorWiring()}) {
        ASSERT_NE(wiring->unknownEmbedBuilder, nullptr);
        EXPECT_EQ(wiring->unknownEmbedBuilder->key(), "_unknown_math_embed");
        EXPECT_EQ(wiring->unknownEmbedBuilder, editable.unknownEmbedBuilder);
    }
    EXPECT_FALSE(rich_content::bareQuillEditorWiring().shortcuts);
    EXPECT_FALSE(rich_content::bareQuillEditorWiring().customActions);

    // An empty set of actions gives null, not an empty map, so a plain null test tells whether
    // there are custom actions.
    EXPECT_FALSE(rich_content::buildQuillEditorCustomActions(rich_text::Actions{}));
    const auto copied = rich_content::buildQuillEditorCustomActions(
        rich_text::Actions{{InsertTodoIntent::intent, [](rich_text::Editor &) {}}});
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->count(InsertTodoIntent::intent), 1u);
}

TEST_F(WiredEditorTest, TheFirstBuilderOfAKeyWinsAndUnclaimedEmbedsGoToTheMathUnknownBuilder) {
    // The value under "custom" is itself JSON text, and its key is the inner type: here "box",
    // below "mystery".
    const Json customBox = {{"custom", R"({"box":"1"})"}};
    const Json customMystery = {{"custom", R"({"mystery":"1"})"}};
    // Each embed takes one position, so the three stand at offsets 0, 1 and 2. The base list is
    // placed before the extra one, which makes "first" the earlier of the two "box" builders.
    open(Delta()
             .insertEmbed(Json{{"box", "1"}})
             .insertEmbed(customBox)
             .insertEmbed(customMystery)
             .insert(QStringLiteral("\n")),
         rich_content::buildEditableQuillEditorWiring(),
         rich_content::composeEmbedBuilders({builder("box", "first")}, {builder("box", "second")}));
    EXPECT_EQ(labelAt(0), QStringLiteral("first"));
    // A custom embed is looked up by its inner type.
    EXPECT_EQ(labelAt(1), QStringLiteral("first"));
    const rich_text::EditorConfig &config = editor->config();
    // No builder has the key "mystery", so the lookup must return the fallback it was handed.
    // Comparing addresses proves it is the shared instance and not a lookalike.
    EXPECT_EQ(rich_text::findEmbedBuilder(config.embedBuilders, config.unknownEmbedBuilder.get(),
                                          rich_text::openEmbed(customMystery)),
              rich_content::mathUnknownEmbedBuilder().get());
    EXPECT_TRUE(editor->mirror().viewOf(editor->mirror().embedAt(2)));

    // The region shows its editor as it is, over its whole area.
    EXPECT_EQ(region->child(), editor);
    // The region has become the editor's parent, and equal rectangles mean it adds no margin
    // around it.
    EXPECT_EQ(editor->parentWidget(), region);
    EXPECT_EQ(editor->geometry(), region->rect());
}

// The handlers are installed on the window, an ancestor of the editor, so a key counts as handled
// only if its intent climbs out of the editor to that scope.
TEST_F(WiredEditorTest, EachShortcutReachesItsIntentThroughTheScopeAroundTheEditor) {
    open(Delta().insert(QStringLiteral("abc\n")), rich_content::buildEditableQuillEditorWiring(),
         {});
    std::vector<rich_text::Intent> reached;
    rich_text::Actions recorders;
    // Each handler keeps its own copy of the intent, since the loop's reference is gone by the
    // time a key is pressed, while `reached` is shared by all of them.
    for (const rich_text::Intent &intent :
         {rich_text::intents::copy, rich_text::intents::paste, rich_text::intents::cut,
          rich_text::intents::selectAll, InsertTodoIntent::intent})
        recorders[intent] = [&reached, intent](rich_text::Editor &) { reached.push_back(intent); };
    rich_text::installActions(window.get(), recorders);

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        rich_text::Intent intent;
    } cases[] = {
        {Qt::Key_C, Qt::ControlModifier, rich_text::intents::copy},
        {Qt::Key_C, Qt::MetaModifier, rich_text::intents::copy},
        {Qt::Key_V, Qt::ControlModifier, rich_text::intents::paste},
        {Qt::Key_V, Qt::MetaModifier, rich_text::intents::paste},
        {Qt::Key_X, Qt::ControlModifier, rich_text::intents::cut},
        {Qt::Key_X, Qt::MetaModifier, rich_text::intents::cut},
        {Qt::Key_A, Qt::ControlModifier, rich_text::intents::selectAll},
        {Qt::Key_A, Qt::MetaModifier, rich_text::intents::selectAll},
        {Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, InsertTodoIntent::intent},
        {Qt::Key_T, Qt::MetaModifier | Qt::ShiftModifier, InsertTodoIntent::intent},
        // Num Lock (the keypad flag) is ignored.
        {Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier,
         InsertTodoIntent::intent},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QKeySequence(QKeyCombination(c.modifiers, c.key)).toString().toStdString());
        // Clearing first makes the comparison exact: one press must give one intent, so a key
        // handled twice fails as well.
        reached.clear();
        key(c.key, c.modifiers);
        EXPECT_EQ(reached, std::vector<rich_text::Intent>{c.intent});
    }
    // The recorders edit nothing, so an unchanged text shows that no press was also typed in or
    // acted on by the editor itself.
    EXPECT_EQ(controller->document(), Delta().insert(QStringLiteral("abc\n")));
}

TEST_F(WiredEditorTest, TheToDoKeysDoNothingWithoutAScopeThatAnswersThem) {
    const Delta document = Delta().insert(QStringLiteral("abc\n"));
    // The loop holds the two build functions, not their results, and each pass opens a new window
    // for its own wiring.
    for (const auto wiring : {&rich_content::buildEditableQuillEditorWiring,
                              &rich_content::buildReadonlyCopyFixQuillEditorWiring}) {
        open(document, wiring(), {});
        // A scope does exist around the editor, but it answers only copy, so the to-do intent is
        // raised and finds no handler.
        rich_text::installActions(window.get(), {{rich_text::intents::copy, [](auto &) {}}});
        for (const auto modifiers :
             {Qt::ControlModifier | Qt::ShiftModifier, Qt::MetaModifier | Qt::ShiftModifier})
            key(Qt::Key_T, modifiers);
        // A leaked key would show here: a typed "T" would turn "abc" into "aTbc" and move the
        // caret from 1 to 2.
        EXPECT_EQ(controller->document(), document);
        EXPECT_EQ(controller->selection(), rich_text::TextSelection::collapsed(1));
    }
}

TEST_F(WiredEditorTest, AFontValueIsDrawnInTheFamilyAndFallbacksOfTheSharedStyleBuilder) {
    const Json font = "KaiTi";
    open(Delta().insert(QStringLiteral("楷书"), Json{{"font", font}}).insert(QStringLiteral("\n")),
         rich_content::bareQuillEditorWiring(), {});
    // The expected families come from the builder itself, so the test holds for whatever family it
    // picks where the test runs.
    const auto style = rich_content::quillFontStyleBuilder("font", font);
    ASSERT_TRUE(style);
    QTextCursor cursor(editor->textEdit()->document());
    // A cursor reports the format of the character before it, so position 1 reads the first of the
    // two styled characters.
    cursor.setPosition(1);
    // The family and its fallbacks form one list with the family in front, which is the order Qt
    // tries them in.
    EXPECT_EQ(cursor.charFormat().fontFamilies().toStringList(),
              QStringList{style->family} + style->fallbacks);
}

}  // namespace
