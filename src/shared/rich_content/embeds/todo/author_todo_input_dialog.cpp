/*
 * Lets an author write or edit a to-do mark and manage the types a mark can have. Three dialogs
 * stack on each other: the input dialog opens the type manager, which opens the create dialog, and
 * each hands a type id back to the one that awaits it. The first two listen to the shared type
 * catalog and rebuild their lists when it changes, so a created or deleted type reaches them
 * through the container. Confirming builds one JSON object, which goes either to the caller's
 * callback (an edited mark) or straight into the controller (a new one). Dialogs can vanish during
 * a co_await, so code after one checks a QPointer first.
 */
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/icons.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/select.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toggles.h"
#include "services/session/crash_reporter.h"
#include "shared/rich_content/embeds/todo/author_todo_embed.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace rich_content {
namespace {

struct ColorPreset {
    const char16_t *name;
    const char *color;
};

// The selected swatch is found by comparing this text with the chosen colour's text, so letter
// case counts: "#4f46e5" would not match "#4F46E5".
constexpr ColorPreset colorPresets[] = {
    {u"靛蓝", "#4F46E5"}, {u"蓝色", "#2563EB"},   {u"天蓝", "#0EA5E9"},   {u"青色", "#14B8A6"},
    {u"翡翠", "#10B981"}, {u"琥珀", "#F59E0B"},   {u"橙色", "#F97316"},   {u"玫瑰", "#F43F5E"},
    {u"粉色", "#EC4899"}, {u"紫罗兰", "#8B5CF6"}, {u"石板灰", "#64748B"}, {u"锌灰", "#71717A"},
};

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with a factor
// of 0.6 ends at 0.3.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The card of a dialog with a fixed width, as tall as its content allows in the window.
void placeCard(ui::Dialog &dialog, int width) {
    QWidget *card = dialog.card();
    // Leaves 16 pixels free on either side: a card of 480 in a window 400 wide shrinks to 368 and
    // starts at x = 16. The inner max keeps a window narrower than 32 from giving a negative
    // width.
    const int shown = std::min(width, std::max(0, dialog.width() - 32));
    // Wrapped text grows taller as the card narrows, so the height is asked for the width actually
    // shown, not for the wanted one.
    const int wanted =
        card->hasHeightForWidth() ? card->heightForWidth(shown) : card->sizeHint().height();
    const int height = std::min(wanted, dialog.height() - 32);
    card->setGeometry((dialog.width() - shown) / 2, (dialog.height() - height) / 2, shown, height);
}

// An action button that runs its own handler instead of closing the dialog.
ui::Button *ownAction(ui::Dialog &dialog, const QString &text, ui::ButtonVariant variant) {
    ui::Button *button = dialog.addAction(text, variant);
    // Removes what the dialog itself connected to the click, which would close it. Connections
    // with the dialog as receiver go too, so the caller must connect its own handler after this
    // call.
    QObject::disconnect(button, &QAbstractButton::clicked, &dialog, nullptr);
    return button;
}

// Runs a dialog's own work; what escapes it is reported as an uncaught failure.
void runGuarded(QObject *owner, QCoro::Task<> task) {
    // The task is moved into the coroutine's own frame as a parameter, so it stays alive after
    // runGuarded returns, for as long as the work is suspended.
    auto run = [](QCoro::Task<> work) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
            app::CrashReporter::recordError(std::current_exception());
        }
    };
    QCoro::connect(run(std::move(task)), owner, [] {});
}

std::shared_ptr<state::Container> containerOf(QWidget *context) {
    return state::Container::of(context);
}

// The node's data may be the payload's text or an object already parsed. Other kinds, and text
// that is not a JSON object, give none, and the edit dialog then doesn't open.
std::optional<Json> payloadOf(const rich_text::EmbedNode &node) {
    const Json &data = node.value().data;
    if (data.is_string())
        return AuthorTodoEmbed::fromPayload(QString::fromStdString(data.get<std::string>()))
            .todoData();
    if (data.is_object())
        return data;
    return std::nullopt;
}

