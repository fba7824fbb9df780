/*
 * Publishes the open session's content as an errata of a product and tells the outcome, a refusal
 * by moderation included. The dialog redraws itself through refresh when the session changes; its
 * confirm button leads through handlePublish to the static coroutine publish, which commits open
 * editor drafts, builds a revision from the history snapshot and sends it. The dialog may be gone
 * after an await, so publish works on its own copy of the inputs and reaches the dialog through a
 * guarded pointer. What follows the dialog's closing is shown on the stored context.
 */
#include "features/mindmap_editor/widgets/errata/publish_errata_dialog.h"

#include "features/mindmap_editor/widgets/errata/errata_publish_hooks.h"
#include "lib/state_widgets/consumer.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "services/core/moderation_violation_summary.h"
#include "services/core/validation_issue.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/session/edit_mindmap_init.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/error_display.h"
#include "widgets/shared/moderation_violations_view.h"
#include "widgets/shared/publish_dialog_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mindmap_editor {

namespace {

const QString kTag = QStringLiteral("PublishErrataDialog.handlePublish");
constexpr int kLabelWidth = 84;
constexpr int kRejectedShownCount = 3;

// Points into the provider's value, so publish calls this again after an await instead of keeping
// the first result.
const authoring::EditMindmapState *loadedState(state::Container &container) {
    const auto &value = container.read(authoring::editMindmapProvider);
    return value.hasData() && value.value() ? &*value.value() : nullptr;
}

// A live pointer is not enough: a dialog that has finished may not have been deleted yet.
bool shown(const QPointer<PublishErrataDialog> &dialog) {
    return dialog && !dialog->isFinished();
}

QString versionText(std::optional<std::int64_t> version) {
    return version ? QString::number(*version) : QStringLiteral("未知");
}

// The session's content as one revision: the spectrum with the snapshot's nodes, root order and
// flows, each a copy of its own.
std::shared_ptr<protocol::Spectrum> buildRevision(const authoring::EditMindmapState &state) {
    const authoring::History &history = state.history();
    // The caller must have checked that the spectrum is not null. This copy still shares its node
    // objects with the session's spectrum, which is why the list is cleared and refilled with
    // copies of the snapshot's nodes.
    auto revision = std::make_shared<protocol::Spectrum>(*state.spectrum());
    revision->nodes.clear();
    revision->nodes.reserve(history.nodes.size());
    // A null entry stays null, so positions match those in the history.
    for (const authoring::ConstNodePtr &node : history.nodes)
        revision->nodes.push_back(node ? std::make_shared<protocol::ServerNode>(*node) : nullptr);
    revision->rootNodeOrder = QList<QUuid>(history.rootOrder);
    QList<std::shared_ptr<protocol::SolutionFlow>> flows;
    flows.reserve(history.solutionFlows.size());
    for (const authoring::FlowPtr &flow : history.solutionFlows)
        flows.push_back(flow ? std::make_shared<protocol::SolutionFlow>(*flow) : nullptr);
    revision->solutionFlows = std::move(flows);
    return revision;
}

void reportFailure(const std::exception_ptr &failure, QWidget *context) {
    // Without a context the handler is given no display, so the failure goes to it alone.
    app::WidgetErrorDisplay display(context);
    app::ErrorHandler::handle(failure, std::nullopt, kTag, context ? &display : nullptr);
}

}  // namespace

// What publish needs once the dialog may be gone. The coroutine holds it by value, and its shared
// pointers keep the container and the client alive until the publish ends.
struct PublishErrataDialog::Publish {
    std::shared_ptr<state::Container> container;
    std::shared_ptr<protocol::Client> client;
    std::int64_t spectrumProductId = 0;
    QPointer<QWidget> storedContext;
    std::function<void()> onPublished;
};

