/*
 * Builds the intake's dialogs and turns their answers into plain results. Each dialog is described
 * by a builder lambda that makes its widgets for a given window; show passes it to
 * app::showAppDialog and returns the answer as a QVariant, which the coroutines reduce to a bool
 * or to bytes. An answer of another kind, such as the invalid one for a view that is gone, counts
 * as a refusal. The compression dialog first prepares its variants and thumbnails on a worker
 * thread. Help buttons open hints, and a hint can open the fee table, with the same context passed
 * along.
 */
#include "shared/rich_content/pending_media/media_intake_dialogs.h"

#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "shared/rich_content/image_source.h"
#include "shared/rich_content/pending_media/image_compression.h"
#include "shared/rich_content/pending_media/media_intake.h"
#include "widgets/shared/app_dialogs.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QFutureWatcher>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace rich_content {
namespace {

// Upper bound for the scrolling list of variants; a shorter list gets a shorter dialog.
constexpr int compressBodyMaxHeight = 460;
// In logical pixels. Thumbnail centres its fallback icon with fixed numbers (24 of margin, 24 of
// icon, 24 of margin), so the two must change together.
constexpr int thumbnailSide = 72;

const QString understood = QStringLiteral("我知道了");
const QString cancel = QStringLiteral("取消");

// A wrapped line in the theme's error or muted colour.
QLabel *toneLine(const QString &text, ui::LabelTone tone) {
    auto *label = new ui::ToneLabel(text, tone);
    label->setWordWrap(true);
    return label;
}

QLabel *line(const QString &text) {
    auto *label = ui::plainLabel(text);
    label->setWordWrap(true);
    return label;
}

// An empty errorLine adds no label, which lets callers pass QString() for "no warning". The widget
// has no parent yet; the caller hands it to a dialog or a layout.
QWidget *lines(const QStringList &texts, const QString &errorLine = {}) {
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ui::space::xs);
    for (const QString &text : texts)
        layout->addWidget(line(text));
    if (!errorLine.isEmpty())
        layout->addWidget(toneLine(errorLine, ui::LabelTone::destructive));
    return body;
}

// The button is also the connection's context object, so the callback is dropped along with it.
ui::IconButton *helpButton(std::function<void()> onClick) {
    auto *button = new ui::IconButton(ui::IconKind::helpCircle);
    button->setAccessibleName(QStringLiteral("帮助"));
    QObject::connect(button, &QAbstractButton::clicked, button, std::move(onClick));
    return button;
}

// Puts a help button beside the dialog's title.
void addTitleHelp(ui::Dialog *dialog, ui::IconButton *help) {
    QLabel *title = dialog->titleLabel();
    auto *column = qobject_cast<QBoxLayout *>(dialog->card()->layout());
    if (!column)
        return;
    // Read before the title is removed; afterwards indexOf would give -1 and the row would land at
    // the end of the card.
    const int index = column->indexOf(title);
    column->removeWidget(title);
    auto *row = new QHBoxLayout;
    row->setSpacing(ui::space::xs);
    row->addWidget(title);
    row->addWidget(help);
    // Takes the spare width, so the help button stays next to the title.
    row->addStretch(1);
    column->insertLayout(index, row);
}

// An invalid QVariant stands for a view that is already gone. It neither equals true nor holds a
// byte array, so callers need no separate check for it.
QCoro::Task<QVariant> show(QPointer<QWidget> context, app::DialogBuilder build) {
    if (!context)
        co_return QVariant();
    const QVariant answer = co_await app::showAppDialog(context, std::move(build));
    co_return answer;
}

QString sizeLine(std::int64_t size) {
    return QStringLiteral("文件大小：") + formatBytes(size);
}

