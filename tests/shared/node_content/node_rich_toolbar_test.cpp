// The node rich toolbar on a real controller and editor: which buttons each caller's flags give,
// the formatting-only toolbar without insertions, every button reaching its change of the
// document or its dialog, the proposition drawer, the scan of inserted propositions and the
// insertion at the selection, and the pointer-down hook.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/node_content/toolbar/toolbar_controls.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/toolbar/special_character_buttons.h"
#include "shared/solution_flow/proposition_content_renderer.h"
#include "toolbar_fixture.h"

#include <QLabel>
#include <QLineEdit>

namespace node_content_test {
namespace {

using node_content::NodeRichToolbar;
using node_content::NodeRichToolbarOptions;

// Drives the node toolbar with real mouse clicks and checks the outcome in the controller's
// document, in the button states and in the open overlays. The fixture's mount puts a toolbar and
// an editor over one shared controller, select sets the range a button acts on, press clicks and
// lets pending events run, and attributesAt reads back what was written. Menu and dialog steps
// depend on order: the toolbar button must be pressed first, because overlayButton looks only in
// the overlay opened last. The scan tests at the end need no widgets and call the toolbar's detail
// functions on controllers of their own.
delta::Json propositionEmbed(const delta::Json &value) {
    return delta::Json{{"proposition", value}};
}

// The proposition ids embedded in the document, in order.
QStringList embeddedIds(const rich_text::Controller &controller) {
    QStringList ids;
    // Duplicates are kept, so a proposition inserted twice gives its id twice. The embed's value
    // must be JSON text with a string id; an object or a numeric id would throw here, unlike in
    // the toolbar's own scan.
    for (const delta::Op &op : controller.document().ops())
        if (op.isEmbed() && op.embedType() == "proposition") {
            const auto data =
                delta::Json::parse(op.embed.get().at("proposition").get<std::string>());
            ids.push_back(QString::fromStdString(data.at("id").get<std::string>()));
        }
    return ids;
}

// Holds the one controller that the mounted toolbars and editors work on, with the helpers that
// click and read back. A test may mount more than once: the window, page and controller are
// reused, while the document starts afresh.
class NodeRichToolbarTest : public ToolbarFixture {
protected:
    // A toolbar over an editor on the home page, "Hello world" in the document.
    NodeRichToolbar *mount(NodeRichToolbarOptions options = {}) {
        // A second mount in the same test keeps the window that is already there.
        if (!window)
            showWindow(ui::Brightness::light, {900, 640});
        // The text is 11 characters and a newline, 12 in all. Line formats sit on the newline, so
        // the tests read inline attributes at offset 0 and line attributes at offset 11.
        controller.setDocument(delta::Delta().insert(QStringLiteral("Hello world\n")));
        // A later mount appends to the layout of the first, as a widget can have only one layout.
        // The earlier editor stays on the page; a test that wants the old toolbar gone deletes it
        // itself.
        auto *column =
            page->layout() ? static_cast<QVBoxLayout *>(page->layout()) : new QVBoxLayout(page);
        // Empty lists are filled with the shared ones, so a test names only the options it is
        // about.
        if (options.fontSizeItems.empty())
            options.fontSizeItems = rich_content::buildQuillFontSizeItems();
        if (options.fontFamilies.empty())
            options.fontFamilies = node_content::nodeRichToolbarFontFamilies();
        // The page owns the toolbar through Qt parenting, though a test may delete it early, which
        // also takes it off the page.
        auto *toolbar = new NodeRichToolbar(&controller, std::move(options), page);
        column->addWidget(toolbar);
        editor = new rich_text::Editor(&controller, {}, page);
        column->addWidget(editor);
        page->show();
        test_support::drainEvents();
        return toolbar;
    }

    // The first offset is where the selection starts and the second where it ends; neither is
    // checked against the document's length.
    void select(qsizetype from, qsizetype to) { controller.updateSelection({from, to}); }

    // The fatal assertions here leave only this helper, not the calling test, which goes on after
    // a null control. A caller that goes on to use the control must assert on it itself.
    static void press(QWidget *control) {
        ASSERT_NE(control, nullptr);
        auto *button = qobject_cast<QAbstractButton *>(control);
        // A control can be a wrapper around its button, as with the symbol control or a swatch
        // lookup typed as a plain widget; then the first button found inside it takes the click.
        if (!button)
            button = control->findChild<QAbstractButton *>();
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        // Popovers opening or closing and deletions posted by the click are handled before the
        // caller looks at the result.
        test_support::drainEvents();
    }

