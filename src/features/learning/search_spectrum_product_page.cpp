/*
 * Lets a learner search for products, enter those already open to them and request access to the
 * others. A query goes from the field to the notifier, whose state comes back through the consumer
 * to refresh, which picks what the body shows: progress, a failure, an empty notice or the rows.
 * Each row takes its label, button or press from the access computed for its product, and
 * requestFor carries a request through the dialog to the notifier. Separately, watchApprovals
 * compares successive request lists, announces new approvals and brings the rows up to date. The
 * notifier is reached through the provider scope, so nothing may ask for it before the page stands
 * in that scope.
 */
#include "features/learning/search_spectrum_product_page.h"

#include "lib/rich_text/title_delta.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/config/app_routes.h"
#include "services/contacts/request.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/error_display.h"

#include <QHBoxLayout>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace learning {

namespace {

using learner::ProductAccess;

// The product's name in the access request: a few lines, whatever its length.
constexpr ui::LineClamp productNameClamp{.maxLines = 3};

// Plain text on at most two lines, the second cut with an ellipsis.
class TwoLineLabel : public QWidget {
public:
    explicit TwoLineLabel(QString text)
        : text_(std::move(text)) {
        setObjectName(QStringLiteral("productDescription"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    const QString &text() const { return text_; }
    // Returns the lines to draw, at most two. Both the height and the painting come from here, so
    // they agree on the number of lines for a given width.
    QStringList lines(int width) const {
        // A layout may ask for width zero; one unit is the least that the sums and the line layout
        // below work with.
        width = std::max(width, 1);
        // No three lines of that width show more than a few units a pixel: runs of marks and
        // controls cut short, a start that long bounds the work however the text is made.
        const QString shown =
            ui::displayedText(text_, std::max(ui::unlaidTextLength, 12 * qsizetype(width)));
        // A start of the text that wraps to three lines breaks its first line where the whole
        // text does: lay out only such a start, so a description of any length costs about
        // what two lines cost. It holds about three lines of average characters, then twice as
        // many until it wraps.
        const qsizetype average = std::max(1, fontMetrics().averageCharWidth());
        // With a width of 700 and an average character of 7 this gives 3 * (100 + 1) = 303
        // characters, then 606, 1212 and so on. With a width of 100 the sum is 45, so the floor of
        // 64 applies.
        qsizetype length = std::max<qsizetype>(64, 3 * (width / average + 1));
        for (;; length *= 2) {
            const bool whole = length >= shown.size();
            QTextLayout layout(whole ? shown : shown.left(length), font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            std::vector<QTextLine> laid;
            // Two lines are shown, but a third is laid out as proof that the start was long enough
            // to fix where the first line breaks.
            while (laid.size() < 3) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(width);
                laid.push_back(line);
            }
            layout.endLayout();
            // Too short a start: double it and lay out again. The loop ends because the length at
            // last reaches the whole text, which is accepted with any number of lines.
            if (!whole && laid.size() < 3)
                continue;
            QStringList result;
            if (laid.empty())
                return result;
            result << shown.mid(laid[0].textStart(), laid[0].textLength()).trimmed();
            if (laid.size() > 1) {
                // The second line takes all that remains, not just its own laid-out part, so that
                // the elision sees there is more and marks the cut. Line breaks become spaces
                // because the rest is drawn as a single line.
                const QString rest = shown.mid(laid[1].textStart());
                result << ui::elidedLine(fontMetrics(),
                                         QString(rest).replace(QLatin1Char('\n'), ' '), width);
            }
            return result;
        }
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The height follows the lines really needed: with a line spacing of 18, a short
        // description takes 18 and a longer one 36.
        return int(lines(width).size()) * fontMetrics().lineSpacing();
    }
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }
    // A minimum width of zero lets a narrow page shrink the label, which then wraps and cuts its
    // text anew.
    QSize minimumSizeHint() const override { return {0, fontMetrics().lineSpacing()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        int y = fontMetrics().ascent();
        for (const QString &line : lines(width())) {
            painter.drawText(0, y, line);
            y += fontMetrics().lineSpacing();
        }
    }

private:
    QString text_;
};

// One product found; pressable only when it can be entered.
class ProductRow : public QWidget {
public:
    // An empty function makes the row inert: no hand cursor and no reaction to a click.
    ProductRow(std::function<void()> onTap)
        : onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("productRow"));
        if (onTap_)
            setCursor(Qt::PointingHandCursor);
    }
    bool tappable() const { return bool(onTap_); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // The press counts at release and only inside the row, so dragging off before letting go
        // cancels it.
        if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->pos()))
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

QScrollArea *scrollingColumn(QWidget *content) {
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so with the horizontal bar off, long names and
    // descriptions are cut to fit rather than running out of reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

QWidget *centredText(const QString &text) {
    auto *holder = new QWidget();
    auto *column = new QVBoxLayout(holder);
    auto *label = new ui::ToneLabel(text, ui::LabelTone::muted);
    label->setObjectName(QStringLiteral("searchNotice"));
    column->addStretch(1);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

// What the toast of approved requests says of them: the first product by its name (as the request
// carries it, else as the search found it, else by its ID, which the search takes), and how many
// more there are.
QString approvedProductsText(const QList<learner::AccessRequestPtr> &approved,
                             const QList<learner::SearchResultPtr> &found) {
    const auto blank = [](const QString &text) {
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
    };
    // The list must not be empty and its first entry must not be null; watchApprovals sees to
    // both. Three approvals whose first product is named X give "题谱「X」等 3 个题谱的访问申请已通过", while a
    // single one without a name and with ID 42 gives "题谱 ID 42 的访问申请已通过".
    const protocol::SpectrumAccessRequest &first = *approved.first();
    QString name;
    // The spectrum's own name goes before the product's name, unless it is blank. An empty string
    // counts as blank too, since a test over no characters holds.
    if (const auto &product = first.spectrumProduct)
        name = product->spectrum && !blank(product->spectrum->spectrumName)
                   ? product->spectrum->spectrumName
                   : product->name;
    // Runs only while the name is still blank, so a name carried by the request is not replaced,
    // and the search goes on past a matching result that has a blank name itself.
    for (qsizetype index = 0; index < found.size() && blank(name); ++index)
        if (found[index] && found[index]->productId == first.spectrumProductId)
            name = found[index]->name;
    // The name is joined on rather than passed through arg, so a percent sign with a digit in it
    // stays as it is.
    QString text = blank(name) ? QStringLiteral("题谱 ID %1 ").arg(first.spectrumProductId)
                               : QStringLiteral("题谱「") + ui::nameInSentence(name).trimmed() +
                                     QStringLiteral("」");
    if (approved.size() > 1)
        text += QStringLiteral("等 %1 个题谱").arg(approved.size());
    return text + QStringLiteral("的访问申请已通过");
}

}  // namespace

SearchSpectrumProductPage::SearchSpectrumProductPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , field_(new ui::TextField(QStringLiteral("输入题谱ID、名称或描述")))
    , searchButton_(new ui::IconButton(ui::IconKind::search))
    , bodyHolder_(new QWidget())
    , body_(bodyHolder_) {
    setObjectName(QStringLiteral("SearchSpectrumProductPage"));
    field_->setObjectName(QStringLiteral("searchField"));
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    searchButton_->setAccessibleName(QStringLiteral("搜索"));
    connect(field_, &ui::TextField::submitted, this, [this] { search(field_->text()); });
    connect(searchButton_, &ui::Button::clicked, this, [this] { search(field_->text()); });

    auto *scaffold = new ui::Scaffold();
    auto *header = new ui::Header(QStringLiteral("搜索题谱"));
    header->addLeading(new app::FBackButton());
    scaffold->setHeader(header);
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);
    auto *searchRow = new QHBoxLayout();
    searchRow->setSpacing(8);
    searchRow->addWidget(field_, 1);
    searchRow->addWidget(searchButton_, 0, Qt::AlignBottom);
    column->addLayout(searchRow);
    auto *bodyLayout = new QVBoxLayout(bodyHolder_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bodyHolder_, 1);
    scaffold->setBody(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // The provider scope is the page stack's, reached once the page stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

learner::SearchSpectrumProductNotifier &SearchSpectrumProductPage::notifier() {
    // Looked up at each call instead of being kept, so it is the notifier that the scope holds at
    // that moment.
    return consumer_.container().notifier(learner::searchSpectrumProductProvider);
}

QList<QWidget *> SearchSpectrumProductPage::rows() const {
    QList<QWidget *> result;
    // Other kinds of body have no rows, so the list is then empty. The rows are found by the
    // object name that ProductRow gives itself; renaming it there would empty this list without an
    // error.
    if (body_.kind() != Shown::rows || !body_.view())
        return result;
    for (QWidget *row : body_.view()->findChildren<QWidget *>(QStringLiteral("productRow")))
        result << row;
    return result;
}

void SearchSpectrumProductPage::searchAgain() {
    // An empty query that was submitted still counts as a search and is repeated. Before the first
    // search there is nothing to repeat, so the retry fetches the access snapshot instead.
    if (lastQuery_)
        search(*lastQuery_);
    else
        QCoro::connect(notifier().refreshAccessSnapshot(), this, [] {});
}

void SearchSpectrumProductPage::search(const QString &query) {
    // Kept before the search starts, so that a retry after a failure repeats this query and not
    // the one before it.
    lastQuery_ = query;
    // Not awaited: a later search may start at any time and overtakes this one.
    QCoro::connect(
        notifier().searchSpectrumProducts(query, std::make_shared<app::WidgetErrorDisplay>(this)),
        this, [] {});
}

void SearchSpectrumProductPage::watchApprovals() {
    consumer_.listen(contacts::requestProvider, [this](const auto *previous, const auto &next) {
        // A state without a value, such as one still loading, says nothing about approvals.
        if (!next.value())
            return;
        // The earlier statuses by request ID. Requests without an ID are left out here and below,
        // as they cannot be matched between the two lists.
        QHash<std::int64_t, protocol::AccessRequestStatus> before;
        if (previous && previous->value())
            for (const contacts::AccessRequestPtr &request : previous->value()->accessRequests())
                if (request && request->id)
                    before.insert(*request->id, request->status);
        QList<learner::AccessRequestPtr> approved;
        for (const contacts::AccessRequestPtr &request : next.value()->accessRequests()) {
            if (!request || !request->id ||
                request->status != protocol::AccessRequestStatus::approved)
                continue;
            const auto found = before.constFind(*request->id);
            // Takes requests that are approved now and were not so before. If request 7 was
            // pending, 8 approved and 9 absent, and all three are approved now, then 7 and 9 are
            // announced and 8 is not.
            if (found == before.constEnd() || *found != protocol::AccessRequestStatus::approved)
                approved << request;
        }
        if (approved.isEmpty())
            return;
        // The rows agree with the toast at once, also when the refresh below fails.
        notifier().followApprovals(approved);
        // The search may have no value yet; the toast then has no found names to fall back on and
        // uses the request's name or the product ID.
        const auto &search = consumer_.container().read(learner::searchSpectrumProductProvider);
        app::showThemedToast(
            this, QStringLiteral("您的申请已被批准"),
            approvedProductsText(approved, search.value() ? search.value()->searchResults()
                                                          : QList<learner::SearchResultPtr>{}));
        // Not awaited: the rows follow the snapshot whenever it arrives.
        QCoro::connect(notifier().refreshAccessSnapshot(), this, [] {});
    });
}

void SearchSpectrumProductPage::refresh() {
    // The listener is set up on the first run only. This method runs again on every change of the
    // watched state, and a listener added each time would show the same toast several times over.
    if (!watching_) {
        watching_ = true;
        watchApprovals();
    }
    const auto &value = consumer_.watch(learner::searchSpectrumProductProvider);
    // True means that the body already shows the provider's own error or progress. Past this point
    // the value is present, which the dereference below depends on.
    if (body_.showErrorOrProgress(
            value, value.value().has_value(), Shown::error, Shown::providerLoading,
            [this] { consumer_.container().invalidate(learner::searchSpectrumProductProvider); }))
        return;
    const learner::SearchSpectrumProductState &state = *value.value();
    // Tested before the failure, so a search under way shows progress and not the failure or the
    // rows of an earlier one.
    if (state.isLoading()) {
        body_.clearFailureStrip();
        body_.showKind(Shown::searching, [] { return app::centredProgress(); });
        return;
    }
    if (state.failure()) {
        // The rows found before stay under the failure; without any, the failure takes their
        // place rather than a "nothing found" that is not so.
        body_.showFailure(
            state.failure(), {}, Shown::error, [this] { searchAgain(); },
            !state.searchResults().isEmpty());
        // With rows to keep, control goes on below and shows them under the failure strip. Without
        // any it must stop here, or the empty notice would replace the failure.
        if (state.searchResults().isEmpty())
            return;
    } else {
        body_.clearFailureStrip();
    }
    if (state.searchResults().isEmpty()) {
        body_.showKind(Shown::empty, [] { return centredText(QStringLiteral("暂无搜索结果")); });
        return;
    }
    body_.showState(Shown::rows, state, [this](const learner::SearchSpectrumProductState &shown) {
        return buildRows(shown);
    });
}

QWidget *SearchSpectrumProductPage::buildRows(const learner::SearchSpectrumProductState &state) {
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    // Null results are skipped, since buildRow dereferences what it gets.
    for (const learner::SearchResultPtr &result : state.searchResults())
        if (result)
            column->addWidget(buildRow(state, result));
    // Takes up the spare height, so a few rows stay at the top instead of spreading over the page.
    column->addStretch(1);
    return scrollingColumn(content);
}

QWidget *SearchSpectrumProductPage::buildRow(const learner::SearchSpectrumProductState &state,
                                             const learner::SearchResultPtr &result) {
    const learner::ProductAccessView access = learner::productAccessOf(state, *result);
    std::function<void()> onTap;
    // Entering needs both the right to enter and an access ID to build the path from; otherwise
    // the row stays unpressable.
    if (access.access == ProductAccess::enter && access.accessId) {
        // Copied out because the access view is local to this method, while the press comes long
        // after it has returned.
        const std::int64_t accessId = *access.accessId;
        onTap = [this, accessId] {
            if (router::Router *router = router::PageStack::routerOf(this))
                router->push(app::AppRoutes::learningPath(accessId));
        };
    }
    auto *row = new ProductRow(std::move(onTap));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(4, 12, 4, 12);
    line->setSpacing(16);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    // Cut to its room: a long name must not push the row's action out of sight.
    auto *name = new ui::ElidedLabel(result->name);
    name->setObjectName(QStringLiteral("productName"));
    QFont nameFont = name->font();
    nameFont.setBold(true);
    name->setFont(nameFont);
    texts->addWidget(name);
    const QString description = rich_text::titleDeltaToPlainText(result->description);
    if (!description.isEmpty())
        texts->addWidget(new TwoLineLabel(description));
    line->addLayout(texts, 1);

    // Each case below must set this, because it is used without a test after the switch. A new
    // access value needs its own case, or a null pointer is dereferenced there.
    QWidget *control = nullptr;
    switch (access.access) {
    case ProductAccess::enter:
        control = new ui::ToneLabel(QStringLiteral("进入学习"), ui::LabelTone::primary);
        break;
    case ProductAccess::approvedOpening:
        control = new ui::ToneLabel(QStringLiteral("已通过，开通中…"), ui::LabelTone::muted);
        break;
    case ProductAccess::pending:
        control = new ui::ToneLabel(QStringLiteral("审批中"), ui::LabelTone::muted);
        break;
    case ProductAccess::rejected:
    case ProductAccess::none: {
        // Both cases lead to the same request; a rejected learner just sees another label and a
        // less prominent button.
        const bool again = access.access == ProductAccess::rejected;
        auto *button =
            new ui::Button(again ? QStringLiteral("重新申请") : QStringLiteral("申请访问"),
                           again ? ui::ButtonVariant::outline : ui::ButtonVariant::primary);
        // A request is made by product ID, so a result without one keeps its button but cannot be
        // pressed.
        button->setEnabled(result->productId.has_value());
        // The page is the receiver, not the button, since the rows may be rebuilt, and the button
        // deleted, while the dialog is open or the request runs.
        connect(button, &ui::Button::clicked, this,
                [this, result] { QCoro::connect(requestFor(result), this, [] {}); });
        control = button;
        break;
    }
    }
    control->setObjectName(QStringLiteral("accessControl"));
    line->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

// The result comes by value because a coroutine outlives the call that starts it: a reference
// could dangle after the first wait, while the copy lives in the coroutine's frame.
QCoro::Task<> SearchSpectrumProductPage::requestFor(learner::SearchResultPtr result) {
    if (!result->productId)
        co_return;
    const std::int64_t productId = *result->productId;
    // The page may be closed during either wait. This pointer turns null then, so it is tested
    // after each of them before the page is touched again.
    QPointer<SearchSpectrumProductPage> page(this);
    const std::optional<QString> message = co_await showRequestDialog(this, result->name);
    // No message means the dialog was cancelled, which is not the same as an empty one: that is a
    // request sent without a note.
    if (!message || !page)
        co_return;
    // The learner's notifier outlives neither the page nor its scope: take it while both stand.
    const std::shared_ptr<learner::SearchSpectrumProductNotifier> searchNotifier =
        page->notifier().shared_from_this();
    // The shared pointer taken above keeps the notifier alive until this wait is over, even if the
    // page goes meanwhile. An empty message is passed on as none.
    const learner::AccessRequestPtr created = co_await searchNotifier->requestAccess(
        productId, std::make_shared<app::WidgetErrorDisplay>(page.data()),
        message->isEmpty() ? std::nullopt : std::optional<QString>(*message));
    // No request came back if it failed, so the toast appears only for one that was created.
    if (created && page)
        app::showThemedToast(page, QStringLiteral("已发送申请"));
}

// Gives nothing when the dialog is cancelled or closed without an answer, and otherwise the
// trimmed message, which may be empty. A message of spaces alone thus comes back as an empty
// string.
QCoro::Task<std::optional<QString>> showRequestDialog(QWidget *context, QString productName) {
    // The field's text as it stands when the dialog closes, kept apart from the dialog itself.
    const auto typed = std::make_shared<QString>();
    // The builder holds copies of the name and of the shared text, so it depends on no local
    // variable of this function when it is called.
    const app::DialogBuilder builder = [productName, typed](QWidget *window) -> ui::Overlay * {
        auto *body = new QWidget();
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto *item = new ui::ToneLabel(QStringLiteral("题谱"), ui::LabelTone::muted);
        column->addWidget(item);
        // A name of any length keeps to a few lines: the message below keeps its room.
        auto *name = new ui::ClampedLabel(productName, productNameClamp);
        name->setObjectName(QStringLiteral("requestProductName"));
        column->addWidget(name);
        auto *message = new ui::TextArea(QStringLiteral("留言（可选）"), 3);
        message->setObjectName(QStringLiteral("requestMessage"));
        message->setPlaceholder(QStringLiteral("给老师留言说明需求"));
        message->setMaxLines(3);
        // Copies the text at each change, because the text area may be gone with its dialog by the
        // time the answer is read.
        QObject::connect(message, &ui::TextArea::textChanged, message,
                         [message, typed] { *typed = message->text(); });
        column->addSpacing(4);
        column->addWidget(message);
        auto *dialog = new ui::Dialog(window, QStringLiteral("申请访问"), body);
        dialog->setObjectName(QStringLiteral("AccessRequestDialog"));
        // The last argument is the dialog's result: false for cancelling, true for submitting. The
        // test after the wait reads it back.
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
        dialog->addAction(QStringLiteral("提交申请"), ui::ButtonVariant::primary, true);
        return dialog;
    };
    const QVariant result = co_await app::showAppDialog(context, builder);
    // A dialog dismissed without either button may leave an invalid result, which counts as
    // cancelling.
    if (!(result.isValid() && result.toBool()))
        co_return std::nullopt;
    co_return typed->trimmed();
}

}  // namespace learning
