// To-do types and marks against the fake server: the catalog and its reloads, the chips (who
// sees them, what they copy, a tap that edits the tapped copy), the to-do dialog, the type
// manager and the create dialog, and their look.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/select.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "lib/ui/toggles.h"
#include "protocol/client/client.h"
#include "protocol/features/user/user.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "shared/rich_content/embeds/todo/author_todo_embed.h"
#include "shared/rich_content/embeds/todo/author_todo_embed_builder.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/embeds/todo/author_todo_types.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/painted_text.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using delta::Delta;
using rich_content::Json;
using test_support::FakeServer;

// The tests that sign in an author use authorA, and typeJson() puts it on each type it builds.
// authorB stands for somebody else's mark in the chip visibility table.
const QUuid authorA = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000005a1"));
const QUuid authorB = QUuid::fromString(QStringLiteral("6f1c2d3e-4b5a-4c7d-8e9f-a0b1c2d3e4f5"));

// A mark names its author by this integer rather than by the UUID. The braces are dropped because
// the hash is taken over the text, and QUuid's default form would add two characters to it.
std::int64_t hashOf(const QUuid &author) {
    return rich_content::todoAuthorIdHash(author.toString(QUuid::WithoutBraces));
}

// The signed-in user, fixed for the test: an author, a student, or nobody.
class FixedUserState : public app::UserState {
public:
    explicit FixedUserState(std::shared_ptr<protocol::User> user)
        : user_(std::move(user)) {}

protected:
    // The value is data at once, with no loading phase to wait for. A null user is data as well,
    // which is how a test says that nobody is signed in.
    app::UserValue build(state::Ref &) override { return app::UserValue::data(user_); }

private:
    std::shared_ptr<protocol::User> user_;
};

// An empty authorId makes a signed-in user who is not an author. For nobody signed in, a test
// hands start() a null pointer instead.
std::shared_ptr<protocol::User> userWith(std::optional<QUuid> authorId) {
    auto user = std::make_shared<protocol::User>();
    user->id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000aa"));
    user->authorId = authorId;
    return user;
}

QByteArray typeJson(std::optional<std::int64_t> id, const char *name, const char *icon,
                    const char *color) {
    // Goes through the protocol type and its own toJson(), so the fake replies carry the same
    // field names as the protocol and cannot drift from them.
    protocol::UserTodoType type;
    type.id = id;
    type.authorId = authorA;
    type.name = QString::fromUtf8(name);
    type.icon = QString::fromUtf8(icon);
    type.color = QString::fromUtf8(color);
    return QByteArray::fromStdString(type.toJson().dump());
}

// An empty list gives "[]", which is a valid reply with no types in it.
QByteArray listJson(const QList<QByteArray> &items) {
    return "[" + items.join(",") + "]";
}

// Builds a mark in its stored form, which is JSON text nested twice: the payload is dumped to a
// string under "author_todo", and that object is dumped again to a string under "custom". A test
// that wants a field back has to undo both layers, which openEmbed() followed by readTodoObject()
// does.
Json markOf(const char *id, std::int64_t typeId, const char *content, bool resolved,
            std::optional<std::int64_t> authorId) {
    Json payload = Json::object();
    payload["id"] = id;
    payload["type_id"] = typeId;
    payload["content"] = content;
    payload["is_resolved"] = resolved;
    // Without an author the key is left out altogether rather than written as null. The chip table
    // uses this for marks of no known author.
    if (authorId)
        payload["author_id"] = *authorId;
    // A fixed time with milliseconds. The tap test compares this exact string after an edit, so a
    // rewrite or a loss of precision would show.
    payload["created_at"] = "2026-12-01T09:30:00.125Z";
    Json inner = Json::object();
    inner["author_todo"] = payload.dump();
    return Json{{"custom", inner.dump()}};
}

// Runs a dialog's task to its end, keeping its result: the task is owned here, so nothing reads
// it after it is gone.
QCoro::Task<> resultInto(QCoro::Task<std::optional<std::int64_t>> task,
                         std::shared_ptr<std::optional<std::optional<std::int64_t>>> out) {
    *out = co_await std::move(task);
}

