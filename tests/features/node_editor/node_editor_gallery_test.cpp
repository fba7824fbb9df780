// With a signed-in author against the fake server: the title's "/todo" opening the real to-do
// dialog, and the gallery of the title row (a formula and a to-do mark in it) and the tag field
// (badges and an error), light and dark.

#include "features/node_editor/tag_input_field.h"
#include "features/node_editor/title_editor_section.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "protocol/client/client.h"
#include "protocol/features/user/user.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/embeds/todo/author_todo_types.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QUuid author = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000005a1"));

class FixedUserState : public app::UserState {
public:
    explicit FixedUserState(std::shared_ptr<protocol::User> user)
        : user_(std::move(user)) {}

protected:
    app::UserValue build(state::Ref &) override { return app::UserValue::data(user_); }

private:
    std::shared_ptr<protocol::User> user_;
};

delta::Json todoMark(const char *content) {
    delta::Json payload = delta::Json::object();
    payload["id"] = "todo-1";
    payload["type_id"] = 0;
    payload["content"] = content;
    payload["is_resolved"] = false;
    payload["author_id"] = rich_content::todoAuthorIdHash(author.toString(QUuid::WithoutBraces));
    payload["created_at"] = "2026-12-01T09:30:00.125Z";
    delta::Json inner = delta::Json::object();
    inner["author_todo"] = payload.dump();
    return delta::Json{{"custom", inner.dump()}};
}

std::shared_ptr<protocol::User> authorUser() {
    auto user = std::make_shared<protocol::User>();
    user->id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000aa"));
    user->authorId = author;
    return user;
}

TEST(TitleEditorSectionWithAuthor, TypedTodoOpensTheToDoDialogAndCancellingKeepsItOut) {
    test_support::FakeServer server;
    server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
    auto client = std::make_shared<protocol::Client>(server.url());
    const auto user = authorUser();
    auto root = state::Container::root(
        {app::clientProvider.overrideWithValue(client), app::userStateProvider.overrideWith([user] {
             return std::make_shared<FixedUserState>(user);
         })});
    {
        QWidget window;
        state::Container::attach(&window, root);
        auto *layout = new QVBoxLayout(&window);
        rich_text::Controller title;
        title.setDocument(delta::Delta().insert(QStringLiteral("定义\n")));
        auto *section = new node_editor::TitleEditorSection(
            &title, node_editor::problemTitlePlaceholder, true, &window);
        layout->addWidget(section);
        window.resize(560, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        section->editor()->textEdit()->setFocus();
        title.updateSelection(rich_text::TextSelection::collapsed(1));
        QTest::keyClicks(section->editor()->textEdit(), QStringLiteral("/todo"));
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return window.findChild<rich_content::TodoInputDialog *>() != nullptr; }));
        test_support::drainEvents();
        QPointer<rich_content::TodoInputDialog> dialog =
            window.findChild<rich_content::TodoInputDialog *>();
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("插入待办事项"));
        EXPECT_EQ(title.document().plainText(), QStringLiteral("定义\n"));
        dialog->dismiss();
        test_support::drainEvents();
        EXPECT_EQ(title.document().plainText(), QStringLiteral("定义\n"));
        EXPECT_EQ(title.selection(), rich_text::TextSelection::collapsed(1));
        delete section;
    }
    root->dispose();
}

TEST(NodeEditorGallery, TitleRowAndTagFieldLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    test_support::FakeServer server;
    server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
    auto client = std::make_shared<protocol::Client>(server.url());
    const auto user = authorUser();
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        auto root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                            app::userStateProvider.overrideWith([user] {
                                                return std::make_shared<FixedUserState>(user);
                                            })});
        {
            QWidget window;
            state::Container::attach(&window, root);
            (new ui::ThemeHost(&window))
                ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
            window.setAutoFillBackground(true);
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(16, 16, 16, 16);
            layout->setSpacing(16);

            rich_text::Controller title;
            title.setDocument(delta::Delta().insert(QStringLiteral("二次函数的最值 ")));
            title.updateSelection(rich_text::TextSelection::collapsed(title.length() - 1));
            formulas::insertMathToEditor(title, QStringLiteral("y=ax^2+bx+c"), std::nullopt);
            title.replace(
                title.length() - 1, 0,
                delta::Delta().insert(QStringLiteral(" ")).insertEmbed(todoMark("补充例题")),
                std::nullopt);
            auto *section = new node_editor::TitleEditorSection(
                &title, node_editor::sectionTitlePlaceholder, true, &window);
            layout->addWidget(section);
            // A title longer than its row, the caret at its end.
            rich_text::Controller longTitle;
            longTitle.setDocument(delta::Delta().insert(QStringLiteral(
                "含参二次函数在闭区间上的最值问题：分类讨论对称轴与区间端点的位置关系\n")));
            longTitle.updateSelection(rich_text::TextSelection::collapsed(longTitle.length() - 1));
            auto *longSection = new node_editor::TitleEditorSection(
                &longTitle, node_editor::problemTitlePlaceholder, true, &window);
            layout->addWidget(longSection);

            auto *tags = new node_editor::TagInputField(
                {QStringLiteral("模块:函数"), QStringLiteral("难度:高"),
                 QStringLiteral("方法:配方")},
                [](const QStringList &) {}, &window);
            layout->addWidget(tags);
            layout->addStretch();
            window.resize(560, 400);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            tags->field()->lineEdit()->setText(QStringLiteral("能力"));
            QTest::keyClick(tags->field()->lineEdit(), Qt::Key_Return);
            ASSERT_TRUE(test_support::waitUntil([&] {
                const auto &catalog = root->read(rich_content::authorTodoTypeCatalogProvider);
                return catalog.hasValue() && !catalog.isLoading();
            }));
            test_support::drainEvents();
            ASSERT_FALSE(tags->error().isEmpty());

            QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            window.render(&painter);
            painter.end();
            const QString file = QStringLiteral(GALLERY_DIR "/node_editor_title_tags-%1.png")
                                     .arg(brightness == ui::Brightness::dark ? "dark" : "light");
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            delete section;
            delete longSection;
        }
        root->dispose();
    }
}

}  // namespace
