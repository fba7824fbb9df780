// The learner's read-only views: the Delta JSON shapes they read, the final answer's filter and
// its visibility, the read-only view with its controller kept per text, the node chips of every
// payload with and without a press handler, and a picture's tap opening the zoom page (never
// the author's image actions) against the fake server.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/math_payload.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "protocol/values/errors.h"
#include "shared/node_content/viewer/quill_content_view.h"
#include "shared/node_content/viewer/restricted_final_answer_view.h"
#include "shared/node_content/viewer/viewer_embed_builders.h"
#include "shared/rich_content/image_zoom_page.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/painted_text.h"
#include "widgets/shared/app_controls.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace node_content_test {
namespace {

using delta::Json;
using test_support::drainEvents;
using test_support::waitUntil;

// The result is compared as text, so key order counts: the rows expect "insert" ahead of
// "attributes". An empty vector gives "[]", not null.
std::string compact(const std::vector<Json> &ops) {
    Json list = Json::array();
    for (const Json &op : ops)
        list.push_back(op);
    return list.dump();
}

// Gives the JSON of the insert's value alone, so callers paste it straight after "insert":. The
// fixed "t1" keeps the text the same wherever the same formula is built.
QString formulaInsertText(const char *latex) {
    return QString::fromStdString(
        rich_text::buildLegacySafeMathInsert(QString::fromUtf8(latex), std::nullopt, "t1").dump());
}

// ---- Delta JSON shapes

TEST(ViewerDeltaShapes, AListOrAnObjectsOpsListElseAFormatError) {
    // The bare list is the reference for both shapes: it comes back unchanged, and the extra "x"
    // beside "ops" is ignored.
    const Json list = Json::parse(R"([{"insert":"a\n"}])");
    EXPECT_EQ(node_content::detail::extractQuillOpsJson(list), list);
    EXPECT_EQ(node_content::detail::extractQuillOpsJson(Json{{"ops", list}, {"x", 1}}), list);
    // An object without "ops", "ops" as an object, "ops" as a string, then a string, a number and
    // null: being valid JSON is not enough, a list has to be found.
    for (const char *text :
         {R"({})", R"({"ops":{"insert":"a"}})", R"({"ops":"[]"})", R"("[]")", R"(3)", R"(null)"}) {
        SCOPED_TRACE(text);
        try {
            node_content::detail::extractQuillOpsJson(Json::parse(text));
            // Reached only when nothing was thrown. An exception of another type is not caught
            // below and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const protocol::FormatError &error) {
            EXPECT_STREQ(error.what(), "Unsupported delta json");
        }
    }
}

TEST(ViewerDeltaShapes, OnlyNonEmptyInsertListsMakeAReadOnlyController) {
    // One bad element spoils the whole list here: an insert followed by a delete, or by the number
    // 3, gives null and not a shortened document. The final answer's filter is more lenient and
    // drops such elements.
    for (const char *text : {"", "not json", "[]", "{}", R"({"ops":5})", R"([{"retain":1}])",
                             R"([{"insert":"a"},{"delete":1}])", R"([{"insert":"a"},3])"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(node_content::detail::buildReadonlyControllerFromDeltaJson(text), nullptr);
    }
    const QString ops = R"([{"insert":"勾股定理","attributes":{"bold":true}},{"insert":"\n"}])";
    // The same ops go in once as a bare list and once under "ops", and both must give equal
    // documents.
    const auto bare = node_content::detail::buildReadonlyControllerFromDeltaJson(ops);
    const auto wrapped =
        node_content::detail::buildReadonlyControllerFromDeltaJson(R"({"ops":)" + ops + "}");
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(bare->document(), wrapped->document());
    EXPECT_EQ(bare->document().plainText(), QStringLiteral("勾股定理\n"));
    EXPECT_TRUE(bare->isReadOnly());
    // The caret starts at offset 0, with nothing selected.
    EXPECT_EQ(bare->selection(), rich_text::TextSelection::collapsed(0));
}

// ---- The final answer's filter

TEST(RestrictedFinalAnswerFilter, KeepsTextAndFormulasWithTheFourStylesOnly) {
    // Used both in the input and in the expected text, so the formula rows check that the embed
    // passes through unchanged.
    const std::string formula = formulaInsertText("x^2").toStdString();
    // An absent text stands for no answer at all, which is a different input from an empty string
    // though both end in the same fallback. The last field is what hasVisibleRestrictedFinalAnswer
    // must say.
    struct Row {
        const char *name;
        std::optional<QString> text;
        std::string expected;
        bool visible;
    };
    // Two outcomes need telling apart. A dropped element leaves its neighbours: "a\n", a video and
    // "b" become "a\n", "b" and an added "\n". A refused list becomes the single line break: a
    // null between valid inserts does that, while the stray 7 in the "ops" row is merely dropped.
    // For styles, italic given as the string "true" is not the boolean true, so of bold, colour
    // and italic only bold stays.
    const std::vector<Row> rows = {
        {"absent", std::nullopt, R"([{"insert":"\n"}])", false},
        {"empty text", QString(""), R"([{"insert":"\n"}])", false},
        {"the canonical empty answer", rich_text::canonicalEmptyRestrictedFinalAnswerDeltaJson(),
         R"([{"insert":"\n"}])", false},
        {"not JSON", QString("x = 3"), R"([{"insert":"\n"}])", false},
        {"an unsupported shape", QString(R"({"ops":{}})"), R"([{"insert":"\n"}])", false},
        {"an empty list", QString("[]"), R"([{"insert":"\n"}])", false},
        {"styles: bold kept, colour and textual italic dropped, header line plain",
         QString(R"([{"insert":"x=3","attributes":{"bold":true,"color":"#f00","italic":"true"}},)"
                 R"({"insert":"\n","attributes":{"header":1}}])"),
         R"([{"insert":"x=3","attributes":{"bold":true}},{"insert":"\n"}])", true},
        {"all four styles, false values dropped",
         QString(R"([{"insert":"a","attributes":{"underline":true,"strike":true,"italic":true,)"
                 R"("bold":false,"link":"http://x"}},{"insert":"\n"}])"),
         R"([{"insert":"a","attributes":{"underline":true,"strike":true,"italic":true}},)"
         R"({"insert":"\n"}])",
         true},
        {"only an image", QString(R"([{"insert":{"image":"http://x/a.png"}},{"insert":"\n"}])"),
         R"([{"insert":"\n"}])", false},
        {"only a formula", QString::fromStdString("[{\"insert\":" + formula + "}]"),
         "[{\"insert\":" + formula + "},{\"insert\":\"\\n\"}]", true},
        {"a bare formula with a style",
         QString(R"([{"insert":{"math":"y"},"attributes":{"italic":true,"size":"huge"}}])"),
         R"([{"insert":{"math":"y"},"attributes":{"italic":true}},{"insert":"\n"}])", true},
        {"last text without a line break",
         QString(R"([{"insert":"a\n"},{"insert":{"video":"v"}},{"insert":"b"}])"),
         R"([{"insert":"a\n"},{"insert":"b"},{"insert":"\n"}])", true},
        {"last text with a line break", QString(R"([{"insert":"a\n"},{"insert":"b\n"}])"),
         R"([{"insert":"a\n"},{"insert":"b\n"}])", true},
        {"under ops, with retains, deletes and empty texts dropped",
         QString(R"({"ops":[{"retain":3},{"insert":""},{"delete":1},{"insert":"c\n"},7]})"),
         R"([{"insert":"c\n"}])", true},
        {"a null element among valid ones", QString(R"([{"insert":"a"},null,{"insert":"b\n"}])"),
         R"([{"insert":"\n"}])", false},
        {"only line breaks and white space", QString(R"([{"insert":" \n\t\n"},{"insert":"\n"}])"),
         R"([{"insert":" \n\t\n"},{"insert":"\n"}])", false},
        {"a node chip and a to-do mark",
         QString(R"([{"insert":{"custom":"{\"nodes\":\"{}\"}"}},)"
                 R"({"insert":{"custom":"{\"author_todo\":\"{}\"}"}},{"insert":"\n"}])"),
         R"([{"insert":"\n"}])", false},
    };
    // Each text goes through the ops builder, the visibility check and the controller builder, so
    // the three cannot drift apart unnoticed.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(compact(node_content::detail::buildRestrictedFinalAnswerViewerOps(row.text)),
                  row.expected);
        // Visibility is not the same as having ops: the white-space row keeps its text " \n\t\n"
        // yet counts as not visible, while a lone formula counts as visible.
        EXPECT_EQ(node_content::hasVisibleRestrictedFinalAnswer(row.text), row.visible);
        const auto controller =
            node_content::detail::buildRestrictedFinalAnswerController(row.text);
        // Unlike the general read-only view's builder, this one gives a controller even for
        // unreadable text, holding just the line break.
        ASSERT_NE(controller, nullptr);
        EXPECT_TRUE(controller->isReadOnly());
        // The expected text takes the same trip through Delta as the document, so both sides are
        // written by the same serializer.
        EXPECT_EQ(controller->document().toJsonText(),
                  delta::Delta::fromJsonText(row.expected).toJsonText());
    }
}