// A hint: its lines, "查看媒体费率" opening the fee table over it, and "我知道了".
ui::Overlay *hintDialog(QWidget *window, const QString &title, const QStringList &texts,
                        QPointer<QWidget> context) {
    auto *dialog = new ui::Dialog(window, title, lines(texts));
    ui::Button *rates =
        dialog->addAction(QStringLiteral("查看媒体费率"), ui::ButtonVariant::outline);
    // The fee table opens over the hint, which stays.
    rates->disconnect(dialog);
    // The lambda runs long after this function has returned, so it holds its own copy of the
    // context. The dialog as context object ends the connection when the hint closes.
    QObject::connect(rates, &QAbstractButton::clicked, dialog,
                     [context] { detail::showMediaFeeStandardDialog(context); });
    dialog->addAction(understood, ui::ButtonVariant::primary);
    return dialog;
}

// ---- The compression dialog

QImage thumbnailOf(const QByteArray &bytes, qreal ratio) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(imageAllocationLimitMb);
    // In device pixels: 72 at a ratio of 2 gives 144. Setting the same ratio on the finished image
    // brings it back to 72 logical pixels.
    const int side = int(thumbnailSide * ratio);
    const QSize natural = reader.size();
    // Decoded small where the format can (JPEG): a thumbnail never needs the whole picture.
    if (natural.isValid() && natural.width() > 0 && natural.height() > 0)
        reader.setScaledSize(natural.scaled(side, side, Qt::KeepAspectRatioByExpanding));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Also brings pictures whose size was unknown before decoding to the right scale. Expanding
    // makes the shorter side fit: 4000 by 3000 at side 144 becomes 192 by 144, and the crop then
    // takes 24 pixels off the left and the right.
    image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Cropped to fill the square.
    image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    image.setDevicePixelRatio(ratio);
    return image;
}

// Draws the picture in a rounded square, or an icon when the image is null, so a variant that
// cannot be decoded still gets a tile of the same shape.
class Thumbnail : public QWidget {
public:
    explicit Thumbnail(QImage image)
        : image_(std::move(image)) {
        setFixedSize(thumbnailSide, thumbnailSide);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        // Set before anything is painted, so that background and picture are both rounded.
        painter.setClipPath(clip);
        // Painted under the picture too, where it shows through transparent areas.
        painter.fillRect(rect(), theme.muted);
        if (!image_.isNull())
            painter.drawImage(QRectF(rect()), image_);
        else
            ui::paintIcon(painter, ui::IconKind::image, QRectF(24, 24, 24, 24),
                          theme.mutedForeground);
    }

private:
    QImage image_;
};

// A bordered card on the theme's card colour.
class TileFrame : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintCard(painter, rect(), ui::themeOf(this), ui::metrics::radius);
    }
};

// An option with the thumbnail of its tile, both made on a worker thread.
struct PreparedOption {
    detail::CompressionOption option;
    // A QImage, since a QPixmap belongs to the GUI thread and this is made on a worker. Null when
    // the bytes do not decode.
    QImage thumbnail;
};

// Decodes, scales and encodes: seconds for a large picture, so never on the GUI thread. Reads
// nothing but its arguments.
std::vector<PreparedOption> prepareOptions(const QString &mimeType, const QByteArray &bytes,
                                           qreal ratio) {
    std::vector<PreparedOption> prepared;
    // A non-const reference, so that each option's bytes can be moved out of the temporary list
    // and not copied.
    for (detail::CompressionOption &option : detail::buildCompressionOptions(mimeType, bytes)) {
        // Decoded from the variant's own encoded bytes, so the tile shows what would be uploaded.
        // It must come before the move in the next line, which gives the bytes away.
        QImage thumbnail = thumbnailOf(option.bytes, ratio);
        prepared.push_back({std::move(option), std::move(thumbnail)});
    }
    return prepared;
}