// Whether the document holds the mark with this id at the offset.
bool holdsMarkAt(const delta::Delta &document, qsizetype offset, const QString &id) {
    // The offset was noted before the dialog opened and the document may have shrunk since, so the
    // range is checked before the leaf is looked up.
    if (offset < 0 || offset >= document.length())
        return false;
    const delta::Delta::Leaf leaf = document.leafAt(offset);
    if (!leaf.op || !leaf.op->isEmbed())
        return false;
    const std::optional<AuthorTodoData> mark = readAuthorTodoInsert(leaf.op->embed.get());
    return mark && mark->id == id.trimmed();
}

// A missing key and a value without a text form both come back as an empty string, so callers
// can't tell them from text that is really empty.
QString textOf(const Json &object, const char *key) {
    const auto found = object.find(key);
    return found == object.end() ? QString() : todoTextForm(*found).value_or(QString());
}

}  // namespace

QIcon todoTypeListIcon(const AuthorTodoTypeOption &type) {
    const QColor color = colorForTodoTypeHex(type.colorHex);
    // Drawn at twice the size, 60 by 32 pixels for a 30 by 16 icon, so it stays sharp on dense
    // screens. With the device pixel ratio set to 2, the coordinates below remain those of the 30
    // by 16 icon.
    QPixmap pixmap(QSize(30, 16) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 3, 10, 10));
    ui::paintIcon(painter, iconDataForTodoTypeKey(type.iconKey), QRectF(14, 0, 16, 16), color);
    // Painting ends before the pixmap is copied into the icon, because a pixmap shares its data
    // with its copies.
    painter.end();
    return QIcon(pixmap);
}

// ---- Entry points ------------------------------------------------------------------------

QCoro::Task<> showTodoInputDialog(QWidget *context, rich_text::Controller *controller,
                                  TodoDialogOptions options) {
    std::shared_ptr<state::Container> container = containerOf(context);
    // The builder carries its own container pointer and options, so it does not lean on this
    // coroutine's parameters. The captured options are const inside the lambda, and the dialog
    // therefore gets a copy.
    const auto build = [container, controller,
                        options = std::move(options)](QWidget *window) -> ui::Overlay * {
        return new TodoInputDialog(window, container, controller, options);
    };
    // Called outside the co_await expression: GCC 12 destroys temporaries made inside one twice.
    auto shown = app::showAppDialog(context, build);
    co_await std::move(shown);
}

QCoro::Task<> editTodoEmbedDialog(QWidget *context, rich_text::Controller *controller,
                                  const rich_text::EmbedNode *node) {
    // Read the node now: it goes when its mark leaves the document.
    if (!node || !controller)
        co_return;
    const std::optional<Json> initial = payloadOf(*node);
    if (!initial)
        co_return;
    const QString id = textOf(*initial, "id");
    const qsizetype tappedAt = node->offset();
    QPointer<rich_text::Controller> target = controller;
    TodoDialogOptions options;
    options.initialData = *initial;
    // Runs when the dialog is confirmed, possibly long after the tap. It therefore holds a guarded
    // controller, the id and the old offset, but not the node.
    options.onSubmitted = [target, id, tappedAt](const Json &result) {
        if (!target)
            return;
        // Read again at this moment, since the text may have changed while the dialog was open.
        const delta::Delta &document = target->document();
        // A mark pasted twice has one id in two places: the tapped one is changed, and the id
        // serves only when the tapped place no longer holds it.
        std::optional<qsizetype> offset;
        if (holdsMarkAt(document, tappedAt, id))
            offset = tappedAt;
        else
            offset = findTodoOffsetInDelta(document, id);
        // The mark was removed in the meantime: the edit is dropped and no new mark is inserted.
        if (!offset)
            return;
        const auto integer = [&result](const char *key) {
            const auto found = result.find(key);
            return found == result.end() ? 0 : readTodoInteger(*found).value_or(0);
        };
        const auto resolved = result.find("is_resolved");
        // Rebuilds the payload from the six known fields, so other keys of the old payload are not
        // carried over. A creation time that can't be parsed is replaced by the current one.
        const AuthorTodoEmbed embed = AuthorTodoEmbed::fromData(
            textOf(result, "id"), integer("type_id"), textOf(result, "content"),
            resolved != result.end() && readTodoBoolean(*resolved).value_or(false),
            integer("author_id"),
            parseTodoTimestamp(textOf(result, "created_at")).value_or(currentTodoTimestamp()));
        // One embed takes the place of one embed, each of length 1, so the text behind it keeps
        // its offsets. A mark at 8 leaves the caret at 9.
        target->replace(*offset, 1, delta::Delta().insertEmbed(embed.insertValue()),
                        rich_text::TextSelection::collapsed(*offset + 1));
    };
    auto shown = showTodoInputDialog(context, controller, std::move(options));
    co_await std::move(shown);
}