class TodoTest : public ::testing::Test {
protected:
    // Has to run before the other helpers, which use the root, window and layout made here. The
    // container is attached to the window because some dialogs are opened with nothing but a
    // widget to start from. A test may call this again once it has reset both window and root.
    void start(std::shared_ptr<protocol::User> user,
               ui::Brightness brightness = ui::Brightness::light) {
        root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                       app::userStateProvider.overrideWith([user] {
                                           // The user is captured by value, so the factory keeps
                                           // it alive and can run long after start() has returned.
                                           return std::make_shared<FixedUserState>(user);
                                       })});
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        layout = new QVBoxLayout(window.get());
        toasts = new ui::ToastLayer(window.get());
        window->resize(900, 700);
        window->show();
    }
    // The widgets go first, while the container they are attached to still works; only then is it
    // disposed. root is null here when a test looped over several windows and cleaned up by
    // itself.
    void TearDown() override {
        window.reset();
        if (root)
            root->dispose();
    }
    // Reading the provider is also what starts a load, so the wait drives it. Both conditions are
    // needed: a list that is being reloaded must not be taken for the new one. It uses EXPECT
    // because ASSERT cannot leave a function that returns a value, so after a timeout it still
    // returns what the provider holds.
    rich_content::AuthorTodoTypes catalog() {
        EXPECT_TRUE(test_support::waitUntil([&] {
            const auto &value = root->read(rich_content::authorTodoTypeCatalogProvider);
            return value.hasValue() && !value.isLoading();
        }));
        return rich_content::authorTodoTypesOf(
            root->read(rich_content::authorTodoTypeCatalogProvider));
    }
    // An editable editor whose chips open their marks.
    void openEditor(Delta document) {
        // The window is passed as the parent, and the editor joins the window through the layout,
        // so window.reset() takes both away. The caret starts at offset 0.
        controller = new rich_text::Controller(
            std::move(document), rich_text::TextSelection::collapsed(0), window.get());
        rich_text::EditorConfig config;
        rich_content::applyQuillEditorWiring(config, rich_content::buildEditableQuillEditorWiring(),
                                             {rich_content::editableAuthorTodoEmbedBuilder(root)});
        editor = new rich_text::Editor(controller, std::move(config));
        layout->addWidget(editor);
        test_support::drainEvents();
        // Grabbing renders the viewport right away, so the chips have been laid out and painted
        // before a test asks chipAt() for their rectangles.
        editor->textEdit()->viewport()->grab();
    }
    // Returns an empty rectangle when there is no embed at the offset, so a check for a width
    // above 0 fails both for a missing mark and for one that takes no room.
    QRectF chipAt(qsizetype offset) const {
        const rich_text::EmbedNode *node = editor->mirror().embedAt(offset);
        return node ? editor->mirror().rectOf(node) : QRectF();
    }
    // Waits for a dialog of type D anywhere below the window, nested dialogs included, and returns
    // null if none comes. Callers check the pointer before using it. With two of the same type
    // open, findChild() would return just one of them.
    template <class D>
    D *openDialog() {
        EXPECT_TRUE(test_support::waitUntil([&] { return window->findChild<D *>() != nullptr; }));
        test_support::drainEvents();
        return window->findChild<D *>();
    }
    QStringList toastTexts() const {
        QStringList texts;
        for (QWidget *toast : toasts->toasts())
            texts << toast->accessibleName();
        return texts;
    }
    // Counts by method name over all requests so far, so a test can tell a second load from the
    // first. The comparison adds 1 or 0.
    int calls(const char *method) const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == QLatin1String(method);
        return count;
    }

    // The order of these members matters. The client's initializer calls server.url(), so the
    // server must be built first, and as members are destroyed in reverse, it also outlives the
    // client.
    FakeServer server;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    // These four belong to the window and are not deleted here. After window.reset() they dangle
    // until start() and openEditor() set them again.
    QVBoxLayout *layout = nullptr;
    ui::ToastLayer *toasts = nullptr;
    rich_text::Controller *controller = nullptr;
    rich_text::Editor *editor = nullptr;
};

// Four types arrive and two stay. Id 0 is dropped like a missing id, since 0 is the id of the
// built-in default. Type 5 has a blank name and no icon or color, so each is filled with a
// fallback. With the default put in front, the list is default, 5, 7.
TEST_F(TodoTest, TheCatalogLeavesOutTypesWithoutAnIdAndFallsBackOnFailure) {
    server.reply(
        "todoType", "getTodoTypes",
        {.body = listJson({typeJson(0, "零", "bug", "#000000"),
                           typeJson(std::nullopt, "无", "bug", "#000000"), typeJson(5, " ", "", ""),
                           typeJson(7, "排版", "bug", "#10B981")})});
    start(userWith(authorA));
    const auto types = catalog();
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0], rich_content::defaultAuthorTodoType());
    EXPECT_EQ(types[1], (rich_content::AuthorTodoTypeOption{5, QStringLiteral("自定义类型"),
                                                            QStringLiteral("checklist"),
                                                            QStringLiteral("#4F46E5"), false}));
    EXPECT_EQ(types[2].name, QStringLiteral("排版"));

    // From here on each load fails, so further reads cannot bring the old list back.
    server.replyAlways("todoType", "getTodoTypes", {.status = 500, .body = "{}"});
    root->invalidate(rich_content::authorTodoTypeCatalogProvider);
    // Unwatched, the catalog loads again at its next read.
    EXPECT_TRUE(test_support::waitUntil([&] {
        root->read(rich_content::authorTodoTypeCatalogProvider);
        // The second request proves that the reload has begun. Without this wait the check below
        // might be met by a list from before the failure.
        return calls("getTodoTypes") == 2;
    }));
    // A failed load ends as a value holding just the default type, not as an error, so there is
    // still a type to pick.
    EXPECT_EQ(catalog(), rich_content::AuthorTodoTypes{rich_content::defaultAuthorTodoType()});
}