    // The button of the open popover (or dialog) with that text.
    QAbstractButton *overlayButton(const QString &text) const {
        // The last overlay in the list is taken as the open one, so buttons of overlays below it
        // are not found. With no overlay or no matching text the result is null, which press
        // reports as a failure.
        const auto open = ui::Overlay::openOverlays(window.get());
        if (open.isEmpty())
            return nullptr;
        for (auto *button : open.last()->findChildren<ui::Button *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    // Finds the op covering the offset by adding up lengths. With "Hello" bold the ops are 5 and 7
    // long: offset 11 is not below 5, but is below 5 + 7, so the second op's attributes come back.
    // An offset at or past the end gives a JSON null. An op without formatting may not give an
    // object either, hence the is_object checks in the tests.
    delta::Json attributesAt(qsizetype offset) const {
        qsizetype at = 0;
        for (const delta::Op &op : controller.document().ops()) {
            if (offset < at + op.length())
                return op.attributes.get();
            at += op.length();
        }
        return nullptr;
    }

    // Toolbars and editors are given its address, so it has to stay alive as long as they are
    // used.
    rich_text::Controller controller;
    // The editor of the latest mount, owned by the page; a new mount overwrites the pointer
    // without deleting the earlier editor.
    rich_text::Editor *editor = nullptr;
};

TEST_F(NodeRichToolbarTest, ButtonsFollowTheCallersFlags) {
    struct Row {
        const char *caller;
        bool compact;
        bool withFlow;
        int propositions;
    };
    const Row rows[] = {
        {"problem editor with a flow", false, true, 0},
        {"detached toolbar", false, false, 0},
        {"solution-flow editor, one proposition", true, false, 1},
        {"solution-flow editor, no propositions", true, false, 0},
    };
    // The names are compared as an ordered list, so moving a button within the toolbar fails the
    // test just as removing one does.
    const QStringList standard{
        "undo",         "redo",       "font",        "size",        "bold",        "italic",
        "underline",    "strike",     "code",        "subscript",   "superscript", "small",
        "color",        "background", "clearFormat", "alignLeft",   "alignCenter", "alignRight",
        "alignJustify", "lineHeight", "header",      "orderedList", "bulletList",  "checkList",
        "codeBlock",    "blockquote", "indentMore",  "indentLess",  "link",        "search",
        "todo",         "formula",    "symbol",      "image",       "video"};
    showWindow(ui::Brightness::light, {900, 640});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.caller);
        NodeRichToolbarOptions options;
        options.fontSizeItems = rich_content::buildQuillFontSizeItems();
        options.fontFamilies = node_content::nodeRichToolbarFontFamilies();
        options.compactMediaButtons = options.compactSpacing = options.compactInsertButtons =
            row.compact;
        if (row.withFlow)
            options.onOpenSolutionFlow = [] {};
        for (int index = 0; index < row.propositions; ++index)
            options.propositions.push_back(propositionNamed(QString::number(index), "p"));
        // This toolbar has no parent and no editor beside it; it is destroyed at the end of the
        // row, so nothing carries over to the next one.
        NodeRichToolbar toolbar(&controller, options);

        QStringList expected = standard;
        // The optional controls come after the standard ones, the solution flow before the
        // propositions, and each appears only when its callback or its list is given.
        if (row.withFlow)
            expected.push_back("solutionFlow");
        if (row.propositions > 0)
            expected.push_back("propositions");
        EXPECT_EQ(toolbar.controlNames(), expected);
        // The count is the same in every row, so the optional buttons bring no divider of their
        // own.
        EXPECT_EQ(toolbar.dividers().size(), 6);
        EXPECT_EQ(toolbar.bar()->spacing(), row.compact ? 2 : 4);
        EXPECT_TRUE(toolbar.bar()->isCentred());

        auto *image =
            qobject_cast<node_content::detail::MediaActionButton *>(toolbar.control("image"));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->isCompact(), row.compact);
        EXPECT_EQ(image->text(), row.compact ? QString() : QStringLiteral("插入图片"));
        auto *todo =
            qobject_cast<node_content::detail::MediaActionButton *>(toolbar.control("todo"));
        EXPECT_EQ(todo->text(), row.compact ? QString() : QStringLiteral("待办"));
        // The two modes use different classes for the formula control. This check and the next
        // together show that exactly the class for the row's mode was built.
        EXPECT_EQ(qobject_cast<node_content::detail::FormulaIconButton *>(
                      toolbar.control("formula")) != nullptr,
                  row.compact);
        EXPECT_EQ(qobject_cast<math_input::MathToolbarButton *>(toolbar.control("formula")) !=
                      nullptr,
                  !row.compact);
        auto *symbol = qobject_cast<rich_content::QuillSpecialCharacterPortalButton *>(
            toolbar.control("symbol"));
        ASSERT_NE(symbol, nullptr);
        // The compact form hides the label by a flag and keeps its text in the options, which is
        // why the label below is expected in both modes.
        EXPECT_EQ(symbol->options().iconOnly, row.compact);
        EXPECT_EQ(symbol->options().label, QStringLiteral("符号"));
        EXPECT_EQ(static_cast<ui::Button *>(toolbar.control("font"))->text(),
                  QStringLiteral("默认"));
        EXPECT_EQ(static_cast<ui::Button *>(toolbar.control("size"))->text(),
                  QStringLiteral("正文"));
        // The drawer is not built together with the toolbar, even when propositions are given; it
        // comes into being when its toggle is pressed.
        EXPECT_EQ(toolbar.propositionDrawer(), nullptr);
    }
    // Each pair is the label shown in the menu and the value behind it. The first one's value
    // stands for removing the font, so picking it leaves no font attribute.
    const auto families = node_content::nodeRichToolbarFontFamilies();
    ASSERT_EQ(families.size(), 6u);
    EXPECT_EQ(families[0], std::pair(QStringLiteral("默认"), QStringLiteral("Clear")));
    EXPECT_EQ(families[1],
              std::pair(QStringLiteral("黑体（微软雅黑）"), QStringLiteral("Microsoft YaHei")));
    EXPECT_EQ(families[5], std::pair(QStringLiteral("等宽"), QStringLiteral("Consolas")));
}

TEST_F(NodeRichToolbarTest, WithoutInsertButtonsOnlyTheFormattingAndItsMenusRemain) {
    NodeRichToolbarOptions options;
    options.insertButtons = false;
    // Asked for, and still left out.
    options.onOpenSolutionFlow = [] {};
    options.onInsertImage = [](rich_text::Controller *) {};
    options.propositions = {propositionNamed("a", "甲")};
    NodeRichToolbar *toolbar = mount(options);

    const QStringList formatting{
        "undo",         "redo",       "font",        "size",        "bold",        "italic",
        "underline",    "strike",     "code",        "subscript",   "superscript", "small",
        "color",        "background", "clearFormat", "alignLeft",   "alignCenter", "alignRight",
        "alignJustify", "lineHeight", "header",      "orderedList", "bulletList",  "checkList",
        "codeBlock",    "blockquote", "indentMore",  "indentLess",  "link",        "search"};
    EXPECT_EQ(toolbar->controlNames(), formatting);
    for (const char *insertion :
         {"todo", "formula", "symbol", "image", "video", "solutionFlow", "propositions"})
        EXPECT_EQ(toolbar->control(insertion), nullptr) << insertion;
    // Looking up the types as well as the names shows that the insertion widgets were not built at
    // all, rather than built and left out of the name list.
    EXPECT_TRUE(toolbar->findChildren<node_content::detail::MediaActionButton *>().isEmpty());
    EXPECT_TRUE(toolbar->findChildren<math_input::MathToolbarButton *>().isEmpty());
    EXPECT_TRUE(
        toolbar->findChildren<rich_content::QuillSpecialCharacterPortalButton *>().isEmpty());
    // Dividers only between groups: none after the last.
    EXPECT_EQ(toolbar->dividers().size(), 5);
    // The last item of the bar has to be the last button, which a trailing divider would break.
    EXPECT_EQ(toolbar->bar()->itemAt(toolbar->bar()->count() - 1)->widget(),
              toolbar->control("search"));

    // The two menus: the six families and the shared sizes, under their default labels.
    const auto menuTexts = [&] {
        // The overlay is looked up at each call, so the same lambda reads the font menu first and
        // the size menu later.
        QStringList texts;
        for (auto *button :
             ui::Overlay::openOverlays(window.get()).last()->findChildren<ui::Button *>())
            texts.push_back(button->text());
        return texts;
    };
    EXPECT_EQ(static_cast<ui::Button *>(toolbar->control("font"))->text(), QStringLiteral("默认"));
    EXPECT_EQ(static_cast<ui::Button *>(toolbar->control("size"))->text(), QStringLiteral("正文"));
    // The range stays selected through both menus, so the font and the size both land on "Hello",
    // read at offset 0.
    select(0, 5);
    press(toolbar->control("font"));
    EXPECT_EQ(menuTexts(),
              (QStringList{"默认", "黑体（微软雅黑）", "宋体", "楷体", "仿宋", "等宽"}));
    press(overlayButton(QStringLiteral("楷体")));
    EXPECT_EQ(attributesAt(0).at("font"), "KaiTi");
    press(toolbar->control("size"));
    QStringList sizes;
    // The expected labels come from the same list that mount passes in, so the menu has to show
    // every size in that order.
    for (const auto &[label, value] : rich_content::buildQuillFontSizeItems())
        sizes.push_back(label);
    EXPECT_EQ(menuTexts(), sizes);
    press(overlayButton(QStringLiteral("标题（小一 / 24）")));
    EXPECT_EQ(attributesAt(0).at("size"), "large");

    // Other default labels show until a font or size is set, and again once it is cleared.
    delete toolbar;
    options.fontDefaultLabel = QStringLiteral("字体");
    options.fontSizeDefaultLabel = QStringLiteral("字号");
    toolbar = mount(options);
    EXPECT_EQ(static_cast<ui::Button *>(toolbar->control("font"))->text(), QStringLiteral("字体"));
    EXPECT_EQ(static_cast<ui::Button *>(toolbar->control("size"))->text(), QStringLiteral("字号"));
    select(0, 5);
    press(toolbar->control("font"));
    press(overlayButton(QStringLiteral("宋体")));
    EXPECT_EQ(static_cast<ui::Button *>(toolbar->control("font"))->text(), QStringLiteral("宋体"));
    // Choosing a font left "Hello" selected, so clearing acts on that text and the label falls
    // back to the caller's default, not to the built-in one.
    press(toolbar->control("clearFormat"));
    EXPECT_EQ(static_cast<ui::Button *>(toolbar->control("font"))->text(), QStringLiteral("字体"));
    EXPECT_EQ(static_cast<ui::Button *>(toolbar->control("size"))->text(), QStringLiteral("字号"));
}

TEST_F(NodeRichToolbarTest, ToggleButtonsFormatTheSelectionAndShowWhatIsSet) {
    NodeRichToolbar *toolbar = mount();
    // The line flag tells where the attribute is stored: on the paragraph's newline at offset 11
    // when true, on the selected text at offset 0 when false.
    struct Row {
        const char *control;
        const char *key;
        delta::Json value;
        bool line;
    };
    const Row rows[] = {
        {"bold", "bold", true, false},
        {"italic", "italic", true, false},
        {"underline", "underline", true, false},
        {"strike", "strike", true, false},
        {"code", "code", true, false},
        {"subscript", "script", "sub", false},
        {"superscript", "script", "super", false},
        {"small", "small", true, false},
        {"alignCenter", "align", "center", true},
        {"alignRight", "align", "right", true},
        {"alignJustify", "align", "justify", true},
        {"orderedList", "list", "ordered", true},
        {"bulletList", "list", "bullet", true},
        {"checkList", "list", "unchecked", true},
        {"codeBlock", "code-block", true, true},
        {"blockquote", "blockquote", true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.control);
        select(0, 5);
        press(toolbar->control(row.control));
        const delta::Json set = attributesAt(row.line ? 11 : 0);
        // Without an object the lookup of the key below would throw, so the test stops here and
        // prints what it found.
        ASSERT_TRUE(set.is_object()) << set.dump();
        EXPECT_TRUE(delta::sameJson(set.at(row.key), row.value)) << set.dump();
        // A button shows that its format is set at the selection by its variant: primary when set,
        // ghost when not.
        EXPECT_EQ(static_cast<ui::Button *>(toolbar->control(row.control))->variant(),
                  ui::ButtonVariant::primary);
        // Pressed again, the attribute goes.
        press(toolbar->control(row.control));
        const delta::Json after = attributesAt(row.line ? 11 : 0);
        // The key has to be gone, not stored as false or null; the attributes may then be absent
        // altogether.
        EXPECT_TRUE(!after.is_object() || !after.contains(row.key)) << after.dump();
        EXPECT_EQ(static_cast<ui::Button *>(toolbar->control(row.control))->variant(),
                  ui::ButtonVariant::ghost);
    }
    // Left alignment is the default and writes none.
    select(0, 5);
    press(toolbar->control("alignCenter"));
    press(toolbar->control("alignLeft"));
    const delta::Json line = attributesAt(11);
    EXPECT_TRUE(!line.is_object() || !line.contains("align"));

    // Undo and redo go through the controller's history.
    const delta::Delta before = controller.document();
    press(toolbar->control("bold"));
    // If bold had changed nothing, the comparison after the undo would pass without proving
    // anything, so the test stops here.
    ASSERT_NE(controller.document(), before);
    press(toolbar->control("undo"));
    EXPECT_EQ(controller.document(), before);
    EXPECT_TRUE(toolbar->control("redo")->isEnabled());
    press(toolbar->control("redo"));
    EXPECT_TRUE(attributesAt(0).contains("bold"));
}

TEST_F(NodeRichToolbarTest, MenusIndentsColoursLinksAndClearing) {
    NodeRichToolbar *toolbar = mount();
    select(0, 5);
    press(toolbar->control("font"));
    press(overlayButton(QStringLiteral("宋体")));
    EXPECT_EQ(attributesAt(0).at("font"), "SimSun");
    EXPECT_EQ(static_cast<ui::Button *>(toolbar->control("font"))->text(), QStringLiteral("宋体"));
    press(toolbar->control("font"));
    press(overlayButton(QStringLiteral("默认")));
    // The font was the only attribute on this text, so once it is removed there may be no
    // attributes object to ask.
    EXPECT_FALSE(attributesAt(0).is_object() && attributesAt(0).contains("font"));

    press(toolbar->control("size"));
    press(overlayButton(QStringLiteral("标题（小一 / 24）")));
    // The menu shows the label but the document stores the value behind it, here "large".
    EXPECT_EQ(attributesAt(0).at("size"), "large");
    EXPECT_EQ(static_cast<ui::Button *>(toolbar->control("size"))->text(),
              QStringLiteral("标题（小一 / 24）"));

    press(toolbar->control("header"));
    press(overlayButton(QStringLiteral("标题 2")));
    // A header belongs to the line, so it is found on the newline even though only "Hello" is
    // selected.
    EXPECT_EQ(attributesAt(11).at("header"), 2);
    press(toolbar->control("lineHeight"));
    press(overlayButton(QStringLiteral("1.5")));
    EXPECT_EQ(attributesAt(11).at("line-height"), 1.5);

    // The level goes up to 2, back to 1, and then the key is removed instead of being stored as 0.
    // The header and line height set above keep the attributes an object, so contains can be asked
    // directly.
    press(toolbar->control("indentMore"));
    press(toolbar->control("indentMore"));
    EXPECT_EQ(attributesAt(11).at("indent"), 2);
    press(toolbar->control("indentLess"));
    EXPECT_EQ(attributesAt(11).at("indent"), 1);
    press(toolbar->control("indentLess"));
    EXPECT_FALSE(attributesAt(11).contains("indent"));

    press(toolbar->control("color"));
    // A swatch has no text for overlayButton to match, so it is found by its object name, which
    // contains the colour.
    press(window->findChild<QWidget *>(QStringLiteral("swatch-#e60000")));
    EXPECT_EQ(attributesAt(0).at("color"), "#e60000");
    press(toolbar->control("background"));
    press(window->findChild<QWidget *>(QStringLiteral("swatch-#ffff00")));
    EXPECT_EQ(attributesAt(0).at("background"), "#ffff00");
    press(toolbar->control("background"));
    press(overlayButton(QStringLiteral("清除颜色")));
    // The size and colour set earlier are still on the text, so only the background key has to be
    // missing.
    EXPECT_FALSE(attributesAt(0).contains("background"));

    press(toolbar->control("link"));
    auto *field =
        window->findChild<QWidget *>(QStringLiteral("linkEditor"))->findChild<ui::TextField *>();
    field->setText(QStringLiteral("https://example.com"));
    // The text put in the field reaches the document when the dialog is confirmed.
    press(overlayButton(QStringLiteral("确定")));
    EXPECT_EQ(attributesAt(0).at("link"), "https://example.com");

    // A single press removes the inline formats of the selected text and also the line formats on
    // its newline, although the newline at 11 lies outside the selection.
    press(toolbar->control("clearFormat"));
    EXPECT_TRUE(!attributesAt(0).is_object() || attributesAt(0).empty()) << attributesAt(0).dump();
    EXPECT_TRUE(!attributesAt(11).is_object() || attributesAt(11).empty())
        << attributesAt(11).dump();

    // A link with nothing selected writes the address as linked text at the caret.
    select(11, 11);
    press(toolbar->control("link"));
    window->findChild<QWidget *>(QStringLiteral("linkEditor"))
        ->findChild<ui::TextField *>()
        ->setText(QStringLiteral("https://a.cn"));
    press(overlayButton(QStringLiteral("确定")));
    EXPECT_EQ(controller.document().plainText(), QStringLiteral("Hello worldhttps://a.cn\n"));
    // The inserted address begins at 11, so offset 12 is its second character, well within the
    // linked text.
    EXPECT_EQ(attributesAt(12).at("link"), "https://a.cn");
}

// A link of 100,000 characters kept in the text: its editor's field holds a bounded start, and
// "确定" untouched keeps the link whole.
TEST_F(NodeRichToolbarTest, ALongLinksEditorHoldsItsStartAndKeepsTheLinkWholeUntilEdited) {
    NodeRichToolbar *toolbar = mount();
    const QString link =
        QStringLiteral("https://example.com/download?token=") + QString(100'000, QLatin1Char('f'));
    // The document is replaced after mounting, so "Hello" carries the long link from the start and
    // the toolbar has to read it from the selection.
    controller.setDocument(delta::Delta()
                               .insert(QStringLiteral("Hello"), {{"link", link.toStdString()}})
                               .insert(QStringLiteral(" world\n")));
    select(0, 5);
    press(toolbar->control("link"));
    QLineEdit *field = window->findChild<QWidget *>(QStringLiteral("linkEditor"))
                           ->findChild<ui::TextField *>()
                           ->lineEdit();
    // The field may hold one character beyond the limit. That last character need not come from
    // the link, so the next check drops it before comparing the rest with the link's beginning.
    EXPECT_LE(field->text().size(), ui::labelTextLength + 1);
    EXPECT_TRUE(link.startsWith(field->text().chopped(1))) << "a start of the link";
    press(overlayButton(QStringLiteral("确定")));
    // Comparing inside EXPECT_TRUE keeps a failure message short; EXPECT_EQ would print both
    // strings of over 100,000 characters.
    EXPECT_TRUE(attributesAt(0).at("link") == link.toStdString()) << "the link kept whole";
}

TEST_F(NodeRichToolbarTest, SearchRunsInTheControllersEditorAndEndsWithThePanel) {
    NodeRichToolbar *toolbar = mount();
    controller.setDocument(delta::Delta().insert(QStringLiteral("ab ab ab\n")));
    press(toolbar->control("search"));
    auto *panel = window->findChild<QWidget *>(QStringLiteral("searchPanel"));
    ASSERT_NE(panel, nullptr);
    // Setting the text is enough to start the search, with no button pressed. The panel belongs to
    // the toolbar, but the matches are counted in the editor on the same controller.
    panel->findChild<ui::TextField *>()->setText(QStringLiteral("ab"));
    test_support::drainEvents();
    EXPECT_EQ(editor->searchMatchCount(), 3);
    // The label counts from one while searchCurrentIndex counts from zero, so "1 / 3" goes with
    // index 0 and the next match is index 1.
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("searchCount"))->text(),
              QStringLiteral("1 / 3"));
    press(overlayButton(QStringLiteral("下一个")));
    EXPECT_EQ(editor->searchCurrentIndex(), 1);
    press(overlayButton(QStringLiteral("上一个")));
    EXPECT_EQ(editor->searchCurrentIndex(), 0);
    // Closing the panel must also end the search in the editor, or its matches would remain after
    // the panel is gone.
    ui::Overlay::openOverlays(window.get()).last()->dismiss();
    test_support::drainEvents();
    EXPECT_EQ(editor->searchMatchCount(), 0);
}