PublishErrataDialog::PublishErrataDialog(QWidget *window, std::int64_t spectrumProductId,
                                         QPointer<QWidget> storedContext,
                                         std::function<void()> onPublished)
    : FixedWidthDialog(window, QStringLiteral("发布勘误"), new QWidget, maxCardWidth)
    , spectrumProductId_(spectrumProductId)
    , storedContext_(std::move(storedContext))
    , onPublished_(std::move(onPublished)) {
    setObjectName(QStringLiteral("PublishErrataDialog"));
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::md);
    intro_ = app::wrappedLabel(QString());
    column->addWidget(intro_);
    // Semi-bold labels in a column of their own.
    rows_ =
        app::infoRows({QStringLiteral("题谱"), QStringLiteral("节点数"), QStringLiteral("题目数"),
                       QStringLiteral("基线版本"), QStringLiteral("当前版本")},
                      {.labelWidth = kLabelWidth, .labelWeight = QFont::DemiBold});
    column->addWidget(rows_);

    cancel_ = addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
    confirm_ = addAction(QStringLiteral("确认发布勘误"), ui::ButtonVariant::primary);
    // The confirm button publishes; the dialog closes only when the publish says so.
    disconnect(confirm_, &QAbstractButton::clicked, this, nullptr);
    connect(confirm_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(handlePublish(), this, [] {}); });

    // Set up after the labels, rows and buttons, because refresh writes to all of them. The
    // container and client are stored as owners so that handlePublish can hand them on.
    consumer_ = std::make_unique<state::Consumer>(this, [this] { refresh(); });
    container_ = consumer_->container().shared_from_this();
    client_ = container_->read(app::clientProvider);
    refresh();
}

// Defined here because the header only forward-declares state::Consumer, and deleting it through
// unique_ptr needs the full type.
PublishErrataDialog::~PublishErrataDialog() = default;

QString PublishErrataDialog::introText() const {
    return intro_->text();
}

QString PublishErrataDialog::rowValue(const QString &label) const {
    return app::infoRowValue(rows_, label);
}

bool PublishErrataDialog::rowsShown() const {
    // Asks for the explicit hidden flag; isVisible would also be false while the dialog itself is
    // not on screen.
    return !rows_->isHidden();
}

void PublishErrataDialog::refresh() {
    // The watches come before the branch on loaded_, so they are registered even while no session
    // is loaded and its arrival runs refresh again.
    const auto &session = consumer_->watch(authoring::editMindmapProvider);
    const std::optional<std::int64_t> publishedVersion =
        consumer_->watch(app::routePublishedSpectrumVersionProvider);
    consumer_->watch(authoring::mindmapEditorConfigProvider);
    const authoring::EditMindmapState *state =
        session.hasData() && session.value() ? &*session.value() : nullptr;
    const authoring::SpectrumPtr spectrum = state ? state->spectrum() : nullptr;
    // Needs both session data and a spectrum in it; while false, the rows are hidden and the
    // confirm button is disabled.
    loaded_ = spectrum != nullptr;
    intro_->setText(loaded_
                        ? QStringLiteral("将对已发布题谱发起一次内容级勘误发布，节点结构、顺序、"
                                         "题目槽位与 solutionFlow 绑定必须保持不变。")
                        : QStringLiteral("正在准备当前勘误会话。"));
    rows_->setVisible(loaded_);
    if (loaded_) {
        const authoring::History &history = state->history();
        // Null nodes add no problems but do count as nodes: entries with 2, 0 and 3 problems plus
        // one null give 4 nodes and 5 problems.
        qsizetype problems = 0;
        for (const authoring::ConstNodePtr &node : history.nodes)
            problems += node ? node->problems.size() : 0;
        // The labels must be the ones given to infoRows in the constructor, since a row is found
        // by its label. The baseline row prefers the route's published version: published 3 with
        // spectrum version 5 shows 3 and 5, while without a published version both rows show 5.
        const auto set = [this](const char16_t *label, const QString &value) {
            app::setInfoRowValue(rows_, QString::fromUtf16(label), value);
        };
        set(u"题谱", spectrum->spectrumName);
        set(u"节点数", QString::number(history.nodes.size()));
        set(u"题目数", QString::number(problems));
        set(u"基线版本",
            versionText(publishedVersion ? publishedVersion : spectrum->spectrumVersion));
        set(u"当前版本", versionText(spectrum->spectrumVersion));
    }
    updateActions();
}

void PublishErrataDialog::setPublishing(bool publishing) {
    publishing_ = publishing;
    // A publish the dialog no longer shows would go unreported: Escape and a click outside do
    // nothing while one runs.
    setDismissible(!publishing);
    updateActions();
}

// Derives both buttons from publishing_ and loaded_, so whoever changes either flag must call this
// afterwards.
void PublishErrataDialog::updateActions() {
    cancel_->setEnabled(!publishing_);
    confirm_->setEnabled(!publishing_ && loaded_);
    confirm_->setText(publishing_ ? QStringLiteral("发布中...") : QStringLiteral("确认发布勘误"));
}