TEST(RestrictedFinalAnswerFilter, TheFallbackIsAFreshListAndAttributesOtherThanMapsGo) {
    auto first = node_content::detail::buildRestrictedFinalAnswerViewerOps(std::nullopt);
    // Spoils the first result on purpose: if the fallback were one shared list, the next call
    // would return "changed".
    first.front()["insert"] = "changed";
    EXPECT_EQ(compact(node_content::detail::buildRestrictedFinalAnswerViewerOps(std::nullopt)),
              R"([{"insert":"\n"}])");
    // Null, a boolean, a list and a string each count as no styles, so the op can keep its text
    // without them.
    for (const Json &attributes : {Json(), Json(true), Json::array({"bold"}), Json("bold")})
        EXPECT_EQ(node_content::detail::sanitizeRestrictedFinalAnswerViewerAttributes(attributes),
                  Json::object());
    // The custom embed's inner text does not parse; the result must be an empty optional, not an
    // exception.
    EXPECT_EQ(node_content::detail::tryBuildRestrictedFinalAnswerViewerOp(
                  Json{{"insert", Json{{"custom", "{broken"}}}}),
              std::nullopt);
    // An insert that is neither text nor a map is refused in the same way.
    EXPECT_EQ(node_content::detail::tryBuildRestrictedFinalAnswerViewerOp(Json{{"insert", 5}}),
              std::nullopt);
}