std::shared_ptr<const AuthorTodoEmbedBuilder>
editableAuthorTodoEmbedBuilder(std::weak_ptr<state::Container> container) {
    return std::make_shared<const AuthorTodoEmbedBuilder>(std::move(container),
                                                          &editTodoEmbedDialog);
}

rich_text::Actions authorTodoActions() {
    return {{InsertTodoIntent::intent, [](rich_text::Editor &editor) {
                 // Without options the dialog opens in its inserting form, and its confirm button
                 // writes straight into this editor's controller.
                 QCoro::connect(showTodoInputDialog(&editor, editor.controller()), &editor, [] {});
             }}};
}

// ---- The to-do dialog --------------------------------------------------------------------

TodoInputDialog::TodoInputDialog(QWidget *window, std::shared_ptr<state::Container> container,
                                 rich_text::Controller *controller, TodoDialogOptions options)
    : ui::Dialog(window,
                 options.initialData ? QStringLiteral("编辑待办事项")
                                     : QStringLiteral("插入待办事项"),
                 new QWidget)
    , container_(std::move(container))
    , controller_(controller)
    , options_(std::move(options)) {
    // An absent mark becomes an empty object, so the lookups below find nothing and the fields
    // keep their defaults; inserting and editing share one path.
    const Json initial = options_.initialData.value_or(Json::object());
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::md);

    content_ = new ui::TextArea(QStringLiteral("待办内容"), 3);
    content_->setPlaceholder(QStringLiteral("请输入待办事项内容"));
    content_->setText(textOf(initial, "content").trimmed());
    column->addWidget(content_);

    if (const auto type = initial.find("type_id"); type != initial.end())
        selectedTypeId_ = readTodoInteger(*type).value_or(0);
    auto *typeRow = new QHBoxLayout;
    typeSelect_ = new ui::Select(QStringLiteral("待办类型"));
    typeSelect_->comboBox()->setPlaceholderText(QStringLiteral("选择待办类型"));
    // `activated` reports only the user's own choice, so the index that refreshTypes sets in code
    // does not come back here as a selection.
    connect(typeSelect_->comboBox(), &QComboBox::activated, this, [this](int index) {
        selectType(typeSelect_->comboBox()->itemData(index).toLongLong());
    });
    typeRow->addWidget(typeSelect_, 1);
    manage_ = new ui::IconButton(ui::IconKind::editNote);
    ui::Tooltip::attach(manage_, QStringLiteral("管理类型"));
    connect(manage_, &QAbstractButton::clicked, this, [this] { runGuarded(this, manageTypes()); });
    typeRow->addWidget(manage_, 0, Qt::AlignBottom);
    column->addLayout(typeRow);

    // A new mark has no resolved state to choose, so the box exists only while editing and
    // result() tests the pointer before it reads it.
    if (isEditing()) {
        resolved_ = new ui::CheckBox(QStringLiteral("已解决"));
        if (const auto flag = initial.find("is_resolved"); flag != initial.end())
            resolved_->setChecked(readTodoBoolean(*flag).value_or(false));
        column->addWidget(resolved_);
    }

    addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
    // Made through ownAction so that confirm can refuse empty content and leave the dialog open.
    confirm_ = ownAction(*this, isEditing() ? QStringLiteral("更新") : QStringLiteral("插入"),
                         ui::ButtonVariant::primary);
    connect(confirm_, &QAbstractButton::clicked, this, &TodoInputDialog::confirm);

    // The listener covers later changes of the catalog; the direct call after it fills the list
    // for the first time, once the selected type has been read.
    catalog_ = container_->listen(authorTodoTypeCatalogProvider,
                                  [this](const auto *, const auto &) { refreshTypes(); });
    refreshTypes();
}

void TodoInputDialog::layoutContent() {
    placeCard(*this, cardWidth);
}

void TodoInputDialog::selectType(std::int64_t id) {
    selectedTypeId_ = id;
    refreshTypes();
}

