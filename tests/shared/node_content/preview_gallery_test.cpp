// The gallery of the node preview, light and dark: a section whose body holds an image, a
// formula, a to-do mark and a node chip; a problem node with its tabs; and proposition chips,
// one tracked and one not. Written to build/gallery/preview-{light,dark}.png.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/math_payload.h"
#include "lib/ui/theme.h"
#include "preview_fixture.h"
#include "protocol/features/user/user.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "services/session/providers/session_providers.h"
#include "shared/formulas/math_embed.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/node_content/embeds/node_preview_chip.h"
#include "shared/node_content/embeds/nodes_embed.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"
#include "shared/solution_flow/proposition_embed.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

namespace node_content_test {
namespace {

// Logical size of one panel. Three stand side by side in the first sheet, at offsets 0, 560 and
// 1120.
const QSize kPanel(560, 620);

// Builds a to-do embed as JSON nested in text twice: the payload is dumped into "author_todo", and
// that object is dumped into "custom". Both inner levels must be strings, not objects, for the
// embed to have this shape.
delta::Json todoMark(const char *content) {
    delta::Json payload = delta::Json::object();
    payload["id"] = "todo-1";
    payload["type_id"] = 0;
    payload["content"] = content;
    payload["is_resolved"] = false;
    // The hash is taken from the id without braces, of the same author that scopeWithAuthor signs
    // in.
    payload["author_id"] = rich_content::todoAuthorIdHash(kAuthor.toString(QUuid::WithoutBraces));
    payload["created_at"] = "2026-12-01T09:30:00.125Z";
    delta::Json inner = delta::Json::object();
    inner["author_todo"] = payload.dump();
    return delta::Json{{"custom", inner.dump()}};
}

// Draws a small picture and returns it as a data URL, so the section body carries its own image
// and needs no stored media or signing.
QString pictureDataUrl() {
    QImage picture(240, 120, QImage::Format_ARGB32);
    QPainter painter(&picture);
    QLinearGradient ground(0, 0, 240, 120);
    ground.setColorAt(0, QColor("#60a5fa"));
    ground.setColorAt(1, QColor("#a78bfa"));
    // A new QImage has undefined pixels; this opaque fill covers them all.
    painter.fillRect(picture.rect(), ground);
    painter.setPen(QPen(Qt::white, 4));
    painter.drawEllipse(QPointF(120, 60), 40, 40);
    // Painting must end before the image is saved, as the painter may still hold unfinished work.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
}

// Builds the body through a real editor controller, so the formula goes in the way an editor
// inserts it, and returns the document as the JSON text that introBody holds. The child node is
// embedded as a chip near the end.
QString sectionBody(const protocol::ServerNode &child) {
    rich_text::Controller body(delta::Delta().insert("抛物线的顶点式：\n"));
    // The caret is put just before the closing newline, because the formula is inserted at the
    // selection and belongs on the first line.
    body.updateSelection(rich_text::TextSelection::collapsed(body.length() - 1));
    formulas::insertMathToEditor(body, "y=a(x-h)^2+k", std::nullopt);
    // The length is read again since the formula has made the document longer. Inserting before
    // the final newline with 0 characters replaced puts the rest after the formula and leaves the
    // document ending in a newline.
    body.replace(body.length() - 1, 0,
                 delta::Delta()
                     .insert(" ")
                     .insertEmbed(todoMark("补一张图"))
                     .insert("\n")
                     .insertEmbed(delta::Json{{"image", pictureDataUrl().toStdString()}})
                     .insert("\n例题见：\n")
                     .insertEmbed(node_content::NodesBlockEmbed::fromNode(child))
                     .insert("\n"),
                 std::nullopt);
    return QString::fromStdString(body.document().toJsonText());
}

// Adds the drawing of one preview page to the fixture. Pages are drawn into a sheet the test owns,
// each at its own horizontal offset. An ASSERT that fails in drawPage leaves that method but not
// the calling test, which goes on to its next step.
class PreviewGallery : public PreviewFixture {
protected:
    // Opens the preview in a themed window and draws it at `offset` of the sheet.
    void drawPage(QImage &sheet, int offset, ui::Brightness brightness,
                  const node_editing::ContentInitArgsPtr &args,
                  const std::shared_ptr<state::Container> &scope) {
        QWidget window;
        // The scope is attached before the preview is opened, so that widgets made under this
        // window find the container with the signed-in author.
        state::Container::attach(&window, scope);
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window.setAutoFillBackground(true);
        window.resize(kPanel);
        window.show();
        node_content::previewNode(args, &window);
        // The provider is looked up by the same args the page was opened with, so this waits for
        // that page's own build.
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return !scope->read(node_content::previewContentProvider(args)).isLoading(); }));
        // Editors, their problem views and images settle over a few turns.
        for (int turn = 0; turn < 5; ++turn)
            test_support::drainEvents();
        // The offset is in logical units: on a sheet with pixel ratio 2, an offset of 560 lands at
        // pixel 1120. The painter is declared after the window and so ends first, which frees the
        // sheet for the next page.
        QPainter painter(&sheet);
        window.render(&painter, QPoint(offset, 0));
    }
};

