/*
 * Builds the image's action menu and its resize dialog and hands the user's choice back through
 * callbacks. The menu closes with the number of the chosen entry; the awaiting coroutine turns
 * that into one callback and queues it on the event loop, with removal passing through a question
 * first. The resize dialog works differently: it calls onApply from the sliders while it is still
 * open. Empty callbacks are skipped throughout.
 */
#include "shared/rich_content/image_action_dialogs.h"

#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/pressable.h"
#include "lib/ui/theme.h"
#include "widgets/shared/app_dialogs.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace rich_content {

namespace detail {

// A row of the menu: an icon and a label; the destructive entry's icon in the error colour.
class MenuEntry : public ui::Pressable {
public:
    // The text is stored in the button, from where paintEvent draws it. The width stretches with
    // the menu while the height stays at the hint's 48.
    MenuEntry(const QString &text, ui::IconKind icon, bool destructive)
        : Pressable(nullptr)
        , icon_(icon)
        , destructive_(destructive) {
        setText(text);
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {240, 48}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isHighlighted())
            ui::paintHighlightGround(painter, box, ui::metrics::radius, theme);
        if (hasFocus())
            ui::paintFocusRing(painter, QRectF(rect()), ui::metrics::radius, theme);
        // The icon is 22 pixels square and centred: in a row 48 high its top is at 13. The
        // destructive colour touches the icon alone, as the text is drawn in the foreground
        // colour.
        ui::paintIcon(painter, icon_, QRectF(12, (height() - 22) / 2.0, 22, 22),
                      destructive_ ? theme.destructive : theme.foreground);
        painter.setFont(ui::withPixelSize(font(), 15));
        painter.setPen(theme.foreground);
        // Text starts at 48, past the icon, and leaves 12 pixels on the right: a row 240 wide
        // gives it 180. The maximum keeps the width from going negative in a very narrow row.
        painter.drawText(QRect(48, 0, std::max(0, width() - 60), height()), Qt::AlignVCenter,
                         text());
    }

private:
    ui::IconKind icon_;
    bool destructive_;
};

// Lets other code make a row without seeing its class. The row has no parent yet, so the caller
// must put it in a layout or give it one.
ui::Pressable *makeMenuEntry(const QString &text, ui::IconKind icon, bool destructive) {
    return new MenuEntry(text, icon, destructive);
}

}  // namespace detail

