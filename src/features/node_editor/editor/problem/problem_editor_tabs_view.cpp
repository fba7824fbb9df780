/*
 * Shows a node's problems as a header of actions, a strip of tabs and one editor for the selected
 * problem. Control runs in a circle: buttons and tabs only call the content provider's notifier,
 * the resulting change queues a rebuild, and the rebuild brings the widgets in line with what the
 * providers now hold. Within it the strip is synced before its index is set, and the editor gets a
 * pending focus before that focus is acknowledged. The strip is remade when the number of problems
 * changes, the editor when its position or key does.
 */
#include "features/node_editor/editor/problem/problem_editor_tabs_view.h"

#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "lib/state/async.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/tabs.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/node_content/edit_content.h"
#include "shared/node_content/toolbar/toolbar_controls.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/shown_body.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace node_editor {

namespace detail {

bool _isProblemHasDirtyRef(const protocol::Problem &problem, const authoring::NodeRefList &refs) {
    // A problem without a content id has nothing a reference could name as its parent, so it is
    // never marked.
    if (!problem.contentId)
        return false;
    return std::any_of(refs.begin(), refs.end(), [&](const authoring::NodeRefPtr &ref) {
        return ref && ref->dirty && ref->refParentId == *problem.contentId;
    });
}

}  // namespace detail

bool hasDirtyProblemRef(const authoring::NodeRefList &refs) {
    // Looks at the whole list without asking which problem a reference belongs to; it decides on
    // the help button, while the function above marks single tabs.
    return std::any_of(refs.begin(), refs.end(),
                       [](const authoring::NodeRefPtr &ref) { return ref && ref->dirty; });
}

std::optional<PendingNodeProblemAndFlowFocus>
effectivePendingProblemFocus(const std::optional<PendingNodeProblemAndFlowFocus> &pending,
                             bool active, int problemCount, int selectedIndex) {
    if (!pending || !active)
        return std::nullopt;
    // A focus that names no problem suits whichever is selected.
    if (!pending->problemIndex)
        return pending;
    // The wanted index is clamped first, then compared. If another tab is selected, nothing is
    // returned, so the focus is neither handed to the wrong editor nor acknowledged; each rebuild
    // asks again.
    if (clampProblemIndex(problemCount, pending->problemIndex) == selectedIndex)
        return pending;
    return std::nullopt;
}

int problemTabCount(int problemCount) {
    // The strip has at least one tab: 0 problems give 1 tab, 3 give 3.
    return std::max(1, problemCount);
}

int selectedProblemTab(int problemIndex, int tabCount) {
    // Index 4 with 3 tabs gives 2, and -1 gives 0. The inner max keeps the upper bound from
    // falling below 0, which std::clamp does not allow.
    return std::clamp(problemIndex, 0, std::max(0, tabCount - 1));
}

namespace {

const authoring::NodeRefList &noRefs() {
    // Static, because callers keep a reference to the list and a local one would be gone on
    // return.
    static const authoring::NodeRefList empty;
    return empty;
}

}  // namespace

