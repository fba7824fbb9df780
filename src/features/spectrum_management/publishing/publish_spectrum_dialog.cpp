/*
 * Builds the publish dialog and drives a publish from press to answer. The constructor lays out
 * the body, then starts two independent fetches, the nodes and the seat fee quote, whose results
 * live in shared structs and are written into the rows and the advice by the refresh methods. A
 * press on confirm goes through handlePublish() to the static publish(), which waits for the node
 * fetch, refuses on violation markers, calls the server and shows the outcome. These coroutines
 * can outlive the dialog, so they own copies of what they need and reach the dialog through a
 * QPointer.
 */
#include "features/spectrum_management/publishing/publish_spectrum_dialog.h"

#include "features/spectrum_management/publishing/button_spinner.h"
#include "lib/async/completion.h"
#include "lib/delta/delta.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/router/page_stack.h"
#include "lib/state_widgets/consumer.h"
#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/section_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "services/core/moderation_violation_summary.h"
#include "services/core/validation_issue.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/node_validation.h"
#include "shared/authoring/seat_fee_estimate_controller.h"
#include "shared/authoring/seat_fee_estimate_utils.h"
#include "shared/authoring/session/mindmap_edit_navigation_guard.h"
#include "shared/authoring/session/mindmap_open_lock_guard.h"
#include "shared/cards/spectrum_card.h"
#include "shared/formulas/math_embed.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "shared/rich_content/embeds/todo/author_todo_embed_builder.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/error_display.h"
#include "widgets/shared/moderation_violations_view.h"
#include "widgets/shared/publish_dialog_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <stdexcept>

namespace spectrum_management {

namespace {

const QString kPublishTag = QStringLiteral("PublishSpectrumDialog.handlePublish");
const QString kDescriptionTag = QStringLiteral("PublishSpectrumDialog.descriptionPreview");
const QString kNavigateTag =
    QStringLiteral("PublishSpectrumDialog.navigateToMindmapEditFromModerationDialog");
// Shared by the constructor and refreshLoading(), which empties the button while loading and must
// put the same label back.
const QString kConfirmText = QStringLiteral("确定发布");
constexpr int kLabelWidth = 110;
constexpr int kBodyWidth = 480;

// Two tests, because a dialog can be finished before it is deleted: the QPointer turns null only
// on deletion, while isFinished() already covers the time between.
bool shown(const QPointer<PublishSpectrumDialog> &dialog) {
    return dialog && !dialog->isFinished();
}

// With a null context the failure still reaches the handler, only without a display to show it in.
// Callers that report after an await can therefore pass a QPointer that may have been cleared.
void report(const std::exception_ptr &failure, const QString &tag, QWidget *context,
            app::ErrorDisplayMode mode = app::ErrorDisplayMode::toast) {
    app::WidgetErrorDisplay display(context);
    app::ErrorHandler::handle(failure, std::nullopt, tag, context ? &display : nullptr, mode);
}

// One line of plain text, cut with an ellipsis at the label's width.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString &text)
        : full_(text) {
        setTextFormat(Qt::PlainText);
        // The label's own text may be the shortened one, so adviceTitles() reads the whole title
        // from this property.
        setProperty("fullText", text);
        setMinimumWidth(1);
        // Ignored makes the layout disregard the text's width, so a long title is cut instead of
        // widening the dialog.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(ui::unlaidText(text));
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        // Cut from the full text each time, not from the shown text, so a label that grows wider
        // gets its lost characters back. The comparison below avoids a needless setText(), which
        // would ask for a new layout from inside a resize.
        const QString elided = ui::elidedLine(fontMetrics(), full_, width());
        if (elided != text())
            setText(elided);
    }

private:
    QString full_;
};

// The dialog's body: as tall as its content up to a limit, then it scrolls.
class BodyScroll : public QScrollArea {
public:
    BodyScroll(QWidget *content, int maxHeight, int preferredWidth)
        : maxHeight_(maxHeight)
        , preferredWidth_(preferredWidth) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        setWidget(content);
        // The content's LayoutRequest events are delivered to the content, not to this scroll
        // area, so a filter is needed to learn that its wanted size changed.
        content->installEventFilter(this);
    }
    // The height of wrapped text depends on its width, so the content is measured at the
    // viewport's present width, or at the preferred width while the viewport has none to speak of.
    // With a limit of 520, content wanting 300 gets 300 and content wanting 700 gets 520 and
    // scrolls.
    QSize sizeHint() const override {
        QWidget *content = widget();
        const int width = viewport()->width() > 1 ? viewport()->width() : preferredWidth_;
        const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width)
                                                        : content->sizeHint().height();
        return {preferredWidth_, std::min(maxHeight_, std::max(wanted, 0))};
    }
    // Lets a low window squeeze the body below its content's height, leaving the rest to
    // scrolling. The minimum is 120, or the limit itself where that is smaller.
    QSize minimumSizeHint() const override { return {0, std::min(maxHeight_, 120)}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Content that grows (the advice arriving) asks the dialog for room again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent *event) override {
        QScrollArea::resizeEvent(event);
        // A new width can change the height that wrapped content needs, so the hint given earlier
        // may no longer fit.
        updateGeometry();
    }

