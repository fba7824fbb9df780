/*
 * Lists the user's feedback cases and lets them open one or write a new one. FeedbackCenterState
 * holds the data: its changed signal makes refresh() rebuild the area below the fixed notice as
 * spinner, error, empty text or list of tiles. Creating a case runs as a coroutine that shows
 * CreateFeedbackDialog, hands the answer to the state, and shows the dialog again with the same
 * input if that did not succeed. Tiles and the state's openCase signal both lead to the page's
 * openCase(), which pushes the detail route.
 */
#include "features/account/feedback/feedback_center_page.h"

#include "features/account/feedback/feedback_labels.h"
#include "features/account/feedback/feedback_widgets.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "protocol/features/feedback/feedback.h"
#include "services/config/app_routes.h"
#include "services/core/core_providers.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/refresh_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace account {

namespace {

constexpr int chipHeight = 30;
constexpr int chipPaddingX = 12;
constexpr int caseTileHeight = 68;
constexpr int chevronSize = 18;

// The order of the chips on screen. The order of the chosen tags is separate and follows the
// user's clicks.
const QList<protocol::FeedbackTagType> kChipOrder = {protocol::FeedbackTagType::bug,
                                                     protocol::FeedbackTagType::enhancement,
                                                     protocol::FeedbackTagType::feature};

class FeedbackDivider : public QWidget {
public:
    FeedbackDivider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), ui::themeOf(this).border);
    }
};

}  // namespace

FeedbackTagChip::FeedbackTagChip(protocol::FeedbackTagType tag, QWidget *parent)
    : ui::Pressable(parent, Keys::space)
    , tag_(tag) {
    setText(feedbackTagLabel(tag));
    setCheckable(true);
    setObjectName(QStringLiteral("FeedbackTagChip"));
    // The fixed policy holds the chip to its sizeHint(), so a change of the hint has to be
    // announced with updateGeometry(); the dialog does that on each toggle.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FeedbackTagChip::sizeHint() const {
    // The 18 pixels are the 14-pixel check mark and a gap of 4, matching the shift in
    // paintEvent(). A label 40 pixels wide makes a chip of 40 + 24 = 64 pixels, or 82 when
    // checked.
    const int check = isChecked() ? 18 : 0;
    return {fontMetrics().horizontalAdvance(text()) + 2 * chipPaddingX + check, chipHeight};
}

void FeedbackTagChip::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The highlight replaces the checked ground, so while it lasts the border colour and the check
    // mark are what tell a checked chip apart.
    QColor ground = isChecked() ? theme.secondary : Qt::transparent;
    if (isHighlighted())
        ground = theme.accent;
    painter.setPen(QPen(isChecked() ? theme.primary : theme.border, 1));
    painter.setBrush(ground);
    painter.drawRoundedRect(box, 8, 8);
    QRect text = rect().adjusted(chipPaddingX, 0, -chipPaddingX, 0);
    if (isChecked()) {
        ui::paintIcon(painter, ui::IconKind::check,
                      QRectF(text.left(), (height() - 14) / 2.0, 14, 14), theme.primary);
        text.setLeft(text.left() + 18);
    }
    painter.setPen(theme.foreground);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, this->text());
    // The ring lies one pixel further in than the border, and its radius drops from 8 to 7 to stay
    // parallel to it.
    if (hasFocus()) {
        painter.setPen(QPen(theme.ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
    }
}

// `draft` holds the input of an earlier attempt that did not go through; without one the fields
// start blank.
CreateFeedbackDialog::CreateFeedbackDialog(QWidget *window, QPointer<QWidget> page,
                                           const std::optional<CreateFeedbackResult> &draft)
    : ui::Dialog(window, QStringLiteral("新建反馈"), new QWidget())
    , page_(std::move(page))
    , title_(new ui::TextField(QStringLiteral("标题")))
    , content_(new ui::TextArea(QStringLiteral("内容"), 3)) {
    setObjectName(QStringLiteral("CreateFeedbackDialog"));
    title_->setPlaceholder(QStringLiteral("一句话描述问题"));
    content_->setPlaceholder(QStringLiteral("请写清复现步骤、现象和你的预期"));
    content_->setMaxLines(6);
    auto *chipRow = new QHBoxLayout();
    chipRow->setSpacing(ui::space::sm);
    for (const protocol::FeedbackTagType tag : kChipOrder) {
        auto *chip = new FeedbackTagChip(tag);
        chips_.push_back(chip);
        chipRow->addWidget(chip);
        // Removing before adding keeps a tag in the list at most once and puts it last when chosen
        // again: bug, feature, then bug off and on gives feature, bug. The chip's width depends on
        // its checked state, hence the new layout request.
        connect(chip, &QAbstractButton::toggled, this, [this, chip](bool on) {
            chosen_.removeAll(chip->tag());
            if (on)
                chosen_.push_back(chip->tag());
            chip->updateGeometry();
        });
    }
    chipRow->addStretch(1);
    // Has to follow the connections above: setChecked() emits toggled, and that handler is what
    // fills chosen_. Restored earlier, the chips would look checked while the result carried no
    // tags.
    if (draft) {
        title_->setText(draft->title);
        content_->setText(draft->content);
        // Chosen again in the order they were chosen, so the list keeps it.
        for (const protocol::FeedbackTagType tag : draft->tags)
            for (FeedbackTagChip *chip : chips_)
                if (chip->tag() == tag)
                    chip->setChecked(true);
    }
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::md);
    column->addWidget(title_);
    column->addWidget(content_);
    column->addLayout(chipRow);
    addAction(QStringLiteral("取消"), ui::ButtonVariant::secondary);
    submit_ = addAction(QStringLiteral("提交"), ui::ButtonVariant::primary);
    // Drops every connection from this button's click to the dialog, so that submit() alone
    // decides whether the dialog closes. It must come before the connect below, which has the same
    // receiver and would be removed too.
    disconnect(submit_, &QAbstractButton::clicked, this, nullptr);
    connect(submit_, &QAbstractButton::clicked, this, [this] { submit(); });
}