ProblemEditorTabsView::ProblemEditorTabsView(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , inputs_(std::move(inputs))
    , container_(state::Container::of(parent))
    , consumer_(this, [this] {
        // The editors made here may start providers: never while a provider notifies.
        if (rebuildQueued_)
            return;
        // Several notifications before the queued call runs lead to one rebuild.
        rebuildQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the rebuild, so that a change arriving during it can queue the
                // next one.
                rebuildQueued_ = false;
                rebuild();
            },
            Qt::QueuedConnection);
    }) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(ui::metrics::spacing);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("problemTabsHeader"));
    header_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    moveBack_ = new node_content::detail::TintedIconButton(
        ui::IconKind::arrowLeft, ui::LabelTone::foreground, QStringLiteral("向前移动当前题目排序"),
        header_);
    connect(moveBack_, &QAbstractButton::clicked, this, [this] { moveSelected(-1); });
    moveForward_ = new node_content::detail::TintedIconButton(
        ui::IconKind::arrowRight, ui::LabelTone::foreground, QStringLiteral("向后移动当前题目排序"),
        header_);
    connect(moveForward_, &QAbstractButton::clicked, this, [this] { moveSelected(1); });
    help_ = new app::QuestionHelpButton(helpTitle, helpText, 18, header_);
    add_ = new node_content::detail::TintedIconButton(
        ui::IconKind::addCircle, ui::LabelTone::primary, QStringLiteral("新增题目"), header_);
    // The provider is looked up at the click, so the button follows the arguments last given to
    // setInputs.
    connect(add_, &QAbstractButton::clicked, this, [this] {
        container_->notifier(node_content::editContentProvider(inputs_.args)).addProblem();
    });
    delete_ = new node_content::detail::TintedIconButton(
        ui::IconKind::trash, ui::LabelTone::destructive, QStringLiteral("删除当前题目"), header_);
    connect(delete_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(confirmDeleteCurrentProblem(), this, [] {}); });
    row->addWidget(moveBack_);
    row->addWidget(moveForward_);
    row->addWidget(help_);
    row->addStretch(1);
    row->addWidget(add_);
    row->addWidget(delete_);
    layout_->addWidget(header_);

    editorSlot_ = new QVBoxLayout();
    editorSlot_->setContentsMargins(0, 0, 0, 0);
    layout_->addLayout(editorSlot_, 1);
    // The first pass runs directly: it fills the view and makes the watches through which later
    // changes arrive.
    rebuild();
}

ProblemEditorTabsView::~ProblemEditorTabsView() {
    // Set before anything is torn down, since rebuild and the delayed callbacks check it before
    // they touch the view.
    disposed_ = true;
    // The editor goes first: it withdraws its registrations while the view stands.
    dropEditor();
}

QWidget *ProblemEditorTabsView::moveBackButton() const {
    return moveBack_;
}

QWidget *ProblemEditorTabsView::moveForwardButton() const {
    return moveForward_;
}

QWidget *ProblemEditorTabsView::addButton() const {
    return add_;
}

void ProblemEditorTabsView::setInputs(Inputs inputs) {
    // Rebuilds at once instead of queuing, so the caller must not do this while a provider is
    // notifying.
    inputs_ = std::move(inputs);
    rebuild();
}

void ProblemEditorTabsView::rebuild() {
    if (disposed_)
        return;
    const authoring::MindmapEditorConfig *config =
        consumer_.watch(authoring::mindmapEditorConfigProvider);
    // Until a configuration is there, editing counts as not allowed.
    const bool allowProblemEditing = config && config->allowProblemEditing;
    const auto &mindmap = consumer_.watch(authoring::editMindmapProvider);
    // Both branches are existing lists of the same type, so the reference binds to one of them
    // without a copy. Without a mind map, no problem is marked.
    const authoring::NodeRefList &refs =
        mindmap.hasValue() ? mindmap.value()->history().problemContentNodeRefs : noRefs();
    const auto &value = consumer_.watch(node_content::editContentProvider(inputs_.args));
    if (value.hasValue()) {
        // showContent deletes the placeholder, so the kind must be reset too; otherwise it would
        // still name a view that no longer exists when the value is next pending.
        placeholderKind_ = Placeholder::none;
        showContent(*value.value(), allowProblemEditing, refs);
        return;
    }
    // With no content shown, selectTab and moveSelected do nothing, so a late signal cannot act on
    // problems that are not there.
    shown_.reset();
    dropEditor();
    header_->hide();
    app::showPendingValue(
        value, false, placeholderKind_, Placeholder::error, Placeholder::loading,
        [this] { container_->invalidate(node_content::editContentProvider(inputs_.args)); },
        [this](Placeholder kind, QWidget *view) {
            // The old placeholder goes before its successor is taken over. For loading, the
            // supplied view is dropped in favour of a progress circle; for an error it is used as
            // it comes.
            delete placeholder_;
            if (kind == Placeholder::loading) {
                delete view;
                view = new ui::CircularProgress(32);
            }
            placeholder_ = view;
            placeholderKind_ = kind;
            editorSlot_->addWidget(placeholder_, 0, Qt::AlignHCenter);
        });
}