TEST_F(NodeRichToolbarTest, SystemButtonsOpenTheirDialogsAndRunTheCallersActions) {
    QList<QString> calls;
    NodeRichToolbarOptions options;
    options.onInsertImage = [&](rich_text::Controller *given) {
        // The name is recorded with a question mark when the callback gets some other controller,
        // so one comparison of the list checks the order, the count and the argument.
        calls.push_back(given == &controller ? "image" : "image?");
    };
    options.onInsertVideo = [&](rich_text::Controller *given) {
        calls.push_back(given == &controller ? "video" : "video?");
    };
    options.onOpenSolutionFlow = [&] { calls.push_back("flow"); };
    NodeRichToolbar *toolbar = mount(options);
    press(toolbar->control("image"));
    press(toolbar->control("video"));
    press(toolbar->control("solutionFlow"));
    EXPECT_EQ(calls, (QList<QString>{"image", "video", "flow"}));

    // The open overlays are asked for anew at each call, since one dialog is dismissed before the
    // next opens and a kept pointer could outlive its dialog.
    const auto topOverlay = [&]() -> ui::Overlay * {
        const auto open = ui::Overlay::openOverlays(window.get());
        return open.isEmpty() ? nullptr : open.last();
    };
    press(toolbar->control("todo"));
    ASSERT_NE(qobject_cast<rich_content::TodoInputDialog *>(topOverlay()), nullptr);
    topOverlay()->dismiss();
    test_support::drainEvents();

    select(0, 0);
    press(toolbar->control("formula"));
    ASSERT_NE(qobject_cast<math_input::MathInputDialog *>(topOverlay()), nullptr);
    topOverlay()->dismiss();
    test_support::drainEvents();

    auto *symbol =
        qobject_cast<rich_content::QuillSpecialCharacterPortalButton *>(toolbar->control("symbol"));
    press(symbol);
    // The symbol panel is asked about through its own button instead of the overlay list, and is
    // closed again by the same toggle that opens it.
    EXPECT_TRUE(symbol->isPanelOpen());
    symbol->togglePanel();
    test_support::drainEvents();
}

