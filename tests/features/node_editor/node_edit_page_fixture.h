/*
 * Builds the surroundings in which a real node editor page runs inside a test: a provider
 * container with its user, client and editing session overridden, a window holding a page stack,
 * and a callback that records saves. SetUp makes the container and waits until the session has
 * loaded; open() then creates the window if there is none, pushes an editor over the top page and
 * waits for its save button. Tests reach the page through scaffold() and page(), which look at the
 * top of the stack, and learn from `completed` and `saves` how it ended. What a derived fixture
 * puts into `extraOverrides` or `spectrumSetup` must be there before SetUp runs. TearDown takes
 * everything apart in the reverse order, pages first and the container last.
 */
#pragma once

// The node editor page against the fake server, in a window with a toast area and a page stack:
// a signed-in author, a loaded mind-map editing session (given, not fetched) and nodes whose
// problems carry their contents, so that opening a node asks the server for nothing.

#include "app_fakes.h"
#include "features/node_editor/node_editor_navigation.h"
#include "lib/rich_text/controller.h"
#include "lib/router/page_stack.h"
#include "lib/state/async.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/user/user.h"
#include "services/core/core_providers.h"
#include "services/node_editing/pending_media_storage.h"
#include "services/session/providers/session_providers.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/session/edit_mindmap_init.h"
#include "shared/node_content/edit_content.h"
#include "shared/rich_content/embeds/todo/author_todo_embed.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/fake_session.h"
#include "support/widget_rendering.h"
#include "widget_test_helpers.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <list>

namespace node_edit_page_test {

// A version 5 UUID is a hash of the name, so the same name gives the same id in every run and a
// test can compute an id instead of carrying it. Two objects given one name therefore share an id
// value.
inline QUuid idOf(const QString &name) {
    return QUuid::createUuidV5(QUuid(), name);
}

// One value in three places: the session manager signs in with it, FixedUserState reports it and
// problemNamed() writes it as the content's owner. They have to agree for the problems to belong
// to the signed-in user.
inline const QUuid kUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000d4"));

// A saved problem whose content is on hand.
inline std::shared_ptr<protocol::Problem> problemNamed(const QString &name) {
    auto problem = std::make_shared<protocol::Problem>();
    problem->name = name;
    // The problem's reference and the content's own id must match, since the problem stays tied to
    // its content by this id when a test sets `content` to null.
    problem->contentId = idOf(name);
    problem->content = std::make_shared<protocol::ProblemContent>();
    problem->content->id = idOf(name);
    // The name goes into the JSON text unescaped, so it must hold no quote or backslash. The name
    // 甲 gives [{"insert":"甲\n"}], with the newline that ends a document written as a JSON escape.
    problem->content->content =
        QStringLiteral("[{\"insert\":\"") + name + QStringLiteral("\\n\"}]");
    problem->content->authUserId = kUserId;
    return problem;
}

// A to-do mark of the signed-in author, whose marks show.
inline rich_content::Json authorTodo(const QString &id, const QString &content) {
    // The author hash is taken from the same author id that FixedUserState gives its user, which
    // differs from `kUserId`. Changing one of the two strings alone would make the mark another
    // author's.
    return rich_content::AuthorTodoEmbed::fromData(
               id, 0, content, false,
               rich_content::todoAuthorIdHash(
                   QStringLiteral("00000000-0000-4000-8000-0000000005a1")),
               *rich_content::parseTodoTimestamp(u"2026-01-02T03:04:05.006"))
        .insertValue();
}

// Returns a node that can still be changed, so tests add tags or an introduction afterwards. The
// title is stored as plain text here, whereas an edited title comes back from the page as delta
// JSON.
inline std::shared_ptr<protocol::ServerNode>
nodeNamed(const QString &name, protocol::ServerNodeKind kind,
          QList<std::shared_ptr<protocol::Problem>> problems = {}) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = idOf(name);
    node->title = name;
    node->kind = kind;
    node->problems = std::move(problems);
    return node;
}

inline std::shared_ptr<protocol::SolutionProposition> propositionNamed(const QString &name,
                                                                       const QString &text) {
    auto made = std::make_shared<protocol::SolutionProposition>();
    made->id = idOf(name);
    made->text = text;
    return made;
}

// A null `node` stands for a new node. The spectrum id 7 is the one GivenInit loads, so the page
// and the session speak of the same spectrum. Each call makes a separate object; tests that read
// editContentProvider pass it the pointer they opened the page with.
inline node_editing::ContentInitArgsPtr argsFor(std::shared_ptr<const protocol::ServerNode> node) {
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    args->spectrumId = 7;
    args->node = std::move(node);
    return args;
}

// Fills the loaded edit spectrum (its spectrum's nodes and root order, the node references)
// before it loads.
using SpectrumSetup = std::function<void(protocol::EditSpectrum &)>;