// One row of the dialog: thumbnail, details, then a choose button or a note that the variant
// cannot be chosen. A click closes the dialog with the variant's bytes as its answer, which
// showImageCompressDialog returns.
QWidget *compressionTile(const PreparedOption &prepared) {
    const detail::CompressionOption &option = prepared.option;
    auto *tile = new TileFrame();
    tile->setObjectName(QStringLiteral("compressionTile"));
    auto *label = ui::plainLabel(option.label);
    label->setFont(ui::withPixelSize(label->font(), 14, true));
    auto *details = new QVBoxLayout;
    details->setSpacing(2);
    details->addWidget(label);
    details->addWidget(line(QStringLiteral("大小：") + formatBytes(option.bytes.size())));
    details->addWidget(line(option.blocked
                                ? QStringLiteral("费用：不可上传")
                                : QStringLiteral("费用：") + formatFeeLabel(option.fee)));
    // The original has no note, so its tile is one line shorter.
    if (option.note)
        details->addWidget(toneLine(*option.note, ui::LabelTone::muted));
    QWidget *end = nullptr;
    // A blocked variant gets no button at all, so bytes over the limit cannot become the dialog's
    // answer.
    if (option.blocked) {
        end = toneLine(QStringLiteral("不可选"), ui::LabelTone::muted);
    } else {
        auto *choose = new ui::Button(QStringLiteral("选择"), ui::ButtonVariant::primary);
        choose->setButtonSize(ui::ButtonSize::small);
        // A copy for the lambda, which outlives the reference to the option. QByteArray shares its
        // data, so no picture is duplicated.
        const QByteArray bytes = option.bytes;
        QObject::connect(choose, &QAbstractButton::clicked, choose, [choose, bytes] {
            // Looked up at the click, because the tile is not yet inside a dialog while it is
            // being built.
            if (ui::Overlay *dialog = ui::Overlay::enclosing(choose))
                dialog->done(bytes);
        });
        end = choose;
    }
    // Only the details stretch; the thumbnail and the button keep their size at either end.
    ui::row({new Thumbnail(prepared.thumbnail), ui::Item(details, 1),
             ui::Item(end, 0, Qt::AlignVCenter)})
        .spacing(ui::space::md)
        .margins(ui::space::sm)
        .layout(tile);
    return tile;
}

}  // namespace

QCoro::Task<void> showUploadBlockedDialog(std::int64_t size, QPointer<QWidget> context) {
    // The limit is formatted from the constant, 838,860,800 bytes reading "800.00MB", so the text
    // follows a change of the limit.
    const auto build = [size](QWidget *window) -> ui::Overlay * {
        auto *dialog =
            new ui::Dialog(window, QStringLiteral("文件过大"),
                           lines({sizeLine(size), QStringLiteral("已超过App限制（") +
                                                      formatBytes(mediaUploadLimitBytes) +
                                                      QStringLiteral("），无法上传")}));
        dialog->addAction(understood, ui::ButtonVariant::primary);
        return dialog;
    };
    co_await show(context, build);
}

QCoro::Task<bool> showLargeVideoWarningDialog(std::int64_t size, QPointer<QWidget> context,
                                              int fee) {
    // The extra line appears from a fee of 20 on: a video of 120 MiB shows it, one of 30 MiB at 8
    // points does not.
    const auto build = [size, fee, context](QWidget *window) -> ui::Overlay * {
        auto *dialog = new ui::Dialog(
            window, QStringLiteral("视频文件较大"),
            lines({sizeLine(size), QStringLiteral("预计消耗：") + formatFeeLabel(fee),
                   QStringLiteral("建议使用外部工具压缩后再上传")},
                  fee >= highMediaFeePoints ? QStringLiteral("费用较高，请确认是否继续上传")
                                            : QString()));
        // The help button is not one of the dialog's actions, so the hint opens while the warning
        // stays and waits for its answer.
        addTitleHelp(dialog, helpButton([context] { detail::showVideoCompressHint(context); }));
        dialog->addAction(cancel, ui::ButtonVariant::outline, false);
        dialog->addAction(QStringLiteral("继续上传"), ui::ButtonVariant::primary, true);
        return dialog;
    };
    const QVariant answer = co_await show(context, build);
    // Compared with true and not merely tested for a value, since the cancel button answers with a
    // valid false.
    co_return answer == QVariant(true);
}