void TodoInputDialog::refreshTypes() {
    const auto &catalog = container_->read(authorTodoTypeCatalogProvider);
    const AuthorTodoTypes types = authorTodoTypesOf(catalog);
    // A type deleted meanwhile: the selection falls back to the default once the list is known.
    // Not while it reloads: a type just created is missing from the list it had before.
    if (catalog.hasValue() && !catalog.isLoading() &&
        std::none_of(types.begin(), types.end(), [this](const AuthorTodoTypeOption &type) {
            return type.id == selectedTypeId_;
        }))
        selectedTypeId_ = 0;
    QComboBox *combo = typeSelect_->comboBox();
    // Clearing and refilling moves the combo box's current index several times; the blocker keeps
    // these steps from being signalled as changes.
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const AuthorTodoTypeOption &type : types) {
        // The id is stored as qlonglong and looked up as qlonglong below; both sides must use the
        // same type for findData to compare like with like.
        combo->addItem(todoTypeListIcon(type), type.name, QVariant::fromValue<qlonglong>(type.id));
    }
    // What is shown may differ from what is selected. If a new type 7 is chosen while the catalog
    // still reloads, the box shows the type that id 7 resolves to for now, but selectedTypeId_
    // stays 7 and the next refresh can find it.
    const std::int64_t shown = resolveAuthorTodoTypeById(types, selectedTypeId_).id;
    combo->setCurrentIndex(combo->findData(QVariant::fromValue<qlonglong>(shown)));
}

// Waits for the manager and takes over the type picked or created there. Closing the manager
// without a choice leaves the selection alone, and the guarded pointer covers this dialog being
// destroyed during the wait.
QCoro::Task<> TodoInputDialog::manageTypes() {
    QPointer<TodoInputDialog> self = this;
    auto shown = showTodoTypeManagerDialog(this, selectedTypeId_);
    const std::optional<std::int64_t> chosen = co_await std::move(shown);
    if (self && chosen)
        self->selectType(*chosen);
}