// ---- The views

class ViewerViews : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        column = new QVBoxLayout(window.get());
        window->resize(520, 420);
    }
    // Views still in the column are destroyed with the window; the drain then runs what their
    // destruction queued.
    void TearDown() override {
        window.reset();
        drainEvents();
    }
    // Hands back the view's own type so that tests reach its accessors without a cast. The column
    // takes over the view's parentage, so a test may delete the view early or leave it to the
    // window.
    template <class V>
    V *show(V *view) {
        column->addWidget(view);
        // The stretch takes up the spare height, so that a view is not pulled taller than it
        // needs.
        column->addStretch(1);
        window->show();
        // EXPECT and not ASSERT, because ASSERT can stand only in functions that return void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        drainEvents();
        return view;
    }

    std::unique_ptr<QWidget> window;
    QVBoxLayout *column = nullptr;
};

TEST_F(ViewerViews, UnreadableContentTakesNoRoomAndReadableContentIsShownReadOnly) {
    // Neither parent nor window is involved: the view is built on the stack and judged by its size
    // limits alone.
    for (const char *text : {"", "[]", "{}", R"({"ops":"x"})", R"([{"retain":2}])"}) {
        SCOPED_TRACE(text);
        node_content::QuillContentView view(text);
        EXPECT_EQ(view.editor(), nullptr);
        // expandedTo takes the larger value in each dimension, so a result of (0, 0) means that
        // neither the hint nor the maximum exceeds 0. A hint of (-1, -1) would pass too.
        EXPECT_EQ(view.sizeHint().expandedTo(view.maximumSize()), QSize(0, 0));
    }
    auto *view = show(new node_content::QuillContentView(
        R"({"ops":[{"insert":"大字","attributes":{"size":"huge"}},{"insert":"\n"}]})"));
    ASSERT_NE(view->editor(), nullptr);
    // The closing "\n" of the ops does not appear, since the text edit writes a line break between
    // blocks and not after the last one.
    EXPECT_EQ(view->editor()->textEdit()->toPlainText(), QStringLiteral("大字"));
    EXPECT_TRUE(view->editor()->textEdit()->isReadOnly());
    // Qt's own default margin is 4, so a 0 has to be set by the view.
    EXPECT_EQ(view->editor()->textEdit()->document()->documentMargin(), 0);
    // The bound sits a little under 36 to leave room for font metrics, yet well above a line of
    // ordinary size.
    EXPECT_GT(view->height(), 30) << "the huge size is drawn at 36";
    EXPECT_TRUE(
        qobject_cast<rich_content::QuillContextMenuRegion *>(view->editor()->parentWidget()));
}