QCoro::Task<> PublishErrataDialog::handlePublish() {
    if (publishing_)
        co_return;
    // Copied and not moved, because after a failed publish the dialog stays open and the next
    // press needs the same members.
    Publish inputs{container_, client_, spectrumProductId_, storedContext_, onPublished_};
    auto run = publish(this, std::move(inputs));
    co_await std::move(run);
}

// Touches the dialog only through `self`: it may close, and be deleted, at every await.
QCoro::Task<> PublishErrataDialog::publish(QPointer<PublishErrataDialog> self, Publish in) {
    if (!shown(self) || self->publishing_)
        co_return;
    const authoring::MindmapEditorConfig *config =
        in.container->read(authoring::mindmapEditorConfigProvider);
    // The checks up to setPublishing(true) run before the dialog is locked, so their early returns
    // have nothing to undo.
    if (!config || !config->showPublishErrataEntry) {
        app::showDialogToast(self, QStringLiteral("当前会话不支持发布勘误"));
        co_return;
    }
    if (const auto *state = loadedState(*in.container); !state || !state->spectrum()) {
        app::showDialogToast(self, QStringLiteral("题谱尚未加载完成，暂时无法发布勘误"));
        co_return;
    }
    // Set before the first await so that a second press meets the guard. Each path below that
    // leaves the dialog open has to switch it off again, or the dialog could not be dismissed.
    self->setPublishing(true);
    const ErrataPublishHooks hooks = in.container->read(errataPublishHooksProvider);
    // Where the outcome is told: the dialog while it is shown, else the view that opened it.
    const auto reportOn = [&self, &in]() -> QWidget * {
        return shown(self) ? static_cast<QWidget *>(self) : in.storedContext.data();
    };

    std::exception_ptr failure;
    // Declared outside the try block because the branches on the outcome and the refusal dialog
    // use them later.
    std::shared_ptr<protocol::PublishResult> result;
    std::shared_ptr<protocol::Spectrum> revision;
    try {
        const auto service = in.container->read(authoring::mindmapSaveServiceProvider);
        // Open editors commit first, so that their text is in the history when buildRevision reads
        // it.
        auto commit = service->commitOpenEditorDrafts();
        co_await std::move(commit);
        // Nothing has been sent: a dialog closed meanwhile has nothing to report.
        if (!shown(self))
            co_return;
        // Read anew, since the commit may have replaced the state and the check before it no
        // longer counts.
        const authoring::EditMindmapState *state = loadedState(*in.container);
        if (!state || !state->spectrum()) {
            app::showDialogToast(self, QStringLiteral("题谱状态异常，暂时无法发布勘误"));
            self->setPublishing(false);
            co_return;
        }
        // The same object goes into the request and, after a refusal, to the rejection dialog,
        // which takes the spectrum id from it.
        revision = buildRevision(*state);
        auto request = std::make_shared<protocol::PublishErrataRequest>();
        request->spectrumProductId = in.spectrumProductId;
        request->spectrum = revision;
        auto call = in.client->spectrumProduct.publishErrata(std::move(request));
        result = co_await std::move(call);
        // Turns a missing result into an exception, so it takes the same path as a failed call and
        // the code below can dereference result.
        if (!result)
            throw std::runtime_error("publishErrata returned no result");
    } catch (...) {
        failure = std::current_exception();
    }
    // Covers everything thrown up to the server's answer. The dialog stays open and is unlocked,
    // so the user can press again.
    if (failure) {
        reportFailure(failure, reportOn());
        if (shown(self))
            self->setPublishing(false);
        co_return;
    }

    if (result->success) {
        // The server holds the errata now: whatever happens to the dialog, the session, the
        // caches and the author learn of it.
        try {
            auto reload = in.container->notifier(authoring::editMindmapInitProvider).refresh(true);
            co_await std::move(reload);
        } catch (...) {
            // Caught separately because the publish itself has succeeded: a failed reload is
            // reported, yet the caches are still dropped and onPublished still runs.
            reportFailure(std::current_exception(), reportOn());
        }
        if (hooks.invalidateProductCaches)
            hooks.invalidateProductCaches(*in.container, in.spectrumProductId);
        if (shown(self))
            self->done();
        if (in.onPublished)
            in.onPublished();
        // This suspends once more, so storedContext has to be tested after it and not before.
        ui::NextTurn turn;
        co_await std::move(turn);
        if (!in.storedContext)
            co_return;
        // An absent list and an empty one both mean nothing is pending and give the plain success
        // message. With one id in the list, the message says media is under review and the status
        // dialog follows.
        const bool pendingVideos =
            result->pendingVideoJobIds && !result->pendingVideoJobIds->isEmpty();
        app::showDialogToast(in.storedContext, pendingVideos
                                                   ? QStringLiteral("勘误已提交，媒体审核中")
                                                   : QStringLiteral("勘误发布成功"));
        if (pendingVideos && hooks.showModerationStatusDialog) {
            auto status =
                hooks.showModerationStatusDialog(in.storedContext, in.spectrumProductId, true);
            co_await std::move(status);
        }
        co_return;
    }

    // A refusal closes this dialog and lists the findings in another one on the stored context.
    // Nothing was published, so there is no reload, no cache is dropped and onPublished does not
    // run.
    if (result->errorCode == protocol::PublishErrorCode::contentModerationRejected) {
        if (shown(self))
            self->done();
        ui::NextTurn turn;
        co_await std::move(turn);
        if (!in.storedContext)
            co_return;
        auto rejected =
            detail::_showErrataModerationRejectedDialog(in.storedContext, result, revision);
        co_await std::move(rejected);
        co_return;
    }

    // Other refusals keep the dialog open for another try, with the server's message or a general
    // one when it sent none.
    app::showDialogToast(reportOn(), result->errorMessage.value_or(QStringLiteral("发布勘误失败")));
    if (shown(self))
        self->setPublishing(false);
}

