#include "shared/cards/spectrum_card.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "protocol/client/client.h"
#include "protocol/client/http_request.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/user/user.h"
#include "protocol/generated/endpoints.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "services/session/session_manager.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace cards {

namespace {

// The width a header asks for before it is laid out.
constexpr int headerWidth = 300;

// The pressable ground round the card: radius 12, padding 4, the secondary colour under the
// pointer.
class TapArea : public QWidget {
public:
    TapArea(std::function<void()> onTap, QWidget *parent = nullptr)
        : QWidget(parent)
        , onTap_(std::move(onTap)) {
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (rect().contains(event->position().toPoint()) && onTap_)
            onTap_();
    }
    void keyPressEvent(QKeyEvent *event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onTap_) {
            onTap_();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &t = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(underMouse() ? t.secondary : t.background);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        if (ui::showsFocusRing(this))
            ui::paintFocusRing(painter, QRectF(rect()), 12, t);
    }

private:
    std::function<void()> onTap_;
};

// What the card's scroll area holds: the tap area, as tall as the tap area at the width it takes.
// Its layout alone would ask at the whole width, wider than a narrow card stands, and the title's
// font follows the width: the card would ask for more than its cell gives and scroll.
class CardContent : public QWidget {
public:
    explicit CardContent(const QWidget *tapArea)
        : tapArea_(tapArea) {}

    int heightForWidth(int width) const override {
        const int asked =
            tapArea_->heightForWidth(std::max(1, std::min(width, tapArea_->maximumWidth())));
        return asked > 0 ? asked : QWidget::heightForWidth(width);
    }

private:
    const QWidget *tapArea_;
};

// The card's surface: the theme's card colour and border.
class CardSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &t = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(t.border);
        painter.setBrush(t.card);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ui::metrics::radius,
                                ui::metrics::radius);
    }
};

// Owned by the application, so its network thread ends before the application does; a static
// manager outlived it and could crash the exit while a picture was still being fetched.
QNetworkAccessManager &pictures() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

}  // namespace

// ---- Header ------------------------------------------------------------------------------

class SpectrumCardHeader : public QWidget {
public:
    explicit SpectrumCardHeader(QWidget *parent = nullptr)
        : QWidget(parent)
        , progress_(new ui::CircularProgress()) {
        progress_->setParent(this);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        display(SpectrumCard::Header::unavailable);
    }

    // As tall as what it shows: the picture scaled down to the width, or the icon or the
    // progress indicator with their padding.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (showsPicture()) {
            const qreal scale = std::min(1.0, width / qreal(picture_.width()));
            return int(std::ceil(picture_.height() * scale));
        }
        switch (state_) {
        case SpectrumCard::Header::unavailable:
            return 50 + 2 * 16;
        case SpectrumCard::Header::loading:
            return progress_->sizeHint().height() + 2 * 10;
        default:
            return 48;
        }
    }
    QSize sizeHint() const override { return {headerWidth, heightForWidth(headerWidth)}; }

    SpectrumCard::Header state() const { return state_; }
    const QImage &picture() const { return picture_; }

    void display(SpectrumCard::Header state) {
        state_ = state;
        // While a new picture loads the previous one stays.
        progress_->setVisible(state == SpectrumCard::Header::loading && picture_.isNull());
        updateGeometry();
        update();
        if (onHeightChange_)
            onHeightChange_();
    }
    // The card stands inside a scroll area, which keeps its contents' size requests to itself.
    void setOnHeightChange(std::function<void()> onHeightChange) {
        onHeightChange_ = std::move(onHeightChange);
    }
    void setPicture(QImage picture) {
        picture_ = std::move(picture);
        display(SpectrumCard::Header::picture);
    }

protected:
    void resizeEvent(QResizeEvent *) override {
        const QSize size = progress_->sizeHint();
        progress_->setGeometry(
            QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &t = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (showsPicture()) {
            // Scaled down to fit, never enlarged, top-centre.
            QSizeF size = picture_.size();
            const qreal scale = std::min({1.0, width() / size.width(), height() / size.height()});
            size *= scale;
            painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, 0), size), picture_);
            return;
        }
        if (state_ == SpectrumCard::Header::loading)
            return;
        const int side = state_ == SpectrumCard::Header::unavailable ? 50 : 48;
        ui::paintIcon(painter, ui::IconKind::image,
                      QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side),
                      t.mutedForeground);
    }

private:
    // A picture loading in place of another leaves the old one on screen.
    bool showsPicture() const {
        return !picture_.isNull() &&
               (state_ == SpectrumCard::Header::picture || state_ == SpectrumCard::Header::loading);
    }

    SpectrumCard::Header state_ = SpectrumCard::Header::unavailable;
    QImage picture_;
    ui::CircularProgress *progress_;
    std::function<void()> onHeightChange_;
};