TEST_F(NodeRichToolbarTest, TheCompactFormulaButtonEditsTheSelectedFormulaElseOpensANewOne) {
    NodeRichToolbarOptions options;
    options.compactInsertButtons = true;
    NodeRichToolbar *toolbar = mount(options);
    auto *formula =
        qobject_cast<node_content::detail::FormulaIconButton *>(toolbar->control("formula"));
    ASSERT_NE(formula, nullptr);
    const auto topDialogOf = [&]() -> math_input::MathInputDialog * {
        const auto open = ui::Overlay::openOverlays(window.get());
        return open.isEmpty() ? nullptr : qobject_cast<math_input::MathInputDialog *>(open.last());
    };
    select(0, 0);
    // The formula goes in at offset 0 and takes up one position, moving the text after it along.
    // Putting the caret back at 0 leaves the formula right behind the caret, which is enough for
    // the button to edit it.
    formulas::insertMathToEditor(controller, QStringLiteral("x^2"), std::nullopt);
    select(0, 0);
    press(formula);
    ASSERT_NE(topDialogOf(), nullptr);
    EXPECT_EQ(topDialogOf()->currentLatex(), QStringLiteral("x^2"));
    topDialogOf()->dismiss();
    test_support::drainEvents();
    // Offset 5 is in the middle of the text with no formula behind the caret, so the button takes
    // the other path and offers a new one.
    select(5, 5);
    press(formula);
    ASSERT_NE(topDialogOf(), nullptr);
    // A new formula: the dialog starts empty, not on the formula before the caret.
    EXPECT_NE(topDialogOf()->currentLatex(), QStringLiteral("x^2"));
    topDialogOf()->dismiss();
    test_support::drainEvents();
}

