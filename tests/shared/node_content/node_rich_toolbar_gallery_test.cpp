// The gallery of the rich toolbar, light and dark: full, compact with the proposition drawer
// open, and formatting only (the spectrum form's), each over an editor.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/solution_flow/proposition_embed.h"
#include "toolbar_fixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QPropertyAnimation>

namespace node_content_test {
namespace {

// Draws the toolbar in three layouts under both brightnesses and hands every settled page to the
// gallery renderer. For each brightness it shows a window and makes one controller, whose sentence
// embeds a proposition; each layout then gets a fresh page with a new toolbar and editor over that
// same controller. Where insertions are allowed, the proposition drawer is opened by a real click
// before drawing. The controller lives for one brightness only, so the page must be emptied before
// it goes out of scope.
class NodeRichToolbarGallery : public ToolbarFixture {
protected:
    void render(const QString &name, ui::Brightness brightness) {
        // A drawer caught in mid-slide would make the picture depend on timing, so running
        // animations are put at their end before the events are drained and the page is drawn.
        for (auto *slide : window->findChildren<QPropertyAnimation *>())
            slide->setCurrentTime(slide->duration());
        test_support::drainEvents();
        renderGallery(name, brightness);
    }
};

TEST_F(NodeRichToolbarGallery, FullCompactAndFormattingOnlyLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    // The three texts give the drawer a short chip, an empty one and a long one.
    const auto p1 = propositionNamed("p1", QStringLiteral("二次函数的对称轴为 x = -b/(2a)"));
    const auto p2 = propositionNamed("p2", QString());
    const auto p3 =
        propositionNamed("p3", QStringLiteral("开口向上时，顶点处取得最小值，且该最小值等于 "
                                              "(4ac - b²)/(4a)，可用于求解区间最值问题"));
    enum class Kind { full, compact, formattingOnly };
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        SCOPED_TRACE(int(brightness));
        showWindow(brightness, {720, 460});
        rich_text::Controller controller(
            delta::Delta()
                .insert(QStringLiteral("已知函数 "))
                .insertEmbed(solution_flow::PropositionBlockEmbed::fromProposition(*p1))
                .insert(QStringLiteral(" 求最值。\n")));
        // The text before the embed is five characters long, four plus a space, so offset 5 puts
        // the caret directly in front of the proposition.
        controller.updateSelection(rich_text::TextSelection::collapsed(5));
        for (const Kind kind : {Kind::full, Kind::compact, Kind::formattingOnly}) {
            QVBoxLayout *column = freshPage();
            node_content::NodeRichToolbarOptions options;
            options.fontSizeItems = rich_content::buildQuillFontSizeItems();
            options.fontFamilies = node_content::nodeRichToolbarFontFamilies();
            const bool compact = kind == Kind::compact;
            options.compactMediaButtons = options.compactSpacing = options.compactInsertButtons =
                compact;
            if (kind == Kind::full)
                options.onOpenSolutionFlow = [] {};
            options.propositions = {p1, p2, p3};
            // The propositions are passed in every layout, but with this off no control is made
            // for them, which is why the click further down is skipped for formatting only.
            options.insertButtons = kind != Kind::formattingOnly;
            auto *toolbar = new node_content::NodeRichToolbar(&controller, options);
            column->addWidget(toolbar);
            rich_text::EditorConfig config;
            config.embedBuilders = {
                std::make_shared<solution_flow::PropositionEmbedBuilder>(nullptr, nullptr)};
            column->addWidget(new rich_text::Editor(&controller, config), 1);
            test_support::drainEvents();
            if (kind != Kind::formattingOnly) {
                QTest::mouseClick(static_cast<QAbstractButton *>(
                                      toolbar->control(QStringLiteral("propositions"))),
                                  Qt::LeftButton);
                test_support::drainEvents();
                ASSERT_TRUE(toolbar->propositionDrawerOpen());
            }
            render(kind == Kind::full      ? QStringLiteral("node_rich_toolbar_full")
                   : kind == Kind::compact ? QStringLiteral("node_rich_toolbar_compact")
                                           : QStringLiteral("node_rich_toolbar_formatting_only"),
                   brightness);
        }
        // The views on the page use the controller: they go first.
        freshPage();
        test_support::drainEvents();
    }
}

}  // namespace
}  // namespace node_content_test