// The three list replies are used in the order queued: the first load, the reload after creating,
// and the reload after deleting. With the default counted, the sizes run 2, 3, 2.
TEST_F(TodoTest, CreatingAndDeletingReloadTheCatalog) {
    server.reply("todoType", "getTodoTypes",
                 {.body = listJson({typeJson(7, "排版", "bug", "#10B981")})});
    server.reply("todoType", "getTodoTypes",
                 {.body = listJson({typeJson(7, "排版", "bug", "#10B981"),
                                    typeJson(9, "想法", "idea", "#F59E0B")})});
    server.reply("todoType", "getTodoTypes",
                 {.body = listJson({typeJson(9, "想法", "idea", "#F59E0B")})});
    server.reply("todoType", "createTodoType", {.body = typeJson(9, "想法", "idea", "#F59E0B")});
    server.reply("todoType", "deleteTodoType", {.body = "true"});
    start(userWith(authorA));
    ASSERT_EQ(catalog().size(), 2u);

    const auto created = test_support::awaitTask(rich_content::createAuthorTodoType(
        root, QStringLiteral("想法"), QStringLiteral("idea"), QStringLiteral("#F59E0B")));
    EXPECT_EQ(created.id, 9);
    const QJsonObject body = QJsonDocument::fromJson(server.requests().last().body).object();
    // Taken before the catalog is read again. That read would send getTodoTypes, and the last
    // request would no longer be the create call.
    const QString sent = QString::fromUtf8(server.requests().last().body);
    EXPECT_TRUE(sent.contains(QStringLiteral("想法")) && sent.contains(QStringLiteral("idea")) &&
                sent.contains(QStringLiteral("#F59E0B")))
        << sent.toStdString();
    EXPECT_TRUE(test_support::waitUntil([&] { return catalog().size() == 3u; }));

    test_support::awaitTask(rich_content::deleteAuthorTodoType(7, root));
    EXPECT_TRUE(test_support::waitUntil([&] { return catalog().size() == 2u; }));
    // Index 0 is the default type, so the type that survived the deletion sits at index 1.
    EXPECT_EQ(catalog()[1].id, 9);
}