TEST_F(ViewerViews, TheControllerIsKeptForTheSameTextAndDisposedWhenReplacedOrGone) {
    auto *view = show(new node_content::QuillContentView(R"([{"insert":"一\n"}])"));
    rich_text::Controller *first = view->controller();
    ASSERT_NE(first, nullptr);
    // Counts the signal instead of looking at the old pointer, which must not be used once its
    // controller has been replaced.
    int disposed = 0;
    QObject::connect(first, &rich_text::Controller::disposed, [&] { ++disposed; });
    // Equal text in a separate string: the comparison is by content, so the controller and
    // whatever state it holds survive a repeated update.
    view->setDeltaJson(R"([{"insert":"一\n"}])");
    EXPECT_EQ(view->controller(), first);
    EXPECT_EQ(disposed, 0);
    // Different text swaps the controller within the call; the count is read straight after it,
    // with no event loop turn between.
    view->setDeltaJson(R"([{"insert":"二\n"}])");
    EXPECT_EQ(disposed, 1);
    ASSERT_NE(view->editor(), nullptr);
    EXPECT_EQ(view->editor()->textEdit()->toPlainText(), QStringLiteral("二"));
    rich_text::Controller *second = view->controller();
    int secondDisposed = 0;
    QObject::connect(second, &rich_text::Controller::disposed, [&] { ++secondDisposed; });
    // Unreadable text takes the old content away instead of leaving it standing, and the view
    // shrinks to nothing at once.
    view->setDeltaJson("broken");
    EXPECT_EQ(secondDisposed, 1);
    EXPECT_EQ(view->editor(), nullptr);
    EXPECT_EQ(view->size(), QSize(0, 0));
    // The same view recovers from the empty state when readable text arrives.
    view->setDeltaJson(R"([{"insert":"三\n"}])");
    rich_text::Controller *third = view->controller();
    int thirdDisposed = 0;
    QObject::connect(third, &rich_text::Controller::disposed, [&] { ++thirdDisposed; });
    // Covers the last way out: destroying the view must dispose of the controller before delete
    // returns, as the count is checked without draining events.
    delete view;
    EXPECT_EQ(thirdDisposed, 1);
}

