/*
 * Implements the shared controls and toasts on top of the ui library. The back button holds the
 * most logic: its press is a coroutine that may wait on a confirmation dialog, and the control can
 * disappear meanwhile, so guarded pointers are checked again after each wait. The avatar loads its
 * picture asynchronously, repaints when the reply ends and falls back to an icon. Icon colours are
 * read from the theme at paint time, while the error text keeps its colour in a palette that has
 * to be renewed when the theme or the parent changes.
 */
#include "widgets/shared/app_controls.h"

#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "widgets/shared/app_dialogs.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

namespace app {

// ---- ignoreSecondClickOfDoubleClick -------------------------------------------------------

namespace {

// The window delivers a double click's second press and then a double-click event to the
// widget under the pointer; a button takes the latter for a press. It is eaten here and the
// press let go, so that the release clicks nothing.
class SecondClickFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::MouseButtonDblClick)
            return false;
        // A button emits clicked on release only while it is down, so lifting it here is what
        // silences the coming release.
        if (auto *button = qobject_cast<QAbstractButton *>(watched))
            button->setDown(false);
        return true;
    }
};

}  // namespace

// The filter is a child of the button it watches and goes with it. A null button is ignored.
void ignoreSecondClickOfDoubleClick(QAbstractButton *button) {
    if (button)
        button->installEventFilter(new SecondClickFilter(button));
}

// ---- FBackButton -------------------------------------------------------------------------

FBackButton::FBackButton()
    : FBackButton(Options{}) {}

FBackButton::FBackButton(Options options, QWidget *parent)
    : QWidget(parent)
    , options_(std::move(options))
    , button_(new ui::IconButton(ui::IconKind::arrowLeft, ui::ButtonVariant::ghost, this))
    , tooltip_(new ui::Tooltip(button_, QStringLiteral("返回"))) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    button_->setAccessibleName(QStringLiteral("返回"));
    // Focus given to this wrapper goes to the inner button, which handles the keys.
    setFocusProxy(button_);
    // The returned task is dropped: the coroutine starts at once and runs on without it, possibly
    // longer than this control lives.
    connect(button_, &QAbstractButton::clicked, this, [this] { press(); });
}

namespace {

// The page of a page stack that a widget sits in; none outside any stack.
QWidget *stackPageOf(QWidget *widget) {
    // Climbs until the parent is a page stack, so with nested stacks the page of the innermost one
    // is found.
    for (QWidget *at = widget; at && at->parentWidget(); at = at->parentWidget())
        if (qobject_cast<router::PageStack *>(at->parentWidget()))
            return at;
    return nullptr;
}

// The control a page shows now as its way back outside a header.
FBackButton *pageBackControlOf(const QWidget *page) {
    // Visibility is asked relative to the page, so a control counts even while the page itself is
    // hidden, but not when it sits in a hidden layout of that page.
    for (auto *back : page->findChildren<FBackButton *>())
        if (back->isPageBackControl() && back->isVisibleTo(page))
            return back;
    return nullptr;
}

}  // namespace

