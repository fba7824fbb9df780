// The learner's read-only views as the author meets them, in the program's own window against
// the fake server: signed in on the login page, his list opened from the home, a spectrum opened
// from its card, rollback mode turned on with its button and the section node tapped on the map.
// Its snapshot shows the introduction through the learner's views: the formula, the picture
// (whose click opens the zoom page, not the author's image actions) and the node chip, inert.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/mindmap_editor/widgets/rollback/snapshot_diff_page.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/math_payload.h"
#include "lib/ui/buttons.h"
#include "map_walk_steps.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/node_content/viewer/quill_content_view.h"
#include "shared/rich_content/image_zoom_page.h"
#include "widgets/shared/app_controls.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace viewer_content_window_test {
namespace {

using test_support::waitUntil;

const QUuid authUserId = QUuid::fromString(QStringLiteral("7a2d3f1b-1e5c-4c9f-8d40-3a6f2c0e8f71"));
const QUuid sectionId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000f01"));
const QUuid childId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000f02"));

QByteArray viewerPicturePng() {
    QImage image(QSize(200, 100), QImage::Format_RGB32);
    image.fill(QColor("#f59e0b"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The introduction: a formula, a picture from the fake server, a reference to the child node.
QString introduction(const QString &pictureUrl) {
    delta::Json chip = delta::Json::object();
    chip["nodes"] = delta::Json{
        {"id", childId.toString(QUuid::WithoutBraces).toStdString()},
        {"title",
         "切线斜率"}}.dump();
    delta::Delta body;
    body.insert(QStringLiteral("导数："))
        .insertEmbed(rich_text::buildLegacySafeMathInsert("f'(x)", std::nullopt, "e1"))
        .insert(QStringLiteral("\n"))
        .insertEmbed(delta::Json{{"image", pictureUrl.toStdString()}},
                     delta::Json{{"width", "200"}, {"height", "100"}})
        .insert(QStringLiteral("\n见："))
        .insertEmbed(delta::Json{{"custom", chip.dump()}})
        .insert(QStringLiteral("\n"));
    return QString::fromStdString(body.toJsonText());
}

class ViewerContentWindowTest : public app_test::AuthorWindowTest {
protected:
    ViewerContentWindowTest()
        : AuthorWindowTest(authUserId, QUuid::fromString(QStringLiteral(
                                           "00000000-0000-4000-8000-00000000af01"))) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        server.replyOnPath("/picture.png", {.body = viewerPicturePng()});
        auto section = app_test::serverNode(sectionId, "导数的定义", {childId});
        section->kind = protocol::ServerNodeKind::section;
        section->introBody = introduction(server.url() + QStringLiteral("picture.png"));
        auto edit = app_test::authorsSpectrum(6, QStringLiteral("导数"),
                                              {section, app_test::serverNode(childId, "切线斜率")},
                                              {sectionId});
        // The snapshot holds the node as it stands now.
        edit->previousNodes = QList<std::shared_ptr<protocol::ServerNode>>{section};
        edit->previousRootOrder = QList<QUuid>{sectionId};
        // A difference since the last sync, which offers rollback mode.
        auto diff = std::make_shared<protocol::SyncDiffSummary>();
        diff->editedNodeIds = QList<QUuid>{sectionId};
        edit->syncDiff = diff;
        app_test::replyAuthorsSpectrum(server, *edit);
    }
};

TEST_F(ViewerContentWindowTest, ASectionsSnapshotShowsTheLearnersEmbedsWithItsChipInert) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 800)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
    mindmap_editor::MindmapPanel *panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = visible<mindmap_editor::MindmapPanel>();
        return panel && panel->body() && panel->body()->isVisible() && panel->body()->editView() &&
               panel->syncActions() && panel->syncActions()->rollbackButton() &&
               panel->body()->editView()->chipOf(sectionId).has_value();
    }));
    test_support::drainEvents();

    ui::Button *rollback = panel->syncActions()->rollbackButton();
    ASSERT_TRUE(rollback->isVisible());
    app_test::clickAt(rollback);
    ASSERT_TRUE(waitUntil([&] { return rollback->variant() == ui::ButtonVariant::primary; }))
        << "rollback mode on";
    mindmap::MindmapView *map = panel->body()->editView()->mapView();
    app_test::tapNodeChip(map, sectionId);
    mindmap_editor::SnapshotDiffPage *page = nullptr;
    node_content::QuillContentView *content = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = topOverlay<mindmap_editor::SnapshotDiffPage>();
        if (!page)
            return false;
        for (auto *view : page->findChildren<node_content::QuillContentView *>())
            if (view->isVisible() && view->editor())
                content = view;
        return content != nullptr;
    })) << "the diff page with the section's introduction"
        << [&] {
               std::string seen;
               for (ui::Overlay *overlay : ui::Overlay::openOverlays(window()))
                   seen += overlay->metaObject()->className() + std::string(" ");
               if (page)
                   for (auto *view : page->findChildren<node_content::QuillContentView *>())
                       seen += "view:" + std::to_string(view->isVisible()) +
                               std::to_string(view->editor() != nullptr) + " ";
               return seen;
           }();
    test_support::drainEvents();

    // The formula and the chip: the chip shows its title, and nothing answers a press.
    rich_text::Editor *editor = content->editor();
    // The viewer's set: pictures, videos, chips, formulas, to-do marks and the flow block's mark.
    EXPECT_EQ(editor->config().embedBuilders.size(), 6u);
    const auto chips = content->findChildren<node_content::detail::ViewerNodeChip *>();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips.front()->title(), QStringLiteral("切线斜率"));
    EXPECT_FALSE(chips.front()->button()->isEnabled());
    EXPECT_TRUE(chips.front()->isVisible());
    const QString shown = editor->mirror().plainText(0, editor->controller()->length());
    EXPECT_TRUE(shown.contains(rich_text::encodeMathPlainText(QStringLiteral("f'(x)"))))
        << shown.toStdString();

    // The picture: a click opens the zoom page over the diff page, which shows it.
    const rich_text::DocumentMirror &mirror = editor->mirror();
    const qsizetype pictureOffset = QStringLiteral("导数：").size() + 2;
    ASSERT_NE(mirror.embedAt(pictureOffset), nullptr);
    const QRectF pictureRect = mirror.rectOf(mirror.embedAt(pictureOffset));
    ASSERT_FALSE(pictureRect.isEmpty());
    app_test::clickAt(editor->textEdit()->viewport(), Qt::LeftButton,
                      pictureRect.center().toPoint());
    rich_content::EmbedImageZoomPage *zoom = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        zoom = topOverlay<rich_content::EmbedImageZoomPage>();
        return zoom && zoom->viewer()->status() != rich_content::ImageZoomView::Status::loading;
    })) << "the zoom page, and not the image's action menu";
    EXPECT_EQ(zoom->viewer()->status(), rich_content::ImageZoomView::Status::shown);
    EXPECT_EQ(zoom->viewer()->imageSize(), QSize(200, 100));
    app_test::clickAt(zoom->backButton()->button());
    EXPECT_TRUE(waitUntil([&] { return topOverlay<mindmap_editor::SnapshotDiffPage>() == page; }));
}

}  // namespace
}  // namespace viewer_content_window_test