TEST_F(ViewerViews, TheFinalAnswerShowsFormulasAndHidesWhatNoBuilderClaims) {
    // Joined together this is a list of three inserts: the text, the formula's JSON and an image.
    // It has no closing line break, so the filter has to add one.
    const QString answer = QStringLiteral(R"([{"insert":"答："},{"insert":)") +
                           formulaInsertText("\\frac{1}{2}") +
                           QStringLiteral(R"(},{"insert":{"image":"x"}}])");
    auto *view = show(new node_content::RestrictedFinalAnswerView(answer));
    ASSERT_NE(view->editor(), nullptr);
    const auto &builders = view->editor()->config().embedBuilders;
    // Must hold before front() is used. Formulas are the one kind of embed with a builder of their
    // own; the rest would fall to the unknown-embed builder checked next.
    ASSERT_EQ(builders.size(), 1u);
    EXPECT_EQ(builders.front()->key(), "math");
    EXPECT_EQ(view->editor()->config().unknownEmbedBuilder->key(),
              "_restricted_final_answer_unknown_embed");
    // Two characters, one position for the formula and one for the added line break make 4. The
    // image takes no position, because the filter drops it before the document is built.
    EXPECT_EQ(view->controller()->document().length(), 4) << "答, ：, the formula, the line break";
    EXPECT_TRUE(view->editor()->textEdit()->isReadOnly());
    rich_text::Controller *first = view->controller();
    int disposed = 0;
    QObject::connect(first, &rich_text::Controller::disposed, [&] { ++disposed; });
    view->setFinalAnswerDeltaJson(answer);
    EXPECT_EQ(disposed, 0);
    // An absent answer replaces the controller with one for the fallback document; it does not
    // leave the view without an editor, as unreadable text does in QuillContentView.
    view->setFinalAnswerDeltaJson(std::nullopt);
    EXPECT_EQ(disposed, 1);
    EXPECT_EQ(view->controller()->document().toJsonText(), R"([{"insert":"\n"}])");
}

// ---- Node chips

QString chipDocument(const Json &data) {
    // The data sits inside JSON text of its own: "nodes" is written out as a string, and that
    // string becomes the value of "custom". Row data that is itself text is therefore quoted twice
    // and must be parsed again by the chip.
    Json inner = Json::object();
    inner["nodes"] = data;
    Json ops = Json::array();
    // Two characters stand before the chip, a letter and a space, which puts the embed at offset
    // 2, where the test looks it up.
    ops.push_back(Json{{"insert", "见 "}});
    ops.push_back(Json{{"insert", Json{{"custom", inner.dump()}}}});
    ops.push_back(Json{{"insert", " 一节\n"}});
    return QString::fromStdString(ops.dump());
}