QCoro::Task<> showPublishErrataDialog(QWidget *context, std::int64_t spectrumProductId,
                                      std::function<void()> onPublished) {
    // The context serves twice, as the widget the dialog is opened on and as the place for later
    // messages.
    auto *dialog =
        new PublishErrataDialog(context, spectrumProductId, context, std::move(onPublished));
    dialog->open();
    // Completes when the dialog closes, which can be before publish has finished: its toast and
    // the follow-up dialogs come after done().
    co_await ui::Overlay::result(dialog);
}

// ---- The moderation refusal ----------------------------------------------------------------

namespace detail {

QCoro::Task<>
_showErrataModerationRejectedDialog(QPointer<QWidget> context,
                                    std::shared_ptr<const protocol::PublishResult> result,
                                    std::shared_ptr<const protocol::Spectrum> spectrum) {
    if (!context || !result)
        co_return;
    const app::ModerationViolations violations =
        result->violations.value_or(app::ModerationViolations());
    // Null when no finding can be located; the dialog then offers only the acknowledge button.
    const std::shared_ptr<protocol::PublishModerationViolation> target =
        app::firstLocatableViolation(violations);
    const std::optional<std::int64_t> spectrumId = spectrum ? spectrum->id : std::nullopt;
    std::shared_ptr<state::Container> container = state::Container::of(context);

    QWidget *body =
        app::moderationRejectedColumn(result->errorMessage, violations, kRejectedShownCount);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ErrataModerationRejectedBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with the horizontal bar off long findings can
    // only grow downwards.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    // Must come after setWidget, which turns background filling on for the widget. With the
    // viewport's filling off as well, the dialog's own surface shows through.
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    auto *dialog = new FixedWidthDialog(context, QStringLiteral("勘误未通过审核"), scroll,
                                        PublishErrataDialog::maxCardWidth);
    dialog->setObjectName(QStringLiteral("ErrataModerationRejectedDialog"));
    dialog->addAction(QStringLiteral("我知道了"), ui::ButtonVariant::outline);
    // A jump needs both the spectrum's id and a finding to go to.
    if (spectrumId && target) {
        ui::Button *locate =
            dialog->addAction(QStringLiteral("一键定位"), ui::ButtonVariant::primary);
        const app::IssueJumpTarget jump = app::issueJumpTargetOf(*spectrumId, *target);
        // The jump and the layout go through the scope that outlives both dialogs.
        QObject::disconnect(locate, &QAbstractButton::clicked, dialog, nullptr);
        // The dialog is also the connection's context object, so the lambda cannot run once the
        // raw pointer it captures is dead. The container and the jump target are captured by value
        // and do not depend on the opening widget.
        QObject::connect(locate, &QAbstractButton::clicked, dialog, [container, jump, dialog] {
            app::requestIssueJump(*container, jump);
            dialog->done();
        });
    }
    dialog->open();
    co_await ui::Overlay::result(dialog);
}

}  // namespace detail

}  // namespace mindmap_editor
