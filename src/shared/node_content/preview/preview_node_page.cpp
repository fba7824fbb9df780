/*
 * Shows a mind map node read-only on an overlay page: the title on top, then a section's body or a
 * set of problem tabs. previewNode opens the page, whose content view watches the content provider
 * and builds either a section view or tabs, which in turn get a problem view when first shown.
 * Provider changes reach a view through a queued refreshNow, which compares the new state with
 * what is on screen and rebuilds when they differ. Editors only borrow their rich text
 * controllers, so widgets are deleted before the controller or the state that holds it. Flow cards
 * found inside a body can open previewNode again for another node.
 */
#include "shared/node_content/preview/preview_node_page.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/section_label.h"
#include "lib/ui/tabs.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/pending_media.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/formulas/math_embed.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/node_content/embeds/nodes_embed.h"
#include "shared/node_content/preview/preview_content.h"
#include "shared/node_content/preview/preview_flow_editor.h"
#include "shared/node_content/preview/preview_problem.h"
#include "shared/node_content/viewer/viewer_embed_builders.h"
#include "shared/rich_content/embeds/todo/author_todo_embed_builder.h"
#include "shared/rich_content/pending_media/pending_media_embed.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/shown_body.h"

#include <QAbstractTextDocumentLayout>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QLabel>
#include <QMetaObject>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace node_content {

namespace {

// The flow card's fields in a preview: the editor opens for a node of the map being edited; a
// node on a card opens its own preview with an edit button.
solution_flow::SolutionFlowPreviewOptions previewFlowFields(const ContentInitArgsPtr &args,
                                                            rich_text::EmbedBuilders builders) {
    solution_flow::SolutionFlowPreviewOptions fields;
    fields.spectrumId = args->spectrumId;
    fields.index = args->effectiveIndex();
    fields.contentArgs = args;
    fields.embedBuilders = std::move(builders);
    // The inner lambda copies the node's args, session and node, because the header buttons are
    // made later, in the new page's constructor. A null session gives the button a null
    // transaction as well.
    fields.previewNode = [](QWidget *context, ContentInitArgsPtr nodeArgs,
                            node_editing::SessionPtr session,
                            std::shared_ptr<const protocol::ServerNode> node) {
        previewNode(nodeArgs, context, [nodeArgs, session, node] {
            return QList<QWidget *>{new EmbeddedNodeEditButton(
                nodeArgs, session, session ? session->transaction : nullptr, node)};
        });
    };
    // Comes after the plain fields and adds the editor button together with the check that decides
    // whether it shows.
    addPreviewFlowEditor(fields, args);
    return fields;
}

// The flow card as an embed inside a body. It sets no scope, unlike buildFlow, which fills in the
// problem's scope for the card under a statement.
std::shared_ptr<const rich_text::EmbedBuilder>
previewFlowBlockBuilder(const ContentInitArgsPtr &args, rich_text::EmbedBuilders builders) {
    return std::make_shared<solution_flow::SolutionFlowEmbedBuilder>(
        previewFlowFields(args, std::move(builders)));
}

}  // namespace

