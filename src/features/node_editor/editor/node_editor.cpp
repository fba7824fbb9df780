/*
 * Runs the editing page of one mind map node. Each content state goes through rebuild to
 * showContent, which renews the controllers before the views that point at them, then the snapshot
 * builder, the session context and the overlay key. Edits travel back from the controllers'
 * signals to the dirty mark and the map's record of user edits, while save builds a node from the
 * same builder and gives it to a callback. One session id ties the page to its overlay session and
 * its dirty mark. Work put off to a later frame runs only if the page is still mounted then.
 */
#include "features/node_editor/editor/node_editor.h"

#include "features/node_editor/overlay/node_edit_scroll_area.h"
#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "features/node_editor/tag_input_field.h"
#include "features/node_editor/title_editor_section.h"
#include "lib/async/clock.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/router/page_stack.h"
#include "lib/state/async.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/storage/storage.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/node_tags.h"
#include "services/node_editing/synced_ids.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/versions/snapshot_comparison_service.h"
#include "shared/node_content/edit_content.h"
#include "shared/node_content/node_snapshot_builder.h"
#include "shared/node_content/node_snapshot_utils.h"
#include "shared/rich_content/clipboard_paste.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/shown_body.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace node_editor {

namespace {

// The throttle uses only the difference between two readings, so the epoch does not matter.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               async::Clock::system().now().time_since_epoch())
        .count();
}

// The global rectangle of a view that is laid out, shown and not empty.
std::optional<QRectF> resolveGlobalRectByKey(const QWidget *view) {
    // A hidden or collapsed anchor gives no rectangle at all, so it cannot be mistaken for one
    // lying at the screen's origin.
    if (!view || !view->isVisible() || view->width() <= 0 || view->height() <= 0)
        return std::nullopt;
    return QRectF(view->mapToGlobal(QPoint(0, 0)), QSizeF(view->size()));
}

// A missing node and a node without tags both read as an empty list, so save can compare tags
// without telling the two apart.
QStringList tagsOf(const std::shared_ptr<const protocol::ServerNode> &node) {
    return node && node->tags ? *node->tags : QStringList();
}

}  // namespace

// ---- Section introduction ------------------------------------------------------------------

SectionIntroDocument decodeSectionIntroBody(const std::optional<QString> &body) {
    // No body and an empty one are ordinary empty introductions. Only text that fails the tests
    // below is marked unreadable, which is what makes buildCurrentNode hold on to the stored text.
    if (!body || body->isEmpty())
        return {delta::Delta::emptyDocument(), false};
    const std::optional<delta::Delta> read = delta::Delta::tryFromJsonText(body->toStdString());
    // Parsing is not enough: a delta of length zero, or one that is not a document, is unreadable
    // too. The caller still gets an empty document to show.
    if (!read || read->length() == 0 || !read->isDocument())
        return {delta::Delta::emptyDocument(), true};
    delta::Delta document = *read;
    // An editor document ends in a newline. A stored text lacking it is completed in this copy and
    // still counts as readable.
    document.ensureFinalNewline();
    return {std::move(document), false};
}

// Drops the unreadable mark. syncControllers needs that mark and therefore calls
// decodeSectionIntroBody itself.
std::unique_ptr<rich_text::Controller>
createSectionIntroBodyController(const std::optional<QString> &body) {
    return rich_content::createClipboardAwareController(decodeSectionIntroBody(body).document);
}

// ---- Scroll reports ------------------------------------------------------------------------

bool ScrollReportThrottle::shouldReport(std::optional<double> pixels, std::int64_t atMs) {
    // With no position there is nothing to measure against, so the report goes through and the
    // remembered one is left as it was.
    if (!pixels)
        return true;
    // Distance or elapsed time is enough by itself, both counted from the last report made, not
    // the last call. If the step were 8 and the interval 50 ms, then after a report at 100 a
    // scroll to 105 after 20 ms would be held back, but 108 after 30 ms would pass, since the held
    // one was not remembered.
    const bool report = !lastPixels_ || std::abs(*pixels - *lastPixels_) >= minimumStepPx ||
                        !lastAtMs_ || atMs - *lastAtMs_ >= minimumIntervalMs;
    if (report) {
        lastPixels_ = pixels;
        lastAtMs_ = atMs;
    }
    return report;
}

// With nothing remembered, the next call reports whatever its distance or time.
void ScrollReportThrottle::reset() {
    lastPixels_.reset();
    lastAtMs_.reset();
}

// ---- The page ------------------------------------------------------------------------------

