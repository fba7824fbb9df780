/*
 * Turns the payload of a "nodes" embed into a chip and carries an edit made through that chip back
 * to where the node is kept. The builder makes a view whose widget looks the id up in the index
 * and the transaction chain, and looks again when the host node's session changes. The edit button
 * in the preview opens the editor, with a child transaction if one is already open; on save,
 * saveEdited passes the result to the coordinator, which runs the NodeWriteBack steps. The builder
 * and those steps hold the container weakly, so each use has to lock it first.
 */
#include "shared/node_content/embeds/nodes_embed.h"

#include "lib/json/parse.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/mindmap_editing_seam.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/node_content/embeds/node_editor_hook.h"
#include "shared/node_content/embeds/node_preview_chip.h"
#include "shared/node_content/preview/preview_content.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace node_content {

namespace {

const QString kMissingTitle = QStringLiteral("节点不存在或已被删除");

// The referenced id lower-cased; none when the payload holds no text "id".
std::optional<QString> referencedId(const rich_text::EmbedValue &value) {
    const delta::Json payload = embedPayloadObject(value.data);
    const auto id = payload.find("id");
    if (id == payload.end() || !id->is_string())
        return std::nullopt;
    return QString::fromStdString(id->get<std::string>()).toLower();
}

// A list of pointers to const is a separate type that the mutable list does not convert to, so it
// is built anew. Only the pointers are copied; the flows themselves stay shared.
QList<std::shared_ptr<const protocol::SolutionFlow>>
constFlows(const node_editing::SolutionFlowList &flows) {
    QList<std::shared_ptr<const protocol::SolutionFlow>> result;
    for (const auto &flow : flows)
        result.push_back(flow);
    return result;
}

// A free coroutine that takes everything by value: the arguments live in its own frame, so the
// save callback that started it may be destroyed while the save is still waiting.
QCoro::Task<void> saveEdited(EmbeddedNodeSaveCoordinator coordinator, ConstNodePtr referenced,
                             TransactionPtr parent, TransactionPtr edited, ConstNodePtr saved,
                             std::weak_ptr<state::Container> weakContainer,
                             ContentInitArgsPtr previewArgs) {
    // Throws instead of returning quietly, so that whoever awaits the save learns that nothing was
    // written.
    const auto container = weakContainer.lock();
    if (!container || container->disposed())
        throw state::StateError("The preview's container is gone");
    // handleSave is a member coroutine and keeps a pointer to its coordinator. The copy in this
    // frame stays alive until the await below has finished.
    auto handling =
        coordinator.handleSave(std::move(referenced), std::move(parent), std::move(edited),
                               std::move(saved), NodeWriteBack::through(container, previewArgs));
    co_await std::move(handling);
}

// The chip of one reference. It follows the host node's edit session: a write-back into an open
// transaction refreshes the stack, and the reference resolves again.
class NodesEmbedWidget : public QWidget {
public:
    NodesEmbedWidget(NodesEmbedBuilder builder, rich_text::EmbedValue value,
                     std::function<void()> relayout)
        : builder_(std::move(builder))
        , value_(std::move(value))
        , relayout_(std::move(relayout)) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(0);
        row->addStretch(1);
        const auto container = builder_.container().lock();
        if (container && builder_.hostNode()) {
            // The zero timer is bound to this widget, so a refresh still queued when the widget is
            // destroyed does not run.
            subscription_ =
                container->listen(node_editing::sessionForNodeProvider(builder_.hostNode()->id),
                                  [this](const auto *, const auto &) {
                                      // The stack is still telling its listeners: look again once
                                      // it is done.
                                      QTimer::singleShot(0, this, [this] { refresh(); });
                                  });
        }
        refresh();
    }

    NodePreviewChip *chip() const { return chip_; }

    // Builds the chip anew from the session as it is now. Without a live container or a host node
    // the session stays null, and the lookup uses the builder's own transaction instead.
    void refresh() {
        SessionPtr session;
        const auto container = builder_.container().lock();
        if (container && !container->disposed() && builder_.hostNode())
            session =
                container->read(node_editing::sessionForNodeProvider(builder_.hostNode()->id));
        const NodesEmbedBuilder::Resolved resolved = builder_.resolveFor(value_, session);
        HeaderSuffixBuilder suffix;
        // The placeholder has nothing to edit: what saving it would mean is not defined.
        if (resolved.found) {
            // Captures shared pointers by value and not this widget, so the suffix still works
            // after a later refresh has replaced the chip. Each call makes a new button, as yet
            // without a parent.
            suffix = [args = resolved.args, session, transaction = builder_.transaction()] {
                return QList<QWidget *>{
                    new EmbeddedNodeEditButton(args, session, transaction, args->node)};
            };
        }
        // Deleting the old chip also takes it out of the layout, so the new one goes in at index
        // 0, ahead of the stretch that keeps it to the left.
        delete chip_.data();
        chip_ = new NodePreviewChip(resolved.args, std::move(suffix));
        // The cast relies on the constructor having installed a QHBoxLayout; change both together.
        static_cast<QHBoxLayout *>(layout())->insertWidget(0, chip_);
        // Another title or the placeholder may need a different size, so the surrounding text is
        // told to lay itself out again.
        if (relayout_)
            relayout_();
    }

private:
    NodesEmbedBuilder builder_;
    rich_text::EmbedValue value_;
    std::function<void()> relayout_;
    state::Subscription subscription_;
    QPointer<NodePreviewChip> chip_;
};