TEST_F(NodeRichToolbarTest, PointerDownAnywhereRunsTheHookAndThePressStillLands) {
    int downs = 0;
    NodeRichToolbarOptions options;
    options.onToolbarPointerDown = [&] { ++downs; };
    options.propositions = {propositionNamed("a", "甲"), propositionNamed("b", "乙")};
    NodeRichToolbar *toolbar = mount(options);
    select(0, 5);
    press(toolbar->control("bold"));
    // One press gives one call of the hook, and the bold format below shows that the hook did not
    // swallow the click.
    EXPECT_EQ(downs, 1);
    EXPECT_TRUE(attributesAt(0).contains("bold"));
    // The drawer's chips, made after the toolbar, are watched too.
    press(toolbar->control("propositions"));
    EXPECT_EQ(downs, 2);
    // A chip's object name ends in the text form of its proposition's id, so it can be found
    // without knowing its place in the drawer.
    auto *chip = toolbar->findChild<QWidget *>("proposition-chip-" + idText("a"));
    ASSERT_NE(chip, nullptr);
    press(chip);
    EXPECT_EQ(downs, 3);
    // A press on a divider, which passes on to the bar and the toolbar, counts once.
    QTest::mouseClick(toolbar->dividers().first(), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(downs, 4);
    // The chip was pressed once and the divider inserts nothing, so exactly one proposition is in
    // the document.
    EXPECT_EQ(embeddedIds(controller), QStringList{idText("a")});
}

TEST_F(NodeRichToolbarTest, TheDrawerOpensWithTheToggleAndInsertsItsPropositions) {
    NodeRichToolbarOptions single;
    single.propositions = {propositionNamed("only", "唯一命题")};
    NodeRichToolbar *one = mount(single);
    press(one->control("propositions"));
    ASSERT_TRUE(one->propositionDrawerOpen());
    auto *drawer = one->findChild<node_content::detail::PropositionDrawer *>();
    ASSERT_NE(drawer, nullptr);
    // With a single proposition the drawer offers no button for inserting the whole list; its own
    // chip already does that. The list of three below gets the button.
    EXPECT_EQ(drawer->insertAllButton(), nullptr);
    EXPECT_EQ(static_cast<ui::Button *>(one->control("propositions"))->variant(),
              ui::ButtonVariant::primary);
    press(one->control("propositions"));
    // The toolbar reports the drawer closed right after the press, while the widget itself need
    // only be gone once the events have been drained.
    EXPECT_FALSE(one->propositionDrawerOpen());
    test_support::drainEvents();
    EXPECT_EQ(one->findChild<node_content::detail::PropositionDrawer *>(), nullptr);
    EXPECT_EQ(static_cast<ui::Button *>(one->control("propositions"))->variant(),
              ui::ButtonVariant::ghost);
    // The first toolbar is removed before the second is mounted on the same page and controller.
    delete one;

    NodeRichToolbarOptions three;
    three.propositions = {propositionNamed("p1", "对称轴 x=1"), propositionNamed("p2", ""),
                          propositionNamed("p3", "开口向上")};
    NodeRichToolbar *toolbar = mount(three);
    press(toolbar->control("propositions"));
    drawer = toolbar->findChild<node_content::detail::PropositionDrawer *>();
    ASSERT_NE(drawer, nullptr);
    ASSERT_NE(drawer->insertAllButton(), nullptr);
    ASSERT_EQ(drawer->chips().size(), 3);
    // Chips follow the order of the options, so index 1 is the empty proposition, which gets a
    // chip with a placeholder instead of being skipped.
    EXPECT_EQ(drawer->chips()[1]->objectName(), "proposition-chip-" + idText("p2"));
    EXPECT_TRUE(drawer->chips()[1]->content()->isEmptyProposition());
    EXPECT_EQ(drawer->chips()[1]->content()->emptyLabel()->text(), QStringLiteral("（空命题）"));

    // A chip tapped twice inserts twice and stays marked.
    select(0, 0);
    // Every insertion adds the embed and a space and leaves the caret behind them, so a second
    // press at the then current caret at 2 puts its copy after the first.
    press(drawer->chips()[0]);
    EXPECT_TRUE(drawer->chips()[0]->isInserted());
    EXPECT_FALSE(drawer->chips()[2]->isInserted());
    press(drawer->chips()[0]);
    EXPECT_EQ(embeddedIds(controller), (QStringList{idText("p1"), idText("p1")}));
    EXPECT_TRUE(drawer->chips()[0]->isInserted());

    // "全量插入" in list order, each at the then current selection.
    controller.setDocument(delta::Delta().insert(QStringLiteral("x\n")));
    // The caret stands behind the "x", in front of the newline, so the propositions are added one
    // after another within the same line.
    select(1, 1);
    press(drawer->insertAllButton());
    EXPECT_EQ(embeddedIds(controller), (QStringList{idText("p1"), idText("p2"), idText("p3")}));
    // "x" and the newline make 2, and each of the three propositions adds an embed and a space, 3
    // × 2 = 6, for a length of 8.
    EXPECT_EQ(controller.document().length(), 2 + 6);
    for (auto *chip : drawer->chips())
        EXPECT_TRUE(chip->isInserted());
}

TEST(NodeRichToolbarScan, InsertedIdsAreTheTextFormOfEveryReadableId) {
    struct Row {
        const char *name;
        delta::Json embed;
        QSet<QString> ids;
    };
    // The value may be JSON text or an object, and a numeric id is turned into its text, so 42
    // gives "42". Text that can't be parsed, a null or missing id, and a list give an empty set,
    // not an error. An id under another embed's key isn't counted.
    const Row rows[] = {
        {"JSON text, text id", propositionEmbed(R"({"id":"abc"})"), {"abc"}},
        {"JSON text, numeric id", propositionEmbed(R"({"id":42,"text":"x"})"), {"42"}},
        {"an object", propositionEmbed(delta::Json{{"id", "obj"}}), {"obj"}},
        {"malformed text", propositionEmbed("{not json"), {}},
        {"null id", propositionEmbed(R"({"id":null})"), {}},
        {"no id", propositionEmbed(R"({"text":"x"})"), {}},
        {"a list", propositionEmbed(R"([1,2])"), {}},
        {"another embed", delta::Json{{"nodes", R"({"id":"n"})"}}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        rich_text::Controller controller(
            delta::Delta().insert("a").insertEmbed(row.embed).insert("\n"));
        // The result is a set, so it tells which propositions are in the document but not how
        // often or in what order.
        EXPECT_EQ(node_content::detail::_getInsertedPropositionIds(controller), row.ids);
    }
    // A malformed embed does not hide the readable ones around it.
    rich_text::Controller mixed(delta::Delta()
                                    .insertEmbed(propositionEmbed("{bad"))
                                    .insertEmbed(propositionEmbed(R"({"id":"ok"})"))
                                    .insert("\n"));
    EXPECT_EQ(node_content::detail::_getInsertedPropositionIds(mixed), QSet<QString>{"ok"});
}

TEST(NodeRichToolbarScan, InsertionReplacesTheSelectionAndAddsASpace) {
    struct Row {
        const char *name;
        rich_text::TextSelection selection;
        QString text;  // the embed shown as "P"
        qsizetype caret;
    };
    // "Hello world\n": 12 long.
    const Row rows[] = {
        {"five selected", {0, 5}, "P  world\n", 2},
        {"five selected backwards", {5, 0}, "P  world\n", 2},
        {"no selection", rich_text::TextSelection::none(), "Hello worldP \n", 13},
        {"a caret", rich_text::TextSelection::collapsed(6), "Hello P world\n", 8},
        {"half a selection", {-1, 3}, "Hello worldP \n", 13},
    };
    const auto proposed = propositionNamed("x", "命题");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        rich_text::Controller controller(delta::Delta().insert("Hello world\n"));
        controller.updateSelection(row.selection);
        node_content::detail::_insertPropositionAtSelection(controller, *proposed);
        QString shown;
        // An embed has no text of its own, so a "P" stands for it. It also takes one position in
        // the document, so offsets in this string match the caret's.
        for (const delta::Op &op : controller.document().ops())
            shown += op.isEmbed() ? QStringLiteral("P") : op.text;
        EXPECT_EQ(shown, row.text);
        EXPECT_EQ(controller.selection(), rich_text::TextSelection::collapsed(row.caret));
    }
    rich_text::Controller five(delta::Delta().insert("Hello world\n"));
    five.updateSelection({0, 5});
    node_content::detail::_insertPropositionAtSelection(five, *proposed);
    // Five characters are removed and two added, the embed and its space, so 12 becomes 9.
    EXPECT_EQ(five.length(), 12 - 3);
}

}  // namespace
}  // namespace node_content_test