NodeEditPage::NodeEditPage(Options options, QWidget *parent)
    : QWidget(parent)
    , options_(std::move(options))
    , container_(options_.container ? options_.container : state::Container::of(parent))
    // Rebuilt after the consumer's update: the views made then may start providers of their
    // own, which must not happen while a widget updates.
    , consumer_(this,
                [this] {
                    QMetaObject::invokeMethod(
                        this, [this] { rebuild(); }, Qt::QueuedConnection);
                })
    , sessionId_(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , titleDelta_(std::make_shared<node_editing::TextListenable>()) {
    // Everything below reads providers, so a page that found no container, neither in its options
    // nor through its parent, stops here.
    if (!container_)
        throw state::StateError("NodeEditPage needs a provider container");
    state::Container::attach(this, container_);
    // A transaction from the request is shared with whoever opened the page, so operations
    // collected here reach them. Otherwise the page starts its own, seeded with the request's
    // child nodes or with none.
    if (options_.request && options_.request->transaction)
        transaction_ = options_.request->transaction;
    else
        transaction_ = std::make_shared<node_editing::NodeEditTransaction>(
            options_.request
                ? options_.request->initialChildNodes.value_or(QList<node_editing::ConstNodePtr>())
                : QList<node_editing::ConstNodePtr>());
    bridge_ = container_->read(nodeEditorOverlayBridgeProvider);
    // Filled with copies, so changes to the page's media leave the node in the arguments alone.
    // The section branch and the snapshot builder share this one list.
    media_ = std::make_shared<SectionMediaList>();
    if (options_.args->node && options_.args->node->introBodyCosIndexes)
        for (const auto &item : *options_.args->node->introBodyCosIndexes)
            if (item)
                media_->push_back(item->copyWith({}));
    // The stack lives while an editor may stand on it.
    const QPointer<NodeEditPage> self(this);
    // The destructor passes this subscription on to cleanup that runs later, so the callback can
    // fire after the page is gone. It goes through the guarded pointer and never through this.
    stackAlive_ = container_->listen(
        node_editing::nodeEditSessionStackProvider,
        [self](const node_editing::SessionList *, const node_editing::SessionList &stack) {
            if (self && !self->disposed_)
                self->reclaimDisplacedSession(stack);
        });

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 16, 16, 16);
    layout_->setSpacing(0);
    // Runs directly, so the page has a body before the constructor returns. firstFrameDone_ is
    // still false, which keeps showContent from registering a session yet.
    rebuild();

    // Content that was there at once gets its session here. Content that loads later finds
    // firstFrameDone_ set and is registered by showContent.
    runAfterFrame([this] {
        firstFrameDone_ = true;
        if (lastContent_)
            renewSessionContext();
        startOverlaySession();
    });
}

NodeEditPage::~NodeEditPage() {
    // Set first: deleting the views below can call back into the page, and rebuild, followSync and
    // renewSessionContext return at once when they see it.
    disposed_ = true;
    // The views go before the controllers they show.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    for (const auto &connection : documentConnections_)
        QObject::disconnect(connection);
    QObject::disconnect(bridgeConnection_);
    QObject::disconnect(scrollConnection_);
    if (bridge_)
        bridge_->removeSession(sessionId_);

    // Copied now, because the cleanup below runs when the page's members no longer exist.
    const std::optional<QUuid> nodeId =
        lastContent_ && lastContent_->node ? std::optional(lastContent_->node->id) : std::nullopt;
    // Travels inside popSessions, so the listening lasts until that closure has been destroyed.
    // The container is held weakly, so pending cleanup does not prolong its life.
    auto keepStack = std::make_shared<state::Subscription>(std::move(stackAlive_));
    std::weak_ptr<state::Container> weak = container_;
    // What the editors of this page had not committed goes with it, and so does their mark on
    // the map; a commit made from here has already set the map's own flags.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, sessionId = sessionId_] {
            // Without the isBuilt test, withdrawing a mark could start the mind map provider
            // merely to clear something it never held.
            const auto container = weak.lock();
            if (container && container->isBuilt(authoring::editMindmapProvider))
                container->notifier(authoring::editMindmapProvider).withdrawEditorDirty(sessionId);
        },
        Qt::QueuedConnection);
    auto popSessions = [weak, nodeId, keepStack] {
        const auto container = weak.lock();
        if (!container || container->disposed() || !nodeId)
            return;
        try {
            container->notifier(node_editing::nodeEditSessionStackProvider).popByNodeId(*nodeId);
        } catch (...) {
            // A stack that cannot be reached holds nothing of this page.
        }
    };
    // Once content has been shown, the lifecycle takes over and receives popSessions to run as
    // part of its own disposal. A page whose content never arrived has no lifecycle, so it
    // invalidates the content provider and then pops the session itself, from the event loop.
    if (lifecycle_) {
        lifecycle_->dispose(std::move(popSessions));
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, args = options_.args, popSessions = std::move(popSessions)] {
            if (const auto container = weak.lock(); container && !container->disposed())
                container->invalidate(node_content::editContentProvider(args));
            popSessions();
        },
        Qt::QueuedConnection);
}

bool NodeEditPage::isMounted() const {
    // A popped page leaves its stack at once but is deleted only later.
    return !disposed_ && router::PageStack::isMounted(this);
}

// Whether the page is mounted is asked when the work runs, not when it is queued. Work for a page
// that has left by then is dropped, not postponed.
void NodeEditPage::runAfterFrame(std::function<void()> work) {
    ui::afterFrame(this, [this, work = std::move(work)] {
        if (isMounted())
            work();
    });
}

bool NodeEditPage::isNodeSection(const node_editing::ContentState &content) const {
    return content.node && content.node->kind == protocol::ServerNodeKind::section;
}

// The title section takes the flag directly, because showContent passes it only when it builds a
// new one. The branches receive it through the inputs that rebuild gives them.
void NodeEditPage::setActive(bool active) {
    if (options_.active == active)
        return;
    options_.active = active;
    if (titleSection_)
        titleSection_->setActive(active);
    rebuild();
}