QCoro::Task<bool> showUploadFeeConfirmDialog(std::int64_t size, QPointer<QWidget> context,
                                             int fee) {
    const auto build = [size, fee](QWidget *window) -> ui::Overlay * {
        // Title and extra line change together. An image of 3 MiB costs 1 point and gets the plain
        // wording; one above 100 MiB costs 20 and gets the other.
        const bool high = fee >= highMediaFeePoints;
        auto *dialog = new ui::Dialog(
            window, high ? QStringLiteral("费用较高") : QStringLiteral("确认上传"),
            lines({sizeLine(size), QStringLiteral("上传将消耗：") + formatFeeLabel(fee)},
                  high ? QStringLiteral("该费用偏高，请确认后继续") : QString()));
        dialog->addAction(cancel, ui::ButtonVariant::outline, false);
        dialog->addAction(QStringLiteral("确认上传"), ui::ButtonVariant::primary, true);
        return dialog;
    };
    const QVariant answer = co_await show(context, build);
    co_return answer == QVariant(true);
}

// Parameters are taken by value because the coroutine is suspended twice, for the worker and for
// the dialog, and references to the caller's objects might not survive that.
QCoro::Task<std::optional<QByteArray>> showImageCompressDialog(QString mimeType,
                                                               QPointer<QWidget> context,
                                                               QString fileName, QByteArray bytes) {
    if (!context)
        co_return std::nullopt;
    // All of the work before the dialog opens, so that each tile shows the real size and fee;
    // on a worker thread, under a spinner, while the window goes on answering.
    const qreal ratio = std::max<qreal>(context->devicePixelRatioF(), 2.0);
    // Held weakly: the overlay can be destroyed with its window while the worker is still busy.
    QPointer<ui::Overlay> progress = app::openLoadingDialog(context);
    QFutureWatcher<std::vector<PreparedOption>> watcher;
    // The lambda captures copies, so the worker touches neither the widgets nor this coroutine's
    // frame. The ratio was read from the view beforehand, as widgets may be used only on the GUI
    // thread.
    watcher.setFuture(QtConcurrent::run(&detail::compressionWorkers(), [mimeType, bytes, ratio] {
        return prepareOptions(mimeType, bytes, ratio);
    }));
    // The watcher delivers finished through the event loop, so a worker that is done early is not
    // missed. The view may vanish during this wait; show tests the context again before it opens
    // the dialog.
    co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    if (progress)
        progress->done();
    // Shared and const, so copying the builder copies a pointer and not a list of images.
    auto options = std::make_shared<const std::vector<PreparedOption>>(watcher.result());
    const auto build = [options, fileName, context](QWidget *window) -> ui::Overlay * {
        auto *list = new QWidget;
        auto *name = ui::plainLabel(fileName);
        name->setWordWrap(true);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(ui::space::sm);
        rows->addLayout(ui::row({ui::plainLabel(QStringLiteral("文件：")), ui::Item(name, 1),
                                 helpButton([context] { detail::showCompressHint(context); })})
                            .spacing(ui::space::xs)
                            .layout());
        for (const PreparedOption &option : *options)
            rows->addWidget(compressionTile(option));
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("compressionList"));
        scroll->setWidget(list);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The list is resized to the viewport's width, so long file names wrap and need no
        // sideways scrolling.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setMaximumHeight(compressBodyMaxHeight);
        // Must follow the filling of the list, whose size hint it reads. A list 200 high gives a
        // minimum of 200; one 600 high is held at 460 and scrolls.
        scroll->setMinimumHeight(std::min(compressBodyMaxHeight, list->sizeHint().height()));
        auto *dialog = new ui::Dialog(window, QStringLiteral("图片压缩"), scroll);
        // Given no value, unlike the tiles' buttons, which answer with bytes.
        dialog->addAction(cancel, ui::ButtonVariant::outline);
        return dialog;
    };
    const QVariant answer = co_await show(context, build);
    // Tests the type because toByteArray converts other values as well: a false would become the
    // text "false" and pass for a picture.
    if (answer.typeId() != QMetaType::QByteArray)
        co_return std::nullopt;
    co_return answer.toByteArray();
}