// Builds the mark from the form and carries id, author and creation time over from the initial
// data, so editing changes neither the owner nor the age of a mark. A missing or null id gets a
// new UUID, and without an author id from either source the author becomes 0.
Json TodoInputDialog::result() const {
    const Json initial = options_.initialData.value_or(Json::object());
    Json result = Json::object();
    if (const auto id = initial.find("id"); id != initial.end() && !id->is_null())
        result["id"] = *id;
    else
        result["id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    result["type_id"] = selectedTypeId_;
    result["content"] = content_->text().trimmed().toStdString();
    result["is_resolved"] = resolved_ && resolved_->isChecked();
    if (const auto author = initial.find("author_id"); author != initial.end())
        result["author_id"] = *author;
    else
        result["author_id"] = currentTodoAuthorHash(*container_).value_or(0);
    if (const auto created = initial.find("created_at"); created != initial.end())
        result["created_at"] = *created;
    else
        result["created_at"] = formatTodoTimestamp(currentTodoTimestamp()).toStdString();
    return result;
}

// Empty content shows a toast and keeps the dialog open. Otherwise the callback takes precedence
// over a direct insert, and with neither a callback nor a controller the dialog merely closes.
void TodoInputDialog::confirm() {
    if (content_->text().trimmed().isEmpty()) {
        app::showPlainToast(this, QStringLiteral("请输入待办内容"));
        return;
    }
    const Json made = result();
    if (options_.onSubmitted) {
        options_.onSubmitted(made);
    } else if (controller_) {
        // result() writes the type id and the resolved flag with their proper types, so these are
        // read directly. The author id and the time may be copied from stored data of another
        // form, hence the tolerant readers with a fallback.
        insertTodoToEditor(
            *controller_, textOf(made, "id"), made["type_id"].get<std::int64_t>(),
            textOf(made, "content"), made["is_resolved"].get<bool>(),
            readTodoInteger(made["author_id"]).value_or(0),
            parseTodoTimestamp(textOf(made, "created_at")).value_or(currentTodoTimestamp()));
    }
    // Copied before closing, so that no member of the dialog is read after done.
    const QPointer<rich_text::Controller> target = controller_;
    done(true);
    // Closing gave the focus back to what opened the dialog: the author goes on typing after
    // the mark.
    rich_text::focusEditorOf(target);
}

// ---- The type manager --------------------------------------------------------------------

namespace {

// One type of the manager: a tap picks it.
class TypeRow : public QWidget {
public:
    // The delete handler is used only for custom types, which get a trash button; a default type
    // offers no way to remove it.
    TypeRow(const AuthorTodoTypeOption &type, bool selected, std::function<void()> onPick,
            std::function<void()> onDelete)
        : type_(type)
        , selected_(selected)
        , onPick_(std::move(onPick)) {
        setCursor(Qt::PointingHandCursor);
        // Asks Qt to repaint the row when the pointer enters or leaves, which the underMouse test
        // in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(10, 6, 6, 6);
        line->setSpacing(10);
        line->addSpacing(20);  // the icon, painted
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        name_ = ui::plainLabel(type.name);
        name_->setFont(ui::withPixelSize(font(), 14));
        kind_ = ui::plainLabel(type.isDefault ? QStringLiteral("默认类型")
                                              : QStringLiteral("自定义类型"));
        kind_->setFont(ui::withPixelSize(font(), 12));
        texts->addWidget(name_);
        texts->addWidget(kind_);
        line->addLayout(texts, 1);
        if (!type.isDefault) {
            auto *remove = new ui::IconButton(ui::IconKind::trash, ui::ButtonVariant::quiet);
            remove->setObjectName(QStringLiteral("deleteType"));
            ui::Tooltip::attach(remove, QStringLiteral("删除"));
            // The button takes its own mouse events, so deleting a type does not pick the row as
            // well.
            connect(remove, &QAbstractButton::clicked, this, std::move(onDelete));
            line->addWidget(remove);
        }
    }
    const AuthorTodoTypeOption &type() const { return type_; }

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        // The label colours are set at paint time, so the labels follow the theme the row has at
        // that moment instead of the one it was built with.
        QPalette palette = name_->palette();
        palette.setColor(QPalette::WindowText, theme.foreground);
        name_->setPalette(palette);
        palette.setColor(QPalette::WindowText, theme.mutedForeground);
        kind_->setPalette(palette);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (selected_ || underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(selected_ ? theme.secondary : withAlpha(theme.accent, 0.6));
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        ui::paintIcon(painter, iconDataForTodoTypeKey(type_.iconKey),
                      QRectF(10, (height() - 20) / 2.0, 20, 20),
                      colorForTodoTypeHex(type_.colorHex));
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // The release counts only while the pointer is still over the row, so dragging off it
        // cancels the pick.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onPick_();
    }

private:
    AuthorTodoTypeOption type_;
    bool selected_;
    std::function<void()> onPick_;
    QLabel *name_;
    QLabel *kind_;
};

}  // namespace

TodoTypeManagerDialog::TodoTypeManagerDialog(QWidget *window,
                                             std::shared_ptr<state::Container> container,
                                             std::int64_t selectedTypeId)
    : ui::Dialog(window, QStringLiteral("管理待办类型"), new QWidget)
    , container_(std::move(container))
    , selectedTypeId_(selectedTypeId) {
    // The body keeps one size however many types there are; the list scrolls inside it.
    body()->setFixedSize(bodyWidth, bodyHeight);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    rows_ = new QWidget;
    auto *list = new QVBoxLayout(rows_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    scroll->setWidget(rows_);
    column->addWidget(scroll);

    addAction(QStringLiteral("关闭"), ui::ButtonVariant::outline);
    add_ = ownAction(*this, QStringLiteral("新增类型"), ui::ButtonVariant::primary);
    connect(add_, &QAbstractButton::clicked, this, [this] { runGuarded(this, createType()); });

    catalog_ = container_->listen(authorTodoTypeCatalogProvider,
                                  [this](const auto *, const auto &) { rebuildRows(); });
    rebuildRows();
}

void TodoTypeManagerDialog::layoutContent() {
    placeCard(*this, bodyWidth + 2 * ui::space::xxl);
}

void TodoTypeManagerDialog::rebuildRows() {
    auto *list = static_cast<QVBoxLayout *>(rows_->layout());
    while (QLayoutItem *item = list->takeAt(0)) {
        // takeAt hands over the layout item but not its widget. The widget is deleted later
        // because the rebuild can start from a click inside that very row. The trailing stretch
        // has no widget, hence the test.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const AuthorTodoTypes types =
        authorTodoTypesOf(container_->read(authorTodoTypeCatalogProvider));
    if (types.empty()) {
        list->addWidget(ui::plainLabel(QStringLiteral("暂无类型")), 1, Qt::AlignCenter);
        return;
    }
    for (const AuthorTodoTypeOption &type : types) {
        // Copied for the two handlers, since `type` refers into a list that ends with this call.
        const std::int64_t id = type.id;
        // Picking a row closes the manager with the row's id as its result. Deleting leaves it
        // open, and a change of the catalog then rebuilds the rows through the listener.
        auto *row = new TypeRow(
            type, id == selectedTypeId_, [this, id] { done(QVariant::fromValue<qlonglong>(id)); },
            [this, id] { runGuarded(this, deleteAuthorTodoType(id, container_)); });
        list->addWidget(row);
    }
    list->addStretch(1);
}

QCoro::Task<> TodoTypeManagerDialog::createType() {
    QPointer<TodoTypeManagerDialog> self = this;
    auto shown = showCreateTodoTypeDialog(this);
    // Cancelling the create dialog gives none, and the manager then stays open with its list.
    const std::optional<std::int64_t> created = co_await std::move(shown);
    // Closed after this coroutine has ended: closing resumes whoever awaits the manager.
    if (self && created)
        QTimer::singleShot(0, self.data(), [self, id = *created] {
            // Tested again because the manager may have been closed or destroyed between queueing
            // this call and running it; finishing it a second time is avoided.
            if (self && !self->isFinished())
                self->done(QVariant::fromValue<qlonglong>(id));
        });
}

QCoro::Task<std::optional<std::int64_t>> showTodoTypeManagerDialog(QWidget *context,
                                                                   std::int64_t selectedTypeId) {
    std::shared_ptr<state::Container> container = containerOf(context);
    const app::DialogBuilder build = [container, selectedTypeId](QWidget *window) {
        return new TodoTypeManagerDialog(window, container, selectedTypeId);
    };
    auto shown = app::showAppDialog(context, build);
    const QVariant result = co_await std::move(shown);
    // An invalid variant means that no type was chosen. Id 0 makes a valid variant, so type 0 can
    // still be handed back.
    if (!result.isValid())
        co_return std::nullopt;
    co_return std::optional<std::int64_t>(result.toLongLong());
}

// ---- The create dialog -------------------------------------------------------------------

TodoTypePreviewBadge::TodoTypePreviewBadge(QWidget *parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TodoTypePreviewBadge::setType(const QString &name, const QString &iconKey,
                                   const QColor &color) {
    name_ = name;
    iconKey_ = iconKey;
    color_ = color;
    update();
}

QSize TodoTypePreviewBadge::sizeHint() const {
    // The 20 covers the margins of 10 above and below the content, and the 18-pixel icon sets the
    // least height: a font 16 high gives 38, one 21 high gives 41.
    return {240, 20 + std::max(18, QFontMetrics(ui::withPixelSize(font(), 14)).height())};
}

QSize TodoTypePreviewBadge::minimumSizeHint() const {
    return {120, sizeHint().height()};
}

void TodoTypePreviewBadge::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withAlpha(color_, 0.2), 1));
    painter.setBrush(withAlpha(color_, 0.08));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const QRectF inner = QRectF(rect()).adjusted(14, 10, -14, -10);
    ui::paintIcon(painter, iconDataForTodoTypeKey(iconKey_),
                  QRectF(inner.left(), inner.center().y() - 9, 18, 18), color_);

    const QFont tagFont = ui::withPixelSize(font(), 11);
    const QString tag = QStringLiteral("未完成");
    const QFontMetricsF tagMetrics(tagFont);
    // Laid out from the right edge with 6 pixels of padding on either side of the text. In a badge
    // 240 wide the inner area ends at 226, so a tag text 33 wide gives a box from 181 to 226.
    const QRectF tagBox(inner.right() - tagMetrics.horizontalAdvance(tag) - 12,
                        inner.center().y() - (tagMetrics.height() + 4) / 2,
                        tagMetrics.horizontalAdvance(tag) + 12, tagMetrics.height() + 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(color_, 0.12));
    painter.drawRoundedRect(tagBox, 4, 4);
    painter.setFont(tagFont);
    painter.setPen(withAlpha(color_, 0.7));
    painter.drawText(tagBox, Qt::AlignCenter, tag);

    QFont nameFont = ui::withPixelSize(font(), 14);
    nameFont.setWeight(QFont::Medium);
    painter.setFont(nameFont);
    painter.setPen(color_);
    // The name gets what is left between the icon and the tag: it starts 26 in, for the 18-pixel
    // icon and a gap of 8, and stops 8 before the tag. With the tag at 181 and the inner left edge
    // at 14, that leaves 133, and longer names are elided.
    const QRectF nameBox(inner.left() + 26, inner.top(), tagBox.left() - 8 - inner.left() - 26,
                         inner.height());
    painter.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(nameFont).elidedText(name_, Qt::ElideRight, nameBox.width()));
}

