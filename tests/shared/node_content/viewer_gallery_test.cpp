// The gallery of the learner's read-only views, light and dark: a lecture with a picture, a
// formula, a to-do mark, a video and node chips (one pressable, one inert, one unreadable); a
// final answer after its filter; and the zoom page a picture's tap opens, loading and failed.
// Written to build/gallery/viewer_content-{light,dark}.png and
// viewer_zoom-{loading,failed}-{light,dark}.png.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/math_payload.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "preview_fixture.h"
#include "shared/node_content/viewer/quill_content_view.h"
#include "shared/node_content/viewer/restricted_final_answer_view.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"
#include "shared/rich_content/image_zoom_page.h"
#include "shared/rich_content/player_video_view.h"
#include "widgets/platform/app_video_player.h"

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

using delta::Json;

// A player that shows a dark frame and never plays.
class StillVideoBackend : public app::VideoBackend {
public:
    // The label belongs to the parent widget and not to this object, so there is no deletion here,
    // and view() hands out a pointer that lasts as long as the parent does.
    explicit StillVideoBackend(QWidget *parent)
        : view_(new QLabel(QStringLiteral("▶"), parent)) {
        view_->setAlignment(Qt::AlignCenter);
        view_->setStyleSheet(QStringLiteral("background:#111827;color:white;font-size:28px"));
    }
    QWidget *view() override { return view_; }
    // Ignores the address, so this backend fetches nothing for the lecture's video.
    void load(const QUrl &) override {}
    // Remembers the flag, so that whoever reads paused() gets back what was last set; it starts as
    // paused.
    void setPaused(bool paused) override { paused_ = paused; }
    bool paused() const override { return paused_; }

private:
    QLabel *view_;
    bool paused_ = true;
};

// Wraps twice: the payload becomes text under "author_todo", and that object becomes text under
// "custom". The id and the time are fixed, so repeated runs draw the same mark.
Json viewerTodo(const char *content) {
    Json payload = Json::object();
    payload["id"] = "todo-v";
    payload["type_id"] = 0;
    payload["content"] = content;
    payload["is_resolved"] = false;
    // The hash is taken of the id without braces; toString() puts braces around it by default,
    // which would be a different input.
    payload["author_id"] = rich_content::todoAuthorIdHash(kAuthor.toString(QUuid::WithoutBraces));
    payload["created_at"] = "2026-12-01T09:30:00.125Z";
    Json inner = Json::object();
    inner["author_todo"] = payload.dump();
    return Json{{"custom", inner.dump()}};
}

// Takes the data as raw text and does not check it, so a broken string can be passed. Writing out
// inner escapes it, so the document around it stays valid and just the chip's own data is
// unreadable.
Json viewerChip(const std::string &data) {
    Json inner = Json::object();
    inner["nodes"] = data;
    return Json{{"custom", inner.dump()}};
}

QString viewerPictureDataUrl() {
    // QImage leaves new pixels uninitialised; the gradient fill below covers the whole rectangle.
    // The size equals the width and height given in the lecture, so the picture is drawn unscaled.
    QImage picture(220, 110, QImage::Format_ARGB32);
    QPainter painter(&picture);
    QLinearGradient ground(0, 0, 220, 110);
    ground.setColorAt(0, QColor("#34d399"));
    ground.setColorAt(1, QColor("#3b82f6"));
    painter.fillRect(picture.rect(), ground);
    painter.setPen(QPen(Qt::white, 4));
    painter.drawLine(20, 90, 200, 20);
    // Ends painting before the image is read for saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The picture travels inside the address itself, so it needs no reply from the server.
    return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
}