// A mark shows when the signed-in user is an author and the mark carries either that author's hash
// or none at all. Copying follows the same rule as showing, so each row checks both against one
// flag.
TEST_F(TodoTest, ChipsShowAndCopyOnlyForTheirAuthor) {
    server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
    struct Row {
        const char *name;
        std::shared_ptr<protocol::User> user;
        std::optional<std::int64_t> markAuthor;
        bool shown;
    };
    const Row rows[] = {
        {"own mark", userWith(authorA), hashOf(authorA), true},
        {"mark of no known author", userWith(authorA), std::nullopt, true},
        {"another author's mark", userWith(authorA), hashOf(authorB), false},
        {"a student", userWith(std::nullopt), std::nullopt, false},
        {"nobody signed in", nullptr, hashOf(authorA), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        start(row.user);
        // Each embed takes one position: "a" is at 0, the mark with text at 1 and the empty one at
        // 2.
        openEditor(Delta()
                       .insert(QStringLiteral("a"))
                       .insertEmbed(markOf("m", 0, "看这里", false, row.markAuthor))
                       .insertEmbed(markOf("e", 0, "", false, row.markAuthor))
                       .insert(QStringLiteral("\n")));
        EXPECT_EQ(chipAt(1).width() > 0, row.shown);
        const rich_content::AuthorTodoEmbedBuilder builder(root);
        const auto value = rich_text::openEmbed(markOf("m", 0, "看这里", false, row.markAuthor));
        // A hidden mark copies as an empty string, so its text does not leave with a selection
        // that spans it.
        EXPECT_EQ(builder.toPlainText(value),
                  row.shown ? QStringLiteral("[TODO: 看这里]") : QString());
        // An empty text keeps the brackets and the space after the colon, so the mark still leaves
        // a trace in what is copied.
        EXPECT_EQ(
            builder.toPlainText(rich_text::openEmbed(markOf("e", 0, "", false, row.markAuthor))),
            row.shown ? QStringLiteral("[TODO: ]") : QString());
        // The next row calls start() afresh, so this one is taken down by hand in the order
        // TearDown() uses. Resetting root to null keeps TearDown() from disposing of the last
        // container a second time.
        window.reset();
        root->dispose();
        root.reset();
    }
}

TEST_F(TodoTest, AnEmptyTextIsRefusedAndANewMarkCarriesItsAuthorAndTime) {
    server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
    start(userWith(authorA));
    openEditor(Delta().insert(QStringLiteral("ab\n")));
    controller->updateSelection(rich_text::TextSelection::collapsed(1));
    // A QPointer turns null when the dialog is deleted, which lets the test tell a refused insert,
    // where it stays, from an accepted one.
    QPointer<rich_content::TodoInputDialog> dialog;
    QCoro::connect(rich_content::showTodoInputDialog(editor, controller), window.get(), [] {});
    dialog = openDialog<rich_content::TodoInputDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("插入待办事项"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("插入"));
    // A new mark cannot start out resolved, so the box is absent here. The dialog has one when it
    // edits an existing mark.
    EXPECT_EQ(dialog->resolvedBox(), nullptr);

    // Three spaces count as no text. The refusal leaves one toast, the dialog open and the
    // document without a mark.
    dialog->contentField()->setText(QStringLiteral("   "));
    dialog->confirmButton()->click();
    test_support::drainEvents();
    EXPECT_TRUE(dialog);
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("请输入待办内容")});
    EXPECT_TRUE(rich_content::extractAuthorTodoEntriesFromDelta(controller->document()).empty());

    dialog->contentField()->setText(QStringLiteral("  补充例题  "));
    dialog->confirmButton()->click();
    test_support::drainEvents();
    EXPECT_FALSE(dialog);
    const auto entries = rich_content::extractAuthorTodoEntriesFromDelta(controller->document());
    ASSERT_EQ(entries.size(), 1u);
    // The caret was between "a" and "b", so the mark lands at offset 1. Its text has lost the
    // spaces typed around it.
    EXPECT_EQ(entries[0].offset, 1);
    EXPECT_EQ(entries[0].data.content, QStringLiteral("补充例题"));
    EXPECT_FALSE(entries[0].data.isResolved);
    // A string that is not a UUID would parse to a null one, which has no random version, so this
    // checks the form of the id as well as its kind.
    EXPECT_EQ(QUuid::fromString(entries[0].data.id).version(), QUuid::Random);
    ASSERT_TRUE(entries[0].data.createdAt);
    EXPECT_NE(entries[0].data.createdAt->time.timeSpec(), Qt::UTC);
    // The author's hash is checked in the stored payload itself, unpacked from the embed at offset
    // 1.
    const auto payload = rich_content::readTodoObject(
        rich_text::openEmbed(controller->document().leafAt(1).op->embed.get()).data);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->at("author_id"), hashOf(authorA));
}

// Opened from a toolbar button, which the click gave the keyboard: after "插入" the keyboard is
// back in the editor, the caret after the mark, and the keys typed next follow it.
TEST_F(TodoTest, KeysTypedAfterInsertingFollowTheMark) {
    server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
    start(userWith(authorA));
    openEditor(Delta().insert(QStringLiteral("ab\n")));
    auto *toolbarButton = new QPushButton(QStringLiteral("待办"));
    // Strong focus lets a mouse click move the keyboard to the button, which is the state this
    // test needs before the dialog opens.
    toolbarButton->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(toolbarButton);
    QObject::connect(toolbarButton, &QPushButton::clicked, window.get(), [this, toolbarButton] {
        // The button, not the editor, is passed as the place the dialog is opened from. Returning
        // the keyboard to whatever had it before would therefore end up on the button.
        QCoro::connect(rich_content::showTodoInputDialog(toolbarButton, controller), window.get(),
                       [] {});
    });
    window->activateWindow();
    // QApplication::focusWidget() names a widget only while one of the application's windows is
    // active, so the focus check below depends on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    editor->textEdit()->setFocus();
    controller->updateSelection(rich_text::TextSelection::collapsed(1));
    test_support::drainEvents();
    QTest::mouseClick(toolbarButton, Qt::LeftButton);
    QPointer<rich_content::TodoInputDialog> dialog = openDialog<rich_content::TodoInputDialog>();
    ASSERT_TRUE(dialog);
    dialog->contentField()->setText(QStringLiteral("补充例题"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    test_support::drainEvents();
    ASSERT_FALSE(dialog);

    EXPECT_EQ(QApplication::focusWidget(), editor->textEdit());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cd"));
    test_support::drainEvents();
    const auto entries = rich_content::extractAuthorTodoEntriesFromDelta(controller->document());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].offset, 1);
    // Offsets 0 and 1 hold "a" and the mark, so "c" and "d" fall at 2 and 3 and the caret ends at
    // 4, before "b".
    EXPECT_EQ(controller->document().slice(2, 4).plainText(), QStringLiteral("cd"));
    EXPECT_EQ(controller->selection(), rich_text::TextSelection::collapsed(4));
}