namespace {

// A view looks at its providers on the next turn, never inside a consumer's update: a view made
// while another one updates would build providers then, and a problem's provider may be due for
// a rebuild (its content changed) when its view is told of its last value.
template <class View>
void refreshSoon(View *view) {
    // The view is the context object of the queued call, so a view deleted before the next turn
    // drops it. Several changes in one turn queue several calls, and refreshNow has to cope with
    // finding nothing new.
    QMetaObject::invokeMethod(
        view, [view] { view->refreshNow(); }, Qt::QueuedConnection);
}

// The layout reparents the content to the box, so callers may pass a widget without a parent and
// deleting the box deletes both.
ui::FieldBox *framedBox(QWidget *content, QWidget *parent) {
    auto *box = new ui::FieldBox(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(ui::space::md, ui::space::sm, ui::space::md, ui::space::sm);
    column->addWidget(content);
    return box;
}

QLabel *mutedText(const QString &text, QWidget *parent) {
    QLabel *label = ui::plainLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QWidget *centredText(const QString &text, QWidget *parent) {
    QLabel *label = ui::plainLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(80);
    return label;
}

// The minimum height reserves room while the value loads, since the ring alone is much lower than
// the holder.
QWidget *spinner(QWidget *parent) {
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->addWidget(new ui::CircularProgress(32, holder), 0, Qt::AlignCenter);
    holder->setMinimumHeight(120);
    return holder;
}

}  // namespace

// ---- shared pieces

rich_text::Editor *
makePreviewEditor(rich_text::Controller *controller, rich_text::EmbedBuilders embedBuilders,
                  QWidget *parent,
                  std::shared_ptr<const rich_text::EmbedBuilder> unknownEmbedBuilder) {
    rich_text::EditorConfig config;
    // The shared wiring goes in first, and the settings below then replace parts of it. Applied
    // last, it could overwrite them.
    rich_content::applyQuillEditorWiring(
        config, rich_content::buildReadonlyCopyFixQuillEditorWiring(), std::move(embedBuilders));
    // A null builder keeps the one the wiring chose.
    if (unknownEmbedBuilder)
        config.unknownEmbedBuilder = std::move(unknownEmbedBuilder);
    config.embedSearch = false;
    config.namedSizes = {
        {QStringLiteral("small"), 12}, {QStringLiteral("large"), 24}, {QStringLiteral("huge"), 36}};
    auto *editor = new rich_text::Editor(controller, std::move(config), parent);
    QTextEdit *edit = editor->textEdit();
    edit->setFrameShape(QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page scrolls, not the editor: it is as tall as its document.
    const auto fit = [editor, edit] {
        // Rounded up so the last line is not cut: a document 40.2 high gives 41, plus the frame
        // above and below, which is 0 with NoFrame.
        const qreal height = edit->document()->size().height();
        editor->setFixedHeight(int(std::ceil(height)) + 2 * edit->frameWidth());
    };
    // Fires when the layout changes size, for example when a new width wraps the text differently.
    // With the editor as context, the connection ends with it.
    QObject::connect(edit->document()->documentLayout(),
                     &QAbstractTextDocumentLayout::documentSizeChanged, editor, fit);
    // The document may already have its size before the connection exists, so the first fit is
    // made by hand.
    fit();
    return editor;
}

// Both the label and the content end up as children of the block, so deleting the block is enough
// to remove them.
QWidget *labelledBlock(const QString &label, QWidget *content, QWidget *parent) {
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::xs);
    column->addWidget(ui::sectionLabel(label, block));
    column->addWidget(content);
    return block;
}

// ---- previewNode and the page

void previewNode(ContentInitArgsPtr args, QWidget *context,
                 HeaderSuffixBuilder headerSuffixBuilder) {
    // Without a context there is no window to cover, and without args no node to show, so nothing
    // opens.
    if (!context || !args)
        return;
    const auto build = [context, args, headerSuffixBuilder](QWidget *) -> ui::Overlay * {
        return new PreviewNodePage(context, args, headerSuffixBuilder);
    };
    // Not awaited: the page stays until its back button closes it, also when the view that
    // opened it (a chip rebuilt after a write-back) is gone by then.
    QCoro::connect(app::showAppDialog(context, build), context->window(), [](const QVariant &) {});
}

PreviewNodePage::PreviewNodePage(QWidget *context, ContentInitArgsPtr args,
                                 HeaderSuffixBuilder headerSuffixBuilder)
    : Overlay(context, {.dismissible = true, .shade = false})
    , header_(new ui::Header(QStringLiteral("预览节点")))
    , back_(new app::FBackButton(app::FBackButton::Options{.onPress = [this] { done(); }})) {
    // The context's scope may be nested below the window's: the preview reads the same one.
    state::Container::attach(this, state::Container::of(context));
    header_->addLeading(back_);
    // An empty builder, the default, adds nothing. Otherwise it runs once per page, and its
    // controls go to the header in list order.
    if (headerSuffixBuilder)
        for (QWidget *control : headerSuffixBuilder())
            header_->addTrailing(control);
    // Made after the container is attached and with the page as its parent, so its lookup finds
    // the context's container. The scroll area takes it over below.
    content_ = new PreviewContentView(std::move(args), this);
    auto *scroll = new QScrollArea();
    // The content follows the width of the page, so the editors wrap to it and grow in height, and
    // this area does the scrolling.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content_);
    auto *page = new ui::Scaffold();
    page->setHeader(header_);
    page->setBody(scroll);
    setContent(page);
}

// The page fills the whole overlay, so nothing of the window shows around it.
void PreviewNodePage::layoutContent() {
    content()->setGeometry(rect());
}

// ---- PreviewContentView

PreviewContentView::PreviewContentView(ContentInitArgsPtr args, QWidget *parent)
    : QWidget(parent)
    , args_(std::move(args))
    , consumer_(this, [this] { refreshSoon(this); })
    , layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(ui::space::xl, ui::space::xl, ui::space::xl, ui::space::xl);
    layout_->setSpacing(ui::space::lg);
    // The stretch stays last: showBody inserts at index 0, which keeps a short body at the top
    // instead of spreading it over the page.
    layout_->addStretch(1);
    showBody(spinner(this));
    // The spinner stands until the next turn, when the provider is first watched. It matches
    // pending_, which starts as loading.
    refreshSoon(this);
}

// Replaces the body at once, with no deferred deletion. The new body is built before this call, so
// tabs_, section_ and title_ may already point into it and must not be cleared here.
void PreviewContentView::showBody(QWidget *body) {
    delete body_.data();
    body_ = body;
    layout_->insertWidget(0, body);
}

void PreviewContentView::refreshNow() {
    // Watching also subscribes: a later change of the content comes back here through the
    // consumer's callback.
    const state::AsyncValue<ContentState> &value = consumer_.watch(previewContentProvider(args_));
    // A value kept from before goes on showing while the next one loads or fails.
    if (!value.hasValue()) {
        app::showPendingValue(
            value, false, pending_, Pending::error, Pending::loading,
            [this] { consumer_.container().invalidate(previewContentProvider(args_)); },
            [this](Pending kind, QWidget *view) {
                // The loading view handed over is replaced by this page's own spinner, so it is
                // deleted here. An error view is used as it comes.
                if (kind == Pending::loading) {
                    delete view;
                    view = spinner(this);
                }
                pending_ = kind;
                // Forgets the old state, or a value equal to it arriving after an error would
                // count as already shown and leave the error on screen.
                shown_.reset();
                // Both point into the body that showBody is about to delete, so they are cleared
                // first.
                tabs_ = nullptr;
                section_ = nullptr;
                showBody(view);
            });
        return;
    }
    // Records that content is on screen, so a later loading or error state is compared with that
    // and not with the last pending view.
    pending_ = Pending::content;
    const ContentState &state = *value.value();
    // These three fields decide the structure of the body. The selected index is left out, so that
    // switching tabs keeps the problem views already made.
    if (shown_ && shown_->node == state.node && shown_->problems == state.problems &&
        shown_->viewerReadonlyEmpty == state.viewerReadonlyEmpty) {
        // A tab switch: the tabs follow without a rebuild.
        if (tabs_ && tabs_->currentIndex() != state.problemIndex &&
            state.problemIndex < tabs_->count()) {
            // Silences currentChanged, which would write the index back to the provider it just
            // came from. That also skips its fillTab, hence the call below. With tab 0 open and a
            // state index of 2, the view moves to 2 and fills it.
            const QSignalBlocker quiet(tabs_);
            tabs_->setCurrentIndex(state.problemIndex);
            fillTab(state.problemIndex);
        }
        // After a click the tab is already at the state's index, so storing the state is all that
        // is left to do.
        shown_ = state;
        return;
    }
    // Read before shown_ is overwritten, as it asks about the node shown until now.
    const bool sectionBefore = shown_ && shown_->node->kind == protocol::ServerNodeKind::section;
    // Set before buildContent, because fillTab reads the problems from shown_ and not from its
    // caller.
    shown_ = state;
    if (sectionBefore && section_ && state.node->kind == protocol::ServerNodeKind::section) {
        // A section keeps its body view, which keeps its controller while the body is the same.
        title_->setTitle(state.title.value_or(QString()));
        section_->setState(state);
        return;
    }
    showBody(buildContent(state));
}

QWidget *PreviewContentView::buildContent(const ContentState &state) {
    // A section sets only section_ and problems set only tabs_, so both start at null and the
    // accessors return null for the part not shown.
    tabs_ = nullptr;
    section_ = nullptr;
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::lg);

