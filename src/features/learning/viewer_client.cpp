/*
 * Turns one watched provider value into the learner's home body and works out how the learning
 * copies are laid out. refresh() runs once on a zero timer after construction and again whenever
 * the consumer calls back; it lets the shown body keep the old cards or show progress or an error,
 * and otherwise has buildList() make a new widget. buildList() picks a notice, one wide card or a
 * grid by the number of copies, and both card forms come from _buildSpectrumCard(). The width
 * arithmetic sits in free functions without widget state, so height queries and real placement can
 * share the same numbers.
 */
#include "features/learning/viewer_client.h"

#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/config/app_routes.h"
#include "shared/cards/card_grid.h"
#include "shared/cards/spectrum_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace learning {

namespace {

constexpr int viewerGridSpacing = 16;
constexpr int viewerGridPadding = 16;
constexpr int noticeMaxWidth = 560;

// The one card, placed from the width this view is given.
class SingleSpectrumView : public QWidget {
public:
    // The card becomes a child and is placed by hand in resizeEvent(); no layout is involved, and
    // it is destroyed with this view.
    explicit SingleSpectrumView(cards::SpectrumCard *card)
        : card_(card) {
        card_->setParent(this);
        card_->setObjectName(QStringLiteral("viewer-client-single-spectrum"));
    }
    bool hasHeightForWidth() const override { return true; }
    // Has to use the same placement as resizeEvent(), or the height reserved would not match the
    // card drawn. At width 800 the card is 800 - 2 * 16 = 768 wide, so the result is 48 plus its
    // content height for 768. Widths of 32 or less give a card width of 0, which is raised to 1
    // before the card is asked.
    int heightForWidth(int width) const override {
        const SingleSpectrumPlacement placement = singleSpectrumPlacement(width);
        return 2 * SingleSpectrumPlacement::verticalMargin +
               card_->contentHeightFor(std::max(placement.cardWidth, 1));
    }
    QSize sizeHint() const override { return {800, heightForWidth(800)}; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        const SingleSpectrumPlacement placement = singleSpectrumPlacement(width());
        // Half of what the card leaves free goes on each side: at 1200 the card is capped at 960
        // and starts at x = 120.
        card_->setGeometry((width() - placement.cardWidth) / 2,
                           SingleSpectrumPlacement::verticalMargin, placement.cardWidth,
                           card_->contentHeightFor(std::max(placement.cardWidth, 1)));
    }

private:
    cards::SpectrumCard *card_;
};

// The content follows the viewport's width and scrolls only up and down; setWidget() makes the
// scroll area its owner.
QScrollArea *scrolling(QWidget *content) {
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace

// The margin is what is taken off before the cap, not always the final gap. 600 gives a card of
// 568, 800 gives 768, and from 992 on the cap holds it at 960. A width too small for both margins
// gives 0, never a negative card.
SingleSpectrumPlacement singleSpectrumPlacement(int width) {
    SingleSpectrumPlacement placement;
    placement.sideMargin = width >= 1024 ? 32 : 16;
    placement.cardWidth = std::max(0, width - 2 * placement.sideMargin);
    if (width >= 768)
        placement.cardWidth = std::min(placement.cardWidth, 960);
    return placement;
}

int viewerClientGridColumns(int width) {
    if (width < 640)
        return 1;
    // Integer division makes the steps: 640 to 959 gives two columns, 960 to 1279 three, and 1280
    // or more four.
    return std::min(4, 2 + (width - 640) / 320);
}

ViewerClient::ViewerClient(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , searchButton_(new ui::Button(QStringLiteral("搜索题谱"), ui::ButtonVariant::outline))
    , body_(this, 1) {
    setObjectName(QStringLiteral("ViewerClient"));
    auto *title = ui::plainLabel(QStringLiteral("我的题谱"));
    title->setObjectName(QStringLiteral("viewerClientTitle"));
    QFont font = title->font();
    font.setPixelSize(24);
    font.setBold(true);
    title->setFont(font);
    searchButton_->setIconKind(ui::IconKind::search);
    // The router is looked up at the press, not at construction; where none is found the press
    // does nothing.
    connect(searchButton_, &ui::Button::clicked, this, [this] {
        if (router::Router *router = router::PageStack::routerOf(this))
            router->push(QStringLiteral("/search"));
    });
    auto *header = new QWidget();
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);
    row->addWidget(title);
    row->addWidget(searchButton_);
    row->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    // The provider scope is the page stack's, reached once the view stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void ViewerClient::refresh() {
    const auto &value = consumer_.watch(learner::viewerClientProvider);
    // Retry only invalidates the provider; the new value comes back through the consumer's
    // callback.
    const auto retry = [this] { consumer_.container().invalidate(learner::viewerClientProvider); };
    // The cards stay through a reload, and through its failure.
    if (body_.keepThroughReload(value, Shown::data, retry) ||
        body_.showErrorOrProgress(value, value.hasData(), Shown::error, Shown::loading, retry))
        return;
    // Reached only when both checks above declined, since the dereference needs a value that holds
    // data.
    body_.showState(Shown::data, *value.value(),
                    [this](const learner::ViewerClientState &state) { return buildList(state); });
}

// Each branch returns a widget without a parent, for the caller to place.
QWidget *ViewerClient::buildList(const learner::ViewerClientState &state) {
    const QList<learner::LearningSpectrumPtr> &copies = state.learningSpectrums();
    if (copies.isEmpty()) {
        auto *notice =
            new ui::Alert(ui::IconKind::info, QString(),
                          QStringLiteral("您目前还没有任何题谱，请点击搜索题谱按钮添加题谱学习"));
        notice->setObjectName(QStringLiteral("viewer-client-empty"));
        notice->setMaximumWidth(noticeMaxWidth);
        // Centred by stretches rather than an alignment, so the wrapped text gets its height.
        auto *holder = new QWidget();
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(16, 16, 16, 16);
        auto *row = new QHBoxLayout();
        row->addStretch(1);
        // A stretch of 100 against 1 on either side gives the notice nearly the whole row until
        // its maximum of 560 stops it; the rest then goes to the sides.
        row->addWidget(notice, 100);
        row->addStretch(1);
        column->addStretch(1);
        column->addLayout(row);
        column->addStretch(1);
        return holder;
    }
    if (copies.size() == 1)
        return scrolling(_buildSingleSpectrumView(copies.first()));
    QList<QWidget *> cells;
    for (const learner::LearningSpectrumPtr &copy : copies)
        cells << _buildSpectrumCard(copy);
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(viewerGridPadding, viewerGridPadding, viewerGridPadding,
                               viewerGridPadding);
    // The cards in rows of the column count, each row as tall as its tallest card.
    auto *grid = new cards::CardGrid(cells, [](int width) {
        const int columns = viewerClientGridColumns(width);
        // The gaps are taken off first: 1000 gives three columns, (1000 - 32) / 3 = 322 each, and
        // the remainder of two pixels is left over.
        const int cellWidth = std::max(0, (width - (columns - 1) * viewerGridSpacing) / columns);
        return cards::GridColumns{columns, double(cellWidth), 0, viewerGridSpacing};
    });
    grid->setObjectName(QStringLiteral("viewer-client-spectrum-grid"));
    column->addWidget(grid);
    column->addStretch(1);
    return scrolling(content);
}

QWidget *
ViewerClient::_buildSingleSpectrumView(const learner::LearningSpectrumPtr &learningSpectrum) {
    // The cast holds because _buildSpectrumCard() ends in a SpectrumCard. Returning a wrapper from
    // there would compile and break this line at run time.
    return new SingleSpectrumView(
        static_cast<cards::SpectrumCard *>(_buildSpectrumCard(learningSpectrum, true)));
}

QWidget *ViewerClient::_buildSpectrumCard(const learner::LearningSpectrumPtr &learningSpectrum,
                                          bool expandToFillWidth) {
    std::shared_ptr<const protocol::Spectrum> spectrum =
        learningSpectrum ? learningSpectrum->spectrum : nullptr;
    if (!spectrum) {
        // The card needs a spectrum; a copy without one still shows, by a neutral name.
        auto unnamed = std::make_shared<protocol::Spectrum>();
        unnamed->spectrumName = QStringLiteral("未命名题谱");
        spectrum = unnamed;
    }
    // Stays empty for a null copy or one without an id, as there is no learning page to open.
    std::function<void()> onTap;
    if (learningSpectrum && learningSpectrum->id) {
        // The id is copied into the closure, so a tap does not depend on the learning copy still
        // being there.
        const std::int64_t accessId = *learningSpectrum->id;
        onTap = [this, accessId] {
            if (router::Router *router = router::PageStack::routerOf(this))
                router->push(app::AppRoutes::learningPath(accessId));
        };
    }
    return new cards::SpectrumCard(spectrum, {}, expandToFillWidth, std::move(onTap));
}

}  // namespace learning