private:
    int maxHeight_;
    int preferredWidth_;
};

// takeAt() hands over ownership of the item, so it is deleted here, while its widget is left to
// the event loop. Widgets inside a nested layout would not be reached; refreshAdvice() puts one
// wrapping widget in the layout, which takes its children along.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

struct IncompleteNode {
    QString title;
    QStringList messages;
};

// Validates each node against the references, flows and violation markers of the same fetch, and
// keeps those that fail, in fetched order. Null nodes are skipped, and a fetch without a spectrum
// gives an empty list, which the caller can't tell from a spectrum with nothing incomplete.
QList<IncompleteNode> incompleteNodes(const protocol::EditSpectrum &fetched) {
    QList<IncompleteNode> found;
    if (!fetched.spectrum)
        return found;
    QList<authoring::NodeRefPtr> refs;
    for (const auto &ref : fetched.problemContentNodeRef)
        refs.push_back(ref);
    QList<authoring::FlowPtr> flows;
    for (const auto &flow :
         fetched.spectrum->solutionFlows.value_or(QList<std::shared_ptr<protocol::SolutionFlow>>()))
        flows.push_back(flow);
    const authoring::NodeValidationContext context(refs, flows, fetched.violationMarkers);
    for (const auto &node : fetched.spectrum->nodes) {
        if (!node)
            continue;
        const authoring::NodeValidationStatus status = context.validate(*node);
        if (status.isValid())
            continue;
        // Titles are stored as rich text deltas, so they are flattened to the plain text that
        // ElidedLabel measures and cuts.
        found.push_back({rich_text::titleDeltaToPlainText(node->title), status.messages()});
    }
    return found;
}

// Returns a box without a parent, which the caller must put into a layout. Its height is fixed
// whatever the number of nodes, so a long list scrolls inside the box and doesn't push the rest of
// the dialog down.
QWidget *adviceList(const QList<IncompleteNode> &nodes) {
    auto *entries = new QWidget;
    auto *column = new QVBoxLayout(entries);
    column->setContentsMargins(ui::space::md, ui::space::sm, ui::space::md, ui::space::sm);
    column->setSpacing(ui::space::sm);
    for (const IncompleteNode &node : nodes) {
        auto *title = new ElidedLabel(node.title);
        // adviceTitles() and adviceMessages() find these labels by object name, so the names must
        // stay the same in both places.
        title->setObjectName(QStringLiteral("adviceTitle"));
        title->setFont(ui::withPixelSize(title->font(), 13, true));
        column->addWidget(title);
        auto *messages = new ui::ToneLabel(node.messages.join(u'\n'), ui::LabelTone::muted);
        messages->setObjectName(QStringLiteral("adviceMessages"));
        messages->setWordWrap(true);
        messages->setFont(ui::withPixelSize(messages->font(), 12));
        column->addWidget(messages);
    }
    // The scroll area stretches its content to fill the viewport; without this the spare height
    // would be spread among a few short entries.
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    entries->setAutoFillBackground(false);
    scroll->setWidget(entries);

    auto *box = new ui::FieldBox;
    box->setObjectName(QStringLiteral("adviceList"));
    box->setFixedHeight(PublishSpectrumDialog::adviceListHeight);
    auto *inside = new QVBoxLayout(box);
    inside->setContentsMargins(1, 1, 1, 1);
    inside->addWidget(scroll);
    return box;
}

// A null node counts as a node but adds no problems: two nodes with 2 and 3 problems plus a null
// one give 3 nodes and 5 problems.
PublishSpectrumDialog::Counts countsOf(const protocol::Spectrum &spectrum) {
    PublishSpectrumDialog::Counts counts;
    counts.nodes = int(spectrum.nodes.size());
    for (const auto &node : spectrum.nodes)
        counts.problems += node ? int(node->problems.size()) : 0;
    return counts;
}

}  // namespace