QString lectureJson() {
    delta::Delta lecture;
    // A line's style sits on its line break: the heading level is an attribute of "\n", while bold
    // belongs to the text before it.
    lecture.insert(QStringLiteral("勾股定理"), Json{{"bold", true}})
        .insert(QStringLiteral("\n"), Json{{"header", 2}})
        .insert(QStringLiteral("直角三角形两直角边的平方和等于斜边的平方："))
        .insertEmbed(rich_text::buildLegacySafeMathInsert("a^2+b^2=c^2", std::nullopt, "g1"))
        .insert(QStringLiteral(" "))
        .insertEmbed(viewerTodo("补充证明"))
        .insert(QStringLiteral("\n"))
        .insertEmbed(Json{{"image", viewerPictureDataUrl().toStdString()}},
                     Json{{"width", "220"}, {"height", "110"}})
        .insert(QStringLiteral("\n"))
        .insertEmbed(Json{{"video", "https://media.example/v/1.mp4"}})
        .insert(QStringLiteral("\n深入："))
        .insertEmbed(viewerChip(R"({"token":"c1","title":"勾股定理的证明"})"))
        .insert(QStringLiteral(" 只读："))
        .insertEmbed(viewerChip(R"({"title":"没有令牌的节点"})"))
        .insert(QStringLiteral(" 损坏："))
        .insertEmbed(viewerChip("{broken"))
        .insert(QStringLiteral("\n"));
    return QString::fromStdString(lecture.toJsonText());
}

QString answerJson() {
    Json ops = Json::array();
    // Holds things the filter should remove: of this op bold stays and the colour goes, further
    // down the image goes, and the last line break loses its heading. Left are bold "x = ", the
    // formula, the italic text and a plain line break.
    ops.push_back(
        Json{{"insert", "x = "}, {"attributes", Json{{"bold", true}, {"color", "#e11d48"}}}});
    ops.push_back(Json{{"insert", rich_text::buildLegacySafeMathInsert("\\sqrt{2}", {}, "g2")}});
    ops.push_back(Json{{"insert", "，舍去负根"}, {"attributes", Json{{"italic", true}}}});
    ops.push_back(Json{{"insert", Json{{"image", "https://media.example/a.png"}}}});
    ops.push_back(Json{{"insert", "\n"}, {"attributes", Json{{"header", 1}}}});
    return QString::fromStdString(ops.dump());
}

class ViewerGallery : public PreviewFixture {
protected:
    // Layers the still player over the author's scope in a child container, so the parent's own
    // providers stay as they were. The factory returns the backend to its caller, while the label
    // inside goes to the parent widget.
    std::shared_ptr<state::Container> galleryScope() {
        return scopeWithAuthor()->child(
            {rich_content::videoBackendFactoryProvider.overrideWithValue(
                [](QWidget *parent) -> std::unique_ptr<app::VideoBackend> {
                    return std::make_unique<StillVideoBackend>(parent);
                })});
    }
    static void settle() {
        // One drain can queue more work, such as a layout that leads to a repaint, so several
        // rounds run before anything is captured.
        for (int turn = 0; turn < 5; ++turn)
            test_support::drainEvents();
    }
    static QString modeOf(ui::Brightness brightness) {
        return brightness == ui::Brightness::dark ? QStringLiteral("dark")
                                                  : QStringLiteral("light");
    }
};

TEST_F(ViewerGallery, LectureChipsAndFilteredAnswerLightAndDark) {
    // mkpath also succeeds when the directory is already there, so repeated runs pass.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    // Made before the loop, so it outlives the windows attached to it and serves both modes.
    const auto scope = galleryScope();
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        QWidget window;
        state::Container::attach(&window, scope);
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window.setAutoFillBackground(true);
        window.resize(560, 640);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        // The handler does nothing, but one has to be given: without it the chip with token "c1"
        // would be drawn disabled like the others.
        auto *lecture = new node_content::QuillContentView(
            lectureJson(), [](const QString &, QWidget *) {}, &window);
        column->addWidget(lecture);
        column->addWidget(new QLabel(QStringLiteral("最终答案（过滤后）："), &window));
        auto *answer = new node_content::RestrictedFinalAnswerView(answerJson(), &window);
        column->addWidget(answer);
        column->addStretch(1);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        ASSERT_NE(lecture->editor(), nullptr);
        ASSERT_NE(answer->editor(), nullptr);
        // Takes the focus off both texts, so that neither is captured with a focus mark.
        lecture->editor()->textEdit()->clearFocus();
        answer->editor()->textEdit()->clearFocus();
        const auto chips = lecture->findChildren<node_content::detail::ViewerNodeChip *>();
        // The inert and the unreadable chip count as well; unreadable data must still give a chip
        // and not a gap.
        ASSERT_EQ(chips.size(), 3);
        // Twice the size with a pixel ratio of 2: the 560 by 640 window gives 1120 by 1280 pixels,
        // while painting goes on in window coordinates.
        QImage sheet(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(2);
        sheet.fill(Qt::transparent);
        window.render(&sheet);
        const QString file =
            QStringLiteral(GALLERY_DIR "/viewer_content-%1.png").arg(modeOf(brightness));
        ASSERT_TRUE(sheet.save(file)) << file.toStdString();
    }
}

