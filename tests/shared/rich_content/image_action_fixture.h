#pragma once

// A real editor whose image embeds are live widgets, inside a toast area on a themed window,
// with a scripted clipboard, a scripted save dialog and a fake clock: what the image actions
// tests share.

#include "lib/delta/delta.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/clipboard.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "shared/rich_content/image_embed_action_coordinator.h"
#include "support/fake_clock.h"
#include "support/png_fill_bytes.h"
#include "support/temp_dir_fixture.h"
#include "support/widget_test_helpers.h"

#include <QFileDialog>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace image_actions_test {

using delta::Delta;
using delta::Json;

inline QByteArray pngBytes(QSize size = {4, 3}, QColor color = Qt::darkCyan) {
    return test_support::filledPngBytes(size, color);
}

// A loader that yields the given bytes (a copy each time: QCoro moves out of an lvalue given
// to co_return).
inline rich_content::ImageBytesLoader bytesLoader(std::optional<QByteArray> bytes) {
    return [bytes]() -> QCoro::Task<std::optional<QByteArray>> {
        std::optional<QByteArray> copy = bytes;
        co_return copy;
    };
}

// An image's stand-in in the editor: a small painted box, a live widget as a real image is.
class BoxView : public rich_text::EmbedView {
public:
    QSizeF size(qreal) override { return {48, 32}; }
    QWidget *widget() override { return widget_; }

private:
    class Box : public QWidget {
    protected:
        void paintEvent(QPaintEvent *) override {
            QPainter painter(this);
            painter.fillRect(rect(), QColor(0x2a, 0x9d, 0x8f));
        }
    };
    QWidget *widget_ = new Box;
};

using Contexts = std::unordered_map<const rich_text::EmbedNode *, rich_text::EmbedContext>;

// Records the context it builds each embed with: the context the image's tap would hand over.
class RecordingBuilder : public rich_text::EmbedBuilder {
public:
    RecordingBuilder(std::string key, std::shared_ptr<Contexts> contexts)
        : key_(std::move(key))
        , contexts_(std::move(contexts)) {}
    std::string key() const override { return key_; }
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override {
        (*contexts_)[context.node] = context;
        return std::make_unique<BoxView>();
    }

private:
    std::string key_;
    std::shared_ptr<Contexts> contexts_;
};

// What the image actions find on the clipboard and leave there.
class ScriptedClipboard : public rich_text::Clipboard {
public:
    std::unique_ptr<QMimeData> mime = std::make_unique<QMimeData>();
    bool copies = true;
    QString copyFailure;  // not empty: copying an image fails with it
    std::optional<QByteArray> copied;

    const QMimeData *mimeData() const override { return mime.get(); }
    void setMimeData(QMimeData *data) override { mime.reset(data); }
    bool canCopyImage() const override { return copies; }
    QCoro::Task<void> copyImage(QByteArray bytes) override {
        if (!copyFailure.isEmpty())
            throw std::runtime_error(copyFailure.toStdString());
        copied = bytes;
        co_return;
    }
};

inline const Json imageX = Json{{"image", "https://img.test/x.png"}};

// A document as one line: embeds as [type:data|style], line feeds as ⏎.
inline std::string shapeOf(const Delta &document) {
    std::string shape;
    for (const delta::Op &op : document.ops()) {
        if (!op.isEmbed()) {
            shape += op.text.toStdString();
            continue;
        }
        const Json &embed = op.embed.get();
        const Json &data = embed.begin().value();
        shape += "[" + embed.begin().key() + ":" +
                 (data.is_string() ? data.get<std::string>() : data.dump());
        const Json &attributes = op.attributes.get();
        if (attributes.is_object() && attributes.contains("style"))
            shape += "|" + attributes["style"].get<std::string>();
        shape += "]";
    }
    std::string out;
    for (const char c : shape)
        out += c == '\n' ? std::string("⏎") : std::string(1, c);
    return out;
}

class ImageActionTest : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        clipboard->mime->setText(QStringLiteral("before"));
    }
    void TearDown() override {
        window.reset();
        TempDirTest::TearDown();
    }

    void open(const Delta &document, bool readOnly = false,
              ui::Brightness brightness = ui::Brightness::light) {
        window.reset();
        contexts->clear();
        window = std::make_unique<QWidget>();
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        controller = new rich_text::Controller(document, rich_text::TextSelection::collapsed(0),
                                               window.get());
        controller->setReadOnly(readOnly);
        rich_text::EditorConfig config;
        config.embedBuilders = {std::make_shared<RecordingBuilder>("image", contexts),
                                std::make_shared<RecordingBuilder>("k1", contexts)};
        editor = new rich_text::Editor(controller, std::move(config));
        area->setChild(editor);
        window->resize(640, 420);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    const rich_text::EmbedNode *nodeAt(qsizetype offset) const {
        return editor->mirror().embedAt(offset);
    }
    QWidget *viewOf(const rich_text::EmbedNode *node) const {
        rich_text::EmbedView *view = editor->mirror().viewOf(node);
        return view ? view->widget() : nullptr;
    }
    const rich_text::EmbedContext &contextOf(const rich_text::EmbedNode *node) const {
        return contexts->at(node);
    }

    rich_content::ImageActionServices services() {
        rich_content::ImageActionServices result;
        result.clock = &clock;
        result.fileSaver =
            app::AppFileSaver([this](QFileDialog &dialog) -> QCoro::Task<QStringList> {
                ++dialogs;
                suggested = dialog.selectedFiles().value(0);
                if (!dialogFailure.isEmpty())
                    throw std::runtime_error(dialogFailure.toStdString());
                co_return chosenPath.isNull() ? QStringList() : QStringList{chosenPath};
            });
        result.screenSize = QSize(1280, 800);
        return result;
    }

    // The coordinator a tap on the embed at `offset` makes. `view`: the view it reports
    // through; none for the embed's own.
    std::unique_ptr<rich_content::ImageEmbedActionCoordinator>
    coordinatorFor(const rich_text::EmbedNode *node, QWidget *view = nullptr) {
        const rich_text::EmbedContext &context = contextOf(node);
        return std::make_unique<rich_content::ImageEmbedActionCoordinator>(
            view ? view : viewOf(node), context, context.readOnly, [this] { ++removals; },
            QStringLiteral("已移除图片"), services());
    }

    QStringList toasts() const { return app_test::toastTitles(area); }
    QList<ui::Overlay *> overlays() const { return ui::Overlay::openOverlays(window.get()); }
    ui::Dialog *topDialog() const {
        const auto open = overlays();
        return open.isEmpty() ? nullptr : qobject_cast<ui::Dialog *>(open.last());
    }

    std::shared_ptr<ScriptedClipboard> clipboard = std::make_shared<ScriptedClipboard>();
    rich_text::ScopedClipboard installed{clipboard};
    std::shared_ptr<Contexts> contexts = std::make_shared<Contexts>();
    test_support::FakeClock clock;
    std::unique_ptr<QWidget> window;
    ui::ToastArea *area = nullptr;
    rich_text::Controller *controller = nullptr;
    rich_text::Editor *editor = nullptr;
    int removals = 0;
    // The save dialog: the path it answers (null: cancelled), or a failure it throws.
    QString chosenPath;
    QString dialogFailure;
    int dialogs = 0;
    QString suggested;
};

}  // namespace image_actions_test