QString publishSeatFeeText(std::optional<int> estimatePoints, SeatFeeQuoteStatus status,
                           const protocol::SeatFeeQuoteResult *quote) {
    // The server's figure wins over the estimate, but only when the quote is really there. A
    // quoted status with a null quote falls through and ends in the unavailable wording, with the
    // estimate in front if there is one.
    if (status == SeatFeeQuoteStatus::quoted && quote)
        return QStringLiteral("%1（%2，含媒体加价 %3）")
            .arg(quote->seatFeePoints)
            .arg(authoring::formatSeatFeePerSeatFromPoints(int(quote->seatFeePoints)))
            .arg(quote->mediaSurcharge);
    // No counts to estimate from: no figure rather than one made of zeros.
    if (!estimatePoints)
        return status == SeatFeeQuoteStatus::quoting ? QStringLiteral("精算中...")
                                                     : QStringLiteral("精算暂不可用");
    // The estimate and the state of the quote are joined as two parts: an estimate of 300 while
    // quoting begins with 300 and ends in the "精算中..." suffix.
    const QString estimate = QStringLiteral("%1（%2，估算）")
                                 .arg(*estimatePoints)
                                 .arg(authoring::formatSeatFeePerSeatFromPoints(*estimatePoints));
    return estimate + (status == SeatFeeQuoteStatus::quoting
                           ? QStringLiteral("（精算中...）")
                           : QStringLiteral("（精算暂不可用，不含媒体加价）"));
}

// The two fetches of a dialog, made once when it is built and shared with the actions that
// outlive a close.
struct PublishSpectrumDialog::NodeFetch {
    // Completed on success and on failure alike, after the outcome is stored, so whoever waits on
    // it can read `result` and `failure` at once. A spectrum without an id completes it with both
    // left null.
    async::Completion done;
    std::shared_ptr<protocol::EditSpectrum> result;
    std::exception_ptr failure;
};

struct PublishSpectrumDialog::QuoteFetch {
    // A plain flag is enough here, since no coroutine waits for the quote. Once it is true, a null
    // `result` means that no quote is to be had.
    bool done = false;
    std::shared_ptr<protocol::SeatFeeQuoteResult> result;
};

// Copied out of the dialog before publish() starts, so that the coroutine never reads a member of
// a dialog already deleted. The window is held by QPointer because it is not owned and may go as
// well.
struct PublishSpectrumDialog::Inputs {
    std::shared_ptr<state::Container> container;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<const protocol::Spectrum> spectrum;
    std::shared_ptr<NodeFetch> nodeFetch;
    std::function<void()> onPublished;
    QPointer<QWidget> window;
};

PublishSpectrumDialog::PublishSpectrumDialog(QWidget *window,
                                             std::shared_ptr<const protocol::Spectrum> spectrum,
                                             std::function<void()> onPublished)
    : ui::Dialog(window, QStringLiteral("发布题谱"), new QWidget)
    , spectrum_(std::move(spectrum))
    , onPublished_(std::move(onPublished))
    , nodeFetch_(std::make_shared<NodeFetch>())
    , quoteFetch_(std::make_shared<QuoteFetch>()) {
    // Tests the member, since the parameter has been moved from by now. It comes before the rest
    // of the body because counts, card, description and fetches all dereference the spectrum.
    if (!spectrum_)
        throw std::invalid_argument("PublishSpectrumDialog needs a spectrum");
    setObjectName(QStringLiteral("PublishSpectrumDialog"));
    // The overlay sits on the window, outside the opener's provider scope: it carries it.
    container_ = state::Container::of(window);
    state::Container::attach(this, container_);
    client_ = container_->read(app::clientProvider);

    // Never stored, the spectrum is all the caller holds; a stored one is counted as the server
    // holds it now, as the quote is, not as the caller's record last saw it.
    if (!spectrum_->id)
        counts_ = countsOf(*spectrum_);

    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new BodyScroll(buildBody(), bodyMaxHeight, kBodyWidth);
    scroll->setObjectName(QStringLiteral("PublishSpectrumBody"));
    column->addWidget(scroll);

    cancel_ = addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
    confirm_ = addAction(kConfirmText, ui::ButtonVariant::primary);
    // Must run while the button still has its label: the loading state empties the text, and
    // without this minimum the button could shrink under the spinner.
    confirm_->setMinimumWidth(confirm_->sizeHint().width());
    spinner_ = new detail::ButtonSpinner(confirm_);
    // The confirm button publishes; the dialog closes only when the publish says so.
    disconnect(confirm_, &QAbstractButton::clicked, this, nullptr);
    connect(confirm_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(handlePublish(), this, [] {}); });

    // refreshLoading() watches the provider through consumer_, so the consumer has to exist before
    // the first call.
    consumer_ = std::make_unique<state::Consumer>(this, [this] { refreshLoading(); });
    refreshLoading();

    // Fetched once per dialog; a dialog opened again asks again.
    if (spectrum_->id) {
        // A QCoro task starts running at the call, so a fetch that ends without suspending
        // refreshes the dialog right here. The body and its rows must therefore be built before
        // this point.
        fetchNodes(client_, *spectrum_->id, nodeFetch_, this);
        fetchQuote(client_, *spectrum_->id, quoteFetch_, this);
    } else {
        // Nothing to ask the server for: marking both as done without a result hides the advice
        // and gives the fee row its unavailable wording instead of leaving it loading forever.
        nodeFetch_->done.complete();
        quoteFetch_->done = true;
    }
    refreshAdvice();
    refreshCounts();
}