TEST_F(TodoTest, CtrlShiftTOpensTheDialogWhereTheScopeAnswersIt) {
    server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
    start(userWith(authorA));
    openEditor(Delta().insert(QStringLiteral("ab\n")));
    editor->textEdit()->setFocus();
    const auto press = [&] {
        QTest::keyClick(editor->textEdit(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        test_support::drainEvents();
    };
    // Without an answer the keys type nothing and open nothing.
    press();
    EXPECT_EQ(window->findChild<rich_content::TodoInputDialog *>(), nullptr);
    EXPECT_EQ(controller->document().plainText(), QStringLiteral("ab\n"));

    // The actions are installed on the window and the key goes to the text edit inside it, so the
    // shortcut is answered from further up the widget tree.
    rich_text::installActions(window.get(), rich_content::authorTodoActions());
    press();
    auto *dialog = window->findChild<rich_content::TodoInputDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("插入待办事项"));
    dialog->dismiss();
}

TEST_F(TodoTest, ATapEditsTheTappedCopyAndKeepsItsIdentity) {
    // Type 7 was deleted since the marks were written: the dialog falls back to the default.
    server.replyAlways("todoType", "getTodoTypes",
                       {.body = listJson({typeJson(9, "想法", "idea", "#F59E0B")})});
    start(userWith(authorA));
    // Both copies share one id, as after copy and paste, so the id cannot say which was tapped.
    // Only the position can: the copies sit at offsets 1 and 3.
    const Json copy = markOf("dup", 7, "旧的", false, hashOf(authorA));
    openEditor(Delta()
                   .insert(QStringLiteral("a"))
                   .insertEmbed(copy)
                   .insert(QStringLiteral("b"))
                   .insertEmbed(copy)
                   .insert(QStringLiteral("\n")));
    // Waits for the type list before the tap, so the dialog opens with type 9 on offer and type 7
    // known to be gone.
    catalog();
    const QRectF second = chipAt(3);
    ASSERT_GT(second.width(), 0);
    QTest::mouseClick(editor->textEdit()->viewport(), Qt::LeftButton, {},
                      second.center().toPoint());
    auto *dialog = openDialog<rich_content::TodoInputDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("编辑待办事项"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("更新"));
    EXPECT_EQ(dialog->contentField()->text(), QStringLiteral("旧的"));
    EXPECT_EQ(dialog->selectedTypeId(), 0);
    EXPECT_EQ(dialog->typeSelect()->currentText(), QStringLiteral("默认"));
    ASSERT_NE(dialog->resolvedBox(), nullptr);

    dialog->selectType(9);
    dialog->contentField()->setText(QStringLiteral("新的"));
    dialog->resolvedBox()->click();
    dialog->confirmButton()->click();
    test_support::drainEvents();

    const Delta &document = controller->document();
    // Still five positions: "a", mark, "b", mark and the line break. The edit replaced the mark in
    // place and did not add a second one.
    EXPECT_EQ(document.plainText().size(), 5);
    const auto first =
        rich_content::readTodoObject(rich_text::openEmbed(document.leafAt(1).op->embed.get()).data);
    const auto edited =
        rich_content::readTodoObject(rich_text::openEmbed(document.leafAt(3).op->embed.get()).data);
    ASSERT_TRUE(first && edited);
    EXPECT_EQ(first->at("content"), "旧的");
    EXPECT_EQ(edited->at("content"), "新的");
    EXPECT_EQ(edited->at("type_id"), 9);
    EXPECT_EQ(edited->at("is_resolved"), true);
    // Saving changes the text, type and resolved flag. The id, author and creation time are
    // carried over from the old payload, the time character for character.
    EXPECT_EQ(edited->at("id"), "dup");
    EXPECT_EQ(edited->at("author_id"), hashOf(authorA));
    EXPECT_EQ(edited->at("created_at"), "2026-12-01T09:30:00.125Z");
    // The edited mark is at 3, so the caret is left right after it.
    EXPECT_EQ(controller->selection(), rich_text::TextSelection::collapsed(4));
}

// Type names and to-do texts come from authors: the chip, the to-do dialog and the type manager
// paint them as written, never as markup.
TEST_F(TodoTest, NamesAndTextsPaintMarkupAsWritten) {
    server.replyAlways("todoType", "getTodoTypes",
                       {.body = listJson({typeJson(7, "<u>复核</u>", "bug", "#10B981")})});
    start(userWith(authorA));
    catalog();
    openEditor(Delta()
                   .insert(QStringLiteral("a"))
                   .insertEmbed(markOf("m", 7, "<i>核对</i>", false, hashOf(authorA)))
                   .insert(QStringLiteral("\n")));
    const QRectF chip = chipAt(1);
    ASSERT_GT(chip.width(), 0);
    // The pieces are joined without a separator, so a text painted in several runs is still found
    // whole. If the tags were taken as markup they would be missing from what was painted.
    const QString onChip = test_support::paintedTexts(editor).join(QString());
    QTest::mouseClick(editor->textEdit()->viewport(), Qt::LeftButton, {}, chip.center().toPoint());
    auto *dialog = openDialog<rich_content::TodoInputDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->selectedTypeId(), 7);
    const QString inDialog = test_support::paintedTexts(dialog).join(QString());
    dialog->dismiss();
    test_support::drainEvents();
    QCoro::connect(rich_content::showTodoTypeManagerDialog(window.get(), 7), window.get(),
                   [](auto) {});
    auto *manager = openDialog<rich_content::TodoTypeManagerDialog>();
    ASSERT_NE(manager, nullptr);
    const QString inManager = test_support::paintedTexts(manager).join(QString());
    manager->dismiss();
    test_support::drainEvents();

    // The painted texts are held by reference, which works because the three strings are locals
    // that outlive the table.
    const struct Case {
        const char *what;
        const QString &painted;
        const char *written;
    } cases[] = {
        {"to-do text on the chip", onChip, "<i>核对</i>"},
        {"type name on the chip", onChip, "<u>复核</u>"},
        {"type name in the to-do dialog", inDialog, "<u>复核</u>"},
        {"type name in the type manager", inManager, "<u>复核</u>"},
    };
    for (const Case &row : cases)
        EXPECT_TRUE(row.painted.contains(QString::fromUtf8(row.written)))
            << row.what << " in " << row.painted.toStdString();
}

