/*
 * Lists the places that cite a node and lets the user jump into the editor for one of them. The
 * constructor resolves the references through the index once and builds one row per resolved
 * place, so the list is a snapshot that later changes don't touch. A press on a row's button
 * closes the dialog first and then opens the editor over the window beneath. The editor's save
 * therefore comes back through a callback that knows only the session's container, and saveEdited
 * passes the node on to the save service read from it.
 */
#include "features/mindmap_editor/widgets/clipboard/recycle_bin/node_ref_conflict_dialog.h"

#include "features/mindmap_editor/widgets/clipboard/clipboard_parts.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/tile_actions.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/node_edit_transaction.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "widgets/shared/app_controls.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mindmap_editor {

namespace {

constexpr int sentenceTitleWidth = 220;
constexpr int placeTitleWidth = 300;

// Width is in pixels of the given font. simplified() folds line breaks and runs of spaces into
// single spaces before the cut, so a title of several lines still fills just one.
QString oneLine(const QString &title, const QFont &font, int width) {
    const QString plain = rich_text::titleDeltaToPlainText(title).simplified();
    return ui::elidedLine(QFontMetrics(font), plain, width);
}

// Parameters are taken by value so that the coroutine frame owns them across the await. The
// container is held weakly until the save starts, so a waiting editor callback does not by itself
// keep a closed session alive.
QCoro::Task<> saveEdited(std::weak_ptr<state::Container> weak,
                         std::shared_ptr<protocol::ServerNode> node,
                         std::shared_ptr<node_editing::NodeEditTransaction> transaction) {
    // The dialog has long gone: the session's own service applies the node.
    const auto container = weak.lock();
    if (!container)
        co_return;
    const auto service = container->read(authoring::mindmapSaveServiceProvider);
    QList<authoring::ChildLinkInfo> links;
    QList<authoring::FlowPtr> drafts;
    // A save may come without a transaction; the service then gets empty lists of links and
    // drafts.
    if (transaction) {
        links = transaction->childLinks();
        drafts = flowDraftsOf(*transaction);
    }
    auto saving =
        service->saveNodeImmediately(std::move(node), std::move(links), std::move(drafts));
    co_await std::move(saving);
}

}  // namespace

NodeRefConflictDialog::NodeRefConflictDialog(QWidget *context, ConstNodePtr node,
                                             QList<authoring::NodeRefPtr> refs,
                                             std::int64_t spectrumId,
                                             node_editing::ConstIndexPtr index)
    : ui::Dialog(context, QString(), new QWidget())
    , node_(std::move(node))
    , refs_(std::move(refs))
    , spectrumId_(spectrumId)
    , index_(std::move(index))
    , list_(new QWidget()) {
    setObjectName(QStringLiteral("NodeRefConflictDialog"));
    // edit() looks the container up again through the dialog itself, so it has to be attached
    // here.
    state::Container::attach(this, state::Container::of(context));
    titleLabel()->hide();
    // Must run before the rows are built: they are made from places_, and refs_ and index_ are
    // already set by the initialiser list.
    places_ = _buildRefInfoList();

    auto *header = new ui::Header(QStringLiteral("无法删除节点"));
    header->addLeading(
        new app::FBackButton(app::FBackButton::Options{.onPress = [this] { done(); }}));
    // A null node is tolerated here and leaves the quoted title empty.
    auto *sentence =
        ui::plainLabel(QStringLiteral("节点「") +
                       oneLine(node_ ? node_->title : QString(), font(), sentenceTitleWidth) +
                       QStringLiteral("」正在被以下位置引用，请先移除引用后再删除："));
    sentence->setWordWrap(true);

    auto *rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    for (const NodeRefInfo &place : places_) {
        auto *row = new QWidget();
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(mutedIcon(ui::IconKind::link, 16));
        auto *texts = new QVBoxLayout();
        texts->setSpacing(0);
        auto *title = ui::plainLabel(oneLine(place.node->title, font(), placeTitleWidth));
        const auto &problems = place.node->problems;
        // The index is checked against both ends of the list and the entry against null before the
        // name is read. Failing any of these counts as having no name, and the row falls back to a
        // number counted from one: problemIndex 0 shows "题目 1".
        const QString name = place.problemIndex >= 0 && place.problemIndex < problems.size() &&
                                     problems[place.problemIndex]
                                 ? problems[place.problemIndex]->name.value_or(QString())
                                 : QString();
        texts->addWidget(title);
        texts->addWidget(mutedLabel(
            name.isEmpty() ? QStringLiteral("题目 %1").arg(place.problemIndex + 1) : name));
        layout->addLayout(texts, 1);
        auto *edit = new ui::IconButton(ui::IconKind::edit, ui::ButtonVariant::ghost);
        new ui::Tooltip(edit, QStringLiteral("编辑"));
        edit->setAccessibleName(QStringLiteral("编辑"));
        // The lambda copies place, since the loop's reference ends with the constructor. Writing
        // this->edit is needed because the local button hides the method of the same name.
        connect(edit, &QAbstractButton::clicked, this, [this, place] { this->edit(place); });
        editButtons_.append(edit);
        layout->addWidget(edit);
        rows->addWidget(row);
    }
    // Keeps a short list at the top instead of spreading its rows over the height.
    rows->addStretch(1);
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list_);
    scroll->setMaximumHeight(maxListHeight);

    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(header);
    column->addWidget(sentence);
    column->addWidget(scroll);
    addAction(QStringLiteral("知道了"), ui::ButtonVariant::primary, true);
}