// The editor was given a bare pointer to this controller, and child widgets are deleted after the
// members are destroyed, so the controller is disposed of while both still exist. It is null when
// the description could not be read.
PublishSpectrumDialog::~PublishSpectrumDialog() {
    if (description_)
        description_->dispose();
}

// Sets advice_, card_, rows_ and feeAlert_. The refresh methods use advice_ and rows_ without a
// null check, so this has to run before any of them. The container must be set already, since
// buildDescription() hands it on to an embed builder.
QWidget *PublishSpectrumDialog::buildBody() {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, ui::space::xs, 0);
    column->setSpacing(ui::space::lg);

    advice_ = new QWidget;
    advice_->setObjectName(QStringLiteral("advice"));
    auto *adviceColumn = new QVBoxLayout(advice_);
    adviceColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(advice_);

    column->addWidget(app::wrappedLabel(QStringLiteral("发布前请核对题谱信息")));

    // Shown as it will be published; a press on it does nothing, and nothing shows it could.
    card_ = new cards::SpectrumCard(spectrum_, {}, false, {});
    card_->tapArea()->setAttribute(Qt::WA_TransparentForMouseEvents);
    card_->tapArea()->setFocusPolicy(Qt::NoFocus);
    card_->tapArea()->unsetCursor();
    // The body scrolls: the card inside it is never cut to scroll on its own.
    card_->standWhole();
    column->addWidget(card_);

    auto *descriptionBlock = new QWidget;
    auto *descriptionColumn = new QVBoxLayout(descriptionBlock);
    descriptionColumn->setContentsMargins(0, 0, 0, 0);
    descriptionColumn->setSpacing(ui::space::xs);
    descriptionColumn->addWidget(ui::sectionLabel(QStringLiteral("题谱描述")));
    descriptionColumn->addWidget(buildDescription());
    column->addWidget(descriptionBlock);

    // Bold labels, values that can be selected.
    rows_ = app::infoRows(
        {QStringLiteral("节点数量"), QStringLiteral("题目数量"), QStringLiteral("席位费（积分）")},
        {.labelWidth = kLabelWidth,
         .labelWeight = QFont::Bold,
         .labelPixelSize = 14,
         .selectableValues = true});
    // refreshCounts() and refreshFee() address a row by its label text, so a label changed above
    // must be changed there and in rowValue() callers too.
    column->addWidget(rows_);

    feeAlert_ = new ui::Alert(
        ui::IconKind::info, QStringLiteral("费用说明"),
        QStringLiteral("发布操作本身不收费。制作费在同步时收取（每月免费 200 "
                       "积分，超出部分按最终定价收取），编辑阶段显示的是估算值；发布与授权阶段以系"
                       "统精算值为准。"));
    feeAlert_->setObjectName(QStringLiteral("feeAlert"));
    column->addWidget(feeAlert_);
    column->addStretch(1);
    return content;
}