TEST_F(TodoTest, TheManagerPicksDeletesAndCreates) {
    server.reply("todoType", "getTodoTypes",
                 {.body = listJson({typeJson(7, "排版", "bug", "#10B981")})});
    server.reply("todoType", "getTodoTypes", {.body = "[]"});
    server.reply("todoType", "deleteTodoType", {.body = "true"});
    start(userWith(authorA));
    catalog();
    // The two optionals keep three states apart: the outer one is empty while the dialog runs, the
    // inner one is empty when it closed without a pick, and otherwise it holds the id picked.
    auto picked = std::make_shared<std::optional<std::optional<std::int64_t>>>();
    QCoro::connect(resultInto(rich_content::showTodoTypeManagerDialog(window.get(), 7), picked),
                   window.get(), [] {});
    auto *manager = openDialog<rich_content::TodoTypeManagerDialog>();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->titleLabel()->text(), QStringLiteral("管理待办类型"));
    // Collects the labels anew at each call, because deleting a type changes the rows while the
    // manager stays open.
    const auto labels = [&] {
        QStringList texts;
        for (auto *label : manager->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    };
    EXPECT_TRUE(labels().contains(QStringLiteral("默认类型")));
    EXPECT_TRUE(labels().contains(QStringLiteral("排版")));
    // Only the author's own type can be deleted.
    auto deletes = manager->findChildren<ui::IconButton *>(QStringLiteral("deleteType"));
    ASSERT_EQ(deletes.size(), 1);
    deletes.first()->click();
    EXPECT_TRUE(
        test_support::waitUntil([&] { return !labels().contains(QStringLiteral("排版")); }));
    EXPECT_EQ(calls("deleteTodoType"), 1);
    EXPECT_TRUE(manager->findChildren<ui::IconButton *>(QStringLiteral("deleteType")).isEmpty());
    manager->dismiss();
    test_support::drainEvents();
    ASSERT_TRUE(picked->has_value());
    // The manager was opened with type 7 selected, and that type is now deleted. Closing must
    // report no pick rather than hand back the id of a type that is gone.
    EXPECT_FALSE(picked->value().has_value());
}