// ---- Title ---------------------------------------------------------------------------------

SpectrumCardTitle::SpectrumCardTitle(const QString &text, QList<QWidget *> actions, QWidget *parent)
    : QWidget(parent)
    , text_(text)
    , actions_(std::move(actions)) {
    for (QWidget *action : actions_)
        action->setParent(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont SpectrumCardTitle::titleFont(int width) const {
    return ui::withPixelSize(font(), width >= 200 ? 16 : 14, true);
}

int SpectrumCardTitle::pixelSize() const {
    return titleFont(width()).pixelSize();
}

int SpectrumCardTitle::actionsWidth() const {
    int total = 0;
    for (QWidget *action : actions_)
        total += action->sizeHint().width();
    return total + std::max<int>(0, int(actions_.size()) - 1) * 4;
}

int SpectrumCardTitle::actionsHeight() const {
    int tallest = 0;
    for (QWidget *action : actions_)
        tallest = std::max(tallest, action->sizeHint().height());
    return tallest;
}

QStringList SpectrumCardTitle::linesFor(int width) const {
    const QFontMetrics metrics(titleFont(width));
    if (width >= wideFrom) {
        const int room = width - (actions_.isEmpty() ? 0 : actionsWidth() + 8);
        return {ui::elidedLine(metrics, text_, std::max(0, room))};
    }
    // Two lines at most: as much as fits on the first, the rest elided on the second. No two
    // lines show more than a few units a pixel.
    const QString shown =
        ui::displayedText(text_, std::max(ui::unlaidTextLength, 8 * qsizetype(width)));
    qsizetype fits = 0;
    for (qsizetype outside = shown.size() + 1; outside - fits > 1;) {
        const qsizetype middle = (fits + outside) / 2;
        if (metrics.horizontalAdvance(shown.left(middle)) <= width)
            fits = middle;
        else
            outside = middle;
    }
    if (fits >= shown.size())
        return {shown};
    return {shown.left(fits), ui::elidedLine(metrics, shown.mid(fits), width)};
}

QStringList SpectrumCardTitle::shownLines() const {
    return linesFor(width());
}

int SpectrumCardTitle::heightForWidth(int width) const {
    const int lineHeight = QFontMetrics(titleFont(width)).height();
    if (width >= wideFrom)
        return std::max(lineHeight, actionsHeight());
    const int lines = int(linesFor(width).size()) * lineHeight;
    return actions_.isEmpty() ? lines : lines + 4 + actionsHeight();
}

QSize SpectrumCardTitle::sizeHint() const {
    return {wideFrom, heightForWidth(wideFrom)};
}

void SpectrumCardTitle::resizeEvent(QResizeEvent *) {
    placeActions();
}

void SpectrumCardTitle::placeActions() {
    int x = width() - actionsWidth();
    const int y =
        width() >= wideFrom ? (height() - actionsHeight()) / 2 : height() - actionsHeight();
    for (QWidget *action : actions_) {
        const QSize size = action->sizeHint();
        action->setGeometry(x, y, size.width(), size.height());
        x += size.width() + 4;
    }
}

void SpectrumCardTitle::paintEvent(QPaintEvent *) {
    const ui::Theme &t = ui::themeOf(this);
    QPainter painter(this);
    painter.setFont(titleFont(width()));
    painter.setPen(t.foreground);
    const int lineHeight = painter.fontMetrics().height();
    const QStringList lines = shownLines();
    int y = width() >= wideFrom ? (height() - lineHeight) / 2 : 0;
    for (const QString &line : lines) {
        painter.drawText(QRect(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

// ---- Card ----------------------------------------------------------------------------------

SpectrumCard::SpectrumCard(std::shared_ptr<const protocol::Spectrum> spectrum,
                           QList<QWidget *> actions, bool expandToFillWidth,
                           std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , spectrum_(std::move(spectrum))
    , consumer_(this, [this] { refresh(); })
    , tapArea_(new TapArea(std::move(onTap)))
    , header_(new SpectrumCardHeader())
    , title_(new SpectrumCardTitle(QStringLiteral("题谱 ") + spectrum_->spectrumName,
                                   std::move(actions))) {
    setObjectName(QStringLiteral("SpectrumCard"));
    auto *surface = new CardSurface();
    auto *surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(12, 12, 12, 12);
    surfaceLayout->setSpacing(12);
    surfaceLayout->addWidget(header_);
    surfaceLayout->addWidget(title_);
    auto *tapLayout = new QVBoxLayout(tapArea_);
    tapLayout->setContentsMargins(4, 4, 4, 4);
    tapLayout->addWidget(surface);

    auto *content = new CardContent(tapArea_);
    auto *contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    if (expandToFillWidth) {
        contentLayout->addWidget(tapArea_, 0, Qt::AlignTop);
    } else {
        tapArea_->setMaximumWidth(title_->sizeHint().width() + 2 * (4 + 12));
        contentLayout->addWidget(tapArea_, 0, Qt::AlignTop | Qt::AlignHCenter);
    }
    // A card taller than its cell scrolls.
    scroll_ = ui::verticalScrollArea(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    header_->setOnHeightChange([this] {
        updateGeometry();
        updateScrollBar();
    });
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

SpectrumCard::~SpectrumCard() = default;

int SpectrumCard::contentHeightFor(int width) const {
    const int tapWidth = std::max(1, std::min(width, tapArea_->maximumWidth()));
    const int asked = tapArea_->heightForWidth(tapWidth);
    return asked > 0 ? asked : tapArea_->sizeHint().height();
}

void SpectrumCard::fillHeight() {
    // Only the top alignment goes; a card narrower than its place stays centred.
    const Qt::Alignment kept =
        tapArea_->maximumWidth() < QWIDGETSIZE_MAX ? Qt::AlignHCenter : Qt::Alignment();
    tapArea_->parentWidget()->layout()->setAlignment(tapArea_, kept);
    // The height beyond what the picture and the title ask for goes to the header, whose icon
    // stands in its middle: the titles of one row line up at the cards' feet, and so do the icons
    // of a missing and an unavailable picture, which ask for different heights.
    if (auto *surface = qobject_cast<QVBoxLayout *>(header_->parentWidget()->layout()))
        surface->setStretchFactor(header_, 1);
}

void SpectrumCard::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    updateScrollBar();
}

void SpectrumCard::updateScrollBar() {
    if (!scroll_)
        return;
    // Once shown, the bar narrows the content, and a narrower title may wrap and keep the content
    // too tall for good: whether the card scrolls is decided at its whole width.
    const Qt::ScrollBarPolicy policy =
        contentHeightFor(width()) > height() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (scroll_->verticalScrollBarPolicy() != policy)
        scroll_->setVerticalScrollBarPolicy(policy);
}

void SpectrumCard::standWhole() {
    if (!scroll_)
        return;
    QWidget *content = scroll_->takeWidget();
    delete layout()->replaceWidget(scroll_, content);
    scroll_->hide();
    scroll_->deleteLater();
    scroll_ = nullptr;
    content->show();
}

SpectrumCard::Header SpectrumCard::header() const {
    return header_->state();
}

QImage SpectrumCard::picture() const {
    return header_->picture();
}

void SpectrumCard::refresh() {
    const app::UserValue &user = consumer_.watch(app::userStateProvider);
    const bool signedIn = consumer_.container().read(app::sessionManagerProvider)->isSignedIn();
    const std::optional<QString> &theme = spectrum_->themeImage;
    RequestKey key;
    key.mayLoad = theme && !theme->trimmed().isEmpty() && spectrum_->id && signedIn;
    if (user.value() && *user.value())
        key.userId = (*user.value())->id;
    key.spectrumId = spectrum_->id;
    key.themeImage = theme;
    if (requested_ == key)
        return;
    requested_ = key;
    const int generation = ++generation_;
    if (!key.mayLoad) {
        header_->display(Header::unavailable);
        return;
    }
    header_->display(Header::loading);
    load(generation, *spectrum_->id);
}

QCoro::Task<> SpectrumCard::load(int generation, std::int64_t spectrumId) {
    const QPointer<SpectrumCard> card = this;
    const std::shared_ptr<protocol::Client> client =
        consumer_.container().read(app::clientProvider);
    std::optional<QString> url;
    try {
        url = co_await client->cos.getSpectrumThemePicSignedUrl(spectrumId);
    } catch (...) {
        url.reset();
    }
    if (!card || generation != card->generation_)
        co_return;
    if (!url || url->trimmed().isEmpty()) {
        header_->display(Header::missing);
        co_return;
    }
    // The signed URL grants access for a short while: it is used here and never logged.
    std::unique_ptr<QNetworkReply> reply(pictures().get(protocol::httpRequest(QUrl(*url))));
    co_await qCoro(reply.get()).waitForFinished();
    if (!card || generation != card->generation_)
        co_return;
    QImage image;
    if (reply->error() == QNetworkReply::NoError)
        image = QImage::fromData(reply->readAll());
    if (image.isNull())
        header_->display(Header::missing);
    else
        header_->setPicture(std::move(image));
}

}  // namespace cards