namespace {

using detail::MenuEntry;

// The editor's words for the image's actions.
namespace label {
const QString image = QStringLiteral("图片");
const QString resize = QStringLiteral("调整大小");
const QString copy = QStringLiteral("复制");
const QString remove = QStringLiteral("删除");
const QString save = QStringLiteral("保存");
const QString zoom = QStringLiteral("放大");
const QString width = QStringLiteral("宽度");
const QString height = QStringLiteral("高度");
const QString ok = QStringLiteral("确定");
}  // namespace label

constexpr int menuInset = 50;
// The lower end of both sliders and also the least screen size accepted, so that their ranges
// cannot be inverted.
constexpr int minimumSide = 60;
// A fixed width keeps the slider beside the number from changing length as digits come and go.
constexpr int valueCellWidth = 56;

// The menu keeps 50 pixels from the window's sides.
class ImageOptionsMenu : public ui::Dialog {
public:
    ImageOptionsMenu(QWidget *window, QWidget *body)
        : Dialog(window, label::image, body) {}

protected:
    // The base class places the card first, and it is changed only when too wide. At a width of
    // 300 a card of 240 shrinks to 200 and starts at 50.
    void layoutContent() override {
        Dialog::layoutContent();
        QWidget *card = content();
        const int widest = std::max(0, width() - 2 * menuInset);
        if (card->width() <= widest)
            return;
        // heightForWidth gives -1 for a widget whose height does not depend on its width; the size
        // hint's height serves then.
        const int height = card->heightForWidth(widest) > 0 ? card->heightForWidth(widest)
                                                            : card->sizeHint().height();
        card->setGeometry(menuInset, (this->height() - height) / 2, widest, height);
    }
};

// The values travel as plain integers through the menu's result and are cast back in
// showQuillImageOptionsMenu.
enum class Entry { resize, copy, remove, save, zoom };

// Started from a queued callback, by which time the widget may be gone; the QPointer is then null
// and nothing is asked. The callback is held by value, so it lasts until the answer arrives.
QCoro::Task<void> confirmRemoval(QPointer<QWidget> context, std::function<void()> onRemove) {
    if (!context)
        co_return;
    const auto build = [](QWidget *window) -> ui::Overlay * {
        auto *body = ui::plainLabel(QStringLiteral("删除后将从当前内容中移除此图片。"));
        body->setWordWrap(true);
        auto *dialog = new ui::Dialog(window, QStringLiteral("确认删除图片"), body);
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
        dialog->addAction(QStringLiteral("删除"), ui::ButtonVariant::destructive, true);
        return dialog;
    };
    const QVariant answer = co_await app::showAppDialog(context, build);
    // Dismissing the question keeps the image.
    if (answer == QVariant(true) && onRemove)
        onRemove();
}

QSlider *sizeSlider(int maximum, double value) {
    auto *slider = new QSlider(Qt::Horizontal);
    // The range has to come before the value: a new slider ends at 99 and would cut a value of 400
    // down to that.
    slider->setRange(minimumSide, maximum);
    slider->setValue(int(std::lround(value)));
    slider->setMinimumWidth(180);
    return slider;
}

QLabel *valueLabel(double value) {
    auto *label = ui::plainLabel(QString::number(std::lround(value)));
    label->setFixedWidth(valueCellWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The sliders get their starting values before any signal is connected, so opening the dialog does
// not call onApply.
ui::Overlay *buildResizeDialog(QWidget *window, double width, double height, QSize screen,
                               std::function<void()> onReset,
                               std::function<void(double, double)> onApply) {
    auto *widthSlider = sizeSlider(screen.width(), width);
    auto *heightSlider = sizeSlider(screen.height(), height);
    widthSlider->setObjectName(QStringLiteral("widthSlider"));
    heightSlider->setObjectName(QStringLiteral("heightSlider"));
    auto *widthValue = valueLabel(width);
    auto *heightValue = valueLabel(height);
    widthValue->setObjectName(QStringLiteral("widthValue"));
    heightValue->setObjectName(QStringLiteral("heightValue"));
    auto *reset = new ui::Button(QStringLiteral("恢复自适应"), ui::ButtonVariant::ghost);
    auto *body = ui::column({ui::row({ui::plainLabel(label::width), ui::Gap{ui::space::sm},
                                      ui::Item(widthSlider, 1), widthValue})
                                 .spacing(0),
                             ui::row({ui::plainLabel(label::height), ui::Gap{ui::space::sm},
                                      ui::Item(heightSlider, 1), heightValue})
                                 .spacing(0),
                             ui::Gap{ui::space::sm}, ui::row({ui::Stretch{}, reset})})
                     .widget();
    auto *dialog = new ui::Dialog(window, label::resize, body);
    dialog->addAction(label::ok, ui::ButtonVariant::primary);

    // The image follows the sliders at once; closing the dialog changes nothing more.
    auto size = std::make_shared<std::pair<double, double>>(width, height);
    // With the dialog as context object the connection ends with it. Both handlers share the size
    // pair, because each slider knows one side and onApply needs both: from 400 by 300, moving the
    // width to 500 applies 500 by 300.
    QObject::connect(widthSlider, &QSlider::valueChanged, dialog,
                     [size, widthValue, onApply](int value) {
                         size->first = value;
                         widthValue->setText(QString::number(value));
                         if (onApply)
                             onApply(size->first, size->second);
                     });
    // Until this slider moves, the pair keeps the exact starting height: 300.4 shows as 300 but is
    // applied as 300.4 when the width changes.
    QObject::connect(heightSlider, &QSlider::valueChanged, dialog,
                     [size, heightValue, onApply](int value) {
                         size->second = value;
                         heightValue->setText(QString::number(value));
                         if (onApply)
                             onApply(size->first, size->second);
                     });
    // Resetting closes the dialog without moving the sliders, so no onApply follows to undo the
    // reset.
    QObject::connect(reset, &QAbstractButton::clicked, dialog, [dialog, onReset] {
        if (onReset)
            onReset();
        dialog->done();
    });
    return dialog;
}

}  // namespace

QCoro::Task<void> showQuillImageOptionsMenu(QWidget *context, std::function<void()> onCopy,
                                            std::function<void()> onRemove,
                                            std::function<void()> onResize,
                                            std::function<void()> onSave,
                                            std::function<void()> onZoom, bool readOnly) {
    if (!context)
        co_return;
    // Taken before the await, since the widget may be destroyed while the menu is open; the raw
    // pointer must not be used after it.
    const QPointer<QWidget> guard(context);
    const auto build = [readOnly](QWidget *window) -> ui::Overlay * {
        struct Row {
            Entry entry;
            QString text;
            ui::IconKind icon;
            bool editing;
        };
        // The last field marks rows that change the document. With readOnly set, resizing and
        // removal are left out, and copy, save and zoom remain.
        const std::vector<Row> rows = {
            {Entry::resize, label::resize, ui::IconKind::settings, true},
            {Entry::copy, label::copy, ui::IconKind::copy, false},
            {Entry::remove, label::remove, ui::IconKind::trash, true},
            {Entry::save, label::save, ui::IconKind::save, false},
            {Entry::zoom, label::zoom, ui::IconKind::zoomIn, false},
        };
        auto *body = new QWidget();
        auto *layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *menu = new ImageOptionsMenu(window, body);
        for (const Row &row : rows) {
            if (row.editing && readOnly)
                continue;
            auto *item = new MenuEntry(row.text, row.icon, row.entry == Entry::remove);
            layout->addWidget(item);
            // The entry is captured by value because the row belongs to a local list that is gone
            // when the click comes.
            QObject::connect(item, &QAbstractButton::clicked, menu,
                             [menu, entry = row.entry] { menu->done(int(entry)); });
        }
        return menu;
    };
    const QVariant chosen = co_await app::showAppDialog(context, build);
    // An invalid result means the menu was dismissed. Testing validity rather than the number
    // matters, as resize is 0.
    if (!chosen.isValid())
        co_return;
    // Stays empty when the caller gave no callback for the chosen entry, and then nothing is
    // queued. The timer hangs on the application object, not on the context widget, so callbacks
    // must cope with that widget being gone.
    std::function<void()> action;
    switch (Entry(chosen.toInt())) {
    case Entry::resize:
        action = std::move(onResize);
        break;
    case Entry::copy:
        action = std::move(onCopy);
        break;
    case Entry::remove:
        // The task is not awaited: a QCoro task starts at once and runs on by itself after its
        // handle is dropped.
        action = [guard, onRemove = std::move(onRemove)] { confirmRemoval(guard, onRemove); };
        break;
    case Entry::save:
        action = std::move(onSave);
        break;
    case Entry::zoom:
        action = std::move(onZoom);
        break;
    }
    // The action starts once the menu is gone, not inside the click that closed it.
    if (action)
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(action));
}

QCoro::Task<void> showQuillImageResizeDialog(QWidget *context, std::optional<double> currentWidth,
                                             std::optional<double> currentHeight,
                                             std::function<void()> onReset,
                                             std::function<void(double, double)> onApply,
                                             std::optional<QSize> screenSize) {
    if (!context)
        co_return;
    // The caller's size wins, then the size of the widget's screen; without either, both sides are
    // 60.
    QSize screen = screenSize.value_or(context->screen() ? context->screen()->size()
                                                         : QSize(minimumSide, minimumSide));
    // Raises each side to at least 60. std::clamp below requires its lower bound not to exceed the
    // upper one.
    screen = screen.expandedTo(QSize(minimumSide, minimumSide));
    // Without a current size the sliders start at full width and half height: 1920 and 540 on a
    // 1920 by 1080 screen. A given width of 30 is raised to 60.
    const double width = std::clamp(currentWidth.value_or(screen.width()), double(minimumSide),
                                    double(screen.width()));
    const double height = std::clamp(currentHeight.value_or(screen.height() / 2.0),
                                     double(minimumSide), double(screen.height()));
    // Capturing by reference holds because the locals live in the coroutine's frame until the
    // dialog has closed; buildResizeDialog takes its own copies of the callbacks.
    const auto build = [&](QWidget *window) {
        return buildResizeDialog(window, width, height, screen, onReset, onApply);
    };
    co_await app::showAppDialog(context, build);
}

}  // namespace rich_content