    title_ = new mindmap::TitleDeltaRenderer(
        state.title.value_or(QString()),
        mindmap::TitleRendererOptions{.maxLines = 1, .overflow = mindmap::TitleOverflow::ellipsis});
    // Changes a copy of the title's own font, so family and weight stay and only the size becomes
    // 16 pixels.
    QFont titleFont = title_->font();
    titleFont.setPixelSize(16);
    title_->setFont(titleFont);
    column->addWidget(labelledBlock(QStringLiteral("标题"), framedBox(title_, content), content));

    if (state.node->kind == protocol::ServerNodeKind::section) {
        // The view gets its own copy of the state. Later section states reach it through setState,
        // without a new body.
        section_ = new SectionPreviewQuillView(args_, state, content);
        column->addWidget(
            labelledBlock(QStringLiteral("精讲内容"), framedBox(section_, content), content));
        return content;
    }
    // Shown in place of the tabs, so tabs_ stays null and a later index change finds nothing to
    // switch.
    if (state.viewerReadonlyEmpty) {
        column->addWidget(centredText(QStringLiteral("暂无可预览题目"), content));
        return content;
    }
    tabs_ = new ui::Tabs(content);
    // One placeholder tab keeps the usual look. fillTab rejects its index, since 0 is not below a
    // problem count of 0.
    if (state.problems.isEmpty()) {
        tabs_->addTab(QStringLiteral("题目 1"), centredText(QStringLiteral("暂无题目"), tabs_));
    } else {
        // One page per problem in list order, so a tab's index is also the index into problems.
        for (int position = 0; position < state.problems.size(); ++position) {
            // Filled when first shown: a node of many problems opens with one.
            auto *page = new QWidget(tabs_);
            new QVBoxLayout(page);
            page->layout()->setContentsMargins(0, ui::space::md, 0, 0);
            tabs_->addTab(node_editing::problemTabLabel(*state.problems[position], position), page);
        }
        // The handler is connected after this, so the initial selection is not written back to the
        // provider, and its page has to be filled by hand.
        tabs_->setCurrentIndex(state.problemIndex);
        fillTab(state.problemIndex);
        // Fills the page first and then stores the index. The state that comes back differs only
        // in its index, so refreshNow rebuilds nothing.
        connect(tabs_, &ui::Tabs::currentChanged, this, [this](int index) {
            fillTab(index);
            consumer_.container().notifier(previewContentProvider(args_)).updateIndex(index);
        });
    }
    column->addWidget(tabs_);
    return content;
}