TEST_F(ViewerGallery, ZoomPageLoadingAndFailedLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    // A held reply keeps the picture loading for as long as the test needs, with no race against a
    // fast answer.
    server.replyOnPath("/slow.png", {.held = true});
    server.replyOnPath("/gone.png", {.status = 404, .body = "missing"});
    const auto scope = galleryScope();
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        // Two modes by two states give four pictures, each from a window of its own.
        for (const char *name : {"loading", "failed"}) {
            QWidget window;
            state::Container::attach(&window, scope);
            (new ui::ThemeHost(&window))
                ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
            window.setAutoFillBackground(true);
            window.resize(520, 360);
            auto *column = new QVBoxLayout(&window);
            const QString url = server.url() + (QLatin1String(name) == QLatin1String("loading")
                                                    ? QStringLiteral("slow.png")
                                                    : QStringLiteral("gone.png"));
            Json ops = Json::array();
            ops.push_back(Json{{"insert", Json{{"image", url.toStdString()}}},
                               {"attributes", Json{{"width", "160"}, {"height", "90"}}}});
            ops.push_back(Json{{"insert", "\n"}});
            auto *view =
                new node_content::QuillContentView(QString::fromStdString(ops.dump()), {}, &window);
            column->addWidget(view);
            column->addStretch(1);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            settle();
            const rich_text::DocumentMirror &mirror = view->editor()->mirror();
            // The press is aimed at the middle of the embed's line, where the centred picture
            // stands, even though it has not loaded or never will.
            QTest::mouseClick(view->editor()->textEdit()->viewport(), Qt::LeftButton, {},
                              mirror.rectOf(mirror.embedAt(0)).center().toPoint());
            settle();
            const auto open = ui::Overlay::openOverlays(&window);
            // Must hold before front() is used; a press that missed the picture would end the test
            // here.
            ASSERT_EQ(open.size(), 1);
            auto *page = qobject_cast<rich_content::EmbedImageZoomPage *>(open.front());
            ASSERT_NE(page, nullptr);
            if (QLatin1String(name) == QLatin1String("failed")) {
                // The 404 arrives through the event loop, so the failed state has to be waited
                // for. The loading state can be checked at once, because its reply is held.
                ASSERT_TRUE(test_support::waitUntil([&] {
                    return page->viewer()->status() == rich_content::ImageZoomView::Status::failed;
                }));
            } else {
                EXPECT_EQ(page->viewer()->status(), rich_content::ImageZoomView::Status::loading);
            }
            // Lets the page repaint after the change of state before it is captured.
            settle();
            QImage sheet(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            sheet.fill(Qt::transparent);
            window.render(&sheet);
            const QString file = QStringLiteral(GALLERY_DIR "/viewer_zoom-%1-%2.png")
                                     .arg(QLatin1String(name), modeOf(brightness));
            ASSERT_TRUE(sheet.save(file)) << file.toStdString();
            // Closes the page and waits for its overlay to go before the window, a local of this
            // pass, is destroyed.
            page->done();
            test_support::waitUntil([&] { return ui::Overlay::openOverlays(&window).isEmpty(); });
        }
    }
    // Comes after both loops, because the light and the dark pass each need the request
    // unanswered.
    server.releaseHeld();
}

}  // namespace
}  // namespace node_content_test