// Stored even while the page is inactive. syncBranch and applyPendingProblemFocus ignore it until
// active is set, and the rebuild in setActive then picks it up.
void NodeEditPage::setPendingFocus(std::optional<PendingNodeProblemAndFlowFocus> pendingFocus) {
    options_.pendingFocus = std::move(pendingFocus);
    rebuild();
}

void NodeEditPage::rebuild() {
    if (disposed_)
        return;
    // Watching also subscribes: a later change of this provider calls the consumer's callback,
    // which queues the next rebuild.
    const auto &value = consumer_.watch(node_content::editContentProvider(options_.args));
    // A true result means there is no content to show and the pass ends here. When a loading or
    // error view has to go in, the column is dropped first, so the layout holds one body at a
    // time.
    if (app::showPendingValue(
            value, value.hasValue(), shown_, Shown::error, Shown::loading,
            [this] { container_->invalidate(node_content::editContentProvider(options_.args)); },
            [this](Shown kind, QWidget *view) {
                dropBody();
                body_ = view;
                layout_->addWidget(body_, 1);
                shown_ = kind;
            }))
        return;
    shown_ = Shown::content;
    showContent(*value.value());
}

void NodeEditPage::dropBody() {
    // The column's views go with it; the controllers stay for the next column.
    delete body_;
    // Everything parented to the body died with it, so each pointer into it is cleared. A null
    // branchSlot_ is also how showContent knows that it must build a new column.
    body_ = nullptr;
    titleSection_ = nullptr;
    tagInput_ = nullptr;
    problemBranch_ = nullptr;
    sectionBranch_ = nullptr;
    saveButton_ = nullptr;
    branchSlot_ = nullptr;
    titleSlot_ = nullptr;
}

