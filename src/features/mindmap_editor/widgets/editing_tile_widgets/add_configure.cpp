/*
 * Builds the content that adds a node to the map: an optional order picker, a help button, two
 * tiles for new nodes and, given a paste callback, a tile for the paste board. AddConfigureView
 * keeps the chosen position, and AddNodeTileGroup reads it through a callback when it needs it.
 * The new-node tiles run createNode, which opens the node editor and hands its saves to
 * saveCreatedNode. The paste tile awaits a picker dialog, passes the node on and then pops back to
 * the edit page. Tiles are held as QPointer there, since they can be destroyed during an await.
 */
#include "features/mindmap_editor/widgets/editing_tile_widgets/add_configure.h"

#include "features/mindmap_editor/widgets/editing_tile_widgets/node_edit_tiles.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/tile_actions.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/pressable.h"
#include "lib/ui/select.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "shared/mindmap/views/node_label.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace mindmap_editor {
namespace {

const QString helpTitle = QStringLiteral("什么是\"题型节点\"与\"精讲节点\"？");
const QString helpText =
    QStringLiteral("\"题型节点\"用于组织具体的题目和解答，打开后可编辑题干、答案和逻辑脉络；\n\n"
                   "\"精讲节点\"用于归纳知识点和方法论，只包含一篇富文本正文，不包含具体题目。");

// Runs as the editor's save callback. Every parameter is taken by value, so the coroutine frame
// keeps the container, the node and the transaction alive until the save ends;
// saveNewNodeFromEditor gets the transaction by dereferencing that shared pointer.
QCoro::Task<> saveCreatedNode(std::shared_ptr<state::Container> container, int position,
                              AddNodeSaveAction onSave, std::shared_ptr<protocol::ServerNode> node,
                              std::shared_ptr<node_editing::NodeEditTransaction> transaction) {
    const auto service = container->read(authoring::mindmapSaveServiceProvider);
    // Captures the service by value, so the step does not depend on the sheet that started the
    // edit.
    const std::function<QCoro::Task<>()> afterSave = [service] { return service->saveLocal(true); };
    auto &notifier = container->notifier(authoring::editMindmapProvider);
    auto task =
        saveNewNodeFromEditor(notifier, std::move(node), position, onSave, afterSave, *transaction);
    co_await std::move(task);
}

// Opens the node editor on a new node (none: a new problem node) and saves what it gives.
QCoro::Task<> createNode(QPointer<QWidget> group, ConstNodePtr nodeIn, AddNodeSaveAction onSave,
                         int position, std::optional<node_content::NodeEditRequest> request) {
    // The group may already be gone, and a session may not be loaded; either way nothing is
    // opened.
    const auto session = group ? loadedSessionOf(group) : std::nullopt;
    if (!session)
        co_return;
    // A copy of the shared pointer for the save callback, which must work without the widget.
    const std::shared_ptr<state::Container> container = session->container;
    auto args = authoring::buildMindmapContentInitArgs(
        *container, session->index(), session->spectrumId, {.nodeIn = std::move(nodeIn)});
    // The callback holds no widget, only the container, the position and onSave. The position is
    // the number read when the tile was pressed, so a later change in the picker does not move a
    // node already being edited.
    const node_content::NodeSaveCallback save =
        [container, position, onSave](std::shared_ptr<protocol::ServerNode> node,
                                      std::shared_ptr<node_editing::NodeEditTransaction> tx) {
            return saveCreatedNode(container, position, onSave, std::move(node), std::move(tx));
        };
    auto task = openNodeEditorFrom(group, container, std::move(args), save, std::move(request));
    co_await std::move(task);
    // The editor can stay open for long, and the sheet may be destroyed meanwhile; the QPointer is
    // null then and there is nothing left to pop from.
    if (group)
        app::popUntilEditPage(group);
}

// Taking the action by value matters: it is a copy in the coroutine frame, so it can still be
// called if the tile and its action_ are destroyed while the dialog is open.
QCoro::Task<> pasteFromBoard(QPointer<QWidget> tile, PickedNodeAction action) {
    if (!tile)
        co_return;
    auto picking = showPasteBoardPicker(tile);
    const ConstNodePtr node = co_await std::move(picking);
    // No pick leaves the sheet as it is, so the user can choose another tile.
    if (!node)
        co_return;
    // The action finishes before the pages are popped, so the node is handed over while the sheet
    // may still supply its position.
    if (action) {
        auto task = action(node);
        co_await std::move(task);
    }
    if (tile)
        app::popUntilEditPage(tile);
}

// One row of the paste dialog: the node's label; a press picks it.
class PickerRow : public ui::Pressable {
public:
    explicit PickerRow(const ConstNodePtr &node)
        : Pressable(nullptr) {
        auto *label = new mindmap::NodeLabel(node, {}, mindmap::NodeInteractionMode::display);
        // Lets presses fall through the label to the row; otherwise the label would take the mouse
        // events and the row would get no click over its text.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->addWidget(label);
        row->addStretch(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The row has no button text of its own, so assistive tools get the node's title instead.
        setAccessibleName(node->title);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // An idle row paints nothing and shows the dialog's ground; only a highlighted one gets a
        // fill.
        if (!isHighlighted())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintHighlightGround(painter, QRectF(rect()), ui::metrics::radius, ui::themeOf(this));
    }
};

}  // namespace

// ---- PasteTile -----------------------------------------------------------------------------

PasteTile::PasteTile(PickedNodeAction action, QWidget *parent)
    : NodeActionTile(QStringLiteral("从暂存库获取"), ui::IconKind::clipboard, parent)
    , action_(std::move(action)) {
    setTrailing(TileTrailing::chevronRight);
    // Passing `this` makes a QPointer in the coroutine, and action_ is copied along with it.
    connect(this, &QAbstractButton::clicked, this,
            [this] { runTileAction(this, "PasteTile.onPressed", pasteFromBoard(this, action_)); });
}

// ---- AddNodeTileGroup ----------------------------------------------------------------------

AddNodeTileGroup::AddNodeTileGroup(AddNodeSaveAction onSave, AddNodeSaveAction onPaste,
                                   std::function<int()> position,
                                   std::optional<node_content::NodeEditRequest> editRequest,
                                   QWidget *parent)
    : QWidget(parent)
    , problemTile_(new NodeActionTile(QStringLiteral("新增题型节点"), ui::IconKind::edit))
    , sectionTile_(new NodeActionTile(QStringLiteral("新增精讲节点"), ui::IconKind::article)) {
    // The tiles were made without a parent; adding them to this layout gives them to the group,
    // which then deletes them.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    problemTile_->setDot(protocol::ServerNodeKind::problem);
    problemTile_->setTrailing(TileTrailing::arrowRight);
    sectionTile_->setDot(protocol::ServerNodeKind::section);
    sectionTile_->setTrailing(TileTrailing::arrowRight);
    column->addWidget(problemTile_);
    column->addWidget(sectionTile_);
    // position() is called on each press and not here, so the tile uses what the picker holds at
    // that moment. The null node asks for a new problem node.
    connect(problemTile_, &QAbstractButton::clicked, this, [this, onSave, position, editRequest] {
        runTileAction(this, "AddNodeTileGroup.addProblemNode",
                      createNode(this, nullptr, onSave, position(), editRequest));
    });
    // newSectionNode() runs inside the handler, so each press starts from a fresh node with its
    // own id; a node built once here would be shared by repeated adds.
    connect(sectionTile_, &QAbstractButton::clicked, this, [this, onSave, position, editRequest] {
        runTileAction(this, "AddNodeTileGroup.addSectionNode",
                      createNode(this, newSectionNode(), onSave, position(), editRequest));
    });
    // An empty onPaste leaves pasteTile_ null and the group with two tiles.
    if (onPaste) {
        // Wraps the plain callback as the coroutine PasteTile expects. position() is read after
        // the dialog has given a node, not when the tile was pressed.
        pasteTile_ = new PasteTile([onPaste, position](ConstNodePtr node) -> QCoro::Task<> {
            onPaste(std::move(node), position());
            co_return;
        });
        column->addWidget(pasteTile_);
    }
}

// ---- AddConfigureView ----------------------------------------------------------------------

QStringList addPositionLabels(int positionCount) {
    // For a count of 3 this gives "1", "2", "末尾"; for 1 just "末尾"; for 0 or less an empty list.
    QStringList labels;
    for (int i = 0; i < positionCount; ++i)
        labels.append(i + 1 == positionCount ? QStringLiteral("末尾") : QString::number(i + 1));
    return labels;
}

// The id is set here so that the node has its identity before it reaches the editor. The
// introduction is a document with a single newline insert, not an empty string, so it can be read
// as a document.
std::shared_ptr<protocol::ServerNode> newSectionNode() {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = QUuid::createUuid();
    node->kind = protocol::ServerNodeKind::section;
    node->title = QString();
    node->introBody = QStringLiteral(R"([{"insert":"\n"}])");
    return node;
}

// configure_ is declared before position_ and so is initialized first; position_ must read the
// member, because the parameter has been moved from. The position starts at the count, which is
// the last place, and a count of 0 is raised to 1.
AddConfigureView::AddConfigureView(AddConfigure configure, QWidget *parent)
    : QWidget(parent)
    , configure_(std::move(configure))
    , position_(std::max(1, configure_.positionCount)) {
    if (configure_.routeName)
        setObjectName(*configure_.routeName);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(8);
    if (configure_.showOrderPicker) {
        orderPicker_ = new ui::Select();
        QComboBox *combo = orderPicker_->comboBox();
        combo->setPlaceholderText(QStringLiteral("请选择排序，默认为末尾"));
        const QStringList labels = addPositionLabels(position_);
        // The item data is the one-based position, as the last label is not a number: with three
        // places, "末尾" carries 3.
        for (int i = 0; i < labels.size(); ++i)
            combo->addItem(labels[i], i + 1);
        // A combo box selects its first item when it is filled. Clearing that shows the
        // placeholder, and doing so before the connection leaves position_ at the end, as the
        // placeholder promises.
        combo->setCurrentIndex(-1);
        connect(orderPicker_, &ui::Select::currentIndexChanged, this, [this](int index) {
            // Index -1 means no selection and has no item data; toInt() would turn it into
            // position 0.
            if (index >= 0)
                position_ = orderPicker_->comboBox()->itemData(index).toInt();
        });
        column->addWidget(orderPicker_);
    }
    auto *helpRow = new QHBoxLayout();
    helpRow->addStretch(1);
    helpRow->addWidget(new app::QuestionHelpButton(helpTitle, helpText, 18));
    column->addLayout(helpRow);
    // The position callback guards the view with a QPointer, because a paste may ask for the
    // position after the view is destroyed. It then gives the initial position, the last place,
    // and not the user's later choice.
    group_ = new AddNodeTileGroup(
        configure_.onSave, configure_.onPaste,
        [self = QPointer<AddConfigureView>(this), fallback = position_] {
            return self ? self->position_ : fallback;
        },
        configure_.editRequest);
    column->addWidget(group_);
}

// The builder owns its own copy of the configuration and copies it again into the view, so it does
// not rely on the caller's object.
QCoro::Task<> showAddNodeSheet(QWidget *context, AddConfigure configure) {
    auto task = app::showAppSheet(
        [configure = std::move(configure)]() -> QWidget * {
            return new AddConfigureView(configure);
        },
        context, ui::SheetSide::bottom);
    co_await std::move(task);
}

// ---- The paste dialog ----------------------------------------------------------------------

PasteBoardPickerList::PasteBoardPickerList(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { rebuild(); })
    , rows_(new QVBoxLayout()) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(rows_);
    column->addStretch(1);
    rows_->setSpacing(2);
}