TodoColorSwatch::TodoColorSwatch(const QString &name, const QString &colorHex, QWidget *parent)
    : QWidget(parent)
    , colorHex_(colorHex)
    , color_(colorForTodoTypeHex(colorHex))
    , animation_(new QVariantAnimation(this)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name);
    ui::Tooltip::attach(this, name);
    animation_->setDuration(150);
    // mark_ runs from 0 to 1 and sets the strength of the ring, the glow and the inner outline
    // together.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        mark_ = value.toDouble();
        update();
    });
}

void TodoColorSwatch::setSelected(bool selected, bool animate) {
    // The dialog's refresh calls this on each swatch, even for a typed letter; returning here
    // keeps a running animation from starting over.
    if (selected == selected_)
        return;
    selected_ = selected;
    // Stopped before mark_ is set directly, or a running animation would overwrite it with its
    // next value.
    animation_->stop();
    if (!animate) {
        mark_ = selected ? 1 : 0;
        update();
        return;
    }
    // Starts from the present strength, so a swatch deselected at 0.4 fades from 0.4 to 0 without
    // jumping to full first.
    animation_->setStartValue(mark_);
    animation_->setEndValue(selected ? 1.0 : 0.0);
    animation_->start();
}

QSize TodoColorSwatch::sizeHint() const {
    // Room around the square for the ring and its glow.
    return {side + 8, side + 8};
}

