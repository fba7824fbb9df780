// The stem shown read-only beside the flow: both stored shapes, the bounded height, what cannot
// be read, formulas without the page's formula builder, a new text, and its looks.

#include "features/flow_editor/read_only_question_panel.h"
#include "flow_editor_fixture.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/plain_label.h"

#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>

#include <nlohmann/json.hpp>

#include <string>

namespace flow_editor_test {
namespace {

using flow_editor::detail::_ReadOnlyQuestionPanel;

// A builder that only has a key.
class StemChipBuilder : public rich_text::EmbedBuilder {
public:
    // The stems hold no embed with this key, so build() is not needed to draw them; the builder is
    // there to be found in the panel's list.
    std::string key() const override { return "chip"; }
    QString toPlainText(const rich_text::EmbedValue &) const override { return {}; }
    std::unique_ptr<rich_text::EmbedView> build(const rich_text::EmbedContext &) const override {
        return nullptr;
    }
};

// Writes the document in either stored shape: the bare list of operations, or an object with that
// list under "ops". The inner braces form a pair whose first part is a string, which the JSON
// library reads as an object with one key.
QString opsText(const delta::Delta &document, bool wrapped) {
    const nlohmann::ordered_json ops = document.toJson();
    const nlohmann::ordered_json json = wrapped ? nlohmann::ordered_json{{"ops", ops}} : ops;
    return QString::fromStdString(json.dump());
}

// Text, a formula and text again, so a test can tell whether the formula was kept in its place. It
// ends with a newline, as a document has to.
const delta::Delta shortStem = delta::Delta()
                                   .insert(QStringLiteral("已知 "))
                                   .insertEmbed(formulaEmbed("f(x)=x^2-2x", "t-1"))
                                   .insert(QStringLiteral("，求 f(x) 在 [0, 3] 上的最值。\n"));

// Thirty lines, well past the greatest height of the view, so the text must scroll.
delta::Delta tallStem() {
    delta::Delta document;
    for (int line = 1; line <= 30; ++line)
        document.insert(QStringLiteral("第 %1 行：题干的一部分。\n").arg(line));
    return document;
}

class ReadOnlyQuestionPanelTest : public FlowEditorWindow {
protected:
    // The first call makes the window and later ones add to the same column, so panels can be
    // compared side by side. A test that wants another size or brightness sets `column`
    // beforehand.
    _ReadOnlyQuestionPanel *addPanel(const QString &text, rich_text::EmbedBuilders builders = {}) {
        if (!column)
            column = showWindow(ui::Brightness::light, {560, 700});
        auto *panel = new _ReadOnlyQuestionPanel(text, std::move(builders));
        column->addWidget(panel);
        test_support::drainEvents();
        return panel;
    }
    // Null means no window yet, which is what addPanel() checks.
    QVBoxLayout *column = nullptr;
};

TEST_F(ReadOnlyQuestionPanelTest,
       ListAndOpsObjectShowTheSameStemAndFormulasDrawWithoutAGivenBuilder) {
    auto *list = addPanel(opsText(shortStem, false), {std::make_shared<StemChipBuilder>()});
    auto *object = addPanel(opsText(shortStem, true), {std::make_shared<StemChipBuilder>()});
    for (_ReadOnlyQuestionPanel *panel : {list, object}) {
        ASSERT_NE(panel->controller(), nullptr);
        EXPECT_EQ(panel->failureLabel(), nullptr);
        EXPECT_EQ(panel->controller()->document(), shortStem);
        EXPECT_TRUE(panel->controller()->isReadOnly());
        EXPECT_EQ(panel->controller()->selection(), rich_text::TextSelection::collapsed(0));
        // One builder was given and two are there: the panel has put the formula builder in front
        // of it.
        ASSERT_EQ(panel->embedBuilders().size(), 2u);
        EXPECT_EQ(panel->embedBuilders()[0]->key(), "math");
        // The formula builder writes a formula's marker; the unknown-embed builder would not.
        EXPECT_TRUE(panel->editor()
                        ->mirror()
                        .plainText(0, shortStem.length())
                        .contains(QStringLiteral("[[math:")));
    }
    // The two shapes hold the same document, so they must also lay out alike.
    EXPECT_EQ(list->editor()->height(), object->editor()->height());
}

TEST_F(ReadOnlyQuestionPanelTest, AShortStemTakesItsHeightAndATallOneScrollsInside240) {
    auto *shortPanel = addPanel(opsText(shortStem, false));
    auto *tallPanel = addPanel(opsText(tallStem(), false));
    EXPECT_LT(shortPanel->editor()->height(), 100);
    // A maximum of 0 means that there is nothing to scroll: the view has grown to fit the text.
    EXPECT_EQ(shortPanel->editor()->textEdit()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(tallPanel->editor()->height(), _ReadOnlyQuestionPanel::maxViewHeight);
    EXPECT_GT(tallPanel->editor()->textEdit()->verticalScrollBar()->maximum(), 0);
}

TEST_F(ReadOnlyQuestionPanelTest, AStemThatCannotBeReadShowsOnlyTheFailureText) {
    // Ways to be unreadable: no JSON, nothing at all, JSON that is no list or object, "ops" that
    // is no list, and an operation outside a list. The last two are well-formed deltas, but they
    // describe a change, and a document may hold just inserts.
    for (const char *text : {"不是 JSON", "", "42", R"({"ops": 3})", R"({"insert": "x\n"})",
                             R"([{"retain": 3}])", R"([{"delete": 1}])"}) {
        SCOPED_TRACE(text);
        auto *panel = addPanel(QString::fromUtf8(text));
        EXPECT_EQ(panel->controller(), nullptr);
        EXPECT_EQ(panel->editor(), nullptr);
        ASSERT_NE(panel->failureLabel(), nullptr);
        EXPECT_EQ(panel->failureLabel()->text(), QStringLiteral("题干内容解析失败"));
        // Deleting the panel also takes it out of the layout, so the failed panels do not pile up
        // in the column.
        delete panel;
    }
}

TEST_F(ReadOnlyQuestionPanelTest, ANewTextMakesANewControllerAndDisposesTheOld) {
    auto *panel = addPanel(opsText(shortStem, false));
    QPointer<rich_text::Controller> first = panel->controller();
    // Connected before any change, so a disposal at either step below is counted.
    QSignalSpy firstDisposed(first.data(), &rich_text::Controller::disposed);
    // The same text once more: the controller must stay, as replacing it would lose its state for
    // nothing.
    panel->setProblemContentDelta(opsText(shortStem, false));
    EXPECT_EQ(panel->controller(), first.data());
    EXPECT_EQ(firstDisposed.count(), 0);

    panel->setProblemContentDelta(opsText(tallStem(), true));
    EXPECT_EQ(firstDisposed.count(), 1);
    ASSERT_NE(panel->controller(), nullptr);
    EXPECT_EQ(panel->controller()->document(), tallStem());
    // The spy is an object of its own, so its count can still be read after the panel and its
    // controller are gone.
    QSignalSpy secondDisposed(panel->controller(), &rich_text::Controller::disposed);
    delete panel;
    EXPECT_EQ(secondDisposed.count(), 1);
}

TEST_F(ReadOnlyQuestionPanelTest, GalleryShortLongAndFailed) {
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        // Set here so that addPanel() uses this window and not the light one it would make itself.
        column = showWindow(brightness, {520, 460});
        addPanel(opsText(shortStem, true));
        addPanel(opsText(tallStem(), false));
        addPanel(QStringLiteral("not json"));
        column->addStretch();
        renderGallery(QStringLiteral("flow-read-only-question-panel"), brightness);
        // The column goes with the window, so the pointer is cleared right after it.
        window.reset();
        column = nullptr;
    }
}

}  // namespace
}  // namespace flow_editor_test