// Three dialogs are stacked here. Saving in the innermost one also closes the manager, and the new
// id travels back to the to-do dialog, which selects it without another click.
TEST_F(TodoTest, ATypeCreatedFromTheManagerBecomesTheSelection) {
    server.reply("todoType", "getTodoTypes", {.body = "[]"});
    server.reply("todoType", "getTodoTypes",
                 {.body = listJson({typeJson(9, "想法", "idea", "#F59E0B")})});
    server.reply("todoType", "createTodoType", {.body = typeJson(9, "想法", "idea", "#F59E0B")});
    start(userWith(authorA));
    openEditor(Delta().insert(QStringLiteral("ab\n")));
    catalog();
    QCoro::connect(rich_content::showTodoInputDialog(editor, controller), window.get(), [] {});
    auto *dialog = openDialog<rich_content::TodoInputDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->manageButton()->click();
    auto *manager = openDialog<rich_content::TodoTypeManagerDialog>();
    ASSERT_NE(manager, nullptr);
    manager->addButton()->click();
    auto *create = openDialog<rich_content::CreateTodoTypeDialog>();
    ASSERT_NE(create, nullptr);
    create->nameField()->setText(QStringLiteral("想法"));
    create->saveButton()->click();

    // Set before the event loop runs again, while the manager still exists, so that its deletion
    // can be seen below.
    QPointer<rich_content::TodoTypeManagerDialog> managerLeft = manager;
    EXPECT_TRUE(test_support::waitUntil([&] { return dialog->selectedTypeId() == 9; }));
    EXPECT_TRUE(test_support::waitUntil([&] { return catalog().size() == 2u; }));
    test_support::drainEvents();
    EXPECT_FALSE(managerLeft);
    EXPECT_EQ(dialog->selectedTypeId(), 9);
    // The id alone is not enough: the name can be shown only once the reloaded list, the second
    // reply queued above, has reached the select.
    EXPECT_EQ(dialog->typeSelect()->currentText(), QStringLiteral("想法"));
    dialog->dismiss();
}

TEST_F(TodoTest, SavingATypeHoldsTheDialogUntilTheServerAnswers) {
    server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
    // The held reply keeps the request open until releaseHeld(), which gives the test time to look
    // at the dialog in the middle of saving.
    server.reply("todoType", "createTodoType",
                 {.body = typeJson(11, "排版优化", "flag", "#F43F5E"), .held = true});
    start(userWith(authorA));
    auto created = std::make_shared<std::optional<std::optional<std::int64_t>>>();
    QCoro::connect(resultInto(rich_content::showCreateTodoTypeDialog(window.get()), created),
                   window.get(), [] {});
    auto *dialog = openDialog<rich_content::CreateTodoTypeDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->saveButton()->click();
    test_support::drainEvents();
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("请输入类型名称")});
    // The blank name is caught before anything is sent, so the held reply is still there for the
    // real save.
    EXPECT_EQ(calls("createTodoType"), 0);

    dialog->nameField()->setText(QStringLiteral("  排版优化 "));
    // Calling the signals directly stands in for the user's choice, with no popup to open. Entry 5
    // is the flag icon and swatch 7 is #F43F5E, as the next checks confirm, so reordering either
    // list means changing these indexes.
    dialog->iconSelect()->comboBox()->activated(5);
    dialog->swatches()[7]->clicked();
    EXPECT_EQ(dialog->iconKey(), QStringLiteral("flag"));
    EXPECT_EQ(dialog->colorHex(), QStringLiteral("#F43F5E"));
    EXPECT_TRUE(dialog->swatches()[7]->isSelected());
    EXPECT_FALSE(dialog->swatches()[0]->isSelected());
    dialog->saveButton()->click();
    // Once the server holds a reply, the request has arrived and the dialog is certain to be
    // waiting for the answer.
    EXPECT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_TRUE(dialog->isSaving());
    EXPECT_EQ(dialog->saveButton()->text(), QStringLiteral("保存中..."));
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    dialog->dismiss();  // Escape or a click outside
    // While saving, a dismissal is ignored. Otherwise the dialog could close with no result
    // although the server goes on to create the type.
    EXPECT_FALSE(dialog->isFinished());

    server.releaseHeld();
    EXPECT_TRUE(test_support::waitUntil([&] { return created->has_value(); }));
    EXPECT_EQ(created->value(), 11);
    const QString sent = QString::fromUtf8(server.requests().last().body);
    // The quotes belong to the search: with the typed spaces still around the name, the quoted
    // text would not match.
    EXPECT_TRUE(sent.contains(QStringLiteral("\"排版优化\""))) << sent.toStdString();
}