void TodoColorSwatch::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    if (mark_ > 0) {
        // The glow, then the 2-pixel ring outside the square.
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(color_, 0.3 * mark_));
        painter.drawRoundedRect(square.adjusted(-3, -3, 3, 3), 9, 9);
        painter.setPen(QPen(withAlpha(color_, mark_), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(square.adjusted(-1, -1, 1, 1), 7, 7);
    }
    // Drawn after the glow, which is a filled shape reaching under the whole square, and before
    // the inner outline, which the square would otherwise cover.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawRoundedRect(square, 6, 6);
    if (mark_ > 0) {
        painter.setPen(QPen(withAlpha(ui::themeOf(this).background, mark_), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(square.adjusted(3, 3, -3, -3), 4, 4);
    }
}

void TodoColorSwatch::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

// Fields, swatches and buttons are created before the closing refresh, because refresh reads or
// updates the name, the icon box, the preview and the swatches in one go.
CreateTodoTypeDialog::CreateTodoTypeDialog(QWidget *window,
                                           std::shared_ptr<state::Container> container)
    : ui::Dialog(window, QStringLiteral("新增待办类型"), new QWidget)
    , container_(std::move(container)) {
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::md);

    preview_ = new TodoTypePreviewBadge;
    column->addWidget(preview_);

    name_ = new ui::TextField(QStringLiteral("类型名称"));
    name_->setPlaceholder(QStringLiteral("例如：排版优化"));
    connect(name_, &ui::TextField::textChanged, this, &CreateTodoTypeDialog::refresh);
    column->addWidget(name_);

    icon_ = new ui::Select(QStringLiteral("图标"));
    icon_->comboBox()->setPlaceholderText(QStringLiteral("选择图标"));
    connect(icon_->comboBox(), &QComboBox::activated, this, [this](int index) {
        iconKey_ = icon_->comboBox()->itemData(index).toString();
        refresh();
    });
    column->addWidget(icon_);

    auto *caption = ui::plainLabel(QStringLiteral("主色调"));
    QFont captionFont = ui::withPixelSize(caption->font(), 13);
    captionFont.setWeight(QFont::Medium);
    caption->setFont(captionFont);
    column->addWidget(caption);
    auto *palette = new QWidget;
    // The swatches' own margins add to the gap of 8 between the squares.
    auto *flow = new ui::FlowLayout(palette, 0);
    for (const ColorPreset &preset : colorPresets) {
        auto *swatch =
            new TodoColorSwatch(QString::fromUtf16(preset.name), QString::fromLatin1(preset.color));
        connect(swatch, &TodoColorSwatch::clicked, this, [this, swatch] {
            colorHex_ = swatch->colorHex();
            refresh();
        });
        swatches_.append(swatch);
        flow->addWidget(swatch);
    }
    column->addWidget(palette);

    cancel_ = addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
    save_ = ownAction(*this, QStringLiteral("保存"), ui::ButtonVariant::primary);
    connect(save_, &QAbstractButton::clicked, this, [this] { runGuarded(this, save()); });
    // Sets the first selection without animation; the refresh that follows finds the swatches
    // already right and starts none.
    for (TodoColorSwatch *swatch : swatches_)
        swatch->setSelected(swatch->colorHex() == colorHex_, false);
    refresh();
}

void CreateTodoTypeDialog::layoutContent() {
    placeCard(*this, cardWidth);
}

// Brings the preview, the icon list and the swatches in line with the chosen name, icon and
// colour. The icon list is filled anew because its pictures are tinted with the colour, so the
// chosen key has to be selected again afterwards.
void CreateTodoTypeDialog::refresh() {
    const QColor color = colorForTodoTypeHex(colorHex_);
    const QString name = name_->text();
    preview_->setType(name.isEmpty() ? QStringLiteral("预览效果") : name, iconKey_, color);
    QComboBox *combo = icon_->comboBox();
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const QString &key : todoTypeIconKeys())
        combo->addItem(ui::makeIcon(iconDataForTodoTypeKey(key), color), key, key);
    // An icon key that is not in the list gives index -1, which leaves the box without a choice
    // and shows its placeholder.
    combo->setCurrentIndex(combo->findData(iconKey_));
    for (TodoColorSwatch *swatch : swatches_)
        swatch->setSelected(swatch->colorHex() == colorHex_);
}