void ProblemEditorTabsView::showContent(const node_editing::ContentState &content,
                                        bool allowProblemEditing,
                                        const authoring::NodeRefList &refs) {
    delete placeholder_;
    placeholder_ = nullptr;
    // Kept as a copy for the handlers, which need the selected index after this call has ended.
    shown_ = content;
    const int count = int(content.problems.size());
    const int index = content.problemIndex;
    const std::optional<PendingNodeProblemAndFlowFocus> pending =
        effectivePendingProblemFocus(inputs_.pendingFocus, inputs_.active, count, index);

    header_->show();
    const bool movable = allowProblemEditing && count >= 2;
    moveBack_->setVisible(movable);
    moveForward_->setVisible(movable);
    // At the ends one direction is off: of 3 problems, index 0 can only move forward and index 2
    // only back.
    moveBack_->setEnabled(index >= 1);
    moveForward_->setEnabled(index < count - 1);
    help_->setVisible(hasDirtyProblemRef(refs));
    add_->setVisible(allowProblemEditing);
    delete_->setVisible(allowProblemEditing);
    // The last problem cannot be deleted, and the tooltip then says why.
    delete_->setEnabled(count >= 2);
    delete_->tooltip()->setText(count < 2 ? QStringLiteral("至少保留一题")
                                          : QStringLiteral("删除当前题目"));

    syncTabs(content, refs);
    const int selectedTab = selectedProblemTab(index, problemTabCount(count));
    if (tabs_->currentIndex() != selectedTab) {
        // The strip follows the state here. Without the blocker, setting the index would reach
        // selectTab and send the same choice back to the provider as if the user had made it.
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(selectedTab);
    }
    // The clamped tab is passed on, not the raw index, so that the editor shown matches the
    // highlighted tab.
    syncEditor(content, selectedTab, pending);
    acknowledgePendingFocus(pending);
}

void ProblemEditorTabsView::syncTabs(const node_editing::ContentState &content,
                                     const authoring::NodeRefList &refs) {
    const int tabCount = problemTabCount(int(content.problems.size()));
    // The same number of tabs keeps the strip, and only labels and marks are renewed below; a
    // reordering therefore changes texts, not widgets.
    if (!tabs_ || tabs_->count() != tabCount) {
        // Another number of problems: a new strip.
        delete tabs_;
        tabs_ = new ui::Tabs(this);
        tabs_->setObjectName(QStringLiteral("problemTabs"));
        tabs_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        for (int position = 0; position < tabCount; ++position)
            tabs_->addTab(QStringLiteral("题目 ") + QString::number(position + 1),
                          new QWidget(tabs_));
        // Only the strip: the selected problem's editor stands below it.
        tabs_->pages()->hide();
        // Position 1 lies between the header at 0 and the editor's slot, also when a strip is
        // replaced later.
        layout_->insertWidget(1, tabs_);
        // Connected once the tabs are in, so that filling the strip is not taken for the user
        // choosing a tab.
        connect(tabs_, &ui::Tabs::currentChanged, this, [this](int index) { selectTab(index); });
    }
    // Runs over the problems, not the tabs: without problems the single tab keeps the numbered
    // label it was made with.
    for (int position = 0; position < content.problems.size(); ++position) {
        const protocol::Problem &problem = *content.problems[position];
        tabs_->setTabText(position, node_editing::problemTabLabel(problem, position));
        tabs_->setTabMarked(position, detail::_isProblemHasDirtyRef(problem, refs));
    }
}

void ProblemEditorTabsView::syncEditor(
    const node_editing::ContentState &content, int selectedTab,
    const std::optional<PendingNodeProblemAndFlowFocus> &pending) {
    if (content.problems.isEmpty()) {
        // A content state without problems shows its one tab empty.
        dropEditor();
        return;
    }
    // The index is in range: the list is not empty here and the tab was clamped to its size.
    const node_editing::ProblemPtr &problem = content.problems[selectedTab];
    // False when the state's index had to be clamped. The editor then shows a problem the state
    // did not select, and gets no pending focus.
    const bool selected = selectedTab == content.problemIndex;
    ProblemQuillEditorInputs inputs{
        .args = inputs_.args,
        .problem = problem,
        .problemIndex = selectedTab,
        .sessionId = inputs_.sessionId,
        .selected = selected,
        .active = inputs_.active,
        .transaction = inputs_.transaction,
        .onToolbarKey = inputs_.onPrimaryAnchor,
        .onBodyKey = inputs_.onSecondaryAnchor,
        .onFlowDraft = inputs_.onFlowDraft,
        .pendingFocus = selected ? pending : std::nullopt,
        .onPendingFocusConsumed = inputs_.onPendingFocusConsumed,
    };
    // Both must match to keep the widget. A different problem moved into the same position has to
    // get a new editor, and so does the same problem at a new position.
    if (editor_ && editorPosition_ == selectedTab &&
        editor_->key() == problemQuillEditorKey(*problem)) {
        editor_->setInputs(std::move(inputs));
        return;
    }
    // The old editor is gone before the new one is made, so its registrations are withdrawn before
    // the new one can add its own.
    dropEditor();
    editorPosition_ = selectedTab;
    editor_ = new ProblemQuillEditor(std::move(inputs), this);
    editorSlot_->addWidget(editor_);
}

