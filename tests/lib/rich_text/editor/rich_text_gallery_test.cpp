// Renders the rich-text editor in light and dark into build/gallery/rich_text_*.png, at a
// device pixel ratio of 2, for review by eye (ctest -R Gallery): every format, Chinese text,
// painted, block and live embeds, a selection and an input method's preedit.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using delta::Delta;
using rich_text::TextSelection;

// A chip painted in the text: the look of a formula or a to-do mark.
class ChipBuilder : public rich_text::EmbedBuilder {
public:
    // The embeds document uses this key twice: once directly, and once inside a "custom" embed
    // whose value is JSON text holding the chip.
    std::string key() const override { return "chip"; }
    QString toPlainText(const rich_text::EmbedValue &value) const override {
        return QString::fromStdString(value.data.get<std::string>());
    }
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override {
        // Text, font and colour are held by value, so painting needs nothing from the build
        // context once build() has returned.
        struct View : rich_text::EmbedView {
            QString text;
            QFont font;
            QColor color;
            QSizeF size(qreal) override {
                // The extra 12 leaves 6 on each side of the text, because paint() centres it in
                // the rectangle.
                return {QFontMetricsF(font).horizontalAdvance(text) + 12,
                        QFontMetricsF(font).ascent() + 2};
            }
            void paint(QPainter &painter, const QRectF &rect) override {
                // The painter belongs to the caller; without save and restore the chip's pen,
                // brush, font and render hint would carry over into whatever is drawn next.
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                QColor fill = color;
                // Only the copy is made translucent, so the text drawn over the tint keeps the
                // full colour.
                fill.setAlphaF(0.12f);
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                painter.drawRoundedRect(rect, 4, 4);
                // The pen was switched off to give the rounded rectangle no outline, and
                // drawText() draws with the pen, so it has to be set again here.
                painter.setPen(color);
                painter.setFont(font);
                painter.drawText(rect, Qt::AlignCenter, text);
                painter.restore();
            }
        };
        auto view = std::make_unique<View>();
        view->text = QString::fromStdString(context.node->value().data.get<std::string>());
        view->font = context.font;
        view->color = context.color;
        return view;
    }
};

// A block across the line's width, painted.
class BannerBuilder : public rich_text::EmbedBuilder {
public:
    std::string key() const override { return "banner"; }
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override {
        struct View : rich_text::EmbedView {
            QColor color;
            // Takes whatever line width it is given at a fixed height of 48.
            QSizeF size(qreal lineWidth) override { return {lineWidth, 48}; }
            void paint(QPainter &painter, const QRectF &rect) override {
                painter.save();
                QColor fill = color;
                fill.setAlphaF(0.08f);
                // The inset takes 4 off the top and the bottom, so the tint is 40 high within the
                // 48 reserved and leaves a gap to the neighbouring lines.
                painter.fillRect(rect.adjusted(0, 4, 0, -4), fill);
                painter.setPen(color);
                painter.drawText(rect, Qt::AlignCenter, QStringLiteral("块级嵌入 · block embed"));
                painter.restore();
            }
        };
        auto view = std::make_unique<View>();
        view->color = context.color;
        return view;
    }
};

// A live widget kept over its reserved rectangle, as players and flow cards are.
class ButtonBuilder : public rich_text::EmbedBuilder {
public:
    std::string key() const override { return "button"; }
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    std::unique_ptr<rich_text::EmbedView> build(const rich_text::EmbedContext &) const override {
        struct View : rich_text::EmbedView {
            // The view owns the button; widget() only lends a raw pointer, which is good for as
            // long as the view lives.
            std::unique_ptr<QPushButton> button =
                std::make_unique<QPushButton>(QStringLiteral("▶ 播放视频"));
            QSizeF size(qreal lineWidth) override { return {std::min<qreal>(lineWidth, 220), 40}; }
            QWidget *widget() override { return button.get(); }
        };
        return std::make_unique<View>();
    }
};

// One picture to take. The name goes into the file name and the failure trace, the document is
// Delta JSON, and stage is an optional step run on the shown, focused editor just before the grab.
struct Shot {
    const char *name;
    const char *document;
    TextSelection selection;
    std::function<void(rich_text::Editor &)> stage;
};