TEST_F(PreviewGallery, SectionProblemTabsAndPropositionsLightAndDark) {
    // Saving an image does not create directories, so the folder must exist first. mkpath also
    // succeeds when it is already there.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    const auto scope = scopeWithAuthor();

    auto child = std::make_shared<protocol::ServerNode>();
    child->id = idOf("child");
    child->title = "二次函数的最值";
    auto section = sectionNode({}, sectionBody(*child));
    section->title = "二次函数的图像";
    // The section lists the child and the index below holds both nodes, so the chip in the body
    // refers to a node the mind map knows.
    section->childrenIds = {child->id};
    const auto index = std::make_shared<const mindmap::MindmapIndex>(
        mindmap::MindmapIndex::Args{.nodes = mindmap::NodeList{section, child}});
    // Cast back to non-const to add the index, which previewArgsFor does not set.
    auto sectionArgs =
        std::const_pointer_cast<node_editing::ContentInitArgs>(previewArgsFor(section));
    sectionArgs->index = index;

    auto first = problemNamed("例题一", R"([{"insert":"求函数 y=x²-4x+3 的最小值。\n"}])");
    auto second = problemNamed("", R"([{"insert":"第二题\n"}])");
    // The name is removed, not just left empty, so the tabs also show a problem that has no name.
    second->name = std::nullopt;
    auto third = problemNamed("变式", R"([{"insert":"第三题\n"}])");
    auto problems = nodeWith({first, second, third});
    problems->title = "二次函数的最值";
    const auto problemArgs = previewArgsFor(problems);

    // The ids are fixed because the same strings are used three times: in the ledger, in the
    // citations and, for the first one, to activate the tracker.
    const QString activeId = "0b9a7c1e-4d2f-4a6b-9c3d-5e6f7a8b9c0d";
    const QString otherId = "1c8b6d2f-5e3a-4b7c-8d4e-6f7a8b9c0d1e";
    auto flow = std::make_shared<protocol::SolutionFlow>();
    auto ledgerEntry = [](const QString &id, const QString &text) {
        auto proposition = std::make_shared<protocol::SolutionProposition>();
        proposition->id = QUuid::fromString(id);
        proposition->text = text;
        return proposition;
    };
    // The ledger holds two propositions while the text below has four chips, so two of those find
    // no entry here.
    flow->propositionLedger = QList{ledgerEntry(activeId, "开口向上的抛物线在顶点处取最小值"),
                                    ledgerEntry(otherId, "配方")};

    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        // The sheet is 1680 by 620 logical units, which doubled makes 3360 by 1240 pixels. The
        // pixel ratio set below lets all the drawing code keep using logical units.
        QImage sheet(QSize(kPanel.width() * 3, kPanel.height()) * 2,
                     QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(2);
        // Clears the undefined pixels a new image starts with.
        sheet.fill(Qt::transparent);
        drawPage(sheet, 0, brightness, sectionArgs, scope);
        drawPage(sheet, kPanel.width(), brightness, problemArgs, scope);

        // Proposition chips in a flow text, the first one tracked.
        {
            QWidget window;
            state::Container::attach(&window, scope);
            (new ui::ThemeHost(&window))
                ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
            window.setAutoFillBackground(true);
            window.resize(kPanel);
            auto *column = new QVBoxLayout(&window);
            column->setContentsMargins(16, 16, 16, 16);
            auto tracker = std::make_shared<node_editing::PropositionTracker>();
            // Activates the first proposition alone; the second is in the same flow but stays
            // untracked, so the picture shows both looks.
            tracker->activate(activeId, *flow);
            // Makes a proposition embed whose payload is JSON dumped to text, with the wording
            // frozen at the time of citing.
            const auto cite = [](const QString &id, const char *frozen) {
                delta::Json payload = {{"id", id.toStdString()},
                                       {"plainText", frozen},
                                       {"text", frozen},
                                       {"contentDelta", nullptr}};
                return delta::Json{{"proposition", payload.dump()}};
            };
            // Four cases in one line: a tracked proposition, an untracked one, one whose fresh
            // random id is not in the ledger, and one with an empty payload. The first is cited
            // with an older wording than the ledger has, so the picture tells which of the two a
            // chip shows.
            rich_text::Controller text(
                delta::Delta()
                    .insert("由 ")
                    .insertEmbed(cite(activeId, "旧表述"))
                    .insert(" 与 ")
                    .insertEmbed(cite(otherId, "配方"))
                    .insert(" 得最小值；已删去的命题：")
                    .insertEmbed(
                        cite(QUuid::createUuid().toString(QUuid::WithoutBraces), "被删除的命题"))
                    .insert(" ")
                    .insertEmbed(delta::Json{{"proposition", "{}"}})
                    .insert("\n"));
            // Read-only, as the text is on display and not being edited.
            text.setReadOnly(true);
            auto *editor = node_content::makePreviewEditor(
                &text, {std::make_shared<solution_flow::PropositionEmbedBuilder>(tracker, flow)},
                &window);
            column->addWidget(editor);
            column->addStretch(1);
            window.show();
            // The window must be shown and laid out before focus is cleared, or it could still
            // take focus afterwards and draw the caret.
            test_support::drainEvents();
            // No caret in the picture.
            editor->textEdit()->clearFocus();
            QPainter painter(&sheet);
            // The third panel, at logical offset 1120. The painter ends with this block, before
            // the sheet is saved.
            window.render(&painter, QPoint(kPanel.width() * 2, 0));
        }
        const QString file = QStringLiteral(GALLERY_DIR "/preview-%1.png").arg(mode);
        ASSERT_TRUE(sheet.save(file)) << file.toStdString();
    }
}