// Writes one picture per brightness, with four views of the window in a two by two grid: the
// chips, the to-do dialog, the type manager and the create dialog. The dialogs stay open on top of
// each other, so each view also shows what lies beneath.
TEST_F(TodoTest, GalleryChipsAndDialogsLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    server.replyAlways(
        "todoType", "getTodoTypes",
        {.body = listJson(
             {typeJson(1, "缺陷", "bug", "#F43F5E"), typeJson(2, "笔记", "note", "#0EA5E9"),
              typeJson(3, "想法", "idea", "#F59E0B"), typeJson(4, "注意", "warning", "#F97316"),
              typeJson(5, "标记", "flag", "#8B5CF6")})});
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        start(userWith(authorA), brightness);
        Delta document;
        // Type 0 is the default and 1 to 5 come from the server. Each line holds an open and a
        // resolved mark of its type, so the two looks can be compared side by side.
        for (int type = 0; type <= 5; ++type) {
            document.insert(QStringLiteral("第%1项 ").arg(type + 1));
            document.insertEmbed(markOf("m", type, "核对公式", false, hashOf(authorA)));
            document.insert(QStringLiteral(" "));
            document.insertEmbed(markOf("r", type, "已改", true, hashOf(authorA)));
            document.insert(QStringLiteral("\n"));
        }
        openEditor(document);
        catalog();
        test_support::drainEvents();
        // The sheet is two windows wide and high, then doubled for a pixel ratio of 2. A 900 by
        // 700 window gives 3600 by 2800 pixels, while painting positions stay in window units.
        QImage sheet(QSize(window->width() * 2, window->height() * 2) * 2,
                     QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(2);
        sheet.fill(Qt::transparent);
        // Draws the whole window with its corner at the given point, after pending events have run
        // so that a dialog just opened is complete.
        const auto shoot = [&](QPoint at) {
            test_support::drainEvents();
            QPainter painter(&sheet);
            window->render(&painter, at);
        };
        shoot({0, 0});

        QCoro::connect(rich_content::showTodoInputDialog(
                           editor, controller,
                           {Json{{"id", "x"}, {"type_id", 3}, {"content", "补充一道例题"}}, {}}),
                       window.get(), [] {});
        auto *todo = openDialog<rich_content::TodoInputDialog>();
        ASSERT_NE(todo, nullptr);
        shoot({window->width(), 0});
        // Each dialog is opened from the one before it, and openDialog() still finds it as a
        // descendant of the window. The result goes to a holder that nobody reads, as only the
        // look matters here.
        QCoro::connect(resultInto(rich_content::showTodoTypeManagerDialog(todo, 3),
                                  std::make_shared<std::optional<std::optional<std::int64_t>>>()),
                       window.get(), [] {});
        auto *manager = openDialog<rich_content::TodoTypeManagerDialog>();
        ASSERT_NE(manager, nullptr);
        shoot({0, window->height()});
        QCoro::connect(resultInto(rich_content::showCreateTodoTypeDialog(manager),
                                  std::make_shared<std::optional<std::optional<std::int64_t>>>()),
                       window.get(), [] {});
        auto *create = openDialog<rich_content::CreateTodoTypeDialog>();
        ASSERT_NE(create, nullptr);
        create->nameField()->setText(QStringLiteral("排版优化"));
        // The ring's 150 ms animation is left out of the picture.
        create->swatches()[0]->setSelected(false, false);
        create->swatches()[4]->setSelected(true, false);
        // Setting the swatch only moves the ring. The signal is what tells the dialog that the
        // color was chosen, and it comes after the ring is already in place.
        create->swatches()[4]->clicked();
        shoot({window->width(), window->height()});
        // Closed from the innermost outwards, since each dialog was opened from the next one in
        // this order.
        create->dismiss();
        manager->dismiss();
        todo->dismiss();
        test_support::drainEvents();
        const QString file = QStringLiteral(GALLERY_DIR "/todo-%1.png").arg(mode);
        ASSERT_TRUE(sheet.save(file)) << file.toStdString();
        // start() replaces root before it replaces the window, so the old window has to be gone
        // before the dark pass begins.
        window.reset();
        root->dispose();
        root.reset();
    }
}

}  // namespace