// Inline formats sit on the text run, while line formats such as header, list and align sit on the
// newline that ends the line. The raw strings are joined into one JSON array and pass \n on for
// the JSON parser to decode; a piece ends at the first closing parenthesis followed by a quote, so
// the text must not contain that pair.
const char *const formatsDocument =
    R"([{"insert":"标题一 Heading"},{"insert":"\n","attributes":{"header":1}},)"
    R"({"insert":"标题二"},{"insert":"\n","attributes":{"header":2}},)"
    R"({"insert":"粗体","attributes":{"bold":true}},{"insert":" "},)"
    R"({"insert":"italic","attributes":{"italic":true}},{"insert":" "},)"
    R"({"insert":"下划线","attributes":{"underline":true}},{"insert":" "},)"
    R"({"insert":"strike","attributes":{"strike":true}},{"insert":" "},)"
    R"({"insert":"f(x)=0;","attributes":{"code":true}},{"insert":" x"},)"
    R"({"insert":"2","attributes":{"script":"super"}},{"insert":" H"},)"
    R"({"insert":"2","attributes":{"script":"sub"}},{"insert":"O "},)"
    R"({"insert":"备注","attributes":{"small":true}},{"insert":"\n"},)"
    R"({"insert":"红色","attributes":{"color":"#e11d48"}},{"insert":" "},)"
    R"({"insert":"高亮","attributes":{"background":"#fde047","color":"#111111"}},{"insert":" "},)"
    R"({"insert":"链接 link","attributes":{"link":"https://example.test/"}},{"insert":" "},)"
    R"({"insert":"huge","attributes":{"size":"huge"}},{"insert":" "},)"
    R"({"insert":"22px","attributes":{"size":"22"}},{"insert":" "},)"
    R"({"insert":"等宽字体","attributes":{"font":"Consolas"}},{"insert":"\n"},)"
    R"({"insert":"居中"},{"insert":"\n","attributes":{"align":"center"}},)"
    R"({"insert":"有序一"},{"insert":"\n","attributes":{"list":"ordered"}},)"
    R"({"insert":"有序二"},{"insert":"\n","attributes":{"list":"ordered"}},)"
    R"({"insert":"嵌套"},{"insert":"\n","attributes":{"list":"ordered","indent":1}},)"
    R"({"insert":"无序"},{"insert":"\n","attributes":{"list":"bullet"}},)"
    R"({"insert":"已完成"},{"insert":"\n","attributes":{"list":"checked"}},)"
    R"({"insert":"未完成"},{"insert":"\n","attributes":{"list":"unchecked"}},)"
    R"({"insert":"引用 quote"},{"insert":"\n","attributes":{"blockquote":true}},)"
    R"({"insert":"int main() { return 0; }"},{"insert":"\n","attributes":{"code-block":true}},)"
    R"({"insert":"行高 1.5 line height"},{"insert":"\n","attributes":{"line-height":1.5}},)"
    R"({"insert":"unknown attribute stays","attributes":{"mystery":1}},{"insert":"\n"}])";

// Three shots share this text, and two of them hold offsets into its first paragraph, so an edit
// near the start moves the selection and the preedit.
const char *const chineseDocument =
    R"([{"insert":"题谱是把题目和知识点画成思维导图的学习工具。作者在节点里写下题干、答案和解析，)"
    R"(学生沿着导图学习、复习和挑战自己。Mixed 中英文 text wraps across lines, 标点符号「引号」、)"
    R"(书名号《题谱》和省略号……都按中文排版。\n"},)"
    R"({"insert":"第二段：已知函数 f(x) = x² + 2x + 1，求 f(3) 的值。"},{"insert":"\n","attributes":{"list":"ordered"}},)"
    R"({"insert":"第三段：证明对任意正整数 n，1 + 2 + … + n = n(n+1)/2。"},{"insert":"\n","attributes":{"list":"ordered"}}])";

// Covers a chip given directly, one wrapped as escaped JSON under "custom", a "mystery" key that
// no builder here claims, and the two block embeds on lines of their own.
const char *const embedsDocument =
    R"([{"insert":"行内嵌入 "},{"insert":{"chip":"x² + 1"}},{"insert":" 在基线上 baseline "},)"
    R"({"insert":{"custom":"{\"chip\":\"待办\"}"}},{"insert":" 和未知 "},{"insert":{"mystery":"?"}},)"
    R"({"insert":" 嵌入。\n"},{"insert":{"banner":""}},{"insert":"\n"},)"
    R"({"insert":{"button":""}},{"insert":"\n下一行文字。\n"}])";

// Averages HSL lightness from 0 to 1 over every fourth pixel both ways, about 72,800 samples for a
// 1040 by 1120 image. Alpha is ignored, so a pixel left transparent counts as black.
double meanLightness(const QImage &image) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4, ++count)
            sum += QColor(image.pixel(x, y)).lightnessF();
    // An image without pixels yields 0 instead of a division by zero.
    return count ? sum / count : 0;
}