// Asks if needed, then runs the control's action or leaves the page. Both the question and the
// action may delete this control, so after the first wait members are reached only through self.
QCoro::Task<> FBackButton::press() {
    QPointer<FBackButton> self(this);
    // Without a content builder nothing is asked. With one, a missing predicate or one that gives
    // no value means ask; only an explicit false skips the question.
    if (options_.confirmContentBuilder &&
        (!options_.confirmPredicate || options_.confirmPredicate().value_or(true))) {
        // A page may rebuild its way back while the question is up (the mind map's two layouts
        // replace each other as the window crosses the width between them): the answer then
        // goes to the control the page shows by then, whose action is the one that still holds.
        const QPointer<QWidget> page = pageBackControl_ ? stackPageOf(this) : nullptr;
        auto *dialog =
            new ui::Dialog(this, QStringLiteral("确认返回"), options_.confirmContentBuilder());
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
        dialog->addAction(QStringLiteral("确定"), ui::ButtonVariant::primary, true);
        dialog->open();
        // A dismissed dialog gives an invalid QVariant, which differs from true and so counts as a
        // cancel below.
        const QVariant answer = co_await ui::Overlay::result(dialog);
        // The page was looked up before the wait because this control's parents can't be walked
        // once it is gone. For an ordinary back button page is null, and a deleted control ends
        // the press.
        if (!self && page)
            self = pageBackControlOf(page);
        if (answer != QVariant(true)) {
            if (self)
                emit self->pressHandled();
            co_return;
        }
    }
    // The control went away during the question and no other took its place, so there is nothing
    // left to act for.
    if (!self)
        co_return;
    // The answering control's own action: one captured before the question may have gone with
    // the control that asked it.
    const Options options = self->options_;
    // The options are a local copy, so the function stays alive while it runs even if it deletes
    // the control that owned it.
    if (options.onPress)
        options.onPress();
    else
        co_await popWithAdaptiveNavigator(self);
    // Leaving the page may have deleted the control; the signal is then not sent.
    if (self)
        emit self->pressHandled();
}

// ---- QuestionHelpButton ------------------------------------------------------------------

void showQuestionHelp(QWidget *context, const QString &title, const QString &text) {
    // The texts are captured by value because the builder belongs to a coroutine that can outlast
    // this call.
    showAppDialog(context, [title, text](QWidget *window) {
        auto *body = ui::plainLabel(text);
        body->setWordWrap(true);
        auto *dialog = new ui::Dialog(window, title, body);
        dialog->addAction(QStringLiteral("我知道了"), ui::ButtonVariant::primary, true);
        return dialog;
    });
}

QuestionHelpButton::QuestionHelpButton(const QString &title, const QString &text, int size,
                                       QWidget *parent)
    : QAbstractButton(parent)
    , title_(title)
    , text_(text)
    , size_(size) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Fixed both ways, so a layout keeps the button at its size hint, a square with sides of
    // size_.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
    connect(this, &QAbstractButton::clicked, this,
            [this] { showQuestionHelp(this, title_, text_); });
}

void QuestionHelpButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    ui::paintIcon(painter, ui::IconKind::helpCircle, QRectF(rect()),
                  ui::themeOf(this).mutedForeground);
}

// ---- Avator ------------------------------------------------------------------------------

namespace {

// One manager serves all avatars and is owned by the application object. The QPointer turns null
// when that object is destroyed, so a later call makes a new manager instead of using a dangling
// pointer.
QNetworkAccessManager *imageNetwork() {
    static QPointer<QNetworkAccessManager> network;
    if (!network)
        network = new QNetworkAccessManager(QCoreApplication::instance());
    return network;
}

}  // namespace

// Accepts only an absolute http or https address with a host, ignoring spaces around it. A bare
// name such as a.png has no scheme and is refused.
bool Avator::isLoadableUrl(const std::optional<QString> &url) {
    if (!url)
        return false;
    const QString trimmed = url->trimmed();
    if (trimmed.isEmpty())
        return false;
    // Strict parsing makes malformed addresses invalid, where the default mode would try to repair
    // them.
    const QUrl parsed(trimmed, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.host().isEmpty();
}

Avator::Avator(const std::optional<QString> &url, int size, QWidget *parent)
    : QWidget(parent)
    , size_(size) {
    setFixedSize(size, size);
    // Nothing is requested here, so loading() stays false, loadFinished is not emitted and the
    // person icon is painted.
    if (!isLoadableUrl(url))
        return;
    loading_ = true;
    QNetworkReply *reply = imageNetwork()->get(QNetworkRequest(QUrl(url->trimmed())));
    // As a child of the avatar the reply is deleted with it, which also ends an unfinished
    // download.
    reply->setParent(this);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        loading_ = false;
        QImage image;
        // A network error and data that can't be decoded both leave the image null, so both end
        // with the person icon and loadFinished(false).
        if (reply->error() == QNetworkReply::NoError)
            image.loadFromData(reply->readAll());
        image_ = image;
        update();
        emit loadFinished(!image_.isNull());
    });
}