// Replaces the fetch of the editing session with one made in memory. The setup function is stored
// by value, so later changes to the fixture's member don't reach an instance already built.
class GivenInit : public authoring::EditMindmapInit {
public:
    explicit GivenInit(SpectrumSetup setup = {})
        : setup_(std::move(setup)) {}

protected:
    QCoro::Task<authoring::EditSpectrumPtr> buildAsync(state::Ref &) override {
        auto spectrum = std::make_shared<protocol::Spectrum>();
        spectrum->id = 7;
        spectrum->spectrumName = QStringLiteral("函数");
        auto edit = std::make_shared<protocol::EditSpectrum>();
        edit->id = 70;
        edit->spectrumId = 7;
        // The spectrum is attached before the setup runs, because setups write their nodes and
        // root order through `edit.spectrum`.
        edit->spectrum = spectrum;
        // Calling an empty std::function would throw, and the default setup is empty.
        if (setup_)
            setup_(*edit);
        co_return edit;
    }

private:
    SpectrumSetup setup_;
};

// Its build() is synchronous and returns data, so the user is known on the first read and no page
// passes through a state without one.
class FixedUserState : public app::UserState {
protected:
    app::UserValue build(state::Ref &) override {
        auto user = std::make_shared<protocol::User>();
        user->id = kUserId;
        user->authorId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000005a1"));
        return app::UserValue::data(user);
    }
};

// What a save callback was given.
struct SaveCall {
    // The node as the page hands it over for saving, with the edits already in it.
    std::shared_ptr<protocol::ServerNode> node;
    std::shared_ptr<node_editing::NodeEditTransaction> transaction;
};