// Locks the dialog while a type is being stored and unlocks it afterwards; saving_ also stops a
// second save that starts without the button.
void CreateTodoTypeDialog::setSaving(bool saving) {
    saving_ = saving;
    save_->setText(saving ? QStringLiteral("保存中...") : QStringLiteral("保存"));
    save_->setEnabled(!saving);
    cancel_->setEnabled(!saving);
    // Nor do Escape and a click outside close it meanwhile.
    setDismissible(!saving);
}

// Checks the name, locks the dialog, stores the type and closes with the new id. On failure the
// dialog stays open and usable again with its input kept, and the error goes on to runGuarded.
QCoro::Task<> CreateTodoTypeDialog::save() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        app::showPlainToast(this, QStringLiteral("请输入类型名称"));
        co_return;
    }
    if (saving_)
        co_return;
    // Taken before the wait: after it only `self` may be used, since the dialog, and `this` with
    // it, can be gone.
    QPointer<CreateTodoTypeDialog> self = this;
    setSaving(true);
    std::optional<AuthorTodoTypeOption> created;
    std::exception_ptr failure;
    try {
        auto creating = createAuthorTodoType(container_, name, iconKey_, colorHex_);
        created = co_await std::move(creating);
    } catch (...) {
        // Held back instead of leaving at once, so that the dialog is unlocked before the failure
        // is passed on.
        failure = std::current_exception();
    }
    if (self) {
        self->setSaving(false);
        // Closed after this coroutine has ended: closing resumes whoever awaits the dialog.
        if (created)
            QTimer::singleShot(0, self.data(), [self, id = created->id] {
                // The dialog may have been closed by other means before the timer fires, so both
                // its existence and its state are checked again.
                if (self && !self->isFinished())
                    self->done(QVariant::fromValue<qlonglong>(id));
            });
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::optional<std::int64_t>> showCreateTodoTypeDialog(QWidget *context) {
    std::shared_ptr<state::Container> container = containerOf(context);
    const app::DialogBuilder build = [container](QWidget *window) {
        return new CreateTodoTypeDialog(window, container);
    };
    auto shown = app::showAppDialog(context, build);
    const QVariant result = co_await std::move(shown);
    // No valid result means the dialog was left without storing a type, and the manager then keeps
    // waiting for a choice.
    if (!result.isValid())
        co_return std::nullopt;
    co_return std::optional<std::int64_t>(result.toLongLong());
}

}  // namespace rich_content