// Ends with either description_ or descriptionFailure_ set, never both. A description that can't
// be read is replaced by a line of text and does not stop the dialog from opening or publishing.
QWidget *PublishSpectrumDialog::buildDescription() {
    const QString text = spectrum_->description;
    // Still empty after the parsing below only when that failed; a blank description, even one of
    // spaces and line breaks alone, gets an empty document.
    std::optional<delta::Delta> document;
    if (text.trimmed().isEmpty()) {
        // A spectrum may have no description yet: an empty document, not a failure.
        document = delta::Delta::emptyDocument();
    } else {
        try {
            delta::Delta read =
                delta::Delta::fromJsonText(text.toStdString(), delta::Delta::Shapes::listOnly);
            // Text can parse as a delta and still be a change rather than a document. Throwing
            // here sends that case down the same path as malformed JSON.
            if (!read.isDocument())
                throw delta::DeltaFormatError("the description holds more than inserts");
            document = std::move(read);
        } catch (...) {
            // Silent, because the label built below already tells the author.
            report(std::current_exception(), kDescriptionTag, this, app::ErrorDisplayMode::silent);
        }
    }
    if (!document) {
        descriptionFailure_ = ui::plainLabel(QStringLiteral("题谱描述解析失败"));
        descriptionFailure_->setObjectName(QStringLiteral("descriptionFailure"));
        return descriptionFailure_;
    }
    description_ = std::make_unique<rich_text::Controller>(std::move(*document));
    description_->setReadOnly(true);
    rich_text::EmbedBuilders builders{
        std::make_shared<formulas::MathEmbedBuilder>(),
        std::make_shared<rich_content::AuthorTodoEmbedBuilder>(container_)};
    auto *editor = node_content::makePreviewEditor(description_.get(), std::move(builders));
    editor->setObjectName(QStringLiteral("descriptionPreview"));
    auto *box = new ui::FieldBox;
    auto *inside = new QVBoxLayout(box);
    inside->setContentsMargins(ui::space::md, ui::space::sm, ui::space::md, ui::space::sm);
    inside->addWidget(new rich_content::QuillContextMenuRegion(editor));
    return box;
}

// Needs both signs: the spinner on screen and the label gone. isVisible() also depends on the
// parents, so this is false until the dialog itself is shown.
bool PublishSpectrumDialog::confirmShowsProgress() const {
    return spinner_->isVisible() && confirm_->text().isEmpty();
}

QString PublishSpectrumDialog::rowValue(const QString &label) const {
    return app::infoRowValue(rows_, label);
}

// Reads the state from the widgets that refreshAdvice() put in place, not from the fetch.
bool PublishSpectrumDialog::adviceLoading() const {
    return advice_->findChild<ui::CircularProgress *>() != nullptr;
}

ui::Alert *PublishSpectrumDialog::adviceAlert() const {
    return advice_->findChild<ui::Alert *>();
}

QStringList PublishSpectrumDialog::adviceTitles() const {
    QStringList titles;
    for (const QLabel *label : advice_->findChildren<QLabel *>(QStringLiteral("adviceTitle")))
        titles.push_back(label->property("fullText").toString());
    return titles;
}

// One entry for each node, not for each message: a node with two messages gives a single string
// with a line break between them.
QStringList PublishSpectrumDialog::adviceMessages() const {
    QStringList messages;
    for (const QLabel *label : advice_->findChildren<QLabel *>(QStringLiteral("adviceMessages")))
        messages.push_back(label->text());
    return messages;
}

QString PublishSpectrumDialog::descriptionFailureText() const {
    return descriptionFailure_ ? descriptionFailure_->text() : QString();
}

// Rebuilds the advice from scratch on each call, in one of three forms: a progress ring while the
// fetch runs, nothing at all, or the warning with its list.
void PublishSpectrumDialog::refreshAdvice() {
    QLayout *layout = advice_->layout();
    clearLayout(layout);
    if (!nodeFetch_->done.isComplete()) {
        auto *holder = new QWidget;
        auto *centre = new QHBoxLayout(holder);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(new ui::CircularProgress(24), 0, Qt::AlignCenter);
        layout->addWidget(holder);
        advice_->show();
        return;
    }
    // A failed fetch has no result and so looks like a spectrum without incomplete nodes: the
    // advice is hidden, and the failure is left for publish() to raise.
    const QList<IncompleteNode> nodes =
        nodeFetch_->result ? incompleteNodes(*nodeFetch_->result) : QList<IncompleteNode>();
    if (nodes.isEmpty()) {
        advice_->hide();
        return;
    }
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::sm);
    column->addWidget(
        app::wrappedLabel(QStringLiteral("建议您先完善以下内容，然后再发布本题谱（不拦截）：")));
    column->addWidget(adviceList(nodes));
    auto *alert =
        new ui::Alert(ui::IconKind::warning,
                      QStringLiteral("您的题谱中存在 %1 个结构不完整的节点").arg(nodes.size()),
                      body, ui::AlertTone::warning);
    layout->addWidget(alert);
    advice_->show();
}