void CreateFeedbackDialog::submit() {
    // Trimming serves the check alone: a title of spaces counts as empty, but the text handed on
    // is exactly what was typed. The toast goes to the page, or to the dialog's window if the page
    // is gone.
    if (title_->text().trimmed().isEmpty() || content_->text().trimmed().isEmpty()) {
        // Stays open: what was typed is still here to mend.
        app::showThemedToast(page_ ? page_.data() : window(), QStringLiteral("提交失败"),
                             QStringLiteral("标题和内容不能为空"));
        return;
    }
    // The answer's type marks a submission: createCase() takes any answer that does not convert to
    // CreateFeedbackResult as a cancel.
    done(QVariant::fromValue(CreateFeedbackResult{title_->text(), content_->text(), chosen_}));
}

// The label's text gets shortened to fit, so the whole title is kept apart in fullTitle_ for each
// new width.
FeedbackCaseTile::FeedbackCaseTile(const protocol::FeedbackCase &feedbackCase, QWidget *parent)
    : ui::Pressable(parent)
    , fullTitle_(feedbackCase.title)
    , title_(ui::plainLabel(ui::unlaidText(feedbackCase.title))) {
    setObjectName(QStringLiteral("FeedbackCaseTile"));
    setText(feedbackCase.title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title_->setObjectName(QStringLiteral("feedbackCaseTitle"));
    // The title and the badges let the mouse through, so a press anywhere on the row reaches the
    // tile and the row acts as one button.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setToolTip(ui::plainToolTip(feedbackCase.title));
    QFont medium = title_->font();
    medium.setWeight(QFont::Medium);
    title_->setFont(medium);
    auto *badges = new QHBoxLayout();
    badges->setSpacing(ui::space::sm);
    auto *status = new FeedbackStatusBadge(feedbackCase.status);
    auto *tags = new FeedbackTagsBadge(feedbackCase.tagsCsv);
    status->setAttribute(Qt::WA_TransparentForMouseEvents);
    tags->setAttribute(Qt::WA_TransparentForMouseEvents);
    badges->addWidget(status);
    badges->addWidget(tags);
    badges->addStretch(1);
    auto *column = new QVBoxLayout(this);
    // The wider right margin reserves room for the chevron that paintEvent() draws: its 18 pixels
    // and a gap of 8.
    column->setContentsMargins(ui::space::xl, ui::space::md, ui::space::xl + chevronSize + 8,
                               ui::space::md);
    column->setSpacing(ui::space::xs);
    column->addWidget(title_);
    column->addLayout(badges);
}

QSize FeedbackCaseTile::sizeHint() const {
    // With the fixed vertical policy the height is exact, while the width of 320 is just a
    // preference the layout may change.
    return {320, caseTileHeight};
}

// Subtracts the same margins the column uses; a change to one needs the other. The cut starts from
// the full title, not from the label's current text, so a tile that grows wider gets its words
// back. A tile narrower than its margins counts as width 0 instead of a negative one.
void FeedbackCaseTile::resizeEvent(QResizeEvent *event) {
    ui::Pressable::resizeEvent(event);
    // One line, cut with an ellipsis at the width it has.
    const int width = std::max(0, this->width() - 2 * ui::space::xl - chevronSize - 8);
    title_->setText(ui::elidedLine(title_->fontMetrics(), fullTitle_, width));
}

void FeedbackCaseTile::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    if (isHighlighted())
        painter.fillRect(rect(), theme.accent);
    // The icon is centred by hand: in a tile 68 pixels high it starts at (68 - 18) / 2 = 25.
    ui::paintIcon(painter, ui::IconKind::chevronRight,
                  QRectF(width() - ui::space::xl - chevronSize, (height() - chevronSize) / 2.0,
                         chevronSize, chevronSize),
                  theme.mutedForeground);
    if (hasFocus()) {
        painter.setPen(QPen(theme.ring, 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

FeedbackCenterPage::FeedbackCenterPage(QWidget *parent)
    : QWidget(parent)
    , state_(new FeedbackCenterState(nullptr, this)) {
    setObjectName(QStringLiteral("FeedbackCenterPage"));
    auto *header = new ui::Header(QStringLiteral("反馈中心"));
    header->addLeading(new app::FBackButton());
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget();
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *noticeMargin = new QVBoxLayout();
    noticeMargin->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::lg);
    noticeMargin->addWidget(new ui::Alert(
        ui::IconKind::feedback, QStringLiteral("问题反馈"),
        QStringLiteral("提交标题、描述与标签后，你可以持续追加内容，问题会进入客服与研发流转。")));
    // The notice sits beside content_, not within it, so it scrolls with the list but survives
    // every rebuild.
    column->addLayout(noticeMargin);
    content_ = new QVBoxLayout();
    content_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(content_, 1);
    scroll->setWidget(holder);
    // The refresh area runs the same load as the first show and the retry button.
    refreshArea_ = new app::RefreshArea(scroll, [this] { return state_->loadCases(); });
    auto *scaffold = new ui::Scaffold();
    scaffold->setHeader(header);
    scaffold->setBody(refreshArea_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    connect(state_, &FeedbackCenterState::changed, this, [this] { refresh(); });
    connect(state_, &FeedbackCenterState::toast, this,
            [this](const QString &title, const QString &description) {
                app::showThemedToast(this, title, description);
            });
    connect(state_, &FeedbackCenterState::openCase, this,
            [this](const QUuid &id) { openCase(id); });
    // Fills the area once now, since the signals connected above fire only on later changes.
    refresh();
}

// The container is looked up through the page's place in the widget tree, so the client is fetched
// on the first show and not in the constructor. started_ keeps later shows, such as a return from
// a case, from loading again here.
void FeedbackCenterPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (started_)
        return;
    started_ = true;
    state_->setClient(state::Container::of(this)->read(app::clientProvider));
    QCoro::connect(state_->loadCases(), this, [] {});
}

// Without a router around the page this does nothing. The id is written without braces because the
// detail page accepts just the plain 36-character form.
void FeedbackCenterPage::openCase(const QUuid &id) {
    if (router::Router *router = router::PageStack::routerOf(this))
        router->push(app::AppRoutes::feedbackDetailPath(id.toString(QUuid::WithoutBraces)));
}

// Rebuilds on every change signal, with no comparison against what is already shown. Pointers to
// tiles and buttons therefore must not be kept across a change.
void FeedbackCenterPage::refresh() {
    // Later: the change may come from a press of a button inside the view being replaced.
    if (shown_) {
        // Hidden at once, since deletion waits for the event loop and the new view joins the same
        // layout below.
        shown_->hide();
        shown_->deleteLater();
    }
    // All of these belong to the old view. They are cleared before the branches, each of which
    // sets only the widgets it creates.
    spinner_ = nullptr;
    errorAlert_ = nullptr;
    retry_ = nullptr;
    empty_ = nullptr;
    count_ = nullptr;
    create_ = nullptr;
    tiles_.clear();
    shown_ = new QWidget();
    auto *column = new QVBoxLayout(shown_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const FeedbackCenterState &state = *state_;
    // Shared by the empty view and the list. connect() stores its own copy of the lambda, so it
    // outlives this function.
    const auto startCreate = [this] { QCoro::connect(createCase(), this, [] {}); };
    // The order matters: an empty list means "no feedback yet" only once loading is over and no
    // error is set.
    if (state.loading()) {
        spinner_ = app::centredProgress();
        column->addWidget(spinner_, 1);
    } else if (state.errorText()) {
        errorAlert_ = new ui::Alert(ui::IconKind::alertCircle, QStringLiteral("加载失败"),
                                    *state.errorText(), ui::AlertTone::destructive);
        retry_ = new ui::Button(QStringLiteral("重试"), ui::ButtonVariant::secondary);
        connect(retry_, &ui::Button::clicked, this,
                [this] { QCoro::connect(state_->loadCases(), this, [] {}); });
        auto *margin = new QVBoxLayout();
        margin->setContentsMargins(ui::space::xl, 0, ui::space::xl, ui::space::xl);
        margin->setSpacing(ui::space::md);
        margin->addWidget(errorAlert_);
        margin->addWidget(retry_, 0, Qt::AlignLeft);
        column->addLayout(margin);
        column->addStretch(1);
    } else if (state.cases().isEmpty()) {
        empty_ = new ui::ToneLabel(QStringLiteral("还没有反馈记录"), ui::LabelTone::muted);
        empty_->setAlignment(Qt::AlignCenter);
        create_ = new ui::Button(QStringLiteral("新建反馈"));
        connect(create_, &ui::Button::clicked, this, startCreate);
        // Equal stretches above and below centre the text and the button vertically.
        column->addStretch(1);
        column->addWidget(empty_);
        column->addSpacing(ui::space::lg);
        column->addWidget(create_, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else {
        count_ = ui::plainLabel(QStringLiteral("我的反馈 (") +
                                QString::number(state.cases().size()) + QStringLiteral(")"));
        QFont semi = count_->font();
        semi.setWeight(QFont::DemiBold);
        count_->setFont(semi);
        create_ = new ui::Button(QStringLiteral("新建反馈"), ui::ButtonVariant::outline);
        connect(create_, &ui::Button::clicked, this, startCreate);
        auto *line = new QHBoxLayout();
        line->setContentsMargins(ui::space::xl, 0, ui::space::xl, ui::space::sm);
        line->addWidget(count_, 1);
        line->addWidget(create_);
        column->addLayout(line);
        for (const auto &feedbackCase : state.cases()) {
            // A line goes above each tile and one more after the last, so three cases have four
            // lines.
            column->addWidget(new FeedbackDivider());
            auto *tile = new FeedbackCaseTile(*feedbackCase);
            tiles_.push_back(tile);
            column->addWidget(tile);
            // A case without an id keeps its tile, but a click on it leads nowhere. The id is
            // copied into the handler, which then does not depend on the state's list.
            if (feedbackCase->id)
                connect(tile, &QAbstractButton::clicked, this,
                        [this, id = *feedbackCase->id] { openCase(id); });
        }
        column->addWidget(new FeedbackDivider());
        column->addStretch(1);
    }
    content_->addWidget(shown_, 1);
}

// Each pass shows one dialog and makes one attempt. The loop ends when the case is created, the
// user cancels or the page is destroyed.
QCoro::Task<> FeedbackCenterPage::createCase() {
    const QPointer<FeedbackCenterPage> self(this);
    std::optional<CreateFeedbackResult> draft;
    for (;;) {
        // The callback holds copies of the draft and of the guarded pointer, so it needs neither
        // this frame's variables nor a living page when it builds the dialog.
        const QVariant answer =
            co_await app::showAppDialog(this, [self, draft](QWidget *window) -> ui::Overlay * {
                return new CreateFeedbackDialog(window, QPointer<QWidget>(self.data()), draft);
            });
        // The page may have gone while the dialog was open, so `self` is checked before state_ is
        // reached through it. The same check follows the next await.
        if (!self || !answer.canConvert<CreateFeedbackResult>())
            co_return;
        const CreateFeedbackResult result = answer.value<CreateFeedbackResult>();
        const CreateCaseOutcome outcome = co_await self->state_->createCase(result);
        if (!self || outcome == CreateCaseOutcome::created)
            co_return;
        // Refused or failed: the dialog comes back with what was typed.
        draft = result;
    }
}

}  // namespace account