TEST(RichTextGallery, RendersFormatsChineseEmbedsSelectionAndPreeditInLightAndDark) {
    // GALLERY_DIR must be defined by the build as a string literal, since QStringLiteral accepts
    // nothing else.
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Offsets 12 to 70 run from 思维导图 to just after the word "text", crossing both scripts and
    // several wrapped lines; offset 9 puts the preedit inside 知识点, before its last character.
    const Shot shots[] = {
        {"formats", formatsDocument, TextSelection::collapsed(0), {}},
        {"chinese", chineseDocument, TextSelection::collapsed(0), {}},
        {"embeds", embedsDocument, TextSelection::collapsed(0), {}},
        {"selection", chineseDocument, TextSelection{12, 70}, {}},
        {"preedit", chineseDocument, TextSelection::collapsed(9),
         [](rich_text::Editor &editor) {
             QList<QInputMethodEvent::Attribute> attributes;
             QTextCharFormat underline;
             underline.setFontUnderline(true);
             // The underline covers the whole preedit: zhong'wen is 9 characters long with its
             // apostrophe. Change the two together.
             attributes.append({QInputMethodEvent::TextFormat, 0, 9, underline});
             QInputMethodEvent event(QStringLiteral("zhong'wen"), attributes);
             // The event carries no commit string, so it shows a composition without inserting
             // text. sendEvent() delivers it before returning, which is why it may live on the
             // stack.
             QApplication::sendEvent(editor.textEdit(), &event);
         }},
    };
    int written = 0;
    for (const Shot &shot : shots) {
        for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
            SCOPED_TRACE(shot.name);
            // A fresh window for each picture; the host, layout, controller and editor are its
            // children and are deleted with it at the end of the pass.
            QWidget window;
            auto *host = new ui::ThemeHost(&window);
            host->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
            auto *layout = new QVBoxLayout(&window);
            auto *controller = new rich_text::Controller(Delta::fromJsonText(shot.document),
                                                         shot.selection, &window);
            rich_text::EditorConfig config;
            config.embedBuilders = {std::make_shared<ChipBuilder>(),
                                    std::make_shared<BannerBuilder>(),
                                    std::make_shared<ButtonBuilder>()};
            // The formats document reaches this table with "huge", which maps to 36; its size "22"
            // is a number in a string and has no entry here.
            config.namedSizes = {{QStringLiteral("small"), 12},
                                 {QStringLiteral("large"), 24},
                                 {QStringLiteral("huge"), 36}};
            config.styleBuilder =
                [](const std::string &attribute,
                   const delta::Json &value) -> std::optional<rich_text::FontStyle> {
                // Answers only for a "font" attribute with a string value, such as Consolas, and
                // gives no style for anything else.
                if (attribute != "font" || !value.is_string())
                    return std::nullopt;
                return rich_text::FontStyle{QString::fromStdString(value.get<std::string>()),
                                            {QStringLiteral("monospace")}};
            };
            auto *editor = new rich_text::Editor(controller, std::move(config), &window);
            layout->addWidget(editor);
            window.resize(520, 560);
            window.show();
            // Focus, staging and rendering come after the window is really on screen; a timeout
            // ends the test here.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            editor->setFocus();
            // Calling an empty std::function would throw, and most shots have no stage.
            if (shot.stage)
                shot.stage(*editor);
            // Lets pending layout, focus and paint events run before the picture is taken.
            QApplication::processEvents();

            // Twice the 520 by 560 window in pixels; with the ratio set to 2 before rendering, the
            // painter scales up and the text is drawn at full detail.
            QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            // A new QImage holds uninitialised memory, so it is cleared before drawing.
            image.fill(Qt::transparent);
            window.render(&image);
            const bool dark = brightness == ui::Brightness::dark;
            // Gives names such as rich_text_formats-dark.png. Passing all values to one arg() call
            // keeps a percent sign in the folder path from being taken as a placeholder.
            const QString file = QStringLiteral("%1/rich_text_%2-%3.png")
                                     .arg(folder, QString::fromLatin1(shot.name),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light"));
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            ++written;
            // A coarse check that the theme reached the picture: a mean between 0.35 and 0.75
            // passes for neither brightness. A miss is recorded without stopping, so the remaining
            // pictures are still written.
            if (dark) {
                EXPECT_LT(meanLightness(image), 0.35);
            } else {
                EXPECT_GT(meanLightness(image), 0.75);
            }
        }
    }
    // Five shots in two brightnesses; adding a shot to the table raises this by 2.
    EXPECT_EQ(written, 10);
}

}  // namespace
