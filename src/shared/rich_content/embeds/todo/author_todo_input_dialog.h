#pragma once

// The to-do dialog, through which marks are made and edited, with the type manager and the
// dialog that creates a type.

#include "lib/rich_text/editor/editor_config.h"
#include "lib/state/state.h"
#include "lib/ui/overlays.h"
#include "shared/rich_content/embeds/todo/author_todo_embed_builder.h"
#include "shared/rich_content/embeds/todo/author_todo_types.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace rich_text {
class Controller;
class EmbedNode;
}  // namespace rich_text

namespace ui {
class Button;
class CheckBox;
class IconButton;
class Select;
class TextArea;
class TextField;
}  // namespace ui

namespace rich_content {

struct TodoDialogOptions {
    // A payload object to edit; none for a new mark.
    std::optional<Json> initialData;
    // Receives the result object; none: the mark goes into the controller at its selection.
    std::function<void(const Json &result)> onSubmitted;
};

// Opens the to-do dialog on the context's window; done when it closes.
QCoro::Task<> showTodoInputDialog(QWidget *context, rich_text::Controller *controller,
                                  TodoDialogOptions options = {});
// Edits the tapped mark in place: the one at the node's offset, or, when that place no longer
// holds it, the first mark with its id.
QCoro::Task<> editTodoEmbedDialog(QWidget *context, rich_text::Controller *controller,
                                  const rich_text::EmbedNode *node);

// The chips of an editable editor: a tap edits the mark.
std::shared_ptr<const AuthorTodoEmbedBuilder>
editableAuthorTodoEmbedBuilder(std::weak_ptr<state::Container> container);
// What an editor offering marks answers InsertTodoIntent with (installActions): the dialog for
// a new mark at its selection.
rich_text::Actions authorTodoActions();

// A dot in the type's colour and its icon, for lists of types.
QIcon todoTypeListIcon(const AuthorTodoTypeOption &type);

class TodoInputDialog : public ui::Dialog {
    Q_OBJECT

public:
    static constexpr int cardWidth = 400;

    TodoInputDialog(QWidget *window, std::shared_ptr<state::Container> container,
                    rich_text::Controller *controller, TodoDialogOptions options);

    bool isEditing() const { return options_.initialData.has_value(); }
    std::int64_t selectedTypeId() const { return selectedTypeId_; }
    void selectType(std::int64_t id);
    ui::TextArea *contentField() const { return content_; }
    ui::Select *typeSelect() const { return typeSelect_; }
    ui::IconButton *manageButton() const { return manage_; }
    ui::CheckBox *resolvedBox() const { return resolved_; }
    ui::Button *confirmButton() const { return confirm_; }

    // Writes the mark and closes; an empty text shows "请输入待办内容" and keeps it open.
    void confirm();

protected:
    void layoutContent() override;

private:
    void refreshTypes();
    QCoro::Task<> manageTypes();
    Json result() const;

    std::shared_ptr<state::Container> container_;
    QPointer<rich_text::Controller> controller_;  // the editor may close first
    TodoDialogOptions options_;
    std::int64_t selectedTypeId_ = 0;
    state::Subscription catalog_;
    ui::TextArea *content_ = nullptr;
    ui::Select *typeSelect_ = nullptr;
    ui::IconButton *manage_ = nullptr;
    ui::CheckBox *resolved_ = nullptr;
    ui::Button *confirm_ = nullptr;
};

// The author's types, to pick one or delete one; closes with the picked or created type's id.
class TodoTypeManagerDialog : public ui::Dialog {
    Q_OBJECT

public:
    static constexpr int bodyWidth = 440;
    static constexpr int bodyHeight = 360;

    TodoTypeManagerDialog(QWidget *window, std::shared_ptr<state::Container> container,
                          std::int64_t selectedTypeId);
    ui::Button *addButton() const { return add_; }

protected:
    void layoutContent() override;

private:
    void rebuildRows();
    QCoro::Task<> createType();

    std::shared_ptr<state::Container> container_;
    std::int64_t selectedTypeId_;
    state::Subscription catalog_;
    QWidget *rows_ = nullptr;
    ui::Button *add_ = nullptr;
};

QCoro::Task<std::optional<std::int64_t>> showTodoTypeManagerDialog(QWidget *context,
                                                                   std::int64_t selectedTypeId);

// How an open mark of a type reads: the dialog's preview of the type being made.
class TodoTypePreviewBadge : public QWidget {
    Q_OBJECT

public:
    explicit TodoTypePreviewBadge(QWidget *parent = nullptr);
    void setType(const QString &name, const QString &iconKey, const QColor &color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
    QString iconKey_;
    QColor color_;
};

// One preset colour of the create dialog; the chosen one is ringed.
class TodoColorSwatch : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 28;

    TodoColorSwatch(const QString &name, const QString &colorHex, QWidget *parent = nullptr);
    QString colorHex() const { return colorHex_; }
    bool isSelected() const { return selected_; }
    // `animate`: the ring comes and goes over 150 ms.
    void setSelected(bool selected, bool animate = true);
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString colorHex_;
    QColor color_;
    bool selected_ = false;
    double mark_ = 0;  // 0 unmarked … 1 marked
    QVariantAnimation *animation_;
};

// A new type: its name, icon and colour; closes with the new type's id.
class CreateTodoTypeDialog : public ui::Dialog {
    Q_OBJECT

public:
    static constexpr int cardWidth = 400;

    CreateTodoTypeDialog(QWidget *window, std::shared_ptr<state::Container> container);

    ui::TextField *nameField() const { return name_; }
    ui::Select *iconSelect() const { return icon_; }
    TodoTypePreviewBadge *preview() const { return preview_; }
    QList<TodoColorSwatch *> swatches() const { return swatches_; }
    ui::Button *saveButton() const { return save_; }
    ui::Button *cancelButton() const { return cancel_; }
    QString iconKey() const { return iconKey_; }
    QString colorHex() const { return colorHex_; }
    bool isSaving() const { return saving_; }

    // Creates the type and closes with its id; an empty name shows "请输入类型名称".
    QCoro::Task<> save();

protected:
    void layoutContent() override;

private:
    void refresh();
    void setSaving(bool saving);

    std::shared_ptr<state::Container> container_;
    QString iconKey_ = QStringLiteral("checklist");
    QString colorHex_ = QStringLiteral("#4F46E5");
    bool saving_ = false;
    TodoTypePreviewBadge *preview_ = nullptr;
    ui::TextField *name_ = nullptr;
    ui::Select *icon_ = nullptr;
    QList<TodoColorSwatch *> swatches_;
    ui::Button *cancel_ = nullptr;
    ui::Button *save_ = nullptr;
};

QCoro::Task<std::optional<std::int64_t>> showCreateTodoTypeDialog(QWidget *context);

}  // namespace rich_content