TEST_F(ViewerViews, ChipsShowTheirTitleAndPressOnlyWithATokenAndAHandler) {
    // The data is mostly a JSON string whose content is still to be parsed; one row passes an
    // object directly to show that it is refused.
    struct Row {
        const char *name;
        Json data;
        bool withHandler;
        QString title;
        bool enabled;
    };
    // A missing title and unreadable data differ: the first gets a placeholder and stays pressable
    // through its token, the second gets the error text and is inert even where a token "c1" can
    // be read. A title holding Delta JSON is reported by title() as that raw text.
    const std::vector<Row> rows = {
        {"title and token", Json(R"({"token":"c1","title":"二次函数"})"), true, "二次函数", true},
        {"a title delta", Json(R"({"token":"c1","title":"[{\"insert\":\"顶点\\n\"}]"})"), true,
         R"([{"insert":"顶点\n"}])", true},
        {"no handler", Json(R"({"token":"c1","title":"二次函数"})"), false, "二次函数", false},
        {"a title without a token", Json(R"({"title":"二次函数"})"), true, "二次函数", false},
        {"no title", Json(R"({"token":"c1"})"), true, "未知节点", true},
        {"not JSON", Json("{token"), true, "节点数据错误", false},
        {"data that is no text", Json{{"token", "c1"}}, true, "节点数据错误", false},
        {"a mistyped token", Json(R"({"token":7,"title":"t"})"), true, "节点数据错误", false},
        {"a mistyped title", Json(R"({"token":"c1","title":["t"]})"), true, "节点数据错误", false},
        {"a JSON list", Json("[]"), true, "节点数据错误", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh for each row. The handler refers to these locals, so the view has to be deleted
        // before the row ends.
        QStringList presses;
        QWidget *pressedChip = nullptr;
        // Left empty when the row has no handler, which is what disables a chip that does have a
        // token.
        node_content::NodeTapHandler handler;
        if (row.withHandler)
            handler = [&](const QString &token, QWidget *chip) {
                presses << token;
                pressedChip = chip;
            };
        auto *view = show(new node_content::QuillContentView(chipDocument(row.data), handler));
        ASSERT_NE(view->editor(), nullptr);
        drainEvents();
        const auto chips = view->findChildren<node_content::detail::ViewerNodeChip *>();
        ASSERT_EQ(chips.size(), 1);
        node_content::detail::ViewerNodeChip *chip = chips.front();
        EXPECT_EQ(chip->title(), row.title);
        EXPECT_EQ(chip->button()->isEnabled(), row.enabled);
        EXPECT_TRUE(chip->isVisible());
        // The click is sent to disabled chips as well; a disabled button ignores it, so the list
        // of presses stays empty.
        QTest::mouseClick(chip->button(), Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(presses, row.enabled ? QStringList{"c1"} : QStringList{});
        // The handler is given the chip itself, not the button inside it.
        EXPECT_EQ(pressedChip, row.enabled ? chip : nullptr);
        // Inline, on the line of the text around it.
        const QRectF rect = view->editor()->mirror().rectOf(view->editor()->mirror().embedAt(2));
        // The window is 520 wide, so an embed that took a whole line would come out wider than
        // this.
        EXPECT_LT(rect.width(), 400);
        EXPECT_EQ(view->editor()->textEdit()->document()->blockCount(), 1);
        // Leaves the column without a view before the next row adds its own.
        delete view;
    }
}

// ---- Pictures

QByteArray picturePng() {
    // The picture's own 160 by 90 differs from the 120 by 60 asked for below, so the size test
    // shows which of the two is used.
    QImage image(QSize(160, 90), QImage::Format_ARGB32);
    image.fill(QColor("#2a9d8f"));
    QByteArray bytes;
    // Writes into bytes through a pointer, so bytes has to outlive the buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(ViewerViews, APictureTapOpensTheZoomPageAndNeverTheImageActions) {
    test_support::FakeServer server;
    // Reply paths start with a slash but the rows' paths do not: the address is joined without
    // one, so server.url() has to end in it.
    server.replyOnPath("/pic.png", {.body = picturePng()});
    server.replyOnPath("/gone.png", {.status = 404, .body = "missing"});
    struct Row {
        const char *path;
        rich_content::ImageZoomView::Status status;
    };
    for (const Row &row : {Row{"pic.png", rich_content::ImageZoomView::Status::shown},
                           Row{"gone.png", rich_content::ImageZoomView::Status::failed}}) {
        SCOPED_TRACE(row.path);
        const QString url = server.url() + QLatin1String(row.path);
        Json ops = Json::array();
        // Width and height are strings, and still set the size: 60 is expected below even for the
        // picture that answers 404.
        ops.push_back(Json{{"insert", Json{{"image", url.toStdString()}}},
                           {"attributes", Json{{"width", "120"}, {"height", "60"}}}});
        ops.push_back(Json{{"insert", "\n"}});
        auto *view = show(new node_content::QuillContentView(QString::fromStdString(ops.dump())));
        ASSERT_NE(view->editor(), nullptr);
        const rich_text::DocumentMirror &mirror = view->editor()->mirror();
        // The rectangle stays empty until the embed has been laid out, and a click aimed at it
        // before then would miss.
        ASSERT_TRUE(waitUntil([&] { return !mirror.rectOf(mirror.embedAt(0)).isEmpty(); }));
        const QRectF rect = mirror.rectOf(mirror.embedAt(0));
        EXPECT_NEAR(rect.height(), 60, 1);
        // This width also makes the next click meaningful. A picture 120 wide, centred in more
        // than 300, starts over 90 in, so a press 4 from the left edge falls beside it.
        EXPECT_GT(rect.width(), 300) << "a line of its own";
        // Centred: a press at the line's start, beside the picture, opens nothing.
        QTest::mouseClick(view->editor()->textEdit()->viewport(), Qt::LeftButton, {},
                          QPoint(int(rect.left()) + 4, int(rect.center().y())));
        drainEvents();
        EXPECT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());
        QTest::mouseClick(view->editor()->textEdit()->viewport(), Qt::LeftButton, {},
                          rect.center().toPoint());
        drainEvents();
        const auto open = ui::Overlay::openOverlays(window.get());
        // Must hold before front() is used.
        ASSERT_EQ(open.size(), 1) << "the zoom page alone, no action menu";
        auto *page = qobject_cast<rich_content::EmbedImageZoomPage *>(open.front());
        ASSERT_NE(page, nullptr);
        // Waits for the loading to end either way, so that a wrong outcome shows up as a status
        // mismatch and not as a timeout.
        ASSERT_TRUE(waitUntil([&] {
            return page->viewer()->status() != rich_content::ImageZoomView::Status::loading;
        }));
        EXPECT_EQ(page->viewer()->status(), row.status);
        if (row.status == rich_content::ImageZoomView::Status::failed) {
            // Compares the prefix alone, as the rest of the message comes from the error.
            EXPECT_TRUE(page->viewer()->errorText().startsWith(QStringLiteral("图片加载失败: ")));
        }
        QTest::mouseClick(page->backButton()->button(), Qt::LeftButton);
        // The next row expects no open overlay after its first click, so this one has to be gone
        // by then.
        EXPECT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window.get()).isEmpty(); }));
        delete view;
    }
}

