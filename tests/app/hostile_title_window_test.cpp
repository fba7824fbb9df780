// Node titles that draw almost nothing yet cost seconds to shape (one letter under 100,000
// combining accents, 100,000 zero-width joiners, 100,000 right-to-left overrides), through the
// program's own window against the fake server: the author signs in, opens his spectrum from his
// list, and the map draws each title as a bounded start while a tap on the node still opens its
// sheet and Escape closes it.

#include "author_window_fixture.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/node_sheet.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/plain_label.h"
#include "map_walk_steps.h"
#include "shared/node_content/embeds/node_preview_chip.h"
#include "support/painted_text.h"

#include <algorithm>

namespace {

using test_support::waitUntil;

const QUuid kHostileRootId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c701"));
const QUuid kOneGraphemeId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c702"));
const QUuid kJoinersId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c703"));
const QUuid kOverridesId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c704"));

// What shows of the one grapheme: the letter and the first few accents.
const QString kShownGrapheme =
    QStringLiteral("a") + QString(QChar(0x0301)).repeated(ui::zeroWidthRunLength);

// A node titled as the title editor writes titles: a title delta of the text.
std::shared_ptr<protocol::ServerNode> titledNode(const QUuid &id, const QString &text) {
    auto node = app_test::serverNode(id, "");
    node->title = rich_text::plainTextToTitleDelta(text);
    return node;
}

// The author's spectrum 7: an ordinary root over the three hostile titles.
std::shared_ptr<protocol::EditSpectrum> hostileSpectrum() {
    return app_test::authorsSpectrum(
        7, QStringLiteral("粘贴的标题"),
        {app_test::serverNode(kHostileRootId, "导数的定义",
                              {kOneGraphemeId, kJoinersId, kOverridesId}),
         titledNode(kOneGraphemeId, QStringLiteral("a") + QString(QChar(0x0301)).repeated(100'000)),
         titledNode(kJoinersId, QString(QChar(0x200D)).repeated(100'000)),
         titledNode(kOverridesId, QString(QChar(0x202E)).repeated(100'000))},
        {kHostileRootId});
}

class HostileTitleWindowTest : public app_test::AuthorWindowTest {
protected:
    HostileTitleWindowTest()
        : AuthorWindowTest(
              QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9dc701")),
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c710")),
              hostileSpectrum()) {}
};

TEST_F(HostileTitleWindowTest, TheMapDrawsBoundedTitlesAndATapStillOpensTheNodeSheet) {
    // Narrow: the editing page alone, where a tap on a node opens its sheet.
    ASSERT_NO_FATAL_FAILURE(launch(QSize(900, 700)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
    mindmap_editor::EditMindMapView *view = app_test::awaitMapWithNode(window(), kOverridesId);
    ASSERT_NE(view, nullptr);
    mindmap::MindmapView *map = view->mapView();
    for (const QUuid &id : {kOneGraphemeId, kJoinersId, kOverridesId})
        ASSERT_GE(map->rowOf(id), 0);

    // Every chip's title is drawn as a short start: the letter keeps its first accents.
    const QStringList painted = test_support::paintedTexts(map);
    ASSERT_TRUE(painted.contains(QStringLiteral("导数的定义"))) << painted.join(u'|').toStdString();
    for (const QString &text : painted)
        EXPECT_LE(text.size(), 64) << text.size();
    EXPECT_TRUE(std::any_of(painted.begin(), painted.end(),
                            [](const QString &text) { return text.startsWith(kShownGrapheme); }));

    // The page answers: a tap on the grapheme's chip opens its sheet, Escape closes it.
    app_test::tapNodeChip(map, kOneGraphemeId);
    mindmap_editor::NodeSheetContent *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        ui::Overlay *top = topOverlay();
        sheet = top ? top->findChild<mindmap_editor::NodeSheetContent *>() : nullptr;
        return sheet && sheet->isVisible() && !sheet->tiles().isEmpty();
    })) << "the node's sheet";
    test_support::finishAnimations(topOverlay());
    // The sheet's chip names the node by the same start.
    ASSERT_NE(sheet->previewChip(), nullptr);
    const QStringList named = test_support::paintedTexts(sheet->previewChip());
    EXPECT_TRUE(std::any_of(named.begin(), named.end(), [](const QString &text) {
        return text.startsWith(kShownGrapheme);
    })) << named.join(u'|').toStdString();
    for (const QString &text : named)
        EXPECT_LE(text.size(), 64) << text.size();
    ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_Escape));
    EXPECT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window()).isEmpty(); }))
        << "the sheet closes";
}

}  // namespace