class NodeEditPageFixture : public ::testing::Test {
protected:
    // A fatal failure here makes the test body be skipped while TearDown still runs, which is why
    // TearDown has to cope with a router that was never made.
    void SetUp() override {
        server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
        client = std::make_shared<protocol::Client>(server.url());
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        sessions = std::make_shared<app_test::FakeSessionManager>();
        sessions->signIn(kUserId);
        // The factory for the editing session captures `this` and reads `spectrumSetup` when the
        // provider is first built, which happens at the listen() below. Setting that member after
        // this point has no effect on the loaded map.
        std::vector<state::Override> overrides{
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
            app::userStateProvider.overrideWith([] { return std::make_shared<FixedUserState>(); }),
            authoring::editMindmapInitProvider.overrideWith(
                [this] { return std::make_shared<GivenInit>(spectrumSetup); }),
            node_editing::pendingMediaStorageProvider.overrideWithValue(nullptr),
        };
        overrides.insert(overrides.end(), extraOverrides.begin(), extraOverrides.end());
        root = state::Container::root(std::move(overrides));
        // The callback does nothing; the subscription is what counts, as it holds a listener on
        // the editing session until TearDown lets go.
        mindmapWatch = root->listen(authoring::editMindmapProvider, [](auto *, auto &) {});
        // mindmap() dereferences the provider's value without a check, so no test may start before
        // there is data.
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return root->read(authoring::editMindmapProvider).hasData(); }));
    }

    void TearDown() override {
        // Pages still open leave first, so that whoever waits on them resumes now.
        if (router)
            router->go(QStringLiteral("/"));
        // Lets the coroutines waiting in `running` finish while the window and the container they
        // use still exist.
        test_support::drainEvents();
        // The window goes before `router`, which is still alive here, and before the container its
        // widgets are attached to. The events drained next cover deletions that were put off.
        window.reset();
        test_support::drainEvents();
        mindmapWatch = {};
        root->dispose();
    }

    // A window whose page stack starts on an empty home page.
    void showWindow(ui::Brightness brightness = ui::Brightness::light, QSize size = {560, 640}) {
        // Assigning a new window deletes an earlier one together with its page stack, while the
        // earlier router still exists. Tests call this again to start over with another
        // brightness, leaving the home page alone on the stack.
        window = std::make_unique<QWidget>();
        // Attached before any child is made, so that widgets built below find the container
        // through their window.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        // A single route, so the stack has size 1 at rest and size 2 with one editor open; the
        // tests count on these sizes.
        router = std::make_unique<router::Router>(
            QList<router::Route>{{QStringLiteral("/"), QStringLiteral("home"),
                                  [](const router::RouteMatch &) { return new QWidget(); }}},
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Pushes the editor of `args` from the home page and waits for its content.
    void open(const node_editing::ContentInitArgsPtr &args,
              std::optional<node_editor::NodeEditRequest> request = std::nullopt) {
        if (!window)
            showWindow();
        // Taken anew at each call, so opening while an editor is already on top pushes the second
        // one over the first.
        home = stack->topPage();
        // One flag serves all openings. It must be cleared before the new task starts, or a wait
        // for this page would be satisfied by an earlier one.
        completed = false;
        // Kept in a member: the task's lambda must outlive it.
        openings.push_back([this, args, request]() -> QCoro::Task<> {
            co_await node_editor::openNodeEditor(args, home, onSave, request);
            completed = true;
        });
        running.push_back(openings.back()());
        // The save button is null until the content has loaded. A page that keeps loading or fails
        // would run into the timeout here, so tests of those states start openNodeEditor
        // themselves.
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return scaffold() && scaffold()->page()->saveButton() != nullptr; }));
        test_support::drainEvents();
    }

    // Writes the window to the gallery as "<name>-light.png" or "<name>-dark.png".
    void renderGallery(const QString &name, ui::Brightness brightness) const {
        const QString file = name + (brightness == ui::Brightness::dark ? QStringLiteral("-dark")
                                                                        : QStringLiteral("-light"));
        EXPECT_TRUE(test_support::saveRendering(window.get(), QStringLiteral(GALLERY_DIR), file))
            << file.toStdString();
    }

    // Null without a window and null while the home page is on top. With two editors open it finds
    // the upper one, because the search starts at the top page.
    node_editor::NodeEditPageScaffold *scaffold() const {
        QWidget *top = stack ? stack->topPage() : nullptr;
        return top ? top->findChild<node_editor::NodeEditPageScaffold *>() : nullptr;
    }
    node_editor::NodeEditPage *page() const { return scaffold() ? scaffold()->page() : nullptr; }

    // Judges by the last open overlay: null if none is open, and null too if the last one is
    // something other than a dialog.
    ui::Dialog *topDialog() const {
        const auto open = ui::Overlay::openOverlays(window.get());
        return open.isEmpty() ? nullptr : qobject_cast<ui::Dialog *>(open.last());
    }
    // In an empty editor: "/todo" typed before a collapsed caret opens the to-do dialog and takes
    // the trigger away; Ctrl+Shift+T opens it too. Both dialogs are closed again.
    void expectTodoKeysOpenTheDialog(QTextEdit *edit, rich_text::Controller *controller) {
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("/todo"));
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
        EXPECT_NE(qobject_cast<rich_content::TodoInputDialog *>(topDialog()), nullptr);
        EXPECT_EQ(controller->document().plainText(), QStringLiteral("\n"))
            << "the trigger is removed";
        EXPECT_EQ(controller->selection(), rich_text::TextSelection::collapsed(0));
        topDialog()->done();
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() == nullptr; }));

        // Focus is set again rather than left to the closing dialog to give back.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
        EXPECT_NE(qobject_cast<rich_content::TodoInputDialog *>(topDialog()), nullptr);
        topDialog()->done();
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() == nullptr; }));
    }

    // Matches the button's whole text and returns null if none has it. Callers click the result
    // straight away, so a changed label ends the test there.
    static ui::Button *action(const QWidget *dialog, const QString &text) {
        for (ui::Button *button : dialog->findChildren<ui::Button *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    // Every toast as its title and description joined by " | ".
    QStringList toasts() const {
        // Labels without text are skipped, so a toast with a title alone gives just the title,
        // with no separator. A refused tag gives "标签格式错误 | " followed by the message.
        QStringList shown;
        for (QWidget *toast : area->toasts()) {
            QStringList texts;
            for (const QLabel *label : toast->findChildren<QLabel *>())
                if (!label->text().isEmpty())
                    texts.push_back(label->text());
            shown.push_back(texts.join(QStringLiteral(" | ")));
        }
        return shown;
    }

    // Tests call this afresh after a change instead of holding on to the reference.
    const authoring::EditMindmapState &mindmap() {
        return *root->read(authoring::editMindmapProvider).value();
    }
    authoring::EditMindmapNotifier &mindmapNotifier() {
        return root->notifier(authoring::editMindmapProvider);
    }
    const node_editing::SessionList &sessionStack() {
        return root->read(node_editing::nodeEditSessionStackProvider);
    }

    // More of the surroundings, given by a derived fixture before SetUp.
    std::vector<state::Override> extraOverrides;
    SpectrumSetup spectrumSetup;
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app_test::FakeSessionManager> sessions;
    std::shared_ptr<state::Container> root;
    state::Subscription mindmapWatch;

    std::unique_ptr<QWidget> window;
    ui::ToastArea *area = nullptr;
    std::unique_ptr<router::Router> router;
    router::PageStack *stack = nullptr;
    QWidget *home = nullptr;

    // Filled before `saveBehaviour` runs, so a save that throws or hangs is counted as well.
    QList<SaveCall> saves;
    // Left empty, a save succeeds at once. A test sets it to throw, to wait on a gate or to write
    // the node into the map.
    std::function<QCoro::Task<>(SaveCall)> saveBehaviour;
    node_editor::NodeSaveCallback onSave =
        [this](std::shared_ptr<protocol::ServerNode> node,
               std::shared_ptr<node_editing::NodeEditTransaction> transaction) -> QCoro::Task<> {
        SaveCall call{node, transaction};
        saves.push_back(call);
        if (saveBehaviour)
            co_await saveBehaviour(call);
    };
    // A list, because its elements stay where they are as more are added. A suspended coroutine
    // made from a lambda reads its captures through the lambda's address, and a vector would move
    // the lambdas as it grows.
    std::list<std::function<QCoro::Task<>()>> openings;
    // Declared after `openings`, so the tasks are destroyed before the lambdas they run on.
    std::vector<QCoro::Task<>> running;
    bool completed = false;
};

}  // namespace node_edit_page_test