void PreviewContentView::fillTab(int index) {
    // Rejects calls with no tabs or no state, and an index outside the problems, such as that of
    // the placeholder tab.
    if (!tabs_ || !shown_ || index < 0 || index >= shown_->problems.size())
        return;
    QWidget *page = tabs_->pages()->widget(index);
    // A page that already holds a problem view is left alone, so returning to a tab keeps its view
    // and repeated calls do no harm.
    if (!page || page->findChild<ProblemQuillView *>())
        return;
    page->layout()->addWidget(
        new ProblemQuillView(ProblemEditorInitArgs(args_, shown_->problems[index]), page));
}

// ---- SectionPreviewQuillView

SectionPreviewQuillView::SectionPreviewQuillView(ContentInitArgsPtr args, ContentState state,
                                                 QWidget *parent)
    : QWidget(parent)
    , args_(std::move(args))
    , state_(std::move(state))
    , consumer_(this, [this] { refreshSoon(this); })
    , layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    // Keeps the framed box from collapsing when the body has no editor to show.
    setMinimumHeight(24);
    refreshSoon(this);
}

// Members are destroyed before QWidget deletes the child widgets. Left to that order, the editor
// would outlive controller_, so the region is deleted by hand.
SectionPreviewQuillView::~SectionPreviewQuillView() {
    // The editor goes before the controller it shows.
    delete region_.data();
    if (controller_)
        controller_->dispose();
}

void SectionPreviewQuillView::setState(ContentState state) {
    // The refresh decides what changes: the same body keeps its controller, while another node or
    // text gets a new one.
    state_ = std::move(state);
    refreshNow();
}

