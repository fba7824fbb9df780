/*
 * Shows a node's three versions, one tab each, and leads a choice through confirmation to the
 * action passed in. The constructor attaches the context's container and calls refresh(), which
 * watches the versions provider and runs again when it changes; until there is a value the body
 * shows a spinner or an error view. The selected tab is kept in selectedTab_, and
 * inheritSelected() turns it into a layer. Both actions ask first, wait for the callback's work
 * and then close the page, which lets showSnapshotDiffPage() complete.
 */
#include "features/mindmap_editor/widgets/rollback/snapshot_diff_page.h"

#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/tabs.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/errors/error_text.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/versions/snapshot_content_notifier.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "shared/node_content/viewer/quill_content_view.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/shown_body.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mindmap_editor {

namespace {

QWidget *centred(QWidget *child) {
    return ui::column({ui::Stretch{}, ui::Item(child, 0, Qt::AlignCenter), ui::Stretch{}}).widget();
}

QScrollArea *scrolling(QWidget *content) {
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

// Asks a question with "取消" and "确定"; only "确定" answers yes.
QCoro::Task<bool> confirm(QWidget *context, QString title, QString text,
                          std::optional<QString> warning) {
    const auto build = [title, text, warning](QWidget *window) -> ui::Overlay * {
        auto *body = ui::plainLabel(text);
        body->setWordWrap(true);
        QWidget *content = body;
        if (warning) {
            auto *notice = new ui::ToneLabel(*warning, ui::LabelTone::destructive);
            notice->setWordWrap(true);
            notice->setFont(ui::withPixelSize(notice->font(), 12));
            content = ui::column({body, notice}).spacing(ui::space::xs).widget();
        }
        auto *dialog = new ui::Dialog(window, title, content);
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
        dialog->addAction(QStringLiteral("确定"), ui::ButtonVariant::primary, true);
        return dialog;
    };
    const QVariant answer = co_await app::showAppDialog(context, build);
    // Compared with a QVariant holding true, so an empty answer is a no too.
    co_return answer == QVariant(true);
}

}  // namespace

SnapshotLayer snapshotLayerOfTab(int tab) {
    switch (tab) {
    case 0:
        return SnapshotLayer::previous;
    case 1:
        return SnapshotLayer::synced;
    default:
        return SnapshotLayer::current;
    }
}

// ---- _SnapshotContentPane ------------------------------------------------------------------

detail::_SnapshotContentPane::_SnapshotContentPane(ConstNodePtr node, std::int64_t spectrumId,
                                                   SharedIndex index, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (node->kind == protocol::ServerNodeKind::section) {
        // A section without an introduction is shown as an empty list of content.
        auto *intro = new node_content::QuillContentView(node->introBody.value_or("[]"));
        layout->addWidget(scrolling(intro));
        return;
    }
    if (node->problems.isEmpty()) {
        layout->addWidget(centred(ui::plainLabel(QStringLiteral("暂无题目"))));
        return;
    }
    // One argument object serves all problem views; the problem itself is passed to each view
    // separately.
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    args->spectrumId = spectrumId;
    args->node = node;
    args->index = std::move(index);
    args->initialProblemIndex = 0;
    auto *list = new QWidget();
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, ui::space::sm, 0, ui::space::sm);
    column->setSpacing(ui::space::lg);
    for (const auto &problem : node->problems) {
        // A missing problem still takes its place in the column, so the others keep their order
        // and the gap is visible.
        if (!problem || !problem->content)
            column->addWidget(ui::plainLabel(QStringLiteral("该题无可用快照内容")));
        else
            column->addWidget(new node_content::ProblemQuillView(
                node_content::ProblemEditorInitArgs(args, problem)));
    }
    column->addStretch(1);
    layout->addWidget(scrolling(list));
}

// ---- SnapshotDiffPage ---------------------------------------------------------------------

SnapshotDiffPage::SnapshotDiffPage(QWidget *context, ConstNodePtr node, std::int64_t spectrumId,
                                   SharedIndex index, bool dirty, SnapshotInheritAction inherit,
                                   SnapshotRestoreAction restore)
    : Overlay(context, {.dismissible = true, .shade = false})
    , node_(std::move(node))
    , spectrumId_(spectrumId)
    , index_(std::move(index))
    , dirty_(dirty)
    , inherit_(std::move(inherit))
    , restore_(std::move(restore))
    , consumer_(this, [this] { refresh(); })
    , back_(new app::FBackButton(app::FBackButton::Options{.onPress = [this] { done(); }}))
    , body_(new QStackedWidget()) {
    setObjectName(QStringLiteral("SnapshotDiffPage"));
    // Must come before refresh(): the consumer belongs to this page, and its watch needs a
    // container to read from.
    state::Container::attach(this, state::Container::of(context));
    auto *header = new ui::Header();
    header->addLeading(back_);
    auto *title = new mindmap::TitleDeltaRenderer(node_->title);
    title->setMaxLines(1);
    // Centred in the header's height, as its own title text is.
    header->setTitleWidget(ui::column({ui::Stretch{}, title, ui::Stretch{}}).spacing(0).widget());
    auto *page = new ui::Scaffold();
    page->setHeader(header);
    page->setBody(body_);
    setContent(page);
    refresh();
}

// The page's content fills the whole overlay and follows its size.
void SnapshotDiffPage::layoutContent() {
    content()->setGeometry(rect());
}