class NodesEmbedView : public rich_text::EmbedView {
public:
    NodesEmbedView(const NodesEmbedBuilder &builder, const rich_text::EmbedContext &context)
        : widget_(new NodesEmbedWidget(builder, context.node->value(), context.relayout)) {}

    QSizeF size(qreal lineWidth) override {
        // The embed takes the full line width whatever the chip's own width. The height falls to 0
        // once the widget is gone.
        return {lineWidth, widget_ ? qreal(widget_->sizeHint().height()) : 0};
    }
    // The editor owns the widget from here.
    QWidget *widget() override { return widget_; }

private:
    // A guarded pointer, because the editor may destroy the widget while this view still exists.
    QPointer<NodesEmbedWidget> widget_;
};

}  // namespace

// ---- payload

delta::Json embedPayloadObject(const delta::Json &data) {
    if (data.is_object())
        return data;
    if (!data.is_string())
        return delta::Json::object();
    std::optional<delta::Json> parsed = json::parseOrNone(data.get_ref<const std::string &>());
    // Valid JSON text need not be an object: "[1]" and "5" both parse, yet give the empty object
    // here. Callers can therefore search the result for keys without testing its type.
    return parsed && parsed->is_object() ? std::move(*parsed) : delta::Json::object();
}

// The payload is encoded twice: its JSON text is the value under "nodes", and the text of that
// object is the value under "custom". Dropping either dump changes the stored shape. The title is
// a copy taken now, so a later rename of the node does not reach it.
delta::Json NodesBlockEmbed::fromNode(const protocol::ServerNode &node) {
    delta::Json payload = delta::Json::object();
    payload["id"] = node.id.toString(QUuid::WithoutBraces).toStdString();
    payload["title"] = node.title.toStdString();
    delta::Json inner = delta::Json::object();
    inner[type] = payload.dump();
    return delta::Json{{"custom", inner.dump()}};
}

delta::Json NodesBlockEmbed::nodeData() const {
    // Wraps the text as a JSON string, which sends it down the parsing branch of
    // embedPayloadObject.
    return embedPayloadObject(delta::Json(data.toStdString()));
}

ConstNodePtr buildMissingNodePlaceholder() {
    auto node = std::make_shared<protocol::ServerNode>();
    // Each call gives a new id, so two missing references do not share one, and resolving the same
    // reference again yields yet another.
    node->id = QUuid::createUuid();
    node->kind = protocol::ServerNodeKind::problem;
    node->title = kMissingTitle;
    return node;
}

// ---- resolver

ConstNodePtr NodeEmbedResolver::find(const QString &id, const TransactionPtr &transaction,
                                     const ConstIndexPtr &index, const SessionPtr &session,
                                     const ConstNodePtr &hostNode) const {
    // Malformed text gives a null QUuid. Stopping there keeps a bad reference from matching a
    // child whose own id is null.
    const QUuid wanted = QUuid::fromString(id.toLower());
    if (wanted.isNull())
        return nullptr;
    if (index && hostNode)
        for (const auto &child : index->getChildren(*hostNode))
            if (child && child->id == wanted)
                return child;
    // A session decides the starting point alone: if its transaction is null the loop does not
    // run, and the given transaction is not tried. Walking from the inner transaction outwards
    // means that a node present in both a child and its parent is taken from the child.
    for (TransactionPtr current = session ? session->transaction : transaction; current;
         current = current->parentTransaction()) {
        // Links come before initial children, so a node listed in both is returned as its link
        // holds it.
        for (const auto &link : current->childLinks())
            if (link.child && link.child->id == wanted)
                return link.child;
        for (const auto &child : current->initialChildren())
            if (child && child->id == wanted)
                return child;
    }
    return nullptr;
}

ConstNodePtr NodeEmbedResolver::resolve(const QString &id, const TransactionPtr &transaction,
                                        const ConstIndexPtr &index, const SessionPtr &session,
                                        const ConstNodePtr &hostNode) const {
    if (ConstNodePtr found = find(id, transaction, index, session, hostNode))
        return found;
    return buildMissingNodePlaceholder();
}