void Avator::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size_, size_));
    if (!image_.isNull()) {
        // The clip cuts the picture to the circle, including what reaches beyond the box after
        // scaling.
        painter.setClipPath(circle);
        // Cover the box: scale to fill, crop the overflow.
        const QSizeF scaled =
            QSizeF(image_.size()).scaled(size_, size_, Qt::KeepAspectRatioByExpanding);
        // Centres the scaled picture. With size 40, a 200x100 image scales to 80x40 and is drawn
        // at x = -20, y = 0, losing 20 on the left and on the right.
        const QRectF target((size_ - scaled.width()) / 2, (size_ - scaled.height()) / 2,
                            scaled.width(), scaled.height());
        painter.drawImage(target, image_);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.muted);
    painter.drawPath(circle);
    // For size 40 the icon is 22 wide and starts at 9, so it is centred in the circle.
    const double icon = size_ * 0.55;
    ui::paintIcon(painter, ui::IconKind::person,
                  QRectF((size_ - icon) / 2, (size_ - icon) / 2, icon, icon),
                  theme.mutedForeground);
}

// ---- OnErrorWidget -----------------------------------------------------------------------

OnErrorWidget::OnErrorWidget(const QString &error, const QString &stackTrace, QWidget *parent)
    : QWidget(parent)
    , error_(error) {
    std::fprintf(stderr, "error:%s\n%s\n", qPrintable(error), qPrintable(stackTrace));
    auto *layout = new QVBoxLayout(this);
    auto *label = ui::plainLabel(error);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Equal stretches above and below hold the text in the middle; setRetry() relies on the second
    // one being the last item.
    layout->addStretch();
    layout->addWidget(label);
    layout->addStretch();
    label_ = label;
    recolor();
}

// The button is made on the first call; later calls only replace what a click does.
void OnErrorWidget::setRetry(std::function<void()> retry) {
    if (!retryButton_) {
        retryButton_ = new ui::Button(QStringLiteral("重试"), ui::ButtonVariant::outline);
        // Under the text, which keeps the middle of the view.
        auto *box = static_cast<QVBoxLayout *>(layout());
        // The layout holds stretch, label, stretch, so count() - 1 is 2 and the button lands
        // between the label and the last stretch.
        box->insertWidget(box->count() - 1, retryButton_, 0, Qt::AlignHCenter);
    }
    // Drops the previous retry connection; otherwise one click would run the old action as well as
    // the new one.
    retryButton_->disconnect(this);
    connect(retryButton_, &ui::Button::clicked, this, std::move(retry));
}

void OnErrorWidget::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The window's theme arrives as a palette change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        recolor();
}

// Only the text colour of the label's own palette is changed. The palette change this causes goes
// to the label and not to this widget, so changeEvent() doesn't call back here endlessly.
void OnErrorWidget::recolor() {
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, ui::themeOf(this).destructive);
    label_->setPalette(palette);
}

// ---- Toasts ------------------------------------------------------------------------------

bool showPlainToast(QWidget *context, const QString &text) {
    ui::ToastLayer *layer = ui::ToastLayer::of(context);
    if (!layer)
        return false;
    layer->showToast(text);
    return true;
}

bool showThemedToast(QWidget *context, const QString &title, const QString &description,
                     const QString &actionText, std::function<void()> onAction,
                     ui::ButtonVariant actionVariant) {
    ui::ToastArea *area = ui::ToastArea::of(context);
    if (!area)
        return false;
    // The values are given by position, so their order must match the fields of the toast
    // structure.
    area->showToast(
        {title, description, actionText, std::move(onAction), std::nullopt, actionVariant});
    return true;
}

bool showThemedToast(QWidget *context, ui::IconKind icon, const QString &title,
                     const QString &description) {
    ui::ToastArea *area = ui::ToastArea::of(context);
    if (!area)
        return false;
    // Fields not named here keep their defaults; no action is passed.
    area->showToast({.title = title, .description = description, .icon = icon});
    return true;
}

}  // namespace app