void NodeEditPage::showContent(const node_editing::ContentState &content) {
    const bool isSection = isNodeSection(content);
    lastContent_ = content;
    // This is the node hasUnsavedChanges compares with. It is taken when a node first arrives and
    // again when the id changes, but not for later states of the same node, which may already
    // contain edits.
    if (content.node && (!openedNode_ || openedNode_->id != content.node->id))
        openedNode_ = content.node;

    if (!branchSlot_) {
        dropBody();
        body_ = new QWidget(this);
        body_->setObjectName(QStringLiteral("nodeEditColumn"));
        auto *column = new QVBoxLayout(body_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The tag field insets itself; the title and the button line up with it.
        const int inset = ui::metrics::spacing;
        titleSlot_ = new QVBoxLayout();
        titleSlot_->setContentsMargins(inset, 0, inset, 0);
        column->addLayout(titleSlot_);
        tagInput_ = new TagInputField(
            tagsOf(content.node), [this](const QStringList &tags) { handleTagsChanged(tags); },
            body_);
        column->addSpacing(8);
        column->addWidget(tagInput_);
        column->addSpacing(8);
        branchSlot_ = new QVBoxLayout();
        branchSlot_->setContentsMargins(0, 0, 0, 0);
        column->addLayout(branchSlot_);
        column->addSpacing(16);
        saveButton_ = new ui::Button(QStringLiteral("确定"), ui::ButtonVariant::primary, body_);
        saveButton_->setObjectName(QStringLiteral("saveNode"));
        // The column can be rebuilt while a save is running. The new button then starts disabled,
        // and the end of save enables it.
        saveButton_->setEnabled(!saving_);
        connect(saveButton_, &ui::Button::clicked, this, [this] { save(); });
        auto *buttonRow = new QHBoxLayout();
        buttonRow->setContentsMargins(inset, 0, inset, 0);
        buttonRow->addWidget(saveButton_);
        buttonRow->addStretch(1);
        column->addLayout(buttonRow);
        column->addStretch(1);
        layout_->addWidget(body_, 1);
        // With no key left, syncControllers makes a new title controller from the content's title
        // for this new column. The section controller keeps its key and so may be reused.
        titleControllerKey_.reset();
    }

    // Must come before the views: it deletes those that show a replaced controller, and the code
    // below rebuilds them on the new one.
    syncControllers(content);
    const QString placeholder = isSection ? sectionTitlePlaceholder : problemTitlePlaceholder;
    // The placeholder, kept as a property, tells which kind of node the row was built for. The row
    // is replaced when the kind changes, and is missing here when syncControllers replaced its
    // controller.
    if (!titleSection_ || titleSection_->property("placeholderText").toString() != placeholder) {
        delete titleSection_;
        titleSection_ =
            new TitleEditorSection(titleController_.get(), placeholder, options_.active, body_);
        titleSection_->setProperty("placeholderText", placeholder);
        titleSlot_->addWidget(titleSection_);
        // Passed to followSessionDraft on title edits as the widget whose focus is to be
        // preserved.
        focusTarget_ = titleSection_->editor() ? titleSection_->editor()->textEdit() : nullptr;
    }
    tagInput_->setTags(tagsOf(content.node));
    syncBranch(content);

    // Made anew in each pass, since it holds this content state. The controllers are guarded
    // pointers and the media are read through the lambda at build time, so typing and media
    // changes made after this pass still reach a snapshot.
    builder_ = std::make_shared<node_content::NodeSnapshotBuilder>(
        container_, options_.args, content, isSection, QPointer(titleController_.get()),
        QPointer(sectionController_.get()), [media = media_] { return *media; },
        [this](const ProblemEditorInitArgs &key) {
            if (lifecycle_)
                lifecycle_->registerProblemEditorProviderAccess(key);
        });
    // Created with the first content and kept until the page ends. Later states only update its
    // list of problems, so what it holds for the page survives a rebuild.
    if (!lifecycle_)
        lifecycle_ = std::make_unique<ProblemEditorLifecycle>(container_, options_.args,
                                                              transaction_, content.problems);
    else
        lifecycle_->syncLiveProblems(content.problems);

    const std::optional<QUuid> nodeId =
        content.node ? std::optional(content.node->id) : std::nullopt;
    // The session is registered once the first frame has passed and the content is there, and
    // again when the node or its number of problems changes.
    if (firstFrameDone_ &&
        (sessionGeneration_ == 0 || sessionNodeId_ != nodeId ||
         sessionProblemCount_ != content.problems.size() || std::exchange(renewAfterSync_, false)))
        renewSessionContext();

    applyPendingProblemFocus(content);

    // Gathers what moves the overlay's anchors. Going from problem 0 to problem 1 changes the key
    // and schedules a report, while a rebuild with the same kind, index and docking does not.
    const std::tuple<bool, int, bool> overlayKey{isSection, content.problemIndex, docked_};
    if (overlayKey_ != overlayKey) {
        // Another kind of node measures other anchors: the scroll reports start afresh.
        if (!overlayKey_ || std::get<0>(*overlayKey_) != isSection)
            scrollThrottle_.reset();
        overlayKey_ = overlayKey;
        scheduleOverlayMetrics();
    }
}

void NodeEditPage::syncControllers(const node_editing::ContentState &content) {
    // A missing node is keyed by the null id, so the controllers exist even when there is no node.
    const QUuid nodeId = content.node ? content.node->id : QUuid();
    bool replaced = false;
    const std::pair<QUuid, std::optional<QString>> titleKey{nodeId, content.title};
    // The key holds the stored title, not the typed one. A rebuild with the same node and title
    // keeps the controller with its text and cursor; a different stored title replaces it and puts
    // the cursor at the start.
    if (titleControllerKey_ != titleKey || !titleController_) {
        titleControllerKey_ = titleKey;
        // The title row shows the controller: it goes first.
        delete titleSection_;
        titleSection_ = nullptr;
        titleController_ = rich_content::createClipboardAwareController(
            rich_text::titleToDocument(content.title.value_or(QString())),
            rich_text::TextSelection::collapsed(0));
        replaced = true;
    }
    const std::optional<QString> body =
        content.node ? content.node->introBody : std::optional<QString>();
    const std::pair<QUuid, std::optional<QString>> sectionKey{nodeId, body};
    // Works as for the title, keyed by the stored introduction. A body that is absent and one that
    // is an empty string are different keys.
    if (sectionControllerKey_ != sectionKey || !sectionController_) {
        sectionControllerKey_ = sectionKey;
        const SectionIntroDocument decoded = decodeSectionIntroBody(body);
        // The section branch shows this controller, so it goes before the controller is replaced;
        // syncBranch makes a new one afterwards.
        delete sectionBranch_;
        sectionBranch_ = nullptr;
        sectionController_ = rich_content::createClipboardAwareController(decoded.document);
        // Kept with the stored text for buildCurrentNode, which writes that text back while the
        // unreadable introduction is untouched.
        introUnreadable_ = decoded.unreadable;
        storedIntroBody_ = body;
        replaced = true;
    }
    // Depends on the node alone, so the editor and anchor references survive a new introduction
    // text for the same node.
    if (sectionKeysNodeId_ != nodeId || !sectionKeys_) {
        sectionKeysNodeId_ = nodeId;
        sectionKeys_ = std::make_shared<SectionEditorKeys>();
    }
    // The old connections belonged to the replaced controller. One call after both checks renews
    // them for the pair.
    if (replaced)
        subscribeDocuments();
}

void NodeEditPage::syncBranch(const node_editing::ContentState &content) {
    // An inactive page passes no focus request on, so it cannot consume one before it is shown as
    // active.
    const std::optional<PendingNodeProblemAndFlowFocus> pending =
        options_.active ? options_.pendingFocus : std::nullopt;
    const PendingFocusConsumed consumed = options_.onPendingFocusConsumed;
    // One branch exists at a time. The other kind is deleted before this one is made or updated,
    // so branchSlot_ never shows both.
    if (isNodeSection(content)) {
        delete problemBranch_;
        problemBranch_ = nullptr;
        SectionEditorBranch::Inputs inputs{
            .args = options_.args,
            .content = content,
            .controller = sectionController_.get(),
            .keys = sectionKeys_,
            .bridge = bridge_,
            .sessionId = sessionId_,
            .transaction = transaction_,
            .media = media_,
            .titleDeltaJson = [titleDelta = titleDelta_] { return titleDelta->value(); },
            .active = options_.active,
            .pendingFocus = pending,
            .onPendingFocusConsumed = consumed,
        };
        // An existing branch receives new inputs instead of being rebuilt, so its widgets last
        // from one content state to the next.
        if (!sectionBranch_) {
            sectionBranch_ = new SectionEditorBranch(std::move(inputs), body_);
            branchSlot_->addWidget(sectionBranch_);
        } else {
            sectionBranch_->setInputs(std::move(inputs));
        }
        return;
    }
    delete sectionBranch_;
    sectionBranch_ = nullptr;
    ProblemEditorBranch::Inputs inputs{
        .args = options_.args,
        .sessionId = sessionId_,
        .transaction = transaction_,
        .onPrimaryAnchor = [this](QWidget *anchor) { setPrimaryAnchor(anchor); },
        .onSecondaryAnchor = [this](QWidget *anchor) { setSecondaryAnchor(anchor); },
        .onFlowDraft =
            [this](const QString &scopeRefId, node_editing::SolutionFlowPtr flow) {
                updateSolutionFlowDraft(scopeRefId, std::move(flow));
            },
        .active = options_.active,
        .pendingFocus = pending,
        .onPendingFocusConsumed = consumed,
    };
    if (!problemBranch_) {
        problemBranch_ = new ProblemEditorBranch(std::move(inputs), body_);
        branchSlot_->addWidget(problemBranch_);
    } else {
        problemBranch_->setInputs(std::move(inputs));
    }
}

void NodeEditPage::subscribeDocuments() {
    // The list is emptied in the same step, so a repeated call cannot leave an edit reported
    // twice.
    for (const auto &connection : std::exchange(documentConnections_, {}))
        QObject::disconnect(connection);
    if (!titleController_ || !sectionController_)
        return;
    documentConnections_.push_back(connect(titleController_.get(),
                                           &rich_text::Controller::documentChanged, this,
                                           [this](const delta::Delta &change) {
                                               // Runs before the filter: the mirrored title must
                                               // follow the program's changes too, while only the
                                               // author's count as an edit.
                                               syncCurrentTitleDelta();
                                               if (!node_content::isUserLocalContentChange(change))
                                                   return;
                                               recordUserEdit();
                                               followSessionDraft(focusTarget_);
                                           }));
    documentConnections_.push_back(connect(
        sectionController_.get(), &rich_text::Controller::documentChanged, this,
        [this](const delta::Delta &change, const delta::Delta &, rich_text::ChangeOrigin origin) {
            // Kept out of the history: the program's own change (blocks a sync
            // renamed), not the author's.
            if (origin == rich_text::ChangeOrigin::silent ||
                !node_content::isUserLocalContentChange(change))
                return;
            recordUserEdit();
            followSessionDraft(sectionKeys_ ? sectionKeys_->editor.data() : nullptr);
        }));
    // A new controller has not signalled a change for its first document, so the mirrored title is
    // filled here.
    syncCurrentTitleDelta();
}

void NodeEditPage::syncCurrentTitleDelta() {
    if (!titleController_)
        return;
    // What the snapshot builder writes as the title.
    titleDelta_->setValue(QString::fromStdString(
        node_content::sanitizeTitleDelta(titleController_->document()).toJsonText()));
}

void NodeEditPage::handleTagsChanged(const QStringList &tags) {
    // Tags have no controller of their own. They go straight into the content state, whose change
    // brings them back to the field through showContent.
    container_->notifier(node_content::editContentProvider(options_.args)).updateNodeTags(tags);
    recordUserEdit();
    followSessionDraft();
}

void NodeEditPage::recordUserEdit() {
    // Edits are recorded per node id, so without a node there is nothing to record them under.
    if (!lastContent_ || !lastContent_->node)
        return;
    container_->notifier(authoring::editMindmapProvider).recordUserEdit(lastContent_->node->id);
}

void NodeEditPage::followSessionDraft(QWidget *preserveFocusNode) {
    const std::optional<QUuid> nodeId =
        lastContent_ && lastContent_->node ? std::optional(lastContent_->node->id) : std::nullopt;
    // The mark gets the page's own runAfterFrame, so whatever it puts off is dropped once the page
    // has left its stack.
    dirtyMark_.follow(container_, sessionId_, nodeId, preserveFocusNode,
                      [this](std::function<void()> work) { runAfterFrame(std::move(work)); });
}

void NodeEditPage::renewSessionContext() {
    if (!lastContent_ || disposed_)
        return;
    // Numbers this renewal so that a later one cancels its push. If renewals 4 and 5 fall in the
    // same frame, the work of 4 finds the counter at 5 and returns, and only 5 is pushed.
    const int generation = ++sessionGeneration_;
    sessionNodeId_ = lastContent_->node ? std::optional(lastContent_->node->id) : std::nullopt;
    sessionProblemCount_ = lastContent_->problems.size();
    // Decided once for each node and then kept, so a renewal after the node has joined the map
    // still carries the first answer. While the map has no value, the node is not taken as new.
    if (sessionNodeId_ && (!sessionNewToMap_ || sessionNewToMap_->first != *sessionNodeId_)) {
        const auto &mindmap = container_->read(authoring::editMindmapProvider);
        sessionNewToMap_.emplace(*sessionNodeId_,
                                 mindmap.hasValue() && !mindmap.value()->nodeById(*sessionNodeId_));
    }
    auto context = std::make_shared<node_editing::NodeEditSessionContext>();
    context->transaction = transaction_;
    context->node = lastContent_->node;
    context->newToMap = sessionNewToMap_ && sessionNewToMap_->second;
    const QPointer<NodeEditPage> self(this);
    // The context can outlive the page on the stack, so its closures hold a guarded pointer. This
    // one must return a node and therefore throws when the page is gone; the other two that need
    // the page do nothing.
    context->currentNodeSnapshot = [self]() -> node_editing::NodePtr {
        if (!self)
            throw state::StateError("The node editor has closed");
        return self->buildCurrentNode();
    };
    // Captures the shared title value and not the page, so the title can still be read after the
    // page has closed.
    context->currentTitleText = [titleDelta = titleDelta_] {
        return rich_text::titleDeltaToPlainText(titleDelta->value());
    };
    context->titleDeltaListenable = titleDelta_;
    context->commitAdditionalDrafts = [self] {
        if (self)
            self->commitAdditionalSolutionFlowDrafts();
    };
    context->followSync = [self](const node_editing::SyncedIds &ids) {
        if (self)
            self->followSync(ids);
    };
    runAfterFrame([this, generation, context] {
        if (generation != sessionGeneration_)
            return;
        try {
            // Set before the push, so a stack listener that runs during it already knows which
            // session belongs to this page.
            pushedSession_ = context;
            container_->notifier(node_editing::nodeEditSessionStackProvider).push(context);
        } catch (...) {
            // Without a stack nobody looks for this editor's drafts.
        }
    });
}

void NodeEditPage::reclaimDisplacedSession(const node_editing::SessionList &stack) {
    // Another editor of the same node pushed its own session over this one's and has closed
    // since (a node page opened from the map while the workspace keeps this editor, say): this
    // editor is still open with its draft, which the map must go on counting and committing.
    if (!pushedSession_ || reclaimQueued_ ||
        node_editing::sessionForNode(stack, pushedSession_->nodeId()))
        return;
    // Several stack changes before the next frame lead to one check.
    reclaimQueued_ = true;
    // Uses ui::afterFrame directly because runAfterFrame would skip the work for an unmounted
    // page, and the flag must come down even then.
    ui::afterFrame(this, [this] {
        reclaimQueued_ = false;
        // Asked again after the wait: the page may have left, its session may have been given up,
        // or a save may have begun that will pop the session itself.
        if (!isMounted() || !pushedSession_ || saving_)
            return;
        // A node that left the map takes its editor's session with it (the draft detector
        // closes it); only one new to the map waits for its editor.
        const auto &mindmap = container_->read(authoring::editMindmapProvider);
        const bool onMap =
            mindmap.hasValue() && mindmap.value()->nodeById(pushedSession_->nodeId());
        if (!onMap && !pushedSession_->newToMap)
            return;
        try {
            container_->notifier(node_editing::nodeEditSessionStackProvider)
                .reinstate(pushedSession_);
        } catch (...) {
            // Without a stack nobody looks for this editor's drafts.
        }
    });
}

void NodeEditPage::applyPendingProblemFocus(const node_editing::ContentState &content) {
    const bool isSection = isNodeSection(content);
    const std::optional<PendingNodeProblemAndFlowFocus> pending =
        options_.active ? options_.pendingFocus : std::nullopt;
    // Empty for a section, for an inactive page, without a request, or when clampProblemIndex
    // finds no index to offer.
    const std::optional<int> clamped =
        !isSection && pending
            ? clampProblemIndex(int(content.problems.size()), pending->problemIndex)
            : std::nullopt;
    // The sequence lets a second request for the same problem count as new; -1 stands for no
    // request. With problem 0 shown and request 5 asking for problem 2, the key is (false, 2, 0,
    // 5) and the index is updated. The next pass has (false, 2, 2, 5), finds the index already
    // right and stops.
    const std::tuple<bool, std::optional<int>, int, int> key{
        isSection, clamped, content.problemIndex, pending ? pending->sequence : -1};
    if (focusKey_ == key)
        return;
    focusKey_ = key;
    if (!clamped || *clamped == content.problemIndex)
        return;
    // This runs inside a rebuild that is still reading the content, so the change of the
    // provider's state waits for a later frame.
    runAfterFrame([this, index = *clamped] {
        container_->notifier(node_content::editContentProvider(options_.args)).updateIndex(index);
    });
}

std::shared_ptr<protocol::ServerNode> NodeEditPage::buildCurrentNode() const {
    // The builder appears with the first content. hasUnsavedChanges tests for it beforehand; save
    // and the session snapshot let the exception reach their caller or handler.
    if (!builder_)
        throw state::StateError("The node's content has not loaded");
    auto node = builder_->buildCurrentNode();
    // An introduction that could not be read opened empty; until the author writes in it, the
    // stored text is kept rather than replaced by the empty document.
    if (node->kind == protocol::ServerNodeKind::section && introUnreadable_ && sectionController_ &&
        sectionController_->document() == delta::Delta::emptyDocument())
        node->introBody = storedIntroBody_;
    return node;
}

bool NodeEditPage::hasUnsavedChanges() const {
    // Operations waiting in the transaction are unsaved by themselves, even if the node's own
    // fields match.
    if (transaction_ && transaction_->hasOperations())
        return true;
    // Before any node has loaded there is nothing the author could have changed.
    if (!openedNode_ || !builder_)
        return false;
    try {
        const auto current = buildCurrentNode();
        // The children are the map's and the transaction's, not this page's to change.
        current->childrenIds = openedNode_->childrenIds;
        return !authoring::SnapshotComparisonService().isSameNodeSnapshot(*openedNode_, *current);
    } catch (...) {
        // If no snapshot can be built, the page claims to have changes, so that edits are not
        // given up unnoticed.
        return true;
    }
}

void NodeEditPage::commitAdditionalSolutionFlowDrafts() {
    if (lifecycle_ && lastContent_)
        lifecycle_->commitAdditionalSolutionFlowDrafts(*lastContent_);
}

void NodeEditPage::followSync(const node_editing::SyncedIds &ids) {
    if (disposed_ || ids.isEmpty())
        return;
    // From here on, what the page remembers is renamed first and the provider is told last,
    // because the provider's new state leads to a rebuild that compares against these keys.
    const node_editing::ProblemScopeRenames renames = ids.scopeRenames();
    // The introduction's stored form names the controller: renamed with it, the controller and
    // what the author typed there stay.
    if (storedIntroBody_)
        if (auto body = node_editing::renameFlowBlockScopes(*storedIntroBody_, renames)) {
            storedIntroBody_ = *body;
            if (sectionControllerKey_)
                sectionControllerKey_->second = std::move(*body);
        }
    // The live document is renamed like its key. If scope A becomes B, key and document both say
    // B, so when the provider delivers the body with B, syncControllers finds equal keys and keeps
    // the controller with the typed text.
    if (sectionController_)
        node_content::renameFlowBlocksIn(*sectionController_, renames);
    // The comparison node takes the new ids as well; otherwise the renaming would look like an
    // edit to hasUnsavedChanges.
    if (openedNode_)
        if (auto synced = node_editing::syncedNode(*openedNode_, ids))
            openedNode_ = std::move(synced);
    if (lifecycle_)
        lifecycle_->followSync(renames);
    // Set before the provider is told, so the rebuild that follows pushes a session context
    // holding the node with its new ids.
    renewAfterSync_ = true;
    container_->notifier(node_content::editContentProvider(options_.args)).followSync(ids);
}

void NodeEditPage::updateSolutionFlowDraft(const QString &scopeRefId,
                                           node_editing::SolutionFlowPtr flow) {
    if (lifecycle_)
        lifecycle_->updateSolutionFlowDraft(scopeRefId, std::move(flow));
}

void NodeEditPage::showToast(const QString &title, const QString &description) {
    app::showThemedToast(this, title, description);
}

QCoro::Task<> NodeEditPage::save() {
    // A second press while the callback runs would save the node again.
    if (saving_)
        co_return;
    saving_ = true;
    if (saveButton_)
        saveButton_->setEnabled(false);
    // The page may be deleted during either await, so the code after them goes through this
    // pointer or the local copies.
    const QPointer<NodeEditPage> self(this);
    // The page may go while the callback runs: what the await needs is taken now.
    const NodeSaveCallback onSave = options_.onSave;
    const auto transaction = transaction_;
    const bool popAfterSave = options_.popAfterSave;
    const std::shared_ptr<state::Container> container = container_;
    std::exception_ptr failure;
    try {
        // Flow drafts are committed before the snapshot is built, so the node and the transaction
        // given to the callback belong to the same moment.
        commitAdditionalSolutionFlowDrafts();
        auto node = buildCurrentNode();
        const QStringList current = node->tags.value_or(QStringList());
        // Tags are checked only if their set differs from the one the page was opened with. A node
        // that came with tags the rules reject can therefore still be saved for other changes.
        if (!node_editing::isSameNodeTagSet(current, tagsOf(options_.args->node))) {
            const auto checked =
                node_editing::validateNodeTags(current, node_editing::DimensionWarnings::omit);
            if (!checked.errors.isEmpty()) {
                // Only the first error is shown. This exit leaves before the common ending, so it
                // restores the flag and the button itself.
                showToast(QStringLiteral("标签格式错误"), checked.errors.first().message);
                saving_ = false;
                if (saveButton_)
                    saveButton_->setEnabled(true);
                co_return;
            }
            // The normalised form goes into the node to be saved; the tag field keeps what the
            // author typed.
            node->tags = checked.normalizedTags;
        }
        co_await onSave(node, transaction);
        if (popAfterSave && self && self->isMounted()) {
            // Read before the page is popped, since its members may be gone when the pop
            // completes.
            const std::optional<QUuid> sessionNode = self->sessionNodeId_;
            auto leaving = app::popWithAdaptiveNavigator(self);
            // The node is saved and its page gone: its session goes with it now, not once the
            // page is deleted, so that whatever asks for the editors' drafts meanwhile (the
            // map's save state, read when the map changes) finds no editor that has closed.
            if (co_await std::move(leaving) && sessionNode && !container->disposed()) {
                // Done before the pop below. The new generation cancels a push still waiting for
                // its frame, and without pushedSession_ the stack listener will not reinstate the
                // session that is about to be removed.
                if (self) {
                    ++self->sessionGeneration_;
                    self->pushedSession_.reset();
                }
                container->notifier(node_editing::nodeEditSessionStackProvider)
                    .popByNodeId(*sessionNode);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is logged whether or not the page remains, but the message needs a mounted page
    // to appear on.
    if (failure) {
        app::logFailure(QStringLiteral("NodeEditPage save failed: "), failure);
        if (self && self->isMounted())
            self->showToast(QStringLiteral("保存失败"), app::errorText(failure));
    }
    // Reached after success as well as failure, so an editor that stays open can save again.
    if (self) {
        self->saving_ = false;
        if (self->saveButton_)
            self->saveButton_->setEnabled(true);
    }
}

// ---- Overlay -------------------------------------------------------------------------------

void NodeEditPage::startOverlaySession() {
    // Without a bridge there is no overlay to report to, and the secondary panel counts as not
    // docked.
    if (!bridge_) {
        docked_ = false;
        return;
    }
    // The session must exist before the first syncs below, which look it up by id.
    bridge_->ensureSession(options_.embedded, sessionId_);
    // The handler takes nothing from the signal. Both syncs look up this page's own session and
    // derive what they need from it.
    bridgeConnection_ = connect(bridge_.data(), &NodeEditorOverlayBridge::changed, this, [this] {
        syncSecondaryDockedState();
        syncHandleBand();
    });
    syncSecondaryDockedState();
    syncHandleBand();
    if (options_.scrollView)
        scrollConnection_ = connect(options_.scrollView->verticalScrollBar(),
                                    &QScrollBar::valueChanged, this, [this] { handleScroll(); });
    scheduleOverlayMetrics();
}

void NodeEditPage::syncSecondaryDockedState() {
    if (!bridge_)
        return;
    const auto session = bridge_->sessionById(sessionId_);
    // A session the bridge does not know counts as undocked.
    const bool docked = session && session->secondaryDocked;
    if (docked == docked_)
        return;
    runAfterFrame([this, docked] {
        // Two signals before the next frame can queue the same change twice; the second finds
        // docked_ already set and schedules nothing.
        if (docked_ == docked || !bridge_)
            return;
        docked_ = docked;
        scheduleOverlayMetrics();
    });
}

void NodeEditPage::syncHandleBand() {
    // Only this kind of scroll area has a top inset. With another kind, or with none, the cast
    // gives null and nothing is done.
    auto *area = qobject_cast<NodeEditScrollArea *>(options_.scrollView);
    if (!area || !bridge_)
        return;
    const auto session = bridge_->sessionById(sessionId_);
    // The inset is in whole pixels, so a band of 23.5 becomes 24. Without a session it goes back
    // to 0 and the space is released.
    area->setTopInset(session ? int(std::lround(session->handleBand)) : 0);
}

void NodeEditPage::setPrimaryAnchor(QWidget *anchor) {
    if (primaryAnchor_ == anchor)
        return;
    primaryAnchor_ = anchor;
    // The last report described the old anchor, so the next scroll must be reported however small
    // it is.
    scrollThrottle_.reset();
    scheduleOverlayMetrics();
}

void NodeEditPage::setSecondaryAnchor(QWidget *anchor) {
    if (secondaryAnchor_ == anchor)
        return;
    secondaryAnchor_ = anchor;
    scrollThrottle_.reset();
    scheduleOverlayMetrics();
}

void NodeEditPage::scheduleOverlayMetrics() {
    // Anchor, docking and content changes often come together. The first one queues the report and
    // the rest join it, and the measuring happens after the frame, when the layout has settled.
    if (!bridge_ || overlayReportQueued_)
        return;
    overlayReportQueued_ = true;
    runAfterFrame([this] {
        overlayReportQueued_ = false;
        reportOverlayMetrics();
    });
}

void NodeEditPage::handleScroll() {
    const QScrollArea *view = options_.scrollView;
    const std::optional<double> pixels =
        view ? std::optional(double(view->verticalScrollBar()->value())) : std::nullopt;
    // Without a scroll view there is no position, and shouldReport then lets each call through.
    if (scrollThrottle_.shouldReport(pixels, nowMs()))
        reportOverlayMetrics();
}

void NodeEditPage::reportOverlayMetrics() {
    if (!bridge_)
        return;
    // Repeated here so that the metrics have a session to go to even if it was removed since the
    // overlay started.
    bridge_->ensureSession(options_.embedded, sessionId_);
    const auto session = bridge_->sessionById(sessionId_);
    const QScrollArea *view = options_.scrollView;
    std::optional<double> viewportTop;
    if (view && view->isVisible())
        viewportTop = double(view->mapToGlobal(QPoint(0, 0)).y());
    const bool isSection = lastContent_ && isNodeSection(*lastContent_);
    // A section's anchors come from the keys shared with its branch, a problem's from the members
    // set through the branch's callbacks.
    const QWidget *primary =
        isSection && sectionKeys_ ? sectionKeys_->primaryAnchor.data() : primaryAnchor_.data();
    const QWidget *secondary =
        isSection && sectionKeys_ ? sectionKeys_->secondaryAnchor.data() : secondaryAnchor_.data();
    std::optional<double> scrollOffset =
        view ? std::optional(double(view->verticalScrollBar()->value())) : std::nullopt;
    // While the scroll view is hidden or absent, the session's last known top is sent again, the
    // raw value before the adjusted one, so the overlay keeps its place.
    if (!viewportTop && session)
        viewportTop = session->rawViewportTopGlobal ? session->rawViewportTopGlobal
                                                    : session->viewportTopGlobal;
    if (!scrollOffset && session)
        scrollOffset = session->rawScrollOffset;
    // The secondary rectangle comes first. Both have the same type, so swapping them would compile
    // without complaint.
    bridge_->updateRawLayoutMetrics(resolveGlobalRectByKey(secondary),
                                    resolveGlobalRectByKey(primary), scrollOffset, sessionId_,
                                    viewportTop);
}

}  // namespace node_editor