// Runs on each refresh, and for an author it also watches the pending media, so a change in the
// uploads brings the view back to refreshNow.
rich_text::EmbedBuilders SectionPreviewQuillView::embedBuilders() {
    const std::shared_ptr<state::Container> container = consumer_.container().shared_from_this();
    const node_editing::ConstIndexPtr index = args_->effectiveIndex();
    if (args_->viewerReadonly) {
        const rich_text::EmbedBuilders viewer = buildViewerEmbedBuilders(container);
        // The card before the viewer's mark of the flow block.
        return rich_content::composeEmbedBuilders(viewer, {},
                                                  {{previewFlowBlockBuilder(args_, viewer)}});
    }
    const node_editing::PendingMediaMap &pending =
        consumer_.watch(node_editing::pendingMediaProvider);
    QList<node_editing::PendingMediaUpload> uploads;
    // The map covers more than this node, so only uploads that belong to this section are taken.
    for (const QString &key : pending.keys())
        if (pending.find(key)->matchesSectionNode(state_.node->id))
            uploads.push_back(*pending.find(key));
    // Shown, never removed here: the preview edits nothing.
    const rich_text::EmbedBuilders leading =
        rich_content::pendingMediaEmbedBuilders(uploads, [](const QString &) {});
    // A node without stored indexes is treated as having an empty set.
    rich_text::EmbedBuilders base = rich_content::resolveCosAwareBaseEmbedBuilders(
        state_.node->introBodyCosIndexes.value_or(rich_content::CosIndexes{}), args_->spectrumId);
    // Added before the flow card's builder is made, as the card receives a copy of base and would
    // otherwise lack formulas and to-dos.
    base.push_back(std::make_shared<formulas::MathEmbedBuilder>());
    base.push_back(std::make_shared<rich_content::AuthorTodoEmbedBuilder>(container));
    const rich_text::EmbedBuilders extra{
        previewFlowBlockBuilder(args_, base),
        std::make_shared<NodesEmbedBuilder>(index, state_.node, args_, nullptr, container)};
    // The pending media go in as a leading group, the place the viewer branch uses to put its card
    // ahead of the others.
    return rich_content::composeEmbedBuilders(base, extra, {leading});
}

void SectionPreviewQuillView::refreshNow() {
    // A missing body reads as an empty list, which yields an empty document and so no editor.
    const QString body = state_.node->introBody.value_or(QStringLiteral("[]"));
    // Node id, length and hash stand for the body, so the full text need not be kept. A body of
    // "[]" gives the id, then 2, then its hash, joined by colons.
    const QString key = state_.node->id.toString() + QLatin1Char(':') +
                        QString::number(body.size()) + QLatin1Char(':') +
                        QString::number(qHash(body));
    const rich_text::EmbedBuilders builders = embedBuilders();
    // Another node or text: the editor goes first, then its controller is disposed and released,
    // and only then is the new text parsed.
    if (key != controllerKey_) {
        delete region_.data();
        if (controller_)
            controller_->dispose();
        controller_.reset();
        // Stored before parsing, so a body that cannot be read is not parsed again on each
        // refresh.
        controllerKey_ = key;
        const std::optional<delta::Delta> document =
            delta::Delta::tryFromJsonText(body.toStdString(), delta::Delta::Shapes::listOnly);
        // Unreadable, empty or not a document: the body box stays empty.
        if (document && !document->empty() && document->isDocument()) {
            controller_ = std::make_unique<rich_text::Controller>(*document);
            controller_->setReadOnly(true);
        }
    } else if (editor_ && editor_->config().embedBuilders == builders) {
        // Same text and equal builders: the editor stays, and with it the reader's selection.
        return;
    }
    // When only the builders changed, the editor is remade on the controller it had. After a new
    // key the region is already gone, and deleting null does nothing.
    delete region_.data();
    if (!controller_)
        return;
    // Made without a parent, as the region created next takes it in. Deleting region_ then removes
    // the editor too and clears editor_.
    editor_ = makePreviewEditor(controller_.get(), builders);
    region_ = new rich_content::QuillContextMenuRegion(editor_, this);
    layout_->addWidget(region_);
}

// ---- ProblemQuillView

ProblemQuillView::ProblemQuillView(ProblemEditorInitArgs args, QWidget *parent)
    : QWidget(parent)
    , args_(std::move(args))
    , consumer_(this, [this] { refreshSoon(this); })
    , layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    body_ = spinner(this);
    layout_->addWidget(body_);
    // The first look at the providers waits a turn, with the spinner as the body until then.
    refreshSoon(this);
}