// ---- builder

NodesEmbedBuilder::NodesEmbedBuilder(ConstIndexPtr index, ConstNodePtr hostNode,
                                     ContentInitArgsPtr contentArgs, TransactionPtr transaction,
                                     std::weak_ptr<state::Container> container,
                                     NodeEmbedResolver resolver)
    : index_(std::move(index))
    , hostNode_(std::move(hostNode))
    , contentArgs_(std::move(contentArgs))
    , transaction_(std::move(transaction))
    , container_(std::move(container))
    , resolver_(resolver) {}

// Reads the title stored in the payload and does not look the node up. "  Cell " gives "[Cell]",
// and a title of spaces alone falls through to the default text.
QString NodesEmbedBuilder::toPlainText(const rich_text::EmbedValue &value) const {
    const delta::Json payload = embedPayloadObject(value.data);
    const auto title = payload.find("title");
    if (title != payload.end() && title->is_string()) {
        const QString text = QString::fromStdString(title->get<std::string>()).trimmed();
        if (!text.isEmpty())
            return QLatin1Char('[') + text + QLatin1Char(']');
    }
    return QStringLiteral("[节点]");
}

NodesEmbedBuilder::Resolved NodesEmbedBuilder::resolveFor(const rich_text::EmbedValue &value,
                                                          const SessionPtr &session) const {
    ConstNodePtr node;
    // Uses find and not resolve, because resolve hides a miss behind the placeholder and the
    // caller must know the difference to leave out the edit button.
    if (const auto id = referencedId(value))
        node = resolver_.find(*id, transaction_, index_, session, hostNode_);
    const bool found = node != nullptr;
    if (!found)
        node = buildMissingNodePlaceholder();
    // The content arguments must not be null: they are copied with the node replaced, and carry
    // the index in effect over to the preview.
    return {contentArgs_->copyWith(node, contentArgs_->effectiveIndex()), found};
}

std::unique_ptr<rich_text::EmbedView>
NodesEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    // The widget takes its own copy of the builder, so the view does not depend on this object
    // staying alive.
    return std::make_unique<NodesEmbedView>(*this, context);
}

// ---- write-back

NodeWriteBack NodeWriteBack::through(std::shared_ptr<state::Container> container,
                                     ContentInitArgsPtr previewArgs) {
    // The steps capture only the weak pointer; a strong one would keep the container alive for as
    // long as somebody holds the steps.
    const std::weak_ptr<state::Container> weak = container;
    // Looked up at each call, not once here, so a container disposed between two steps turns the
    // later ones into no-ops.
    const auto seam = [weak]() -> node_editing::MindmapEditingSeamPtr {
        const auto alive = weak.lock();
        if (!alive || alive->disposed())
            return nullptr;
        return alive->read(node_editing::mindmapEditingSeamProvider);
    };
    NodeWriteBack steps;
    // This lambda is no coroutine itself; it returns the task of updateNode, or an empty one when
    // the container is gone. The empty coroutine captures nothing, so it does not matter that its
    // closure is a temporary.
    steps.updatePreview = [weak, previewArgs](ConstNodePtr node) -> QCoro::Task<void> {
        const auto alive = weak.lock();
        if (!alive || alive->disposed())
            return []() -> QCoro::Task<void> { co_return; }();
        return alive->notifier(previewContentProvider(previewArgs)).updateNode(std::move(node));
    };
    steps.editContent = [seam](ConstNodePtr node) {
        if (const auto target = seam())
            target->editContent(std::move(node));
    };
    steps.applyChildLinks = [seam](const QList<node_editing::ChildLinkInfo> &links) {
        if (const auto target = seam())
            target->applyChildLinks(links);
    };
    steps.upsertSolutionFlows = [seam](const auto &flows, const QUuid &nodeId) {
        if (const auto target = seam())
            target->upsertSolutionFlowsForNode(flows, nodeId);
    };
    steps.refreshSessionStack = [weak] {
        if (const auto alive = weak.lock(); alive && !alive->disposed())
            alive->notifier(node_editing::nodeEditSessionStackProvider).refreshTop();
    };
    return steps;
}