// Counts once set are kept, so those taken from a never stored spectrum in the constructor are not
// replaced. The fee is refreshed at the end because its estimate is computed from these counts.
void PublishSpectrumDialog::refreshCounts() {
    if (!counts_ && nodeFetch_->done.isComplete() && nodeFetch_->result &&
        nodeFetch_->result->spectrum)
        counts_ = countsOf(*nodeFetch_->result->spectrum);
    // A count not had is said so, never shown as a zero.
    const QString missing = nodeFetch_->done.isComplete() ? countsFailedText : countsLoadingText;
    app::setInfoRowValue(rows_, QStringLiteral("节点数量"),
                         counts_ ? QString::number(counts_->nodes) : missing);
    app::setInfoRowValue(rows_, QStringLiteral("题目数量"),
                         counts_ ? QString::number(counts_->problems) : missing);
    refreshFee();
}

// Called from both fetches, which may end in either order, so it works the row out afresh from
// whatever is known at that moment.
void PublishSpectrumDialog::refreshFee() {
    const std::optional<int> estimate =
        counts_ ? std::optional(
                      authoring::calculateSeatFeeLocalPoints(counts_->nodes, counts_->problems))
                : std::nullopt;
    // `done` is asked first, since a null result means unavailable only after the quote call has
    // ended.
    const SeatFeeQuoteStatus status = !quoteFetch_->done    ? SeatFeeQuoteStatus::quoting
                                      : quoteFetch_->result ? SeatFeeQuoteStatus::quoted
                                                            : SeatFeeQuoteStatus::unavailable;
    app::setInfoRowValue(rows_, QStringLiteral("席位费（积分）"),
                         publishSeatFeeText(estimate, status, quoteFetch_->result.get()));
}

// Cancel is disabled along with confirm while a publish runs. The label is emptied because the
// spinner is painted over the same place.
void PublishSpectrumDialog::refreshLoading() {
    const bool loading = consumer_->watch(publishDialogLoadingProvider);
    cancel_->setEnabled(!loading);
    confirm_->setEnabled(!loading);
    confirm_->setText(loading ? QString() : kConfirmText);
    // The header holds the spinner as a plain QWidget; the cast is valid because the constructor
    // creates it as a ButtonSpinner and nothing else assigns it.
    static_cast<detail::ButtonSpinner *>(spinner_)->setSpinning(loading);
}

void PublishSpectrumDialog::setLoading(bool loading) {
    container_->notifier(publishDialogLoadingProvider).set(loading);
    // The buttons follow at once, not a turn later: a second press must find them disabled.
    refreshLoading();
}

// Static, with its own shares of the client and the fetch, so it can finish after the dialog is
// deleted, which a publish waiting on the same fetch relies on.
QCoro::Task<> PublishSpectrumDialog::fetchNodes(std::shared_ptr<protocol::Client> client,
                                                std::int64_t spectrumId,
                                                std::shared_ptr<NodeFetch> fetch,
                                                QPointer<PublishSpectrumDialog> self) {
    try {
        auto call = client->spectrum.findEditSpectrumNodes(spectrumId, std::nullopt);
        fetch->result = co_await std::move(call);
    } catch (...) {
        // Met again by the publish, which reports it; the advice shows nothing.
        fetch->failure = std::current_exception();
    }
    // Has to come after the outcome is stored, and on failure too: a publish pressed early waits
    // on this and would otherwise never resume.
    fetch->done.complete();
    // Looked at only after the await, since the dialog may have been deleted in the meantime. The
    // counts' refresh brings the fee row up to date as well.
    if (self) {
        self->refreshAdvice();
        self->refreshCounts();
    }
}

QCoro::Task<> PublishSpectrumDialog::fetchQuote(std::shared_ptr<protocol::Client> client,
                                                std::int64_t spectrumId,
                                                std::shared_ptr<QuoteFetch> fetch,
                                                QPointer<PublishSpectrumDialog> self) {
    try {
        auto call = client->spectrumAccess.quoteSeatFeeBySpectrum(spectrumId);
        fetch->result = co_await std::move(call);
    } catch (...) {
        // Only the fee text tells of it: publishing does not depend on the quote.
        fetch->result = nullptr;
    }
    // Set after the result, and after a failure as well, so that refreshFee() leaves the quoting
    // state in both cases.
    fetch->done = true;
    if (self)
        self->refreshFee();
}