void SnapshotDiffPage::refresh() {
    const auto &value = consumer_.watch(authoring::snapshotContentProvider(
        {.node = node_, .spectrumId = spectrumId_, .dirty = dirty_}));
    const auto showBody = [this](int kind, QWidget *shown) {
        shownKind_ = kind;
        // Deleting a page also removes it from the stack, so the count drops until the loop ends.
        // The QPointer members for the tabs and buttons turn null along with the deleted view.
        while (body_->count())
            delete body_->widget(0);
        body_->addWidget(shown);
        body_->setCurrentWidget(shown);
    };
    // Versions already shown stay while newer ones load or fail.
    if (!value.hasValue() &&
        app::showPendingValue(
            value, false, shownKind_, 1, 0,
            [this] {
                // Built from the same arguments as the watch above, so the retry names the
                // provider this page follows.
                consumer_.container().invalidate(authoring::snapshotContentProvider(
                    {.node = node_, .spectrumId = spectrumId_, .dirty = dirty_}));
            },
            [&](int kind, QWidget *view) {
                // The loading view handed in is not used; it is deleted here because this callback
                // has taken it over.
                if (kind == 0) {
                    delete view;
                    view = centred(new ui::CircularProgress(32));
                }
                showBody(kind, view);
            }))
        return;
    if (shownKind_ == 2)
        return;
    const authoring::SnapshotContentState &versions = *value.value();
    auto *hint = new ui::ToneLabel(snapshotDiffHint, ui::LabelTone::muted);
    hint->setFont(ui::withPixelSize(hint->font(), 12));
    hint->setWordWrap(true);
    // The tab order has to match snapshotLayerOfTab(), which maps the index back to a version: tab
    // 0 is previous, 1 synced and 2 current.
    tabs_ = new ui::Tabs();
    tabs_->addTab(QStringLiteral("回溯快照"),
                  new detail::_SnapshotContentPane(versions.previous, spectrumId_, index_));
    tabs_->addTab(QStringLiteral("同步快照"),
                  new detail::_SnapshotContentPane(versions.synced, spectrumId_, index_));
    tabs_->addTab(QStringLiteral("当前编辑"),
                  new detail::_SnapshotContentPane(versions.current, spectrumId_, index_));
    // The stored tab is set before connecting, so neither addTab() nor this call can overwrite
    // selectedTab_ while the tabs are being built.
    tabs_->setCurrentIndex(selectedTab_);
    connect(tabs_, &ui::Tabs::currentChanged, this, [this](int tab) { selectedTab_ = tab; });
    auto *buttons = new QWidget();
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ui::space::sm);
    row->addStretch(1);
    // An empty std::function tests false, so restoreButton_ stays null for a page without the
    // action.
    if (restore_) {
        restoreButton_ = new ui::Button(QStringLiteral("恢复此节点"), ui::ButtonVariant::outline);
        connect(restoreButton_, &QAbstractButton::clicked, this,
                [this] { QCoro::connect(restoreNode(), this, [] {}); });
        row->addWidget(restoreButton_);
    }
    inheritButton_ = new ui::Button(QStringLiteral("继承此快照到当前编辑"));
    connect(inheritButton_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(inheritSelected(), this, [] {}); });
    row->addWidget(inheritButton_);
    row->addStretch(1);
    // Only the tabs have a stretch factor, so they take the height left by the hint and the
    // buttons.
    QWidget *shown = ui::column({hint, ui::Item(tabs_.data(), 1), buttons})
                         .spacing(ui::space::md)
                         .margins(ui::space::lg)
                         .widget();
    showBody(2, shown);
}

QCoro::Task<> SnapshotDiffPage::inheritSelected() {
    // The layer is settled before the question is asked. With tab 1 selected it is synced, and
    // that is what the action gets, whatever happens to the page in the meantime.
    const SnapshotLayer layer = snapshotLayerOfTab(selectedTab_);
    // The page can be destroyed during either wait. A QPointer turns null then, so it is checked
    // before members are touched again.
    const QPointer<SnapshotDiffPage> self(this);
    const bool yes =
        co_await confirm(this, QStringLiteral("确认覆盖当前编辑内容？"),
                         QStringLiteral("此操作会将当前内容替换为选中的快照版本。"),
                         QStringLiteral("覆盖后当前未保存的本地编辑将丢失，此操作不可撤销。"));
    if (!yes || !self)
        co_return;
    // Copied into the coroutine, because inherit_ is destroyed with the page while the work it
    // started may still be running.
    const SnapshotInheritAction inherit = inherit_;
    // An empty action is skipped and the page closes all the same.
    if (inherit) {
        auto work = inherit(layer);
        co_await std::move(work);
    }
    // Closes only once the work has finished; if that throws, this line is not reached and the
    // page stays open.
    if (self)
        self->done();
}

// Takes the same path as inheritSelected() without a layer: ask, check that the page still exists,
// run a copy of the action, close.
QCoro::Task<> SnapshotDiffPage::restoreNode() {
    const QPointer<SnapshotDiffPage> self(this);
    const bool yes =
        co_await confirm(this, QStringLiteral("确认恢复此节点？"),
                         QStringLiteral("该节点会被重新加入当前题谱结构。"), std::nullopt);
    // A refusal ends here with the page left open, so the user can go on comparing.
    if (!yes || !self)
        co_return;
    const SnapshotRestoreAction restore = restore_;
    if (restore) {
        auto work = restore();
        co_await std::move(work);
    }
    if (self)
        self->done();
}

QCoro::Task<> showSnapshotDiffPage(QWidget *context, SharedIndex index, bool dirty,
                                   ConstNodePtr node, SnapshotInheritAction inherit,
                                   SnapshotRestoreAction restore, std::int64_t spectrumId) {
    // Checked before the page is built, as its constructor reads node->title and takes the
    // container from context.
    if (!context || !node)
        co_return;
    auto *page = new SnapshotDiffPage(context, std::move(node), spectrumId, std::move(index), dirty,
                                      std::move(inherit), std::move(restore));
    page->open();
    co_await ui::Overlay::result(page);
}

}  // namespace mindmap_editor