namespace detail {

QCoro::Task<void> showCompressHint(QPointer<QWidget> context) {
    // Captures the context only to hand it to the hint's fee button. The free tier named in the
    // text repeats the first bound of mediaUploadFeePoints.
    const auto build = [context](QWidget *window) {
        return hintDialog(
            window, QStringLiteral("压缩建议"),
            {QStringLiteral("建议上传前尽量把图片压缩到较小。图片越小："),
             QStringLiteral("1) 制作阶段的媒体上传费越低，甚至≤ 1MB免费；"),
             QStringLiteral("2) 题谱的媒体总量越低，后续授权/续能时席位费里的媒体加价也会更低。"),
             QStringLiteral("因此：压缩后既省你的积分，也能让读者席位费用更便宜。")},
            context);
    };
    co_await show(context, build);
}

QCoro::Task<void> showVideoCompressHint(QPointer<QWidget> context) {
    // Opened from the large-video warning's help button, over that warning, and built by the same
    // hintDialog as the image hint.
    const auto build = [context](QWidget *window) {
        return hintDialog(
            window, QStringLiteral("视频压缩建议"),
            {QStringLiteral("建议先压缩再上传，清晰度够用即可："),
             QStringLiteral("- 分辨率：优先降到 720p（或更低）"),
             QStringLiteral("- 帧率：25-30fps"),
             QStringLiteral("- 码率：1.5~3 Mbps（教学讲解一般足够）"),
             QStringLiteral("常用工具（国内可用）：系统相册/视频编辑导出、剪映、格式工厂。"),
             QStringLiteral("视频越小：上传费用越低，席位媒体加价也会更低。")},
            context);
    };
    co_await show(context, build);
}

QCoro::Task<void> showMediaFeeStandardDialog(QPointer<QWidget> context) {
    const auto build = [](QWidget *window) -> ui::Overlay * {
        // Plain text, not computed: the upload tiers repeat the bounds of mediaUploadFeePoints,
        // and 800MB repeats mediaUploadLimitBytes. A change to either must be made here as well,
        // or the table will disagree with the fee shown in the dialogs.
        const QList<QStringList> groups = {
            {QStringLiteral("制作费（最终定价，且每月免费 200 积分）："),
             QStringLiteral("节点：1 积分/个"), QStringLiteral("题目：0.5 积分/个"),
             QStringLiteral("按本次新增总量结算，结果向上取整。")},
            {QStringLiteral("换算：1 积分 = ¥0.1")},
            {QStringLiteral("作者端上传存储费（按单个文件大小）："),
             QStringLiteral("0~1MB：0 积分"), QStringLiteral("1~5MB：1 积分"),
             QStringLiteral("5~20MB：3 积分"), QStringLiteral("20~50MB：8 积分"),
             QStringLiteral("50~100MB：15 积分"), QStringLiteral("100~800MB：20 积分（封顶）"),
             QStringLiteral(">800MB：禁止上传")},
            {QStringLiteral("席位费媒体加价（按题谱总媒体大小）："),
             QStringLiteral("0~10MB：0 积分"), QStringLiteral("10~50MB：3 积分"),
             QStringLiteral("50~200MB：8 积分"), QStringLiteral("200~1024MB：15 积分"),
             QStringLiteral(">1024MB：25 积分")},
        };
        auto *body = new QWidget;
        auto *layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(ui::space::md);
        // Each group becomes a block of its own, so the wider spacing separates groups and the
        // narrower one the lines within them.
        for (const QStringList &group : groups)
            layout->addWidget(lines(group));
        auto *dialog = new ui::Dialog(window, QStringLiteral("费率标准"), body);
        dialog->addAction(understood, ui::ButtonVariant::primary);
        return dialog;
    };
    co_await show(context, build);
}

}  // namespace detail
}  // namespace rich_content