void ProblemEditorTabsView::dropEditor() {
    // Deleted at once, not later, so the pointer and position below never describe an editor that
    // is still winding down. Position -1 matches no tab.
    delete editor_;
    editor_ = nullptr;
    editorPosition_ = -1;
}

void ProblemEditorTabsView::acknowledgePendingFocus(
    const std::optional<PendingNodeProblemAndFlowFocus> &pending) {
    // The sequence alone is not enough: the same focus may lose its flow target, and then it is
    // this view's turn to report it.
    const std::optional<std::pair<int, bool>> key =
        pending ? std::optional(std::pair(pending->sequence, pending->hasFlowFocus()))
                : std::nullopt;
    // Rebuilds are frequent, so one focus is handled once. When none is pending the key becomes
    // empty, and a later focus counts as new even with the same sequence.
    if (acknowledgedKey_ == key)
        return;
    acknowledgedKey_ = key;
    // One with a flow target is the problem editor's to report, once the flow editor closed.
    if (!pending || pending->hasFlowFocus())
        return;
    // The sequence is copied, as the pending focus is only a local of the caller. The callback is
    // read when the frame is done, so it is the one from the latest inputs.
    ui::afterFrame(this, [this, sequence = pending->sequence] {
        if (!disposed_ && inputs_.onPendingFocusConsumed)
            inputs_.onPendingFocusConsumed(sequence);
    });
}

void ProblemEditorTabsView::selectTab(int index) {
    // A strip without a current tab reports a negative index, which selects nothing.
    if (!shown_ || index < 0)
        return;
    container_->notifier(node_content::editContentProvider(inputs_.args)).updateIndex(index);
}

void ProblemEditorTabsView::moveSelected(int step) {
    if (!shown_)
        return;
    // No range check is made here; the header disables the button that would lead past an end.
    // With index 2 and step -1 the call is moveProblem(2, 1).
    const int from = shown_->problemIndex;
    container_->notifier(node_content::editContentProvider(inputs_.args))
        .moveProblem(from, from + step);
}

QCoro::Task<> ProblemEditorTabsView::confirmDeleteCurrentProblem() {
    // The view may be deleted while the dialog is open, so after the wait members are reached only
    // through this pointer, once it has been tested.
    const QPointer<ProblemEditorTabsView> self(this);
    auto asking = app::showAppDialog(this, [](QWidget *window) {
        auto *dialog = new ui::Dialog(window, QStringLiteral("删除当前题目？"),
                                      ui::plainLabel(QStringLiteral("删除后将无法在此处恢复。")));
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
        dialog->addAction(QStringLiteral("删除"), ui::ButtonVariant::destructiveGhost, true);
        return dialog;
    });
    const QVariant answer = co_await std::move(asking);
    // An invalid answer counts as a refusal, like the cancel button's false.
    if (!self || self->disposed_ || !answer.isValid() || !answer.toBool())
        co_return;
    auto &content =
        self->container_->notifier(node_content::editContentProvider(self->inputs_.args));
    // The content is read anew after the answer: it may have changed or gone while the dialog was
    // open, and an index remembered from before could point at another problem.
    const auto &value =
        self->container_->read(node_content::editContentProvider(self->inputs_.args));
    if (!value.hasValue())
        co_return;
    content.removeProblemAt(value.value()->problemIndex);
}

}  // namespace node_editor