// The learner's statement: the flow block, shown in its own place on the learner's pages, reads
// as its plain-text form "[逻辑脉络]", muted, never as "[embed]"; a formula as the formula.
TEST_F(ViewerViews, AStatementsFlowBlockReadsAsItsMarkNeverAsAnUnknownEmbed) {
    // Two kinds of embed go in, a formula and a flow block wrapped as JSON text inside "custom",
    // each followed by a line break.
    delta::Delta statement;
    statement.insert(QStringLiteral("用公式 "))
        .insertEmbed(rich_text::buildMathBlockEmbed(QStringLiteral("S=n")))
        .insert(QStringLiteral("\n"))
        .insertEmbed(Json{
            {"custom", R"({"solution_flow":"{\"scopeKind\":\"problem\",\"scopeRefId\":\"p1\"}"})"}})
        .insert(QStringLiteral("\n"));
    auto *view =
        show(new node_content::QuillContentView(QString::fromStdString(statement.toJsonText())));
    ASSERT_NE(view->editor(), nullptr);
    // Joined without a separator, so a mark that was painted in several pieces is still found
    // whole.
    const QString painted = test_support::paintedTexts(view).join(QString());
    // Covers the formula too, as either embed could fall back to this mark. On its own it would
    // pass for a view that painted nothing; the next check rules that out.
    EXPECT_FALSE(painted.contains(QStringLiteral("[embed]"))) << painted.toStdString();
    EXPECT_TRUE(painted.contains(QStringLiteral("[逻辑脉络]"))) << painted.toStdString();
}

}  // namespace
}  // namespace node_content_test