// A statement's references to other nodes: chips that open the node's preview, inert ones in a
// viewer's preview, as in the section's body.
std::shared_ptr<const rich_text::EmbedBuilder> ProblemQuillView::nodeReferenceBuilder() {
    const ContentInitArgsPtr &args = args_.contentArgs();
    if (args->viewerReadonly)
        return std::make_shared<ViewerNodesEmbedBuilder>();
    return std::make_shared<NodesEmbedBuilder>(args->effectiveIndex(), args->node, args, nullptr,
                                               consumer_.container().shared_from_this());
}

void ProblemQuillView::refreshNow() {
    // The problem's provider watches the content only once its build runs, a turn after it
    // starts: the view holds the content meanwhile, or it would go and come back on every build.
    consumer_.watch(previewContentProvider(args_.contentArgs()));
    const state::AsyncValue<ProblemEditorState> &value =
        consumer_.watch(previewProblemProvider(args_));
    // The body to put in, or null to keep the present one. The state that belongs to it is held in
    // the local beside it until the old body is gone.
    QWidget *next = nullptr;
    std::optional<ProblemEditorState> shown;
    if (value.hasValue()) {
        const ProblemEditorState &state = *value.value();
        // The builders compared are the provider's own, not the composed list, which gets newly
        // made entries on each build and would not show whether the state changed.
        if (shown_ && shown_->controller == state.controller &&
            shown_->embedBuilders == state.embedBuilders) {
            shown_ = state;
            return;
        }
        // The controller comes with the provider's state and is not made here, so it is set
        // read-only before an editor shows it.
        state.controller->setReadOnly(true);
        next = new QWidget(this);
        auto *column = new QVBoxLayout(next);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(ui::space::lg);
        // The flow card and the node references form a leading group, ahead of the problem's own
        // builders. The card also receives those builders for its own texts.
        editor_ = makePreviewEditor(
            state.controller.get(),
            rich_content::composeEmbedBuilders(
                state.embedBuilders, {},
                {{previewFlowBlockBuilder(args_.contentArgs(), state.embedBuilders),
                  nodeReferenceBuilder()}}));
        column->addWidget(labelledBlock(
            QStringLiteral("题目内容"),
            framedBox(new rich_content::QuillContextMenuRegion(editor_), next), next));
        column->addWidget(labelledBlock(QStringLiteral("逻辑脉络"), buildFlow(state), next));
        // Not yet moved into shown_: that would release the old state, and possibly its
        // controller, while the old editor still shows it.
        shown = state;
        pending_ = Pending::content;
    } else {
        app::showPendingValue(
            value, false, pending_, Pending::error, Pending::loading,
            [this] { consumer_.container().invalidate(previewProblemProvider(args_)); },
            [&](Pending kind, QWidget *view) {
                if (kind == Pending::loading) {
                    delete view;
                    view = spinner(this);
                }
                // This lambda writes to next by reference, so it relies on being called before
                // showPendingValue returns.
                pending_ = kind;
                next = view;
            });
        // No new view was offered, so the present body stays and shown_ keeps the state behind it.
        if (!next)
            return;
    }
    // The old editor goes before the state that holds its controller.
    delete body_.data();
    body_ = next;
    // Deleting the old body also took it out of the layout, so the new one is again the only item.
    layout_->addWidget(next);
    // Empty when a loading or error view is shown. This releases the old state, and the next value
    // builds a new body.
    shown_ = std::move(shown);
}

QWidget *ProblemQuillView::buildFlow(const ProblemEditorState &state) {
    const std::optional<QString> scopeRef =
        node_editing::resolveProblemFlowScopeRef(*args_.problem());
    // Without a scope reference the card has nothing to look up, so a muted notice takes its place
    // and the statement above still shows.
    if (!scopeRef)
        return framedBox(mutedText(QStringLiteral("解析数据缺失或标识不完整"), this), this);
    const ContentInitArgsPtr &contentArgs = args_.contentArgs();
    // The same fields as for a card inside a body, so opening nodes and editing work alike. The
    // scope set below ties this card to the problem itself.
    solution_flow::SolutionFlowPreviewOptions options =
        previewFlowFields(contentArgs, state.embedBuilders);
    options.scopeKind = protocol::SolutionFlowScopeKind::problem;
    options.scopeRefId = *scopeRef;
    return new solution_flow::SolutionFlowPreview(std::move(options), this);
}

}  // namespace node_content