void PasteBoardPickerList::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // exchange returns the old flag, so only the first show builds the list; later changes come
    // through the consumer's callback.
    if (!std::exchange(started_, true))
        rebuild();
}

void PasteBoardPickerList::rebuild() {
    const auto &nodes = consumer_.watch(authoring::pasteBoardNodesProvider);
    // An unchanged list keeps its rows. An empty board on the first show also ends here, since
    // shown_ starts empty.
    if (nodes == shown_)
        return;
    shown_ = nodes;
    // takeAt only detaches the layout item, so both the row widget and the item must be deleted by
    // hand.
    while (QLayoutItem *item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ConstNodePtr &node : shown_) {
        auto *row = new PickerRow(node);
        // The row reports the id and not the node, so that the dialog can look the node up afresh
        // when it closes.
        const QUuid id = node->id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { emit picked(id); });
        rows_->addWidget(row);
    }
}

QCoro::Task<ConstNodePtr> showPasteBoardPicker(QWidget *context) {
    // Taken before the await, so that the lookup afterwards does not need the context widget.
    const std::shared_ptr<state::Container> container = state::Container::of(context);
    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout();
    auto *back = new ui::IconButton(ui::IconKind::arrowLeft);
    back->setAccessibleName(QStringLiteral("返回"));
    auto *title = ui::plainLabel(QStringLiteral("暂存库"));
    title->setFont(ui::withPixelSize(title->font(), 18, true));
    header->addWidget(back);
    header->addWidget(title, 1);
    column->addLayout(header);
    auto *list = new PasteBoardPickerList();
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    scroll->setMinimumHeight(240);
    column->addWidget(scroll, 1);
    QPointer<ui::Dialog> dialog = new ui::Dialog(context, QString(), body);
    dialog->setObjectName(QStringLiteral("PasteBoardPickerDialog"));
    // Closes without a value, so the result below is not valid and the picker gives null.
    QObject::connect(back, &QAbstractButton::clicked, dialog, [dialog] { dialog->done(); });
    QObject::connect(list, &PasteBoardPickerList::picked, dialog,
                     [dialog](const QUuid &id) { dialog->done(id); });
    dialog->open();
    const QVariant result = co_await ui::Overlay::result(dialog);
    // Stays null when the dialog gave no id, the container was disposed while it was open, or no
    // map state is loaded. Otherwise the id is resolved against the present state, not the one the
    // rows were built from.
    ConstNodePtr picked;
    if (result.isValid() && !container->disposed())
        if (const auto *state = loadedMindmapState(*container))
            picked = state->nodeById(result.toUuid());
    co_return picked;
}

}  // namespace mindmap_editor