// Does the checks that need the dialog, then hands over to publish(). The loading flag is tested
// and set with no await between, so a second call made while the first one waits returns at once.
QCoro::Task<> PublishSpectrumDialog::handlePublish() {
    if (container_->read(publishDialogLoadingProvider))
        co_return;
    if (!spectrum_->id) {
        app::showDialogToast(this, QStringLiteral("题谱标识缺失，暂时无法发布"),
                             ui::IconKind::alertCircle);
        co_return;
    }
    setLoading(true);
    // From here on the publish works from these copies. window() is taken now, while the dialog is
    // known to exist, for the toast shown after it closes.
    Inputs inputs{container_, client_, spectrum_, nodeFetch_, onPublished_, window()};
    auto run = publish(this, std::move(inputs));
    co_await std::move(run);
}

// Touches the dialog only through `self`: it may close, and be deleted, at every await.
QCoro::Task<> PublishSpectrumDialog::publish(QPointer<PublishSpectrumDialog> self, Inputs in) {
    // Does nothing once the dialog is deleted. It captures the coroutine's own QPointer by
    // reference, so it sees the pointer's state at the time of each call.
    const auto stopLoading = [&self] {
        if (self)
            self->setLoading(false);
    };
    std::exception_ptr failure;
    try {
        // Confirm can be pressed before the nodes have arrived; the publish then waits here,
        // because the marker check below needs them.
        if (!in.nodeFetch->done.isComplete())
            co_await in.nodeFetch->done.wait();
        // Rethrown to be reported by the handler below like a failed publish call. The fetch is
        // made once per dialog, so pressing again meets the same stored failure until the dialog
        // is opened anew.
        if (in.nodeFetch->failure)
            std::rethrow_exception(in.nodeFetch->failure);
        // Markers are counted over the fetched data, not the caller's record. With 2 left, the
        // toast names 2 and nothing is sent; a null result counts as 0 and lets the publish go on.
        const qsizetype markers =
            in.nodeFetch->result ? in.nodeFetch->result->violationMarkers.size() : 0;
        if (markers > 0) {
            stopLoading();
            if (!shown(self))
                co_return;
            app::showDialogToast(
                self, QStringLiteral("仍有 %1 个违规标记未处理，请修改后再发布").arg(markers),
                ui::IconKind::warning);
            co_return;
        }
        // Closed while the nodes were fetched: nothing is sent on its behalf.
        if (!shown(self))
            co_return;

        // The id can be dereferenced because handlePublish() has already turned away a spectrum
        // without one.
        auto call = in.client->spectrumProduct.publishProduct(*in.spectrum->id);
        std::shared_ptr<protocol::PublishResult> result = co_await std::move(call);
        if (!shown(self)) {
            stopLoading();
            co_return;
        }
        // Goes to the handler below, so a missing answer is reported as a failure and never read
        // as a success.
        if (!result)
            throw std::runtime_error("publishProduct returned no result");

        if (result->success) {
            // Loading ends before the caller's code runs. That callback may itself close the
            // dialog, which is why shown() is asked again before done().
            stopLoading();
            if (in.onPublished)
                in.onPublished();
            if (shown(self))
                self->done();
            // The dialog is gone: the window's own toast outlives it.
            if (in.window)
                app::showPlainToast(in.window, QStringLiteral("题谱发布成功"));
            co_return;
        }
        stopLoading();
        // A moderation refusal gets its own dialog with the findings; other refusals are a toast
        // with the server's message, or a general one where it sent none.
        if (result->errorCode == protocol::PublishErrorCode::contentModerationRejected) {
            auto rejected = _showModerationRejectedDialog(self, result, in.spectrum);
            co_await std::move(rejected);
            co_return;
        }
        app::showDialogToast(self, result->errorMessage.value_or(QStringLiteral("发布失败")),
                             ui::IconKind::alertCircle);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !shown(self))
        co_return;
    stopLoading();
    report(failure, kPublishTag, self);
}