// Chips as a section body or the node sheet shows them: a plain title, one with a formula, and a
// long one cut in a narrow column; then the preview a press opens, with a header suffix.
TEST_F(PreviewGallery, NodeChipsAndThePreviewTheyOpenLightAndDark) {
    // Repeated here because this test can run without the other one.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    const auto scope = scopeWithAuthor();
    // Makes the args for a chip from a title alone. The node id is derived from the title, and
    // body and kind are the same for all the chips.
    const auto chipFor = [](const QString &title) {
        auto node = std::make_shared<protocol::ServerNode>();
        node->id = idOf(title);
        node->title = title;
        node->introBody = R"([{"insert":"由顶点式读出最值。\n"}])";
        node->kind = protocol::ServerNodeKind::section;
        return previewArgsFor(node);
    };
    // Narrower than the other gallery's panels. Two of them make a sheet of 720 by 420 logical
    // units, or 1440 by 840 pixels: chips on the left, the opened preview on the right.
    const QSize panel(360, 420);
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        QImage sheet(QSize(panel.width() * 2, panel.height()) * 2,
                     QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(2);
        sheet.fill(Qt::transparent);
        // One window serves both halves. It is rendered once with the chips and again after the
        // press, so the right half shows the preview as it appears in that same window.
        QWidget window;
        state::Container::attach(&window, scope);
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window.setAutoFillBackground(true);
        window.resize(panel);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        // Left alignment keeps the chip at its own width; without it the layout would stretch the
        // chip across the column.
        column->addWidget(new node_content::NodePreviewChip(chipFor("二次函数的最值")), 0,
                          Qt::AlignLeft);
        // The formula is encoded into the plain title string, which checks that a chip can draw
        // math between ordinary words.
        column->addWidget(new node_content::NodePreviewChip(chipFor(
                              "求 " + rich_text::encodeMathPlainText("y=x^2-4x+3") + " 的最小值")),
                          0, Qt::AlignLeft);
        auto *narrow = new QWidget();
        // The window leaves 328 units between its margins (360 less 16 on either side), so this
        // fixed width of 200 is what forces the long title to be cut.
        narrow->setFixedWidth(200);
        auto *narrowColumn = new QVBoxLayout(narrow);
        narrowColumn->setContentsMargins(0, 0, 0, 0);
        // The second argument is a function that makes the header suffix, so its widgets are built
        // when asked for and not along with the chip.
        auto *longChip = new node_content::NodePreviewChip(
            chipFor("已知二次函数的图像经过三点，求它的解析式并讨论最值"),
            [] { return QList<QWidget *>{new QLabel("编辑")}; });
        narrowColumn->addWidget(longChip);
        column->addWidget(narrow);
        column->addStretch(1);
        window.show();
        test_support::drainEvents();
        {
            // The block ends this painter. An image can be painted by one painter at a time, and
            // the second half needs its own on the same sheet.
            QPainter painter(&sheet);
            window.render(&painter);
        }
        // A real mouse click on the chip's button, so the opening itself is exercised and not just
        // the preview page.
        QTest::mouseClick(longChip->button(), Qt::LeftButton);
        // The args come from the chip because the preview it opens is keyed by them; newly made
        // args would name another provider entry.
        const auto args = longChip->args();
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return !scope->read(node_content::previewContentProvider(args)).isLoading(); }));
        // Loading has ended, but editors and images still need a few event turns before the window
        // is worth drawing.
        for (int turn = 0; turn < 5; ++turn)
            test_support::drainEvents();
        {
            QPainter painter(&sheet);
            // Drawn at logical offset 360, the right half of the sheet.
            window.render(&painter, QPoint(panel.width(), 0));
        }
        const QString file = QStringLiteral(GALLERY_DIR "/node_chips-%1.png").arg(mode);
        ASSERT_TRUE(sheet.save(file)) << file.toStdString();
    }
}

}  // namespace
}  // namespace node_content_test