// Takes one of two routes after the preview is updated: into the parent transaction, or straight
// into the mind map. A step left unset is skipped. referencedNode must be present when there is a
// parent transaction with links, and savedNode when there are flow drafts.
QCoro::Task<void> EmbeddedNodeSaveCoordinator::handleSave(ConstNodePtr referencedNode,
                                                          TransactionPtr parentTransaction,
                                                          TransactionPtr editedTransaction,
                                                          ConstNodePtr savedNode,
                                                          NodeWriteBack writeBack) const {
    // Awaited before the routes are chosen, so the parent's links are read as they stand after the
    // preview has finished updating.
    if (writeBack.updatePreview) {
        auto updating = writeBack.updatePreview(savedNode);
        co_await std::move(updating);
    }
    // Looks only at the links of the direct parent. A node found through the initial children or a
    // transaction further out takes the mind map route.
    bool linkedInParent = false;
    if (parentTransaction)
        for (const auto &link : parentTransaction->childLinks())
            if (link.child && link.child->id == referencedNode->id)
                linkedInParent = true;
    // Computed once for both routes; a save without a transaction counts as having neither links
    // nor drafts.
    const bool hasLinks = editedTransaction && !editedTransaction->childLinks().isEmpty();
    const bool hasDrafts = editedTransaction && !editedTransaction->solutionFlowDrafts().isEmpty();
    if (linkedInParent) {
        // Not in the mind map yet: the parent editor's own save carries the change there.
        parentTransaction->updateChild(*referencedNode, savedNode);
        // New children and flow drafts made in the child editor have to move up as well, or the
        // parent's save would not include them.
        if (hasLinks || hasDrafts)
            parentTransaction->mergeChildTransaction(*editedTransaction);
        if (writeBack.refreshSessionStack)
            writeBack.refreshSessionStack();
        // Ends here so that the mind map steps below do not run for a node the parent still holds.
        co_return;
    }
    // The node's own content goes first, then its links, then its flows. With two new links and no
    // drafts, editContent and applyChildLinks run and the last step is skipped.
    if (writeBack.editContent)
        writeBack.editContent(savedNode);
    if (hasLinks && writeBack.applyChildLinks)
        writeBack.applyChildLinks(editedTransaction->childLinks());
    if (hasDrafts && writeBack.upsertSolutionFlows)
        writeBack.upsertSolutionFlows(constFlows(editedTransaction->solutionFlowDrafts()),
                                      savedNode->id);
}

// ---- edit button

EmbeddedNodeEditButton::EmbeddedNodeEditButton(ContentInitArgsPtr args, SessionPtr session,
                                               TransactionPtr transaction, ConstNodePtr node,
                                               EmbeddedNodeSaveCoordinator coordinator,
                                               QWidget *parent)
    : QWidget(parent)
    , args_(std::move(args))
    , session_(std::move(session))
    , transaction_(std::move(transaction))
    , node_(std::move(node))
    , coordinator_(coordinator) {
    auto *button = new ui::IconButton(ui::IconKind::edit, ui::ButtonVariant::ghost, this);
    button_ = button;
    new ui::Tooltip(button, QStringLiteral("编辑节点"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(button);
    // The click handler cannot await, so the task is left to run by itself. Its failures are
    // caught inside edit.
    connect(button, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(edit(), this, [] {}); });
}

QAbstractButton *EmbeddedNodeEditButton::button() const {
    return button_;
}

QCoro::Task<void> EmbeddedNodeEditButton::edit() {
    try {
        const auto container = state::Container::of(this);
        if (!container)
            throw state::StateError("The edit button is in no provider container");
        const ContentInitArgsPtr editorArgs = args_->copyWith(node_, args_->effectiveIndex());
        // The same preference as in NodeEmbedResolver::find: the session's transaction whenever
        // there is a session, else the one given.
        const TransactionPtr parent = session_ ? session_->transaction : transaction_;
        // The child starts with no initial children and points to its parent, so edits collect in
        // it until handleSave merges them. Without a parent it stays null, and the request names
        // no transaction.
        const TransactionPtr child = parent ? std::make_shared<node_editing::NodeEditTransaction>(
                                                  QList<node_editing::ConstNodePtr>{}, parent)
                                            : nullptr;
        const OpenNodeEditor open = container->read(openNodeEditorProvider);
        // Copies what the save needs and leaves out this button, which may be destroyed while the
        // editor is open.
        const NodeSaveCallback onSave = [coordinator = coordinator_, node = node_, parent,
                                         weak = std::weak_ptr<state::Container>(container),
                                         previewArgs = args_](ConstNodePtr saved,
                                                              TransactionPtr edited) {
            return saveEdited(coordinator, node, parent, std::move(edited), std::move(saved), weak,
                              previewArgs);
        };
        // The local copy of the function stays in this frame until the editor closes, so a
        // coroutine started from it keeps its captures.
        auto opening = open(editorArgs, this, onSave, NodeEditRequest{child, nullptr, {}});
        co_await std::move(opening);
    } catch (...) {
        // Logged and not rethrown, since a click has no caller to receive the error.
        app::logFailure(QStringLiteral("[node_embed] open node editor failed: "),
                        std::current_exception());
    }
}

}  // namespace node_content