QCoro::Task<> PublishSpectrumDialog::_showModerationRejectedDialog(
    QPointer<PublishSpectrumDialog> self, std::shared_ptr<const protocol::PublishResult> result,
    std::shared_ptr<const protocol::Spectrum> spectrum) {
    if (!shown(self) || !result)
        co_return;
    const app::ModerationViolations violations =
        result->violations.value_or(app::ModerationViolations());
    // Null when no finding can be located; the dialog then has no button for jumping.
    const std::shared_ptr<protocol::PublishModerationViolation> target =
        app::firstLocatableViolation(violations);
    const std::optional<std::int64_t> spectrumId = spectrum ? spectrum->id : std::nullopt;
    const std::shared_ptr<state::Container> container = self->container_;

    QWidget *content =
        app::moderationRejectedColumn(result->errorMessage, violations, rejectedShownCount);
    auto *scroll = new BodyScroll(content, bodyMaxHeight, rejectedMaxWidth);
    scroll->setObjectName(QStringLiteral("ModerationRejectedBody"));

    // Opened above the publish dialog, which stays open beneath it, so the author can return to it
    // after reading the findings.
    auto *dialog = new ui::Dialog(self, QStringLiteral("发布未通过审核"), scroll);
    dialog->setObjectName(QStringLiteral("ModerationRejectedDialog"));
    state::Container::attach(dialog, container);
    dialog->addAction(QStringLiteral("我知道了"), ui::ButtonVariant::outline);
    if (spectrumId && target) {
        ui::Button *locate =
            dialog->addAction(QStringLiteral("一键定位"), ui::ButtonVariant::primary);
        const app::IssueJumpTarget jump = app::issueJumpTargetOf(*spectrumId, *target);
        // As with the confirm button, the existing connections to the dialog go first, so that the
        // handler below alone decides when it closes.
        QObject::disconnect(locate, &QAbstractButton::clicked, dialog, nullptr);
        QObject::connect(
            locate, &QAbstractButton::clicked, dialog, [container, jump, dialog, self] {
                app::requestIssueJump(*container, jump);
                // Closes this dialog before navigating: once the edit lock is granted, the last
                // open overlay of the window is closed, and that has to be the publish dialog.
                dialog->done();
                if (!shown(self))
                    return;
                router::Router *router = router::PageStack::routerOf(self);
                const auto guard = container->read(authoring::mindmapOpenLockGuardProvider);
                auto navigation =
                    navigateToMindmapEditFromModerationDialog(self, guard, router, jump.spectrumId);
                // Tied to the window rather than the publish dialog, since the navigation itself
                // closes that dialog on a grant.
                QCoro::connect(std::move(navigation), self->window(), [] {});
            });
    }
    dialog->open();
    // Holds the awaiting publish() until the author closes the findings, by either button.
    co_await ui::Overlay::result(dialog);
}

QCoro::Task<> showPublishSpectrumDialog(QWidget *context,
                                        std::shared_ptr<const protocol::Spectrum> spectrum,
                                        std::function<void()> onPublished) {
    // A null spectrum makes the constructor throw; inside a coroutine that exception reaches
    // whoever awaits the task, not the plain call.
    auto *dialog = new PublishSpectrumDialog(context, std::move(spectrum), std::move(onPublished));
    dialog->open();
    co_await ui::Overlay::result(dialog);
}

QCoro::Task<>
navigateToMindmapEditFromModerationDialog(QWidget *context,
                                          std::shared_ptr<authoring::MindmapOpenLockGuard> guard,
                                          router::Router *router, std::int64_t spectrumId) {
    // The navigator kept: the window whose top dialog (the publish dialog) closes on a grant.
    const QPointer<QWidget> window = context ? context->window() : nullptr;
    // The context may be deleted during the await, as a grant closes the publish dialog. report()
    // then gets null and goes without a display.
    const QPointer<QWidget> kept = context;
    authoring::MindmapEditNavigationOptions options;
    options.isGo = true;
    options.router = router;
    // Run later by the guard, so it captures the window by value. The list of overlays is read at
    // that moment, and an empty one means there is nothing to close.
    options.onGrantedBeforeRoute = [window] {
        const QList<ui::Overlay *> open = ui::Overlay::openOverlays(window);
        if (!open.isEmpty())
            open.last()->done();
    };
    try {
        auto navigation =
            authoring::navigateToMindmapEditGuarded(context, std::move(guard), spectrumId, options);
        co_await std::move(navigation);
    } catch (...) {
        // Failures end here and are not rethrown, so a caller that ignores the task's outcome, as
        // the jump button does, loses no report.
        report(std::current_exception(), kNavigateTag, kept);
    }
}

}  // namespace spectrum_management