// The lookup goes by the id of the citing content, not of the reference. Null references and ids
// the index doesn't know are skipped, so the result can be shorter than refs_: three references,
// one null and one unknown, give one row. Two references from the same parent give two rows.
// Without an index the list is empty.
QList<NodeRefInfo> NodeRefConflictDialog::_buildRefInfoList() const {
    QList<NodeRefInfo> places;
    if (!index_)
        return places;
    for (const authoring::NodeRefPtr &ref : refs_) {
        if (!ref)
            continue;
        const auto found = index_->getNodeAndProblemIndexByContentId(ref->refParentId);
        if (found)
            places.append({found->first, found->second});
    }
    return places;
}

// Container, window and editor arguments are all gathered before done(), so nothing after the
// close reads the dialog or the place again.
void NodeRefConflictDialog::edit(const NodeRefInfo &place) {
    const std::shared_ptr<state::Container> container = state::Container::of(this);
    // The window under the dialog, not the dialog's own, because the editor has to outlast it.
    // Without a parent the dialog just closes.
    QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    const auto args = authoring::buildMindmapContentInitArgs(
        *container, index_, spectrumId_,
        {.initialProblemIndex = place.problemIndex, .nodeIn = place.node});
    done();
    if (!window)
        return;
    const std::weak_ptr<state::Container> weak = container;
    const node_content::NodeSaveCallback onSave =
        [weak](std::shared_ptr<protocol::ServerNode> saved,
               std::shared_ptr<node_editing::NodeEditTransaction> transaction) {
            return saveEdited(weak, std::move(saved), std::move(transaction));
        };
    runTileAction(window, "NodeRefConflictDialog.edit",
                  openNodeEditorFrom(window, container, args, onSave));
}

QCoro::Task<> showNodeRefConflictDialog(QList<authoring::NodeRefPtr> refs, QWidget *context,
                                        node_editing::ConstIndexPtr index, std::int64_t spectrumId,
                                        ConstNodePtr node) {
    // Node, references and index are moved into the dialog, which needs them for as long as its
    // edit buttons can be pressed.
    auto *dialog = new NodeRefConflictDialog(context, std::move(node), std::move(refs), spectrumId,
                                             std::move(index));
    dialog->open();
    co_await ui::Overlay::result(dialog);
}

}  // namespace mindmap_editor
