// The gallery of the node editor page: a section, a child node and a problem node, each with a
// tag refused in the field and the toast of a save refused for a stored tag, light and dark.

#include "features/node_editor/tag_input_field.h"
#include "lib/ui/text_field.h"
#include "node_edit_page_fixture.h"
#include "protocol/features/storage/storage.h"
#include "widgets/shared/app_controls.h"

#include <QDir>
#include <QLineEdit>

namespace node_edit_page_test {
namespace {

class NodeEditPageGallery : public NodeEditPageFixture {};

// Two brightnesses with three kinds each, plus the narrow picture of the problem node, make eight
// files. Both refusals are provoked before the picture is taken, so one picture shows the toast
// and the field's error together.
TEST_F(NodeEditPageGallery, ThreeKindsWithATagErrorLightAndDark) {
    // mkpath also succeeds if the directory is there already, so repeated runs pass.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    auto section =
        nodeNamed(QStringLiteral("二次函数的图像与性质"), protocol::ServerNodeKind::section);
    section->introBody = QStringLiteral("[{\"insert\":\"开口方向由 a 的符号决定。\\n\"}]");
    section->tags = QStringList{QStringLiteral("模块:函数")};
    const auto parent = nodeNamed(QStringLiteral("函数"), protocol::ServerNodeKind::problem);
    auto child = nodeNamed(QStringLiteral("求最值"), protocol::ServerNodeKind::problem,
                           {problemNamed(QStringLiteral("例一"))});
    auto problem =
        nodeNamed(QStringLiteral("含参二次函数在闭区间上的最值"), protocol::ServerNodeKind::problem,
                  {problemNamed(QStringLiteral("例一")), problemNamed(QStringLiteral("例二"))});
    problem->tags = QStringList{QStringLiteral("题型:最值"), QStringLiteral("难度:高")};
    // The child node has the same kind as the problem node. The parent named in the request is
    // what makes its page a child's page.
    node_editor::NodeEditRequest fromParent;
    fromParent.parentNode = parent;
    struct Kind {
        const char *file;
        std::shared_ptr<protocol::ServerNode> node;
        std::optional<node_editor::NodeEditRequest> request;
    };
    const Kind kinds[] = {
        {"section", section, std::nullopt},
        {"child", child, fromParent},
        {"problem", problem, std::nullopt},
    };
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        showWindow(brightness, {560, 560});
        for (const Kind &kind : kinds) {
            const auto args = argsFor(kind.node);
            open(args, kind.request);
            // A stored tag the check refuses, then "确定".
            QStringList tags = kind.node->tags.value_or(QStringList());
            tags.push_back(QStringLiteral("没有冒号"));
            // Set through the notifier, past the input field, which would refuse a tag without a
            // colon before it could reach the save check. Adding it to the stored tags also makes
            // the set a changed one, and an unchanged set is not checked.
            root->notifier(node_content::editContentProvider(args)).updateNodeTags(tags);
            test_support::drainEvents();
            // Leaves the toast of the refused save as the one counted below.
            app_test::clearToasts(area);
            page()->saveButton()->click();
            test_support::drainEvents();
            ASSERT_EQ(toasts().size(), 1) << kind.file;
            // And one the field refuses while typed.
            QLineEdit *field = page()->tagInput()->field()->lineEdit();
            // 难度 has no colon, so Return leaves it refused and the field shows its error.
            field->setText(QStringLiteral("难度"));
            QTest::keyClick(field, Qt::Key_Return);
            test_support::drainEvents();
            ASSERT_FALSE(page()->tagInput()->error().isEmpty()) << kind.file;

            const auto render = [&](const QString &name) {
                renderGallery(QStringLiteral("node_edit_page_") + name, brightness);
            };
            render(QString::fromLatin1(kind.file));
            if (kind.node == problem) {
                // A narrow window: the badges wrap under the field.
                window->resize(360, 560);
                test_support::drainEvents();
                render(QStringLiteral("problem_narrow"));
                window->resize(560, 560);
            }
            app_test::clearToasts(area);
            // Pops the route directly, since the back button would ask about the changed tags. The
            // home page is then on top again for the next kind.
            router->pop();
            test_support::drainEvents();
        }
    }
}

// A failed load: the page's content, then a problem's editor whose stored media could not be
// signed; each shows the user's message with "重试".
TEST_F(NodeEditPageGallery, AFailedLoadLightAndDark) {
    // Both requests are refused for both nodes, but each node runs into a different one: the first
    // lacks its content and has to fetch it, the second has its content and fails at signing the
    // stored image.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    const test_support::FakeServer::Reply refused{.status = 500, .body = "{}"};
    server.replyAlways("problem", "getOwnedProblemContents", refused);
    server.replyAlways("cos", "getSpectrumContentSignedUrl", refused);
    auto withoutContent = problemNamed(QStringLiteral("例一"));
    // The content id stays set, so the page knows what to ask the server for.
    withoutContent->content = nullptr;
    auto withMedia = problemNamed(QStringLiteral("例一"));
    auto item = std::make_shared<protocol::CosIndex>();
    item->stringUuidKey = QStringLiteral("stored-image");
    item->contentType = QStringLiteral("image");
    withMedia->content->cosIndexes = {item};
    const struct {
        const char *file;
        std::shared_ptr<protocol::ServerNode> node;
    } kinds[] = {
        {"load_failed",
         nodeNamed(QStringLiteral("求最值"), protocol::ServerNodeKind::problem, {withoutContent})},
        {"problem_load_failed",
         nodeNamed(QStringLiteral("求最值"), protocol::ServerNodeKind::problem, {withMedia})},
    };
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        showWindow(brightness, {560, 560});
        for (const auto &kind : kinds) {
            // Done by hand instead of through open(), which waits for a save button that a page
            // without its content doesn't have.
            home = stack->topPage();
            const auto args = argsFor(kind.node);
            // The captures are copies and the lambda is kept in the fixture's list, so they last
            // as long as the suspended task. `completed` is left alone because nothing here waits
            // for it.
            openings.push_back([this, args]() -> QCoro::Task<> {
                co_await node_editor::openNodeEditor(args, home, onSave);
            });
            running.push_back(openings.back()());
            ASSERT_TRUE(test_support::waitUntil([&] {
                // page() can still be null on the first polls, before the route is pushed.
                auto *error = page() ? page()->findChild<app::OnErrorWidget *>() : nullptr;
                return error && error->isVisible();
            })) << kind.file;
            // Pictures are taken of the final state, not of a transition halfway through.
            test_support::finishAnimations(window.get());
            renderGallery(QStringLiteral("node_edit_page_") + QString::fromLatin1(kind.file),
                          brightness);
            router->pop();
            test_support::drainEvents();
        }
    }
}

}  // namespace
}  // namespace node_edit_page_test
